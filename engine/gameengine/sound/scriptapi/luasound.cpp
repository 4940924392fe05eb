// The sound script functions. Every one reads its arguments, clears the
// stack and pushes its results; none raises a script error. The waiting
// forms hand the calling script thread to the controller they play and yield;
// outside a script thread they return at once.
#include "gameengine/sound/scriptapi/luasound.h"

#include <lua.h>

#include <cstdio>

#include "gameengine/animation/mixer/playbackcontroller.h"
#include "gameengine/core/log/log.h"
#include "gameengine/animation/values/soundeventname.h"
#include "gameengine/meta/system/description/metaclassdescription.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/scene/world/agents/agent.h"
#include "gameengine/scene/world/scenes/scene.h"
#include "gameengine/script/runtime/functions/scriptcall.h"
#include "gameengine/script/runtime/scriptmanager.h"
#include "gameengine/script/runtime/threads/scriptthread.h"
#include "gameengine/sound/resources/sounddata.h"
#include "gameengine/sound/system/soundeventdata.h"
#include "gameengine/sound/system/soundplay.h"
#include "gameengine/sound/system/soundsystem.h"

namespace {

// The entries may be null, and each use below tests its entry first and has its own fallback.
LuaSound::Services gServices;

// The playback flag that routes a controller's sound to the "voice" bus.
constexpr uint32_t kVoiceBusFlag = 0x2000;

// How a play function hands its controller back.
enum class Return { ePush, eDrop, eWait };

// Failure texts of the fire-and-forget events go to a sink that keeps nothing.
void DebugMessage(const char*) {}

// A sound resource argument; a handle object of another type names none
// (its object would be played, and written to, as sound data).
Handle<SoundData> SoundArg(lua_State* L, int index) {
    // The type is compared for identity, so a handle of a type derived from SoundData is refused
    // as well. Callers get an empty handle in both refused cases and treat it like a sound that
    // does not load.
    MetaClassDescription* type = GetMetaClassDescription<SoundData>();
    const HandleBase handle = ScriptManager::GetResourceHandle(L, index, type);
    if (handle.IsEmpty()) return Handle<SoundData>();
    if (MetaClassDescription* held = handle.GetTypeDescription(); held != type) {
        EngineLog("sound", "a sound argument is a handle of %s, not of sound data: nothing plays",
                  held ? held->GetCleanTypeName().c_str() : "no type");
        return Handle<SoundData>();
    }
    return Handle<SoundData>(handle);
}

// The result of a play: pushed (nil without a controller), dropped, or
// waited on. `waitWithout`: a waiting form yields also without a controller.
int Finish(lua_State* L, const ScriptCallFrame& frame, Return mode, const Ptr<PlaybackController>& controller,
           bool waitWithout) {
    // Called after the frame has been cleared, so what is pushed here is the function's only
    // result.
    switch (mode) {
        case Return::ePush:
            LuaPushPlaybackController(L, controller.get());
            return frame.Results();
        case Return::eDrop:
            return frame.Results();
        case Return::eWait:
            break;
    }
    // Only the AudioPlay and VoicePlay forms pass true for waitWithout; the SoundPlay and event
    // forms go on at once when nothing plays.
    if (!controller && !waitWithout) return frame.Results();
    // Only a script thread can be suspended, so a waiting call from elsewhere plays its sound and
    // returns without results.
    if (!ScriptThread::GetFromState(L)) return frame.Results();
    // The wait is registered before the yield. The value of Yield has to be returned straight to
    // Lua, so callers of Finish return its result unchanged and do nothing after it.
    ScriptThread::WaitOnController(L, Ptr<WaitableController>(controller.get()));
    return frame.Yield();
}

// The kind tells the sound system whether the untyped handle holds sound data or an event, so it
// has to match the handle passed in. The controller is null when the play produced none.
Ptr<PlaybackController> PlayAsset(const HandleBase& handle, int32_t kind, const ThreePtrRecord& options) {
    HandleAndSoundEventName asset;
    asset.mHandle = handle;
    asset.mKind = kind;
    return SoundSystem::Play(asset, options).mpController;
}

// The settings shared by all the play functions: one pass without looping, started at once. The
// scene may be null, as it is for AudioPlay and VoicePlay.
ThreePtrRecord Options(Scene* scene, float volume, float fadeIn, uint32_t flags) {
    ThreePtrRecord options;
    options.mpScene = Ptr<Scene>(scene);
    options.mfVolume = volume;
    options.mfFadeIn = fadeIn;
    options.mControllerFlags = flags;
    options.mbLooping = false;
    options.mbPlayNow = true;
    return options;
}

// AudioPlay and VoicePlay: the numbers are read without a type test.
int PlayResource(lua_State* L, bool voice, Return mode) {
    // The third argument has two meanings. For a voice it is a boolean that selects the voice bus:
    // (s, 0.5, true) gives volume 0.5, flag 0x2000 and no fade. For other audio it is the fade-in:
    // (s, 0.5, 2) gives volume 0.5, a fade-in of 2 and no flag.
    ScriptCallFrame frame(L);
    Handle<SoundData> sound = SoundArg(L, 1);
    const float volume = frame.Has(2) ? frame.GetNumber(2) : 1.0f;
    float fadeIn = 0.0f;
    uint32_t flags = 0;
    if (frame.Has(3)) {
        if (voice)
            flags = frame.GetBoolean(3) ? kVoiceBusFlag : 0;
        else
            fadeIn = frame.GetNumber(3);
    }
    // All arguments have to be read by now, since clearing the frame removes them from the stack.
    frame.Clear();
    // An empty handle ends here too. The pushing form answers nil, and the waiting form returns
    // without yielding.
    if (!LoadNow(sound)) {
        if (mode == Return::ePush) lua_pushnil(L);
        return frame.Results();
    }
    // No scene is given, unlike the SoundPlay family, which falls back to the bottom scene.
    return Finish(L, frame, mode, PlayAsset(sound, HandleAndSoundEventName::eSoundData,
                                            Options(nullptr, volume, fadeIn, flags)),
                  true);
}

// An optional number of the SoundPlay and event families: only a number or
// a numeric text replaces the default.
float OptionalNumber(const ScriptCallFrame& frame, int position, float fallback) {
    // lua_isnumber also accepts text such as "0.5". A nil, a table or other text in this position
    // gives the fallback, so a script can pass nil to skip an argument.
    return frame.Has(position) && lua_isnumber(frame.GetState(), position) ? frame.GetNumber(position) : fallback;
}

// The scene argument of the SoundPlay and event families; the bottom scene
// when it is absent or names none.
Scene* SceneOrBottom(const ScriptCallFrame& frame, int position) {
    // The count is tested first so that a position past the last argument is not looked up.
    Scene* scene = frame.ArgCount() >= position ? ScriptManager::GetSceneFromStack(frame.GetState(), position)
                                                : nullptr;
    return scene ? scene : Scene::GetBottomScene();
}

// Arguments by position: sound, volume, fade-in, scene, streaming flag and bus name. A call such
// as (s, nil, 1.5) plays at volume 1 with a fade-in of 1.5 in the bottom scene.
int PlaySound(lua_State* L, Return mode) {
    ScriptCallFrame frame(L);
    Handle<SoundData> sound = SoundArg(L, 1);
    const float volume = OptionalNumber(frame, 2, 1.0f);
    const float fadeIn = OptionalNumber(frame, 3, 0.0f);
    Scene* scene = SceneOrBottom(frame, 4);
    const bool flag = frame.GetBoolean(5);
    Symbol bus;
    // An absent or empty name leaves the bus symbol empty, so no bus is named in the options.
    if (frame.ArgCount() > 5) {
        const String name = frame.GetString(6);
        if (!name.empty()) bus = Symbol(name);
    }
    frame.Clear();
    // The cast relies on SoundArg, which has already turned away handles of other types.
    auto* data = static_cast<SoundData*>(LoadNow(sound));
    if (!data) {
        if (mode == Return::ePush) lua_pushnil(L);
        return frame.Results();
    }
    // This writes to the loaded sound resource itself, not to the one play, so the value stays
    // until the next SoundPlay call on that sound overwrites it. It is set before the play starts.
    data->mbStream = flag;
    ThreePtrRecord options = Options(scene, volume, fadeIn, 0);
    options.mBus = bus;
    return Finish(L, frame, mode, PlayAsset(sound, HandleAndSoundEventName::eSoundData, options), false);
}

// The event's play, its volume, fade-in and scene at positions 2 to 4.
int PlayEvent(lua_State* L, ScriptCallFrame& frame, Symbol guid, Return mode) {
    // Shared by the GUID and name forms, which read position 1 themselves and pass their own frame
    // along. The frame must not be cleared before this call, because positions 2 to 4 are still
    // read from it.
    const float volume = OptionalNumber(frame, 2, 1.0f);
    const float fadeIn = OptionalNumber(frame, 3, 0.0f);
    Scene* scene = SceneOrBottom(frame, 4);
    frame.Clear();
    Handle<SoundEventData> event = SoundEventData::FindOrCreateHandle(guid);
    // The handle may have been made just now for this GUID, so loading is the test of whether
    // there is an event to play.
    if (!LoadNow(event)) {
        if (mode == Return::ePush) lua_pushnil(L);
        return frame.Results();
    }
    return Finish(L, frame, mode,
                  PlayAsset(event, HandleAndSoundEventName::eEvent, Options(scene, volume, fadeIn, 0)), false);
}

int PlayEventByGuid(lua_State* L, Return mode) {
    ScriptCallFrame frame(L);
    return PlayEvent(L, frame, ScriptManager::GetSymbolFromStack(L, 1), mode);
}

int PlayEventByName(lua_State* L, Return mode) {
    ScriptCallFrame frame(L);
    // The name is turned into a GUID here, so both event forms share one path from this point on.
    const Symbol guid = SoundSystem::LookupEventGuid(Symbol(frame.GetString(1)));
    // A name the banks do not list gives nil; the waiting form plays the
    // empty GUID like any other, which names no event (none is made for
    // it), so it does not wait.
    if (guid.IsEmpty() && mode == Return::ePush) {
        frame.Clear();
        lua_pushnil(L);
        return frame.Results();
    }
    return PlayEvent(L, frame, guid, mode);
}

// The channel of the controller argument; -1 when it plays none.
int32_t ChannelArg(lua_State* L, int index) {
    // Stands for both a missing controller and one without a channel, so callers need only one
    // comparison with -1.
    PlaybackController* controller = LuaGetPlaybackController(L, index);
    return controller ? SoundSystem::GetChannelId(controller) : -1;
}

float RawTime(int32_t channel) {
    // Without the service the time reads as 0, the same value scripts get for a controller that
    // plays nothing.
    return gServices.mpGetChannelRawTime ? gServices.mpGetChannelRawTime(channel) : 0.0f;
}

bool FireAndForget(float volume, const String& path, const String* parameter, float value) {
    // A missing service counts as a failed start, so the script gets false in both cases.
    const bool started = gServices.mpPlayFireAndForgetEvent &&
                         gServices.mpPlayFireAndForgetEvent(volume, path, parameter, value);
    if (!started) {
        // snprintf cuts the text to the buffer, so a long event path is shortened and cannot
        // overrun it. A failure with a parameter reads like FAILED: "ui/click"("speed",0.50).
        char text[512];
        if (parameter)
            std::snprintf(text, sizeof text, "FAILED: \"%s\"(\"%s\",%.2f)\n", path.c_str(), parameter->c_str(),
                          double(value));
        else
            std::snprintf(text, sizeof text, "FAILED: \"%s\"\n", path.c_str());
        DebugMessage(text);
    }
    return started;
}

int FireAndForgetCall(lua_State* L, bool withVolume) {
    ScriptCallFrame frame(L);
    const String path = frame.GetString(1);
    // The position of the parameter name, which moves by one when a volume comes before it.
    const int first = withVolume ? 3 : 2;
    // The form without a volume passes -1 in its place.
    const float volume = withVolume ? frame.GetNumber(2) : -1.0f;
    // The parameter needs both its name and its value, with nothing after them. Without a volume
    // that is 3 arguments (path, name, value), with one it is 4. Any other count plays the event
    // without a parameter and ignores the extra arguments.
    const bool withParameter = frame.ArgCount() == first + 1;
    // The path and this name are held as String objects because the frame is cleared before they
    // are used.
    const String parameter = withParameter ? frame.GetString(first) : String();
    const float value = withParameter ? frame.GetNumber(first + 1) : 0.0f;
    frame.Clear();
    // The parameter is passed by address so that null can mean there is none, as opposed to one
    // with an empty name.
    lua_pushboolean(L, FireAndForget(volume, path, withParameter ? &parameter : nullptr, value));
    return frame.Results();
}

// Functions that read nothing, change nothing and return nothing.
int luaNothing(lua_State* L) {
    // Bound to more than one script name below, so scripts that call them keep running without
    // effect.
    ScriptCallFrame frame(L);
    frame.Clear();
    return frame.Results();
}

int luaAudioPlay(lua_State* L) { return PlayResource(L, false, Return::ePush); }
int luaAudioPlayAndWait(lua_State* L) { return PlayResource(L, false, Return::eWait); }
int luaVoicePlay(lua_State* L) { return PlayResource(L, true, Return::ePush); }
int luaVoicePlayAndWait(lua_State* L) { return PlayResource(L, true, Return::eWait); }

// Answers 0 whatever it is given, so a script that does arithmetic with the length still gets a
// number.
int luaGetVoiceLength(lua_State* L) {
    ScriptCallFrame frame(L);
    frame.Clear();
    lua_pushnumber(L, 0);
    return frame.Results();
}

int luaSoundPlay(lua_State* L) { return PlaySound(L, Return::ePush); }
int luaSoundPlayNoReturn(lua_State* L) { return PlaySound(L, Return::eDrop); }
int luaSoundPlayAndWait(lua_State* L) { return PlaySound(L, Return::eWait); }
int luaSoundPlayEventByGuid(lua_State* L) { return PlayEventByGuid(L, Return::ePush); }
int luaSoundPlayEventByGuidAndWait(lua_State* L) { return PlayEventByGuid(L, Return::eWait); }
int luaSoundPlayEventByName(lua_State* L) { return PlayEventByName(L, Return::ePush); }
int luaSoundPlayEventByNameAndWait(lua_State* L) { return PlayEventByName(L, Return::eWait); }

// The controller functions of one number: `apply` runs for a playing channel.
int WithChannelAndNumber(lua_State* L, void (*apply)(int32_t channel, float value)) {
    // The number is read even when nothing plays, and the call then has no effect. Neither case
    // returns a result to the script.
    ScriptCallFrame frame(L);
    const int32_t channel = ChannelArg(L, 1);
    const float value = frame.GetNumber(2);
    frame.Clear();
    if (channel != -1) apply(channel, value);
    return frame.Results();
}

int luaSoundSetPitch(lua_State* L) { return WithChannelAndNumber(L, &SoundSystem::SetChannelPitch); }

// Falls back to a plain stop when no coda service is set, so the sound ends either way.
int luaSoundStopWithCoda(lua_State* L) {
    ScriptCallFrame frame(L);
    const int32_t channel = ChannelArg(L, 1);
    frame.Clear();
    if (channel != -1) {
        if (gServices.mpStopChannelWithCoda)
            gServices.mpStopChannelWithCoda(channel);
        else
            SoundSystem::StopChannel(channel);
    }
    return frame.Results();
}

int luaSoundGetRawTime(lua_State* L) {
    ScriptCallFrame frame(L);
    const int32_t channel = ChannelArg(L, 1);
    frame.Clear();
    // Pushes a number in every case; a script cannot tell a controller that plays nothing from a
    // sound at its very start.
    lua_pushnumber(L, channel != -1 ? RawTime(channel) : 0.0f);
    return frame.Results();
}

int luaSoundRawSetTime(lua_State* L) { return WithChannelAndNumber(L, &SoundSystem::SetChannelRawTime); }

int luaSoundRawAdjustTime(lua_State* L) {
    // The new time is the current raw time plus the argument: at 3.0 an argument of -0.5 sets 2.5.
    // The lambda captures nothing, which is what lets it pass as a plain function pointer.
    return WithChannelAndNumber(
        L, [](int32_t channel, float delta) { SoundSystem::SetChannelRawTime(channel, RawTime(channel) + delta); });
}

// Takes the sound's name as a symbol and not as a loaded handle, so the sound is not loaded just
// to be unloaded.
int luaSoundUnload(lua_State* L) {
    ScriptCallFrame frame(L);
    const Symbol name = ScriptManager::GetSymbolFromStack(L, 1);
    frame.Clear();
    SoundSystem::UnloadSound(name);
    return frame.Results();
}

// The owner the script's event banks are counted under.
Symbol ScriptBankOwner() { return Symbol("Script"); }

// Loading and unloading both go through here and so use the same owner. An unload from script
// therefore applies to what scripts loaded, not to banks counted under another owner.
int WithScriptBank(lua_State* L, void (*apply)(Symbol bank, Symbol owner)) {
    ScriptCallFrame frame(L);
    const Symbol bank(frame.GetString(1));
    frame.Clear();
    apply(bank, ScriptBankOwner());
    return frame.Results();
}

int luaSoundLoadEventBank(lua_State* L) { return WithScriptBank(L, &SoundSystem::LoadEventBank); }
int luaSoundUnloadEventBank(lua_State* L) { return WithScriptBank(L, &SoundSystem::UnloadEventBank); }

// Does nothing without a scene; unlike the play functions it does not fall back to the bottom
// scene.
int luaSoundStartMusicDriftForSceneChange(lua_State* L) {
    ScriptCallFrame frame(L);
    Scene* scene = ScriptManager::GetSceneFromStack(L, 1);
    frame.Clear();
    if (scene) SoundSystem::StartMusicDriftForSceneChange(scene);
    return frame.Results();
}

// Looks up one key of a property set and gives the event GUID stored there. A missing set, a
// missing key, a value of another type and an empty GUID all give nil.
int luaSoundGetGuidFromProperty(lua_State* L) {
    ScriptCallFrame frame(L);
    Handle<PropertySet> set = LuaGetPropertySetArg(L, 1);
    const Symbol key(frame.GetString(2));
    frame.Clear();
    Symbol guid;
    // The set may be absent, in which case the GUID stays empty and nil is pushed.
    if (PropertySet* props = set.GetObject()) {
        MetaClassDescription* base = GetMetaClassDescription<SoundEventNameBase>();
        PropertySet::KeyInfo* info = props->FindKey(key);
        MetaClassDescription* type = info ? info->GetType() : nullptr;
        // The value is untyped, so its type has to derive from SoundEventNameBase before it is
        // read as one. CastToBase then gives the address of the base part, which need not be the
        // start of the value.
        if (type && info->GetValue() && type->IsDerivedFrom(base))
            guid = static_cast<SoundEventNameBase*>(type->CastToBase(info->GetValue(), base))->mEventGuid;
    }
    if (guid.IsEmpty())
        lua_pushnil(L);
    else
        ScriptManager::PushSymbol(L, guid);
    return frame.Results();
}

int luaReloadMasterAudioBus(lua_State* L) {
    ScriptCallFrame frame(L);
    frame.Clear();
    // The sound system has to exist before its banks can be reloaded; otherwise the call is
    // ignored.
    if (SoundSystem::IsCreated() && gServices.mpReloadMasterBus) gServices.mpReloadMasterBus();
    return frame.Results();
}

int luaGetFMODVersion(lua_State* L) {
    ScriptCallFrame frame(L);
    frame.Clear();
    const String version = SoundSystem::GetFMODVersionString(true);
    // The length is passed along, and Lua makes its own copy, so the local string may go away on
    // return.
    lua_pushlstring(L, version.c_str(), version.size());
    return frame.Results();
}

int luaSoundSystemSetAudioThreadPauseThreshold(lua_State* L) {
    ScriptCallFrame frame(L);
    const float threshold = frame.GetNumber(1);
    frame.Clear();
    SoundSystem::SetAudioThreadPauseThreshold(threshold);
    return frame.Results();
}

int luaSoundSystemCreateBuses(lua_State* L) {
    ScriptCallFrame frame(L);
    Agent* agent = ScriptGetAgentArg(L, 1);
    frame.Clear();
    // A missing agent makes the call do nothing.
    if (agent) SoundSystem::BindBusProperties(agent);
    return frame.Results();
}

int luaSoundSystemPlayFireAndForgetEvent(lua_State* L) { return FireAndForgetCall(L, false); }
int luaSoundSystemPlayFireAndForgetEventWithVolume(lua_State* L) { return FireAndForgetCall(L, true); }

// The strings are the names scripts call, so renaming one breaks those scripts, while the C++
// functions can be renamed freely. Two names share luaNothing.
const ScriptFunctionBinding kBindings[] = {
    {"AudioPlay", &luaAudioPlay},
    {"AudioPlayAndWait", &luaAudioPlayAndWait},
    {"VoicePlay", &luaVoicePlay},
    {"VoicePlayAndWait", &luaVoicePlayAndWait},
    {"GetVoiceLength", &luaGetVoiceLength},
    {"SoundPlay", &luaSoundPlay},
    {"SoundPlayNoReturn", &luaSoundPlayNoReturn},
    {"SoundPlayAndWait", &luaSoundPlayAndWait},
    {"SoundPlayEventByGuid", &luaSoundPlayEventByGuid},
    {"SoundPlayEventByGuidAndWait", &luaSoundPlayEventByGuidAndWait},
    {"SoundPlayEventByName", &luaSoundPlayEventByName},
    {"SoundPlayEventByNameAndWait", &luaSoundPlayEventByNameAndWait},
    {"SoundSetPitch", &luaSoundSetPitch},
    {"SoundStopWithCoda", &luaSoundStopWithCoda},
    {"SoundGetRawTime", &luaSoundGetRawTime},
    {"SoundRawSetTime", &luaSoundRawSetTime},
    {"SoundRawAdjustTime", &luaSoundRawAdjustTime},
    {"SoundUnload", &luaSoundUnload},
    {"SoundLoadEventBank", &luaSoundLoadEventBank},
    {"SoundUnloadEventBank", &luaSoundUnloadEventBank},
    {"SoundStartMusicDriftForSceneChange", &luaSoundStartMusicDriftForSceneChange},
    {"SoundGetGuidFromProperty", &luaSoundGetGuidFromProperty},
    {"ReloadMasterAudioBus", &luaReloadMasterAudioBus},
    {"GetFMODVersion", &luaGetFMODVersion},
    {"SoundDebugDumpMessageQueueStatistics", &luaNothing},
    {"SoundSystemSetAudioThreadPauseThreshold", &luaSoundSystemSetAudioThreadPauseThreshold},
    {"SoundSystemCreateBuses", &luaSoundSystemCreateBuses},
    {"SoundSystemActivateAdvancedFeatures", &luaNothing},
    {"SoundSystemPlayFireAndForgetEvent", &luaSoundSystemPlayFireAndForgetEvent},
    {"SoundSystemPlayFireAndForgetEventWithVolume", &luaSoundSystemPlayFireAndForgetEventWithVolume},
};

}  // namespace

// Replaces the whole set at once: an entry left null in the new set turns that service off, even
// if it was set before.
void LuaSound::SetServices(const Services& services) { gServices = services; }

// Only builds the set that points at the real sound system; nothing changes until the result is
// passed to SetServices.
LuaSound::Services LuaSound::GetSoundSystemServices() {
    Services services;
    services.mpStopChannelWithCoda = &SoundSystem::StopChannelWithCoda;
    services.mpGetChannelRawTime = &SoundSystem::GetChannelRawTime;
    services.mpReloadMasterBus = &SoundSystem::ReloadMasterBanks;
    services.mpPlayFireAndForgetEvent = &SoundSystem::PlayFireAndForgetEvent;
    return services;
}

// Registers the table above under the name "sound". It does not touch the services, which are set
// separately.
void LuaSound::BindScriptFunctions() { LuaBindScriptFunctions(kBindings, "sound"); }
