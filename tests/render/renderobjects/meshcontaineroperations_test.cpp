// The meta operations of the mesh, acting and light containers, one instance
// of each container kind: equivalence, the running CRC (an array adds 1 after
// each element, a list does not), preloading, stored forms read back and
// finished; the bit sets' conversion and words; the mesh handle's text,
// conversions and stored name; and an array of raw pointers, which stores no
// pointee.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "animation/discretetest.h"
#include "gameengine/animation/acting/actingpalettegroup.h"
#include "gameengine/animation/acting/actingresource.h"
#include "gameengine/animation/values/animation.h"
#include "gameengine/meta/system/types/bitset.h"
#include "gameengine/meta/system/animated/computedvalue.h"
#include "gameengine/meta/system/containers/list.h"
#include "gameengine/meta/system/containers/map.h"
#include "gameengine/meta/system/containers/set.h"
#include "gameengine/render/mesh/d3dmesh.h"
#include "gameengine/render/renderobjects/meshkeys.h"
#include "support/goldenstream.h"
#include "support/performoperation.h"

namespace meshcontaineroperations_test {
namespace {

using Transition = ActingPaletteGroup::ActingPaletteTransition;

class MeshContainerOperations : public discretetest::HandleTableTest {};

// The running CRC an element's own operation gives, starting from `crc`.
template <class T>
uint32_t ElementCrc(T& element, uint32_t crc) {
    ObjectCrcState state;
    state.mCrc = crc;
    Meta::PerformOperation(&element, GetMetaClassDescription<T>(), nullptr, MetaOperation_ObjectCrc, &state);
    return state.mCrc;
}

template <class T>
uint32_t ContainerCrc(T& container) {
    ObjectCrcState state;
    EXPECT_EQ(Perform(container, MetaOperation_ObjectCrc, &state), eMetaOp_Succeed);
    return state.mCrc;
}

// Written through the container's own operation, read back into `read`,
// then finished; both operations succeed.
template <class T>
void RoundTrip(T& written, T& read) {
    golden::Writer writer;
    ASSERT_EQ(Perform(written, MetaOperation_Serialize, &writer.Stream()), eMetaOp_Succeed);
    golden::Reader reader(writer.Written());
    ASSERT_EQ(Perform(read, MetaOperation_Serialize, &reader.Stream()), eMetaOp_Succeed);
    EXPECT_EQ(reader.Left(), 0u);
    EXPECT_EQ(Perform(read, MetaOperation_SerializeFinish, &reader.Stream()), eMetaOp_Succeed);
}

K7MeshBatch Batch(int32_t material) {
    K7MeshBatch batch;
    batch.mMaterialIndex = material;
    batch.mNumPrimitives = material * 3 + 1;
    return batch;
}

Transition Step(const char* name, float offset) {
    Transition t;
    t.mTransition = name;
    t.mCenterOffset = offset;
    return t;
}

TEST_F(MeshContainerOperations, AnArrayOfBatchesComparesFoldsPreloadsAndReadsBack) {
    DCArray<K7MeshBatch> batches, same, other;
    for (int32_t i : {0, 1, 2}) {
        batches.PushBack(Batch(i));
        same.PushBack(Batch(i));
        other.PushBack(Batch(i == 2 ? 5 : i));
    }
    EXPECT_TRUE(Equal(batches, same));
    EXPECT_FALSE(Equal(batches, other));
    DCArray<K7MeshBatch> shorter;
    shorter.PushBack(Batch(0));
    EXPECT_FALSE(Equal(batches, shorter));

    // Each element folded in, then 1 added.
    uint32_t expected = 0;
    for (int32_t i = 0; i < 3; ++i)
        expected = ElementCrc(batches[i], expected) + 1;
    EXPECT_EQ(ContainerCrc(batches), expected);

    float when = 0.0f;
    EXPECT_EQ(Perform(batches, MetaOperation_PreloadDependentResources, &when), eMetaOp_Succeed);

    DCArray<K7MeshBatch> read;
    RoundTrip(batches, read);
    EXPECT_TRUE(Equal(read, batches));
    ASSERT_EQ(read.GetSize(), 3);
    EXPECT_EQ(read[2].mMaterialIndex, 2);
    EXPECT_EQ(read[2].mNumPrimitives, 7);
}

TEST_F(MeshContainerOperations, AListOfTransitionsFoldsEachElementWithoutAStep) {
    List<Transition> steps, same;
    for (auto* list : {&steps, &same}) {
        list->push_back(Step("talk", 0.25f));
        list->push_back(Step("idle", 0.5f));
        list->push_back(Step("wave", 1.0f));
    }
    EXPECT_TRUE(Equal(steps, same));
    same.back().mCenterOffset = 2.0f;
    EXPECT_FALSE(Equal(steps, same));

    uint32_t expected = 0;
    for (Transition& t : steps)
        expected = ElementCrc(t, expected);
    EXPECT_EQ(ContainerCrc(steps), expected);

    List<Transition> read;
    RoundTrip(steps, read);
    EXPECT_TRUE(Equal(read, steps));
    ASSERT_EQ(read.size(), 3u);
    EXPECT_EQ(read.back().mTransition, "wave");
}

TEST_F(MeshContainerOperations, AMapOfSymbolsAndASetOfHandlesReadBackAndCompare) {
    Map<Symbol, Symbol> names, same;
    for (auto* map : {&names, &same}) {
        (*map)[Symbol("hero")] = Symbol("Hero");
        (*map)[Symbol("guide")] = Symbol("Guide");
    }
    EXPECT_TRUE(Equal(names, same));
    same[Symbol("guide")] = Symbol("Other");
    EXPECT_FALSE(Equal(names, same));
    EXPECT_NE(ContainerCrc(names), ContainerCrc(same));
    Map<Symbol, Symbol> read;
    RoundTrip(names, read);
    EXPECT_TRUE(Equal(read, names));

    // An empty map stores its count alone.
    Map<Symbol, Symbol> empty;
    golden::Writer writer;
    ASSERT_EQ(Perform(empty, MetaOperation_Serialize, &writer.Stream()), eMetaOp_Succeed);
    EXPECT_EQ(writer.Written(), golden::U32(0));

    Set<Handle<PropertySet>> sets, sameSets;
    for (auto* set : {&sets, &sameSets}) {
        set->insert(discretetest::NamedSet("a.prop"));
        set->insert(discretetest::NamedSet("b.prop"));
    }
    EXPECT_TRUE(Equal(sets, sameSets));
    sameSets.insert(discretetest::NamedSet("c.prop"));
    EXPECT_FALSE(Equal(sets, sameSets));
    EXPECT_EQ(GetMetaClassDescription<Set<Handle<PropertySet>>>()->FindOperation(MetaOperation_ObjectCrc),
              nullptr)
        << "the set of handles folds nothing of its own";
    Set<Handle<PropertySet>> readSets;
    RoundTrip(sets, readSets);
    EXPECT_TRUE(Equal(readSets, sets));
}

TEST_F(MeshContainerOperations, AnArrayOfRawResourcePointersReadsBackNulls) {
    ActingResource a, b, c;
    DCArray<ActingResource*> pointers;
    for (ActingResource* p : {&a, &b, &c})
        pointers.PushBack(p);
    DCArray<ActingResource*> read;
    RoundTrip(pointers, read);
    ASSERT_EQ(read.GetSize(), 3);
    for (int32_t i = 0; i < 3; ++i)
        EXPECT_EQ(read[i], nullptr) << i;
}

TEST_F(MeshContainerOperations, BitSetsConvertWordByWordAndStoreTheirWordsAlone) {
    BitSetBase<1> one;
    one[0] = 0x5;
    BitSetBase<3> three;
    three[0] = 0x11;
    three[1] = 0x22;
    three[2] = 0x33;
    ConvertFromRequest fromOne{&one, GetMetaClassDescription<BitSetBase<1>>()};
    ASSERT_EQ(Perform(three, MetaOperation_ConvertFrom, &fromOne), eMetaOp_Succeed);
    EXPECT_EQ(std::vector<uint32_t>({three[0], three[1], three[2]}), std::vector<uint32_t>({0x5u, 0u, 0u}));

    three[1] = 0x22;
    BitSetBase<1> narrow;
    ConvertFromRequest fromThree{&three, GetMetaClassDescription<BitSetBase<3>>()};
    ASSERT_EQ(Perform(narrow, MetaOperation_ConvertFrom, &fromThree), eMetaOp_Succeed);
    EXPECT_EQ(narrow[0], 0x5u);

    // Not a bit set: the default conversion decides.
    BitSetBase<2> two;
    two[0] = 9;
    const String text("7");
    ConvertFromRequest fromText{&text, GetMetaClassDescription<String>()};
    Perform(two, MetaOperation_ConvertFrom, &fromText);
    EXPECT_EQ(two[0], 9u);

    two[0] = 0xA1;
    two[1] = 0xB2;
    golden::Writer writer;
    ASSERT_EQ(Perform(two, MetaOperation_Serialize, &writer.Stream()), eMetaOp_Succeed);
    EXPECT_EQ(writer.Written(), golden::Join({golden::U32(0xA1), golden::U32(0xB2)}));
    BitSetBase<2> back;
    golden::Reader reader(writer.Written());
    ASSERT_EQ(Perform(back, MetaOperation_Serialize, &reader.Stream()), eMetaOp_Succeed);
    EXPECT_EQ(back[0], 0xA1u);
    EXPECT_EQ(back[1], 0xB2u);
}

TEST_F(MeshContainerOperations, TheMeshHandleTakesItsExtensionAndConvertsFromHandles) {
    discretetest::ExpectTextTakesTheExtension<D3DMesh>("d3dmesh", "walk.anm");

    // From another handle: the record of the same name under the mesh's
    // type; a name the table holds as another type gives no mesh and the
    // conversion fails (it does not answer an empty handle as converted).
    const Handle<D3DMesh> pose(Symbol("pose.d3dmesh"));
    Handle<D3DMesh> converted;
    ConvertFromRequest fromHandle{&pose, GetMetaClassDescription<Handle<D3DMesh>>()};
    EXPECT_EQ(Perform(converted, MetaOperation_ConvertFrom, &fromHandle), eMetaOp_Succeed);
    EXPECT_EQ(converted.GetObjectInfo(), pose.GetObjectInfo());
    const Handle<Animation> animation(Symbol("pose.anm"));
    ConvertFromRequest fromAnimation{&animation, GetMetaClassDescription<Handle<Animation>>()};
    EXPECT_EQ(Perform(converted, MetaOperation_ConvertFrom, &fromAnimation), eMetaOp_Fail);
    EXPECT_TRUE(converted.IsEmpty());

    // Stored as its name Symbol.
    Handle<D3DMesh> hero(Symbol("hero.d3dmesh"));
    golden::Writer writer;
    ASSERT_EQ(Perform(hero, MetaOperation_Serialize, &writer.Stream()), eMetaOp_Succeed);
    EXPECT_EQ(writer.Written(), golden::U64(Symbol("hero.d3dmesh").GetCRC()));
}

TEST_F(MeshContainerOperations, ALockedSetHandleMovesItsLockAndRefusesAnotherTypesName) {
    const Handle<PropertySet> a = discretetest::NamedSet("a.prop");
    const Handle<PropertySet> b = discretetest::NamedSet("b.prop");
    HandleLock<PropertySet> lock(a);
    const int32_t aLocks = a.GetObjectInfo()->GetLockCount();
    const int32_t bLocks = b.GetObjectInfo()->GetLockCount();
    ConvertFromRequest fromB{&b, GetMetaClassDescription<Handle<PropertySet>>()};
    ASSERT_EQ(Perform(lock, MetaOperation_ConvertFrom, &fromB), eMetaOp_Succeed);
    EXPECT_EQ(a.GetObjectInfo()->GetLockCount(), aLocks - 1);
    EXPECT_EQ(b.GetObjectInfo()->GetLockCount(), bLocks + 1);
    // An int is the default conversion's, which keeps the lock where it is.
    const int32_t number = 3;
    ConvertFromRequest fromInt{&number, GetMetaClassDescription<int32_t>()};
    Perform(lock, MetaOperation_ConvertFrom, &fromInt);
    EXPECT_EQ(lock.GetObjectInfo(), b.GetObjectInfo());
    EXPECT_EQ(b.GetObjectInfo()->GetLockCount(), bLocks + 1);

    // From text: a set's name locks that set; a name held as another type
    // leaves the lock empty and fails.
    String text("c.prop");
    ASSERT_EQ(Perform(lock, MetaOperation_FromString, &text), eMetaOp_Succeed);
    EXPECT_EQ(lock.GetObjectName(), Symbol("c.prop"));
    EXPECT_EQ(b.GetObjectInfo()->GetLockCount(), bLocks);
    const Handle<Animation> held(Symbol("held.prop"));
    text = "held.prop";
    EXPECT_EQ(Perform(lock, MetaOperation_FromString, &text), eMetaOp_Fail);
    EXPECT_TRUE(lock.IsEmpty());
}

// An empty array still frames its elements: its count 0 and an empty
// "DCArray" array object; an empty map stores its count alone.
TEST_F(MeshContainerOperations, EmptyContainersStoreTheirCountAndTheArrayFrame) {
    DCArray<K7MeshLOD> lods;
    EXPECT_EQ(golden::WrittenStructure(lods), ArrayEvents("DCArray", 0));
    golden::Writer writer;
    ASSERT_EQ(Perform(lods, MetaOperation_Serialize, &writer.Stream()), eMetaOp_Succeed);
    EXPECT_EQ(writer.Written(), golden::U32(0));
    Map<Symbol, Symbol> names;
    EXPECT_TRUE(golden::WrittenStructure(names).empty());
}

// A map of counted controller pointers writes every value as an empty
// object and reports the failure; its keys are still stored.
TEST_F(MeshContainerOperations, AMapOfCountedPointersStoresKeysAndReportsTheValues) {
    Map<Symbol, Ptr<PlaybackController>> controllers;
    controllers[Symbol(uint64_t(7))] = nullptr;
    golden::Writer writer;
    EXPECT_EQ(Perform(controllers, MetaOperation_Serialize, &writer.Stream()), eMetaOp_Fail);
    EXPECT_EQ(writer.Written(), golden::Join({golden::U32(1), golden::U64(7)}));
}

// The mesh handle's computed value is built in the caller's buffer when the
// holder fits it, and taken from the pool otherwise.
TEST_F(MeshContainerOperations, TheMeshHandlesComputedValueUsesTheBufferOnlyWhenItFits) {
    using Holder = ComputedValueDerived<Handle<D3DMesh>>;
    alignas(16) unsigned char buffer[sizeof(Holder)];
    for (int32_t size : {int32_t(sizeof(Holder)), int32_t(sizeof(Holder)) - 1, 0}) {
        const bool fits = size == int32_t(sizeof(Holder));
        CreateComputedValueRequest request{nullptr, nullptr, size ? buffer : nullptr, size};
        Handle<D3DMesh> mesh;
        ASSERT_EQ(Perform(mesh, MetaOperation_CreateComputedValue, &request), eMetaOp_Succeed) << size;
        ASSERT_NE(request.mpValue, nullptr) << size;
        EXPECT_EQ(static_cast<void*>(request.mpValue) == buffer, fits) << size;
        EXPECT_EQ(request.mpValue->GetWeight(), 0.0f) << size;
        request.mpValue->Release(ComputedValueBase::kRelease_Free |
                                 (fits ? ComputedValueBase::kRelease_CallersMemory : 0u));
    }
}

// New through each container's description gives an empty container; the
// depth-test record starts at 4.
template <class T>
void ExpectNewIsEmpty() {
    MetaClassDescription* d = GetMetaClassDescription<T>();
    ASSERT_NE(d->mTypeFunctions, nullptr);
    ASSERT_NE(d->mTypeFunctions->New, nullptr);
    auto* made = static_cast<T*>(d->New());
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->GetNumElements(), 0);
    d->Delete(made);
}

TEST_F(MeshContainerOperations, NewGivesEmptyContainersAndTheRecordsDefaults) {
    ExpectNewIsEmpty<DCArray<K7MeshLOD>>();
    ExpectNewIsEmpty<DCArray<K7MeshBatch>>();
    ExpectNewIsEmpty<DCArray<ActingResource*>>();
    ExpectNewIsEmpty<List<Transition>>();
    ExpectNewIsEmpty<Map<Symbol, Symbol>>();
    ExpectNewIsEmpty<Map<Symbol, Ptr<PlaybackController>>>();
    ExpectNewIsEmpty<Set<Handle<PropertySet>>>();

    MetaClassDescription* depth = GetMetaClassDescription<ZTestFunction>();
    auto* test = static_cast<ZTestFunction*>(depth->New());
    ASSERT_NE(test, nullptr);
    EXPECT_EQ(test->mZTestType, 4);
    depth->Delete(test);
    MetaClassDescription* batch = GetMetaClassDescription<K7MeshBatch>();
    auto* made = static_cast<K7MeshBatch*>(batch->New());
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->mMaterialIndex, -1);
    batch->Delete(made);
}

}  // namespace
}  // namespace meshcontaineroperations_test
