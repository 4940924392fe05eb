// The animation script functions: an animation played on one agent under a
// new controller (plain, looping, mirrored, or waited on), its name and
// length, emptying it, and values whose result a script table computes
// (LuaAnimatedValueBase).
#include <lauxlib.h>
#include <lua.h>

#include <cstring>
#include <iterator>

#include "gameengine/animation/values/animation.h"
#include "gameengine/animation/chore/animationmanager.h"
#include "gameengine/animation/scriptapi/luachore.h"
#include "gameengine/animation/mixer/playbackcontroller.h"
#include "gameengine/core/log/log.h"
#include "gameengine/scene/world/agents/agent.h"
#include "gameengine/script/runtime/functions/scriptcall.h"
#include "gameengine/script/runtime/scriptmanager.h"
#include "gameengine/script/runtime/threads/scriptthread.h"

namespace {

// Lets scripts play an animation on an agent and attach values that a Lua table computes. The four
// play functions share PlayAnimationOn, which reads the arguments, clears the stack, applies the
// animation under a new controller, and then returns that controller or yields until it is done.
// For script-computed values, ReadTable stores a registry reference to the table,
// ComputeValueFromScript calls the table's function through it, and the destructor releases it.
// The reference is valid just in the Lua state that made it, so the value remembers that state and
// compares it with the current one before using the reference.
constexpr const char* kLog = "animation";

// The cast from void* holds because ResourceArg returns an object just when the handle's type is
// exactly Animation. The handle is passed back so that the caller keeps it beside the raw pointer.
Animation* AnimationArg(lua_State* L, int index, Handle<Animation>& handle) {
    return static_cast<Animation*>(
        LuaChore::ResourceArg(L, index, GetMetaClassDescription<Animation>(), handle));
}

// The variants differ in what the optional arguments mean as well as in playback: argument 3 is
// the priority for ePlay and eWait, the mirror switch for eLooping and the loop switch for
// eMirrored.
enum class PlayVariant { ePlay, eWait, eLooping, eMirrored };

// PlayAnimation(agent, animation, [priority], [looping], [mirrored]) and its
// variants: the animation applied to the agent under a new controller named
// after it; the controller, or the wait on it; nil without agent or
// animation.
int PlayAnimationOn(lua_State* L, PlayVariant variant) {
    ScriptCallFrame frame(L);
    const int n = frame.ArgCount();
    Agent* agent = ScriptGetAgentArg(L, 1);
    Handle<Animation> handle;
    Animation* animation = AnimationArg(L, 2, handle);
    int32_t priority = 0;
    bool looping = false;
    bool mirrored = false;
    switch (variant) {
        case PlayVariant::ePlay:
            // The argument count guards each optional read, so PlayAnimation(agent, animation, 50)
            // gives priority 50 with looping and mirroring off.
            priority = n >= 3 ? frame.GetInteger(3) : 0;
            looping = n >= 4 && frame.GetBoolean(4);
            mirrored = n >= 5 && frame.GetBoolean(5);
            break;
        case PlayVariant::eWait:
            // The priority counts only when exactly three arguments are given.
            priority = n == 3 ? frame.GetInteger(3) : 0;
            break;
        case PlayVariant::eLooping:
            mirrored = n >= 3 && frame.GetBoolean(3);
            break;
        case PlayVariant::eMirrored:
            looping = n >= 3 && frame.GetBoolean(3);
            break;
    }
    frame.Clear();
    // The manager is asked for just when both agent and animation exist, so the single null test
    // below covers a missing agent, a missing animation and a missing manager.
    AnimationManager* manager = agent && animation ? AnimationManager::GetForAgent(agent, true) : nullptr;
    if (!manager) {
        lua_pushnil(L);
        return frame.Results();
    }
    Ptr<PlaybackController> controller(new PlaybackController());
    controller->SetLength(animation->mLength);
    // The looping and mirrored variants take no priority argument and leave the controller at its
    // initial priority.
    if (variant == PlayVariant::ePlay || variant == PlayVariant::eWait) controller->SetPriority(priority);
    // Sets or clears the flag explicitly, so the outcome does not depend on the state in which the
    // controller starts.
    const auto setMirrored = [&](bool on) {
        on ? controller->SetFlags(PlaybackController::eMirrored)
           : controller->ClearFlags(PlaybackController::eMirrored);
    };
    // eWait passes through neither this block nor the ones after ApplyAnimation, so it plays with
    // the controller's initial looping and mirror state.
    if (variant == PlayVariant::ePlay) {
        controller->SetLooping(looping);
        setMirrored(mirrored);
    }
    manager->ApplyAnimation(controller.get(), animation, 0xFFFFFFFFu, HandleBase());
    controller->SetName(animation->mName);
    if (variant == PlayVariant::eLooping) {
        setMirrored(mirrored);
        controller->Play();
        controller->SetLooping(true);
    } else if (variant == PlayVariant::eMirrored) {
        setMirrored(true);
        controller->SetLooping(looping);
        controller->Play();
    } else {
        controller->Play();
    }
    if (variant == PlayVariant::eWait) {
        // The wait is registered before the yield, so the thread already has something to wake it
        // when it is suspended. The script gets no controller from this variant.
        ScriptThread::WaitOnController(L, Ptr<WaitableController>(controller.get()));
        return frame.Yield();
    }
    ScriptManager::PushValue(L, controller.get(), GetMetaClassDescription<PlaybackController>());
    return frame.Results();
}

int luaPlayAnimation(lua_State* L) { return PlayAnimationOn(L, PlayVariant::ePlay); }
int luaPlayAnimationAndWait(lua_State* L) { return PlayAnimationOn(L, PlayVariant::eWait); }
int luaPlayAnimationLooping(lua_State* L) { return PlayAnimationOn(L, PlayVariant::eLooping); }
int luaPlayAnimationMirrored(lua_State* L) { return PlayAnimationOn(L, PlayVariant::eMirrored); }

// AnimationAddLuaEntry(animation, table): a script-computed value appended
// to the animation; false (logged) without an animation or a table.
int luaAnimationAddLuaEntry(lua_State* L) {
    ScriptCallFrame frame(L);
    Handle<Animation> handle;
    Animation* animation = AnimationArg(L, 1, handle);
    if (!animation || !lua_istable(L, 2)) {
        // Reaching this branch with an animation means that the table test failed, so the
        // animation pointer alone picks the right message.
        EngineLog(kLog, "AnimationAddLuaEntry: %s", animation ? "argument 2 is no table" : "no animation");
        frame.Clear();
        lua_pushboolean(L, false);
        return frame.Results();
    }
    auto* value = new LuaAnimatedValueBase();
    // Must run before frame.Clear(), while the table is still at index 2; afterwards the registry
    // reference keeps it alive.
    value->ReadTable(L, 2);
    // AddValue takes the address of a base-class pointer, and a LuaAnimatedValueBase** does not
    // convert to that, hence this extra variable.
    AnimationValueInterfaceBase* added = value;
    animation->AddValue(&added);
    frame.Clear();
    lua_pushboolean(L, true);
    return frame.Results();
}

int luaAnimationClear(lua_State* L) {
    return LuaChore::WithResource<Animation>(L, [L](Animation* animation) {
        if (animation) animation->Clear();
        // The result tells whether an animation was found, not whether it held anything to clear.
        lua_pushboolean(L, animation != nullptr);
    });
}

// AnimationCreate(): no effect; false.
int luaAnimationCreate(lua_State* L) {
    lua_settop(L, 0);
    lua_pushboolean(L, false);
    return 1;
}

int luaAnimationGetLength(lua_State* L) {
    return LuaChore::WithResource<Animation>(
        L, [L](Animation* animation) { lua_pushnumber(L, animation ? animation->mLength : 0.0f); });
}

int luaAnimationGetName(lua_State* L) {
    return LuaChore::WithResource<Animation>(L, [L](Animation* animation) {
        if (!animation) {
            lua_pushnil(L);
            return;
        }
        Symbol name = animation->mName;
        ScriptManager::PushValue(L, &name, GetMetaClassDescription<Symbol>());
    });
}

// The table's raw field, popped: its text, or its number truncated.
String TextField(lua_State* L, int table, const char* key) {
    // The key pushed here shifts relative indices, so `table` must be an absolute one. The raw
    // read also ignores any __index metamethod.
    lua_pushstring(L, key);
    lua_rawget(L, table);
    const char* text =
        lua_type(L, -1) == LUA_TSTRING || lua_type(L, -1) == LUA_TNUMBER ? lua_tostring(L, -1) : "";
    // The text is copied before the pop, since Lua may collect the string once it has left the
    // stack.
    String value(text ? text : "");
    lua_pop(L, 1);
    return value;
}
int32_t IntegerField(lua_State* L, int table, const char* key) {
    lua_pushstring(L, key);
    lua_rawget(L, table);
    // lua_isnumber also accepts numeric text, so 2 and "2" both read as 2; a missing field or any
    // other type reads as 0.
    const int32_t value = lua_isnumber(L, -1) ? ScriptNumberToInt32(lua_tonumber(L, -1), 0) : 0;
    lua_pop(L, 1);
    return value;
}

}  // namespace

