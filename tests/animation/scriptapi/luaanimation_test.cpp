// The animation script functions from Lua: playing an animation on an agent
// (priority, looping and mirroring by variant and argument count), waiting on
// it, its name and length, emptying it, and script-computed values.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "animation/luachoretest.h"

namespace luaanimation_test {

using choreplaytest::Add;
using choreplaytest::Keys;
using choreplaytest::kGlow;
using PC = PlaybackController;
using Strings = std::vector<std::string>;

// Runs the animation functions against the agent 'hero' and a three second animation, 'wave',
// which is written to a file and loaded back by name. The test holds the same loaded object the
// scripts reach, so entries they add and a clear they make are visible through mpWave. Playback is
// checked on the controller that the agent's animation manager finds under the animation's name.
// Waiting calls run in a script thread and go on only as the test advances frames. Script-computed
// entries are called directly, with the Lua stack height compared before and after.
class LuaAnimations : public LuaChoreTest {
protected:
    void SetUp() override {
        LuaChoreTest::SetUp();
        Animation animation;
        animation.mName = Symbol("wave");
        animation.mLength = 3.0f;
        // This one value also gives AnimationClear something to remove, since the value count is
        // later expected to be 0.
        Add(animation, Keys<float>(kGlow, 5, 0, {{0.0f, 0.0f}, {3.0f, 3.0f}}));
        WriteFile("wave.anm", scenetest::FileOfObject(&animation, GetMetaClassDescription<Animation>()));
        mWave = Handle<Animation>(ResourceAddress(Symbol("wave.anm")), GetMetaClassDescription<Animation>());
        mpWave = mWave.GetObject();
        // A fatal failure in SetUp keeps the test body from running, so the tests can use mpWave
        // without checking it.
        ASSERT_NE(mpWave, nullptr);
    }
    void TearDown() override {
        mpWave = nullptr;
        // Members are destroyed only after TearDown, so the handle is released here, ahead of the
        // base fixture's own teardown.
        mWave = Handle<Animation>();
        LuaChoreTest::TearDown();
    }

    // Gives null both for a name that is not there and for a value that is not computed by script,
    // so callers check the result before using it.
    LuaAnimatedValueBase* Entry(const char* name) const {
        AnimationValueInterfaceBase* value = mpWave->FindValue(Symbol(name));
        return dynamic_cast<LuaAnimatedValueBase*>(value);
    }

