// Scene agent descriptions: the record, the agent map, adding, renaming,
// reordering, capturing and restoring descriptions; referenced scenes, their
// locks, their agents and the chain of their property sets.
#include <algorithm>
#include <cstring>

#include "gameengine/core/handles/handleobjectinfo.h"
#include "gameengine/meta/system/containers/map.h"
#include "gameengine/meta/hosted/node.h"
#include "gameengine/resource/tree/objcachemgr.h"
#include "gameengine/resource/bundles/runtimeproperties.h"
#include "gameengine/scene/world/agents/agentmodules.h"
#include "gameengine/scene/world/cameras/camera.h"
#include "gameengine/scene/world/scenes/sceneinternal.h"
#include "gameengine/scene/world/scenes/scenelog.h"
#include "gameengine/script/runtime/objects/locationinfo.h"

namespace {

// Goes up by one for each successful insertion into any scene's map, so a description that is
// renamed counts again. It is a running total, not the number held now.
int32_t gIndexedCount = 0;

// The scene keys are stored as ready 64-bit symbol values, so they are wrapped as numbers and not
// hashed from text.
Symbol Key(uint64_t value) { return Symbol(value); }

// A location with an empty agent name, an empty node symbol and a default transform; callers put
// the wanted placement into it.
LocationInfo DefaultLocation() { return LocationInfo(String(), Symbol(), Transform()); }

// Answers a copy, so the caller can change one part and write the whole value back with
// SetKeyValue. A null set or a missing key gives the default location.
LocationInfo ReadLocation(PropertySet* set) {
    LocationInfo* found = set ? set->GetKeyValue<LocationInfo>(Key(Scene::kStartLocationKey), true) : nullptr;
    return found ? *found : DefaultLocation();
}

// The same-named descriptions along the references: the walk stops only at
// a scene already on its path, so a stored cycle ends.
void FindSourceScene(Scene* parent, Symbol name, std::vector<const Scene*>& path) {
    // Each level sets the source on its own scene's description, not on the first scene's. With A
    // referencing B and B referencing C, and all three holding "Door", A's Door gets B and B's
    // Door gets C. That is the chain LinkReferencedProperties follows later.
    const DCArray<HandleLock<Scene>>& refs = parent->GetReferencedScenes();
    for (int32_t i = 0; i < refs.GetSize(); ++i) {
        Scene* reached = refs[i].GetObject();
        // The path holds only the scenes between the start and here, so a scene reached by two
        // separate branches is walked twice, while one that leads back to itself is skipped.
        if (!reached || std::find(path.begin(), path.end(), reached) != path.end()) continue;
        Scene::AgentInfo* there = reached->FindAgentInfo(name);
        Scene::AgentInfo* here = parent->FindAgentInfo(name);
        // Later references overwrite earlier ones: when a scene references B and then C and both
        // hold the name, C ends up as the source.
        if (there && here) here->mhSourceScene = refs[i];
        path.push_back(reached);
        FindSourceScene(reached, name, path);
        path.pop_back();
    }
}

}  // namespace

// ---- the record ----------------------------------------------------------------------

Scene::AgentInfo::AgentInfo() { mMapEntry.mpObject = this; }

// The base is default-constructed on purpose: copying the list links would tie the new record to
// the other's neighbours. mMapEntry and mpScene are left out of the initialisers for the same
// reason and keep their defaults.
Scene::AgentInfo::AgentInfo(const AgentInfo& other)
    : ListNode<AgentInfo, 0>(),
      mpAgent(other.mpAgent),
      mAgentName(other.mAgentName),
      mAgentNameSymbol(other.mAgentNameSymbol),
      mAgentSceneProps(other.mAgentSceneProps),
      mhRuntimeProps(other.mhRuntimeProps),
      mhSourceScene(other.mhSourceScene) {
    // Lookups go from the map entry back to its record through this pointer, so it must name the
    // copy and not the description copied from.
    mMapEntry.mpObject = this;
}

// A description still linked when it is deleted takes itself out of the map through mpScene, so
// the scene must still be alive at that point. The list is not touched here; DestroyInfo unlinks
// both before it deletes.
Scene::AgentInfo::~AgentInfo() {
    if (mMapEntry.mbLinked && mpScene) mpScene->mAgentMap.Erase(&mMapEntry.mHook);
    mMapEntry.mbLinked = false;
    mhRuntimeProps.Clear();
    mhSourceScene.Clear();
    mpAgent = nullptr;
}

// A description without the key counts as not created at run time.
bool Scene::AgentInfo::IsRuntimeCreated() {
    const bool* value = mAgentSceneProps.GetKeyValue<bool>(Key(kRuntimeCreatedKey), true);
    return value && *value;
}

