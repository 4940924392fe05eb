// The chore playback and chore data script functions: ChorePlay and its
// waiting form, the default agent remap, posing a chore's agents at one time,
// and the readers and editors of a loaded chore's agents, flags, length, cuts
// and tracks. Each follows the script calling frame: the arguments read, the
// stack cleared, the work done, the results pushed.
#include "gameengine/animation/scriptapi/luachore.h"

#include <lua.h>

#include <cstring>
#include <iterator>
#include <vector>

#include "gameengine/animation/chore/animationmanager.h"
#include "gameengine/animation/mixer/animationmixer.h"
#include "gameengine/animation/chore/chore.h"
#include "gameengine/animation/chore/choreinst.h"
#include "gameengine/animation/lookat/procedurallookat.h"
#include "gameengine/animation/mixer/playbackcontroller.h"
#include "gameengine/core/handles/handleobjectinfo.h"
#include "gameengine/core/log/log.h"
#include "gameengine/core/math/random.h"
#include "gameengine/meta/system/animated/keyframedvalue.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/scene/world/agents/agent.h"
#include "gameengine/script/runtime/functions/scriptcall.h"
#include "gameengine/script/runtime/scriptmanager.h"
#include "gameengine/script/runtime/threads/scriptthread.h"

namespace {

constexpr const char* kLog = "animation";
// ChorePlay's priority when the script gives none, and the pose's.
constexpr int32_t kDefaultChorePriority = 100;
constexpr int32_t kPosePriority = 9999999;

Chore* ChoreArg(lua_State* L, int index, Handle<Chore>& handle) {
    return static_cast<Chore*>(LuaChore::ResourceArg(L, index, GetMetaClassDescription<Chore>(), handle));
}

// The pairs (chore agent name, scene agent name) from `first` while the
// first of a pair lies below the argument count; a later pair of the same
// name wins.
Map<String, String> ReadRemap(const ScriptCallFrame& frame, int first) {
    Map<String, String> remap;
    for (int i = first; i < frame.ArgCount(); i += 2)
        remap[frame.GetString(i)] = frame.GetString(i + 1);
    return remap;
}

// ChorePlay(chore, [priority], [chore agent, scene agent]...) and
// ChorePlayAndWait: a new controller plays the chore's master cut, its
// agents found among all agents; the controller, or the wait on it.
int PlayChore(lua_State* L, bool wait) {
    ScriptCallFrame frame(L);
    const int n = frame.ArgCount();
    Handle<Chore> handle;
    Chore* chore = ChoreArg(L, 1, handle);
    if (!chore) {
        frame.Clear();
        if (!wait) lua_pushnil(L);
        return frame.Results();
    }
    const int32_t priority = n >= 2 ? frame.GetInteger(2) : kDefaultChorePriority;
    const Map<String, String> remap = ReadRemap(frame, 3);
    // Without pairs the instance uses the default remap either way.
    const Map<String, String>* given = wait || n > 3 ? &remap : nullptr;
    frame.Clear();
    Ptr<PlaybackController> controller(new PlaybackController());
    chore->CreateInstance(nullptr, priority, given, controller.get(), false);
    controller->Play();
    controller->ClearFlags(PlaybackController::eLooping);
    if (wait) {
        ScriptThread::WaitOnController(L, Ptr<WaitableController>(controller.get()));
        return frame.Yield();
    }
    ScriptManager::PushValue(L, controller.get(), GetMetaClassDescription<PlaybackController>());
    return frame.Results();
}

int luaChorePlay(lua_State* L) { return PlayChore(L, false); }
int luaChorePlayAndWait(lua_State* L) { return PlayChore(L, true); }

// ChoreGoToPauseAndKill(chore, time, [pairs]): the agents posed at the time;
// the controller ends at its next update, after the pose was applied.
int luaChoreGoToPauseAndKill(lua_State* L) {
    ScriptCallFrame frame(L);
    const int n = frame.ArgCount();
    Handle<Chore> handle;
    Chore* chore = ChoreArg(L, 1, handle);
    const float time = frame.GetNumber(2);
    const Map<String, String> remap = ReadRemap(frame, 3);
    const Map<String, String>* given = n >= 3 ? &remap : nullptr;
    frame.Clear();
    if (!chore) return frame.Results();
    Ptr<PlaybackController> controller(new PlaybackController());
    if (chore->CreateInstance(nullptr, kPosePriority, given, controller.get(), false)) {
        controller->SetActiveIfChanged(true);
        controller->SetTime(time);
        controller->Play();
        controller->SetFlags(PlaybackController::eEnded);
    }
    return frame.Results();
}

// ChoreSetAgentRemap([chore agent, scene agent]...): the default remap
// replaced whole; an odd count or none gives the empty one.
int luaChoreSetAgentRemap(lua_State* L) {
    ScriptCallFrame frame(L);
    const Map<String, String> remap = frame.ArgCount() % 2 == 0 ? ReadRemap(frame, 1) : Map<String, String>();
    frame.Clear();
    Chore::SetDefaultAgentRemap(remap);
    return frame.Results();
}

// The chore's agent names as a table keyed from `base` (1 or 0).
int PushAgentNames(lua_State* L, int base) {
    return LuaChore::WithResource<Chore>(L, [L, base](Chore* chore) {
        if (!chore) {
            lua_pushnil(L);
            return;
        }
        DCArray<String> names;
        chore->GetAgentNames(names);
        lua_createtable(L, names.GetSize(), 0);
        for (int32_t i = 0; i < names.GetSize(); ++i) {
            lua_pushstring(L, names[i].c_str());
            lua_rawseti(L, -2, i + base);
        }
    });
}

int luaChoreGetAgentNames(lua_State* L) { return PushAgentNames(L, 1); }
int luaChoreGetAgents(lua_State* L) { return PushAgentNames(L, 0); }

// One flag bit of the chore; false when it is missing.
int PushChoreFlag(lua_State* L, uint32_t bit) {
    return LuaChore::WithResource<Chore>(
        L, [L, bit](Chore* chore) { lua_pushboolean(L, chore && chore->mFlags.Test(bit)); });
}

int luaChoreGetBackgroundFade(lua_State* L) { return PushChoreFlag(L, Chore::eBackgroundFade); }
int luaChoreGetBackgroundLoop(lua_State* L) { return PushChoreFlag(L, Chore::eBackgroundLoop); }
int luaChoreGetEndPause(lua_State* L) { return PushChoreFlag(L, Chore::eEndPause); }
int luaChoreGetResetNavCamsOnExit(lua_State* L) { return PushChoreFlag(L, Chore::eResetNavCamsOnExit); }

// The handle script object of the chore `pick` gives (its base chore, its
// master cut) when that chore's own record can be loaded; nil otherwise.
int PushRelatedChore(lua_State* L, Chore* (Chore::*pick)()) {
    return LuaChore::WithResource<Chore>(L, [L, pick](Chore* chore) {
        Chore* related = chore ? (chore->*pick)() : nullptr;
        const Handle<Chore> own = related ? related->GetHandleToSelf() : Handle<Chore>();
        HandleObjectInfo* info = own.GetObjectInfo();
        if (info) info->EnsureIsLoaded();
        if (!info || !info->GetObject() || !LuaPushHandleScriptObject(L, own)) lua_pushnil(L);
    });
}

int luaChoreGetBaseChore(lua_State* L) { return PushRelatedChore(L, &Chore::GetBaseChore); }
int luaChoreGetMasterCut(lua_State* L) { return PushRelatedChore(L, &Chore::GetMasterCut); }

// ChoreGetCut(chore, name): always nil.
int luaChoreGetCut(lua_State* L) {
    lua_settop(L, 0);
    lua_pushnil(L);
    return 1;
}

int luaChoreGetLength(lua_State* L) {
    return LuaChore::WithResource<Chore>(
        L, [L](Chore* chore) { lua_pushnumber(L, chore ? chore->mLength : 0.0f); });
}

// ChoreSetLength(chore, length): a positive length is stored, any other
// recomputes it from the tracks; whether the chore was loaded.
int luaChoreSetLength(lua_State* L) {
    ScriptCallFrame frame(L);
    Handle<Chore> handle;
    Chore* chore = ChoreArg(L, 1, handle);
    const float length = frame.GetNumber(2);
    frame.Clear();
    // The chore's own -2 ("never shorter") is not the script's to ask for.
    if (chore) chore->SetLength(length > 0.0f ? length : 0.0f);
    lua_pushboolean(L, chore != nullptr);
    return frame.Results();
}

// ChoreGetPropertyKeysAsStrings(chore, agent, property): time, tangent mode
// and value text of each key of the agent's keyframed property track whose
// value formats; nil without such keys.
int luaChoreGetPropertyKeysAsStrings(lua_State* L) {
    ScriptCallFrame frame(L);
    Handle<Chore> handle;
    ChoreAgent* agent = LuaChore::ChoreAgentOf(L, handle);
    const Symbol property = frame.GetSymbol(3);
    frame.Clear();
    ChoreResource* resource = agent ? agent->GetAgentResource() : nullptr;
    AnimationValueInterfaceBase* value = nullptr;
    if (resource) {
        Animation& control = resource->GetControlAnimation();
        for (int32_t i = 0; i < control.GetValueCount() && !value; ++i)
            if (control.GetValue(i) && control.GetValue(i)->mName == property) value = control.GetValue(i);
    }
    auto* keyed = dynamic_cast<KeyframedValueInterface*>(value);
    const int32_t count = keyed ? keyed->GetNumKeys() : 0;
    int j = 1;
    if (count > 0) {
        std::vector<float> times(static_cast<size_t>(count));
        std::vector<int32_t> modes(static_cast<size_t>(count));
        value->GetKeys(times.data(), modes.data(), nullptr);
        MetaClassDescription* type = keyed->GetValueClassDescription();
        lua_createtable(L, count * 3, 0);
        for (int32_t k = 0; k < count; ++k) {
            String text;
            void* sample = keyed->GetKeyValuePtr(k);
            if (!type || !sample ||
                Meta::PerformOperation(sample, type, nullptr, MetaOperation_ToString, &text) !=
                    eMetaOp_Succeed)
                continue;
            lua_pushnumber(L, times[size_t(k)]);
            lua_rawseti(L, -2, j);
            lua_pushnumber(L, float(modes[size_t(k)]));
            lua_rawseti(L, -2, j + 1);
            lua_pushstring(L, text.c_str());
            lua_rawseti(L, -2, j + 2);
            j += 3;
        }
    }
    if (j == 1) lua_pushnil(L);
    return frame.Results();
}

// ChoreGetBlockingKeysTable(chore, agent): per keyframed path-movement value
// of the agent's blocking track (made when missing) a table of nine entries
// per key (time, tangent mode, position x y z, rotation x y z w), numbered on
// across the tables; nil when no key was stored.
int luaChoreGetBlockingKeysTable(lua_State* L) {
    ScriptCallFrame frame(L);
    Handle<Chore> handle;
    ChoreAgent* agent = LuaChore::ChoreAgentOf(L, handle);
    frame.Clear();
    ChoreResource* blocking = agent ? agent->AddBlockingResource(true) : nullptr;
    int j = 1;
    if (blocking) {
        Animation& control = blocking->GetControlAnimation();
        for (int32_t i = 0; i < control.GetValueCount(); ++i) {
            AnimationValueInterfaceBase* value = control.GetValue(i);
            auto* keyed =
                value && value->GetType() == 4 ? dynamic_cast<KeyframedValue<Transform>*>(value) : nullptr;
            if (!keyed) continue;
            lua_createtable(L, keyed->mSamples.GetSize() * 9, 0);
            for (const KeyframedValue<Transform>::Sample& s : keyed->mSamples) {
                const float entries[9] = {s.mTime,           float(s.mTangentMode), s.mValue.mTrans.x,
                                          s.mValue.mTrans.y, s.mValue.mTrans.z,     s.mValue.mRot.x,
                                          s.mValue.mRot.y,   s.mValue.mRot.z,       s.mValue.mRot.w};
                for (float entry : entries) {
                    lua_pushnumber(L, entry);
                    lua_rawseti(L, -2, j++);
                }
            }
        }
    } else if (agent) {
        EngineLog(kLog, "ChoreGetBlockingKeysTable: no blocking track could be made for %s",
                  agent->GetAgentName().c_str());
    }
    if (j == 1) lua_pushnil(L);
    return frame.Results();
}

// ChoreRegenerateStyleIdleTransitions(name): no effect.
int luaChoreRegenerateStyleIdleTransitions(lua_State* L) {
    lua_settop(L, 0);
    return 0;
}

// ChoreRemoveAgent(chore, agent): the agent leaves the chore, its tracks
// stay; whether it was there.
int luaChoreRemoveAgent(lua_State* L) {
    ScriptCallFrame frame(L);
    Handle<Chore> handle;
    Chore* chore = ChoreArg(L, 1, handle);
    const Symbol name = frame.GetSymbol(2);
    frame.Clear();
    const int32_t index = chore ? chore->FindAgent(name) : -1;
    if (index >= 0) chore->RemoveAgent(index);
    lua_pushboolean(L, index >= 0);
    return frame.Results();
}

// ChoreResourceRemoveAnimatedValue(chore, track index, value name): the named
// control value removed from the track.
int luaChoreResourceRemoveAnimatedValue(lua_State* L) {
    ScriptCallFrame frame(L);
    Handle<Chore> handle;
    Chore* chore = ChoreArg(L, 1, handle);
    const int32_t index = frame.GetInteger(2);
    const Symbol name = frame.GetSymbol(3);
    frame.Clear();
    if (!chore) return frame.Results();
    if (!chore->IsValidResourceIndex(index)) {
        EngineLog(kLog, "ChoreResourceRemoveAnimatedValue: %s has no track %d", chore->mName.c_str(), index);
        return frame.Results();
    }
    Animation& control = chore->GetResource(index)->GetControlAnimation();
    AnimationValueInterfaceBase* value = control.FindValue(name);
    if (value) control.RemoveValue(&value);
    return frame.Results();
}

// ChoreAgentEnableRandomSFX(chore, agent): one of the chore agent's sound
// tracks, drawn at random, enabled and the others disabled.
int luaChoreAgentEnableRandomSFX(lua_State* L) {
    ScriptCallFrame frame(L);
    Handle<Chore> handle;
    Chore* chore = ChoreArg(L, 1, handle);
    Agent* agent = ScriptGetAgentArg(L, 2);
    frame.Clear();
    const int32_t index = chore && agent ? chore->FindAgent(Symbol(agent->GetName())) : -1;
    ChoreAgent* choreAgent = index >= 0 ? chore->GetAgent(index) : nullptr;
    if (!choreAgent) return frame.Results();
    std::vector<ChoreResource*> sounds;
    for (int32_t position = 0; position < choreAgent->GetNumResources(); ++position) {
        const int32_t track = choreAgent->GetResourceIndex(position);
        if (!chore->IsValidResourceIndex(track)) continue;
        ChoreResource* resource = chore->GetResource(track);
        MetaClassDescription* type = resource->mhObject.GetTypeDescription();
        if (type && type->mExtension && std::strcmp(type->mExtension, "wav") == 0) sounds.push_back(resource);
    }
    const uint32_t draw = Random::SharedGenerator().NextUInt();
    if (sounds.empty()) return frame.Results();
    const size_t chosen = draw % sounds.size();
    for (size_t i = 0; i < sounds.size(); ++i)
        sounds[i]->SetEnabled(i == chosen);
    return frame.Results();
}

// ChoreForceLookAtConstraint(agent, chore name, value name, constraint): the
// forced constraint of the look-at values mixed into the named rotation
// value of the agent's instance of the playing chore.
int luaChoreForceLookAtConstraint(lua_State* L) {
    ScriptCallFrame frame(L);
    Agent* agent = ScriptGetAgentArg(L, 1);
    const Symbol choreName = frame.GetSymbol(2);
    const Symbol valueName = frame.GetSymbol(3);
    const int32_t constraint = frame.GetInteger(4);
    frame.Clear();
    AnimationManager* manager = AnimationManager::GetForAgent(agent, true);
    PlaybackController* controller = manager ? manager->FindController(choreName) : nullptr;
    ChoreInst* instance = controller ? ChoreInst::FindForController(controller) : nullptr;
    ChoreAgentInst* agentInstance = instance ? instance->FindAgentInstForAgent(agent) : nullptr;
    AnimationValueInterfaceBase* value =
        agentInstance ? agentInstance->mAnimation.FindValue(valueName) : nullptr;
    AnimationMixerBase* mixer = value ? value->AsMixer() : nullptr;
    if (!mixer || value->GetValueClass() != GetMetaClassDescription<Quaternion>()) return frame.Results();
    using Entries = LinkedList<AnimationMixerValueInfo, 0>;
    for (const Entries* list : {&mixer->GetActiveValues(), &mixer->GetInactiveValues()})
        for (AnimationMixerValueInfo* e = list->GetHead(); e; e = Entries::Next(e))
            if (auto* lookAt = dynamic_cast<Procedural_LookAt_Value*>(e->mpValue); lookAt && lookAt->mpOwner)
                lookAt->mpOwner->ForceConstraint(constraint);
    return frame.Results();
}

}  // namespace

