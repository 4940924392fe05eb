// The frame's target registry and its target table: transient targets,
// use counts, lazy binding of pool textures and their return after the last use.
#include "gameengine/render/gfx/rendertargettable.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <new>
#include <type_traits>

#include "gameengine/core/base/linearheap.h"
#include "gameengine/render/gfx/k7texture.h"
#include "gameengine/render/gfx/renderconfig.h"
#include "gameengine/render/gfx/renderdevice.h"
#include "gameengine/render/base/renderlog.h"
#include "gameengine/render/gfx/rendertargetpool.h"
#include "gameengine/render/gfx/rendertargetset.h"

namespace {

constexpr int32_t kMaxNameLength = 1023;

// The copy lives as long as the heap's memory and is not freed singly. Null comes back for a
// missing heap or text and for a failed allocation, so users of the name have to accept null.
const char* CopyToHeap(LinearHeap* heap, const char* text) {
    if (!heap || !text) return nullptr;
    const size_t n = std::strlen(text);
    char* copy = static_cast<char*>(heap->Alloc(n + 1, 1));
    if (!copy) return nullptr;
    // The extra byte takes the terminator along.
    std::memcpy(copy, text, n + 1);
    return copy;
}

// Each level halves a side, down to 1.
int32_t MipSize(int32_t size, int32_t mip) {
    if (size <= 0) return 0;
    const int32_t shift = std::clamp(mip, 0, 30);
    return std::max(size >> shift, 1);
}

// The size the back buffer and the render scale give the fixed targets:
// read once for a whole table.
struct FixedTargetScale {
    int32_t mWidth = 0;
    int32_t mHeight = 0;
    float mRenderScale = 1.0f;

    static FixedTargetScale Current() {
        FixedTargetScale s;
        RenderDevice::GetBackBufferSize(s.mWidth, s.mHeight);
        s.mRenderScale = RenderConfig::GetRenderScale();
        return s;
    }
    bool operator==(const FixedTargetScale&) const = default;
};

// Writes only the fields that the table entry decides; memory usage, depth and resource usage keep
// what the caller's description held.
void GetFixedTargetDesc(RenderTargetDesc& desc, const RenderTargetInfo& info, const FixedTargetScale& size) {
    const float scale = info.mScaled ? size.mRenderScale : 1.0f;
    // With a 1920x1080 back buffer, scales of 0.5 and a render scale of 0.75, a scaled target is
    // 720x405 and an unscaled one 960x540. Fractions are cut off.
    desc.mWidth = int32_t(float(size.mWidth) * info.mWidthScale * scale);
    desc.mHeight = int32_t(float(size.mHeight) * info.mHeightScale * scale);
    desc.mUsage = info.mUsage;
    desc.mTargetKind = info.mTargetKind;
    desc.mMultisample = info.mMultisample;
    desc.mSpare = info.mSpare;
    std::copy(std::begin(info.mClearColor), std::end(info.mClearColor), desc.mClearColor);
    desc.mClearDepth = info.mClearDepth;
    desc.mClearStencil = info.mClearStencil;
    desc.mArraySize = 1;
    desc.mLayout = eTextureLayout_2D;
    if (info.mMipCount == 1) {
        desc.mMipCount = 1;
    } else {
        // The computed size must be in the description by now, as the full chain follows from it.
        // With a full chain of 11 levels, a table count of 4 stays 4, while 0 or 20 becomes 11.
        const int32_t full = K7Texture::ComputeMipCount(eSurface_RGBA8, desc.mWidth, desc.mHeight);
        desc.mMipCount = info.mMipCount > 1 && info.mMipCount < full ? info.mMipCount : full;
    }
}

// The fixed targets' table entries as far as they are the same in frame
// after frame (name and description) while the size, the render scale and
// the target entries stay: kept for the thread that builds the tables and
// worked out again when any of them changed.
struct FixedTargetEntries {
    bool mbValid = false;
    FixedTargetScale mScale;
    uint32_t mGeneration = 0;
    RenderTargetTableEntry mEntries[eRenderTargetID_FixedCount];

