// The agent state module: switching states, a state the map lacks, the
// refresh order of the agent's sets, a state key in a parent, the module's
// set-up and file; and a logic group read from a stream testing a switched
// agent by name and assigning to a game-logic set.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gameengine/animation/chore/agentstate.h"
#include "gameengine/app/prefs/propertyfiles.h"
#include "gameengine/meta/system/containers/map.h"
#include "gameengine/meta/hosted/node.h"
#include "gameengine/scene/logic/logicgroup.h"
#include "scene/scenetest.h"

namespace agentstate_test {

const Symbol kK1("state k1");
const Symbol kK2("state k2");
const Symbol kK3("state k3");
const char* const kStatefulClass = "class_stateful.prop";

using StateMap = Map<String, PropertySet>;

PropertySet StateOf(std::initializer_list<std::pair<Symbol, int32_t>> keys) {
    PropertySet set;
    for (const auto& [key, value] : keys)
        set.SetKeyValue(key, value);
    return set;
}

const int32_t* Local(PropertySet* set, Symbol key) {
    return set ? set->GetKeyValue<int32_t>(key, false) : nullptr;
}

std::vector<std::string> gOrder;
void SceneKeyChanged(int32_t) { gOrder.push_back("scene"); }
void RuntimeKeyChanged(int32_t) { gOrder.push_back("runtime"); }
void TransientKeyChanged(int32_t) { gOrder.push_back("transient"); }

int32_t gGameLogicChanges = 0;
void GameLogicChanged(int32_t) { ++gGameLogicChanges; }

}  // namespace agentstate_test

using namespace agentstate_test;

class AgentStates : public SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        gOrder.clear();
        gGameLogicChanges = 0;
        AgentState::WriteDefaultFile(location.get());
        PropertySet stateful;
        stateful.AddParent(scripttest::NamedSet(AgentState::kModuleFile));
        StoreSet(kStatefulClass, stateful);
        AgentModules::SetSetupRoutine("AgentState", &AgentState::SetUpModule);
        auto scene = std::make_unique<Scene>();
        scene->mName = "state.scene";
        scene->AddAgentInfo(String("state.scene"), scripttest::NamedSet(scenetest::kPlainClassFile));
        scene->AddAgentInfo(String("guard"), scripttest::NamedSet(kStatefulClass));
        scene->AddAgentInfo(String("crate"), scripttest::NamedSet(scenetest::kPlainClassFile));
        StoreScene(*scene);
        ASSERT_NE(AddNow("state.scene"), nullptr);
        guard = scenetest::Find("guard");
        ASSERT_NE(guard, nullptr);
        sceneSet = Agent::GetSceneProperties(guard).GetObject();
        runtime = guard->mhRuntimeProps.GetObject();
        ASSERT_NE(sceneSet, nullptr);
        ASSERT_NE(runtime, nullptr);
    }
    void TearDown() override {
        AgentModules::SetSetupRoutine("AgentState", nullptr);
        SceneTest::TearDown();
    }

    void SetStates(PropertySet* set, std::initializer_list<std::pair<const char*, PropertySet>> states) {
        StateMap map;
        for (const auto& [name, state] : states)
            map[String(name)] = state;
        set->SetKeyValue(AgentState::kStatesKey, map);
    }
    void Switch(PropertySet* set, const char* state) {
        set->SetKeyValue(AgentState::kStateKey, String(state));
        PropertySet::FlushPendingCallbacks();
    }

    Agent* guard = nullptr;
    PropertySet* sceneSet = nullptr;
    PropertySet* runtime = nullptr;
};

TEST_F(AgentStates, OnlyAnAgentThatInheritsTheModuleFileGetsTheModule) {
    ASSERT_NE(guard->GetNode(), nullptr);
    AgentState* state = guard->GetNode()->GetObjData<AgentState>(Symbol(), false);
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->GetAgent(), guard);
    Agent* crate = scenetest::Find("crate");
    ASSERT_NE(crate, nullptr);
    EXPECT_EQ(crate->GetNode()->GetObjData<AgentState>(Symbol(), false), nullptr);
    // The module file holds both keys, empty.
    PropertySet file;
    ASSERT_TRUE(PropertyFiles::ReadSet(location.get(), Symbol(AgentState::kModuleFile), file));
    ASSERT_NE(file.GetKeyValue<String>(AgentState::kStateKey), nullptr);
    EXPECT_TRUE(file.GetKeyValue<String>(AgentState::kStateKey)->empty());
    ASSERT_NE(file.GetKeyValue<StateMap>(AgentState::kStatesKey), nullptr);
    EXPECT_TRUE(file.GetKeyValue<StateMap>(AgentState::kStatesKey)->empty());
}

