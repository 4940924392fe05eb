// Clip filters: which agents of a sub-chore play, and which of their tracks
// (ClipResourceFilter per agent, PerAgentClipResourceFilter over the agents),
// with the conversion from the older form, a map of agent names to sets of
// track names.
#pragma once

#include "gameengine/app/tools/chorecorderparameters.h"
#include "gameengine/core/base/string.h"
#include "gameengine/core/text/symbol.h"
#include "gameengine/meta/system/containers/map.h"
#include "gameengine/meta/system/description/metatype.h"
#include "gameengine/meta/system/containers/set.h"

class ClipResourceFilter {
public:
    // With mbExclusiveMode clear only the listed tracks play; with it set
    // every track but the listed ones.
    bool Includes(Symbol trackName) const;

    Set<Symbol> mResources;
    bool mbExclusiveMode = true;
};

class PerAgentClipResourceFilter {
public:
    // The entry name of the older form that stands for every agent, or,
    // inside an agent's set, for every track.
    static constexpr const char* kAllName = "Chore Clip Filter All";

    // An agent listed in mIncludedAgents plays with that entry's filter
    // (*filter set to it); otherwise, with mbExclusiveMode set and the agent
    // not excluded, it plays every track (*filter null); any other agent is
    // left out.
    bool FindAgent(const String& agentName, const ClipResourceFilter** filter) const;
    // Specified with no engine user named.
    bool IsAgentIncluded(const String& agentName) const { return FindAgent(agentName, nullptr); }
    // The agent plays and its filter, when it has one, lets the track play.
    // Specified with no engine user named.
    bool IsResourceIncluded(const String& agentName, Symbol trackName) const;

    // From a Map<String,Set<Symbol>> of either key order, entry by entry in
    // key order: the name kAllName sets mbExclusiveMode, any other clears it
    // and lists the agent with the tracks of its set (every track when the
    // set holds kAllName). Other sources take the default conversion.
    static int32_t MetaOperation_ConvertFrom(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                             void* userData);

    Map<String, ClipResourceFilter, StringCompareCaseInsensitive> mIncludedAgents;
    Set<String, StringCompareCaseInsensitive> mExcludedAgents;
    bool mbExclusiveMode = true;
};

QV_META_TYPE_NAME(ClipResourceFilter, "class ClipResourceFilter");
QV_META_TYPE_NAME(PerAgentClipResourceFilter, "class PerAgentClipResourceFilter");
QV_META_DECLARE_TYPE(ClipResourceFilter);
QV_META_DECLARE_TYPE(PerAgentClipResourceFilter);
QV_DECLARE_CONTAINER(Map<String, ClipResourceFilter, StringCompareCaseInsensitive>);
QV_DECLARE_CONTAINER(Map<String, Set<Symbol>, StringCompareCaseInsensitive>);
