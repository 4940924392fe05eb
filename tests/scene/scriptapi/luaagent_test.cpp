// The agent lifecycle and lookup script functions, driven from Lua over open
// scenes: creating with each argument count, destroying later, duplicating,
// finding, naming, hiding with what hangs below, restoring, the order of
// entries and the on-destroy callbacks.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "gameengine/core/math/quaternion.h"
#include "gameengine/meta/hosted/node.h"
#include "gameengine/scene/world/scenes/scene.h"
#include "gameengine/script/runtime/objects/locationinfo.h"
#include "scene/scenetest.h"

namespace luaagent_test {

// V3(x, y, z): a Vector3 userdata, as the math functions hand scripts.
int luaV3(lua_State* L) {
    // A missing or non-numeric argument reads as 0, so V3() is the zero vector. Lua's doubles are
    // narrowed to float here.
    const Vector3 v(float(lua_tonumberx(L, 1, nullptr)), float(lua_tonumberx(L, 2, nullptr)),
                    float(lua_tonumberx(L, 3, nullptr)));
    lua_settop(L, 0);
    ScriptManager::PushVector3(L, v);
    return 1;
}

// The count of values and the first one's text, "0:nil" for none.
std::string Packed(const std::string& call) {
    // The n that table.pack stores counts nils too, so a function that returns nothing ("0:nil")
    // can be told from one that returns a nil ("1:nil"). An empty string shows as "1:".
    return "local r = table.pack(" + call + ") return r.n .. ':' .. tostring(r[1])";
}

}  // namespace luaagent_test

// Fixture for the tests below: each starts with town.scene open, holding "lamp" and "guard", and
// with V3 registered for its Lua chunks. The helpers read an agent's scene entry apart from the
// live agent, because the two can differ: an entry keeps the start location while the agent moves.
class LuaAgentLifecycle : public SceneTest {
protected:
    void SetUp() override {
        // The base set-up comes first, since L and the scene helpers used next belong to the base
        // fixture.
        SceneTest::SetUp();
        lua_register(L, "V3", &luaagent_test::luaV3);
        StoreScene("town.scene", {"lamp", "guard"});
        town = OpenNow("town.scene");
        // A fatal failure in SetUp makes gtest skip the test body, so the tests can use town
        // without checking it.
        ASSERT_NE(town, nullptr);
    }

    // Passing no scene means town. The result is null when the scene has no entry of that name,
    // which the tests use to show that an entry is gone.
    Scene::AgentInfo* Entry(const char* name, Scene* scene = nullptr) {
        return (scene ? scene : town)->FindAgentInfo(Symbol(name));
    }
    // The entry's initial location.
    Vector3 StartOf(const char* name) {
        Scene::AgentInfo* info = Entry(name);
        LocationInfo* location =
            info ? info->mAgentSceneProps.GetKeyValue<LocationInfo>(Symbol(Scene::kStartLocationKey), true)
                 : nullptr;
        // A place no test expects. A missing entry or location record therefore fails the
        // comparison instead of passing for an agent at the origin.
        return location ? location->mInitialLocalTransform.mTrans : Vector3(-99.0f, -99.0f, -99.0f);
    }
    // A missing entry, a missing key and a stored false all read as false, so a false result alone
    // does not show that the entry exists.
    bool IsRuntimeEntry(const char* name) {
        Scene::AgentInfo* info = Entry(name);
        const bool* flag =
            info ? info->mAgentSceneProps.GetKeyValue<bool>(Symbol(Scene::kRuntimeCreatedKey), false)
                 : nullptr;
        return flag && *flag;
    }
    // Visibility is kept twice, as the agent's mbHidden and as this runtime property, and the
    // tests check that both agree. A missing property set or key counts as not visible.
    static bool RuntimeVisible(Agent* agent) {
        PropertySet* runtime = agent->mhRuntimeProps.GetObject();
        const bool* visible = runtime ? runtime->GetKeyValue<bool>(Agent::kRuntimeVisibleKey, true) : nullptr;
        return visible && *visible;
    }

