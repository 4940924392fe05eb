// The effect cache's and the preload recorder's records in described
// containers: each found by its clean name with the template's shape; a
// stored array carries only its count and reads back default records; equal
// vertex-state records compare equal and a different last-use frame does not.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "gameengine/meta/system/containers/dcarrayimpl.h"
#include "gameengine/meta/system/registration/metacatalogue.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/render/gfx/effects/effectcontainers.h"
#include "support/describedobject.h"
#include "support/goldenstream.h"
#include "support/memorymetastream.h"

namespace effectcontainers_test {

// Checks containers of effect records through their type descriptions alone, the way generic
// engine code handles them. SetUp installs the area catalogues and registers the engine types
// before a test body runs, because each test starts by looking up a description. From there the
// tests take one of three routes: the container interface of a described object, a round trip
// through Meta::SerializeObject, or the equivalence operation. Nothing of a record's contents is
// serialised, so what matters is how many elements come back and which bytes a record made from
// nothing holds.
class EffectContainers : public ::testing::Test {
protected:
    void SetUp() override {
        Meta::InstallAreaCatalogues();
        Meta::RegisterEngineTypes();
    }
};

TEST_F(EffectContainers, EachIsFoundByItsCleanNameWithItsShape) {
    using namespace testsupport;
    const ContainerShape shapes[] = {
        ArrayShape("DCArray<K7EffectCacheVertexLayout>"),
        ArrayShape("DCArray<K7EffectCacheVertexState>"),
        ArrayShape("DCArray<K7EffectCacheZeroStrideBuffer>"),
        ArrayShape("DCArray<K7EffectPreloadEntry>"),
        MapShape("Map<Symbol,Vector<K7EffectPreloadEntryLight>,less<Symbol> >"),
        SetShape("Set<GFXPlatformVertexLayout const * __ptr64,less<GFXPlatformVertexLayout const * __ptr64> >"),
    };
    for (const ContainerShape& shape : shapes) {
        // The lookup goes by the symbol of the full template name, so spacing such as the blank in
        // "less<Symbol> >" is part of the key.
        MetaClassDescription* d = MetaClassDescription::FindByTypeSymbol(Symbol(shape.mName));
        ExpectContainerShape(d, shape);
        // A type that was not found skips the element check, so the shapes after it are still
        // tested.
        if (!d) continue;
        // The element description is asked of a live container, so an object of the described type
        // has to exist first.
        DescribedObject made(d);
        MetaClassDescription* element = made.Container()->GetValueClassDescription();
        ASSERT_NE(element, nullptr) << shape.mName;
        EXPECT_EQ(element->mFirstMember, nullptr) << shape.mName << ": nothing of a record is stored";
    }
}

TEST_F(EffectContainers, AStoredPreloadArrayReadsBackDefaultEntries) {
    MetaClassDescription* d = GetMetaClassDescription<DCArray<K7EffectPreloadEntry>>();
    struct Case {
        const char* what;
        int32_t count;
    };
    const Case cases[] = {{"none", 0}, {"one", 1}, {"three", 3}};
    for (const Case& c : cases) {
        // The stream holds just the four bytes of the count. With a count of 3, three entries must
        // appear although no record bytes follow.
        golden::Reader reader(golden::U32(uint32_t(c.count)));
        DCArray<K7EffectPreloadEntry> read;
        ASSERT_EQ(Meta::SerializeObject(&reader.Stream(), &read, d), eMetaOp_Succeed) << c.what;
        ASSERT_EQ(read.GetSize(), c.count) << c.what;
        EXPECT_EQ(reader.Left(), 0u) << c.what << ": the count is all a record array stores";
        // Effect type 219, a null layout and zeros are the record's own defaults; the stream
        // supplied none of them.
        for (int32_t i = 0; i < c.count; ++i) {
            EXPECT_EQ(read[i].mEffectType, 219) << c.what;
            EXPECT_EQ(read[i].mpLayout, nullptr) << c.what;
            EXPECT_EQ(read[i].mTime, 0.0f) << c.what;
            EXPECT_EQ(read[i].mUserValue, 0u) << c.what;
        }
    }
}

TEST_F(EffectContainers, VertexStateArraysCompareTheirRecordsBytes) {
    MetaClassDescription* d = GetMetaClassDescription<DCArray<K7EffectCacheVertexState>>();
    struct Case {
        const char* what;
        uint32_t otherLastUse;
        bool equal;
    };
    const Case cases[] = {{"same records", 40, true}, {"another last-use frame", 41, false}};
    for (const Case& c : cases) {
        DCArray<K7EffectCacheVertexState> a, b;
        // Both arrays are built by the same steps, so only the later write to b can make them
        // differ.
        for (DCArray<K7EffectCacheVertexState>* array : {&a, &b}) {
            // Both records are added before the memset, which clears two adjacent records starting
            // at the address of the first.
            ASSERT_NE(array->AddDefault(), nullptr);
            ASSERT_NE(array->AddDefault(), nullptr);
            // The records compare byte for byte, their padding included.
            std::memset(static_cast<void*>(&(*array)[0]), 0, 2 * sizeof(K7EffectCacheVertexState));
            for (int32_t i = 0; i < 2; ++i) {
                (*array)[i].mHash = 0x1000u + uint32_t(i);
                (*array)[i].mKey = 7u;
                (*array)[i].mLastUsedFrame = 40;
            }
        }
        // In the first row this writes 40 again and changes nothing. In the second it writes 41,
        // so a single field of one record separates the arrays.
        b[1].mLastUsedFrame = c.otherLastUse;
        // The request starts as false, so a true result must have been set by the operation.
        EquivalenceRequest request{false, &b};
        Meta::PerformOperation(&a, d, nullptr, MetaOperation_Equivalence, &request);
        EXPECT_EQ(request.mbEqual, c.equal) << c.what;
    }
}

// A record the array makes without a value (added, or set over a record in
// use) is all zero bytes, its padding included: such records compare equal
// to records made the same way.
TEST_F(EffectContainers, RecordsMadeWithoutAValueAreZeroBytesAndCompareEqual) {
    struct Case {
        const char* array;
        bool allZero;  // the preload entry's default names effect type 219
    };
    const Case cases[] = {
        {"DCArray<K7EffectCacheVertexLayout>", true},
        {"DCArray<K7EffectCacheVertexState>", true},
        {"DCArray<K7EffectCacheZeroStrideBuffer>", true},
        {"DCArray<K7EffectPreloadEntry>", false},
    };
    for (const Case& c : cases) {
        MetaClassDescription* d = MetaClassDescription::FindByTypeSymbol(Symbol(c.array));
        ASSERT_NE(d, nullptr) << c.array;
        // Two containers of one type take different routes to the same state: one only has records
        // added, the other has its records filled with junk and then set without a value.
        testsupport::DescribedObject added(d), reset(d);
        ContainerInterface* fresh = added.Container();
        ContainerInterface* used = reset.Container();
        const size_t size = size_t(fresh->GetValueClassDescription()->mSize);
        for (int32_t i = 0; i < 2; ++i) {
            fresh->AddElement(i, nullptr, nullptr, nullptr);
            used->AddElement(i, nullptr, nullptr, nullptr);
            // A record in use: every byte set, padding included.
            std::memset(used->GetElement(i), 0xAB, size);
            // Setting without a value has to replace the whole record. A padding byte left at 0xAB
            // would fail the byte check below and the comparison at the end.
            used->SetElement(i, nullptr, nullptr, nullptr);
        }
        ASSERT_EQ(fresh->GetNumElements(), 2) << c.array;
        for (ContainerInterface* array : {fresh, used}) {
            // The flag sits in the loop condition, so the preload entry skips the zero check; its
            // effect type is not zero. For that type the comparison below is the only test of the
            // contents.
            for (int32_t i = 0; i < 2 && c.allZero; ++i) {
                const std::vector<uint8_t> bytes(static_cast<const uint8_t*>(array->GetElement(i)),
                                                 static_cast<const uint8_t*>(array->GetElement(i)) + size);
                EXPECT_EQ(bytes, std::vector<uint8_t>(size, 0)) << c.array << " element " << i;
            }
        }
        // The second container is passed as the raw object, since the request compares two objects
        // of the description that the operation runs on.
        EquivalenceRequest request{false, reset.Get()};
        added.Perform(MetaOperation_Equivalence, &request);
        EXPECT_TRUE(request.mbEqual) << c.array;
    }
}

TEST_F(EffectContainers, TheLayoutSetStoresItsCountAndReadsBackOneNull) {
    using Layouts = Set<const GFXPlatformVertexLayout*>;
    MetaClassDescription* d = GetMetaClassDescription<Layouts>();
    MetaClassDescription* element = GetMetaClassDescription<const GFXPlatformVertexLayout*>();
    EXPECT_EQ(element->GetCleanTypeName(), "GFXPlatformVertexLayout const * __ptr64");
    // The pointer type has neither members nor type functions, so the description offers nothing
    // by which a layout behind the pointer could be stored.
    EXPECT_EQ(element->mFirstMember, nullptr);
    EXPECT_EQ(element->mTypeFunctions, nullptr);
    // Two separate objects give two different addresses, so inserting both really makes a set of
    // two.
    GFXPlatformVertexLayout layouts[2];
    struct Case {
        const char* what;
        int32_t count;
        int32_t readBack;  // stored elements read as null pointers: one null at most
    };
    const Case cases[] = {{"empty", 0, 0}, {"one", 1, 1}, {"two", 2, 1}};
    for (const Case& c : cases) {
        Layouts set;
        for (int32_t i = 0; i < c.count; ++i)
            set.insert(&layouts[i]);
        MemoryMetaStream w;
        ASSERT_EQ(Meta::SerializeObject(&w, &set, d), eMetaOp_Succeed) << c.what;
        const auto bytes = w.GetBytes();
        // The size is asserted first because the next check reads four bytes from the start; a
        // shorter stream would be read past its end.
        ASSERT_GE(bytes.size(), 4u);
        EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 4), golden::U32(uint32_t(c.count)))
            << c.what;
        Layouts back;
        MemoryMetaStream r(w.GetBytes());
        ASSERT_EQ(Meta::SerializeObject(&r, &back, d), eMetaOp_Succeed) << c.what;
        // With two stored elements both read as null, and a set keeps equal keys once, so the size
        // becomes 1 while the stream says 2.
        ASSERT_EQ(int32_t(back.size()), c.readBack) << c.what;
        for (const GFXPlatformVertexLayout* layout : back)
            EXPECT_EQ(layout, nullptr) << c.what;
    }
}

}  // namespace effectcontainers_test
