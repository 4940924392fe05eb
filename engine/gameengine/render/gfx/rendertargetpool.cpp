// RenderTargetPool: target textures made from descriptions, reused by
// matching descriptions, aged out by collection; and K7Texture's creation of
// a target from a description.
#include "gameengine/render/gfx/rendertargetpool.h"

#include "gameengine/render/gfx/gfxplatform.h"
#include "gameengine/render/gfx/effects/k7effectfeatures.h"
#include "gameengine/render/gfx/k7texture.h"
#include "gameengine/render/gfx/rendertargets.h"
#include "gameengine/render/gfx/renderthread.h"
#include "platform/os/sync.h"

namespace {

using EntryList = LinkedList<RenderTargetPoolEntry>;

// Recycles target textures by moving entries between three lists. Acquire takes a matching entry
// from the free list or makes one, and puts it in use; Release moves it back. DetachInUse hands an
// entry to a holder, which returns it through AddPending, and Collect then frees it for reuse and
// deletes free textures that have aged out. The free and in-use lists take no lock and belong to
// the thread that executes frames; gPending is the one touched under PendingLock.
EntryList gFree;
EntryList gInUse;
EntryList gPending;

// Usage, layout and multisample code are compared with what the entry was made for, the rest with
// the texture itself. The name and the memory kind take no part, so a reused texture may have been
// booked under another kind.
bool Matches(const RenderTargetPoolEntry& e, const RenderTargetDesc& d) {
    const K7Texture* t = e.mpTexture;
    return e.mUsage == d.mUsage && e.mLayout == d.mLayout && e.mMultisample == d.mMultisample &&
           int64_t(t->mWidth) == d.mWidth && int64_t(t->mHeight) == d.mHeight &&
           int64_t(t->mDepth) == d.mDepth && int64_t(t->mArraySize) == d.mArraySize &&
           int64_t(t->mNumMipLevels) == d.mMipCount && t->mResourceUsage == d.mResourceUsage &&
           t->mTargetKind == d.mTargetKind;
}

// A linear search by texture pointer. Null and textures the pool does not have in use both give
// null, which Release and DetachInUse pass on as "not ours".
RenderTargetPoolEntry* FindInUse(const K7Texture* texture) {
    if (!texture) return nullptr;
    for (RenderTargetPoolEntry* e = gInUse.GetHead(); e; e = EntryList::Next(e))
        if (e->mpTexture == texture) return e;
    return nullptr;
}

// Whether the device may still be using the texture.
bool IsGpuDone(const K7Texture* texture) {
    return (texture->GetFlags() & K7RenderResource::eFlag_NoGpuWait) ||
           GFXPlatform::IsFrameComplete(texture->GetGpuFrame(), false);
}

// Both conditions must hold: old enough and no longer used by the GPU. The unsigned difference
// stays right when the frame counter wraps: frame 5 minus frame 0xFFFFFFFB is 10. At age 900 and
// frame 1000, a texture last used in frame 100 qualifies and one from frame 101 stays.
void DeleteOldFree(uint32_t age, uint32_t deviceFrame) {
    for (RenderTargetPoolEntry* e = gFree.GetHead(); e;) {
        // Taken before the entry may be deleted, since its links go with it.
        RenderTargetPoolEntry* next = EntryList::Next(e);
        if (deviceFrame - e->mpTexture->GetGpuFrame() >= age && IsGpuDone(e->mpTexture)) {
            gFree.Remove(e);
            RenderTargetPool::DeleteEntry(e);
        }
        e = next;
    }
}

// Unlinks each entry before deleting it, so the list never points at freed memory. Age and GPU
// progress are not considered.
void ClearList(EntryList& list) {
    while (RenderTargetPoolEntry* e = list.GetHead()) {
        list.Remove(e);
        RenderTargetPool::DeleteEntry(e);
    }
}

// Without a render thread, holders may still be let go on other threads.
os::CriticalSection gPendingFallback;

// The pending list is shared with other threads under the render thread's
// general lock, or the pool's own while there is no render thread.
class PendingLock {
public:
    // The chosen lock is remembered in mpLock, so the destructor leaves the very lock that was
    // entered even if the render thread comes or goes meanwhile.
    PendingLock() : mpLock(RenderThread::GetLock(0)) {
        if (!mpLock) mpLock = &gPendingFallback;
        mpLock->Enter();
    }
    ~PendingLock() { mpLock->Leave(); }
    PendingLock(const PendingLock&) = delete;
    PendingLock& operator=(const PendingLock&) = delete;

private:
    os::CriticalSection* mpLock;
};

}  // namespace

