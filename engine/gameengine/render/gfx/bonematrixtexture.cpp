/*
 * Packs the bone palettes of skinned draws into shared float textures and tells each draw where
 * its palette lies. An upload reserves a strip one row high and as many units wide as there are
 * bones, creates the page texture if this is the page's first palette, and copies the matrices
 * into its mapped memory. It then allocates a parameter group that binds the page texture and
 * holds the strip's texel position. Configure empties the allocator and the page records together,
 * as a region is only meaningful with the page it was cut from.
 */
#include "gameengine/render/gfx/bonematrixtexture.h"

#include <atomic>
#include <cstring>

#include "gameengine/render/gfx/k7effectparametergroup.h"
#include "gameengine/render/gfx/k7effectparameterlist.h"
#include "gameengine/render/gfx/k7effectparametertable.h"
#include "gameengine/render/gfx/k7gfxbufferpool.h"
#include "gameengine/render/gfx/k7renderstateblock.h"
#include "gameengine/render/gfx/k7texturebase.h"
#include "gameengine/render/base/renderlog.h"

namespace {

// Word offsets of the two location members, shared by all atlases; -1 means not found yet. A
// failed search is not cached, so the next upload searches again.
std::atomic<int32_t> sUintOffset{-1}, sFloatOffset{-1};

// The member's first word in its buffer, found once the table is declared.
int32_t MemberOffset(const char* name, std::atomic<int32_t>* cache) {
    if (cache->load(std::memory_order_relaxed) < 0) {
        const int32_t m = K7EffectParameterTable::FindMember(name);
        if (m >= 0) cache->store(int32_t(K7EffectParameterTable::GetMember(uint32_t(m)).mOffset));
    }
    return cache->load(std::memory_order_relaxed);
}

}  // namespace

void BoneMatrixAtlas::Configure() {
    mAllocator = TextureAtlasAllocator();
    // The allocator counts bones across, not texels: 256 units stand for the 768 texels of
    // kPageWidth at three per bone. The two sizes must change together, or places would fall
    // outside the texture.
    mAllocator.mMinPageSize[0] = 256;
    mAllocator.mMinPageSize[1] = kPageHeight;
    mAllocator.mMinPageSize[2] = 1;
    mAllocator.mPageLimit = TextureAtlasAllocator::kMaxPages;
    mAllocator.mPadding = 0;
    mAllocator.mWasteFactor = 1000.0f;
    for (PageRecord& p : mPages)
        p = PageRecord();
    mbToldFull = false;
    mpLastBlock = nullptr;
}

// Takes a texture from the frame's pool and keeps its mapped pointer and pitch for later uploads.
// The record is written only on success, so a failed page still has a null texture and is tried
// again.
bool BoneMatrixAtlas::MakePage(RenderFrame* frame, int32_t page) {
    K7SamplerStateBlock sampler = K7SamplerStateBlock::sDefault;
    for (uint32_t field : {eSamplerState_AddressU, eSamplerState_AddressV, eSamplerState_Filtered})
        K7SamplerStateBlock::SetField(sampler, field, 0);
    K7GFXTextureKey key;
    key.mLayout = 0;
    key.mFormat = eSurface_RGBA32F;
    key.mSamplerState = sampler.mData;
    key.mWidth = kPageWidth;
    key.mHeight = kPageHeight;
    key.mDepth = 1;
    K7GFXBufferPool::TextureResult result;
    if (!K7GFXBufferPool::AcquireDynamicTexture(frame, &result, key, "BoneMatrixAtlas") ||
        !result.mData.mpData)
        return false;
    PageRecord& r = mPages[page];
    r.mpTexture = result.mpTexture;
    r.mpData = static_cast<uint8_t*>(result.mData.mpData);
    r.mPitch = result.mData.mRowPitch;
    r.mSize = result.mData.mSlicePitch;
    // Clears the page, so texels no palette has covered read as zero.
    std::memset(r.mpData, 0, r.mSize);
    return true;
}

bool BoneMatrixAtlas::UploadPalette(K7EffectParameterList* list, RenderFrame* frame,
                                    K7EffectParameterGroup** group, const float* matrices, uint32_t count) {
    if (group) *group = nullptr;
    if (count > kMaxBones || !frame || !list || !matrices) return false;
    // An empty palette has no place: the allocator refuses an empty request.
    if (count == 0) return false;
    TextureAtlasAllocator::Region region;
    if (!mAllocator.Allocate(&region, count, 1, 1)) {
        if (!mbToldFull) {
            RenderLog("Bone matrix atlas full: a palette of %u bones has no place this frame", count);
            mbToldFull = true;
        }
        return false;
    }
    const int32_t page = region.mPage;
    if (!mPages[page].mpTexture && !MakePage(frame, page)) return false;
    const PageRecord& r = mPages[page];
    // Rows are mPitch bytes apart, which may exceed the texel data. A region at x 10, y 2 starts
    // at 2 x mPitch + 480 bytes.
    uint8_t* to = r.mpData + size_t(r.mPitch) * region.mY + size_t(region.mX) * kBoneBytes;
    std::memcpy(to, matrices, size_t(count) * kBoneBytes);

    K7EffectParameterMask mask;
    mask.Set(kSkinningBuffer);
    mask.Set(kBoneSampler);
    void* blocks[kK7EffectParameterBufferCount] = {};
    K7EffectParameterGroup* g = list->AllocateBuffers(frame, blocks, mask);
    if (!g) return false;
    g->SetTexture(kBoneSampler, r.mpTexture, ZeroResourceView());
    mpLastBlock = static_cast<uint32_t*>(blocks[kSkinningBuffer]);
    if (auto* block = static_cast<uint32_t*>(blocks[kSkinningBuffer])) {
        // The shader position is in texels, so bone unit 10 becomes column 30.
        const uint32_t column = region.mX * 3, row = region.mY;
        const uint32_t location[4] = {column, row, 0, 0};
        const float locationf[4] = {float(column), float(row), 0.0f, 0.0f};
        const int32_t uintMember = MemberOffset("sBoneMatrixLocation", &sUintOffset);
        const int32_t floatMember = MemberOffset("sBoneMatrixLocationf", &sFloatOffset);
        // Offsets count 32-bit words, matching the pointer's type. A member the table does not
        // have is skipped.
        if (uintMember >= 0) std::memcpy(block + uintMember, location, sizeof location);
        if (floatMember >= 0) std::memcpy(block + floatMember, locationf, sizeof locationf);
    }
    if (group) *group = g;
    return true;
}
