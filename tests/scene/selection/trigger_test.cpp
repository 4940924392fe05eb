// Triggers: the default script functions started as threads, named
// callbacks with and without a target, disabling, hiding and showing,
// destroying an agent inside, inactive scenes, a trigger without its own
// box, who gets a trigger, a target naming nobody, and the module file.
#include <gtest/gtest.h>

#include <memory>

#include "gameengine/meta/system/callbacks/callbacklist.h"
#include "gameengine/meta/system/callbacks/delegate.h"
#include "gameengine/meta/system/types/metamath.h"
#include "gameengine/scene/selection/selectable.h"
#include "gameengine/scene/selection/trigger.h"
#include "gameengine/script/runtime/objects/locationinfo.h"
#include "scene/scenetest.h"

namespace trigger_test {

// Both classes are stored by SetUp as sets with a single parent: the trigger module for the door,
// the selectable module for the two walkers. Inheriting the module is what gives an agent its
// trigger or its box.
const char* const kTriggerClass = "class_trig_trigger.prop";
const char* const kWalkerClass = "class_trig_walker.prop";

// What the trigger held when the deleted agent's own callbacks ran.
Trigger* gWatched = nullptr;
size_t gInsideAtDestruction = 0;
// Reads gWatched, so that pointer must be set, and its trigger alive, before the agent carrying
// this delegate is deleted.
void RecordInside(Agent*) { gInsideAtDestruction = gWatched->GetInside().size(); }

}  // namespace trigger_test

using namespace trigger_test;

class Triggers : public SceneTest {
protected:
    // The order matters: module files first, then the class sets that name them as parents, then
    // the module handles and set-up routines, and the scene last, because its agents are set up
    // from all of these when it opens.
    void SetUp() override {
        SceneTest::SetUp();
        Selectable::WriteDefaultFile(location.get());
        Trigger::WriteDefaultFile(location.get());
        for (auto [cls, module] : {std::pair{kTriggerClass, Trigger::kModuleFile},
                                   std::pair{kWalkerClass, Selectable::kModuleFile}}) {
            PropertySet set;
            set.AddParent(scripttest::NamedSet(module));
            StoreSet(cls, set);
        }
        // The module handles are bound to the files written above.
        AgentModules::Shutdown();
        AgentModules::Initialize();
        // Set before the scene is opened, so the routines run for its agents. The door needs both:
        // its module inherits the selectable's, and the trigger detects with the box the
        // selectable routine puts on the same node.
        AgentModules::SetSetupRoutine("Selectable", &Selectable::SetupAgent);
        AgentModules::SetSetupRoutine("Trigger", &Trigger::SetupAgent);
        auto scene = std::make_unique<Scene>();
        scene->mName = "trig.scene";
        scene->AddAgentInfo(String("trig.scene"), scripttest::NamedSet(scenetest::kPlainClassFile));
        // The door stands at x 0 with a box reaching from -0.5 to 0.5, so Hero at 5 and Guard at 6
        // start outside and the first step has nothing to report.
        for (auto [name, cls, x] :
             {std::tuple{"Door", kTriggerClass, 0.0f}, std::tuple{"Hero", kWalkerClass, 5.0f},
              std::tuple{"Guard", kWalkerClass, 6.0f}}) {
            Scene::AgentInfo* info = scene->AddAgentInfo(String(name), scripttest::NamedSet(cls));
            info->mAgentSceneProps.SetKeyValue(
                Symbol(Scene::kStartLocationKey),
                LocationInfo(String(""), Symbol(), Transform(Quaternion(), {x, 0, 0})));
        }
        StoreScene(*scene);
        trig = AddNow("trig.scene");
        ASSERT_NE(trig, nullptr);
        // The head is the door's trigger because only the door inherits the trigger module. A
        // trigger left in the global list by another test would break this, which the count of
        // zero in TearDown guards against.
        door = Trigger::GetTriggerList().GetHead();
        ASSERT_NE(door, nullptr);
        // The first four names are the defaults a trigger builds itself: agent name, Entered or
        // Exited, trigger name. Named records its arguments as well, so a test can tell a call
        // with agent and trigger ("Named Hero Door") from one with the trigger alone ("Named
        // Door").
        Run("function HeroEnteredDoor() Rec('HeroEnteredDoor') end "
            "function HeroExitedDoor() Rec('HeroExitedDoor') end "
            "function GuardEnteredDoor() Rec('GuardEnteredDoor') end "
            "function GuardExitedDoor() Rec('GuardExitedDoor') end "
            "function Named(...) Rec('Named', ...) end");
    }
    // The scene goes first and takes the door's trigger with it, so the list must then be empty.
    // The routines live outside the fixture and would otherwise stay set for later tests.
    void TearDown() override {
        SceneTest::TearDown();
        AgentModules::SetSetupRoutine("Selectable", nullptr);
        AgentModules::SetSetupRoutine("Trigger", nullptr);
        EXPECT_EQ(Trigger::GetTriggerList().GetCount(), 0);
    }

