// The agent attachment and hierarchy script functions from Lua over a real
// scene: "carrier" has a skeleton (root -> arm -> hand along +Y) and stands
// at (5, 0, 0); "crate" stands at (0, 0, 1); "lamp", "cat" and "base" are
// plain agents at the origin. Agents come back from Lua as their names
// through the helper Names.
#include <gtest/gtest.h>

#include <lua.h>

#include <string>

#include "animation/skeletonscenetest.h"
#include "gameengine/script/runtime/objects/locationinfo.h"

namespace luaagenthierarchy_test {

// TestName(agent): the agent's name, or nil.
int luaTestName(lua_State* L) {
    Agent* agent = ScriptGetAgentArg(L, 1);
    lua_settop(L, 0);
    if (agent)
        lua_pushstring(L, agent->GetName().c_str());
    else
        lua_pushnil(L);
    return 1;
}

constexpr const char* kNames = R"(
function Names(...)
  local out = {}
  for i = 1, select('#', ...) do
    local v = select(i, ...)
    if type(v) == 'table' and TestName(v) == nil then
      local items = {}
      for k, a in ipairs(v) do items[k] = TestName(a) or '?' end
      out[#out + 1] = '{' .. table.concat(items, ',') .. '}'
    elseif type(v) == 'table' then out[#out + 1] = TestName(v)
    else out[#out + 1] = tostring(v) end
  end
  return table.concat(out, ' ')
end
function P(name)
  local p = AgentGetWorldPos(name)
  local function n(x) local s = string.format('%.3f', x) if s == '-0.000' then s = '0.000' end return s end
  return '(' .. n(p.x) .. ',' .. n(p.y) .. ',' .. n(p.z) .. ')'
end
)";

struct Case {
    const char* chunk;
    const char* expected;
};

class AgentHierarchyFunctions : public SkeletonSceneTest {
protected:
    void SetUp() override {
        SkeletonSceneTest::SetUp();
        auto scene = std::make_unique<Scene>();
        scene->mName = "hang.scene";
        scene->AddAgentInfo(String("hang.scene"), scripttest::NamedSet(scenetest::kPlainClassFile));
        scene->AddAgentInfo(String("carrier"), scripttest::NamedSet(kSkeletalClass));
        for (const char* name : {"crate", "lamp", "cat", "base"})
            scene->AddAgentInfo(String(name), scripttest::NamedSet(scenetest::kPlainClassFile));
        StoreScene(*scene);
        ASSERT_NE(AddNow("hang.scene"), nullptr);
        lua_register(L, "TestName", &luaTestName);
        ASSERT_EQ(Run1(kNames), "(none)");
        Place();
    }

    static Agent* A(const char* name) { return scenetest::Find(name); }

    // Every agent free at its start, and its location record saying so.
    void Place() {
        const char* const names[] = {"crate", "lamp", "cat", "base", "carrier"};
        for (const char* name : names)
            Agent::Detach(A(name), false);
        A("carrier")->GetNode()->SetLocalTransform(Transform(Quaternion(), Vector3(5, 0, 0)));
        A("crate")->GetNode()->SetLocalTransform(Transform(Quaternion(), Vector3(0, 0, 1)));
        for (const char* name : {"lamp", "cat", "base"})
            A(name)->GetNode()->SetLocalTransform(Transform());
        for (const char* name : names)
            Agent::Detach(A(name), true);
    }

    void RunCases(const std::vector<Case>& cases) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.chunk);
            Place();
            EXPECT_EQ(Run1(c.chunk), c.expected);
        }
    }

    // The attachment the agent's location record names.
    static std::string Record(const char* name) {
        PropertySet* runtime = A(name)->mhRuntimeProps.GetObject();
        const LocationInfo* info =
            runtime ? runtime->GetKeyValue<LocationInfo>(Symbol(Agent::kAttachmentKey), true) : nullptr;
        if (!info) return "none";
        std::string node = info->mAttachmentNode.IsEmpty() ? "" : info->mAttachmentNode.AsDebugString();
        for (const char* known : {"carrier", "crate", "hand", "cat"})
            if (info->mAttachmentNode == Symbol(known)) node = known;
        return std::string(info->mAttachmentAgent.c_str()) + "/" + node;
    }
};

