// Actor mapping: which source answers for an actor (the agent map with
// entries, else the actor-agent mapper, else nothing), the mapper's Symbol
// keys and action actors, the agent map's queries, walks, guide and style
// idle names and editing, its CRC, and both stored forms read back and
// written again byte for byte.
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "animation/actormappingtest.h"
#include "gameengine/app/services/enginesteps.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "support/fuzzseeds.h"

namespace actormapping_test {

using actormappingtest::MapOf;
using actormappingtest::Str;

// Counts the runs of EarlierShutdownStep. The shutdown test sets it to zero right before it calls
// the slot, so it has to read exactly 1 afterwards.
int gEarlierShutdownSteps = 0;
void EarlierShutdownStep() { ++gEarlierShutdownSteps; }

// The tests first store their sources as files and then choose among them by name with
// NameAgentMap and NameMapper. Null as a name means that there is no such source.
class ActorMappings : public ActorMappingTest {
protected:
    // BOB_AGENT plays Bob in "bob.amap"; "empty.amap" has no entries; the
    // mapper "actors.aam" maps BOB to BOB_AGENT and has BOB among its
    // action actors, "oddvalue.aam" maps BOB to a number.
    void StoreSources() {
        // The lists given to MapOf stand for agent name, actor, models, style guides and style
        // idles, in that order.
        AgentMap bob = MapOf({{"BOB_AGENT", "Bob", {}, {}, {}}});
        StoreMap("bob.amap", bob);
        AgentMap empty;
        StoreMap("empty.amap", empty);
        ActorAgentMapper mapper;
        mapper.SetActorAgent(String("BOB"), String("BOB_AGENT"));
        mapper.mActionActors.insert(String("BOB"));
        StoreMapper("actors.aam", mapper);
        ActorAgentMapper odd;
        // Written straight into the property set, because SetActorAgent takes an agent name as a
        // String and so could not store a number.
        odd.mActorAgentMap.SetKeyValue<int32_t>(Symbol("BOB"), 7);
        StoreMapper("oddvalue.aam", odd);
    }
};

TEST_F(ActorMappings, TheAgentMapWithEntriesAnswersAloneElseTheMapperElseNothing) {
    StoreSources();
    // An empty mpAgent stands for "no agent". It does not settle mbActor: the "oddvalue.aam" row
    // expects an actor that is known and still has no agent.
    const struct {
        const char* mpMap;
        const char* mpMapper;
        const char* mpAsked;
        const char* mpAgent;
        bool mbActor;
        bool mbActionActor;
    } cases[] = {
        // The map's actor compares lowered; the mapper's action actors are not asked.
        {"bob.amap", "actors.aam", "BOB", "BOB_AGENT", true, false},
        {"bob.amap", "actors.aam", "bob", "BOB_AGENT", true, false},
        {"bob.amap", nullptr, "ALICE", "", false, false},
        // A loaded map without entries passes to the mapper, whose keys are Symbols.
        {"empty.amap", "actors.aam", "bob", "BOB_AGENT", true, true},
        {"missing.amap", "actors.aam", "Bob", "BOB_AGENT", true, true},
        {nullptr, "actors.aam", "ALICE", "", false, false},
        // A key whose value is no String: an actor without an agent.
        {nullptr, "oddvalue.aam", "BOB", "", true, false},
        {nullptr, nullptr, "BOB", "", false, false},
        {nullptr, "missing.aam", "BOB", "", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.mpMap ? c.mpMap : "-") + " " + (c.mpMapper ? c.mpMapper : "-") + " " +
                     c.mpAsked);
        // Both names are set in each round, null included. The third row, for one, has to drop the
        // mapper "actors.aam" that the second row named, or that mapper could still answer.
        NameAgentMap(c.mpMap);
        NameMapper(c.mpMapper);
        EXPECT_EQ(Str(GetAgentNameForActor(String(c.mpAsked))), c.mpAgent);
        EXPECT_EQ(IsActorName(String(c.mpAsked)), c.mbActor);
        EXPECT_EQ(IsActionActorName(String(c.mpAsked)), c.mbActionActor);
    }
}