// Each step adds one parent and moves on: this description inherits from the same-named one in its
// source scene, which in turn inherits from the one in its own source. The walk ends at a
// description without a loaded source, at a scene that lacks the name, or at a scene met before,
// which keeps a cycle of sources from looping forever.
void Scene::AgentInfo::LinkReferencedProperties() {
    std::vector<const Scene*> seen;
    AgentInfo* current = this;
    while (Scene* source = current->mhSourceScene.GetObject()) {
        if (std::find(seen.begin(), seen.end(), source) != seen.end()) break;
        seen.push_back(source);
        AgentInfo* found = source->FindAgentInfo(current->mAgentNameSymbol);
        if (!found) break;
        // Marked as a scene property set, so that the unlink finds it even
        // when its own scene never opened.
        found->mAgentSceneProps.mPropertyFlags.Set(ePropsSceneProperties);
        // The parent is added to the current link, not to the first description, so a value found
        // nearer in the chain is reached through fewer steps than one further away.
        current->mAgentSceneProps.AddParent(found->mAgentSceneProps.GetHandleToSelf());
        current = found;
    }
}

// Walks the same chain as LinkReferencedProperties and takes out the parents that carry the scene
// property flag. Class parents do not have the flag and stay. Every description on the chain is
// affected, including those in other scenes, so a caller that needs the inheritance afterwards
// must link again.
void Scene::AgentInfo::UnlinkReferencedProperties() {
    std::vector<AgentInfo*> chain{this};
    std::vector<const Scene*> seen;
    for (AgentInfo* current = this; Scene* source = current->mhSourceScene.GetObject();) {
        if (std::find(seen.begin(), seen.end(), source) != seen.end()) break;
        seen.push_back(source);
        current = source->FindAgentInfo(current->mAgentNameSymbol);
        if (!current) break;
        chain.push_back(current);
    }
    // The far end first, as the chain was linked from this end.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        PropertySet& props = (*it)->mAgentSceneProps;
        // The handles are gathered first because RemoveParent changes the very list the loop
        // reads.
        std::vector<Handle<PropertySet>> sceneParents;
        for (const PropertySet::ParentInfo& p : props.GetParentList()) {
            PropertySet* parent = p.mhParent.GetObject();
            if (parent && parent->mPropertyFlags.Test(ePropsSceneProperties))
                sceneParents.push_back(p.mhParent);
        }
        for (const Handle<PropertySet>& parent : sceneParents)
            props.RemoveParent(parent);
    }
}

// Works in a fixed order: drop callbacks, decide on release while the parents are still there, cut
// the parents, then release. The parents are cut even when the set is kept.
void Scene::AgentInfo::ReleaseRuntimeProperties(Scene* scene) {
    PropertySet* runtime = mhRuntimeProps.GetObject();
    if (!runtime) {
        mhRuntimeProps.Clear();
        return;
    }
    // Read from the scene property set before anything is torn down; both the callback clearing
    // and the release decision depend on it.
    const bool runtimeCreated = IsRuntimeCreated();
    // Nothing of a runtime-created agent listens to its set any more, even
    // when something else keeps the set.
    if (runtimeCreated) runtime->ClearAllCallbacks();
    HandleObjectInfo* info = mhRuntimeProps.GetObjectInfo();
    bool release = false;
    // A lock means that something else still holds on to the set, so it is kept, even for a
    // runtime-created agent; only its parents go.
    if (info->GetLockCount() == 0) {
        // No comparison is needed in these two cases: the set is released whatever keys it holds.
        if (runtimeCreated || (scene && scene->IsExcludedFromSaveGames())) {
            release = true;
        } else {
            // What equals the inherited values is not worth saving; the
            // comparison needs the parents, so it runs before they go.
            runtime->RemoveRedundantKeys();
            const bool* visible = runtime->GetKeyValue<bool>(Agent::kRuntimeVisibleKey, true);
            const bool* atStart = runtime->GetKeyValue<bool>(Key(kVisibleAtStartKey), true);
            // A set whose one remaining key repeats the start visibility holds nothing new. If the
            // agent is visible and was visible at start, it goes; if the agent was hidden during
            // play, the two values differ and the set stays so that the change can be saved.
            release = runtime->GetKeyCount() == 1 && visible && atStart && *visible == *atStart;
        }
    }
    runtime->ClearParents(0);
    if (!release) return;
    runtime->ClearKeys(true);
    // The handle is passed on before it is cleared, because the release needs it to find the set.
    SaveLoadManager::ReleaseRuntimeProperties(mhRuntimeProps);
    mhRuntimeProps.Clear();
}

// Wraps the default serialisation. While a description with a loaded source is written, its links
// to the referenced scenes are taken out and then put back, so the live inheritance is the same
// afterwards, also when the write fails.
int32_t Scene::AgentInfo::MetaOperation_Serialize(void* object, MetaClassDescription* d,
                                                  MetaMemberDescription* m, void* userData) {
    auto* info = static_cast<AgentInfo*>(object);
    auto* stream = static_cast<MetaStream*>(userData);
    MetaOperation serialize = Meta::GetDefaultOperation(::MetaOperation_Serialize);
    if (!info || !stream || !serialize) return eMetaOp_Fail;
    // A written file holds only the description's own keys and class parents.
    const bool relink = stream->IsWrite() && info->mhSourceScene.GetObject();
    if (relink) info->UnlinkReferencedProperties();
    const int32_t result = serialize(object, d, m, userData);
    // The symbol follows the text just read. It is the key IndexAgentInfo uses, so it must be
    // right before the description enters the map.
    info->mAgentNameSymbol = Symbol(info->mAgentName.c_str());
    if (relink) info->LinkReferencedProperties();
    return result;
}

