// Storefront dispatch: the platform's storefront operations forwarded to the
// Steam, GOG Galaxy and Rail adapters by their fixed rules, the frame's
// storefront step and the achievement table pushed to scripts.
#include "gameengine/app/shell/storefront/storefront.h"

#include <lua.h>

#include "gameengine/app/shell/platform/platformpc.h"
#include "gameengine/app/shell/storefront/storefrontrows.h"
#include "gameengine/meta/system/containers/dcarray.h"
#include "gameengine/script/runtime/scriptmanager.h"

namespace {

StorefrontAdapter* const kAdapters[] = {&GetSteamAdapter(), &GetGalaxyAdapter(), &GetRailAdapter()};

StorefrontAdapter* FirstActive() {
    for (StorefrontAdapter* adapter : kAdapters)
        if (adapter->IsActive()) return adapter;
    return nullptr;
}

// Every adapter hears the call; the result tells whether any accepted it.
template <class Call>
bool ForwardToAll(Call call) {
    bool accepted = false;
    for (StorefrontAdapter* adapter : kAdapters)
        accepted |= call(*adapter);
    return accepted;
}

}  // namespace

void PushStorefrontAchievements(lua_State* L, const std::vector<StorefrontAchievementRow>& rows) {
    if (!L || !lua_checkstack(L, 4)) return;
    lua_createtable(L, 0, int(rows.size()));
    for (const StorefrontAchievementRow& row : rows) {
        lua_pushstring(L, row.mKey.c_str());
        lua_createtable(L, 0, 2);
        lua_pushstring(L, row.mId.c_str());
        lua_setfield(L, -2, "id");
        lua_pushboolean(L, row.mbAchieved);
        lua_setfield(L, -2, "achieved");
        lua_settable(L, -3);
    }
}

void UpdateStorefronts() {
    UpdateSteam();
    UpdateGalaxy();
    UpdateRail();
}

bool Platform_PC::UnlockAchievement(const String& name) {
    return ForwardToAll([&](StorefrontAdapter& a) { return a.Unlock(name); });
}

bool Platform_PC::SetStatInt(const String& name, int32_t value) {
    return ForwardToAll([&](StorefrontAdapter& a) { return a.SetStatInt(name, value); });
}

bool Platform_PC::SetStatFloat(const String& name, float value) {
    return ForwardToAll([&](StorefrontAdapter& a) { return a.SetStatFloat(name, value); });
}

bool Platform_PC::GetStatInt(const String& name, int32_t& out) {
    StorefrontAdapter* adapter = FirstActive();
    return adapter && adapter->GetStatInt(name, out);
}

bool Platform_PC::GetStatFloat(const String& name, float& out) {
    StorefrontAdapter* adapter = FirstActive();
    return adapter && adapter->GetStatFloat(name, out);
}

void Platform_PC::ResetStatsAndAchievements(bool includeAchievements) {
    for (StorefrontAdapter* adapter : kAdapters)
        adapter->Reset(includeAchievements);
}

// The table goes to the stack of the state that asked (a script thread has a
// stack of its own); the engine's main state when none is named.
void Platform_PC::GetAchievements(lua_State*& caller, const DCArray<String>* names) {
    if (names)
        for (int32_t i = 0; i < names->GetSize(); ++i)
            for (StorefrontAdapter* adapter : kAdapters)
                adapter->Register((*names)[i]);
    lua_State* L = caller ? caller : ScriptManager::GetState();
    if (StorefrontAdapter* adapter = FirstActive())
        adapter->PushAchievements(L);
    else if (L && lua_checkstack(L, 1))
        lua_pushnil(L);
    caller = nullptr;
}

// Every adapter hears it, in order: Steam, GOG Galaxy, then Rail (which
// keeps no rich presence).
void Platform_PC::SetRichPresence(const String& key, const String& value) {
    for (StorefrontAdapter* adapter : kAdapters)
        adapter->SetRichPresence(key, value);
}

void Platform_PC::OpenAchievementUI() { OpenSteamAchievementUI(); }

String Platform_PC::GetUserID() {
    if (GetSteamAdapter().IsActive())
        return String(static_cast<unsigned long long>(GetSteamAdapter().GetUserID()));
    if (GetGalaxyAdapter().IsActive())
        return String(static_cast<unsigned long long>(GetGalaxyAdapter().GetUserID()));
    return String();
}

String Platform_PC::GetPlatformName() {
    String name("PC");
    if (GetSteamAdapter().IsActive()) name += "-steam";
    if (GetGalaxyAdapter().IsActive()) name += "-galaxy";
    return name;
}

bool Platform_PC::OpenStorefrontPage(const String& url) {
    for (StorefrontAdapter* adapter : kAdapters)
        if (adapter->OpenURL(url)) return true;
    return false;
}

void Platform_PC::StartStorefronts() {
    CreateSteamHolder();
    CreateGalaxyHolder();
    CreateRailHolder();
}

void Platform_PC::ShutdownStorefronts() {
    ShutdownSteam();
    ShutdownGalaxy();
    ShutdownRail();
}