namespace LuaChore {

void* ResourceArg(lua_State* L, int index, MetaClassDescription* type, HandleBase& handle) {
    handle = ScriptManager::GetResourceHandle(L, index, type);
    if (handle.IsEmpty() || handle.GetTypeDescription() != type) {
        handle = HandleBase();
        return nullptr;
    }
    HandleObjectInfo* info = handle.GetObjectInfo();
    if (!info) return nullptr;
    info->EnsureIsLoaded();
    return info->GetObject();
}

ChoreAgent* ChoreAgentArg(lua_State* L, int index, Chore* chore) {
    if (!chore || lua_type(L, index) != LUA_TSTRING) return nullptr;
    return chore->GetAgent(chore->FindAgent(ScriptManager::GetSymbolFromStack(L, index)));
}

ChoreAgent* ChoreAgentOf(lua_State* L, Handle<Chore>& handle) {
    return ChoreAgentArg(L, 2, ChoreArg(L, 1, handle));
}

void BindChoreFunctions() {
    static const Binding kFunctions[] = {
        {"ChoreAgentEnableRandomSFX", &luaChoreAgentEnableRandomSFX},
        {"ChoreForceLookAtConstraint", &luaChoreForceLookAtConstraint},
        {"ChoreGetAgentNames", &luaChoreGetAgentNames},
        {"ChoreGetAgents", &luaChoreGetAgents},
        {"ChoreGetBackgroundFade", &luaChoreGetBackgroundFade},
        {"ChoreGetBackgroundLoop", &luaChoreGetBackgroundLoop},
        {"ChoreGetBaseChore", &luaChoreGetBaseChore},
        {"ChoreGetBlockingKeysTable", &luaChoreGetBlockingKeysTable},
        {"ChoreGetCut", &luaChoreGetCut},
        {"ChoreGetEndPause", &luaChoreGetEndPause},
        {"ChoreGetLength", &luaChoreGetLength},
        {"ChoreGetMasterCut", &luaChoreGetMasterCut},
        {"ChoreGetPropertyKeysAsStrings", &luaChoreGetPropertyKeysAsStrings},
        {"ChoreGetResetNavCamsOnExit", &luaChoreGetResetNavCamsOnExit},
        {"ChoreGoToPauseAndKill", &luaChoreGoToPauseAndKill},
        {"ChorePlayAndWait", &luaChorePlayAndWait},
        {"ChorePlay", &luaChorePlay},
        {"ChoreRegenerateStyleIdleTransitions", &luaChoreRegenerateStyleIdleTransitions},
        {"ChoreRemoveAgent", &luaChoreRemoveAgent},
        {"ChoreResourceRemoveAnimatedValue", &luaChoreResourceRemoveAnimatedValue},
        {"ChoreSetAgentRemap", &luaChoreSetAgentRemap},
        {"ChoreSetLength", &luaChoreSetLength},
    };
    BindEach(kFunctions, std::size(kFunctions));
}

void BindEach(const Binding* bindings, size_t count) { LuaBindScriptFunctions(bindings, count, kLog); }

void BindScriptFunctions() {
    static bool bound = false;
    if (bound) return;
    bound = true;
    BindChoreFunctions();
    BindAttachmentFunctions();
    BindAnimationFunctions();
}

}  // namespace LuaChore
