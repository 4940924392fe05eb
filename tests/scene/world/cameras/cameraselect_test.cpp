// Chore camera values: a camera selection track probing its candidates
// through the physics world with a test mover and sampler, the chore blend
// camera's value, the set-up failures, and the whole road from a chore's
// cut to a script blend carried by the blend camera.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "animation/choreplaytest.h"
#include "gameengine/animation/chore/cameravalues.h"
#include "gameengine/app/shell/gameengine.h"
#include "gameengine/scene/world/cameras/camera.h"
#include "gameengine/scene/world/cameras/camerablend.h"
#include "gameengine/scene/world/cameras/cameralayer.h"
#include "gameengine/scene/physics/physicsobject.h"
#include "gameengine/scene/physics/physicsworld.h"
#include "gameengine/scene/world/settings/scenesettings.h"

namespace cameraselect_test {

const char* const kSelectCameraClass = "class_selectcamera.prop";
const char* const kSelectWallClass = "class_selectwall.prop";

// The test mover: it keeps the mover values it is given and evaluates them
// each frame, placing its agent where a value puts out a transform.
struct MoverEntry {
    // The agent is held weakly, so an entry whose agent is gone reads as null and RunMovers passes
    // over it. The controller is held by a counting pointer, which keeps it referenced for as long
    // as the entry stays in the list.
    WeakPtr<Agent> mpAgent;
    Ptr<PlaybackController> mpController;
    // A plain pointer that the entry neither owns nor tracks. The list therefore has to be emptied
    // before the controllers and their values are torn down, as TearDown and the table-driven
    // selection test do.
    AnimationValueInterfaceBase* mpValue = nullptr;
};
// The hooks are plain functions with no user data, so what they record has to live at namespace
// scope. SetUp empties the list for each test.
std::vector<MoverEntry> gMoverEntries;

int32_t MoverBegin(Agent*, PlaybackController*, Animation*) { return 1; }

bool MoverAddValue(Agent* agent, PlaybackController* controller, AnimationValueInterfaceBase* value) {
    gMoverEntries.push_back({WeakPtr<Agent>(agent), Ptr<PlaybackController>(controller), value});
    return true;
}

// Evaluates the entries in the order they were added, each at its own controller's present time.
// If two entries drive the same agent, the later one decides where it ends up.
void RunMovers() {
    for (MoverEntry& e : gMoverEntries) {
        Agent* agent = e.mpAgent.Get();
        if (!agent || !e.mpController || !e.mpController->IsPlaying()) continue;
        AnimatedValueResult<Transform> result;
        e.mpValue->ComputeValue(&result, e.mpController.get(), e.mpController->GetTime(),
                                GetFullWeightTable());
        // A contribution of zero means the value put out no transform, so the node keeps its place
        // instead of being moved to whatever the fresh result holds.
        if (result.mContribution > 0.0f && agent->GetNode())
            agent->GetNode()->SetWorldTransform(result.mValue, false);
    }
}

// The test sampler: an agent instance with an agent samples the agent's
// world transform as it is.
bool SamplerBegin(MoverSampler&, ChoreAgentInst* instance) { return instance->GetAgent() != nullptr; }

// The sample time is ignored: a candidate gives the same transform at every probed time, so only
// the walls decide whether its rays hit. The agent needs no null check because SamplerBegin
// refuses an instance without one.
void SamplerSampleAt(MoverSampler& sampler, Transform& out, float) {
    out = Agent::GetGlobalTransform(sampler.mpAgentInst->GetAgent());
}

// Counts the calls of the end hook. Both Restore and End on a running sampler reach that hook,
// which is how a test tells a restored sampler from an ended one.
int gSamplerRestores = 0;
void SamplerEnd(MoverSampler&) { ++gSamplerRestores; }

std::map<std::string, BoundingBox> gBoxes;

// Only agents listed in gBoxes have a box. For any other name it answers false and leaves the
// output box untouched.
bool BoxOf(Agent* agent, BoundingBox& box) {
    auto found = gBoxes.find(agent->GetName().c_str());
    if (found == gBoxes.end()) return false;
    box = found->second;
    return true;
}

Transform Placed(float x, float y, float z) {
    return Transform(Quaternion(0.0f, 0.0f, 0.0f, 1.0f), Vector3(x, y, z));
}

// Compares the translation alone, each axis within 1e-4. A wrong rotation would not be noticed
// here.
bool NearSelectPosition(const Transform& t, float x, float y, float z) {
    return std::fabs(t.mTrans.x - x) < 1e-4f && std::fabs(t.mTrans.y - y) < 1e-4f &&
           std::fabs(t.mTrans.z - z) < 1e-4f;
}

}  // namespace cameraselect_test

