// Selectables: the module's set-up and keys, the engine-wide list, picking
// under pixels and logical positions, the screen hull and occlusion.
#include "gameengine/scene/selection/selectable.h"

#include <algorithm>
#include <cfloat>

#include "gameengine/app/tools/defaultmodulefiles.h"
#include "gameengine/app/shell/window/gamewindow.h"
#include "gameengine/app/shell/input/inputagent.h"
#include "gameengine/core/math/color.h"
#include "gameengine/core/math/geometry.h"
#include "gameengine/meta/system/types/metamath.h"
#include "gameengine/meta/hosted/node.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/scene/world/agents/agent.h"
#include "gameengine/scene/world/agents/agentmodules.h"
#include "gameengine/scene/world/cameras/camera.h"
#include "gameengine/scene/world/cameras/cameralayer.h"
#include "gameengine/scene/world/scenes/scene.h"
#include "gameengine/scene/selection/selectionhull.h"
#include "gameengine/scene/selection/trigger.h"
#include "gameengine/script/base/scripthooks.h"

// Answers which agents' selection boxes lie under the cursor and whether others cover them, from
// one shared list of live Selectables. Install registers SetupAgent, which gives an agent its
// Selectable and hangs it on the agent's node, and hands the input code the picking functions
// below. Queries walk the list from its head and rely on game-selectable entries standing before
// the rest, an order InsertInList keeps and SetGameSelectable restores. Hit tests move the ray
// into the box's own frame, while the occlusion test adds a screen hull that is cached per frame.
QV_DEFINE_CLASS_POOL(Selectable, "Selectable")