// ---- the list and the map ---------------------------------------------------------------

void Scene::LinkInfo(AgentInfo* info, bool append) {
    // Sets the owner, then the list, then the map. If the name is already taken, the map refuses
    // the entry while the description stays in the list, where FindAgentInfo cannot reach it.
    // AddAgentInfoEx, ImportAgentInfos and InstantiateReferencedSceneAgents therefore look the
    // name up first.
    info->mpScene = this;
    if (append)
        mAgentList.AddTail(info);
    else
        mAgentList.AddHead(info);
    IndexAgentInfo(info);
}

void Scene::UnlinkInfo(AgentInfo* info) {
    mAgentList.Remove(info);
    if (info->mMapEntry.mbLinked) mAgentMap.Erase(&info->mMapEntry.mHook);
    // A fresh hook and a cleared flag let the description be indexed again, and keep its
    // destructor from erasing an entry that is already gone.
    info->mMapEntry.mHook = SymbolTreeHook{};
    info->mMapEntry.mbLinked = false;
    if (mpDescriptionCursor == info) mpDescriptionCursor = AgentInfoList::Next(info);
}

void Scene::DestroyInfo(AgentInfo* info) {
    UnlinkInfo(info);
    delete info;
}

// Has three outcomes: a description already in the map answers itself and false; one whose name is
// held by another answers that holder and false; a new one answers itself and true. The owner is
// set in all three, so a refused description still points to this scene.
std::pair<Scene::AgentInfo*, bool> Scene::IndexAgentInfo(AgentInfo* info) {
    info->mpScene = this;
    AgentInfo::MapEntry& entry = info->mMapEntry;
    if (entry.mbLinked) return {info, false};
    // The map is ordered by this value, so it may change only while the entry is out of the map.
    // RenameAgentInfo erases the entry first for that reason.
    entry.mKey = info->mAgentNameSymbol.GetCRC();
    // Insert answers the hook that holds the key afterwards: the one passed in when the key was
    // free, otherwise the earlier holder's.
    SymbolTreeHook* holder = mAgentMap.Insert(&entry.mHook, entry.mKey, &AgentInfo::MapEntry::KeyOf);
    if (holder != &entry.mHook) return {AgentInfo::MapEntry::ObjectOf(holder), false};
    entry.mbLinked = true;
    ++gIndexedCount;
    return {info, true};
}

int32_t Scene::GetIndexedAgentInfoCount() { return gIndexedCount; }

Scene::AgentInfo* Scene::FindAgentInfo(const Symbol& name) const {
    return AgentInfo::MapEntry::Find(mAgentMap, name.GetCRC());
}

String Scene::BuildAgentName(const String& agent, const String& scene, const char* suffix) {
    // The quotes are part of the name. Agent "Door" in scene "Yard" with the suffix " Runtime
    // Properties" gives "Door:Yard" Runtime Properties, with the quotes around Door:Yard only.
    return String("\"") + agent + ":" + scene + "\"" + suffix;
}

String Scene::BuildAgentScenePropertiesName(const Scene* scene, const AgentInfo* info) {
    return BuildAgentName(info ? info->mAgentName : String(), scene ? scene->mName : String(),
                          " Scene Properties");
}

String Scene::BuildAgentRuntimePropertiesName(const Scene* scene, const AgentInfo* info) {
    // The name depends on both the agent's and the scene's current names, so a cached set must be
    // renamed along with them; RenameAgentInfo does this for the agent. A null description or
    // scene leaves its half of the name empty.
    return BuildAgentName(info ? info->mAgentName : String(), scene ? scene->mName : String(),
                          " Runtime Properties");
}

// ---- descriptions ---------------------------------------------------------------------------

