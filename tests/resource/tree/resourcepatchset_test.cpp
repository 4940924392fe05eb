// Resource sets over a small location tree: pending sets, enabling twice,
// two priorities through one destination with the unload and the new search
// order, locked resources and force, double mappings, destruction through the
// batch reconfiguration, the two preference keys, sets without mappings, the
// batch's enabled-set rules and its cloud-sync and sound hooks, and the mounts.
#include "gameengine/resource/tree/resourcepatchset.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "gameengine/meta/system/containers/map.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/resource/base/enginepreferences.h"
#include "resource/handletest.h"

using namespace handletest;

namespace resourcepatchset_test {

// Lets the preference source, a lambda without captures, reach the property set of the running
// test. The fixture owns the object through prefs.
PropertySet* gPrefs = nullptr;

class ResourceSets : public HandleTest {
protected:
    void SetUp() override {
        HandleTest::SetUp();
        Meta::RegisterEngineTypes();
        prefs = std::make_unique<PropertySet>();
        gPrefs = prefs.get();
        EnginePreferences::SetSource([] { return gPrefs; });
        // The root is active before the destination is attached, so the destination becomes active
        // on joining it.
        ResourceGetRootLocation()->Activate();
        destination = new ResourceLogicalLocation(Symbol("<Dest>"));
        ResourceGetRootLocation()->AddChild(Symbol("Dest"), 0, destination);
        // Taking the pending refresh also clears it, so a test starts without one left by earlier
        // changes.
        ResourcePatchSet::TakeSoundRefreshPending();
    }
    void TearDown() override {
        // The hooks and the preference source are global and would outlast the test. The source is
        // withdrawn before prefs is destroyed, so that nothing run by the base teardown can be
        // handed a dead property set.
        ResourcePatchSet::SetCloudSync(nullptr);
        ResourcePatchSet::SetSoundRefresh(nullptr);
        ResourcePatchSet::SetReassembleHook(nullptr);
        EnginePreferences::SetSource(nullptr);
        prefs.reset();
        HandleTest::TearDown();
    }

    // A location (off the tree) holding the names.
    FakeLocation* Source(const char* name, std::vector<std::string> names) {
        for (const std::string& n : names)
            Name(n);
        return new FakeLocation(name, names);
    }
    // The caller gets a plain pointer without a count. The set lives on until a reconfiguration
    // destroys it after marking, or until the locations are shut down.
    static ResourcePatchSet* MakeSet(const char* name, int32_t priority, uint32_t flags = 0) {
        auto* set = new ResourcePatchSet();
        set->SetName(Symbol(name));
        set->SetPriority(priority);
        // The flags are added to those a new set already has, not put in their place.
        set->GetFlags() |= flags;
        return set;
    }
    static int32_t ChildCount(ResourceLogicalLocation* location) {
        DCArray<Symbol> names, entries;
        DCArray<int32_t> priorities;
        location->GetChildren(names, entries, priorities);
        return names.GetSize();
    }
    // Null until the key has been written, which a test can use to show that nothing was stored.
    // The tests ask again after each change instead of keeping the pointer.
    const Map<Symbol, int32_t>* EnabledKey() {
        return prefs->GetKeyValue<Map<Symbol, int32_t>>(ResourcePatchSet::kEnabledSetsKey, false);
    }
    const Set<Symbol>* StickyKey() {
        return prefs->GetKeyValue<Set<Symbol>>(ResourcePatchSet::kStickySetsKey, false);
    }
    static Handle<TestRes> Res(const char* name) {
        return Handle<TestRes>(ResourceAddress(Symbol(name)), ResType());
    }
    // Marking alone does not destroy the set; the reconfiguration that follows does. The pointer
    // is dead afterwards, so callers look the set up by name instead.
    static void DestroyThroughReconfigure(ResourcePatchSet* set) {
        set->MarkForDestroy();
        ResourcePatchSet::ReconfigureAll({set}, {});
    }