// Identity is checked by address here, since two separate empty sets would look the same by their
// content.
TEST_F(ActorMappings, WithoutAMapperTheActorAgentMapIsOneEmptySet) {
    StoreSources();
    NameMapper(nullptr);
    PropertySet& empty = GetActorAgentMap();
    EXPECT_EQ(empty.GetNumKeys(true), 0);
    EXPECT_EQ(&GetActorAgentMap(), &empty) << "made once";
    NameMapper("actors.aam");
    PropertySet& loaded = GetActorAgentMap();
    // The first reference is still used after the mapper is named, but only for its address.
    EXPECT_NE(&loaded, &empty);
    EXPECT_EQ(loaded.GetNumKeys(false), 1);
    EXPECT_TRUE(loaded.mPropertyFlags.Test(ActorMapping::kMapperPropertyFlag));
}

TEST_F(ActorMappings, ShutdownReleasesTheEmptySetAfterWhatFilledItsSlot) {
    // Kept so that the last line can put it back. The slot belongs to the engine and outlives this
    // test, and later tests should find it as it was.
    const EngineStepFunction shutdown = EngineSteps::GetSlot(ePhase_Shutdown, "18");
    // This has to come before Install, because the test is about Install keeping a step that it
    // finds in the slot instead of replacing it.
    EngineSteps::SetSlot(ePhase_Shutdown, "18", &EarlierShutdownStep);
    ActorMapping::Install();
    ActorMapping::Install();  // once
    // The key marks the old set. A new set could be made at the same address, so only the missing
    // key shows that the release took place: without it the count below would be 1.
    GetActorAgentMap().SetKeyValue<int32_t>(Symbol("left over"), 1);
    gEarlierShutdownSteps = 0;
    EngineSteps::CallSlot(ePhase_Shutdown, "18");
    EXPECT_EQ(gEarlierShutdownSteps, 1);
    EXPECT_EQ(GetActorAgentMap().GetNumKeys(true), 0) << "made again after the release";
    EngineSteps::SetSlot(ePhase_Shutdown, "18", shutdown);
}

// An own key decides whether the mapper has an actor. The parent holds GRETA with "merchant", yet
// both questions fail until SetActorAgent adds an own key, and then "stall" answers.
TEST_F(ActorMappings, TheMapperReadsItsOwnKeysAndTheirValuesThroughParents) {
    PropertySet parent;
    parent.SetKeyValue<String>(Symbol("GRETA"), String("merchant"));
    StoreSet("parent.prop", parent);
    ActorAgentMapper mapper;
    mapper.mActorAgentMap.AddParent(scripttest::NamedSet("parent.prop"));
    EXPECT_FALSE(mapper.HasActor(String("greta"))) << "a parent's key is not the mapper's";
    EXPECT_EQ(Str(mapper.ActorToAgent(String("greta"))), "");
    mapper.mActionActors.insert(String("Guard"));
    // Action actors are compared without case but as whole names: "GUARD" finds "Guard", while
    // "GUARDS", which merely begins with it, does not.
    EXPECT_TRUE(mapper.IsActionActor(String("GUARD")));
    EXPECT_FALSE(mapper.IsActionActor(String("GUARDS")));
    mapper.SetActorAgent(String("Greta"), String("stall"));
    EXPECT_TRUE(mapper.HasActor(String("GRETA")));
    EXPECT_EQ(Str(mapper.ActorToAgent(String("greta"))), "stall");
}

