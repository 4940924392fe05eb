// Storefront adapters: the Steam, GOG Galaxy and Rail adapters over the
// storefront layer's clients (platform/storefront), each with its holder, its
// one start attempt, its achievement manager and its per-frame step, and the
// operations the platform forwards to them.
#pragma once

#include <cstdint>

#include "gameengine/core/base/string.h"

struct lua_State;

// An adapter as the platform's storefront operations reach it. Every
// operation reports false (or does nothing) while its adapter is inactive or
// its data has not arrived.
class StorefrontAdapter {
public:
    virtual bool IsActive() const = 0;
    virtual bool Unlock(const String& name) = 0;
    virtual bool SetStatInt(const String& name, int32_t value) = 0;
    virtual bool SetStatFloat(const String& name, float value) = 0;
    virtual bool GetStatInt(const String& name, int32_t& out) = 0;
    virtual bool GetStatFloat(const String& name, float& out) = 0;
    virtual void Reset(bool includeAchievements) = 0;
    virtual void SetRichPresence(const String& key, const String& value) = 0;
    // The client's overlay or browser opens the page; false when it cannot.
    virtual bool OpenURL(const String& url) = 0;
    // Makes the achievement known to the adapter's manager.
    virtual void Register(const String& name) = 0;
    // The achievement table: an empty table until the data arrived.
    virtual void PushAchievements(lua_State* L) = 0;
    // The game language the client names; empty when it names none.
    virtual String GetGameLanguage() = 0;
    // The signed-in user's id; 0 without one.
    virtual uint64_t GetUserID() = 0;

protected:
    ~StorefrontAdapter() = default;
};

StorefrontAdapter& GetSteamAdapter();
StorefrontAdapter& GetGalaxyAdapter();
StorefrontAdapter& GetRailAdapter();

// Holders are made on request and allow the start attempt; each update makes
// that one attempt on its first call with the holder, then pumps the client
// and sends pending stores while active. Shutdown destroys the manager,
// releases the client and the holder.
void CreateSteamHolder();
void UpdateSteam();
void ShutdownSteam();
void OpenSteamAchievementUI();
void CreateGalaxyHolder();
void UpdateGalaxy();
void ShutdownGalaxy();
void CreateRailHolder();
void UpdateRail();
void ShutdownRail();

// The engine frame's storefront step: Steam, GOG Galaxy, then Rail.
void UpdateStorefronts();

// The GOG Galaxy client's two identifiers: from "platform.prop" by default;
// tests hand in their own (null restores the file).
using GalaxyIdentifierSource = void (*)(String* clientId, String* clientSecret);
// Test double's entry: the engine never calls this; tests inject their own client identifiers.
void SetGalaxyIdentifierSource(GalaxyIdentifierSource source);