    // Replaces the node's whole local transform, so rotation, y and z go back to their defaults
    // too. The triggers take notice only at the next Step.
    static void Place(const char* agent, float x) {
        scenetest::Find(agent)->GetNode()->SetLocalTransform(Transform(Quaternion(), {x, 0, 0}));
    }
    // T comes from the argument and decides the type stored under the key, so strings have to be
    // passed as String and not as literals. The flush delivers the change at once, before the next
    // Step.
    template <class T>
    static void SetKey(const char* agent, Symbol key, const T& value) {
        scenetest::Find(agent)->mhAgentProps.GetObject()->SetKeyValue(key, value);
        PropertySet::FlushPendingCallbacks();
    }
    // The frame's trigger step, then the script threads it started.
    void Step() {
        // UpdateAll only starts the script threads; SceneFrame lets them run. In this order an
        // event is already recorded when the Step that caused it returns.
        Trigger::UpdateAll();
        SceneFrame();
    }

    Scene* trig = nullptr;
    Trigger* door = nullptr;
};

TEST_F(Triggers, WalkingThroughStartsTheDefaultFunctionsOnceEach) {
    Step();
    EXPECT_TRUE(Events().empty());
    // Three positions inside, then two outside. Five steps give two events, since a call is made
    // when an agent's state changes and not for every step spent inside or outside.
    for (float x : {0.2f, 0.1f, 0.0f, 3.0f, 4.0f}) {
        Place("Hero", x);
        Step();
    }
    EXPECT_EQ(Events(), (std::vector<std::string>{"HeroEnteredDoor", "HeroExitedDoor"}));
    EXPECT_TRUE(door->GetInside().empty());
}

TEST_F(Triggers, NamedCallbacksTakeTheAgentsOrTheTriggerAlone) {
    SetKey("Door", Trigger::kEnteredCallbackKey, String("Named"));
    Place("Hero", 0.0f);
    Step();
    // The default exit name still applies.
    Place("Hero", 5.0f);
    Step();
    SetKey("Door", Trigger::kTargetNameKey, String("Guard"));
    // With Guard as the target, Hero standing in the box too causes no call. The one new event is
    // Guard's, and the callback then receives only the trigger.
    Place("Hero", 0.0f);
    Place("Guard", 0.0f);
    Step();
    EXPECT_EQ(Events(), (std::vector<std::string>{"Named Hero Door", "HeroExitedDoor", "Named Door"}));
    // A target that names nobody tests nothing.
    SetKey("Door", Trigger::kTargetNameKey, String("Nobody"));
    // Guard was inside and now walks out, yet no exit is reported: with a target that matches
    // nobody, the count stays at the three events from before.
    Place("Guard", 5.0f);
    Step();
    EXPECT_EQ(Events().size(), 3u);
}

TEST_F(Triggers, DisablingReportsEveryAgentInsideAsExitedInListOrder) {
    Place("Hero", 0.0f);
    Place("Guard", 0.1f);
    Step();
    // Drops the two entered events, so that what follows holds only the exits.
    scenetest::gEvents.clear();
    SetKey("Door", Trigger::kEnabledKey, false);
    Step();
    // The second step shows that the exits are reported once and not on every step while the
    // trigger stays disabled.
    Step();
    // The order is read from the selectable list instead of being written out, since that is the
    // order the exits must follow. The door is skipped because it is a selectable itself.
    std::vector<std::string> expected;
    for (Selectable* s = Selectable::GetSelectableList().GetHead(); s;
         s = Selectable::SelectableList::Next(s))
        if (s->GetAgent()->GetName() != "Door")
            expected.push_back(std::string(s->GetAgent()->GetName().c_str()) + "ExitedDoor");
    EXPECT_EQ(Events(), expected);
    SetKey("Door", Trigger::kEnabledKey, true);
    Step();
    // Neither agent has moved, so enabling makes both enter again: two exits plus two entries give
    // 4.
    EXPECT_EQ(Events().size(), 4u);
}

