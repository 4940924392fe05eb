// The look-at and eyes types through their descriptions: the compute stage's
// names, the values and eyes that store nothing, the eye value's borrowed
// description, copies of the instance data and of the eyes, the setters and
// their delegates, the constraint array's assignment and an animation's
// cache record.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "gameengine/animation/values/animation.h"
#include "gameengine/animation/lookat/proceduraleyes.h"
#include "gameengine/animation/lookat/procedurallookat.h"
#include "gameengine/core/handles/handleobjectinfo.h"
#include "gameengine/core/base/memory.h"
#include "gameengine/meta/system/callbacks/delegate.h"
#include "gameengine/meta/system/handles/metahandleimpl.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/stream/metastream.h"
#include "gameengine/stream/datastream.h"
#include "gameengine/stream/datastreamfactory.h"

namespace lookatglue_test {

using Stage = Procedural_LookAt::EnumLookAtComputeStage;

// The stream position a serialize operation leaves, written then read.
struct SerializeMoves {
    // The defaults can't pass for a finished run: written and read start at 1, so when
    // MeasureSerialize returns early, a caller expecting 0 bytes moved fails.
    int32_t writeResult = -1;
    uint64_t written = 1;
    int32_t readResult = -1;
    uint64_t read = 1;
};

// Runs Serialize on one object twice, first into an empty stream and then from a stream that
// already holds data, and reports how far each call moved the position. The object must really be
// of the given type, since it travels as a bare void pointer. If a stream can't be made or
// attached, the function returns at once and the figures not yet measured keep their defaults.
SerializeMoves MeasureSerialize(void* object, MetaClassDescription* type) {
    // Static, so the heap outlives each stream created on it and is shared by later calls.
    static QVAllocator_Default sHeap;
    SerializeMoves out;
    {
        Ptr<DataStream> file = DataStreamFactory::CreateMemoryStream(Symbol("glue-write.bin"), 0x1000, &sHeap);
        MetaStream stream;
        bool compress = false;
        if (!file || !stream.Attach(file, MetaStream::eMode_Write, &compress)) return out;
        // Taken after Attach, so anything attaching puts in the stream is left out of the
        // difference. For the same reason the end position is read before Close.
        const uint64_t before = stream.GetPos();
        out.writeResult = Meta::PerformOperation(object, type, nullptr, MetaOperation_Serialize, &stream);
        out.written = stream.GetPos() - before;
        stream.Close();
    }
    {
        // A stream holding one float: a reader that took anything would move.
        static QVAllocator_Default sReadHeap;
        // The writer leaves a complete, closed stream behind, whose bytes are then fed to the
        // reader below. With an empty source, a reader that wrongly asked for data might not move
        // either, and the check would prove nothing.
        Ptr<DataStream> file = DataStreamFactory::CreateMemoryStream(Symbol("glue-read.bin"), 0x1000, &sReadHeap);
        MetaStream writer;
        bool compress = false;
        if (!file || !writer.Attach(file, MetaStream::eMode_Write, &compress)) return out;
        float f = 7.0f;
        Meta::PerformOperation(&f, GetMetaClassDescription<float>(), nullptr, MetaOperation_Serialize, &writer);
        writer.Close();
        // Sized only after the writer is closed, so the buffer covers all that closing may still
        // have put out.
        std::vector<uint8_t> bytes(size_t(file->GetSize()));
        DataStreamOp op;
        op.mpBuffer = bytes.data();
        op.mSize = uint32_t(bytes.size());
        if (!bytes.empty()) file->Read(op);
        // Trims the buffer to what the read really delivered, so the reader never sees filler
        // zeros as content.
        bytes.resize(op.mDone);
        // The stream is built over the vector's memory. bytes is declared before source and
        // reader, so it is destroyed after both and its memory stays valid for them.
        Ptr<DataStream> source =
            DataStreamFactory::CreateMemoryBufferStream(Symbol("glue-read.bin"), bytes.data(), bytes.size());
        MetaStream reader;
        if (!source || !reader.Attach(source, MetaStream::eMode_Read, &compress)) return out;
        const uint64_t before = reader.GetPos();
        // The same object now reads with a float waiting in the stream. A type that stores nothing
        // must succeed and leave the position where it was.
        out.readResult = Meta::PerformOperation(object, type, nullptr, MetaOperation_Serialize, &reader);
        out.read = reader.GetPos() - before;
        reader.Close();
    }
    return out;
}

TEST(LookAtGlue, TheComputeStageConvertsByItsNamesWithSpaces) {
    MetaClassDescription* type = GetMetaClassDescription<Stage>();
    // Masking and comparing with the whole mask demands both bits; a plain non-zero test would
    // pass with just one of them.
    EXPECT_EQ(type->GetFlags() & 0x8008u, 0x8008u);
    const struct {
        const char* text;
        bool ok;
        int32_t value;
    } kCases[] = {
        {"Idle Look At", true, 0},        {"Dialog Chore Look At", true, 1}, {"Final Look At", true, 2},
        {"DialogChoreLookAt", false, 2}, {"IdleLookAt", false, 2},          {"", false, 2},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.text);
        Stage stage;
        // Starts at 2 so that a failed conversion can be seen to leave the stage alone:
        // "IdleLookAt" has no spaces, fails, and 2 remains. The "Final Look At" row also ends at
        // 2, so there it is the result that shows the name was recognised.
        stage.mVal = 2;
        String text(c.text);
        const int32_t result = Meta::PerformOperation(&stage, type, nullptr, MetaOperation_FromString, &text);
        EXPECT_EQ(result == eMetaOp_Succeed, c.ok);
        EXPECT_EQ(stage.mVal, c.value);
    }
    // The way back: value 1 must give the spaced name that the table above turns into 1.
    Stage one;
    one.mVal = 1;
    String name;
    EXPECT_EQ(Meta::PerformOperation(&one, type, nullptr, MetaOperation_ToString, &name), eMetaOp_Succeed);
    EXPECT_EQ(std::string(name.c_str()), "Dialog Chore Look At");
}

