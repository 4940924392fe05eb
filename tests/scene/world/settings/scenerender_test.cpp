// Scene render lists and lights: placement order and the group marker,
// render flags told once, the depth range, light groups and light
// selection sets with their masks, and the particle passes.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "gameengine/app/tunables/tunables.h"
#include "gameengine/scene/world/agents/agent.h"
#include "gameengine/scene/world/cameras/camera.h"
#include "gameengine/scene/world/scenes/scene.h"
#include "gameengine/scene/world/settings/scenerender.h"

namespace scenerender_test {

// Runs SceneRender's static functions on scenes built on the stack and checks the lists, masks and
// flags they leave in scene.mRender. Small derived classes give fixed answers or record the calls
// made on them, while service lambdas write to globals or statics that the test then compares.
// Objects, lights and viewports are handed over by plain pointer and are declared after their
// scene, so they are destroyed before it. Services are set for the whole process, so a test that
// installs its own puts a default set back afterwards.
class ListedObject : public SceneRenderObject {
public:
    // The defaults give a sphere of radius 0 at the origin, enough for tests that look at order,
    // names or calls and not at bounds.
    explicit ListedObject(std::string name, Vector3 centre = Vector3(), float radius = 0.0f)
        : mName(std::move(name)), mCentre(centre), mRadius(radius) {}
    // Counts the notifications and ignores both arguments, so a test sees how often an object was
    // told but not what it was told.
    void SetDirty(uint32_t, int32_t) override { ++mDirtyCalls; }
    // Returning true says the sphere is valid, so the depth range test depends on position and
    // radius alone.
    bool GetBoundingSphere(Vector3& centre, float& radius) override {
        centre = mCentre;
        radius = mRadius;
        return true;
    }
    std::string mName;
    Vector3 mCentre;
    float mRadius;
    int32_t mDirtyCalls = 0;
};

// Differs from its base in one answer. That is enough to make a role-0 object count towards a
// group's shadow set, where a plain ListedObject in the same role does not.
class ShadowDrawer final : public ListedObject {
public:
    using ListedObject::ListedObject;
    bool DrawsLightGroupShadows() const override { return true; }
};

std::vector<std::string> Order(Scene& scene) {
    std::vector<std::string> out;
    // Walks the linked list itself. The static_cast below is unchecked, so a scene passed here may
    // hold nothing but ListedObjects.
    for (SceneRenderObject* o = scene.mRender.mRenderObjects.GetHead(); o;
         o = LinkedList<SceneRenderObject, 0>::Next(o))
        out.push_back(static_cast<ListedObject*>(o)->mName);
    return out;
}

// The order array, which must follow the list through every change.
std::vector<std::string> OrderArray(Scene& scene) {
    std::vector<std::string> out;
    // Reads the separate order array through its accessor, so comparing the result with Order
    // shows whether the two have drifted apart.
    for (SceneRenderObject* o : SceneRender::GetRenderObjectOrder(&scene))
        out.push_back(static_cast<ListedObject*>(o)->mName);
    return out;
}

// Each entry is the manager and the time step of one particle update. The recording lambda
// captures nothing and so needs a global, which the test clears before it starts.
std::vector<std::pair<void*, float>> gParticleCalls;

// Reports a fixed agent, which may be null, so that the visible count can be tested against a
// shown, a hidden and a missing agent.
class AgentViewport : public SceneViewport {
public:
    explicit AgentViewport(Agent* agent) : mpAgent(agent) {}
    Agent* GetViewportAgent() const override { return mpAgent; }
    Agent* mpAgent;
};

}  // namespace scenerender_test

using namespace scenerender_test;