Scene::AgentInfo* Scene::AddAgentInfoEx(const String& name, const Handle<PropertySet>& parent,
                                        const Vector3& position, const Quaternion& orientation,
                                        bool runtimeCreated, bool hidden,
                                        const std::map<String, String>* keys) {
    const Symbol symbol(name.c_str());
    const Transform placement(orientation, position);
    // The name is unique in the scene, so an add under a name already held answers the existing
    // description. For a plain add it comes back untouched: parent, placement, visibility and keys
    // given here are ignored.
    if (AgentInfo* found = FindAgentInfo(symbol)) {
        if (!runtimeCreated) return found;
        // A runtime add over an existing description takes the new placement but keeps the rest of
        // its stored location, since only the transform is replaced. Its parents are replaced too,
        // while `hidden` and `keys` have no effect on this path.
        LocationInfo location = ReadLocation(&found->mAgentSceneProps);
        location.mInitialLocalTransform = placement;
        found->mAgentSceneProps.SetKeyValue(Key(kStartLocationKey), location);
        found->mAgentSceneProps.SetKeyValue(Key(kRuntimeCreatedKey), true);
        SetAgentInfoParentProperties(found, parent);
        return found;
    }
    auto* info = new AgentInfo();
    info->mAgentName = name;
    info->mAgentNameSymbol = symbol;
    PropertySet& props = info->mAgentSceneProps;
    LocationInfo location = DefaultLocation();
    location.mInitialLocalTransform = placement;
    props.SetKeyValue(Key(kStartLocationKey), location);
    props.SetKeyValue(Key(kRuntimeCreatedKey), runtimeCreated);
    // The key stores visibility, so the flag is inverted: hidden = false writes true.
    props.SetKeyValue(Key(kVisibleAtStartKey), !hidden);
    if (keys && !keys->empty()) {
        // The extra keys are stored together as one map value under a single key, not as separate
        // properties.
        Map<String, String> extra;
        for (const auto& [key, value] : *keys)
            extra[key] = value;
        props.SetKeyValue(Key(kExtraKeysKey), extra);
    }
    props.SetKeyValue(Key(kQualitySettingsKey), AgentQualitySettings{});
    props.SetKeyValue(kExportsToContentSceneKey, false);
    // Appended, so agents are created and set up in the order the descriptions were added.
    LinkInfo(info, true);
    SetAgentInfoParentProperties(info, parent);
    return info;
}

Scene::AgentInfo* Scene::AddAgentInfo(const String& name, const Handle<PropertySet>& parent) {
    return AddAgentInfoEx(name, parent, Vector3{}, Quaternion{}, false, false, nullptr);
}

// Replaces the parents rather than adding to them.
void Scene::SetAgentInfoParentProperties(AgentInfo* info, const Handle<PropertySet>& parent) {
    if (!info) return;
    PropertySet& props = info->mAgentSceneProps;
    props.ClearParents(0);
    PropertySet* given = parent.GetObject();
    if (!given) {
        // Not added; the add logs a named parent that does not load.
        props.AddParent(parent);
        return;
    }
    // Example: a given set with this flag and the parents P and Q makes the description inherit P
    // and Q directly, and the given set itself does not appear among its parents. Without the flag
    // the set becomes the single parent.
    if (given->mPropertyFlags.Test(ePropsUseParents)) {
        for (const PropertySet::ParentInfo& p : given->GetParentList())
            props.AddParent(p.mhParent);
    } else {
        props.AddParent(parent);
    }
}

void Scene::GetAgentNames(std::set<String>& out) const {
    for (AgentInfo* info = mAgentList.GetHead(); info; info = AgentInfoList::Next(info))
        out.insert(info->mAgentName);
}

Handle<PropertySet> Scene::GetAgentSceneProperties(const String& name) {
    AgentInfo* info = FindAgentInfo(Symbol(name.c_str()));
    // The handle refers to the live set inside the description, so what is changed through it
    // changes the description. An unknown name gives an empty handle.
    return info ? info->mAgentSceneProps.GetHandleToSelf() : Handle<PropertySet>();
}

Handle<PropertySet> Scene::GetAgentRuntimePropertiesHandle(const String& name) {
    AgentInfo* info = FindAgentInfo(Symbol(name.c_str()));
    return info ? info->mhRuntimeProps : Handle<PropertySet>();
}

// Changes the name in every place it is kept: the map, the text and symbol, the cached runtime set
// and the live agent. All checks come first, so a refusal leaves everything as it was.
bool Scene::RenameAgentInfo(const Symbol& oldName, const String& newName) {
    AgentInfo* info = FindAgentInfo(oldName);
    if (!info) return false;
    const Symbol newSymbol(newName.c_str());
    // A second description of the name could not enter the map.
    if (AgentInfo* taken = FindAgentInfo(newSymbol); taken && taken != info) {
        SceneLog("%s already has an agent named %s; not renamed", mName.c_str(), newName.c_str());
        return false;
    }
    // Must be built before mAgentName changes, because afterwards the address of the cached set
    // could no longer be worked out.
    const String oldRuntimeName = BuildAgentRuntimePropertiesName(this, info);
    if (info->mMapEntry.mbLinked) mAgentMap.Erase(&info->mMapEntry.mHook);
    info->mMapEntry.mHook = SymbolTreeHook{};
    info->mMapEntry.mbLinked = false;
    info->mAgentName = newName;
    info->mAgentNameSymbol = newSymbol;
    IndexAgentInfo(info);
    if (!info->mhRuntimeProps.IsEmpty()) {
        const String newRuntimeName = BuildAgentRuntimePropertiesName(this, info);
        // The cached set is found by its old name and given the new one, so later lookups by the
        // built name still reach it.
        ObjCacheMgr::RenameObject(SaveLoadManager::GetRuntimeAddress(Symbol(oldRuntimeName.c_str())),
                                  Symbol(newRuntimeName.c_str()));
    }
    if (info->mpAgent) Agent::SetName(info->mpAgent.get(), newName);
    return true;
}

