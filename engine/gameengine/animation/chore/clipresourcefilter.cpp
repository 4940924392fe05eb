// Clip filters: the lookups and the conversion from the older form.
#include "gameengine/animation/chore/clipresourcefilter.h"

#include <strings.h>

#include "gameengine/meta/system/description/metaoperations.h"

namespace {

// Fills the filter from one of the older maps, in the map's key order.
template <class OlderMap>
void ConvertEntries(PerAgentClipResourceFilter& filter, const OlderMap& source) {
    // The agent keys are strings but the track sets hold symbols, so the same name is needed here
    // as a Symbol to be looked up inside a set.
    const Symbol all(PerAgentClipResourceFilter::kAllName);
    for (const auto& [agent, tracks] : source) {
        if (strcasecmp(agent.c_str(), PerAgentClipResourceFilter::kAllName) == 0) {
            filter.mbExclusiveMode = true;
            continue;
        }
        // Each entry overwrites the flag, so the last key in the source's order decides it: a map
        // holding only kAllName ends with it set.
        filter.mbExclusiveMode = false;
        // The target's keys ignore case, so "Max" with track a and "max" with track b from a
        // case-sensitive source share one entry that ends up listing both.
        ClipResourceFilter& own = filter.mIncludedAgents[agent];
        if (tracks.count(all)) {
            own.mbExclusiveMode = true;
            continue;
        }
        // A new entry starts in exclusive mode; unless that is cleared, the tracks inserted next
        // would be the ones left out. An empty set thus leaves an agent with no playing track.
        own.mbExclusiveMode = false;
        own.mResources.insert(tracks.begin(), tracks.end());
    }
}

}  // namespace

bool ClipResourceFilter::Includes(Symbol trackName) const {
    // A listed track gives true != false, so it plays when the flag is clear; with the flag set,
    // true != true drops it. A default filter, empty and exclusive, passes every track.
    return (mResources.count(trackName) != 0) != mbExclusiveMode;
}

bool PerAgentClipResourceFilter::FindAgent(const String& agentName, const ClipResourceFilter** filter) const {
    // Cleared before the search, so a true result with a null filter can only mean an agent
    // without an entry of its own.
    if (filter) *filter = nullptr;
    const auto listed = mIncludedAgents.find(agentName);
    if (listed != mIncludedAgents.end()) {
        // The pointer leads into the map itself and is good only while that entry exists. Being
        // listed wins over mExcludedAgents, which is not consulted on this path.
        if (filter) *filter = &listed->second;
        return true;
    }
    return mbExclusiveMode && !mExcludedAgents.count(agentName);
}

bool PerAgentClipResourceFilter::IsResourceIncluded(const String& agentName, Symbol trackName) const {
    const ClipResourceFilter* filter = nullptr;
    if (!FindAgent(agentName, &filter)) return false;
    return !filter || filter->Includes(trackName);
}

int32_t PerAgentClipResourceFilter::MetaOperation_ConvertFrom(void* object, MetaClassDescription* d,
                                                              MetaMemberDescription* m, void* userData) {
    using Plain = Map<String, Set<Symbol>>;
    using Folded = Map<String, Set<Symbol>, StringCompareCaseInsensitive>;
    const auto* request = static_cast<const ConvertFromRequest*>(userData);
    auto* filter = static_cast<PerAgentClipResourceFilter*>(object);
    if (!filter || !request || !request->mpSource) return Meta::DefaultConvertFrom(object, d, m, userData);
    // The two older maps differ only in key comparison but are separate types, so each is
    // recognised by its own description before the untyped source is cast.
    if (request->mpSourceType == GetMetaClassDescription<Plain>()) {
        ConvertEntries(*filter, *static_cast<const Plain*>(request->mpSource));
        return eMetaOp_Succeed;
    }
    if (request->mpSourceType == GetMetaClassDescription<Folded>()) {
        ConvertEntries(*filter, *static_cast<const Folded*>(request->mpSource));
        return eMetaOp_Succeed;
    }
    return Meta::DefaultConvertFrom(object, d, m, userData);
}