    std::unique_ptr<PropertySet> prefs;
    ResourceLogicalLocation* destination = nullptr;
};

TEST_F(ResourceSets, KeySymbolsAreTheStoredValues) {
    // Pins the values under which the preferences hold these two keys. With another value, sets
    // stored earlier would no longer be found.
    EXPECT_EQ(ResourcePatchSet::kEnabledSetsKey.GetCRC(), 0x457A3C9CA3A91D71ull);
    EXPECT_EQ(ResourcePatchSet::kStickySetsKey.GetCRC(), 0x0DB43AF135F77F7Full);
}

TEST_F(ResourceSets, AMissingSourceLeavesTheSetPendingUntilItExists) {
    ResourcePatchSet* set = MakeSet("Late", 3);
    set->AddMapping(Symbol("<Late>/"), Symbol("<Dest>"));
    // The source location does not exist yet, so enabling fails without leaving anything half
    // done: no child at the destination and no preference key, only the pending state.
    EXPECT_FALSE(set->Enable(true, false));
    EXPECT_TRUE(set->IsPending());
    EXPECT_FALSE(set->IsEnabled());
    EXPECT_EQ(ChildCount(destination), 0);
    EXPECT_EQ(EnabledKey(), nullptr);
    // Failing again keeps one entry on the pending list.
    EXPECT_FALSE(set->Enable(true, false));
    EXPECT_EQ(ResourcePatchSet::GetPendingCount(), 1);

    Source("<Late>/", {"late.res"});
    std::vector<Ptr<ResourcePatchSet>> pending;
    // The pending sets are copied into a separate list. Enabling one takes it off the pending
    // list, so walking that list directly while enabling would change it underfoot.
    ResourcePatchSet::CollectPending(pending);
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_TRUE(pending[0]->Enable(true, true));
    EXPECT_FALSE(set->IsPending());
    // Loading by bare name shows that the retry really attached the source: the name is found
    // through the root, then the destination, then the new location.
    EXPECT_EQ(Res("late.res").GetObject() != nullptr, true);
}

TEST_F(ResourceSets, EnablingTwiceOrReconfiguringAnEnabledSetAddsOneChild) {
    Source("<A>/", {"a.res"});
    ResourcePatchSet* set = MakeSet("A", 1);
    set->AddMapping(Symbol("<A>/"), Symbol("<Dest>"));
    ASSERT_TRUE(set->Enable(false, false));
    // Enabling an enabled set counts as success but attaches nothing more.
    EXPECT_TRUE(set->Enable(false, false));
    EXPECT_EQ(ChildCount(destination), 1);
    // The batch keeps the same rule for a set on its enable list that is already on.
    ResourcePatchSet::ReconfigureAll({}, {set});
    EXPECT_EQ(ChildCount(destination), 1);
    // On both lists: disabled first, then applied once.
    ResourcePatchSet::ReconfigureAll({set}, {set});
    EXPECT_TRUE(set->IsEnabled());
    EXPECT_EQ(ChildCount(destination), 1);
}

// The sets taking part in a reconfiguration are the described set of sets by
// address: filled through its description (a set given twice is there once,
// a value-less add is the null set), it turns the sets on and off.
TEST_F(ResourceSets, AReconfigurationTakesTheDescribedSetOfSets) {
    Source("<A>/", {"a.res"});
    ResourcePatchSet* first = MakeSet("First", 1);
    ResourcePatchSet* second = MakeSet("Second", 2);
    first->AddMapping(Symbol("<A>/"), Symbol("<Dest>"));
    second->AddMapping(Symbol("<A>/"), Symbol("<Dest>"));
    Set<ResourcePatchSet*> toEnable;
    // The set is filled through the generic container interface, so the type's description does
    // the work and not the typed insert.
    ContainerInterface& described = toEnable;
    MetaClassDescription* d = described.GetContainerClassDescription();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->GetCleanTypeSymbol(),
              Symbol("Set<ResourcePatchSet * __ptr64,less<ResourcePatchSet * __ptr64> >"));
    // Three adds of two different pointers leave two elements. The interface takes the address of
    // the value, here the address of the pointer.
    for (ResourcePatchSet* s : {second, first, second})
        described.AddElement(0, nullptr, &s, described.GetValueClassDescription());
    ASSERT_EQ(described.GetNumElements(), 2);
    // The elements are ordered by address and not by insertion, and which set lies lower in memory
    // varies, so the expected one is worked out here.
    EXPECT_EQ(*static_cast<ResourcePatchSet**>(described.GetElement(0)), std::min(first, second));
    ResourcePatchSet::ReconfigureAll({}, toEnable);
    EXPECT_TRUE(first->IsEnabled());
    EXPECT_TRUE(second->IsEnabled());
    // Both sets map the same source to the same destination, and each adds a child of its own.
    // Turning one off later must leave the other's child in place.
    EXPECT_EQ(ChildCount(destination), 2);

