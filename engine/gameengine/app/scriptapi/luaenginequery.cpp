// The engine query script functions: per-user registry values, where an
// application is installed, whole text files, the executable and its sync
// folder; the build and platform answers; the game name, project and
// region, the preferences and the build-version labels; the memory figures,
// the object cache's reclaiming and its parameters, and the debug, console
// and analytics switches, which do nothing in this engine.
//
// Paths and registry key names come from the script and are used as given:
// reading and writing them is what these functions are for. No function
// raises a script error; a missing value, file or application answers 0,
// the empty string or nil.
#include <lua.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "gameengine/app/base/applog.h"
#include "gameengine/app/shell/gameengine.h"
#include "gameengine/app/shell/platform/languageregion.h"
#include "gameengine/app/scriptapi/luaanswer.h"
#include "gameengine/app/scriptapi/luaplatform.h"
#include "gameengine/app/shell/platform/qvplatform.h"
#include "gameengine/core/base/memory.h"
#include "gameengine/core/diag/rendermemory.h"
#include "gameengine/core/handles/resourceaddress.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/resource/tree/objcachemgr.h"
#include "gameengine/resource/tree/resourcelocation.h"
#include "gameengine/resource/tree/resourcepatchset.h"
#include "gameengine/script/runtime/functions/scriptcall.h"
#include "gameengine/stream/datastream.h"
#include "gameengine/stream/resourcestreams.h"
#include "platform/os/system.h"

