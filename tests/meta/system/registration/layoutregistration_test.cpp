// Start-up registration over the registration lists and the type catalogues:
// a second call changes nothing, each resource class's handle makes its mixer,
// an area's installed catalogue is reached, and the names of the lists still
// unregistered after start-up are exactly the checked-in expected-missing
// list (which may only shrink).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "gameengine/app/tunables/renderenums.h"
#include "gameengine/meta/system/animated/keyframedvalue.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/registration/metacatalogue.h"
#include "gameengine/meta/system/description/metaclassdescription.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/meta/records/recordcatalogue.h"

namespace layoutregistration_test {

// A type only an installed catalogue names.
struct Catalogued {
    int32_t mValue = 0;
};

}  // namespace layoutregistration_test

// The name carries the "struct " prefix, as the catalogue entry's raw name does. The lookups below
// leave it out and ask for "LayoutRegistrationCatalogued", the cleaned form.
QV_META_TYPE_NAME(layoutregistration_test::Catalogued, "struct LayoutRegistrationCatalogued");

template <>
struct MetaType<layoutregistration_test::Catalogued> {
    static void RegisterMetaClass(MetaClassDescription* d) {
        // Static because AddMember is given its address and a description's members are walked as
        // linked nodes, so it has to outlive this call.
        static MetaMemberDescription sValue;
        d->mTypeFunctions = &MetaTypeFunctionsOf<layoutregistration_test::Catalogued>::kTable;
        d->AddMember(&sValue, "mValue", 0, 0, GetMetaClassDescription<int32_t>());
    }
};

namespace layoutregistration_test {

// Set back to 0 just before the start-up under test, so the count covers that run alone.
int gCataloguedCalls = 0;

// The entry's getter. Counting its calls shows that start-up went through the catalogue, not
// merely that the type ended up registered.
MetaClassDescription* CataloguedGetter() {
    ++gCataloguedCalls;
    return GetMetaClassDescription<Catalogued>();
}

// The installed catalogue has to hand out this very element: the test compares the found entry's
// address with &kTestEntries[0].
const MetaCatalogueEntry kTestEntries[] = {
    {"struct LayoutRegistrationCatalogued", &CataloguedGetter, nullptr, nullptr, false},
};
// Kept at namespace scope because installing takes its address and nothing here takes it out
// again; later tests in the same process still walk it. The count of 1 has to follow the size of
// kTestEntries.
MetaTypeCatalogue gTestCatalogue{"layoutregistration test", kTestEntries, 1, nullptr};

// What registration decides about one description.
struct Shape {
    // Descriptions and members are compared by address, so a second object with equal contents
    // would count as a change.
    MetaClassDescription* mDescription;
    uint32_t mFlags;
    // Operation ids in list order. The functions behind them are not recorded, so a swapped
    // function under the same id would go unnoticed.
    std::vector<int32_t> mOperations;
    std::vector<const MetaMemberDescription*> mMembers;