    Set<ResourcePatchSet*> toDisable;
    ContainerInterface& off = toDisable;
    off.AddElement(0, nullptr, &first, off.GetValueClassDescription());
    // Adding without a value inserts a default element, which for a pointer is null. It sorts
    // before first, so it is element 0.
    off.AddElement(0, nullptr, nullptr, off.GetValueClassDescription());
    ASSERT_EQ(off.GetNumElements(), 2);
    EXPECT_EQ(*static_cast<ResourcePatchSet**>(off.GetElement(0)), nullptr);
    // The null entry was only there to show the default value. It is taken out so that the batch
    // gets real sets alone.
    toDisable.erase(nullptr);
    ResourcePatchSet::ReconfigureAll(toDisable, {});
    EXPECT_FALSE(first->IsEnabled());
    EXPECT_EQ(ChildCount(destination), 1);
    EXPECT_TRUE(second->IsEnabled());
}

TEST_F(ResourceSets, DisablingTheHigherPriorityUnloadsAndTheLowerOneAnswers) {
    FakeLocation* high = Source("<High>/", {"shared.res", "only.res"});
    FakeLocation* low = Source("<Low>/", {"shared.res"});
    ResourcePatchSet* first = MakeSet("First", 10);
    first->AddMapping(Symbol("<High>/"), Symbol("<Dest>"));
    ResourcePatchSet* second = MakeSet("Second", 5);
    second->AddMapping(Symbol("<Low>/"), Symbol("<Dest>"));
    // The set with the lower priority is enabled first, so the win of the other one comes from its
    // priority and not from the order of enabling.
    ASSERT_TRUE(second->Enable(true, false));
    ASSERT_TRUE(first->Enable(true, false));

    Handle<TestRes> shared = Res("shared.res");
    ASSERT_NE(shared.GetObject(), nullptr);
    EXPECT_EQ(shared.GetLocation().get(), static_cast<HandleLocation*>(high));
    gRenderStamp.fetch_add(1);  // the frame has moved on

    ASSERT_TRUE(first->Disable(false));
    EXPECT_FALSE(shared.IsLoaded());
    // Only shared.res was loaded, so disabling the set deletes one object. only.res was never
    // loaded and has nothing to unload.
    EXPECT_EQ(gCounters.deletes, 1);
    // The handle is still usable: asking it for the object loads the resource again, and the
    // search now ends at the location with priority 5.
    ASSERT_NE(shared.GetObject(), nullptr);
    EXPECT_EQ(shared.GetLocation().get(), static_cast<HandleLocation*>(low));
    EXPECT_FALSE(ResourceFindConcreteLocation(Symbol("only.res")));
    // The sets still answer for their sources, enabled or not.
    EXPECT_EQ(first->LocateResource(Symbol("only.res")).get(), high);
    EXPECT_EQ(first->GetResourceAddress(Symbol("only.res")),
              high->GetAddress().MakeChild(Symbol("only.res")));
    EXPECT_TRUE(second->GetResourceAddress(Symbol("only.res")).IsEmpty());
}