TEST(SceneRenderLists, PlacementsKeepTheirGroups) {
    Scene scene;
    ListedObject a("a0"), b("b1"), c("c2"), d("d1"), e("e0");
    SceneRender::AddRenderObject(&scene, &a, 0);
    SceneRender::AddRenderObject(&scene, &b, 1);
    SceneRender::AddRenderObject(&scene, &c, 2);
    SceneRender::AddRenderObject(&scene, &d, 1);
    SceneRender::AddRenderObject(&scene, &e, 0);
    // Placement 2 goes to the head, 1 directly before the placement-0 group, and 0 to the tail.
    // Adding a0, b1, c2, d1, e0 gives a0; b1 a0; c2 b1 a0; c2 b1 d1 a0; and then e0 at the end.
    EXPECT_EQ(Order(scene), (std::vector<std::string>{"c2", "b1", "d1", "a0", "e0"}));
    EXPECT_EQ(OrderArray(scene), Order(scene));
    // The marker is the first placement-0 object, the point before which placement-1 objects are
    // inserted.
    EXPECT_EQ(scene.mRender.mpGroupMarker, &a);
    SceneRender::RemoveRenderObject(&scene, &a);
    // Removing the marked object hands the marker to the next one of its group. A marker left on
    // a0 would point at an object no longer in the list.
    EXPECT_EQ(scene.mRender.mpGroupMarker, &e);
    EXPECT_EQ(OrderArray(scene), (std::vector<std::string>{"c2", "b1", "d1", "e0"}));
    // A placement-1 object still goes before the placement-0 group.
    ListedObject f("f1");
    SceneRender::AddRenderObject(&scene, &f, 1);
    EXPECT_EQ(Order(scene), (std::vector<std::string>{"c2", "b1", "d1", "f1", "e0"}));
    EXPECT_EQ(OrderArray(scene), Order(scene));
    SceneRender::RemoveRenderObject(&scene, &e);
    // e0 was the last placement-0 object, so no group is left to mark although four other objects
    // remain.
    EXPECT_EQ(scene.mRender.mpGroupMarker, nullptr);
    // An object in no list is left alone.
    ListedObject loose("loose");
    SceneRender::RemoveRenderObject(&scene, &loose);
    // The four are c2, b1, d1 and f1; removing an object that was never added must not lower the
    // count.
    EXPECT_EQ(scene.mRender.mRenderObjects.GetCount(), 4);
    for (ListedObject* o : {&b, &c, &d, &f})
        SceneRender::RemoveRenderObject(&scene, o);
    EXPECT_EQ(scene.mRender.mRenderObjects.GetCount(), 0);
    EXPECT_TRUE(OrderArray(scene).empty());
}

TEST(SceneRenderLists, FlagsPushedTwiceTellTheObjectsOnce) {
    Scene scene;
    ListedObject a("a");
    SceneRender::AddRenderObject(&scene, &a, 0);
    SceneRender::SetRenderFlags(&scene, 8 | 32, 2);
    SceneRender::SetRenderFlags(&scene, 8 | 32, 2);
    // Flags accumulate within a frame. 8 is already contained in 8 | 32, so this push adds no bit
    // and the count stays at 1.
    SceneRender::SetRenderFlags(&scene, 8, 2);
    EXPECT_EQ(a.mDirtyCalls, 1);
    // Bit 1 is new, so the object is told a second time.
    SceneRender::SetRenderFlags(&scene, 1, 2);
    EXPECT_EQ(a.mDirtyCalls, 2);
    // Preparing the frame clears the gathered flags without telling the objects. After that 8
    // counts as new again, which brings the calls from 2 to 3.
    SceneRender::PrepareFrameCamera(&scene);
    EXPECT_EQ(scene.mRender.mRenderFlags, 0u);
    SceneRender::SetRenderFlags(&scene, 8, 2);
    EXPECT_EQ(a.mDirtyCalls, 3);
    // Kind counts.
    SceneRender::AdjustRenderKindCount(&scene, 3, true);
    EXPECT_TRUE(SceneRender::HasRenderKind(&scene, 3));
    SceneRender::AdjustRenderKindCount(&scene, 3, false);
    EXPECT_FALSE(SceneRender::HasRenderKind(&scene, 3));
    EXPECT_FALSE(SceneRender::HasRenderKind(&scene, 99));
    SceneRender::RemoveRenderObject(&scene, &a);
}

