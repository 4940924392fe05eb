// Line playback with the chore, lip-sync and sound systems faked: the line
// controller's priority and flag, the voice controller of the tail switch,
// the dialog run's tag, the subtitle's sequence flags, and which mouth and
// voice steps run.
#include "gameengine/dialog/language/lineplayback.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "gameengine/animation/values/compressedkeys.h"
#include "gameengine/animation/chore/choreinst.h"
#include "gameengine/dialog/base/dialoghooks.h"
#include "gameengine/dialog/base/dialognames.h"
#include "gameengine/core/handles/handleobjecttable.h"
#include "gameengine/dialog/language/languagedatabase.h"
#include "gameengine/dialog/language/languagedb.h"
#include "gameengine/dialog/language/subtitle.h"
#include "gameengine/meta/system/animated/keyframedvalue.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "scene/scenetest.h"

namespace lineplayback_test {

// Plays new and older dialog lines against recording hooks and checks what reaches the playback
// controllers, the subtitles and the hooks. The fixture installs the fakes, stores one line in a
// database and points a track at it by id; a test then builds a request and sends it through the
// type's AddToPlaybackController operation. The fakes append their names to gCalls, so its content
// shows both which steps ran and in what order. Hooks are global state, so a test sets them before
// playing and TearDown puts empty ones back.
std::vector<std::string> gCalls;
// The run id that the faked dialog hook reports. It is a global because the hook lambdas capture
// nothing and can read only such state.
int32_t gRun = -1;

bool TailOn() { return true; }
float Tail() { return 0.25f; }

class LinePlaybackFakes : public SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        gCalls.clear();
        gRun = -1;
        // Restarts the subtitle ids, so the first line a test plays has subtitle 1 and the next
        // has subtitle 2. The FindById calls rely on this.
        Subtitle::SetNextID(1);
        LinePlaybackHooks hooks;
        // Reports that no substitute was found, so the mouth step still follows: a plain line
        // gives "substitute", "mouth", "voice".
        hooks.mpFindMouthSubstitute = [](const LinePlayRequest&, PlaybackController*, Handle<Animation>*) {
            gCalls.push_back("substitute");
            return false;
        };
        hooks.mpPlayTalkProperty = [](const LinePlayRequest&, PlaybackController*) {
            gCalls.push_back("mouth");
        };
        hooks.mpPlayVoiceEvent = [](const LinePlayRequest&, const LanguageRes&, PlaybackController*) {
            gCalls.push_back("voice");
            return true;
        };
        LinePlayback::SetHooks(hooks);
        db.miUniqueID = 1;
        db.mProjectID = 1;
        id = LanguageDB::MakeResourceID(1, 1, 1);
        LanguageRes& line = db.mLanguageResources[id];
        line.mID = id;
        line.mResName = Symbol("spoken.lang");
        LanguageResLocal local;
        local.mText = String("Words");
        line.mLocalData.PushBack(local);
        // The track holds just the id, while text and flags sit in this database's line. The
        // database has to be listed before a play can find the line by that id.
        db.AddToMRUList();
        track.mID = id;
    }
    // Stops the controllers while they are still held, then drops the references, and only then
    // asks for the unreferenced ones to be deleted. The hooks are reset after that, so no fake of
    // this test is left for the next one.
    void TearDown() override {
        for (Ptr<PlaybackController>& c : controllers)
            c->DoStop();
        controllers.clear();
        PlaybackController::DeleteUnreferenced();
        LinePlayback::SetHooks(LinePlaybackHooks());
        DialogServices::SetHooks(DialogHooks());
        SceneTest::TearDown();
    }
    LinePlayRequest Request(uint32_t flags = 0, int32_t blocks = 1) {
        Ptr<PlaybackController> controller(new PlaybackController());
        controller->SetLength(3.0f);
        // A second reference besides the one in the request keeps the controller alive after the
        // request goes out of scope, and lets TearDown stop it.
        controllers.push_back(controller);
        LinePlayRequest request;
        request.mbHasAgentInstance = true;
        // Only handed on to the hooks, never used by the operation itself.
        request.mpAgent = reinterpret_cast<Agent*>(&agentStandIn);
        request.mChoreName = String("scene_talk.chore");
        request.mTrackName = Symbol("spoken.lang");
        request.mTrackFlags = flags;
        request.mBlockCount = blocks;
        request.mpController = controller;
        return request;
    }
    // Goes through the operation installed on LanguageRes rather than calling the playback code
    // directly, so the installation is tested as well. The request travels as the operation's user
    // data.
    int32_t Play(LinePlayRequest& request) {
        return Meta::PerformOperation(&track, GetMetaClassDescription<LanguageRes>(), nullptr,
                                      MetaOperation_AddToPlaybackController, &request);
    }

    // The line on the track's controller itself: priority 10000, flag
    // 0x2000, no child, the run's tag and subtitle 1 with the sequence flags
    // and the chore's name. Null when the tag or the subtitle is missing.
    Subtitle* ExpectOnItsOwnControllerWithTagAndSubtitle(const LinePlayRequest& request, int32_t run,
                                                         uint32_t sequenceFlags) {
        PlaybackController* line = request.mpController.get();
        EXPECT_EQ(line->GetPriority(), 10000);
        EXPECT_TRUE(line->TestFlags(0x2000));
        EXPECT_EQ(line->GetFirstChild(), nullptr);
        const auto* tag =
            line->GetObjData<DialogInstanceRecords::InstanceID>(Symbol(DialogNames::kDialogInstanceName), false);
        EXPECT_TRUE(tag && tag->mID == run) << (tag ? tag->mID : -1);
        // Holds only for the first line played in a test, as a later one gets a higher id.
        Subtitle* subtitle = Subtitle::FindById(1);
        // The checks above do not end the test on failure, so this return keeps the lines below
        // from reading through a null pointer. Callers assert on the result before they use it.
        if (!tag || !subtitle) return nullptr;
        EXPECT_EQ(subtitle->mpController.get(), line);
        EXPECT_EQ(subtitle->mSequenceFlags, sequenceFlags);
        EXPECT_EQ(subtitle->mChoreName, "scene_talk.chore");
        return subtitle;
    }

    LanguageDB db;
    LanguageRes track;
    uint32_t id = 0;
    int agentStandIn = 0;
    std::vector<Ptr<PlaybackController>> controllers;
};