TEST_F(ResourceSets, ALockedResourceRefusesADisableUnlessForced) {
    Source("<A>/", {"held.res"});
    ResourcePatchSet* set = MakeSet("A", 0);
    set->AddMapping(Symbol("<A>/"), Symbol("<Dest>"));
    ASSERT_TRUE(set->Enable(true, false));
    HandleLock<TestRes> held(Res("held.res"));
    ASSERT_NE(held.GetObject(), nullptr);
    gRenderStamp.fetch_add(1);

    // A refusal must leave everything as it was: the set's state, its child at the destination and
    // its entry in the preferences.
    EXPECT_FALSE(set->Disable(false));
    EXPECT_TRUE(set->IsEnabled());
    EXPECT_EQ(ChildCount(destination), 1);
    ASSERT_NE(EnabledKey(), nullptr);
    EXPECT_EQ(EnabledKey()->count(Symbol("A")), 1u);

    // Force takes the set out of the tree and the preferences but does not pull the object away
    // from the lock that holds it: held is still loaded.
    EXPECT_TRUE(set->Disable(true));
    EXPECT_FALSE(set->IsEnabled());
    EXPECT_EQ(ChildCount(destination), 0);
    EXPECT_TRUE(held.IsLoaded());
    EXPECT_EQ(EnabledKey()->count(Symbol("A")), 0u);
}

TEST_F(ResourceSets, ASetMappedTwiceAddsAndRemovesTwoChildren) {
    Source("<A>/", {"a.res"});
    ResourcePatchSet* set = MakeSet("Twice", 2);
    set->AddMapping(Symbol("<A>/"), Symbol("<Dest>"));
    set->AddMapping(Symbol("<A>/"), Symbol("<Dest>"));
    ASSERT_TRUE(set->Enable(false, false));
    // Equal mappings are not merged: two of them make two children. Disabling must therefore
    // remove one child for each mapping, or one would stay behind.
    EXPECT_EQ(ChildCount(destination), 2);
    ASSERT_TRUE(set->Disable(false));
    EXPECT_EQ(ChildCount(destination), 0);
}

TEST_F(ResourceSets, DestroyingAnEnabledStickySetTakesItOutEverywhere) {
    Source("<A>/", {"a.res"});
    ResourcePatchSet* set =
        MakeSet("Voices", 7, ResourcePatchSet::eResourceSetSticky | ResourcePatchSet::eResourceSetDynamic);
    set->AddMapping(Symbol("<A>/"), Symbol("<Dest>"));
    ASSERT_TRUE(set->Enable(true, false));
    ASSERT_NE(StickyKey(), nullptr);
    EXPECT_EQ(StickyKey()->count(Symbol("Voices")), 1u);
    // The value stored under a set's name is its priority, here 7.
    EXPECT_EQ(EnabledKey()->at(Symbol("Voices")), 7);

    // The set is still enabled at this point, so the batch has to turn it off before destroying
    // it. Child, name and both preference entries must all go. The preference maps themselves
    // stay, without the name.
    DestroyThroughReconfigure(set);
    EXPECT_EQ(ChildCount(destination), 0);
    EXPECT_FALSE(ResourcePatchSet::Find(Symbol("Voices")));
    Map<Symbol, Ptr<ResourcePatchSet>> all;
    ResourcePatchSet::GetAll(all);
    EXPECT_EQ(all.count(Symbol("Voices")), 0u);
    EXPECT_EQ(ResourcePatchSet::GetCount(), 0);
    EXPECT_EQ(StickyKey()->count(Symbol("Voices")), 0u);
    EXPECT_EQ(EnabledKey()->count(Symbol("Voices")), 0u);
}

