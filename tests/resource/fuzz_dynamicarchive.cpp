// Dynamic archives: libFuzzer target for ResourceDynamicArchive::Open over
// arbitrary bytes; an archive that opens has every entry enumerated and
// read, then one entry rewritten and one deleted. Built and run by
// scripts/fuzz.sh; the seeds in tests/data/resource/fuzzdynamicarchive are
// made by the dynamic-archive seed test.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "gameengine/core/base/asyncheap.h"
#include "gameengine/core/base/memory.h"
#include "gameengine/core/handles/resourceaddress.h"
#include "gameengine/resource/archives/resourcedynamicarchive.h"
#include "gameengine/stream/datastreammemory.h"

namespace {

bool Ready() {
    static const bool ready = [] {
        Memory::InitializeAllocators();
        AsyncHeap::Create();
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Ready();
    Ptr<DataStream> memory(new DataStreamMemory(ResourceAddress("memory:fuzz"), 0x1000, nullptr));
    DataStreamOp fill;
    fill.mpBuffer = const_cast<uint8_t*>(data);
    fill.mSize = uint32_t(size);
    if (size && !memory->Write(fill)) return 0;
    Ptr<ResourceDynamicArchive> archive = ResourceDynamicArchive::Open(memory);
    if (!archive) return 0;

    Set<Symbol> symbols;
    archive->GetResourceSymbols(symbols, nullptr);
    Set<String> names;
    archive->GetResourceNames(names, nullptr);
    Symbol last;
    for (Symbol name : symbols) {
        uint64_t entrySize = 0;
        if (!archive->GetResourceSize(name, &entrySize)) __builtin_trap();
        Ptr<DataStream> stream = archive->OpenStream(name, 1, 0);
        if (!stream) __builtin_trap();
        if (stream->GetSize() != entrySize) __builtin_trap();
        Read(stream, 0, uint32_t(entrySize < 20000 ? entrySize : 20000));
        Read(stream, entrySize / 2, 5000);
        last = name;
    }
    // What opened is sound enough to change: a rewrite grows or shrinks the
    // chains, a deletion returns its pages.
    if (!symbols.empty()) {
        if (Ptr<DataStream> s = archive->OpenStream(last, 3, 0)) {
            std::vector<uint8_t> bytes(6000, 0x5A);
            DataStreamOp op;
            op.mpBuffer = bytes.data();
            op.mSize = uint32_t(bytes.size());
            op.mOffset = 100;
            s->Write(op);
            Read(s, 0, 7000);
        }
        archive->DeleteResource(*symbols.begin());
    }
    if (Ptr<DataStream> s = archive->CreateStream("fuzz.new", 3)) {
        std::vector<uint8_t> bytes(5000, 0x33);
        DataStreamOp op;
        op.mpBuffer = bytes.data();
        op.mSize = uint32_t(bytes.size());
        s->Write(op);
        Read(s, 4000, 2000);
    }
    return 0;
}