    // Compares the three inputs the descriptions depend on and returns at once when none changed.
    // Use counts, persistent textures and the background clear colour differ by frame and are not
    // kept here; Build writes them into its own copies.
    void Refresh(const FixedTargetScale& scale) {
        const uint32_t generation = RenderTargets::GetTargetTableGeneration();
        if (mbValid && mScale == scale && mGeneration == generation) return;
        for (int32_t id = 0; id < eRenderTargetID_FixedCount; ++id) {
            RenderTargetTableEntry& e = mEntries[id];
            // Starts from a fresh entry so that nothing from the previous settings survives in
            // fields the description code doesn't write.
            e = RenderTargetTableEntry();
            const RenderTargetInfo& info = RenderTargets::GetTargetInfo(id);
            // The entries' names are the target table's string constants,
            // which outlive every frame: pointed at, not copied.
            e.mpName = info.mpName ? info.mpName : "untagged-fixme";
            GetFixedTargetDesc(e.mDesc, info, scale);
        }
        // The keys are stored together with the entries they belong to, so the next call compares
        // against what was really built.
        mScale = scale;
        mGeneration = generation;
        mbValid = true;
    }
};
// Build places entries in linear heap memory and runs no destructor on them, which holds only
// while the entry type owns nothing.
static_assert(std::is_trivially_copyable_v<RenderTargetTableEntry>);

// One copy per thread, so building tables on different threads needs no lock around the refresh.
thread_local FixedTargetEntries tFixedTargetEntries;

// The common range check of the table functions: an unbound id of -1, an id past the end or a
// table that was not built all give null, and the callers then do nothing.
RenderTargetTableEntry* EntryOf(RenderTargetTable* table, int32_t id) {
    if (!table || !table->mpEntries || id < 0 || id >= table->mCount) return nullptr;
    return &table->mpEntries[id];
}

const RenderTargetTableEntry* EntryOf(const RenderTargetTable* table, int32_t id) {
    return EntryOf(const_cast<RenderTargetTable*>(table), id);
}

// Leaves the pointer in the entry. Each caller overwrites it afterwards, since the texture may be
// handed to another target as soon as it is back in the pool.
void ReturnToPool(RenderTargetTableEntry& e) {
    if (e.mpCurrentTexture) RenderTargetPool::Release(e.mpCurrentTexture);
}

// Visits the eight colour slots in order and then depth, including slots with nothing bound, so
// the callback has to cope with ids that name no target.
template <class F>
void ForEachBinding(const RenderPassTargets& targets, F&& f) {
    for (const RenderTargetBinding& b : targets.mColor)
        f(b);
    f(targets.mDepth);
}

}  // namespace

// ---- RenderPassTargets, RenderTargetKeep, RenderTargetUseList ---------------------------

RenderPassTargets::RenderPassTargets(int32_t id, int32_t mip, int32_t slice) { mColor[0] = {id, mip, slice}; }

void RenderPassTargets::SetColor(int32_t id, int32_t index, int32_t mip, int32_t slice) {
    if (index >= 0 && index < kColorSlots) mColor[index] = {id, mip, slice};
}

void RenderPassTargets::SetDepth(int32_t id, int32_t mip, int32_t slice) { mDepth = {id, mip, slice}; }

RenderTargetKeep::~RenderTargetKeep() {
    // The entry is taken out of the holder before it is handed to the pool, so the holder no
    // longer points at it during the call.
    RenderTargetPoolEntry* entry = mpEntry;
    mpEntry = nullptr;
    RenderTargetPool::AddPending(entry);
}

K7Texture* RenderTargetKeep::GetTexture() const { return mpEntry ? mpEntry->mpTexture : nullptr; }

// Stores the use in the pass's list and counts it in the same step. ReleaseUses later walks the
// list and gives back one use per record, so the same id added twice is counted twice and released
// twice.
void RenderTargetUseList::AddTargetUse(LinearHeap* heap, RenderTargetUseCounts* counts, int32_t id) {
    if (!heap) return;
    void* memory = heap->Alloc(sizeof(Use), alignof(Use));
    // Leaves before counting: a counted use without a record would never be released, and the
    // texture would stay bound until EndFrame.
    if (!memory) return;
    Use* use = new (memory) Use;
    use->mId = id;
    mUses.Append(use);
    if (counts) counts->AddUse(id);
}

// ---- RenderTargetRegistry -------------------------------------------------------------

RenderTargetRegistry::RenderTargetRegistry(LinearHeap* heap) : mpHeap(heap) {}