// The sets by name are handed out in the described map: walked through its
// description they come in name order, a later set of a name in its
// entry, and each entry holds a count on its set until the map goes.
TEST_F(ResourceSets, AllSetsComeInTheDescribedMapByName) {
    ResourcePatchSet* b = MakeSet("Beta", 0);
    ResourcePatchSet* older = MakeSet("Alpha", 0);
    ResourcePatchSet* alpha = MakeSet("Alpha", 1);
    {
        // The inner scope ends the map before the last two checks, so the counts can be seen both
        // while the map holds the sets and after it has gone.
        Map<Symbol, Ptr<ResourcePatchSet>> all;
        ResourcePatchSet::GetAll(all);
        ContainerInterface& described = all;
        MetaClassDescription* d = described.GetContainerClassDescription();
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->GetCleanTypeSymbol(), Symbol("Map<Symbol,Ptr<ResourcePatchSet>,less<Symbol> >"));
        // Three sets share two names, which makes two entries.
        ASSERT_EQ(described.GetNumElements(), 2);
        // Symbol order need not be alphabetical, so the test asks which name sorts first instead
        // of assuming Alpha.
        const bool alphaFirst = Symbol("Alpha") < Symbol("Beta");
        EXPECT_EQ(static_cast<Ptr<ResourcePatchSet>*>(described.GetElement(alphaFirst ? 0 : 1))->get(), alpha);
        EXPECT_EQ(static_cast<Ptr<ResourcePatchSet>*>(described.GetElement(alphaFirst ? 1 : 0))->get(), b);
        // The local pointers are plain and hold no count, so this 1 comes from the map alone.
        EXPECT_EQ(alpha->GetRefCount(), 1);
        EXPECT_EQ(older->GetRefCount(), 0) << "the later set of the name holds the entry";
    }
    EXPECT_EQ(alpha->GetRefCount(), 0);
    EXPECT_EQ(b->GetRefCount(), 0);
}

TEST_F(ResourceSets, ThePreferenceKeysHoldTheEnabledSetsAndTheStickyOnes) {
    Source("<A>/", {"a.res"});
    // A map inherited from a parent is carried into the preferences
    // themselves; a key of another type starts afresh.
    PropertySet parent;
    parent.SetKeyValue(ResourcePatchSet::kEnabledSetsKey, Map<Symbol, int32_t>{{Symbol("Saved"), 4}});
    const Handle<PropertySet> parentHandle = parent.GetHandleToSelf();
    ASSERT_TRUE(prefs->AddParent(parentHandle));
    // An integer is stored under the key meant for a set of names. Enabling the sticky set must
    // replace it with a new set and not read it as one.
    prefs->SetKeyValue<int32_t>(ResourcePatchSet::kStickySetsKey, 12);
    ResourcePatchSet* plain = MakeSet("Plain", 3);
    ResourcePatchSet* sticky = MakeSet("Sticky", 9, ResourcePatchSet::eResourceSetSticky);
    sticky->AddMapping(Symbol("<A>/"), Symbol("<Dest>"));

    ASSERT_TRUE(plain->Enable(false, false));
    plain->SetPriority(100);  // the key keeps the priority at enabling time
    ASSERT_TRUE(sticky->Enable(false, false));
    ASSERT_NE(EnabledKey(), nullptr);
    // Saved comes from the parent's map with 4, Plain keeps 3 and not the 100 given after
    // enabling, and Sticky adds 9.
    EXPECT_EQ(*EnabledKey(),
              (Map<Symbol, int32_t>{{Symbol("Saved"), 4}, {Symbol("Plain"), 3}, {Symbol("Sticky"), 9}}));
    ASSERT_NE(StickyKey(), nullptr);
    EXPECT_EQ(*StickyKey(), Set<Symbol>{Symbol("Sticky")});

    ASSERT_TRUE(sticky->Disable(false));
    // Disabling removes only the set's own name. Saved belongs to no set made here and must be
    // left alone.
    EXPECT_EQ(*EnabledKey(), (Map<Symbol, int32_t>{{Symbol("Saved"), 4}, {Symbol("Plain"), 3}}));
    EXPECT_TRUE(StickyKey()->empty());
    using SetsMap = Map<Symbol, int32_t>;
    // The inherited map was copied, not changed in place: the parent still holds just its one
    // entry.
    EXPECT_EQ(parent.GetKeyValue<SetsMap>(ResourcePatchSet::kEnabledSetsKey)->size(), 1u);
    // parent is a local that dies when the test ends, while prefs lives on until TearDown. The
    // link has to be cut before that.
    prefs->RemoveParent(parentHandle);
}

