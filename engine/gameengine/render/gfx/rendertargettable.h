// Transient targets and target dependencies. While a frame is recorded its
// RenderTargetRegistry counts how often each target id is used and keeps the
// descriptions of the frame's transient targets (ids from 68 on). The
// finished frame turns it into its RenderTargetTable on the frame heap; when
// the frame executes, each id takes a pool texture only when a pass first
// binds it, and gives it back after its last use, so that later targets of
// the same description can take it in the same frame.
#pragma once

#include <atomic>
#include <cstdint>

#include "gameengine/core/containers/linkedlist.h"
#include "gameengine/render/gfx/renderframe.h"
#include "gameengine/render/gfx/rendertargets.h"

class K7Texture;
class LinearHeap;
struct RenderTargetPoolEntry;
struct RenderTargetSetDesc;

// One binding of a pass: a target id (-1 none), its mip level and array slice.
struct RenderTargetBinding {
    int32_t mId = eRenderTargetID_None;
    int32_t mMip = 0;
    int32_t mSlice = 0;
};

// The targets of a pass: 8 colour bindings and the depth binding.
struct RenderPassTargets {
    static constexpr int32_t kColorSlots = 8;
    RenderTargetBinding mColor[kColorSlots];
    RenderTargetBinding mDepth;

    RenderPassTargets() = default;
    // Colour binding 0; the others unbound.
    // Specified with no engine user named.
    explicit RenderPassTargets(int32_t id, int32_t mip = 0, int32_t slice = 0);
    void SetColor(int32_t id, int32_t index, int32_t mip = 0, int32_t slice = 0);
    void SetDepth(int32_t id, int32_t mip = 0, int32_t slice = 0);
};

// What a target set is cleared to.
struct RenderTargetClearValues {
    float mColor[4] = {0, 0, 0, 0};
    float mDepth = 1.0f;
    int32_t mStencil = 0;
};

// Keeps a transient target's texture out of the pool after its frame: the
// frame's end hands the texture's pool entry to the holder. Destroying the
// holder returns the entry to the pool (free at the next collection).
class RenderTargetKeep {
public:
    RenderTargetKeep() = default;
    ~RenderTargetKeep();
    RenderTargetKeep(const RenderTargetKeep&) = delete;
    RenderTargetKeep& operator=(const RenderTargetKeep&) = delete;

    // The texture kept from the last frame that filled the holder; null before.
    // Specified with no engine user named.
    K7Texture* GetTexture() const;
    // Frames recorded with this holder whose end is still to come.
    // Test double's entry: the engine never asks; tests count the frames holding it.
    int32_t GetRefCount() const { return mRefCount.load(std::memory_order_acquire); }

    std::atomic<int32_t> mRefCount{0};
    RenderTargetPoolEntry* mpEntry = nullptr;
};

// Who counts the uses of render-target ids while a frame is recorded (the
// frame's target registry).
class RenderTargetUseCounts {
public:
    virtual void AddUse(int32_t id) = 0;

protected:
    ~RenderTargetUseCounts() = default;
};

// The target ids a view or pass holds, on the frame heap, so that it can release them later.
struct RenderTargetUseList {
    struct Use : RenderFrame::Record {
        int32_t mId = -1;
    };
    RenderFrame::RecordList mUses;

    // Appends the id and counts the use (counts may be null).
    void AddTargetUse(LinearHeap* heap, RenderTargetUseCounts* counts, int32_t id);
    // Test double's entry: the engine never asks; tests count the uses.
    int32_t GetCount() const { return mUses.mCount; }
    int32_t GetId(const RenderFrame::Record* use) const { return static_cast<const Use*>(use)->mId; }
};

// A transient target of a frame, on the frame heap.
struct TransientTarget : ListNode<TransientTarget> {
    const char* mpName = nullptr;
    int32_t mId = -1;
    RenderTargetDesc mDesc;
    RenderTargetKeep* mpKeep = nullptr;
    K7Texture* mpExternalTexture = nullptr;
    int32_t mUseCount = 0;
};

// The frame's target uses and transient targets while it is recorded; main thread.
class RenderTargetRegistry final : public RenderTargetUseCounts {
public:
    struct FixedRecord {
        K7Texture* mpPersistentTexture = nullptr;  // null: the id takes pool textures
        int32_t mUseCount = 0;
    };

    explicit RenderTargetRegistry(LinearHeap* heap);

    // A record with the default description, not yet listed.
    TransientTarget* NewTransientTarget();
    // Lists the record under the next id; a mip count of 0 takes the full
    // chain. Views add their transient targets and names through
    // RenderView::AddTransientTarget and RenderView::SetTransientTargetName.
    int32_t AddTransientRecord(TransientTarget* target);
    // Specified with no engine user named: the sized and kind forms make their targets through it.
    int32_t AddTransientTargetWith(const RenderTargetDesc& desc);
    // Specified with no engine user named.
    int32_t AddTransientTargetSized(int32_t width, int32_t height, int32_t usage, int32_t spare);
    // Specified with no engine user named.
    int32_t AddTransientTargetOfKind(int32_t width, int32_t height, int32_t usage, int32_t targetKind);
    // The frame's end hands the texture to the holder; one use counted.
    // Specified with no engine user named.
    int32_t AddKeptTransientTarget(RenderTargetKeep* holder, const RenderTargetDesc& desc);
    // A transient id bound to the caller's texture for the frame; one use counted.
    int32_t AddExternalTransientTarget(RenderFrame* frame, K7Texture* texture, const RenderTargetDesc& desc);
    // The fixed id uses the texture for the frame; one use counted.
    void SetFixedTargetTexture(RenderFrame* frame, int32_t id, K7Texture* texture);

