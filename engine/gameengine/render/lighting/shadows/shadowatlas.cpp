// The environment lights' shadow cache: the description per quality, the
// first-fit block search with least-recently-used eviction, whole-page
// cascades, the sizing rules, the statistics ring and the cache entries.
#include "gameengine/render/lighting/shadows/shadowatlas.h"

#include <algorithm>
#include <cmath>

#include "gameengine/core/base/linearheap.h"
#include "gameengine/render/gfx/gfxplatform.h"
#include "gameengine/render/gfx/k7renderresource.h"
#include "gameengine/render/gfx/k7texture.h"
#include "gameengine/render/gfx/rendermemorystats.h"
#include "gameengine/render/gfx/renderconfig.h"
#include "gameengine/render/base/renderlog.h"
#include "gameengine/render/gfx/rendertargets.h"
#include "gameengine/render/gfx/rendertargettable.h"
#include "gameengine/render/gfx/renderview.h"
#include "gameengine/render/pipeline/scenepipeline.h"

namespace {

// Asked of the platform by GetShadowAtlasDesc; the answer picks Depth16 or R16 for the levels that
// can use either.
constexpr uint32_t kDepthCapability = 10;

// Limits the page count to kLayerCount, so the page indices used by FindBlock and AllocatePage
// stay inside that bound whatever count the description asks for.
uint32_t PageCount(const ShadowAtlasState& s) {
    return std::min<uint32_t>(s.mDesc.mCount, ShadowAtlas::kLayerCount);
}

// Takes the cells of the slot's block and puts it at the list's tail.
void Take(ShadowAtlasState& s, ShadowAtlasSlot& slot, uint32_t page, uint32_t level, uint16_t mask, uint32_t x,
          uint32_t y, uint32_t side) {
    ShadowAtlas& a = s.mAtlas;
    // The caller must have found these cells free, because nothing is checked here. The mask, the
    // per-level count and the used area have to change together, as the statistics read the last
    // two. A level 1 block has side 2 and adds 4 cells.
    a.mLayerMasks[page] |= mask;
    slot.mCellMask = mask;
    slot.mLayer = uint8_t(page);
    slot.mLevel = uint8_t(level);
    slot.mX = uint8_t(x);
    slot.mY = uint8_t(y);
    slot.mSize = uint8_t(side);
    ++a.mTilesPerLevel[level];
    a.mUsedArea += int32_t(side * side);
    slot.mLastUsedFrame = a.mFrame;
    a.mList.Remove(&slot);
    // The tail is the most recently used end; AllocatePage looks for blocks to evict from the
    // head.
    a.mList.AddTail(&slot);
}

// Last-use frame now, to the tail.
void Refresh(ShadowAtlasState& s, ShadowAtlasSlot& slot) { ShadowAtlas::Touch(s.mAtlas, slot); }

// First-fit search over pages of 4 x 4 cells, each page a 16-bit mask with four bits a row. Level
// 0 is the whole page, level 1 a block of 2 x 2 cells and level 2 a single cell. Blocks lie only
// at multiples of their own side. The level must be at most 2, which Allocate checks.
bool FindBlock(ShadowAtlasState& s, ShadowAtlasSlot& slot, uint32_t level) {
    static constexpr uint16_t kPatterns[3] = {0xFFFF, 0x0033, 0x0001};
    const uint32_t n = 1u << level, b = 4u >> level;
    const uint32_t pages = PageCount(s);
    for (uint32_t p = 0; p < pages; ++p) {
        const uint16_t mask = s.mAtlas.mLayerMasks[p];
        if (mask == 0xFFFF) continue;
        for (uint32_t j = 0; j < n; ++j)
            for (uint32_t k = 0; k < n; ++k) {
                // For level 1 with j = 1 and k = 1, b is 2 and the shift is 8 + 2 = 10, so 0x0033
                // becomes 0xCC00: the last two columns of the last two rows.
                const uint16_t shifted = uint16_t(kPatterns[level] << (j * b * 4 + k * b));
                if (mask & shifted) continue;
                Take(s, slot, p, level, shifted, k * b, j * b, b);
                return true;
            }
    }
    return false;
}

}  // namespace

ShadowAtlasState& GetShadowAtlasState() {
    // Created on first use and not deleted, so cache entries destroyed during program shutdown can
    // still release their slots through it.
    static ShadowAtlasState* state = new ShadowAtlasState();
    return *state;
}

// ---- descriptions ------------------------------------------------------------------