TEST_F(ResourceSets, ASetWithoutMappingsChangesOnlyItsBitAndTheKey) {
    ResourcePatchSet* set = MakeSet("Empty", 1);
    std::vector<ResourceLogicalLocation*> sources, destinations;
    // With nothing to look up, resolving succeeds and gives empty lists, so such a set can be
    // enabled at once and is not left pending.
    EXPECT_TRUE(set->ResolveMappings(sources, destinations));
    EXPECT_TRUE(sources.empty());
    ASSERT_TRUE(set->Enable(true, false));
    EXPECT_TRUE(set->IsEnabled());
    EXPECT_EQ(EnabledKey()->count(Symbol("Empty")), 1u);
    ASSERT_TRUE(set->Disable(false));
    EXPECT_FALSE(set->IsEnabled());
    EXPECT_EQ(EnabledKey()->count(Symbol("Empty")), 0u);
    EXPECT_EQ(ChildCount(destination), 0);
}

TEST_F(ResourceSets, NamesDescriptionsAndAnOlderSetOfTheSameName) {
    ResourcePatchSet* older = MakeSet("Twin", 0);
    older->SetDescription(String("C:\\Game\\Packs\\DLC1\\"));
    // The description is stored in one form: lower case, with forward slashes in place of
    // backslashes.
    EXPECT_STREQ(older->GetDescription().c_str(), "c:/game/packs/dlc1/");
    ResourcePatchSet* newer = MakeSet("Twin", 0);
    EXPECT_EQ(ResourcePatchSet::Find(Symbol("Twin")).get(), newer);
    // The older one goes; the name still leads to the newer one.
    DestroyThroughReconfigure(older);
    // A set that goes may remove the name's entry only if that entry is its own.
    EXPECT_EQ(ResourcePatchSet::Find(Symbol("Twin")).get(), newer);
    newer->SetName(Symbol("Renamed"));
    // Renaming moves the entry, so the old name leads nowhere, and its other holder has already
    // been destroyed.
    EXPECT_FALSE(ResourcePatchSet::Find(Symbol("Twin")));
    EXPECT_EQ(ResourcePatchSet::Find(Symbol("Renamed")).get(), newer);
}

// Cloud sync as the batch sees it: it marks a set, and its update hands a
// folder to the assembly, which the test stands for.
namespace cloud {
// The set to mark, or null for none. It is not counted, so it dangles once the batch has destroyed
// that set.
ResourcePatchSet* gMark = nullptr;
int gReleased = 0;
int gReassemblies = 0;
void Mark() {
    if (gMark) gMark->MarkForDestroy();
}
void Release() { ++gReleased; }
bool Apply() { return true; }
// Re-creates the marked set's name and enables it, as a new assembly would.
void Reassemble() {
    ++gReassemblies;
    ResourcePatchSet* again = new ResourcePatchSet();
    again->SetName(Symbol("Content"));
    again->AddMapping(Symbol("<A>/"), Symbol("<Dest>"));
    // The new set is enabled while the batch is still running. When the batch comes to turn the
    // set of that name on again, it finds it enabled and must not attach a second child.
    EXPECT_TRUE(again->Enable(false, false));
}
constexpr ResourceSetCloudSync kCloud{&Mark, &Release, &Apply};
}  // namespace cloud

TEST_F(ResourceSets, CloudUpdatesRecreateASetOnceWhenTheAssemblyEnabledItAlready) {
    Source("<A>/", {"a.res"});
    ResourcePatchSet* content = MakeSet("Content", 0);
    content->AddMapping(Symbol("<A>/"), Symbol("<Dest>"));
    ASSERT_TRUE(content->Enable(false, false));
    // Read before the batch, since content is destroyed during it and can't be asked afterwards.
    const uint64_t oldSerial = content->GetSerial();
    cloud::gMark = content;
    cloud::gReleased = cloud::gReassemblies = 0;
    ResourcePatchSet::SetCloudSync(&cloud::kCloud);
    ResourcePatchSet::SetReassembleHook(&cloud::Reassemble);

    // Both lists are empty, so every change comes from the hooks: the mark ends the old set, and
    // the assembly makes a new one under the same name.
    ResourcePatchSet::ReconfigureAll({}, {});
    EXPECT_EQ(cloud::gReleased, 1);
    EXPECT_EQ(cloud::gReassemblies, 1);
    Ptr<ResourcePatchSet> again = ResourcePatchSet::Find(Symbol("Content"));
    ASSERT_TRUE(again);
    // A new set may be given the address of the old one, so comparing pointers would prove
    // nothing. The serial tells them apart, and the address with the old serial must not count as
    // alive.
    EXPECT_NE(again->GetSerial(), oldSerial);
    EXPECT_FALSE(ResourcePatchSet::IsAlive(again.get(), oldSerial));
    EXPECT_TRUE(again->IsEnabled());
    // The old set's child went, the new one's came once.
    EXPECT_EQ(ChildCount(destination), 1);
    // The set this points to is gone, so it is cleared before a later call of Mark could follow
    // it.
    cloud::gMark = nullptr;
}