    // Comparing vectors makes order matter: operations {1, 2} and {2, 1} are unequal, so a second
    // registration that merely relinks them is caught too.
    bool operator==(const Shape& o) const {
        return mDescription == o.mDescription && mFlags == o.mFlags && mOperations == o.mOperations &&
               mMembers == o.mMembers;
    }
};

// A snapshot of the whole registry, in list order. It walks the links and makes no lookup by name,
// since a lookup moves what it finds to the front and would alter the order being recorded.
std::vector<Shape> Registry() {
    std::vector<Shape> out;
    for (MetaClassDescription* d = MetaClassDescription::GetFirstRegistered(); d; d = d->mNext) {
        Shape s{d, d->GetFlags(), {}, {}};
        for (const MetaOperationDescription* r = d->mFirstOperation.load(); r; r = r->mNext)
            s.mOperations.push_back(r->mId);
        for (const MetaMemberDescription* m = d->mFirstMember; m; m = m->mNextMember)
            s.mMembers.push_back(m);
        out.push_back(s);
    }
    return out;
}

// Reads a list up to its null terminator. A null list gives an empty vector, so the result can't
// tell a step without a list from one whose list is empty.
std::vector<std::string> ListNames(int32_t step) {
    std::vector<std::string> names;
    for (const char* const* n = Meta::GetRegistrationList(step); n && *n; ++n)
        names.push_back(*n);
    return names;
}

class LayoutRegistration : public ::testing::Test {
protected:
    // The catalogues start-up installs: every area's that generates one.
    void SetUp() override {
        // The catalogues go in first because registration reaches types through those already
        // installed. This runs before every test, so most of them start from a registry that an
        // earlier start-up has already filled.
        Meta::InstallAreaCatalogues();
        Meta::RegisterEngineTypes();
    }
};

TEST_F(LayoutRegistration, TheListsHoldTheirSteps) {
    // The sizes are pinned, so adding or dropping a name in a list means changing its number here.
    // Step 8's 114 is 38 value types with three classes each.
    EXPECT_EQ(ListNames(3).size(), 253u);
    EXPECT_EQ(ListNames(5).size(), 50u);
    EXPECT_EQ(ListNames(6),
              std::vector<std::string>{"SingleValue<CompressedPathBlockingValue::CompressedPathInfoKey>"});
    EXPECT_EQ(ListNames(7).size(), 104u);
    EXPECT_EQ(ListNames(8).size(), 114u);
    // Asked directly, not through ListNames, which would return an empty vector for an empty list
    // as well.
    EXPECT_EQ(Meta::GetRegistrationList(1), nullptr);
    EXPECT_EQ(Meta::GetRegistrationList(4), nullptr);
    EXPECT_EQ(ListNames(3).front(), "ActingOverridablePropOwner");
    EXPECT_EQ(ListNames(3).back(), "CameraSelect");
}

// After start-up the extensions of the descriptions the registration fills
// itself lead to them; the two playable empty resources carry 0x100000.
TEST_F(LayoutRegistration, TheRegisteredExtensionsFindTheirDescriptions) {
    struct Row {
        const char* extension;
        const char* type;
        bool flag100000;
    };
    const Row rows[] = {
        {"llm", "LanguageLookupMap", false},
        {"k7bullet", "PhysicsData", false},
        {"preloadpackagertd", "PreloadPackage::RuntimeDataDialog", false},
        {"preloadpackagerts", "PreloadPackage::RuntimeDataScene", false},
        {"ambience", "SoundAmbience::AmbienceDefinition", false},
        {"audiobus", "SoundBusSystem::BusHolder", false},
        {"snapshotsuite", "SoundBusSnapshot::SnapshotSuite", false},
        {"bankwavemap", "SoundBankWaveMap", false},
        {"soundeventbankmap", "SoundEventBankMap", false},
        {"poiblocking", "PointOfInterestBlocking", true},
        {"blendcameraresource", "BlendCameraResource", true},
        {"cameraselectresource", "CameraSelect", false},
    };
    for (const Row& row : rows) {
        MetaClassDescription* d = MetaClassDescription::FindByExtension(row.extension);
        // Fatal, because the flags are read through the pointer two lines down.
        ASSERT_NE(d, nullptr) << row.extension;
        // Both ways in, by extension and by type name, have to end at the same description object.
        EXPECT_EQ(d, MetaClassDescription::FindByTypeSymbol(Symbol(row.type))) << row.extension;
        EXPECT_EQ((d->GetFlags() & 0x100000u) != 0, row.flag100000) << row.extension;
    }
}

TEST_F(LayoutRegistration, TheAnimatedValueClassesRegisterThreePerTypeInTheCataloguesOrder) {
    std::vector<String> called;
    Meta::RegisterAnimatedValueTypes(&called);
    // Fatal, because the loop below uses each position in called as an index into the step 8 list.
    ASSERT_EQ(called.size(), 114u);
    const std::vector<std::string> list = ListNames(8);
    // Position i holds value type i / 3 and class i % 3, in the order keyframed, compressed,
    // single. So 3 is the second type's KeyframedValue, and 113 (37 * 3 + 2) is the last type's
    // SingleValue.
    for (size_t i = 0; i < called.size(); ++i)
        EXPECT_EQ(std::string(called[i].c_str()), list[i]) << i;
    EXPECT_EQ(called.front(), "KeyframedValue<AnimOrChore>");
    EXPECT_EQ(called[1], "CompressedKeys<AnimOrChore>");
    EXPECT_EQ(called[2], "SingleValue<AnimOrChore>");
    EXPECT_EQ(called[3], "KeyframedValue<LocationInfo>");
    EXPECT_EQ(called.back(), "SingleValue<CompressedPathBlockingValue::CompressedPathInfoKey>");
    // What the getters' members name is registered with them.
    for (const char* name : {"AnimatedValueInterface<Vector3>", "DCArray<KeyframedValue<Vector3>::Sample>",
                             "AnimatedValueInterface<Handle<K7Texture> >",
                             "DCArray<KeyframedValue<ScriptEnum>::Sample>"}) {
        MetaClassDescription* d = MetaClassDescription::FindByTypeSymbol(Symbol(name));
        ASSERT_NE(d, nullptr) << name;
        EXPECT_TRUE(d->GetFlags() & 0x20000000u) << name;
    }
    // A second run changes nothing.
    const int32_t count = MetaClassDescription::CountRegistered();
    // Taken after the lookups above, which may have reordered the registry. A lookup added between
    // this snapshot and the comparison could fail the test with nothing newly registered.
    const std::vector<Shape> before = Registry();
    // Emptied so that the 114 names counted next can come from the second run alone.
    called.clear();
    Meta::RegisterAnimatedValueTypes(&called);
    EXPECT_EQ(called.size(), 114u);
    EXPECT_EQ(MetaClassDescription::CountRegistered(), count);
    EXPECT_TRUE(Registry() == before);
}

TEST_F(LayoutRegistration, ASecondCallChangesNothing) {
    const int32_t count = MetaClassDescription::CountRegistered();
    const std::vector<Shape> before = Registry();
    Meta::RegisterEngineTypes();
    Meta::RegisterEngineTypes2();
    Meta::RegisterEngineTypes3();
    EXPECT_EQ(MetaClassDescription::CountRegistered(), count);
    EXPECT_TRUE(Registry() == before);
}

TEST_F(LayoutRegistration, ARestartAfterTheReleaseRegistersTheSameDescriptions) {
    // Sorting by address gives both snapshots one order however the registry was linked, so index
    // i stands for the same description in each. The comparison then covers flags, operations and
    // members but not registry order.
    const auto sorted = [] {
        std::vector<Shape> shapes = Registry();
        std::sort(shapes.begin(), shapes.end(),
                  [](const Shape& a, const Shape& b) { return a.mDescription < b.mDescription; });
        return shapes;
    };
    // Earlier tests in the same process may have registered descriptions of
    // their own, which no start-up brings back: compare two start-ups.
    Meta::ReleaseAll();
    Meta::RegisterEngineTypes();
    const std::vector<Shape> before = sorted();
    Meta::ReleaseAll();
    // With the registry empty here, whatever the second snapshot holds was put there by the second
    // start-up.
    EXPECT_EQ(MetaClassDescription::CountRegistered(), 0);
    Meta::RegisterEngineTypes();
    const std::vector<Shape> after = sorted();
    // Fatal, because the loop indexes after by the size of before.
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < before.size(); ++i) {
        SCOPED_TRACE(before[i].mDescription->GetCleanTypeName().c_str());
        EXPECT_TRUE(after[i] == before[i]);
    }
    EXPECT_EQ(MetaClassDescription::FindByExtension("k7bullet"), GetMetaClassDescription<PhysicsData>());
}

