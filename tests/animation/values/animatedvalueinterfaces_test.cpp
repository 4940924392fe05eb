// The typed interfaces AnimatedValueInterface<T> of the value types that
// have no keyframed values yet: described by their stored names as their
// base, made empty, evaluating to nothing; a first registration raced from
// two threads gives one description.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "gameengine/animation/values/phonemekey.h"
#include "gameengine/animation/values/soundeventname.h"
#include "gameengine/animation/values/vertexsample.h"
#include "gameengine/app/shell/input/inputstandins.h"
#include "gameengine/meta/system/registration/metacatalogue.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/scene/world/walk/walkboxes.h"
#include "gameengine/script/runtime/objects/scriptenum.h"
#include "gameengine/sound/common/soundambience.h"
#include "gameengine/sound/mix/soundbussnapshot.h"
#include "gameengine/sound/system/soundeventdata.h"
#include "gameengine/sound/resources/soundmeta.h"
#include "support/goldennames.h"

namespace animatedvalueinterfaces_test {

// Holds the getters rather than the descriptions, so building the static table creates no
// description; the getters run inside the test, after the engine types are registered.
struct InterfaceCase {
    const char* mName;
    MetaClassDescription* (*mpInterface)();
    MetaClassDescription* (*mpValueType)();
};

template <class T>
InterfaceCase Case(const char* name) {
    return {name, &GetMetaClassDescription<AnimatedValueInterface<T>>, &GetMetaClassDescription<T>};
}

// The names are compared with the descriptions' own as exact text, so the space between closing
// angle brackets counts, and K7PositionSample appears under its full template spelling.
const InterfaceCase kInterfaces[] = {
    Case<ScriptEnum>("AnimatedValueInterface<ScriptEnum>"),
    Case<SoundEventName<0>>("AnimatedValueInterface<SoundEventName<0> >"),
    Case<SoundEventName<1>>("AnimatedValueInterface<SoundEventName<1> >"),
    Case<SoundEventName<2>>("AnimatedValueInterface<SoundEventName<2> >"),
    Case<PhonemeKey>("AnimatedValueInterface<PhonemeKey>"),
    Case<K7PositionSample>(
        "AnimatedValueInterface<K7VertexBufferSample<K7PositionSampleData,K7HeapAllocator> >"),
    Case<Handle<D3DMesh>>("AnimatedValueInterface<Handle<D3DMesh> >"),
    Case<Handle<K7Texture>>("AnimatedValueInterface<Handle<K7Texture> >"),
    Case<Handle<WalkBoxes>>("AnimatedValueInterface<Handle<WalkBoxes> >"),
    Case<Handle<SoundBusSnapshot::Snapshot>>("AnimatedValueInterface<Handle<SoundBusSnapshot::Snapshot> >"),
    Case<Handle<SoundBusSnapshot::SnapshotSuite>>(
        "AnimatedValueInterface<Handle<SoundBusSnapshot::SnapshotSuite> >"),
};

TEST(AnimatedValueInterfaces, ANewInterfaceIsEmptyAndLeavesAResultAlone) {
    Meta::RegisterEngineTypes();
    for (const InterfaceCase& c : kInterfaces) {
        SCOPED_TRACE(c.mName);
        MetaClassDescription* d = c.mpInterface();
        EXPECT_EQ(std::string(d->GetCleanTypeName().c_str()), c.mName);
        EXPECT_EQ(MetaClassDescription::FindByTypeSymbol(Symbol(c.mName)), d) << "registered at start-up";
        ASSERT_NE(d->mFirstMember, nullptr);
        EXPECT_STREQ(d->mFirstMember->mName, "Baseclass_AnimationValueInterfaceBase");
        EXPECT_EQ(d->mFirstMember->mFlags, 0x10u);
        // The base is the sole member and no operation is installed, so an interface adds nothing
        // of its own to what its base describes.
        EXPECT_EQ(d->mFirstMember->mNextMember, nullptr);
        EXPECT_EQ(d->mFirstOperation.load(), nullptr);

        // Made through the description, as the concrete type is not known here, and so given back
        // through Delete of the same description. The checks in between are non-fatal, which lets
        // the loop always reach that Delete.
        void* made = d->New();
        ASSERT_NE(made, nullptr);
        // Every instance lays its base at its start.
        auto* value = static_cast<AnimationValueInterfaceBase*>(made);
        EXPECT_EQ(value->mName, Symbol());
        EXPECT_EQ(value->mFlags, 0u);
        // Start lies after end, which marks an empty range. Merging it with a real range by
        // smallest start and largest end leaves the real one as it was: with 2 to 5, min(10000, 2)
        // is 2 and max(0, 5) is 5.
        EXPECT_EQ(value->GetStartTime(), 10000.0f);
        EXPECT_EQ(value->GetEndTime(), 0.0f);
        // Two different descriptions: the value class is that of T, while the own description is
        // that of the interface around it.
        EXPECT_EQ(value->GetValueClass(), c.mpValueType());
        EXPECT_EQ(value->GetOwnDescription(), d);
        EXPECT_EQ(value->Clone(), nullptr);
        // The result is raw bytes the value may not touch.
        unsigned char result[256];
        // A non-zero pattern, so that a value clearing the result to zero would show up as well as
        // one writing to it.
        for (unsigned char& b : result)
            b = 0xA5;
        const float c1 = 1.0f;
        value->ComputeValue(result, nullptr, 0.5f, &c1);
        value->ComputeDerivative(result, nullptr, 0.5f, &c1);
        // Folded into one flag, so a stray write gives one failure and not up to 256. The buffer
        // is checked after both calls, so a failure does not say which of them wrote.
        bool untouched = true;
        for (unsigned char b : result)
            untouched = untouched && b == 0xA5;
        EXPECT_TRUE(untouched);
        d->Delete(made);
    }
}

// The base behaviour every value shares: the type code in the top byte
// (signed), the name reported by Prepare unless 0x200, and AddValue on a
// plain value taking nothing but clearing the caller's pointer.
TEST(AnimatedValueInterfaces, TheBaseTypeCodePrepareAndAddValue) {
    Meta::RegisterEngineTypes();
    AnimatedValueInterface<ScriptEnum> value;
    value.mName = Symbol("door");
    // Bits spread over the lower three bytes, to show that SetType leaves them alone. Bit 0x200 is
    // not among them, so the first Prepare below reports the name.
    value.mFlags = 0x00010105u;
    value.SetType(3);
    // The second code must replace the first: merely or-ing the bits would give 3 | 5 = 7, not 5.
    value.SetType(5);
    EXPECT_EQ(value.GetType(), 5);
    EXPECT_EQ(value.mFlags & 0x00FFFFFFu, 0x00010105u);
    // 200 is 0xC8 in the top byte, which reads back as 200 - 256 = -56.
    value.SetType(200);
    EXPECT_LT(value.GetType(), 0) << "codes above 127 read negative";
    value.SetType(0);

    Set<Symbol> names;
    value.Prepare(&names);
    EXPECT_EQ(names.size(), 1u);
    EXPECT_EQ(names.count(Symbol("door")), 1u);
    // A fresh set is needed, since the first one already holds "door" and could not show that
    // nothing was added.
    Set<Symbol> none;
    value.mFlags |= eAnimValue_NotPrepared;
    value.Prepare(&none);
    EXPECT_TRUE(none.empty());

    AnimatedValueInterface<ScriptEnum> other;
    other.mName = Symbol("other");
    // The object lives on the stack, so AddValue may clear the caller's pointer but must not
    // delete what it points to; its name is read again below to show that it is still there.
    AnimationValueInterfaceBase* handed = &other;
    const uint32_t flagsBefore = value.mFlags;
    EXPECT_EQ(value.AddValue(nullptr, &handed, HandleBase(), nullptr, 0), nullptr);
    EXPECT_EQ(handed, nullptr);
    EXPECT_EQ(value.mFlags, flagsBefore);
    EXPECT_EQ(other.mName, Symbol("other"));
    EXPECT_FALSE(value.RemoveController(nullptr));
    EXPECT_FALSE(value.IsStatic());
    // Computing nothing is not the same as being empty: the base answers false here, although the
    // interface leaves each result untouched.
    EXPECT_FALSE(value.IsEmpty());
    // Null is accepted for all three arguments when there are no keys to hand out.
    EXPECT_EQ(value.GetKeys(nullptr, nullptr, nullptr), 0);
    EXPECT_FALSE(value.IsLookAtBlocking());
    EXPECT_EQ(value.AsMixer(), nullptr);
    EXPECT_EQ(value.AsMixerHierarchyNode(), nullptr);
}

// Lists the members in their linked order, with a base class showing up as one "Baseclass_" entry
// rather than as its own members; a type without members gives an empty list.
std::vector<std::string> MemberNames(MetaClassDescription* d) {
    std::vector<std::string> names;
    for (MetaMemberDescription* m = d->mFirstMember; m; m = m->mNextMember)
        names.push_back(m->mName);
    return names;
}

// The descriptions of the value types the typed interfaces name: their
// members and their operations in installed order.
using golden::OperationIds;
TEST(AnimatedValueInterfaces, TheValueTypesAreDescribedAsStored) {
    Meta::InstallAreaCatalogues();
    Meta::RegisterEngineTypes();
    // Compared as a vector, so the order of installation counts as much as the set of operations.
    const std::vector<int32_t> kHandleOperations = {MetaOperation_Serialize,
                                                    MetaOperation_ObjectCrc,
                                                    MetaOperation_Equivalence,
                                                    MetaOperation_ConvertFrom,
                                                    MetaOperation_LoadDependentResources,
                                                    MetaOperation_GetObjectName,
                                                    MetaOperation_CreateComputedValue,
                                                    MetaOperation_FromString,
                                                    MetaOperation_PreloadDependentResources};
    const struct {
        const char* mName;
        MetaClassDescription* (*mpType)();
    } kHandles[] = {
        {"Handle<SoundAmbience::AmbienceDefinition>",
         &GetMetaClassDescription<Handle<SoundAmbience::AmbienceDefinition>>},
        {"Handle<SoundBusSnapshot::Snapshot>", &GetMetaClassDescription<Handle<SoundBusSnapshot::Snapshot>>},
        {"Handle<SoundBusSnapshot::SnapshotSuite>",
         &GetMetaClassDescription<Handle<SoundBusSnapshot::SnapshotSuite>>},
        {"Handle<SoundEventData>", &GetMetaClassDescription<Handle<SoundEventData>>},
        {"Handle<SoundEventSnapshotData>", &GetMetaClassDescription<Handle<SoundEventSnapshotData>>},
        {"Handle<SoundReverbDefinition>", &GetMetaClassDescription<Handle<SoundReverbDefinition>>},
        {"Handle<WalkBoxes>", &GetMetaClassDescription<Handle<WalkBoxes>>},
    };
    for (const auto& h : kHandles) {
        SCOPED_TRACE(h.mName);
        MetaClassDescription* d = h.mpType();
        EXPECT_TRUE(d->HasFlags(0x20000) && d->HasFlags(0x4));
        EXPECT_EQ(MemberNames(d), std::vector<std::string>{"Baseclass_HandleBase"});
        // The template's nine, then the mixer operation when an area's
        // mixer table has installed it.
        std::vector<int32_t> ids = OperationIds(d);
        // Just one extra operation is tolerated, and only at the end: ten ids ending in the mixer
        // operation are cut to nine, while a tenth of another kind, or a mixer operation in the
        // middle, still fails the comparison.
        if (ids.size() == kHandleOperations.size() + 1 && ids.back() == MetaOperation_CreateAnimMixer)
            ids.pop_back();
        EXPECT_EQ(ids, kHandleOperations);
    }

    for (MetaClassDescription* d :
         {GetMetaClassDescription<SoundEventName<1>>(), GetMetaClassDescription<SoundEventName<2>>()}) {
        SCOPED_TRACE(d->GetCleanTypeName().c_str());
        EXPECT_EQ(MemberNames(d), std::vector<std::string>{"Baseclass_SoundEventNameBase"});
        // The one operation of its own, then the mixer and computed-value
        // operations when the animation area's mixers have installed them.
        std::vector<int32_t> ids = OperationIds(d);
        const std::vector<int32_t> mixerOperations{MetaOperation_CreateAnimMixer,
                                                   MetaOperation_CreateComputedValue};
        // Both extras must be there in this order for them to be dropped, which leaves the first
        // id alone. With only one of them installed the list stays at two and the comparison
        // fails.
        if (ids.size() == 3 && std::vector<int32_t>(ids.begin() + 1, ids.end()) == mixerOperations)
            ids.resize(1);
        EXPECT_EQ(ids, std::vector<int32_t>{MetaOperation_Equivalence});
    }
    // New returns an untyped pointer, so this cast relies on the base lying at the start of the
    // object. The kind is the template argument, 2, and the object goes back through the
    // description that made it.
    auto* name = static_cast<SoundEventNameBase*>(GetMetaClassDescription<SoundEventName<2>>()->New());
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->GetKind(), 2);
    GetMetaClassDescription<SoundEventName<2>>()->Delete(name);