ShadowAtlasDesc MakeShadowAtlasDesc(int32_t level, int32_t setting, bool depthCapability) {
    ShadowAtlasDesc d;
    if (setting == 0) return d;
    // Level 2 sets a format only; the count and the enabled flag keep the defaults of
    // ShadowAtlasDesc.
    if (level == 2) {
        d.mFormat = eShadowAtlasFormat_Depth16;
    } else if (level == 0) {
        d.mFormat = eShadowAtlasFormat_R32UI;
        d.mCount = 32;
        d.mbEnabled = 1;
    } else {
        d.mFormat = depthCapability ? eShadowAtlasFormat_Depth16 : eShadowAtlasFormat_R16;
        d.mCount = level == 1 ? 32 : 6;
        d.mbEnabled = 1;
    }
    // Any setting outside 1 to 3 leaves the default size. At 1024 a page's cells are 256 texels
    // wide, at 512 they are 128.
    if (setting == 1) d.mSize = 512;
    if (setting == 2) d.mSize = 768;
    if (setting == 3) d.mSize = 1024;
    return d;
}

ShadowAtlasDesc GetShadowAtlasDesc(int32_t level) {
    // Level 4 is treated as setting 0, which yields the default description whatever the quality
    // setting.
    const int32_t setting = level == 4 ? 0 : RenderConfig::GetQualitySetting();
    return MakeShadowAtlasDesc(level, setting, GFXPlatform::HasCapability(kDepthCapability));
}

// Three cascades need both a nonzero level and a setting below 2; level 0 gets four at any
// setting.
uint32_t GetKeyLightCascadeCount(int32_t level, int32_t setting) { return level != 0 && setting < 2 ? 3 : 4; }

// ---- the frame's cache -------------------------------------------------------------------

int32_t UpdateShadowAtlas(RenderFrame* frame, RenderTargetRegistry* registry, const ShadowAtlasDesc& desc) {
    ShadowAtlasState& s = GetShadowAtlasState();
    // Slots are stamped with this counter, and AllocatePage will not evict a block stamped with
    // its current value. It must therefore advance once a frame, before slots are taken; a second
    // call in the same frame would make blocks already in use look old.
    ++s.mAtlas.mFrame;
    if (!(desc == s.mDesc)) {
        K7RenderResource::DestroyAndClear(s.mpTexture);
        s.mDesc = desc;
        // Blocks refer to cells of the old texture, so every slot is released whenever the
        // description changes, even if no new texture follows.
        ShadowAtlas::ReleaseAll(s.mAtlas);
        if (desc.mbEnabled && desc.mFormat != eShadowAtlasFormat_None && desc.mSize != 0 && desc.mCount != 0) {
            auto* texture = new K7Texture();
            texture->SetName("ShadowMapTextureAtlas");
            RenderTargetDesc t;
            t.mTargetKind = 2;
            t.mLayout = eTextureLayout_2DArray;  // one slice a page
            t.mWidth = t.mHeight = int32_t(desc.mSize);
            t.mArraySize = int32_t(desc.mCount);
            t.mUsage = desc.mFormat;
            t.mClearDepth = 1.0f;
            t.mResourceUsage = kShadowAtlasResourceUsage;
            t.mMipCount = desc.mbMips ? 0 : 1;  // 0: the full chain
            if (!texture->CreateRenderTargetFromDesc(t))
                RenderLog("shadow cache: the %u x %u x %u atlas could not be made on this device", desc.mSize,
                          desc.mSize, desc.mCount);
            else
                texture->SetManagerCategory(eRenderMemory_ShadowMap);  // booked as the shadow atlas
            s.mpTexture = texture;
        }
    }
    // A texture the device could not make is kept (so it is not asked for
    // again every frame) but never drawn into.
    if (!s.mpTexture || !s.mpTexture->IsCreated()) return -1;
    static constexpr Symbol kRenderResourceName("ShadowMap");
    s.mpTexture->mRenderResourceName = kRenderResourceName;
    // Without a registry, 0 says only that the texture is ready; it is not a target id. A negative
    // result means there is no atlas to draw into.
    if (!registry) return 0;
    // The texture persists, but it is registered again on each call. This description has to match
    // the one the texture was created with above.
    RenderTargetDesc t;
    t.mTargetKind = 2;
    t.mLayout = eTextureLayout_2DArray;
    t.mWidth = t.mHeight = int32_t(s.mDesc.mSize);
    t.mArraySize = int32_t(s.mDesc.mCount);
    t.mUsage = s.mDesc.mFormat;
    t.mClearDepth = 1.0f;
    t.mResourceUsage = kShadowAtlasResourceUsage;
    t.mMipCount = s.mDesc.mbMips ? 0 : 1;
    const int32_t id = RenderView::AddExternalTarget(registry, frame, s.mpTexture, t);
    if (id >= 0) RenderView::SetTransientTargetName(registry, id, "EnvLight Shadow Cache");
    return id;
}