TEST_F(Triggers, HidingExitsAndShowingEntersAgain) {
    Place("Hero", 0.0f);
    Step();
    // Hero stays at x 0 throughout; the hidden state alone counts as leaving and coming back.
    Agent::SetHidden(scenetest::Find("Hero"), true);
    Step();
    Agent::SetHidden(scenetest::Find("Hero"), false);
    Step();
    EXPECT_EQ(Events(), (std::vector<std::string>{"HeroEnteredDoor", "HeroExitedDoor", "HeroEnteredDoor"}));
}

TEST_F(Triggers, DestroyingAnAgentInsideCallsNoExit) {
    Place("Hero", 0.0f);
    Step();
    ASSERT_EQ(door->GetInside().size(), 1u);
    // DestroyAgent only queues the agent; the deletion itself happens in
    // ProcessDeferredAgentDeletions, so both calls are needed before the Step.
    Scene::DestroyAgent(trig, scenetest::Find("Hero"));
    Scene::ProcessDeferredAgentDeletions(trig);
    Step();
    EXPECT_TRUE(door->GetInside().empty());
    EXPECT_EQ(Events(), (std::vector<std::string>{"HeroEnteredDoor"}));
}

// The engine's agent-deleted callbacks take the agent out of every trigger
// before its own destruction callbacks run and before its modules go.
TEST_F(Triggers, ADeletedAgentHasLeftTheTriggersBeforeItsOwnCallbacksRun) {
    Trigger::Install();
    Place("Hero", 0.0f);
    Step();
    ASSERT_EQ(door->GetInside().size(), 1u);
    Agent* hero = scenetest::Find("Hero");
    gWatched = door;
    // A start value that cannot come from the list, which holds one agent. Afterwards 99 would
    // mean the callback never ran, 1 that Hero was still inside when it did, and 0 is the wanted
    // result.
    gInsideAtDestruction = 99;
    hero->mDestructionCallbacks.Add(MakeFunctionDelegate(&RecordInside));
    Scene::DestroyAgent(trig, hero);
    Scene::ProcessDeferredAgentDeletions(trig);
    EXPECT_EQ(gInsideAtDestruction, 0u);
    EXPECT_TRUE(door->GetInside().empty());
    Step();
    EXPECT_EQ(Events(), (std::vector<std::string>{"HeroEnteredDoor"}));
    // Install put ForgetAgent into a list shared by all agents, so it is taken out again here.
    // Remove is given a fresh delegate for the same function and still finds the installed one,
    // which also proves that Install had added it.
    const FunctionImpl<void(Agent*), void (*)(Agent*)> forget(&Trigger::ForgetAgent);
    EXPECT_TRUE(Agent::GetAgentDeletedCallbacks().Remove(&forget));
}