// A fresh start-up registers every catalogued type but the keyframe samples,
// which wait for their first use; its last step is the animated value
// classes' (the most recent descriptions are theirs and what they name).
TEST_F(LayoutRegistration, StartUpLeavesTheKeyframeSamplesToTheirFirstUseAndEndsWithTheAnimatedValues) {
    // Needed because an earlier test may have asked for a sample, and its description would still
    // be registered.
    Meta::ReleaseAll();
    Meta::RegisterEngineTypes();
    // Before any lookup, which moves what it finds to the front.
    MetaClassDescription* last = MetaClassDescription::GetFirstRegistered();
    ASSERT_NE(last, nullptr);
    const std::string lastName(last->GetCleanTypeName().c_str());
    EXPECT_TRUE(lastName.starts_with("SingleValue<") || lastName.starts_with("CompressedKeys<") ||
                lastName.starts_with("KeyframedValue<") || lastName.starts_with("AnimatedValueInterface<"))
        << lastName;
    int32_t samples = 0;
    for (MetaTypeCatalogue* c = Meta::GetFirstCatalogue(); c; c = c->mNext)
        for (size_t i = 0; i < c->mCount; ++i) {
            // Catalogues hold raw names while descriptions are found by clean ones, so a copy is
            // cleaned in place before the lookup.
            String name(c->mEntries[i].mRawName);
            Meta::CleanTypeName(name);
            const std::string clean(name.c_str());
            // Both ends are tested to leave out the arrays of samples:
            // "DCArray<KeyframedValue<Vector3>::Sample>" names a sample too, but neither starts
            // nor ends this way.
            const bool sample = clean.starts_with("KeyframedValue<") && clean.ends_with(">::Sample");
            samples += sample ? 1 : 0;
            // Checks both directions: a sample must be absent and any other catalogued type
            // present.
            EXPECT_EQ(MetaClassDescription::FindByTypeSymbol(Symbol(name)) != nullptr, !sample) << clean;
        }
    // Without this floor the loop would also pass if the catalogues held no samples at all.
    EXPECT_GE(samples, 28);
    // Asked for, a sample registers.
    const MetaCatalogueEntry* vector = Meta::FindCatalogueEntry("KeyframedValue<Vector3>::Sample");
    ASSERT_NE(vector, nullptr);
    EXPECT_EQ(MetaClassDescription::FindByTypeSymbol(Symbol("KeyframedValue<Vector3>::Sample")), nullptr);
    // Finding the entry registered nothing, as the line above checks; calling its getter is what
    // registers the sample.
    MetaClassDescription* asked = vector->mGetter();
    EXPECT_EQ(MetaClassDescription::FindByTypeSymbol(Symbol("KeyframedValue<Vector3>::Sample")), asked);
    EXPECT_NE(MetaClassDescription::FindByTypeSymbol(Symbol("DCArray<KeyframedValue<Vector3>::Sample>")), nullptr);
}

