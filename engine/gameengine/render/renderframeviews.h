// RenderFrameViews: a frame's tree of views and passes, with the frame's
// render-target table (rendertargettable.h). Until views and passes are
// built, a frame's views hold no view: executing them begins and ends the
// platform frame around the frames' buffer copies and draws nothing; the
// target pool is collected and the table's textures returned around it.
#pragma once

#include <cstdint>

#include "gameengine/render/renderframe.h"
#include "gameengine/render/renderframestats.h"
#include "gameengine/render/rendertargettable.h"

class LinearHeap;
struct K7GFXBufferPoolContext;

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
    // Builds the frame's target table from the registry (whose transient list it consumes).
    void Finish(RenderTargetRegistry* registry);
    // Whether the back buffer was drawn.
    bool Execute(RenderFrameStats* stats, const ExecuteArgs& args);
    void Release() {}

    RenderTargetTable* GetTargetTable() { return &mTargets; }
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
    RenderTargetTable mTargets;
    bool mbPresentSuppressed = false;
};
