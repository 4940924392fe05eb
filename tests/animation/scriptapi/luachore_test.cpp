// The chore playback and chore data script functions, driven from Lua over
// the chore-play stage: ChorePlay's priority and remap pairs, the waiting
// form, the default remap, the pose at a chore time, the readers of a loaded
// chore, its edits, the random sound switch and the look-at constraint seam.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "animation/choretest.h"
#include "animation/luachoretest.h"
#include "gameengine/core/math/random.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/sound/resources/sounddata.h"

namespace luachore_test {

using choreplaytest::Add;
using choreplaytest::AgentTrack;
using choreplaytest::Keys;
using choreplaytest::kGlow;
using PC = PlaybackController;
using Strings = std::vector<std::string>;

// The text a float key shows as.
std::string FloatText(float value) {
    String text;
    Meta::PerformOperation(&value, GetMetaClassDescription<float>(), nullptr, MetaOperation_ToString, &text);
    return text.c_str();
}

// Each test starts with "walk.chore" stored and loaded afresh, so one test's edits to the chore do
// not reach the next. The expected numbers in the tests below (length 2, keys at 0 and 2,
// placements at 0 and 1) come from this setup and must change with it.
class LuaChoreFunctions : public LuaChoreTest {
protected:
    void SetUp() override {
        LuaChoreTest::SetUp();
        // "walk": hero with a stepped and a knot glow key, "A" (no scene
        // agent of the name) with a glow track and a blocking track of two
        // placements.
        Chore chore;
        chore.mName = "walk";
        chore.mLength = 2.0f;
        // One flag is cleared and two are set, so that the flag readers have both answers to give
        // and a played controller pauses at its end instead of looping.
        chore.mFlags.Clear(Chore::eBackgroundLoop);
        chore.mFlags.Set(Chore::eBackgroundFade | Chore::eEndPause);
        ChoreResource* hero = AgentTrack(chore, "hero", "hero", 2.0f);
        auto* glow = Keys<float>(kGlow, 5, 0, {{0.0f, 0.5f}, {2.0f, 1.5f}});
        // Only the first key is made stepped. The second keeps the knot tangent it was made with,
        // so the two keys read back with different tangent numbers, 1 and 2.
        glow->mSamples[0].mTangentMode = eTangentStepped;
        Add(hero->GetControlAnimation(), glow);
        ChoreResource* a = AgentTrack(chore, "A", "A", 2.0f);
        Add(a->GetControlAnimation(), Keys<float>(kGlow, 5, 0, {{0.0f, 2.0f}, {2.0f, 2.0f}}));
        // Only "A" gets a blocking track. Hero must stay without one, because the blocking test
        // checks that reading hero's keys creates it.
        ChoreResource* blocking = chore.GetAgent(chore.FindAgent(Symbol("A")))->AddBlockingResource(true);
        Transform first;
        first.mTrans = Vector3(1, 2, 3);
        Transform second;
        second.mTrans = Vector3(4, 5, 6);
        // A rotation with w = 0 differs from the identity of the first placement, whose w is 1, so
        // the blocking test can tell which key a w came from.
        second.mRot = Quaternion(0, 1, 0, 0);
        Add(blocking->GetControlAnimation(),
            Keys<Transform>(Symbol("path"), 4, 0, {{0.0f, first}, {1.0f, second}}));
        // The tests use the chore that comes back from the stored file, not the local one, which
        // is gone when SetUp returns.
        mpChore = StoreAndLoad(chore, "walk.chore");
        ASSERT_NE(mpChore, nullptr);
    }

    // Tells whether the playing chore drives the scene agent of this name. A controller that has
    // no chore instance counts as not bound.
    static bool Binds(PC* controller, const char* agent) {
        ChoreInst* instance = ChoreInst::FindForController(controller);
        return instance && instance->FindAgentInstForAgent(scenetest::Find(agent));
    }