// Through its description a trigger is made on the heap and copied with its
// agent, the selectables inside, the three strings and the switch; the copy
// is a trigger of its own, so an agent destroyed inside leaves it too.
TEST_F(Triggers, ACopyHoldsTheSourcesStringsAgentAndSelectablesInside) {
    MetaClassDescription* type = GetMetaClassDescription<Trigger>();
    auto* made = static_cast<Trigger*>(type->New());
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(made->IsEnabled());
    EXPECT_EQ(made->GetAgent(), nullptr);
    // The door's trigger plus the new one: construction links a trigger into the list, and Delete
    // unlinks it again.
    EXPECT_EQ(Trigger::GetTriggerList().GetCount(), 2);
    type->Delete(made);
    EXPECT_EQ(Trigger::GetTriggerList().GetCount(), 1);

    SetKey("Door", Trigger::kEnteredCallbackKey, String("Named"));
    SetKey("Door", Trigger::kExitedCallbackKey, String("Out"));
    door->SetTargetName(String("Hero"));
    Place("Hero", 0.0f);
    Step();
    ASSERT_EQ(door->GetInside().size(), 1u);
    // No Step may follow before the copy is made: a disabled trigger reports everyone inside as
    // exited at its next update, and the inside list to be copied would be empty. False also
    // differs from the value a new trigger starts with.
    door->SetEnabled(false);
    // Raw storage on the stack, so the copy is ended with Destroy, which runs the destructor
    // without freeing a block. It must happen before the storage goes out of scope, or the trigger
    // list would keep a link into it.
    alignas(Trigger) unsigned char place[sizeof(Trigger)];
    type->CopyConstruct(place, door);
    auto* copy = reinterpret_cast<Trigger*>(place);
    EXPECT_EQ(copy->GetAgent(), scenetest::Find("Door"));
    EXPECT_EQ(copy->GetInside(), door->GetInside());
    EXPECT_EQ(copy->GetEnteredCallback(), String("Named"));
    EXPECT_EQ(copy->GetExitedCallback(), String("Out"));
    EXPECT_EQ(copy->GetTargetName(), String("Hero"));
    EXPECT_FALSE(copy->IsEnabled());
    EXPECT_EQ(Trigger::GetTriggerList().GetCount(), 2);
    EXPECT_EQ(Trigger::GetTriggerList().GetTail(), copy);
    Scene::DestroyAgent(trig, scenetest::Find("Hero"));
    Scene::ProcessDeferredAgentDeletions(trig);
    // Checked without a Step in between, so the deletion itself must have emptied the copy's list.
    EXPECT_TRUE(copy->GetInside().empty());
    type->Destroy(place);
    EXPECT_EQ(Trigger::GetTriggerList().GetCount(), 1);
}

TEST_F(Triggers, AnInactiveSceneKeepsItsInsideListAndAClearEmptiesIt) {
    Place("Hero", 0.0f);
    Step();
    trig->mbActive = false;
    Place("Hero", 5.0f);
    Step();
    // Hero already stands at x 5, but triggers of an inactive scene are not updated, so the list
    // still holds the old state.
    EXPECT_EQ(door->GetInside().size(), 1u);
    trig->mbActive = true;
    // Clearing is silent. Had Hero still been listed, the next Step would have found the agent
    // outside and reported an exit.
    Trigger::ClearAll();
    Step();
    EXPECT_EQ(Events(), (std::vector<std::string>{"HeroEnteredDoor"}));
}

TEST_F(Triggers, ATriggerWithoutItsOwnBoxDetectsNothing) {
    // The door's selectable is stored under the empty name, and its box is the trigger's volume.
    // Without it the trigger still exists but has nothing to test against.
    scenetest::Find("Door")->GetNode()->RemoveObjData<Selectable>(Symbol());
    Place("Hero", 0.0f);
    Step();
    EXPECT_TRUE(Events().empty());
}

TEST_F(Triggers, OnlyAnAgentInheritingTheModuleGetsATrigger) {
    EXPECT_EQ(Trigger::GetTriggerList().GetCount(), 1);
    for (const char* name : {"Hero", "Guard"}) {
        Agent* agent = scenetest::Find(name);
        ASSERT_NE(agent, nullptr);
        EXPECT_EQ(agent->GetNode()->GetObjData<Trigger>(Symbol(), false), nullptr) << name;
    }
    EXPECT_EQ(scenetest::Find("Door")->GetNode()->GetObjData<Trigger>(Symbol(), false), door);
}

TEST_F(Triggers, ATargetNamingNoAgentOfTheSceneDoesNothing) {
    SetKey("Door", Trigger::kTargetNameKey, String("Nobody"));
    Place("Hero", 0.0f);
    Step();
    EXPECT_TRUE(door->GetInside().empty());
    EXPECT_TRUE(Events().empty());
}

