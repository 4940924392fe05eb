// Actor mapping: the mapper's and the agent map's queries and editing, and
// the look-ups over the two resources the preferences name.
#include "gameengine/animation/acting/actormapping.h"

#include <memory>

#include "gameengine/animation/acting/styleguide.h"
#include "gameengine/app/services/enginesteps.h"
#include "gameengine/app/shell/gameengine.h"
#include "gameengine/core/handles/handleobjectinfo.h"

// ---- the actor-agent mapper ------------------------------------------------------------------

ActorAgentMapper::ActorAgentMapper() { mActorAgentMap.mPropertyFlags.Set(ActorMapping::kMapperPropertyFlag); }

String ActorAgentMapper::ActorToAgent(const String& actor) {
    const Symbol key(actor);
    if (!mActorAgentMap.FindLocalKey(key)) return String();
    const String* agent = mActorAgentMap.GetKeyValue<String>(key, true);
    return agent ? *agent : String();
}

bool ActorAgentMapper::HasActor(const String& name) const {
    return mActorAgentMap.FindLocalKey(Symbol(name));
}

bool ActorAgentMapper::IsActionActor(const String& name) const {
    for (const String& actor : mActionActors)
        if (actor.IsEqualLowered(name)) return true;
    return false;
}

void ActorAgentMapper::SetActorAgent(const String& actor, const String& agent) {
    mActorAgentMap.SetKeyValue<String>(Symbol(actor), agent);
}

// ---- the agent map ---------------------------------------------------------------------------

AgentMap::AgentMapEntry& AgentMap::AgentMapEntry::operator=(AgentMapEntry&& other) noexcept {
    if (&other == this) return *this;
    mzName = other.mzName;
    mzActor = other.mzActor;
    for (auto [to, from] : {std::pair{&mazModels, &other.mazModels}, std::pair{&mazGuides, &other.mazGuides},
                            std::pair{&mazStyleIdles, &other.mazStyleIdles}}) {
        to->clear();
        static_cast<Set<String>::Tree&>(*to).swap(*from);
    }
    return *this;
}

namespace {

// Exact names of a guide or a style idle; models compare without regard to case.
// Specified with no engine user named. The exact name test of the agent map's guide and style-idle look-ups.
bool SameExact(const String& a, const String& b) { return a == b; }
// Specified with no engine user named. The any-case name test of the agent map's model look-ups.
bool SameNoCase(const String& a, const String& b) { return a.IsEqualNoCase(b); }

// The first agent after `previous` (from the start without one) whose set
// holds the name.
// Specified with no engine user named. The shared search of ModelToAgent and GuideToAgent.
String SearchAgents(const Map<String, AgentMap::AgentMapEntry>& agents, const String& name,
                    const String* previous, Set<String> AgentMap::AgentMapEntry::*set,
                    bool (*same)(const String&, const String&)) {
    auto it = agents.begin();
    if (previous) {
        while (it != agents.end() && !it->second.mzName.IsEqualLowered(*previous))
            ++it;
        if (it == agents.end()) return String();
        ++it;
    }
    for (; it != agents.end(); ++it)
        for (const String& held : it->second.*set)
            if (same(held, name)) return it->second.mzName;
    return String();
}

// The first name of the set, or the one after `previous`.
// Specified with no engine user named. The shared walk of AgentToModel, AgentToGuide and AgentToStyleIdle.
String NextInSet(const Set<String>& names, const String* previous,
                 bool (*same)(const String&, const String&)) {
    auto it = names.begin();
    if (previous) {
        while (it != names.end() && !same(*it, *previous))
            ++it;
        if (it == names.end()) return String();
        ++it;
    }
    return it != names.end() ? *it : String();
}

// The first name of the set that has (or, for the plain kind, has not) the mark.
const String* FirstOfKind(const Set<String>& names, const char* mark, bool marked) {
    for (const String& name : names)
        if (name.Contains(mark) == marked) return &name;
    return nullptr;
}

}  // namespace