TEST_F(LinePlaybackFakes, TheLineRunsOnItsOwnControllerUnlessTheTailSwitchGivesItAVoiceController) {
    // Track flag 0x100 comes out as eBeginsSequence on the subtitle, and 0x200 further down as
    // eEndsSequence.
    LinePlayRequest request = Request(0x100);
    gRun = 12;
    DialogHooks dialog;
    dialog.mpGetChoreInstanceDialogID = [] { return gRun; };
    DialogServices::SetHooks(dialog);
    ASSERT_EQ(Play(request), eMetaOp_Succeed);
    Subtitle* subtitle = ExpectOnItsOwnControllerWithTagAndSubtitle(request, 12, Subtitle::eBeginsSequence);
    ASSERT_NE(subtitle, nullptr);
    EXPECT_EQ(subtitle->mDlgInstanceID, 12);
    EXPECT_EQ(gCalls, (std::vector<std::string>{"substitute", "mouth", "voice"}));

    dialog.mpIsLipSyncTailOn = &TailOn;
    dialog.mpGetLipSyncTail = &Tail;
    // Without this hook the second line has no run to report, so its subtitle must carry -1 even
    // though gRun still holds 12.
    dialog.mpGetChoreInstanceDialogID = nullptr;
    DialogServices::SetHooks(dialog);
    LinePlayRequest tailed = Request(0x200);
    ASSERT_EQ(Play(tailed), eMetaOp_Succeed);
    // With the tail switch on, the line gets a child controller of its own, and name, priority and
    // subtitle are then found on that child instead of on the track's controller.
    PlaybackController* voice = tailed.mpController->GetFirstChild();
    ASSERT_NE(voice, nullptr);
    EXPECT_TRUE(voice->TestFlags(PlaybackController::eDrivenByOwner));
    EXPECT_FLOAT_EQ(voice->GetLength(), 2.75f);
    EXPECT_EQ(voice->GetPriority(), 10000);
    EXPECT_EQ(voice->GetName(), Symbol("spoken.lang"));
    Subtitle* second = Subtitle::FindById(2);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->mpController.get(), voice);
    EXPECT_EQ(second->mSequenceFlags, uint32_t(Subtitle::eEndsSequence));
    EXPECT_EQ(second->mDlgInstanceID, -1);
}