LuaAnimatedValueBase::~LuaAnimatedValueBase() {
    // A reference of a state that is gone names nothing any more.
    if (mpState && mpState == ScriptManager::GetState()) ScriptManager::Unref(mTableRef);
}

void LuaAnimatedValueBase::ReadTable(lua_State* L, int index) {
    // A negative index would drift as soon as something is pushed: -1 would name the copy made on
    // the next line.
    index = lua_absindex(L, index);
    lua_pushvalue(L, index);
    // luaL_ref pops the value it stores, so it consumes the copy and leaves the caller's table in
    // place.
    mTableRef = luaL_ref(L, LUA_REGISTRYINDEX);
    // Records the manager's main state instead of L, which may be a coroutine. Coroutines share
    // the registry with their main state, so the reference works from either.
    mpState = ScriptManager::GetState();
    mName = Symbol(TextField(L, index, "name"));
    const String type = TextField(L, index, "data_type");
    // Without a data_type the value type stays null, and ComputeValueFromScript then returns false
    // before it writes anything.
    mpValueType = type.empty() ? nullptr : MetaClassDescription::FindByTypeSymbol(Symbol(type));
    SetType(IntegerField(L, index, "type"));
    const int32_t behaviour = IntegerField(L, index, "behaviour");
    // The behaviour is a code, not a bit mask: 1 and 2 each add one flag, while 3 adds neither.
    if (behaviour == 1) mFlags |= eAnimValue_RuntimeProperty;
    if (behaviour == 2) mFlags |= eAnimValue_TransientProperty;
}