bool K7Texture::CreateRenderTargetFromDesc(const RenderTargetDesc& desc) {
    // A texture of the asked size is kept as it is, whatever else differs.
    if (IsCreated() && int64_t(mWidth) == desc.mWidth && int64_t(mHeight) == desc.mHeight) return true;
    // The usage settles format, gamma and sampling; the description supplies everything else.
    // Shadow maps get border addressing with border colour 1, so lookups outside the map read the
    // border and not a stretched edge.
    const RenderTargetUsageFormat usage = GetRenderTargetUsageFormat(desc.mUsage);
    K7SamplerStateBlock sampler = K7SamplerStateBlock::sDefault;
    const uint32_t address = usage.mbShadowMap ? 2 : 0;  // border, else clamp
    K7SamplerStateBlock::SetField(sampler, eSamplerState_AddressU, address);
    K7SamplerStateBlock::SetField(sampler, eSamplerState_AddressV, address);
    K7SamplerStateBlock::SetField(sampler, eSamplerState_Filtered, usage.mbPointSampled ? 0 : 1);
    if (usage.mbShadowMap) K7SamplerStateBlock::SetField(sampler, eSamplerState_BorderColor, 1);
    mSamplerState = sampler;

    // The creation parameters are 16 bits wide. Clamping keeps an out-of-range size from wrapping
    // to an unrelated one: 70000 becomes 65535 where a plain cast would give 4464, and -5 becomes
    // 0.
    auto size16 = [](int32_t v) { return uint16_t(v < 0 ? 0 : v > 0xFFFF ? 0xFFFF : v); };
    CreateParams p;
    p.mMemoryUsage = uint32_t(desc.mMemoryUsage);
    p.mLayout = desc.mLayout;
    p.mFormat = usage.mSurfaceFormat;
    p.mGamma = usage.mGamma;
    p.mMultisample = desc.mMultisample;
    p.mResourceUsage = desc.mResourceUsage;
    p.mTargetKind = desc.mTargetKind;
    p.mWidth = size16(desc.mWidth);
    p.mHeight = size16(desc.mHeight);
    p.mDepth = size16(desc.mDepth);
    p.mArraySize = size16(desc.mArraySize);
    p.mMipCount = size16(desc.mMipCount);
    p.mbTypedFormat = false;
    return Create(p);
}

// Searches from the head while Release adds at the tail, so among matching textures the one free
// the longest is reused first.
K7Texture* RenderTargetPool::Acquire(const RenderTargetDesc& desc, const char* name) {
    for (RenderTargetPoolEntry* e = gFree.GetHead(); e; e = EntryList::Next(e)) {
        if (!Matches(*e, desc)) continue;
        gFree.Remove(e);
        gInUse.AddTail(e);
        // A null name leaves the name of the previous use on the texture.
        if (name) e->mpTexture->SetName(String(name));
        return e->mpTexture;
    }
    RenderTargetPoolEntry* e = CreateEntry(desc, name);
    if (!e) return nullptr;
    gInUse.AddTail(e);
    return e->mpTexture;
}

