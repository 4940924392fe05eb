// The platform's script functions: per-user values, the two prompts, the
// storefronts' achievements, statistics and rich presence, their start-up
// and which of them run, pages opened, the machine, device, user, region and
// operating system, the graphics tier, launched processes and the external
// user space; and the rows this platform answers with a fixed value (one
// table). The graphics adapter's memory and identity rows are render's.
#include <lua.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <utility>
#include <vector>

#include "gameengine/app/base/applog.h"
#include "gameengine/app/shell/gameengine.h"
#include "gameengine/app/graphics/graphicstier.h"
#include "gameengine/app/graphics/hlsplayer.h"
#include "gameengine/app/scriptapi/luaplatform.h"
#include "gameengine/app/scriptapi/platformevents.h"
#include "gameengine/app/shell/platform/platformprocess.h"
#include "gameengine/app/shell/platform/qvplatform.h"
#include "gameengine/app/prompts/scriptprompts.h"
#include "gameengine/app/shell/storefront/storefront.h"
#include "gameengine/core/log/debuglog.h"
#include "gameengine/meta/system/containers/dcarray.h"
#include "gameengine/resource/tree/resourcedirectory.h"
#include "gameengine/script/runtime/values/luaref.h"
#include "gameengine/script/framer/resourceframer.h"
#include "gameengine/script/runtime/scriptmanager.h"
#include "gameengine/script/runtime/threads/scriptthread.h"
#include "platform/os/file.h"

