// Archives: libFuzzer target for the archive reader (header and table
// checks, version-0 name paging, lookups, entry reads, name pages and
// enumeration) over containers holding archives. Built and run by
// scripts/fuzz.sh; the seeds in tests/data/resource/fuzzarchive are made by
// the archive seed test.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "gameengine/core/base/asyncheap.h"
#include "gameengine/core/base/memory.h"
#include "gameengine/core/handles/resourceaddress.h"
#include "gameengine/core/text/symbol.h"
#include "gameengine/resource/archives/qvarchive2.h"
#include "gameengine/stream/chunkcodec.h"
#include "gameengine/stream/datastreamcontainercache.h"
#include "gameengine/stream/datastreamfactory.h"

namespace {

constexpr uint32_t kCacheBlock = 64;
constexpr int32_t kCacheEntries = 4;
// Names and entries looked at per input at most.
constexpr size_t kMaxLooks = 64;

bool Ready() {
    static const bool ready = [] {
        Memory::InitializeAllocators();
        AsyncHeap::Create();
        Codec::Initialize();
        DataStreamContainerCache::Initialize(kCacheBlock, kCacheEntries);
        InitializeAddressInterning();
        return true;
    }();
    return ready;
}

// A read must succeed or fail without touching more than it was given.
void Read(const Ptr<DataStream>& stream, uint64_t offset, uint32_t size) {
    std::vector<uint8_t> buffer(size);
    DataStreamOp op;
    op.mpBuffer = buffer.data();
    op.mSize = size;
    op.mOffset = offset;
    stream->Read(op);
    if (op.mDone > size) __builtin_trap();
}

void Look(QVArchive2& archive, Symbol name) {
    const bool has = archive.HasResource(name);
    Ptr<DataStream> stream = archive.OpenResource(name);
    if (has != bool(stream)) __builtin_trap();
    uint64_t size = 0, offset = 0;
    if (archive.GetResourceInfo(name, &size, &offset) != has) __builtin_trap();
    if (stream) {
        if (stream->GetSize() != size) __builtin_trap();
        Read(stream, 0, uint32_t(size < 4096 ? size : 4096));
        Read(stream, size / 2, 64);
    }
    archive.GetResourceName(name);
    archive.GetCompressedSize(name);
}

void ReadArchive(const uint8_t* data, size_t size) {
    Ptr<DataStream> source =
        DataStreamFactory::CreateMemoryBufferStream(Symbol("fuzz.qvarch2"), const_cast<uint8_t*>(data), size);
    if (!source) return;
    Ptr<QVArchive2> archive = QVArchive2::Create(source, ResourceAddress());
    if (!archive || !archive->IsOpen()) return;
    Set<String> names;
    if (!archive->GetResourceNames(names, nullptr)) __builtin_trap();
    size_t looked = 0;
    for (const String& name : names) {
        if (++looked > kMaxLooks) break;
        Look(*archive, Symbol(name));
    }
    Set<Symbol> symbols;
    archive->GetResourceSymbols(symbols, nullptr);
    // Entries may share a symbol; lookups then find one of them.
    if (symbols.size() > archive->GetEntryCount()) __builtin_trap();
    looked = 0;
    for (Symbol symbol : symbols) {
        if (++looked > kMaxLooks) break;
        Look(*archive, symbol);
    }
    // Symbols the input's own bytes pick, present or not.
    for (size_t i = 0; i + 8 <= size && i < 64; i += 8) {
        uint64_t value;
        std::memcpy(&value, data + i, 8);
        Look(*archive, Symbol(value));
    }
    const String pattern("*a?*");
    Set<String> some;
    archive->GetResourceNames(some, &pattern);
    archive->Deactivate();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Ready();
    ReadArchive(data, size);
    // Cached chunks would outlive the input: a fresh cache for the next one.
    DataStreamContainerCache::Shutdown();
    DataStreamContainerCache::Initialize(kCacheBlock, kCacheEntries);
    return 0;
}
