// The listener update: small moves send nothing, a move beyond the jump
// distance glides over a quarter second, the player origin comes and goes;
// and the scene's listener and reverb interfaces answering the scene
// queries, with the studio-mode reverb snapshot played as a named event.
#include <gtest/gtest.h>

#include <vector>

#include "gameengine/animation/values/soundeventname.h"
#include "gameengine/meta/hosted/node.h"
#include "gameengine/scene/world/agents/agent.h"
#include "gameengine/scene/world/agents/agentmodules.h"
#include "gameengine/scene/world/cameras/camera.h"
#include "gameengine/scene/world/cameras/cameralayer.h"
#include "gameengine/sound/audiothread/audiomessages.h"
#include "gameengine/sound/system/soundinterfaces.h"
#include "gameengine/sound/system/soundlistener.h"
#include "gameengine/sound/system/soundsystemimpl.h"
#include "scene/scenetest.h"

namespace soundlistener_test {

using namespace SoundSystemInternal;
using namespace SoundSystemInternal::MainThread;
using Impl = SoundSystem::Implementation;

// Drives the listener update first with hand-made input, then through a real scene. The plain
// tests build input with At and pass it to ListenerState::Advance through Frame; the returned bool
// says whether there is something to send, and mOutput holds what. The scene tests set properties
// on interface agents and check the answers of the scene queries, the messages UpdateListener
// writes and the scheduler UpdateReverbSnapshot keeps. Both updates compare with what they kept
// from the call before, so the order of calls within a test matters.
ListenerInput At(const Vector3& position, float jump = 0.0f) {
    ListenerInput in;
    in.mbScene = true;
    in.mfJumpDistance = jump;
    in.mbListenerHasNode = true;
    in.mPosition = position;
    return in;
}

// One frame; the blend clock says a whole second passed (a step is at most 0.05 s).
bool Frame(ListenerState& state, const ListenerInput& in) {
    // The time comes from a callback that Advance asks. A whole second is far above the cap, so
    // each step of a glide is exactly 0.05 s.
    return state.Advance(in, [] { return 1.0f; });
}

}  // namespace soundlistener_test

using namespace soundlistener_test;

TEST(SoundListener, MovesBelowTheThresholdSendNothing) {
    // The threshold applies to the squared distance: 0.005 gives 0.000025 and stays silent, 0.02
    // gives 0.0004 and is sent. The upward row shows that height counts like the other axes.
    struct Case {
        const char* name;
        Vector3 to;
        bool sent;
    } cases[] = {
        {"0.005 (squared 0.000025)", {0.005f, 0.0f, 0.0f}, false},
        {"0.02", {0.02f, 0.0f, 0.0f}, true},
        {"0.02 upwards", {0.0f, 0.02f, 0.0f}, true},
    };
    for (const Case& c : cases) {
        // A new state for each row, since a move that was sent becomes the position the next one
        // is measured from.
        ListenerState state;
        EXPECT_FALSE(Frame(state, At({}))) << c.name << ": the start is where the listener stands";
        EXPECT_EQ(Frame(state, At(c.to)), c.sent) << c.name;
        if (c.sent) {
            // At leaves the jump distance at 0, which turns gliding off; it does not make every
            // move a jump.
            EXPECT_FLOAT_EQ(state.mOutput.mPosition.x, c.to.x)
                << c.name << ": no glide without a jump distance";
            EXPECT_FLOAT_EQ(state.mOutput.mPosition.y, c.to.y) << c.name;
        }
    }
    ListenerState state;
    EXPECT_FALSE(Frame(state, ListenerInput())) << "no scene, nothing to follow";
    ListenerInput turned = At({});
    turned.mOrientation = Quaternion(0.0f, 0.002f, 0.0f, 1.0f);
    EXPECT_TRUE(Frame(state, turned)) << "an orientation beyond 0.001 per component";
    // The comparison is with the orientation last sent: 0.0025 is only 0.0005 away from 0.002 and
    // stays silent, though measured from the start it would be beyond 0.001.
    turned.mOrientation.y = 0.0025f;
    EXPECT_FALSE(Frame(state, turned));
}

