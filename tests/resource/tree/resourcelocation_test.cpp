// Resource locations: search by priority, enumerations, names, activation,
// the root, address resolution, and the <User> and <Temp> mounts.
#include "gameengine/resource/tree/resourcelocation.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "gameengine/resource/tree/resourcedirectory.h"
#include "resource/listlocation.h"
#include "stream/resourcetest.h"

namespace {

// A location with one resource, a.txt, whose reads fail after 2 of its 10 bytes.
class CutLocation : public ListLocation {
public:
    CutLocation() : ListLocation("<Cut>/", {"a.txt"}) {}
    // The name and both numbers are ignored, so every open succeeds with a new source that breaks
    // off part-way. MirrorTo therefore meets the failure while reading, not while opening.
    Ptr<DataStream> OpenStream(Symbol, int32_t, int32_t) override {
        return Ptr<DataStream>(new restest::CutSource(10, 2, false));
    }
};

// A location whose name query, made inside a search under the root lock,
// waits for another thread that reads the root and enumerates through it.
class RootReadingLocation : public ListLocation {
public:
    RootReadingLocation() : ListLocation("<RootReading>/", {"a.txt"}) {}
    bool HasResource(Symbol name) override {
        // The join makes the search wait for this thread. If reading the root or enumerating
        // through it needed a lock that the searching thread keeps to itself, neither thread could
        // go on, and the test would hang here instead of failing an expectation.
        std::thread([this] {
            seenRoot = ResourceGetRootLocation();
            ResourceLogicalLocation::GetResourceSymbolsAll(names, nullptr);
        }).join();
        // The ordinary answer comes after the join, so both fields below are filled, and visible
        // to the searching thread, before the search gets its result.
        return ListLocation::HasResource(name);
    }
    ResourceLogicalLocation* seenRoot = nullptr;
    Set<Symbol> names;
};

// A logical location's children in search order: (own name, entry, priority).
struct Child {
    Symbol name, entry;
    int32_t priority;
    // Compares all three members, so a whole child list can be checked against a literal one,
    // order included.
    bool operator==(const Child&) const = default;
};
// gtest calls this to print a child when a comparison fails. It shows the CRC of the name and the
// priority but not the entry, so two children that differ only in their entry look the same in the
// message.
void PrintTo(const Child& c, std::ostream* os) { *os << c.name.GetCRC() << "/" << c.priority; }

std::vector<Child> ChildrenOf(ResourceLogicalLocation* location) {
    DCArray<Symbol> names, entries;
    DCArray<int32_t> priorities;
    location->GetChildren(names, entries, priorities);
    std::vector<Child> out;
    // GetChildren fills three parallel arrays: index i means the same child in each, so the size
    // of one serves for all.
    for (int32_t i = 0; i < names.GetSize(); ++i)
        out.push_back(Child{names[i], entries[i], priorities[i]});
    return out;
}

// The location tree lives for one test: every location goes at the end.
class Locations : public ::testing::Test {
protected:
    void SetUp() override {
        restest::InitializeMemory();
        InitializeAddressInterning();
        ResourceCreateRootLocation();
        root = ResourceGetRootLocation();
    }
    // This also runs after a test that has shut the locations down itself, so a second shutdown
    // must do no harm. The tests leave most locations they create with new to this call.
    void TearDown() override { ResourceShutdownLocations(); }