TEST_F(Triggers, TheModuleFileInheritsTheSelectableAndOverridesItsFlagColourAndBox) {
    const Handle<PropertySet> module = scripttest::NamedSet(Trigger::kModuleFile);
    PropertySet* set = module.GetObject();
    ASSERT_NE(set, nullptr);
    EXPECT_TRUE(set->IsMyParent(scripttest::NamedSet(Selectable::kModuleFile), false));
    // The eight keys checked below: the game-selectable flag, the colour, the two box corners, the
    // three strings and the enabled switch.
    EXPECT_EQ(set->GetKeyCount(), 8);
    EXPECT_FALSE(*set->GetKeyValue<bool>(Selectable::kGameSelectableKey, false));
    const Color* colour = set->GetKeyValue<Color>(Selectable::kSelectionColorKey, false);
    ASSERT_NE(colour, nullptr);
    EXPECT_EQ(std::vector<float>({colour->r, colour->g, colour->b, colour->a}),
              std::vector<float>({1.0f, 0.25f, 0.25f, 1.0f}));
    // With the minimum below, the box is 1 wide, 1 deep and 0.25 high, standing on y 0. That is
    // why x 0.2 counts as inside and x 5 as outside in the tests above.
    EXPECT_TRUE(scenetest::Near(*set->GetKeyValue<Vector3>(Selectable::kSelectionMaxKey, false),
                                {0.5f, 0.25f, 0.5f}));
    EXPECT_TRUE(
        scenetest::Near(*set->GetKeyValue<Vector3>(Selectable::kSelectionMinKey, false), {-0.5f, 0, -0.5f}));
    for (Symbol key : {Trigger::kEnteredCallbackKey, Trigger::kExitedCallbackKey, Trigger::kTargetNameKey})
        EXPECT_EQ(*set->GetKeyValue<String>(key, false), String()) << key.AsDebugString();
    EXPECT_TRUE(*set->GetKeyValue<bool>(Trigger::kEnabledKey, false));
    // Written again over a file that lost a key and gained one: the lost
    // key comes back, the studio's stays.
    ASSERT_TRUE(set->RemoveKey(Trigger::kEnabledKey));
    set->SetKeyValue(Symbol("Studio Note"), String("door"));
    // The checks below read through the same set pointer, so the write has to update the loaded
    // set and not only the file on disk.
    Trigger::WriteDefaultFile(location.get());
    EXPECT_TRUE(*set->GetKeyValue<bool>(Trigger::kEnabledKey, false));
    EXPECT_TRUE(set->ExistKey(Symbol("Studio Note"), false));
}

// The description lists the three callback strings and the switch, in this
// order, at the trigger's own fields.
TEST(TriggerDescription, ListsTheCallbacksTargetAndSwitch) {
    MetaClassDescription* d = GetMetaClassDescription<Trigger>();
    const struct {
        const char* name;
        MetaClassDescription* type;
    } expected[] = {
        {"mEnteredCallback", GetMetaClassDescription<String>()},
        {"mExitedCallback", GetMetaClassDescription<String>()},
        {"mTargetName", GetMetaClassDescription<String>()},
        {"mbEnabled", GetMetaClassDescription<bool>()},
    };
    const MetaMemberDescription* m = d->mFirstMember;
    for (const auto& row : expected) {
        ASSERT_NE(m, nullptr) << row.name;
        EXPECT_STREQ(m->mName, row.name);
        EXPECT_EQ(m->mMemberType, row.type) << row.name;
        EXPECT_EQ(m->mFlags, 0u) << row.name;
        m = m->mNextMember;
    }
    // After four rows the chain must end, so a fifth member added to the description fails here.
    EXPECT_EQ(m, nullptr);
    EXPECT_EQ(d->mFirstOperation.load(), nullptr);

    Trigger source;
    source.SetEnteredCallback("OnEnter");
    source.SetTargetName("Hero");
    source.SetEnabled(false);
    // Finds a field by the offset in the description instead of by its C++ name. Reading back what
    // the setters stored proves that each offset leads to the right field.
    const auto field = [&](const char* name) {
        return reinterpret_cast<const char*>(&source) + d->GetMemberDescription(name)->mOffset;
    };
    EXPECT_EQ(*reinterpret_cast<const String*>(field("mEnteredCallback")), "OnEnter");
    EXPECT_EQ(*reinterpret_cast<const String*>(field("mTargetName")), "Hero");
    EXPECT_FALSE(*reinterpret_cast<const bool*>(field("mbEnabled")));
}
