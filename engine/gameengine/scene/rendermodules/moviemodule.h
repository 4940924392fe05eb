// The movie agent module: "module_hls.prop", the global list of movie
// players, and the set-up giving each movie agent a movie render object
// with a player of its own (made through the factory the render area
// registers).
#pragma once

#include <cstdint>

#include "gameengine/app/graphics/hlsplayer.h"
#include "gameengine/core/text/symbol.h"
#include "gameengine/meta/system/handles/metahandle.h"

class Agent;
class MetaClassDescription;
class PropertySet;
class ResourceConcreteLocation;

struct MoviePlayerHolder {
    MoviePlayerHolder* mpPrev = nullptr;
    MoviePlayerHolder* mpNext = nullptr;
    HLSPlayer_MediaEngine mPlayer;
    int32_t mPaused = 0;      // the paused key's state
    int32_t mPauseCount = 0;  // pauses from the shell (window, suspension)
};

namespace MovieModule {

constexpr const char* kModuleFile = "module_hls.prop";
// The keys exist only as these values, in the default file's order.
constexpr Symbol kSourceKey = Symbol(0x71849165a7febd5dull);
constexpr Symbol kScaleXKey = Symbol(0x27a3026eb33ad3c0ull);
constexpr Symbol kScaleYKey = Symbol(0xcbc95316a497a878ull);
constexpr Symbol kPausedKey = Symbol(0x09eb283d7925d9d8ull);
constexpr Symbol kVolumeKey = Symbol(0x6ffdee0ffb746b30ull);
constexpr Symbol kStallLimitKey = Symbol(0x55932b2532cbd67dull);

// What the render area registers for `RenderObject_HLSMovie`: its type
// description and a new object for the agent that drives the holder's
// player (and destroys the holder with itself). Until then no movie object
// and no player is made.
struct ObjectFactory {
    MetaClassDescription* (*mpGetType)() = nullptr;
    void* (*mpCreate)(Agent* agent, MoviePlayerHolder* holder) = nullptr;
};
void SetObjectFactory(const ObjectFactory& factory);

void WriteDefaultPropFile(ResourceConcreteLocation* location);
void SetupAgent(Agent* agent, const Handle<PropertySet>& moduleFile);

// The global list of movie players.
MoviePlayerHolder* CreatePlayerHolder();
void DestroyPlayerHolder(MoviePlayerHolder* holder);
// Test double's entry: the engine never calls this; tests read the players through it.
int32_t GetPlayerCount();
// Test double's entry: the engine never calls this; tests read the players through it.
MoviePlayerHolder* GetFirstPlayer();
// One more pause of every player (paused at 1), or one less (resumed at 0,
// unless its paused key holds it).
void PauseAll(bool pause);
void UnloadLibrary();

// The set-up routine, the default-file writer and the shell's movie pause.
void Install();

}  // namespace MovieModule