using namespace cameraselect_test;

// "select.scene": the cameras camA (origin) and camB (x = 10), both looking
// along +z, and the walls wallA and wallB one metre in front of each, off
// until a test enables them; the chore blend camera.
class CameraSelection : public ChorePlayTest {
protected:
    void SetUp() override {
        ChorePlayTest::SetUp();
        gMoverEntries.clear();
        gBoxes.clear();
        AnimationManager::Consumers consumers;
        consumers.mpMoverBegin = &MoverBegin;
        consumers.mpMoverAddValue = &MoverAddValue;
        AnimationManager::SetConsumers(consumers);
        // The mover consumers and sampler hooks are in place before the scene opens and before any
        // chore plays, because a chore's values are handed to the mover while the chore is being
        // set up.
        MoverSampler::Hooks hooks;
        hooks.mpBegin = &SamplerBegin;
        hooks.mpSampleAt = &SamplerSampleAt;
        hooks.mpEnd = &SamplerEnd;
        MoverSampler::SetHooks(hooks);

        CameraViewport viewport;
        viewport.mbDeviceExists = true;
        viewport.mWidth = 1600;
        viewport.mHeight = 900;
        CameraViewport::Set(viewport);
        Camera::WriteDefaultFile(location.get());
        PropertySet lensKit;
        StoreSet(CameraBlendNames::kLensKitFile, lensKit);
        PropertySet cameraClass;
        cameraClass.AddParent(scripttest::NamedSet(Camera::kModuleFile));
        StoreSet(kSelectCameraClass, cameraClass);
        // The set-up routines for cameras and physics objects must be bound before AddNow opens
        // the scene, since that is when the agents of these classes are made.
        AgentModules::SetSetupRoutine("Camera", &Camera::SetupAgentModule);

        PhysicsWorld::InstallAllocator();
        PhysicsObject::RegisterModule(location.get());
        PropertySet wall;
        wall.AddParent(scripttest::NamedSet(PhysicsObject::kModuleFile));
        StoreSet(kSelectWallClass, wall);
        AgentModules::SetSetupRoutine("PhysicsObject", &PhysicsObject::SetupAgentModule);
        PhysicsWorld::Install();
        PhysicsObject::SetSelectionBoxQuery(&BoxOf);
        // Around a wall placed at z = 1 this box spans z from 0.75 to 1.25 and one metre to either
        // side. It stands across the view of the camera behind it but is far too narrow to reach
        // the other camera, ten metres away in x, so each wall blocks one candidate only.
        for (const char* name : {"wallA", "wallB"}) {
            BoundingBox box;
            box.mMin = Vector3(-1.0f, -1.0f, -0.25f);
            box.mMax = Vector3(1.0f, 1.0f, 0.25f);
            gBoxes[name] = box;
        }
        SceneProperties::Install();

        auto scene = std::make_unique<Scene>();
        scene->mName = "select.scene";
        scene->AddAgentInfo(String("select.scene"), scripttest::NamedSet(choreplaytest::kSceneClass));
        for (const char* name : {"camA", "camB", "cam_blendChore"})
            scene->AddAgentInfo(String(name), scripttest::NamedSet(kSelectCameraClass));
        for (const char* name : {"wallA", "wallB"})
            scene->AddAgentInfo(String(name), scripttest::NamedSet(kSelectWallClass));
        StoreScene(*scene);
        mpStage = AddNow("select.scene");
        ASSERT_NE(mpStage, nullptr);
        // The scene's agent entries carry no start positions, so the layout is made on the live
        // agents once the scene is open.
        Place("camA", Placed(0.0f, 0.0f, 0.0f));
        Place("camB", Placed(10.0f, 0.0f, 0.0f));
        Place("wallA", Placed(0.0f, 0.0f, 1.0f));
        Place("wallB", Placed(10.0f, 0.0f, 1.0f));
        for (const char* name : {"wallA", "wallB"}) {
            SetKey(name, "Collision Type", PhysicsObject::EnumePhysicsCollisionType(1));
            SetKey(name, "Bounding Volume Type", PhysicsObject::EnumePhysicsBoundingVolumeType(1));
        }
        // The base layer's camera is what shows while nothing is selected. Tests that expect no
        // change compare against camA for this reason.
        SceneCameras::GetBaseLayer(mpStage)->SetCamera(CameraOf("camA"));
    }
    void TearDown() override {
        // The entries go first because they hold references to controllers and bare pointers to
        // values, neither of which may outlast the base class's clean-up.
        gMoverEntries.clear();
        // Hooks, box query, set-up routines and viewport are static state that would otherwise
        // carry over into the next test.
        MoverSampler::SetHooks(MoverSampler::Hooks());
        PhysicsObject::SetSelectionBoxQuery(nullptr);
        AgentModules::SetSetupRoutine("PhysicsObject", nullptr);
        GameEngine::SetTimeScale(1.0f);
        ChorePlayTest::TearDown();
        CameraViewport::Set(CameraViewport());
    }