namespace {

// Script calls are carried to the platform object and to the storefront, prompt and process
// helpers, and their answers return as Lua values. The usual path is to read the arguments into
// C++ values, clear the stack, call the platform if there is one and push the result; the
// arguments must be read first because clearing drops them. Prompts work by polling: one call
// requests a box and later calls ask whether it is finished and fetch its text. Launching a
// process suspends the calling script thread. At compile time the functions written out here and
// one generated function per fixed row are joined into a single binding table, which an accessor
// hands out.
String StringArg(lua_State* L, int index) {
    size_t length = 0;
    // The type is tested first, so a missing argument, nil, a boolean or a table gives an empty
    // string. For a number, lua_tolstring changes the stack slot itself into a string; code that
    // depends on the original type must look at it before calling this. The length is kept, so
    // text with embedded zero bytes is read whole.
    const char* text = lua_type(L, index) == LUA_TSTRING || lua_type(L, index) == LUA_TNUMBER
                           ? lua_tolstring(L, index, &length)
                           : nullptr;
    return text ? String(text, length) : String();
}

// Clears the stack so that the text is the only value left, then pushes it by length, which keeps
// embedded zero bytes.
int PushString(lua_State* L, const String& text) {
    lua_settop(L, 0);
    lua_pushlstring(L, text.c_str(), text.size());
    return 1;
}

// Clears the stack first, so the boolean is the single result. The value is computed before the
// call, so it may depend on the arguments.
int PushBool(lua_State* L, bool value) {
    lua_settop(L, 0);
    lua_pushboolean(L, value);
    return 1;
}

int NoResult(lua_State* L) {
    lua_settop(L, 0);
    return 0;
}

// The kind argument selects an integer statistic only when it is exactly "int".
bool IsIntKind(lua_State* L, int index) { return lua_gettop(L) >= index && StringArg(L, index) == "int"; }

int luaStartExternalPlatforms(lua_State* L) {
    if (QVPlatform* platform = QVPlatform::Get()) platform->StartExternalPlatforms();
    return NoResult(L);
}

// Records the attempt as an event in every case, then stops if achievements are suppressed. The id
// is copied out before the stack is cleared.
int luaPlatformUnlockAchievement(lua_State* L) {
    const String id = StringArg(L, 1);
    lua_settop(L, 0);
    QVPlatform* platform = QVPlatform::Get();
    // Without a platform nothing counts as suppressed, so the event then carries 0.
    const bool suppressed = platform && platform->AreAchievementsSuppressed();
    {
        // The inner block ends the event's lifetime before the suppression test below, so a
        // suppressed attempt is recorded as well, with its flag set to 1.
        PlatformEvents::Event event(PlatformEvents::kSourceFile, PlatformEvents::kUnlockAchievementLine);
        event.AddSymbol(PlatformEvents::kKeyAchievement, Symbol(id));
        event.AddNumber(PlatformEvents::kKeyAchievementTime, GameEngine::GetTotalTime());
        event.AddNumber(PlatformEvents::kKeyAchievementsSuppressed, suppressed ? 1.0 : 0.0);
        event.AddNumber(PlatformEvents::kKeyAverageFrameTime, GameEngine::GetAverageFrameTime());
    }
    if (suppressed) return 0;
    if (platform) platform->UnlockAchievement(id);
    DebugLogf(eDebugLog_Debug, "Achievement unlocked: %s\n", id.c_str());
    return 0;
}

int luaPlatformSetStat(lua_State* L) {
    const String name = StringArg(L, 1);
    // Argument 3 chooses between integer and float. When it is missing or is anything other than
    // "int", the value is stored as a float.
    const bool isInt = IsIntKind(L, 3);
    QVPlatform* platform = QVPlatform::Get();
    if (platform && lua_type(L, 2) == LUA_TNUMBER) {
        const double value = lua_tonumberx(L, 2, nullptr);
        // The cast drops the fraction: 3.7 is stored as 3 for an integer statistic.
        if (isInt)
            platform->SetStatInt(name, int32_t(value));
        else
            platform->SetStatFloat(name, float(value));
    } else if (platform && lua_type(L, 2) == LUA_TSTRING) {
        const char* text = lua_tostring(L, 2);
        if (isInt) {
            int value = 0;
            // %i takes the base from the prefix, so "0x10" gives 16 and "010" gives 8. Reading
            // stops at the first character that does not fit, so "12abc" gives 12. Text with no
            // leading number gives 0, and the statistic is still written.
            if (std::sscanf(text, "%i", &value) != 1) value = 0;
            platform->SetStatInt(name, value);
        } else {
            float value = 0.0f;
            // As for integers, text that does not start with a number writes 0 and does not leave
            // the statistic untouched.
            if (std::sscanf(text, "%f", &value) != 1) value = 0.0f;
            platform->SetStatFloat(name, value);
        }
    }
    return NoResult(L);
}

// Gives the value, or nil when there is no platform or the platform reports that it could not read
// the statistic. The script must ask with the same kind it wrote, because the integer and float
// reads are separate platform calls.
int luaPlatformGetStat(lua_State* L) {
    const String name = StringArg(L, 1);
    const bool isInt = IsIntKind(L, 2);
    lua_settop(L, 0);
    QVPlatform* platform = QVPlatform::Get();
    int32_t intValue = 0;
    float floatValue = 0.0f;
    if (platform && isInt && platform->GetStatInt(name, intValue))
        lua_pushinteger(L, intValue);
    else if (platform && !isInt && platform->GetStatFloat(name, floatValue))
        lua_pushnumber(L, floatValue);
    else
        lua_pushnil(L);
    return 1;
}

int luaPlatformGetAchievements(lua_State* L) {
    DCArray<String> names;
    // The list of names is optional. Without a table the platform gets a null list, while an empty
    // table gives a list with no names, so the two cases stay distinct for the platform.
    const bool haveNames = lua_type(L, 1) == LUA_TTABLE;
    if (haveNames) {
        for (int i = 1;; ++i) {
            lua_rawgeti(L, 1, i);
            // Reading ends at the first nil, so names after a gap in the table are not seen. The
            // nil left on the stack here is removed by the clearing after the loop.
            if (lua_isnil(L, -1)) break;
            names.PushBack(StringArg(L, -1));
            lua_pop(L, 1);
        }
    }
    lua_settop(L, 0);
    QVPlatform* platform = QVPlatform::Get();
    if (!platform) {
        lua_pushnil(L);
        return 1;
    }
    lua_State* caller = L;
    platform->GetAchievements(caller, haveNames ? &names : nullptr);
    // The stack was emptied before the call, so whatever is on it now came from the platform, and
    // all of it is returned to the script.
    return lua_gettop(L);
}

int luaPlatformResetStatsAndAchievements(lua_State* L) {
    // A missing argument converts to false, so achievements are reset only when the script asks
    // for it.
    const bool includeAchievements = lua_toboolean(L, 1) != 0;
    if (QVPlatform* platform = QVPlatform::Get()) platform->ResetStatsAndAchievements(includeAchievements);
    return NoResult(L);
}

// Passes the key and value on as rich presence. Numbers are accepted and sent as text; other types
// become empty strings.
int luaPlatformSetUserContext(lua_State* L) {
    const String key = StringArg(L, 1);
    const String value = StringArg(L, 2);
    if (QVPlatform* platform = QVPlatform::Get()) platform->SetRichPresence(key, value);
    return NoResult(L);
}

int luaPlatformOpenAchievementUI(lua_State* L) {
    if (QVPlatform* platform = QVPlatform::Get()) platform->OpenAchievementUI();
    return NoResult(L);
}

// ---- per-user values -------------------------------------------------------

// A string or a number (in its script text form) is written; anything else
// writes nothing and answers false.
int luaPlatformGlobalDataSet(lua_State* L) {
    const String key = StringArg(L, 1);
    const String name = StringArg(L, 2);
    const int kind = lua_type(L, 3);
    const bool writable = kind == LUA_TSTRING || kind == LUA_TNUMBER;
    const String value = writable ? StringArg(L, 3) : String();
    QVPlatform* platform = QVPlatform::Get();
    // The tests run from left to right, so the platform is not asked to write unless the value has
    // a writable type. True means that the platform reported a successful write.
    return PushBool(L, writable && platform && platform->RegistrySetString(key, name, value));
}

int luaPlatformGlobalDataGet(lua_State* L) {
    const String key = StringArg(L, 1);
    const String name = StringArg(L, 2);
    QVPlatform* platform = QVPlatform::Get();
    String value;
    // On failure the value is set back to empty, so nothing a failed read may have left in it
    // reaches the script. A missing value and a stored empty one therefore look the same to the
    // script: both give "".
    if (!platform || !platform->RegistryGetString(key, name, value)) value = String();
    return PushString(L, value);
}

// ---- prompts ------------------------------------------------------------------

// A string argument, or the default when it is absent (or not a string).
String TextArg(lua_State* L, int index, const char* fallback) {
    // Unlike StringArg, a number is not accepted here and gives the default. An empty string is a
    // string and is kept, so a script can ask for a blank label.
    return lua_type(L, index) == LUA_TSTRING ? StringArg(L, index) : String(fallback);
}

// Only requests the box and returns no value; the script then polls IsPasswordBoxFinished and
// fetches the texts with GetPasswordBoxResults. All arguments are copied before the stack is
// cleared.
int luaShowPasswordBox(lua_State* L) {
    const String title = TextArg(L, 1, "");
    String text = TextArg(L, 2, "");
    const bool confirmation = lua_toboolean(L, 3) != 0;
    const String ok = TextArg(L, 4, "OK");
    const String cancel = TextArg(L, 5, "Cancel");
    const String userLabel = TextArg(L, 6, "Email:");
    const String passwordLabel = TextArg(L, 7, "Password:");
    const String confirmLabel = TextArg(L, 8, "Confirm Password:");
    lua_settop(L, 0);
    // Only the body text is prepared for reading direction; the title, buttons and labels are
    // passed on as given.
    ScriptPrompts::PrepareTextForReadingDirection(text);
    PasswordDlg::Request(title, text, ok, cancel, userLabel, passwordLabel, confirmLabel, confirmation);
    return 0;
}

int luaIsPasswordBoxFinished(lua_State* L) {
    // Any result other than 0 counts as finished, so a box can be finished and still have no texts
    // to fetch.
    return PushBool(L, PasswordDlg::GetResults(nullptr, nullptr, nullptr) != 0);
}

int luaGetPasswordBoxResults(lua_State* L) {
    lua_settop(L, 0);
    String user, password, confirmation;
    // Only result 1 carries texts. In every other case, including a box that is still open, three
    // nils are returned, so the script receives three values whatever happened.
    if (PasswordDlg::GetResults(&user, &password, &confirmation) == 1) {
        for (const String* text : {&user, &password, &confirmation})
            lua_pushlstring(L, text->c_str(), text->size());
    } else {
        for (int i = 0; i < 3; ++i)
            lua_pushnil(L);
    }
    return 3;
}

// Arguments 3 to 6 are read by other platforms' prompts only.
int luaShowGenericTextBox(lua_State* L) {
    const String title = TextArg(L, 1, "");
    String text = TextArg(L, 2, "");
    // The button texts are arguments 7 and 8, after the four that are skipped, so a script that
    // wants its own labels has to fill the places between.
    const String ok = TextArg(L, 7, "OK");
    const String cancel = TextArg(L, 8, "Cancel");
    lua_settop(L, 0);
    ScriptPrompts::PrepareTextForReadingDirection(text);
    GenericDlg::Request(title, text, ok, cancel);
    return 0;
}

// Finished means any result other than 0, the same rule as for the password box.
int luaIsGenericTextBoxFinished(lua_State* L) { return PushBool(L, GenericDlg::GetResults(nullptr) != 0); }

int luaGetGenericTextBoxResults(lua_State* L) {
    lua_settop(L, 0);
    String text;
    // Only result 1 has text to give; an unfinished box, or one that ended in another way, gives
    // nil. Text that was left empty comes back as "" and so differs from nil.
    if (GenericDlg::GetResults(&text) == 1)
        lua_pushlstring(L, text.c_str(), text.size());
    else
        lua_pushnil(L);
    return 1;
}

// ---- pages ----------------------------------------------------------------------

int luaPlatformOpenURL(lua_State* L) {
    const String url = StringArg(L, 1);
    lua_settop(L, 0);
    {
        // The request is recorded in its own block, so the event's lifetime ends before the
        // platform is asked to open the page. It is recorded even when there is no platform.
        PlatformEvents::Event event(PlatformEvents::kSourceFile, PlatformEvents::kOpenURLLine);
        event.AddSymbol(PlatformEvents::kKeyOpenURL, Symbol(url));
        event.AddNumber(PlatformEvents::kKeyTime, GameEngine::GetTotalTime());
    }
    if (QVPlatform* platform = QVPlatform::Get()) platform->OpenURL(url);
    return 0;
}

// ---- machine and device --------------------------------------------------------

int luaIsRunningFromPack(lua_State* L) {
    QVPlatform* platform = QVPlatform::Get();
    return PushBool(L, platform && platform->IsRunningFromPack());
}

// One body for the record's text fields; the pointer to member selects the field at compile time.
// The whole record is filled for each call, and without a platform the field keeps its default
// text.
template <String PlatformInfoRecord::*Field>
int luaPlatformInfoText(lua_State* L) {
    PlatformInfoRecord info;
    if (QVPlatform* platform = QVPlatform::Get()) platform->GetSystemInfo(info);
    return PushString(L, info.*Field);
}

int luaPlatformGetGPUQuality(lua_State* L) {
    lua_settop(L, 0);
    // Passes the current device class through the 0 to 4 scale computed by
    // GetGpuQualityOfDeviceClass; no platform object is needed.
    lua_pushinteger(L, GetGpuQualityOfDeviceClass(GraphicsTier::GetDeviceClass()));
    return 1;
}

// The platform is handed the calling thread's slot; the desktop opens no
// picker and the script goes on at once.
int luaPlatformOpenAccountPickerUI(lua_State* L) {
    // The thread is looked up and held before the platform call, and the stack is cleared only
    // afterwards.
    Ptr<ScriptThread> caller(ScriptThread::GetFromState(L));
    if (QVPlatform* platform = QVPlatform::Get()) platform->OpenAccountPickerUI(caller);
    lua_settop(L, 0);
    return 0;
}

// The platform's share of the chunk (argument 1) that is present; every
// chunk is whole without a platform.
int luaPlatformChunkCheckProgress(lua_State* L) {
    // A missing or non-numeric chunk is passed on as 0.
    const int32_t chunk = int32_t(lua_tointegerx(L, 1, nullptr));
    QVPlatform* platform = QVPlatform::Get();
    lua_settop(L, 0);
    lua_pushnumber(L, platform ? platform->GetChunkProgress(chunk) : 1.0f);
    return 1;
}

// Reads a setting held by the platform class and not by the platform object, so it works without
// one.
int luaPlatformGetShowNetworkDisconnectMessage(lua_State* L) {
    return PushBool(L, QVPlatform::GetShowNetworkDisconnectMessage());
}

int luaPlatformSetShowNetworkDisconnectMessage(lua_State* L) {
    // The argument is read by Lua's truth rules: nil, false or a missing argument turns the
    // message off, and anything else, 0 included, turns it on.
    QVPlatform::SetShowNetworkDisconnectMessage(lua_toboolean(L, 1) != 0);
    return NoResult(L);
}

int luaPlatformSupportsHLSVideo(lua_State* L) { return PushBool(L, HLSPlayer_MediaEngine::IsSupported()); }

// ---- launched processes ----------------------------------------------------------

// Waits in the calling script thread for the exit code; false at once when
// nothing started or there is no script thread to wait in.
int luaPlatformLaunchProcess(lua_State* L) {
    const String command = StringArg(L, 1);
    // The thread is needed before launching, because it is handed to the launcher and is the one
    // that waits.
    ScriptThread* thread = ScriptThread::GetFromState(L);
    lua_settop(L, 0);
    if (!thread) {
        AppLog("PlatformLaunchProcess: no script thread to wait in; %s is not started", command.c_str());
        lua_pushboolean(L, 0);
        return 1;
    }
    if (!PlatformProcess::Launch(command, thread)) {
        lua_pushboolean(L, 0);
        return 1;
    }
    // The thread is marked as waiting only after a successful launch; on the failure paths above
    // it goes on running and receives false. The yield carries no values and has to be the
    // function's last act.
    thread->SetWaiting();
    return lua_yield(L, 0);
}

// ---- external user space -----------------------------------------------------------

// The callback run with the one value true, as a script thread of its own
// (started at once: it runs until it ends or first waits).
void CallBackWithTrue(lua_State* L, const LuaRef& callback) {
    if (!callback.IsSet()) return;
    // Remembers the height of the stack so that it can be restored: the function goes to base + 1
    // with its argument above it, and whatever the call leaves behind is dropped. Values the
    // caller had on the stack stay in place.
    const int base = lua_gettop(L);
    callback.Push(L);
    lua_pushboolean(L, 1);
    ScriptManager::CallFunction(L, base + 1);
    lua_settop(L, base);
}

// The slot must hold a table, which both callers check first. The field is popped again, so the
// stack is as before; a missing field, or one that is neither text nor number, gives an empty
// name.
String DirectoryNameOf(lua_State* L, int table) {
    lua_getfield(L, table, "directory_name");
    const String name = StringArg(L, -1);
    lua_pop(L, 1);
    return name;
}

int luaPlatformMountExternalUserSpace(lua_State* L) {
    const Symbol location = ScriptManager::GetSymbolFromStack(L, 1);
    LuaRef callback;
    // The callback is taken from argument 3 before the stack is cleared, because the reference has
    // to outlive the arguments.
    LuaRef::FromFunctionOrName(callback, L, 3);
    std::vector<String> names;
    if (lua_type(L, 2) == LUA_TTABLE) {
        lua_getfield(L, 2, "directory_name");
        // Argument 2 may be one description or a list of them. A directory_name field marks it as
        // a single one; without that field it is read as an array from 1 up to the first nil.
        const bool single = !lua_isnil(L, -1);
        lua_pop(L, 1);
        if (single) {
            const String name = DirectoryNameOf(L, 2);
            if (!name.empty()) names.push_back(name);
        } else {
            for (int i = 1;; ++i) {
                lua_rawgeti(L, 2, i);
                if (lua_isnil(L, -1)) {
                    lua_pop(L, 1);
                    break;
                }
                // An entry that is not a table is kept as an empty name and passed over later, so
                // one bad entry does not end the reading of the list.
                names.push_back(lua_type(L, -1) == LUA_TTABLE ? DirectoryNameOf(L, lua_gettop(L)) : String());
                lua_pop(L, 1);
            }
        }
    }
    lua_settop(L, 0);
    // An empty documents path means that no folder can be built, so nothing is mounted and the
    // answer is false.
    const std::string documents = os::GetUserDocumentsFolder();
    bool mounted = false;
    if (!documents.empty()) {
        for (const String& name : names) {
            // The name check comes before the path is built, since the name is joined straight
            // into it. A refused name is logged, an empty one is passed over silently, and the
            // loop goes on with the next.
            if (!IsExternalUserSpaceName(name)) {
                if (!name.empty())
                    AppLog("PlatformMountExternalUserSpace skipped the folder name %s", name.c_str());
                continue;
            }
            const std::string folder = documents + "/Quorvane Games/" + name.c_str() + "/";
            std::error_code error;
            // Only an existing folder with something in it is mounted. The error_code forms do not
            // throw; is_empty returns false on failure, so error has to be tested as well, after
            // it, or an unreadable folder would pass.
            if (!std::filesystem::is_directory(folder, error) || std::filesystem::is_empty(folder, error) ||
                error)
                continue;
            // All folders of the list are created under the same location symbol.
            Ptr<ResourceConcreteLocation> found =
                ResourceConcreteLocation_Directory::CreateForPath(location, String(folder.c_str()), false);
            if (!found) continue;
            // Runs once for each mounted folder, inside the loop: if two of three names are
            // mounted, the callback is called twice.
            CallBackWithTrue(L, callback);
            mounted = true;
        }
    }
    // The reference is given up only after the last possible call. The stack is then cleared so
    // that the boolean is the only result.
    callback.Release();
    lua_settop(L, 0);
    lua_pushboolean(L, mounted);
    return 1;
}

// Arguments 1 and 2 are read by other platforms only: the callback runs at
// once with true.
int luaPlatformRequestExternalUserResource(lua_State* L) {
    LuaRef callback;
    LuaRef::FromFunctionOrName(callback, L, 3);
    // The callback is already held by reference, so the arguments can go before it runs.
    lua_settop(L, 0);
    CallBackWithTrue(L, callback);
    callback.Release();
    lua_settop(L, 0);
    lua_pushboolean(L, 1);
    return 1;
}

// ---- the fixed answers ----------------------------------------------------------------

enum class FixedAnswer : uint8_t { eNothing, eNil, eFalse, eTrue, eNumber, eText };

// A row pairs a script name with its answer. mNumber is read only for eNumber and mpText only for
// eText, so the other rows leave them at 0 and null; a text row must supply its text.
struct FixedRow {
    const char* mpName;
    FixedAnswer mAnswer;
    double mNumber;
    const char* mpText;
};

// Short names that keep the rows of the table narrow. Nothing and nil differ for the script: the
// first returns no value at all, the second returns one nil.
constexpr FixedAnswer kNothing = FixedAnswer::eNothing, kNil = FixedAnswer::eNil,
                      kFalse = FixedAnswer::eFalse, kTrue = FixedAnswer::eTrue,
                      kNumber = FixedAnswer::eNumber, kText = FixedAnswer::eText;

// What this platform answers for the operations other platforms have:
// sessions, reports, overlays and stores, sign-in, leaderboards, the
// machine's fixed flags and texts, content chunks, the activity indicator,
// screen cut-off, notifications, the keyboard, ratings, video recording and
// docking. Arguments are ignored.
constexpr FixedRow kFixedRows[] = {
    {"IsPasswordBoxSupported", kTrue, 0, nullptr},
    {"PlatformPlayerSessionStart", kNothing, 0, nullptr},
    {"PlatformPlayerSessionEnd", kNothing, 0, nullptr},
    {"PlatformPlayerSessionPause", kNothing, 0, nullptr},
    {"PlatformPlayerSessionResume", kNothing, 0, nullptr},
    {"PlatformReportProgress", kNothing, 0, nullptr},
    {"PlatformReportEpisodesCompleted", kNothing, 0, nullptr},
    {"PlatformReportIncrementChoiceMade", kNothing, 0, nullptr},
    {"PlatformReportIncrementTimesDied", kNothing, 0, nullptr},
    {"PlatformOpenHelpUI", kNothing, 0, nullptr},
    {"PlatformOpenStore", kNothing, 0, nullptr},
    {"PlatformRequestSignIn", kNothing, 0, nullptr},
    {"PlatformGetStatsByRank", kNil, 0, nullptr},
    {"PlatformGetStatsByXUID", kNil, 0, nullptr},
    {"PlatformGetStatsByXUIDList", kNil, 0, nullptr},
    {"PlatformUpdateStats", kFalse, 0, nullptr},
    {"PlatformFlushStats", kFalse, 0, nullptr},
    {"ShowGamerCardUI", kNothing, 0, nullptr},
    {"PlatformGetFriends", kNothing, 0, nullptr},
    {"IsChromeOS", kFalse, 0, nullptr},
    {"PlatformIsUserSpaceAvailable", kTrue, 0, nullptr},
    {"PlatformIsAgeRestricted", kFalse, 0, nullptr},
    {"PlatformIsUserSignedIn", kTrue, 0, nullptr},
    {"PlatformIsTitleUpdateRequired", kFalse, 0, nullptr},
    {"PlatformIsSystemUpdateRequired", kFalse, 0, nullptr},
    {"PlatformIsDiscBootGame", kFalse, 0, nullptr},
    {"PlatformGetUserName", kText, 0, ""},
    {"PlatformGetTextureFormat", kText, 0, "unknown"},
    {"PlatformGetIOSDeviceType", kText, 0, "unknown"},
    {"PlatformGetFreeDiskSpace", kNumber, 0, nullptr},
    {"DbgPlatformForceGPUQuality", kNothing, 0, nullptr},
    {"PlatformIsDocked", kTrue, 0, nullptr},
    {"PlatformHasGooglePlayGames", kFalse, 0, nullptr},
    {"PlatformChunkPrioritize", kNothing, 0, nullptr},
    {"PlatformChunkCheckETA", kNumber, 0, nullptr},
    {"PlatformChunkSetSpeed", kNothing, 0, nullptr},
    {"PlatformChunkGetNumber", kNumber, 0, nullptr},
    {"PlatformUpdateActivityIndicator", kNothing, 0, nullptr},
    {"PlatformShowActivityIndicator", kNothing, 0, nullptr},
    {"PlatformHideActivityIndicator", kNothing, 0, nullptr},
    {"PlatformEnableExternalScreenCutoff", kNothing, 0, nullptr},
    {"PlatformSetExternalScreenCutoff", kNothing, 0, nullptr},
    {"PlatformRegisterNotification", kNothing, 0, nullptr},
    {"PlatformUpdateNotification", kFalse, 0, nullptr},
    {"PlatformShowKeyboard", kNothing, 0, nullptr},
    {"PlatformHideKeyboard", kNothing, 0, nullptr},
    {"PlatformCanOpenURL", kFalse, 0, nullptr},
    {"PlatformGetLaunchURL", kText, 0, ""},
    {"PlatformRatingSetStrings", kNothing, 0, nullptr},
    {"PlatformRatingSetParameters", kNothing, 0, nullptr},
    {"PlatformRatingEventNotify", kNothing, 0, nullptr},
    {"PlatformXBOneEnableKinect", kNothing, 0, nullptr},
    {"PlatformSonyShowStoreIcon", kNothing, 0, nullptr},
    {"PlatformStartVideoRecording", kNothing, 0, nullptr},
    {"PlatformVideoRecordingReady", kFalse, 0, nullptr},
    {"PlatformSetDockedStateCallback", kNothing, 0, nullptr},
};
// Derived from the table, so a new row is picked up by the binding table without another edit.
constexpr size_t kFixedRowCount = sizeof kFixedRows / sizeof kFixedRows[0];

// A Lua C function gets no argument telling which name it was called by, so each row has its own
// instantiation with the row number built in. All answers except eNothing leave exactly one value
// on the stack.
template <size_t Row>
int luaFixedRow(lua_State* L) {
    constexpr const FixedRow& row = kFixedRows[Row];
    lua_settop(L, 0);
    switch (row.mAnswer) {
        case FixedAnswer::eNothing:
            return 0;
        case FixedAnswer::eNil:
            lua_pushnil(L);
            break;
        case FixedAnswer::eFalse:
        case FixedAnswer::eTrue:
            // The true and false cases share this line; the comparison gives the boolean.
            lua_pushboolean(L, row.mAnswer == FixedAnswer::eTrue);
            break;
        case FixedAnswer::eNumber:
            lua_pushnumber(L, row.mNumber);
            break;
        case FixedAnswer::eText:
            lua_pushstring(L, row.mpText);
            break;
    }
    return 1;
}

// Serves the text queries that take no argument; the pointer to member function picks the query at
// compile time. Without a platform the script gets an empty string, not nil.
template <String (QVPlatform::*Query)()>
int luaPlatformText(lua_State* L) {
    QVPlatform* platform = QVPlatform::Get();
    return PushString(L, platform ? (platform->*Query)() : String());
}

int luaPlatformIsConnectedToInternet(lua_State* L) {
    QVPlatform* platform = QVPlatform::Get();
    return PushBool(L, platform && platform->IsConnectedToInternet());
}

int luaGetUserSystemLanguage(lua_State* L) {
    QVPlatform* platform = QVPlatform::Get();
    const String language = platform ? platform->GetUserSystemLanguage() : String();
    // An unknown language is reported as nil, whereas the other platform texts use an empty
    // string. A missing platform takes the same path.
    if (language.empty()) {
        lua_settop(L, 0);
        lua_pushnil(L);
        return 1;
    }
    return PushString(L, language);
}

// This and the two functions below ask the storefront adapters directly, so the answer does not
// depend on a platform object.
int luaIsRunningSteam(lua_State* L) { return PushBool(L, GetSteamAdapter().IsActive()); }
int luaIsRunningGog(lua_State* L) { return PushBool(L, GetGalaxyAdapter().IsActive()); }
int luaIsRunningRail(lua_State* L) { return PushBool(L, GetRailAdapter().IsActive()); }

// An install value of the product's key: its text, or nil when it cannot be
// read or is empty.
template <const char* Name>
int luaInstallGet(lua_State* L) {
    const String product = lua_gettop(L) >= 1 ? StringArg(L, 1) : String();
    lua_settop(L, 0);
    QVPlatform* platform = QVPlatform::Get();
    String value;
    // Reads through the same call as PlatformGlobalData_Get, with the product as the key and the
    // fixed value name, but answers nil where that function gives an empty string.
    if (platform && platform->RegistryGetString(product, String(Name), value) && !value.empty())
        lua_pushlstring(L, value.c_str(), value.size());
    else
        lua_pushnil(L);
    return 1;
}

// These names are arrays at namespace scope because a string literal cannot be a template
// argument, while the address of such an array can.
constexpr char kInstallLocation[] = "Install Location";
constexpr char kInstallLanguage[] = "Language";
constexpr char kInstallManual[] = "Manual";
constexpr char kInstallReadme[] = "Readme";
constexpr char kInstallUninstaller[] = "Uninstaller";

// Enables the resource sets of content installed locally, then assembles the
// resources again.
int luaStreamingInstallUpdateResourceSets(lua_State* L) {
    lua_settop(L, 0);
    // The sets must be enabled before the resources are assembled, or the new content would not be
    // taken into account until a later assembly. Each step is skipped if its object does not
    // exist.
    if (QVPlatform* platform = QVPlatform::Get()) platform->UpdateLocalResourceSets();
    if (ResourceFramer* framer = ResourceFramer::Get()) framer->AssembleResources(false, true);
    return 0;
}

// Bindings with code of their own. Some functions have two names: pgds and pgdg are short forms of
// the global data pair, and PlatformOpenAchievementUI is also bound under a second spelling.
// Removing either name would break scripts that use it.
constexpr AppScriptBinding kOwnBindings[] = {
    {"InstallGetPath", &luaInstallGet<kInstallLocation>},
    {"InstallGetLanguage", &luaInstallGet<kInstallLanguage>},
    {"InstallGetManual", &luaInstallGet<kInstallManual>},
    {"InstallGetReadme", &luaInstallGet<kInstallReadme>},
    {"InstallGetUninstaller", &luaInstallGet<kInstallUninstaller>},
    {"StreamingInstall_UpdateResourceSets", &luaStreamingInstallUpdateResourceSets},
    {"StartExternalPlatforms", &luaStartExternalPlatforms},
    {"PlatformUnlockAchievement", &luaPlatformUnlockAchievement},
    {"PlatformSetStat", &luaPlatformSetStat},
    {"PlatformGetStat", &luaPlatformGetStat},
    {"PlatformGetAchievements", &luaPlatformGetAchievements},
    {"PlatformResetStatsAndAchievements", &luaPlatformResetStatsAndAchievements},
    {"PlatformSetUserContext", &luaPlatformSetUserContext},
    {"PlatformOpenAchievementUI", &luaPlatformOpenAchievementUI},
    {"PlatformOpenAchivementUI", &luaPlatformOpenAchievementUI},
    {"PlatformIsConnectedToInternet", &luaPlatformIsConnectedToInternet},
    {"PlatformGetMachineID", &luaPlatformText<&QVPlatform::GetMachineID>},
    {"PlatformGetRegion", &luaPlatformText<&QVPlatform::GetRegion>},
    {"PlatformGetUserID", &luaPlatformText<&QVPlatform::GetUserID>},
    {"PlatformGetOsString", &luaPlatformText<&QVPlatform::GetOsString>},
    {"GetUserSystemLanguage", &luaGetUserSystemLanguage},
    {"IsRunningSteam", &luaIsRunningSteam},
    {"IsRunningGog", &luaIsRunningGog},
    {"IsRunningRail", &luaIsRunningRail},
    {"PlatformGlobalData_Set", &luaPlatformGlobalDataSet},
    {"pgds", &luaPlatformGlobalDataSet},
    {"PlatformGlobalData_Get", &luaPlatformGlobalDataGet},
    {"pgdg", &luaPlatformGlobalDataGet},
    {"ShowPasswordBox", &luaShowPasswordBox},
    {"IsPasswordBoxFinished", &luaIsPasswordBoxFinished},
    {"GetPasswordBoxResults", &luaGetPasswordBoxResults},
    {"ShowGenericTextBox", &luaShowGenericTextBox},
    {"IsGenericTextBoxFinished", &luaIsGenericTextBoxFinished},
    {"GetGenericTextBoxResults", &luaGetGenericTextBoxResults},
    {"PlatformOpenURL", &luaPlatformOpenURL},
    {"IsRunningFromPack", &luaIsRunningFromPack},
    {"PlatformGetDeviceType", &luaPlatformInfoText<&PlatformInfoRecord::deviceType>},
    {"PlatformGetDeviceModel", &luaPlatformInfoText<&PlatformInfoRecord::deviceModel>},
    {"PlatformGetDeviceName", &luaPlatformInfoText<&PlatformInfoRecord::deviceName>},
    {"PlatformGetBuildVersion", &luaPlatformText<&QVPlatform::GetBuildVersion>},
    {"PlatformGetGPUQuality", &luaPlatformGetGPUQuality},
    {"PlatformChunkCheckProgress", &luaPlatformChunkCheckProgress},
    {"PlatformOpenAccountPickerUI", &luaPlatformOpenAccountPickerUI},
    {"PlatformGetShowNetworkDisconnectMessage", &luaPlatformGetShowNetworkDisconnectMessage},
    {"PlatformSetShowNetworkDisconnectMessage", &luaPlatformSetShowNetworkDisconnectMessage},
    {"PlatformSupportsHLSVideo", &luaPlatformSupportsHLSVideo},
    {"PlatformLaunchProcess", &luaPlatformLaunchProcess},
    {"PlatformMountExternalUserSpace", &luaPlatformMountExternalUserSpace},
    {"PlatformRequestExternalUserResource", &luaPlatformRequestExternalUserResource},
};
// Gives the position in the joined table at which the fixed rows begin.
constexpr size_t kOwnCount = sizeof kOwnBindings / sizeof kOwnBindings[0];

// The own functions, then one per fixed row.
template <size_t... Row>
constexpr std::array<AppScriptBinding, kOwnCount + sizeof...(Row)> MakeBindings(std::index_sequence<Row...>) {
    // Built at compile time, so there is no start-up step to run before the table is used. The
    // array's size is the sum of both tables, and the two loops fill it without a gap.
    std::array<AppScriptBinding, kOwnCount + sizeof...(Row)> out{};
    for (size_t i = 0; i < kOwnCount; ++i)
        out[i] = kOwnBindings[i];
    // The pack expands to one entry per row, pairing the row's name with the instantiation for the
    // same row number, so names and answers cannot drift apart when rows are moved.
    const AppScriptBinding fixed[] = {{kFixedRows[Row].mpName, &luaFixedRow<Row>}...};
    for (size_t i = 0; i < sizeof...(Row); ++i)
        out[kOwnCount + i] = fixed[i];
    return out;
}

// The index sequence runs from 0 to kFixedRowCount - 1 and so covers each fixed row once.
constexpr auto kBindings = MakeBindings(std::make_index_sequence<kFixedRowCount>());

}  // namespace