    // Not owned. It goes stale once the scenes are removed, so a test that closes them must assign
    // it again before using it or the helpers that default to it.
    Scene* town = nullptr;
};

// Each argument count reads its arguments and those before it; a table is
// no Vector3 here.
TEST_F(LuaAgentLifecycle, CreateReadsTheArgumentsItsCountReaches) {
    struct Case {
        const char* mpCall;
        Vector3 mPosition;
        bool mbHidden;
        bool mbRuntime;
    };
    // An empty position means the default one is expected. In the second row the plain Lua table
    // is passed over without an error and the agent is still made.
    const Case cases[] = {
        {"AgentCreate('box', 'class_thing.prop')", {}, false, true},
        {"AgentCreate('box', 'class_thing.prop', {x = 1, y = 2, z = 3})", {}, false, true},
        {"AgentCreate('box', 'class_thing.prop', V3(1, 2, 3))", {1, 2, 3}, false, true},
        {"AgentCreate('box', 'class_thing.prop', V3(1, 2, 3), nil, 'town', true)", {1, 2, 3}, true, true},
        {"AgentCreate('box', 'class_thing.prop', V3(1, 2, 3), nil, nil, false, false)",
         {1, 2, 3},
         false,
         false},
        // Eight arguments: only the name and the set are read.
        {"AgentCreate('box', 'class_thing.prop', V3(1, 2, 3), nil, 'town', true, false, 1)", {}, false, true},
        // A scene that does not resolve gives the bottom scene.
        {"AgentCreate('box', 'class_thing.prop', nil, nil, 'nowhere')", {}, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpCall);
        // Fatal on a mismatch, since the checks after it need the agent. Wrapping the call in
        // AgentGetName also shows that the value handed back to Lua is the new agent.
        ASSERT_EQ(Run1(std::string("return AgentGetName(") + c.mpCall + ")"), "box");
        Agent* box = scenetest::Find("box");
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->GetScene(), town);
        EXPECT_TRUE(scenetest::Near(Agent::GetGlobalPosition(box), c.mPosition));
        // The position must reach the entry as well as the live node, as the entry holds the start
        // that a restore goes back to.
        EXPECT_TRUE(scenetest::Near(StartOf("box"), c.mPosition));
        EXPECT_EQ(box->mbHidden, c.mbHidden);
        EXPECT_EQ(RuntimeVisible(box), !c.mbHidden);
        EXPECT_EQ(IsRuntimeEntry("box"), c.mbRuntime);
        // Each case must create "box" afresh. Were the entry left behind, the next call would
        // return the existing agent and the expected flags could come from an earlier case.
        ASSERT_TRUE(town->DeleteAgentInfo(Symbol("box")));
    }
}

TEST_F(LuaAgentLifecycle, CreateTurnsByDegreesAboutEachAxis) {
    // The rotation is the fourth argument, given in degrees per axis: V3(0, 90, 0) is a quarter
    // turn about Y.
    ASSERT_EQ(Run1("return AgentGetName(AgentCreate('box', 'class_thing.prop', V3(0, 0, 0), V3(0, 90, 0)))"),
              "box");
    // A quarter turn about Y takes the forward axis to +X.
    const Vector3 forward = Vector3(0.0f, 0.0f, 1.0f) * Agent::GetGlobalRotation(scenetest::Find("box"));
    EXPECT_TRUE(scenetest::Near(forward, Vector3(1.0f, 0.0f, 0.0f)));
    Quaternion expected;
    // SetEuler takes radians, so 90 * 0.017453292 gives about 1.5708, half of pi.
    expected.SetEuler(0.0f, 90.0f * 0.017453292f, 0.0f);
    const Quaternion got = Agent::GetGlobalRotation(scenetest::Find("box"));
    // A quaternion and its negation stand for the same rotation, so the components may come back
    // with all signs flipped. The absolute dot product of two unit quaternions is 1 for equal
    // rotations in either case.
    EXPECT_NEAR(std::fabs(got.x * expected.x + got.y * expected.y + got.z * expected.z + got.w * expected.w),
                1.0f, 1e-5f);
}