AgentMap::AgentMapEntry* AgentMap::FindEntry(const String& agent) {
    for (auto& [key, entry] : maAgents)
        if (entry.mzName.IsEqualLowered(agent)) return &entry;
    return nullptr;
}

const AgentMap::AgentMapEntry* AgentMap::FindEntry(const String& agent) const {
    return const_cast<AgentMap*>(this)->FindEntry(agent);
}

String AgentMap::ActorToAgent(const String& actor) const {
    for (const auto& [key, entry] : maAgents)
        if (entry.mzActor.IsEqualLowered(actor)) return entry.mzName;
    return String();
}

String AgentMap::ActorSymbolToAgent(Symbol actor) const {
    for (const auto& [key, entry] : maAgents)
        if (Symbol(entry.mzActor) == actor) return entry.mzName;
    return String();
}

String AgentMap::AgentToActor(const String& agent) const {
    const AgentMapEntry* entry = FindEntry(agent);
    return entry ? entry->mzActor : String();
}

String AgentMap::ModelToAgent(const String& model, const String* previousAgent) const {
    return SearchAgents(maAgents, model, previousAgent, &AgentMapEntry::mazModels, &SameNoCase);
}

String AgentMap::GuideToAgent(const String& guide, const String* previousAgent) const {
    return SearchAgents(maAgents, guide, previousAgent, &AgentMapEntry::mazGuides, &SameExact);
}

String AgentMap::AgentToModel(const String& agent, const String* previousModel) const {
    const AgentMapEntry* entry = FindEntry(agent);
    return entry ? NextInSet(entry->mazModels, previousModel, &SameNoCase) : String();
}

String AgentMap::AgentToGuide(const String& agent, const String* previousGuide) const {
    const AgentMapEntry* entry = FindEntry(agent);
    return entry ? NextInSet(entry->mazGuides, previousGuide, &SameExact) : String();
}

String AgentMap::AgentToStyleIdle(const String& agent, const String* previousStyleIdle) const {
    const AgentMapEntry* entry = FindEntry(agent);
    return entry ? NextInSet(entry->mazStyleIdles, previousStyleIdle, &SameExact) : String();
}

void AgentMap::GetAgentNames(Set<String>& out) const {
    for (const auto& [key, entry] : maAgents)
        out.insert(key);
}

bool AgentMap::HasStyleIdles(const String& agent) const {
    const AgentMapEntry* entry = FindEntry(agent);
    return entry && !entry->mazStyleIdles.empty();
}

String AgentMap::GetStyleGuideName(const String& agent, bool body) const {
    const AgentMapEntry* entry = FindEntry(agent);
    const String* guide = entry ? FirstOfKind(entry->mazGuides, "-", body) : nullptr;
    if (!guide) return String();
    String name = guide->FileNameWithoutExtension();
    name.SetExtension(GetMetaClassDescription<StyleGuide>()->mExtension);
    return name;
}

namespace {

Handle<StyleGuide> GuideNamed(const String& name) {
    return name.empty() ? Handle<StyleGuide>()
                        : Handle<StyleGuide>(ResourceAddress(name), GetMetaClassDescription<StyleGuide>());
}

}  // namespace

Handle<StyleGuide> AgentMap::GetStyleGuide(const String& agent) const {
    return GuideNamed(GetStyleGuideName(agent, false));
}

Handle<StyleGuide> AgentMap::GetBodyStyleGuide(const String& agent) const {
    return GuideNamed(GetStyleGuideName(agent, true));
}

namespace {

Handle<PropertySet> StyleIdleOf(const AgentMap::AgentMapEntry* entry, bool body) {
    const String* name = entry ? FirstOfKind(entry->mazStyleIdles, "-BODY", body) : nullptr;
    if (!name) return Handle<PropertySet>();
    return Handle<PropertySet>(ResourceAddress(name->FileName()), GetMetaClassDescription<PropertySet>());
}

}  // namespace

Handle<PropertySet> AgentMap::GetStyleIdle(const String& agent) const {
    return StyleIdleOf(FindEntry(agent), false);
}

