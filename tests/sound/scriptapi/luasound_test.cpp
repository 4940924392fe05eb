// The sound script functions from Lua over the stepped sound system: the
// resource, voice and scene plays with their volume, fade-in, voice flag,
// scene and sound data flag; the waiting forms; the controller functions;
// event lookups; the property GUID query; the version text; and the
// fire-and-forget events through their seam.
#include <gtest/gtest.h>

#include <lua.h>

#include <optional>
#include <string>
#include <vector>

#include "gameengine/animation/mixer/playbackcontroller.h"
#include "gameengine/animation/values/soundeventname.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/scene/world/agents/agent.h"
#include "gameengine/script/runtime/functions/scriptcall.h"
#include "gameengine/script/runtime/scriptmanager.h"
#include "gameengine/sound/scriptapi/luasound.h"
#include "gameengine/sound/resources/sounddata.h"
#include "gameengine/sound/system/soundplay.h"
#include "gameengine/sound/system/soundsystem.h"
#include "gameengine/sound/system/soundsystemimpl.h"
#include "platform/audio/audiotestutil.h"
#include "scene/scenetest.h"
#include "sound/soundsystemfixture.h"

namespace luasound_test {

using PC = PlaybackController;
using Strings = std::vector<std::string>;
using SoundSystemInternal::MainThread::SoundInstance;
using SoundSystemInternal::MainThread::PlaybackScheduler;

// What one call through the fire-and-forget seam received. The parameter is optional, so a call
// that passed no parameter is told apart from one that passed an empty name.
struct FireCall {
    float volume;
    std::string path;
    std::optional<std::string> parameter;
    float value;
};
// RecordFire is a plain function with no object to keep its record in, so the record lives here.
// SetUp empties it, so no test sees the calls of the one before.
std::vector<FireCall> gFireCalls;
// What RecordFire answers. A test may turn it to false to follow the answer back into the script;
// SetUp turns it back to true.
bool gFireAnswer = true;

// Stands in for the event player. It copies both texts, so a record stays readable after the
// script's strings are gone, and turns a null parameter into nullopt rather than reading through
// it.
bool RecordFire(float volume, const String& path, const String* parameter, float value) {
    gFireCalls.push_back({volume, path.c_str(),
                          parameter ? std::optional<std::string>(parameter->c_str()) : std::nullopt, value});
    return gFireAnswer;
}

// Runs each test on a fresh script state and a fresh sound system. The script calls go in through
// Run, and the tests then look at the controller, the scheduler's instance or the sound data
// behind it, because much of what a play sets cannot be read back from Lua.
class LuaSoundTest : public SceneTest, protected soundtest::SteppedSoundSystem {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        soundtest::InstallClock();
        Choose();
        // kRate * 4 samples of one constant level. The plays are examined while they are still
        // running, and one test seeks to 2, so the sound must not be so short that it ends by
        // itself.
        WriteFile("tone.wav", audiotest::MakeWav(audiotest::Constant(0.5f, soundtest::kRate * 4)));
        // The functions are bound before the state publishes the names.
        LuaSound::BindScriptFunctions();
        // The state is shut down and made again, because a state made before the binding would
        // lack the sound functions.
        ScriptManager::Shutdown();
        ScriptManager::StateInitialize(false, false);
        // Taken again after the restart: a pointer from before the shutdown would name a closed
        // state.
        L = ScriptManager::GetState();
        ASSERT_NE(L, nullptr);
        SoundSystem::Create();
        ASSERT_TRUE(SoundSystem::IsCreated());
        gFireCalls.clear();
        gFireAnswer = true;
    }
    void TearDown() override {
        // Services set by a test are kept outside the fixture object and would reach the next
        // test, so a default-built set replaces them first. The clock is removed after the sound
        // system is released and before the scene base is torn down.
        LuaSound::SetServices(LuaSound::Services());
        Release();
        soundtest::RemoveClock();
        SceneTest::TearDown();
    }

