// Actor mapping: the agent map (AgentMap, resource "amap": per agent its
// actor, models, style guides and style idles), the actor-agent mapper
// (ActorAgentMapper, resource "aam": actor names to agent names and the
// action actors), and the look-ups that answer for an actor name from
// whichever of the two the preferences name.
#pragma once

#include <cstdint>

#include "gameengine/core/handles/handle.h"
#include "gameengine/core/base/string.h"
#include "gameengine/core/text/symbol.h"
#include "gameengine/meta/system/containers/map.h"
#include "gameengine/meta/system/handles/metahandle.h"
#include "gameengine/meta/system/types/metaintrinsics.h"
#include "gameengine/meta/base/metatypename.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/meta/system/containers/set.h"

class StyleGuide;

namespace ActorMapping {

// The preference keys naming the two resources, their customary file names
// and the folder name the tools keep them under.
inline constexpr const char* kAgentMapKey = "Agent Map";
inline constexpr const char* kActorAgentMapKey = "Actor to Agent Map";
inline constexpr const char* kActorAgentMapFile = "_actors.aam";
inline constexpr const char* kAgentMapFile = "_agents.amap";
inline constexpr const char* kActorMapsName = "ActorMaps";

// The mapper's property set carries this bit of its property flags.
inline constexpr uint32_t kMapperPropertyFlag = 0x40;

// Shutdown releases the empty set GetActorAgentMap answers without a mapper.
void Install();
void ReleaseEmptyActorAgentMap();
// An agent's style-idle sets by agent name: the agent map's
// (AgentMap::GetStyleIdle); empty without a map.
Handle<PropertySet> GetStyleIdle(const String& agentName);

}  // namespace ActorMapping

// Actor names to agent names (keys are the actor names' Symbols, so case does
// not matter) and the actors left out of acting.
class ActorAgentMapper {
public:
    ActorAgentMapper();

    // The String value of the set's own key for the actor ("" when there is
    // none or it holds no String; the value may come through a parent).
    String ActorToAgent(const String& actor);
    bool HasActor(const String& name) const;
    // Compared after lower-casing both.
    bool IsActionActor(const String& name) const;
    // Specified with no engine user named.
    void SetActorAgent(const String& actor, const String& agent);

    PropertySet mActorAgentMap;
    Set<String> mActionActors;
};

class AgentMap {
public:
    struct AgentMapEntry {
        AgentMapEntry() = default;
        AgentMapEntry(const AgentMapEntry&) = default;
        AgentMapEntry(AgentMapEntry&&) = default;
        AgentMapEntry& operator=(const AgentMapEntry&) = default;
        // The names are copied; the sets are taken over, leaving the source's empty.
        AgentMapEntry& operator=(AgentMapEntry&& other) noexcept;

        String mzName;
        String mzActor;
        Set<String> mazModels;
        Set<String> mazGuides;      // with a '-' in the name: a body style guide
        Set<String> mazStyleIdles;  // with "-BODY" in the name: a body style idle
    };

    // Agent names compare lower-cased, models without regard to case, guides
    // and style idles exactly; searches run in key order, then set order.
    AgentMapEntry* FindEntry(const String& agent);
    const AgentMapEntry* FindEntry(const String& agent) const;
    String ActorToAgent(const String& actor) const;
    // Specified with no engine user named.
    String ActorSymbolToAgent(Symbol actor) const;
    String AgentToActor(const String& agent) const;
    // With a previous agent the search starts after it, so that repeated
    // calls walk every agent holding the name; "" at the end, and when the
    // previous agent is not in the map.
    // Specified with no engine user named.
    String ModelToAgent(const String& model, const String* previousAgent = nullptr) const;
    // Specified with no engine user named.
    String GuideToAgent(const String& guide, const String* previousAgent = nullptr) const;
    // The agent's first name of the set, or the one after `previous`; ""
    // when there is none, `previous` is not held or was the last.
    // Specified with no engine user named.
    String AgentToModel(const String& agent, const String* previousModel = nullptr) const;
    // Specified with no engine user named.
    String AgentToGuide(const String& agent, const String* previousGuide = nullptr) const;
    // Specified with no engine user named.
    String AgentToStyleIdle(const String& agent, const String* previousStyleIdle = nullptr) const;
    void GetAgentNames(Set<String>& out) const;
    // Specified with no engine user named.
    bool HasStyleIdles(const String& agent) const;