namespace {

// Smallest edge SetAgent leaves a box, so that a flat or inverted one can still be hit.
constexpr float kMinExtent = 0.001f;
// Pixel rays scale the pick direction by this, whereas logical segments end at view depth
// kLogicalDepth; the t of one kind cannot be compared with the t of the other.
constexpr float kRayLength = 10000.0f;
constexpr float kLogicalDepth = 500.0f;
// Starting value for the best priority of a query; a scene whose priority is below it is passed
// over.
constexpr float kNoPriority = -10000.0f;

// Blockers are game-selectable agents whose name starts with "blocker". InsertInList places
// newcomers behind the leading run of them.
bool IsBlocker(Selectable* s) {
    Agent* agent = s->GetAgent();
    return s->mbGameSelectable && agent && agent->GetName().StartsWith("blocker");
}

Camera* SceneCameraOf(Agent* agent) {
    Scene* scene = agent ? agent->mpScene : nullptr;
    return scene ? SceneCameras::GetActiveCamera(scene) : nullptr;
}

Vector3 ToLocal(const Transform& xf, const Vector3& p) {
    Vector3 local;
    return xf.InverseTransformPoint(local, p);
}

// Bounds are inclusive, so a point exactly on a face counts as inside. The point must already be
// in the box's frame.
bool Inside(const BoundingBox& box, const Vector3& p) {
    return p.x >= box.mMin.x && p.x <= box.mMax.x && p.y >= box.mMin.y && p.y <= box.mMax.y &&
           p.z >= box.mMin.z && p.z <= box.mMax.z;
}

// The candidate filter of the picking queries; answers the scene's camera.
Camera* Candidate(Selectable* s, Scene* filter) {
    Agent* agent = s->GetAgent();
    Scene* scene = agent ? agent->mpScene : nullptr;
    if (!scene || agent->mbHidden || scene->mbHidden) return nullptr;
    if (filter && scene != filter) return nullptr;
    Camera* camera = SceneCameras::GetActiveCamera(scene);
    if (!camera || !camera->GetAgent() || camera->GetAgent() == agent) return nullptr;
    if (!scene->mbInputEnabled) return nullptr;
    return camera;
}

// The ray under a pixel in the selectable's frame: origin and end.
void PixelRay(Selectable* s, Camera* camera, int32_t x, int32_t y, Vector3& origin, Vector3& end) {
    const Vector2 vp = Camera::BackBufferToViewport(Vector2(float(x), float(y)));
    const Vector3 direction = camera->GetPickDirection(int32_t(vp.x), int32_t(vp.y));
    const Transform xf = Agent::GetGlobalTransform(s->GetAgent());
    origin = ToLocal(xf, Agent::GetGlobalPosition(camera->GetAgent()));
    // The direction takes only the inverse rotation, since a translation must not change it; the
    // origin takes the whole inverse transform.
    end = origin + (direction * xf.mRot.Conjugate()) * kRayLength;
}

bool RayHit(Selectable* s, Camera* camera, int32_t x, int32_t y, float& t) {
    Vector3 origin, end;
    PixelRay(s, camera, x, y, origin, end);
    // A camera inside the box sees no face of it.
    if (Inside(s->mBoundingBox, origin)) return false;
    return s->mBoundingBox.HitTestSegment(origin, end, t);
}

// The segment from the camera to the view depth under a logical position.
void LogicalSegment(Selectable* s, Camera* camera, float x, float y, Vector3& start, Vector3& end) {
    const Transform xf = Agent::GetGlobalTransform(s->GetAgent());
    start = ToLocal(xf, Agent::GetGlobalPosition(camera->GetAgent()));
    // Both ends are world points brought into the box's frame, so the box can be tested with its
    // sides along the axes.
    end = ToLocal(xf, camera->ScreenToWorldLogical(x, y, kLogicalDepth));
}

Agent* AgentAtScreenPos(int32_t x, int32_t y, bool selectableOnly, Scene* scene) {
    Selectable* s = Selectable::GetNearestAtScreenPos(x, y, selectableOnly, scene);
    return s ? s->GetAgent() : nullptr;
}

Agent* AgentAtLogicalScreenPos(float x, float y, bool selectableOnly, Scene* scene) {
    Selectable* s = Selectable::GetNearestAtLogicalScreenPos(x, y, selectableOnly, scene);
    return s ? s->GetAgent() : nullptr;
}

// Reads mpAgent because CollectAtLogicalScreenPos leaves mpSelectable empty. Agents come out in
// the order of the set, which is keyed by t.
void AgentsAtLogicalScreenPos(float x, float y, bool selectableOnly, Scene* scene, std::vector<Agent*>& out) {
    SelectableHitSet hits;
    Selectable::CollectAtLogicalScreenPos(hits, x, y, selectableOnly, scene);
    out.clear();
    for (const auto& [t, hit] : hits)
        out.push_back(hit.mpAgent.get());
}

bool IsAgentAtScreenPos(Agent* agent, int32_t x, int32_t y) {
    Selectable* s = Selectable::FindForAgent(agent);
    return s && s->IsUnderScreenPos(x, y);
}

bool IsAgentAtLogicalScreenPos(Agent* agent, float x, float y) {
    Selectable* s = Selectable::FindForAgent(agent);
    return s && s->IsAtLogicalScreenPos(x, y);
}

}  // namespace

// Being a function-local static, the list is constructed on first use, so a Selectable may be
// created before this file's other statics are set up.
Selectable::SelectableList& Selectable::GetSelectableList() {
    static SelectableList list;
    return list;
}

Selectable::Selectable() { InsertInList(); }

// The copy gets its own weak-pointer identity and empty list links. It joins neither the list nor
// the property callbacks, so picking does not see it until something inserts it.
Selectable::Selectable(const Selectable& other)
    : WeakPointerID(),
      ListNode<Selectable, 0>(),
      mBoundingBox(other.mBoundingBox),
      mSelectionOrder(other.mSelectionOrder),
      mbGameSelectable(other.mbGameSelectable),
      mpAgent(other.mpAgent),
      mHullFrame(other.mHullFrame),
      mHullCount(other.mHullCount),
      mbInView(other.mbInView),
      mbHullValid(other.mbHullValid) {
    for (int32_t i = 0; i < kMaxHullVertices; ++i)
        mHull[i] = other.mHull[i];
}

// Frees the memory only when asked to and when the object owns its block; otherwise just the
// destructor runs and the storage stays with the caller.
void Selectable::Delete(uint32_t flags) {
    if ((flags & kDelete_Free) && !(flags & kDelete_NotOwnBlock))
        delete this;
    else
        this->~Selectable();
}

bool Selectable::IsInList() const {
    const SelectableList& list = GetSelectableList();
    const ListNode<Selectable, 0>& hook = *this;
    // A sole entry has neither neighbour, so the links alone would miss it; the comparison with
    // the head catches that case.
    return list.GetHead() == this || hook.mpNext || hook.mpPrev;
}