TEST_F(ResourceSets, ChangesLeaveASoundRefreshPendingOrTellTheSoundSystem) {
    ResourcePatchSet* set = MakeSet("S", 0);
    ASSERT_TRUE(set->Enable(false, false));
    // No sound hook is set yet, so the change is remembered for later. Taking it clears it, so the
    // second call finds nothing.
    EXPECT_TRUE(ResourcePatchSet::TakeSoundRefreshPending());
    EXPECT_FALSE(ResourcePatchSet::TakeSoundRefreshPending());

    // Static, so that the lambdas in the table below can count without captures. They are reset
    // because they keep their values between runs.
    static int resource, location;
    resource = location = 0;
    static constexpr ResourceSetSoundRefresh kSound{[] { ++resource; }, [] { ++location; }};
    ResourcePatchSet::SetSoundRefresh(&kSound);
    // With the hook in place one change makes each of the two calls once, and nothing is left
    // pending besides.
    ASSERT_TRUE(set->Disable(false));
    EXPECT_EQ(resource, 1);
    EXPECT_EQ(location, 1);
    EXPECT_FALSE(ResourcePatchSet::TakeSoundRefreshPending());
}

TEST_F(ResourceSets, TheMountsAreSetsAndShutdownDestroysEverySet) {
    FakeLocation* user = Source("<User>/", {"prefs.prop"});
    ResourceMountUserData(Ptr<ResourceConcreteLocation>(user));
    ResourceMountTempSpace(Ptr<ResourceConcreteLocation>(Source("<Temp>/", {"scratch.tmp"})));
    Ptr<ResourcePatchSet> userData = ResourcePatchSet::Find(Symbol("User Data"));
    Ptr<ResourcePatchSet> temp = ResourcePatchSet::Find(Symbol("Temp Space"));
    ASSERT_TRUE(userData && temp);
    EXPECT_TRUE(userData->IsEnabled() && temp->IsEnabled());
    // The mapping leads from the concrete folder, with the slash, to the logical location of the
    // same name without it.
    EXPECT_EQ(userData->GetMappings()[0], (ResourcePatchSet::SetData{Symbol("<User>/"), Symbol("<User>")}));
    EXPECT_EQ(EnabledKey()->size(), 2u);
    EXPECT_EQ(ResourceFindConcreteLocation(Symbol("prefs.prop")).get(), user);
    // Shutdown destroys the sets, so the two counted pointers are let go first and can't reach a
    // dead set when they leave scope.
    userData.Clear();
    temp.Clear();
    ResourceShutdownLocations();
    EXPECT_EQ(ResourcePatchSet::GetCount(), 0);
    EXPECT_FALSE(ResourcePatchSet::Find(Symbol("User Data")));
    // The root went with the other locations. A new one is made so that the fixture's teardown
    // finds a root, as it does after the other tests.
    ResourceCreateRootLocation();
}

TEST_F(ResourceSets, SetDataIsDescribedByItsTwoSymbols) {
    MetaClassDescription* d = GetMetaClassDescription<ResourcePatchSet::SetData>();
    ASSERT_NE(d, nullptr);
    int32_t members = 0;
    // The members form a linked list, and each must have the very description object that Symbol
    // has. The count catches a member added to or missing from the description.
    for (MetaMemberDescription* m = d->mFirstMember; m; m = m->mNextMember) {
        EXPECT_EQ(m->mMemberType, GetMetaClassDescription<Symbol>());
        ++members;
    }
    EXPECT_EQ(members, 2);
}

}  // namespace resourcepatchset_test