// Hands out the joined table, which is static and needs no release. The count pointer must not be
// null.
const AppScriptBinding* GetPlatformScriptBindings(size_t* count) {
    *count = kBindings.size();
    return kBindings.data();
}

// Turns a device class into a quality from 0 to 4. The scale is not strictly rising: 56 and 58
// give 3, but 57 between them gives 2. The ranges cover every class from 1 up, so the last line
// answers for 0 and negative classes, with the middle value 2.
int32_t GetGpuQualityOfDeviceClass(int32_t deviceClass) {
    if (deviceClass >= 59) return 4;
    if (deviceClass == 58 || (deviceClass >= 53 && deviceClass <= 56)) return 3;
    if (deviceClass == 57 || (deviceClass >= 46 && deviceClass <= 52)) return 2;
    if (deviceClass >= 39 && deviceClass <= 45) return 1;
    if (deviceClass >= 1 && deviceClass <= 38) return 0;
    return 2;
}

// Accepts only a name for one folder directly below the games folder: not empty, not starting with
// '/' or '~', without a separator of either kind and without "..". The last test looks anywhere in
// the name, so "a..b" is refused too, while "Season 1" passes.
bool IsExternalUserSpaceName(const String& name) {
    const char* text = name.c_str();
    if (name.empty() || text[0] == '/' || text[0] == '~') return false;
    // The loop goes by the string's size, so a zero byte inside the name is found. The mount
    // function joins the name as a C string, which would end at that byte and name a different
    // folder from the one checked.
    for (size_t i = 0; i < name.size(); ++i)
        if (text[i] == '/' || text[i] == '\\' || text[i] == '\0') return false;
    return name.view().find("..") == std::string_view::npos;
}