TEST_F(LuaAgentLifecycle, CreateGivesNilWithoutASceneASetOrAName) {
    struct Case {
        const char* mpCall;
    };
    const Case cases[] = {
        {"AgentCreate('box', 'missing.prop')"},
        {"AgentCreate('box')"},
        {"AgentCreate('', 'class_thing.prop')"},
        {"AgentCreate(nil, 'class_thing.prop')"},
        {"AgentCreate()"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpCall);
        // Refusal still returns one value, a nil, rather than no value at all.
        EXPECT_EQ(Run1(luaagent_test::Packed(c.mpCall)), "1:nil");
    }
    // A scene that is stored but not open takes no agents.
    StoreScene("shop.scene", {"clerk"});
    // Unlike the unknown name 'nowhere', which falls back to the bottom scene, a name that belongs
    // to a stored scene gives nil while that scene is closed.
    EXPECT_EQ(Run1(luaagent_test::Packed("AgentCreate('box', 'class_thing.prop', nil, nil, 'shop')")),
              "1:nil");
    // Every open scene hidden: no bottom scene.
    town->SetHidden(true);
    // With no scene argument the call depends on the bottom scene, and town, the one open scene,
    // no longer counts as such once hidden.
    EXPECT_EQ(Run1(luaagent_test::Packed("AgentCreate('box', 'class_thing.prop')")), "1:nil");
    // None of the refused calls may leave anything behind, neither a live agent nor an entry in
    // town.
    EXPECT_EQ(scenetest::Find("box"), nullptr);
    EXPECT_EQ(Entry("box"), nullptr);
}

TEST_F(LuaAgentLifecycle, CreatingAgainUpdatesOnlyARuntimeEntry) {
    // The agent is kept in the Lua global "first" so that later chunks can compare against the
    // same agent.
    ASSERT_EQ(Run1("first = AgentCreate('box', 'class_thing.prop', V3(1, 0, 0)) return first ~= nil"),
              "true");
    // Creating under a name in use makes no second agent: the existing one comes back, and its
    // entry's start moves from (1, 0, 0) to (2, 0, 0).
    EXPECT_EQ(Run1("return AgentCreate('box', 'class_thing.prop', V3(2, 0, 0)) == first"), "true");
    EXPECT_TRUE(scenetest::Near(StartOf("box"), Vector3(2.0f, 0.0f, 0.0f)));
    // With false as the seventh argument the existing agent is still returned, but its entry is
    // left alone: the start stays at (2, 0, 0), not (3, 0, 0), and the run-time flag stays set.
    EXPECT_EQ(
        Run1("return AgentCreate('box', 'class_thing.prop', V3(3, 0, 0), nil, nil, nil, false) == first"),
        "true");
    EXPECT_TRUE(scenetest::Near(StartOf("box"), Vector3(2.0f, 0.0f, 0.0f)));
    EXPECT_TRUE(IsRuntimeEntry("box"));
}

// Run-time agents (created or copied) go with their scene's close; an
// agent created as not run-time is made again when the scene opens.
TEST_F(LuaAgentLifecycle, RuntimeAgentsLeaveWithTheirScene) {
    // Three kinds of agent: "temp" is run-time by default, "keep" is made with false as the
    // seventh argument, and "copy" comes from duplication, which also marks its entry as run-time.
    ASSERT_EQ(Run1("AgentCreate('temp', 'class_thing.prop') "
                   "AgentCreate('keep', 'class_thing.prop', nil, nil, nil, nil, false) "
                   "return AgentGetName(AgentDuplicate('copy', 'lamp'))"),
              "copy");
    EXPECT_TRUE(IsRuntimeEntry("copy"));
    Scene::RemoveAllScenes();
    EXPECT_EQ(scenetest::Find("temp"), nullptr);
    // Opening the scene again gives a new Scene object, so town is replaced here.
    town = AddNow("town.scene");
    ASSERT_NE(town, nullptr);
    EXPECT_EQ(Run1("return AgentExists('temp')"), "false");
    EXPECT_EQ(Run1("return AgentExists('copy')"), "false");
    // "keep" was not in the list given to StoreScene, so finding it now shows that its entry
    // outlived the close.
    EXPECT_EQ(Run1("return AgentExists('keep')"), "true");
}