TransientTarget* RenderTargetRegistry::NewTransientTarget() {
    if (!mpHeap) return nullptr;
    void* memory = mpHeap->Alloc(sizeof(TransientTarget), alignof(TransientTarget));
    return memory ? new (memory) TransientTarget : nullptr;
}

// Ids are handed out in sequence without gaps, and this lets Build size its table by the next id
// and use the id as index.
int32_t RenderTargetRegistry::AddTransientRecord(TransientTarget* target) {
    if (!target) return eRenderTargetID_None;
    target->mId = mNextId++;
    // A mip count of 0 is replaced here, before the record can be found, so descriptions read from
    // the registry hold a real count.
    if (target->mDesc.mMipCount == 0)
        target->mDesc.mMipCount =
            K7Texture::ComputeMipCount(eSurface_RGBA8, target->mDesc.mWidth, target->mDesc.mHeight);
    mTransients.AddTail(target);
    return target->mId;
}

int32_t RenderTargetRegistry::AddTransientTargetWith(const RenderTargetDesc& desc) {
    TransientTarget* target = NewTransientTarget();
    if (!target) return eRenderTargetID_None;
    target->mDesc = desc;
    return AddTransientRecord(target);
}

int32_t RenderTargetRegistry::AddTransientTargetSized(int32_t width, int32_t height, int32_t usage,
                                                      int32_t spare) {
    RenderTargetDesc desc;
    desc.mWidth = width;
    desc.mHeight = height;
    desc.mUsage = usage;
    desc.mSpare = spare;
    return AddTransientTargetWith(desc);
}

int32_t RenderTargetRegistry::AddTransientTargetOfKind(int32_t width, int32_t height, int32_t usage,
                                                       int32_t targetKind) {
    RenderTargetDesc desc;
    desc.mWidth = width;
    desc.mHeight = height;
    desc.mUsage = usage;
    desc.mTargetKind = targetKind;
    return AddTransientTargetWith(desc);
}

// The holder wants the texture after the frame, so the target starts with one use that belongs to
// no pass. With two pass uses the count is 3; their releases bring it to 1, never past the last
// use, and EndFrame finds the texture still bound and moves it to the holder.
int32_t RenderTargetRegistry::AddKeptTransientTarget(RenderTargetKeep* holder, const RenderTargetDesc& desc) {
    TransientTarget* target = NewTransientTarget();
    if (!target) return eRenderTargetID_None;
    target->mDesc = desc;
    target->mpKeep = holder;
    // Build passes the holder on to the table entry, and EndFrame gives this reference back.
    if (holder) holder->mRefCount.fetch_add(1, std::memory_order_acq_rel);
    target->mUseCount = 1;
    return AddTransientRecord(target);
}

int32_t RenderTargetRegistry::AddExternalTransientTarget(RenderFrame* frame, K7Texture* texture,
                                                         const RenderTargetDesc& desc) {
    TransientTarget* target = NewTransientTarget();
    if (!target) return eRenderTargetID_None;
    target->mDesc = desc;
    target->mpExternalTexture = texture;
    // The use stands for the external texture itself and keeps the passes' releases from unbinding
    // it. EndFrame takes it back, or Resolve does when the target gives the texture up.
    target->mUseCount = 1;
    K7RenderResource::TouchInFrame(texture, frame);
    return AddTransientRecord(target);
}

void RenderTargetRegistry::SetFixedTargetTexture(RenderFrame* frame, int32_t id, K7Texture* texture) {
    if (id < 0 || id >= eRenderTargetID_FixedCount) return;
    // As with external transients, the texture brings a use of its own on top of those the passes
    // add.
    ++mFixed[id].mUseCount;
    mFixed[id].mpPersistentTexture = texture;
    K7RenderResource::TouchInFrame(texture, frame);
}

// A linear search of the list. It finds a transient only until Build has taken the records out, so
// questions about transient ids belong before that.
TransientTarget* RenderTargetRegistry::FindTransient(int32_t id) const {
    if (id < eRenderTargetID_FixedCount) return nullptr;
    for (TransientTarget* t = mTransients.GetHead(); t; t = LinkedList<TransientTarget>::Next(t))
        if (t->mId == id) return t;
    return nullptr;
}

TransientTarget* RenderTargetRegistry::TakeFirstTransient() {
    TransientTarget* t = mTransients.GetHead();
    if (t) mTransients.Remove(t);
    return t;
}

