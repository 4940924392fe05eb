// Shared set-up of the container and I/O job tests: a scheduler with the
// codecs and chunk cache, sample contents, a source that counts its reads,
// and helpers that write and read containers.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <random>
#include <vector>

#include "core/jobtest.h"
#include "gameengine/core/text/symbol.h"
#include "gameengine/stream/blowfish.h"
#include "gameengine/stream/chunkcodec.h"
#include "gameengine/stream/datastreamcontainer.h"
#include "gameengine/stream/datastreamcontainercache.h"
#include "gameengine/stream/datastreamfactory.h"
#include "resourcetest.h"
#include "testcipher.h"

namespace containertest {

using Bytes = std::vector<uint8_t>;

// Gives the container tests their contents, sources and engine start-up. Bytes from Records or
// Random go into a memory stream through MemoryOf, WriteContainer runs DataStreamContainer::Create
// on it and hands back the written bytes, and OpenContainer with ReadWhole takes them the other
// way. The helpers that write and open report problems with EXPECT and still return, so a caller
// checks the result itself. ContainerTest supplies the scheduler, codecs and cache that this work
// runs on.
constexpr uint32_t kWindow = 0x10000;

// Records of small integers and slowly changing floats: compressible, not trivially.
inline Bytes Records(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes v(n);
    float value = 0;
    for (size_t i = 0; i < n; ++i) {
        // The value moves once per record, at its first byte, and stays for the other seven. Going
        // byte by byte also fills a cut last record: n = 300 ends with the 4 value bytes of record
        // 37.
        if (i % 8 == 0) value += float(rng() % 100) / 1000.0f;
        uint8_t word[8];
        const uint32_t index = uint32_t(i / 8) % 300;
        std::memcpy(word, &value, 4);
        std::memcpy(word + 4, &index, 4);
        v[i] = word[i % 8];
    }
    return v;
}

inline Bytes Random(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes v(n);
    for (auto& b : v)
        b = uint8_t(rng());
    return v;
}

// A file-like source over bytes that counts the reads that reach it.
class CountingSource : public DataStream {
public:
    explicit CountingSource(const Bytes& bytes)
        : DataStream(ResourceAddress("memory:counted")), mBytes(bytes) {}
    bool ReadImpl(DataStreamOp& op) override {
        mReads.fetch_add(1, std::memory_order_relaxed);
        const uint64_t end = std::min<uint64_t>(op.mOffset + op.mSize, mBytes.size());
        // Cut at the end: 20 bytes at offset 90 of 100 give end 100 and mDone 10; an offset past
        // the end gives 0 and still succeeds.
        op.mDone = end > op.mOffset ? uint32_t(end - op.mOffset) : 0;
        if (op.mDone) std::memcpy(op.mpBuffer, mBytes.data() + op.mOffset, op.mDone);
        return true;
    }
    bool WriteImpl(DataStreamOp&) override { return false; }
    void GetInfo(DataStreamInfo& info, uint32_t flags) override {
        info.mKind = eDataStreamKind_File;
        if (flags & kDataStreamInfo_Size) info.mSize = mBytes.size();
    }
    int32_t Reads() const { return mReads.load(std::memory_order_relaxed); }

private:
    Bytes mBytes;
    std::atomic<int32_t> mReads{0};
};

inline Ptr<DataStream> MemoryOf(const Bytes& bytes) {
    Ptr<DataStream> s = DataStreamFactory::CreateMemoryStream(Symbol("container"), nullptr);
    if (!bytes.empty()) {
        DataStreamOp op;
        // The request record has one pointer for reads and writes, so const is cast away; a write
        // takes bytes from it.
        op.mpBuffer = const_cast<uint8_t*>(bytes.data());
        op.mSize = uint32_t(bytes.size());
        EXPECT_TRUE(s->Write(op));
    }
    return s;
}

inline Bytes ReadRange(const Ptr<DataStream>& s, uint64_t offset, uint32_t size, bool* ok = nullptr) {
    // Cut to mDone below. A hole in a memory stream counts as read but is not filled, so it shows
    // as 0xCD rather than as zeros.
    Bytes out(size, 0xCD);
    DataStreamOp op;
    op.mpBuffer = out.data();
    op.mSize = size;
    op.mOffset = offset;
    const bool done = s->Read(op);
    if (ok) *ok = done;
    out.resize(op.mDone);
    return out;
}

// The size is cast to 32 bits, so this serves streams below 4 GiB.
inline Bytes ReadWhole(const Ptr<DataStream>& s) { return ReadRange(s, 0, uint32_t(s->GetSize())); }

// The container Create writes of `source`; empty when it reports failure.
inline Bytes WriteContainer(const Bytes& source, uint32_t window, uint32_t type, bool compress = true,
                            bool encrypt = false) {
    DataStreamContainerParams params;
    params.mpDestination = DataStreamFactory::CreateMemoryStream(Symbol("packed"), nullptr);
    params.mpSource = MemoryOf(source);
    params.mWindow = window;
    params.mbCompress = compress;
    params.mbEncrypt = encrypt;
    params.mCompressionType = type;
    const uint64_t size = DataStreamContainer::Create(params, nullptr);
    if (size == 0) return Bytes();
    Bytes out = ReadWhole(params.mpDestination);
    EXPECT_EQ(out.size(), size);
    return out;
}

inline Ptr<DataStream> OpenContainer(const Ptr<DataStream>& source, uint64_t* size = nullptr) {
    Ptr<DataStream> container;
    // On a failure the pointer stays as Open left it, so callers assert it before use.
    EXPECT_TRUE(DataStreamContainer::Open(&container, source, 0, size));
    return container;
}

// The engine's start-up for containers: a scheduler of two groups, the
// codecs and the chunk cache.
class ContainerTest : public ::testing::Test {
protected:
    void SetUp() override {
        restest::InitializeMemory();
        scheduler = std::make_unique<jobtest::ScopedScheduler>(2, 2);
        ASSERT_TRUE(scheduler->ok);
        Codec::Initialize();
        ASSERT_TRUE(DataStreamContainerCache::Initialize());
    }
    void TearDown() override {
        for (uint32_t type = 0; type < eCompressionType_Count; ++type)
            Codec::SetFunctions(type, nullptr);
        DataStreamContainerCache::Shutdown();
        Blowfish::Shutdown();
        // The scheduler was made first and goes last, after the cache and cipher that were used on
        // top of it.
        scheduler.reset();
    }
    static DataStreamContainerCache* Cache() { return DataStreamContainerCache::Get(); }

    std::unique_ptr<jobtest::ScopedScheduler> scheduler;
};

}  // namespace containertest
