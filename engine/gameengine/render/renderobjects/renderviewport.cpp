// RenderObject_Viewport: the scene list, the agent's keys, the camera
// lookup and the view it describes each frame.
#include "gameengine/render/renderobjects/renderviewport.h"

#include "gameengine/meta/system/callbacks/delegate.h"
#include "gameengine/meta/system/types/metacommon.h"
#include "gameengine/meta/system/types/metamath.h"
#include "gameengine/meta/base/metamemberoffset.h"
#include "gameengine/meta/hosted/node.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/render/gfx/renderview.h"
#include "gameengine/scene/world/agents/agent.h"
#include "gameengine/scene/world/cameras/camera.h"
#include "gameengine/scene/rendermodules/viewportmodule.h"

namespace {

// Connects viewport objects to their agents' properties and turns them into render views. The
// installed factory creates an object for an agent; construction links it into the scene's list,
// and Bind subscribes it to the property keys that fill its origin, size, camera name and relative
// flag. CreateSceneViews later walks that list, and each viewport it accepts looks up its camera,
// describes its view and asks the scene data to create it. The camera is cached between calls and
// dropped when its name changes.
template <class F>
void Listen(PropertySet* set, Symbol key, RenderObject_Viewport* viewport, F method) {
    if (FunctionBase* callback = MakeMethodDelegate(viewport, method)) set->AddKeyCallback(key, callback);
}

MetaClassDescription* ViewportType() { return GetMetaClassDescription<RenderObject_Viewport>(); }

// The void pointer holds the address of a RenderObject_Viewport, so it must be cast back to
// exactly that type and not straight to a base class.
void* MakeViewport(Agent* agent) {
    if (!agent) return nullptr;
    auto* viewport = new RenderObject_Viewport(Ptr<Scene>(agent->GetScene()));
    viewport->Bind(agent);
    return viewport;
}

}  // namespace

// A null scene is accepted and leaves the object out of any list, which RegisterMetaClass relies
// on for its probe.
RenderObject_Viewport::RenderObject_Viewport(Ptr<Scene>&& scene) : mpScene(std::move(scene)) {
    if (Scene* s = mpScene.get()) s->mRender.mViewports.AddHead(this);
}

// Unlinks and unsubscribes while the scene and agent pointers are still set, since both are
// reached through them. A list entry or callback left behind would point at a destroyed object.
RenderObject_Viewport::~RenderObject_Viewport() {
    if (Scene* s = mpScene.get()) s->mRender.mViewports.Remove(this);
    if (PropertySet* props = mpAgent ? mpAgent->mhAgentProps.GetObject() : nullptr)
        props->RemoveAllCallbacks(this);
    mpCamera.Reset();
    mpAgent.Clear();
    mpScene.Clear();
}

// An agent without a property set is still stored, but the members then keep their initial values.
void RenderObject_Viewport::Bind(Agent* agent) {
    mpAgent = Ptr<Agent>(agent);
    PropertySet* props = agent ? agent->mhAgentProps.GetObject() : nullptr;
    if (!props) return;
    Listen(props, Viewport::kOriginKey, this, &RenderObject_Viewport::OnOrigin);
    Listen(props, Viewport::kSizeKey, this, &RenderObject_Viewport::OnSize);
    Listen(props, Viewport::kCameraNameKey, this, &RenderObject_Viewport::OnCameraName);
    Listen(props, Viewport::kRelativeKey, this, &RenderObject_Viewport::OnRelative);
    // Runs after the handlers are registered, so values already in the set reach the members
    // without waiting for a change.
    props->CallAllCallbacks(this);
}

void RenderObject_Viewport::OnOrigin(const Vector2& origin) { mViewportOrigin = origin; }
void RenderObject_Viewport::OnSize(const Vector2& size) { mViewportSize = size; }
void RenderObject_Viewport::OnRelative(bool relative) { mbViewportRelative = relative; }

// An equal name keeps the cached camera. A new one drops it, and the lookup waits until FindCamera
// is next called.
void RenderObject_Viewport::OnCameraName(const Symbol& name) {
    if (name == mCameraName) return;
    mCameraName = name;
    mpCamera.Reset();
}

