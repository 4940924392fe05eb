// The movie agent module: its default file, the player list and the
// per-agent set-up.
#include "gameengine/scene/rendermodules/moviemodule.h"

#include "gameengine/app/tools/defaultmodulefiles.h"
#include "gameengine/app/services/engineservices.h"
#include "gameengine/meta/system/description/metaclassdescription.h"
#include "gameengine/meta/hosted/node.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/scene/world/agents/agent.h"
#include "gameengine/scene/world/agents/agentmodules.h"

namespace MovieModule {

namespace {

// Keeps the global doubly linked list of movie players and gives each agent that inherits the
// movie module a movie object with its own player. SetupAgent puts a new holder into the list and
// passes it to the registered factory, whose object then owns it. PauseAll walks the same list, so
// a player can be paused from the shell only while its holder is linked. Until both factory
// functions are registered, SetupAgent leaves the agent as it is.
ObjectFactory gFactory;

// Both ends are null in an empty list. Otherwise the first holder has no mpPrev and the last no
// mpNext, and mCount is the number of linked holders.
struct PlayerList {
    int32_t mCount = 0;
    MoviePlayerHolder* mpFirst = nullptr;
    MoviePlayerHolder* mpLast = nullptr;
};
PlayerList gPlayers;

}  // namespace

void SetObjectFactory(const ObjectFactory& factory) { gFactory = factory; }

void WriteDefaultPropFile(ResourceConcreteLocation* location) {
    PropertySet d;
    d.SetKeyValue(kSourceKey, String());
    d.SetKeyValue(kScaleXKey, 1.0f);
    d.SetKeyValue(kScaleYKey, 1.0f);
    d.SetKeyValue(kPausedKey, false);
    d.SetKeyValue(kVolumeKey, 1.0f);
    d.SetKeyValue(kStallLimitKey, 5.0f);
    PropertySet::CreateOrMergePropFile(location, String(kModuleFile), d);
}

MoviePlayerHolder* CreatePlayerHolder() {
    auto* holder = new MoviePlayerHolder;
    // In an empty list mpLast is null, so the next statement sets mpFirst and the holder becomes
    // both ends. mpLast may move only afterwards, as both statements read the old tail.
    holder->mpPrev = gPlayers.mpLast;
    (gPlayers.mpLast ? gPlayers.mpLast->mpNext : gPlayers.mpFirst) = holder;
    gPlayers.mpLast = holder;
    ++gPlayers.mCount;
    return holder;
}

void DestroyPlayerHolder(MoviePlayerHolder* holder) {
    if (!holder) return;
    // Only a listed holder is unlinked and counted off: one that is in no
    // list (no neighbours, neither end) leaves the list as it is.
    bool listed = false;
    if (gPlayers.mpFirst == holder) {
        gPlayers.mpFirst = holder->mpNext;
        if (holder->mpNext) holder->mpNext->mpPrev = nullptr;
        listed = true;
    }
    // A holder that is alone in the list passes this test and the one above, leaving both ends
    // null; the flag makes it count off only once.
    if (gPlayers.mpLast == holder) {
        gPlayers.mpLast = holder->mpPrev;
        if (holder->mpPrev) holder->mpPrev->mpNext = nullptr;
        listed = true;
    }
    if (!listed && holder->mpPrev && holder->mpNext) {
        holder->mpPrev->mpNext = holder->mpNext;
        holder->mpNext->mpPrev = holder->mpPrev;
        listed = true;
    }
    if (listed) --gPlayers.mCount;
    delete holder;
}

int32_t GetPlayerCount() { return gPlayers.mCount; }
MoviePlayerHolder* GetFirstPlayer() { return gPlayers.mpFirst; }

// Pauses nest per player: two pauses bring the count to 2, the first resume leaves it at 1 with
// the player still paused, and the second restores the paused key's state. A player created
// between a pause and its resume has a count of 0, and the test for a positive count keeps it from
// going negative.
void PauseAll(bool pause) {
    for (MoviePlayerHolder* h = gPlayers.mpFirst; h; h = h->mpNext) {
        if (pause) {
            if (++h->mPauseCount == 1) h->mPlayer.SetPaused(true);
        } else if (h->mPauseCount > 0 && --h->mPauseCount == 0) {
            h->mPlayer.SetPaused(h->mPaused != 0);
        }
    }
}

void UnloadLibrary() { HLSPlayer_MediaEngine::UnloadLibrary(); }

void SetupAgent(Agent* agent, const Handle<PropertySet>& moduleFile) {
    PropertySet* props = agent ? agent->mhAgentProps.GetObject() : nullptr;
    Node* node = agent ? agent->GetNode() : nullptr;
    if (!props || !node || moduleFile.IsEmpty() || !props->IsMyParent(moduleFile, true)) return;
    if (!gFactory.mpGetType || !gFactory.mpCreate) return;
    MetaClassDescription* type = gFactory.mpGetType();
    if (!type) return;
    MoviePlayerHolder* holder = CreatePlayerHolder();
    void* movie = gFactory.mpCreate(agent, holder);  // owns the holder from here
    // Without a movie object nobody has taken over the holder, so it is unlinked and deleted here.
    if (!movie) {
        DestroyPlayerHolder(holder);
        return;
    }
    // When the node does not take the object, it is deleted through its type description, since
    // only a void pointer to it is known here; its holder goes with it.
    if (!node->AddObjDataEntryAtFront(movie, type, Symbol()) && type->mTypeFunctions &&
        type->mTypeFunctions->Delete)
        type->mTypeFunctions->Delete(movie);
}

void Install() {
    AgentModules::SetSetupRoutine("RenderObject_HLSMovie", &SetupAgent);
    DefaultModuleFiles::SetWriter("hls", &WriteDefaultPropFile);
    GetEngineServices().mpPauseMovies = &PauseAll;
}

}  // namespace MovieModule
