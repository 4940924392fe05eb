// Conditions and the wait node: timers on the injected clock scaled by the
// global and bottom-scene time scales, pauses, indefinite waits, inputs
// fired by id, rules, the condition set's stored form, and the wait node's
// statuses and counts in each context mode.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "dialog/conversationtest.h"
#include "gameengine/dialog/nodes/conversation/dlgnodewait.h"
#include "gameengine/meta/system/stream/metastream.h"
#include "support/goldenstream.h"

using namespace dlgtest;
using namespace conversationtest;

namespace dlgcondition_test {

using Bytes = std::vector<uint8_t>;

// The first whole step (of 0.25 s) at which the set passes; -1 within 20 s.
float FirstPass(DlgConditionSetInstance& set) {
    // Evaluates before it advances, so a set that passes at once gives 0. A 2 s timer at scale 1
    // passes on step 8, and 0.25 * 8 = 2. The clock is moved and not put back, so callers make the
    // instance right before the call.
    for (int32_t step = 0; step <= 80; ++step) {
        if (set.Evaluate(Ptr<DlgContext>())) return 0.25f * float(step);
        Advance(0.25);
    }
    // By now 81 steps have moved the clock by 20.25 s, although the last evaluation was at 20 s.
    return -1.0f;
}

}  // namespace dlgcondition_test

using namespace dlgcondition_test;