    // The controller the call returns (null for nil).
    PC* Controller(const std::string& call) {
        // The result goes into the global "played", because Run hands back only text and the
        // controller itself is needed. Later script lines of the same test can use "played" too,
        // until the next call of this method overwrites it. The assignment returns nothing, hence
        // the empty list.
        EXPECT_EQ(Run("played = " + call), Strings{});
        lua_getglobal(L, "played");
        PC* controller = LuaGetPlaybackController(L, -1);
        // Pops the value that lua_getglobal pushed, so the stack is as high as before.
        lua_pop(L, 1);
        return controller;
    }
    // The call's controller, checked for playing in the scene with the
    // contribution and fade it should start with; null (a failure) without one.
    PC* ExpectPlay(const std::string& call, float contribution, bool fading, Scene* scene) {
        PC* controller = Controller(call);
        if (!controller) {
            // ASSERT_NE cannot be used here: it leaves with a plain return, which does not compile
            // in a function that returns a pointer.
            ADD_FAILURE() << "no controller";
            return nullptr;
        }
        EXPECT_TRUE(controller->IsPlaying());
        // A controller made for something other than a sound has no channel, so a non-negative id
        // shows that the play reached the sound system.
        EXPECT_GE(SoundSystem::GetChannelId(controller), 0);
        EXPECT_FLOAT_EQ(controller->GetContribution(), contribution);
        // A play with a fade starts at contribution 0 with this flag set; one without starts at
        // its full volume with the flag clear. The two are checked together, since a volume of 0
        // alone looks the same as the start of a fade.
        EXPECT_EQ(controller->TestFlags(PC::eFadingIn), fading);
        EXPECT_EQ(controller->GetScene(), scene);
        return controller;
    }
    static SoundInstance* Instance(PC* controller) {
        // Goes from controller to channel id to scheduler, and is null when no scheduler has that
        // id. The scheduler keeps ownership of the instance, so the pointer is not to be held
        // across a frame that may end the channel.
        PlaybackScheduler* scheduler = System().FindScheduler(SoundSystem::GetChannelId(controller));
        return scheduler ? scheduler->mpInstance.get() : nullptr;
    }
    static SoundData* Tone() {
        // The handle is gone when this returns and the caller gets a bare pointer. The tests
        // therefore use it at once and ask again after each script call.
        Handle<SoundData> sound(ResourceAddress(Symbol("tone.wav")), GetMetaClassDescription<SoundData>());
        return sound.GetObject();
    }
};