void DestroyShadowAtlas() {
    ShadowAtlasState& s = GetShadowAtlasState();
    ShadowAtlas::ReleaseAll(s.mAtlas);
    K7RenderResource::DestroyAndClear(s.mpTexture);
    // Resetting the description makes the next UpdateShadowAtlas see a change and build the
    // texture again. Were it kept, an equal description would skip creation.
    s.mDesc = ShadowAtlasDesc();
}

// ---- slots -------------------------------------------------------------------------------

uint32_t ShadowAtlasSlot::Allocate(uint32_t level) {
    // Returns the side of the block in texels, or 0 when the level is out of range or no place is
    // found. With a 1024 page, levels 0, 1 and 2 give 1024, 512 and 256.
    if (level > 2) return 0;
    ShadowAtlasState& s = GetShadowAtlasState();
    const uint32_t size = s.mDesc.mSize >> level;
    if (IsAllocated()) {
        // A block of the same level stays where it is, so what was drawn into it remains usable.
        // For another level the old block is given up before the search, and a failed search
        // leaves the slot empty.
        if (mLevel == level) {
            Refresh(s, *this);
            return size;
        }
        Release();
    }
    // Nothing free: one eviction of old blocks (at least the block's area,
    // up to twice it) and one more search. Freed cells need not lie
    // together; a light that still finds no place draws without a cached
    // shadow this frame and asks again in the next.
    const uint32_t cells = (4u >> level) * (4u >> level);
    if (FindBlock(s, *this, level)) return size;
    if (ShadowAtlas::EvictOldest(s.mAtlas, cells, 2 * cells) < cells) return 0;
    // Evicted blocks are not put back if this second search fails too, for instance when the freed
    // cells lie scattered over several pages.
    return FindBlock(s, *this, level) ? size : 0;
}

// Claims one particular page as a whole, where Allocate accepts any place. Other blocks on that
// page are evicted unless they were used this frame.
bool ShadowAtlasSlot::AllocatePage(uint32_t page) {
    ShadowAtlasState& s = GetShadowAtlasState();
    if (page >= PageCount(s)) return false;
    if (IsAllocated() && mLayer == page && mLevel == 0) {
        Refresh(s, *this);
        return true;
    }
    // Given up before the eviction below, so a small block of this slot's own cannot stand in the
    // way. Every failure after this point leaves the slot without a block.
    Release();
    ShadowAtlas& a = s.mAtlas;
    for (ShadowAtlasEntry* e = a.mList.GetHead(); e && a.mLayerMasks[page] != 0;) {
        // Read before FreeTile, which may unlink the entry.
        ShadowAtlasEntry* next = LinkedList<ShadowAtlasEntry, 0>::Next(e);
        if (e->mLayer == page) {
            // A block used this frame may still be needed by its light, so the page is refused.
            // Blocks already freed in this walk stay freed.
            if (e->mLastUsedFrame == a.mFrame) return false;
            ShadowAtlas::FreeTile(a, *e);
        }
        e = next;
    }
    if (a.mLayerMasks[page] != 0) return false;  // cells no listed block accounts for
    Take(s, *this, page, 0, 0xFFFF, 0, 0, 4);
    return true;
}

void ShadowAtlasSlot::Release() { ShadowAtlas::FreeTile(GetShadowAtlasState().mAtlas, *this); }

// Moves the slot to the recent end of the list without changing its last-use frame. Unlike
// Refresh, it does not protect the block from AllocatePage in the current frame.
void ShadowAtlasSlot::MarkRecent() {
    if (!IsAllocated()) return;
    ShadowAtlas& a = GetShadowAtlasState().mAtlas;
    a.mList.Remove(this);
    a.mList.AddTail(this);
}

uint32_t ShadowAtlasSlot::GetCellCount() const {
    if (!IsAllocated() || mLevel > 2) return 0;
    // Gives 16, 4 and 1 cells for levels 0, 1 and 2.
    const uint32_t b = 4u >> mLevel;
    return b * b;
}

// ---- sizing and statistics ------------------------------------------------------------------