TEST_F(ActorMappings, GuidesAndStyleIdlesAreChosenByTheirMarks) {
    // In byte order '-' sorts before '_', so Bob's body idle comes ahead of his plain idle in the
    // set. The plain one must still be chosen as his style idle, which shows that the "-body" mark
    // counts and not the position.
    AgentMap map = MapOf({{"BOB_AGENT",
                           "Bob",
                           {},
                           {"Bob.style", "guides/Bob-Body.style"},
                           {"idles/bob_idle.prop", "idles/bob-BODY_idle.prop"}},
                          {"PLAIN", "Plain", {}, {"plain.style", "other.style"}, {"plain_idle.prop"}},
                          {"NONE", "None", {}, {}, {}}});
    // Expected names have no folder: "guides/Bob-Body.style" answers as "Bob-Body.style". PLAIN
    // has two guides without the mark, and the first in byte order wins, "other.style", although
    // it was listed second.
    const struct {
        const char* mpAgent;
        const char* mpGuide;
        const char* mpBodyGuide;
        const char* mpIdle;
        const char* mpBodyIdle;
    } cases[] = {
        {"bob_agent", "Bob.style", "Bob-Body.style", "bob_idle.prop", "bob-BODY_idle.prop"},
        {"PLAIN", "other.style", "", "plain_idle.prop", ""},
        {"NONE", "", "", "", ""},
        {"NOBODY", "", "", "", ""},
    };
    // Empty for "", else pointing at the name.
    const auto names = [](const HandleBase& handle, const char* expected) {
        return *expected ? !handle.IsEmpty() && handle.GetObjectName() == Symbol(expected) : handle.IsEmpty();
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mpAgent);
        const String agent(c.mpAgent);
        EXPECT_TRUE(names(map.GetStyleGuide(agent), c.mpGuide));
        EXPECT_TRUE(names(map.GetBodyStyleGuide(agent), c.mpBodyGuide));
        EXPECT_TRUE(names(map.GetStyleIdle(agent), c.mpIdle));
        EXPECT_TRUE(names(map.GetBodyStyleIdle(agent), c.mpBodyIdle));
        // The plain idle column can serve as the expectation because no row has a body idle
        // without a plain one.
        EXPECT_EQ(map.HasStyleIdles(agent), *c.mpIdle != '\0');
    }
}

// GetStyleGuideForActor goes from the actor to the agent within the agent map, then to a guide of
// that agent. The second argument picks the marked guide, in any case: "-body" finds
// "Bob-Body.style".
TEST_F(ActorMappings, TheStyleGuideOfAnActorComesFromTheAgentMapAlone) {
    AgentMap map = MapOf({{"BOB_AGENT", "Bob", {}, {"Bob.style", "Bob-Body.style"}, {}}});
    StoreMap("bob.amap", map);
    ActorAgentMapper mapper;
    // ALICE is known to the mapper only, and her agent does have guides in the map. Asking the
    // mapper would therefore give a guide, and the empty handle expected below proves that it was
    // not asked.
    mapper.SetActorAgent(String("ALICE"), String("BOB_AGENT"));
    StoreMapper("actors.aam", mapper);
    NameAgentMap("bob.amap");
    NameMapper("actors.aam");
    EXPECT_EQ(GetStyleGuideForActor(String("BOB"), String()).GetObjectName(), Symbol("Bob.style"));
    EXPECT_EQ(GetStyleGuideForActor(String("bob"), String("-body")).GetObjectName(),
              Symbol("Bob-Body.style"));
    EXPECT_TRUE(GetStyleGuideForActor(String("ALICE"), String()).IsEmpty()) << "the mapper is not asked";
    EXPECT_TRUE(GetStyleGuideForActor(String(), String()).IsEmpty());
    // The mapper stays named, so an empty answer now also shows that nothing takes over when the
    // agent map is gone.
    NameAgentMap(nullptr);
    EXPECT_TRUE(GetStyleGuideForActor(String("BOB"), String()).IsEmpty());
}

