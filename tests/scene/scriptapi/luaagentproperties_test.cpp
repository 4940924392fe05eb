// The agent property script functions, driven from Lua over an open scene:
// the agent's sets as handle script objects, keys read through the parents
// and written into the agent's own set, imports and removals of key groups,
// and the lighting groups of every texture.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gameengine/meta/system/containers/map.h"
#include "gameengine/meta/system/handles/metahandleobjectinfo.h"
#include "gameengine/scene/world/scenes/scene.h"
#include "gameengine/script/runtime/objects/scriptobject.h"
#include "scene/scenetest.h"

namespace luaagentproperties_test {

const Symbol kSpeed("Speed");
const Symbol kColour("Colour");
// The value under this key is a map from texture name to lighting group name, so reads of it must
// ask for Map<Symbol, Symbol>.
const Symbol kLighting("Render Lighting Groups");

// Answers null for a null set as well as for a missing key, so callers assert on the pointer
// before reading it. With searchParents false an inherited value does not count, which is how the
// tests tell a key written into a set from one merely visible through it.
float* Speed(PropertySet* set, bool searchParents) {
    return set ? set->GetKeyValue<float>(kSpeed, searchParents) : nullptr;
}

// Joins the number of results and the first result, because a lone nil and no result at all look
// alike otherwise: the first gives "1:nil", the second "0:nil". The call is placed inside an
// argument list, so it must be an expression, not a statement.
std::string Packed(const std::string& call) {
    return "local r = table.pack(" + call + ") return r.n .. ':' .. tostring(r[1])";
}

}  // namespace luaagentproperties_test

// Opens one scene with agents that differ in what their class sets hold: bob inherits Speed 2 and
// Colour red, ann has neither key, and carl has the lighting map. The name 'nobody' is used
// throughout for an agent that does not exist.
class LuaAgentProperties : public SceneTest {
protected:
    // The property sets are stored before the scene is built, since the agents refer to them by
    // name. A failed ASSERT here keeps the test body from running, so the tests use bob and ann
    // without checking them again.
    void SetUp() override {
        SceneTest::SetUp();
        using namespace luaagentproperties_test;
        PropertySet props;
        props.SetKeyValue(kSpeed, 2.0f);
        props.SetKeyValue(kColour, String("red"));
        StoreSet("class_props.prop", props);
        PropertySet lit;
        Map<Symbol, Symbol> groups;
        for (const char* texture : {"skin.d3dtx", "coat.d3dtx", "hat.d3dtx"})
            groups[Symbol(texture)] = Symbol("daylight");
        lit.SetKeyValue(kLighting, groups);
        StoreSet("class_lit.prop", lit);
        // Holds the same two keys as bob's class set but with different values, so an import shows
        // up as 9 and blue against the inherited 2 and red.
        PropertySet overrides;
        overrides.SetKeyValue(kSpeed, 9.0f);
        overrides.SetKeyValue(kColour, String("blue"));
        StoreSet("overrides.prop", overrides);
        // Serves as a key filter, so its values should never turn up in an agent. Speed is 0 here
        // to make a copy from the wrong set visible, and Unheld is a key that neither the
        // overrides nor bob hold, so it must not appear after an import.
        PropertySet speedOnly;
        speedOnly.SetKeyValue(kSpeed, 0.0f);
        speedOnly.SetKeyValue(Symbol("Unheld"), 1.0f);
        StoreSet("speed_only.prop", speedOnly);

        Scene yard;
        yard.mName = "yard.scene";
        yard.AddAgentInfo(String("yard.scene"), scripttest::NamedSet(scenetest::kClassFile));
        yard.AddAgentInfo(String("bob"), scripttest::NamedSet("class_props.prop"));
        yard.AddAgentInfo(String("ann"), scripttest::NamedSet(scenetest::kPlainClassFile));
        yard.AddAgentInfo(String("carl"), scripttest::NamedSet("class_lit.prop"));
        StoreScene(yard);
        ASSERT_NE(OpenNow("yard.scene"), nullptr);
        bob = scenetest::Find("bob");
        ann = scenetest::Find("ann");
        ASSERT_NE(bob, nullptr);
        ASSERT_NE(ann, nullptr);
    }

