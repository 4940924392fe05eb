// ActorMappingTest: ActingTest with the actor mapping's files: agent maps,
// actor-agent mappers and style guides written by the engine into the test
// folder, the preferences naming them, and everything loaded let go at the
// end so the next test reads its own files.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "actingtest.h"
#include "gameengine/animation/acting/actormapping.h"
#include "gameengine/animation/acting/styleguide.h"
#include "support/unloadeverything.h"

namespace actormappingtest {

struct EntryRow {
    const char* mpAgent;
    const char* mpActor;
    std::initializer_list<const char*> mModels;
    std::initializer_list<const char*> mGuides;
    std::initializer_list<const char*> mStyleIdles;
};

inline AgentMap MapOf(std::initializer_list<EntryRow> rows) {
    AgentMap map;
    for (const EntryRow& row : rows) {
        AgentMap::AgentMapEntry& entry = map.maAgents[String(row.mpAgent)];
        entry.mzName = row.mpAgent;
        entry.mzActor = row.mpActor;
        for (const char* model : row.mModels)
            entry.mazModels.insert(String(model));
        for (const char* guide : row.mGuides)
            entry.mazGuides.insert(String(guide));
        for (const char* idle : row.mStyleIdles)
            entry.mazStyleIdles.insert(String(idle));
    }
    return map;
}

inline std::string Str(const String& s) { return s.c_str(); }

}  // namespace actormappingtest

class ActorMappingTest : public ActingTest {
protected:
    void TearDown() override {
        ActingTest::TearDown();
        ActorMapping::ReleaseEmptyActorAgentMap();
        testsupport::UnloadEverything();
    }

    void StoreMap(const char* name, AgentMap& map) {
        StoreObject(name, &map, GetMetaClassDescription<AgentMap>());
    }
    void StoreMapper(const char* name, ActorAgentMapper& mapper) {
        StoreObject(name, &mapper, GetMetaClassDescription<ActorAgentMapper>());
    }
    // A guide of the named classes.
    void StoreClasses(const char* name, std::initializer_list<const char*> classes) {
        StyleGuide guide;
        for (const char* c : classes)
            guide.CreatePaletteClass(false)->mName = c;
        StoreGuide(name, guide);
    }

    // The preference names the resource; null takes the key away.
    void Name(const char* key, const char* resource) {
        PropertySet* prefs = LoadPreferences();
        ASSERT_NE(prefs, nullptr);
        if (resource)
            prefs->SetKeyValue<String>(Symbol(key), String(resource));
        else
            prefs->RemoveKey(Symbol(key));
    }
    void NameAgentMap(const char* resource) { Name(ActorMapping::kAgentMapKey, resource); }
    void NameMapper(const char* resource) { Name(ActorMapping::kActorAgentMapKey, resource); }
};