// Finds the entry in the in-use list only, so a second release of the same texture returns false
// and cannot put the entry on the free list twice.
bool RenderTargetPool::Release(K7Texture* texture) {
    RenderTargetPoolEntry* e = FindInUse(texture);
    if (!e) return false;
    gInUse.Remove(e);
    gFree.AddTail(e);
    return true;
}

// The entry is on no list afterwards and belongs to the caller, who gives it back through
// AddPending or ends it with DeleteEntry.
RenderTargetPoolEntry* RenderTargetPool::DetachInUse(K7Texture* texture) {
    RenderTargetPoolEntry* e = FindInUse(texture);
    if (e) gInUse.Remove(e);
    return e;
}

// The entry must be on no list, as after DetachInUse. It is not searched by Acquire until Collect
// has moved it to the free list.
void RenderTargetPool::AddPending(RenderTargetPoolEntry* entry) {
    if (!entry) return;
    PendingLock lock;
    gPending.AddTail(entry);
}

void RenderTargetPool::Collect(uint32_t deviceFrame) {
    {
        PendingLock lock;
        // Taking from the tail and adding to the tail reverses the order: pending A, B, C joins
        // the free list as C, B, A. The lock covers just this move; the deletions below work on
        // the free list, which other threads do not touch.
        while (RenderTargetPoolEntry* e = gPending.GetTail()) {
            gPending.Remove(e);
            gFree.AddTail(e);
        }
    }
    DeleteOldFree(kCollectAge, deviceFrame);
}

void RenderTargetPool::Trim(uint32_t age, uint32_t deviceFrame) { DeleteOldFree(age, deviceFrame); }

// Fails without a trace: the texture is deleted before an entry exists. Usage, layout and
// multisample code are stored in the entry because Matches compares them there.
RenderTargetPoolEntry* RenderTargetPool::CreateEntry(const RenderTargetDesc& desc, const char* name) {
    auto* texture = new K7Texture;
    if (!texture->CreateRenderTargetFromDesc(desc)) {
        delete texture;
        return nullptr;
    }
    if (name) texture->SetName(String(name));
    auto* e = new RenderTargetPoolEntry;
    e->mpTexture = texture;
    e->mUsage = desc.mUsage;
    e->mLayout = desc.mLayout;
    e->mMultisample = desc.mMultisample;
    return e;
}

// Fields not given here keep the description's defaults, and Acquire reuses the texture only for a
// description that equals them. A failed creation leaves the free list as it was.
void RenderTargetPool::CreateFree(int32_t usage, int32_t width, int32_t height, int32_t mipCount) {
    RenderTargetDesc desc;
    desc.mUsage = usage;
    desc.mWidth = width;
    desc.mHeight = height;
    desc.mMipCount = mipCount;
    if (RenderTargetPoolEntry* e = CreateEntry(desc, nullptr)) gFree.AddTail(e);
}

void RenderTargetPool::DeleteEntry(RenderTargetPoolEntry* entry) {
    if (!entry) return;
    delete entry->mpTexture;
    delete entry;
}

// Deletes regardless of age. An entry that a holder has detached is on none of the three lists and
// is not reached from here, so holders must hand theirs back first.
void RenderTargetPool::Shutdown() {
    ClearList(gInUse);
    ClearList(gFree);
    PendingLock lock;
    ClearList(gPending);
}

void RenderTargetPool::DumpFree() {
    for (RenderTargetPoolEntry* e = gFree.GetHead(); e; e = EntryList::Next(e))
        EffectTrace("Render Target %s (%dx%d)\n", GetRenderTargetUsageName(e->mUsage),
                    int(e->mpTexture->mWidth), int(e->mpTexture->mHeight));
}

int32_t RenderTargetPool::GetFreeCount() { return gFree.GetCount(); }
int32_t RenderTargetPool::GetInUseCount() { return gInUse.GetCount(); }
int32_t RenderTargetPool::GetPendingCount() {
    PendingLock lock;
    return gPending.GetCount();
}