bool Scene::MoveAgentInfoBefore(const String& name, const String& otherName) {
    AgentInfo* info = FindAgentInfo(Symbol(name.c_str()));
    if (!info) return false;
    AgentInfo* before = nullptr;
    // The target is looked for by its text along the list, while the moved description comes from
    // the map.
    for (AgentInfo* i = mAgentList.GetHead(); i; i = AgentInfoList::Next(i)) {
        if (i->mAgentName == otherName) {
            before = i;
            break;
        }
    }
    // Checked before the removal, so a missing target or a move before itself leaves the order
    // unchanged.
    if (!before || before == info) return false;
    mAgentList.Remove(info);
    mAgentList.InsertBefore(before, info);
    return true;
}

bool Scene::MoveAgentInfoToPosition(const String& name, int32_t position) {
    AgentInfo* info = FindAgentInfo(Symbol(name.c_str()));
    if (!info) return false;
    // The description is taken out first, so the position counts among the others and is its final
    // place. In A B C D, moving A to 3 leaves B C D, steps from B to D, inserts before D and gives
    // B C A D.
    mAgentList.Remove(info);
    AgentInfo* before = mAgentList.GetHead();
    // A position of 1 or less does not step at all and means the front. Running past the last one
    // leaves `before` null, which puts the description at the end.
    for (int32_t i = 1; before && i < position; ++i)
        before = AgentInfoList::Next(before);
    mAgentList.InsertBefore(before, info);
    return true;
}

bool Scene::MoveAgentInfoToFront(const String& name) { return MoveAgentInfoToPosition(name, 1); }

bool Scene::MoveAgentInfoToBack(const String& name) {
    AgentInfo* info = FindAgentInfo(Symbol(name.c_str()));
    if (!info) return false;
    mAgentList.Remove(info);
    mAgentList.AddTail(info);
    return true;
}

bool Scene::MoveAgentInfoEarlier(const String& name) {
    AgentInfo* info = FindAgentInfo(Symbol(name.c_str()));
    if (!info) return false;
    AgentInfo* previous = AgentInfoList::Prev(info);
    // Already first: the name was found, so this counts as success with nothing to do.
    if (!previous) return true;
    mAgentList.Remove(info);
    mAgentList.InsertBefore(previous, info);
    return true;
}

bool Scene::MoveAgentInfoLater(const String& name) {
    AgentInfo* info = FindAgentInfo(Symbol(name.c_str()));
    if (!info) return false;
    AgentInfo* next = AgentInfoList::Next(info);
    if (!next) return true;
    // Moving one place later means going before the neighbour's successor: in A B C, moving A
    // inserts it before C and gives B A C. When the neighbour is the last one, this is null and
    // the description goes to the end.
    AgentInfo* after = AgentInfoList::Next(next);
    mAgentList.Remove(info);
    mAgentList.InsertBefore(after, info);
    return true;
}

// Relies on the scene agent bearing the scene's name; without such a description nothing moves.
void Scene::MoveSceneAgentInfoToEnd() { MoveAgentInfoToBack(mName); }

// Importing from null or from the scene itself does nothing. Names this scene already holds are
// skipped, not merged, and are missing from the answer.
std::set<String> Scene::ImportAgentInfos(Scene* other, const String* only) {
    std::set<String> imported;
    if (!other || other == this) return imported;
    const Handle<PropertySet>& sceneModule = AgentModules::GetModuleHandle("module_scene.prop");
    // The choice is made before any description is linked or any agent created, so the walk over
    // the other scene's list is finished by then.
    std::vector<AgentInfo*> theirs;
    for (AgentInfo* info = other->mAgentList.GetHead(); info; info = AgentInfoList::Next(info))
        if (!only || info->mAgentName == *only) theirs.push_back(info);
    for (AgentInfo* source : theirs) {
        if (FindAgentInfo(source->mAgentNameSymbol)) continue;
        // Scene agents are recognised by what they inherit, not by name. With an empty module
        // handle this test is passed over.
        if (!sceneModule.IsEmpty() && source->mAgentSceneProps.IsMyParent(sceneModule, true)) continue;
        auto* info = new AgentInfo();
        info->mAgentName = source->mAgentName;
        info->mAgentNameSymbol = source->mAgentNameSymbol;
        info->mAgentSceneProps.CopyFrom(source->mAgentSceneProps, false, true, nullptr, true, false);
        // Both descriptions now refer to the same runtime set; only the scene properties are
        // copied as a set of their own.
        info->mhRuntimeProps = source->mhRuntimeProps;
        info->mhSourceScene = source->mhSourceScene;
        LinkInfo(info, true);
        // Agents exist only while the scene is open.
        if (mbActive) CreateAgent(this, info, true);
        imported.insert(info->mAgentName);
    }
    return imported;
}

Scene::AgentInfo* Scene::FindAgentInfoInheriting(const Handle<PropertySet>& set) const {
    if (set.IsEmpty()) return nullptr;
    for (AgentInfo* info = mAgentList.GetHead(); info; info = AgentInfoList::Next(info))
        if (info->mhSourceScene.IsEmpty() && info->mAgentSceneProps.IsMyParent(set, true)) return info;
    return nullptr;
}

