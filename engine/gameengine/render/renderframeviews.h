// RenderFrameViews: a frame's tree of views and passes, and RenderTargetTable,
// the frame's transient render targets. Until views, passes and transient
// targets are built, a frame's views hold no view: executing them begins and
// ends the platform frame around the frames' buffer copies and draws nothing.
#pragma once

#include <cstdint>

#include "gameengine/render/renderframe.h"
#include "gameengine/render/renderframestats.h"

class K7Texture;
class LinearHeap;
struct K7GFXBufferPoolContext;

// The frame's render targets by id. Until transient targets and their pool
// are built, an entry holds only the texture its owner set, which serves both
// reading and writing.
class RenderTargetTable {
public:
    struct Entry {
        K7Texture* mpCurrentTexture = nullptr;
    };

    // The persistent textures of the table exist afterwards; false when one cannot be made.
    static bool CreatePersistentTextures(RenderTargetTable* table);

    // The id's current texture; null for a table without it.
    static K7Texture* GetTexture(const RenderTargetTable* table, int32_t id);
    // The id's texture for binding in the GPU frame, for writing too.
    static K7Texture* GetTextureForBinding(RenderTargetTable* table, int32_t id, int32_t mip, int32_t slice,
                                           uint32_t gpuFrame);

    Entry* mpEntries = nullptr;
    int32_t mCount = 0;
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
    int32_t GetCount() const { return mUses.mCount; }
    int32_t GetId(const RenderFrame::Record* use) const { return static_cast<const Use*>(use)->mId; }
};

class RenderFrameViews {
public:
    struct ExecuteArgs {
        RenderFrameViews* mpOther = nullptr;  // the render thread's own views, run after these
        RenderFrame* mpFrame = nullptr;       // the main frame, or null
        RenderFrame* mpOwnFrame = nullptr;    // the render thread's frame
        uint32_t mPlatformFrame = 0;
    };
    // Tests watch executions; the hook answers whether the back buffer was drawn.
    using ExecuteHook = bool (*)(RenderFrameViews* views, const ExecuteArgs& args, void* user);
    static void SetExecuteHook(ExecuteHook hook, void* user);

    RenderFrameViews(LinearHeap* heap, uint32_t frameNumber, RenderFrame* frame,
                     K7GFXBufferPoolContext* pool);

    void Begin() {}
    void Finish() {}
    // Whether the back buffer was drawn.
    bool Execute(RenderFrameStats* stats, const ExecuteArgs& args);
    void Release() {}

    RenderTargetTable* GetTargetTable() { return nullptr; }
    // Views that must not be presented (and so are not kept for redrawing).
    bool IsPresentSuppressed() const { return mbPresentSuppressed; }
    void SetPresentSuppressed(bool suppressed) { mbPresentSuppressed = suppressed; }
    uint32_t GetFrameNumber() const { return mFrameNumber; }
    RenderFrame* GetFrame() const { return mpFrame; }
    LinearHeap* GetHeap() const { return mpHeap; }
    K7GFXBufferPoolContext* GetPoolContext() const { return mpPool; }

private:
    LinearHeap* mpHeap;
    uint32_t mFrameNumber;
    RenderFrame* mpFrame;
    K7GFXBufferPoolContext* mpPool;
    bool mbPresentSuppressed = false;
};
