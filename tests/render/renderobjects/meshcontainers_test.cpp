// The mesh render object's and the material instances' run-time containers:
// each found by its clean name with its template's shape; stored record
// arrays read back default records; copies of material instances take a
// reference on each handle and the in-use lock again, and their destruction
// gives both back; the texture map by slot sets only inside positions or by
// key; a new lightmap entry has light quality 2; the 32-bit array's SetSize.
#include <gtest/gtest.h>

#include <vector>

#include "gameengine/meta/system/registration/metacatalogue.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/meta/system/containers/setimpl.h"
#include "gameengine/render/gfx/k7effectparameterbuffer.h"
#include "gameengine/render/renderobjects/meshcontainers.h"
#include "meta/propertysetfixture.h"
#include "support/describedobject.h"
#include "support/goldenstream.h"

namespace meshcontainers_test {

using Made = testsupport::DescribedObject;

// The handle table is a plain member, so it exists before SetUp runs and goes after the test body
// has ended. Handles that are locals of a test are therefore released while the table is still
// there.
class MeshContainers : public ::testing::Test {
protected:
    void SetUp() override {
        Meta::InstallAreaCatalogues();
        // SetUp runs before each test of this fixture, so within one process both calls are
        // repeated and have to stand that.
        Meta::RegisterEngineTypes();
    }
    propset_test::HandleTableScope mTable;
};

TEST_F(MeshContainers, EachIsFoundByItsCleanNameWithItsShape) {
    using namespace testsupport;
    struct Case {
        ContainerShape shape;
        // True where the element's description must list no members. Such an element has nothing
        // of its own to store, which is why an array of them reads back from a bare count in the
        // next test.
        bool memberlessElement;
    };
    const Case cases[] = {
        {ArrayShape("DCArray<unsigned short>"), true},
        {ArrayShape("DCArray<MeshSceneLightmapData::Entry>"), false},
        {ArrayShape("DCArray<K7LightEnvGroupInstance>"), true},
        {ArrayShape("DCArray<K7MaterialInstance>"), true},
        {ArrayShape("DCArray<K7MaterialTransformInstance>"), true},
        {ArrayShape("DCArray<Handle<D3DMesh> >"), false},
        {MapShape("Map<int,K7Texture * __ptr64,less<int> >"), true},
        {MapShape("Map<int,Handle<K7Texture>,less<int> >"), false},
        {MapShape("Map<Symbol,Handle<K7Texture>,less<Symbol> >"), false},
        {SetShape("Set<D3DMesh * __ptr64,less<D3DMesh * __ptr64> >"), true},
    };
    for (const Case& c : cases) {
        // The lookup goes by the spelled-out name, not by the C++ type, so a changed spelling,
        // such as a lost space in "> >", makes this row fail even though the type still exists.
        MetaClassDescription* d = MetaClassDescription::FindByTypeSymbol(Symbol(c.shape.mName));
        ExpectContainerShape(d, c.shape);
        // A missing description must not reach Made, which would use it; skipping the row lets the
        // remaining names still be tried.
        if (!d) continue;
        Made made(d);
        MetaClassDescription* element = made.Container()->GetValueClassDescription();
        // The pointer is dereferenced just below, so this one is an ASSERT. It ends the whole
        // test, not just the row.
        ASSERT_NE(element, nullptr) << c.shape.mName;
        if (c.memberlessElement) {
            EXPECT_EQ(element->mFirstMember, nullptr) << c.shape.mName;
        }
    }
}

TEST_F(MeshContainers, StoredRecordArraysReadBackDefaultRecords) {
    MetaClassDescription* materials = GetMetaClassDescription<DCArray<K7MaterialInstance>>();
    MetaClassDescription* transforms = GetMetaClassDescription<DCArray<K7MaterialTransformInstance>>();
    MetaClassDescription* groups = GetMetaClassDescription<DCArray<K7LightEnvGroupInstance>>();
    for (const int32_t count : {0, 1, 3}) {
        SCOPED_TRACE(count);
        {
            // The input is a single 32-bit word, the count. With count 3 the array must grow to
            // three elements without finding any bytes for them, so whatever they hold comes from
            // their construction.
            golden::Reader reader(golden::U32(uint32_t(count)));
            DCArray<K7MaterialInstance> read;
            ASSERT_EQ(Meta::SerializeObject(&reader.Stream(), &read, materials), eMetaOp_Succeed);
            EXPECT_EQ(reader.Left(), 0u) << "the count is all a record array stores";
            ASSERT_EQ(read.GetSize(), count);
            for (const K7MaterialInstance& m : read) {
                EXPECT_TRUE(m.mhMaterial.IsEmpty());
                EXPECT_TRUE(m.mhMaterialInUse.IsEmpty());
                // Defaults such as 5, -1, 0x3FFFFFFF (the low 30 bits) and 255 cannot come from
                // zeroed memory, so these lines show that each element was really constructed.
                EXPECT_EQ(m.mQuality, 5);
                EXPECT_EQ(m.mDomain, 5);
                EXPECT_EQ(m.mLightEnvGroup, -1);
                EXPECT_EQ(m.mDynamicFeatureMask, 0x3FFFFFFFu);
                EXPECT_EQ(m.mTextureSlots[0].mLayout, 255);
            }
        }
        {
            golden::Reader reader(golden::U32(uint32_t(count)));
            DCArray<K7MaterialTransformInstance> read;
            ASSERT_EQ(Meta::SerializeObject(&reader.Stream(), &read, transforms), eMetaOp_Succeed);
            ASSERT_EQ(read.GetSize(), count);
            for (const K7MaterialTransformInstance& t : read)
                for (float v : t.mValues)
                    EXPECT_EQ(v, 0.0f);
        }
        {
            golden::Reader reader(golden::U32(uint32_t(count)));
            DCArray<K7LightEnvGroupInstance> read;
            ASSERT_EQ(Meta::SerializeObject(&reader.Stream(), &read, groups), eMetaOp_Succeed);
            ASSERT_EQ(read.GetSize(), count);
            for (const K7LightEnvGroupInstance& g : read) {
                EXPECT_EQ(g.mGroup, -1);
                EXPECT_EQ(g.mSelection.mViewSlot, -2);
                // The last checks reach into the entry array nested in the selection: its element
                // 3 must have its own defaults too, a weight of one and a channel of -1.
                EXPECT_EQ(g.mSelection.mEntries[3].mWeight, 1.0f);
                EXPECT_EQ(g.mSelection.mEntries[3].mStationaryChannel, -1);
            }
        }
    }
}

TEST_F(MeshContainers, CopiedMaterialInstancesTakeAReferenceAndTheLockAgain) {
    // Two different materials are used so that each has counters of its own: a copy that took both
    // references on the same material would show up in the numbers for the other.
    const Handle<PropertySet> materialA(Symbol("stone.prop")), materialB(Symbol("glass.prop"));
    const Handle<PropertySet> owner(Symbol("rock.prop"));
    // Raw pointers to the infos hold no reference, so looking at the counters does not change
    // them. They stay usable because the three handles above live until the end of the test.
    HandleObjectInfo* a = materialA.GetObjectInfo();
    HandleObjectInfo* b = materialB.GetObjectInfo();
    HandleObjectInfo* o = owner.GetObjectInfo();
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    ASSERT_NE(o, nullptr);
    MetaClassDescription* d = GetMetaClassDescription<DCArray<K7MaterialInstance>>();
    {
        DCArray<K7MaterialInstance> source;
        HandleObjectInfo* materials[2] = {a, b};
        for (HandleObjectInfo* info : materials) {
            K7MaterialInstance* m = source.AddDefault();
            ASSERT_NE(m, nullptr);
            m->mhOwnerProperties = owner;
            m->mhMaterial = info == a ? materialA : materialB;
            // Assigning the in-use handle is what takes the lock: the plain handles add
            // references, while the lock count of each material is expected to be one after this
            // loop.
            m->mhMaterialInUse = m->mhMaterial;
        }
        struct Counts {
            int32_t refA, lockA, refB, lockB, refOwner;
        };
        // Takes a snapshot of all five counters. The tests compare snapshots instead of absolute
        // reference counts, because the test's own handles hold references as well.
        auto now = [&] {
            return Counts{a->GetRefCount(), a->GetLockCount(), b->GetRefCount(), b->GetLockCount(),
                          o->GetRefCount()};
        };
        const Counts before = now();
        EXPECT_EQ(before.lockA, 1);
        EXPECT_EQ(before.lockB, 1);

        void* copy = d->New();
        ASSERT_NE(copy, nullptr);
        // New returns storage with a live, empty array in it. Destroy ends that array but keeps
        // the storage, so that CopyConstruct can build the copy there. Without this step a second
        // array would be constructed over a live one, and the storage must come from New because
        // Delete frees it later.
        d->mTypeFunctions->Destroy(copy);
        d->mTypeFunctions->CopyConstruct(copy, &source);
        const Counts copied = now();
        // Each material: one reference for the handle, one for the lock, one lock.
        EXPECT_EQ(copied.refA, before.refA + 2);
        EXPECT_EQ(copied.lockA, before.lockA + 1);
        EXPECT_EQ(copied.refB, before.refB + 2);
        EXPECT_EQ(copied.lockB, before.lockB + 1);
        // Both elements name the same owner through one plain handle each, so the copy adds two
        // references in all and no lock is involved.
        EXPECT_EQ(copied.refOwner, before.refOwner + 2);
        EXPECT_EQ(static_cast<DCArray<K7MaterialInstance>*>(copy)->GetSize(), 2);
        // Delete has to destroy the elements before it frees the storage; otherwise the references
        // and locks taken by the copy would remain and the snapshot below would differ from the
        // first.
        d->Delete(copy);
        const Counts after = now();
        EXPECT_EQ(after.refA, before.refA);
        EXPECT_EQ(after.lockA, before.lockA);
        EXPECT_EQ(after.refB, before.refB);
        EXPECT_EQ(after.lockB, before.lockB);
        EXPECT_EQ(after.refOwner, before.refOwner);
    }
    // The source array has gone with its scope, and with it the last in-use handles. The infos can
    // still be read because materialA and materialB hold them.
    EXPECT_EQ(a->GetLockCount(), 0);
    EXPECT_EQ(b->GetLockCount(), 0);
}

TEST_F(MeshContainers, CopiedLightEnvGroupsHoldOneMoreBufferReferenceUntilTheyGo) {
    auto* buffer = new K7EffectParameterBuffer;
    // This reference keeps the buffer alive between the cases, when no group holds it, and it is
    // the 1 in each expected count below.
    buffer->ModifyRefCount(1);  // the test's own
    MetaClassDescription* d = GetMetaClassDescription<DCArray<K7LightEnvGroupInstance>>();
    struct Case {
        const char* what;
        int32_t groups;  // each holding the buffer
        // Groups without a buffer are added after those with one, so in the mixed case element 0
        // has the buffer and element 1 has none. The assignment further down relies on that order.
        int32_t withoutBuffer;
    };
    const Case cases[] = {{"empty", 0, 0}, {"two", 2, 0}, {"one with and one without", 1, 1}};
    for (const Case& c : cases) {
        {
            DCArray<K7LightEnvGroupInstance> source;
            for (int32_t i = 0; i < c.groups + c.withoutBuffer; ++i) {
                K7LightEnvGroupInstance* group = source.AddDefault();
                ASSERT_NE(group, nullptr);
                group->mGroup = i;
                if (i < c.groups) {
                    // Storing the raw pointer does not count by itself, so the reference is added
                    // by hand, and the group gives it up when it is destroyed. The check after the
                    // loop confirms this: two groups make 3, not 5.
                    buffer->ModifyRefCount(1);
                    group->mSelection.mpLightsBuffer = buffer;
                }
            }
            ASSERT_EQ(buffer->GetRefCount(), 1 + c.groups) << c.what;
            void* copy = d->New();
            ASSERT_NE(copy, nullptr);
            d->mTypeFunctions->Destroy(copy);
            d->mTypeFunctions->CopyConstruct(copy, &source);
            // The copy must add one reference for each group with a buffer: for "two" the count
            // goes from 3 to 5, for the mixed case from 2 to 3, and for "empty" it stays at 1.
            EXPECT_EQ(buffer->GetRefCount(), 1 + 2 * c.groups) << c.what;
            auto* copied = static_cast<DCArray<K7LightEnvGroupInstance>*>(copy);
            ASSERT_EQ(copied->GetSize(), c.groups + c.withoutBuffer) << c.what;
            // Assigning a group without a buffer over one with gives the reference up.
            if (c.groups > 0 && c.withoutBuffer > 0) {
                (*copied)[0] = (*copied)[1];
                // In the mixed case the count falls from 3 to 2. The copy then holds no buffer at
                // all, so deleting it must leave the 2 alone; a second release would show in the
                // next check.
                EXPECT_EQ(buffer->GetRefCount(), 1 + 2 * c.groups - 1) << c.what;
            }
            d->Delete(copy);
            EXPECT_EQ(buffer->GetRefCount(), 1 + c.groups) << c.what;
        }
        EXPECT_EQ(buffer->GetRefCount(), 1) << c.what << ": the source's groups released theirs";
    }
    // Gives back the test's own reference, the last one, so nothing may touch the buffer after
    // this line.
    buffer->ModifyRefCount(-1);
}

TEST_F(MeshContainers, TheSlotTextureMapSetsInsidePositionsOrByKey) {
    using BySlot = Map<int, Handle<K7Texture>>;
    MetaClassDescription* d = GetMetaClassDescription<BySlot>();
    MetaClassDescription* handle = GetMetaClassDescription<Handle<K7Texture>>();
    const Handle<K7Texture> stone(Symbol("stone.d3dtx")), moss(Symbol("moss.d3dtx"));
    struct Case {
        const char* what;
        // The position counts only when no key is given. The row for slot 7 also passes position
        // 0, and the element at position 0 must keep its texture.
        int32_t index;
        bool hasKey;
        int32_t key;
        bool hasValue;
        int32_t count;
        // The map starts with slots 0 and 3, so position 1 means slot 3. A new slot 7 sorts behind
        // both and becomes the third flag.
        std::vector<bool> empty;  // in slot order
    };
    const Case cases[] = {
        {"position 5 of two: nothing", 5, false, 0, true, 2, {false, false}},
        {"position 2 of two: nothing", 2, false, 0, false, 2, {false, false}},
        {"position 1 without a value", 1, false, 0, false, 2, {false, true}},
        {"new slot 7 without a value: an empty handle", 0, true, 7, false, 3, {false, false, true}},
        {"slot 0 with a value", 0, true, 0, true, 2, {false, false}},
    };
    for (const Case& c : cases) {
        const int32_t before = moss.GetObjectInfo()->GetRefCount();
        {
            Made map(d);
            auto* bySlot = static_cast<BySlot*>(map.Get());
            (*bySlot)[0] = stone;
            (*bySlot)[3] = stone;
            // A null key selects by position and a null value stands for a default one, here an
            // empty handle. Position 2 of two elements is the first one outside, and it must
            // neither add an element nor change one.
            map.Container()->SetElement(c.index, c.hasKey ? &c.key : nullptr, c.hasValue ? &moss : nullptr,
                                        handle);
            ASSERT_EQ(map.Container()->GetNumElements(), c.count) << c.what;
            std::vector<bool> empty;
            for (const auto& [slot, texture] : *bySlot)
                empty.push_back(texture.IsEmpty());
            EXPECT_EQ(empty, c.empty) << c.what;
        }
        // Read after the map has been destroyed. In the row that stores moss the map held a
        // reference to it, which must be gone again by now.
        EXPECT_EQ(moss.GetObjectInfo()->GetRefCount(), before) << c.what << ": the map's reference went";
    }
}

TEST_F(MeshContainers, ANewLightmapEntryHasQualityTwo) {
    MetaClassDescription* d = GetMetaClassDescription<DCArray<MeshSceneLightmapData::Entry>>();
    Made array(d);
    // Key, value and description are all null, so the new element can take its contents from
    // nothing but its own default constructor.
    array.Container()->AddElement(0, nullptr, nullptr, nullptr);
    ASSERT_EQ(array.Container()->GetNumElements(), 1);
    const auto* entry = static_cast<const MeshSceneLightmapData::Entry*>(array.Container()->GetElement(0));
    // Of the three values checked, this is the one that is not zero, so an element that was merely
    // cleared would fail here.
    EXPECT_EQ(entry->mLightQuality, 2);
    EXPECT_EQ(entry->mLODIndex, 0u);
    EXPECT_EQ(entry->mTextureScale.x, 0.0f);
}

// The lightmap data stores its entries, the 16-bit indices of its
// stationary lights and a flag word, in that order (names and types are the
// stored layout).
TEST_F(MeshContainers, TheLightmapDataStoresEntriesShortIndicesAndFlags) {
    struct Row {
        const char* name;
        MetaClassDescription* type;
    };
    const Row rows[] = {
        {"mEntries", GetMetaClassDescription<DCArray<MeshSceneLightmapData::Entry>>()},
        {"mStationaryLightIndices", GetMetaClassDescription<DCArray<uint16_t>>()},
        {"mFlags", GetMetaClassDescription<Flags>()},
    };
    // The members form a linked list in stored order. The loop moves along it in step with the
    // rows, so a swapped pair fails on both names.
    const MetaMemberDescription* m = GetMetaClassDescription<MeshSceneLightmapData>()->mFirstMember;
    for (const Row& row : rows) {
        ASSERT_NE(m, nullptr) << row.name;
        EXPECT_STREQ(m->mName, row.name);
        EXPECT_EQ(m->mMemberType, row.type) << row.name;
        m = m->mNextMember;
    }
    // After three rows the list must have ended; a fourth member would change the stored layout
    // and is caught here.
    EXPECT_EQ(m, nullptr);
    EXPECT_EQ(GetMetaClassDescription<DCArray<uint16_t>>()->GetCleanTypeName(), String("DCArray<unsigned short>"));
}

TEST_F(MeshContainers, RemovingFromAnEmptyMeshSetChangesNothing) {
    MetaClassDescription* d = GetMetaClassDescription<Set<Ptr<RenderObject_Mesh>>>();
    // An empty set has no valid position, so the first position, a negative one and one well past
    // the end must all be ignored. Each gets a new set, so no call can affect the next.
    for (const int32_t index : {0, -1, 3}) {
        Made set(d);
        set.Container()->RemoveElement(index);
        EXPECT_EQ(set.Container()->GetNumElements(), 0) << index;
    }
}

TEST_F(MeshContainers, SetSizeGrowsByWhatIsMissingAndZeroesTheNewElements) {
    struct Case {
        const char* what;
        // The starting size and capacity, then the size asked for.
        int32_t size, capacity, to;
        int32_t capacityAfter;
    };
    // Growth goes to exactly what is needed: from 2 to 5 on a capacity of 3 the storage becomes 5,
    // with no spare room. Shrinking from 4 to 1 keeps the capacity of 6.
    const Case cases[] = {
        {"2 to 5 on a capacity of 3", 2, 3, 5, 5},
        {"2 to 3 on a capacity of 3", 2, 3, 3, 3},
        {"4 to 1: the capacity stays", 4, 6, 1, 6},
        {"0 to 0", 0, 0, 0, 0},
        {"0 to 2 on no storage", 0, 0, 2, 2},
    };
    for (const Case& c : cases) {
        DCArray<uint32_t> words;
        ASSERT_TRUE(words.Resize(c.capacity)) << c.what;
        // The old elements get distinct values that are not zero, so the check at the end can tell
        // a kept element from a cleared one and from a neighbour moved into its place.
        for (int32_t i = 0; i < c.size; ++i)
            words.PushBack(0xA5A5A5A5u + uint32_t(i));
        ASSERT_EQ(words.GetCapacity(), c.capacity) << c.what;
        EXPECT_TRUE(words.SetSize(c.to)) << c.what;
        EXPECT_EQ(words.GetSize(), c.to) << c.what;
        EXPECT_EQ(words.GetCapacity(), c.capacityAfter) << c.what;
        // For 2 to 5 this expects 0xA5A5A5A5, 0xA5A5A5A6 and then three zeros. For 4 to 1 it
        // checks just the first element.
        for (int32_t i = 0; i < c.to; ++i)
            EXPECT_EQ(words[i], i < c.size ? 0xA5A5A5A5u + uint32_t(i) : 0u) << c.what << " at " << i;
    }
}

}  // namespace meshcontainers_test