Handle<PropertySet> AgentMap::GetBodyStyleIdle(const String& agent) const {
    return StyleIdleOf(FindEntry(agent), true);
}

uint32_t AgentMap::GetCrc() const {
    uint32_t crc = 0;
    for (const auto& [key, entry] : maAgents) {
        crc = ComputeCRC32(crc, entry.mzName.data(), uint32_t(entry.mzName.size()));
        crc = ComputeCRC32(crc, entry.mzActor.data(), uint32_t(entry.mzActor.size()));
        for (const String& model : entry.mazModels)
            crc = ComputeCRC32(crc, model.data(), uint32_t(model.size()));
    }
    return crc;
}

AgentMap::AgentMapEntry& AgentMap::FindOrAddEntry(const String& agent) {
    if (AgentMapEntry* found = FindEntry(agent)) return *found;
    AgentMapEntry& made = maAgents[agent];
    made.mzName = agent;
    return made;
}

void AgentMap::RemoveAgent(const String& agent) {
    if (agent.empty()) {
        maAgents.clear();
        return;
    }
    // Found in any letter case, removed only under the name as given.
    if (FindEntry(agent)) maAgents.erase(agent);
}

namespace {

// Specified with no engine user named. The shared step of the agent map's Clear operations.
template <class Change>
void ForEntries(AgentMap& map, const String& agent, Change change) {
    if (agent.empty()) {
        for (auto& [key, entry] : map.maAgents)
            change(entry);
    } else if (AgentMap::AgentMapEntry* entry = map.FindEntry(agent)) {
        change(*entry);
    }
}

// Adds the name unless the set holds it in any letter case.
// Specified with no engine user named. The shared step of AddGuide and AddStyleIdle.
bool AddUnlessHeld(Set<String>& names, const String& name) {
    for (const String& held : names)
        if (held.IsEqualNoCase(name)) return false;
    names.insert(name);
    return true;
}

}  // namespace

void AgentMap::ClearActor(const String& agent) {
    ForEntries(*this, agent, [](AgentMapEntry& entry) { entry.mzActor.clear(); });
}

void AgentMap::ClearModels(const String& agent) {
    ForEntries(*this, agent, [](AgentMapEntry& entry) { entry.mazModels.clear(); });
}

void AgentMap::ClearGuides(const String& agent) {
    ForEntries(*this, agent, [](AgentMapEntry& entry) { entry.mazGuides.clear(); });
}

void AgentMap::ClearStyleIdles(const String& agent) {
    ForEntries(*this, agent, [](AgentMapEntry& entry) { entry.mazStyleIdles.clear(); });
}

void AgentMap::SetActor(const String& actor, const String& agent) { FindOrAddEntry(agent).mzActor = actor; }

void AgentMap::AddModel(const String& model, const String& agent) {
    FindOrAddEntry(agent).mazModels.insert(model);
}

bool AgentMap::AddGuide(const String& guide, const String& agent) {
    return AddUnlessHeld(FindOrAddEntry(agent).mazGuides, guide);
}

bool AgentMap::AddStyleIdle(const String& styleIdle, const String& agent) {
    return AddUnlessHeld(FindOrAddEntry(agent).mazStyleIdles, styleIdle);
}

// ---- the look-ups ----------------------------------------------------------------------------

namespace {

// The preference's String, looked up through the set's parents; null for
// none or an empty one.
const String* PreferenceName(const char* key) {
    PropertySet* prefs = GameEngine::GetPreferencesObject();
    const String* name = prefs ? prefs->GetKeyValue<String>(Symbol(key), true) : nullptr;
    return name && !name->empty() ? name : nullptr;
}

// Made on first use; released at shutdown and made again after a restart.
std::unique_ptr<PropertySet>& EmptyActorAgentMap() {
    static std::unique_ptr<PropertySet> set;
    return set;
}

EngineStepFunction gPreviousShutdownStep = nullptr;

void ShutdownStep() {
    if (gPreviousShutdownStep) gPreviousShutdownStep();
    ActorMapping::ReleaseEmptyActorAgentMap();
}

}  // namespace

