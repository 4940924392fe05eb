// The subtitle script functions: the four script callbacks of the subtitle
// system, a subtitle's line (speaker, text, comments, language resource id,
// speaking agent), its controller, run and advance, and the binding of its
// display to an agent's text object; and the text objects' side of that
// binding. A subtitle is named by its id; an id that names none answers the
// empty result and changes nothing.
#include <lua.h>

#include <iterator>

#include "gameengine/animation/mixer/playbackcontroller.h"
#include "gameengine/dialog/base/displaytext.h"
#include "gameengine/dialog/scriptapi/dlgscript.h"
#include "gameengine/dialog/legacy/legacydialoghooks.h"
#include "gameengine/dialog/scriptapi/lualanguage.h"
#include "gameengine/dialog/language/subtitle.h"
#include "gameengine/render/text/rendertext.h"
#include "gameengine/render/text/rendertext2.h"
#include "gameengine/scene/world/scenes/luascene.h"
#include "gameengine/scene/world/scenes/scene.h"
#include "gameengine/script/runtime/functions/scriptcall.h"
#include "gameengine/script/runtime/scriptmanager.h"

namespace {

// The agent's text object, else its text 2.0 object, takes the controller
// (null: lets go of any); the second also the language's direction.
bool BindTextObject(Agent* agent, PlaybackController* controller, bool rightToLeft) {
    const Ptr<PlaybackController> held(controller);
    if (RenderObject_Text* text = RenderObject_Text::FindForAgent(agent)) {
        text->SetPlaybackController(held);
        return true;
    }
    if (RenderObject_Text2* text = RenderObject_Text2::FindForAgent(agent)) {
        text->SetPlaybackController(held);
        if (controller) text->SetRightToLeft(rightToLeft);
        return true;
    }
    return false;
}

void SetTextRightToLeft(Agent* agent, bool rightToLeft) {
    if (RenderObject_Text2* text = RenderObject_Text2::FindForAgent(agent)) text->SetRightToLeft(rightToLeft);
}

Subtitle* SubtitleArg(const ScriptCallFrame& frame, int position) {
    return frame.Has(position) ? Subtitle::FindById(frame.GetInteger(position)) : nullptr;
}

// The prefix or the text of the line the subtitle shows: its language
// resource when that loads, else its database entry as the databases hold
// it now (aliases followed) in the database's localization; empty otherwise.
String LineOf(Subtitle* subtitle, bool prefix) {
    if (!subtitle) return String();
    if (LanguageResource* resource = subtitle->mhLanguageResource.GetObject())
        return prefix ? resource->GetPrefix() : resource->GetText();
    LanguageRes* entry = subtitle->mhLanguageRes.GetObject();
    if (!entry) return String();
    LanguageDB* database = nullptr;
    LanguageRes* found = LanguageDB::FindLanguageRes(entry->mID, &database, true);
    if (!found || !database) return String();
    const LocalizeInfo& info = database->GetLocalizeInfo();
    return prefix ? found->GetPrefix(info, false) : found->GetText(info, false);
}

int PushString(const ScriptCallFrame& frame, const String& text) {
    lua_pushlstring(frame.GetState(), text.data(), text.size());
    return frame.Results();
}

int PushNumber(const ScriptCallFrame& frame, float value) {
    lua_pushnumber(frame.GetState(), value);
    return frame.Results();
}

// ---- the callbacks ----

// SubtitleSet...Callback (global function name): the list holds that one function.
template <CallbackList& (*List)()>
int luaSubtitleSetCallback(lua_State* L) {
    ScriptCallFrame frame(L);
    const String name = frame.GetString(1);
    frame.Clear();
    CallbackList& list = List();
    list.Clear2();
    CallbackList::AddLuaFunction(list, name);
    return frame.Results();
}

// ---- the line ----

// SubtitleGetPrefix, SubtitleGetAgentName (id): the speaker, or the agent the
// actor mapping gives the speaker.
template <bool AsAgent>
int luaSubtitleGetSpeaker(lua_State* L) {
    ScriptCallFrame frame(L);
    Subtitle* subtitle = SubtitleArg(frame, 1);
    frame.Clear();
    const String speaker = LineOf(subtitle, true);
    if (!AsAgent) return PushString(frame, speaker);
    return PushString(frame, speaker.empty() ? String() : LegacyDialogServices::ActorToAgent(speaker));
}

int luaSubtitleGetText(lua_State* L) {
    ScriptCallFrame frame(L);
    Subtitle* subtitle = SubtitleArg(frame, 1);
    frame.Clear();
    String text = LineOf(subtitle, false);
    if (LuaLanguage::PreferencesStripDirectorsComments()) StripDirectorsComments(text);
    return PushString(frame, text);
}

int luaSubtitleGetTextComments(lua_State* L) {
    ScriptCallFrame frame(L);
    Subtitle* subtitle = SubtitleArg(frame, 1);
    frame.Clear();
    DCArray<String> comments;
    ExtractDelimitedText(LineOf(subtitle, false), comments, DisplayText::kBracketOpen.c_str(),
                         DisplayText::kBracketClose.c_str());
    String joined;
    for (int32_t i = 0; i < comments.GetSize(); ++i) {
        if (i > 0) joined += ", ";
        joined += comments[i];
    }
    return PushString(frame, joined);
}

int luaSubtitleGetLangResID(lua_State* L) {
    ScriptCallFrame frame(L);
    Subtitle* subtitle = SubtitleArg(frame, 1);
    frame.Clear();
    LanguageRes* entry = subtitle ? subtitle->mhLanguageRes.GetObject() : nullptr;
    return PushString(frame, entry ? String(entry->mID) : String());
}

// ---- display and run ----

int luaSubtitleBindDisplayAgent(lua_State* L) {
    ScriptCallFrame frame(L);
    Subtitle* subtitle = SubtitleArg(frame, 1);
    Agent* agent = frame.Has(2) ? ScriptGetAgentArg(L, 2) : nullptr;
    frame.Clear();
    if (subtitle) subtitle->SetDisplayAgent(agent);
    return frame.Results();
}

// The agent's text object lets go of its controller; the subtitle keeps its agent.
int luaSubtitleUnbindDisplayAgent(lua_State* L) {
    ScriptCallFrame frame(L);
    Subtitle* subtitle = SubtitleArg(frame, 1);
    Agent* agent = frame.Has(2) ? ScriptGetAgentArg(L, 2) : nullptr;
    frame.Clear();
    if (subtitle && agent) BindTextObject(agent, nullptr, false);
    return frame.Results();
}

int luaSubtitleGetDlgInstanceID(lua_State* L) {
    ScriptCallFrame frame(L);
    Subtitle* subtitle = SubtitleArg(frame, 1);
    frame.Clear();
    if (subtitle && subtitle->mDlgInstanceID != -1)
        lua_pushinteger(L, subtitle->mDlgInstanceID);
    else
        lua_pushnil(L);
    return frame.Results();
}

int luaSubtitleAdvanceToEnd(lua_State* L) {
    ScriptCallFrame frame(L);
    Subtitle* subtitle = SubtitleArg(frame, 1);
    frame.Clear();
    if (subtitle) subtitle->RequestAdvance();
    return frame.Results();
}

int luaAdvanceActiveSubtitles(lua_State* L) {
    ScriptCallFrame frame(L);
    frame.Clear();
    Subtitle::AdvanceActive();
    return frame.Results();
}

// ---- the controller ----

PlaybackController* ControllerOf(Subtitle* subtitle) {
    return subtitle ? subtitle->mpController.get() : nullptr;
}

int luaSubtitleGetContribution(lua_State* L) {
    ScriptCallFrame frame(L);
    PlaybackController* controller = ControllerOf(SubtitleArg(frame, 1));
    frame.Clear();
    return PushNumber(frame, controller ? controller->GetEffectiveContribution() : 0.0f);
}

int luaSubtitleGetLength(lua_State* L) {
    ScriptCallFrame frame(L);
    PlaybackController* controller = ControllerOf(SubtitleArg(frame, 1));
    frame.Clear();
    return PushNumber(frame, controller ? controller->GetLength() : 0.0f);
}

int luaSubtitleGetController(lua_State* L) {
    ScriptCallFrame frame(L);
    // Held while it is pushed; a null controller pushes nil.
    Ptr<PlaybackController> controller;
    if (Subtitle* subtitle = SubtitleArg(frame, 1)) subtitle->GetController(&controller);
    frame.Clear();
    if (controller)
        ScriptPushController(L, controller.get());
    else
        lua_pushnil(L);
    return frame.Results();
}

constexpr LuaScene::Binding kBindings[] = {
    {"SubtitleSetBeginSequenceCallback", &luaSubtitleSetCallback<&Subtitle::GetBeginSequenceCallback>},
    {"SubtitleSetEndSequenceCallback", &luaSubtitleSetCallback<&Subtitle::GetEndSequenceCallback>},
    {"SubtitleSetCreateCallback", &luaSubtitleSetCallback<&Subtitle::GetCreateCallback>},
    {"SubtitleSetDestroyCallback", &luaSubtitleSetCallback<&Subtitle::GetDestroyCallback>},
    {"SubtitleGetPrefix", &luaSubtitleGetSpeaker<false>},
    {"SubtitleGetTextComments", &luaSubtitleGetTextComments},
    {"SubtitleGetLangResID", &luaSubtitleGetLangResID},
    {"SubtitleGetText", &luaSubtitleGetText},
    {"SubtitleBindDisplayAgent", &luaSubtitleBindDisplayAgent},
    {"SubtitleUnbindDisplayAgent", &luaSubtitleUnbindDisplayAgent},
    {"SubtitleGetDlgInstanceID", &luaSubtitleGetDlgInstanceID},
    {"SubtitleAdvanceToEnd", &luaSubtitleAdvanceToEnd},
    {"AdvanceActiveSubtitles", &luaAdvanceActiveSubtitles},
    {"SubtitleGetContribution", &luaSubtitleGetContribution},
    {"SubtitleGetController", &luaSubtitleGetController},
    {"SubtitleGetLength", &luaSubtitleGetLength},
    {"SubtitleGetAgentName", &luaSubtitleGetSpeaker<true>},
};

}  // namespace

void Subtitle::Install() {
    SubtitleHooks hooks = GetHooks();
    hooks.mpBindTextObject = &BindTextObject;
    hooks.mpSetTextRightToLeft = &SetTextRightToLeft;
    SetHooks(hooks);
    // A scene that finished opening starts with no sequence open.
    Scene::Services scene = Scene::GetServices();
    scene.mpOpenFinished = [](Scene*) { ClearOpenSequences(); };
    Scene::SetServices(scene);
    LuaScene::BindAll(kBindings, std::size(kBindings));
}