TEST(SceneRenderLists, DepthRangeOfVisibleMembers) {
    CameraViewport viewport;
    // The viewport is shared state that the camera works from, so it gets a device and an 800 by
    // 600 size before the camera is set up, and is put back to the default at the end.
    viewport.mbDeviceExists = true;
    viewport.mWidth = 800;
    viewport.mHeight = 600;
    CameraViewport::Set(viewport);
    Scene scene;
    Camera camera;
    camera.SetHFOV(60.0f);
    camera.SetNearClip(0.1f);
    camera.SetFarClip(100.0f);
    camera.SetPositionAndTarget({0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 10.0f});
    ListedObject behind("behind", {0.0f, 0.0f, -20.0f}, 1.0f);
    SceneRender::AddRenderObject(&scene, &behind, 0);
    // Being listed is not enough to count towards the depth range; membership is switched on for
    // each object separately.
    SceneRender::SetDepthRangeMember(&scene, &behind, true);
    float zNear = 0.0f;
    float zFar = 0.0f;
    SceneRender::ComputeDepthRange(&scene, &camera, &zNear, &zFar);
    // The only member lies behind the camera, so nothing is visible. The result is an inverted
    // range, near 100 (the value of the far clip) and far -1, which a caller can recognise because
    // near exceeds far.
    EXPECT_EQ(zNear, 100.0f);
    EXPECT_EQ(zFar, -1.0f);
    ListedObject front("front", {0.0f, 0.0f, 10.0f}, 2.0f);
    ListedObject far("far", {0.0f, 0.0f, 30.0f}, 1.0f);
    for (ListedObject* o : {&front, &far}) {
        SceneRender::AddRenderObject(&scene, o, 0);
        SceneRender::SetDepthRangeMember(&scene, o, true);
    }
    SceneRender::ComputeDepthRange(&scene, &camera, &zNear, &zFar);
    // The range spans the visible spheres, not their centres: 10 - 2 = 8 for the nearest edge and
    // 30 + 1 = 31 for the farthest. The object behind the camera is still a member but adds
    // nothing.
    EXPECT_NEAR(zNear, 8.0f, 1e-4f);
    EXPECT_NEAR(zFar, 31.0f, 1e-4f);
    for (ListedObject* o : {&behind, &front, &far})
        SceneRender::RemoveRenderObject(&scene, o);
    // Removing an object from the scene also ends its depth range membership, so no pointer to it
    // stays in that set.
    EXPECT_TRUE(scene.mRender.mDepthRange.empty());
    CameraViewport::Set(CameraViewport());
}

TEST(SceneLights, GroupsAreFoundMadeAndRemovedByName) {
    Scene scene;
    // With false as the last argument the lookup creates nothing, as the count of 0 on the next
    // line confirms; with true it makes the group once and afterwards returns the same pointer.
    EXPECT_EQ(SceneRender::GetLightGroup(&scene, Symbol("key"), false), nullptr);
    EXPECT_EQ(scene.mRender.mLightGroups.GetCount(), 0);
    LightGroup* key = SceneRender::GetLightGroup(&scene, Symbol("key"), true);
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(SceneRender::GetLightGroup(&scene, Symbol("key"), true), key);
    SceneLight light;
    light.type.mLightType = 3;
    light.groups.insert(Symbol("key"));
    light.groups.insert(Symbol("gone"));  // a group the scene lacks is made at unregistering
    SceneRender::RegisterLight(&scene, &light);
    key->AddLight(&light);
    ListedObject shadowed("shadowed");
    // An object in role 2 makes the group need a shadow set, so the light ends up in selection set
    // 0 when the lighting is updated.
    key->AddMesh(2, &shadowed);
    EXPECT_TRUE(SceneRender::UpdateLightingIfDirty(&scene));
    // Unregistering goes through the group names the light carries and takes it out of each group
    // and out of the selection sets.
    SceneRender::UnregisterLight(&scene, &light);
    EXPECT_TRUE(key->lights.empty());
    EXPECT_EQ(scene.mRender.mLightGroups.GetCount(), 2);
    LightGroup* gone = SceneRender::GetLightGroup(&scene, Symbol("gone"), false);
    ASSERT_NE(gone, nullptr);
    EXPECT_TRUE(gone->lights.empty());
    // The set keeps its place in the array and is merely emptied, so index 0 can still be read
    // here.
    EXPECT_TRUE(scene.mRender.mLightSelectionSets[0].empty());
    SceneRender::RemoveLightGroup(&scene, Symbol("key"));
    SceneRender::RemoveLightGroup(&scene, Symbol("gone"));
    EXPECT_EQ(scene.mRender.mLightGroups.GetCount(), 0);
}

