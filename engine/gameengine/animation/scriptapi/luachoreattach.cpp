// The chore attachment script functions: the attachment record of a loaded
// chore's agents, keys added to an agent's location track, and the two
// attachment properties of an agent's own track. They change the chore in
// memory; instances made afterwards play the change.
#include <lua.h>

#include <algorithm>
#include <iterator>

#include "gameengine/animation/chore/chore.h"
#include "gameengine/animation/values/locationinfo.h"
#include "gameengine/animation/scriptapi/luachore.h"
#include "gameengine/core/log/log.h"
#include "gameengine/meta/system/animated/keyframedvalue.h"
#include "gameengine/meta/hosted/node.h"
#include "gameengine/scene/world/agents/agent.h"
#include "gameengine/script/runtime/functions/scriptcall.h"
#include "gameengine/script/runtime/scriptmanager.h"

namespace {

constexpr const char* kLog = "animation";
const Symbol kAttachDummyPos("AI Agent - Attach Dummy Pos");
const Symbol kAttachPlayerToDummy("AI Agent - Attach Player And Myself To Dummy");

using LuaChore::ChoreAgentOf;

// The frame of the readers: the stack cleared, then `push` given the chore
// agent (null when missing) pushes the result.
template <class Push>
int WithChoreAgent(lua_State* L, Push&& push) {
    ScriptCallFrame frame(L);
    Handle<Chore> handle;
    ChoreAgent* choreAgent = ChoreAgentOf(L, handle);
    frame.Clear();
    push(choreAgent);
    return frame.Results();
}

// The frame of the record's setters: `edit` reads its arguments from 3 on
// while they are on the stack and writes the record of the chore agent (a
// scratch record when the chore or the agent is missing).
template <class Edit>
int EditAttachment(lua_State* L, Edit&& edit) {
    ScriptCallFrame frame(L);
    Handle<Chore> handle;
    ChoreAgent* choreAgent = ChoreAgentOf(L, handle);
    ChoreAgent::Attachment scratch;
    edit(frame, choreAgent ? choreAgent->mAttachment : scratch);
    frame.Clear();
    return frame.Results();
}

// A string argument; anything else reads as the empty text.
String TextArg(lua_State* L, int index) {
    return lua_type(L, index) == LUA_TSTRING ? String(lua_tostring(L, index)) : String();
}

// The first key's value of the agent track's keyframed control value of T.
template <class T>
T FirstKey(ChoreResource* resource, Symbol name) {
    auto* value = dynamic_cast<KeyframedValue<T>*>(resource->FindControlValue(name, 0));
    return value && value->mSamples.GetSize() > 0 ? value->mSamples[0].mValue : T{};
}

// ChoreAddAttachmentKey(chore, agent, time, attach-to agent, attach-to node,
// [tangent], [runtime], [position, rotation]): one key of the agent's
// location track, made when missing.
int luaChoreAddAttachmentKey(lua_State* L) {
    ScriptCallFrame frame(L);
    const int n = frame.ArgCount();
    Handle<Chore> handle;
    ChoreAgent* choreAgent = ChoreAgentOf(L, handle);
    const Symbol agentName = frame.GetSymbol(2);
    const float time = frame.GetNumber(3);
    const String attachTo = frame.GetString(4);
    const Symbol attachNode = frame.GetSymbol(5);
    const int32_t tangent = n < 6 ? int32_t(eTangentStepped) : LuaGetTangentMode(L, 6);
    const bool runtime = n >= 7 && frame.GetBoolean(7);
    const bool explicitPose = n >= 9;
    Transform pose;
    if (explicitPose) {
        ScriptManager::GetVector3(L, 8, pose.mTrans);
        ScriptManager::GetQuaternion(L, 9, pose.mRot);
    }
    frame.Clear();
    if (!choreAgent) return frame.Results();
    Agent* sceneAgent = Agent::FindAgent(agentName);
    ChoreResource* resource = choreAgent->GetAgentResource();
    if (!resource) return frame.Results();
    Animation& control = resource->GetControlAnimation();
    const Symbol key(Agent::kAttachmentKey);
    AnimationValueInterfaceBase* found = control.FindValue(key);
    auto* track = dynamic_cast<KeyframedValue<LocationInfo>*>(found);
    if (found && !track) {
        EngineLog(kLog, "ChoreAddAttachmentKey: the location track of %s holds no locations",
                  choreAgent->GetAgentName().c_str());
        return frame.Results();
    }
    if (!track) {
        track = new KeyframedValue<LocationInfo>();
        track->SetType(5);
        track->mFlags |=
            eAnimValue_Attachment | (runtime ? eAnimValue_TransientProperty : eAnimValue_RuntimeProperty);
        track->mName = key;
        AnimationValueInterfaceBase* added = track;
        control.AddValue(&added);
    }
    if (!explicitPose && sceneAgent) pose = Agent::GetGlobalTransform(sceneAgent);
    LocationInfo location;
    if (!attachTo.empty()) {
        location.mAttachmentAgent = attachTo;
        location.mAttachmentNode = attachNode;
        const Ptr<Node> node =
            location.GetAttachmentNode(sceneAgent ? sceneAgent->GetScene() : nullptr, true);
        location.mInitialLocalTransform = node ? pose.RelativeTo(node->GetGlobalTransform()) : Transform();
    } else {
        location.mInitialLocalTransform = pose;
    }
    KeyframedValue<LocationInfo>::Sample sample;
    sample.mTime = time;
    sample.mTangentMode = tangent ? tangent : int32_t(eTangentKnot);
    sample.mValue = location;
    track->mSamples.PushBack(sample);
    std::stable_sort(track->mSamples.begin(), track->mSamples.end(),
                     [](const auto& a, const auto& b) { return a.mTime < b.mTime; });
    track->RecomputeKeys();
    return frame.Results();
}

// ChoreGetAgentAttachment(chore, agent): {attach-to agent, node} while the
// agent attaches to one; nil otherwise.
int luaChoreGetAgentAttachment(lua_State* L) {
    return WithChoreAgent(L, [L](ChoreAgent* choreAgent) {
        const ChoreAgent::Attachment* a = choreAgent ? &choreAgent->mAttachment : nullptr;
        if (!a || !a->mbDoAttach || a->mAttachTo.empty()) {
            lua_pushnil(L);
            return;
        }
        lua_createtable(L, 0, 2);
        lua_pushstring(L, a->mAttachTo.c_str());
        lua_rawseti(L, -2, 1);
        lua_pushstring(L, a->mAttachToNode.c_str());
        lua_rawseti(L, -2, 2);
    });
}

// ChoreGetAttachmentData(chore, agent): {dummy position text, attach player
// flag} from the first keys of the agent track's two properties.
int luaChoreGetAttachmentData(lua_State* L) {
    return WithChoreAgent(L, [L](ChoreAgent* choreAgent) {
        if (!choreAgent) {
            lua_pushnil(L);
            return;
        }
        String text;
        bool flag = false;
        if (ChoreResource* resource = choreAgent->GetAgentResource()) {
            text = FirstKey<String>(resource, kAttachDummyPos);
            flag = FirstKey<bool>(resource, kAttachPlayerToDummy);
        }
        lua_createtable(L, 2, 0);
        lua_pushstring(L, text.c_str());
        lua_rawseti(L, -2, 1);
        lua_pushboolean(L, flag);
        lua_rawseti(L, -2, 2);
    });
}

int luaChoreSetAttachmentAgent(lua_State* L) {
    // The agent's name is a string argument (a number gives its text); the
    // node's is taken from a string only.
    return EditAttachment(L, [L](const ScriptCallFrame& frame, ChoreAgent::Attachment& a) {
        a.mAttachTo = frame.GetString(3);
        a.mAttachToNode = TextArg(L, 4);
        a.mbDoAttach = !a.mAttachTo.empty();
    });
}

int luaChoreSetAttachmentLeaveAttached(lua_State* L) {
    return EditAttachment(L, [](const ScriptCallFrame& frame, ChoreAgent::Attachment& a) {
        a.mbLeaveAttachedWhenComplete = frame.GetBoolean(3);
    });
}

int luaChoreSetAttachmentPreserveWorldPos(lua_State* L) {
    return EditAttachment(L, [](const ScriptCallFrame& frame, ChoreAgent::Attachment& a) {
        a.mbAttachPreserveWorldPos = frame.GetBoolean(3);
    });
}

int luaChoreSetAttachmentPosition(lua_State* L) {
    return EditAttachment(L, [](const ScriptCallFrame& frame, ChoreAgent::Attachment& a) {
        a.mAttachPos = Vector3(frame.GetNumber(3), frame.GetNumber(4), frame.GetNumber(5));
    });
}

int luaChoreSetAttachmentQuaternion(lua_State* L) {
    return EditAttachment(L, [](const ScriptCallFrame& frame, ChoreAgent::Attachment& a) {
        a.mAttachQuat =
            Quaternion(frame.GetNumber(3), frame.GetNumber(4), frame.GetNumber(5), frame.GetNumber(6));
        a.mAttachQuat.Normalize();
    });
}

// ChoreSetAttachmentRotation(chore, agent, x, y, z): Euler angles in degrees.
int luaChoreSetAttachmentRotation(lua_State* L) {
    return EditAttachment(L, [](const ScriptCallFrame& frame, ChoreAgent::Attachment& a) {
        a.mAttachQuat =
            ScriptQuaternionFromDegrees(Vector3(frame.GetNumber(3), frame.GetNumber(4), frame.GetNumber(5)));
    });
}

}  // namespace

void LuaChore::BindAttachmentFunctions() {
    static const Binding kFunctions[] = {
        {"ChoreAddAttachmentKey", &luaChoreAddAttachmentKey},
        {"ChoreGetAgentAttachment", &luaChoreGetAgentAttachment},
        {"ChoreGetAttachmentData", &luaChoreGetAttachmentData},
        {"ChoreSetAttachmentAgent", &luaChoreSetAttachmentAgent},
        {"ChoreSetAttachmentLeaveAttached", &luaChoreSetAttachmentLeaveAttached},
        {"ChoreSetAttachmentPosition", &luaChoreSetAttachmentPosition},
        {"ChoreSetAttachmentPreserveWorldPos", &luaChoreSetAttachmentPreserveWorldPos},
        {"ChoreSetAttachmentQuaternion", &luaChoreSetAttachmentQuaternion},
        {"ChoreSetAttachmentRotation", &luaChoreSetAttachmentRotation},
    };
    BindEach(kFunctions, std::size(kFunctions));
}