    // Where the agent's own keys are written: new keys of its agent set go
    // to the set its redirect names (the runtime set).
    static PropertySet* Own(Agent* agent) { return agent->mhAgentProps.GetObject()->GetRedirectTarget(); }

    // The record behind the handle script object the chunk returns; null
    // for anything else.
    HandleObjectInfo* InfoOf(const std::string& chunk) {
        EXPECT_EQ(luaL_loadstring(L, chunk.c_str()), LUA_OK);
        EXPECT_EQ(lua_pcallk(L, 0, 1, 0, 0, nullptr), LUA_OK);
        // The object has to be fetched before lua_settop clears the stack, because the chunk's
        // result sits at the top, index -1.
        ScriptObject* so = ScriptManager::GetScriptObjectFromStack(L, -1, true);
        // The type is compared first because the static_cast is valid only for an object that
        // really is a HandleObjectInfo. Any other result becomes null, which then fails the
        // comparison with an expected record.
        HandleObjectInfo* info = so && so->GetType() == GetMetaClassDescription<HandleObjectInfo>()
                                     ? static_cast<HandleObjectInfo*>(so->GetObject())
                                     : nullptr;
        lua_settop(L, 0);
        return info;
    }

    Agent* bob = nullptr;
    Agent* ann = nullptr;
};