TEST(SceneLights, SelectionSetsAndMasks) {
    // One run: how many different light sets to build, the mask expected for each group in order,
    // and the expected mLightSelectionCount.
    struct Case {
        int32_t distinctSets;
        std::vector<uint32_t> masks;
        int32_t singleBits;
    };
    const std::vector<Case> cases = {
        {6, {1, 2, 4, 8, 16, 32}, 6},
        {7, {1, 2, 4, 8, 16, 32, 48}, 4},
    };
    for (const Case& c : cases) {
        Scene scene;
        // Each light is allocated separately, so its address stays the same when the vector grows;
        // the scene and the groups hold plain pointers to it.
        std::vector<std::unique_ptr<SceneLight>> lights;
        std::vector<LightGroup*> groups;
        ListedObject shadowed("shadowed");
        for (int32_t i = 0; i < c.distinctSets; ++i) {
            lights.push_back(std::make_unique<SceneLight>());
            lights.back()->type.mLightType = 4;
            SceneRender::RegisterLight(&scene, lights.back().get());
            LightGroup* group =
                SceneRender::CreateLightGroup(&scene, Symbol(("g" + std::to_string(i)).c_str()));
            // One light of its own per group makes every set different, so no two groups can share
            // a mask by having equal sets.
            group->AddLight(lights.back().get());
            group->AddMesh(2, &shadowed);
            groups.push_back(group);
        }
        SceneRender::UpdateLightSelectionSets(&scene);
        EXPECT_EQ(scene.mRender.mLightSelectionCount, c.singleBits);
        EXPECT_FALSE(scene.mRender.mbLightingDirty);
        for (size_t i = 0; i < groups.size(); ++i)
            EXPECT_EQ(groups[i]->mSelectionMask, c.masks[i]) << c.distinctSets << " sets, group " << i;
        // The lights are destroyed before the scene, so they are unregistered first and the scene
        // is not left holding pointers to them.
        for (auto& light : lights)
            SceneRender::UnregisterLight(&scene, light.get());
    }
}

TEST(SceneLights, EqualGroupsShareASetAndUnselectableLightsDoNotCount) {
    Scene scene;
    SceneLight spot, point, ambient, off;
    spot.type.mLightType = 4;
    point.type.mLightType = 3;
    // Neither of these two may enter a set: type 1 is not a shadow caster, and type 9 is one but
    // is switched off below.
    ambient.type.mLightType = 1;
    off.type.mLightType = 9;
    off.turnedOn = false;
    LightGroup* a = SceneRender::CreateLightGroup(&scene, Symbol("a"));
    LightGroup* b = SceneRender::CreateLightGroup(&scene, Symbol("b"));
    LightGroup* c = SceneRender::CreateLightGroup(&scene, Symbol("c"));
    LightGroup* unused = SceneRender::CreateLightGroup(&scene, Symbol("unused"));
    for (SceneLight* l : {&spot, &point})
        a->AddLight(l);
    // The same two casters in the opposite order, plus the two lights that do not count. The set
    // must still equal the first group's, so order may not matter.
    for (SceneLight* l : {&point, &spot, &ambient, &off})
        b->AddLight(l);
    c->AddLight(&point);
    unused->AddLight(&spot);
    // The groups' shadow sets count for a role-2 object or a role-0 object
    // that draws the group's shadows; `unused` has only a plain role-0 one.
    ListedObject plain("plain");
    ShadowDrawer drawer("drawer");
    a->AddMesh(2, &plain);
    b->AddMesh(0, &drawer);
    c->AddMesh(2, &plain);
    unused->AddMesh(0, &plain);
    SceneRender::UpdateLightSelectionSets(&scene);
    // Two sets remain for three groups in use: spot with point, shared by a and b, and point alone
    // for c.
    EXPECT_EQ(scene.mRender.mLightSelectionSets.size(), 2u);
    EXPECT_EQ(a->shadowSetIndex, 0);
    EXPECT_EQ(b->shadowSetIndex, 0);
    EXPECT_EQ(a->mSelectionMask, b->mSelectionMask);
    // Set index 1 gives the mask 1 << 1 = 2.
    EXPECT_EQ(c->mSelectionMask, 2u);
    // Without an object that needs its shadows a group gets no set, which shows as index -1 and
    // mask 0, even though its light could be selected.
    EXPECT_EQ(unused->shadowSetIndex, -1);
    EXPECT_EQ(unused->mSelectionMask, 0u);
}