// For a timed row with a scale above 0 the expected time is seconds divided by engine scale: 2 s
// at scale 2 passes at 1 s. The values fall on quarter seconds, the step FirstPass can resolve.
TEST_F(ConversationTest, ATimeConditionPassesAtItsScaledSecondsOrNever) {
    struct Case {
        const char* what;
        float seconds;
        int32_t durationClass;
        float engineScale;
        float passesAt;
    };
    const Case cases[] = {
        {"2 s at scale 1", 2.0f, DlgConditionTime::eTimed, 1.0f, 2.0f},
        {"2 s at scale 2", 2.0f, DlgConditionTime::eTimed, 2.0f, 1.0f},
        {"0 s at once", 0.0f, DlgConditionTime::eTimed, 1.0f, 0.0f},
        {"engine time scale 0", 2.0f, DlgConditionTime::eTimed, 0.0f, -1.0f},
        {"indefinitely", 2.0f, DlgConditionTime::eIndefinitely, 1.0f, -1.0f},
        {"a stored class outside the list counts as timed", 1.0f, 0, 1.0f, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Set before the instance is made, so the whole run of the timer is under one scale. The
        // last row uses scale 1, so the loop leaves that value behind.
        GameEngine::SetTimeScale(c.engineScale);
        DlgConditionSet set;
        set.AddCondition(Timed(c.seconds, c.durationClass));
        DlgConditionSetInstance instance(&set);
        EXPECT_FLOAT_EQ(FirstPass(instance), c.passesAt);
    }
}

TEST_F(ConversationTest, ABottomSceneAtTimeScaleZeroHoldsTheTimer) {
    StoreScene("stage.scene", {});
    Scene* stage = AddNow("stage.scene");
    ASSERT_NE(stage, nullptr);
    // The timer follows the bottom scene's scale, so the expectations below mean something only if
    // this scene is that one.
    ASSERT_EQ(Scene::GetBottomScene(), stage);
    stage->SetTimeScale(0.0f);
    DlgConditionSet set;
    set.AddCondition(Timed(1.0f));
    DlgConditionSetInstance instance(&set);
    EXPECT_FLOAT_EQ(FirstPass(instance), -1.0f);
    stage->SetTimeScale(0.5f);
    // A new instance starts its own timer, free of the 20.25 s the held one has been through. At
    // scale 0.5 one second of condition time takes 1 / 0.5 = 2 s.
    DlgConditionSetInstance halved(&set);
    EXPECT_FLOAT_EQ(FirstPass(halved), 2.0f);
}

// Only unpaused time counts: 1 s before the pause and 0.75 s after it make 1.75 s, short of 2; the
// next 0.25 s completes it. The clock has moved 7 s by then, 5 of them paused.
TEST_F(ConversationTest, APauseDelaysTheTimerByItsLengthAndIndefiniteReportsItsMarks) {
    DlgConditionSet set;
    set.AddCondition(Timed(2.0f));
    DlgConditionSetInstance instance(&set);
    Advance(1.0);
    instance.PauseAll();
    Advance(5.0);
    EXPECT_FALSE(instance.Evaluate(Ptr<DlgContext>())) << "a paused timer never passes";
    instance.ResumeAll();
    Advance(0.75);
    EXPECT_FALSE(instance.Evaluate(Ptr<DlgContext>()));
    Advance(0.25);
    EXPECT_TRUE(instance.Evaluate(Ptr<DlgContext>()));
    int32_t id = 0;
    float remaining = 0.0f, duration = 0.0f;
    ASSERT_TRUE(instance.GetTimeConditionInfo(id, remaining, duration));
    // The variable started at 0, so the -1 was written by the call.
    EXPECT_EQ(id, -1);
    EXPECT_FLOAT_EQ(remaining, 0.0f);
    EXPECT_FLOAT_EQ(duration, 2.0f);

    // The 2 s given here do not show in the report: an indefinite condition answers 10000
    // remaining and a duration of -1 whatever its seconds are.
    DlgConditionSet forever;
    forever.AddCondition(Timed(2.0f, DlgConditionTime::eIndefinitely));
    DlgConditionSetInstance waiting(&forever);
    ASSERT_TRUE(waiting.GetTimeConditionInfo(id, remaining, duration));
    EXPECT_FLOAT_EQ(remaining, 10000.0f);
    EXPECT_FLOAT_EQ(duration, -1.0f);

    // A condition destroyed under its instance can never pass.
    DlgConditionSetInstance orphan(&set);
    // The orphan instance was made while the condition was still there. Clearing the set destroys
    // the condition, and the instance then reports the same marks as an indefinite one, even
    // though its condition was a 2 s timer.
    set.ClearConditions();
    ASSERT_TRUE(orphan.GetTimeConditionInfo(id, remaining, duration));
    EXPECT_FLOAT_EQ(remaining, 10000.0f);
    EXPECT_FLOAT_EQ(duration, -1.0f);
    Advance(5.0);
    EXPECT_FALSE(orphan.Evaluate(Ptr<DlgContext>()));
}

// Input instances are reached through static functions by id, not through their set, so the test
// first asks each set instance for the id of its input.
TEST_F(ConversationTest, InputsFireByIdAndASetNeedsEveryCondition) {
    DlgConditionSet both;
    both.AddCondition(new DlgConditionInput());
    both.AddCondition(Timed(1.0f));
    DlgConditionSet second;
    second.AddCondition(new DlgConditionInput());
    DlgConditionSetInstance first(&both);
    DlgConditionSetInstance other(&second);
    int32_t a = -1, b = -1;
    ASSERT_TRUE(first.GetInputConditionID(a));
    ASSERT_TRUE(other.GetInputConditionID(b));
    // Holds because the two set instances are made back to back with one input each; an input
    // instance made between them would take the id a + 1.
    EXPECT_EQ(b, a + 1) << "input ids are consecutive";

    // Fires one input of two and moves no time, so each of the next two expectations fails for a
    // different reason: the first set lacks its second, the other lacks its input.
    DlgConditionInstanceInput::SetInput(a, true);
    EXPECT_FALSE(first.Evaluate(Ptr<DlgContext>())) << "the time has not passed";
    EXPECT_FALSE(other.Evaluate(Ptr<DlgContext>())) << "only the first input fired";
    Advance(1.0);
    EXPECT_TRUE(first.Evaluate(Ptr<DlgContext>()));
    // Both inputs are registered, but asking for the fired ones gives just the first. It is still
    // listed after two evaluations, so evaluating does not use up the fired flag.
    DCArray<int32_t> fired;
    DlgConditionInstanceInput::CollectIDs(true, fired);
    ASSERT_EQ(fired.GetSize(), 1);
    EXPECT_EQ(fired[0], a);

    // An id no instance holds enters nothing.
    const int32_t unknown = b + 1000;
    // The offset of 1000 keeps the id clear of the two in use. Firing it must not create an entry
    // as a side effect.
    DlgConditionInstanceInput::SetInput(unknown, true);
    EXPECT_FALSE(DlgConditionInstanceInput::IsRegistered(unknown));

    // A null condition set is allowed and acts as one with no conditions: nothing can hold it
    // back. The id query then returns false and overwrites the 0 with -1.
    DlgConditionSetInstance empty(nullptr);
    EXPECT_TRUE(empty.Evaluate(Ptr<DlgContext>())) << "an empty set passes";
    int32_t none = 0;
    EXPECT_FALSE(empty.GetInputConditionID(none));
    EXPECT_EQ(none, -1);
}

TEST_F(ConversationTest, AnInactiveRuleConditionStillEvaluatesWhereAnInputDoesNot) {
    DlgConditionSet set;
    auto* rule = new DlgConditionRule();
    set.AddCondition(rule);
    set.AddCondition(new DlgConditionInput());
    DlgConditionSetInstance instance(&set);
    int32_t input = -1;
    ASSERT_TRUE(instance.GetInputConditionID(input));
    DlgConditionInstanceInput::SetInput(input, true);
    // Instances stand in the order the conditions were added: 0 is the rule, 1 the input.
    DlgConditionInstance* ruleInstance = instance.GetConditionInstance(0);
    DlgConditionInstance* inputInstance = instance.GetConditionInstance(1);
    // Asked of the rule itself, so the test compares against the real answer and does not depend
    // on what a default rule evaluates to.
    const bool ruleHolds = rule->mRule.TestConditions();
    // The input was fired once before the loop, so its result can change only through the active
    // flag. The rule must give the same answer in both rounds.
    for (const bool active : {true, false}) {
        SCOPED_TRACE(active ? "active" : "inactive");
        ruleInstance->SetActive(active);
        inputInstance->SetActive(active);
        EXPECT_EQ(ruleInstance->Evaluate(Ptr<DlgContext>()), ruleHolds);
        EXPECT_EQ(inputInstance->Evaluate(Ptr<DlgContext>()), active);
    }
}

TEST_F(ConversationTest, ARuleAndTimeSetRoundTripsAndAnUnknownClassFailsTheRead) {
    DlgConditionSet set;
    auto* rule = new DlgConditionRule();
    // Gives the rule an id of its own, by which FindCondition must find the read copy further
    // down.
    DlgObjID::FromName(rule->mDlgObjID, String("the rule"));
    rule->mRule.mName = String("gate");
    set.AddCondition(rule);
    set.AddCondition(Timed(2.5f, DlgConditionTime::eIndefinitely));
    golden::Writer writer;
    ASSERT_EQ(Perform(set, MetaOperation_Serialize, &writer.Stream()), eMetaOp_Succeed);
    const Bytes written = writer.Written();
    {
        golden::Reader reader(written);
        DlgConditionSet back;
        back.AddCondition(new DlgConditionInput());  // replaced by the read
        ASSERT_EQ(Perform(back, MetaOperation_Serialize, &reader.Stream()), eMetaOp_Succeed);
        // Two and not three: the input condition added beforehand is gone.
        ASSERT_EQ(back.mConditions.GetSize(), 2);
        // The casts show that the read made each element as its own concrete class, in the stored
        // order.
        auto* readRule = dynamic_cast<DlgConditionRule*>(back.mConditions[0].get());
        auto* readTime = dynamic_cast<DlgConditionTime*>(back.mConditions[1].get());
        ASSERT_NE(readRule, nullptr);
        ASSERT_NE(readTime, nullptr);
        EXPECT_EQ(readRule->mRule.mName, "gate");
        EXPECT_EQ(back.FindCondition(rule->mDlgObjID), readRule);
        EXPECT_EQ(readTime->mDurationClass, DlgConditionTime::eIndefinitely);
        EXPECT_FLOAT_EQ(readTime->mSeconds, 2.5f);
        EXPECT_EQ(reader.Left(), 0u);
    }
    // Name, in place of the first element's class, a class no description has.
    Bytes unknown = written;
    // An element's class is stored as the 8-byte CRC of its clean type name. Putting another
    // 8-byte value in its place keeps the positions of all later bytes, so the class name is the
    // one thing wrong with the data.
    const uint64_t stored = GetMetaClassDescription<DlgConditionRule>()->GetCleanTypeSymbol().GetCRC();
    const uint64_t bogus = Symbol("DlgConditionNobody").GetCRC();
    const auto at = std::search(unknown.begin(), unknown.end(), reinterpret_cast<const uint8_t*>(&stored),
                                reinterpret_cast<const uint8_t*>(&stored) + sizeof stored);
    // Must be an ASSERT: the copy below writes through this iterator, which would be the end of
    // the buffer if the CRC was not found.
    ASSERT_NE(at, unknown.end());
    std::memcpy(&*at, &bogus, sizeof bogus);
    golden::Reader reader(unknown);
    DlgConditionSet back;
    EXPECT_EQ(Perform(back, MetaOperation_Serialize, &reader.Stream()), eMetaOp_Fail);
    EXPECT_EQ(back.mConditions.GetSize(), 0);
    // A count past the bytes left fails before anything is made.
    Bytes huge = written;
    const int32_t count = 1 << 20;
    // The element count is the first four bytes of the stored form. It now claims 1048576 elements
    // where two follow.
    std::memcpy(huge.data(), &count, sizeof count);
    golden::Reader hugeReader(huge);
    EXPECT_EQ(Perform(back, MetaOperation_Serialize, &hugeReader.Stream()), eMetaOp_Fail);
}

// ---- the wait node ---------------------------------------------------------------------

TEST_F(ConversationTest, AWaitYieldsUntilItsConditionsPassAndCountsOnce) {
    // The fields completesAt and count are separate because a wait can be counted without
    // completing, as the indefinite row shows, and complete without being counted, as the evaluate
    // row shows.
    struct Case {
        const char* what;
        float seconds;  // < 0: no condition
        int32_t durationClass;
        int32_t mode;
        float completesAt;  // -1: never
        int32_t count;
    };
    // Both evaluating modes finish on the first update despite the 2 s timer; they differ in
    // whether the visit is marked.
    const Case cases[] = {
        {"2 s timed", 2.0f, DlgConditionTime::eTimed, eDlgContextModeRun, 2.0f, 1},
        {"no conditions", -1.0f, 0, eDlgContextModeRun, 0.0f, 1},
        {"indefinitely", 2.0f, DlgConditionTime::eIndefinitely, eDlgContextModeRun, -1.0f, 1},
        {"evaluate", 2.0f, DlgConditionTime::eTimed, eDlgContextModeEvaluate, 0.0f, 0},
        {"evaluate and mark", 2.0f, DlgConditionTime::eTimed, eDlgContextModeEvaluateAndMark, 0.0f, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Graph graph;
        auto* wait = graph.Add<DlgNodeWait>(c.what);
        // Zero seconds would still add a condition; only a negative value leaves the node without
        // one.
        if (c.seconds >= 0.0f) wait->AddCondition(Timed(c.seconds, c.durationClass));
        graph.Chain({wait});
        Ptr<DlgNodeInstance> instance = wait->CreateInstance(RunContext(graph, c.mode), graph.handle);
        float completed = -1.0f;
        // Up to 41 updates over 10 s, ending at the first one that is done. The 2 s row takes nine
        // updates, steps 0 to 8, and must still be counted once.
        for (int32_t step = 0; step <= 40 && completed < 0.0f; ++step) {
            const int32_t status = instance->Update();
            if (status == eStatusDone)
                completed = 0.25f * float(step);
            else
                EXPECT_EQ(status, eStatusYield);
            Advance(0.25);
        }
        EXPECT_FLOAT_EQ(completed, c.completesAt);
        // Counts are looked up by node name, which is why each row names its node after itself.
        EXPECT_EQ(Count(c.what), c.count);
        // Reached by the indefinite row alone. With no condition that can pass, the halt flag is
        // what makes the next update end the node.
        if (completed < 0.0f) {
            instance->mbHalt = true;
            EXPECT_EQ(instance->Update(), eStatusDrop) << "a halt ends it";
        }
    }
}

// The pause starts right after the first update, before any time has passed. The 3 s spent paused
// count for nothing, so after the resume the node still needs its full second.
TEST_F(ConversationTest, APausedRunsWaitDoesNotCount) {
    Graph graph;
    auto* wait = graph.Add<DlgNodeWait>("wait");
    wait->AddCondition(Timed(1.0f));
    graph.Chain({wait});
    Ptr<DlgNodeInstance> instance = wait->CreateInstance(RunContext(graph), graph.handle);
    EXPECT_EQ(instance->Update(), eStatusYield);
    instance->Pause();
    Advance(3.0);
    instance->Resume();
    EXPECT_EQ(instance->Update(), eStatusYield);
    Advance(1.0);
    EXPECT_EQ(instance->Update(), eStatusDone);
}