TEST_F(LuaAgentLifecycle, DestroyWaitsForTheScenesNextUpdate) {
    Run("box = AgentCreate('box', 'class_thing.prop') "
        "AgentAddOnDestroyCallback(box, function(a) Rec('gone', AgentGetName(a)) end) "
        "function Named() Rec('named') end "
        "AgentAddOnDestroyCallback(box, 'Named')");
    // Drops whatever was recorded during set-up, so that the later comparison sees just the events
    // of the destruction.
    scenetest::gEvents.clear();
    // Destroying works by agent or by name, and the agent can still be found in the same chunk
    // because nothing is deleted yet.
    EXPECT_EQ(Run1("AgentDestroy(box) AgentDestroy('box') return AgentGetName(AgentFind('box'))"), "box");
    // Two requests for the same agent queue one deletion.
    EXPECT_EQ(town->GetDeferredDeletionCount(), 1);
    SceneFrame();
    EXPECT_EQ(scenetest::Find("box"), nullptr);
    EXPECT_EQ(Entry("box"), nullptr);
    // The callback can still read the agent's name, so it runs before the agent is torn down.
    // "named" is absent: a callback given as a function's name instead of a function does not run.
    // The single entry also shows that the double request fired the callback once.
    EXPECT_EQ(Events(), std::vector<std::string>{"gone box"});
    // Nothing to destroy: no effect.
    EXPECT_EQ(Run1(luaagent_test::Packed("AgentDestroy('nobody')")), "0:nil");
}

TEST_F(LuaAgentLifecycle, OnDestroyCallbacksAreRemovedByFunction) {
    Run("f = function() Rec('f') end g = function() Rec('g') end "
        "AgentAddOnDestroyCallback('lamp', f) AgentAddOnDestroyCallback('lamp', g)");
    struct Case {
        const char* mpCall;
        const char* mpResult;
    };
    // The order matters: the first row removes f, so the same call in the second row finds
    // nothing. The third passes a new function value, which matches neither f nor g because Lua
    // compares functions by identity.
    const Case cases[] = {
        {"AgentRemoveOnDestroyCallback('lamp', f)", "1:true"},
        {"AgentRemoveOnDestroyCallback('lamp', f)", "1:false"},
        {"AgentRemoveOnDestroyCallback('lamp', function() end)", "1:false"},
        {"AgentRemoveOnDestroyCallback('nobody', g)", "1:false"},
        {"AgentRemoveOnDestroyCallback()", "1:false"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpCall);
        EXPECT_EQ(Run1(luaagent_test::Packed(c.mpCall)), c.mpResult);
    }
    scenetest::gEvents.clear();
    Run("AgentDestroy('lamp')");
    SceneFrame();
    // Removing f must leave g registered on the same agent.
    EXPECT_EQ(Events(), std::vector<std::string>{"g"});
}