// A failed search leaves the cache null, so the next call searches again and can find a camera
// that appears later.
Camera* RenderObject_Viewport::FindCamera() {
    if (Camera* cached = mpCamera.Get()) return cached;
    Agent* owner = Agent::FindAgentInScene(mCameraName, mpScene.get(), false);
    Node* node = owner ? owner->GetNode() : nullptr;
    auto* camera =
        node ? static_cast<Camera*>(node->FindObjData(GetMetaClassDescription<Camera>(), Symbol())) : nullptr;
    mpCamera = camera;
    return camera;
}

// Returns false before writing anything to params when there is no scene or camera.
bool RenderObject_Viewport::DescribeView(RenderViewParams* params) {
    if (!mpScene || !params) return false;
    Camera* camera = FindCamera();
    if (!camera) return false;
    // Refreshes the camera's cached world transform before the view gets the camera.
    camera->UpdateWorldTransformCache();
    params->mpCamera = camera;
    params->mViewport.mX = mViewportOrigin.x;
    params->mViewport.mY = mViewportOrigin.y;
    params->mViewport.mWidth = mViewportSize.x;
    params->mViewport.mHeight = mViewportSize.y;
    params->mKind = kViewKind;
    return true;
}

RenderView* RenderObject_Viewport::CreateView(RenderSceneData* sceneData) {
    RenderViewParams params;
    if (!sceneData || !DescribeView(&params)) return nullptr;
    return sceneData->CreateView(params);
}

// Fills out without gaps: a skipped viewport or a failed view does not use up a slot or count
// towards max. Viewports created in the order A, B, C are listed C, B, A, and walking from the
// tail gives views in the order A, B, C.
int32_t RenderObject_Viewport::CreateSceneViews(Scene* scene, RenderSceneData* sceneData, RenderView** out,
                                                int32_t max) {
    if (!scene || !sceneData || !out || max <= 0) return 0;
    int32_t made = 0;
    // Oldest first: new viewports enter at the front, so the oldest is the tail.
    for (SceneViewport* v = scene->mRender.mViewports.GetTail(); v && made < max;
         v = LinkedList<SceneViewport, 0>::Prev(v)) {
        Agent* agent = v->GetViewportAgent();
        auto* viewport = dynamic_cast<RenderObject_Viewport*>(v);
        // The list holds SceneViewport entries, so the cast filters out other kinds, along with
        // viewports whose agent is missing or hidden.
        if (!agent || agent->mbHidden || !viewport) continue;
        if (RenderView* view = viewport->CreateView(sceneData)) out[made++] = view;
    }
    return made;
}

void MetaType<RenderObject_Viewport>::RegisterMetaClass(MetaClassDescription* d) {
    // Static, so the descriptions outlive this call. The array size must grow with the AddMember
    // calls below.
    static MetaMemberDescription sMembers[4];
    d->mTypeFunctions = &MetaAbstractTypeFunctions<RenderObject_Viewport>::kTable;
    // A real object to measure member offsets on; with a null scene neither its constructor nor
    // its destructor touches a viewport list.
    const RenderObject_Viewport probe{Ptr<Scene>()};
    d->AddMember(&sMembers[0], "mViewportOrigin", Meta::MemberOffset(probe, &probe.mViewportOrigin), 0,
                 GetMetaClassDescription<Vector2>());
    d->AddMember(&sMembers[1], "mViewportSize", Meta::MemberOffset(probe, &probe.mViewportSize), 0,
                 GetMetaClassDescription<Vector2>());
    d->AddMember(&sMembers[2], "mbViewportRelative", Meta::MemberOffset(probe, &probe.mbViewportRelative), 0,
                 GetMetaClassDescription<bool>());
    d->AddMember(&sMembers[3], "mCameraName", Meta::MemberOffset(probe, &probe.mCameraName), 0,
                 GetMetaClassDescription<Symbol>());
}

// The type getter and the creator must name the same class, because the creator's result carries
// no type of its own.
void InstallViewportObjects() {
    Viewport::ObjectFactory factory;
    factory.mpGetType = &ViewportType;
    factory.mpCreate = &MakeViewport;
    Viewport::SetObjectFactory(factory);
}