// A group's summary of its lights' kinds, made again only when stale; the
// switch matters only for the turned-on shadow-caster bit, and the shadow
// set needs that bit and an object that draws the group's shadows.
TEST(SceneLights, KindFlagsFollowTheTypesAndOnlyTheShadowBitTheSwitch) {
    const uint32_t point = LightGroup::eKind_Point, shadow = LightGroup::eKind_ShadowCaster,
                   on = LightGroup::eKind_ShadowCasterOn;
    // Indexed by light type, 0 to 10, so the order of the entries matters.
    const uint32_t expected[] = {LightGroup::eKind_Directional,
                                 point,
                                 LightGroup::eKind_LocalAmbient,
                                 shadow | on,
                                 shadow | on,
                                 shadow | on,
                                 shadow | on,
                                 point,
                                 point,
                                 shadow | on,
                                 point};
    for (int32_t type = 0; type < 11; ++type)
        for (bool turnedOn : {true, false}) {
            LightGroup group(nullptr, Symbol("g"));
            SceneLight light;
            light.type.mLightType = type;
            light.turnedOn = turnedOn;
            group.AddLight(&light);
            // Adding a light only marks the summary as stale; the bits are worked out in
            // UpdateKindFlags, which must run before they are compared.
            EXPECT_TRUE(group.kindFlags & LightGroup::eKind_Stale);
            group.UpdateKindFlags();
            // Switching a light off drops just the on bit. Type 3 then keeps its shadow-caster
            // bit, while type 0 keeps the same flags either way.
            EXPECT_EQ(group.kindFlags, turnedOn ? expected[type] : expected[type] & ~on) << type << turnedOn;
            EXPECT_EQ(group.HasShadowCastersOn(), turnedOn && (expected[type] & on)) << type;
            ListedObject role2("role2");
            // The role-2 object meets the other condition for a shadow set, so the answer below
            // depends on the light alone.
            group.AddMesh(2, &role2);
            EXPECT_EQ(group.NeedsShadowSet(), turnedOn && (expected[type] & on)) << type;
        }
}

TEST(SceneRenderLists, ParticlesStopForHiddenScenesAndStandStillWhenInactive) {
    gParticleCalls.clear();
    SceneRender::Services services;
    // The scene's own address serves as the manager, which lets the test check which scene it was
    // made for without building a real one.
    services.mpCreateParticleManager = [](Scene* scene) -> void* { return scene; };
    services.mpUpdateParticles = [](void* manager, float time, bool) {
        gParticleCalls.emplace_back(manager, time);
    };
    SceneRender::SetServices(services);
    Scene scene;
    SceneRender::UpdateParticleSystems(&scene, 0.5f);
    EXPECT_TRUE(gParticleCalls.empty());  // no manager yet
    // The manager is made on this first request. The update before it found none and so reported
    // nothing.
    ASSERT_EQ(SceneRender::GetParticleManager(&scene), &scene);
    // The scene is not active yet, so its systems are updated with a step of 0: they stand still
    // but are still visited.
    SceneRender::UpdateParticleSystems(&scene, 0.5f);
    // The bucket pass of an inactive scene still counts the frame's step.
    SceneRender::UpdateParticleBuckets(&scene, 0.5f);
    scene.mbActive = true;
    scene.mTimeScale = 2.0f;
    // An active scene scales the step by its own time: 0.5 * 2 = 1.
    SceneRender::UpdateParticleSystems(&scene, 0.5f);
    // Idle buckets age by the frame's own step, not the scene's time.
    SceneRender::UpdateParticleBuckets(&scene, 0.5f);
    // While the scene is hidden neither pass calls the service, so the two calls below leave the
    // total at four.
    scene.SetHidden(true);
    SceneRender::UpdateParticleSystems(&scene, 0.5f);
    SceneRender::UpdateParticleBuckets(&scene, 0.5f);
    scene.mbActive = false;
    scene.SetHidden(false);
    // This still holds the scene's own address and not a real manager, so it is cleared before the
    // scene is destroyed.
    scene.mRender.mpParticleManager = nullptr;
    SceneRender::SetServices(SceneRender::Services());
    ASSERT_EQ(gParticleCalls.size(), 4u);
    EXPECT_EQ(gParticleCalls[0].second, 0.0f);
    EXPECT_EQ(gParticleCalls[1].second, 0.5f);
    EXPECT_EQ(gParticleCalls[2].second, 1.0f);
    EXPECT_EQ(gParticleCalls[3].second, 0.5f);
}

