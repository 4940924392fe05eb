// RenderObject_Viewport: an agent's extra view of its scene, a rectangle of
// the screen drawn again from another camera of the scene (picture in
// picture). Not a render object: it sits in the scene's viewport list (new
// ones at the front) and its agent node's object list, and the frame
// builder turns each one whose agent is shown into a view of type 6.
#pragma once

#include <cstdint>

#include "gameengine/core/handles/ptr.h"
#include "gameengine/core/text/symbol.h"
#include "gameengine/core/math/vector.h"
#include "gameengine/core/handles/weakpointer.h"
#include "gameengine/meta/system/description/metatype.h"
#include "gameengine/scene/world/scenes/scene.h"
#include "gameengine/scene/world/settings/scenerender.h"

class Agent;
class Camera;
class RenderSceneData;
class RenderView;
struct RenderViewParams;

class RenderObject_Viewport final : public SceneViewport {
public:
    static constexpr int32_t kViewKind = 6;

    explicit RenderObject_Viewport(Ptr<Scene>&& scene);
    ~RenderObject_Viewport() override;
    RenderObject_Viewport(const RenderObject_Viewport&) = delete;
    RenderObject_Viewport& operator=(const RenderObject_Viewport&) = delete;

    // Holds the agent and follows its four keys (run once).
    void Bind(Agent* agent);
    Agent* GetViewportAgent() const override { return mpAgent.get(); }

    // The camera of the agent named by mCameraName (its node's camera under
    // the empty name), found again when the cached one is gone; null when
    // there is none this frame.
    Camera* FindCamera();
    // The view description: the camera (updated), the rectangle and kind 6;
    // false without a scene or camera.
    bool DescribeView(RenderViewParams* params);
    // The view the frame makes of the description in the scene record
    // (named "View"); null without a scene, a camera or a record.
    RenderView* CreateView(RenderSceneData* sceneData);
    // The frame builder's extra views of a scene item, one per viewport of
    // the scene, oldest first, skipping those whose agent is hidden: made in
    // the scene record and named "View" (the item's passes reach them, the
    // frame's view list does not), at most `max` of them into `out`; how many.
    static int32_t CreateSceneViews(Scene* scene, RenderSceneData* sceneData, RenderView** out, int32_t max);

    void OnOrigin(const Vector2& origin);
    void OnSize(const Vector2& size);
    void OnRelative(bool relative);
    void OnCameraName(const Symbol& name);

    Ptr<Scene> mpScene;
    Ptr<Agent> mpAgent;
    WeakPtr<Camera> mpCamera;
    Vector2 mViewportOrigin{0.0f, 0.0f};
    Vector2 mViewportSize{0.0f, 0.0f};
    // Stored and saved; views are always made with origin and size as they are.
    bool mbViewportRelative = true;
    Symbol mCameraName;
    uint32_t mReserved = 0;
};

QV_META_TYPE_NAME(RenderObject_Viewport, "class RenderObject_Viewport");

template <>
struct MetaType<RenderObject_Viewport> {
    static void RegisterMetaClass(MetaClassDescription* description);
};

// The render area's factory for the viewport module.
void InstallViewportObjects();