// Counts have to be complete before Build, which copies them into the table; a use added later
// doesn't reach the entry. Negative and unknown ids are ignored.
void RenderTargetRegistry::AddUse(int32_t id) {
    if (id < 0) return;
    if (id < eRenderTargetID_FixedCount) {
        ++mFixed[id].mUseCount;
        return;
    }
    if (TransientTarget* t = FindTransient(id)) ++t->mUseCount;
}

void RenderTargetRegistry::AddTargetSetUses(const RenderPassTargets& targets) {
    ForEachBinding(targets, [this](const RenderTargetBinding& b) { AddUse(b.mId); });
}

// Kept and external targets count as used from the moment they are added, even when no pass names
// them, because their count starts at 1.
bool RenderTargetRegistry::IsTargetUsed(int32_t id) const {
    if (id < 0) return false;
    if (id < eRenderTargetID_FixedCount) return mFixed[id].mUseCount > 0;
    const TransientTarget* t = FindTransient(id);
    return t && t->mUseCount > 0;
}

bool RenderTargetRegistry::GetTargetDesc(RenderTargetDesc& desc, int32_t id) const {
    if (id < 0) return false;
    if (id >= eRenderTargetID_FixedCount) {
        const TransientTarget* t = FindTransient(id);
        if (!t) return false;
        desc = t->mDesc;
        return true;
    }
    // Worked out from the back buffer size and render scale at the time of the call, not from the
    // entries kept for Build.
    GetFixedTargetDesc(desc, RenderTargets::GetTargetInfo(id), FixedTargetScale::Current());
    return true;
}

// On failure the outputs stay as they were; callers that go on regardless must set them first.
bool RenderTargetRegistry::GetTargetSize(int32_t id, int32_t mip, int32_t& width, int32_t& height) const {
    RenderTargetDesc desc;
    if (!GetTargetDesc(desc, id)) return false;
    width = MipSize(desc.mWidth, mip);
    height = MipSize(desc.mHeight, mip);
    return true;
}

void RenderTargetRegistry::GetTargetSetSize(const RenderPassTargets& targets, int32_t& width,
                                            int32_t& height) const {
    // Unbound slots add nothing, so a set without any known target ends as 0x0. Each side takes
    // its own maximum.
    width = height = 0;
    ForEachBinding(targets, [&](const RenderTargetBinding& b) {
        int32_t w = 0, h = 0;
        if (!GetTargetSize(b.mId, b.mMip, w, h)) return;
        width = std::max(width, w);
        height = std::max(height, h);
    });
}

void RenderTargetRegistry::GetTargetSetClearValues(RenderTargetClearValues& out,
                                                   const RenderPassTargets& targets) const {
    RenderTargetDesc desc;
    // Each known colour target overwrites the one before, so the highest bound slot decides the
    // colour. Values without a matching target keep what the caller put in.
    for (const RenderTargetBinding& b : targets.mColor)
        if (GetTargetDesc(desc, b.mId))
            std::copy(std::begin(desc.mClearColor), std::end(desc.mClearColor), out.mColor);
    if (GetTargetDesc(desc, targets.mDepth.mId)) {
        out.mDepth = desc.mClearDepth;
        out.mStencil = desc.mClearStencil;
    }
}

int32_t RenderTargetRegistry::GetTargetSetMultisample(const RenderPassTargets& targets) const {
    RenderTargetDesc desc;
    // The depth target decides when there is one; otherwise the last known colour target does, and
    // a set with neither gives 0.
    if (GetTargetDesc(desc, targets.mDepth.mId)) return desc.mMultisample;
    int32_t multisample = 0;
    for (const RenderTargetBinding& b : targets.mColor)
        if (GetTargetDesc(desc, b.mId)) multisample = desc.mMultisample;
    return multisample;
}

// ---- RenderTargetTable ----------------------------------------------------------------