TEST(SceneRenderLists, ViewportsCountWhileTheirAgentsShowAndTexturesResetEachFrame) {
    Scene scene;
    Agent shown(false);
    Agent hidden(false);
    hidden.mbHidden = true;
    AgentViewport a(&shown), b(&hidden), c(nullptr);
    for (AgentViewport* v : {&a, &b, &c})
        SceneRender::AddViewport(&scene, v);
    // One of three counts: the second viewport's agent is hidden and the third has no agent at
    // all.
    EXPECT_EQ(SceneRender::CountVisibleViewports(&scene), 1);
    SceneRender::RemoveViewport(&scene, &a);
    // Removing the same viewport again must change nothing; the two others stay listed.
    SceneRender::RemoveViewport(&scene, &a);
    EXPECT_EQ(SceneRender::CountVisibleViewports(&scene), 0);
    EXPECT_EQ(scene.mRender.mViewports.GetCount(), 2);
    SceneRender::RemoveViewport(&scene, &b);
    SceneRender::RemoveViewport(&scene, &c);
    SceneRenderTexture texture;
    int target = 0;
    texture.mpFrameTarget = &target;
    texture.mFrameIndex = 3;
    SceneRender::AddRenderTexture(&scene, &texture);
    scene.mRender.mDayClock = 0.75f;
    // Starting a frame drops each texture's target and sets its index to -1, so last frame's
    // values are not reused, and it copies the day clock into the previous one.
    SceneRender::PrepareFrameCamera(&scene);
    EXPECT_EQ(texture.mpFrameTarget, nullptr);
    EXPECT_EQ(texture.mFrameIndex, -1);
    EXPECT_EQ(scene.mRender.mPreviousDayClock, 0.75f);
    SceneRender::RemoveRenderTexture(&scene, &texture);
}

TEST(SceneRenderLists, TextObjectsOfEveryAgentAreRefreshed) {
    // Static so that the lambda can reach it without a capture. It outlives the test, hence the
    // clear before use.
    static std::vector<Agent*> refreshed;
    refreshed.clear();
    SceneRender::Services services;
    services.mpRefreshTextObject = [](Agent* agent) { refreshed.push_back(agent); };
    SceneRender::SetServices(services);
    Agent first(false);
    Agent second(false);
    SceneRender::RefreshAllText2Geometry();
    SceneRender::SetServices(SceneRender::Services());
    // The whole list is compared, in order of creation, so an agent left alive by another test
    // would make this fail.
    EXPECT_EQ(refreshed, (std::vector<Agent*>{&first, &second}));
}

namespace scenerender_test {
std::vector<std::pair<LightGroup*, int32_t>> gGroupUpdates;
}  // namespace scenerender_test