TEST(SoundListener, AJumpBeyondTheDistanceGlidesForAQuarterSecond) {
    ListenerState state;
    EXPECT_TRUE(Frame(state, At({3.0f, 0.0f, 0.0f}, 5.0f))) << "3 is within the jump distance 5";
    EXPECT_FLOAT_EQ(state.mOutput.mPosition.x, 3.0f);
    EXPECT_FLOAT_EQ(state.mfBlendLeft, 0.0f);

    // From 3 to 13 is a move of 10, beyond the jump distance of 5, so a glide starts. The same
    // input is then repeated: the glide must keep its starting point of 3 and not treat each frame
    // as a new jump.
    const ListenerInput far = At({13.0f, 0.0f, 0.0f}, 5.0f);
    std::vector<float> xs;
    // Eight frames are more than the five a glide of 0.25 s needs, so the surplus shows that
    // sending stops. Only frames that report a change are collected.
    for (int i = 0; i < 8; ++i)
        if (Frame(state, far)) xs.push_back(state.mOutput.mPosition.x);
    // Steps of 0.05 s: k = 0.2, 0.4, ... 1.0 of the way from 3 to 13 (the
    // time left may keep a rounding crumb for one more step at the target).
    ASSERT_GE(xs.size(), 5u) << "sent every frame of the blend";
    ASSERT_LE(xs.size(), 6u) << "then nothing";
    // The expected positions are 5, 7, 9, 11 and 13; the first frame of the jump already takes a
    // step.
    for (size_t i = 0; i < 5; ++i)
        EXPECT_NEAR(xs[i], 3.0f + 2.0f * float(i + 1), 1e-4f) << "step " << i;
    EXPECT_NEAR(xs.back(), 13.0f, 1e-4f);
    EXPECT_FLOAT_EQ(state.mfBlendLeft, 0.0f);

    // The counter shows that the clock is asked exactly once for the frame. The move of 17 starts
    // a new glide, and 0.01 s leaves 0.24 of its 0.25 s, so k = 1 - 4 * 0.24 = 0.04 and x = 13 +
    // 0.68 = 13.68.
    int steps = 0;
    state.Advance(At({30.0f, 0.0f, 0.0f}, 5.0f), [&] {
        ++steps;
        return 0.01f;
    });
    EXPECT_EQ(steps, 1);
    EXPECT_NEAR(state.mOutput.mPosition.x, 13.0f + 17.0f * (1.0f - 4.0f * 0.24f), 1e-4f)
        << "a short frame advances the blend by its own time";
}

TEST(SoundListener, ThePlayerOriginComesAndGoes) {
    ListenerState state;
    // No agent lives at this address, so Advance must not look through the pointer; whether there
    // is a node, and where it stands, come as separate fields of the input.
    Agent* const someone = reinterpret_cast<Agent*>(uintptr_t(0x1000));
    ListenerInput in = At({});
    in.mpOrigin = someone;
    in.mbOriginHasNode = true;
    in.mOrigin = {0.0f, 0.0f, 4.0f};
    // The listener itself stays at its start, so the origin alone is what makes this frame report
    // a change.
    EXPECT_TRUE(Frame(state, in));
    EXPECT_TRUE(state.mOutput.mbOriginEnabled);
    EXPECT_FLOAT_EQ(state.mOutput.mOrigin.z, 4.0f);
    EXPECT_FALSE(Frame(state, in));
    in.mpOrigin = nullptr;
    in.mbOriginHasNode = false;
    // Losing the origin is a change of its own and has to be sent, or the receiver would go on
    // using it.
    EXPECT_TRUE(Frame(state, in));
    EXPECT_FALSE(state.mOutput.mbOriginEnabled);
    EXPECT_FLOAT_EQ(state.mOutput.mOrigin.z, 4.0f) << "the last origin stays while it is off";
}

namespace soundlistener_test {

const char* const kListenerModule = "module_sound_listener_interface.prop";
const char* const kReverbModule = "module_sound_reverb_interface.prop";
const char* const kListenerClass = "class_listener_iface.prop";
const char* const kReverbClass = "class_reverb_iface.prop";
const char* const kCameraClass = "class_audio_camera.prop";
// These keys are built straight from their 64-bit values. They have to equal the keys the
// interfaces look up; otherwise the tests would write properties that no query reads.
constexpr Symbol kListenerName = Symbol(uint64_t(0xF9F63D1837F89571ull));
constexpr Symbol kOriginName = Symbol(uint64_t(0xEFB56C4C46135577ull));
constexpr Symbol kJump = Symbol(uint64_t(0xD2CE4D7BC971E3F2ull));
constexpr Symbol kSnapshot = Symbol(uint64_t(0x86BF20710611148Bull));
constexpr Symbol kLevel = Symbol(uint64_t(0x30D9EAC9DE332413ull));

// What one update sent. The message in last means something only when count is above zero.
struct SentListener {
    int count = 0;
    SetListenerAttributesMsg last;
};

}  // namespace soundlistener_test

