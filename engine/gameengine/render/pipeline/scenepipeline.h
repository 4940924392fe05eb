// The scene frame builder: ScenePipeline::RecordFrame, the renderer's frame
// recorder (EngineRenderer::RenderSceneFrame), records the whole render work of
// one engine frame on the main thread: for every visible scene its record,
// its render objects' preparation, its views (camera, extra cameras, the
// G-buffer resolve, brush outline, global compute) and the pipeline's
// passes and post-effect steps in the order the quality level, antialias
// type, render features and scene properties fix; then the debug and final
// views; and hands the frame slot to the render thread. RenderSkippedFrame
// keeps meshes animated on frames that are not drawn.
//
// Lighting, post effects and the mesh object's rebuild are the frame's
// steps (frame/sceneframesteps.h). Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "gameengine/core/jobs/jobhandle.h"
#include "gameengine/core/text/symbol.h"
#include "gameengine/core/math/vector.h"
#include "gameengine/render/pipeline/renderobjectinterface.h"
#include "gameengine/render/pipeline/renderobjectjoblist.h"

class BoneMatrixAtlas;
class Camera;
class LightManager;
class LightScene;
class LinearHeap;
class RenderFrameViews;
class RenderPass;
class RenderSceneData;
class RenderTargetRegistry;
class RenderView;
class Scene;
struct StencilClassTable;
struct LightShadowFrame;
struct SceneExtraCamera;

// Handed to every object's Render, its object index set before each call.
class SceneRenderContext {
public:
    RenderFrameViews* mpViews = nullptr;
    RenderSceneData* mpSceneRecord = nullptr;
    RenderPass* mpComputePass = nullptr;
    void* mpJobGroup = nullptr;
    void* mpAtlas = nullptr;
    // The frame's bone-matrix atlas vertex-shader skinning writes its palettes to.
    BoneMatrixAtlas* mpBoneAtlas = nullptr;
    StencilClassTable* mpGBufferFlags = nullptr;  // null off the deferred path
    RenderTargetRegistry* mpTargets = nullptr;
    LightScene* mpLightFrame = nullptr;
    int32_t mMinObjectPriority = 0x7FFF;
    int32_t mObjectIndex = 0;
    int32_t mFrameNumber = 0;
    bool mbBakedLighting = false;
};

// How items are built.
struct SceneRenderParams {
    int32_t mQualityLevel = 0;
    uint32_t mAnyMask = 0x70000;
    uint32_t mAllMask = 0;
    int32_t mShadowAtlas = 0;
    int32_t mShadowMode = 4;  // 3 when the shadow quality is below 2 and the level is not High
    bool mbIncludeHidden = false;
    // Whether the scene record takes the scene's "After Effects Enabled"
    // and "LightEnv Reflection Enabled" flags.
    bool mbSceneAfterEffects = true;
    bool mbSceneReflection = true;
    bool mbBakedLighting = true;
};

// One scene of one frame.
struct SceneRenderItem {
    Scene* mpScene = nullptr;
    Camera* mpCamera = nullptr;
    LightManager* mpLightManager = nullptr;
    LightScene* mpLightFrame = nullptr;
    LightShadowFrame* mpLightShadowFrame = nullptr;  // the scene lights' shadows of the first view
    Symbol mSceneName;
    void* mpAtlas = nullptr;
    StencilClassTable* mpGBufferFlags = nullptr;
    RenderSceneData* mpSceneRecord = nullptr;
    RenderView* mpFirstView = nullptr;
    RenderPass* mpComputePass = nullptr;
    // The first view's lighting sub-view (ahead of its Main passes) and the
    // last of its children the lighting steps' passes were moved in after.
    RenderView* mpLightingView = nullptr;
    void* mpLightingCursor = nullptr;
    RenderObjectListEntry* mpObjects = nullptr;  // on the frame's record heap (main thread)
    int32_t mObjectCapacity = 0;
    int32_t mObjectCount = 0;
    // The frame operations (eFrameOperation_ bits) any of the objects
    // overrides; whether every object is of a kind drawn in scene views.
    uint32_t mFrameOperations = 0;
    bool mbAllDrawInSceneViews = true;
    // The views the scene pipeline made (the first view and the extra camera
    // and viewport views), for the objects that get them as they render.
    RenderView** mpPipelineViews = nullptr;
    int32_t mPipelineViewCount = 0;
    // Some object's view list got a view before the objects render (a render
    // texture's, or the pipeline's for an object that reads its list early).
    bool mbViewListsStarted = false;
    RenderObjectInterface* mpEnvironmentObject = nullptr;
    int32_t mLastCutFrame = 0;
    int32_t mRenderLayer = 0;
    int32_t mMinObjectPriority = 0x7FFF;
    bool mbFullPipeline = false;
    bool mbMainCamera = false;  // a camera and "After Effects Enabled"
    bool mbBakedLighting = false;

    // Fills the item; creates its scene record unless the scene is hidden
    // (and hidden scenes are not included) or it has one.
    static void Build(SceneRenderItem* item, RenderFrameViews* views, Scene* scene, const SceneRenderParams& params);
    static void EnsureSceneRecord(SceneRenderItem* item, RenderFrameViews* views, const SceneRenderParams& params);
    // Appends the view to every object whose flags contain the mask and that
    // the view's camera does not exclude.
    static void AssignViewToObjects(SceneRenderItem* item, RenderView* view, uint32_t mask);
};

// The views an object is drawn in: appended in order, chunks from the heap.
void AppendObjectView(RenderObjectViewList* list, RenderView* view, LinearHeap* heap);

// The view of kind 6 of an extra camera on the scene record (the record's
// scene names the agent), its rectangle as viewport; null without a camera.
RenderView* AddExtraCameraView(SceneExtraCamera* record, RenderSceneData* sceneRecord);

// The renderer's skipped frame: the meshes' render data rebuilt and their
// draw jobs run, nothing drawn.
void RenderSkippedFrame();
// Whether the camera may show motion blur this frame (process-wide state of
// the last camera, its position and direction).
bool CheckMotionBlurCamera(Scene* scene, Camera* camera);

namespace ScenePipeline {
// Records a begun frame slot up to the views' Finish; true when a scene was
// visible. Without one, and with `clearWhenEmpty`, the frame clears the back
// buffer (the renderer's frame before any scene opens).
bool RecordFrame(RenderFrameViews* views, bool clearWhenEmpty);
// The pipeline's start-up: the occlusion services of the meshes and views,
// and the post antialiasing's fallback forgotten. RenderEngine::
// UseScenePipeline runs it and makes the pipeline the renderer's frame
// recorder and skipped frame.
void Install();
// Forgets the motion-blur camera (engine restart).
void ResetMotionBlurState();
}  // namespace ScenePipeline
