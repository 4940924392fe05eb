// RenderFrameViews: a frame's tree of views and passes (renderview.h), its
// scene records, the frame's parameter list and group, its occlusion sets,
// its dynamic draw data and its render-target table. The main thread begins
// it with the frame slot, records into it and finishes it; the render thread
// executes it after the frame's RenderFrame was processed: views in list
// order, each view's children in order, each pass's dispatches and draws
// sorted by key, targets bound lazily through the frame's target table.
#pragma once

#include <cstdint>

#include "gameengine/render/gfx/dynamicdrawdata.h"
#include "gameengine/render/gfx/k7effectparameterlist.h"
#include "gameengine/render/gfx/renderframe.h"
#include "gameengine/render/gfx/renderframestats.h"
#include "gameengine/render/gfx/rendertargettable.h"
#include "gameengine/render/gfx/renderview.h"

class K7OcclusionFrame;
class K7EffectParameterGroup;
class K7Texture;
class LinearHeap;
struct K7EffectCacheProgram;
struct K7GFXBufferPoolContext;

class RenderFrameViews {
public:
    struct ExecuteArgs {
        // The render thread's own views, run after these but for those over
        // the overlays (RenderViewParams::mbOverOverlays), which run last.
        RenderFrameViews* mpOther = nullptr;
        RenderFrame* mpFrame = nullptr;       // the main frame, or null
        RenderFrame* mpOwnFrame = nullptr;    // the render thread's frame
        uint32_t mPlatformFrame = 0;
    };
    // Tests watch executions; the hook answers whether the back buffer was drawn.
    using ExecuteHook = bool (*)(RenderFrameViews* views, const ExecuteArgs& args, void* user);
    // Test double's entry: the engine never calls this; tests inject a watcher of the executions.
    static void SetExecuteHook(ExecuteHook hook, void* user);

    // What the frame binds of the render utility (textures of the scene
    // resources, the default texture marked used). Each is asked with the
    // frame (null without one), so that what it answers is marked used in
    // that frame and, for the loaded lookups, asked to stream: the frame's
    // bindings hold a texture the cache must not let go of while the frame
    // runs. Until the utility installs them each answers null and binds
    // nothing.
    struct UtilityTextures {
        K7Texture* (*mpGetDefaultTexture)(RenderFrame* frame) = nullptr;
        K7Texture* (*mpGetRandomLookup)(RenderFrame* frame) = nullptr;
        K7Texture* (*mpGetBlueNoise)(RenderFrame* frame) = nullptr;
        K7Texture* (*mpGetBlackTexture)(RenderFrame* frame) = nullptr;
        K7Texture* (*mpGetTetrahedralLookup)(RenderFrame* frame) = nullptr;
    };
    static void SetUtilityTextures(const UtilityTextures* textures);  // not owned

    RenderFrameViews(LinearHeap* heap, uint32_t frameNumber, RenderFrame* frame,
                     K7GFXBufferPoolContext* pool);

    // When a frame slot is begun (main thread): the frame program, the
    // frame's scene resources in the frame parameter group, the occlusion frame.
    void Begin();
    // Builds the frame's target table from the registry (whose transient list
    // it consumes; null: no table), fills every scene record's camera
    // constants and gives the dynamic draw data back to the pool.
    void Finish(RenderTargetRegistry* registry = nullptr);
    // Render thread. Whether the back buffer was drawn.
    bool Execute(RenderFrameStats* stats, const ExecuteArgs& args);
    // Dynamic draw data back to the pool; every record unlinked (nothing freed).
    void Release();

    // A scene record with only the heap, owner, frame number and the frame's parameter list.
    RenderSceneData* AddEmptyScene();
    // A scene's record: its feature bits, scene textures, BufferScene and
    // terms (scenerecord.cpp); null without a scene.
    RenderSceneData* AddScene(const RenderSceneRequest& request);
    RenderView* AddView(RenderSceneData* scene, const RenderViewParams& params);
    RenderView* AddViewFirst(RenderSceneData* scene, const RenderViewParams& params);
    void LinkView(RenderView* view);
    // Specified with no engine user named.
    void LinkViewFirst(RenderView* view);
    // Binds the texture to frame parameter 114 of the frame group.
    // Specified with no engine user named.
    void SetFrameTexture(K7Texture* texture);

    RenderTargetTable* GetTargetTable() { return &mTargets; }
    // Views that must not be presented (and so are not kept for redrawing).
    bool IsPresentSuppressed() const { return mbPresentSuppressed; }
    uint32_t GetFrameNumber() const { return mFrameNumber; }
    RenderFrame* GetFrame() const { return mpFrame; }
    LinearHeap* GetHeap() const { return mpHeap; }
    K7GFXBufferPoolContext* GetPoolContext() const { return mpPool; }
    DynamicDrawDataList* GetDynamicDrawData() { return &mDynamicDrawData; }
    // Test double's entry: the engine never asks; tests read the frame group.
    K7EffectParameterGroup* GetFrameGroup() const { return mpFrameGroup; }
    K7OcclusionFrame* GetOcclusionFrame() const { return mpOcclusion; }
    const RenderFrame::RecordList& GetViews() const { return mViews; }
    // Test double's entry: the engine never asks; tests walk a frame's scenes.
    const RenderFrame::RecordList& GetScenes() const { return mScenes; }

private:
    // The test hook's answer when one is set, else `presented`.
    bool RunExecuteHook(const ExecuteArgs& args, bool presented);

    LinearHeap* mpHeap;
    uint32_t mFrameNumber;
    uint32_t mFeatureMask = 0;
    RenderFrame* mpFrame;
    RenderTargetTable mTargets;
    DynamicDrawDataList mDynamicDrawData;
    K7GFXBufferPoolContext* mpPool;
    K7EffectParameterList mFrameParameters;
    K7EffectCacheProgram* mpFrameProgram = nullptr;
    K7EffectParameterGroup* mpFrameGroup = nullptr;
    K7OcclusionFrame* mpOcclusion = nullptr;
    RenderFrame::RecordList mViews;
    RenderFrame::RecordList mScenes;
    bool mbPresentSuppressed = false;
};
