// The descriptions of the common types: stored names and Symbols, their
// shapes (flags, members, operations), and the behaviours their stored
// forms rely on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gameengine/meta/properties/propertyvalue.h"
#include "gameengine/meta/resources/dependencyloader.h"
#include "gameengine/meta/records/enumcatalogue.h"
#include "gameengine/meta/system/types/flags.h"
#include "gameengine/meta/system/animated/keyframedvalue.h"
#include "gameengine/meta/system/types/metacommon.h"
#include "gameengine/meta/system/handles/metahandle.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/meta/hosted/skeleton.h"
#include "gameengine/meta/system/types/trange.h"
#include "stream/resourcetest.h"
#include "support/goldennames.h"
#include "support/goldenstream.h"
#include "support/memorymetastream.h"
#include "support/performoperation.h"

namespace {

using Bytes = MemoryMetaStream::Bytes;

// Memory is set up before the types are registered. Both calls are repeated for every test in this
// fixture, so each must bear being run again in the same process.
class MetaCommonTest : public ::testing::Test {
protected:
    void SetUp() override {
        restest::InitializeMemory();
        Meta::RegisterEngineTypes();
    }
};

TEST_F(MetaCommonTest, GoldenRawAndCleanNamesAndSymbols) {
    // Each row gives the description, the raw name, the clean name and the Symbol. The clean name
    // drops "class" and "struct" inside template arguments as well: "class DCArray<class
    // SklNodeData>" becomes "DCArray<SklNodeData>". The Symbols are written as literals, so a
    // change to the hashing or the spelling can't shift both sides of the comparison together.
    const golden::TypeName table[] = {
        {GetMetaClassDescription<Flags>(), "class Flags", "Flags", 0x84283CB979D71641ull},
        {GetMetaClassDescription<TRange<float>>(), "class TRange<float>", "TRange<float>",
         0xF0205400D4C83EBCull},
        {GetMetaClassDescription<SArray<TRange<float>, 3>>(), "class SArray<class TRange<float>,3>",
         "SArray<TRange<float>,3>", 0x673D28039395A91Aull},
        {GetMetaClassDescription<DateStamp>(), "struct DateStamp", "DateStamp", 0x94C4526CF9F79AC5ull},
        {GetMetaClassDescription<Ptr<PtrBase>>(), "class Ptr<class PtrBase>", "Ptr<PtrBase>",
         0x9C7EB5CBCB3A7C7Eull},
        {GetMetaClassDescription<EnumHTextAlignmentType>(), "struct EnumHTextAlignmentType",
         "EnumHTextAlignmentType", 0xCBFD53673C25ECC0ull},
        {GetMetaClassDescription<EnumVTextAlignmentType>(), "struct EnumVTextAlignmentType",
         "EnumVTextAlignmentType", 0xF7FA917047267F56ull},
        {GetMetaClassDescription<EnumK7LightEnvBakeOnStatic>(), "struct EnumK7LightEnvBakeOnStatic",
         "EnumK7LightEnvBakeOnStatic", 0x8DC4342AC23E786Aull},
        {GetMetaClassDescription<ContainerInterface>(), "class ContainerInterface", "ContainerInterface",
         0x4F6D302E7708C977ull},
        {GetMetaClassDescription<HandleBase>(), "class HandleBase", "HandleBase", 0x7864EA122E854260ull},
        {GetMetaClassDescription<Handle<Skeleton>>(), "class Handle<class Skeleton>", "Handle<Skeleton>",
         0x823DB9F90B846250ull},
        {GetMetaClassDescription<HandleLock<Skeleton>>(), "class HandleLock<class Skeleton>",
         "HandleLock<Skeleton>", 0x36050B3A56AE750Full},
        {GetMetaClassDescription<AnimationValueInterfaceBase>(), "class AnimationValueInterfaceBase",
         "AnimationValueInterfaceBase", 0x88E2A4048B7CAC53ull},
        {GetMetaClassDescription<AnimatedValueInterface<float>>(), "class AnimatedValueInterface<float>",
         "AnimatedValueInterface<float>", 0x6C1B0BA38A23328Dull},
        {GetMetaClassDescription<KeyframedValueInterface>(), "class KeyframedValueInterface",
         "KeyframedValueInterface", 0x7A8562DB047D102Cull},
        {GetMetaClassDescription<KeyframedValue<float>>(), "class KeyframedValue<float>",
         "KeyframedValue<float>", 0x6B070125830EF084ull},
        {GetMetaClassDescription<KeyframedValue<float>::Sample>(), "struct KeyframedValue<float>::Sample",
         "KeyframedValue<float>::Sample", 0xE2EB8A63E2065E7Eull},
        {GetMetaClassDescription<DCArray<KeyframedValue<float>::Sample>>(),
         "class DCArray<struct KeyframedValue<float>::Sample>", "DCArray<KeyframedValue<float>::Sample>",
         0xCBF0AB8D9CB98AEFull},
        {GetMetaClassDescription<DCArray<SklNodeData>>(), "class DCArray<class SklNodeData>",
         "DCArray<SklNodeData>", 0xB060A66E8CD67299ull},
        {GetMetaClassDescription<DCArray<Skeleton::Entry>>(), "class DCArray<struct Skeleton::Entry>",
         "DCArray<Skeleton::Entry>", 0xC995828AC3B803F2ull},
        {GetMetaClassDescription<Skeleton::Entry>(), "struct Skeleton::Entry", "Skeleton::Entry",
         0xE9FA4A9E9D453359ull},
        {GetMetaClassDescription<Skeleton>(), "class Skeleton", "Skeleton", 0x26D936F7FF759D39ull},
        {GetMetaClassDescription<SklNodeData>(), "class SklNodeData", "SklNodeData", 0xB0F8D6250F72AC15ull},
        {GetMetaClassDescription<Node>(), "class Node", "Node", 0x732791F2FC45464Aull},
        {GetMetaClassDescription<BoneContraints>(), "class BoneContraints", "BoneContraints",
         0x86DD6FDD80394AB3ull},
        {GetMetaClassDescription<DependencyLoader<1>>(), "class DependencyLoader<1>", "DependencyLoader<1>",
         0xEFC64D422DF9376Full},
    };
    golden::ExpectTypeNames(table);
    // The extension is looked up without its dot.
    EXPECT_EQ(MetaClassDescription::FindByExtension("skl"), GetMetaClassDescription<Skeleton>());
}

// One expected row: the flags without the registered bit, then member names and operation ids in
// the order the description lists them. The last two are compared as vectors, so a changed order
// fails just as a missing entry does.
struct Shape {
    MetaClassDescription* description;
    uint32_t flags;
    std::vector<std::string> members;
    std::vector<int32_t> operations;
};

TEST_F(MetaCommonTest, FlagsMembersAndOperations) {
    // The enum wrappers in the table share one shape: the number first, the base second, and the
    // same four operations.
    const std::vector<std::string> enumMembers{"mVal", "Baseclass_EnumBase"};
    const std::vector<int32_t> enumOps{6, 10, 23, 9};
    // An empty list is an expectation too: it states that the type has no members, or no
    // operations, of its own. Order counts as well. HandleBase starts with 74, 6, 15, while
    // Handle<Skeleton> starts with 74, 15, 9, so the ids can't be sorted for tidiness.
    const Shape shapes[] = {
        {GetMetaClassDescription<Flags>(), 0x2, {"mFlags"}, {6, 4}},
        {GetMetaClassDescription<TRange<float>>(), 0x6, {"min", "max"}, {}},
        {GetMetaClassDescription<SArray<TRange<float>, 3>>(), 0x0, {}, {74, 75}},
        {GetMetaClassDescription<DateStamp>(),
         0x0,
         {"mSec", "mMin", "mHour", "mMday", "mMon", "mYear", "mWday", "mYday", "mIsdst"},
         {}},
        // Start-up gives it the string search (45) that only reports success.
        {GetMetaClassDescription<Ptr<PtrBase>>(), 0x1, {}, {45}},
        {GetMetaClassDescription<EnumHTextAlignmentType>(), 0x8008, enumMembers, enumOps},
        {GetMetaClassDescription<EnumVTextAlignmentType>(), 0x8008, enumMembers, enumOps},
        {GetMetaClassDescription<EnumK7LightEnvBakeOnStatic>(), 0x8008, enumMembers, enumOps},
        {GetMetaClassDescription<HandleBase>(), 0x0, {}, {74, 6, 15, 13, 24, 9, 10, 54}},
        // Skeleton is a resource class of start-up registration: its handle mixes (7).
        {GetMetaClassDescription<Handle<Skeleton>>(),
         0x20004,
         {"Baseclass_HandleBase"},
         {74, 15, 9, 6, 13, 24, 48, 10, 54, 7}},
        {GetMetaClassDescription<HandleLock<Skeleton>>(), 0x4, {}, {74, 15, 10, 9, 6}},
        {GetMetaClassDescription<AnimationValueInterfaceBase>(), 0x0, {"mName", "mFlags"}, {}},
        {GetMetaClassDescription<AnimatedValueInterface<float>>(),
         0x0,
         {"Baseclass_AnimationValueInterfaceBase"},
         {}},
        {GetMetaClassDescription<KeyframedValueInterface>(), 0x2001, {}, {}},
        {GetMetaClassDescription<KeyframedValue<float>>(),
         0x0,
         {"Baseclass_AnimatedValueInterface<T>", "Baseclass_KeyframedValueInterface", "mMinVal", "mMaxVal",
          "mSamples"},
         {74}},
        {GetMetaClassDescription<KeyframedValue<float>::Sample>(),
         0x0,
         {"mTime", "mbInterpolateToNextKey", "mTangentMode", "mValue", "mRecipTimeToNextSample"},
         {}},
        {GetMetaClassDescription<DCArray<Skeleton::Entry>>(),
         0x100,
         {"Baseclass_ContainerInterface", "mSize", "mCapacity"},
         {74, 75, 15, 9, 10, 23, 54}},
        {GetMetaClassDescription<BoneContraints>(), 0x0, {"mBoneType", "mHingeAxis", "mAxisRange"}, {}},
        {GetMetaClassDescription<Node>(), 0x0, {"mName", "mFlags", "mLocalXform", "mGlobalXform"}, {}},
        {GetMetaClassDescription<SklNodeData>(), 0x0, {"mNode"}, {}},
        {GetMetaClassDescription<Skeleton>(), 0x0, {"mEntries"}, {}},
        {GetMetaClassDescription<Skeleton::Entry>(),
         0x0,
         {"mJointName", "mParentName", "mParentIndex", "mMirrorBoneName", "mMirrorBoneIndex", "mBoneLength",
          "mLocalPos", "mLocalQuat", "mRestXform", "mGlobalTranslationScale", "mLocalTranslationScale",
          "mAnimTranslationScale", "mResourceGroupMembership", "mConstraints", "mFlags"},
         {}},
        {GetMetaClassDescription<DependencyLoader<1>>(), 0x100000, {}, {74, 59}},
    };
    for (const Shape& s : shapes) {
        SCOPED_TRACE(s.description->GetCleanTypeName().c_str());
        // The registered bit is masked out because it tells of the description's state after
        // start-up and not of the type's shape. Every other bit must match, so an extra flag fails
        // as well.
        EXPECT_EQ(s.description->GetFlags() & ~MetaFlag_Registered, s.flags);
        EXPECT_EQ(golden::MemberNames(s.description), s.members);
        EXPECT_EQ(golden::OperationIds(s.description), s.operations);
    }
}

// The catalogue's descriptions whole: members with their types and flags
// (value names too), operations in install order; the arrays follow one
// pattern whose first member is the container base.
TEST_F(MetaCommonTest, CatalogueShapesWithMemberTypes) {
    // One string serves all four array rows, since the element type does not appear in an array's
    // members. It reads as flags, extension or a dash, each member with its type and flags, then
    // the operation ids.
    const std::string array =
        "0x100 - | Baseclass_ContainerInterface ContainerInterface 0x10 | mSize int32 0x0 | mCapacity int32 0x0"
        " | ops 74,75,15,9,10,23,54";
    // The order of the rows matters: the check after the first loop finds the arrays by position,
    // so a new row belongs after them, or the offset there must change too.
    const struct {
        MetaClassDescription* description;
        std::string shape;
    } table[] = {
        {GetMetaClassDescription<KeyframedValue<float>::Sample>(),
         "0x0 - | mTime float 0x0 | mbInterpolateToNextKey bool 0x2000 | mTangentMode int32 0x40"
         " [eTangentUnknown=0,eTangentStepped=1,eTangentKnot=2,eTangentSmooth=3,eTangentFlat=4]"
         " | mValue float 0x0 | mRecipTimeToNextSample float 0x2021 | ops"},
        {GetMetaClassDescription<Skeleton::Entry>(),
         "0x0 - | mJointName Symbol 0x0 | mParentName Symbol 0x0 | mParentIndex int32 0x0"
         " | mMirrorBoneName Symbol 0x0 | mMirrorBoneIndex int32 0x0 | mBoneLength float 0x1"
         " | mLocalPos Vector3 0x0 | mLocalQuat Quaternion 0x0 | mRestXform Transform 0x0"
         " | mGlobalTranslationScale Vector3 0x0 | mLocalTranslationScale Vector3 0x0"
         " | mAnimTranslationScale Vector3 0x0 | mResourceGroupMembership Map<Symbol,float,less<Symbol> > 0x0"
         " | mConstraints BoneContraints 0x0 | mFlags Flags 0x0 | ops"},
        {GetMetaClassDescription<Skeleton>(), "0x0 skl | mEntries DCArray<Skeleton::Entry> 0x0 | ops"},
        {GetMetaClassDescription<DCArray<SklNodeData>>(), array},
        {GetMetaClassDescription<DCArray<Skeleton::Entry>>(), array},
        {GetMetaClassDescription<DCArray<KeyframedValue<float>::Sample>>(), array},
        {GetMetaClassDescription<DCArray<Symbol>>(), array},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.description->GetCleanTypeName().c_str());
        EXPECT_EQ(golden::Shape(row.description, true), row.shape);
    }
    // Only the interface's own description casts to the concrete container.
    for (int i = 0; i < 4; ++i) {
        // Rows 0 to 2 are the sample, the entry and the skeleton; 3 + i therefore runs over rows 3
        // to 6, the four arrays.
        MetaClassDescription* d = table[3 + i].description;
        EXPECT_EQ(d->mTypeFunctions->CastToConcreteObject, nullptr) << d->GetCleanTypeName().c_str();
    }
    EXPECT_NE(GetMetaClassDescription<ContainerInterface>()->mTypeFunctions->CastToConcreteObject, nullptr);
}

