// The platform's script functions for its host services: the storefronts'
// achievements, statistics and rich presence, their start-up and which of
// them run, the connectivity flag, the machine identifier, the region, the
// user, the operating system and the user's language.
#include <lua.h>

#include <cstdio>

#include "gameengine/app/luaplatform.h"
#include "gameengine/app/qvplatform.h"
#include "gameengine/app/storefront.h"
#include "gameengine/core/debuglog.h"
#include "gameengine/meta/dcarray.h"
#include "gameengine/script/resourceframer.h"

namespace {

// Binds script functions to the platform object, the storefront adapters and the resource framer.
// A typical function copies its arguments out of the Lua stack, clears the stack, makes the call
// and returns just what it pushed afterwards. The platform may be null, in which case actions are
// skipped and queries give nil, false or an empty string. StringArg accepts strings and numbers
// and turns everything else, including a missing argument, into an empty string. The table at the
// end pairs each function with its script name and is handed out by GetPlatformScriptBindings.
String StringArg(lua_State* L, int index) {
    size_t length = 0;
    const char* text = lua_type(L, index) == LUA_TSTRING || lua_type(L, index) == LUA_TNUMBER
                           ? lua_tolstring(L, index, &length)
                           : nullptr;
    return text ? String(text, length) : String();
}

int PushString(lua_State* L, const String& text) {
    // Clearing first is fine here because the text is a String and not memory that Lua owns. A
    // string taken straight from the stack could be collected once it was removed.
    lua_settop(L, 0);
    lua_pushlstring(L, text.c_str(), text.size());
    return 1;
}

int PushBool(lua_State* L, bool value) {
    lua_settop(L, 0);
    lua_pushboolean(L, value);
    return 1;
}

// Leaves the stack empty as well as returning no results, so callers must be done with any text
// pointer that Lua still owns.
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

int luaPlatformUnlockAchievement(lua_State* L) {
    // The id is copied before the stack is cleared, so it stays valid for both the call and the
    // log line.
    const String id = StringArg(L, 1);
    lua_settop(L, 0);
    if (QVPlatform* platform = QVPlatform::Get()) platform->UnlockAchievement(id);
    DebugLogf(eDebugLog_Debug, "Achievement unlocked: %s\n", id.c_str());
    return 0;
}

int luaPlatformSetStat(lua_State* L) {
    const String name = StringArg(L, 1);
    const bool isInt = IsIntKind(L, 3);
    QVPlatform* platform = QVPlatform::Get();
    // The value's own Lua type picks the branch. A value that is neither number nor string, such
    // as nil or a boolean, sets nothing.
    if (platform && lua_type(L, 2) == LUA_TNUMBER) {
        // For an integer statistic the fraction is cut off toward zero: 3.9 is stored as 3 and
        // -3.9 as -3.
        const double value = lua_tonumberx(L, 2, nullptr);
        if (isInt)
            platform->SetStatInt(name, int32_t(value));
        else
            platform->SetStatFloat(name, float(value));
    } else if (platform && lua_type(L, 2) == LUA_TSTRING) {
        // Points into Lua's own string, which stays valid because the stack is not cleared until
        // NoResult at the end.
        const char* text = lua_tostring(L, 2);
        if (isInt) {
            int value = 0;
            // "%i" reads the base from the prefix, so "0x10" gives 16 and "010" gives 8. Trailing
            // text is ignored, and text with no leading number stores 0.
            if (std::sscanf(text, "%i", &value) != 1) value = 0;
            platform->SetStatInt(name, value);
        } else {
            float value = 0.0f;
            if (std::sscanf(text, "%f", &value) != 1) value = 0.0f;
            platform->SetStatFloat(name, value);
        }
    }
    return NoResult(L);
}

int luaPlatformGetStat(lua_State* L) {
    const String name = StringArg(L, 1);
    // Read before the stack is cleared, since IsIntKind looks at the stack's height as well as the
    // argument.
    const bool isInt = IsIntKind(L, 2);
    lua_settop(L, 0);
    QVPlatform* platform = QVPlatform::Get();
    int32_t intValue = 0;
    float floatValue = 0.0f;
    // Only the requested kind is tried, with no fallback from integer to float. A statistic that
    // cannot be read gives nil, which a script can tell apart from a stored 0.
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
    const bool haveNames = lua_type(L, 1) == LUA_TTABLE;
    if (haveNames) {
        for (int i = 1;; ++i) {
            lua_rawgeti(L, 1, i);
            // The list ends at the first nil, so entries after a gap are not seen. The nil left
            // behind is removed by the lua_settop below.
            if (lua_isnil(L, -1)) break;
            // Converting a number to text changes the stack slot, but rawgeti pushed a copy, so
            // the script's table keeps its number.
            names.PushBack(StringArg(L, -1));
            lua_pop(L, 1);
        }
    }
    // The stack has to be empty before the platform call, because everything on it afterwards is
    // returned to the script.
    lua_settop(L, 0);
    QVPlatform* platform = QVPlatform::Get();
    if (!platform) {
        lua_pushnil(L);
        return 1;
    }
    lua_State* caller = L;
    // Without a table the platform gets null, which is distinct from the empty list that an empty
    // table produces.
    platform->GetAchievements(caller, haveNames ? &names : nullptr);
    return lua_gettop(L);
}

int luaPlatformResetStatsAndAchievements(lua_State* L) {
    // Lua truth applies: a missing argument, nil or false keeps achievements out, while any other
    // value, even 0, includes them.
    const bool includeAchievements = lua_toboolean(L, 1) != 0;
    if (QVPlatform* platform = QVPlatform::Get()) platform->ResetStatsAndAchievements(includeAchievements);
    return NoResult(L);
}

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

// One instantiation per text query, with the member function fixed at compile time so that each
// fits the plain function pointer in the table. With no platform the script gets an empty string,
// not nil.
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
    // Unlike the other text queries, an unknown language is reported as nil, so a script can test
    // for it directly.
    if (language.empty()) {
        lua_settop(L, 0);
        lua_pushnil(L);
        return 1;
    }
    return PushString(L, language);
}