    // -1 and ids no target has are ignored.
    void AddUse(int32_t id) override;
    void AddTargetSetUses(const RenderPassTargets& targets);
    bool IsTargetUsed(int32_t id) const;

    // Fixed ids: the table entry at the back-buffer size and render scale
    // (fields the table does not give keep the caller's values); transient
    // ids: the stored description. False for -1 and unknown ids.
    bool GetTargetDesc(RenderTargetDesc& desc, int32_t id) const;
    bool GetTargetSize(int32_t id, int32_t mip, int32_t& width, int32_t& height) const;
    // The largest width and height over the 9 bindings, each at its mip.
    void GetTargetSetSize(const RenderPassTargets& targets, int32_t& width, int32_t& height) const;
    // The last found colour binding's colour; the depth binding's depth and stencil.
    // Specified with no engine user named.
    void GetTargetSetClearValues(RenderTargetClearValues& out, const RenderPassTargets& targets) const;
    // The depth binding's multisample, else the last found colour binding's, else 0.
    int32_t GetTargetSetMultisample(const RenderPassTargets& targets) const;

    LinearHeap* GetHeap() const { return mpHeap; }
    int32_t GetNextId() const { return mNextId; }
    const FixedRecord& GetFixedRecord(int32_t id) const { return mFixed[id]; }
    TransientTarget* FindTransient(int32_t id) const;
    // Takes the first transient target off the list; null when none is left.
    TransientTarget* TakeFirstTransient();

private:
    LinearHeap* mpHeap;
    FixedRecord mFixed[eRenderTargetID_FixedCount];
    LinkedList<TransientTarget> mTransients;
    int32_t mNextId = eRenderTargetID_FixedCount;
};

// One id of a frame's table.
struct RenderTargetTableEntry {
    const char* mpName = nullptr;
    K7Texture* mpPersistentTexture = nullptr;
    K7Texture* mpCurrentTexture = nullptr;  // what the id is bound to in the frame
    RenderTargetKeep* mpKeep = nullptr;
    RenderTargetDesc mDesc;
    int32_t mUseCount = 0;
    int32_t mRemainingUses = 0;
    bool mbAllocated = false;   // the current texture is valid for the frame
    bool mbPersistent = false;  // the current texture is the persistent one: never pooled
    bool mbTransient = false;
    // Its counted uses ran out this frame and its texture went back to the
    // pool: a later use would take another texture, without what was drawn.
    bool mbReleased = false;
};

// A frame's targets by id: built on the main thread when the frame is
// finished, then used only by the thread executing it.
class RenderTargetTable {
public:
    using Entry = RenderTargetTableEntry;

    // One entry per id up to the registry's next id, on the heap; the
    // registry's transient list is consumed. False when the heap gives no memory.
    static bool Build(RenderTargetTable* table, LinearHeap* heap, RenderTargetRegistry* registry,
                      uint32_t frameNumber);
    // The persistent textures exist at their entries' descriptions; false at the first that cannot be made.
    static bool CreatePersistentTextures(RenderTargetTable* table);
    static void BeginExecution(RenderTargetTable* table);

    // The entry with a texture for the binding (taken from the pool at the
    // first bind), its GPU frame stamped; null for an id beyond the table.
    static Entry* Resolve(RenderTargetTable* table, const RenderTargetBinding& binding, uint32_t gpuFrame);
    // The id's texture for binding in the GPU frame, for writing too.
    static K7Texture* GetTextureForBinding(RenderTargetTable* table, int32_t id, int32_t mip, int32_t slice,
                                           uint32_t gpuFrame);
    // The 9 bindings resolved into a set sized to its largest texture, with
    // the clear colour of colour binding 0 and the depth binding's depth and stencil.
    static void ResolveTargetSet(RenderTargetTable* table, RenderTargetSetDesc& out,
                                 RenderTargetClearValues& clear, const RenderPassTargets& targets,
                                 uint32_t gpuFrame);
    // The id's current texture; null for a table without it.
    static K7Texture* GetTexture(const RenderTargetTable* table, int32_t id);
    // Specified with no engine user named.
    static bool GetEntrySize(const RenderTargetTable* table, int32_t id, int32_t mip, int32_t& width,
                             int32_t& height);
    // Specified with no engine user named.
    static void GetTargetSetSize(const RenderTargetTable* table, const RenderPassTargets& targets,
                                 int32_t& width, int32_t& height);

    // One use less; after the last a pooled texture goes back to the pool.
    static void ReleaseUse(RenderTargetTable* table, int32_t id);
    static void ReleaseTargetSet(RenderTargetTable* table, const RenderPassTargets& targets);
    static void ReleaseUses(const RenderTargetUseList& uses, RenderTargetTable* table);
    // The destination takes over the source's texture without a copy.
    static void MoveTexture(RenderTargetTable* table, int32_t destination, int32_t source);
    // The next Resolve takes a new texture.
    // Specified with no engine user named.
    static void ClearAllocated(RenderTargetTable* table, int32_t id);
    // After the frame's views: kept textures go to their holders, the rest back to the pool.
    static void EndFrame(RenderTargetTable* table);

    Entry* mpEntries = nullptr;
    int32_t mCount = 0;
};