TEST_F(LuaSoundTest, ResourcePlaysTakeVolumeFadeInAndVoiceFlagFromTheirArguments) {
    struct Case {
        const char* call;
        float contribution;
        bool fading;
        // What must be left of the controller's flags after masking with 0x2000: either 0 or
        // 0x2000 itself.
        uint32_t voiceFlag;
    };
    // The volume is read as Lua converts numbers: 'loud' becomes 0 and plays silently, while '0.5'
    // becomes 0.5. A volume of 2.0 ends as a contribution of 1. A fade of 0.5 starts the play at
    // 0, and a negative fade counts as none. The name also works without its extension.
    const Case cases[] = {
        {"AudioPlay('tone.wav')", 1.0f, false, 0},
        {"AudioPlay('tone')", 1.0f, false, 0},
        {"AudioPlay('tone.wav', 0.25)", 0.25f, false, 0},
        {"AudioPlay('tone.wav', 2.0)", 1.0f, false, 0},
        {"AudioPlay('tone.wav', 'loud')", 0.0f, false, 0},
        {"AudioPlay('tone.wav', '0.5')", 0.5f, false, 0},
        {"AudioPlay('tone.wav', 1, 0.5)", 0.0f, true, 0},
        {"AudioPlay('tone.wav', 1, -1)", 1.0f, false, 0},
        {"VoicePlay('tone.wav')", 1.0f, false, 0},
        {"VoicePlay('tone.wav', 0.5, true)", 0.5f, false, 0x2000},
        {"VoicePlay('tone.wav', 1, false)", 1.0f, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        // These functions were given no scene, so the controller must have none; SoundPlay differs
        // and falls back to the bottom scene.
        PC* controller = ExpectPlay(c.call, c.contribution, c.fading, nullptr);
        // The next line reads through the pointer, so the test has to stop here without one.
        ASSERT_NE(controller, nullptr);
        EXPECT_EQ(controller->GetFlags() & 0x2000u, c.voiceFlag);
    }
}

// Nil and no result look alike in a script that ignores them, so the number of results is checked
// as well as the value. A missing name and a number as the name are treated like a resource that
// cannot be found.
TEST_F(LuaSoundTest, PlaysOfAResourceThatDoesNotLoadGiveNilOrNothing) {
    const struct {
        const char* call;
        const char* result;
    } cases[] = {
        {"AudioPlay('missing.wav')", "nil"},
        {"VoicePlay('missing.wav', 1, true)", "nil"},
        {"SoundPlay('missing.wav')", "nil"},
        {"AudioPlay()", "nil"},
        {"SoundPlay(12)", "nil"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        // The call stands in the chunk twice. The first is only counted and must give "1"; the
        // second is last in the list, where Lua keeps all its results, so an extra one would
        // lengthen the list and fail the comparison.
        EXPECT_EQ(Run(std::string("return select('#', ") + c.call + "), " + c.call), (Strings{"1", c.result}));
    }
    // The sound exists here, so the count of 0 belongs to the function itself and not to a failed
    // load.
    EXPECT_EQ(Run("return select('#', SoundPlayNoReturn('tone.wav'))"), Strings{"0"});
    // A plain wav is no voice resource and has length 0, the same answer as for no argument.
    EXPECT_EQ(Run("return GetVoiceLength('tone.wav'), GetVoiceLength()"), (Strings{"0", "0"}));
}

TEST_F(LuaSoundTest, SoundPlayReadsOnlyNumbersAndPlaysInTheGivenOrBottomScene) {
    StoreScene("room.scene", {"lamp"});
    StoreScene("attic.scene", {});
    Scene* room = AddNow("room.scene");
    Scene* attic = AddNow("attic.scene");
    ASSERT_TRUE(room && attic);
    Scene* bottom = Scene::GetBottomScene();
    ASSERT_NE(bottom, nullptr);
    // Which of the two scenes is at the bottom is not assumed. The row that names a scene takes
    // the one that is not, as it would otherwise pass even if the name were ignored.
    Scene* other = bottom == room ? attic : room;
    const std::string otherName = other->GetName().c_str();
    struct Case {
        std::string call;
        float contribution;
        bool fading;
        Scene* scene;
    };
    // Unlike AudioPlay, a text in place of a number counts as left out: 'loud' leaves the volume
    // at 1 instead of making it 0, and 'slow' gives no fade. A scene name that is not found falls
    // back to the bottom scene, as nil does.
    const Case cases[] = {
        {"SoundPlay('tone.wav')", 1.0f, false, bottom},
        {"SoundPlay('tone.wav', 'loud')", 1.0f, false, bottom},
        {"SoundPlay('tone.wav', 0.5, 'slow')", 0.5f, false, bottom},
        {"SoundPlay('tone.wav', 1, 2)", 0.0f, true, bottom},
        {"SoundPlay('tone.wav', 1, 0, '" + otherName + "')", 1.0f, false, other},
        {"SoundPlay('tone.wav', 1, 0, 'nowhere.scene')", 1.0f, false, bottom},
        {"SoundPlay('tone.wav', 1, 0, nil, false, 'music')", 1.0f, false, bottom},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        ExpectPlay(c.call, c.contribution, c.fading, c.scene);
    }
    // The controller does not show its bus, so the play is made once more and the bus is read from
    // the request kept in the channel's instance.
    PC* onBus = Controller("SoundPlay('tone.wav', 1, 0, nil, false, 'music')");
    ASSERT_NE(Instance(onBus), nullptr);
    EXPECT_EQ(Instance(onBus)->mRequest.mBus, Symbol("music"));
}

// The flag belongs to the sound data, which the plays of one resource share, and not to the single
// play. A later play therefore changes what an earlier one wrote.
TEST_F(LuaSoundTest, EverySoundPlayWritesItsFifthArgumentIntoTheSoundDataFlag) {
    ASSERT_NE(Tone(), nullptr);
    EXPECT_EQ(Run("SoundPlay('tone.wav', 1, 0, nil, true)"), Strings{});
    EXPECT_TRUE(Tone()->mbStream);
    // Leaving the fifth argument out writes false; it does not keep the true from the play before.
    // The form without a result writes the flag too.
    EXPECT_EQ(Run("SoundPlayNoReturn('tone.wav')"), Strings{});
    EXPECT_FALSE(Tone()->mbStream);
}

// A waiting form gives no results, whether it waited or not. What differs is when the script goes
// on: with a controller only after that has ended, without one straight away.
TEST_F(LuaSoundTest, WaitingFormsYieldOnTheirControllerAndReturnAtOnceWithoutOne) {
    const struct {
        const char* call;
        bool waits;
    } cases[] = {
        {"AudioPlayAndWait('tone.wav')", true},
        {"VoicePlayAndWait('tone.wav', 1, true)", true},
        {"SoundPlayAndWait('tone.wav')", true},
        {"AudioPlayAndWait('missing.wav')", false},
        {"SoundPlayAndWait('missing.wav')", false},
        {"SoundPlayEventByNameAndWait('event:/Nothing')", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        // Clears what the row before left, or a stale "done" would make a waiting call look
        // finished.
        EXPECT_EQ(Run("done = nil; results = nil"), Strings{});
        // Both globals are assigned after the call has come back. While the script waits inside
        // the call, "results" and "done" are therefore both still nil.
        ScriptManager::RunString(String((std::string("results = select('#', ") + c.call + "); done = true").c_str()),
                                 false);
        SceneFrame();
        const Strings early = c.waits ? Strings{"nil", "nil"} : Strings{"true", "0"};
        EXPECT_EQ(Run("return done, results"), early);
        // Ends the controller the script waits on, so that the next frame can resume it. For the
        // rows that did not wait this changes nothing, and the final check is the same for all.
        PC::KillAll();
        SceneFrame();
        EXPECT_EQ(Run("return done, results"), (Strings{"true", "0"}));
    }
    // Outside a script thread nothing waits.
    EXPECT_EQ(Run("return select('#', AudioPlayAndWait('tone.wav'))"), Strings{"0"});
}

TEST_F(LuaSoundTest, ControllerFunctionsReachThePlayingChannelAndIgnoreOtherControllers) {
    PC* controller = Controller("AudioPlay('tone.wav')");
    // Instance is looked up anew for each check below; this first one stops the test before a null
    // would be read.
    ASSERT_NE(Instance(controller), nullptr);
    EXPECT_EQ(Run("SoundSetPitch(played, 1.5); SoundRawSetTime(played, 2)"), Strings{});
    EXPECT_FLOAT_EQ(Instance(controller)->mfPitch, 1.5f);
    EXPECT_FLOAT_EQ(Instance(controller)->mfRequestedPosition, 2.0f);
    // Without an audio-thread answer the raw time is 0.
    EXPECT_EQ(Run("SoundRawAdjustTime(played, 0.5); return SoundGetRawTime(played)"), Strings{"0"});
    // The adjustment counts from the raw time and not from the last requested position: 0 + 0.5
    // gives 0.5, although 2 had just been requested.
    EXPECT_FLOAT_EQ(Instance(controller)->mfRequestedPosition, 0.5f);

    // Only the raw time is replaced; the other services stay at their defaults.
    LuaSound::Services services;
    services.mpGetChannelRawTime = [](int32_t) { return 1.25f; };
    LuaSound::SetServices(services);
    EXPECT_EQ(Run("SoundRawAdjustTime(played, 0.5); return SoundGetRawTime(played)"), Strings{"1.25"});
    // Again raw time plus adjustment: 1.25 + 0.5 = 1.75.
    EXPECT_FLOAT_EQ(Instance(controller)->mfRequestedPosition, 1.75f);

    // A controller that plays no channel, and arguments that name none.
    Ptr<PC> plain(new PC());
    ScriptManager::PushValue(L, plain.get(), GetMetaClassDescription<PC>());
    lua_setglobal(L, "plain");
    EXPECT_EQ(Run("SoundSetPitch(plain, 3); SoundRawSetTime(plain, 4); SoundStopWithCoda(plain);"
                  "return SoundGetRawTime(plain), SoundGetRawTime(), SoundGetRawTime('x')"),
              (Strings{"0", "0", "0"}));
    // The pitch of 3 was meant for the other controller and must not have reached the channel that
    // is playing, which keeps its 1.5.
    EXPECT_FLOAT_EQ(Instance(controller)->mfPitch, 1.5f);

    // The id is taken before the stop, because the controller may no longer lead to its channel
    // once the frame has ended it.
    const int32_t id = SoundSystem::GetChannelId(controller);
    EXPECT_EQ(Run("SoundStopWithCoda(played)"), Strings{});
    SteppedSoundSystem::Frame(0.05f);
    EXPECT_FALSE(SoundSystem::IsChannelAlive(id));
}

TEST_F(LuaSoundTest, EventPlaysTakeTheGuidsEventInTheBottomSceneAndNamesWithoutAGuidGiveNil) {
    // An unknown name gives exactly one nil, with or without a volume behind it. No scene is open
    // yet at this point.
    EXPECT_EQ(Run("return select('#', SoundPlayEventByName('event:/Nothing')), SoundPlayEventByName('x', 1)"),
              (Strings{"1", "nil"}));
    StoreScene("room.scene", {});
    Scene* room = AddNow("room.scene");
    ASSERT_NE(room, nullptr);
    // The optional arguments follow the rules of SoundPlay: texts in place of volume and fade are
    // ignored, a fade starts at 0, and an unknown scene name means the bottom scene. That is
    // "room", the only scene this test adds.
    const struct {
        const char* call;
        float contribution;
        bool fading;
    } cases[] = {
        {"SoundPlayEventByGuid('{0a1b2c3d-0000-1111-2222-333344445555}')", 1.0f, false},
        {"SoundPlayEventByGuid('{0a1b2c3d-0000-1111-2222-333344445555}', 0.5, 1)", 0.0f, true},
        {"SoundPlayEventByGuid('{0a1b2c3d-0000-1111-2222-333344445555}', 'loud', 'slow', 'nowhere.scene')", 1.0f,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        PC* controller = ExpectPlay(c.call, c.contribution, c.fading, room);
        ASSERT_NE(controller, nullptr);
        ASSERT_NE(Instance(controller), nullptr);
        // A controller alone would not show that an event was asked for. The request must carry
        // the event kind and the GUID text, braces included, as the name of its asset.
        EXPECT_EQ(Instance(controller)->mRequest.mAsset.mKind, HandleAndSoundEventName::eEvent);
        EXPECT_EQ(Instance(controller)->mRequest.mAsset.mHandle.GetObjectName(),
                  Symbol("{0a1b2c3d-0000-1111-2222-333344445555}"));
    }
}

// The rows cover a key in the set itself, a key found through a parent, an event name without a
// GUID, a key of another type, an absent key, a missing set and no arguments. Only the first two
// give a symbol; the rest give nil.
TEST_F(LuaSoundTest, GuidFromPropertyAnswersOnlyKeysHoldingEventNames) {
    SoundEventName<0> name;
    name.mEventGuid = Symbol("{0a1b2c3d-0000-1111-2222-333344445555}");
    SoundEventNameBase empty;
    PropertySet parent;
    parent.SetKeyValue(Symbol("inherited"), name);
    // The parent is stored before the other set refers to it by name, so the name can be resolved
    // when "inherited" is looked up.
    StoreSet("parent.prop", parent);
    PropertySet set;
    set.AddParent(scripttest::NamedSet("parent.prop"));
    set.SetKeyValue(Symbol("music"), name);
    set.SetKeyValue(Symbol("unset"), empty);
    set.SetKeyValue(Symbol("volume"), 0.5f);
    StoreSet("guids.prop", set);
    const Symbol guid("{0a1b2c3d-0000-1111-2222-333344445555}");
    const struct {
        const char* call;
        Symbol result;  // empty: nil
    } cases[] = {
        {"SoundGetGuidFromProperty('guids.prop', 'music')", guid},
        {"SoundGetGuidFromProperty('guids', 'inherited')", guid},
        {"SoundGetGuidFromProperty('guids.prop', 'unset')", Symbol()},
        {"SoundGetGuidFromProperty('guids.prop', 'volume')", Symbol()},
        {"SoundGetGuidFromProperty('guids.prop', 'absent')", Symbol()},
        {"SoundGetGuidFromProperty('missing.prop', 'music')", Symbol()},
        {"SoundGetGuidFromProperty()", Symbol()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        // The answer is a symbol and not a text, so it is left in a global and examined on the Lua
        // stack.
        EXPECT_EQ(Run(std::string("guid = ") + c.call), Strings{});
        lua_getglobal(L, "guid");
        if (c.result.IsEmpty()) {
            EXPECT_TRUE(lua_isnil(L, -1));
        } else {
            EXPECT_TRUE(ScriptManager::IsSymbol(L, -1));
            EXPECT_EQ(ScriptManager::GetSymbolFromStack(L, -1), c.result);
        }
        lua_pop(L, 1);
    }
    // An event GUID that names a resource of another type (the set, loaded
    // above) plays nothing, and the set stays what it was.
    EXPECT_EQ(Run("return SoundPlayEventByGuid('guids.prop'), SoundPlayEventByGuidAndWait('guids.prop')"),
              Strings{"nil"});
    // Reads the set once more after the refused plays: its key must still give the same GUID.
    EXPECT_EQ(Run("return SoundGetGuidFromProperty('guids.prop', 'music') == StringToSymbol('" +
                  std::string("{0a1b2c3d-0000-1111-2222-333344445555}") + "')"),
              Strings{"true"});
    // A handle object of the set is no sound: nothing plays (and nothing is
    // written to the set as to sound data).
    ASSERT_GT(ScriptPushHandle(L, scripttest::NamedSet("guids.prop")), 0);
    // Takes the pushed handle off the stack as well as naming it.
    lua_setglobal(L, "setHandle");
    EXPECT_EQ(Run("return AudioPlay(setHandle), VoicePlay(setHandle), SoundPlay(setHandle, 1, 0, nil, true)"),
              (Strings{"nil", "nil", "nil"}));
    // The waiting form has no controller to wait for and gives no result. The property query gives
    // nil because "volume" holds a float.
    EXPECT_EQ(Run("return select('#', AudioPlayAndWait(setHandle)), SoundGetGuidFromProperty(setHandle, 'volume')"),
              (Strings{"0", "nil"}));
    // Clears the global, so the script no longer refers to the set through it when the fixture is
    // torn down.
    lua_pushnil(L);
    lua_setglobal(L, "setHandle");
}

TEST_F(LuaSoundTest, FireAndForgetEventsPassTheParameterOnlyWithTheExactArgumentCount) {
    // Without a service to play the event, the script is told false.
    EXPECT_EQ(Run("return SoundSystemPlayFireAndForgetEvent('event:/Ping')"), Strings{"false"});
    LuaSound::Services services;
    services.mpPlayFireAndForgetEvent = &RecordFire;
    LuaSound::SetServices(services);
    struct Case {
        const char* call;
        FireCall expected;
    };
    // The parameter is passed on only with exactly three arguments, or four in the form with a
    // volume. One too few or one too many drops both name and value, so the seam sees no parameter
    // and 0. The form without a volume passes -1.
    const Case cases[] = {
        {"SoundSystemPlayFireAndForgetEvent('event:/Ping')", {-1.0f, "event:/Ping", std::nullopt, 0.0f}},
        {"SoundSystemPlayFireAndForgetEvent('event:/Ping', 'pitch')", {-1.0f, "event:/Ping", std::nullopt, 0.0f}},
        {"SoundSystemPlayFireAndForgetEvent('event:/Ping', 'pitch', 0.5)", {-1.0f, "event:/Ping", "pitch", 0.5f}},
        {"SoundSystemPlayFireAndForgetEvent('event:/Ping', 'pitch', 0.5, 1)",
         {-1.0f, "event:/Ping", std::nullopt, 0.0f}},
        {"SoundSystemPlayFireAndForgetEventWithVolume('event:/Ping', 0.25)",
         {0.25f, "event:/Ping", std::nullopt, 0.0f}},
        {"SoundSystemPlayFireAndForgetEventWithVolume('event:/Ping', 0.25, 'pitch')",
         {0.25f, "event:/Ping", std::nullopt, 0.0f}},
        {"SoundSystemPlayFireAndForgetEventWithVolume('event:/Ping', 0.25, 'pitch', 2)",
         {0.25f, "event:/Ping", "pitch", 2.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        // Each row must see its own call only, as the count of 1 and the index 0 below rely on it.
        gFireCalls.clear();
        EXPECT_EQ(Run(std::string("return ") + c.call), Strings{"true"});
        ASSERT_EQ(gFireCalls.size(), 1u);
        EXPECT_FLOAT_EQ(gFireCalls[0].volume, c.expected.volume);
        EXPECT_EQ(gFireCalls[0].path, c.expected.path);
        EXPECT_EQ(gFireCalls[0].parameter, c.expected.parameter);
        EXPECT_FLOAT_EQ(gFireCalls[0].value, c.expected.value);
    }
    // The rows above would also pass if the function always gave true; this shows that the
    // service's own answer comes back.
    gFireAnswer = false;
    EXPECT_EQ(Run("return SoundSystemPlayFireAndForgetEvent('event:/Ping')"), Strings{"false"});
}

TEST_F(LuaSoundTest, QueriesAndSettingsAnswerAsTheSoundSystemDoes) {
    EXPECT_EQ(Run("return GetFMODVersion()"), Strings{"1.10.02"});
    // None of these returns a value, even when the bank, scene or agent named does not exist. Each
    // select gives one count, so eight calls make eight zeros.
    EXPECT_EQ(Run("return select('#', SoundDebugDumpMessageQueueStatistics(1, 2)),"
                  "select('#', SoundSystemActivateAdvancedFeatures('x')),"
                  "select('#', ReloadMasterAudioBus()), select('#', SoundUnload('tone.wav')),"
                  "select('#', SoundLoadEventBank('Music.bank')), select('#', SoundUnloadEventBank('Music.bank')),"
                  "select('#', SoundStartMusicDriftForSceneChange('nowhere.scene')),"
                  "select('#', SoundSystemCreateBuses('nobody'))"),
              (Strings{"0", "0", "0", "0", "0", "0", "0", "0"}));
    // Read back from the audio side, as the script has no function here to ask for it. 0.75 is
    // exact in binary, so no rounding can blur the comparison.
    EXPECT_EQ(Run("SoundSystemSetAudioThreadPauseThreshold(0.75)"), Strings{});
    EXPECT_DOUBLE_EQ(Audio().mPauseThreshold, 0.75);
}

// The script's bus keys on the "audio_buses" agent, and what a loaded save
// game resets: every bus's reverb send and filter cutoffs, and the volume of
// the voice bus only, in the buses and in the agent's keys.
TEST_F(LuaSoundTest, BusKeysAreMadeOnTheAgentAndAResetReturnsOnlyTheVoiceVolume) {
    StoreScene("mix.scene", {"audio_buses"});
    ASSERT_NE(OpenNow("mix.scene"), nullptr);
    Agent* agent = Agent::FindAgent(Symbol("audio_buses"));
    ASSERT_NE(agent, nullptr);
    PropertySet* values = agent->mhRuntimeProps.GetObject();
    ASSERT_NE(values, nullptr);
    auto& buses = System().mBuses;
    // The map's operator[] used below would quietly add a bus that is missing, and the test would
    // then check its own new entry. So both must be there beforehand.
    ASSERT_TRUE(buses.count(Symbol("voice")) && buses.count(Symbol("music")));
    // Builds the key through the same function as the bus code, so the spelling of the keys is not
    // repeated here.
    const auto key = [](const char* bus, const char* suffix) {
        return Symbol(SoundSystemInternal::MainThread::Bus::MakePropertyKey(String(bus), suffix));
    };
    EXPECT_EQ(Run("SoundSystemCreateBuses('audio_buses')"), Strings{});
    for (const char* bus : {"master", "music", "voice", "ambient", "sfx"}) {
        SCOPED_TRACE(bus);
        const float* volume = values->GetKeyValue<float>(key(bus, "Volume"));
        ASSERT_NE(volume, nullptr);
        EXPECT_EQ(*volume, 1.0f);
        ASSERT_NE(values->GetKeyValue<float>(key(bus, "Reverb Wet Level")), nullptr);
        EXPECT_FALSE(values->ExistKey(key(bus, "Low Pass Cutoff"), true)) << "the default buses have no filters";
    }

    // Moves both buses away from 1, in the bus and in the agent's key alike. After the reset a 1
    // then means reset and a 0.5 means left alone, and each of the two places is seen separately.
    for (const char* bus : {"music", "voice"}) {
        buses[Symbol(bus)].SetVolume(0.5f);
        buses[Symbol(bus)].SetReverbWetLevel(0.25f);
        values->SetKeyValue<float>(key(bus, "Volume"), 0.5f);
        values->SetKeyValue<float>(key(bus, "Reverb Wet Level"), 0.25f);
    }
    SoundSystem::ResetBusSettings();
    EXPECT_EQ(buses[Symbol("voice")].mfVolume, 1.0f);
    EXPECT_EQ(buses[Symbol("music")].mfVolume, 0.5f) << "only the voice bus's volume";
    EXPECT_EQ(buses[Symbol("voice")].mfReverbWetLevel, 1.0f);
    EXPECT_EQ(buses[Symbol("music")].mfReverbWetLevel, 1.0f);
    EXPECT_EQ(*values->GetKeyValue<float>(key("voice", "Volume")), 1.0f);
    EXPECT_EQ(*values->GetKeyValue<float>(key("music", "Volume")), 0.5f);
    EXPECT_EQ(*values->GetKeyValue<float>(key("music", "Reverb Wet Level")), 1.0f);
    EXPECT_FALSE(values->ExistKey(key("music", "High Pass Cutoff"), true)) << "a cutoff key is only reset";
}

TEST_F(LuaSoundTest, EventBanksAreAskedForUnderTheScriptOwner) {
    // The frame's bank pass has not run, so both requests are still waiting.
    EXPECT_EQ(Run("SoundLoadEventBank('Music.bank'); SoundUnloadEventBank('Voices.bank')"), Strings{});
    // If nothing was requested under this owner, operator[] adds an empty entry, whose count of 0
    // fails the check below.
    auto& loads = System().mBanksToLoad[Symbol("Script")];
    auto& releases = System().mBanksToRelease[Symbol("Script")];
    EXPECT_EQ(loads.count(Symbol("Music.bank")), 1u);
    EXPECT_EQ(releases.count(Symbol("Voices.bank")), 1u);
}

}  // namespace luasound_test