namespace ActorMapping {

Handle<PropertySet> GetStyleIdle(const String& agentName) {
    const Handle<AgentMap> handle = GetAgentMap();
    const AgentMap* map = handle.GetObject();
    return map ? map->GetStyleIdle(agentName) : Handle<PropertySet>();
}

void Install() {
    // Among the acting data's teardown, after what filled the slot before.
    EngineSteps::ChainSlot(ePhase_Shutdown, "18", &ShutdownStep, &gPreviousShutdownStep);
}

void ReleaseEmptyActorAgentMap() { EmptyActorAgentMap().reset(); }

}  // namespace ActorMapping

Handle<AgentMap> GetAgentMap() {
    const String* name = PreferenceName(ActorMapping::kAgentMapKey);
    if (!name) return Handle<AgentMap>();
    Handle<AgentMap> handle(ResourceAddress(*name), GetMetaClassDescription<AgentMap>());
    // Once per process the map is loaded at once and kept loaded.
    static bool sFirstMade = false;
    if (!sFirstMade && !handle.IsEmpty()) {
        sFirstMade = true;
        handle.GetObject();
        handle.GetObjectInfo()->SetResident(true);
    }
    return handle;
}

Handle<ActorAgentMapper> GetActorAgentMapper() {
    const String* name = PreferenceName(ActorMapping::kActorAgentMapKey);
    if (!name) return Handle<ActorAgentMapper>();
    return Handle<ActorAgentMapper>(ResourceAddress(*name), GetMetaClassDescription<ActorAgentMapper>());
}

PropertySet& GetActorAgentMap() {
    const Handle<ActorAgentMapper> mapper = GetActorAgentMapper();
    if (ActorAgentMapper* loaded = mapper.GetObject()) return loaded->mActorAgentMap;
    std::unique_ptr<PropertySet>& empty = EmptyActorAgentMap();
    if (!empty) empty = std::make_unique<PropertySet>();
    return *empty;
}

namespace {

// The agent map when it is loaded and has entries.
AgentMap* AnsweringAgentMap(const Handle<AgentMap>& handle) {
    AgentMap* map = handle.GetObject();
    return map && !map->maAgents.empty() ? map : nullptr;
}

}  // namespace

String GetAgentNameForActor(const String& actor) {
    const Handle<AgentMap> handle = GetAgentMap();
    if (const AgentMap* map = AnsweringAgentMap(handle)) return map->ActorToAgent(actor);
    const Handle<ActorAgentMapper> mapper = GetActorAgentMapper();
    if (ActorAgentMapper* loaded = mapper.GetObject()) return loaded->ActorToAgent(actor);
    return String();
}

bool IsActorName(const String& name) {
    const Handle<AgentMap> handle = GetAgentMap();
    if (const AgentMap* map = AnsweringAgentMap(handle)) return !map->ActorToAgent(name).empty();
    const Handle<ActorAgentMapper> mapper = GetActorAgentMapper();
    const ActorAgentMapper* loaded = mapper.GetObject();
    return loaded && loaded->HasActor(name);
}

bool IsActionActorName(const String& name) {
    const Handle<AgentMap> handle = GetAgentMap();
    if (AnsweringAgentMap(handle)) return false;
    const Handle<ActorAgentMapper> mapper = GetActorAgentMapper();
    const ActorAgentMapper* loaded = mapper.GetObject();
    return loaded && loaded->IsActionActor(name);
}

String GetStyleGuideNameForActor(const String& actor, const String& suffix) {
    if (actor.empty()) return String();
    const Handle<AgentMap> handle = GetAgentMap();
    const AgentMap* map = handle.GetObject();
    if (!map) return String();
    const String agent = map->ActorToAgent(actor);
    return agent.empty() ? String() : map->GetStyleGuideName(agent, !suffix.empty());
}

Handle<StyleGuide> GetStyleGuideForActor(const String& actor, const String& suffix) {
    return GuideNamed(GetStyleGuideNameForActor(actor, suffix));
}
