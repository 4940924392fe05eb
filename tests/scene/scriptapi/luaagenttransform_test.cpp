// The agent transform script functions from Lua over a real scene: "hero"
// has a skeleton (root -> arm -> hand along +Y) and stands at (1, 0, 2)
// turned 90 degrees about Y; "box" is a plain agent at the origin; "cart"
// stands at (10, 0, 0) turned 90 degrees about Y and carries "rider" one
// unit ahead. Results are shown by the Lua helper Fmt: the count of values,
// then each value (numbers to three places, vectors in parentheses,
// quaternions in brackets).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "animation/skeletonscenetest.h"
#include "gameengine/scene/scriptapi/luaagenttransform.h"
#include "gameengine/script/runtime/objects/locationinfo.h"

namespace luaagenttransform_test {

// Fmt takes its count from select('#', ...), so a returned nil and no return value stay apart: nil
// gives "1:nil" and nothing gives "0:". Vectors reach it as userdata and quaternions as tables,
// and the type alone picks the format; a table without w would raise an error in string.format. N
// turns "-0.000" into "0.000", so a tiny negative rounding result such as -0.00001 still matches
// an expected zero.
constexpr const char* kFmt = R"(
function N(x)
  local s = string.format('%.3f', x)
  if s == '-0.000' then s = '0.000' end
  return s
end
function Fmt(...)
  local out = {}
  for i = 1, select('#', ...) do
    local v = select(i, ...)
    if type(v) == 'number' then out[#out + 1] = N(v)
    elseif type(v) == 'userdata' then out[#out + 1] = '(' .. N(v.x) .. ',' .. N(v.y) .. ',' .. N(v.z) .. ')'
    elseif type(v) == 'table' then out[#out + 1] = '[' .. N(v.x) .. ',' .. N(v.y) .. ',' .. N(v.z) .. ',' .. N(v.w) .. ']'
    else out[#out + 1] = tostring(v) end
  end
  return select('#', ...) .. ':' .. table.concat(out, ' ')
end
)";

// Run1 reports a chunk that returns nothing as "(none)", so that is the expected text for such a
// chunk; the other expected texts are in Fmt's format.
struct Case {
    const char* chunk;
    const char* expected;
};

// What the mover seam was told, as "name true|false".
std::vector<std::string> gMarks;
// The agent whose transform the seam reports keyed.
std::string gKeyed;

// The services take plain function pointers, so the record goes to a namespace variable and not to
// the fixture. Marks are appended in call order, and the expected lists rely on that order.
void RecordMark(Agent* agent, bool accept) {
    gMarks.push_back(std::string(agent->GetName().c_str()) + (accept ? " true" : " false"));
}

// Just one name can be keyed at a time, so a test can set a keyed agent beside an unkeyed one.
bool KeyedAgent(Agent* agent) { return gKeyed == agent->GetName().c_str(); }

// SetEuler takes radians: the factor is pi / 180, so 90 degrees becomes about 1.5708. A positive
// turn about Y swings +Z towards +X, which is why an agent turned 90 degrees faces +X.
Transform Turned(float yDegrees, const Vector3& at) {
    Quaternion q;
    q.SetEuler(0.0f, yDegrees * 0.017453292f, 0.0f);
    return Transform(q, at);
}

// SetUp builds the scene, defines Fmt in the Lua state and installs the two mover hooks. A test
// then hands a table of chunks to RunCases, which restores the placement before each chunk and
// compares the text from Run1. Nothing but placement is restored between cases: gMarks, gKeyed,
// node locks and the frame time carry over from one case to the next.
class AgentTransformFunctions : public SkeletonSceneTest {
protected:
    void SetUp() override {
        SkeletonSceneTest::SetUp();
        auto scene = std::make_unique<Scene>();
        scene->mName = "xform.scene";
        scene->AddAgentInfo(String("xform.scene"), scripttest::NamedSet(scenetest::kPlainClassFile));
        scene->AddAgentInfo(String("hero"), scripttest::NamedSet(kSkeletalClass));
        for (const char* name : {"box", "cart", "rider"})
            scene->AddAgentInfo(String(name), scripttest::NamedSet(scenetest::kPlainClassFile));
        // The parent link is part of the scene's data: rider's start location names cart as both
        // agent and node, with an offset of (0, 0, 1). It has to be set before StoreScene, because
        // AddNow then brings the scene in by its name.
        scene->FindAgentInfo(Symbol("rider"))
            ->mAgentSceneProps.SetKeyValue(
                Symbol(Scene::kStartLocationKey),
                LocationInfo(String("cart"), Symbol("cart"), Transform(Quaternion(), Vector3(0, 0, 1))));
        StoreScene(*scene);
        // ResetPlacement dereferences the agents it looks up, so SetUp stops here if the scene did
        // not come in. A fatal failure in SetUp also keeps the test body from running.
        ASSERT_NE(AddNow("xform.scene"), nullptr);
        ResetPlacement();
        // Fmt becomes a Lua global, so running this chunk once serves the later chunks in the same
        // state. Defining functions returns no value, hence "(none)".
        ASSERT_EQ(Run1(kFmt), "(none)");
        // The records are namespace variables that outlive a fixture, so whatever an earlier test
        // marked or keyed is dropped here.
        gMarks.clear();
        gKeyed.clear();
        LuaAgentTransform::MoverServices movers;
        movers.mpSetAcceptMark = &RecordMark;
        movers.mpIsTransformKeyed = &KeyedAgent;
        LuaAgentTransform::SetMoverServices(movers);
    }
    void TearDown() override {
        // An empty set of services replaces the hooks, so the pointers to this file's recorders do
        // not stay installed for later tests in the process.
        LuaAgentTransform::SetMoverServices(LuaAgentTransform::MoverServices());
        SkeletonSceneTest::TearDown();
    }

    // The name has to belong to an agent in the scene, because the result of Find is dereferenced
    // here.
    static Node* NodeOf(const char* name) { return scenetest::Find(name)->GetNode(); }

    // Every case starts from the same placement.
    void ResetPlacement() {
        NodeOf("hero")->SetLocalTransform(Turned(90.0f, Vector3(1, 0, 2)));
        NodeOf("box")->SetLocalTransform(Transform());
        NodeOf("cart")->SetLocalTransform(Turned(90.0f, Vector3(10, 0, 0)));
        // This transform is relative to the cart, whose 90 degree turn carries +Z to +X: (0, 0, 1)
        // becomes (1, 0, 0), and with the cart at (10, 0, 0) the rider stands at world (11, 0, 0).
        NodeOf("rider")->SetLocalTransform(Transform(Quaternion(), Vector3(0, 0, 1)));
        // Of the bones just the arm is put back, one unit above the root and unturned. A case that
        // left the root or the hand changed would affect the cases after it; the one write to the
        // hand in this file sets the identity rotation it already has.
        if (SkeletonInstance* skeleton = SkeletonInstance::FindForAgent(scenetest::Find("hero")))
            skeleton->FindNode(Symbol("arm"))->SetLocalTransform(Transform(Quaternion(), Vector3(0, 1, 0)));
    }

    // EXPECT_EQ lets the remaining cases run after a mismatch, and the trace names the chunk that
    // failed.
    void RunCases(const std::vector<Case>& cases) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.chunk);
            // The reset comes before the chunk and not after it, so the placement left by the last
            // case is still there when RunCases returns.
            ResetPlacement();
            EXPECT_EQ(Run1(c.chunk), c.expected);
        }
    }
};

// The getters answer differently when something is not found. An unknown agent gives nil from the
// position and rotation getters. For an unknown bone the position getters give nil, AgentGetRot
// gives a zero vector, and AgentGetQuat pushes no value at all, shown as "0:". AgentHasNode
// answers false in both situations.
TEST_F(AgentTransformFunctions, PositionsRotationsAndBonesRead) {
    // The world values expected of the rider hold only if its start location really made it a
    // child of the cart's node.
    ASSERT_EQ(NodeOf("rider")->GetParent(), NodeOf("cart"));
    // Bone reads without "World" are relative to the parent bone, so the arm reads (0, 1, 0)
    // although hero stands elsewhere. The hand is two units up the chain, which puts it at (1, 0,
    // 2) + (0, 2, 0) = (1, 2, 2) in the world. A 90 degree turn about Y has the quaternion y = sin
    // 45 = 0.707 and w = cos 45 = 0.707.
    RunCases({
        {"return Fmt(AgentGetPos('hero'))", "1:(1.000,0.000,2.000)"},
        {"return Fmt(AgentGetPos(AgentFind('hero'), 'arm'))", "1:(0.000,1.000,0.000)"},
        {"return Fmt(AgentGetPos('hero', 'tail'))", "1:nil"},
        {"return Fmt(AgentGetPos('box', 'arm'))", "1:nil"},
        {"return Fmt(AgentGetPos('nobody'))", "1:nil"},
        {"return Fmt(AgentGetPos('rider'))", "1:(0.000,0.000,1.000)"},
        {"return Fmt(AgentGetWorldPos('rider'))", "1:(11.000,0.000,0.000)"},
        {"return Fmt(AgentGetWorldPos('hero', 'hand'))", "1:(1.000,2.000,2.000)"},
        {"return Fmt(AgentGetWorldPos('hero', 'tail'))", "1:nil"},
        {"return Fmt(AgentGetWorldPos('box', 'hand'))", "1:nil"},
        {"return Fmt(AgentGetWorldPos())", "1:nil"},
        {"return Fmt(AgentGetRot('hero'))", "1:(0.000,90.000,0.000)"},
        {"return Fmt(AgentGetRot('hero', 'arm'))", "1:(0.000,0.000,0.000)"},
        {"return Fmt(AgentGetRot('hero', 'tail'))", "1:(0.000,0.000,0.000)"},
        {"return Fmt(AgentGetRot('box', 'arm'))", "1:(0.000,0.000,0.000)"},
        {"return Fmt(AgentGetRot('nobody'))", "1:nil"},
        // At an attitude of 90 degrees the heading takes the bank.
        {"AgentSetRot('box', {x = 30, y = 0, z = 90}) return Fmt(AgentGetRot('box'))",
         "1:(0.000,30.000,90.000)"},
        {"return Fmt(AgentGetQuat('hero'))", "1:[0.000,0.707,0.000,0.707]"},
        {"return Fmt(AgentGetQuat('hero', 'hand'))", "1:[0.000,0.000,0.000,1.000]"},
        {"return Fmt(AgentGetQuat('hero', 'tail'))", "0:"},
        {"return Fmt(AgentGetQuat('box', 'hand'))", "0:"},
        {"return Fmt(AgentGetQuat('nobody'))", "1:nil"},
        {"return Fmt(AgentHasNode('hero', 'hand'))", "1:true"},
        {"return Fmt(AgentHasNode('hero', 'tail'))", "1:false"},
        {"return Fmt(AgentHasNode('hero', ''))", "1:false"},
        {"return Fmt(AgentHasNode('hero', 'hero'))", "1:false"},
        {"return Fmt(AgentHasNode('box', 'hand'))", "1:false"},
        {"return Fmt(AgentHasNode('nobody', 'hand'))", "1:false"},
        {"return Fmt(AgentGetWorldRot('rider'))", "1:(0.000,90.000,0.000)"},
        {"return Fmt(AgentGetWorldRot('nobody'))", "1:nil"},
        {"return Fmt(AgentGetWorldRotQuat('rider'))", "1:[0.000,0.707,0.000,0.707]"},
        {"return Fmt(AgentGetWorldRotQuat('nobody'))", "1:nil"},
    });
}

// An agent that is not found gives nil from the vector functions, but plain numbers from the
// others: a distance of 0, and two angles of 0. A script cannot tell that distance from two agents
// standing on the same spot.
TEST_F(AgentTransformFunctions, DirectionsFramesAnglesAndDistances) {
    // With +Z as forward, right is -X. AgentLocalToWorld turns and then moves: for the cart, (0,
    // 1, 1) becomes (1, 1, 0) and then (11, 1, 0), while the AgentRotate functions leave the
    // position out. AgentGetAnglesTo answers heading and pitch in the agent's own frame, with a
    // target above giving a negative pitch. The cart faces +X, so a target one unit along world +Z
    // lies at a heading of -90.
    RunCases({
        {"return Fmt(AgentGetForwardVec('cart'))", "1:(1.000,0.000,0.000)"},
        {"return Fmt(AgentGetForwardVec('rider'))", "1:(0.000,0.000,1.000)"},
        {"return Fmt(AgentGetForwardVec('rider', true))", "1:(1.000,0.000,0.000)"},
        // The world flag is read only from exactly two arguments.
        {"return Fmt(AgentGetForwardVec('rider', true, 1))", "1:(0.000,0.000,1.000)"},
        {"return Fmt(AgentGetForwardVec('nobody'))", "1:nil"},
        {"return Fmt(AgentGetRightVec('box'))", "1:(-1.000,0.000,0.000)"},
        {"return Fmt(AgentGetRightVec('rider', true))", "1:(0.000,0.000,1.000)"},
        {"return Fmt(AgentGetRightVec('nobody', true))", "1:nil"},
        {"return Fmt(AgentLocalToWorld('cart', {x = 0, y = 1, z = 1}))", "1:(11.000,1.000,0.000)"},
        {"return Fmt(AgentWorldToLocal('cart', {x = 11, y = 1, z = 0}))", "1:(0.000,1.000,1.000)"},
        {"return Fmt(AgentRotateToWorld('cart', {x = 0, y = 0, z = 1}))", "1:(1.000,0.000,0.000)"},
        {"return Fmt(AgentRotateToLocal('cart', {x = 1, y = 0, z = 0}))", "1:(0.000,0.000,1.000)"},
        {"return Fmt(AgentLocalToWorld('nobody', {x = 1, y = 0, z = 0}))", "1:nil"},
        {"return Fmt(AgentWorldToLocal('nobody', {x = 1, y = 0, z = 0}))", "1:nil"},
        // A vector as text.
        {"return Fmt(AgentRotateToWorld('box', '1,2,3'))", "1:(1.000,2.000,3.000)"},
        {"return Fmt(AgentDistanceToAgent('cart', 'box'))", "1:10.000"},
        {"return Fmt(AgentDistanceToAgent('rider', 'cart'))", "1:1.000"},
        {"return Fmt(AgentDistanceToAgent('cart', 'nobody'))", "1:0.000"},
        {"return Fmt(AgentGetAnglesTo('box', {x = 1, y = 0, z = 1}))", "2:45.000 0.000"},
        {"return Fmt(AgentGetAnglesTo('box', {x = 0, y = 1, z = 1}))", "2:0.000 -45.000"},
        // The offset moves the agent's position in world space.
        {"return Fmt(AgentGetAnglesTo('box', {x = 1, y = 1, z = 1}, {x = 0, y = 1, z = 0}))",
         "2:45.000 0.000"},
        {"return Fmt(AgentGetAnglesTo('cart', {x = 10, y = 0, z = 1}))", "2:-90.000 0.000"},
        {"return Fmt(AgentGetAnglesTo('box', {x = 0, y = 0, z = 0}))", "2:0.000 0.000"},
        {"return Fmt(AgentGetAnglesTo('nobody', {x = 1, y = 0, z = 0}))", "2:0.000 0.000"},
    });
}

// The setters are checked by reading back through the getters, so a chunk covers both directions
// at once. A vector component that is not given counts as 0, and so does a whole vector that is
// not given.
TEST_F(AgentTransformFunctions, PositionsAndRotationsWritten) {
    // World writes are converted into the parent's frame. For the rider, (10, 0, 2) is (0, 0, 2)
    // from the cart in world axes, and undoing the cart's 90 degrees gives the local (-2, 0, 0).
    // In the same way a world heading of 30 under a parent at 90 is stored as 30 - 90 = -60. With
    // the unnormalised axis (0, 2, 0), y comes out as 2 * sin 45 = 1.414 while w stays at cos 45 =
    // 0.707.
    RunCases({
        {"AgentSetPos('box', {x = 1, y = 2, z = 3}) return Fmt(AgentGetPos('box'))", "1:(1.000,2.000,3.000)"},
        {"AgentSetPos('box', {x = 4}) AgentSetPos('box') return Fmt(AgentGetPos('box'))",
         "1:(0.000,0.000,0.000)"},
        // Children follow a move of their parent.
        {"AgentSetPos('cart', {x = 0, y = 0, z = 0}) return Fmt(AgentGetWorldPos('rider'))",
         "1:(1.000,0.000,0.000)"},
        {"AgentSetWorldPos('rider', {x = 10, y = 0, z = 2}) return Fmt(AgentGetWorldPos('rider'), "
         "AgentGetPos('rider'))",
         "2:(10.000,0.000,2.000) (-2.000,0.000,0.000)"},
        {"AgentSetWorldPos('box', {x = 3, y = 0, z = 0}) return Fmt(AgentGetPos('box'))",
         "1:(3.000,0.000,0.000)"},
        {"AgentSetRot('box', {x = 0, y = 45, z = 0}) return Fmt(AgentGetRot('box'))",
         "1:(0.000,45.000,0.000)"},
        {"AgentSetRot('hero', {x = 0, y = 0, z = 30}, 'arm') return Fmt(AgentGetRot('hero', 'arm'), "
         "AgentGetRot('hero'))",
         "2:(0.000,0.000,30.000) (0.000,90.000,0.000)"},
        {"AgentSetRot('hero', {x = 0, y = 0, z = 30}, 'tail') return Fmt(AgentGetRot('hero'))",
         "1:(0.000,90.000,0.000)"},
        {"AgentSetRotFromQuat('box', {x = 0, y = 0.7071068, z = 0, w = 0.7071068}) return "
         "Fmt(AgentGetRot('box'))",
         "1:(0.000,90.000,0.000)"},
        {"AgentSetRotFromQuat('hero', {x = 0, y = 0, z = 0, w = 1}, 'hand') return Fmt(AgentGetQuat('hero', "
         "'hand'))",
         "1:[0.000,0.000,0.000,1.000]"},
        // An unreadable quaternion is the identity.
        {"AgentSetRotFromQuat('hero') return Fmt(AgentGetRot('hero'))", "1:(0.000,0.000,0.000)"},
        {"AgentSetRotIfNoActiveTransformKeys('box', {x = 0, y = 20, z = 0}) return Fmt(AgentGetRot('box'))",
         "1:(0.000,20.000,0.000)"},
        // A rotated parent: the world rotation comes out as asked.
        {"AgentSetWorldRot('rider', {x = 0, y = 30, z = 0}) return Fmt(AgentGetWorldRot('rider'), "
         "AgentGetRot('rider'))",
         "2:(0.000,30.000,0.000) (0.000,-60.000,0.000)"},
        {"AgentSetWorldRotFromQuat('rider', {x = 0, y = 0, z = 0, w = 1}) return "
         "Fmt(AgentGetWorldRot('rider'))",
         "1:(0.000,0.000,0.000)"},
        {"AgentSetWorldRot('box', {x = 10, y = 20, z = 30}) return Fmt(AgentGetRot('box'))",
         "1:(10.000,20.000,30.000)"},
        {"AgentIncYRot('box', 30) AgentIncYRot('box', 30) return Fmt(AgentGetRot('box'))",
         "1:(0.000,60.000,0.000)"},
        // About the agent's own up axis, after its 90 degrees.
        {"AgentIncYRot('hero', -30) return Fmt(AgentGetRot('hero'))", "1:(0.000,60.000,0.000)"},
        {"AgentIncRot('box', {x = 1, y = 0, z = 0}, 90) return Fmt(AgentGetRot('box'))",
         "1:(90.000,0.000,0.000)"},
        // The axis is not normalised.
        {"AgentIncRot('box', {x = 0, y = 2, z = 0}, 90) return Fmt(AgentGetQuat('box'))",
         "1:[0.000,1.414,0.000,0.707]"},
        {"AgentFacePos('box', {x = 1, y = 0, z = 0}) return Fmt(AgentGetRot('box'))",
         "1:(0.000,90.000,0.000)"},
        {"AgentFacePos('rider', {x = 10, y = 0, z = 0}) return Fmt(AgentGetWorldRot('rider'))",
         "1:(0.000,-90.000,0.000)"},
    });
}

// AgentTurnTowards turns by at most speed times frame time and returns true once the target
// heading is reached within that step. At 90 degrees a second and 0.1 seconds the step is 9
// degrees: a target 5 degrees away is reached exactly and answers true, one almost 180 degrees
// away is not.
TEST_F(AgentTransformFunctions, TurningTowardsATargetStepsByTheFrameTime) {
    // This has to be set before the cases run, since the step is worked out from it at the time of
    // the call.
    scripttest::gFrameTime = 0.1f;
    // The 0.001 keeps a target just off the exact opposite direction, so the shorter way round is
    // definite: a small +X gives a turn of +9 and not -9.
    RunCases({
        // Straight behind: 9 degrees of the 180 this frame.
        {"local r = AgentTurnTowards('box', 90, {x = 0.001, y = 0, z = -1}) return Fmt(r, "
         "AgentGetRot('box'))",
         "2:false (0.000,9.000,0.000)"},
        {"local r = AgentTurnTowards('box', 90, {x = -1, y = 0, z = 0.001}) return Fmt(r, "
         "AgentGetRot('box'))",
         "2:false (0.000,-9.000,0.000)"},
        {"local a = math.rad(5) local r = AgentTurnTowards('box', 90, {x = math.sin(a), y = 0, z = "
         "math.cos(a)})"
         " return Fmt(r, AgentGetRot('box'))",
         "2:true (0.000,5.000,0.000)"},
        // In the agent's own frame: the cart faces +X already.
        {"local r = AgentTurnTowards('cart', 90, {x = 20, y = 0, z = 0}) return Fmt(r, AgentGetRot('cart'))",
         "2:true (0.000,90.000,0.000)"},
        {"return Fmt(AgentTurnTowards('nobody', 90, {x = 1, y = 0, z = 0}))", "1:false"},
    });
    // With no frame time the step is 0 degrees, so a target 90 degrees away cannot be reached and
    // the answer is false. The box is still unturned here, because the last case reset the
    // placement and then named an agent that does not exist.
    scripttest::gFrameTime = 0.0f;
    EXPECT_EQ(Run1("return Fmt(AgentTurnTowards('box', 90, {x = 1, y = 0, z = 0}))"), "1:false");
}

// The return value of AgentTurnTowards comes from the angle left and the step, not from whether
// the node moved: a locked box still answers false for almost 180 degrees and true for 5. The
// other writes are dropped without an error.
TEST_F(AgentTransformFunctions, ALockedNodeKeepsItsTransformAndAnswersAsIfItMoved) {
    scripttest::gFrameTime = 0.1f;
    Node* box = NodeOf("box");
    // The lock is a count, so this call needs its match further down. SetUp has already put the
    // box at the origin, which is why the expected values are all zero.
    box->AdjustLockCount(true);
    RunCases({
        {"local r = AgentTurnTowards('box', 90, {x = 0.001, y = 0, z = -1}) return Fmt(r, "
         "AgentGetRot('box'))",
         "2:false (0.000,0.000,0.000)"},
        {"local a = math.rad(5) local r = AgentTurnTowards('box', 90, {x = math.sin(a), y = 0, z = "
         "math.cos(a)})"
         " return Fmt(r, AgentGetRot('box'))",
         "2:true (0.000,0.000,0.000)"},
        {"AgentSetPos('box', {x = 1, y = 2, z = 3}) AgentSetWorldPos('box', {x = 1, y = 0, z = 0})"
         " return Fmt(AgentGetPos('box'))",
         "1:(0.000,0.000,0.000)"},
        {"AgentSetRot('box', {x = 0, y = 45, z = 0}) AgentSetWorldRot('box', {x = 0, y = 45, z = 0})"
         " AgentIncYRot('box', 10) AgentIncRot('box', {x = 0, y = 1, z = 0}, 10)"
         " AgentFacePos('box', {x = 1, y = 0, z = 0}) return Fmt(AgentGetRot('box'))",
         "1:(0.000,0.000,0.000)"},
    });
    // Gives back the lock taken above, so the node is not left locked when the fixture tears the
    // scene down.
    box->AdjustLockCount(false);
    // The mover still hears of the position write.
    EXPECT_EQ(gMarks, (std::vector<std::string>{"box false", "box false"}));
}

// RunCases does not clear gMarks, so the marks of all the cases collect in one list, which is
// compared once at the end. Adding or moving a case changes that list.
TEST_F(AgentTransformFunctions, TheMoverHearsOfPositionAndFacingWrites) {
    RunCases({
        {"AgentSetPos('box', {x = 1, y = 0, z = 0}, true)", "(none)"},
        {"AgentSetPos('box', {x = 1, y = 0, z = 0})", "(none)"},
        {"AgentFacePos('rider', {x = 1, y = 0, z = 0}, 1)", "(none)"},
        {"AgentFacePos('rider', {x = 1, y = 0, z = 0}, false)", "(none)"},
        {"AgentSetPos('nobody', {x = 1, y = 0, z = 0}, true) AgentFacePos('nobody', {x = 1}, true)",
         "(none)"},
        // Other writes leave the mover alone.
        {"AgentSetWorldPos('box', {x = 1, y = 0, z = 0}) AgentSetRot('box', {x = 0, y = 1, z = 0})",
         "(none)"},
    });
    // The 1 given to AgentFacePos counts as true by Lua's rules. The calls on "nobody" and the two
    // writes in the last case leave no entry, so four marks come from four calls.
    EXPECT_EQ(gMarks, (std::vector<std::string>{"box true", "box false", "rider true", "rider false"}));
    // Without a walking system nothing is told.
    LuaAgentTransform::SetMoverServices(LuaAgentTransform::MoverServices());
    // The four marks above must go first, or the check for an empty list below would see them.
    gMarks.clear();
    // The write itself does not depend on the services: the box still moves to x = 2.
    EXPECT_EQ(Run1("AgentSetPos('box', {x = 2, y = 0, z = 0}, true) return Fmt(AgentGetPos('box'))"),
              "1:(2.000,0.000,0.000)");
    EXPECT_TRUE(gMarks.empty());
}

// The hero case shows that the key test is made for the agent being written: with the box keyed,
// the hero still goes from 90 to 20 degrees.
TEST_F(AgentTransformFunctions, KeyedTransformsAreNotRotatedByTheConditionalSetter) {
    // SetUp clears this name, so it has to be set inside the test and needs no reset at the end.
    gKeyed = "box";
    RunCases({
        {"AgentSetRotIfNoActiveTransformKeys('box', {x = 0, y = 20, z = 0}) return Fmt(AgentGetRot('box'))",
         "1:(0.000,0.000,0.000)"},
        {"AgentSetRotIfNoActiveTransformKeys('hero', {x = 0, y = 20, z = 0}) return Fmt(AgentGetRot('hero'))",
         "1:(0.000,20.000,0.000)"},
        // The plain setter takes no notice of keys.
        {"AgentSetRot('box', {x = 0, y = 20, z = 0}) return Fmt(AgentGetRot('box'))",
         "1:(0.000,20.000,0.000)"},
    });
}

TEST_F(AgentTransformFunctions, NoFunctionRaisesAnErrorForMissingArguments) {
    // The functions are called by name through Lua's pcall, so a new script function is covered
    // only once its name is added here.
    const char* const names[] = {
        "AgentDistanceToAgent", "AgentFacePos",         "AgentGetAnglesTo",
        "AgentGetForwardVec",   "AgentGetPos",          "AgentGetQuat",
        "AgentGetRightVec",     "AgentGetRot",          "AgentGetWorldPos",
        "AgentGetWorldRot",     "AgentGetWorldRotQuat", "AgentHasNode",
        "AgentIncRot",          "AgentIncYRot",         "AgentLocalToWorld",
        "AgentRotateToLocal",   "AgentRotateToWorld",   "AgentSetPos",
        "AgentSetRot",          "AgentSetRotFromQuat",  "AgentSetRotIfNoActiveTransformKeys",
        "AgentSetWorldPos",     "AgentSetWorldRot",     "AgentSetWorldRotFromQuat",
        "AgentTurnTowards",     "AgentWorldToLocal"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        // The three lists stand for no arguments, an existing agent with the rest left out, and an
        // unknown agent followed by text where vectors or numbers belong.
        for (const char* args : {"", "'box'", "'nobody', 'x', 'y', 'z'"}) {
            // The comma is added only when there are arguments: "" gives "return
            // pcall(AgentGetPos)" and "'box'" gives "return pcall(AgentGetPos, 'box')". A getter's
            // own results follow the status of pcall, and the comparison is with the status alone.
            const std::string chunk = std::string("return pcall(") + name + (*args ? ", " : "") + args + ")";
            EXPECT_EQ(Run1(chunk), "true") << args;
        }
    }
    // The setters push nothing; the agent stays where it was.
    EXPECT_EQ(
        Run1("return Fmt(select('#', AgentSetPos('nobody', {x = 1})) + select('#', AgentSetRot('nobody', {x "
             "= 1}))"
             " + select('#', AgentIncYRot('nobody', 5)) + select('#', AgentSetWorldRot('nobody', {x = 1})))"),
        "1:0.000");
    // The loop above called every setter with 'box' and nothing else, and no reset has run since.
    // Values that were not given must therefore have left the box at the origin and unturned.
    EXPECT_EQ(Run1("return Fmt(AgentGetPos('box'), AgentGetRot('box'))"),
              "2:(0.000,0.000,0.000) (0.000,0.000,0.000)");
}

// A node of the agent's own tree that is no bone of a skeleton is not found
// by bone name, with a skeleton or without one.
TEST_F(AgentTransformFunctions, BoneNamesFindOnlySkeletonBones) {
    // The local Ptr holds the node, so it has to be detached from the box before the test ends.
    Ptr<Node> lid(new Node());
    lid->mName = Symbol("lid");
    lid->SetAgent(scenetest::Find("box"));
    lid->AttachTo(NodeOf("box"), false);
    Ptr<Node> hat(new Node());
    hat->mName = Symbol("hat");
    hat->SetAgent(scenetest::Find("hero"));
    hat->AttachTo(NodeOf("hero"), false);
    // Shows that the node can be reached by name in the agent's tree, so the nil answers below
    // come from the bone lookup and not from a node that was never attached.
    ASSERT_EQ(Node::FindInSubtree(NodeOf("box"), Symbol("lid")), lid.get());
    RunCases({
        {"return Fmt(AgentGetPos('box', 'lid'))", "1:nil"},
        {"return Fmt(AgentGetWorldPos('box', 'lid'))", "1:nil"},
        {"return Fmt(AgentHasNode('box', 'lid'))", "1:false"},
        {"return Fmt(AgentGetQuat('box', 'lid'))", "0:"},
        {"return Fmt(AgentGetRot('box', 'lid'))", "1:(0.000,0.000,0.000)"},
        {"return Fmt(AgentHasNode('hero', 'hat'))", "1:false"},
        {"return Fmt(AgentGetPos('hero', 'hat'))", "1:nil"},
        {"return Fmt(AgentHasNode('hero', 'arm'))", "1:true"},
    });
    // Both nodes leave the tree while their agents still exist and before the two local Ptrs go
    // out of scope.
    hat->DetachFromParent(false);
    lid->DetachFromParent(false);
}

}  // namespace luaagenttransform_test