TEST_F(LuaAgentLifecycle, LookupsAnswerByNameAndScene) {
    StoreScene("shop.scene", {"lamp", "clerk"});
    ASSERT_NE(AddNow("shop.scene"), nullptr);
    struct Case {
        const char* mpChunk;
        const char* mpResult;
    };
    // "lamp" lives in both scenes, "guard" just in town and "clerk" just in shop. An unknown scene
    // gives no answer here instead of falling back to the bottom scene as AgentCreate does;
    // otherwise 'guard' in 'nowhere' would be found. For an unknown agent the existence checks
    // answer false, while AgentIsValid, AgentIsHidden and AgentIsReferenced answer nil.
    const Case cases[] = {
        {"return AgentFind('') == nil and AgentFind() == nil and AgentFind('nobody') == nil", "true"},
        {"return AgentGetName(AgentFind('guard'))", "guard"},
        {"return AgentExists('guard'), AgentExists('nobody')", "true"},
        {"return AgentExists('nobody')", "false"},
        {"return AgentExists('')", "false"},
        {"return AgentExistsInScene('clerk', 'shop')", "true"},
        {"return AgentExistsInScene('guard', 'shop')", "false"},
        {"return AgentExistsInScene('guard', 'nowhere')", "false"},
        {"return AgentGetScene(AgentFindInScene('lamp', 'shop')) == SceneFind('shop')", "true"},
        {"return AgentGetScene(AgentFindInScene('lamp', 'town')) == SceneFind('town')", "true"},
        {"return AgentFindInScene('guard', 'shop') == nil", "true"},
        {"return AgentFindInScene('guard', 'nowhere') == nil", "true"},
        {"return AgentGetName('nobody')", ""},
        {"return AgentGetName(AgentFind('clerk'))", "clerk"},
        {"return AgentGetScene('nobody') == nil", "true"},
        {"return AgentIsValid('guard')", "true"},
        {"return AgentIsValid('nobody') == nil", "true"},
        {"return AgentIsHidden('guard')", "false"},
        {"return AgentIsHidden('nobody') == nil", "true"},
        {"return AgentIsReferenced('guard')", "false"},
        {"return AgentIsReferenced('nobody') == nil", "true"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpChunk);
        // Run1 gives the text of the first result, so the chunk that returns two values compares
        // as "true".
        EXPECT_EQ(Run1(c.mpChunk), c.mpResult);
    }
}

TEST_F(LuaAgentLifecycle, HideReachesTheAttachedAgentsWhenAsked) {
    Agent* lamp = scenetest::Find("lamp");
    Agent* guard = scenetest::Find("guard");
    Agent::AttachToNode(guard, lamp->GetNode(), false);
    Run("AgentHide('lamp', true)");
    EXPECT_TRUE(lamp->mbHidden);
    EXPECT_FALSE(RuntimeVisible(lamp));
    // Without the third argument hiding stops at the named agent, though the guard hangs below it.
    EXPECT_FALSE(guard->mbHidden);
    Run("AgentHide('lamp', true, true)");
    EXPECT_TRUE(guard->mbHidden);
    EXPECT_FALSE(RuntimeVisible(guard));
    // The lamp is already hidden: what hangs below still follows.
    Run("AgentHide('guard', false)");
    // The guard must be visible again first; otherwise the next check would pass on the state left
    // by the earlier call.
    ASSERT_FALSE(guard->mbHidden);
    Run("AgentHide('lamp', true, true)");
    EXPECT_TRUE(guard->mbHidden);
    Run("AgentHide('lamp', false)");
    EXPECT_FALSE(lamp->mbHidden);
    EXPECT_TRUE(RuntimeVisible(lamp));
    // Showing the lamp without the third argument likewise leaves the guard as it was, still
    // hidden.
    EXPECT_TRUE(guard->mbHidden);
    EXPECT_EQ(Run1(luaagent_test::Packed("AgentHide('nobody', true, true)")), "0:nil");
}