// A lighting setting's rebuild reaches every light group of every open scene
// with mode 3: each scene's light assignment is redone, and the lighting's
// part of the update runs for each group.
TEST(SceneLights, ARebuildUpdatesEveryGroupOfEveryOpenScene) {
    gGroupUpdates.clear();
    SceneRender::Services services;
    services.mpUpdateLightGroup = [](LightGroup* group, int32_t mode) {
        gGroupUpdates.emplace_back(group, mode);
    };
    SceneRender::SetServices(services);
    SceneRender::Install();
    // The third scene is never put in the scene list, which is what makes it closed to the
    // rebuild.
    Scene first, second, closed;
    Scene::GetSceneList().AddTail(&first);
    Scene::GetSceneList().AddTail(&second);
    LightGroup* a = SceneRender::GetLightGroup(&first, Symbol("a"), true);
    LightGroup* b = SceneRender::GetLightGroup(&first, Symbol("b"), true);
    // Every light of an open scene is told of an existence change.
    struct KindLight final : SceneLight {
        void SetDirty(int32_t kind) override { kinds.push_back(kind); }
        std::vector<int32_t> kinds;
    } light;
    SceneRender::RegisterLight(&first, &light);
    LightGroup* c = SceneRender::GetLightGroup(&second, Symbol("c"), true);
    SceneRender::GetLightGroup(&closed, Symbol("d"), true);
    // All three scenes start with their dirty flag cleared. A flag found set afterwards can then
    // only come from the rebuild.
    for (Scene* s : {&first, &second, &closed})
        SceneRender::UpdateLightingIfDirty(s);
    ASSERT_FALSE(first.mRender.mbLightingDirty);
    // The rebuild is reached through the tunables' change services, the way a changed setting
    // reaches it, and not by a direct call on SceneRender.
    Tunables::GetChangeServices().mpRebuildSceneLighting();
    // The list is global and these scenes live on the stack, so they leave it before the test
    // ends.
    Scene::GetSceneList().Remove(&first);
    Scene::GetSceneList().Remove(&second);
    SceneRender::SetServices(SceneRender::Services());
    using Updates = std::vector<std::pair<LightGroup*, int32_t>>;
    // Groups come in scene order and, within a scene, in the order they were made. The closed
    // scene's group d is missing.
    EXPECT_EQ(gGroupUpdates, (Updates{{a, 3}, {b, 3}, {c, 3}}));
    EXPECT_EQ(light.kinds, std::vector<int32_t>{3});
    EXPECT_TRUE(first.mRender.mbLightingDirty);
    EXPECT_TRUE(second.mRender.mbLightingDirty);
    EXPECT_FALSE(closed.mRender.mbLightingDirty);
    SceneRender::UnregisterLight(&first, &light);
}

// A render object is found by its name in one scene, or in the first open
// scene that lists it.
TEST(SceneRenderLists, RenderObjectsAreFoundByName) {
    class Named final : public ListedObject {
    public:
        using ListedObject::ListedObject;
        // The lookup compares this name, so the test class returns the one it was built with.
        Symbol GetRenderObjectName() const override { return Symbol(mName.c_str()); }
    };
    Scene first, second;
    Named one("lamp"), two("crate"), three("lamp");
    SceneRender::AddRenderObject(&first, &one, 0);
    SceneRender::AddRenderObject(&second, &two, 0);
    SceneRender::AddRenderObject(&second, &three, 0);
    // Both scenes hold a lamp; a search in one scene must return that scene's own.
    EXPECT_EQ(SceneRender::FindRenderObject(&second, Symbol("lamp")), &three);
    EXPECT_EQ(SceneRender::FindRenderObject(&first, Symbol("crate")), nullptr);
    EXPECT_EQ(SceneRender::FindRenderObject(&first, Symbol()), nullptr);
    EXPECT_EQ(SceneRender::FindRenderObjectAll(Symbol("lamp")), nullptr) << "no scene is open";
    Scene::GetSceneList().AddTail(&first);
    Scene::GetSceneList().AddTail(&second);
    // The first scene in the list wins, so one is returned although three has the same name. The
    // crate is found by going on to the second scene.
    EXPECT_EQ(SceneRender::FindRenderObjectAll(Symbol("lamp")), &one);
    EXPECT_EQ(SceneRender::FindRenderObjectAll(Symbol("crate")), &two);
    Scene::GetSceneList().Remove(&first);
    Scene::GetSceneList().Remove(&second);
    // Each object must be taken out of the scene it was added to: one from first, the other two
    // from second.
    for (Named* o : {&one, &two, &three})
        SceneRender::RemoveRenderObject(o == &one ? &first : &second, o);
}