    Handle<Animation> mWave;
    Animation* mpWave = nullptr;
};

TEST_F(LuaAnimations, EachPlayVariantSetsPriorityLoopingAndMirroringAsItsArgumentsSay) {
    struct Case {
        const char* call;
        int32_t priority;
        bool looping;
        bool mirrored;
    };
    // A fractional priority is cut down, 7.9 to 7. The third argument differs by variant: it is
    // the priority for PlayAnimation, mirroring for the looping variant and looping for the
    // mirrored one.
    const Case cases[] = {
        {"PlayAnimation('hero', 'wave')", 0, false, false},
        {"PlayAnimation('hero', 'wave.anm', 7.9)", 7, false, false},
        {"PlayAnimation('hero', 'wave', 2, true)", 2, true, false},
        {"PlayAnimation('hero', 'wave', 2, false, true)", 2, false, true},
        {"PlayAnimationLooping('hero', 'wave')", 0, true, false},
        {"PlayAnimationLooping('hero', 'wave', true)", 0, true, true},
        {"PlayAnimationMirrored('hero', 'wave')", 0, false, true},
        {"PlayAnimationMirrored('hero', 'wave', true)", 0, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        PC* controller = Returned(std::string("return ") + c.call);
        ASSERT_NE(controller, nullptr);
        EXPECT_EQ(controller->GetPriority(), c.priority);
        EXPECT_EQ(controller->TestFlags(PC::eLooping), c.looping);
        EXPECT_EQ(controller->TestFlags(PC::eMirrored), c.mirrored);
        EXPECT_TRUE(controller->IsPlaying());
        EXPECT_EQ(controller->GetName(), mpWave->mName);
        EXPECT_EQ(controller->GetLength(), 3.0f);
        AnimationManager* manager = AnimationManager::GetForAgent(mpHero, false);
        ASSERT_NE(manager, nullptr);
        EXPECT_EQ(manager->FindController(mpWave->mName), controller);
        // The next row looks its controller up under the same name, so this one is killed and an
        // update of zero time is run first.
        controller->Kill();
        PC::UpdateAll(0.0f, 0.0f);
    }
}

TEST_F(LuaAnimations, AMissingAgentOrAnimationGivesNilAndNoWait) {
    const char* const chunks[] = {
        "return PlayAnimation('nobody', 'wave')",      "return PlayAnimation('hero', 'none')",
        "return PlayAnimationLooping('hero', 'none')", "return PlayAnimationMirrored('nobody', 'wave')",
        "return PlayAnimation('hero', 'walk.chore')",  "return PlayAnimation()",
    };
    // These calls return one nil, unlike the waiting variant below, which returns no values at
    // all. The chore name stands for a resource of the wrong type.
    for (const char* chunk : chunks)
        EXPECT_EQ(Run(chunk), Strings{"nil"}) << chunk;
    // The braces collect whatever the call returns, so a length of 0 together with missingDone
    // being set shows that it came back without values and without waiting.
    RunThread("missing = {PlayAnimationAndWait('nobody', 'wave')}; missingDone = true");
    EXPECT_EQ(Run("return missingDone, #missing"), (Strings{"true", "0"}));
    // With false, GetForAgent does not create a manager, so null means that none of the calls got
    // as far as hero.
    EXPECT_EQ(AnimationManager::GetForAgent(mpHero, false), nullptr) << "nothing played on hero";
}

TEST_F(LuaAnimations, PlayAnimationAndWaitReadsThePriorityOnlyFromExactlyThreeArguments) {
    const std::pair<const char*, int32_t> cases[] = {
        {"PlayAnimationAndWait('hero', 'wave', 5)", 5},
        {"PlayAnimationAndWait('hero', 'wave', 5, true)", 0},
        {"PlayAnimationAndWait('hero', 'wave')", 0},
    };
    for (const auto& [call, priority] : cases) {
        SCOPED_TRACE(call);
        // The global done is set only after the call inside select returns, so it stays nil while
        // the thread waits.
        RunThread(std::string("done = nil; waited = select('#', ") + call + "); done = true");
        EXPECT_EQ(Run1("return done"), "nil");
        PC* controller = AnimationManager::GetForAgent(mpHero, false)->FindController(mpWave->mName);
        ASSERT_NE(controller, nullptr);
        EXPECT_EQ(controller->GetPriority(), priority);
        EXPECT_FALSE(controller->TestFlags(PC::eLooping | PC::eMirrored));
        // The first update takes the start; then 2.5 of the 3 seconds pass.
        FrameAndScripts(1.0f);
        // Half a second is left after this frame, so the thread must still be waiting.
        FrameAndScripts(2.5f);
        EXPECT_EQ(Run1("return done"), "nil");
        // The end is reached, then its callbacks run.
        FrameAndScripts(1.0f);
        // The frame before ran past the end, 2.5 + 1 against a length of 3; this short one lets
        // the waiting thread finish.
        FrameAndScripts(0.1f);
        EXPECT_EQ(Run("return done, waited"), (Strings{"true", "0"}));
    }
}

TEST_F(LuaAnimations, NameLengthCreateAndClearAnswerTheLoadedAnimation) {
    EXPECT_EQ(Run("return AnimationGetLength('wave'), AnimationGetLength('none')"), (Strings{"3", "0"}));
    EXPECT_EQ(Run("return AnimationCreate(), AnimationCreate('wave')"), (Strings{"false", "false"}));
    EXPECT_EQ(Run("return AnimationGetName('none')"), Strings{"nil"});
    // Called by hand because the raw stack value is needed: the name comes back as a symbol, which
    // the string results of Run would not show.
    ASSERT_EQ(luaL_loadstring(L, "return AnimationGetName('wave.anm')"), LUA_OK);
    ASSERT_EQ(lua_pcallk(L, 0, 1, 0, 0, nullptr), LUA_OK);
    EXPECT_TRUE(ScriptManager::IsSymbol(L, -1));
    EXPECT_EQ(ScriptManager::GetSymbolFromStack(L, -1), mpWave->mName);
    lua_settop(L, 0);

    EXPECT_EQ(Run("return AnimationClear('none'), AnimationClear('wave')"), (Strings{"false", "true"}));
    EXPECT_EQ(mpWave->GetValueCount(), 0);
    EXPECT_EQ(mpWave->mLength, 0.0f);
}

TEST_F(LuaAnimations, AScriptEntryReadsItsTableOnceAndComputesThroughItsFunction) {
    const std::pair<const char*, uint32_t> behaviours[] = {
        {"1", eAnimValue_RuntimeProperty}, {"2", eAnimValue_TransientProperty}, {"3", 0}, {"nil", 0}};
    int index = 0;
    for (const auto& [behaviour, flag] : behaviours) {
        SCOPED_TRACE(behaviour);
        // A fresh name for each row, shine1 to shine4, makes Entry find the value just added and
        // not an earlier one.
        const std::string name = "shine" + std::to_string(++index);
        EXPECT_EQ(Run1("return AnimationAddLuaEntry('wave', {name = '" + name +
                       "', data_type = 'float', type = 5, behaviour = " + behaviour +
                       ", bonus = 1, ComputeValue = function(self, c, t) return t * 2 + self.bonus end})"),
                  "true");
        LuaAnimatedValueBase* entry = Entry(name.c_str());
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->GetType(), 5);
        // Masking with both flags also catches the wrong one being set; behaviours 3 and nil must
        // set neither.
        EXPECT_EQ(entry->mFlags & (eAnimValue_RuntimeProperty | eAnimValue_TransientProperty), flag);
        EXPECT_EQ(entry->GetValueClass(), GetMetaClassDescription<float>());
        float out = 0.0f;
        const int top = lua_gettop(L);
        // With t = 1.5 and the table's own bonus of 1, reached through self, the function gives
        // 1.5 * 2 + 1 = 4.
        EXPECT_TRUE(entry->ComputeValueFromScript(&out, nullptr, 1.5f));
        EXPECT_EQ(out, 4.0f);
        EXPECT_EQ(lua_gettop(L), top);
        // Mixing through the compute operation contributes nothing.
        AnimatedValueResult<float> result;
        result.mValue = 9.0f;
        entry->ComputeValue(&result, nullptr, 1.0f, nullptr);
        EXPECT_EQ(result.mValue, 9.0f);
    }
}

TEST_F(LuaAnimations, ClearingTheAnimationReleasesTheEntrysTableReference) {
    const std::string add =
        "return AnimationAddLuaEntry('wave', {name = 'shine', ComputeValue = function() end})";
    ASSERT_EQ(Run1(add), "true");
    ASSERT_NE(Entry("shine"), nullptr);
    // The entry keeps its script table alive through a reference in the Lua registry, and this
    // number is the key to it.
    const int ref = Entry("shine")->GetTableRef();
    lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
    EXPECT_EQ(lua_type(L, -1), LUA_TTABLE);
    lua_settop(L, 0);
    EXPECT_EQ(Run1("return AnimationClear('wave')"), "true");
    // The freed registry slot is the next one handed out.
    ASSERT_EQ(Run1(add), "true");
    ASSERT_NE(Entry("shine"), nullptr);
    // An equal number shows that clearing gave the slot back; a reference still held would have
    // forced a different one.
    EXPECT_EQ(Entry("shine")->GetTableRef(), ref);
}

TEST_F(LuaAnimations, AFailingOrUnconvertibleComputationReportsFailureAndKeepsTheStack) {
    // Adding succeeds in all four cases, even when ComputeValue is not a function; the failure
    // shows only when a value is computed.
    const std::pair<const char*, const char*> cases[] = {
        {"raise", "ComputeValue = function() error('boom') end"},
        {"table", "ComputeValue = function() return {} end"},
        {"nothing", "ComputeValue = function() end"},
        {"nofunction", "ComputeValue = 5"},
    };
    for (const auto& [name, field] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(Run1(std::string("return AnimationAddLuaEntry('wave', {name = '") + name +
                       "', data_type = 'float', type = 5, " + field + "})"),
                  "true");
        LuaAnimatedValueBase* entry = Entry(name);
        ASSERT_NE(entry, nullptr);
        float out = 7.0f;
        const int top = lua_gettop(L);
        EXPECT_FALSE(entry->ComputeValueFromScript(&out, nullptr, 1.0f));
        // Whatever a failed call left behind, such as an error message or an unusable result, must
        // have been popped.
        EXPECT_EQ(lua_gettop(L), top);
    }
    // A type no description has: no value type, so nothing is computed or written.
    EXPECT_EQ(Run1("return AnimationAddLuaEntry('wave', {name = 'odd', data_type = 'no such type',"
                   " ComputeValue = function() return 1 end})"),
              "true");
    ASSERT_NE(Entry("odd"), nullptr);
    EXPECT_EQ(Entry("odd")->GetValueClass(), nullptr);
    float out = 7.0f;
    EXPECT_FALSE(Entry("odd")->ComputeValueFromScript(&out, nullptr, 1.0f));
    EXPECT_EQ(out, 7.0f);
    // A byte-sized value type keeps its byte: the starting word is not written past it.
    EXPECT_EQ(Run1("return AnimationAddLuaEntry('wave', {name = 'flag', data_type = 'bool',"
                   " ComputeValue = function() return true end})"),
              "true");
    ASSERT_NE(Entry("flag"), nullptr);
    // The marker bytes follow the one-byte bool directly, so a write of a whole four-byte word
    // through its address would change them.
    struct {
        bool value = false;
        uint8_t after[3] = {0xAB, 0xAB, 0xAB};
    } guarded;
    EXPECT_TRUE(Entry("flag")->ComputeValueFromScript(&guarded.value, nullptr, 1.0f));
    EXPECT_TRUE(guarded.value);
    EXPECT_EQ(guarded.after[0], 0xAB);

    const int before = mpWave->GetValueCount();
    // The three calls fail on an unknown animation, an argument that is not a table and a missing
    // argument, and the value count must not move.
    EXPECT_EQ(Run("return AnimationAddLuaEntry('none', {name = 'x'}), AnimationAddLuaEntry('wave', 5),"
                  " AnimationAddLuaEntry('wave')"),
              (Strings{"false", "false", "false"}));
    EXPECT_EQ(mpWave->GetValueCount(), before);
}

}  // namespace luaanimation_test
