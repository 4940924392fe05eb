// Containers: libFuzzer target for the container reader (header checks,
// whole and partial chunk reads through the chunk cache, sub-views,
// asynchronous reads, enciphered chunks). Built and run by scripts/fuzz.sh;
// the seeds in tests/data/resource/fuzz are made by the container tests.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "gameengine/core/base/asyncheap.h"
#include "gameengine/core/jobs/jobscheduler.h"
#include "gameengine/core/base/memory.h"
#include "gameengine/core/text/symbol.h"
#include "gameengine/stream/chunkcodec.h"
#include "gameengine/stream/datastreamcontainer.h"
#include "gameengine/stream/datastreamcontainercache.h"
#include "gameengine/stream/datastreamfactory.h"
#include "stream/testcipher.h"

namespace {

// Bytes read at once at most, whatever size a header claims.
constexpr uint32_t kMaxRead = 1 << 20;
// A cache of a few blocks of the seeds' smallest window, so inputs reach its
// region, its heap blocks and its evictions.
constexpr uint32_t kCacheBlock = 64;
constexpr int32_t kCacheEntries = 4;

bool Ready() {
    static const bool ready = [] {
        Memory::InitializeAllocators();
        AsyncHeap::Create();
        Codec::Initialize();
        DataStreamContainerCache::Initialize(kCacheBlock, kCacheEntries);
        Blowfish::Initialize(containertest::TestCipherConfig());
        return true;
    }();
    return ready;
}

// A read must succeed or fail without touching more than it was given.
void Read(const Ptr<DataStream>& stream, uint64_t offset, uint32_t size, std::vector<uint8_t>* buffer) {
    buffer->assign(size, 0);
    DataStreamOp op;
    op.mpBuffer = buffer->data();
    op.mSize = size;
    op.mOffset = offset;
    stream->Read(op);
    if (op.mDone > size) __builtin_trap();
}

void ReadContainer(const uint8_t* data, size_t size) {
    Ptr<DataStream> source = DataStreamFactory::CreateMemoryBufferStream(Symbol("fuzz.container"),
                                                                         const_cast<uint8_t*>(data), size);
    Ptr<DataStream> container;
    uint64_t stored = 0;
    if (!source || !DataStreamContainer::Open(&container, source, 0, &stored)) return;
    if (stored > size) __builtin_trap();
    const uint64_t total = container->GetSize();
    std::vector<uint8_t> buffer;
    Read(container, 0, uint32_t(total < kMaxRead ? total : kMaxRead), &buffer);
    // Reads at places the input's own bytes pick: across chunk edges, again
    // (from the cache), past the end.
    for (size_t i = 0; i + 4 <= size && i < 64; i += 4) {
        const uint64_t at =
            total ? (uint64_t(data[i]) << 8 | data[i + 1]) * (total / 65536 + 1) % (total + 16) : 0;
        const uint32_t n = (uint32_t(data[i + 2]) << 8 | data[i + 3]) % 4096 + 1;
        Read(container, at, n, &buffer);
    }
    Ptr<DataStream> view = container->CreateSubStream(total / 3, total / 2);
    if (view) Read(view, 1, 300, &buffer);
    DataStreamOp op;
    op.mSize = uint32_t(total < 5000 ? total : 5000);
    op.mOffset = total / 4;
    DataStreamTransferHandle handle = container->AsyncRead(op);
    JobScheduler::Wait(handle);
    if (handle.GetResult() == 0 && handle.GetResultData() && handle.GetResultData()->mDone > op.mSize)
        __builtin_trap();
    DataStreamContainer::GetCompressedSize(container, total / 5, total);
    DataStreamContainer::IsCompressed(container);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Ready();
    ReadContainer(data, size);
    // Cached chunks would outlive the input: a fresh cache for the next one.
    DataStreamContainerCache::Shutdown();
    DataStreamContainerCache::Initialize(kCacheBlock, kCacheEntries);
    return 0;
}
