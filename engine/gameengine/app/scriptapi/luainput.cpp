// The input mapper script functions: activation and handlers, the mappings'
// editing and reading, held inputs and synthetic events; and the input
// device functions: which devices are present or supported, whether the
// platform produces a code, the confirm and cancel arrangement, the
// keyboard layout and pad vibration. None raises a script error: a mapper
// that does not load or an index outside its mappings gives nil or no
// change, and without a platform the device queries answer false or 0.
#include <lauxlib.h>
#include <lua.h>

#include "gameengine/app/shell/input/cursor.h"
#include "gameengine/app/shell/input/inputmapper.h"
#include "gameengine/app/scriptapi/luaanswer.h"
#include "gameengine/app/scriptapi/luaplatform.h"
#include "gameengine/app/shell/input/padinput.h"
#include "gameengine/app/shell/platform/qvplatform.h"
#include "gameengine/core/handles/handle.h"
#include "gameengine/script/runtime/functions/scriptcall.h"
#include "gameengine/script/runtime/scriptmanager.h"
#include "platform/window/window.h"

namespace {

// Script calls are answered here by turning Lua stack arguments into calls on the input mappers,
// the pad and the platform, and pushing the results back. Mapper functions take the mapper handle
// as argument 1 and, where one mapping is meant, a zero-based index as argument 2; two shared
// helpers check these and give null, which the caller turns into nil or no action. The mappings
// and handlers themselves live in the mappers. A constant table near the end ties script names to
// the functions, and one accessor hands that table out. The keyboard layout name is worked out
// apart from the rest, by comparing what the 26 letter keys give.
constexpr size_t kMaxFunctionName = 999;

// Resolves the script's handle to a mapper, or null when the argument is missing or the handle is
// empty. Callers must test the result, since the handle's object can be null as well.
InputMapper* MapperArg(lua_State* L, int index) {
    if (lua_gettop(L) < index) return nullptr;
    const HandleBase handle =
        ScriptManager::GetResourceHandle(L, index, GetMetaClassDescription<InputMapper>());
    return handle.IsEmpty() ? nullptr : static_cast<InputMapper*>(handle.GetObject());
}

// A missing or non-numeric argument gives the fallback. lua_isnumber also accepts a string that
// converts to a number, so "12" is read as 12.
int32_t IntArg(lua_State* L, int index, int32_t fallback = 0) {
    return lua_gettop(L) >= index && lua_isnumber(L, index) ? int32_t(lua_tointeger(L, index)) : fallback;
}

// The mapping the index names; null (quietly) outside the list.
InputMapper::EventMapping* MappingArg(lua_State* L, InputMapper* mapper, int index) {
    if (!mapper || lua_gettop(L) < index || !lua_isnumber(L, index)) return nullptr;
    const int32_t i = int32_t(lua_tointeger(L, index));
    // The pointer goes into the mapper's own list, so it holds only until that list changes. The
    // editing functions use it just as a range check and then pass the index again. With 3
    // mappings, 0 to 2 are found, while -1 and 3 give null.
    return i >= 0 && i < mapper->mMappedEvents.GetSize() ? &mapper->mMappedEvents[i] : nullptr;
}

// Leaves one new table on top of the stack. Each lua_setfield pops the value just pushed, which is
// why the table is at -2 every time.
void PushMappingTable(lua_State* L, const InputMapper::EventMapping& mapping) {
    lua_createtable(L, 0, 4);
    lua_pushinteger(L, mapping.mInputCode);
    lua_setfield(L, -2, "input");
    lua_pushinteger(L, mapping.mEvent);
    lua_setfield(L, -2, "eventType");
    lua_pushstring(L, mapping.mScriptFunction.c_str());
    lua_setfield(L, -2, "callback");
    lua_pushinteger(L, mapping.mControllerIndexOverride);
    lua_setfield(L, -2, "controllerOverride");
}

// A mapper that does not resolve answers false, not nil, so a script cannot tell it from an
// inactive one.
int luaInputMapperIsActive(lua_State* L) {
    InputMapper* mapper = MapperArg(L, 1);
    lua_pushboolean(L, mapper && mapper->IsActive());
    return 1;
}

// Walks the chain of active mappers and returns their names as an array from 1, in chain order.
// With no active mapper the table is empty, not nil.
int luaInputMapperGetActiveMapperNames(lua_State* L) {
    lua_newtable(L);
    int key = 1;
    for (InputMapper* m = InputMapper::GetFirstActive(); m; m = InputMapper::GetNextActive(m)) {
        lua_pushstring(L, m->mName.c_str());
        lua_rawseti(L, -2, key++);
    }
    return 1;
}

int luaInputMapperActivate(lua_State* L) {
    InputMapper* mapper = MapperArg(L, 1);
    // The second argument is optional and counts as true when absent. An explicit nil is present
    // and converts to false, so passing nil deactivates the mapper.
    const bool active = lua_gettop(L) < 2 || lua_toboolean(L, 2);
    if (mapper) mapper->SetActive(active);
    return 0;
}

int luaInputMapperDeactivate(lua_State* L) {
    if (InputMapper* mapper = MapperArg(L, 1)) mapper->SetActive(false);
    return 0;
}

int luaInputMapperDeactivateAll(lua_State*) {
    InputMapper::DeactivateAll();
    return 0;
}

// Asks about a held input across the mapper system, so argument 1 is an input code here and not a
// mapper. A missing code is passed on as 0.
int luaInputMapperKeyPressed(lua_State* L) {
    lua_pushboolean(L, InputMapper::IsKeyPressed(IntArg(L, 1)));
    return 1;
}

// The value comes back as one vector, not as two numbers. A missing code is passed on as 0.
int luaInputMapperKeyValue(lua_State* L) {
    Vector2 value;
    InputMapper::GetKeyValue(IntArg(L, 1), value);
    ScriptManager::PushVector2(L, value);
    return 1;
}

int luaInputMapperAddHandler(lua_State* L) {
    if (lua_gettop(L) < 2) return 0;
    // luaL_ref pops what it stores, so a copy is pushed and the argument stays in slot 2 for the
    // nil test below.
    lua_pushvalue(L, 2);
    const int ref = luaL_ref(L, LUA_REGISTRYINDEX);
    InputMapper* mapper = lua_isnil(L, 2) ? nullptr : MapperArg(L, 1);
    // A reference that is not handed to a mapper has to be released here, or the registry would
    // keep the function alive. For nil, luaL_ref gives LUA_REFNIL, which luaL_unref ignores.
    if (!mapper || ref == LUA_REFNIL) {
        luaL_unref(L, LUA_REGISTRYINDEX, ref);
        return 0;
    }
    mapper->AddHandler(ref);
    return 0;
}

int luaInputMapperRemoveHandler(lua_State* L) {
    InputMapper* mapper = MapperArg(L, 1);
    if (!mapper || lua_gettop(L) < 2) return 0;
    // The mapper knows its handlers only by registry reference, so each stored function is fetched
    // and compared with the argument. The comparison is by identity: the script must pass the same
    // function value it added, and another closure with the same body does not match.
    for (int32_t ref : mapper->GetHandlers()) {
        // -1 is LUA_REFNIL, which has no function behind it.
        if (ref == -1) continue;
        lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
        const bool same = lua_rawequal(L, -1, 2);
        lua_pop(L, 1);
        if (same) {
            mapper->RemoveHandler(ref);
            // Leaves the loop as soon as one handler is removed, so iteration does not go on over
            // a list that has just been edited. A function added twice therefore loses one entry
            // per call.
            break;
        }
    }
    return 0;
}

int luaInputMapperClear(lua_State* L) {
    if (InputMapper* mapper = MapperArg(L, 1)) mapper->ClearEvents();
    return 0;
}

// The new mapping's index; nil for a mapper that does not load.
int luaInputMapperAddEvent(lua_State* L) {
    InputMapper* mapper = MapperArg(L, 1);
    if (!mapper) {
        lua_pushnil(L);
        return 1;
    }
    const int count = lua_gettop(L);
    int32_t code = 0, event = 0, controller = -1;
    String function;
    // Arguments are read only when there are two to five in all. With just the mapper, or with
    // more than five, the mapping is added with code 0, event 0, no function and controller -1.
    if (count >= 2 && count <= 5) {
        code = IntArg(L, 2);
        if (count >= 3) event = IntArg(L, 3);
        if (count >= 4) function = ScriptManager::ToString(L, 4);
        if (count >= 5) controller = IntArg(L, 5, -1);
    }
    const int32_t index = mapper->AddEvent(code, event, function, controller);
    // A negative index from the mapper returns no value at all, unlike the nil given above for a
    // mapper that does not resolve.
    if (index < 0) return 0;
    lua_pushinteger(L, index);
    return 1;
}

int luaInputMapperDeleteEvent(lua_State* L) {
    InputMapper* mapper = MapperArg(L, 1);
    // The range check comes first, so an index outside the list never reaches the mapper.
    if (MappingArg(L, mapper, 2)) mapper->RemoveEvent(IntArg(L, 2));
    return 0;
}

int luaInputMapperSetInput(lua_State* L) {
    InputMapper* mapper = MapperArg(L, 1);
    // The new input code is argument 3; when it is missing the mapping gets code 0 and does not
    // keep its old one.
    if (MappingArg(L, mapper, 2)) mapper->SetEventInput(IntArg(L, 2), IntArg(L, 3));
    return 0;
}

int luaInputMapperSetEvent(lua_State* L) {
    InputMapper* mapper = MapperArg(L, 1);
    // As with the input code, a missing argument 3 sets the event type to 0.
    if (MappingArg(L, mapper, 2)) mapper->SetEventType(IntArg(L, 2), IntArg(L, 3));
    return 0;
}

int luaInputMapperSetCallback(lua_State* L) {
    InputMapper* mapper = MapperArg(L, 1);
    if (!MappingArg(L, mapper, 2)) return 0;
    // A missing third argument clears the callback by setting an empty name.
    String name = lua_gettop(L) >= 3 ? ScriptManager::ToString(L, 3) : String();
    // Longer names are cut to their first 999 characters, not refused.
    if (name.size() > kMaxFunctionName) name.resize(kMaxFunctionName);
    mapper->SetEventFunction(IntArg(L, 2), name);
    return 0;
}

int luaInputMapperSetControllerOverride(lua_State* L) {
    InputMapper* mapper = MapperArg(L, 1);
    if (!MappingArg(L, mapper, 2)) return 0;
    const int32_t controller = IntArg(L, 3, -1);
    // Everything below -1 is folded to -1, which is also the default when the argument is missing:
    // -5 becomes -1, while 0 and 2 are kept.
    mapper->SetEventControllerOverride(IntArg(L, 2), controller < -1 ? -1 : controller);
    return 0;
}

// nil for a mapper that does not load.
int luaInputMapperGetNumEvents(lua_State* L) {
    InputMapper* mapper = MapperArg(L, 1);
    if (mapper)
        lua_pushinteger(L, mapper->mMappedEvents.GetSize());
    else
        lua_pushnil(L);
    return 1;
}

int luaInputMapperGetEventMapping(lua_State* L) {
    // MappingArg accepts a null mapper, so one null test covers a bad mapper, a missing index and
    // an index out of range.
    const InputMapper::EventMapping* mapping = MappingArg(L, MapperArg(L, 1), 2);
    if (!mapping) {
        lua_pushnil(L);
        return 1;
    }
    PushMappingTable(L, *mapping);
    return 1;
}

int luaInputMapperGetAllEvents(lua_State* L) {
    InputMapper* mapper = MapperArg(L, 1);
    if (!mapper) {
        lua_pushnil(L);
        return 1;
    }
    lua_newtable(L);
    for (int32_t i = 0; i < mapper->mMappedEvents.GetSize(); ++i) {
        PushMappingTable(L, mapper->mMappedEvents[i]);
        // Lua arrays start at 1 while mapping indexes start at 0: entry 1 of this table is the
        // mapping that the other functions call 0. A script must subtract 1 before passing a
        // position back.
        lua_rawseti(L, -2, i + 1);
    }
    return 1;
}

// One body serves the three integer getters; the pointer to member picks the field at compile
// time, and each instantiation is a plain function that fits the binding table. A mapping that is
// not found gives nil, so it stays distinct from a stored 0 or -1.
template <int32_t InputMapper::EventMapping::*Field>
int luaGetMappingInt(lua_State* L) {
    const InputMapper::EventMapping* mapping = MappingArg(L, MapperArg(L, 1), 2);
    if (mapping)
        lua_pushinteger(L, mapping->*Field);
    else
        lua_pushnil(L);
    return 1;
}

int luaInputMapperGetCallback(lua_State* L) {
    const InputMapper::EventMapping* mapping = MappingArg(L, MapperArg(L, 1), 2);
    if (mapping)
        lua_pushstring(L, mapping->mScriptFunction.c_str());
    else
        lua_pushnil(L);
    return 1;
}

int luaInputMapperQueueEvent(lua_State* L) {
    const int32_t code = IntArg(L, 1);
    // Codes outside 1 to 1305 are dropped without an answer. This also covers a missing code,
    // since IntArg then gives 0.
    if (code < 1 || code > 1305) return 0;
    const int32_t type = IntArg(L, 2);
    // The agent is optional; without a third argument the event is queued with a null one.
    Agent* agent = lua_gettop(L) >= 3 ? ScriptGetAgentArg(L, 3) : nullptr;
    // A synthetic event carries the position cursor 0 has at the moment of the call, so a script
    // cannot choose the place.
    const Vector2 at = Cursor::GetLogicalPosByIndex(0);
    InputMapper::QueueEvent(code, type, at.x, at.y, agent, 4, nullptr);
    return 0;
}

int luaInputGetInputCodeName(lua_State* L) {
    lua_pushstring(L, InputMapper::GetInputCodeName(IntArg(L, 1)).c_str());
    return 1;
}

int luaDbgToggleInputTester(lua_State*) {
    InputMapper::ToggleInputTester();
    return 0;
}

// ---- input devices -------------------------------------------------------------

int Nothing(lua_State* L) {
    // Clears the arguments and returns no values. It is bound directly to names that have no
    // effect here and also ends functions that give no result.
    lua_settop(L, 0);
    return 0;
}

// False without a platform, so callers need no null test of their own.
bool PlatformHasJoystick() {
    QVPlatform* platform = QVPlatform::Get();
    return platform && platform->HasJoystick();
}

int luaIsJoystickXbox(lua_State* L) {
    return AppPushBoolean(L, PadInput::IsControllerXbox() || PadInput::IsJoystickXbox());
}

int luaInputPlatformSupportsEvent(lua_State* L) {
    const int32_t code = IntArg(L, 1);
    const PlatformInputMapper* table = InputMapper::GetRemapTable();
    bool supported = false;
    // A code that is a target in the remap table counts as produced, with two exceptions: 512 to
    // 527 also need a joystick and the platform's own agreement, and 1280 to 1305 are refused.
    // Without a target, 1024 to 1028 follow the joystick's presence and 784 is the one other code
    // accepted. So 1290 is false either way, while 1024 is true without a joystick if it has a
    // target.
    if (table && table->HasTarget(code)) {
        if (code >= 512 && code <= 527) {
            QVPlatform* platform = QVPlatform::Get();
            supported = platform && platform->HasJoystick() && platform->SupportsInputEvent(code);
        } else {
            supported = !(code >= 1280 && code <= 1305);
        }
    } else if (code >= 1024 && code <= 1028) {
        supported = PlatformHasJoystick();
    } else {
        supported = code == 784;
    }
    return AppPushBoolean(L, supported);
}

int luaInputPCIsVKeyPressed(lua_State* L) {
    QVPlatform* platform = QVPlatform::Get();
    // The script passes a virtual key number, and the platform is asked by input code, so the
    // number is translated first.
    const int32_t code = InputMapper::InputCodeFromVKey(IntArg(L, 1));
    return AppPushBoolean(L, platform && platform->IsVKeyPressed(code));
}

int luaInputPCMouseButtonsAreSwapped(lua_State* L) { return AppPushBoolean(L, window::AreMouseButtonsSwapped()); }

int luaInputGetVibrationNumAxes(lua_State* L) {
    QVPlatform* platform = QVPlatform::Get();
    // The count is read before the stack is cleared and the answer pushed; without a platform it
    // is 0.
    const int32_t axes = platform ? platform->GetVibrationNumAxes() : 0;
    lua_settop(L, 0);
    lua_pushinteger(L, axes);
    return 1;
}

int luaInputSetVibrationEx(lua_State* L) {
    QVPlatform* platform = QVPlatform::Get();
    const float left = float(lua_tonumberx(L, 1, nullptr));
    float right = 0.0f;
    // With one argument, the second value copies the first only if the platform reports exactly
    // two axes. So 0.5 alone gives 0.5 and 0.5 on two axes, else 0.5 and 0; an explicit second
    // argument is always used as given. Arguments that are not numbers read as 0.
    if (lua_gettop(L) >= 2)
        right = float(lua_tonumberx(L, 2, nullptr));
    else if (platform && platform->GetVibrationNumAxes() == 2)
        right = left;
    if (platform) platform->SetVibration(left, right);
    return Nothing(L);
}

int luaInputHasJoystick(lua_State* L) { return AppPushBoolean(L, PlatformHasJoystick()); }

int luaInputSwapsConfirmCancelButtons(lua_State* L) {
    DCArray<int32_t> confirm, button0;
    InputMapper::GetRemappedSources(768, confirm);
    InputMapper::GetRemappedSources(512, button0);
    // Starts as swapped and is cleared only by a match: the first source of 512 must be among the
    // sources of 768. If 512 has no source, or 768 has none, the answer stays true.
    bool swapped = true;
    if (button0.GetSize() > 0)
        for (int32_t i = 0; i < confirm.GetSize(); ++i)
            if (confirm[i] == button0[0]) swapped = false;
    return AppPushBoolean(L, swapped);
}

int luaInputGetKeyboardLayout(lua_State* L) {
    lua_settop(L, 0);
    lua_pushstring(L, KeyboardLayoutName());
    return 1;
}

// Maps script names to functions. InputMapperSetEvent and InputMapperSetEventType share one
// function, and the three integer getters are instantiations of one template. InputSetVibration
// does nothing here, while InputSetVibrationEx reaches the platform.
constexpr AppScriptBinding kBindings[] = {
    {"AppleControllerIsConnected", &AppAnswerBoolean<false>},
    {"AppleGameControllerSetConnectedCallback", &Nothing},
    {"AppleGameControllerSetDisconnectedCallback", &Nothing},
    {"InputEnableNunchuk", &Nothing},
    {"InputGetKeyboardLayout", &luaInputGetKeyboardLayout},
    {"InputGetVibrationNumAxes", &luaInputGetVibrationNumAxes},
    {"InputHasJoystick", &luaInputHasJoystick},
    {"InputHasKeyboard", &AppAnswerBoolean<true>},
    {"InputHasMouse", &AppAnswerBoolean<true>},
    {"InputHasTouch", &AppAnswerBoolean<false>},
    {"InputPCIsVKeyPressed", &luaInputPCIsVKeyPressed},
    {"InputPCMouseButtonsAreSwapped", &luaInputPCMouseButtonsAreSwapped},
    {"InputPlatformSupportsEvent", &luaInputPlatformSupportsEvent},
    {"InputSetTouchEnabled", &Nothing},
    {"InputSetVibration", &Nothing},
    {"InputSetVibrationEx", &luaInputSetVibrationEx},
    {"InputSupportsJoystick", &AppAnswerBoolean<true>},
    {"InputSupportsKeyboard", &AppAnswerBoolean<true>},
    {"InputSupportsMouse", &AppAnswerBoolean<true>},
    {"InputSupportsTouch", &AppAnswerBoolean<false>},
    {"InputSwapsConfirmCancelButtons", &luaInputSwapsConfirmCancelButtons},
    {"IsJoystickXbox", &luaIsJoystickXbox},
    {"DbgToggleInputTester", &luaDbgToggleInputTester},
    {"InputGetInputCodeName", &luaInputGetInputCodeName},
    {"InputMapperActivate", &luaInputMapperActivate},
    {"InputMapperAddEvent", &luaInputMapperAddEvent},
    {"InputMapperAddHandler", &luaInputMapperAddHandler},
    {"InputMapperClear", &luaInputMapperClear},
    {"InputMapperDeactivate", &luaInputMapperDeactivate},
    {"InputMapperDeactivateAll", &luaInputMapperDeactivateAll},
    {"InputMapperDeleteEvent", &luaInputMapperDeleteEvent},
    {"InputMapperGetActiveMapperNames", &luaInputMapperGetActiveMapperNames},
    {"InputMapperGetAllEvents", &luaInputMapperGetAllEvents},
    {"InputMapperGetCallback", &luaInputMapperGetCallback},
    {"InputMapperGetControllerOverride",
     &luaGetMappingInt<&InputMapper::EventMapping::mControllerIndexOverride>},
    {"InputMapperGetEventMapping", &luaInputMapperGetEventMapping},
    {"InputMapperGetEventType", &luaGetMappingInt<&InputMapper::EventMapping::mEvent>},
    {"InputMapperGetInput", &luaGetMappingInt<&InputMapper::EventMapping::mInputCode>},
    {"InputMapperGetNumEvents", &luaInputMapperGetNumEvents},
    {"InputMapperIsActive", &luaInputMapperIsActive},
    {"InputMapperKeyPressed", &luaInputMapperKeyPressed},
    {"InputMapperKeyValue", &luaInputMapperKeyValue},
    {"InputMapperQueueEvent", &luaInputMapperQueueEvent},
    {"InputMapperRemoveHandler", &luaInputMapperRemoveHandler},
    {"InputMapperSetCallback", &luaInputMapperSetCallback},
    {"InputMapperSetControllerOverride", &luaInputMapperSetControllerOverride},
    {"InputMapperSetEvent", &luaInputMapperSetEvent},
    {"InputMapperSetEventType", &luaInputMapperSetEvent},
    {"InputMapperSetInput", &luaInputMapperSetInput},
};

}  // namespace