    // Usable from SetUp until the locations are shut down. A test that shuts them down itself must
    // not touch it afterwards.
    ResourceLogicalLocation* root = nullptr;
};

TEST_F(Locations, ChildrenAreSearchedByPriorityThenInAttachOrder) {
    // Each ListLocation is given this log and notes its name there when it is asked, so the log
    // shows the order of a search.
    std::vector<std::string> log;
    auto* a = new ListLocation("a", {}, &log);
    auto* b = new ListLocation("b", {}, &log);
    auto* c = new ListLocation("c", {}, &log);
    auto* logical = new ResourceLogicalLocation(Symbol("L"));
    logical->AddChild(Symbol("first"), 10, a);
    logical->AddChild(Symbol("second"), 20, b);
    logical->AddChild(Symbol("third"), 10, c);
    // Attaching leaves the child list marked as stale. The first search brings it up to date and
    // clears the mark, which is why the flag is checked on both sides of the call.
    EXPECT_TRUE(logical->NeedsRefresh());
    // No child holds this name, so the search can't stop early and the log gets every child.
    EXPECT_FALSE(logical->LocateConcrete(Symbol("missing")));
    EXPECT_FALSE(logical->NeedsRefresh());
    // b leads with 20. a and c tie at 10, and a was attached before c.
    EXPECT_EQ(log, (std::vector<std::string>{"b", "a", "c"}));

    EXPECT_EQ(ChildrenOf(logical), (std::vector<Child>{{Symbol("b"), Symbol("second"), 20},
                                                       {Symbol("a"), Symbol("first"), 10},
                                                       {Symbol("c"), Symbol("third"), 10}}));

    // Removing a child takes it out of the search.
    logical->RemoveChild(Symbol("second"), b);
    log.clear();
    logical->LocateConcrete(Symbol("missing"));
    EXPECT_EQ(log, (std::vector<std::string>{"a", "c"}));
    // An entry is removed only when both name and location match.
    logical->RemoveChild(Symbol("first"), c);
    // With no children left, the next search has nobody to ask and the log stays empty.
    logical->ClearChildren();
    log.clear();
    logical->LocateConcrete(Symbol("missing"));
    EXPECT_TRUE(log.empty());
}

TEST_F(Locations, TheHigherPriorityHolderWinsSearchesAndEnumerations) {
    auto* low = new ListLocation("low", {"shared.txt", "low.txt"});
    auto* high = new ListLocation("high", {"shared.txt", "high.txt"});
    auto* logical = new ResourceLogicalLocation(Symbol("L"));
    logical->AddChild(Symbol("low"), 1, low);
    logical->AddChild(Symbol("high"), 5, high);

    // Both children hold shared.txt, and the one at 5 wins over the one at 1 although it was
    // attached later. low.txt is held only by the other child, so the search goes on past the
    // first.
    EXPECT_EQ(logical->LocateConcrete(Symbol("shared.txt")).get(), high);
    EXPECT_EQ(logical->LocateConcrete(Symbol("low.txt")).get(), low);
    // The address found belongs to the holder, not to the logical location: it is the holder's own
    // address with the name as its child. A name that nobody holds gives an empty address.
    EXPECT_EQ(logical->LocateAddress(Symbol("shared.txt")),
              high->GetAddress().MakeChild(Symbol("shared.txt")));
    EXPECT_TRUE(logical->LocateAddress(Symbol("none.txt")).IsEmpty());

    ResourceAddressMap addresses;
    EXPECT_TRUE(logical->GetResourceAddresses(addresses, nullptr));
    // Four names are held in all, but shared.txt is held twice and gets one entry, which leaves
    // three. That entry must lead to the same holder that a search would find.
    ASSERT_EQ(addresses.size(), 3u);
    EXPECT_EQ(addresses[Symbol("shared.txt")], high->GetAddress().MakeChild(Symbol("shared.txt")));
    EXPECT_EQ(addresses[Symbol("low.txt")], low->GetAddress().MakeChild(Symbol("low.txt")));

    ResourceAddressMapByCRC byCrc;
    EXPECT_TRUE(logical->GetResourceAddressesByCRC(byCrc, nullptr));
    EXPECT_EQ(byCrc[Symbol("shared.txt")], high->GetAddress().MakeChild(Symbol("shared.txt")));

    ResourceLocationMap locations;
    EXPECT_TRUE(logical->GetResourceLocations(locations, nullptr));
    EXPECT_EQ(locations[Symbol("shared.txt")].get(), high);
    EXPECT_EQ(locations[Symbol("low.txt")].get(), low);
    locations.clear();

    Set<String> names;
    const String filter("*.txt");
    EXPECT_TRUE(logical->GetResourceNames(names, &filter));
    EXPECT_EQ(names.size(), 3u);
    Set<Symbol> symbols;
    // The filter applies to the name, not to the holder: the high location also has shared.txt,
    // but only high.txt starts with h.
    const String highOnly("h*");
    EXPECT_TRUE(logical->GetResourceSymbols(symbols, &highOnly));
    EXPECT_EQ(symbols.size(), 1u);
    EXPECT_EQ(symbols.count(Symbol("high.txt")), 1u);
}

TEST_F(Locations, EnumerationsAskEveryChildAndAndTheResults) {
    auto* failing = new ListLocation("failing", {"f.txt"});
    // This location now reports failure from its enumerations, yet it still adds its names.
    failing->mbEnumerates = false;
    auto* fine = new ListLocation("fine", {"g.txt"});
    auto* logical = new ResourceLogicalLocation(Symbol("L"));
    logical->AddChild(Symbol("failing"), 9, failing);
    logical->AddChild(Symbol("fine"), 1, fine);
    Set<Symbol> symbols;
    // The failing child is at 9 and so comes before the other at 1. Its failure must not end the
    // enumeration: the result is false, but both f.txt and g.txt arrive.
    EXPECT_FALSE(logical->GetResourceSymbols(symbols, nullptr));
    EXPECT_EQ(symbols.size(), 2u);
    // Without children an enumeration succeeds and adds nothing.
    auto* empty = new ResourceLogicalLocation(Symbol("E"));
    Set<String> names;
    EXPECT_TRUE(empty->GetResourceNames(names, nullptr));
    EXPECT_TRUE(names.empty());
}

TEST_F(Locations, AConcreteLocationAsksItsChildrenFirst) {
    auto* parent = new ListLocation("parent", {"x.txt"});
    auto* child = new ListLocation("child", {"x.txt"});
    parent->AddChild(Symbol("child"), 0, child);
    // Parent and child both hold x.txt. The child answers even though the parent could do so
    // itself, and the address map below agrees with the search.
    EXPECT_EQ(parent->LocateConcrete(Symbol("x.txt")).get(), child);
    ResourceAddressMap addresses;
    EXPECT_TRUE(parent->GetResourceAddresses(addresses, nullptr));
    EXPECT_EQ(addresses[Symbol("x.txt")], child->GetAddress().MakeChild(Symbol("x.txt")));
    // Its own names do not come from the children.
    Set<String> names;
    parent->GetResourceNames(names, nullptr);
    EXPECT_EQ(names.size(), 1u);
}

TEST_F(Locations, NamesMapToTheNewestLocationOfThatName) {
    auto* first = new ResourceLogicalLocation(Symbol("Same"));
    EXPECT_EQ(ResourceLogicalLocation::Find(Symbol("Same")), first);
    auto* second = new ResourceLogicalLocation(Symbol("Same"));
    EXPECT_EQ(ResourceLogicalLocation::Find(Symbol("Same")), second);
    // Destroying the older one leaves the newer one's entry alone.
    delete first;
    EXPECT_EQ(ResourceLogicalLocation::Find(Symbol("Same")), second);
    delete second;
    EXPECT_EQ(ResourceLogicalLocation::Find(Symbol("Same")), nullptr);

    auto* c1 = new ListLocation("Conc", {});
    auto* c2 = new ListLocation("Conc", {});
    EXPECT_EQ(ResourceConcreteLocation::Find(Symbol("Conc")).get(), c2);
    // As with the logical locations above, destroying the older holder of a name must not remove
    // the entry that now belongs to the newer one.
    delete c1;
    EXPECT_EQ(ResourceConcreteLocation::Find(Symbol("Conc")).get(), c2);

    // A concrete location is listed under its name among the logical ones too, so "Conc" is in
    // both sets. The root, named "<>", is only a logical location and must be missing from the
    // concrete names.
    Set<Symbol> logicalNames, concreteNames;
    ResourceLogicalLocation::GetAllNames(logicalNames);
    ResourceConcreteLocation::GetAllNames(concreteNames);
    EXPECT_EQ(logicalNames.count(Symbol("<>")), 1u);
    EXPECT_EQ(logicalNames.count(Symbol("Conc")), 1u);
    EXPECT_EQ(concreteNames.count(Symbol("<>")), 0u);
    EXPECT_EQ(concreteNames.count(Symbol("Conc")), 1u);
}

TEST_F(Locations, FindByAddressComparesTheLocationsOwnAddress) {
    auto* loc = new ListLocation("byaddr", {});
    EXPECT_EQ(ResourceConcreteLocation::FindByAddress(loc->GetAddress()).get(), loc);
    // An empty address must match no location, just like an address that no location has.
    EXPECT_FALSE(ResourceConcreteLocation::FindByAddress(ResourceAddress()));
    EXPECT_FALSE(ResourceConcreteLocation::FindByAddress(ResourceAddress("/nowhere/")));
}

TEST_F(Locations, ChildrenAreActivatedWithTheirParent) {
    auto* a = new ListLocation("a", {});
    root->AddChild(Symbol("a"), 0, a);
    // Attaching to an inactive parent leaves the child inactive until the parent is activated.
    EXPECT_FALSE(a->IsActive());
    root->Activate();
    EXPECT_TRUE(a->IsActive());
    auto* b = new ListLocation("b", {});
    root->AddChild(Symbol("b"), 0, b);  // attached to an active root
    EXPECT_TRUE(b->IsActive());
    // Joining an active parent activates the child exactly once; a second activation would show in
    // this count.
    EXPECT_EQ(b->mActivations, 1);
    // Removal alone deactivates b, while the root stays active. a, still attached, goes inactive
    // together with the root below.
    root->RemoveChild(Symbol("b"), b);
    EXPECT_FALSE(b->IsActive());
    root->Deactivate();
    EXPECT_FALSE(a->IsActive());
    EXPECT_FALSE(root->IsActive());
}

TEST_F(Locations, CountedPointersNeverDeleteALocation) {
    auto* loc = new ListLocation("counted", {});
    {
        Ptr<ResourceConcreteLocation> p(loc);
        // A new location starts at zero, so the single pointer makes it 1. When the pointer goes,
        // the count returns to zero and the location is still registered under its name: the count
        // does not decide its lifetime.
        EXPECT_EQ(loc->GetRefCount(), 1);
    }
    EXPECT_EQ(loc->GetRefCount(), 0);
    EXPECT_EQ(ResourceConcreteLocation::Find(Symbol("counted")).get(), loc);
}

TEST_F(Locations, LocatorAddressesResolveThroughTheRoot) {
    restest::TempFolder data;
    data.Write("prefs.prop", "p");
    Ptr<ResourceConcreteLocation> folder =
        ResourceConcreteLocation_Directory::CreateForPath(Symbol("<Data>/"), data.Folder(), false);
    ASSERT_TRUE(folder);
    // The root is never activated in this test, so locating and resolving must work on an inactive
    // tree.
    root->AddChild(Symbol("data"), 0, folder.get());
    // A bare name says nothing about where the file lies. Resolving asks the root who holds it and
    // puts the name under that holder's address, here the folder's address with prefs.prop as its
    // child.
    const ResourceAddress resolved = ResourceAddress("prefs.prop").Resolve();
    EXPECT_EQ(resolved, folder->GetAddress().MakeChild(Symbol("prefs.prop")));
    EXPECT_EQ(ResourceAddress::FromText(String("prefs.prop"), 0, true), resolved);
    // This compares pointers, not contents: the location address handed back must be the one
    // interned object for the folder's address.
    EXPECT_EQ(&ResourceAddress("prefs.prop").GetLocationAddress(),
              ResourceAddress::Intern(folder->GetAddress()));
    EXPECT_TRUE(ResourceAddress("missing.prop").Resolve().IsEmpty());
    EXPECT_EQ(ResourceFindConcreteLocation(Symbol("prefs.prop")).get(), folder.get());
    EXPECT_EQ(ResourceFindConcreteLocation(ResourceAddress("prefs.prop")).get(), folder.get());
    // The folder's own address names no resource inside a location, so no holder is found for it.
    EXPECT_FALSE(ResourceFindConcreteLocation(folder->GetAddress()));
    EXPECT_TRUE(ResourceExistsInRoot(Symbol("prefs.prop")));
    EXPECT_FALSE(ResourceExistsInRoot(Symbol("missing.prop")));
    EXPECT_EQ(ResourceLogicalLocation::LocateAddressAll(Symbol("prefs.prop")), resolved);
    Set<String> all;
    EXPECT_TRUE(ResourceLogicalLocation::GetResourceNamesAll(all, nullptr));
    EXPECT_EQ(all.count(String("prefs.prop")), 1u);

    // An archive named by a locator resolves its file through the root too.
    const ResourceAddress archive =
        ResourceAddress::FromText(String("prefs.prop"), eResourceAddress_Archive, true);
    EXPECT_EQ(archive, resolved.MakeSubLocation(eResourceAddress_Archive));

    // Once the locations are gone resolving fails cleanly.
    folder.Clear();
    // Counted pointers do not own locations, so folder is cleared before this call ends them.
    // Otherwise its destructor would reach a location that is gone.
    ResourceShutdownLocations();
    EXPECT_EQ(ResourceGetRootLocation(), nullptr);
    EXPECT_TRUE(ResourceAddress("prefs.prop").Resolve().IsEmpty());
    EXPECT_FALSE(ResourceFindConcreteLocation(Symbol("prefs.prop")));
    EXPECT_FALSE(ResourceExistsInRoot(Symbol("prefs.prop")));
    Set<Symbol> none;
    // Without a root an enumeration still succeeds and adds nothing, as it does for a location
    // without children.
    EXPECT_TRUE(ResourceLogicalLocation::GetResourceSymbolsAll(none, nullptr));
    EXPECT_TRUE(none.empty());
}

TEST_F(Locations, TheRootIsReadWithoutWaitingForASearchInProgress) {
    auto* location = new RootReadingLocation();
    root->AddChild(Symbol("reading"), 0, location);
    // The search holds the root lock while it asks the location.
    EXPECT_TRUE(ResourceExistsInRoot(Symbol("a.txt")));
    EXPECT_EQ(location->seenRoot, root);
    EXPECT_EQ(location->names.count(Symbol("a.txt")), 1u);
}

TEST_F(Locations, UserAndTempMounts) {
    restest::TempFolder user, temp;
    user.Write("prefs.prop", "user prefs");
    temp.Write("scratch.tmp", "temp");
    ResourceMountUserData(
        ResourceConcreteLocation_Directory::CreateForPath(Symbol("<User>/"), user.Folder(), false));
    ResourceMountTempSpace(
        ResourceConcreteLocation_Directory::CreateForPath(Symbol("<Temp>/"), temp.Folder(), false));
    // The concrete folder is named with a trailing slash and the logical location without one:
    // "<User>/" and "<User>" are different names.
    Ptr<ResourceConcreteLocation> userFolder = ResourceConcreteLocation::Find(Symbol("<User>/"));
    Ptr<ResourceConcreteLocation> tempFolder = ResourceConcreteLocation::Find(Symbol("<Temp>/"));
    ASSERT_TRUE(userFolder && tempFolder);

    // <User> hangs under the root as "User" at 10000, with the folder as "User Data" at 0.
    EXPECT_EQ(ChildrenOf(root), (std::vector<Child>{{Symbol("<User>"), Symbol("User"), 10000}}));
    ResourceLogicalLocation* userLogical = ResourceLogicalLocation::Find(Symbol("<User>"));
    ASSERT_NE(userLogical, nullptr);
    EXPECT_EQ(ChildrenOf(userLogical), (std::vector<Child>{{Symbol("<User>/"), Symbol("User Data"), 0}}));

    // User files are found by name; temp files only through logical addresses.
    EXPECT_EQ(ResourceFindConcreteLocation(Symbol("prefs.prop")).get(), userFolder.get());
    EXPECT_FALSE(ResourceFindConcreteLocation(Symbol("scratch.tmp")));
    // The part up to the slash picks the logical location by its name, and the rest is searched
    // for inside it. This reaches <Temp> as well, although it is not under the root. With nothing
    // after the slash, the result is the folder itself.
    EXPECT_EQ(ResourceAddress("logical:<User>/prefs.prop").Resolve(),
              userFolder->GetAddress().MakeChild(Symbol("prefs.prop")));
    EXPECT_EQ(ResourceAddress("logical:<Temp>/scratch.tmp").Resolve(),
              tempFolder->GetAddress().MakeChild(Symbol("scratch.tmp")));
    EXPECT_EQ(ResourceAddress("logical:<Temp>/").Resolve(), tempFolder->GetAddress());
    // "<User>/prefs.prop" without the scheme is a file in the folder //<User>/.
    const ResourceAddress plain("<User>/prefs.prop");
    EXPECT_EQ(plain.Resolve(), plain);
    EXPECT_TRUE(ResourceAddress("logical:<Nowhere>/x").Resolve().IsEmpty());
    ResourceLogicalLocation* tempLogical = ResourceLogicalLocation::Find(Symbol("<Temp>"));
    ASSERT_NE(tempLogical, nullptr);
    EXPECT_EQ(tempLogical->LocateConcrete(Symbol("scratch.tmp")).get(), tempFolder.get());
}

TEST_F(Locations, DefaultLocationAndTheOpenedHook) {
    restest::TempFolder data;
    Ptr<ResourceConcreteLocation> folder =
        ResourceConcreteLocation_Directory::CreateForPath(Symbol("<Save>/"), data.Folder(), false);
    ResourceConcreteLocation::SetDefaultLocation(folder.get());
    EXPECT_EQ(ResourceConcreteLocation::GetDefaultLocation().get(), folder.get());

    // Static, so that the lambda given to the hook can use it without a capture. It outlives a run
    // of the test and is therefore cleared first.
    static std::vector<ResourceAddress> opened;
    opened.clear();
    ResourceConcreteLocation::SetResourceOpenedHook([](const ResourceAddress& a) { opened.push_back(a); });
    Ptr<DataStream> s = ResourceConcreteLocation::OpenResource(folder.get(), String("save.dat"), 2);
    // The hook is global, so it is taken off straight after the one open it is meant to see,
    // before any expectation can end the test early.
    ResourceConcreteLocation::SetResourceOpenedHook(nullptr);
    ASSERT_TRUE(s);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], folder->GetAddress().MakeChild(Symbol("save.dat")));
    EXPECT_FALSE(ResourceConcreteLocation::OpenResource(nullptr, String("x"), 2));
}