// Each walk takes its previous answer by pointer and returns the next match after it, or "" at the
// end. Without a previous answer it starts at the front. A caller loops by passing back what it
// was given.
TEST_F(ActorMappings, RepeatedCallsWalkTheAgentsOfAModelAndTheModelsOfAnAgent) {
    const AgentMap map = MapOf({{"A", "", {"M", "M1"}, {"g"}, {}},
                                {"B", "", {"m"}, {"g", "G"}, {}},
                                {"C", "", {"M1", "M2"}, {}, {"i1", "i2"}}});
    const String M("M"), A("A"), B("B");
    // For "M" the walk gives A, then B because its "m" matches, then nothing, since C has just
    // "M1" and "M2".
    EXPECT_EQ(Str(map.ModelToAgent(M)), "A");
    EXPECT_EQ(Str(map.ModelToAgent(M, &A)), "B") << "models compare without case";
    EXPECT_EQ(Str(map.ModelToAgent(M, &B)), "");
    // A previous answer that is not in the map ends the walk. It does not start again from the
    // front, so a loop cannot run forever on a stale name.
    const String unknown("Z");
    EXPECT_EQ(Str(map.ModelToAgent(M, &unknown)), "");
    EXPECT_EQ(Str(map.GuideToAgent(String("G"))), "B") << "guides compare exactly";
    // Both A and B hold "g", so passing A moves on to B. The capital "G" above is held by B alone.
    EXPECT_EQ(Str(map.GuideToAgent(String("g"), &A)), "B");

    // The previous model is looked up without case: "m1" stands for the stored "M1", and the walk
    // goes on to "M2".
    const String M1("m1"), M2("M2"), other("M9");
    EXPECT_EQ(Str(map.AgentToModel(String("c"))), "M1");
    EXPECT_EQ(Str(map.AgentToModel(String("C"), &M1)), "M2");
    EXPECT_EQ(Str(map.AgentToModel(String("C"), &M2)), "");
    EXPECT_EQ(Str(map.AgentToModel(String("C"), &other)), "");
    const String lowG("g");
    // B holds "g" and "G". 'G' has the smaller byte value and comes first, which leaves nothing
    // after "g".
    EXPECT_EQ(Str(map.AgentToGuide(String("B"))), "G") << "set order is byte order";
    EXPECT_EQ(Str(map.AgentToGuide(String("B"), &lowG)), "");
    const String i1("i1");
    EXPECT_EQ(Str(map.AgentToStyleIdle(String("C"), &i1)), "i2");
    EXPECT_EQ(Str(map.AgentToModel(String("NOBODY"))), "");

    Set<String> names;
    map.GetAgentNames(names);
    EXPECT_EQ(std::vector<String>(names.begin(), names.end()), (std::vector<String>{A, B, String("C")}));
}

TEST_F(ActorMappings, ActorsAreFoundLoweredAndBySymbol) {
    const AgentMap map = MapOf({{"BOB_AGENT", "Bob", {}, {}, {}}, {"CARL", "Carl", {}, {}, {}}});
    EXPECT_EQ(Str(map.ActorToAgent(String("CARL"))), "CARL");
    // The entry stores "Bob", so the match by Symbol ignores case just as the match by String
    // does.
    EXPECT_EQ(Str(map.ActorSymbolToAgent(Symbol("BOB"))), "BOB_AGENT");
    EXPECT_EQ(Str(map.ActorSymbolToAgent(Symbol("Dan"))), "");
    // The agent may be given in any case, while the actor comes back in the spelling that was
    // stored.
    EXPECT_EQ(Str(map.AgentToActor(String("bob_agent"))), "Bob");
    EXPECT_EQ(Str(map.AgentToActor(String("Dan"))), "");
}

