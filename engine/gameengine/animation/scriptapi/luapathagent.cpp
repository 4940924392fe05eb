// The path-agent script functions: walks over the walk boxes through the
// agent's path mover (with a wait on the walk's controller), turns on the
// spot (through the mover when the agent walks by its blend graphs, else at
// once), stops, and questions about the current path, the speed scale, the
// walk boxes and the point from which one agent uses another.
#include "gameengine/animation/scriptapi/luapathagent.h"

#include <lua.h>

#include <cmath>
#include <vector>

#include "gameengine/animation/chore/chore.h"
#include "gameengine/animation/walk/pathmover.h"
#include "gameengine/animation/mixer/playbackcontroller.h"
#include "gameengine/animation/walk/walkanimator.h"
#include "gameengine/animation/walk/walkanimatornames.h"
#include "gameengine/animation/blend/walkmodeplayer.h"
#include "gameengine/core/log/log.h"
#include "gameengine/meta/hosted/node.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/scene/world/agents/agent.h"
#include "gameengine/scene/world/cameras/camera.h"
#include "gameengine/scene/world/cameras/cameralayer.h"
#include "gameengine/scene/world/walk/pathrequest.h"
#include "gameengine/scene/world/scenes/scene.h"
#include "gameengine/scene/world/walk/walkboxes.h"
#include "gameengine/scene/world/walk/walkpath.h"
#include "gameengine/script/runtime/functions/scriptcall.h"
#include "gameengine/script/runtime/scriptmanager.h"
#include "gameengine/script/runtime/threads/scriptthread.h"

namespace K = WalkAnimatorKeys;