Selectable::~Selectable() {
    // The triggers forget it without an exit.
    Trigger::ForgetSelectable(this);
    // The callbacks hold this pointer, so they must go while mpAgent still leads to the
    // properties; a later key change would otherwise call into a destroyed object. The IsLoaded
    // test keeps destruction from touching properties that are not loaded.
    if (Agent* agent = mpAgent.get())
        if (agent->mhAgentProps.IsLoaded())
            if (PropertySet* props = agent->mhAgentProps.GetObject()) props->RemoveAllCallbacks(this);
    GetSelectableList().Remove(this);
    mpAgent = nullptr;
}

// A game-selectable entry goes before the first non-blocker, hence after the leading blockers and
// before every entry that is not game-selectable; the others go to the tail. With list B1, A, N
// (blocker, selectable, not selectable), a new selectable C gives B1, C, A, N. The picking loops
// break at the first N, so this order decides what they can find.
void Selectable::InsertInList() {
    SelectableList& list = GetSelectableList();
    if (mbGameSelectable)
        for (Selectable* s = list.GetHead(); s; s = SelectableList::Next(s))
            if (!IsBlocker(s)) {
                list.InsertBefore(s, this);
                return;
            }
    list.AddTail(this);
}

void Selectable::SetGameSelectable(bool selectable) {
    if (mbGameSelectable == selectable) return;
    // The flag must change before the entry is put back, because InsertInList chooses the place
    // from it.
    mbGameSelectable = selectable;
    // An unlinked copy stays out of the list.
    if (GetSelectableList().Remove(this)) InsertInList();
}

// Defaults are a unit cube centred on the agent's origin, game-selectable, with a yellow colour.
// SetAgent watches just the two corners and the game-selectable key; the colour and highlight keys
// have no callback here.
void Selectable::WriteDefaultFile(ResourceConcreteLocation* location) {
    PropertySet d;
    d.SetKeyValue(kSelectionMinKey, Vector3(-0.5f, -0.5f, -0.5f));
    d.SetKeyValue(kSelectionMaxKey, Vector3(0.5f, 0.5f, 0.5f));
    d.SetKeyValue(kSelectionColorKey, Color{1.0f, 1.0f, 0.0f, 1.0f});
    d.SetKeyValue(kGameSelectableKey, true);
    d.SetKeyValue(kSelectionHighlightKey, false);
    PropertySet::CreateOrMergePropFile(location, String(kModuleFile), d);
}

void Selectable::SetupAgent(Agent* agent, const Handle<PropertySet>& moduleProps) {
    PropertySet* props = agent ? agent->mhAgentProps.GetObject() : nullptr;
    Node* node = agent ? agent->GetNode() : nullptr;
    // Only agents whose properties inherit from the module's property set get a Selectable.
    if (!props || !node || !props->IsMyParent(moduleProps, true)) return;
    auto* selectable = new Selectable();
    if (!selectable) return;
    selectable->SetAgent(agent);
    // Once added, the object belongs to the node's data, where FindForAgent looks it up. If the
    // node refuses it, deleting it also undoes the list entry and the callbacks that SetAgent
    // registered.
    if (!node->AddObjData(selectable, Symbol())) delete selectable;
}

void Selectable::Install() {
    AgentModules::SetSetupRoutine("Selectable", &Selectable::SetupAgent);
    DefaultModuleFiles::SetWriter("selectable", &Selectable::WriteDefaultFile);
    InputAgentServices& input = GetInputAgentServices();
    input.mpAgentAtScreenPos = &AgentAtScreenPos;
    input.mpAgentAtLogicalScreenPos = &AgentAtLogicalScreenPos;
    input.mpAgentsAtLogicalScreenPos = &AgentsAtLogicalScreenPos;
    input.mpIsAgentAtScreenPos = &IsAgentAtScreenPos;
    input.mpIsAgentAtLogicalScreenPos = &IsAgentAtLogicalScreenPos;
}

Selectable* Selectable::FindForAgent(Agent* agent) {
    Node* node = agent ? agent->GetNode() : nullptr;
    return node ? node->GetObjData<Selectable>(Symbol(), false) : nullptr;
}