// The editing calls look for an entry without regard to case and make one only if none is found.
// The size checks guard this: an entry made by mistake under "bob_agent" would raise the count.
TEST_F(ActorMappings, EditingFindsEntriesInAnyCaseAndMakesThemUnderTheNameGiven) {
    AgentMap map = MapOf(
        {{"BOB_AGENT", "Bob", {"bob.d3dmesh"}, {"Bob.style"}, {"idle.prop"}}, {"CARL", "Carl", {}, {}, {}}});
    // False means that nothing was added, because the guide is already there in another spelling.
    EXPECT_FALSE(map.AddGuide(String("BOB.STYLE"), String("bob_agent")));
    // Indexing maAgents needs the exact key. Any other spelling would silently insert a new entry
    // and spoil the counts that follow.
    EXPECT_EQ(map.maAgents[String("BOB_AGENT")].mazGuides.size(), 1u);
    EXPECT_TRUE(map.AddGuide(String("Bob-Body.style"), String("bob_agent")));
    EXPECT_EQ(map.maAgents.size(), 2u);
    EXPECT_TRUE(map.AddGuide(String("Dan.style"), String("Dan")));
    ASSERT_NE(map.FindEntry(String("dan")), nullptr);
    // A new entry takes its mzName from the caller's spelling, as does its key, so later lookups
    // in lower case report "Dan".
    EXPECT_EQ(Str(map.FindEntry(String("dan"))->mzName), "Dan");
    EXPECT_EQ(map.maAgents.count(String("Dan")), 1u);
    EXPECT_FALSE(map.AddStyleIdle(String("IDLE.prop"), String("BOB_AGENT")));
    // SetActor makes the missing entry and AddModel then finds it as "erin_agent". That gives four
    // in all: BOB_AGENT, CARL, Dan and ERIN_AGENT.
    map.SetActor(String("Erin"), String("ERIN_AGENT"));
    map.AddModel(String("erin.d3dmesh"), String("erin_agent"));
    EXPECT_EQ(Str(map.AgentToModel(String("ERIN_AGENT"))), "erin.d3dmesh");
    EXPECT_EQ(map.maAgents.size(), 4u);

    map.ClearModels(String("bob_agent"));
    EXPECT_TRUE(map.maAgents[String("BOB_AGENT")].mazModels.empty());
    // An empty agent name means every entry, here and in the clear calls below.
    map.ClearActor(String());
    for (const auto& [key, entry] : map.maAgents)
        EXPECT_TRUE(entry.mzActor.empty()) << key.c_str();
    map.ClearGuides(String());
    map.ClearStyleIdles(String());
    EXPECT_FALSE(map.HasStyleIdles(String("BOB_AGENT")));

    map.RemoveAgent(String("carl"));
    EXPECT_EQ(map.maAgents.count(String("CARL")), 1u) << "found, but no key of exactly that name";
    map.RemoveAgent(String("CARL"));
    EXPECT_EQ(map.maAgents.count(String("CARL")), 0u);
    // For RemoveAgent too an empty name means all agents, so a caller must check its name first
    // unless it wants to empty the map.
    map.RemoveAgent(String());
    EXPECT_TRUE(map.maAgents.empty());
}

TEST_F(ActorMappings, AMovedEntryLeavesItsSourceWithNamesAndEmptySets) {
    AgentMap map = MapOf({{"BOB_AGENT", "Bob", {"m"}, {"g"}, {"i"}}});
    AgentMap::AgentMapEntry& source = map.maAgents[String("BOB_AGENT")];
    AgentMap::AgentMapEntry target;
    // The old model is there to show that move assignment replaces the target's sets and does not
    // merge into them.
    target.mazModels.insert(String("old"));
    target = std::move(source);
    EXPECT_EQ(Str(target.mzActor), "Bob");
    EXPECT_EQ(std::vector<String>(target.mazModels.begin(), target.mazModels.end()),
              std::vector<String>{String("m")});
    EXPECT_EQ(target.mazStyleIdles.size(), 1u);
    // The source entry still sits in the map under its key, so its name has to survive the move.
    EXPECT_EQ(Str(source.mzName), "BOB_AGENT");
    EXPECT_TRUE(source.mazModels.empty() && source.mazGuides.empty() && source.mazStyleIdles.empty());
}

// For each entry in key order the sum takes the name, the actor and then the models in set order,
// with their case kept and nothing between them. Guides and style idles do not count, so editing
// them leaves the checksum as it was.
TEST_F(ActorMappings, TheCrcRunsOverNamesActorsAndModelsInMapOrder) {
    EXPECT_EQ(AgentMap().GetCrc(), 0u);
    const AgentMap map = MapOf({{"ZED", "Zed", {"z2", "z1"}, {"ignored.style"}, {"ignored.prop"}},
                                {"ANN", "Ann", {"a.d3dmesh"}, {}, {}}});
    // ZED was given first and its models as z2, z1. Sorting puts ANN ahead and z1 before z2, which
    // makes 15 and 10 bytes, 25 in all.
    const std::string bytes =
        "ANNAnna.d3dmesh"
        "ZEDZedz1z2";
    // The plain zlib sum with start value 0 serves as an independent reference for GetCrc.
    const uLong expected = crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), uInt(bytes.size()));
    EXPECT_EQ(map.GetCrc(), uint32_t(expected));
}