// Both types go through MeasureSerialize by their own descriptions. Success is checked along with
// the zero byte counts, because an operation that failed at once would not move the stream either.
TEST(LookAtGlue, EyesAndTheLookAtValueStoreNothingAndSucceed) {
    ProceduralEyes eyes;
    Procedural_LookAt_Value value;
    const struct {
        const char* name;
        void* object;
        MetaClassDescription* type;
    } kCases[] = {
        {"eyes", &eyes, GetMetaClassDescription<ProceduralEyes>()},
        {"look-at value", &value, GetMetaClassDescription<Procedural_LookAt_Value>()},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const SerializeMoves moved = MeasureSerialize(c.object, c.type);
        EXPECT_EQ(moved.writeResult, eMetaOp_Succeed);
        EXPECT_EQ(moved.written, 0u);
        EXPECT_EQ(moved.readResult, eMetaOp_Succeed);
        EXPECT_EQ(moved.read, 0u);
    }
    EXPECT_EQ(std::string(GetMetaClassDescription<ProceduralEyes>()->mExtension), "eyes");
    EXPECT_EQ(eyes.GetValueCount(), 3);
    // Each eye value points back at the eyes that made it; the copy test further down relies on
    // this link being rewritten.
    EXPECT_EQ(eyes.GetEyeValue(0)->mpOwner, &eyes);
}