// With the tail switch on, a track time value with keys sets the voice
// controller's length to its key span, 0 for a single key; a value without
// keys leaves the line's length less the tail.
float gKeySpan = -1.0f;

TEST_F(LinePlaybackFakes, ATimeValueWithKeysGivesTheVoiceItsKeySpanEvenWhenThatIsZero) {
    DialogHooks dialog;
    dialog.mpIsLipSyncTailOn = &TailOn;
    dialog.mpGetLipSyncTail = &Tail;
    DialogServices::SetHooks(dialog);
    // Starts from a copy of the hooks set in SetUp, so the recording fakes stay in place and just
    // the time control is added.
    LinePlaybackHooks hooks = LinePlayback::GetHooks();
    // Reports an attached time value in all three cases; the span alone tells them apart. A
    // negative span stands for a value without keys.
    hooks.mpAttachTimeControl = [](const LinePlayRequest&, PlaybackController*, float* span) {
        *span = gKeySpan;
        return true;
    };
    LinePlayback::SetHooks(hooks);
    struct Case {
        const char* what;
        float span;
        float length;
    };
    // Zero is a real length here and must not be taken for a missing one: span 0.0 gives length
    // 0.0, while -1.0 falls back to 3.0 - 0.25 = 2.75.
    const Case cases[] = {{"two keys", 1.5f, 1.5f}, {"one key", 0.0f, 0.0f}, {"no keys", -1.0f, 2.75f}};
    for (const Case& c : cases) {
        gKeySpan = c.span;
        LinePlayRequest request = Request();
        ASSERT_EQ(Play(request), eMetaOp_Succeed) << c.what;
        PlaybackController* voice = request.mpController->GetFirstChild();
        ASSERT_NE(voice, nullptr) << c.what;
        EXPECT_FLOAT_EQ(voice->GetLength(), c.length) << c.what;
    }
}

TEST_F(LinePlaybackFakes, MouthAndVoiceStepsRunOnlyWhereTheLineAndTrackAllowThem) {
    struct Case {
        const char* what;
        uint32_t trackFlags;
        int32_t blocks;
        bool agent;
        uint32_t lineFlags;
        std::vector<std::string> calls;
    };
    // Two blocks drop the substitute search but keep the mouth. Track flags 0x2 and 0x400 drop
    // both of these and leave the voice. A silent line loses its voice but still moves its mouth,
    // and without an agent no hook runs at all.
    const Case cases[] = {
        {"two blocks: no substitute", 0, 2, true, 0, {"mouth", "voice"}},
        {"no agent: subtitle only", 0, 1, false, 0, {}},
        {"silent: no voice", 0, 1, true, LanguageRes::eIsSilent, {"substitute", "mouth"}},
        {"0x2: no mouth", 0x2, 1, true, 0, {"voice"}},
        {"0x400: no mouth", 0x400, 1, true, 0, {"voice"}},
    };
    for (const Case& c : cases) {
        gCalls.clear();
        // The flag is set on the line in the database, not on the track, because the track only
        // refers to that line by id.
        db.mLanguageResources[id].mFlags = Flags(c.lineFlags);
        LinePlayRequest request = Request(c.trackFlags, c.blocks);
        if (!c.agent) request.mpAgent = nullptr;
        // Subtitles of earlier rows may still exist, so the check counts the increase. Each row
        // must add exactly one, even the row in which no hook runs.
        const int32_t before = Subtitle::GetCount();
        EXPECT_EQ(Play(request), eMetaOp_Succeed) << c.what;
        EXPECT_EQ(Subtitle::GetCount(), before + 1) << c.what;
        EXPECT_EQ(gCalls, c.calls) << c.what;
    }
}