TEST_F(MetaCommonTest, MemberFlagsAndValueLists) {
    const MetaClassDescription* sample = GetMetaClassDescription<KeyframedValue<float>::Sample>();
    EXPECT_EQ(sample->GetMemberDescription("mbInterpolateToNextKey")->mFlags, 0x2000u);
    EXPECT_EQ(sample->GetMemberDescription("mTangentMode")->mFlags, 0x40u);
    // This is 0x2000 + 0x20 + 0x1. The low bit is shared with mBoneLength below, and the stream
    // tests further down find that neither of these two members is stored.
    EXPECT_EQ(sample->GetMemberDescription("mRecipTimeToNextSample")->mFlags, 0x2021u);
    EXPECT_EQ(GetMetaClassDescription<Skeleton::Entry>()->GetMemberDescription("mBoneLength")->mFlags, 0x1u);
    EXPECT_EQ(
        GetMetaClassDescription<Handle<Skeleton>>()->GetMemberDescription("Baseclass_HandleBase")->mFlags,
        0x10u);

    // Value lists are pushed at the head, so they read from the last value.
    std::vector<std::string> names;
    for (const MetaEnumDescription* v =
             GetMetaClassDescription<EnumHTextAlignmentType>()->mFirstMember->mValues;
         v; v = v->mNext)
        names.push_back(v->mName);
    // Read backwards, the list gives the order of registration: "None" first and "Right Justified"
    // last. The comparison would fail if values were added at the tail.
    EXPECT_EQ(names, (std::vector<std::string>{"Right Justified", "Centered", "Left Justified", "None"}));
    names.clear();
    for (const MetaEnumDescription* v =
             GetMetaClassDescription<BoneContraints>()->GetMemberDescription("mBoneType")->mValues;
         v; v = v->mNext)
        names.push_back(v->mName);
    EXPECT_EQ(names, (std::vector<std::string>{"eBoneType_Ball", "eBoneType_Hinge"}));

    EnumVTextAlignmentType v;
    // "Middle" is a name of the vertical list and has the number 2 there.
    String middle("Middle");
    EXPECT_EQ(Perform(v, MetaOperation_FromString, &middle), eMetaOp_Succeed);
    EXPECT_EQ(v.mVal, 2);
}