bool RenderTargetTable::Build(RenderTargetTable* table, LinearHeap* heap, RenderTargetRegistry* registry,
                              uint32_t frameNumber) {
    if (!table) return false;
    // Emptied before anything can fail: after a failed build the other functions see a table
    // without entries and do nothing.
    table->mpEntries = nullptr;
    table->mCount = 0;
    if (!heap || !registry) return false;
    // The next id is one past the highest in use, so the array has a place for each fixed and
    // transient id.
    const int32_t count = registry->GetNextId();
    void* memory = heap->Alloc(sizeof(Entry) * size_t(count), alignof(Entry));
    if (!memory) return false;
    Entry* entries = static_cast<Entry*>(memory);
    FixedTargetEntries& fixedEntries = tFixedTargetEntries;
    fixedEntries.Refresh(FixedTargetScale::Current());
    const int32_t fixedCount = std::min(count, int32_t(eRenderTargetID_FixedCount));
    // Heap memory arrives raw. Transient entries get their defaults here and are filled from the
    // records below, while fixed entries are constructed as copies of the kept ones.
    for (int32_t i = fixedCount; i < count; ++i)
        new (&entries[i]) Entry;
    table->mpEntries = entries;
    table->mCount = count;

    // Entry by entry: one copy of the whole block can take the C library's
    // string-move path, which is many times slower for some alignments.
    for (int32_t id = 0; id < fixedCount; ++id) {
        Entry& e = *new (&entries[id]) Entry(fixedEntries.mEntries[id]);
        const RenderTargetRegistry::FixedRecord& fixed = registry->GetFixedRecord(id);
        e.mUseCount = fixed.mUseCount;
        e.mpPersistentTexture = fixed.mpPersistentTexture;
        if (e.mpPersistentTexture) K7RenderResource::MarkUsedInFrame(e.mpPersistentTexture, frameNumber);
    }
    // The background colour can change without a new table generation, so it is written into this
    // frame's entries instead of the kept ones. Alpha stays as the target table has it.
    const Color background = RenderDevice::GetBackgroundColor();
    const float hdrScale = RenderConfig::GetHDRColorBufferScale();
    for (int32_t id : {eRenderTargetID_BackBuffer, eRenderTargetID_BackBufferUnscaled, eRenderTargetID_BackBufferHDR,
                       eRenderTargetID_BackBufferHDR_MSAA}) {
        if (id >= fixedCount) continue;
        const bool hdr = id == eRenderTargetID_BackBufferHDR || id == eRenderTargetID_BackBufferHDR_MSAA;
        // The HDR buffers' clear colour is divided by their scale: a background red of 0.5 with a
        // scale of 4 is cleared as 0.125.
        const float divide = hdr ? hdrScale : 1.0f;
        RenderTargetDesc& desc = entries[id].mDesc;
        desc.mClearColor[0] = background.r / divide;
        desc.mClearColor[1] = background.g / divide;
        desc.mClearColor[2] = background.b / divide;
    }
    // Taking the records out empties the registry's list as the table is filled.
    while (TransientTarget* t = registry->TakeFirstTransient()) {
        if (t->mId < 0 || t->mId >= count) continue;
        Entry& e = entries[t->mId];
        // The name is copied to the table's heap, so the entry doesn't depend on the memory the
        // record's name was in.
        if (t->mpName) e.mpName = CopyToHeap(heap, t->mpName);
        e.mDesc = t->mDesc;
        e.mUseCount = t->mUseCount;
        e.mpKeep = t->mpKeep;
        e.mbTransient = true;
        if (t->mpExternalTexture) {
            e.mpPersistentTexture = t->mpExternalTexture;
            K7RenderResource::MarkUsedInFrame(t->mpExternalTexture, frameNumber);
        }
    }
    return true;
}

// Works on the persistent textures only; the others come from the pool at first use. It stops at
// the first failure, leaving later entries untouched, and a missing table counts as success.
bool RenderTargetTable::CreatePersistentTextures(RenderTargetTable* table) {
    if (!table || !table->mpEntries) return true;
    for (int32_t id = 0; id < table->mCount; ++id) {
        Entry& e = table->mpEntries[id];
        if (e.mpPersistentTexture && !e.mpPersistentTexture->CreateRenderTargetFromDesc(e.mDesc))
            return false;
    }
    return true;
}

// Has to run after Build and before the first Resolve, as it loads the running state from the
// built entries. A persistent texture is bound from the start; the other entries begin
// unallocated, which makes their first Resolve go to the pool.
void RenderTargetTable::BeginExecution(RenderTargetTable* table) {
    if (!table || !table->mpEntries) return;
    for (int32_t id = 0; id < table->mCount; ++id) {
        Entry& e = table->mpEntries[id];
        e.mpCurrentTexture = e.mpPersistentTexture;
        e.mRemainingUses = e.mUseCount;
        e.mbAllocated = e.mbPersistent = e.mpPersistentTexture != nullptr;
        e.mbReleased = false;
    }
}