TEST(LookAtGlue, ValuesAnswerTheirDescriptionsAndCastToTheirObjects) {
    ProceduralEyes eyes;
    Procedural_LookAt_Value value;
    // Allocated with new, unlike the other two, and given back through its class's own Delete at
    // the end of the test. The table below keeps its address, so it must live until the loop is
    // done.
    Procedural_AnimatedLookAt_Value* animated = new Procedural_AnimatedLookAt_Value();
    ASSERT_NE(animated, nullptr);
    MetaClassDescription* lookAtValue = GetMetaClassDescription<Procedural_LookAt_Value>();
    // An eye value has no description of its own.
    EXPECT_EQ(eyes.GetEyeValue(1)->GetOwnDescription(), lookAtValue);
    const struct {
        const char* name;
        void* seen;
        MetaClassDescription* seenAs;
        void* object;
        MetaClassDescription* expected;
    } kCases[] = {
        {"look-at value", static_cast<AnimationValueInterfaceBase*>(&value), lookAtValue, &value, lookAtValue},
        {"animated value", static_cast<AnimationValueInterfaceBase*>(animated),
         GetMetaClassDescription<Procedural_AnimatedLookAt_Value>(), animated,
         GetMetaClassDescription<Procedural_AnimatedLookAt_Value>()},
        {"eyes", static_cast<Animation*>(&eyes), GetMetaClassDescription<ProceduralEyes>(), &eyes,
         GetMetaClassDescription<ProceduralEyes>()},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const MetaTypeFunctions* f = c.seenAs->mTypeFunctions;
        ASSERT_NE(f, nullptr);
        EXPECT_NE(f->New, nullptr);
        EXPECT_NE(f->Delete, nullptr);
        EXPECT_NE(f->Construct, nullptr);
        EXPECT_NE(f->CopyConstruct, nullptr);
        EXPECT_NE(f->Destroy, nullptr);
        // An assert, not an expect, because the next step calls through this pointer.
        ASSERT_NE(f->CastToConcreteObject, nullptr);
        // The cast takes the address of the object pointer and may rewrite it, so it works on a
        // local copy. The result must be the address the object started with, together with the
        // description of its full type.
        void* object = c.object;
        MetaClassDescription* found = nullptr;
        f->CastToConcreteObject(&object, &found);
        EXPECT_EQ(found, c.expected);
        EXPECT_EQ(object, c.object);
    }
    // The animated value's description: its base, nothing stored.
    MetaClassDescription* type = GetMetaClassDescription<Procedural_AnimatedLookAt_Value>();
    // Stops the test here if the description has no members, since the next two lines read the
    // first one.
    ASSERT_NE(type->mFirstMember, nullptr);
    EXPECT_EQ(std::string(type->mFirstMember->mName), "Baseclass_AnimationValueInterfaceBase");
    EXPECT_EQ(type->mFirstMember->mFlags & 0x10, 0x10);
    // Made through the description: no controllers, an empty mixer, and
    // the name and flags of any new value (the look-at names and flags the
    // ones it plays).
    void* made = type->mTypeFunctions->New();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(static_cast<Procedural_AnimatedLookAt_Value*>(made)->GetAxisController(0), nullptr);
    EXPECT_EQ(static_cast<Procedural_AnimatedLookAt_Value*>(made)->GetOwner(), nullptr);
    // A plain value serves as the yardstick, so the test follows whatever name and flags a new
    // value gets instead of spelling them out.
    const AnimatedValueInterface<Transform> fresh;
    EXPECT_EQ(static_cast<Procedural_AnimatedLookAt_Value*>(made)->mName, fresh.mName);
    EXPECT_EQ(static_cast<Procedural_AnimatedLookAt_Value*>(made)->mFlags, fresh.mFlags);
    // What the description's New made goes back through the same description's Delete, the
    // matching half of the pair.
    type->mTypeFunctions->Delete(made);
    Procedural_AnimatedLookAt_Value::Delete(animated, FunctionBase::kDelete_Free);
}

// Deletes one value in each of two ways and watches the pool's byte count. With kDelete_Free alone
// the block returns at once; with kDelete_NotOwnBlock added, only the destructor runs and the
// caller still has to return the block.
TEST(LookAtGlue, TheAnimatedValueGoesBackToItsPoolUnlessTheBlockIsNotOurs) {
    ObjectPool* pool = Procedural_AnimatedLookAt_Value::GetAllocationPool();
    ASSERT_NE(pool, nullptr);
    for (const uint32_t flags : {FunctionBase::kDelete_Free, FunctionBase::kDelete_Free | FunctionBase::kDelete_NotOwnBlock}) {
        SCOPED_TRACE(flags);
        // Measured anew for each round, so blocks other tests may still hold in the shared pool
        // don't matter.
        const int64_t before = pool->GetUsedBytes();
        auto* value = new Procedural_AnimatedLookAt_Value();
        ASSERT_NE(value, nullptr);
        EXPECT_GT(pool->GetUsedBytes(), before);
        Procedural_AnimatedLookAt_Value::Delete(value, flags);
        if (flags & FunctionBase::kDelete_NotOwnBlock) {
            EXPECT_GT(pool->GetUsedBytes(), before) << "only the destructor ran";
            // The object is already destroyed, so only its address is used here. Calling operator
            // delete directly returns the block without running the destructor a second time, and
            // the final count then matches in both rounds.
            Procedural_AnimatedLookAt_Value::operator delete(value, sizeof(Procedural_AnimatedLookAt_Value));
        }
        EXPECT_EQ(pool->GetUsedBytes(), before);
    }
}