    // Gives null when the agent is missing, has no node, or has no Camera on its node; wallA is an
    // example of the last.
    static Camera* CameraOf(const char* agent) {
        Agent* a = scenetest::Find(agent);
        return a && a->GetNode() ? a->GetNode()->GetObjData<Camera>(Symbol(), false) : nullptr;
    }
    static void Place(const char* agent, const Transform& world) {
        scenetest::Find(agent)->GetNode()->SetWorldTransform(world, true);
    }
    // Sets a key on the agent's own properties and flushes the pending callbacks at once, so that
    // whatever listens to the key has seen the change before the caller goes on.
    template <class T>
    static void SetKey(const char* agent, const char* key, const T& value) {
        scenetest::Find(agent)->mhAgentProps.GetObject()->SetKeyValue(Symbol(key), value);
        PropertySet::FlushPendingCallbacks();
    }
    static void Wall(const char* agent, bool on) { SetKey(agent, "Collisions Enabled", on); }

    // A chore of `length` seconds: an empty track for each camera and a
    // camera selection track of the candidates on the scene agent, switched
    // on over [on, off).
    Chore* SelectionChore(const char* file, std::initializer_list<const char*> candidates, float on,
                          float off, float length = 2.0f, const float* probeRate = nullptr) {
        // The candidates keep the order of the list, and that order is the priority the selection
        // tests rely on.
        CameraSelect select;
        for (const char* name : candidates)
            select.mCameraNames.PushBack(Symbol(name));
        // A file of its own per chore: loaded resources stay cached.
        const std::string pick = std::string(file) + ".cameraselectresource";
        WriteFile(pick.c_str(), scenetest::FileOfObject(&select, GetMetaClassDescription<CameraSelect>()));
        Chore chore;
        chore.mName = file;
        chore.mLength = length;
        for (const char* camera : {"camA", "camB"})
            choreplaytest::AgentTrack(chore, camera, (std::string(camera) + " track").c_str(), length);
        const int32_t index =
            chore.AddResource(Symbol(pick.c_str()), GetMetaClassDescription<CameraSelect>(), 0,
                              Handle<CameraSelect>(ResourceAddress(Symbol(pick.c_str())),
                                                   GetMetaClassDescription<CameraSelect>()));
        chore.GetAgent(chore.FindOrAddAgent("select.scene"))->AddResourceIndex(index);
        ChoreResource* track = chore.GetResource(index);
        track->mResLength = length;
        // The switch is keyed false at 0, true at `on` and false again at `off`. With 0.5 and 1.5
        // it reads false at 0.25, true at 1.0 and false at 1.75.
        choreplaytest::Add(track->GetControlAnimation(),
                           choreplaytest::Keys<bool>(CameraValueNames::kSwitchTrack, 0, 0,
                                                     {{0.0f, false}, {on, true}, {off, false}}));
        // The rate comes as a pointer so that no track at all (null) can be told from a track
        // keyed to zero, which is a case of its own.
        if (probeRate)
            choreplaytest::Add(
                track->GetControlAnimation(),
                choreplaytest::Keys<float>(CameraValueNames::kProbeRateTrack, 0, 0, {{0.0f, *probeRate}}));
        return StoreAndLoad(chore, file);
    }
    // The name starts out empty and stays so when the key is not set, so an empty symbol means
    // that no camera is selected.
    Symbol Selected() const {
        Symbol name;
        mpStage->GetSceneAgent()->mhRuntimeProps.GetObject()->GetKeyValue(CameraBlendNames::kCameraSelectKey,
                                                                          name, PropertySet::eSearch_Parents);
        return name;
    }
    // The order matters: the frame moves the controllers' time on, the movers then evaluate at
    // that new time, and the flush delivers the property changes they made. Checking the active
    // camera before the flush could miss the change.
    void Step(float seconds) {
        Frame(seconds);
        RunMovers();
        PropertySet::FlushPendingCallbacks();
    }
};