TEST_F(AgentStates, SwitchingStatesReplacesTheKeysOfThePreviousOne) {
    SetStates(sceneSet, {{"A", StateOf({{kK1, 1}, {kK2, 2}})}, {"B", StateOf({{kK2, 20}, {kK3, 30}})}});
    Switch(sceneSet, "A");
    ASSERT_NE(Local(sceneSet, kK1), nullptr);
    EXPECT_EQ(*Local(sceneSet, kK1), 1);
    EXPECT_EQ(*Local(sceneSet, kK2), 2);
    EXPECT_EQ(Local(sceneSet, kK3), nullptr);

    Switch(sceneSet, "B");
    EXPECT_EQ(Local(sceneSet, kK1), nullptr);
    ASSERT_NE(Local(sceneSet, kK2), nullptr);
    EXPECT_EQ(*Local(sceneSet, kK2), 20);
    ASSERT_NE(Local(sceneSet, kK3), nullptr);
    EXPECT_EQ(*Local(sceneSet, kK3), 30);

    // A state the map lacks takes back everything the previous one set.
    Switch(sceneSet, "missing");
    for (Symbol key : {kK1, kK2, kK3})
        EXPECT_EQ(Local(sceneSet, key), nullptr);
}

// Made and copied through its description: an empty one names no agent; a
// copy names the same agent and keeps the applied keys, and switching
// states afterwards is the original's work alone.
TEST_F(AgentStates, TheDescriptionMakesAndCopiesTheModule) {
    MetaClassDescription* d = GetMetaClassDescription<AgentState>();
    ASSERT_NE(d->mTypeFunctions, nullptr);
    void* made = d->New();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(static_cast<AgentState*>(made)->GetAgent(), nullptr);
    d->Delete(made);

    SetStates(sceneSet, {{"A", StateOf({{kK1, 1}})}, {"B", StateOf({{kK2, 2}})}});
    Switch(sceneSet, "A");
    AgentState* state = guard->GetNode()->GetObjData<AgentState>(Symbol(), false);
    ASSERT_NE(state, nullptr);
    alignas(AgentState) unsigned char copy[sizeof(AgentState)];
    d->CopyConstruct(copy, state);
    auto* copied = reinterpret_cast<AgentState*>(copy);
    EXPECT_EQ(copied->GetAgent(), guard);
    ASSERT_NE(copied->GetAppliedKeys(*sceneSet), nullptr);
    EXPECT_EQ(copied->GetAppliedKeys(*sceneSet)->count(kK1), 1u);
    d->Destroy(copy);
    // The original's callbacks are still its own.
    Switch(sceneSet, "B");
    EXPECT_EQ(Local(sceneSet, kK1), nullptr);
    ASSERT_NE(Local(sceneSet, kK2), nullptr);
}

TEST_F(AgentStates, ASceneSetChangeRefreshesSceneRuntimeAndTransientInOrder) {
    PropertySet* transient = &guard->mAgentTransientProps;
    // Each set carries the state key and, added after it, a states map of its
    // own whose state sets a key only that set watches. The watching
    // callbacks run inside each change, so they show the order of the
    // refreshes the scene set's state callback makes.
    for (PropertySet* set : {sceneSet, runtime, transient})
        Switch(set, "B");
    SetStates(sceneSet, {{"B", StateOf({{kK1, 1}})}});
    SetStates(runtime, {{"B", StateOf({{kK2, 2}})}});
    SetStates(transient, {{"B", StateOf({{kK3, 3}})}});
    PropertySet::FlushPendingCallbacks();
    EXPECT_EQ(Local(runtime, kK2), nullptr);
    for (PropertySet* set : {sceneSet, runtime, transient})
        set->mPropertyFlags.Set(PropertySet::eImmediateCallbacks);
    sceneSet->AddKeyCallback(kK1, MakeFunctionDelegate(&SceneKeyChanged));
    runtime->AddKeyCallback(kK2, MakeFunctionDelegate(&RuntimeKeyChanged));
    transient->AddKeyCallback(kK3, MakeFunctionDelegate(&TransientKeyChanged));

    AgentState* state = guard->GetNode()->GetObjData<AgentState>(Symbol(), false);
    ASSERT_NE(state, nullptr);
    state->OnSceneStateChanged(String("B"));
    EXPECT_EQ(gOrder, (std::vector<std::string>{"scene", "runtime", "transient"}));
    EXPECT_NE(Local(sceneSet, kK1), nullptr);
    EXPECT_NE(Local(runtime, kK2), nullptr);
    EXPECT_NE(Local(transient, kK3), nullptr);
}