TEST_F(ActorMappings, BothFilesReadBackAndWriteTheSameBytes) {
    AgentMap map =
        MapOf({{"BOB_AGENT", "Bob", {"bob.d3dmesh"}, {"Bob.style", "Bob-Body.style"}, {"idle.prop"}},
               {"ALICE", "Alice", {}, {}, {}}});
    MetaClassDescription* mapType = GetMetaClassDescription<AgentMap>();
    EXPECT_STREQ(mapType->mExtension, "amap");
    const actingtest::Bytes mapFile = actingtest::Written(&map, mapType);
    AgentMap mapRead;
    ASSERT_EQ(actingtest::Read(&mapRead, mapType, mapFile), eMetaOp_Succeed);
    ASSERT_EQ(mapRead.maAgents.size(), 2u);
    const AgentMap::AgentMapEntry* bob = mapRead.FindEntry(String("BOB_AGENT"));
    ASSERT_NE(bob, nullptr);
    EXPECT_EQ(Str(bob->mzActor), "Bob");
    // Guides are checked by themselves because the checksum compared next leaves them out.
    EXPECT_EQ(bob->mazGuides.size(), 2u);
    EXPECT_EQ(mapRead.GetCrc(), map.GetCrc());
    EXPECT_TRUE(actingtest::Written(&mapRead, mapType) == mapFile);

    // A copy through the description is a map of its own.
    auto* copy = static_cast<AgentMap*>(mapType->New());
    ASSERT_NE(copy, nullptr);
    // New returns a finished object. It must be destroyed before CopyConstruct builds another in
    // the same memory, or whatever the first one owns would be lost.
    mapType->Destroy(copy);
    mapType->CopyConstruct(copy, &mapRead);
    copy->maAgents[String("ALICE")].mzActor = "Changed";
    EXPECT_EQ(Str(mapRead.AgentToActor(String("ALICE"))), "Alice");
    EXPECT_EQ(Str(copy->AgentToActor(String("BOB_AGENT"))), "Bob");
    // Delete also frees the memory that New provided, where Destroy would only end the object.
    mapType->Delete(copy);

    ActorAgentMapper mapper;
    mapper.SetActorAgent(String("Bob"), String("BOB_AGENT"));
    mapper.mActionActors.insert(String("GUARD"));
    MetaClassDescription* mapperType = GetMetaClassDescription<ActorAgentMapper>();
    EXPECT_STREQ(mapperType->mExtension, "aam");
    const actingtest::Bytes mapperFile = actingtest::Written(&mapper, mapperType);
    ActorAgentMapper mapperRead;
    ASSERT_EQ(actingtest::Read(&mapperRead, mapperType, mapperFile), eMetaOp_Succeed);
    // The flag belongs to the set inside the mapper and must be there after reading, as it is on
    // the set that GetActorAgentMap hands out.
    EXPECT_TRUE(mapperRead.mActorAgentMap.mPropertyFlags.Test(ActorMapping::kMapperPropertyFlag));
    EXPECT_EQ(Str(mapperRead.ActorToAgent(String("BOB"))), "BOB_AGENT");
    EXPECT_TRUE(mapperRead.IsActionActor(String("guard")));
    EXPECT_TRUE(actingtest::Written(&mapperRead, mapperType) == mapperFile);
}