namespace luaagenttransform_test {

// A bone is a node of the skeleton instance's bone data for a joint its
// skeleton lists: a node added to the instance later (as an attachment to a
// name the skeleton lacks makes one) is none. The world position looks the
// bone data up by name alone, without asking the skeleton.
TEST_F(AgentTransformFunctions, BonesAreTheBoneDataOfListedJoints) {
    SkeletonInstance* instance = SkeletonInstance::FindForAgent(scenetest::Find("hero"));
    ASSERT_NE(instance, nullptr);
    // GetNode makes a node for a name it does not know, whereas FindNode just looks one up; the
    // next two checks confirm that the new node is now found by name.
    Node* extra = instance->GetNode(Symbol("extra"));
    ASSERT_NE(extra, nullptr);
    ASSERT_EQ(instance->FindNode(Symbol("extra")), extra);
    RunCases({
        {"return Fmt(AgentHasNode('hero', 'extra'))", "1:false"},
        {"return Fmt(AgentGetPos('hero', 'extra'))", "1:nil"},
        {"return Fmt(AgentGetWorldPos('hero', 'extra'))", "1:nil"},
        {"return Fmt(AgentGetQuat('hero', 'extra'))", "0:"},
        {"return Fmt(AgentGetRot('hero', 'extra'))", "1:(0.000,0.000,0.000)"},
    });
    // The skeleton stops listing "hand": the bone data is still there.
    auto* skeleton = const_cast<Skeleton*>(instance->GetSkeleton());
    ASSERT_NE(skeleton, nullptr);
    // The entries run root 0, arm 1, hand 2. The check stands before the rename, so a failure here
    // leaves the skeleton unchanged.
    ASSERT_EQ(skeleton->FindEntryIndex(Symbol("hand")), 2);
    skeleton->mEntries[2].mJointName = Symbol("palm");
    RunCases({
        {"return Fmt(AgentHasNode('hero', 'hand'))", "1:false"},
        {"return Fmt(AgentGetPos('hero', 'hand'))", "1:nil"},
        {"return Fmt(AgentGetWorldPos('hero', 'hand'))", "1:(1.000,2.000,2.000)"},
    });
    // RunCases reports mismatches without leaving the test, so this line is reached and the joint
    // gets its name back even when a case fails.
    skeleton->mEntries[2].mJointName = Symbol("hand");
}

}  // namespace luaagenttransform_test