TEST_F(MetaCommonTest, TypeFunctionsOfNodesAndInterfaces) {
    // Nodes belong to scenes, and the interface bases are never made alone.
    EXPECT_EQ(GetMetaClassDescription<Node>()->New(), nullptr);
    // A null answer from New is the rule for these two types and no failure of memory, so code
    // that makes objects from descriptions has to check for it.
    EXPECT_EQ(GetMetaClassDescription<AnimationValueInterfaceBase>()->New(), nullptr);

    MetaClassDescription* range = GetMetaClassDescription<TRange<float>>();
    auto* made = static_cast<TRange<float>*>(range->New());
    ASSERT_NE(made, nullptr);
    // Both bounds are compared with zero, so New has to build the range and not just hand out
    // memory. The object then goes back through the description that made it.
    EXPECT_EQ(*made, TRange<float>(0.0f, 0.0f));
    range->Delete(made);

    // A bone without settings is a ball joint whose hinge axis has a y of 1 and whose axis ranges
    // each run from minus pi to pi, a full turn.
    const BoneContraints bone;
    EXPECT_EQ(bone.mBoneType, BoneContraints::eBoneType_Ball);
    EXPECT_EQ(bone.mHingeAxis.y, 1.0f);
    for (const TRange<float>& r : bone.mAxisRange)
        EXPECT_EQ(r, TRange<float>(-3.1415927f, 3.1415927f));

    // A value reached through its interface part casts to the whole object.
    KeyframedValue<float> value;
    // The address is that of the interface part, which need not be the start of the object. As a
    // void pointer it has lost its type, so the description must travel with it.
    void* object = static_cast<AnimatedValueInterface<float>*>(&value);
    MetaClassDescription* type = GetMetaClassDescription<AnimatedValueInterface<float>>();
    // Both arguments are passed by address and both are rewritten: the pointer moves to the whole
    // object and the type becomes that object's own. Using one without the other would read the
    // object with the wrong description.
    type->CastToConcreteObject(&object, &type);
    EXPECT_EQ(object, static_cast<void*>(&value));
    EXPECT_EQ(type, GetMetaClassDescription<KeyframedValue<float>>());
    void* part = static_cast<AnimatedValueInterface<float>*>(&value);
    // The way back, from the whole object to its interface part. The expected address comes from
    // the language's own static_cast, so the two must agree on the offset.
    EXPECT_EQ(GetMetaClassDescription<KeyframedValue<float>>()->CastToBase(
                  &value, GetMetaClassDescription<AnimatedValueInterface<float>>()),
              part);
}