// Copying eyes is really a transfer: the three value objects change hands, the source is left with
// none, and each value's owner pointer moves to the copy. Plain settings such as the weight and
// the yaw limit are copied as usual.
TEST(LookAtGlue, CopiedEyesTakeTheValuesOverAndTheirPointersFollow) {
    ProceduralEyes source;
    source.mThirdWeight = 0.25f;
    source.mYawLimit = 0.5f;
    // Remembered before the copy, because afterwards the source answers null for each of them.
    Procedural_Eyes_Value* taken[3] = {source.GetEyeValue(0), source.GetEyeValue(1), source.GetEyeValue(2)};
    MetaClassDescription* type = GetMetaClassDescription<ProceduralEyes>();
    // CopyConstruct builds in memory the caller provides, so the buffer needs the type's alignment
    // as well as its size.
    alignas(ProceduralEyes) unsigned char storage[sizeof(ProceduralEyes)];
    type->mTypeFunctions->CopyConstruct(storage, &source);
    auto* copy = reinterpret_cast<ProceduralEyes*>(storage);
    EXPECT_EQ(source.GetValueCount(), 0);
    EXPECT_EQ(copy->GetValueCount(), 3);
    for (int32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(copy->GetEyeValue(i), taken[i]);
        // The eyes' own accessor and the general animation one must agree on the same object.
        EXPECT_EQ(copy->GetValue(i), taken[i]);
        EXPECT_EQ(taken[i]->mpOwner, copy);
        EXPECT_EQ(source.GetEyeValue(i), nullptr);
    }
    EXPECT_EQ(copy->mThirdWeight, 0.25f);
    EXPECT_EQ(copy->mYawLimit, 0.5f);
    EXPECT_EQ(copy->mLength, 1.0f);
    // Runs the destructor only; the storage is a local array and must not be freed. The copy holds
    // the three values by now, and the emptied source is destroyed later at the end of the test.
    type->mTypeFunctions->Destroy(storage);
}

TEST(LookAtGlue, InstanceDataDescribesItsTwoMembersAndCopiesUnlinked) {
    MetaClassDescription* type = GetMetaClassDescription<Procedural_LookAt_InstanceData>();
    std::vector<std::string> names;
    // Walks the linked list of members, so the comparison checks their number and order as well as
    // their names.
    for (MetaMemberDescription* m = type->mFirstMember; m; m = m->mNextMember)
        names.push_back(m->mName);
    EXPECT_EQ(names, (std::vector<std::string>{"mpChoreInst", "mpHostAgent"}));
    EXPECT_EQ(type->mFirstOperation.load(), nullptr);
    EXPECT_EQ(type->mTypeFunctions->CastToConcreteObject, nullptr);

    void* made = type->mTypeFunctions->New();
    ASSERT_NE(made, nullptr);
    auto* data = static_cast<Procedural_LookAt_InstanceData*>(made);
    EXPECT_EQ(data->mpChoreInst, nullptr);
    EXPECT_EQ(data->mpChoreResource, nullptr);
    EXPECT_EQ(data->mpController, nullptr);
    EXPECT_EQ(data->mAgentTurnRateAt90, 0.0f);
    EXPECT_EQ(data->mAgentTurnRateAt0, 0.0f);
    EXPECT_EQ(data->mFadeDuration, 1.0f);
    EXPECT_TRUE(data->mbEnabled);
    // The dependency embedded in the data points back at the data that contains it, so a copy
    // needs a pointer of its own.
    EXPECT_EQ(data->mDependency.mpOwner, data);

    // The original sits in a dependency list; its copy in none.
    LinkedList<AnimationDependency, 0> dependencies;
    // Linking the original before the copy is made is what gives the test its point: link pointers
    // copied member by member would make the copy look like part of this list.
    dependencies.AddHead(&data->mDependency);
    data->mTargetAgentName = "sidekick";
    data->mBoneChain.PushBack(4);
    data->SetTurnRateAt90(90.0f);
    alignas(Procedural_LookAt_InstanceData) unsigned char storage[sizeof(Procedural_LookAt_InstanceData)];
    type->mTypeFunctions->CopyConstruct(storage, data);
    auto* copy = reinterpret_cast<Procedural_LookAt_InstanceData*>(storage);
    EXPECT_EQ(copy->mDependency.mpOwner, copy);
    // The list still counts one entry, with the original at its head, so copying neither added a
    // node nor disturbed the links.
    EXPECT_EQ(dependencies.GetCount(), 1);
    EXPECT_EQ(dependencies.GetHead(), &data->mDependency);
    EXPECT_FALSE(dependencies.Remove(&copy->mDependency)) << "the copy is linked nowhere";
    EXPECT_EQ(std::string(copy->mTargetAgentName.c_str()), "sidekick");
    ASSERT_EQ(copy->mBoneChain.GetSize(), 1);
    EXPECT_EQ(copy->mBoneChain[0], 4);
    EXPECT_EQ(copy->mAgentTurnRateAt90, 90.0f);
    // A copy does not claim ownership of the animated value.
    EXPECT_FALSE(copy->mbOwnsAnimatedValue);
    type->mTypeFunctions->Destroy(storage);
    // Unlinked before the delete, or the list would be left pointing into freed memory.
    dependencies.Remove(&data->mDependency);
    type->mTypeFunctions->Delete(made);
}