namespace {

// The unit vector of v, a squared length below 1e-20 taken as 1.
Vector3 UnitOf(const Vector3& v) {
    const float squared = v.LengthSquared();
    // A zero vector is divided by 1 and so stays zero, where dividing by its own length would give
    // NaN. Callers can pass a direction that may vanish.
    const float length = squared < 1e-20f ? 1.0f : std::sqrt(squared);
    return Vector3(v.x / length, v.y / length, v.z / length);
}

Vector3 GlobalPosition(Agent* agent) { return Agent::GetGlobalPosition(agent); }

// The agent's mover, made (and bound) on first use.
PathMover* MoverOf(Agent* agent) { return PathMover::GetForAgent(agent, true); }

// The mover bound to the agent, for the functions that walk or turn by it.
PathMover* BoundMoverOf(Agent* agent) {
    // The mover is looked up or made first and then told its agent again, so a mover that already
    // existed is rebound before each walk or turn.
    PathMover* mover = MoverOf(agent);
    if (mover) mover->SetAgent(agent);
    return mover;
}

// The agent's walk animator, made and bound when it has none.
WalkAnimator* WalkAnimatorMadeFor(Agent* agent) {
    // An existing animator is returned as it is; the rest makes one, which needs the agent to have
    // a node to hang it on.
    if (WalkAnimator* found = WalkAnimator::FindForAgent(agent)) return found;
    Node* node = agent ? agent->GetNode() : nullptr;
    if (!node) return nullptr;
    auto* animator = new WalkAnimator();
    // The node takes the animator over when this succeeds. On refusal it still belongs to this
    // function and is deleted here, and the caller gets null.
    if (!node->AddObjData(animator, Symbol())) {
        delete animator;
        return nullptr;
    }
    // Bound after the attach, so a refused animator is deleted without having been tied to the
    // agent.
    animator->SetAgent(agent);
    return animator;
}

// Writes the value into the agent's own set (the key made when absent).
template <class T>
void WriteAgentKey(Agent* agent, Symbol key, const T& value) {
    // With a null agent, or a property handle that gives no object, the write is dropped without a
    // message.
    if (PropertySet* props = agent ? agent->mhAgentProps.GetObject() : nullptr) props->SetKeyValue<T>(key, value);
}

// ---- walking ------------------------------------------------------------------------------------

struct WalkStart {
    // What both PathAgentTo variants need after the start. A null mpController means that no walk
    // began; mGoal is filled in either case, since PathAgentToAndWait returns it to the script
    // then.
    Agent* mpAgent = nullptr;
    Vector3 mGoal;
    Ptr<PlaybackController> mpController;
};

// PathAgentTo's arguments and the walk they start; the stack is cleared.
WalkStart StartWalk(lua_State* L) {
    ScriptCallFrame frame(L);
    WalkStart walk;
    Agent* agent = frame.Has(1) ? ScriptGetAgentArg(L, 1) : nullptr;
    // The agent may be null from here on. The other arguments are still read, so that mGoal is set
    // even when nothing can walk.
    PathMover* mover = agent ? BoundMoverOf(agent) : nullptr;
    // Kept to leave the walking agent out of its own avoid list below.
    const String ownName = agent ? agent->GetName() : String();
    walk.mGoal = ScriptGetVector3Arg(L, 2);

    Handle<Chore> chore;
    // The chore is optional. A nil here keeps the handle empty, so a script can pass nil to reach
    // the later arguments.
    if (frame.Has(3) && !lua_isnil(L, 3))
        chore = Handle<Chore>(ScriptManager::GetResourceHandle(L, 3, GetMetaClassDescription<Chore>()));

    std::vector<Agent*> avoided;
    // Argument 4 is a table of agent names to walk around; its keys don't matter. A value that is
    // not a table is ignored and the list stays empty.
    if (frame.Has(4) && lua_istable(L, 4)) {
        lua_pushnil(L);
        while (lua_next(L, 4) != 0) {
            String name;
            if (lua_type(L, -1) == LUA_TSTRING || lua_type(L, -1) == LUA_TNUMBER) {
                size_t length = 0;
                lua_pushvalue(L, -1);  // lua_tolstring would turn a number key into text
                const char* text = lua_tolstring(L, -1, &length);
                // The text is copied before the pops, because Lua keeps the pointer valid only
                // while the string is on the stack or otherwise referenced.
                name.assign(text, length);
                lua_pop(L, 1);
            }
            // Removes the value and leaves the key, which the next lua_next call needs. It stands
            // before both continue statements, so a skipped name leaves the stack balanced too.
            lua_pop(L, 1);
            if (name == ownName) continue;
            Agent* other = Agent::FindAgent(Symbol(name));
            // Names that find no agent, and hidden agents, do not become obstacles.
            if (!other || other->mbHidden) continue;
            avoided.push_back(other);
        }
    }

    Quaternion rotation;
    // A given argument 5, even nil, asks the mover class for a goal rotation; nil passes a
    // default-constructed direction. Left out, the rotation stays a default quaternion.
    if (frame.Has(5) && agent) {
        Vector3 direction;
        if (!lua_isnil(L, 5)) direction = ScriptGetVector3Arg(L, 5);
        rotation = PathMover::GoalRotationFor(agent, &direction);
    }
    // An absent distance or time is passed on as -1, so the arrival settings are sent on each walk
    // and not only when the script names them.
    const float arrivalDistance = frame.Has(6) ? frame.GetNumber(6) : -1.0f;
    const float arrivalTime = frame.Has(7) ? frame.GetNumber(7) : -1.0f;
    // The arguments now live in C++ locals. The stack is emptied before the callers push their
    // results on it.
    frame.Clear();

    walk.mpAgent = agent;
    if (!mover) return walk;
    // The animator and the arrival settings are put in place before PathTo, which starts the walk
    // and gives the controller to wait on.
    WalkAnimatorMadeFor(agent);
    PathMover::SetArrivalSettings(agent, arrivalDistance, arrivalTime);
    walk.mpController = mover->PathTo(walk.mGoal, chore, avoided, rotation);
    return walk;
}

int luaPathAgentTo(lua_State* L) {
    const WalkStart walk = StartWalk(L);
    // The controller pointer is null when no walk began; the function reports one result to Lua in
    // both cases.
    ScriptManager::PushValue(L, walk.mpController.get(), GetMetaClassDescription<PlaybackController>());
    return 1;
}

// Waits on the controller from a script thread; anywhere else nothing waits.
int WaitOn(lua_State* L, const Ptr<PlaybackController>& controller, const char* function) {
    // Only a script thread can be suspended, so the yield below is reached for one alone.
    // Elsewhere the call logs and returns no values, and the script runs on.
    if (!ScriptThread::GetFromState(L)) {
        EngineLog("animation", "%s: not called from a script thread, so nothing waits", function);
        return 0;
    }
    // The wait is registered first, because nothing in this function runs after the yield.
    ScriptThread::WaitOnController(L, controller);
    // Lua wants lua_yield as the return expression of a C function. Callers therefore return this
    // result directly and do no work after it.
    return lua_yield(L, 0);
}

int luaPathAgentToAndWait(lua_State* L) {
    const WalkStart walk = StartWalk(L);
    // Without a walk there is nothing to wait for, so the script gets the goal back at once.
    if (!walk.mpController) {
        ScriptManager::PushVector3(L, walk.mGoal);
        return 1;
    }
    const PathMover* mover = PathMover::GetForAgent(walk.mpAgent, false);
    // Stores where the found path ends, which is taken from the path and not from the requested
    // goal. It must happen before WaitOn, since that call yields.
    if (mover && mover->mpPath) WriteAgentKey<Vector3>(walk.mpAgent, K::kPathOffset, mover->mpPath->mEnd);
    return WaitOn(L, walk.mpController, "PathAgentToAndWait");
}

int luaPathAgentWait(lua_State* L) {
    ScriptCallFrame frame(L);
    Agent* agent = frame.Has(1) ? ScriptGetAgentArg(L, 1) : nullptr;
    frame.Clear();
    PathMover* mover = agent ? BoundMoverOf(agent) : nullptr;
    // Waits for a walk begun earlier, for example by PathAgentTo. With no mover or no current
    // controller the call returns immediately and the script continues.
    if (!mover || !mover->mpController) return 0;
    return WaitOn(L, mover->mpController, "PathAgentWait");
}

int luaPathAgentStop(lua_State* L) {
    ScriptCallFrame frame(L);
    Agent* agent = frame.Has(1) ? ScriptGetAgentArg(L, 1) : nullptr;
    const bool immediate = frame.GetBoolean(2);
    frame.Clear();
    if (PathMover* mover = agent ? MoverOf(agent) : nullptr) mover->Stop(immediate);
    return 0;
}

// ---- turning ------------------------------------------------------------------------------------

// Turns the agent's node at once towards the point, the point brought to the
// agent's own height in its frame first.
void FaceAtOnce(Agent* agent, const Vector3& target) {
    Node* node = agent ? agent->GetNode() : nullptr;
    if (!node) return;
    const Transform global = node->GetGlobalTransform();
    Vector3 local;
    // Going through the agent's own frame removes the height difference along its own up axis. For
    // an unrotated agent at the origin, target (3, 2, 4) becomes (3, 0, 4), so the agent turns
    // without tilting upwards.
    global.InverseTransformPoint(local, target);
    local.y = 0.0f;
    node->FacePosition(local * global);
}

// An agent walking by its blend graphs with a turn-to-face graph turns through
// its path mover; any other turns at once.
void Face(Agent* agent, const Vector3& target) {
    // The agent must not be null, as its runtime properties are read without a test; both callers
    // check it. A missing property set leaves the flag false and leads to the immediate turn.
    bool graphWalking = false;
    if (PropertySet* runtime = agent->mhRuntimeProps.GetObject())
        runtime->GetKeyValue<bool>(K::kPathingEnabled, graphWalking, PropertySet::eSearch_Parents);
    WalkAnimator* walk = graphWalking ? WalkAnimator::FindForAgent(agent) : nullptr;
    WalkModePlayer* player = nullptr;
    if (walk) walk->GetModePlayer(player, WalkAnimator::eMode_Pathing);
    // The cast gives null for a null player as well as for a player of another class, so the one
    // test below covers a missing animator, a missing player and a player without graphs.
    auto* graphs = dynamic_cast<WalkController*>(player);
    if (!graphs || !graphs->HasGraph(WalkModePlayer::eTurnToFaceGraph)) {
        FaceAtOnce(agent, target);
        return;
    }
    PathMover* mover = BoundMoverOf(agent);
    if (!mover) return;
    const Vector3 start = GlobalPosition(agent);
    Quaternion rotation;
    // Only the horizontal heading counts. From (1, 0, 1) to (4, 5, 5) the difference is (3, 0, 4),
    // which UnitOf makes (0.6, 0, 0.8).
    rotation.SetDirection(UnitOf(Vector3(target.x - start.x, 0.0f, target.z - start.z)));
    PathRequest request(start, target, Handle<Chore>(), std::vector<PathObstacle>(), agent, rotation);
    // The request carries no chore and no obstacles, and this flag marks it as a turn. It has to
    // be set before the request is handed over.
    request.mFlags |= PathRequest::eFlag_TurnOnly;
    mover->PathToRequest(request);
}

int luaPathAgentFacePos(lua_State* L) {
    ScriptCallFrame frame(L);
    Agent* agent = frame.Has(1) ? ScriptGetAgentArg(L, 1) : nullptr;
    const Vector3 target = ScriptGetVector3Arg(L, 2);
    frame.Clear();
    if (agent) Face(agent, target);
    return 0;
}

int luaPathAgentFaceAgent(lua_State* L) {
    ScriptCallFrame frame(L);
    Agent* agent = frame.Has(1) ? ScriptGetAgentArg(L, 1) : nullptr;
    Agent* target = frame.Has(2) ? ScriptGetAgentArg(L, 2) : nullptr;
    frame.Clear();
    // The target's position is read once, so the agent does not keep following a target that moves
    // later.
    if (agent && target) Face(agent, GlobalPosition(target));
    return 0;
}

int luaPathAgentFaceCamera(lua_State* L) {
    ScriptCallFrame frame(L);
    Agent* agent = frame.Has(1) ? ScriptGetAgentArg(L, 1) : nullptr;
    frame.Clear();
    Scene* scene = agent ? agent->GetScene() : nullptr;
    Camera* camera = scene ? SceneCameras::GetActiveCamera(scene) : nullptr;
    Agent* cameraAgent = camera ? camera->GetAgent() : nullptr;
    // This function does not go through Face: it turns at once even for an agent walking by its
    // graphs. Without a scene, an active camera or a camera agent nothing happens.
    if (cameraAgent) FaceAtOnce(agent, GlobalPosition(cameraAgent));
    return 0;
}

int luaPathAgentMatchAgent(lua_State* L) {
    ScriptCallFrame frame(L);
    Agent* agent = frame.Has(1) ? ScriptGetAgentArg(L, 1) : nullptr;
    Agent* source = frame.Has(2) ? ScriptGetAgentArg(L, 2) : nullptr;
    frame.Clear();
    Node* node = agent ? agent->GetNode() : nullptr;
    Node* from = source ? source->GetNode() : nullptr;
    // A node whose transform may not be edited is left alone, without a message to the script.
    if (!node || !from || !node->IsTransformEditable(nullptr)) return 0;
    const Transform target = from->GetGlobalTransform();
    Node* parent = node->GetParent();
    // The source's position and rotation are global, but a node stores them relative to its
    // parent. With a parent they are converted into its frame; without one they are used as they
    // are.
    node->SetLocalTransform(parent ? target.RelativeTo(parent->GetGlobalTransform()) : target);
    node->Invalidate(nullptr, false);
    return 0;
}

// ---- questions ----------------------------------------------------------------------------------

Agent* OnlyAgentArg(lua_State* L) {
    // Shared by the questions that take one agent. The stack is cleared here, so the answer pushed
    // next is the sole value on it.
    ScriptCallFrame frame(L);
    Agent* agent = frame.Has(1) ? ScriptGetAgentArg(L, 1) : nullptr;
    frame.Clear();
    return agent;
}

int luaPathAgentDoesPathReachDestination(lua_State* L) {
    // Asking goes through MoverOf, so a question can itself create the mover. With no mover the
    // answer is false.
    const PathMover* mover = MoverOf(OnlyAgentArg(L));
    lua_pushboolean(L, mover && mover->DoesPathReachDestination());
    return 1;
}

int luaPathAgentIsPathing(lua_State* L) {
    const PathMover* mover = MoverOf(OnlyAgentArg(L));
    lua_pushboolean(L, mover && mover->IsPathing());
    return 1;
}

int luaPathAgentIsBlocked(lua_State* L) {
    const PathMover* mover = MoverOf(OnlyAgentArg(L));
    lua_pushboolean(L, mover && mover->IsBlocked());
    return 1;
}

int luaPathAgentGetPathDistanceRemaining(lua_State* L) {
    const PathMover* mover = MoverOf(OnlyAgentArg(L));
    // Zero is also the answer without a mover, so a script can't tell that case from an agent that
    // has arrived.
    lua_pushnumber(L, mover ? mover->GetPathDistanceRemaining() : 0.0f);
    return 1;
}

int luaPathAgentGetSpeedScale(lua_State* L) {
    const PathMover* mover = MoverOf(OnlyAgentArg(L));
    lua_pushnumber(L, mover ? mover->GetSpeedScale() : 0.0f);
    return 1;
}

int luaPathAgentSamplePath(lua_State* L) {
    ScriptCallFrame frame(L);
    Agent* agent = frame.Has(1) ? ScriptGetAgentArg(L, 1) : nullptr;
    const float distance = frame.GetNumber(2);
    frame.Clear();
    const PathMover* mover = MoverOf(agent);
    ScriptManager::PushVector3(L, mover ? mover->SamplePath(distance) : Vector3());
    return 1;
}

int luaPathAgentGetWalkBoxes(lua_State* L) {
    Agent* agent = OnlyAgentArg(L);
    if (!agent) {
        lua_pushnil(L);
        return 1;
    }
    Handle<WalkBoxes> boxes;
    if (PropertySet* props = agent->mhAgentProps.GetObject())
        props->GetKeyValue<Handle<WalkBoxes>>(K::kWalkBoxes, boxes, PropertySet::eSearch_Parents);
    // The agent's own setting, parents included, comes first. The test is on the loaded object, so
    // a handle that names boxes but yields none also falls back to the scene's.
    if (!boxes.GetObject()) {
        Scene* scene = agent->GetScene();
        boxes = scene ? Handle<WalkBoxes>(scene->mSettings.mhWalkBoxes) : Handle<WalkBoxes>();
    }
    // Scripts receive a handle and not the boxes themselves. An empty handle or a failed push
    // becomes nil, so one result is on the stack either way.
    if (boxes.IsEmpty() || !ScriptManager::PushValue(L, &boxes, GetMetaClassDescription<Handle<WalkBoxes>>()))
        lua_pushnil(L);
    return 1;
}

int luaPathAgentGetUsePosition(lua_State* L) {
    ScriptCallFrame frame(L);
    Agent* agent = frame.Has(1) ? ScriptGetAgentArg(L, 1) : nullptr;
    Agent* target = frame.Has(2) ? ScriptGetAgentArg(L, 2) : nullptr;
    frame.Clear();
    Vector3 result;
    if (agent && target) {
        const ::PathTo* own = ::PathTo::FindForAgent(agent);
        const ::PathTo* used = ::PathTo::FindForAgent(target);
        // The distance is the sum of both radii, a missing component adding nothing. With 0.5 and
        // 0.4, the use point lies 0.9 from the target.
        float radius = own ? own->mRadius : 0.0f;
        Vector3 direction(0.0f, 0.0f, 1.0f);
        if (used) {
            radius += used->mRadius;
            direction = used->mUseDir;
        }
        // The use direction is stored in the target's frame, so the point turns with the target.
        // It is normalised below, which keeps its stored length from changing the distance.
        direction = direction * Agent::GetGlobalRotation(target);
        result = GlobalPosition(target) + UnitOf(direction) * radius;
    }
    ScriptManager::PushVector3(L, result);
    return 1;
}

// ---- settings -----------------------------------------------------------------------------------

int luaPathAgentSetSpeedScale(lua_State* L) {
    ScriptCallFrame frame(L);
    Agent* agent = frame.Has(1) ? ScriptGetAgentArg(L, 1) : nullptr;
    const float scale = frame.GetNumber(2);
    frame.Clear();
    if (PathMover* mover = agent ? MoverOf(agent) : nullptr) mover->SetSpeedScale(scale);
    return 0;
}

int luaPathAgentSetMaxPathLength(lua_State* L) {
    ScriptCallFrame frame(L);
    Agent* agent = frame.Has(1) ? ScriptGetAgentArg(L, 1) : nullptr;
    const float length = frame.GetNumber(2);
    frame.Clear();
    // Set through the class and the agent, without making a mover, unlike the speed scale above.
    if (agent) PathMover::SetMaxPathLength(agent, length);
    return 0;
}

// The script-visible names and their functions. A function without a row here can't be called from
// scripts.
constexpr ScriptFunctionBinding kBindings[] = {
    {"PathAgentDoesPathReachDestination", &luaPathAgentDoesPathReachDestination},
    {"PathAgentFaceAgent", &luaPathAgentFaceAgent},
    {"PathAgentFaceCamera", &luaPathAgentFaceCamera},
    {"PathAgentFacePos", &luaPathAgentFacePos},
    {"PathAgentGetPathDistanceRemaining", &luaPathAgentGetPathDistanceRemaining},
    {"PathAgentGetSpeedScale", &luaPathAgentGetSpeedScale},
    {"PathAgentGetUsePosition", &luaPathAgentGetUsePosition},
    {"PathAgentGetWalkBoxes", &luaPathAgentGetWalkBoxes},
    {"PathAgentIsBlocked", &luaPathAgentIsBlocked},
    {"PathAgentIsPathing", &luaPathAgentIsPathing},
    {"PathAgentMatchAgent", &luaPathAgentMatchAgent},
    {"PathAgentSamplePath", &luaPathAgentSamplePath},
    {"PathAgentSetMaxPathLength", &luaPathAgentSetMaxPathLength},
    {"PathAgentSetSpeedScale", &luaPathAgentSetSpeedScale},
    {"PathAgentStop", &luaPathAgentStop},
    {"PathAgentTo", &luaPathAgentTo},
    {"PathAgentToAndWait", &luaPathAgentToAndWait},
    {"PathAgentWait", &luaPathAgentWait},
};

}  // namespace

namespace LuaPathAgent {

void BindScriptFunctions() { LuaBindScriptFunctions(kBindings, "animation"); }

}  // namespace LuaPathAgent