// The sizes the descriptions record: the layout files' own where they differ
// from the engine's object (never below it, so a value made by the size fits).
TEST_F(MetaCommonTest, DescriptionSizes) {
    // The numbers are fixed literals instead of sizeof expressions, because the recorded size may
    // differ from the size of the C++ object.
    const struct {
        MetaClassDescription* description;
        uint32_t size;
    } table[] = {
        {GetMetaClassDescription<String>(), 40},
        {GetMetaClassDescription<KeyframedValue<float>>(), 96},
        {GetMetaClassDescription<ContainerInterface>(), 24},
        {GetMetaClassDescription<AnimationValueInterfaceBase>(), 24},
        {GetMetaClassDescription<AnimatedValueInterface<float>>(), 24},
        {GetMetaClassDescription<KeyframedValueInterface>(), 8},
        {GetMetaClassDescription<HandleLock<Skeleton>>(), 8},
        {GetMetaClassDescription<DCArray<Symbol>>(), 40},
        {GetMetaClassDescription<SArray<TRange<float>, 3>>(), 24},
        {GetMetaClassDescription<BoneContraints>(), 40},
        {GetMetaClassDescription<Flags>(), 4},
        {GetMetaClassDescription<EnumBase>(), 1},
    };
    for (const auto& row : table)
        EXPECT_EQ(row.description->mSize, row.size) << row.description->GetCleanTypeName().c_str();

    // A String value still lives in a property value's own storage, and a
    // curve made through its description is a whole working curve.
    PropertyValue text;
    const String held("held in place");
    ASSERT_TRUE(text.Set(&held, GetMetaClassDescription<String>()));
    // Not held means that the 40 recorded bytes of a String still fit the value's own storage.
    // Were the recorded size to grow past that storage, this check would be the one to notice.
    EXPECT_FALSE(text.IsHeld());
    EXPECT_EQ(*static_cast<const String*>(text.GetValue()), held);
    MetaClassDescription* curve = GetMetaClassDescription<KeyframedValue<float>>();
    auto* made = static_cast<KeyframedValue<float>*>(curve->New());
    ASSERT_NE(made, nullptr);
    // Asking for the number of keys uses the sample array, so this also shows that New ran a
    // constructor over the memory.
    EXPECT_EQ(made->GetNumKeys(), 0);
    curve->Delete(made);
}