// Takes three ways to be refused in turn: no agent instance, a block count of 0, and an id that no
// line in the database has. Each starts from a fresh request, so one cause cannot hide another.
TEST_F(LinePlaybackFakes, AMissingLineOrRequestIsNotApplicable) {
    LinePlayRequest request = Request();
    request.mbHasAgentInstance = false;
    EXPECT_EQ(Play(request), eMetaOp_Invalid);
    request = Request(0, 0);
    EXPECT_EQ(Play(request), eMetaOp_Invalid);
    request = Request();
    track.mID = id + 1;
    EXPECT_EQ(Play(request), eMetaOp_Invalid);
    // A refused play must leave the controller alone: its priority is still 0, not the 10000 that
    // a played line gets.
    EXPECT_EQ(request.mpController->GetPriority(), 0);
    EXPECT_TRUE(gCalls.empty());
}

// The chore engine's hooks: a chore track's context is read as the play
// request, and the track's time and contribution values drive the voice.
TEST_F(LinePlaybackFakes, AChoreTracksContextIsTheRequestAndItsValuesDriveTheVoice) {
    // Makes a value with two keys, at 0 s and 2 s, so its key span is 2 s and its value at 1 s
    // lies halfway between from and to. The keys are recomputed once both samples are in. The
    // caller receives a raw pointer from new.
    auto keyed = [](Symbol name, float from, float to) {
        auto* value = new KeyframedValue<float>;
        value->mName = name;
        for (const auto& [time, v] : {std::pair{0.0f, from}, std::pair{2.0f, to}}) {
            KeyframedValue<float>::Sample s;
            s.mTime = time;
            s.mValue = v;
            s.mTangentMode = eTangentKnot;
            value->mSamples.PushBack(s);
        }
        value->RecomputeKeys();
        return value;
    };
    ChoreResource resource;
    resource.mResName = Symbol("spoken.lang");
    AnimationValueInterfaceBase* contribution = keyed(ChoreNames::kContribution, 0.0f, 1.0f);
    resource.mControlAnimation.AddValue(&contribution);
    // The context below takes just a raw pointer to this value, so the unique_ptr has to outlive
    // its use there.
    std::unique_ptr<AnimationValueInterfaceBase> time(keyed(ChoreNames::kTime, 0.0f, 1.0f));
    Ptr<PlaybackController> line(new PlaybackController());
    Ptr<PlaybackController> voice(new PlaybackController());
    // Hands both controllers to the fixture, so TearDown stops and releases them like those made
    // by Request.
    controllers = {line, voice};
    voice->SetLength(4.0f);
    {
        // A compact time value: no start or end time of its own, its keys at
        // 0.5 and 3 s.
        CompressedKeys<float> compact;
        const float compactValues[2] = {0.0f, 2.0f}, compactTimes[2] = {0.5f, 3.0f};
        const uint8_t compactModes[2] = {1, 1};
        ASSERT_TRUE(compact.SetKeys(compactValues, compactTimes, compactModes, 2));
        ChoreAgentInst agentInst;
        ChoreResourceContext context;
        context.mpAgentInst = &agentInst;
        context.mpResource = &resource;
        context.mpController = line.get();
        context.mpTimeValue = time.get();
        LinePlayRequest request;
        ASSERT_TRUE(LinePlayback::ReadChoreRequest(&context, &request));
        EXPECT_TRUE(request.mbHasAgentInstance);
        // The agent instance exists but has no agent, and the request keeps the two facts apart:
        // the flag is true while the pointer is null.
        EXPECT_EQ(request.mpAgent, nullptr);
        EXPECT_EQ(request.mTrackName, Symbol("spoken.lang"));
        EXPECT_EQ(request.mpController.get(), line.get());
        // The request points back at the context, and the attach functions reach the time value
        // through it. That is why changing context.mpTimeValue further down affects the same
        // request without reading it again.
        EXPECT_EQ(request.mpChoreRequest, &context);
        EXPECT_FALSE(LinePlayback::ReadChoreRequest(nullptr, &request));

        // Starts at a value no key span can have, so the 2.0 checked below must have been written
        // by the call.
        float span = -1.0f;
        ASSERT_TRUE(LinePlayback::AttachChoreTimeControl(request, voice.get(), &span));
        EXPECT_FLOAT_EQ(span, 2.0f);
        LinePlayback::AttachChoreContributionControl(request, voice.get());
        // Each attach call adds one entry to the agent instance's lists, and the single update
        // below then drives both.
        ASSERT_EQ(agentInst.mTimeSyncs.GetCount(), 1);
        ASSERT_EQ(agentInst.mContributionSyncs.GetCount(), 1);
        agentInst.UpdateSyncValuesAtTime(1.0f);
        // The time value is a fraction of the voice's length: at 1 s it is 0.5, and 0.5 of 4 s is
        // 2 s. The contribution is taken as it is, 0.5.
        EXPECT_FLOAT_EQ(voice->GetTime(), 2.0f);
        EXPECT_FLOAT_EQ(voice->GetContribution(), 0.5f);
        // Without a time value the voice keeps its own clock.
        context.mpTimeValue = nullptr;
        EXPECT_FALSE(LinePlayback::AttachChoreTimeControl(request, voice.get(), &span));
        // The compact value's span comes from the key times it gives.
        context.mpTimeValue = &compact;
        ASSERT_TRUE(LinePlayback::AttachChoreTimeControl(request, voice.get(), &span));
        // Last key time less the first: 3.0 - 0.5 = 2.5. Taking the last time alone would give
        // 3.0.
        EXPECT_FLOAT_EQ(span, 2.5f);
    }
}