TEST_F(Locations, MirrorToCopiesEveryResourceAndCanDeleteTheRest) {
    restest::TempFolder from, to;
    from.Write("a.txt", "alpha");
    from.Write("b.txt", "beta");
    from.Write("empty.txt", "");
    to.Write("a.txt", "old alpha");
    to.Write("extra.txt", "extra");
    Ptr<ResourceConcreteLocation> source =
        ResourceConcreteLocation_Directory::CreateForPath(Symbol("<From>/"), from.Folder(), false);
    Ptr<ResourceConcreteLocation> destination =
        ResourceConcreteLocation_Directory::CreateForPath(Symbol("<To>/"), to.Folder(), false);
    // The source folder holds three files, but the count is 2: a.txt, which replaces the old text,
    // and b.txt. The empty file is not counted.
    EXPECT_EQ(ResourceConcreteLocation::MirrorTo(destination.get(), source.get(), false), 2u);
    EXPECT_EQ(to.Read("a.txt"), "alpha");
    EXPECT_EQ(to.Read("b.txt"), "beta");
    EXPECT_TRUE(to.Exists("extra.txt"));
    // Both files are counted again although their contents already match, so the count does not
    // tell how many differed. Only the last argument has changed, and it removes extra.txt, which
    // the source lacks.
    EXPECT_EQ(ResourceConcreteLocation::MirrorTo(destination.get(), source.get(), true), 2u);
    EXPECT_FALSE(to.Exists("extra.txt"));

    // A resource whose read fails half-way is not copied: the old file stays whole.
    CutLocation cut;
    // The source yields 2 of 10 bytes and then fails, so nothing counts as copied and "alpha" must
    // survive. Writing straight over the old file would lose it.
    EXPECT_EQ(ResourceConcreteLocation::MirrorTo(destination.get(), &cut, false), 0u);
    EXPECT_EQ(to.Read("a.txt"), "alpha");
}

}  // namespace
