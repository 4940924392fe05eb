// The agent transform script functions. They work on the agent's scene node,
// or on a bone of its skeleton named by a string; writes reach only nodes
// whose transform is not locked, and a locked node is left as it is without
// a message. A missing agent answers nil, 0, false or nothing, as each
// function says.
#include "gameengine/scene/scriptapi/luaagenttransform.h"

#include <lua.h>

#include <algorithm>
#include <cmath>
#include <iterator>

#include "gameengine/core/math/transform.h"
#include "gameengine/meta/hosted/node.h"
#include "gameengine/scene/world/agents/agent.h"
#include "gameengine/scene/world/scenes/luascene.h"
#include "gameengine/script/runtime/functions/scriptcall.h"
#include "gameengine/script/base/scripthooks.h"
#include "gameengine/script/runtime/scriptmanager.h"

namespace {

LuaAgentTransform::MoverServices gMoverServices;

void SetMoverAcceptMark(Agent* agent, bool accept) {
    if (gMoverServices.mpSetAcceptMark) gMoverServices.mpSetAcceptMark(agent, accept);
}

bool IsAgentTransformKeyed(Agent* agent) {
    return gMoverServices.mpIsTransformKeyed && gMoverServices.mpIsTransformKeyed(agent);
}

// The agent at the position, when it has a node.
Agent* AgentArg(lua_State* L, int position) {
    Agent* agent = ScriptGetAgentArg(L, position);
    return agent && agent->GetNode() ? agent : nullptr;
}

// The node a bone name selects: the agent's own node for the empty name,
// else the bone of that name of its skeleton instance (none without a
// skeleton): a joint its skeleton lists, or, with `listedOnly` false, any
// of its bone data by name. The agent's own node is no bone, and a node of
// another agent is not one of its bones.
Ptr<Node> BoneNode(Agent* agent, const String& bone, bool listedOnly = true) {
    Node* own = agent->GetNode();
    if (bone.empty()) return Ptr<Node>(own);
    Ptr<Node> found = Agent::FindBone(agent, Symbol(bone), listedOnly);
    if (!found || found.get() == own || found->GetAgent() != agent) return nullptr;
    return found;
}

void WriteLocalRotation(Node* node, const Quaternion& rotation) {
    if (!node || !node->IsTransformEditable(nullptr)) return;
    Transform local = node->mLocalXform;
    local.mRot = rotation;
    node->SetLocalTransform(local);
}

void WriteLocalPosition(Node* node, const Vector3& position) {
    if (!node || !node->IsTransformEditable(nullptr)) return;
    Transform local = node->mLocalXform;
    local.mTrans = position;
    node->SetLocalTransform(local);
}

// Turns the node about its own up axis by the angle in radians.
void TurnAboutUp(Node* node, float radians) {
    Quaternion turn;
    turn.SetEuler(0.0f, radians, 0.0f);
    WriteLocalRotation(node, node->mLocalXform.mRot * turn);
}

// The rotation that brings the world rotation under the node's parent.
Quaternion LocalFromWorldRotation(Node* node, const Quaternion& world) {
    Node* parent = node->GetParent();
    return parent ? parent->GetGlobalRotation().Conjugate() * world : world;
}

void PushVector3OrNil(lua_State* L, const Vector3* v) {
    if (v)
        ScriptManager::PushVector3(L, *v);
    else
        lua_pushnil(L);
}

// ---- positions, rotations and bones ------------------------------------------

// AgentGetPos, AgentGetWorldPos, AgentGetQuat, AgentGetRot: agent [, bone];
// nil without an agent, else what `Push` pushes for the node (null when the
// bone does not exist). AgentGetWorldPos finds its bone by name in the bone
// data alone (`ListedOnly` false).
template <void (*Push)(lua_State*, Node*), bool ListedOnly = true>
int luaAgentBoneQuery(lua_State* L) {
    ScriptCallFrame frame(L);
    Agent* agent = AgentArg(L, 1);
    const String bone = frame.GetString(2);
    frame.Clear();
    if (agent)
        Push(L, BoneNode(agent, bone, ListedOnly).get());
    else
        lua_pushnil(L);
    return frame.Results();
}

// AgentGetWorldRot, AgentGetWorldRotQuat: agent; nil without one.
template <void (*Push)(lua_State*, Node*)>
int luaAgentNodeQuery(lua_State* L) {
    ScriptCallFrame frame(L);
    Agent* agent = AgentArg(L, 1);
    frame.Clear();
    if (agent)
        Push(L, agent->GetNode());
    else
        lua_pushnil(L);
    return frame.Results();
}

void PushLocalPosition(lua_State* L, Node* node) {
    PushVector3OrNil(L, node ? &node->mLocalXform.mTrans : nullptr);
}

void PushWorldPosition(lua_State* L, Node* node) {
    PushVector3OrNil(L, node ? &node->GetGlobalPosition() : nullptr);
}

// A bone that does not exist gives no result at all.
void PushLocalQuaternion(lua_State* L, Node* node) {
    if (node) ScriptManager::PushQuaternion(L, node->mLocalXform.mRot);
}

// A bone that does not exist reads as no rotation.
void PushLocalDegrees(lua_State* L, Node* node) {
    ScriptManager::PushVector3(L, node ? ScriptDegreesFromQuaternion(node->mLocalXform.mRot) : Vector3());
}

void PushWorldDegrees(lua_State* L, Node* node) {
    ScriptManager::PushVector3(L, ScriptDegreesFromQuaternion(node->GetGlobalRotation()));
}

void PushWorldQuaternion(lua_State* L, Node* node) {
    ScriptManager::PushQuaternion(L, node->GetGlobalRotation());
}

int luaAgentHasNode(lua_State* L) {
    ScriptCallFrame frame(L);
    Agent* agent = AgentArg(L, 1);
    const String bone = frame.GetString(2);
    frame.Clear();
    lua_pushboolean(L, agent && !bone.empty() && BoneNode(agent, bone));
    return frame.Results();
}

void FacePosition(Node* node, const Vector3& point) { node->FacePosition(point); }

// AgentSetPos, AgentFacePos: agent, Vector3 [, mark]: the write, then the
// mover's accept mark set when argument 3 is true and cleared otherwise.
template <void (*Write)(Node*, const Vector3&)>
int luaAgentWriteAndMark(lua_State* L) {
    ScriptCallFrame frame(L);
    Agent* agent = AgentArg(L, 1);
    const Vector3 v = ScriptGetVector3Arg(L, 2);
    const bool accept = frame.GetBoolean(3);
    frame.Clear();
    if (!agent) return frame.Results();
    Write(agent->GetNode(), v);
    SetMoverAcceptMark(agent, accept);
    return frame.Results();
}

int luaAgentSetWorldPos(lua_State* L) {
    ScriptCallFrame frame(L);
    Agent* agent = AgentArg(L, 1);
    const Vector3 world = ScriptGetVector3Arg(L, 2);
    frame.Clear();
    if (!agent) return frame.Results();
    if (Node* node = agent->GetNode()) node->SetWorldPosition(world);
    return frame.Results();
}

// AgentSetRot, AgentSetRotFromQuat, AgentSetRotIfNoActiveTransformKeys:
// agent, rotation [, bone]; a bone that does not exist takes nothing.
enum class RotationArg { eDegrees, eQuaternion };

template <RotationArg Kind, bool UnlessKeyed>
int luaAgentSetLocalRotation(lua_State* L) {
    ScriptCallFrame frame(L);
    Agent* agent = AgentArg(L, 1);
    if (UnlessKeyed && agent && IsAgentTransformKeyed(agent)) {
        frame.Clear();
        return frame.Results();
    }
    const Quaternion rotation = Kind == RotationArg::eDegrees
                                    ? ScriptQuaternionFromDegrees(ScriptGetVector3Arg(L, 2))
                                    : ScriptGetQuaternionArg(L, 2);
    const String bone = frame.GetString(3);
    frame.Clear();
    if (agent)
        if (Ptr<Node> node = BoneNode(agent, bone)) WriteLocalRotation(node.get(), rotation);
    return frame.Results();
}

// AgentSetWorldRot, AgentSetWorldRotFromQuat: agent, world rotation.
template <RotationArg Kind>
int luaAgentSetWorldRotation(lua_State* L) {
    ScriptCallFrame frame(L);
    Agent* agent = AgentArg(L, 1);
    const Quaternion world = Kind == RotationArg::eDegrees
                                 ? ScriptQuaternionFromDegrees(ScriptGetVector3Arg(L, 2))
                                 : ScriptGetQuaternionArg(L, 2);
    frame.Clear();
    if (agent) WriteLocalRotation(agent->GetNode(), LocalFromWorldRotation(agent->GetNode(), world));
    return frame.Results();
}

int luaAgentIncRot(lua_State* L) {
    ScriptCallFrame frame(L);
    Agent* agent = AgentArg(L, 1);
    const Vector3 axis = ScriptGetVector3Arg(L, 2);
    const float half = frame.GetNumber(3) * kScriptDegreesToRadians * 0.5f;
    frame.Clear();
    if (!agent) return frame.Results();
    // The axis is taken as given: one that is not of unit length gives a
    // quaternion that is not either.
    const float s = std::sin(half);
    const Quaternion step(axis.x * s, axis.y * s, axis.z * s, std::cos(half));
    Node* node = agent->GetNode();
    WriteLocalRotation(node, node->mLocalXform.mRot * step);
    return frame.Results();
}

int luaAgentIncYRot(lua_State* L) {
    ScriptCallFrame frame(L);
    Agent* agent = AgentArg(L, 1);
    const float degrees = frame.GetNumber(2);
    frame.Clear();
    if (agent) TurnAboutUp(agent->GetNode(), degrees * kScriptDegreesToRadians);
    return frame.Results();
}

// ---- directions and frames ------------------------------------------------------

// AgentGetForwardVec, AgentGetRightVec: the agent's axis turned by its local
// rotation, or by its world rotation when exactly two arguments say so.
template <const Vector3& Axis>
int luaAgentGetAxis(lua_State* L) {
    ScriptCallFrame frame(L);
    Agent* agent = AgentArg(L, 1);
    const bool world = frame.ArgCount() == 2 && frame.GetBoolean(2);
    frame.Clear();
    if (!agent) {
        lua_pushnil(L);
        return frame.Results();
    }
    Node* node = agent->GetNode();
    ScriptManager::PushVector3(L, Axis * (world ? node->GetGlobalRotation() : node->mLocalXform.mRot));
    return frame.Results();
}

constexpr Vector3 kForwardAxis{0.0f, 0.0f, 1.0f};
constexpr Vector3 kRightAxis{-1.0f, 0.0f, 0.0f};

Vector3 LocalToWorld(const Transform& world, const Vector3& point) { return point * world; }
Vector3 WorldToLocal(const Transform& world, const Vector3& point) {
    Vector3 local;
    return world.InverseTransformPoint(local, point);
}
Vector3 RotateToWorld(const Transform& world, const Vector3& direction) { return direction * world.mRot; }
Vector3 RotateToLocal(const Transform& world, const Vector3& direction) {
    return direction * world.mRot.Conjugate();
}

// Agent, Vector3: the vector carried between the agent's frame and the world.
template <Vector3 (*Convert)(const Transform&, const Vector3&)>
int luaAgentConvert(lua_State* L) {
    ScriptCallFrame frame(L);
    Agent* agent = AgentArg(L, 1);
    const Vector3 v = ScriptGetVector3Arg(L, 2);
    frame.Clear();
    if (agent)
        ScriptManager::PushVector3(L, Convert(agent->GetNode()->GetGlobalTransform(), v));
    else
        lua_pushnil(L);
    return frame.Results();
}

// ---- angles, distances and turning ------------------------------------------

int luaAgentDistanceToAgent(lua_State* L) {
    ScriptCallFrame frame(L);
    Agent* a = AgentArg(L, 1);
    Agent* b = AgentArg(L, 2);
    frame.Clear();
    const float distance =
        a && b ? (a->GetNode()->GetGlobalPosition() - b->GetNode()->GetGlobalPosition()).Length() : 0.0f;
    lua_pushnumber(L, distance);
    return frame.Results();
}

int luaAgentGetAnglesTo(lua_State* L) {
    ScriptCallFrame frame(L);
    Agent* agent = AgentArg(L, 1);
    const Vector3 target = ScriptGetVector3Arg(L, 2);
    const Vector3 offset = ScriptGetVector3Arg(L, 3);
    frame.Clear();
    float yaw = 0.0f;
    float pitch = 0.0f;
    if (agent) {
        const Transform& world = agent->GetNode()->GetGlobalTransform();
        // The offset is a world vector added to the position, not turned.
        const Vector3 d = (target - (offset + world.mTrans)) * world.mRot.Conjugate();
        const float lsq = d.LengthSquared();
        const float length = lsq < 1e-20f ? 1.0f : std::sqrt(lsq);
        yaw = std::atan2(d.x, d.z);
        // Rounding may carry the ratio just past 1.
        pitch = -std::asin(std::clamp(d.y / length, -1.0f, 1.0f));
    }
    lua_pushnumber(L, yaw * kScriptRadiansToDegrees);
    lua_pushnumber(L, pitch * kScriptRadiansToDegrees);
    return frame.Results();
}

int luaAgentTurnTowards(lua_State* L) {
    ScriptCallFrame frame(L);
    Agent* agent = AgentArg(L, 1);
    const float rate = frame.GetNumber(2) * kScriptDegreesToRadians;
    const Vector3 target = ScriptGetVector3Arg(L, 3);
    frame.Clear();
    bool facing = false;
    if (agent) {
        Node* node = agent->GetNode();
        const float step = rate * ScriptHooks::GetFrameTime();
        const Transform& world = node->GetGlobalTransform();
        const Vector3 d = (target - world.mTrans) * world.mRot.Conjugate();
        const float heading = std::atan2(d.x, d.z);
        float turn = 0.0f;
        if (std::fabs(heading) < step) {
            turn = heading;
            facing = true;
        } else if (heading != 0.0f) {
            turn = heading > 0.0f ? step : -step;
        }
        // A locked node does not turn; the answer is the same.
        TurnAboutUp(node, turn);
    }
    lua_pushboolean(L, facing);
    return frame.Results();
}

constexpr LuaScene::Binding kBindings[] = {
    {"AgentDistanceToAgent", &luaAgentDistanceToAgent},
    {"AgentFacePos", &luaAgentWriteAndMark<&FacePosition>},
    {"AgentGetAnglesTo", &luaAgentGetAnglesTo},
    {"AgentGetForwardVec", &luaAgentGetAxis<kForwardAxis>},
    {"AgentGetPos", &luaAgentBoneQuery<&PushLocalPosition>},
    {"AgentGetQuat", &luaAgentBoneQuery<&PushLocalQuaternion>},
    {"AgentGetRightVec", &luaAgentGetAxis<kRightAxis>},
    {"AgentGetRot", &luaAgentBoneQuery<&PushLocalDegrees>},
    {"AgentGetWorldPos", &luaAgentBoneQuery<&PushWorldPosition, false>},
    {"AgentGetWorldRot", &luaAgentNodeQuery<&PushWorldDegrees>},
    {"AgentGetWorldRotQuat", &luaAgentNodeQuery<&PushWorldQuaternion>},
    {"AgentHasNode", &luaAgentHasNode},
    {"AgentIncRot", &luaAgentIncRot},
    {"AgentIncYRot", &luaAgentIncYRot},
    {"AgentLocalToWorld", &luaAgentConvert<&LocalToWorld>},
    {"AgentRotateToLocal", &luaAgentConvert<&RotateToLocal>},
    {"AgentRotateToWorld", &luaAgentConvert<&RotateToWorld>},
    {"AgentSetPos", &luaAgentWriteAndMark<&WriteLocalPosition>},
    {"AgentSetRot", &luaAgentSetLocalRotation<RotationArg::eDegrees, false>},
    {"AgentSetRotFromQuat", &luaAgentSetLocalRotation<RotationArg::eQuaternion, false>},
    {"AgentSetRotIfNoActiveTransformKeys", &luaAgentSetLocalRotation<RotationArg::eDegrees, true>},
    {"AgentSetWorldPos", &luaAgentSetWorldPos},
    {"AgentSetWorldRot", &luaAgentSetWorldRotation<RotationArg::eDegrees>},
    {"AgentSetWorldRotFromQuat", &luaAgentSetWorldRotation<RotationArg::eQuaternion>},
    {"AgentTurnTowards", &luaAgentTurnTowards},
    {"AgentWorldToLocal", &luaAgentConvert<&WorldToLocal>},
};

}  // namespace

namespace LuaAgentTransform {

void BindScriptFunctions() {
    static bool bound = false;
    if (bound) return;
    bound = true;
    LuaScene::BindAll(kBindings, std::size(kBindings));
}

void SetMoverServices(const MoverServices& services) { gMoverServices = services; }

}  // namespace LuaAgentTransform