Scene::AgentInfo* Scene::SetNameWithSceneAgent(const String& name, const Handle<PropertySet>& parent) {
    // The name is set first, so that the description added next matches the scene's name. A
    // description that already has the name is answered as it is, without taking the given parent.
    mName = name;
    return AddAgentInfo(name, parent);
}

void Scene::CaptureAllAgentInfo(uint32_t flags) {
    // Symbols are collected instead of pointers because DeleteAgentInfo frees descriptions along
    // the way; each is looked up again just before use.
    std::vector<Symbol> names;
    for (AgentInfo* info = mAgentList.GetHead(); info; info = AgentInfoList::Next(info))
        names.push_back(info->mAgentNameSymbol);
    for (const Symbol& name : names) {
        AgentInfo* info = FindAgentInfo(name);
        if (!info) continue;
        if (info->mpAgent)
            CaptureAgentInfo(info->mpAgent.get(), flags);
        else
            DeleteAgentInfo(name);
    }
}

void Scene::RestoreAgentCompletely(Agent* agent) {
    if (!agent) return;
    // Holds a reference for the length of the call, so the agent stays alive while its modules are
    // made anew.
    Ptr<Agent> rebuilt(agent);
    Agent::RebuildModules(rebuilt);
    // All low bits ask for every part to be restored, and the value stays just under the range in
    // which RestoreAgent reads from the source scene instead.
    RestoreAgent(agent, 0x0FFFFFFFu);
}

void Scene::GetCameraNames(std::set<String>& out) const {
    const Handle<PropertySet>& cameraModule = AgentModules::GetModuleHandle("module_camera.prop");
    for (AgentInfo* info = mAgentList.GetHead(); info; info = AgentInfoList::Next(info)) {
        // A live agent is judged by its node alone: one that inherits the camera module but has no
        // camera on its node is left out.
        if (info->mpAgent) {
            if (Camera::FindForAgent(info->mpAgent.get())) out.insert(info->mAgentName);
        } else if (!cameraModule.IsEmpty() && info->mAgentSceneProps.IsMyParent(cameraModule, true)) {
            out.insert(info->mAgentName);
        }
    }
}

// The low bits choose what is captured: 0x1 the location, 0x2 the visibility. A value from
// 0x10000000 up redirects the capture to the description's first parent set, so 0x10000002 writes
// the visibility there. Without a loaded first parent nothing is captured.
void Scene::CaptureAgentInfo(Agent* agent, uint32_t flags) {
    AgentInfo* info = agent ? FindAgentInfo(agent->mNameSymbol) : nullptr;
    if (!info) return;
    PropertySet* target = &info->mAgentSceneProps;
    if (flags >= 0x10000000u) {
        const PropertySet::ParentList& parents = info->mAgentSceneProps.GetParentList();
        target = parents.empty() ? nullptr : parents.front().mhParent.GetObject();
        if (!target) return;
    }
    if (flags & 0x1) {
        // The location key becomes the description's own first, whether or
        // not the agent has a location to capture; without one the value
        // (now local) stays as it was.
        if (target == &info->mAgentSceneProps) info->mAgentSceneProps.GetLocalKeyInfo(Key(kStartLocationKey));
        PropertySet* runtime = agent->mhRuntimeProps.GetObject();
        LocationInfo* stored =
            runtime ? runtime->GetKeyValue<LocationInfo>(Key(kStartLocationKey), true) : nullptr;
        if (stored && agent->GetNode()) {
            LocationInfo location = *stored;
            // Only the transform comes from the node; the rest of the location is kept from the
            // agent's runtime set.
            location.mInitialLocalTransform = agent->GetNode()->mLocalXform;
            // Even in a redirected capture the location is written to the description itself. The
            // parent's own value is only removed, so placements stay per description.
            if (target != &info->mAgentSceneProps) target->RemoveKey(Key(kStartLocationKey));
            info->mAgentSceneProps.SetKeyValue(Key(kStartLocationKey), location);
        }
    }
    if (flags & 0x2) {
        target->RemoveKey(Key(kVisibleAtStartKey));
        target->SetKeyValue(Key(kVisibleAtStartKey), !agent->mbHidden);
    }
}

// The reverse of CaptureAgentInfo: values go from the description into the agent's property set.
// Flags above 0x0FFFFFFF read from the same-named description in the source scene, and nothing is
// restored when that scene or description is not there.
void Scene::RestoreAgent(Agent* agent, uint32_t flags) {
    AgentInfo* info = agent ? FindAgentInfo(agent->mNameSymbol) : nullptr;
    PropertySet* props = agent ? agent->mhAgentProps.GetObject() : nullptr;
    if (!info || !props) return;
    PropertySet* source = &info->mAgentSceneProps;
    if (flags > 0x0FFFFFFFu) {
        Scene* sourceScene = info->mhSourceScene.GetObject();
        AgentInfo* there = sourceScene ? sourceScene->FindAgentInfo(info->mAgentNameSymbol) : nullptr;
        if (!there) return;
        source = &there->mAgentSceneProps;
    }
    if (flags & 0x1) {
        if (LocationInfo* location = source->GetKeyValue<LocationInfo>(Key(kStartLocationKey), true)) {
            // Copied out first, so the write does not read through a pointer into a property set.
            const LocationInfo copy = *location;
            props->SetKeyValue(Key(kStartLocationKey), copy);
            // Listeners to the changed location are called at once, before the visibility is
            // restored.
            props->CallChangedKeyCallbacks(true);
        }
    }
    if (flags & 0x2) {
        const bool* visible = source->GetKeyValue<bool>(Key(kVisibleAtStartKey), true);
        // A missing key restores the agent as hidden, unlike a missing location, which leaves the
        // agent where it is.
        props->SetKeyValue(Agent::kRuntimeVisibleKey, visible && *visible);
    }
}