// Builds a scene with two plain agents, a camera and the two interface agents, and runs the
// updates on an implementation and a queue of its own. SetUp works in layers: module sets, class
// sets that have them as parents, setup routines, the stored scene, the scene queries, and last
// the running scene, which relies on all of these.
class SoundListenerScene : public SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        // The modules hold the defaults that each test starts from: no listener name, no origin
        // name, a jump distance of 0, no snapshot and a level of 1.
        PropertySet listenerModule;
        listenerModule.SetKeyValue(kListenerName, String());
        listenerModule.SetKeyValue(kOriginName, String());
        listenerModule.SetKeyValue(kJump, 0.0f);
        StoreSet(kListenerModule, listenerModule);
        PropertySet reverbModule;
        reverbModule.SetKeyValue(kSnapshot, SoundEventName<1>());
        reverbModule.SetKeyValue(kLevel, 1.0f);
        StoreSet(kReverbModule, reverbModule);
        PropertySet listenerClass;
        listenerClass.AddParent(scripttest::NamedSet(kListenerModule));
        StoreSet(kListenerClass, listenerClass);
        PropertySet reverbClass;
        reverbClass.AddParent(scripttest::NamedSet(kReverbModule));
        StoreSet(kReverbClass, reverbClass);
        // Writes the camera's module set into the test's location, where the camera class below
        // finds it as its parent.
        Camera::WriteDefaultFile(location.get());
        // The routines are registered before AddNow brings the agents to life, because the agents
        // get their camera and interface objects through them.
        AgentModules::SetSetupRoutine("Camera", &Camera::SetupAgentModule);
        // The interface agents carry their modules, whose fields the lookups read.
        AgentModules::SetSetupRoutine("SoundListenerInterface", &SoundListenerInterface::SetupAgent);
        AgentModules::SetSetupRoutine("SoundReverbInterface", &SoundReverbInterface::SetupAgent);
        PropertySet cameraClass;
        cameraClass.AddParent(scripttest::NamedSet(Camera::kModuleFile));
        StoreSet(kCameraClass, cameraClass);
        // The agents "ear" and "origin" have no class; they matter only once a test names them in
        // the listener interface.
        auto scene = MakeScene("audio.scene", {"ear", "origin"});
        scene->AddAgentInfo(String("cam"), scripttest::NamedSet(kCameraClass));
        scene->AddAgentInfo(String("listenerIface"), scripttest::NamedSet(kListenerClass));
        scene->AddAgentInfo(String("reverbIface"), scripttest::NamedSet(kReverbClass));
        StoreScene(*scene);
        SceneCameras::Install();
        InstallSceneQueries();
        audio = AddNow("audio.scene");
        ASSERT_NE(audio, nullptr);
    }
    // Undoes the setup from the outside in: the queries go first so that nothing asks the
    // interfaces any more, and the implementation goes while the scene it was updated with still
    // stands.
    void TearDown() override {
        RemoveSceneQueries();
        AgentModules::SetSetupRoutine("SoundListenerInterface", nullptr);
        AgentModules::SetSetupRoutine("SoundReverbInterface", nullptr);
        impl.reset();
        SceneCameras::Shutdown();
        SceneTest::TearDown();
    }

    // The name has to be that of an agent in the running scene, as the result of the search is
    // used without a check.
    static PropertySet* Props(const char* agent) { return scenetest::Find(agent)->mhAgentProps.GetObject(); }
    // A key of the agent's, its callbacks run as a frame runs them.
    template <class T>
    static void Set(const char* agent, Symbol key, const T& value) {
        Props(agent)->SetKeyValue(key, value);
        // Without this, callbacks on the key would still be waiting when the test makes its next
        // query.
        PropertySet::FlushPendingCallbacks();
    }
    static void Place(const char* agent, const Vector3& position) {
        Transform t;
        t.mTrans = position;
        scenetest::Find(agent)->GetNode()->SetLocalTransform(t);
    }
    // Runs one listener update and reads back what it wrote. Clearing before and after limits the
    // count to this call, and a message of any other kind fails the test.
    SentListener Update() {
        AudioMessageBuffer* buffer = queue.GetWriteBuffer();
        buffer->Clear();
        impl->UpdateListener(buffer, audio);
        SentListener sent;
        Symbol key;
        const uint8_t* cursor = nullptr;
        while (AudioMessageQueue::ForEach(buffer, &key, &cursor)) {
            EXPECT_EQ(key, AudioMessageKey::kSetListenerAttributes);
            sent.last = ReadPayload<SetListenerAttributesMsg>(cursor);
            ++sent.count;
        }
        buffer->Clear();
        return sent;
    }

    Scene* audio = nullptr;
    AudioMessageQueue queue{4096, false};
    // Made on a null argument, with no sound system created by the fixture; UpdateListener takes
    // its buffer as an argument, so its messages land in the queue above.
    std::unique_ptr<Impl> impl = std::make_unique<Impl>(nullptr);
};