TEST_F(LuaAgentLifecycle, RestorePutsBackLocationOrVisibilityByMode) {
    Agent* lamp = scenetest::Find("lamp");
    struct Case {
        const char* mpCall;
        bool mbLocationBack;
        bool mbVisibleBack;
    };
    // No mode restores both; 0 restores the location alone and 2 the visibility alone. 1.9 acts
    // like 0 and not like 2, so a fraction is not rounded up, and 7 acts like 2.
    const Case cases[] = {
        {"AgentRestore('lamp')", true, true},     {"AgentRestore('lamp', 1.9)", true, false},
        {"AgentRestore('lamp', 0)", true, false}, {"AgentRestore('lamp', 2)", false, true},
        {"AgentRestore('lamp', 7)", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpCall);
        // Each case moves and hides the lamp again, so its result does not rest on what the
        // previous mode restored.
        lamp->GetNode()->SetLocalTransform(Transform(Quaternion(), Vector3(5.0f, 0.0f, 0.0f)));
        Run("AgentHide('lamp', true)");
        // Delivers the callbacks left from hiding now, so that the flush after the restore does
        // not mix them with the restored keys.
        PropertySet::FlushPendingCallbacks();
        ASSERT_TRUE(lamp->mbHidden);
        Run(c.mpCall);
        // The agent hears of its restored keys with the frame's callbacks.
        PropertySet::FlushPendingCallbacks();
        // Compares the outcome with the expectation in both directions: a mode that does not
        // restore the location must leave the lamp at (5, 0, 0).
        EXPECT_EQ(scenetest::Near(Agent::GetGlobalPosition(lamp), Vector3()), c.mbLocationBack);
        EXPECT_EQ(!lamp->mbHidden, c.mbVisibleBack);
    }
}

TEST_F(LuaAgentLifecycle, SetNameRenamesTheAgentAndItsEntry) {
    Run("AgentSetName('lamp', 'lantern')");
    Agent* lantern = scenetest::Find("lantern");
    ASSERT_NE(lantern, nullptr);
    EXPECT_EQ(scenetest::Find("lamp"), nullptr);
    // The scene entry has to follow the rename, since entries are looked up by name.
    EXPECT_NE(Entry("lantern"), nullptr);
    EXPECT_EQ(Entry("lamp"), nullptr);
    // No name, or a name another entry holds: the agent keeps its own.
    Run("AgentSetName('lantern', '') AgentSetName('lantern', 'guard') AgentSetName('nobody', 'x')");
    // Comparing pointers shows that the same agent is still there under the name, not a new one
    // made in its place.
    EXPECT_EQ(scenetest::Find("lantern"), lantern);
    EXPECT_EQ(Run1("return AgentGetName(AgentFind('guard'))"), "guard");
}

TEST_F(LuaAgentLifecycle, InsertMovesTheEntryBeforeAnother) {
    // Collects entry names from head to tail of the scene's linked list, so a comparison covers
    // the order as well as the membership.
    auto order = [&] {
        std::vector<std::string> names;
        for (Scene::AgentInfo* i = town->GetAgentInfoList().GetHead(); i; i = Scene::AgentInfoList::Next(i))
            names.push_back(i->mAgentName.c_str());
        return names;
    };
    const std::vector<std::string> before = order();
    // An unknown agent to move, an unknown agent to insert before, and no arguments: each leaves
    // the list untouched.
    Run("AgentInsert('nobody', 'lamp') AgentInsert('guard', 'nobody') AgentInsert()");
    EXPECT_EQ(order(), before);
    Run("AgentInsert('guard', 'lamp')");
    // The first entry carries the scene's own name. The guard was stored after the lamp and now
    // sits directly before it.
    EXPECT_EQ(order(), (std::vector<std::string>{"town.scene", "guard", "lamp"}));
}