TEST_F(CameraSelection, TheFirstCandidateWithAClearViewIsChosen) {
    // Needs a name because the case table stores a pointer to the rate; it has to outlive the loop
    // over the cases.
    const float zero = 0.0f;
    struct Case {
        const char* what;
        std::initializer_list<const char*> candidates;
        bool wallA, wallB;
        bool sampler;
        const float* rate;
        const char* chosen;
    } const cases[] = {
        {"camA blocked", {"camA", "camB"}, true, false, true, nullptr, "camB"},
        {"both clear", {"camA", "camB"}, false, false, true, nullptr, "camA"},
        {"all rays hit: the first candidate", {"camA", "camB"}, true, true, true, nullptr, "camA"},
        {"names without cameras are skipped",
         {"wallA", "nobody", "camA", "camB"},
         true,
         false,
         true,
         nullptr,
         "camB"},
        {"no samples: the first candidate a sampler starts for",
         {"camA", "camB"},
         true,
         false,
         true,
         &zero,
         "camA"},
        {"no sampler: the first candidate", {"camB", "camA"}, false, true, false, nullptr, "camB"},
    };
    int32_t n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Wall("wallA", c.wallA);
        Wall("wallB", c.wallB);
        MoverSampler::Hooks hooks;
        // Hooks left at their defaults stand for the case without a sampler: no view can be
        // probed, and the first candidate with a camera is taken.
        if (c.sampler) hooks = {&SamplerBegin, &SamplerSampleAt, &SamplerEnd};
        MoverSampler::SetHooks(hooks);
        // The base camera is set to one that is never a candidate. If camA stayed there, a case
        // expecting camA would pass even when nothing had been selected.
        SceneCameras::GetBaseLayer(mpStage)->SetCamera(CameraOf("cam_blendChore"));
        const std::string file = "select" + std::to_string(n++) + ".chore";
        PC* controller = nullptr;
        ASSERT_NE(Play(SelectionChore(file.c_str(), c.candidates, 0.5f, 1.5f, 2.0f, c.rate), &controller),
                  nullptr);
        controller->Play();
        // The three steps look at the track before, within and after the span where its switch is
        // true.
        Step(0.25f);
        EXPECT_EQ(SceneCameras::GetActiveCamera(mpStage), CameraOf("cam_blendChore"));
        Step(0.5f);
        EXPECT_EQ(SceneCameras::GetActiveCamera(mpStage), CameraOf(c.chosen));
        EXPECT_EQ(Selected(), Symbol(c.chosen));
        // Off again: the selection is forgotten and the keyed camera returns.
        Step(1.0f);
        EXPECT_EQ(Selected(), Symbol());
        controller->Stop();
        // The entries hold references to the controller, so they must be dropped before
        // DeleteUnreferenced or the controller would survive into the next case. The case after it
        // would then be checked with the old track's value still running.
        gMoverEntries.clear();
        PC::KillAll();
        PC::DeleteUnreferenced();
    }
}

