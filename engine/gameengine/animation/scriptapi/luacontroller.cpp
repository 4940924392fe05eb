// The playback controller script functions: play, pause, stop, kill and
// wait; fades; time, length, speed, contribution, volume and priority; the
// option and kind bits; names and the lookup by name; the controller's
// chore, parent and scene. The profiler switches have no effect.
#include "gameengine/animation/scriptapi/luacontroller.h"

#include <lua.h>

#include "gameengine/animation/chore/choreinst.h"
#include "gameengine/animation/mixer/playbackcontroller.h"
#include "gameengine/core/log/log.h"
#include "gameengine/script/runtime/functions/scriptcall.h"
#include "gameengine/script/runtime/scriptmanager.h"
#include "gameengine/script/runtime/threads/scriptthread.h"

namespace {

using PC = PlaybackController;

// Argument 1, counted for the call: an end callback run by the call cannot
// take the controller away under it.
Ptr<PC> ControllerArg(lua_State* L) { return Ptr<PC>(LuaGetPlaybackController(L, 1)); }

// The frame of the functions that only act: argument 1 and the rest as the
// action reads them, nothing pushed.
template <class Act>
int Act1(lua_State* L, Act act) {
    ScriptCallFrame frame(L);
    const Ptr<PC> controller = ControllerArg(L);
    if (controller) act(frame, *controller);
    frame.Clear();
    return frame.Results();
}

// Sets or clears the bit from argument 2's truth.
int SetBit(lua_State* L, uint32_t bit) {
    return Act1(L, [bit](const ScriptCallFrame& frame, PC& c) {
        frame.GetBoolean(2) ? c.SetFlags(bit) : c.ClearFlags(bit);
    });
}

// Pushes the getter's number, or `absent` (nil when null) without a controller.
template <class Get>
int PushNumber(lua_State* L, Get get, const float* absent) {
    ScriptCallFrame frame(L);
    const Ptr<PC> controller = ControllerArg(L);
    frame.Clear();
    if (controller)
        lua_pushnumber(L, get(*controller));
    else if (absent)
        lua_pushnumber(L, *absent);
    else
        lua_pushnil(L);
    return frame.Results();
}

constexpr float kZero = 0.0f;
constexpr float kOne = 1.0f;

// ---- playing state ------------------------------------------------------------------

int luaControllerPlay(lua_State* L) {
    return Act1(L, [](const ScriptCallFrame&, PC& c) { c.Play(); });
}

int luaControllerPause(lua_State* L) {
    return Act1(L, [](const ScriptCallFrame&, PC& c) { c.Pause(); });
}

int luaControllerStop(lua_State* L) {
    return Act1(L, [](const ScriptCallFrame&, PC& c) { c.Stop(); });
}

int luaControllerKill(lua_State* L) {
    return Act1(L, [](const ScriptCallFrame&, PC& c) { c.Kill(); });
}

// Waits while the controller plays. Outside a script thread nothing could
// resume the call, so it returns at once rather than yield.
int luaControllerWait(lua_State* L) {
    ScriptCallFrame frame(L);
    Ptr<PC> controller = ControllerArg(L);
    frame.Clear();
    if (!controller || !controller->IsPlaying()) return frame.Results();
    if (!ScriptThread::GetFromState(L)) {
        EngineLog("animation", "ControllerWait: not called from a script thread, so nothing waits");
        return frame.Results();
    }
    ScriptThread::WaitOnController(L, controller);
    return frame.Yield();
}

// false without a controller.
int AnswerBoolean(lua_State* L, bool (*ask)(const PC& c)) {
    ScriptCallFrame frame(L);
    const Ptr<PC> controller = ControllerArg(L);
    frame.Clear();
    lua_pushboolean(L, controller && ask(*controller));
    return frame.Results();
}

int luaControllerIsPlaying(lua_State* L) {
    return AnswerBoolean(L, [](const PC& c) { return c.IsPlaying(); });
}

int luaControllerIsPaused(lua_State* L) {
    return AnswerBoolean(L, [](const PC& c) { return c.IsRootPaused(); });
}

// ---- fades --------------------------------------------------------------------------------

// Argument 3 true: the eased curve over the controller's own time.
int luaControllerFadeIn(lua_State* L) {
    return Act1(L, [](const ScriptCallFrame& frame, PC& c) {
        c.FadeIn(frame.GetNumber(2), frame.GetBoolean(3) ? 1 : 0);
    });
}

int luaControllerFadeOut(lua_State* L) {
    return Act1(L, [](const ScriptCallFrame& frame, PC& c) {
        c.FadeOut(frame.GetNumber(2), frame.GetBoolean(3) ? 1 : 0);
    });
}

int luaControllerFadeTo(lua_State* L) {
    return Act1(L, [](const ScriptCallFrame& frame, PC& c) {
        c.FadeTo(frame.GetNumber(2), c.GetContribution(), frame.GetNumber(3), frame.GetBoolean(4), 0);
    });
}

// ---- time, speed, contribution, volume, priority ---------------------------------------

int luaControllerGetTime(lua_State* L) {
    return PushNumber(
        L, [](const PC& c) { return c.GetTime(); }, &kZero);
}

int luaControllerSetTime(lua_State* L) {
    return Act1(L, [](const ScriptCallFrame& frame, PC& c) {
        c.SetTime(frame.GetNumber(2));
        c.SetFlags(PC::eTimeSetDirectly);
    });
}

int luaControllerSetTimePercent(lua_State* L) {
    return Act1(L, [](const ScriptCallFrame& frame, PC& c) { c.SetTimePercent(frame.GetNumber(2)); });
}

int luaControllerGetLength(lua_State* L) {
    return PushNumber(
        L, [](const PC& c) { return c.GetLength(); }, nullptr);
}

int luaControllerSetLength(lua_State* L) {
    return Act1(L, [](const ScriptCallFrame& frame, PC& c) { c.SetLength(frame.GetNumber(2)); });
}

int luaControllerGetTimeScale(lua_State* L) {
    return PushNumber(
        L, [](const PC& c) { return c.GetTimeScale(); }, &kOne);
}

int luaControllerSetTimeScale(lua_State* L) {
    return Act1(L, [](const ScriptCallFrame& frame, PC& c) { c.SetTimeScale(frame.GetNumber(2)); });
}

int luaControllerGetContribution(lua_State* L) {
    return PushNumber(
        L, [](const PC& c) { return c.GetContribution(); }, &kZero);
}

int luaControllerSetContribution(lua_State* L) {
    return Act1(L, [](const ScriptCallFrame& frame, PC& c) { c.SetContribution(frame.GetNumber(2)); });
}

// The volume of a controller is its contribution.
int luaControllerSetVolume(lua_State* L) { return luaControllerSetContribution(L); }

int luaControllerSetSoundVolume(lua_State* L) {
    return Act1(L, [](const ScriptCallFrame& frame, PC& c) { c.SetSoundVolume(frame.GetNumber(2)); });
}

int luaControllerGetPriority(lua_State* L) {
    return PushNumber(
        L, [](const PC& c) { return float(c.GetPriority()); }, nullptr);
}

int luaControllerSetPriority(lua_State* L) {
    return Act1(L, [](const ScriptCallFrame& frame, PC& c) { c.SetPriority(frame.GetInteger(2)); });
}

// ---- option and kind bits -----------------------------------------------------------------

int luaControllerSetLooping(lua_State* L) { return SetBit(L, PC::eLooping); }
int luaControllerSetMirrored(lua_State* L) { return SetBit(L, PC::eMirrored); }
int luaControllerSetEndPause(lua_State* L) { return SetBit(L, PC::ePauseAtEnd); }
int luaControllerSetBeginPause(lua_State* L) { return SetBit(L, PC::ePauseAtStart); }
int luaControllerDisableTimeSync(lua_State* L) { return SetBit(L, PC::eDisableTimeSync); }
int luaControllerSetVoice(lua_State* L) { return SetBit(L, PC::eVoice); }
// A language line plays as voice.
int luaControllerSetLanguage(lua_State* L) { return SetBit(L, PC::eVoice); }
int luaControllerSetMusic(lua_State* L) { return SetBit(L, PC::eMusic); }
int luaControllerSetAmbient(lua_State* L) { return SetBit(L, PC::eAmbient); }
int luaControllerDrift(lua_State* L) { return SetBit(L, PC::eDrift); }

// ---- names, chore, parent, scene ----------------------------------------------------------

int luaControllerSetName(lua_State* L) {
    return Act1(L, [](const ScriptCallFrame& frame, PC& c) { c.SetName(frame.GetSymbol(2)); });
}

// The most recently made controller whose name is the Symbol of argument 1;
// a missing or empty name is the empty Symbol, the name of an unnamed one.
int luaControllerFind(lua_State* L) {
    ScriptCallFrame frame(L);
    const Symbol name = frame.GetSymbol(1);
    frame.Clear();
    PC* found = nullptr;
    for (PC* c = PC::GetFirst(); c; c = LinkedList<PC, 0>::Next(c))
        if (c->GetName() == name) found = c;
    LuaPushPlaybackController(L, found);
    return frame.Results();
}

// The chore the controller plays, as its handle's script object; the chore
// is not loaded.
int luaControllerGetChore(lua_State* L) {
    ScriptCallFrame frame(L);
    const Ptr<PC> controller = ControllerArg(L);
    frame.Clear();
    ChoreInst* instance = ChoreInst::FindForController(controller.get());
    if (!instance || !LuaPushHandleScriptObject(L, instance->mhChore)) lua_pushnil(L);
    return frame.Results();
}

// Argument 2 true or absent: the root (the controller itself without a
// parent); false: the direct parent.
int luaControllerGetParent(lua_State* L) {
    ScriptCallFrame frame(L);
    const Ptr<PC> controller = ControllerArg(L);
    const bool root = !frame.Has(2) || frame.GetBoolean(2);
    frame.Clear();
    Ptr<PC> answer;
    if (controller) answer = root ? controller->GetRootController() : Ptr<PC>(controller->GetParent());
    LuaPushPlaybackController(L, answer.get());
    return frame.Results();
}

int luaControllerSetScene(lua_State* L) {
    return Act1(L, [](const ScriptCallFrame& frame, PC& c) {
        if (Scene* scene = ScriptGetSceneArg(frame.GetState(), 2)) c.SetScene(scene);
    });
}

// ---- profiler -----------------------------------------------------------------------------

int luaProfilerToggleDisplay(lua_State* L) {
    ScriptCallFrame frame(L);
    frame.Clear();
    return frame.Results();
}

int luaProfilerTogglePause(lua_State* L) { return luaProfilerToggleDisplay(L); }

constexpr ScriptFunctionBinding kBindings[] = {
    {"ControllerDisableTimeSync", &luaControllerDisableTimeSync},
    {"ControllerDrift", &luaControllerDrift},
    {"ControllerFadeIn", &luaControllerFadeIn},
    {"ControllerFadeOut", &luaControllerFadeOut},
    {"ControllerFadeTo", &luaControllerFadeTo},
    {"ControllerFind", &luaControllerFind},
    {"ControllerGetChore", &luaControllerGetChore},
    {"ControllerGetContribution", &luaControllerGetContribution},
    {"ControllerGetLength", &luaControllerGetLength},
    {"ControllerGetParent", &luaControllerGetParent},
    {"ControllerGetPriority", &luaControllerGetPriority},
    {"ControllerGetTime", &luaControllerGetTime},
    {"ControllerGetTimeScale", &luaControllerGetTimeScale},
    {"ControllerIsPaused", &luaControllerIsPaused},
    {"ControllerIsPlaying", &luaControllerIsPlaying},
    {"ControllerKill", &luaControllerKill},
    {"ControllerPause", &luaControllerPause},
    {"ControllerPlay", &luaControllerPlay},
    {"ControllerSetAmbient", &luaControllerSetAmbient},
    {"ControllerSetBeginPause", &luaControllerSetBeginPause},
    {"ControllerSetContribution", &luaControllerSetContribution},
    {"ControllerSetEndPause", &luaControllerSetEndPause},
    {"ControllerSetLanguage", &luaControllerSetLanguage},
    {"ControllerSetLength", &luaControllerSetLength},
    {"ControllerSetLooping", &luaControllerSetLooping},
    {"ControllerSetMirrored", &luaControllerSetMirrored},
    {"ControllerSetMusic", &luaControllerSetMusic},
    {"ControllerSetName", &luaControllerSetName},
    {"ControllerSetPriority", &luaControllerSetPriority},
    {"ControllerSetScene", &luaControllerSetScene},
    {"ControllerSetSoundVolume", &luaControllerSetSoundVolume},
    {"ControllerSetTime", &luaControllerSetTime},
    {"ControllerSetTimePercent", &luaControllerSetTimePercent},
    {"ControllerSetTimeScale", &luaControllerSetTimeScale},
    {"ControllerSetVoice", &luaControllerSetVoice},
    {"ControllerSetVolume", &luaControllerSetVolume},
    {"ControllerStop", &luaControllerStop},
    {"ControllerWait", &luaControllerWait},
    {"ProfilerToggleDisplay", &luaProfilerToggleDisplay},
    {"ProfilerTogglePause", &luaProfilerTogglePause},
};

}  // namespace

namespace LuaController {

void BindScriptFunctions() { LuaBindScriptFunctions(kBindings, "animation"); }

}  // namespace LuaController