TEST_F(SoundListenerScene, TheListenerInterfaceNamesTheListenerAndTheOrigin) {
    EXPECT_EQ(FindListenerInterfaceAgent(audio), scenetest::Find("listenerIface"));
    EXPECT_EQ(FindReverbInterfaceAgent(audio), scenetest::Find("reverbIface"));
    EXPECT_EQ(FindListenerInterfaceAgent(nullptr), nullptr);
    // The interface agent is already there, but its names are empty, and an empty name must not
    // pick an agent.
    EXPECT_EQ(SceneCameras::GetListenerAgent(audio), nullptr) << "no camera and no names yet";
    Set("listenerIface", kListenerName, String("ear"));
    Set("listenerIface", kOriginName, String("origin"));
    Set("listenerIface", kJump, 5.0f);
    EXPECT_EQ(SceneCameras::GetListenerAgent(audio), scenetest::Find("ear"));
    EXPECT_EQ(SceneCameras::GetPlayerOriginAgent(audio), scenetest::Find("origin"));
    EXPECT_FLOAT_EQ(GetListenerJumpDistance(audio), 5.0f);

    // The move from the start is the square root of 1 + 4 + 9, about 3.74, and so below the jump
    // distance of 5 set above: the full position arrives in a single message.
    Place("ear", {1.0f, 2.0f, 3.0f});
    Place("origin", {0.0f, 0.0f, 2.0f});
    SentListener sent = Update();
    ASSERT_EQ(sent.count, 1);
    EXPECT_FLOAT_EQ(sent.last.mPosition.y, 2.0f) << "within the jump distance: no glide";
    EXPECT_EQ(sent.last.mbPlayerOrigin, 1);
    EXPECT_FLOAT_EQ(sent.last.mPlayerOrigin.z, 2.0f);
    EXPECT_EQ(Update().count, 0) << "nothing moved";
    // A step of 0.02 is just enough to be sent, as in the threshold test, but here it passes
    // through the agent's node and the message queue.
    Place("ear", {1.02f, 2.0f, 3.0f});
    EXPECT_EQ(Update().count, 1);
}

// The active camera's reverb overrides win over the scene's: its event
// snapshot over the reverb interface's, its reverb definition (when it
// loads) over the scene's "Scene Audio: Reverb Definition".
TEST_F(SoundListenerScene, TheActiveCamerasReverbOverridesPickTheCamerasReverb) {
    Agent* cam = scenetest::Find("cam");
    Camera* camera = cam && cam->GetNode() ? cam->GetNode()->GetObjData<Camera>(Symbol(), false) : nullptr;
    ASSERT_NE(camera, nullptr);
    SoundEventName<1> hall, cave;
    // Guid and display name differ between the two, so the checks can tell whether the override
    // replaces both or only one.
    hall.mEventGuid = Symbol("{hall-guid}");
    hall.mEventDisplayName = Symbol("snapshot:/Hall");
    cave.mEventGuid = Symbol("{cave-guid}");
    cave.mEventDisplayName = Symbol("snapshot:/Cave");
    Set("reverbIface", kSnapshot, hall);
    PropertySet* own = Props("cam");
    // Set while the camera is not active yet: an override counts only once its camera is the
    // active one.
    own->SetKeyValue(Camera::kAudioReverbEventSnapshotOverrideKey, cave);
    SoundEventNameBase name;
    audio->GetReverbDefinition(name);
    EXPECT_EQ(name.mEventGuid, hall.mEventGuid) << "not the active camera yet";
    SceneCameras::PushCamera(audio, camera);
    ASSERT_EQ(SceneCameras::GetActiveCamera(audio), camera);
    audio->GetReverbDefinition(name);
    EXPECT_EQ(name.mEventGuid, cave.mEventGuid);
    EXPECT_EQ(name.mEventDisplayName, cave.mEventDisplayName);
    // Written without a flush, so the query has to read the property as it stands now. The name
    // still holds the cave from the query before, which shows that the call overwrites it.
    own->SetKeyValue(Camera::kAudioReverbEventSnapshotOverrideKey, SoundEventName<1>());
    audio->GetReverbDefinition(name);
    EXPECT_EQ(name.mEventGuid, hall.mEventGuid) << "an empty override gives way";

    // The definition handle: the camera's only while it loads.
    PropertySet sceneReverb, cameraReverb;
    // The sets are empty because only their names and the fact that they load matter here.
    StoreSet("scene_reverb.prop", sceneReverb);
    StoreSet("camera_reverb.prop", cameraReverb);
    audio->mSettings.mhReverbDefinition = scripttest::NamedSet("scene_reverb.prop");
    camera->SetAudioReverbOverride(scripttest::NamedSet("camera_reverb.prop"));
    EXPECT_EQ(SceneCameras::GetReverbDefinitionHandle(audio).GetObjectName(), Symbol("camera_reverb.prop"));
    // This handle has a name but nothing stored behind it. Going by the name alone would leave the
    // scene without a reverb, so the lookup must fall back to the scene's own definition.
    camera->SetAudioReverbOverride(scripttest::NamedSet("no_such_reverb.prop"));
    EXPECT_EQ(SceneCameras::GetReverbDefinitionHandle(audio).GetObjectName(), Symbol("scene_reverb.prop"));
    // Takes the camera off again before the fixture closes the scene it belongs to.
    SceneCameras::PopCamera(audio, camera);
}