uint32_t ShadowAtlasLevelForSize(uint32_t texels) {
    const uint32_t S = GetShadowAtlasState().mDesc.mSize;
    // Starts at the smallest block and grows until the request fits. With a 1024 page and 300
    // texels, 256 is too small and 512 is enough, so the level is 1. Requests larger than the page
    // end at level 0.
    uint32_t level = 2;
    while (level > 0 && (S >> level) < texels) --level;
    return level;
}

uint32_t ShadowAtlasLevelSize(uint32_t level) {
    return level > 2 ? 0 : GetShadowAtlasState().mDesc.mSize >> level;
}

uint32_t ShadowSizeForArea(uint32_t lod, float area) {
    // Written as a negated comparison so that a NaN area also returns 0. For a valid area the size
    // is its square root times 16 << lod: an area of 100 at lod 1 gives 10 * 32 = 320.
    if (lod > 2 || !(area > 0.0f)) return 0;
    // Held below 2^31 so that a huge area converts to a size, not to an overflow.
    return uint32_t(std::min(std::sqrt(area) * float(16u << lod), 2147483520.0f));
}

uint32_t GetShadowAtlasCellCount() { return PageCount(GetShadowAtlasState()) * 16; }

void RecordShadowAtlasStats() {
    ShadowAtlasState& s = GetShadowAtlasState();
    // The index moves before the sample is written, so mStatsIndex names the newest sample and the
    // oldest is overwritten once the ring is full.
    s.mStatsIndex = (s.mStatsIndex + 1) % ShadowAtlasState::kStatsCount;
    ShadowAtlasStatsSample& sample = s.mStats[s.mStatsIndex];
    const uint32_t cells = GetShadowAtlasCellCount();
    // Both values count cells, not texels: one full page of 32 gives 16 / 512 = 0.03125. With no
    // pages the fraction is 0 rather than a division by zero.
    sample.mUsedFraction = cells ? float(s.mAtlas.mUsedArea) / float(cells) : 0.0f;
    for (uint32_t i = 0; i < 3; ++i) sample.mLevelSlots[i] = s.mAtlas.mTilesPerLevel[i];
}

// ---- cache entries ---------------------------------------------------------------------------

namespace {

// Specified with no engine user named.
bool Contains(const std::vector<uint64_t>& list, uint64_t key) {
    // A binary search, so the list must be in ascending order. Append keeps the order of arrival
    // and does not sort, which makes ordering the keys a duty of whoever supplies them.
    const auto at = std::lower_bound(list.begin(), list.end(), key);
    return at != list.end() && *at == key;
}

void Append(std::vector<uint64_t>& list, uint64_t key) {
    // Grows by ten entries at a time; a full list of 10 gets room for 20. Duplicate keys are kept.
    if (list.size() == list.capacity()) list.reserve(list.size() + 10);
    list.push_back(key);
}

}  // namespace

EnvLightShadowCacheEntry::~EnvLightShadowCacheEntry() {
    // The atlas list links to the slot itself, not to a copy. The slot must leave the list before
    // its memory goes, and it must not change address while allocated.
    mSlot.Release();
    DestroyStaticShadow();
}

void EnvLightShadowCacheEntry::DestroyStaticShadow() { K7RenderResource::DestroyAndClear(mpStaticShadow); }

// Drops the dynamic caster data and asks for a redraw; with all set, the static casters and the
// static map go too. The atlas slot is kept either way.
void EnvLightShadowCacheEntry::Invalidate(bool all) {
    mDynamicCasters.clear();
    mDynamicCasterFlags = 0;
    mReuseCount = 0;
    mLocalCache.mDynamicKeys.clear();
    mbRedrawPending = true;
    if (!all) return;
    mStaticCasters.clear();
    mStaticCasterFlags = 0;
    mLocalCache.mStaticKeys.clear();
    mLocalCache.mbHasStaticMap = false;
    DestroyStaticShadow();
}

bool EnvLightShadowCacheEntry::HasStaticCaster(uint64_t key) const { return Contains(mStaticCasters, key); }
bool EnvLightShadowCacheEntry::HasDynamicCaster(uint64_t key) const { return Contains(mDynamicCasters, key); }

EnvLightCascadeCacheEntry::EnvLightCascadeCacheEntry() {
    for (Matrix4& m : mMatrices) m.SetIdentity();
}

EnvLightCascadeCacheEntry::~EnvLightCascadeCacheEntry() {
    // These slots are linked into the atlas list in place as well, so each has to be released
    // before the entry goes away.
    for (ShadowAtlasSlot& slot : mSlots) slot.Release();
    K7RenderResource::DestroyAndClear(mpResource);
}