TEST_F(LuaAgentLifecycle, DuplicateNamesPlacesAndAttachesCopies) {
    Agent* lamp = scenetest::Find("lamp");
    Agent* guard = scenetest::Find("guard");
    // Moves the live node and not the entry's start, so the later position check shows that a copy
    // stands where its source stands now.
    lamp->GetNode()->SetLocalTransform(Transform(Quaternion(), Vector3(1.0f, 2.0f, 3.0f)));
    Agent::AttachToNode(guard, lamp->GetNode(), false);
    struct Case {
        const char* mpChunk;
        const char* mpResult;
    };
    // The rows build on each other: the first creates "lamp2", which makes the second fail. The
    // callback in the ninth argument receives the source's name, so 'lamp' becomes 'lamp_copy';
    // when it returns nothing, no copy is made.
    const Case cases[] = {
        {"return AgentGetName(AgentDuplicate('lamp2', 'lamp'))", "lamp2"},
        // The name is taken.
        {"return AgentDuplicate('lamp2', 'lamp') == nil", "true"},
        {"return AgentDuplicate('x', 'nobody') == nil", "true"},
        {"return AgentGetName(AgentDuplicate('', 'lamp', false, false, false, false, false, 'town', "
         "function(n) return n .. '_copy' end))",
         "lamp_copy"},
        // Without a callback the scene makes a name of its own.
        {"local c = AgentDuplicate('', 'lamp') return c ~= nil and AgentGetName(c) ~= 'lamp'", "true"},
        {"return AgentDuplicate('', 'lamp', false, false, false, false, false, nil, function() end) == nil",
         "true"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpChunk);
        EXPECT_EQ(Run1(c.mpChunk), c.mpResult);
    }
    EXPECT_TRUE(
        scenetest::Near(Agent::GetGlobalPosition(scenetest::Find("lamp2")), Vector3(1.0f, 2.0f, 3.0f)));
    // Keeping the parent: the copy hangs where the source does.
    Run("AgentDuplicate('guard2', 'guard', false, true)");
    ASSERT_NE(scenetest::Find("guard2"), nullptr);
    EXPECT_EQ(scenetest::Find("guard2")->GetNode()->GetParent(), lamp->GetNode());
    // With what hangs below: the guard is copied under the copy, named after
    // the copy's name, an underscore and its own name.
    Run("AgentDuplicate('lamp3', 'lamp', true)");
    Agent* lamp3 = scenetest::Find("lamp3");
    ASSERT_NE(lamp3, nullptr);
    Node* child = lamp3->GetNode()->GetFirstChild();
    ASSERT_NE(child, nullptr);
    ASSERT_NE(child->GetAgent(), nullptr);
    // The original guard must stay where it is: what hangs below is copied, not moved over.
    EXPECT_NE(child->GetAgent(), guard);
    // By now "guard2" hangs below the lamp too, so the first child need not be the guard's copy.
    // It is looked up by its built name instead: "lamp3" + "_" + "guard".
    Agent* guardCopy = scenetest::Find("lamp3_guard");
    ASSERT_NE(guardCopy, nullptr);
    EXPECT_EQ(guardCopy->GetNode()->GetParent(), lamp3->GetNode());
}

TEST_F(LuaAgentLifecycle, MissingArgumentsGiveEachFunctionsNullAnswer) {
    struct Case {
        const char* mpCall;
        const char* mpResult;
    };
    // Four kinds of answer occur: no value, a nil, false, and an empty string from AgentGetName.
    // AgentPreLoad returns nothing even when its agent exists.
    const Case cases[] = {
        {"AgentAddOnDestroyCallback()", "0:nil"},
        {"AgentCreate()", "1:nil"},
        {"AgentDestroy()", "0:nil"},
        {"AgentDuplicate()", "1:nil"},
        {"AgentExists()", "1:false"},
        {"AgentExistsInScene()", "1:false"},
        {"AgentFind()", "1:nil"},
        {"AgentFindInScene()", "1:nil"},
        {"AgentGetName()", "1:"},
        {"AgentGetScene()", "1:nil"},
        {"AgentHide()", "0:nil"},
        {"AgentInsert()", "0:nil"},
        {"AgentIsHidden()", "1:nil"},
        {"AgentIsReferenced()", "1:nil"},
        {"AgentIsValid()", "1:nil"},
        {"AgentPreLoad()", "0:nil"},
        {"AgentPreLoad('lamp')", "0:nil"},
        {"AgentRemoveOnDestroyCallback()", "1:false"},
        {"AgentRestore()", "0:nil"},
        {"AgentSetName()", "0:nil"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpCall);
        EXPECT_EQ(Run1(luaagent_test::Packed(c.mpCall)), c.mpResult);
    }
}