TEST_F(MetaCommonTest, FlagsConvertOnlyFromInt32) {
    // Starts with bits that do not overlap the new ones: a conversion that merged instead of
    // replacing would give 0x35, not 0x30.
    Flags flags(0x5);
    const int32_t bits = 0x30;
    ConvertFromRequest fromInt{&bits, GetMetaClassDescription<int32_t>()};
    EXPECT_EQ(Perform(flags, MetaOperation_ConvertFrom, &fromInt), eMetaOp_Succeed);
    EXPECT_EQ(flags.mFlags, 0x30u);
    const float real = 2.0f;
    const String text("7");
    ConvertFromRequest fromFloat{&real, GetMetaClassDescription<float>()};
    ConvertFromRequest fromText{&text, GetMetaClassDescription<String>()};
    // Unlike the enumeration wrappers, which pass other sources to the default conversion, Flags
    // refuses them with eMetaOp_Fail. The bits from the conversion before stay as they were.
    EXPECT_EQ(Perform(flags, MetaOperation_ConvertFrom, &fromFloat), eMetaOp_Fail);
    EXPECT_EQ(Perform(flags, MetaOperation_ConvertFrom, &fromText), eMetaOp_Fail);
    EXPECT_EQ(flags.mFlags, 0x30u);
    // The marker needs no argument; that it answers success is the information.
    EXPECT_EQ(Perform(flags, MetaOperation_ValueTypeMarker, nullptr), eMetaOp_Succeed);
}

