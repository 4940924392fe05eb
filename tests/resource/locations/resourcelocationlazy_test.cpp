// Lazy locations: empty answers and the creation message before a target is
// attached, the first target kept, and every operation forwarded after.
#include "gameengine/resource/locations/resourcelocationlazy.h"

#include <gtest/gtest.h>

#include <string>

#include "gameengine/resource/tree/resourcedirectory.h"
#include "stream/resourcetest.h"

namespace resourcelocationlazy_test {

// The hook takes a plain function, which has nowhere to keep state of its own, so the text it
// receives gathers here. It is appended, not replaced, so a message sent twice shows up as doubled
// text.
std::string gMessages;
void CaptureMessage(const char* message) { gMessages += message; }

class LazyLocations : public ::testing::Test {
protected:
    void SetUp() override {
        restest::InitializeMemory();
        InitializeAddressInterning();
        ResourceCreateRootLocation();
        // Cleared before the hook is installed, so the text holds only what the running test
        // causes.
        gMessages.clear();
        ResourceConcreteLocation_Lazy::SetDebugMessageHook(&CaptureMessage);
        lazy = new ResourceConcreteLocation_Lazy(Symbol("<Lazy>/"));
        // The tests rely on these two files: "alpha" gives the size of 5 they expect, and the pair
        // gives the count of 2 names.
        folder.Write("a.txt", "alpha");
        folder.Write("b.txt", "beta");
        target = ResourceConcreteLocation_Directory::CreateForPath(Symbol("<LazyTarget>/"), folder.Folder(),
                                                                   false);
        // A fatal failure here makes the framework skip the test body, so the tests use the target
        // without checking it again. TearDown still runs.
        ASSERT_TRUE(target);
    }
    void TearDown() override {
        ResourceConcreteLocation_Lazy::SetDebugMessageHook(nullptr);
        // The fixture drops its reference before the locations are shut down. The folder is a
        // member, so it outlives both steps.
        target.Clear();
        ResourceShutdownLocations();
    }

    ResourceConcreteLocation_Lazy* lazy = nullptr;  // deleted with every location
    restest::TempFolder folder;
    Ptr<ResourceConcreteLocation> target;
};

TEST_F(LazyLocations, WithoutATargetItHoldsNothing) {
    const Symbol a("a.txt");
    Set<Symbol> symbols;
    Set<String> names;
    ResourceAddressMap addresses;
    ResourceLocationMap locations;
    ResourceInfo info;
    EXPECT_FALSE(lazy->GetResourceSymbols(symbols, nullptr));
    EXPECT_FALSE(lazy->GetResourceNames(names, nullptr));
    EXPECT_FALSE(lazy->GetResourceAddresses(addresses, nullptr));
    EXPECT_FALSE(lazy->GetResourceLocations(locations, nullptr));
    // Checked apart from the return values: a call could return false and still have put something
    // into its output.
    EXPECT_TRUE(symbols.empty() && names.empty() && addresses.empty() && locations.empty());
    EXPECT_FALSE(lazy->LocateConcrete(a));
    EXPECT_EQ(lazy->GetAddress(), ResourceAddress::EmptyAddress);
    EXPECT_FALSE(lazy->HasResource(a));
    EXPECT_EQ(lazy->GetResourceAccess(a), 0);
    EXPECT_FALSE(lazy->SetResourceAccess(a, 3));
    EXPECT_FALSE(lazy->MakeResourceWritable(a));
    EXPECT_FALSE(lazy->GetResourceInfo(a, info));
    EXPECT_TRUE(lazy->GetResourceName(a).empty());
    EXPECT_FALSE(lazy->OpenStream(a, 1, 0));
    EXPECT_FALSE(lazy->DeleteResource(a));
    EXPECT_FALSE(lazy->RenameResource(a, "c.txt"));
    // This must come before CreateStream. It shows that none of the calls above reported anything,
    // so the text compared below can only come from the creation.
    EXPECT_TRUE(gMessages.empty());
    EXPECT_FALSE(lazy->CreateStream("new.txt", 2));
    EXPECT_EQ(gMessages, "Lazy location failed to create new.txt\n");
}

TEST_F(LazyLocations, TheFirstTargetStays) {
    // Both locations cover the same folder, so file contents could not tell them apart. Only the
    // pointer and the address show which one was kept.
    Ptr<ResourceConcreteLocation> other =
        ResourceConcreteLocation_Directory::CreateForPath(Symbol("<LazyOther>/"), folder.Folder(), false);
    lazy->SetTarget(target);
    lazy->SetTarget(other);
    EXPECT_EQ(lazy->GetTarget(), target.get());
    EXPECT_EQ(lazy->GetAddress(), target->GetAddress());
}

TEST_F(LazyLocations, WithATargetEveryOperationGoesToIt) {
    lazy->SetTarget(target);
    const Symbol a("a.txt");
    // The search answers with the target, never with the lazy location.
    EXPECT_EQ(lazy->LocateConcrete(a).get(), target.get());
    // A name the target lacks still finds nothing, so having a target attached is not enough for a
    // match.
    EXPECT_FALSE(lazy->LocateConcrete(Symbol("missing.txt")));
    EXPECT_TRUE(lazy->HasResource(a));
    EXPECT_EQ(lazy->GetResourceName(a), "a.txt");
    ResourceInfo info;
    EXPECT_TRUE(lazy->GetResourceInfo(a, info));
    EXPECT_EQ(info.mSize, 5u);
    Ptr<DataStream> s = lazy->OpenStream(a, 1, 0);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->GetSize(), 5u);

    Set<String> names;
    EXPECT_TRUE(lazy->GetResourceNames(names, nullptr));
    // Counted before c.txt is created below, which would make it 3.
    EXPECT_EQ(names.size(), 2u);
    // The base enumeration lists the target's names under the target's address.
    ResourceAddressMapByCRC byCRC;
    EXPECT_TRUE(lazy->GetResourceAddressesByCRC(byCRC, nullptr));
    ASSERT_EQ(byCRC.count(a), 1u);
    EXPECT_EQ(byCRC.at(a), target->GetAddress().MakeChild(a));

    Ptr<DataStream> created = lazy->CreateStream("c.txt", 2);
    ASSERT_TRUE(created);
    std::string text = "gamma";
    DataStreamOp op;
    // The operation only points into the string, so the string has to stay alive and unchanged
    // until Write returns.
    op.mpBuffer = reinterpret_cast<uint8_t*>(text.data());
    op.mSize = uint32_t(text.size());
    EXPECT_TRUE(created->Write(op));
    EXPECT_TRUE(created->Commit());
    // Read from the folder and not through the lazy location, which shows that the bytes reached
    // the target's own storage.
    EXPECT_EQ(folder.Read("c.txt"), "gamma");
    EXPECT_TRUE(gMessages.empty());

    // The deletion uses the new name, so it also depends on the rename having taken effect.
    EXPECT_TRUE(lazy->RenameResource(Symbol("c.txt"), "d.txt"));
    EXPECT_TRUE(lazy->DeleteResource(Symbol("d.txt")));
    EXPECT_FALSE(folder.Exists("d.txt"));
}

}  // namespace resourcelocationlazy_test