// An older line (LanguageResource) plays on the track's own controller: the
// priority, flag, run tag and a subtitle first in its object data, then its
// animation unless the track or the line forbids it and its voice unless it
// is silent.
TEST_F(LinePlaybackFakes, AnOlderLinePlaysOnTheTracksControllerWithItsSubtitleAnimationAndVoice) {
    LinePlaybackHooks hooks;
    // Turns the object name back into readable text for gCalls. A handle to any other object shows
    // up as "?", so a wrong resource fails the comparison as well as a missing call.
    hooks.mpPlayAnimation = [](const LinePlayRequest&, PlaybackController*, const Handle<Animation>& a) {
        gCalls.push_back("anim " + std::string(a.GetObjectName() == Symbol("4321.anm") ? "4321.anm" : "?"));
    };
    hooks.mpPlaySound = [](const LinePlayRequest&, PlaybackController*, const Handle<SoundData>& v) {
        gCalls.push_back("voice " + std::string(v.GetObjectName() == Symbol("4321.wav") ? "4321.wav" : "?"));
    };
    LinePlayback::SetHooks(hooks);
    Handle<Animation> animation;
    const Symbol animationName("4321.anm");
    // The record is given no handles. Animation and voice are cached under names made from its id,
    // so 4321 leads to "4321.anm" and "4321.wav".
    HandleObjectTable::AddCacheObject(animation, new Animation, GetMetaClassDescription<Animation>(), true,
                                      &animationName);
    Handle<SoundData> voice;
    const Symbol voiceName("4321.wav");
    HandleObjectTable::AddCacheObject(voice, new SoundData, GetMetaClassDescription<SoundData>(), true,
                                      &voiceName);
    LanguageResource record;
    record.mId = 4321;
    record.UpdateResourceName();
    // The fixture's Play sends the track as a LanguageRes, so the older record needs its own call
    // with its own type description.
    auto play = [&record](LinePlayRequest& request) {
        return Meta::PerformOperation(&record, GetMetaClassDescription<LanguageResource>(), nullptr,
                                      MetaOperation_AddToPlaybackController, &request);
    };

    gRun = 7;
    DialogHooks dialog;
    dialog.mpGetChoreInstanceDialogID = [] { return gRun; };
    DialogServices::SetHooks(dialog);
    // 0x300 is 0x100 and 0x200 together, so one line both begins and ends its sequence.
    LinePlayRequest request = Request(0x300);
    ASSERT_EQ(play(request), eMetaOp_Succeed);
    Subtitle* subtitle = ExpectOnItsOwnControllerWithTagAndSubtitle(
        request, 7, Subtitle::eBeginsSequence | Subtitle::eEndsSequence);
    ASSERT_NE(subtitle, nullptr);
    PlaybackController* line = request.mpController.get();
    EXPECT_EQ(subtitle->mhLanguageResource.GetObjectName(), Symbol("4321.langres"));
    // The subtitle must head the controller's object data, stored under its anonymous name,
    // although the run tag is attached to the same controller.
    ASSERT_NE(line->GetFirstObjData(), nullptr);
    EXPECT_EQ(line->GetFirstObjData()->mpObject, subtitle);
    EXPECT_EQ(line->GetFirstObjData()->mName, subtitle->GetAnonName());
    EXPECT_EQ(gCalls, (std::vector<std::string>{"anim 4321.anm", "voice 4321.wav"}));

    struct Case {
        const char* what;
        uint32_t trackFlags;
        uint32_t lineFlags;
        bool noAnim;
        std::vector<std::string> calls;
    };
    // Silence works differently from the newer lines: here it drops the animation along with the
    // voice, where a silent LanguageRes keeps its mouth. Both track flags and mbNoAnim stop the
    // animation alone.
    const Case cases[] = {
        {"0x2: no animation", 0x2, 0, false, {"voice 4321.wav"}},
        {"0x400: no animation", 0x400, 0, false, {"voice 4321.wav"}},
        {"no anim: no animation", 0, 0, true, {"voice 4321.wav"}},
        {"silent: neither", 0, LanguageResource::eIsSilent, false, {}},
    };
    for (const Case& c : cases) {
        gCalls.clear();
        record.mFlags = Flags(c.lineFlags);
        record.mbNoAnim = c.noAnim;
        LinePlayRequest r = Request(c.trackFlags);
        const int32_t before = Subtitle::GetCount();
        EXPECT_EQ(play(r), eMetaOp_Succeed) << c.what;
        EXPECT_EQ(Subtitle::GetCount(), before + 1) << c.what;
        EXPECT_EQ(gCalls, c.calls) << c.what;
    }

    LinePlayRequest without = Request();
    without.mbHasAgentInstance = false;
    EXPECT_EQ(play(without), eMetaOp_Invalid);
    EXPECT_EQ(without.mpController->GetPriority(), 0);
    // Calls the function directly with a null object, which the operation call above does not
    // cover. The request also lacks an agent instance.
    EXPECT_EQ(LinePlayback::AddLegacyLineToPlaybackController(nullptr, nullptr, nullptr, &without),
              eMetaOp_Invalid);
}

