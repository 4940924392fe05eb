// The text object script functions: the agent's text keys read and written
// through its property set (the text objects follow through their key
// callbacks), and the pages, lines, measures, extents and controllers of
// its text object, else of its dialog text 2.0 object. An unknown agent or
// a missing object changes nothing and answers nil or 0.
#include <cmath>
#include <lua.h>

#include <iterator>

#include "gameengine/animation/mixer/playbackcontroller.h"
#include "gameengine/app/shell/gameengine.h"
#include "gameengine/meta/system/types/metacommon.h"
#include "gameengine/meta/system/types/metamath.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/render/text/rendertext.h"
#include "gameengine/render/text/rendertext2.h"
#include "gameengine/render/text/font.h"
#include "gameengine/scene/world/agents/agent.h"
#include "gameengine/scene/world/scenes/luascene.h"
#include "gameengine/script/runtime/functions/scriptcall.h"
#include "gameengine/script/runtime/scriptmanager.h"

namespace {

constexpr const char* kKeyString = "Text String";
constexpr const char* kKeyBackground = "Text Background";
constexpr const char* kKeyBackgroundColor = "Text Background Color";
constexpr const char* kKeyColor = "Text Color";
constexpr const char* kKeyFont = "Text Font";
constexpr const char* kKeyKerning = "Text Kerning";
constexpr const char* kKeyMinWidth = "Text Min Width";
constexpr const char* kKeyScale = "Text Scale";
constexpr const char* kKeyWidth = "Text Width";
constexpr const char* kKeyAlignH = "Text Alignment Horizontal";
constexpr const char* kKeyAlignV = "Text Alignment Vertical";

PropertySet* PropsOf(Agent* agent) { return agent ? agent->mhAgentProps.GetObject() : nullptr; }

// The key's value as T, found in the agent's set or its parents; null when
// absent or of a type that does not read as T.
template <class T>
const T* ReadKey(Agent* agent, const char* key) {
    PropertySet* props = PropsOf(agent);
    if (!props) return nullptr;
    PropertySet::KeyInfo* info = nullptr;
    props->GetKeyInfo(Symbol(key), &info, nullptr, PropertySet::eKey_SearchParents);
    return info ? info->GetValue<T>() : nullptr;
}

// Stores the value with its type in the agent's own set (the key made there
// when absent, so an inherited value is shadowed); an equal value changes
// nothing and fires no callback.
template <class T>
void WriteKey(Agent* agent, const char* key, const T& value) {
    PropertySet* props = PropsOf(agent);
    if (!props) return;
    PropertySet::KeyInfo* info = nullptr;
    PropertySet* owner = nullptr;
    props->GetKeyInfo(Symbol(key), &info, &owner, PropertySet::eKey_Create);
    if (info) info->SetValue(owner ? owner : props, &value, GetMetaClassDescription<T>());
}

// The text objects take their values from the key callbacks, which the set
// runs later: a query made right after a setter first has the set run those
// it owes, so that it answers for the value just set.
void CatchUp(Agent* agent) {
    PropertySet* props = PropsOf(agent);
    if (props && (props->mRuntimeFlags & PropertySet::eRuntime_Pending))
        props->CallChangedKeyCallbacks(false);
}

// The agent's text object and its text 2.0 object (found, never made), each
// up to date with the agent's keys.
struct TextObjects {
    Agent* mpAgent = nullptr;
    RenderObject_Text* mpText = nullptr;
    RenderObject_Text2* mpText2 = nullptr;
    bool Any() const { return mpText || mpText2; }
};

TextObjects ObjectsOf(lua_State* L, int index) {
    TextObjects out;
    out.mpAgent = ScriptGetAgentArg(L, index);
    if (!out.mpAgent) return out;
    CatchUp(out.mpAgent);
    out.mpText = RenderObject_Text::FindForAgent(out.mpAgent);
    out.mpText2 = RenderObject_Text2::FindForAgent(out.mpAgent);
    return out;
}

int Nil(const ScriptCallFrame& frame) {
    lua_pushnil(frame.GetState());
    return frame.Results();
}

int Number(const ScriptCallFrame& frame, float value) {
    lua_pushnumber(frame.GetState(), value);
    return frame.Results();
}

int Integer(const ScriptCallFrame& frame, int32_t value) {
    lua_pushinteger(frame.GetState(), value);
    return frame.Results();
}

// ---- the text keys ----

// The argument readers of the setters and the pushers of the getters.
String StringAt(const ScriptCallFrame& frame, int position) { return frame.GetString(position); }
bool BooleanAt(const ScriptCallFrame& frame, int position) { return frame.GetBoolean(position); }
float NumberAt(const ScriptCallFrame& frame, int position) { return frame.GetNumber(position); }
// A colour that cannot be read is black.
Color ColorAt(const ScriptCallFrame& frame, int position) {
    Color c{0, 0, 0, 1};
    if (frame.Has(position)) ScriptManager::GetColor(frame.GetState(), position, c);
    return c;
}
// Codes 1 to 3 name the enumerators of that value; any other code is "None".
template <class Alignment>
Alignment AlignmentAt(const ScriptCallFrame& frame, int position) {
    const int32_t code = frame.GetInteger(position);
    return Alignment(code >= 1 && code <= 3 ? code : 0);
}
void PushString(lua_State* L, const String& text) { lua_pushlstring(L, text.data(), text.size()); }
void PushNumber(lua_State* L, const float& value) { lua_pushnumber(L, value); }

// TextGet, TextGetBackgroundColor, TextGetMinWidth (agent): the key's value, or nil.
template <class T, void (*Push)(lua_State*, const T&), const char* const* Key>
int luaTextGetKey(lua_State* L) {
    ScriptCallFrame frame(L);
    const T* found = ReadKey<T>(ScriptGetAgentArg(L, 1), *Key);
    const T value = found ? *found : T();
    frame.Clear();
    if (!found) return Nil(frame);
    Push(L, value);
    return frame.Results();
}

// The setters of the keys (agent, value).
template <class T, T (*Read)(const ScriptCallFrame&, int), const char* const* Key>
int luaTextSetKey(lua_State* L) {
    ScriptCallFrame frame(L);
    Agent* agent = ScriptGetAgentArg(L, 1);
    const T value = Read(frame, 2);
    frame.Clear();
    WriteKey(agent, *Key, value);
    return frame.Results();
}

int luaTextRenderEmptyChars(lua_State* L) {
    ScriptCallFrame frame(L);
    const bool on = frame.GetBoolean(1);
    frame.Clear();
    RenderTextLayout::SetRenderEmptyChars(on);
    return frame.Results();
}

int luaTextSetFont(lua_State* L) {
    ScriptCallFrame frame(L);
    Agent* agent = ScriptGetAgentArg(L, 1);
    const Handle<Font> font(frame.Has(2)
                                ? ScriptManager::GetResourceHandle(L, 2, GetMetaClassDescription<Font>())
                                : HandleBase());
    frame.Clear();
    // A handle object of another type names no font.
    const bool isFont = font.GetTypeDescription() == GetMetaClassDescription<Font>();
    Font* loaded = agent && isFont ? font.GetObject() : nullptr;
    if (!loaded) return frame.Results();
    loaded->MarkUsedInFrame(nullptr);
    WriteKey(agent, kKeyFont, font);
    return frame.Results();
}

// ---- pages ----

int luaTextGetNumPages(lua_State* L) {
    ScriptCallFrame frame(L);
    const TextObjects t = ObjectsOf(L, 1);
    frame.Clear();
    if (t.mpText) return Integer(frame, int32_t(t.mpText->GetNumPages()));
    if (t.mpText2) return Integer(frame, t.mpText2->GetNumPages());
    return Nil(frame);
}

int luaTextGetCurPage(lua_State* L) {
    ScriptCallFrame frame(L);
    const TextObjects t = ObjectsOf(L, 1);
    frame.Clear();
    if (t.mpText) return Integer(frame, t.mpText->mCurPage);
    if (t.mpText2) return Integer(frame, t.mpText2->GetCurPage());
    return Nil(frame);
}

// TextGetPageStart, TextGetPageEnd (agent, page): the page-break entry at the
// page, or the one after it less one; nil for a page out of range.
template <bool End>
int luaTextGetPageBound(lua_State* L) {
    ScriptCallFrame frame(L);
    const TextObjects t = ObjectsOf(L, 1);
    const int32_t page = frame.GetInteger(2);
    frame.Clear();
    if (!t.mpText) return Nil(frame);
    const int32_t pages = int32_t(t.mpText->GetNumPages());
    if (page < 0 || page >= pages) return Nil(frame);
    const DCArray<int32_t>& starts = t.mpText->mPageStarts;
    return Integer(frame, End ? starts[page + 1] - 1 : starts[page]);
}

int luaTextSetCurPage(lua_State* L) {
    ScriptCallFrame frame(L);
    const TextObjects t = ObjectsOf(L, 1);
    const int32_t page = frame.GetInteger(2);
    frame.Clear();
    if (t.mpText) {
        // The page table of the text as it stands bounds the page.
        t.mpText->GetNumPages();
        t.mpText->SetCurPage(page);
    } else if (t.mpText2) {
        t.mpText2->SetCurPage(page);
    }
    return frame.Results();
}

// The last page whose start, as a fraction of the characters, does not
// exceed the controller's time over its length (no length: no progress);
// 0 without a controller. The page table is the caller's, built.
int32_t PageAtProgress(RenderObject_Text& text) {
    const PlaybackController* controller = text.mpPlaybackController.get();
    const DCArray<int32_t>& starts = text.mPageStarts;
    if (!controller || starts.GetSize() < 2) return 0;
    const int32_t count = text.CountChars(text.GetDisplayText());
    const float length = controller->GetLength();
    if (count <= 0 || !(length > 0.0f)) return 0;
    const float progress = controller->GetTime() / length;
    int32_t page = 0;
    for (int32_t i = 1; i < starts.GetSize() - 1 && float(starts[i]) / float(count) <= progress; ++i)
        page = i;
    return page;
}

int luaTextAdvancePage(lua_State* L) {
    ScriptCallFrame frame(L);
    const TextObjects t = ObjectsOf(L, 1);
    frame.Clear();
    bool moved = false;
    if (t.mpText) {
        // The page the playback reached becomes the current one, then the
        // playback moves to its end.
        t.mpText->GetNumPages();
        t.mpText->mCurPage = PageAtProgress(*t.mpText);
        moved = t.mpText->AdvancePagePlayback();
    } else if (t.mpText2) {
        t.mpText2->SetCurPage(t.mpText2->GetProgressPage());
        moved = t.mpText2->AdvancePagePlayback();
    }
    lua_pushboolean(L, moved);
    return frame.Results();
}

// ---- measures and lines ----

// TextGetHeight, TextGetWidth (agent [, text]): a non-empty second text is
// measured with the object's settings, else the current text; without a
// text object, by the text 2.0 object's extents.
template <bool Width>
int luaTextMeasure(lua_State* L) {
    ScriptCallFrame frame(L);
    const TextObjects t = ObjectsOf(L, 1);
    const bool given = frame.ArgCount() >= 2;
    const String text = given ? frame.GetString(2) : String();
    frame.Clear();
    const bool own = text.empty();
    if (!t.mpText) {
        // The text 2.0 object measures the span of its extents.
        if (!t.mpText2) return Number(frame, 0.0f);
        Vector2 lo, hi;
        if (own)
            t.mpText2->GetExtents(&lo, &hi);
        else
            t.mpText2->GetExtents(text, &lo, &hi);
        return Number(frame, std::fabs(Width ? hi.x - lo.x : hi.y - lo.y));
    }
    // The measures made positive: the height of one line measures minus a line.
    if (Width) return Number(frame, std::fabs(own ? t.mpText->GetWidth() : t.mpText->GetWidth(text)));
    return Number(frame, std::fabs(own ? t.mpText->GetHeight() : t.mpText->GetHeight(text)));
}

int luaTextGetLines(lua_State* L) {
    ScriptCallFrame frame(L);
    const TextObjects t = ObjectsOf(L, 1);
    const bool given = frame.ArgCount() >= 2;
    const String text = given ? frame.GetString(2) : String();
    frame.Clear();
    DCArray<String> lines;
    if (t.mpText) {
        if (given) {
            t.mpText->ResolveFont();
            t.mpText->SplitLines(&lines, text);
        } else {
            t.mpText->GetLines(lines);
        }
    } else if (t.mpText2) {
        if (given)
            t.mpText2->GetLines(text, lines);
        else
            t.mpText2->GetLines(lines);
    } else {
        return Nil(frame);
    }
    lua_createtable(L, lines.GetSize(), 0);
    for (int32_t i = 0; i < lines.GetSize(); ++i) {
        lua_pushlstring(L, lines[i].data(), lines[i].size());
        lua_rawseti(L, -2, i + 1);
    }
    return frame.Results();
}

int luaTextGetNumLines(lua_State* L) {
    ScriptCallFrame frame(L);
    const TextObjects t = ObjectsOf(L, 1);
    const bool given = frame.ArgCount() >= 2;
    const String text = given ? frame.GetString(2) : String();
    frame.Clear();
    if (t.mpText)
        return Integer(frame, int32_t(given ? t.mpText->GetNumLines(text) : t.mpText->GetNumLines()));
    if (t.mpText2) return Integer(frame, given ? t.mpText2->GetNumLines(text) : t.mpText2->GetNumLines());
    return Integer(frame, 0);
}

int luaTextGetLineHeight(lua_State* L) {
    ScriptCallFrame frame(L);
    const TextObjects t = ObjectsOf(L, 1);
    frame.Clear();
    return Number(frame, t.mpText ? t.mpText->GetLineHeight() : 0.0f);
}

int luaTextGetExtents(lua_State* L) {
    ScriptCallFrame frame(L);
    const TextObjects t = ObjectsOf(L, 1);
    frame.Clear();
    Vector2 lo, hi;
    if (t.mpText2) t.mpText2->GetExtents(&lo, &hi);
    ScriptManager::PushVector2(L, lo);
    ScriptManager::PushVector2(L, hi);
    return frame.Results();
}

int luaTextRefreshRenderedText(lua_State* L) {
    ScriptCallFrame frame(L);
    frame.Clear();
    const int32_t now = int32_t(GameEngine::GetFrameNumber());
    RenderObject_Text::SetRefreshStamp(now);
    RenderObject_Text2::SetRefreshStamp(now);
    return frame.Results();
}

// ---- controllers ----

void BindController(const TextObjects& t, const Ptr<PlaybackController>& controller) {
    if (t.mpText)
        t.mpText->SetPlaybackController(controller);
    else if (t.mpText2)
        t.mpText2->SetPlaybackController(controller);
}

int luaTextSetPlaybackController(lua_State* L) {
    ScriptCallFrame frame(L);
    const TextObjects t = ObjectsOf(L, 1);
    PlaybackController* controller = frame.Has(2) ? LuaGetPlaybackController(L, 2) : nullptr;
    frame.Clear();
    if (controller) BindController(t, Ptr<PlaybackController>(controller));
    return frame.Results();
}

int luaTextCreatePlaybackController(lua_State* L) {
    ScriptCallFrame frame(L);
    const TextObjects t = ObjectsOf(L, 1);
    frame.Clear();
    if (!t.Any()) return Nil(frame);
    Ptr<PlaybackController> controller(new PlaybackController());
    controller->SetLength(0.0f);
    controller->SetName(Symbol(String("ScriptTextPBC_") + t.mpAgent->GetName()));
    BindController(t, controller);
    ScriptManager::PushValue(L, controller.get(), GetMetaClassDescription<PlaybackController>());
    return frame.Results();
}

constexpr LuaScene::Binding kBindings[] = {
    {"TextRenderEmptyChars", &luaTextRenderEmptyChars},
    {"TextGet", &luaTextGetKey<String, &PushString, &kKeyString>},
    {"TextSet", &luaTextSetKey<String, &StringAt, &kKeyString>},
    {"TextEnableBackground", &luaTextSetKey<bool, &BooleanAt, &kKeyBackground>},
    {"TextGetBackgroundColor", &luaTextGetKey<Color, &ScriptManager::PushColor, &kKeyBackgroundColor>},
    {"TextSetBackgroundColor", &luaTextSetKey<Color, &ColorAt, &kKeyBackgroundColor>},
    {"TextSetColor", &luaTextSetKey<Color, &ColorAt, &kKeyColor>},
    {"TextSetFont", &luaTextSetFont},
    {"TextSetKerning", &luaTextSetKey<float, &NumberAt, &kKeyKerning>},
    {"TextGetMinWidth", &luaTextGetKey<float, &PushNumber, &kKeyMinWidth>},
    {"TextSetMinWidth", &luaTextSetKey<float, &NumberAt, &kKeyMinWidth>},
    {"TextSetScale", &luaTextSetKey<float, &NumberAt, &kKeyScale>},
    {"TextSetWidth", &luaTextSetKey<float, &NumberAt, &kKeyWidth>},
    {"TextSetHorizAlign",
     &luaTextSetKey<EnumHTextAlignmentType, &AlignmentAt<EnumHTextAlignmentType>, &kKeyAlignH>},
    {"TextSetVertAlign",
     &luaTextSetKey<EnumVTextAlignmentType, &AlignmentAt<EnumVTextAlignmentType>, &kKeyAlignV>},
    {"TextGetNumPages", &luaTextGetNumPages},
    {"TextGetCurPage", &luaTextGetCurPage},
    {"TextGetPageStart", &luaTextGetPageBound<false>},
    {"TextGetPageEnd", &luaTextGetPageBound<true>},
    {"TextSetCurPage", &luaTextSetCurPage},
    {"TextAdvancePage", &luaTextAdvancePage},
    {"TextGetHeight", &luaTextMeasure<false>},
    {"TextGetWidth", &luaTextMeasure<true>},
    {"TextSetPlaybackController", &luaTextSetPlaybackController},
    {"TextCreatePlaybackController", &luaTextCreatePlaybackController},
    {"TextGetLines", &luaTextGetLines},
    {"TextGetNumLines", &luaTextGetNumLines},
    {"TextGetLineHeight", &luaTextGetLineHeight},
    {"TextRefreshRenderedText", &luaTextRefreshRenderedText},
    {"TextGetExtents", &luaTextGetExtents},
};

}  // namespace

void RenderObject_Text::BindScriptFunctions() { LuaScene::BindAll(kBindings, std::size(kBindings)); }