bool LuaAnimatedValueBase::ComputeValueFromScript(void* output, PlaybackController* controller, float time) {
    if (!output || !mpValueType) return false;
    // The first word starts at one half; a value type smaller than a word
    // keeps its bytes, so nothing is written past its end.
    if (mpValueType->mSize >= sizeof(float)) {
        const float half = 0.5f;
        // This default is written before the script is tried, so when a later step returns false
        // the output may already hold 0.5.
        std::memcpy(output, &half, sizeof half);
    }
    lua_State* L = ScriptManager::GetState();
    // In another state the same number could refer to an unrelated object, so a value from an
    // earlier state is not evaluated.
    if (!L || L != mpState || mTableRef == LUA_NOREF || mTableRef == LUA_REFNIL) return false;
    const int top = lua_gettop(L);
    lua_rawgeti(L, LUA_REGISTRYINDEX, mTableRef);
    const int table = lua_gettop(L);
    lua_pushstring(L, "ComputeValue");
    // The function is looked up on each evaluation, so a script can replace ComputeValue in the
    // table and the next call uses the new one.
    lua_rawget(L, table);
    if (!lua_isfunction(L, -1)) {
        lua_settop(L, top);
        return false;
    }
    const int function = lua_gettop(L);
    // The table goes first as self, so a script can write function t:ComputeValue(controller,
    // time).
    lua_pushvalue(L, table);
    ScriptManager::PushValue(L, controller, GetMetaClassDescription<PlaybackController>());
    lua_pushnumber(L, time);
    bool ok = ScriptManager::PCall(L, function);
    // The call consumes the function and its arguments, so a top above the table means that
    // something was returned. With the table at 5 and the function at 6, one result lands at 6; of
    // several results the last is read.
    ok = ok && lua_gettop(L) > table && ScriptManager::GetValue(L, -1, output, mpValueType);
    // Drops the table together with whatever the call left, so the stack is as high as on entry
    // whether or not the script succeeded.
    lua_settop(L, top);
    return ok;
}

void LuaChore::BindAnimationFunctions() {
    static const Binding kFunctions[] = {
        {"AnimationAddLuaEntry", &luaAnimationAddLuaEntry},
        {"AnimationClear", &luaAnimationClear},
        {"AnimationCreate", &luaAnimationCreate},
        {"AnimationGetLength", &luaAnimationGetLength},
        {"AnimationGetName", &luaAnimationGetName},
        {"PlayAnimationAndWait", &luaPlayAnimationAndWait},
        {"PlayAnimation", &luaPlayAnimation},
        {"PlayAnimationLooping", &luaPlayAnimationLooping},
        {"PlayAnimationMirrored", &luaPlayAnimationMirrored},
    };
    // The count comes from the array itself, so a new entry is bound without any other change.
    BindEach(kFunctions, std::size(kFunctions));
}