    // The same object the script functions reach by the name "walk.chore": the edit tests change
    // it from Lua and look at the result through this pointer.
    Chore* mpChore = nullptr;
};

// "A" has no scene agent of its own, so sidekick can be bound only through a remap. That makes the
// two Binds answers show which pairs were read: hero tells of the plain binding and of '__skip',
// sidekick of 'A' being remapped.
TEST_F(LuaChoreFunctions, ChorePlayReadsThePriorityAndThePairsTheArgumentCountAllows) {
    struct Case {
        const char* setup;
        const char* call;
        int32_t priority;
        bool hero;
        bool sidekick;
    };
    // The priority is cut to a whole number (2.9 gives 2) and is 100 when left out, and the
    // extension may be omitted. Arguments after the priority count only as full pairs: a lone 'A'
    // makes no pair, so the default remap applies, which is empty in one case and sends 'A' to
    // sidekick in the last.
    const Case cases[] = {
        {"", "ChorePlay('walk.chore')", 100, true, false},
        {"", "ChorePlay('walk.chore', 2.9)", 2, true, false},
        {"", "ChorePlay('walk', 50, 'A', 'sidekick')", 50, true, true},
        // Five arguments: one pair; the lone fifth is not read.
        {"", "ChorePlay('walk.chore', 50, 'A', 'sidekick', 'hero')", 50, true, true},
        {"", "ChorePlay('walk.chore', 50, 'A')", 50, true, false},
        {"", "ChorePlay('walk.chore', 7, 'hero', '__skip')", 7, false, false},
        // Without pairs the default remap plays.
        {"ChoreSetAgentRemap('A', 'sidekick')", "ChorePlay('walk.chore')", 100, true, true},
        {"ChoreSetAgentRemap('A', 'sidekick')", "ChorePlay('walk.chore', 1, 'A')", 1, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        // The default remap outlives a single call, so it is emptied before the case's own setup
        // runs. Otherwise the pair set by one case would bind sidekick in the next.
        Run(std::string("ChoreSetAgentRemap() ") + c.setup);
        PC* controller = Returned(std::string("return ") + c.call);
        ASSERT_NE(controller, nullptr);
        // The controller is named after the chore's mName, not after the file, hence no extension
        // here.
        EXPECT_EQ(controller->GetName(), Symbol("walk"));
        EXPECT_EQ(controller->GetPriority(), c.priority);
        EXPECT_EQ(controller->GetLength(), 2.0f);
        EXPECT_TRUE(controller->IsPlaying());
        EXPECT_FALSE(controller->TestFlags(PC::eLooping));
        EXPECT_TRUE(controller->TestFlags(PC::ePauseAtEnd)) << "the chore pauses at its end";
        EXPECT_EQ(Binds(controller, "hero"), c.hero);
        EXPECT_EQ(Binds(controller, "sidekick"), c.sidekick);
        // Ends this case's playback so that it does not run on beside the next case's controller
        // for the same chore.
        controller->Kill();
    }
}

// Where a handle or table is expected the answer is nil, for a flag or an edit it is false, and
// for a length 0. The functions called through select('#', ...) return no value at all; counting
// the results is what tells this apart from returning one nil.
TEST_F(LuaChoreFunctions, AMissingChoreGivesTheNeutralAnswerOfEachFunction) {
    const std::pair<const char*, Strings> cases[] = {
        {"return ChorePlay('none.chore')", {"nil"}},
        {"return ChorePlay()", {"nil"}},
        {"return ChorePlay(5, 1)", {"nil"}},
        {"return select('#', ChoreGoToPauseAndKill('none.chore', 1))", {"0"}},
        {"return ChoreGetAgentNames('none.chore'), ChoreGetAgents('none.chore')", {"nil", "nil"}},
        {"return ChoreGetBackgroundFade('none'), ChoreGetBackgroundLoop('none'), ChoreGetEndPause('none'),"
         " ChoreGetResetNavCamsOnExit('none')",
         {"false", "false", "false", "false"}},
        {"return ChoreGetLength('none'), ChoreSetLength('none', 3), ChoreRemoveAgent('none', 'hero')",
         {"0", "false", "false"}},
        {"return ChoreGetBaseChore('none'), ChoreGetMasterCut('none')", {"nil", "nil"}},
        {"return ChoreGetPropertyKeysAsStrings('none', 'hero', 'glow'), ChoreGetBlockingKeysTable('none', "
         "'A')",
         {"nil", "nil"}},
        // A name of another type's extension is no chore.
        {"return ChoreGetLength('walk.prop')", {"0"}},
        {"return select('#', ChoreResourceRemoveAnimatedValue('none', 0, 'glow'))", {"0"}},
        {"return select('#', ChoreAgentEnableRandomSFX('none', 'hero'))", {"0"}},
    };
    for (const auto& [chunk, expected] : cases)
        EXPECT_EQ(Run(chunk), expected) << chunk;
    EXPECT_EQ(Newest(Symbol("walk")), nullptr) << "nothing was played";
}

// The two agent lists differ in their base: ChoreGetAgentNames fills from 1, so t[0] is nil and #t
// is 2, while ChoreGetAgents fills from 0, so t[2] is already nil. Scripts that walk these tables
// depend on that difference.
TEST_F(LuaChoreFunctions, TheReadersAnswerTheLoadedChoresAgentsFlagsLengthAndCut) {
    const std::pair<const char*, Strings> cases[] = {
        {"local t = ChoreGetAgentNames('walk.chore'); return #t, t[1], t[2], t[0]",
         {"2", "hero", "A", "nil"}},
        {"local t = ChoreGetAgents('walk'); return t[0], t[1], t[2]", {"hero", "A", "nil"}},
        {"return ChoreGetBackgroundFade('walk'), ChoreGetBackgroundLoop('walk'), ChoreGetEndPause('walk'),"
         " ChoreGetResetNavCamsOnExit('walk')",
         {"true", "false", "true", "false"}},
        {"return ChoreGetLength('walk.chore')", {"2"}},
        {"return ChoreGetCut('walk.chore', 'master')", {"nil"}},
        {"return select('#', ChoreRegenerateStyleIdleTransitions('walk'))", {"0"}},
    };
    for (const auto& [chunk, expected] : cases)
        EXPECT_EQ(Run(chunk), expected) << chunk;
}

TEST_F(LuaChoreFunctions, ABaseChoreAndAMasterCutOfAPlainChoreAreTheChoreItself) {
    for (const char* function : {"ChoreGetBaseChore", "ChoreGetMasterCut"}) {
        SCOPED_TRACE(function);
        // The chunk is loaded and called by hand because the returned table itself has to stay on
        // the Lua stack for the comparison; Run would give only texts.
        ASSERT_EQ(luaL_loadstring(L, (std::string("return ") + function + "('walk.chore')").c_str()), LUA_OK);
        ASSERT_EQ(lua_pcallk(L, 0, 1, 0, 0, nullptr), LUA_OK);
        ASSERT_EQ(lua_type(L, -1), LUA_TTABLE);
        // The call's result sits at index 1, so the handle pushed here lands at 2. Raw equality
        // then asks for the very same table, not one with equal contents, which means both pushes
        // must give one script object per chore.
        const int pushed = LuaPushHandleScriptObject(L, mpChore->GetHandleToSelf());
        ASSERT_EQ(pushed, 2);
        EXPECT_TRUE(lua_rawequal(L, -1, -2));
        // Empties the stack, since the next round again expects its pushed handle at index 2.
        lua_settop(L, 0);
    }
}

TEST_F(LuaChoreFunctions, AChoreWithAMasterCutPlaysTheCutAndAnswersItsHandle) {
    {
        // The base and its cut get different names and lengths (4 and 1), so the controller's name
        // and length show which of them was played. The block ends the local base before the
        // stored file is loaded.
        Chore base;
        base.mName = "scene";
        base.mLength = 4.0f;
        auto* cut = new Chore;
        cut->mName = "master";
        cut->mLength = 1.0f;
        cut->mFlags.Set(Chore::eCut);
        const int32_t index = base.AddResource(Symbol("master"), GetMetaClassDescription<Chore>(),
                                               Chore::eAdd_Embed, choretest::CacheObject(cut, "master"));
        // The resource has to carry both marks, embedded chore and master cut; the eCut flag above
        // belongs to the cut chore itself.
        base.GetResource(index)->mFlags.Set(ChoreResource::eEmbeddedChore | ChoreResource::eMasterCut);
        WriteFile("scene.chore", scenetest::FileOfObject(&base, GetMetaClassDescription<Chore>()));
    }
    Chore* base = Load("scene.chore");
    ASSERT_NE(base, nullptr);
    Chore* master = base->GetMasterCut();
    // Without this check the cases below could pass emptily, as a chore without a master cut
    // answers with itself.
    ASSERT_NE(master, base);
    const std::pair<const char*, Chore*> cases[] = {
        {"return ChoreGetMasterCut('scene.chore')", master},
        {"return ChoreGetBaseChore('scene.chore')", base},
    };
    for (const auto& [chunk, expected] : cases) {
        SCOPED_TRACE(chunk);
        ASSERT_EQ(luaL_loadstring(L, chunk), LUA_OK);
        ASSERT_EQ(lua_pcallk(L, 0, 1, 0, 0, nullptr), LUA_OK);
        const int pushed = LuaPushHandleScriptObject(L, expected->GetHandleToSelf());
        ASSERT_EQ(pushed, 2);
        EXPECT_TRUE(lua_rawequal(L, -1, -2));
        lua_settop(L, 0);
    }
    // The script names the base, yet the controller is the cut's: name "master" and length 1, not
    // 4.
    PC* controller = Returned("return ChorePlay('scene.chore')");
    ASSERT_NE(controller, nullptr);
    EXPECT_EQ(controller->GetName(), Symbol("master"));
    EXPECT_EQ(controller->GetLength(), 1.0f);
}

TEST_F(LuaChoreFunctions, ChorePlayAndWaitResumesTheThreadWhenTheChoreEnds) {
    // The results go into Lua globals because the thread has no caller to return to; a later chunk
    // reads them. The count of 0 shows that the resumed call hands no value back to the script.
    RunThread("waited = select('#', ChorePlayAndWait('walk.chore', 3)); done = true");
    // A nil here means the thread has yielded inside the call, not run through it.
    EXPECT_EQ(Run1("return done"), "nil");
    PC* controller = Newest(Symbol("walk"));
    ASSERT_NE(controller, nullptr);
    EXPECT_EQ(controller->GetPriority(), 3);
    EXPECT_FALSE(controller->TestFlags(PC::eLooping));
    // The first update takes the start; then 1.5 of the 2 seconds pass.
    FrameAndScripts(1.0f);
    FrameAndScripts(1.5f);
    EXPECT_EQ(Run1("return done"), "nil") << "still playing";
    // The end (a pause, as the chore asks) is reached, then its callbacks run.
    FrameAndScripts(1.0f);
    // The frame before this took the time from 1.5 past the length of 2. This short one gives the
    // end callbacks and the waiting thread their turn.
    FrameAndScripts(0.1f);
    EXPECT_EQ(Run("return done, waited"), (Strings{"true", "0"}));

    // Nothing to wait for: the call returns at once.
    RunThread("missing = select('#', ChorePlayAndWait('none.chore')); missingDone = true");
    EXPECT_EQ(Run("return missingDone, missing"), (Strings{"true", "0"}));
}

TEST_F(LuaChoreFunctions, ChoreSetAgentRemapReplacesTheDefaultRemapWhole) {
    using Remap = std::map<std::string, std::string>;
    // Unlike ChorePlay, which ignores a lone last argument, an odd count here throws away all the
    // pairs: 'A', 'sidekick', 'B' leaves the remap empty. When a name comes twice the later pair
    // wins, so 'A' ends at "extra", and a number is taken as its text.
    const std::pair<const char*, Remap> cases[] = {
        {"ChoreSetAgentRemap('A', 'sidekick', 'B', 'post', 'A', 'extra')", {{"A", "extra"}, {"B", "post"}}},
        {"ChoreSetAgentRemap('A', 5)", {{"A", "5"}}},
        {"ChoreSetAgentRemap('A')", {}},
        {"ChoreSetAgentRemap('A', 'sidekick', 'B')", {}},
        {"ChoreSetAgentRemap()", {}},
    };
    for (const auto& [chunk, expected] : cases) {
        SCOPED_TRACE(chunk);
        Map<String, String> before;
        // An old entry is put in first, so a call that merged into the remap, or left it untouched
        // on bad arguments, would be caught by the leftover "old".
        before[String("old")] = String("post");
        Chore::SetDefaultAgentRemap(before);
        EXPECT_EQ(Run(chunk), Strings{});
        Remap remap;
        for (const auto& [from, to] : Chore::GetDefaultAgentRemap())
            remap[from.c_str()] = to.c_str();
        EXPECT_EQ(remap, expected);
    }
}

TEST_F(LuaChoreFunctions, ChoreGoToPauseAndKillPosesAtTheTimeAndEndsAtTheNextUpdate) {
    // The remap pairs follow the time directly, as there is no priority argument. The call returns
    // nothing, so the controller has to be looked up by the chore's name.
    EXPECT_EQ(Run1("return select('#', ChoreGoToPauseAndKill('walk.chore', 1.5, 'A', 'sidekick'))"), "0");
    PC* controller = Newest(Symbol("walk"));
    ASSERT_NE(controller, nullptr);
    mControllers.emplace_back(controller);
    // The priority is fixed by the function and lies far above the 100 that ChorePlay uses by
    // default.
    EXPECT_EQ(controller->GetPriority(), 9999999);
    EXPECT_FLOAT_EQ(controller->GetTime(), 1.5f);
    // The end flag is set at once, but the controller goes on playing until the updates below have
    // run, which leaves the pose at 1.5 in place for a frame.
    EXPECT_TRUE(controller->TestFlags(PC::eEnded));
    EXPECT_TRUE(Binds(controller, "sidekick"));
    // The first update takes the start, the next one the end.
    Frame(0.1f);
    Frame(0.1f);
    EXPECT_FALSE(controller->IsPlaying());
}

TEST_F(LuaChoreFunctions, PropertyKeysComeAsTriplesOfTimeTangentAndText) {
    // Three entries per key in time order: time 0, tangent 1 (stepped), text of 0.5, then time 2,
    // tangent 2 (knot), text of 1.5. The value is a string while time and tangent are numbers, so
    // the expected text comes from the float type's own conversion.
    EXPECT_EQ(Run("local t = ChoreGetPropertyKeysAsStrings('walk.chore', 'hero', 'glow');"
                  " return #t, t[1], t[2], t[3], t[4], t[5], t[6]"),
              (Strings{"6", "0", "1", FloatText(0.5f), "2", "2", FloatText(1.5f)}));
    // An unknown property, an unknown agent and a left out property name all give nil, not an
    // empty table.
    const char* const none[] = {
        "return ChoreGetPropertyKeysAsStrings('walk.chore', 'hero', 'shine')",
        "return ChoreGetPropertyKeysAsStrings('walk.chore', 'nobody', 'glow')",
        "return ChoreGetPropertyKeysAsStrings('walk.chore', 'hero')",
    };
    for (const char* chunk : none)
        EXPECT_EQ(Run(chunk), Strings{"nil"}) << chunk;
}

TEST_F(LuaChoreFunctions, BlockingKeysComeInNinesAndAMissingTrackIsAdded) {
    // Each key takes nine entries: time, tangent, position x y z, rotation x y z w. The second key
    // therefore starts at t[10] with time 1; t[13] is its y of 5, and t[17] and t[18] are its z
    // and w, both 0. t[9] is the first key's w of 1.
    EXPECT_EQ(Run("local t = ChoreGetBlockingKeysTable('walk.chore', 'A');"
                  " return #t, t[1], t[2], t[3], t[4], t[5], t[9], t[10], t[13], t[17], t[18]"),
              (Strings{"18", "0", "2", "1", "2", "3", "1", "1", "5", "0", "0"}));
    // The reader has a side effect: for a chore agent without a blocking track it answers nil but
    // leaves a new, empty track in the chore. For a name that is no chore agent it only answers
    // nil.
    ASSERT_EQ(mpChore->FindResource(Symbol("hero blocking")), nullptr);
    EXPECT_EQ(Run("return ChoreGetBlockingKeysTable('walk.chore', 'hero')"), Strings{"nil"});
    ChoreResource* added = mpChore->FindResource(Symbol("hero blocking"));
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->GetControlAnimation().GetValueCount(), 0);
    EXPECT_EQ(Run("return ChoreGetBlockingKeysTable('walk.chore', 'nobody')"), Strings{"nil"});
}

TEST_F(LuaChoreFunctions, TheEditorsChangeTheLoadedChore) {
    // Counted before the removal, because removing an agent must not shift the track indices that
    // the calls below use.
    const int32_t tracks = mpChore->GetNumResources();
    EXPECT_EQ(Run("return ChoreRemoveAgent('walk.chore', 'A'), ChoreRemoveAgent('walk.chore', 'A')"),
              (Strings{"true", "false"}));
    EXPECT_EQ(mpChore->GetNumAgents(), 1);
    EXPECT_EQ(mpChore->GetNumResources(), tracks) << "the tracks stay";

    // Resource 0 is hero's own track, the first one added in SetUp. The script index counts from 0
    // in the same way.
    Animation& control = mpChore->GetResource(0)->GetControlAnimation();
    ASSERT_NE(control.FindValue(kGlow), nullptr);
    // An index past the end, a negative one and an unknown value name are passed over without an
    // error, and the glow value stays.
    for (const char* chunk : {"ChoreResourceRemoveAnimatedValue('walk.chore', 99, 'glow')",
                              "ChoreResourceRemoveAnimatedValue('walk.chore', -1, 'glow')",
                              "ChoreResourceRemoveAnimatedValue('walk.chore', 0, 'shine')"}) {
        EXPECT_EQ(Run(chunk), Strings{}) << chunk;
        EXPECT_NE(control.FindValue(kGlow), nullptr) << chunk;
    }
    EXPECT_EQ(Run("ChoreResourceRemoveAnimatedValue('walk.chore', 0, 'glow')"), Strings{});
    EXPECT_EQ(control.FindValue(kGlow), nullptr);

    EXPECT_EQ(Run("return ChoreSetLength('walk.chore', 5), ChoreGetLength('walk.chore')"),
              (Strings{"true", "5"}));
    for (const char* chunk :
         {"return ChoreSetLength('walk.chore', 0)", "return ChoreSetLength('walk.chore', -2)"}) {
        // A false length is planted first, so that a call which merely ignored 0 or -2 would leave
        // 9 and fail.
        mpChore->mLength = 9.0f;
        EXPECT_EQ(Run(chunk), Strings{"true"});
        EXPECT_EQ(mpChore->mLength, mpChore->ComputeLength()) << chunk << ": recomputed, never kept";
    }
}

// The test predicts the choice by drawing from a copy of the shared generator, so it holds for
// each seed without fixed expected numbers. It also pins the cost at one draw per call.
TEST_F(LuaChoreFunctions, RandomSoundEnablesOneSoundTrackOfTheAgentByTheSharedGenerator) {
    std::vector<ChoreResource*> sounds;
    ChoreAgent* hero = mpChore->GetAgent(mpChore->FindAgent(Symbol("hero")));
    for (const char* name : {"step1", "step2", "step3"}) {
        const int32_t index = mpChore->AddResource(Symbol(name), nullptr, 0, HandleBase());
        ChoreResource* track = mpChore->GetResource(index);
        const std::string file = std::string(name) + ".wav";
        track->SetObject(
            Handle<SoundData>(ResourceAddress(Symbol(file.c_str())), GetMetaClassDescription<SoundData>()));
        // All three start disabled. In later rounds the previous choice is still enabled, so those
        // also check that the function switches the others off.
        track->SetEnabled(false);
        hero->AddResourceIndex(index);
        sounds.push_back(track);
    }
    ChoreResource* own = hero->GetAgentResource();
    Random& generator = Random::SharedGenerator();
    for (uint32_t seed : {1u, 2u, 3u, 4u}) {
        SCOPED_TRACE(seed);
        generator.SetSeed(seed, 0, 0, 0);
        // The copy must be made after seeding and before the script call, to stand at the same
        // point in the sequence. A draw of 7, for instance, would choose 7 % 3 = 1, which is
        // "step2".
        Random copy = generator;
        const size_t chosen = copy.NextUInt() % sounds.size();
        EXPECT_EQ(Run("ChoreAgentEnableRandomSFX('walk.chore', 'hero')"), Strings{});
        for (size_t i = 0; i < sounds.size(); ++i)
            EXPECT_EQ(sounds[i]->mbEnabled, i == chosen) << i;
        EXPECT_TRUE(own->mbEnabled) << "only sound tracks take part";
        // Equal states afterwards mean the script call drew exactly once, as the copy did.
        EXPECT_EQ(generator, copy);
    }
    // No chore agent of the agent's name: nothing drawn, nothing changed.
    const Random before = generator;
    EXPECT_EQ(Run("ChoreAgentEnableRandomSFX('walk.chore', 'sidekick')"), Strings{});
    EXPECT_EQ(Run("ChoreAgentEnableRandomSFX('walk.chore', 'nobody')"), Strings{});
    EXPECT_EQ(generator, before);
}

// The chore has to be playing for a value to be looked up at all. A value of the wrong kind,
// another chore name, an unknown agent or no arguments must each end quietly, with no result and
// no Lua error.
TEST_F(LuaChoreFunctions, TheLookAtConstraintNeedsARotationMixerOfThePlayingChore) {
    PC* controller = Returned("return ChorePlay('walk.chore')");
    ASSERT_NE(controller, nullptr);
    // The glow value is no rotation mixer, and nothing else names a value.
    for (const char* chunk :
         {"ChoreForceLookAtConstraint('hero', 'walk', 'glow', 2.7)",
          "ChoreForceLookAtConstraint('hero', 'other', 'glow', 1)",
          "ChoreForceLookAtConstraint('nobody', 'walk', 'glow', 1)", "ChoreForceLookAtConstraint()"})
        EXPECT_EQ(Run(chunk), Strings{}) << chunk;
}

// The named rotation's mixer is walked, active and inactive values; a value
// that is no look-at (the keyframed rotation here) is passed over. (A
// rotation mixer takes no look-at value of its own: those are transforms or
// skeleton poses.)
TEST_F(LuaChoreFunctions, TheLookAtConstraintWalksTheNamedRotationsMixer) {
    Chore chore;
    chore.mName = "look";
    chore.mLength = 2.0f;
    ChoreResource* hero = AgentTrack(chore, "hero", "hero", 2.0f);
    Add(hero->GetControlAnimation(),
        Keys<Quaternion>(Symbol("gaze"), 5, 0, {{0.0f, Quaternion()}, {2.0f, Quaternion()}}));
    ASSERT_NE(StoreAndLoad(chore, "look.chore"), nullptr);
    PC* controller = Returned("return ChorePlay('look.chore')");
    ASSERT_NE(controller, nullptr);
    ChoreAgentInst* instance = ChoreInst::FindForController(controller)->FindAgentInstForAgent(mpHero);
    ASSERT_NE(instance, nullptr);
    AnimationValueInterfaceBase* gaze = instance->mAnimation.FindValue(Symbol("gaze"));
    // Checked before the call, since without a mixer the call would return early and the walk over
    // its values would not be exercised.
    ASSERT_TRUE(gaze && gaze->AsMixer()) << "the rotation plays through a mixer";
    EXPECT_EQ(Run("ChoreForceLookAtConstraint('hero', 'look', 'gaze', 2.7)"), Strings{});
}

}  // namespace luachore_test