// Ties the selectable to the agent's properties: later changes of the keys arrive through the
// callbacks, and CallAllCallbacks delivers the current values at once. A null agent, or one
// without properties, keeps the box it has.
void Selectable::SetAgent(Agent* agent) {
    mpAgent = agent;
    PropertySet* props = agent ? agent->mhAgentProps.GetObject() : nullptr;
    if (props) {
        props->AddKeyCallback(kSelectionMinKey, this, &Selectable::SetMin, true);
        props->AddKeyCallback(kSelectionMaxKey, this, &Selectable::SetMax, true);
        props->AddKeyCallback(kGameSelectableKey, MakeMethodDelegate(this, &Selectable::SetGameSelectable), true);
        props->CallAllCallbacks(this);
    }
    Vector3& lo = mBoundingBox.mMin;
    Vector3& hi = mBoundingBox.mMax;
    // Runs after the callbacks so that it corrects the values just delivered. With lo.x = 1 and
    // hi.x = 0, hi.x becomes 1.001; the lower corner never moves.
    if (hi.x < lo.x + kMinExtent) hi.x = lo.x + kMinExtent;
    if (hi.y < lo.y + kMinExtent) hi.y = lo.y + kMinExtent;
    if (hi.z < lo.z + kMinExtent) hi.z = lo.z + kMinExtent;
}

// ---- picking --------------------------------------------------------------------

void Selectable::PickAtScreenPos(SelectableHitSet& hits, int32_t x, int32_t y, bool gameSelectableOnly,
                                 Scene* sceneFilter, bool clearOnHigherPriority) {
    float best = kNoPriority;
    for (Selectable* s = GetSelectableList().GetHead(); s; s = SelectableList::Next(s)) {
        if (gameSelectableOnly && !s->mbGameSelectable) break;
        Camera* camera = Candidate(s, sceneFilter);
        if (!camera) continue;
        const float priority = float(s->GetAgent()->mpScene->GetPriority());
        if (priority < best) continue;
        float t = 0.0f;
        if (!RayHit(s, camera, x, y, t)) continue;
        if (priority > best) {
            best = priority;
            if (clearOnHigherPriority) hits.clear();
        }
        hits.emplace(t, SelectableHit{WeakPtr<Selectable>(s), nullptr, t});
    }
}

Selectable* Selectable::GetNearestAtScreenPos(int32_t x, int32_t y, bool gameSelectableOnly,
                                              Scene* sceneFilter) {
    SelectableHitSet hits;
    PickAtScreenPos(hits, x, y, gameSelectableOnly, sceneFilter, true);
    // The set is keyed by t, so its first element is the nearest hit; clearing on higher priority
    // has left hits of one priority only.
    return hits.empty() ? nullptr : hits.begin()->second.mpSelectable.Get();
}

Selectable* Selectable::GetNearestGameSelectableAtScreenPos(int32_t x, int32_t y) {
    return GetNearestAtScreenPos(x, y, true, nullptr);
}

Selectable* Selectable::GetNearestAtLogicalScreenPos(float x, float y, bool gameSelectableOnly,
                                                     Scene* sceneFilter) {
    float bestPriority = kNoPriority;
    float bestT = 10000000.0f;
    Selectable* best = nullptr;
    for (Selectable* s = GetSelectableList().GetHead(); s; s = SelectableList::Next(s)) {
        if (gameSelectableOnly && !s->mbGameSelectable) break;
        Camera* camera = Candidate(s, sceneFilter);
        if (!camera) continue;
        const float priority = float(s->GetAgent()->mpScene->GetPriority());
        if (priority < bestPriority) continue;
        Vector3 start, end;
        LogicalSegment(s, camera, x, y, start, end);
        float t = 0.0f;
        if (!s->mBoundingBox.HitTestSegment(start, end, t)) continue;
        // Scene priority outranks distance: a hit at t = 0.8 in a scene of priority 10 replaces
        // one at 0.2 in a scene of priority 0. At equal priority the smaller t wins, and on an
        // exact tie the entry nearer the list head stays, which favours blockers.
        if (priority > bestPriority || t < bestT) {
            bestPriority = priority;
            bestT = t;
            best = s;
        }
    }
    return best;
}