TEST_F(AgentHierarchyFunctions, AttachingAndDetachingKeepOrDropTheWorldPlace) {
    RunCases({
        {"AgentAttach('crate', 'carrier') return Names(AgentGetParent('crate')) .. ' ' .. P('crate')",
         "carrier (0.000,0.000,1.000)"},
        // Without keeping the world place the old local offset applies.
        {"AgentAttach('crate', 'carrier', false) return P('crate')", "(5.000,0.000,1.000)"},
        {"AgentAttach('crate', 'carrier') AgentDetach('crate') return Names(AgentGetParent('crate')) .. ' ' "
         ".. P('crate')",
         "nil (0.000,0.000,1.000)"},
        // The record kept the offset relative to the carrier.
        {"AgentAttach('crate', 'carrier') AgentDetach('crate', false) return P('crate')",
         "(-5.000,0.000,1.000)"},
        {"AgentAttachToNode('lamp', 'carrier', 'hand') return Names(AgentGetParent('lamp')) .. ' ' .. "
         "P('lamp')",
         "carrier (0.000,0.000,0.000)"},
        {"AgentAttachToNode('lamp', 'carrier', 'hand', false) return P('lamp')", "(5.000,2.000,0.000)"},
        // Neither a bone nor a node below the carrier, or the carrier itself.
        {"AgentAttachToNode('lamp', 'carrier', 'tail') return Names(AgentGetParent('lamp'))", "nil"},
        {"AgentAttachToNode('lamp', 'carrier', 'carrier') return Names(AgentGetParent('lamp'))", "nil"},
        {"AgentAttachToNode('lamp', 'carrier') return Names(AgentGetParent('lamp'))", "nil"},
        {"AgentAttach('lamp', 'nobody') AgentAttach('nobody', 'lamp') return Names(AgentGetParent('lamp'))",
         "nil"},
        // A node of another agent hanging below the carrier names that agent.
        {"AgentAttach('cat', 'carrier') AgentAttachToNode('lamp', 'carrier', 'cat')"
         " return Names(AgentGetParent('lamp'))",
         "cat"},
    });
}

TEST_F(AgentHierarchyFunctions, TheLocationRecordNamesTheAttachment) {
    ASSERT_EQ(Run1("AgentAttach('crate', 'carrier')"), "(none)");
    EXPECT_EQ(Record("crate"), "carrier/carrier");
    ASSERT_EQ(Run1("AgentAttachToNode('lamp', 'carrier', 'hand')"), "(none)");
    EXPECT_EQ(Record("lamp"), "carrier/hand");
    EXPECT_EQ(A("lamp")->GetNode()->GetParent(),
              SkeletonInstance::FindForAgent(A("carrier"))->FindNode(Symbol("hand")));
    ASSERT_EQ(Run1("AgentDetach('crate')"), "(none)");
    EXPECT_EQ(Record("crate"), "/");
    // A node lookup that fails leaves the record as it was.
    ASSERT_EQ(Run1("AgentAttachToNode('lamp', 'carrier', 'tail')"), "(none)");
    EXPECT_EQ(Record("lamp"), "carrier/hand");
}

TEST_F(AgentHierarchyFunctions, AttachmentsThatWouldCloseALoopAreRefused) {
    RunCases({
        {"AgentAttach('crate', 'crate') return Names(AgentGetParent('crate')) .. ' ' .. P('crate')",
         "nil (0.000,0.000,1.000)"},
        {"AgentAttach('crate', 'carrier') AgentAttach('carrier', 'crate')"
         " return Names(AgentGetParent('carrier'), AgentGetParent('crate'))",
         "nil carrier"},
        // Through a bone: the lamp hangs on the carrier's hand.
        {"AgentAttachToNode('lamp', 'carrier', 'hand') AgentAttach('carrier', 'lamp')"
         " return Names(AgentGetParent('carrier'), AgentGetParent('lamp'))",
         "nil carrier"},
        {"AgentAttachToNode('carrier', 'carrier', 'hand') return Names(AgentGetParent('carrier'))", "nil"},
    });
    EXPECT_EQ(Record("carrier"), "/");
}

TEST_F(AgentHierarchyFunctions, ANodeLookupStaysBelowTheOwner) {
    // The cat and the carrier hang side by side on the base (the carrier
    // first in the child order): the cat's node is not one of the carrier's.
    RunCases({
        {"AgentAttach('cat', 'base') AgentAttach('carrier', 'base') AgentAttachToNode('lamp', 'carrier', "
         "'cat')"
         " return Names(AgentGetParent('lamp'))",
         "nil"},
    });
    // A node of no agent cannot be named by the record.
    Ptr<Node> socket(new Node());
    socket->mName = Symbol("socket");
    socket->AttachTo(A("carrier")->GetNode(), false);
    EXPECT_EQ(Run1("AgentAttachToNode('lamp', 'carrier', 'socket') return Names(AgentGetParent('lamp'))"),
              "nil");
    EXPECT_EQ(Record("lamp"), "/");
    socket->DetachFromParent(false);
}