void Scene::RestoreAllAgents(uint32_t flags) {
    for (AgentInfo* info = mAgentList.GetHead(); info; info = AgentInfoList::Next(info))
        if (info->mpAgent) RestoreAgent(info->mpAgent.get(), flags);
}

void Scene::CallOnAgentSetupCallbacks() {
    for (AgentInfo* info = mAgentList.GetHead(); info; info = AgentInfoList::Next(info))
        if (info->mpAgent) Agent::CallOnAgentSetupCallbacks(info->mpAgent.get());
}

bool Scene::DeleteAgentInfo(const Symbol& name) {
    AgentInfo* info = FindAgentInfo(name);
    if (!info) return false;
    if (info->mpAgent) {
        // The local pointer keeps the agent alive while the description and the scene let go of
        // it, so neither still refers to an agent that is being deleted.
        Ptr<Agent> agent = info->mpAgent;
        info->mpAgent = nullptr;
        if (mpSceneAgent == agent) mpSceneAgent = nullptr;
        Agent::DeleteAgent(agent);
        // Must come before DestroyInfo: whether the set is released depends on the description's
        // own scene properties.
        info->ReleaseRuntimeProperties(this);
    }
    DestroyInfo(info);
    return true;
}

// ---- referenced scenes ------------------------------------------------------------------------

bool Scene::ReferencesOnPath(const Scene* target, std::vector<const Scene*>& path) const {
    // A scene counts as referencing itself, which is why ReferencesScene answers true for the
    // scene it is called on.
    if (this == target) return true;
    for (int32_t i = 0; i < mReferencedScenes.GetSize(); ++i) {
        Scene* reached = mReferencedScenes[i].GetObject();
        if (!reached || std::find(path.begin(), path.end(), reached) != path.end()) continue;
        // The path is a stack, not a list of everything visited: each scene is pushed before its
        // own references are searched and popped afterwards, so cycles end and other branches may
        // still pass through it.
        path.push_back(reached);
        const bool found = reached->ReferencesOnPath(target, path);
        path.pop_back();
        if (found) return true;
    }
    return false;
}

bool Scene::ReferencesScene(const Scene* other) const {
    std::vector<const Scene*> path{this};
    return ReferencesOnPath(other, path);
}

// Adjusts one lock per way of reaching a scene, not per scene. When A references B and C and both
// reference D, D is locked twice on open and unlocked twice on close. The two walks balance only
// if the references did not change in between, so whatever edits the list while locks are held
// must adjust them itself.
bool Scene::LockWalk(int32_t delta, std::vector<const Scene*>& path) {
    for (int32_t i = 0; i < mReferencedScenes.GetSize(); ++i) {
        HandleObjectInfo* info = mReferencedScenes[i].GetObjectInfo();
        Scene* reached = mReferencedScenes[i].GetObject();
        if (!info || !reached || std::find(path.begin(), path.end(), reached) != path.end()) continue;
        // An unlock stops at zero, so a scene whose locks are already gone does not reach a
        // negative count.
        if (delta > 0 || info->GetLockCount() > 0) info->AdjustLockCount(delta);
        path.push_back(reached);
        reached->LockWalk(delta, path);
        path.pop_back();
    }
    return true;
}

void Scene::LockReferencedScenes() {
    // The path starts with this scene, so a cycle that leads back here does not lock it.
    std::vector<const Scene*> path{this};
    LockWalk(1, path);
}

void Scene::UnlockReferencedScenes() {
    std::vector<const Scene*> path{this};
    LockWalk(-1, path);
}

// A handle that does not load, a reference that would close a cycle and one already in the list
// are all refused with false, before anything changes.
bool Scene::AddReferencedScene(const Handle<Scene>& handle) {
    Scene* scene = handle.GetObject();
    if (!scene) return false;
    // A reference back to this scene, directly or not, would make a cycle.
    if (scene == this || scene->ReferencesScene(this)) {
        SceneLog("%s cannot reference %s: it would reference itself", mName.c_str(), scene->mName.c_str());
        return false;
    }
    for (const HandleLock<Scene>& ref : mReferencedScenes)
        if (ref == handle) return false;
    if (mReferencedScenes.GetSize() == mReferencedScenes.GetCapacity())
        mReferencedScenes.Resize(std::max(10, mReferencedScenes.GetCapacity()));
    mReferencedScenes.PushBack(HandleLock<Scene>(handle));
    // An open scene already locked its earlier references, so the new one has to catch up: one
    // lock on the scene itself, then its references below. The path is what the full walk would
    // hold at this point, which keeps the counts equal to what an unlock takes back.
    if (mbHoldsReferenceLocks) {
        handle.GetObjectInfo()->AdjustLockCount(1);
        std::vector<const Scene*> path{this, scene};
        scene->LockWalk(1, path);
    }
    // Runs after the reference is in the list, because the search for source scenes walks that
    // list.
    InstantiateReferencedSceneAgents(scene);
    return true;
}

