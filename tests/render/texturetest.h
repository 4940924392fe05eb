// Test support for textures: surfaces filled with a known pattern through
// write locks, surfaces read back through the texture's staging copy, and
// d3dtx streams written and read in memory.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "core/jobtest.h"
#include "gameengine/core/base/asyncheap.h"
#include "gameengine/core/jobs/jobcallbacks.h"
#include "gameengine/core/base/memory.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/meta/system/stream/metastream.h"
#include "gameengine/render/gfx/k7texture.h"
#include "gameengine/render/gfx/texturestreamqueue.h"
#include "gameengine/resource/tree/metaresource.h"
#include "rendertest.h"
#include "support/memorymetastream.h"
#include "support/performoperation.h"

namespace texturetest {

using Bytes = MemoryMetaStream::Bytes;

inline K7Texture::CreateParams Params(int32_t format, uint16_t width, uint16_t height, uint16_t mips = 0,
                                      int32_t layout = eTextureLayout_2D, uint16_t arraySize = 1,
                                      int32_t usage = eResourceUsage_Static) {
    K7Texture::CreateParams p;
    p.mFormat = format;
    p.mWidth = width;
    p.mHeight = height;
    p.mMipCount = mips;
    p.mLayout = layout;
    p.mArraySize = arraySize;
    p.mResourceUsage = usage;
    return p;
}

// The pattern byte i of a surface's tight rows.
inline uint8_t Texel(int32_t mip, int32_t face, size_t i) {
    return uint8_t(i * 7 + size_t(mip) * 31 + size_t(face) * 57 + 1);
}

// Bytes of one row of a surface without padding, and its rows and slices.
struct Shape {
    size_t mRowBytes = 0, mRows = 0, mSlices = 0;
    size_t Bytes() const { return mRowBytes * mRows * mSlices; }
};
inline Shape ShapeOf(const K7Texture& t, int32_t mip) {
    K7TextureBase::LockParams p;
    p.mMipIndex = mip;
    K7TextureBase::LockContext c;
    t.DescribeSurface(&c, p);
    return Shape{size_t((int64_t(c.mWidthInBlocks) * c.mBitsPerBlock + 7) / 8), size_t(c.mHeightInBlocks),
                 size_t(c.mDepth)};
}

// The pattern of a surface, tight rows.
inline std::vector<uint8_t> Pattern(const K7Texture& t, int32_t mip, int32_t face) {
    std::vector<uint8_t> out(ShapeOf(t, mip).Bytes());
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = Texel(mip, face, i);
    return out;
}

// Creates the texture and writes the pattern into every surface.
inline bool MakeFilled(K7Texture& t, const K7Texture::CreateParams& p) {
    if (!t.Create(p)) return false;
    for (uint32_t face = 0; face < t.GetNumFaces(); ++face)
        for (uint32_t mip = 0; mip < t.mNumMipLevels; ++mip) {
            K7TextureBase::LockParams lp;
            lp.mMipIndex = int32_t(mip);
            lp.mFaceIndex = int32_t(face);
            lp.mbWrite = true;
            K7TextureBase::LockContext c;
            auto* data = static_cast<uint8_t*>(t.LockSurface(&c, lp));
            if (!data) return false;
            const Shape s = ShapeOf(t, int32_t(mip));
            const std::vector<uint8_t> bytes = Pattern(t, int32_t(mip), int32_t(face));
            for (size_t z = 0; z < s.mSlices; ++z)
                for (size_t y = 0; y < s.mRows; ++y)
                    std::memcpy(data + z * c.mSlicePitch + y * c.mRowPitch,
                                bytes.data() + (z * s.mRows + y) * s.mRowBytes, s.mRowBytes);
            t.UnlockSurface(&c);
        }
    return true;
}

// A surface as the device holds it, tight rows (empty when it cannot be read).
inline std::vector<uint8_t> ReadSurface(K7Texture& t, int32_t mip, int32_t face) {
    std::vector<uint8_t> out;
    gpu::Texture* copy = t.CreateReadBackCopy();
    K7TextureBase::LockParams p;
    p.mMipIndex = mip;
    p.mFaceIndex = face;
    K7TextureBase::LockContext c;
    if (copy && t.DescribeSurface(&c, p) && t.MapReadBack(copy, &c)) {
        const Shape s = ShapeOf(t, mip);
        out.resize(s.Bytes());
        for (size_t z = 0; z < s.mSlices; ++z)
            for (size_t y = 0; y < s.mRows; ++y)
                std::memcpy(out.data() + (z * s.mRows + y) * s.mRowBytes,
                            static_cast<const uint8_t*>(c.mpData) + z * c.mSlicePitch + y * c.mRowPitch,
                            s.mRowBytes);
        t.UnmapReadBack(copy, &c);
    }
    if (copy) copy->Release();
    return out;
}

// A texture written by its serializer: the default and asynchronous sections.
struct Written {
    int32_t mResult = 0;
    Bytes mMembers, mAsync;
    Bytes File() const { return BuildStreamBytes(mMembers, {}, mAsync); }
};
inline Written Write(K7Texture& t) {
    MemoryMetaStream w;
    Written out;
    out.mResult = Perform(t, MetaOperation_Serialize, &w);
    out.mMembers = w.GetBytes();
    out.mAsync = w.GetBytes(MetaStream::eSection_Async);
    return out;
}

// Reads a stream file into the texture as a load does (serialize, then
// serialize-finish); the result, or -1 when the bytes are no stream.
inline int32_t Read(const Bytes& file, K7Texture& t) {
    MetaStream s;
    if (!AttachReader(s, file)) return -1;
    return Meta::SerializeObject(&s, &t, GetMetaClassDescription<K7Texture>());
}

// Stored little-endian words.
inline int32_t WordAt(const Bytes& b, size_t at) {
    int32_t v = 0;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}
inline void SetWord(Bytes& b, size_t at, int32_t v) { std::memcpy(b.data() + at, &v, 4); }

// The back end with what reading and streaming textures need: the engine's
// types, a job scheduler with its callback queues and the async heap.
class TextureTest : public rendertest::BackendTest {
protected:
    explicit TextureTest(rendertest::Device device = rendertest::Device::Gl) : BackendTest(device) {}
    void SetUp() override {
        BackendTest::SetUp();
        Memory::InitializeAllocators();
        Meta::RegisterEngineTypes();
        ASSERT_TRUE(AsyncHeap::Create());
        mScheduler.emplace(2, 2);
        ASSERT_TRUE(mScheduler->ok);
        ASSERT_TRUE(JobCallbackQueues::Initialize());
        TextureStreamQueue::Clear();
    }
    void TearDown() override {
        TextureStreamQueue::Clear();
        JobCallbackQueues::Shutdown();
        mScheduler.reset();
        BackendTest::TearDown();
    }
    std::optional<jobtest::ScopedScheduler> mScheduler;
};

}  // namespace texturetest