TEST_F(AgentHierarchyFunctions, ChildrenParentsAndAttachments) {
    RunCases({
        // Bones are the carrier's own nodes, not children.
        {"return Names(AgentHasChild('carrier'), AgentGetChild('carrier'), AgentGetChildren('carrier'))",
         "false nil {}"},
        {"return Names(AgentHasChild('nobody'), AgentGetChild('nobody'), AgentGetChildren('nobody'))",
         "nil nil nil"},
        // The child attached last comes first.
        {"AgentAttach('crate', 'carrier') AgentAttach('cat', 'carrier')"
         " return Names(AgentHasChild('carrier'), AgentGetChild('carrier'), AgentGetChildren('carrier'))",
         "true cat {cat,crate}"},
        // An agent on a bone is attached but no child.
        {"AgentAttachToNode('lamp', 'carrier', 'hand')"
         " return Names(AgentGetChildren('carrier'), AgentGetAttachments('carrier'), "
         "AgentGetParentNode('lamp') ~= nil)",
         "{} {lamp} true"},
        // Breadth first: agents on the node itself before those on bones; an
        // attached agent's own attachments are not listed.
        {"AgentAttachToNode('lamp', 'carrier', 'hand') AgentAttach('crate', 'carrier') AgentAttach('cat', "
         "'crate')"
         " return Names(AgentGetAttachments('carrier'), AgentGetAttachments('crate'), "
         "AgentGetAttachments('cat'))",
         "{crate,lamp} {cat} {}"},
        {"return Names(AgentGetAttachments('nobody'))", "nil"},
        {"return Names(AgentGetParent('crate'), AgentGetParentNode('crate'), AgentGetParentNode('nobody'))",
         "nil nil nil"},
    });
}

TEST_F(AgentHierarchyFunctions, TheParentNodeIsASymbol) {
    for (const auto& [chunk, expected] : std::vector<std::pair<const char*, const char*>>{
             {"AgentAttachToNode('lamp', 'carrier', 'hand') return AgentGetParentNode('lamp')", "hand"},
             {"AgentAttach('crate', 'carrier') return AgentGetParentNode('crate')", "carrier"},
         }) {
        SCOPED_TRACE(chunk);
        Place();
        ASSERT_EQ(luaL_loadstring(L, chunk), LUA_OK);
        ASSERT_EQ(lua_pcallk(L, 0, 1, 0, 0, nullptr), LUA_OK);
        EXPECT_TRUE(ScriptManager::IsSymbol(L, -1));
        EXPECT_EQ(ScriptManager::GetSymbolFromStack(L, -1), Symbol(expected));
        lua_settop(L, 0);
    }
}

TEST_F(AgentHierarchyFunctions, AncestorsAreFoundThroughTheCarriersOwnNodes) {
    const char* const chain =
        "AgentAttach('carrier', 'base') AgentAttachToNode('lamp', 'carrier', 'hand') AgentAttach('cat', "
        "'lamp') ";
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"'lamp', 'carrier'", "true"}, {"'lamp', 'base'", "true"},
        {"'cat', 'base'", "true"},     {"'carrier', 'lamp'", "false"},
        {"'lamp', 'lamp'", "false"},   {"'base', 'carrier'", "false"},
        {"'crate', 'base'", "false"},  {"'nobody', 'lamp'", "nil"},
        {"'lamp', 'nobody'", "nil"},   {"", "nil"},
    };
    for (const auto& [args, expected] : cases) {
        SCOPED_TRACE(args);
        Place();
        EXPECT_EQ(Run1(std::string(chain) + "return Names(AgentIsAncestor(" + args + "))"), expected);
    }
}

TEST_F(AgentHierarchyFunctions, NoFunctionRaisesAnErrorForMissingArguments) {
    for (const char* name :
         {"AgentAttach", "AgentAttachToNode", "AgentDetach", "AgentGetAttachments", "AgentGetChild",
          "AgentGetChildren", "AgentGetParent", "AgentGetParentNode", "AgentHasChild", "AgentIsAncestor"}) {
        SCOPED_TRACE(name);
        for (const char* args : {"", "'crate'", "'nobody', 'x', 'y'"}) {
            const std::string chunk = std::string("return pcall(") + name + (*args ? ", " : "") + args + ")";
            EXPECT_EQ(Run1(chunk), "true") << args;
        }
    }
    EXPECT_EQ(Run1("return Names(AgentGetParent('crate')) .. ' ' .. P('crate')"), "nil (0.000,0.000,1.000)");
}

}  // namespace luaagenthierarchy_test