bool Scene::RemoveReferencedScene(const Handle<Scene>& handle) {
    int32_t index = -1;
    for (int32_t i = 0; i < mReferencedScenes.GetSize(); ++i) {
        if (mReferencedScenes[i] == handle) {
            index = i;
            break;
        }
    }
    if (index < 0) return false;
    Scene* scene = handle.GetObject();
    // Takes back what the open or the add took through this reference, and must run while the
    // scene's own references are still those that were locked.
    if (mbHoldsReferenceLocks && scene) {
        std::vector<const Scene*> path{this, scene};
        scene->LockWalk(-1, path);
        if (handle.GetObjectInfo()->GetLockCount() > 0) handle.GetObjectInfo()->AdjustLockCount(-1);
    }
    mReferencedScenes.RemoveElement(index);
    // Only agents whose description names this scene as its direct source go. A scene that is
    // closing skips this.
    if (!mbClosing) {
        for (AgentInfo* info = mAgentList.GetHead(); info; info = AgentInfoList::Next(info))
            if (info->mhSourceScene == handle && info->mpAgent) DestroyAgent(this, info->mpAgent.get());
    }
    return true;
}

// Example: with the references A B A C, putting C first gives C A B. The second A is dropped along
// with its locks, while the old place of C is skipped without unlocking, because C is kept.
bool Scene::PutReferencedSceneFirst(const Handle<Scene>& handle) {
    int32_t index = -1;
    for (int32_t i = 0; index < 0 && i < mReferencedScenes.GetSize(); ++i)
        if (mReferencedScenes[i] == handle) index = i;
    if (index < 0) return false;
    // The new order is built aside and replaces the list at the end.
    DCArray<HandleLock<Scene>> ordered;
    ordered.Resize(std::max(10, mReferencedScenes.GetCapacity()));
    ordered.PushBack(mReferencedScenes[index]);
    for (int32_t i = 0; i < mReferencedScenes.GetSize(); ++i) {
        const HandleLock<Scene>& ref = mReferencedScenes[i];
        bool seen = false;
        for (int32_t j = 0; !seen && j < ordered.GetSize(); ++j)
            seen = ordered[j] == ref;
        if (!seen) {
            ordered.PushBack(ref);
            continue;
        }
        // A repeated entry took locks of its own when the scene opened; Close
        // walks the entries left, so they go with it.
        if (i == index || !mbHoldsReferenceLocks) continue;
        if (Scene* scene = ref.GetObject()) {
            std::vector<const Scene*> path{this, scene};
            scene->LockWalk(-1, path);
            if (ref.GetObjectInfo()->GetLockCount() > 0) ref.GetObjectInfo()->AdjustLockCount(-1);
        }
    }
    mReferencedScenes = std::move(ordered);
    return true;
}

// Gives this scene a description for each one in the referenced scene and, while the references
// are locked, an agent for it. A description this scene already has is kept, so its own keys stay
// and the referenced one acts as its source.
void Scene::InstantiateReferencedSceneAgents(Scene* referenced) {
    if (!referenced) return;
    Handle<Scene> referencedHandle = referenced->GetHandle();
    // If the scene cannot give a handle to itself, the one stored in the reference list is used.
    for (int32_t i = 0; referencedHandle.IsEmpty() && i < mReferencedScenes.GetSize(); ++i)
        if (mReferencedScenes[i].GetObject() == referenced) referencedHandle = mReferencedScenes[i];
    for (AgentInfo* theirs = referenced->mAgentList.GetHead(); theirs; theirs = AgentInfoList::Next(theirs)) {
        const Symbol name = theirs->mAgentNameSymbol;
        std::vector<const Scene*> path{this};
        // Done before the lookup, so an existing description, and those of the same name further
        // down the references, have their sources set before an agent is made. A new description
        // gets its source directly below.
        FindSourceScene(this, name, path);
        AgentInfo* info = FindAgentInfo(name);
        if (!info) {
            info = new AgentInfo();
            info->mAgentName = theirs->mAgentName;
            info->mAgentNameSymbol = name;
            info->mhSourceScene = referencedHandle;
            LinkInfo(info, true);
        }
        // Agents exist only while the scene is open (or opening).
        if (info->mpAgent || !mbHoldsReferenceLocks) continue;
        // A source that cannot be loaded is replaced by the scene at hand, which is known to hold
        // the name.
        if (!info->mhSourceScene.IsObjectAvailable()) info->mhSourceScene = referencedHandle;
        CreateAgent(this, info, true);
    }
}