// Unlike the nearest-hit queries, this one ignores scene priority and gathers hits from all scenes
// the filter admits.
void Selectable::CollectAtLogicalScreenPos(SelectableHitSet& hits, float x, float y, bool gameSelectableOnly,
                                           Scene* sceneFilter) {
    hits.clear();
    for (Selectable* s = GetSelectableList().GetHead(); s; s = SelectableList::Next(s)) {
        if (gameSelectableOnly && !s->mbGameSelectable) break;
        Camera* camera = Candidate(s, sceneFilter);
        if (!camera) continue;
        Vector3 start, end;
        LogicalSegment(s, camera, x, y, start, end);
        float t = 0.0f;
        if (s->mBoundingBox.HitTestSegment(start, end, t))
            hits.emplace(t, SelectableHit{WeakPtr<Selectable>(), Ptr<Agent>(s->GetAgent()), t});
    }
}

// Tests this one box without Candidate, so hidden agents and scenes with input switched off are
// not excluded here.
bool Selectable::IsUnderScreenPos(int32_t x, int32_t y) {
    Camera* camera = SceneCameraOf(GetAgent());
    if (!camera || !camera->GetAgent()) return false;
    Vector3 origin, end;
    PixelRay(this, camera, x, y, origin, end);
    if (Inside(mBoundingBox, origin)) return false;
    if (Inside(mBoundingBox, end)) return true;
    // The exclusive or of the two outcodes leaves the faces whose planes the ray's ends lie on
    // different sides of.
    return mBoundingBox.TestSegment(origin, end,
                                    mBoundingBox.GetOutcode(origin) ^ mBoundingBox.GetOutcode(end));
}

bool Selectable::IsAtLogicalScreenPos(float x, float y) {
    Camera* camera = SceneCameraOf(GetAgent());
    if (!camera || !camera->GetAgent()) return false;
    Vector3 start, end;
    LogicalSegment(this, camera, x, y, start, end);
    // A camera inside the box counts as a hit here, whereas IsUnderScreenPos answers false for it.
    if (Inside(mBoundingBox, start) || Inside(mBoundingBox, end)) return true;
    const uint32_t cs = mBoundingBox.GetOutcode(start), ce = mBoundingBox.GetOutcode(end);
    // A shared outcode bit means both ends lie beyond the same face, so the segment cannot reach
    // the box.
    if (cs & ce) return false;
    return mBoundingBox.TestSegment(start, end, cs ^ ce);
}

// ---- screen hull and occlusion ----------------------------------------------------

void Selectable::UpdateScreenHull() {
    const uint32_t frame = ScriptHooks::GetFrameNumber();
    // Frame 0 is a frame too: the stamp alone would never let it compute.
    if (mbHullValid && mHullFrame == frame) return;
    Camera* camera = SceneCameraOf(GetAgent());
    if (!camera) {
        mHullCount = 0;
        mbInView = false;
        return;
    }
    const Transform xf = Agent::GetGlobalTransform(GetAgent());
    mbInView = camera->IsBoxVisible(mBoundingBox, xf, Vector3(1.0f, 1.0f, 1.0f));
    if (!mbInView) {
        mHullCount = 0;
        return;
    }
    const Vector3 lo = mBoundingBox.mMin * xf, hi = mBoundingBox.mMax * xf;
    const Vector3 eye = camera->GetWorldPosition();
    Vector3 forward = camera->GetWorldForward();
    Vector3 points[8];
    for (int i = 0; i < 8; ++i) {
        Vector3 p{(i & 1) ? lo.x : hi.x, (i & 2) ? lo.y : hi.y, (i & 4) ? lo.z : hi.z};
        // With a forward vector of length one, d = -3 moves the point 3.01 along it, to depth
        // 0.01. Projecting it from behind the camera would mirror it on the screen.
        const float d = Dot(p - eye, forward);
        // Behind the camera: onto the camera plane, then a little in front.
        if (d < -0.000001f) p = p - forward * d + forward * 0.01f;
        points[i] = camera->WorldToScreen(p);
    }
    std::sort(points, points + 8, SelectionPointLess);
    Vector3 hull[9];
    const int32_t k = ComputeSelectionHull(points, 8, hull);
    // The local array has room for nine points; the count is cut to what mHull can hold before the
    // copy.
    mHullCount = std::min(k, kMaxHullVertices);
    std::copy(hull, hull + mHullCount, mHull);
    mHullFrame = frame;
    mbHullValid = true;
}