// A whole stream of one object, and the object read back from it.
template <class T>
Bytes WriteStream(T& value) {
    Ptr<DataStream> out = MakeMemoryStream({});
    MetaStream stream;
    bool compress = false;
    EXPECT_TRUE(stream.Attach(out, MetaStream::eMode_Write, &compress));
    EXPECT_EQ(Perform(value, MetaOperation_Serialize, &stream), eMetaOp_Succeed);
    // The stream is closed before the bytes are collected; what ReadAll takes comes from the data
    // stream underneath, so the meta stream must be finished first. A result of 0 counts as a
    // failed write.
    EXPECT_GT(stream.Close(), 0u);
    return ReadAll(out);
}
template <class T>
int32_t ReadStream(const Bytes& bytes, T& value) {
    MetaStream stream;
    EXPECT_TRUE(AttachReader(stream, bytes));
    return Perform(value, MetaOperation_Serialize, &stream);
}

TEST_F(MetaCommonTest, SampleStoresFourFieldsAndNeverItsReciprocal) {
    KeyframedValue<float>::Sample sample;
    sample.mTime = 0.5f;
    // A value found nowhere else in the sample, so it would stand out if it were written. The
    // expected bytes hold the time, the bool as the character '1', the tangent mode 3 for
    // eTangentSmooth and the value, with nothing after them.
    sample.mRecipTimeToNextSample = 9.0f;
    sample.mbInterpolateToNextKey = true;
    sample.mTangentMode = eTangentSmooth;
    sample.mValue = 2.0f;
    golden::Writer writer;
    ASSERT_EQ(Perform(sample, MetaOperation_Serialize, &writer.Stream()), eMetaOp_Succeed);
    EXPECT_EQ(writer.Written(), golden::Join({golden::F32(0.5f), {'1'}, golden::U32(3), golden::F32(2.0f)}));
}