// A look-at value copied through its description keeps the name, flags,
// owner and bone, and is held by nobody: the first holder to let it go
// deletes it.
TEST(LookAtGlue, ACopiedLookAtValueIsHeldByNobody) {
    // Declared first so that it outlives the value that points to it.
    Procedural_LookAt owner;
    auto* source = new Procedural_LookAt_Value(&owner);
    // Two holders give the source a count of 2, so a copy constructor that copied the count along
    // would show up as 2 instead of 0 below.
    Ptr<Procedural_LookAt_Value> first(source), second(source);
    source->mName = Symbol("SkeletonPose");
    source->mBoneName = Symbol("head");
    source->mCachedBoneIndex = 7;

    MetaClassDescription* type = GetMetaClassDescription<Procedural_LookAt_Value>();
    // Heap memory, not a local buffer as in the other copy tests, because here the last holder
    // deletes the object and its block with it.
    void* block = ::operator new(sizeof(Procedural_LookAt_Value));
    type->mTypeFunctions->CopyConstruct(block, source);
    auto* copy = static_cast<Procedural_LookAt_Value*>(block);
    EXPECT_EQ(copy->mName, source->mName);
    EXPECT_EQ(copy->mFlags, source->mFlags);
    EXPECT_EQ(copy->mpOwner, &owner);
    EXPECT_EQ(copy->mBoneName, Symbol("head"));
    EXPECT_EQ(copy->mCachedBoneIndex, 7);
    EXPECT_EQ(copy->mHolders, 0);

    // Watches without holding: the count is 1, not 2, once the pointer below exists. After the
    // inner scope ends, copy dangles and only the weak pointer may be asked.
    const WeakPtr<Procedural_LookAt_Value> watch(copy);
    {
        const Ptr<Procedural_LookAt_Value> held(copy);
        EXPECT_EQ(copy->mHolders, 1);
    }
    EXPECT_EQ(watch.Get(), nullptr) << "its only holder deleted it";
    EXPECT_EQ(source->mHolders, 2) << "the source keeps its own holders";
}