TEST_F(CameraSelection, TheSamplerStartsFromAnAgentAndTheControllerOfItsChore) {
    PC* controller = nullptr;
    ASSERT_NE(Play(SelectionChore("sampled.chore", {"camA"}, 0.5f, 1.5f), &controller), nullptr);
    // A controller that no chore was played on, so it has no ChoreInst for the sampler to find.
    PC bare;
    struct Case {
        const char* what;
        const char* agent;
        PC* controller;
        bool starts;
    } const cases[] = {
        {"an agent of the chore", "camA", controller, true},
        {"an agent the chore does not animate", "wallA", controller, false},
        {"a controller without a chore instance", "camA", &bare, false},
        {"no agent", nullptr, controller, false},
        {"no controller", "camA", nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Agent* agent = c.agent ? scenetest::Find(c.agent) : nullptr;
        MoverSampler sampler;
        EXPECT_EQ(sampler.Begin(agent, c.controller), c.starts);
        if (!c.starts) continue;
        ASSERT_NE(sampler.mpAgentInst, nullptr);
        EXPECT_EQ(sampler.mpAgentInst->GetAgent(), agent);
        EXPECT_EQ(sampler.mpChoreInst, controller->GetObjData<ChoreInst>(Symbol(), false));
        // Counting from zero here, Restore brings the count to 1 and leaves the sampler running,
        // End brings it to 2, and the second Restore finds nothing to restore, so it stays at 2.
        gSamplerRestores = 0;
        sampler.Restore();
        EXPECT_EQ(gSamplerRestores, 1) << "Restore evaluates the chore again and keeps the sampler";
        sampler.End();
        EXPECT_EQ(gSamplerRestores, 2);
        sampler.Restore();
        EXPECT_EQ(gSamplerRestores, 2) << "an ended sampler restores nothing";
    }
}

TEST_F(CameraSelection, NoCandidateWithACameraChangesNothing) {
    PC* controller = nullptr;
    ASSERT_NE(Play(SelectionChore("none.chore", {"wallA", "nobody"}, 0.5f, 1.5f), &controller), nullptr);
    controller->Play();
    Step(0.75f);
    EXPECT_EQ(SceneCameras::GetActiveCamera(mpStage), CameraOf("camA"));
    EXPECT_EQ(Selected(), Symbol());
    // The selection's value did reach the mover, so the unchanged camera is not explained by a
    // track that failed to set up.
    EXPECT_FALSE(gMoverEntries.empty());
}

TEST_F(CameraSelection, SetUpFailsWithoutItsTracks) {
    // Both instances are default made: the agent instance has neither agent nor chore, and the
    // resource has no switch track. The context itself is complete, so the failures come from what
    // those two lack.
    ChoreAgentInst instance;
    ChoreResource resource;
    ChoreResourceContext context;
    context.mpAgentInst = &instance;
    context.mpResource = &resource;
    CameraSelect select;
    EXPECT_EQ(CameraSelect::MetaOperation_AddToPlaybackController(&select, nullptr, nullptr, &context),
              eMetaOp_Fail);
    // The blend marker needs an agent and a chore with an "Active Camera" track.
    EXPECT_EQ(BlendCameraResource::MetaOperation_AddToPlaybackController(nullptr, nullptr, nullptr, &context),
              eMetaOp_Fail);
    float length = 0.0f;
    // A selection has no duration of its own and reports one second.
    EXPECT_EQ(CameraSelect::MetaOperation_GetLength(&select, nullptr, nullptr, &length), eMetaOp_Succeed);
    EXPECT_EQ(length, 1.0f);
}

TEST_F(CameraSelection, TheChoreBlendValueBlendsOverItsBlendKey) {
    using namespace CameraBlendNames;
    KeyframedValue<String> track;
    for (const auto& [time, name] :
         {std::pair<float, const char*>{0.0f, "camA"}, {2.0f, kBlendChoreAgent}, {4.0f, "Layer2:camB"}}) {
        KeyframedValue<String>::Sample s;
        s.mTime = time;
        s.mValue = name;
        track.mSamples.PushBack(s);
    }
    track.RecomputeKeys();
    for (int32_t i = 0; i < 3; ++i)
        track.mSamples[i].mTangentMode = eTangentStepped;  // linear blends
    Agent* blend = scenetest::Find(kBlendChoreAgent);
    BlendCameraValue value;
    value.mpAgent = Ptr<Agent>(blend);
    value.mpActiveCameraTrack = &track;
    Ptr<PC> chore(new PC());
    chore->SetLength(6.0f);
    Ptr<PC> child(new PC());
    child->SetParent(chore);
    const float* full = GetFullWeightTable();

    AnimatedValueResult<Transform> result;
    // Time 3 lies halfway between the blend key at 2 and the next key at 4, so the amount is 0.5
    // and the position is halfway from camA at x = 0 to camB at x = 10. The keys around the blend
    // key name the two ends, and the layer prefix of "Layer2:camB" is not part of the camera's
    // name.
    value.ComputeValue(&result, child.get(), 3.0f, full);
    EXPECT_EQ(result.mContribution, 1.0f);
    EXPECT_EQ(result.mRotationContribution, 1.0f);
    EXPECT_TRUE(NearSelectPosition(result.mValue, 5.0f, 0.0f, 0.0f));
    CameraBlendState state;
    EXPECT_TRUE(state.Read(blend->mhRuntimeProps));
    EXPECT_EQ(state.mBlend, 0.5f);
    EXPECT_EQ(state.mFromCamera, Symbol("camA"));
    EXPECT_EQ(state.mToCamera, Symbol("camB"));
    // Ahead of the blend key the value already rests on the target, camB at x = 10. This call also
    // writes the amount of 1 that is read back after the call at time 5.
    value.ComputeValue(&result, child.get(), 1.0f, full);
    EXPECT_TRUE(NearSelectPosition(result.mValue, 10.0f, 0.0f, 0.0f));
    // After the last key, no blend: the record and the state stay.
    AnimatedValueResult<Transform> untouched;
    // A fresh result is needed: the one used above already carries a contribution of 1, which
    // would hide that this call writes nothing.
    value.ComputeValue(&untouched, child.get(), 5.0f, full);
    EXPECT_EQ(untouched.mContribution, 0.0f);
    EXPECT_TRUE(state.Read(blend->mhRuntimeProps));
    EXPECT_EQ(state.mBlend, 1.0f);

    // At time 0 without a blend the empty state is written all the same.
    KeyframedValue<String> plain;
    KeyframedValue<String>::Sample s;
    s.mValue = "camA";
    plain.mSamples.PushBack(s);
    // The same sample is pushed again with only its time changed, so both keys name camA and the
    // track has no blend key.
    s.mTime = 1.0f;
    plain.mSamples.PushBack(s);
    plain.RecomputeKeys();
    value.mpActiveCameraTrack = &plain;
    AnimatedValueResult<Transform> empty;
    value.ComputeValue(&empty, child.get(), 0.0f, full);
    EXPECT_EQ(empty.mContribution, 1.0f);
    EXPECT_TRUE(NearSelectPosition(empty.mValue, 0.0f, 0.0f, 0.0f));
    state = CameraBlendState();
    // A value no blend produces, so the -1 checked below can only come from the stored state being
    // read.
    state.mBlend = 3.0f;
    EXPECT_TRUE(state.Read(blend->mhRuntimeProps));
    EXPECT_EQ(state.mBlend, -1.0f);
    EXPECT_EQ(state.mFromCamera, Symbol());
    EXPECT_EQ(state.mInType, 0);
}

// The whole road: a chore cuts to camB because a "Raycast" wall blocks
// camA's view; then a script blend carries the blend camera from a
// snapshot of camB to camA over one second at 30 frames a second.
TEST_F(CameraSelection, AChoreCutsAndAScriptBlendCarriesTheBlendCamera) {
    using namespace CameraBlendNames;
    Wall("wallA", true);
    PC* controller = nullptr;
    // The switch at 0.01 falls between the first frame at time 0 and the second at about 0.033.
    // Its end at 100 lies far beyond the chore's one second, so the selection is not switched off
    // during the test.
    ASSERT_NE(Play(SelectionChore("cut.chore", {"camA", "camB"}, 0.01f, 100.0f, 1.0f), &controller), nullptr);
    controller->Play();
    // The first frame starts the chore at time 0, the second switches.
    Step(1.0f / 30.0f);
    EXPECT_EQ(SceneCameras::GetActiveCamera(mpStage), CameraOf("camA"));
    Step(1.0f / 30.0f);
    ASSERT_EQ(SceneCameras::GetActiveCamera(mpStage), CameraOf("camB"));
    EXPECT_EQ(Selected(), Symbol("camB"));

    CameraBlendPush(scenetest::Find("camA"), 1.0f, eTangentStepped, eTangentStepped);
    ASSERT_EQ(SceneCameras::GetActiveCamera(mpStage), CameraOf(kBlendTriggerAgent));
    Agent* trigger = scenetest::Find(kBlendTriggerAgent);
    EXPECT_TRUE(
        NearSelectPosition(Agent::GetGlobalTransform(scenetest::Find(kSnapshotAgent)), 10.0f, 0.0f, 0.0f));
    // Moving the old camera does not move the blend's start.
    Place("camB", Placed(20.0f, 0.0f, 0.0f));
    // Returns -2 when the key is missing, which cannot be mistaken for an amount between 0 and 1.
    auto amount = [trigger] {
        float a = -2.0f;
        trigger->mhRuntimeProps.GetObject()->GetKeyValue(kBlendAmountKey, a, PropertySet::eSearch_Parents);
        return a;
    };
    int32_t frame = 0;
    int32_t passed = -1;
    // The loop ends when the trigger camera is no longer the active one; the limit of 40 frames
    // keeps a blend that never finishes from hanging the test.
    while (frame < 40 && SceneCameras::GetActiveCamera(mpStage) == CameraOf(kBlendTriggerAgent)) {
        // Read before the update because a frame places the camera by the amount it finds and only
        // then moves the amount on. With 0.5 found, the trigger camera must stand at x = 10 - 10 *
        // 0.5 = 5.
        const float before = amount();
        // Only the frame time and the blends are advanced, not the chore or the movers, so the
        // camera's motion here comes from the script blend alone.
        GameEngine::SetNextDeltaOverride(1.0f / 30.0f);
        GameEngine::UpdateFrameTime(0.0f);
        UpdateCameraBlends();
        ++frame;
        if (passed < 0 && before <= 1.000001f) {
            // On the way: between the snapshot (x = 10) and camA (x = 0).
            EXPECT_TRUE(
                NearSelectPosition(Agent::GetGlobalTransform(trigger), 10.0f - 10.0f * before, 0.0f, 0.0f))
                << "frame " << frame;
        }
        if (passed < 0 && amount() > 1.000001f) passed = frame;
    }
    ASSERT_GT(passed, 0);
    // Thirty steps of 1/30 added up in floats may land just under or just over 1, so the crossing
    // may come a frame early or late. The small margin on the comparisons above exists for the
    // same reason.
    EXPECT_NEAR(passed, 30, 1);
    // The trigger camera stays active for two more frames after the amount has passed 1, and then
    // camA takes over. With a crossing at frame 30 the loop ends at 32, well within its limit.
    EXPECT_EQ(frame, passed + 2);
    EXPECT_EQ(SceneCameras::GetActiveCamera(mpStage), CameraOf("camA"));
    EXPECT_TRUE(NearSelectPosition(Agent::GetGlobalTransform(trigger), 0.0f, 0.0f, 0.0f));
}

// A chore whose scene track keys "Active Camera" camA, the chore blend
// camera, camB, and whose blend track plays on the chore blend camera: the
// mover places that camera between the two.
TEST_F(CameraSelection, AChoreBlendTrackMovesTheChoreBlendCamera) {
    using namespace CameraBlendNames;
    BlendCameraResource marker;
    WriteFile("blend.blendcameraresource",
              scenetest::FileOfObject(&marker, GetMetaClassDescription<BlendCameraResource>()));
    Chore chore;
    chore.mName = "blend.chore";
    chore.mLength = 3.0f;
    ChoreResource* scene = choreplaytest::AgentTrack(chore, "select.scene", "select.scene", 3.0f);
    auto* keys = new KeyframedValue<String>;
    keys->mName = kActiveCameraKey;
    // The blend camera is named from 1 to 2, so the blend runs over that second, from the camera
    // keyed before it to the one keyed after it.
    for (const auto& [time, name] :
         {std::pair<float, const char*>{0.0f, "camA"}, {1.0f, kBlendChoreAgent}, {2.0f, "camB"}}) {
        KeyframedValue<String>::Sample s;
        s.mTime = time;
        s.mValue = name;
        keys->mSamples.PushBack(s);
    }
    keys->RecomputeKeys();
    for (int32_t i = 0; i < 3; ++i)
        keys->mSamples[i].mTangentMode = eTangentStepped;
    choreplaytest::Add(scene->GetControlAnimation(), keys);
    const int32_t index = chore.AddResource(
        Symbol("blend.blendcameraresource"), GetMetaClassDescription<BlendCameraResource>(), 0,
        Handle<BlendCameraResource>(ResourceAddress(Symbol("blend.blendcameraresource")),
                                    GetMetaClassDescription<BlendCameraResource>()));
    // The marker goes on the blend camera's own agent while the "Active Camera" keys sit on the
    // scene agent's track, so the value has to find its keys through the chore.
    chore.GetAgent(chore.FindOrAddAgent(kBlendChoreAgent))->AddResourceIndex(index);
    chore.GetResource(index)->mResLength = 3.0f;
    // A blend track in a chore without the key track makes no value.
    Chore bare;
    bare.mName = "bare.chore";
    bare.mLength = 3.0f;
    const int32_t bareIndex = bare.AddResource(
        Symbol("blend.blendcameraresource"), GetMetaClassDescription<BlendCameraResource>(), 0,
        Handle<BlendCameraResource>(ResourceAddress(Symbol("blend.blendcameraresource")),
                                    GetMetaClassDescription<BlendCameraResource>()));
    bare.GetAgent(bare.FindOrAddAgent(kBlendChoreAgent))->AddResourceIndex(bareIndex);
    PC* bareController = nullptr;
    // Played before the full chore so that the empty list proves the point; afterwards the single
    // entry can only belong to the full chore.
    ASSERT_NE(Play(StoreAndLoad(bare, "bare.chore"), &bareController), nullptr);
    EXPECT_TRUE(gMoverEntries.empty());

    PC* controller = nullptr;
    ASSERT_NE(Play(StoreAndLoad(chore, "blend.chore"), &controller), nullptr);
    ASSERT_EQ(gMoverEntries.size(), 1u);
    EXPECT_EQ(gMoverEntries[0].mpAgent.Get(), scenetest::Find(kBlendChoreAgent));
    controller->Play();
    Agent* blend = scenetest::Find(kBlendChoreAgent);
    // Runs by the controller's own time rather than by a count of steps, since the first frame
    // need not advance it. The margin of 1e-4 keeps a time rounded just below 1.5 from causing one
    // more step to 1.75.
    for (float t = 0.0f; t < 1.5f - 1e-4f;) {
        Step(0.25f);
        t = controller->GetTime();
    }
    ASSERT_NEAR(controller->GetTime(), 1.5f, 1e-4f);
    // At 1.5 the blend is halfway through its second, so the amount is 0.5 and the camera, moved
    // by RunMovers inside Step, stands at x = 5 between camA and camB.
    EXPECT_TRUE(NearSelectPosition(Agent::GetGlobalTransform(blend), 5.0f, 0.0f, 0.0f));
    CameraBlendState state;
    EXPECT_TRUE(state.Read(blend->mhRuntimeProps));
    EXPECT_EQ(state.mFromCamera, Symbol("camA"));
    EXPECT_EQ(state.mToCamera, Symbol("camB"));
    EXPECT_NEAR(state.mBlend, 0.5f, 1e-4f);
}