// An older line's mouth is its animation played by the animation type
// itself, whatever the lip-sync switches, the speaker's module or its walk
// animator say: never the lip-sync module, never the talk property.
bool gModuleOn = false, gWalker = false, gHasModule = false, gTailOn = false;

TEST_F(LinePlaybackFakes, AnOlderLinesMouthIsItsAnimationAloneWhateverTheLipSyncSwitches) {
    LinePlaybackHooks hooks;
    hooks.mpIsLipSyncModuleOn = [] { return gModuleOn; };
    hooks.mpHasTalkAnimation = [](Agent*) { return gWalker; };
    hooks.mpHasLipSyncModule = [](Agent*) { return gHasModule; };
    // No row expects this call. If it does happen, the recorded text names the animation, tells
    // whether it ran on the track's controller or on a child of the line, and gives that
    // controller's length, so the failure explains itself.
    hooks.mpStartLipSync = [](const LinePlayRequest& r, const Handle<Animation>& a, PlaybackController* line,
                              PlaybackController* runsOn, PlaybackController* carried) {
        char row[96];
        const char* on = runsOn == r.mpController.get() ? "line" : runsOn->GetParent() == line ? "child" : "?";
        std::snprintf(row, sizeof row, "lipsync %s on %s %.2f",
                      a.GetObjectName() == Symbol("77.anm") ? "77.anm" : "?", on, runsOn->GetLength());
        EXPECT_EQ(carried, runsOn);
        gCalls.push_back(row);
    };
    hooks.mpPlayAnimation = [](const LinePlayRequest&, PlaybackController*, const Handle<Animation>&) {
        gCalls.push_back("anim");
    };
    hooks.mpPlayTalkProperty = [](const LinePlayRequest&, PlaybackController*) { gCalls.push_back("talk"); };
    LinePlayback::SetHooks(hooks);
    Handle<Animation> animation;
    const Symbol animationName("77.anm");
    HandleObjectTable::AddCacheObject(animation, new Animation, GetMetaClassDescription<Animation>(), true,
                                      &animationName);
    // No voice is cached under this id and no sound hook is set, so gCalls shows the mouth steps
    // alone.
    LanguageResource record;
    record.mId = 77;
    record.UpdateResourceName();
    struct Case {
        const char* what;
        bool module, walker, hasModule, tail;
        std::vector<std::string> calls;
    };
    // The switches differ from row to row, but the expected calls stay the same: one animation and
    // nothing else.
    const Case cases[] = {
        {"module off", false, false, true, false, {"anim"}},
        {"talk loop", true, true, true, false, {"anim"}},
        {"module on", true, false, true, false, {"anim"}},
        {"own controller", true, false, true, true, {"anim"}},
        {"no module", true, false, false, false, {"anim"}},
    };
    for (const Case& c : cases) {
        gCalls.clear();
        gModuleOn = c.module;
        gWalker = c.walker;
        gHasModule = c.hasModule;
        gTailOn = c.tail;
        DialogHooks dialog;
        dialog.mpIsLipSyncTailOn = [] { return gTailOn; };
        dialog.mpGetLipSyncTail = &Tail;
        DialogServices::SetHooks(dialog);
        LinePlayRequest request = Request();
        EXPECT_EQ(Meta::PerformOperation(&record, GetMetaClassDescription<LanguageResource>(), nullptr,
                                         MetaOperation_AddToPlaybackController, &request),
                  eMetaOp_Succeed)
            << c.what;
        EXPECT_EQ(gCalls, c.calls) << c.what;
    }
}