TEST_F(AgentStates, AStateKeyInAParentChangesNothing) {
    SetStates(sceneSet, {{"A", StateOf({{kK1, 1}})}});
    Switch(sceneSet, "A");
    ASSERT_NE(Local(sceneSet, kK1), nullptr);
    // The runtime set inherits the key (and its keys) but receives none.
    EXPECT_EQ(Local(runtime, kK1), nullptr);
    EXPECT_EQ(Local(&guard->mAgentTransientProps, kK1), nullptr);
    EXPECT_EQ(*runtime->GetKeyValue<int32_t>(kK1), 1);
}

TEST_F(AgentStates, ALogicGroupFromAStreamTestsTheSwitchedAgentAndAssigns) {
    SetStates(sceneSet, {{"alert", StateOf({{kK1, 5}, {kK2, 1}})}});
    Switch(sceneSet, "alert");

    LogicGroup conditions;
    LogicGroup::LogicItem* onGuard = conditions.GetItem(String("guard"), true);
    onGuard->SetKeyValue(kK1, int32_t(4));
    onGuard->mKeyComparisonList[kK1] = LogicGroup::eCompare_Greater;
    onGuard->SetKeyValue(kK2, int32_t(1));
    LogicGroup actions(LogicGroup::eType_Action);
    LogicGroup::LogicItem* onLogic = actions.GetItem(String(""), true);
    onLogic->SetKeyValue(kK3, int32_t(2));
    onLogic->mKeyActionList[kK3] = LogicGroup::eAction_Add;

    auto roundTrip = [](LogicGroup& group) {
        const containertest::Bytes bytes =
            scenetest::FileOfObject(&group, GetMetaClassDescription<LogicGroup>());
        MetaStream stream;
        EXPECT_TRUE(stream.Attach(containertest::MemoryOf(bytes), MetaStream::eMode_Read, nullptr));
        LogicGroup read;
        EXPECT_EQ(Meta::PerformOperation(&read, GetMetaClassDescription<LogicGroup>(), nullptr,
                                         MetaOperation_Serialize, &stream),
                  eMetaOp_Succeed);
        return read;
    };
    LogicGroup readConditions = roundTrip(conditions);
    LogicGroup readActions = roundTrip(actions);

    PropertySet gameLogic;
    gameLogic.SetKeyValue(kK3, int32_t(3));
    gameLogic.AddKeyCallback(kK3, MakeFunctionDelegate(&GameLogicChanged));
    const Handle<PropertySet> logic = gameLogic.GetHandleToSelf();
    PropertySet::FlushPendingCallbacks();
    gGameLogicChanges = 0;

    // The guard's set reads the switched keys through to the scene set.
    EXPECT_TRUE(readConditions.Evaluate(logic));
    EXPECT_TRUE(readActions.Apply(logic));
    PropertySet::FlushPendingCallbacks();
    EXPECT_EQ(*gameLogic.GetKeyValue<int32_t>(kK3), 5);
    EXPECT_EQ(gGameLogicChanges, 1);

    // Another state: the guard no longer matches.
    SetStates(sceneSet, {{"alert", StateOf({{kK1, 5}, {kK2, 1}})}, {"calm", StateOf({{kK1, 1}})}});
    Switch(sceneSet, "calm");
    EXPECT_FALSE(readConditions.Evaluate(logic));
}