// These three ask the storefront adapters directly, so their answers do not depend on a platform
// object existing.
int luaIsRunningSteam(lua_State* L) { return PushBool(L, GetSteamAdapter().IsActive()); }
int luaIsRunningGog(lua_State* L) { return PushBool(L, GetGalaxyAdapter().IsActive()); }
int luaIsRunningRail(lua_State* L) { return PushBool(L, GetRailAdapter().IsActive()); }

// An install value of the product's key: its text, or nil when it cannot be
// read or is empty.
template <const char* Name>
int luaInstallGet(lua_State* L) {
    // Copied before the stack is cleared; without an argument the product is an empty string.
    const String product = lua_gettop(L) >= 1 ? StringArg(L, 1) : String();
    lua_settop(L, 0);
    QVPlatform* platform = QVPlatform::Get();
    String value;
    if (platform && platform->RegistryGetString(product, String(Name), value) && !value.empty())
        lua_pushlstring(L, value.c_str(), value.size());
    else
        lua_pushnil(L);
    return 1;
}

// Named arrays because a string literal cannot be a template argument; each one selects the value
// that its luaInstallGet instantiation reads.
constexpr char kInstallLocation[] = "Install Location";
constexpr char kInstallLanguage[] = "Language";
constexpr char kInstallManual[] = "Manual";
constexpr char kInstallReadme[] = "Readme";
constexpr char kInstallUninstaller[] = "Uninstaller";

// Enables the resource sets of content installed locally, then assembles the
// resources again.
int luaStreamingInstallUpdateResourceSets(lua_State* L) {
    lua_settop(L, 0);
    // The sets have to be updated before the framer assembles, or newly installed content would
    // miss this pass. The two steps are guarded separately, so assembly runs even without a
    // platform.
    if (QVPlatform* platform = QVPlatform::Get()) platform->UpdateLocalResourceSets();
    if (ResourceFramer* framer = ResourceFramer::Get()) framer->AssembleResources(false, true);
    return 0;
}

// These names are what scripts call, so renaming one breaks its callers. Two spellings of the
// achievement UI entry lead to the same function, and both must stay for scripts that use either.
constexpr AppScriptBinding kBindings[] = {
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
};

}  // namespace

// The table has no end marker, so callers must rely on the count. It has static storage, so the
// pointer stays valid, and `count` must not be null.
const AppScriptBinding* GetPlatformScriptBindings(size_t* count) {
    *count = sizeof kBindings / sizeof kBindings[0];
    return kBindings;
}