bool Selectable::IsOnScreen() {
    UpdateScreenHull();
    return mHullCount > 0;
}

// The array must have room for kMaxHullVertices points. With an empty hull nothing is written to
// it and the depths keep their starting values, minimum above maximum, so check the returned count
// before using them.
int32_t Selectable::GetScreenHull(Vector3 out[kMaxHullVertices], float& minDepth, float& maxDepth) {
    UpdateScreenHull();
    minDepth = FLT_MAX;
    maxDepth = FLT_MIN;
    for (int32_t i = 0; i < mHullCount; ++i) {
        out[i] = mHull[i];
        minDepth = std::min(minDepth, mHull[i].z);
        maxDepth = std::max(maxDepth, mHull[i].z);
    }
    return mHullCount;
}

// An agent counts as occluded when another game-selectable box of its scene covers its whole
// screen hull and is met earlier on the line from the camera through its centre. No selectable or
// no camera gives false; a hidden agent or scene gives true.
bool Selectable::IsSelectionOccluded(Agent* agent) {
    Selectable* target = FindForAgent(agent);
    if (!target) return false;
    Scene* scene = agent->mpScene;
    if (agent->mbHidden || (scene && scene->mbHidden)) return true;
    target->UpdateScreenHull();
    Camera* camera = SceneCameraOf(agent);
    if (!camera || !camera->GetAgent()) return false;
    const Transform xf = Agent::GetGlobalTransform(agent);
    const Vector3 eye = Agent::GetGlobalPosition(camera->GetAgent());
    const Vector3 centre = ((target->mBoundingBox.mMin + target->mBoundingBox.mMax) * 0.5f) * xf;
    // Doubling the distance puts the box's centre at t = 0.5 and lets the segment pass out through
    // the far side.
    const Vector3 far = eye + (centre - eye) * 2.0f;
    const BoundingBox& own = target->mBoundingBox;
    const Vector3 c = ToLocal(xf, eye), e = ToLocal(xf, far);
    // Where the line enters the target's own box, as a fraction of the segment. With the centre 10
    // units away and the near face at 8, the segment is 20 long and entry is 0.4; a box met at 5
    // units has t = 0.25 and so lies in front. A camera inside the target's box sets 0, which
    // nothing can come before.
    float entry = 1.0f;
    if (Inside(own, c)) {
        entry = 0.0f;
    } else if (!Inside(own, e)) {
        Vector3 point;
        own.IntersectSegment(c, e, own.GetOutcode(c) ^ own.GetOutcode(e), point, entry);
    }
    // Stops at the first entry that is not game-selectable, which relies on the order InsertInList
    // keeps.
    for (Selectable* s = GetSelectableList().GetHead(); s && s->mbGameSelectable;
         s = SelectableList::Next(s)) {
        Agent* other = s->GetAgent();
        Scene* otherScene = other ? other->mpScene : nullptr;
        if (!other || other == agent || other->mbHidden || !otherScene || otherScene->mbHidden) continue;
        if (scene && otherScene != scene) continue;
        Camera* otherCamera = SceneCameras::GetActiveCamera(otherScene);
        if (!otherCamera || otherCamera->GetAgent() == other || !otherScene->mbInputEnabled) continue;
        // The other hull may still be from an earlier frame, so it is brought up to date before
        // its count and points are read.
        s->UpdateScreenHull();
        if (s->mHullCount == 0 || s->mHullCount > kMaxHullVertices) continue;
        bool covers = true;
        // One target hull point outside the other hull is enough to rule that box out, so partial
        // cover does not occlude. Several boxes that cover the target only together do not count
        // either, since each is judged alone.
        for (int32_t i = 0; i < target->mHullCount && covers; ++i)
            covers = PointInPolygon2D(s->mHullCount, s->mHull, target->mHull[i]);
        if (!covers) continue;
        const Transform otherXf = Agent::GetGlobalTransform(other);
        float t = 0.0f;
        if (s->mBoundingBox.HitTestSegment(ToLocal(otherXf, eye), ToLocal(otherXf, far), t) && t < entry &&
            t != 1.0f)
            return true;
    }
    return false;
}