// A sample array asks for its sample's description only where it uses its
// samples: arrays of two sizes are unequal, and an empty one has nothing to
// finish, without it; comparing two of one size, finishing a sample and a
// checksum (even of an empty array) look it up.
TEST_F(LayoutRegistration, ASampleArrayAsksForItsSampleOnlyWhereItUsesTheSamples) {
    using Samples = DCArray<KeyframedValueSample<Vector2>>;
    // mSizes gives the lengths of a and b; b matters for equivalence alone. mbAsks says whether
    // the sample's description must be registered afterwards.
    struct Case {
        const char* mpName;
        int32_t mOperation;
        int32_t mSizes[2];
        bool mbAsks;
    };
    const Case cases[] = {
        {"equivalence of 1 and 0", MetaOperation_Equivalence, {1, 0}, false},
        {"serialize finish of 0", MetaOperation_SerializeFinish, {0, 0}, false},
        {"equivalence of 1 and 1", MetaOperation_Equivalence, {1, 1}, true},
        {"serialize finish of 1", MetaOperation_SerializeFinish, {1, 0}, true},
        {"checksum of 0", MetaOperation_ObjectCrc, {0, 0}, true},
    };
    const Symbol sample("KeyframedValue<Vector2>::Sample");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpName);
        // Each case needs its own start-up: once one case has registered the sample, it stays
        // registered and would hide whether the next one asks.
        Meta::ReleaseAll();
        Meta::RegisterEngineTypes();
        MetaClassDescription* arrays = GetMetaClassDescription<Samples>();
        // Shows that neither start-up nor fetching the array's description brought the sample in,
        // so a later hit is the operation's doing.
        ASSERT_EQ(MetaClassDescription::FindByTypeSymbol(sample), nullptr);
        Samples a, b;
        for (int32_t i = 0; i < c.mSizes[0]; ++i)
            ASSERT_TRUE(a.PushBack(KeyframedValueSample<Vector2>{}));
        for (int32_t i = 0; i < c.mSizes[1]; ++i)
            ASSERT_TRUE(b.PushBack(KeyframedValueSample<Vector2>{}));
        // Starts as true, so for sizes 1 and 0 the operation itself has to write false.
        EquivalenceRequest equal{true, &b};
        ObjectCrcState crc;
        void* user = c.mOperation == MetaOperation_Equivalence ? static_cast<void*>(&equal)
                     : c.mOperation == MetaOperation_ObjectCrc ? static_cast<void*>(&crc)
                                                               : nullptr;
        EXPECT_EQ(Meta::PerformOperation(&a, arrays, nullptr, c.mOperation, user), eMetaOp_Succeed);
        EXPECT_EQ(MetaClassDescription::FindByTypeSymbol(sample) != nullptr, c.mbAsks);
        // mbAsks serves as the expected answer too, since they agree in both equivalence cases:
        // sizes 1 and 0 give false for both, 1 and 1 give true. A case where they differ would
        // need a field of its own.
        if (c.mOperation == MetaOperation_Equivalence) EXPECT_EQ(equal.mbEqual, c.mbAsks);
    }
}