TEST_F(LuaAgentProperties, SetsComeBackAsHandleScriptObjects) {
    struct Case {
        const char* mpGetter;
        // A plain function pointer is enough for the table because the lambdas below capture
        // nothing.
        Handle<PropertySet> (*mpExpected)(Agent*);
    };
    const Case cases[] = {
        {"AgentGetProperties", [](Agent* a) { return a->mhAgentProps; }},
        {"AgentGetRuntimeProperties", [](Agent* a) { return a->mhRuntimeProps; }},
        {"AgentGetSceneProperties", [](Agent* a) { return Agent::GetSceneProperties(a); }},
        {"AgentGetTransientProperties", [](Agent* a) { return a->mAgentTransientProps.GetHandleToSelf(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpGetter);
        const Handle<PropertySet> expected = c.mpExpected(bob);
        // InfoOf answers null when the result is no handle object, so an empty expected handle
        // must not be allowed to pass as a match.
        ASSERT_FALSE(expected.IsEmpty());
        // The records are compared by address: the script must hand back a handle to the very same
        // set, not to another one with equal contents.
        EXPECT_EQ(InfoOf(std::string("return ") + c.mpGetter + "('bob')"), expected.GetObjectInfo());
        EXPECT_EQ(Run1(luaagentproperties_test::Packed(std::string(c.mpGetter) + "('nobody')")), "1:nil");
    }
    // Other families take them as property sets.
    EXPECT_EQ(Run1("return AgentIsParentProperty('bob', AgentGetSceneProperties('bob'))"), "true");
}

TEST_F(LuaAgentProperties, ClassPropertiesComeOnePerResult) {
    EXPECT_EQ(InfoOf("return AgentGetClassProperties('bob')"),
              scripttest::NamedSet("class_props.prop").GetObjectInfo());
    EXPECT_EQ(Run1("return select('#', AgentGetClassProperties('bob'))"), "1");
    // An unknown agent still yields one nil, unlike an agent whose scene properties have no
    // parents, which yields no values at all, as the end of this test shows.
    EXPECT_EQ(Run1(luaagentproperties_test::Packed("AgentGetClassProperties('nobody')")), "1:nil");
    // A second class set: both, in reverse of the order they are held in.
    PropertySet* scene = Agent::GetSceneProperties(bob).GetObject();
    ASSERT_NE(scene, nullptr);
    scene->AddParent(scripttest::NamedSet("class_lit.prop"));
    const std::vector<Handle<PropertySet>> held = Agent::GetClassProperties(bob);
    ASSERT_EQ(held.size(), 2u);
    // InfoOf takes a single result from the chunk, so the two locals choose which of the returned
    // sets reaches it. The first result is the last one held, held[1], and the second is held[0].
    EXPECT_EQ(InfoOf("local a, b = AgentGetClassProperties('bob') return a"), held[1].GetObjectInfo());
    EXPECT_EQ(InfoOf("local a, b = AgentGetClassProperties('bob') return b"), held[0].GetObjectInfo());
    // Scene properties without parents: no values at all.
    Agent::GetSceneProperties(ann).GetObject()->ClearParents(0);
    EXPECT_EQ(Run1(luaagentproperties_test::Packed("AgentGetClassProperties('ann')")), "0:nil");
}

TEST_F(LuaAgentProperties, KeysAreReadThroughTheParents) {
    struct Case {
        const char* mpChunk;
        const char* mpResult;
    };
    // For an unknown agent the value getter gives nil while the yes/no functions give false. The
    // parent test accepts a set by name or by handle, counts the agent's own set as a match, and
    // answers false for a name with no set behind it.
    const Case cases[] = {
        {"return AgentGetProperty('bob', 'Speed')", "2"},
        {"return AgentGetProperty('bob', 'Colour', true)", "red"},
        {"return AgentGetProperty('bob', 'Nope') == nil", "true"},
        {"return AgentGetProperty('nobody', 'Speed') == nil", "true"},
        {"return AgentGetProperty('ann', 'Speed') == nil", "true"},
        {"return AgentHasProperty('bob', 'Speed')", "true"},
        {"return AgentHasProperty('ann', 'Speed')", "false"},
        {"return AgentHasProperty('nobody', 'Speed')", "false"},
        {"return AgentIsParentProperty('bob', 'class_props.prop')", "true"},
        {"return AgentIsParentProperty('bob', AgentGetProperties('bob'))", "true"},
        {"return AgentIsParentProperty('bob', 'class_lit.prop')", "false"},
        {"return AgentIsParentProperty('bob', 'missing.prop')", "false"},
        {"return AgentIsParentProperty('nobody', 'class_props.prop')", "false"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpChunk);
        EXPECT_EQ(Run1(c.mpChunk), c.mpResult);
    }
}

// A write lands in the agent's own set (or its scene properties) and only
// for a key that exists, with a value of the key's type.
TEST_F(LuaAgentProperties, SetWritesAnExistingKeyIntoTheSetItself) {
    using luaagentproperties_test::Speed;
    // Kept so the test can check after each kind of write that the shared class set still holds 2;
    // a write that landed there would change the value for whatever else inherits from it.
    PropertySet* classSet = scripttest::NamedSet("class_props.prop").GetObject();
    ASSERT_NE(classSet, nullptr);
    Run("AgentSetProperty('bob', 'Speed', 5)");
    ASSERT_NE(Speed(Own(bob), false), nullptr);
    EXPECT_EQ(*Speed(Own(bob), false), 5.0f);
    EXPECT_EQ(*Speed(classSet, false), 2.0f);
    // Each of these calls must be ignored: nil and a table are no float, Nope is not a key of bob,
    // ann does not have Speed even through her parents, and nobody is no agent. Bob's 5 from the
    // first write has to survive them.
    Run("AgentSetProperty('bob', 'Speed', nil) AgentSetProperty('bob', 'Speed', {}) "
        "AgentSetProperty('bob', 'Nope', 1) AgentSetProperty('ann', 'Speed', 1) "
        "AgentSetProperty('nobody', 'Speed', 1)");
    EXPECT_EQ(*Speed(Own(bob), false), 5.0f);
    EXPECT_FALSE(Own(bob)->ExistKey(Symbol("Nope"), true));
    EXPECT_FALSE(Own(ann)->ExistKey(luaagentproperties_test::kSpeed, true));

    Run("AgentSetSceneProperty('bob', 'Speed', 7) AgentSetSceneProperty('bob', 'Nope', 1)");
    PropertySet* scene = Agent::GetSceneProperties(bob).GetObject();
    ASSERT_NE(Speed(scene, false), nullptr);
    EXPECT_EQ(*Speed(scene, false), 7.0f);
    EXPECT_FALSE(scene->ExistKey(Symbol("Nope"), true));
    EXPECT_EQ(*Speed(classSet, false), 2.0f);
    // Three values for Speed now exist: 5 in the agent's own set, 7 in the scene properties and 2
    // in the class set. The own value wins, so the write to the scene properties does not show
    // through the agent.
    EXPECT_EQ(Run1("return AgentGetProperty('bob', 'Speed')"), "5");
}

TEST_F(LuaAgentProperties, ImportAndRemoveTakeTheKeysOfASet) {
    using luaagentproperties_test::Speed;
    struct Case {
        const char* mpImport;
        // Since 0 stands for "no own value", a case cannot expect an imported Speed of 0.
        float mSpeed;          // in bob's own set after the import; 0 for none
        const char* mpColour;  // bob's colour after the import
    };
    // In the second case A holds Speed and Colour while B holds Speed and Unheld. Only Speed is in
    // both, so bob gets A's 9, not B's 0, and his colour stays red.
    const Case cases[] = {
        {"AgentImportPropertyKeyValues('bob', 'overrides.prop')", 9.0f, "blue"},
        // The keys of B only, and only those A holds.
        {"AgentImportPropertyKeyValues('bob', 'overrides.prop', 'speed_only.prop')", 9.0f, "red"},
        // Four arguments: the third is not read.
        {"AgentImportPropertyKeyValues('bob', 'overrides.prop', 'speed_only.prop', 1)", 9.0f, "blue"},
        // The agent's own set as A: nothing.
        {"AgentImportPropertyKeyValues('bob', AgentGetProperties('bob'))", 0.0f, "red"},
        {"AgentImportPropertyKeyValues('bob', 'missing.prop')", 0.0f, "red"},
        {"AgentImportPropertyKeyValues('bob', 'overrides.prop', 'missing.prop')", 0.0f, "red"},
        {"AgentImportPropertyKeyValues('nobody', 'overrides.prop')", 0.0f, "red"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpImport);
        Run(c.mpImport);
        float* local = Speed(Own(bob), false);
        if (c.mSpeed != 0.0f) {
            ASSERT_NE(local, nullptr);
            EXPECT_EQ(*local, c.mSpeed);
        } else {
            EXPECT_EQ(local, nullptr);
        }
        EXPECT_EQ(Run1("return AgentGetProperty('bob', 'Colour')"), c.mpColour);
        EXPECT_FALSE(Own(bob)->ExistKey(Symbol("Unheld"), false));
        // Removing what the set holds lets the inherited values show again.
        Run("AgentRemovePropertyKeyValues('bob', 'overrides.prop')");
        // The removal also puts bob back to his inherited values, so every case starts from the
        // same state. For the cases that import nothing it must be harmless.
        EXPECT_EQ(Speed(Own(bob), false), nullptr);
        EXPECT_EQ(Run1("return AgentGetProperty('bob', 'Speed')"), "2");
        EXPECT_EQ(Run1("return AgentGetProperty('bob', 'Colour')"), "red");
    }
    // A removal with B takes only B's keys.
    Run("AgentImportPropertyKeyValues('bob', 'overrides.prop') "
        "AgentRemovePropertyKeyValues('bob', 'overrides.prop', 'speed_only.prop')");
    // The full import gave bob 9 and blue. Removing with the filter drops Speed, so the class
    // value 2 shows again, while Colour is not among the filter's keys and stays blue.
    EXPECT_EQ(Run1("return AgentGetProperty('bob', 'Speed')"), "2");
    EXPECT_EQ(Run1("return AgentGetProperty('bob', 'Colour')"), "blue");
}

TEST_F(LuaAgentProperties, ImportFromAnotherAgentCopiesItsValues) {
    using luaagentproperties_test::Speed;
    // Ann has no Speed beforehand, so unlike AgentSetProperty this import adds keys that the
    // target lacks. The value is the 2 bob inherits from his class, not the 0 stored in the filter
    // set.
    Run("AgentImportAgentPropertyKeyValues('ann', 'bob', 'speed_only.prop')");
    ASSERT_NE(Speed(Own(ann), false), nullptr);
    EXPECT_EQ(*Speed(Own(ann), false), 2.0f);
    EXPECT_EQ(Run1("return AgentGetProperty('ann', 'Colour') == nil"), "true");
    EXPECT_FALSE(Own(ann)->ExistKey(Symbol("Unheld"), true));
    // Without a key set: every key the source has, its own and inherited.
    Run("AgentSetProperty('bob', 'Speed', 4) AgentImportAgentPropertyKeyValues('ann', 'bob')");
    // Bob's 4 is in his own set and his red comes from the class, so finding both in ann proves
    // that the two levels are copied.
    EXPECT_EQ(*Speed(Own(ann), false), 4.0f);
    EXPECT_EQ(Run1("return AgentGetProperty('ann', 'Colour')"), "red");
    // Nothing to import from or into; an agent into itself keeps its values.
    Run("AgentImportAgentPropertyKeyValues('nobody', 'bob') AgentImportAgentPropertyKeyValues('ann', "
        "'nobody') "
        "AgentImportAgentPropertyKeyValues('ann', 'bob', 'missing.prop') "
        "AgentImportAgentPropertyKeyValues('bob', 'bob')");
    EXPECT_EQ(*Speed(Own(ann), false), 4.0f);
    EXPECT_EQ(*Speed(Own(bob), false), 4.0f);
}

TEST_F(LuaAgentProperties, LightingGroupOfEveryTexture) {
    Agent* carl = scenetest::Find("carl");
    ASSERT_NE(carl, nullptr);
    Run("AgentSetLightingForAllTextures('carl', 'candle') AgentSetLightingForAllTextures('bob', 'candle') "
        "AgentSetLightingForAllTextures('nobody', 'candle')");
    // Read without the parents, so the map must have been written into carl's own set. It must
    // hold all three textures, not just a changed entry, because an own map hides the inherited
    // one.
    auto* groups = Own(carl)->GetKeyValue<Map<Symbol, Symbol>>(luaagentproperties_test::kLighting, false);
    ASSERT_NE(groups, nullptr);
    ASSERT_EQ(groups->size(), 3u);
    for (const auto& [texture, group] : *groups)
        EXPECT_EQ(group, Symbol("candle"));
    // The class set keeps its map; an agent without the key gets none.
    auto* inherited = scripttest::NamedSet("class_lit.prop")
                          .GetObject()
                          ->GetKeyValue<Map<Symbol, Symbol>>(luaagentproperties_test::kLighting, false);
    ASSERT_NE(inherited, nullptr);
    EXPECT_EQ(inherited->begin()->second, Symbol("daylight"));
    EXPECT_FALSE(Own(bob)->ExistKey(luaagentproperties_test::kLighting, true));
}

TEST_F(LuaAgentProperties, MissingArgumentsGiveEachFunctionsNullAnswer) {
    struct Case {
        const char* mpCall;
        const char* mpResult;
    };
    // The answers fall into three kinds: getters return one nil, yes/no functions return one
    // false, and functions that change something return no values. Naming the agent but leaving
    // out the key or the set gives the same answer as passing nothing.
    const Case cases[] = {
        {"AgentGetClassProperties()", "1:nil"},
        {"AgentGetProperties()", "1:nil"},
        {"AgentGetProperty()", "1:nil"},
        {"AgentGetProperty('bob')", "1:nil"},
        {"AgentGetRuntimeProperties()", "1:nil"},
        {"AgentGetSceneProperties()", "1:nil"},
        {"AgentGetTransientProperties()", "1:nil"},
        {"AgentHasProperty()", "1:false"},
        {"AgentImportAgentPropertyKeyValues()", "0:nil"},
        {"AgentImportPropertyKeyValues()", "0:nil"},
        {"AgentIsParentProperty()", "1:false"},
        {"AgentIsParentProperty('bob')", "1:false"},
        {"AgentRemovePropertyKeyValues()", "0:nil"},
        {"AgentSetLightingForAllTextures()", "0:nil"},
        {"AgentSetProperty()", "0:nil"},
        {"AgentSetSceneProperty()", "0:nil"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpCall);
        EXPECT_EQ(Run1(luaagentproperties_test::Packed(c.mpCall)), c.mpResult);
    }
}
