// The runtime game-logic properties: the runtime set "runtime_game_logic.prop"
// (or an agent's property set) whose parent is the project's game-logic set.
#include "gameengine/app/shell/gameengine.h"
#include "gameengine/app/prefs/preferences.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/script/base/scripthooks.h"

namespace {

// Keeps one handle to the runtime game-logic set and manages that set's parent. InitGameLogicProps
// obtains the set, reads the parent's address from the preferences and passes it to
// SetGameLogicProps, which swaps the parent. The other methods replace, strip or drop what the
// shared handle refers to.
constexpr Symbol kGameLogicPreference(0x707f8859dafc4d74ull);

Handle<PropertySet> gGameLogic;

// The set's parents and key callbacks gone.
void Detach(PropertySet* set) {
    if (!set) return;
    set->ClearParents(0);
    set->ClearAllCallbacks();
}

}  // namespace

void GameEngine::InitGameLogicProps() {
    // Without the service the handle stays empty, and SetGameLogicProps then returns at once.
    gGameLogic.Clear();
    if (auto runtime = GetPreferenceServices().mpGetRuntimeProperties)
        gGameLogic = runtime(Symbol("runtime_game_logic.prop"));
    String address;
    if (PropertySet* prefs = GetPreferencesObject()) {
        if (!prefs->ExistKey(kGameLogicPreference, true))
            prefs->SetKeyValue<String>(kGameLogicPreference, String());
        if (const String* text = prefs->GetKeyValue<String>(kGameLogicPreference)) address = *text;
    }
    Handle<PropertySet> logic;
    if (!address.empty())
        logic = Handle<PropertySet>(ResourceAddress(address), GetMetaClassDescription<PropertySet>());
    SetGameLogicProps(logic);
}

void GameEngine::SetGameLogicProps(const Handle<PropertySet>& handle) {
    PropertySet* runtime = gGameLogic.GetObject();
    if (!runtime) return;
    // Keeps the set from becoming its own parent and leaves an existing parent alone. An empty
    // handle goes on, so it only detaches.
    if (!handle.IsEmpty() &&
        (handle.GetObjectInfo() == gGameLogic.GetObjectInfo() || runtime->IsMyParent(handle, true)))
        return;
    Detach(runtime);
    if (handle.GetObject()) runtime->AddParent(handle);
}

void GameEngine::SetGameLogicAgent(Agent* agent) {
    if (!agent) return;
    gGameLogic = ScriptHooks::GetAgentProps(agent);
}

Handle<PropertySet>& GameEngine::GetGameLogicProps() { return gGameLogic; }

// Strips the set but keeps the handle; ReleaseGameLogicProps does the reverse.
void GameEngine::ClearGameLogicProps() { Detach(gGameLogic.GetObject()); }

void GameEngine::ReleaseGameLogicProps() { gGameLogic.Clear(); }