// Stands for the animation area's maker: remembers the type it was asked for.
MetaClassDescription* gMixerTypeAsked = nullptr;
// The returned pointer is a marker to compare against and points at no mixer, so nothing may
// dereference it.
AnimationMixerBase* RecordingMixerMaker(MetaClassDescription* type) {
    gMixerTypeAsked = type;
    return reinterpret_cast<AnimationMixerBase*>(0x80);
}

TEST_F(LayoutRegistration, EachResourceClassHandleAsksForItsMixer) {
    // The maker is shared by the whole process, so the one in place is kept and put back at the
    // end.
    const AnimMixerMaker previous = Meta::GetAnimMixerMaker();
    Meta::SetAnimMixerMaker(&RecordingMixerMaker);
    int32_t resources = 0;
    for (const std::string& name : ListNames(5)) {
        const MetaCatalogueEntry* entry = Meta::FindCatalogueEntry(name.c_str());
        // Listed names without a catalogue entry are passed over; the count after the loop makes
        // sure some were really checked.
        if (!entry) continue;
        SCOPED_TRACE(name);
        ++resources;
        ASSERT_NE(entry->mHandleGetter, nullptr);
        MetaClassDescription* handle = entry->mHandleGetter();
        EXPECT_TRUE(handle->IsRegistered());
        EXPECT_NE(handle->FindOperation(MetaOperation_CreateAnimMixer), nullptr);
        CreateAnimMixerRequest request;
        // An empty handle is enough, because the mixer is chosen by the handle's description and
        // not by a resource it holds.
        HandleBase empty;
        ASSERT_EQ(Meta::PerformOperation(&empty, handle, nullptr, MetaOperation_CreateAnimMixer, &request),
                  eMetaOp_Succeed);
        EXPECT_EQ(request.mpMixer, reinterpret_cast<AnimationMixerBase*>(0x80));
        // The maker is given the handle's description, not that of the resource class.
        EXPECT_EQ(gMixerTypeAsked, handle);
        // With 1 in the request's first field the operation still succeeds but leaves the mixer
        // null.
        CreateAnimMixerRequest none{1, nullptr};
        EXPECT_EQ(Meta::PerformOperation(&empty, handle, nullptr, MetaOperation_CreateAnimMixer, &none),
                  eMetaOp_Succeed);
        EXPECT_EQ(none.mpMixer, nullptr);
    }
    EXPECT_GE(resources, 2);  // PropertySet and Skeleton at least
    EXPECT_NE(Meta::FindCatalogueEntry("PropertySet"), nullptr);

    // The untyped handle makes none.
    CreateAnimMixerRequest request;
    HandleBase empty;
    // The recording maker is still installed here, so the failure comes from the untyped handle
    // and not from a lack of a maker.
    EXPECT_EQ(Meta::PerformOperation(&empty, GetMetaClassDescription<HandleBase>(), nullptr,
                                     MetaOperation_CreateAnimMixer, &request),
              eMetaOp_Fail);
    EXPECT_EQ(request.mpMixer, nullptr);
    Meta::SetAnimMixerMaker(previous);
}