// The running layout reads directly: reciprocals rebuilt, stored tangent
// modes kept (unknown ones stay unknown until a JSON or older-layout read).
TEST_F(MetaCommonTest, KeyframedValueReadRebuildsItsKeyData) {
    KeyframedValue<float> value;
    value.mName = Symbol("time");
    value.SetType(1);
    value.mMinVal = 0.0f;
    value.mMaxVal = 1.0f;
    // The gaps cover three cases. From 0 to 0.00005 is too short and gives a reciprocal of 0; from
    // 0.00005 to 1 gives 1 / 0.99995, about 1.00005; the last key has no successor and gets 1.
    const float times[] = {0.0f, 0.00005f, 1.0f};
    // The first two keys differ here so that the later recomputation has to choose two different
    // tangent modes. No mode is set on the samples, so they are stored as unknown.
    const bool interpolates[] = {true, false, true};
    for (int i = 0; i < 3; ++i) {
        KeyframedValue<float>::Sample s;
        s.mTime = times[i];
        s.mbInterpolateToNextKey = interpolates[i];
        s.mValue = float(i);
        value.mSamples.PushBack(s);
    }
    const Bytes stored = WriteStream(value);
    KeyframedValue<float> read;
    ASSERT_EQ(ReadStream(stored, read), eMetaOp_Succeed);
    EXPECT_EQ(read.mName, Symbol("time"));
    EXPECT_EQ(read.GetType(), 1);
    EXPECT_EQ(read.mMaxVal, 1.0f);
    // ASSERT, because the checks below index the samples and would run past the array if keys were
    // missing.
    ASSERT_EQ(read.GetNumKeys(), 3);
    EXPECT_EQ(read.mSamples[0].mRecipTimeToNextSample, 0.0f);  // a gap of 5e-5 s is too short
    EXPECT_FLOAT_EQ(read.mSamples[1].mRecipTimeToNextSample, 1.0f / (1.0f - 0.00005f));
    EXPECT_EQ(read.mSamples[2].mRecipTimeToNextSample, 1.0f);
    EXPECT_EQ(read.mSamples[0].mTangentMode, eTangentUnknown);
    EXPECT_EQ(read.mSamples[1].mTangentMode, eTangentUnknown);
    EXPECT_EQ(read.mSamples[2].mValue, 2.0f);
    // Reading left the modes unknown; this call settles them from the interpolation flag. Key 0
    // interpolates and becomes a knot, key 1 does not and becomes stepped.
    read.RecomputeKeys();
    EXPECT_EQ(read.mSamples[0].mTangentMode, eTangentKnot);
    EXPECT_EQ(read.mSamples[1].mTangentMode, eTangentStepped);
}

TEST_F(MetaCommonTest, SkeletonEntriesNeverStoreTheBoneLength) {
    Skeleton skeleton;
    Skeleton::Entry entry;
    entry.mJointName = Symbol("root");
    // Not 1, so that the 1 found after reading shows that the length did not travel through the
    // stream. Code that needs the real length can't take it from a skeleton just read.
    entry.mBoneLength = 7.0f;
    entry.mLocalPos = Vector3(1.0f, 2.0f, 3.0f);
    // A single pair is enough to send the map through the stream. Reading it back with at() makes
    // a lost key throw instead of quietly adding an entry of zero.
    entry.mResourceGroupMembership[Symbol("face")] = 0.5f;
    // The default is a ball joint, so a hinge found after reading must have come from the stream.
    entry.mConstraints.mBoneType = BoneContraints::eBoneType_Hinge;
    entry.mFlags = Flags(0x4);
    skeleton.mEntries.PushBack(entry);
    const Bytes stored = WriteStream(skeleton);

    Skeleton read;
    ASSERT_EQ(ReadStream(stored, read), eMetaOp_Succeed);
    ASSERT_EQ(read.mEntries.GetSize(), 1);
    const Skeleton::Entry& back = read.mEntries[0];
    EXPECT_EQ(back.mJointName, Symbol("root"));
    EXPECT_EQ(back.mBoneLength, 1.0f);
    EXPECT_EQ(back.mLocalPos.z, 3.0f);
    EXPECT_EQ(back.mResourceGroupMembership.at(Symbol("face")), 0.5f);
    EXPECT_EQ(back.mConstraints.mBoneType, BoneContraints::eBoneType_Hinge);
    EXPECT_EQ(back.mFlags, Flags(0x4));
}