    MetaClassDescription* positions = GetMetaClassDescription<K7PositionSample>();
    // With no members described, the samples' stored form rests on the type's own Serialize
    // operation, expected first below. The mixer operation is required here, not optional as for
    // the handles.
    EXPECT_EQ(positions->mFirstMember, nullptr);
    EXPECT_EQ(OperationIds(positions),
              (std::vector<int32_t>{MetaOperation_Serialize, MetaOperation_CreateAnimMixer}));

    MetaClassDescription* choice = GetMetaClassDescription<ScriptEnum>();
    EXPECT_TRUE(choice->HasFlags(0x200));
    EXPECT_EQ(MemberNames(choice), std::vector<std::string>{"mCurValue"});
    EXPECT_EQ(
        OperationIds(choice),
        (std::vector<int32_t>{MetaOperation_CreateAnimMixer, MetaOperation_CreateComputedValue,
                              MetaOperation_Equivalence, MetaOperation_ToString, MetaOperation_FromString}));
}

// In a process of its own (one suite a run): the getter has not run before.
TEST(AnimatedValueInterfaceThreads, TwoThreadsAskingOneGetterGetOneDescription) {
    // This test does not call RegisterEngineTypes: that would register the interface beforehand
    // and leave the two threads nothing to race for. The flag holds both back, so that they enter
    // the getter as close together as possible.
    std::atomic<bool> go{false};
    MetaClassDescription* seen[2] = {};
    std::thread threads[2];
    for (int i = 0; i < 2; ++i)
        threads[i] = std::thread([&, i] {
            // The acquire load pairs with the release store below. A thread that starts after the
            // store sees true at once and does not wait, so the test cannot hang on a late start.
            while (!go.load(std::memory_order_acquire))
                std::this_thread::yield();
            // Each thread writes its own slot, as i is captured by value, so the array needs no
            // lock; the main thread reads it only after both joins.
            seen[i] = GetMetaClassDescription<AnimatedValueInterface<Handle<WalkBoxes>>>();
        });
    go.store(true, std::memory_order_release);
    for (std::thread& t : threads)
        t.join();
    ASSERT_NE(seen[0], nullptr);
    // Together with the null check on the first slot this also proves the second one non-null.
    EXPECT_EQ(seen[0], seen[1]);
    EXPECT_TRUE(seen[0]->IsRegistered());
    // The guard is back at 0 once the description is filled, so neither thread still holds it.
    EXPECT_EQ(seen[0]->mInitGuard.load(), 0);
    EXPECT_EQ(MetaClassDescription::FindByTypeSymbol(Symbol("AnimatedValueInterface<Handle<WalkBoxes> >")),
              seen[0]);
    // A second fill would show up as another member linked behind the base, so the list must end
    // after one.
    ASSERT_NE(seen[0]->mFirstMember, nullptr);
    EXPECT_EQ(seen[0]->mFirstMember->mNextMember, nullptr) << "filled once";
}

}  // namespace animatedvalueinterfaces_test