TEST_F(LayoutRegistration, AnInstalledCatalogueIsReachedOnce) {
    int32_t catalogues = 0;
    for (MetaTypeCatalogue* c = Meta::GetFirstCatalogue(); c; c = c->mNext)
        ++catalogues;
    EXPECT_STREQ(Meta::GetFirstCatalogue()->mArea, "meta");
    // Holds until gTestCatalogue is installed, so no earlier test in the process may install it.
    EXPECT_EQ(Meta::FindCatalogueEntry("LayoutRegistrationCatalogued"), nullptr);

    Meta::InstallTypeCatalogue(&gTestCatalogue);
    // Installing the same catalogue again must add nothing: from 3 catalogues the count goes to 4,
    // not 5.
    Meta::InstallTypeCatalogue(&gTestCatalogue);
    int32_t after = 0;
    for (MetaTypeCatalogue* c = Meta::GetFirstCatalogue(); c; c = c->mNext)
        ++after;
    EXPECT_EQ(after, catalogues + 1);
    EXPECT_EQ(Meta::FindCatalogueEntry("LayoutRegistrationCatalogued"), &kTestEntries[0]);

    gCataloguedCalls = 0;
    Meta::RegisterEngineTypes();
    EXPECT_GE(gCataloguedCalls, 1);
    // Looked up before GetMetaClassDescription is called below, so that call can't be what
    // registered the type.
    MetaClassDescription* found =
        MetaClassDescription::FindByTypeSymbol(Symbol("LayoutRegistrationCatalogued"));
    EXPECT_EQ(found, GetMetaClassDescription<Catalogued>());
}

TEST_F(LayoutRegistration, TheUnregisteredNamesAreTheExpectedMissingList) {
    const char* data = std::getenv("QV_TEST_DATA");
    if (!data) GTEST_SKIP() << "QV_TEST_DATA is not set (CTest sets it)";
    const std::string path = std::string(data) + "/meta/missing-types.txt";
    std::ifstream in(path);
    ASSERT_TRUE(in) << path;
    // Sets drop repeated names and keep both reports in alphabetical order.
    std::set<std::string> expected;
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line[0] != '#') expected.insert(line);

    std::set<std::string> missing;
    // A name that stands in several of these lists counts once. Step 8's names are checked against
    // the registered classes in their own test.
    for (int32_t step : {3, 5, 6, 7})
        for (const std::string& name : ListNames(step))
            if (!MetaClassDescription::FindByTypeSymbol(Symbol(name.c_str()))) missing.insert(name);

    // The two sets are compared in both directions. With expected {A, B} and missing {B, C}, A is
    // reported as registered now and C as newly missing.
    std::string registeredNow;
    for (const std::string& name : expected)
        if (!missing.count(name)) registeredNow += "\n  " + name;
    std::string newlyMissing;
    for (const std::string& name : missing)
        if (!expected.count(name)) newlyMissing += "\n  " + name;
    EXPECT_TRUE(registeredNow.empty()) << "registered now; take them off " << path << ":" << registeredNow;
    EXPECT_TRUE(newlyMissing.empty()) << "unregistered and not on " << path << ":" << newlyMissing;
}

// The internal-data records the light modules store: the probe record by its
// own entry, the scene record's quality entry (and the probe record's) as
// member types of the records named before them, all registered at start-up.
TEST_F(LayoutRegistration, TheLightingInternalDataRecordsAndTheirEntriesAreRegistered) {
    const std::vector<std::string> step3 = ListNames(3);
    // These two alone must be named by the step 3 list; the loop after this one also looks for the
    // entry and page types that come in through their members.
    for (const char* name : {"K7LightSceneInternalData", "K7LightProbeInternalData"})
        EXPECT_NE(std::find(step3.begin(), step3.end(), name), step3.end()) << name;
    for (const char* name : {"K7LightSceneInternalData", "K7LightSceneInternalData::QualityEntry",
                             "K7LightSceneInternalData::LightmapPage", "K7LightProbeInternalData",
                             "K7LightProbeInternalData::QualityEntry"}) {
        MetaClassDescription* d = MetaClassDescription::FindByTypeSymbol(Symbol(name));
        ASSERT_NE(d, nullptr) << name;
        EXPECT_TRUE(d->IsRegistered()) << name;
    }
}

}  // namespace layoutregistration_test