// Gives cascade i page i as a whole, for the first count cascades, and either gets every page or
// keeps none.
bool EnvLightCascadeCacheEntry::AllocateCascadePages(uint32_t count) {
    count = std::min(count, kCascadeCount);
    // A page held from an earlier frame keeps what was converted into it;
    // one taken now (or given back) holds nothing of this light's.
    for (uint32_t i = 0; i < kCascadeCount; ++i)
        if (i >= count || !mSlots[i].IsAllocated() || mSlots[i].mLayer != i || mSlots[i].mLevel != 0)
            mConvertedKeys[i] = 0;
    // The keys above had to be cleared first, while the slots still showed last frame's state.
    // After AllocatePage a newly taken page looks the same as one held all along.
    for (uint32_t i = count; i < kCascadeCount; ++i) mSlots[i].Release();
    for (uint32_t i = 0; i < count; ++i)
        if (!mSlots[i].AllocatePage(i)) {
            // If three pages are wanted and page 1 is in use this frame, page 0 is given back too,
            // along with its key.
            for (ShadowAtlasSlot& slot : mSlots) slot.Release();
            for (uint64_t& key : mConvertedKeys) key = 0;
            return false;
        }
    return true;
}

// Forgets what the pages hold but keeps them allocated, so the next conversion can reuse them. The
// caster lists are emptied only with all set.
void EnvLightCascadeCacheEntry::Invalidate(bool all) {
    for (uint64_t& key : mConvertedKeys) key = 0;
    for (uint64_t& key : mLastBandKeys) key = 0;
    if (!all) return;
    mCasters.clear();
    mCasterOrder.clear();
}

// Records each caster in the cache entry, then adds a draw for every view whose bit is set in the
// caster's key. Lists and entry are each optional. At most four views are handled, and parallel
// must hold a value for each of them.
void AddShadowCastersToViews(ShadowCasterDrawLists* lists, uint32_t first, const uint64_t* parallel,
                             uint32_t viewCount, EnvLightShadowCacheEntry* entry, const ShadowCasterRecord* casters,
                             uint32_t casterCount, bool isStatic) {
    if (!casters) return;
    viewCount = std::min<uint32_t>(viewCount, 4);
    for (uint32_t c = 0; c < casterCount; ++c) {
        const ShadowCasterRecord& r = casters[c];
        if (entry) {
            Append(isStatic ? entry->mStaticCasters : entry->mDynamicCasters, r.mKey);
            (isStatic ? entry->mStaticCasterFlags : entry->mDynamicCasterFlags) |= r.mFlags;
        }
        // Checked after the recording above, so a call without draw lists still fills the entry. A
        // caster whose object index is out of range is recorded but not drawn.
        if (!lists || !lists->mpHeap || !parallel || r.mObjectIndex >= lists->mObjectCount) continue;
        if (!lists->mpHeads && !lists->mpViews) continue;
        for (uint32_t j = 0; j < viewCount; ++j) {
            // View j maps to bit first + j - 6, wrapping within 64: first = 6 tests bits 0 to 3,
            // and first = 4 tests 62, 63, 0 and 1.
            const uint32_t bit = (first + j + 64 - 6) % 64;
            if (!(r.mKey & (uint64_t(1) << bit))) continue;
            // When mpViews is present it takes precedence, and the parallel values are then
            // RenderView pointers. Otherwise they are stored in the draws as plain 64-bit values.
            if (lists->mpViews) {
                auto* view = reinterpret_cast<RenderView*>(uintptr_t(parallel[j]));
                if (view) AppendObjectView(&lists->mpViews[r.mObjectIndex], view, lists->mpHeap);
                continue;
            }
            // A reference, so assigning to it below replaces the object's list head. Only the head
            // chunk can have room: a fifth draw starts a new chunk in front, leaving the full one
            // behind it.
            ShadowCasterDrawChunk*& head = lists->mpHeads[r.mObjectIndex];
            if (!head || head->mCount == 4) {
                auto* chunk = lists->mpHeap->New<ShadowCasterDrawChunk>();
                if (!chunk) {
                    RenderLog("shadow cache: the frame heap has no room for caster draws");
                    // Ends the whole call, not just this caster. Draws already linked stay in
                    // their lists, and the casters that follow are not recorded in the entry.
                    return;
                }
                chunk->mpNext = head;
                head = chunk;
            }
            head->mDraws[head->mCount++] = {parallel[j], r.mViewValues[j]};
        }
    }
}