namespace {

constexpr size_t kInstallPathBytes = 1024;
constexpr const char* kUsageKey = "Usage Session Execution Time";
bool gPermitsManualSaves = true;

int Nothing(lua_State* L) {
    lua_settop(L, 0);
    return 0;
}

int KeepArguments(lua_State* L) { return lua_gettop(L); }

int PushNumber(lua_State* L, double value) {
    lua_settop(L, 0);
    lua_pushnumber(L, value);
    return 1;
}

int PushString(lua_State* L, const char* text) {
    lua_settop(L, 0);
    lua_pushstring(L, text ? text : "");
    return 1;
}

String StringArg(lua_State* L, int index) {
    size_t length = 0;
    const char* text = lua_type(L, index) == LUA_TSTRING || lua_type(L, index) == LUA_TNUMBER
                           ? lua_tolstring(L, index, &length)
                           : nullptr;
    return text ? String(text, length) : String();
}

double NumberArg(lua_State* L, int index) { return lua_tonumberx(L, index, nullptr); }

// ---- registry, install path and files ----------------------------------------

// The part of the executable path after its last '/', '\' or '!'.
String ExecutableFileName() {
    const char* path = GameEngine::GetExecutablePath();
    const std::string text = path ? path : "";
    const size_t cut = text.find_last_of("/\\!");
    return String(cut == std::string::npos ? text.c_str() : text.c_str() + cut + 1);
}

int luaGetExecutable(lua_State* L) { return PushString(L, GameEngine::GetExecutablePath()); }

bool IsExecutableFile(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
}

// The first PATH entry holding the name as an executable file; its folder
// with a trailing "/", or empty (also for a path found without a folder).
std::string FindInstallFolder(const std::string& name) {
    const char* path = std::getenv("PATH");
    if (name.empty() || !path) return std::string();
    const std::string entries = path;
    // Scripts name Windows executables: the name is also tried without ".exe" (or with it).
    const bool exe = name.size() > 4 && name.compare(name.size() - 4, 4, ".exe") == 0;
    for (const std::string& candidate : {name, exe ? name.substr(0, name.size() - 4) : name + ".exe"}) {
        size_t start = 0;
        while (start <= entries.size()) {
            size_t end = entries.find(':', start);
            if (end == std::string::npos) end = entries.size();
            const std::string folder = entries.substr(start, end - start);
            start = end + 1;
            // An empty entry is the current folder: the path found is the bare name.
            const std::string found = folder.empty() ? candidate : folder + "/" + candidate;
            if (found.size() >= kInstallPathBytes || !IsExecutableFile(found)) continue;
            const size_t cut = found.find_last_of('/');
            return cut == std::string::npos ? std::string() : found.substr(0, cut + 1);
        }
    }
    return std::string();
}

int luaGetInstallPath(lua_State* L) {
    const String name = StringArg(L, 1);
    const std::string folder = FindInstallFolder(std::string(name.c_str()));
    lua_settop(L, 0);
    if (folder.empty())
        lua_pushnil(L);
    else
        lua_pushstring(L, folder.c_str());
    return 1;
}

int luaGetSynchFSLocation(lua_State* L) {
    QVPlatform* platform = QVPlatform::Get();
    String folder = platform ? platform->GetSaveGameFolder(ExecutableFileName()) : String();
    folder += "SyncFs/";
    return PushString(L, folder.c_str());
}

// The whole resource as text; empty when it is missing, does not open or is empty.
String ReadTextResource(const String& path) {
    ResourceAddress address(path);
    if (address.NeedsResolve()) address = address.Resolve();
    if (address.IsEmpty()) return String();
    Ptr<ResourceConcreteLocation> location = ResourceConcreteLocation::FindByAddress(address.GetLocationAddress());
    if (!location) return String();
    Ptr<DataStream> stream = location->OpenStream(address.GetName(), kResourceStreamRead, 0);
    if (!stream) return String();
    const uint64_t size = stream->GetSize();
    if (size == 0) return String();
    if (size >= UINT32_MAX) {
        AppLog("GetTextFileContents: \"%s\" is too large to read as text", path.c_str());
        return String();
    }
    std::vector<uint8_t> buffer(size_t(size) + 1, 0);
    DataStreamOp op;
    op.mpBuffer = buffer.data();
    op.mSize = uint32_t(size);
    if (!stream->Read(op)) {
        AppLog("GetTextFileContents: \"%s\" does not read", path.c_str());
        return String();
    }
    // The text ends at the first zero byte.
    return String(reinterpret_cast<const char*>(buffer.data()));
}

int luaGetTextFileContents(lua_State* L) {
    const String path = StringArg(L, 1);
    const bool keepLineEnds = lua_gettop(L) >= 2 && lua_toboolean(L, 2) != 0;
    String text = ReadTextResource(path);
    if (!keepLineEnds) text.TrimTrailingNewlines();
    return PushString(L, text.c_str());
}

// "true", "false", digits with '-' and '.' as a number (with a '.' read as a
// fraction, otherwise as an integer up to where the C conversion stops),
// any other text as itself, nothing as 0.
void PushRegistryText(lua_State* L, const std::string& text) {
    if (text.empty()) {
        lua_pushinteger(L, 0);
        return;
    }
    if (text == "true" || text == "false") {
        lua_pushboolean(L, text == "true");
        return;
    }
    bool numeric = true, fraction = false;
    for (char c : text) {
        if (c == '.') fraction = true;
        if ((c < '0' || c > '9') && c != '-' && c != '.') numeric = false;
    }
    if (!numeric)
        lua_pushlstring(L, text.data(), text.size());
    else if (fraction)
        lua_pushnumber(L, std::strtod(text.c_str(), nullptr));
    else
        lua_pushinteger(L, std::atoi(text.c_str()));
}

int luaRegistryGetValue(lua_State* L) {
    const String key = StringArg(L, 1), name = StringArg(L, 2);
    String value;
    QVPlatform* platform = QVPlatform::Get();
    if (!platform || !platform->RegistryGetString(key, name, value)) value = String();
    lua_settop(L, 0);
    PushRegistryText(L, std::string(value.c_str()));
    return 1;
}

int luaRegistrySetValue(lua_State* L) {
    const String key = StringArg(L, 1), name = StringArg(L, 2);
    String value;
    switch (lua_type(L, 3)) {
        case LUA_TBOOLEAN:
            value = lua_toboolean(L, 3) ? "true" : "false";
            break;
        case LUA_TNUMBER:
        case LUA_TSTRING:
            value = StringArg(L, 3);
            break;
        default:
            AppLog("RegistrySetValue: the value of %s is not a string, number or boolean", name.c_str());
            return Nothing(L);
    }
    QVPlatform* platform = QVPlatform::Get();
    // The platform refuses a value over its limit and writes nothing.
    if (!platform || !platform->RegistrySetString(key, name, value))
        AppLog("RegistrySetValue: %s was not written", name.c_str());
    return Nothing(L);
}

// ---- build and platform ---------------------------------------------------------

int luaIsRunningFromCommandLine(lua_State* L) { return AppPushBoolean(L, GameEngine::HasCommandLine()); }

// The size of the executable file; 0 when it does not open.
int luaToolModeGet(lua_State* L) {
    const char* path = GameEngine::GetExecutablePath();
    long size = 0;
    if (FILE* file = path && *path ? std::fopen(path, "rb") : nullptr) {
        if (std::fseek(file, 0, SEEK_END) == 0) size = std::ftell(file);
        std::fclose(file);
    }
    lua_settop(L, 0);
    lua_pushinteger(L, size < 0 ? 0 : lua_Integer(size));
    return 1;
}

// ---- project, game, region, preferences and version labels -------------------------

int luaAddBuildVersionInfo(lua_State* L) {
    std::string label = StringArg(L, 1).c_str();
    static constexpr const char kUnset[] = "episode_number not specified";
    for (size_t at = label.find(kUnset); at != std::string::npos; at = label.find(kUnset, at + 4))
        label.replace(at, sizeof kUnset - 1, "101*");
    GameEngine::AddBuildVersionInfo(label.c_str());
    return Nothing(L);
}

int luaGetBuildVersionInfo(lua_State* L) {
    lua_settop(L, 0);
    const int32_t count = GameEngine::GetBuildVersionInfoCount();
    lua_createtable(L, count, 0);
    for (int32_t i = 0; i < count; ++i) {
        lua_pushstring(L, GameEngine::GetBuildVersionInfo(i));
        lua_rawseti(L, -2, i + 1);
    }
    return 1;
}

int luaGameGetName(lua_State* L) { return PushString(L, GameEngine::GetGameName()); }

int luaGameSetName(lua_State* L) {
    GameEngine::SetGameName(StringArg(L, 1).c_str());
    return Nothing(L);
}

int luaGameSetPermitsManualSaves(lua_State* L) {
    gPermitsManualSaves = lua_toboolean(L, 1) != 0;
    return Nothing(L);
}

int luaGetDateTimeWii(lua_State* L) { return PushString(L, ""); }

int luaGetPreferences(lua_State* L) {
    lua_settop(L, 0);
    if (ScriptPushHandle(L, GameEngine::GetPreferences()) == 0) lua_pushnil(L);
    return 1;
}

// The last folder name of a path: the part before its last separator ('\'
// when it has one, else '/'), from after the separator before that.
String LastFolderName(const std::string& path) {
    const char separator = path.find('\\') != std::string::npos ? '\\' : '/';
    const size_t last = path.rfind(separator);
    if (last == std::string::npos) return String(path.c_str());
    const std::string head = path.substr(0, last);
    const size_t previous = head.rfind(separator);
    return String(previous == std::string::npos ? head.c_str() : head.c_str() + previous + 1);
}

int luaGetSubProjectExists(lua_State* L) {
    const String name = LastFolderName(std::string(StringArg(L, 1).c_str()));
    return AppPushBoolean(L, !name.empty() && ResourcePatchSet::Find(Symbol(name)) != nullptr);
}

int luaUpdateUsagePrefs(lua_State* L) {
    Handle<PropertySet> prefs = GameEngine::GetPreferences();
    if (PropertySet* set = prefs.GetObject()) set->SetKeyValue<float>(Symbol(kUsageKey), GameEngine::GetTotalTime());
    return lua_gettop(L);
}

int luaRegionGetGeo(lua_State* L) {
    lua_settop(L, 0);
    lua_pushinteger(L, GeoIdOfTerritory(os::GetUserTerritory(), true));
    return 1;
}

int luaRegionGetLocale(lua_State* L) {
    lua_settop(L, 0);
    lua_pushinteger(L, GeoIdOfTerritory(os::GetUserTerritory(), false));
    return 1;
}

// ---- memory, reclaiming and debug -------------------------------------------------------

int luaGetHeapAllocated(lua_State* L) {
    const RenderMemoryFigures device = RenderMemory::GetMemoryStats();
    double bytes = double(Memory::GetAllocatedBytes());
    // Without dedicated memory the device's bytes live in the heap's memory.
    if (device.mBudget == 0) bytes += double(device.mUsed);
    return PushNumber(L, bytes);
}

int luaGetHeapSizeMB(lua_State* L) { return PushNumber(L, double(float(double(Memory::GetBudget()) / 1048576.0))); }

int luaGetVramAllocated(lua_State* L) {
    const RenderMemoryFigures device = RenderMemory::GetMemoryStats();
    return PushNumber(L, device.mBudget ? double(device.mUsed) : 0.0);
}

int luaGetVramSize(lua_State* L) { return PushNumber(L, double(RenderMemory::GetMemoryStats().mBudget)); }

// Megabytes as bytes, in 64 bits; 0 for a count of 0 or less.
uint64_t MegabytesArg(lua_State* L) {
    const lua_Integer megabytes = lua_tointegerx(L, 1, nullptr);
    return megabytes > 0 ? uint64_t(megabytes) * 1048576u : 0;
}

int luaMemoryReclaimHeap(lua_State* L) {
    const uint64_t bytes = MegabytesArg(L);
    if (ObjCacheMgr* cache = ObjCacheMgr::Get(); cache && bytes) cache->ReclaimHeap(bytes, true);
    return Nothing(L);
}

int luaMemoryReclaimVram(lua_State* L) {
    const uint64_t bytes = MegabytesArg(L);
    if (ObjCacheMgr* cache = ObjCacheMgr::Get(); cache && bytes) cache->ReclaimVram(bytes, true);
    return Nothing(L);
}

int luaMemorySetIncrementalParams(lua_State* L) {
    // An absent argument reads as 0, which sets that parameter's default.
    ObjCacheMgr::SetIncrementalParams(float(NumberArg(L, 1)), int32_t(lua_tointegerx(L, 2, nullptr)),
                                      int32_t(lua_tointegerx(L, 3, nullptr)), float(NumberArg(L, 4)),
                                      float(NumberArg(L, 5)), float(NumberArg(L, 6)));
    return Nothing(L);
}

int luaMemorySetReclaimParams(lua_State* L) {
    ObjCacheMgr::SetReclaimParams(float(NumberArg(L, 1)), float(NumberArg(L, 2)), float(NumberArg(L, 3)),
                                  float(NumberArg(L, 4)));
    return Nothing(L);
}

int luaReclaimOld(lua_State* L) {
    const int32_t limit = lua_gettop(L) >= 1 ? int32_t(lua_tointegerx(L, 1, nullptr)) : 0;
    const bool flag = lua_gettop(L) < 2 || lua_toboolean(L, 2) != 0;
    if (ObjCacheMgr* cache = ObjCacheMgr::Get()) cache->FlushUnusedObjects(limit, flag);
    return Nothing(L);
}

constexpr AppScriptBinding kBindings[] = {
    {"GetExecutable", &luaGetExecutable},
    {"GetInstallPath", &luaGetInstallPath},
    {"GetSynchFSLocation", &luaGetSynchFSLocation},
    {"GetTextFileContents", &luaGetTextFileContents},
    {"RegistryGetValue", &luaRegistryGetValue},
    {"RegistryKeyExists", &AppAnswerBoolean<false>},
    {"RegistrySetValue", &luaRegistrySetValue},

    {"IsEngineAndroid", &AppAnswerBoolean<false>},
    {"IsEngineAndroidTV", &AppAnswerBoolean<false>},
    {"IsEngineIPhone", &AppAnswerBoolean<false>},
    // The shared scripts take their desktop branches on these answers.
    {"IsEngineLinux", &AppAnswerBoolean<false>},
    {"IsEngineMac", &AppAnswerBoolean<false>},
    {"IsEngineNX", &AppAnswerBoolean<false>},
    {"IsEnginePC", &AppAnswerBoolean<true>},
    {"IsEnginePS3", &AppAnswerBoolean<false>},
    {"IsEnginePS4", &AppAnswerBoolean<false>},
    {"IsEngineVita", &AppAnswerBoolean<false>},
    {"IsEngineWii", &AppAnswerBoolean<false>},
    {"IsEngineWiiU", &AppAnswerBoolean<false>},
    {"IsEngineWin10", &AppAnswerBoolean<false>},
    {"IsEngineXBOne", &AppAnswerBoolean<false>},
    {"IsEngineXbox360", &AppAnswerBoolean<false>},
    {"IsRunningFromCommandLine", &luaIsRunningFromCommandLine},
    {"IsRunningFromMaya", &AppAnswerBoolean<false>},
    {"IsSafeMode", &AppAnswerBoolean<false>},
    {"IsShipping", &AppAnswerBoolean<true>},
    {"IsToolBuild", &AppAnswerBoolean<false>},
    {"IsToolBuildRaw", &AppAnswerBoolean<false>},
    {"ResetSourceSafe", &KeepArguments},
    {"SetSourceSafeNoToAll", &KeepArguments},
    {"ToolModeGet", &luaToolModeGet},
    {"ToolModeSet", &Nothing},

    {"GameEngine_AddBuildVersionInfo", &luaAddBuildVersionInfo},
    {"GameEngine_GetBuildVersionInfo", &luaGetBuildVersionInfo},
    {"GameGetName", &luaGameGetName},
    {"GameSetName", &luaGameSetName},
    {"GameSetPermitsManualSaves", &luaGameSetPermitsManualSaves},
    {"GetDateTimeWii", &luaGetDateTimeWii},
    {"GetPreferences", &luaGetPreferences},
    {"GetSubProjectExists", &luaGetSubProjectExists},
    {"RegionGetGeo", &luaRegionGetGeo},
    {"RegionGetLocale", &luaRegionGetLocale},
    {"SetSubProject", &Nothing},
    {"UpdateUsagePrefs", &luaUpdateUsagePrefs},

    {"Analytics_RecordEvent", &Nothing},
    {"ConsoleSetChannel", &Nothing},
    {"ConsoleSetVerbosity", &Nothing},
    {"CriticalError", &Nothing},
    {"DbgSetAssertLevel", &Nothing},
    {"DbgSetFakeSlowIOFactors", &Nothing},
    {"DbgStat", &Nothing},
    {"DbgTracePropChanges", &Nothing},
    {"GetHeapAllocated", &luaGetHeapAllocated},
    {"GetHeapSizeMB", &luaGetHeapSizeMB},
    {"GetVramAllocated", &luaGetVramAllocated},
    {"GetVramSize", &luaGetVramSize},
    {"MemoryReclaimHeap", &luaMemoryReclaimHeap},
    {"MemoryReclaimVram", &luaMemoryReclaimVram},
    {"MemorySetIncrementalParams", &luaMemorySetIncrementalParams},
    {"MemorySetReclaimParams", &luaMemorySetReclaimParams},
    {"ReclaimOld", &luaReclaimOld},
    {"SetBlockedAssetLogging", &Nothing},
    {"SetOverlayVerbosity", &Nothing},
};

}  // namespace

const AppScriptBinding* GetEngineQueryScriptBindings(size_t* count) {
    *count = std::size(kBindings);
    return kBindings;
}