// The demo's choice texts: a text-module agent made at a position, given its
// text, hidden, found again and destroyed.
TEST_F(LuaAgentLifecycle, AChoiceTextComesAndGoes) {
    PropertySet textModule;
    StoreSet("module_text.prop", textModule);
    PropertySet choice;
    choice.AddParent(scripttest::NamedSet("module_text.prop"));
    // Gives the class the key that the script then writes and reads back through the agent's
    // properties.
    choice.SetKeyValue(Symbol("Text String"), String());
    StoreSet("choice_text.prop", choice);
    ASSERT_EQ(Run1("local a = AgentCreate('choice1', 'choice_text.prop', V3(0.25, 0.5, 0)) "
                   "AgentSetProperty(a, 'Text String', 'Go left') "
                   "AgentHide(a, true) "
                   "return AgentGetProperty(AgentFind('choice1'), 'Text String')"),
              "Go left");
    Agent* made = scenetest::Find("choice1");
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(made->mbHidden);
    EXPECT_TRUE(scenetest::Near(Agent::GetGlobalPosition(made), Vector3(0.25f, 0.5f, 0.0f)));
    // Still "true" within the chunk that destroys it, because the deletion waits for the scene's
    // next update, which SceneFrame runs below.
    EXPECT_EQ(Run1("AgentDestroy('choice1') return AgentExists('choice1')"), "true");
    SceneFrame();
    EXPECT_EQ(Run1("return AgentExists('choice1')"), "false");
}

namespace luaagent_test {

// Kept at namespace scope because the recording operation is a plain function pointer and cannot
// carry state of its own.
std::vector<void*> gPreloaded;
// Starts at -1, which also stands for a call without user data, so the expected 0 can come just
// from a value that was really passed.
float gUserValue = -1.0f;

// Stands in as the default preload operation: it notes each object in call order and keeps the
// user value of the latest call.
int32_t RecordPreload(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    gPreloaded.push_back(object);
    gUserValue = userData ? *static_cast<float*>(userData) : -1.0f;
    return eMetaOp_Succeed;
}

}  // namespace luaagent_test

// Every object on the agent's node is asked to start its loads, oldest
// first, with a user value of 0; types without their own operation take the
// default one.
TEST_F(LuaAgentLifecycle, PreLoadAsksEveryObjectOfTheNode) {
    Node* node = scenetest::Find("lamp")->GetNode();
    ASSERT_NE(node, nullptr);
    // Puts two objects on the node whose types are expected to have no preload operation of their
    // own; the count check below confirms this.
    ASSERT_NE(node->GetObjData<String>(Symbol("first"), true), nullptr);
    ASSERT_NE(node->GetObjData<Vector3>(Symbol("second"), true), nullptr);
    std::vector<void*> attached;
    // Types with their own operation never reach the recorder, so they are left out of the
    // expected list. Walking from the first entry also fixes the order to compare with.
    for (ObjOwner::ObjData* entry = node->GetFirstObjData(); entry; entry = entry->mpNext)
        if (!entry->mpType->FindOperation(MetaOperation_PreloadDependentResources))
            attached.push_back(entry->mpObject);
    ASSERT_EQ(attached.size(), 2u);
    // The default operation is shared by all types, so it is saved here and put back right after
    // the call, before any check on the results.
    const MetaOperation saved = Meta::GetDefaultOperation(MetaOperation_PreloadDependentResources);
    Meta::SetDefaultOperation(MetaOperation_PreloadDependentResources, &luaagent_test::RecordPreload);
    luaagent_test::gPreloaded.clear();
    const std::string results = Run1(luaagent_test::Packed("AgentPreLoad('lamp')"));
    Meta::SetDefaultOperation(MetaOperation_PreloadDependentResources, saved);
    EXPECT_EQ(results, "0:nil");
    // Equal vectors mean that each expected object was asked once, in list order, and that no
    // other object reached the default operation.
    EXPECT_EQ(luaagent_test::gPreloaded, attached);
    EXPECT_EQ(luaagent_test::gUserValue, 0.0f);
}