// The single place where a target gets its texture. An allocated entry returns what it has; an
// unallocated one drops any texture still bound and acquires a new one. Only the id of the binding
// matters here, not its mip or slice. The entry is returned even when acquiring failed, with a
// null texture.
RenderTargetTable::Entry* RenderTargetTable::Resolve(RenderTargetTable* table,
                                                     const RenderTargetBinding& binding, uint32_t gpuFrame) {
    Entry* e = EntryOf(table, binding.mId);
    if (!e) return nullptr;
    if (e->mbReleased) {
        // A pass the frame did not count among the target's uses: what it
        // reads is not what the earlier passes drew. Said once per frame.
        e->mbReleased = false;
        RenderLog("render: target %d \"%s\" used after its last counted use", binding.mId,
                  e->mpName ? e->mpName : "");
    }
    if (!e->mbAllocated) {
        if (e->mbPersistent) {
            // Gives its persistent texture up for this frame.
            --e->mRemainingUses;
            e->mbPersistent = false;
        } else {
            // A pool texture can still be bound here after ClearAllocated; it goes back before its
            // replacement is acquired. On a first use there is none.
            ReturnToPool(*e);
        }
        e->mpCurrentTexture = nullptr;
    }
    if (e->mbPersistent || e->mpCurrentTexture) {
        // Stamped on each resolve, so the resource carries the latest GPU frame that used it.
        K7RenderResource::SetGpuFrame(e->mpCurrentTexture, gpuFrame);
        return e;
    }
    e->mpCurrentTexture = RenderTargetPool::Acquire(e->mDesc, e->mpName);
    // A failed acquire leaves the entry unallocated, so the next Resolve tries again.
    e->mbAllocated = e->mpCurrentTexture != nullptr;
    K7RenderResource::SetGpuFrame(e->mpCurrentTexture, gpuFrame);
    return e;
}

K7Texture* RenderTargetTable::GetTextureForBinding(RenderTargetTable* table, int32_t id, int32_t mip,
                                                   int32_t slice, uint32_t gpuFrame) {
    Entry* e = Resolve(table, RenderTargetBinding{id, mip, slice}, gpuFrame);
    return e ? e->mpCurrentTexture : nullptr;
}

// Can acquire pool textures for the whole set. Slots without a target keep what the caller's set
// and clear values held.
void RenderTargetTable::ResolveTargetSet(RenderTargetTable* table, RenderTargetSetDesc& out,
                                         RenderTargetClearValues& clear, const RenderPassTargets& targets,
                                         uint32_t gpuFrame) {
    for (int32_t i = 0; i < RenderPassTargets::kColorSlots; ++i) {
        const RenderTargetBinding& b = targets.mColor[i];
        Entry* e = Resolve(table, b, gpuFrame);
        if (!e) continue;
        out.SetColor(e->mpCurrentTexture, i, b.mMip, b.mSlice);
        // One clear colour serves the whole set, and it comes from colour slot 0 alone.
        if (i == 0) std::copy(std::begin(e->mDesc.mClearColor), std::end(e->mDesc.mClearColor), clear.mColor);
    }
    if (Entry* e = Resolve(table, targets.mDepth, gpuFrame)) {
        out.SetDepth(e->mpCurrentTexture, targets.mDepth.mMip, targets.mDepth.mSlice);
        clear.mDepth = e->mDesc.mClearDepth;
        clear.mStencil = e->mDesc.mClearStencil;
    }
}

// Only looks and never acquires: a pool target gives null before its first Resolve and after its
// last release.
K7Texture* RenderTargetTable::GetTexture(const RenderTargetTable* table, int32_t id) {
    const Entry* e = EntryOf(table, id);
    return e ? e->mpCurrentTexture : nullptr;
}

// Uses the description, so the size is known even while no texture is bound.
bool RenderTargetTable::GetEntrySize(const RenderTargetTable* table, int32_t id, int32_t mip, int32_t& width,
                                     int32_t& height) {
    const Entry* e = EntryOf(table, id);
    if (!e) return false;
    width = MipSize(e->mDesc.mWidth, mip);
    height = MipSize(e->mDesc.mHeight, mip);
    return true;
}