// Compares the character each letter key gives with the one it gives on a US layout. On a German
// layout Y and Z change places, so the US test fails; A still gives A, so the French test fails
// too; no key gives Cyrillic, and the result is "unknown".
const char* KeyboardLayoutName() {
    window::Keymap keymap;
    window::GetKeymap(&keymap);
    // The letters array is indexed from 0 for 'a' to 25 for 'z'.
    auto letter = [&](char c) { return keymap.letters[c - 'a']; };
    bool us = true, azerty = true;
    int32_t cyrillic = 0;
    for (char c = 'a'; c <= 'z'; ++c) {
        const char32_t got = letter(c);
        us = us && got == char32_t(c);
        // French keys: A and Q, Z and W change places; M moves off the letter keys.
        const char expected = c == 'a' ? 'q' : c == 'q' ? 'a' : c == 'z' ? 'w' : c == 'w' ? 'z' : c;
        // M is left out of the French test, so whatever that key gives cannot fail it. The other
        // 25 keys must all match.
        azerty = azerty && (c == 'm' || got == char32_t(expected));
        // 0x400 to 0x4FF is the Unicode Cyrillic block.
        if (got >= 0x400 && got <= 0x4FF) ++cyrillic;
    }
    // rfind with position 0 tests for a prefix, so "zh_CN.UTF-8" matches as well. The locale is
    // looked at only when all 26 letters are the US ones.
    if (us) return keymap.locale.rfind("zh_CN", 0) == 0 ? "SimplifiedChinese" : "QWERTY";
    if (azerty) return "AZERTY";
    // Most letter keys give Cyrillic letters (the rest give none or punctuation).
    if (cyrillic >= 20) return "Russian";
    return "unknown";
}

// The returned table is static and needs no release. The count pointer is written without a test,
// so it must not be null.
const AppScriptBinding* GetInputScriptBindings(size_t* count) {
    *count = std::size(kBindings);
    return kBindings;
}