TEST_F(SoundListenerScene, TheReverbInterfaceGivesTheSnapshotPlayedAsANamedEvent) {
    SoundEventNameBase name;
    audio->GetReverbDefinition(name);
    EXPECT_TRUE(name.mEventGuid.IsEmpty());
    // With an empty guid the update must start nothing; -1 is the id that stands for no snapshot.
    impl->UpdateReverbSnapshot(audio);
    EXPECT_EQ(impl->mReverbSnapshotId, -1) << "no name, no snapshot";

    SoundEventName<1> hall;
    hall.mEventGuid = Symbol("{hall-guid}");
    hall.mEventDisplayName = Symbol("snapshot:/Hall");
    Set("reverbIface", kSnapshot, hall);
    Set("reverbIface", kLevel, 0.5f);
    audio->GetReverbDefinition(name);
    EXPECT_EQ(name.mEventGuid, hall.mEventGuid);
    EXPECT_EQ(name.mEventDisplayName, hall.mEventDisplayName);

    impl->UpdateReverbSnapshot(audio);
    // The id is kept to show later that a change of level does not start the snapshot anew.
    const int32_t first = impl->mReverbSnapshotId;
    PlaybackScheduler* scheduler = impl->FindScheduler(first);
    ASSERT_NE(scheduler, nullptr);
    ASSERT_NE(scheduler->mpInstance.get(), nullptr);
    const SoundSystem::PlayRequest& request = scheduler->mpInstance->mRequest;
    EXPECT_EQ(request.mAsset.mKind, HandleAndSoundEventName::eNamedEvent);
    EXPECT_EQ(request.mAsset.mEventName.mEventGuid, hall.mEventGuid);
    EXPECT_FLOAT_EQ(request.mfBaseVolume, 0.5f);
    EXPECT_TRUE(request.mbDirectMode);
    EXPECT_TRUE(request.mbNoChannelHolder);

    // Only the level changes. The update has to write it into the request of the running instance,
    // since a restart would give a new id.
    Set("reverbIface", kLevel, 0.25f);
    impl->UpdateReverbSnapshot(audio);
    EXPECT_EQ(impl->mReverbSnapshotId, first) << "the same name keeps its scheduler";
    EXPECT_FLOAT_EQ(scheduler->mpInstance->mRequest.mfBaseVolume, 0.25f) << "the level follows";

    // An emptied name ends the snapshot: the id goes back to -1 and the scheduler drops its
    // instance. The scheduler object itself is still read afterwards, so it has to outlive the
    // instance.
    Set("reverbIface", kSnapshot, SoundEventName<1>());
    impl->UpdateReverbSnapshot(audio);
    EXPECT_EQ(impl->mReverbSnapshotId, -1);
    EXPECT_EQ(scheduler->mpInstance.get(), nullptr) << "the old snapshot is let go";
}