void RenderTargetTable::GetTargetSetSize(const RenderTargetTable* table, const RenderPassTargets& targets,
                                         int32_t& width, int32_t& height) {
    width = height = 0;
    ForEachBinding(targets, [&](const RenderTargetBinding& b) {
        int32_t w = 0, h = 0;
        if (!GetEntrySize(table, b.mId, b.mMip, w, h)) return;
        width = std::max(width, w);
        height = std::max(height, h);
    });
}

// To be called once per counted use, after the pass is done with the target.
void RenderTargetTable::ReleaseUse(RenderTargetTable* table, int32_t id) {
    Entry* e = EntryOf(table, id);
    if (!e) return;
    // Only the step from 1 to 0 acts. A target with no counted use goes from 0 to -1 and passes
    // by, and its texture stays bound until EndFrame collects it.
    if (e->mRemainingUses-- != 1) return;
    // Persistent textures never go to the pool.
    if (!e->mbPersistent && e->mpCurrentTexture) {
        ReturnToPool(*e);
        e->mbAllocated = false;
        // Lets Resolve notice a use that comes after this. Such a use gets another texture, which
        // EndFrame returns because the count no longer passes through 1.
        e->mbReleased = true;
    }
    e->mpCurrentTexture = nullptr;
}

void RenderTargetTable::ReleaseTargetSet(RenderTargetTable* table, const RenderPassTargets& targets) {
    ForEachBinding(targets, [table](const RenderTargetBinding& b) { ReleaseUse(table, b.mId); });
}

void RenderTargetTable::ReleaseUses(const RenderTargetUseList& uses, RenderTargetTable* table) {
    for (const RenderFrame::Record* use = uses.mUses.mpHead; use; use = use->mpNext)
        ReleaseUse(table, uses.GetId(use));
}

// Hands the source's texture to the destination without copying pixels. The destination's own
// texture goes first: back to the pool, or merely let go when it was persistent.
void RenderTargetTable::MoveTexture(RenderTargetTable* table, int32_t destination, int32_t source) {
    Entry* d = EntryOf(table, destination);
    Entry* s = EntryOf(table, source);
    if (!d || !s) return;
    if (!d->mbPersistent) ReturnToPool(*d);
    d->mpCurrentTexture = nullptr;
    // The persistent texture's own use goes with it, so the remaining count covers the passes only
    // and the last of them releases the moved texture.
    if (d->mbPersistent) --d->mRemainingUses;
    d->mbAllocated = true;
    d->mbPersistent = false;
    d->mpCurrentTexture = s->mpCurrentTexture;
    s->mpCurrentTexture = nullptr;
    // Makes the source's next Resolve acquire a new texture; otherwise it would return an entry
    // with none.
    s->mbAllocated = false;
}

// The texture stays bound until the next Resolve, which swaps it for a new one, so later passes
// don't draw into the old content.
void RenderTargetTable::ClearAllocated(RenderTargetTable* table, int32_t id) {
    if (Entry* e = EntryOf(table, id)) e->mbAllocated = false;
}

// Closes what BeginExecution opened: it takes back the uses that belonged to persistent textures
// and holders, and leaves no entry with a texture.
void RenderTargetTable::EndFrame(RenderTargetTable* table) {
    if (!table || !table->mpEntries) return;
    for (int32_t id = 0; id < table->mCount; ++id) {
        Entry& e = table->mpEntries[id];
        if (e.mbPersistent) --e.mRemainingUses;
        if (e.mpKeep) {
            --e.mRemainingUses;
            // When nothing could be detached the holder keeps the entry it already has.
            if (RenderTargetPoolEntry* kept = RenderTargetPool::DetachInUse(e.mpCurrentTexture)) {
                // What the holder kept from an earlier frame goes back rather than being lost.
                RenderTargetPool::AddPending(e.mpKeep->mpEntry);
                e.mpKeep->mpEntry = kept;
            }
            // Given back whether or not a texture was detached, matching the reference taken when
            // the target was added.
            e.mpKeep->mRefCount.fetch_sub(1, std::memory_order_acq_rel);
        } else if (!e.mbPersistent && e.mpCurrentTexture) {
            // Reached by pool textures whose last counted use was never released, such as those of
            // uncounted targets.
            ReturnToPool(e);
            e.mbAllocated = false;
        }
        e.mpCurrentTexture = nullptr;
    }
}