TEST_F(ActorMappings, EntriesAreKeyedByExactNameAndHandlesShareTheirRecord) {
    AgentMap map;
    AgentMap::AgentMapEntry& made = map.maAgents[String("Bob")];
    EXPECT_TRUE(made.mzName.empty()) << "the caller names it";
    // "BOB" makes a second entry beside "Bob", and the next line finds the first one again, so the
    // size is 2 and not 3.
    map.maAgents[String("BOB")];
    map.maAgents[String("Bob")];
    EXPECT_EQ(map.maAgents.size(), 2u);
    // Resource names, unlike the map's keys, ignore case: "x.amap" and "X.AMAP" lead to the same
    // object record.
    const Handle<AgentMap> first(ResourceAddress(String("x.amap")), GetMetaClassDescription<AgentMap>());
    const Handle<AgentMap> second(ResourceAddress(String("X.AMAP")), GetMetaClassDescription<AgentMap>());
    EXPECT_EQ(first.GetObjectInfo(), second.GetObjectInfo());
}

TEST_F(ActorMappings, AMapCopiedThroughItsDescriptionIsIndependent) {
    MetaClassDescription* d = GetMetaClassDescription<AgentMap>();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->GetCleanTypeName(), String("AgentMap"));
    AgentMap source;
    AgentMap::AgentMapEntry& bob = source.maAgents[String("Bob")];
    bob.mzName = "Bob";
    bob.mzActor = "Robert";
    bob.mazModels.insert(String("bob.d3dmesh"));
    // Raw, suitably aligned memory in which no AgentMap exists yet. CopyConstruct builds one
    // there, and Destroy at the end has to end it, since the byte array will not run its
    // destructor.
    alignas(AgentMap) unsigned char block[sizeof(AgentMap)];
    d->CopyConstruct(block, &source);
    auto* copy = reinterpret_cast<AgentMap*>(block);
    ASSERT_EQ(copy->maAgents.size(), 1u);
    AgentMap::AgentMapEntry& copied = copy->maAgents[String("Bob")];
    EXPECT_EQ(copied.mzActor, String("Robert"));
    EXPECT_EQ(copied.mazModels.count(String("bob.d3dmesh")), 1u);
    // Changes at three depths, an actor, a model set and a new entry, must all leave the source as
    // it was. A copy that shared its entries would fail here.
    copied.mzActor = "Rob";
    copied.mazModels.insert(String("extra.d3dmesh"));
    copy->maAgents[String("Ann")];
    EXPECT_EQ(source.maAgents.size(), 1u);
    EXPECT_EQ(bob.mzActor, String("Robert"));
    EXPECT_EQ(bob.mazModels.size(), 1u);
    d->Destroy(block);
}

// The seeds of the readers' fuzz target: a map (selector 0) and a mapper (1).
TEST_F(ActorMappings, TheReadersFuzzTargetHasEngineWrittenSeeds) {
    // The two agents differ only in case, and so do two of the models. Keys and sets compare
    // exactly, so all of them stay separate in the written file.
    AgentMap map = MapOf({{"BOB_AGENT",
                           "Bob",
                           {"bob.d3dmesh", "BOB.d3dmesh"},
                           {"Bob.style", "Bob-Body.style"},
                           {"bob_idle.prop", "bob-BODY_idle.prop"}},
                          {"bob_agent", "bob", {"bob.d3dmesh"}, {}, {}}});
    const actingtest::Bytes mapFile = actingtest::Written(&map, GetMetaClassDescription<AgentMap>());
    // The selector byte is added as a string of length one, because a literal "\0" would be taken
    // as an empty string and lost.
    ExpectCommittedSeed("animation/fuzzamap", "map.amap",
                        std::string(1, '\0') + std::string(mapFile.begin(), mapFile.end()));
    ActorAgentMapper mapper;
    mapper.SetActorAgent(String("Bob"), String("BOB_AGENT"));
    // A number in place of an agent name gives the reader a key whose value is not a String.
    mapper.mActorAgentMap.SetKeyValue<int32_t>(Symbol("Carl"), 3);
    mapper.mActionActors.insert(String("GUARD"));
    const actingtest::Bytes mapperFile =
        actingtest::Written(&mapper, GetMetaClassDescription<ActorAgentMapper>());
    ExpectCommittedSeed("animation/fuzzamap", "mapper.aam",
                        std::string(1, '\1') + std::string(mapperFile.begin(), mapperFile.end()));
}

}  // namespace actormapping_test