// Each row pairs a call with a check that its member took the value. The rows share one look-at
// and one instance data, so changes pile up and each round compares with the state just before its
// own call. The second half makes delegates for some of the same setters.
TEST(LookAtGlue, EachSetterStoresItsMemberAndTheDelegatesNeedNoAdjustment) {
    Procedural_LookAt look;
    Procedural_LookAt_InstanceData data;
    AnimOrChore chore;
    chore.mhAnim = Handle<Animation>(Symbol("glue-axis.anm"));
    const struct {
        const char* name;
        std::function<void()> set;
        std::function<bool()> stored;
    } kCases[] = {
        {"compute stage", [&] { look.OnComputeStage(Stage(2)); }, [&] { return look.mLookAtComputeStage.mVal == 2; }},
        {"rate", [&] { look.OnMaxPerSecond(45.0f); }, [&] { return look.GetMaxPerSecondAngleIncrement() == 45.0f; }},
        {"private node", [&] { look.OnUsePrivateNode(false); }, [&] { return !look.mbUsePrivateNode; }},
        {"rotate host", [&] { look.OnRotateHostNode(false); }, [&] { return !look.mbRotateHostNode; }},
        {"offset", [&] { look.OnTargetOffset(Vector3(1, 2, 3)); },
         [&] { return look.mTargetOffset == Vector3(1, 2, 3); }},
        {"x axis", [&] { look.OnXAxisChore(chore); }, [&] { return look.mhXAxisChore.mhAnim.GetObjectInfo() == chore.mhAnim.GetObjectInfo(); }},
        {"y axis", [&] { look.OnYAxisChore(chore); }, [&] { return look.mhYAxisChore.mhAnim.GetObjectInfo() == chore.mhAnim.GetObjectInfo(); }},
        {"turn rate at 90", [&] { data.SetTurnRateAt90(3.0f); }, [&] { return data.mAgentTurnRateAt90 == 3.0f; }},
        {"turn rate at 0", [&] { data.SetTurnRateAt0(4.0f); }, [&] { return data.mAgentTurnRateAt0 == 4.0f; }},
        {"fade", [&] { data.SetFadeDuration(5.0f); }, [&] { return data.mFadeDuration == 5.0f; }},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const Procedural_LookAt before(look);
        const float rates[3] = {data.mAgentTurnRateAt90, data.mAgentTurnRateAt0, data.mFadeDuration};
        c.set();
        EXPECT_TRUE(c.stored());
        // Nothing else moved: the look-at's host and stored strings, the
        // instance data's fade and flag.
        EXPECT_EQ(look.GetHostSymbol(), before.GetHostSymbol());
        EXPECT_EQ(look.GetLookAtValue(), nullptr);
        EXPECT_EQ(data.mFadeRemaining, 0.0f);
        EXPECT_TRUE(data.mbEnabled);
        // Counts how many of the three rates differ from before the call. A look-at row gives 0;
        // the row for the turn rate at 90 gives 1. A setter writing to a second rate would give 2.
        int32_t changed = 0;
        changed += rates[0] != data.mAgentTurnRateAt90;
        changed += rates[1] != data.mAgentTurnRateAt0;
        changed += rates[2] != data.mFadeDuration;
        EXPECT_LE(changed, 1);
    }
    // The delegate makers: the optimized form, calling on the object itself.
    const struct {
        const char* name;
        FunctionBase* delegate;
        void* object;
        MetaClassDescription* arg;
    } kDelegates[] = {
        {"float", MakeMethodDelegate(&data, &Procedural_LookAt_InstanceData::SetFadeDuration), &data,
         GetMetaClassDescription<float>()},
        {"bool", MakeMethodDelegate(&data, &Procedural_LookAt_InstanceData::SetEnabled), &data,
         GetMetaClassDescription<bool>()},
        {"compute stage", MakeMethodDelegate(&look, &Procedural_LookAt::OnComputeStage), &look,
         GetMetaClassDescription<Stage>()},
        {"axis", MakeMethodDelegate(&look, &Procedural_LookAt::OnXAxisChore), &look,
         GetMetaClassDescription<AnimOrChore>()},
    };
    for (const auto& d : kDelegates) {
        SCOPED_TRACE(d.name);
        ASSERT_NE(d.delegate, nullptr);
        EXPECT_EQ(d.delegate->GetObject(), d.object);
        EXPECT_EQ(d.delegate->GetArgClassDescription(), d.arg);
        // Even the axis setter, which takes a whole AnimOrChore by reference, must not end up in
        // the complex form.
        EXPECT_EQ((dynamic_cast<MethodComplexImpl<Procedural_LookAt, void(const AnimOrChore&)>*>(d.delegate)), nullptr);
        // Compares each delegate with all four, itself included. Rows 0 and 1 share an object but
        // not a method, so they show that equality looks further than the object.
        for (const auto& other : kDelegates)
            EXPECT_EQ(d.delegate->IsEqual(other.delegate), &d == &other) << other.name;
    }
    EXPECT_NE((dynamic_cast<MethodOptimizedImpl<Procedural_LookAt_InstanceData, void(float)>*>(kDelegates[0].delegate)),
              nullptr);
    EXPECT_NE((dynamic_cast<MethodOptimizedImpl<Procedural_LookAt_InstanceData, void(bool)>*>(kDelegates[1].delegate)),
              nullptr);
    EXPECT_NE((dynamic_cast<MethodOptimizedImpl<Procedural_LookAt, void(const Stage&)>*>(kDelegates[2].delegate)),
              nullptr);
    float seconds = 8.0f;
    // The argument travels as a pointer plus its description. The fade duration was left at 5 by
    // the table above, so reading 8 proves the call reached this very object.
    kDelegates[0].delegate->Invoke1(&seconds, GetMetaClassDescription<float>());
    EXPECT_EQ(data.mFadeDuration, 8.0f);
    // Done last, since the comparisons and casts above still use all the delegates.
    for (const auto& d : kDelegates)
        d.delegate->Delete(FunctionBase::kDelete_Free);
}