TEST_F(MetaCommonTest, DependencyLoaderStoresItsListWithTheListsType) {
    DependencyLoader<1> empty;
    golden::Writer writer;
    ASSERT_EQ(Perform(empty, MetaOperation_Serialize, &writer.Stream()), eMetaOp_Succeed);
    // A loader without a list is the single character '0': no type and no count follow it.
    EXPECT_EQ(writer.Written(), Bytes{'0'});

    DependencyLoader<1> loader;
    auto* names = new DCArray<String>();
    names->PushBack(String("a.chore"));
    names->PushBack(String("b.dlog"));
    // Reset hands the list to the loader, which is why the test made it with new and does not
    // delete it.
    loader.Reset(names);
    const Bytes stored = WriteStream(loader);
    DependencyLoader<1> read;
    ASSERT_EQ(ReadStream(stored, read), eMetaOp_Succeed);
    // Both checks come before the dereference below: the pointer must be there, and the list must
    // have two names before index 1 is read.
    ASSERT_NE(read.GetResNames(), nullptr);
    ASSERT_EQ(read.GetResNames()->GetSize(), 2);
    EXPECT_EQ((*read.GetResNames())[1], "b.dlog");

    // A stored false empties a holder; a copy owns a list of its own.
    DependencyLoader<1> copy(read);
    EXPECT_NE(copy.GetResNames(), read.GetResNames());
    golden::Reader absent(Bytes{'0'});
    EXPECT_EQ(Perform(copy, MetaOperation_Serialize, &absent.Stream()), eMetaOp_Succeed);
    EXPECT_EQ(copy.GetResNames(), nullptr);

    // Takes no argument and drops the list. The loader itself stays usable and is left in the same
    // state as one that never had a list.
    EXPECT_EQ(Perform(read, MetaOperation_ReleaseDependencies, nullptr), eMetaOp_Succeed);
    EXPECT_EQ(read.GetResNames(), nullptr);
}

// Writing answers what writing the list answered: a list that did not go
// out whole is no success (reading, by contrast, always answers 1).
TEST_F(MetaCommonTest, DependencyLoaderWritingReportsAListThatFailedToWrite) {
    // A writer whose texts never go out.
    class NoTextWriter : public MemoryMetaStream {
    public:
        // The test on IsRead comes first, so while writing the base is not called: no byte of the
        // text goes out and the answer is false. Reading passes through as usual.
        bool serialize_String(String& value) override {
            return IsRead() && MemoryMetaStream::serialize_String(value);
        }
    };
    DependencyLoader<1> loader;
    auto* names = new DCArray<String>();
    names->PushBack(String("a.chore"));
    loader.Reset(names);
    NoTextWriter failing;
    // The cast gives the operation a MetaStream pointer, the type it is given elsewhere, and not
    // one to the derived class. One name in the list is enough, since its text is what fails.
    EXPECT_NE(Perform(loader, MetaOperation_Serialize, static_cast<MetaStream*>(&failing)), eMetaOp_Succeed);
    // The same loader goes out through a plain writer as a cross-check: the failure above came
    // from the texts and not from the loader or its list.
    MemoryMetaStream writer;
    EXPECT_EQ(Perform(loader, MetaOperation_Serialize, static_cast<MetaStream*>(&writer)), eMetaOp_Succeed);
}

TEST_F(MetaCommonTest, DependencyLoaderOfAnUnknownListTypeStaysEmpty) {
    DependencyLoader<1> loader;
    // Begins with a list, though an empty one, so the null at the end shows that reading removed
    // it and did not merely leave the loader as it was.
    loader.Reset(new DCArray<String>());
    // The '1' announces a list and the next eight bytes give its type as a Symbol, here one that
    // no description is expected to have. The read still answers success, so a caller must look at
    // GetResNames to learn that nothing was loaded.
    golden::Reader reader(golden::Join({{'1'}, golden::U64(0x0123456789ABCDEFull)}));
    EXPECT_EQ(Perform(loader, MetaOperation_Serialize, &reader.Stream()), eMetaOp_Succeed);
    EXPECT_EQ(loader.GetResNames(), nullptr);
}

}  // namespace