// The voice tail of a line is the lip-sync tail only with both lip-sync
// switches on; the lead-in is always 0.
TEST_F(LinePlaybackFakes, TheVoiceTailNeedsBothLipSyncSwitches) {
    struct Case {
        bool module;
        bool tail;
        float expected;
    };
    // All four combinations of the switches; just the last one, with both on, gives the 0.25 that
    // Tail returns.
    const Case cases[] = {{false, false, 0.0f}, {true, false, 0.0f}, {false, true, 0.0f}, {true, true, 0.25f}};
    for (const Case& c : cases) {
        LinePlaybackHooks hooks;
        // The plus sign turns each lambda into a plain function pointer. Two lambdas have
        // different types, so the conditional needs this to get one common type.
        hooks.mpIsLipSyncModuleOn = c.module ? +[] { return true; } : +[] { return false; };
        LinePlayback::SetHooks(hooks);
        DialogHooks dialog;
        dialog.mpIsLipSyncTailOn = c.tail ? +[] { return true; } : +[] { return false; };
        dialog.mpGetLipSyncTail = &Tail;
        DialogServices::SetHooks(dialog);
        EXPECT_FLOAT_EQ(LanguageRes::GetVoiceTail(), c.expected) << c.module << c.tail;
        EXPECT_FLOAT_EQ(LanguageRes::GetVoiceLeadIn(), 0.0f);
    }
}

}  // namespace lineplayback_test