    // The agent's first plain (body) guide as a "style" resource of its file
    // name; empty when the entry or such a guide is missing.
    Handle<StyleGuide> GetStyleGuide(const String& agent) const;
    Handle<StyleGuide> GetBodyStyleGuide(const String& agent) const;
    // The resource name those handles are made from; "" for none.
    String GetStyleGuideName(const String& agent, bool body) const;
    // The agent's first plain (body) style-idle property set, by the name's
    // file-name part; empty when missing.
    Handle<PropertySet> GetStyleIdle(const String& agent) const;
    Handle<PropertySet> GetBodyStyleIdle(const String& agent) const;

    // CRC-32 over each entry's agent name, actor and models in map order.
    // Specified with no engine user named.
    uint32_t GetCrc() const;

    // Editing. An empty agent name means every entry; an agent without an
    // entry gets one (stored under the name given) where something is added.
    // Specified with no engine user named.
    void RemoveAgent(const String& agent);
    // Specified with no engine user named.
    void ClearActor(const String& agent);
    // Specified with no engine user named.
    void ClearModels(const String& agent);
    // Specified with no engine user named.
    void ClearGuides(const String& agent);
    // Specified with no engine user named.
    void ClearStyleIdles(const String& agent);
    // Specified with no engine user named.
    void SetActor(const String& actor, const String& agent);
    // Specified with no engine user named.
    void AddModel(const String& model, const String& agent);
    // False, and nothing changes, when the entry holds the name in any case.
    // Specified with no engine user named.
    bool AddGuide(const String& guide, const String& agent);
    // Specified with no engine user named.
    bool AddStyleIdle(const String& styleIdle, const String& agent);

    Map<String, AgentMapEntry> maAgents;

private:
    // Specified with no engine user named. The shared step of the agent map's Set and Add operations.
    AgentMapEntry& FindOrAddEntry(const String& agent);
};

// The resources the preferences "Agent Map" and "Actor to Agent Map" name;
// empty when the preferences are not loaded or the key holds no String. The
// first agent-map handle of the process is loaded at once and kept resident.
Handle<AgentMap> GetAgentMap();
Handle<ActorAgentMapper> GetActorAgentMapper();
// The loaded mapper's set, else one empty set (made on first use).
// Specified with no engine user named.
PropertySet& GetActorAgentMap();

// An agent map with entries answers alone; otherwise the mapper; else nothing.
String GetAgentNameForActor(const String& actor);
bool IsActorName(const String& name);
bool IsActionActorName(const String& name);
// The actor's agent's guide from the agent map alone: the body guide when
// `suffix` is not empty, else the plain one; empty for an empty actor name.
Handle<StyleGuide> GetStyleGuideForActor(const String& actor, const String& suffix);
String GetStyleGuideNameForActor(const String& actor, const String& suffix);

QV_META_TYPE_NAME(ActorAgentMapper, "class ActorAgentMapper");
QV_META_DECLARE_TYPE(ActorAgentMapper);
QV_DECLARE_HANDLES(ActorAgentMapper);
QV_META_TYPE_NAME(AgentMap, "class AgentMap");
QV_META_DECLARE_TYPE(AgentMap);
QV_DECLARE_HANDLES(AgentMap);
QV_META_TYPE_NAME(AgentMap::AgentMapEntry, "struct AgentMap::AgentMapEntry");
QV_META_DECLARE_TYPE(AgentMap::AgentMapEntry);
QV_DECLARE_CONTAINER(Map<String, AgentMap::AgentMapEntry>);