TEST(LookAtGlue, ConstraintArraysKeepTheLargerCapacityAndCopyInOrder) {
    DCArray<Procedural_LookAt::Constraint> source;
    // Resize sets aside room without adding elements: three PushBack calls later the capacity is
    // still 3.
    ASSERT_TRUE(source.Resize(3));
    for (int32_t i = 0; i < 3; ++i) {
        // Two fields get values that depend on the index, 0, 10, 20 and 0.5, 1.5, 2.5, so a copy
        // in the wrong order would be noticed. The others keep their defaults.
        Procedural_LookAt::Constraint c;
        c.mMaxLeftRight = float(10 * i);
        c.mUpDownFixedOffsset = float(i) + 0.5f;
        source.PushBack(c);
    }
    ASSERT_EQ(source.GetCapacity(), 3);
    const struct {
        int32_t capacity;
        int32_t size;
        int32_t expectedCapacity;
        bool keepsStorage;
    } kCases[] = {{8, 5, 8, true}, {2, 1, 3, false}, {0, 0, 3, false}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.capacity);
        DCArray<Procedural_LookAt::Constraint> destination;
        if (c.capacity > 0) {
            ASSERT_TRUE(destination.Resize(c.capacity));
        }
        for (int32_t i = 0; i < c.size; ++i)
            destination.PushBack(Procedural_LookAt::Constraint());
        // An empty array has no element 0 to take the address of. The address is compared only
        // where the storage is kept; after a reallocation it is stale.
        const Procedural_LookAt::Constraint* storage = c.size > 0 ? &destination[0] : nullptr;
        destination = source;
        EXPECT_EQ(destination.GetSize(), 3);
        EXPECT_EQ(destination.GetCapacity(), c.expectedCapacity);
        if (c.keepsStorage) {
            EXPECT_EQ(&destination[0], storage);
        }
        for (int32_t i = 0; i < 3; ++i) {
            EXPECT_EQ(destination[i].mMaxLeftRight, float(10 * i));
            EXPECT_EQ(destination[i].mUpDownFixedOffsset, float(i) + 0.5f);
            // Never set by the test, so this checks that an untouched default is carried over too.
            EXPECT_EQ(destination[i].mMinUp, -20.0f);
        }
    }
}

// Follows one record through its reference counts: the test takes the first, the pointer the
// animation hands out adds a second for as long as it lives, and the test drops its own at the
// end.
TEST(LookAtGlue, AnAnimationAnswersItsCacheRecordOnceAttached) {
    Animation animation;
    EXPECT_FALSE(animation.GetHandleObjectInfo());
    HandleObjectInfo* record =
        new HandleObjectInfo(ResourceAddress(Symbol("cached.anm")), GetMetaClassDescription<Animation>(), nullptr, false);
    ASSERT_NE(record, nullptr);
    // The test's own reference keeps the record alive when the pointer in the inner scope lets go;
    // without it, that release would delete the record before the last count is read.
    record->AdjustRefCount(1);
    void* info = record;
    ASSERT_EQ(Meta::PerformOperation(&animation, GetMetaClassDescription<Animation>(), nullptr,
                                     MetaOperation_AddToCache, info),
              eMetaOp_Succeed);
    {
        Ptr<HandleObjectInfo> held = animation.GetHandleObjectInfo();
        EXPECT_EQ(held.get(), record);
        // One for the test and one for held, which leaves none for the animation: attaching the
        // record does not add to the count.
        EXPECT_EQ(record->GetRefCount(), 2) << "the pointer counts";
    }
    EXPECT_EQ(record->GetRefCount(), 1);
    record->AdjustRefCount(-1);  // the last reference deletes the record
}

}  // namespace lookatglue_test
