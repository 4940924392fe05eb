// The constant value classes SingleValue<T> of the animatable types: their
// stored names and descriptions, the values they start with, their copies
// and releases, what they store into a result (plain, additive and scaled),
// their stored form, and an animation file that is cut inside one.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <type_traits>

#include "animation/animationfiletest.h"
#include "animation/discretetest.h"
#include "animation/posetest.h"
#include "gameengine/animation/values/animation.h"
#include "gameengine/animation/chore/animorchore.h"
#include "gameengine/animation/values/phonemekey.h"
#include "gameengine/animation/lipsync/phonemetable.h"
#include "gameengine/animation/values/singlevalue.h"
#include "gameengine/animation/values/soundeventname.h"
#include "gameengine/animation/values/vertexsample.h"
#include "gameengine/app/shell/input/inputstandins.h"
#include "gameengine/core/base/memory.h"
#include "gameengine/dialog/engine/dlganimatedvalues.h"
#include "gameengine/meta/system/stream/memberserializer.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/stream/metastream.h"
#include "gameengine/meta/records/recordcatalogue.h"
#include "gameengine/scene/world/scenes/scene.h"
#include "gameengine/scene/world/walk/walkboxes.h"
#include "gameengine/script/runtime/objects/locationinfo.h"
#include "gameengine/script/runtime/objects/scriptenum.h"
#include "gameengine/sound/engine/soundanimatedvalues.h"
#include "support/goldenjson.h"
#include "support/memorymetastream.h"

namespace singlevalueclasses_test {

using Bytes = MemoryMetaStream::Bytes;
using PathKey = CompressedPathBlockingValueRecords::CompressedPathInfoKey;

// One class: its stored name and how to reach its description, its value
// type's and its base part.
struct ClassCase {
    // The exact spelling under which the type is stored. It serves both as the expected clean type
    // name and as the text hashed into the symbol for the registry lookup.
    const char* mName;
    // Held as function addresses, so building the static table asks for no class description. The
    // calls happen inside the tests.
    MetaClassDescription* (*mpClass)();
    MetaClassDescription* (*mpValueType)();
    // A description hands out objects as void*, and a cast to the base part needs the concrete
    // type. This pointer carries that type into the loop, which no longer knows T.
    AnimationValueInterfaceBase* (*mpAsValue)(void*);
    size_t mSize;
};

// The name is passed in because it can't be derived from T: uint64_t is stored as "unsigned
// __int64", and nested templates keep the space in "> >".
template <class T>
ClassCase Case(const char* name) {
    // The lambda captures nothing, so it converts to the plain function pointer that ClassCase
    // holds. Adding a capture would stop this from compiling.
    return {name, &GetMetaClassDescription<SingleValue<T>>, &GetMetaClassDescription<T>,
            [](void* p) -> AnimationValueInterfaceBase* { return static_cast<SingleValue<T>*>(p); },
            sizeof(SingleValue<T>)};
}

// Every class but the font handle's (the render area's tests hold it).
const ClassCase kClasses[] = {
    Case<int32_t>("SingleValue<int>"),
    Case<float>("SingleValue<float>"),
    Case<bool>("SingleValue<bool>"),
    Case<uint64_t>("SingleValue<unsigned __int64>"),
    Case<Vector2>("SingleValue<Vector2>"),
    Case<Vector3>("SingleValue<Vector3>"),
    Case<Vector4>("SingleValue<Vector4>"),
    Case<Color>("SingleValue<Color>"),
    Case<Polar>("SingleValue<Polar>"),
    Case<Quaternion>("SingleValue<Quaternion>"),
    Case<Transform>("SingleValue<Transform>"),
    Case<Symbol>("SingleValue<Symbol>"),
    Case<String>("SingleValue<String>"),
    Case<ScriptEnum>("SingleValue<ScriptEnum>"),
    Case<Handle<D3DMesh>>("SingleValue<Handle<D3DMesh> >"),
    Case<Handle<Dlg>>("SingleValue<Handle<Dlg> >"),
    Case<Handle<PropertySet>>("SingleValue<Handle<PropertySet> >"),
    Case<Handle<Scene>>("SingleValue<Handle<Scene> >"),
    Case<Handle<SoundData>>("SingleValue<Handle<SoundData> >"),
    Case<Handle<SoundEventData>>("SingleValue<Handle<SoundEventData> >"),
    Case<Handle<SoundEventSnapshotData>>("SingleValue<Handle<SoundEventSnapshotData> >"),
    Case<Handle<SoundReverbDefinition>>("SingleValue<Handle<SoundReverbDefinition> >"),
    Case<Handle<SoundBusSnapshot::Snapshot>>("SingleValue<Handle<SoundBusSnapshot::Snapshot> >"),
    Case<Handle<SoundBusSnapshot::SnapshotSuite>>("SingleValue<Handle<SoundBusSnapshot::SnapshotSuite> >"),
    Case<Handle<SoundAmbience::AmbienceDefinition>>(
        "SingleValue<Handle<SoundAmbience::AmbienceDefinition> >"),
    Case<Handle<K7Texture>>("SingleValue<Handle<K7Texture> >"),
    Case<Handle<WalkBoxes>>("SingleValue<Handle<WalkBoxes> >"),
    Case<Handle<PhonemeTable>>("SingleValue<Handle<PhonemeTable> >"),
    Case<SoundEventName<0>>("SingleValue<SoundEventName<0> >"),
    Case<SoundEventName<1>>("SingleValue<SoundEventName<1> >"),
    Case<SoundEventName<2>>("SingleValue<SoundEventName<2> >"),
    Case<K7PositionSample>("SingleValue<K7VertexBufferSample<K7PositionSampleData,K7HeapAllocator> >"),
    Case<K7NormalSample>("SingleValue<K7VertexBufferSample<K7NormalSampleData,K7HeapAllocator> >"),
    Case<AnimOrChore>("SingleValue<AnimOrChore>"),
    Case<PhonemeKey>("SingleValue<PhonemeKey>"),
    Case<LocationInfo>("SingleValue<LocationInfo>"),
    Case<PathKey>("SingleValue<CompressedPathBlockingValue::CompressedPathInfoKey>"),
};

// Adds nothing to its base. The tests below that make handles from names such as "a.scene" and
// read their reference counts rely on the set-up inherited here.
class SingleValueClasses : public discretetest::HandleTableTest {};

// Runs the same checks over kClasses: first the registered description, then an object made
// through it and reached by its base part. A new animatable type gets this coverage by one more
// Case line.
TEST_F(SingleValueClasses, EachClassIsRegisteredUnderItsStoredNameAsItsBaseWithOneOperation) {
    for (const ClassCase& c : kClasses) {
        SCOPED_TRACE(c.mName);
        MetaClassDescription* d = c.mpClass();
        EXPECT_EQ(std::string(d->GetCleanTypeName().c_str()), c.mName);
        EXPECT_EQ(MetaClassDescription::FindByTypeSymbol(Symbol(c.mName)), d) << "registered at start-up";
        // Initial and CopyThrough reserve sizeof(SingleValue<T>) bytes and let the description
        // construct into them, so the registered size has to agree with the C++ size.
        EXPECT_EQ(d->mSize, c.mSize);
        // Asserted rather than expected, because the lines below read through this pointer. The
        // member list holds the base part at offset 0 and nothing else, so mValue is not described
        // as a member and reaches a stream through the serialize operation instead.
        ASSERT_NE(d->mFirstMember, nullptr);
        EXPECT_STREQ(d->mFirstMember->mName, "Baseclass_AnimationValueInterfaceBase");
        EXPECT_EQ(d->mFirstMember->mOffset, 0);
        EXPECT_EQ(d->mFirstMember->mFlags, 0x10u);
        EXPECT_EQ(d->mFirstMember->mMemberType, GetMetaClassDescription<AnimationValueInterfaceBase>());
        EXPECT_EQ(d->mFirstMember->mNextMember, nullptr);
        // The operations form a linked list. Serialize must be its head and its end, so a further
        // operation registered for one of these classes fails the mNext check.
        const MetaOperationDescription* op = d->mFirstOperation.load();
        ASSERT_NE(op, nullptr);
        EXPECT_EQ(op->mId, int32_t(MetaOperation_Serialize));
        EXPECT_EQ(op->mNext, nullptr);

        void* made = d->New();
        ASSERT_NE(made, nullptr);
        // From here on the object is used through its base part, as code that holds mixed
        // animation values would use it. The pointer made is kept, because Delete needs the one
        // New returned.
        AnimationValueInterfaceBase* value = c.mpAsValue(made);
        EXPECT_EQ(value->mName, Symbol());
        EXPECT_EQ(value->mFlags, 0u);
        EXPECT_EQ(value->GetValueClass(), c.mpValueType());
        EXPECT_EQ(value->GetOwnDescription(), d);
        // A constant reports a start later than its end. Taking the smallest start and the largest
        // end over several values, the pair 10000 and 0 leaves a range such as 1 to 3 unchanged.
        EXPECT_EQ(value->GetStartTime(), 10000.0f);
        EXPECT_EQ(value->GetEndTime(), 0.0f);
        EXPECT_TRUE(value->IsStatic());
        EXPECT_FALSE(value->IsEmpty());
        // A constant offers no clone through the interface. Copies go through the description's
        // CopyConstruct or the C++ copy constructor, as the copy test shows.
        EXPECT_EQ(value->Clone(), nullptr);
        // The three null arguments show that a constant reports zero keys without needing a place
        // to put them.
        EXPECT_EQ(value->GetKeys(nullptr, nullptr, nullptr), 0);
        EXPECT_EQ(value->AsMixer(), nullptr);
        // Both variables go in and come out: they start as the base pointer with the base's
        // description, and must end as the whole object with its own description.
        void* concrete = value;
        MetaClassDescription* type = GetMetaClassDescription<AnimationValueInterfaceBase>();
        d->CastToConcreteObject(&concrete, &type);
        EXPECT_EQ(concrete, made);
        EXPECT_EQ(type, d);
        // Comes last, since value and concrete point into this object.
        d->Delete(made);
    }
}

template <class T>
T Initial() {
    // Construction goes through the description instead of a C++ declaration, so the starting
    // value seen by the tests is the one the registered constructor produces.
    MetaClassDescription* d = GetMetaClassDescription<SingleValue<T>>();
    // A plain byte array is aligned for single bytes. The alignas gives the storage the alignment
    // that an object constructed in place requires.
    alignas(SingleValue<T>) unsigned char place[sizeof(SingleValue<T>)];
    d->Construct(place);
    // The value is copied out before Destroy ends the object it lives in. Returning a reference
    // into place would leave the caller with a dead object.
    const T value = reinterpret_cast<SingleValue<T>*>(place)->mValue;
    d->Destroy(place);
    return value;
}

// Most of these types start at zero or empty. The ones to watch are those that don't: Color with a
// last component of 1, Polar with mR at 1, the identity rotation, and the path key's damping
// factor of 12.5.
TEST_F(SingleValueClasses, NewValuesHoldTheirTypesStartingValue) {
    EXPECT_EQ(Initial<int32_t>(), 0);
    EXPECT_EQ(Initial<float>(), 0.0f);
    EXPECT_FALSE(Initial<bool>());
    EXPECT_EQ(Initial<uint64_t>(), 0u);
    EXPECT_EQ(Initial<Vector2>(), Vector2(0, 0));
    EXPECT_EQ(Initial<Vector3>(), Vector3(0, 0, 0));
    EXPECT_EQ(Initial<Vector4>(), Vector4(0, 0, 0, 0));
    EXPECT_EQ(Initial<Color>(), (Color{0, 0, 0, 1.0f}));
    const Polar polar = Initial<Polar>();
    EXPECT_EQ(polar.mR, 1.0f);
    EXPECT_EQ(polar.mTheta, 0.0f);
    EXPECT_EQ(polar.mPhi, 0.0f);
    EXPECT_EQ(Initial<Quaternion>(), Quaternion(0, 0, 0, 1));
    EXPECT_EQ(Initial<Transform>(), Transform(Quaternion(0, 0, 0, 1), Vector3(0, 0, 0)));
    EXPECT_EQ(Initial<Symbol>(), Symbol());
    EXPECT_EQ(Initial<String>().length(), 0u);
    EXPECT_EQ(Initial<ScriptEnum>().mCurValue.length(), 0u);
    EXPECT_EQ(Initial<Handle<Scene>>().GetObjectInfo(), nullptr);
    EXPECT_EQ(Initial<Handle<SoundData>>().GetObjectInfo(), nullptr);
    // The kind comes from the template argument and not from a common default: the same
    // construction gives 0, 1 and 2 for the three types.
    EXPECT_EQ(Initial<SoundEventName<0>>().GetKind(), 0);
    EXPECT_EQ(Initial<SoundEventName<1>>().GetKind(), 1);
    const SoundEventName<2> name = Initial<SoundEventName<2>>();
    EXPECT_EQ(name.GetKind(), 2);
    EXPECT_EQ(name.mEventGuid, Symbol());
    EXPECT_EQ(name.mEventDisplayName, Symbol());
    EXPECT_EQ(Initial<K7PositionSample>().mpData, nullptr);
    EXPECT_EQ(Initial<K7NormalSample>().mpData, nullptr);
    const AnimOrChore pair = Initial<AnimOrChore>();
    EXPECT_TRUE(pair.IsEmpty());
    EXPECT_FALSE(pair.IsLocked());
    // Compared with GetDefault instead of listed numbers, so a deliberate change of the default
    // key needs no edit here.
    EXPECT_EQ(Initial<PhonemeKey>(), PhonemeKey::GetDefault());
    const LocationInfo location = Initial<LocationInfo>();
    EXPECT_EQ(location.mAttachmentAgent.length(), 0u);
    EXPECT_EQ(location.mAttachmentNode, Symbol());
    EXPECT_EQ(location.mInitialLocalTransform, Transform());
    const PathKey key = Initial<PathKey>();
    // A nonzero start. The copy test sets 3.0 for this field, so a copy that merely kept the
    // constructed 12.5 would be noticed.
    EXPECT_EQ(key.mfDampingFactor, 12.5f);
    EXPECT_EQ(key.mFocusAgentOffset, Vector3(0, 0, 0));
    EXPECT_EQ(key.mFocusAgentName, Symbol());
}

// A copy through the description, then both destroyed in turn.
template <class T>
void CopyThrough(const SingleValue<T>& source, const std::function<void(const SingleValue<T>& copy)>& check) {
    // Callers name T explicitly. A lambda is not a std::function, so T can't be deduced from the
    // second argument, and with T given the lambda simply converts.
    MetaClassDescription* d = GetMetaClassDescription<SingleValue<T>>();
    alignas(SingleValue<T>) unsigned char place[sizeof(SingleValue<T>)];
    // Copies into raw storage that holds no object yet, so this must be a construction. An
    // assignment would first try to release whatever the bytes happened to contain.
    d->CopyConstruct(place, &source);
    auto* copy = reinterpret_cast<SingleValue<T>*>(place);
    EXPECT_EQ(copy->mName, source.mName);
    EXPECT_EQ(copy->mFlags, source.mFlags);
    // The check runs while both source and copy are alive, which is the moment when a shared
    // record or buffer carries the extra reference.
    check(*copy);
    // Ends the copy by hand, since place is just bytes to the compiler. Callers that compare
    // reference counts after the call depend on this release.
    d->Destroy(place);
}

TEST_F(SingleValueClasses, CopiesKeepNameAndFlagsAndCopyTheValueAsItsTypeDoes) {
    // Combines named bits, the extra bit 0x40 and a type number in the top byte. 5u << 24 is what
    // GetType() later reads back as 5, so a copy that masks off either end of the word is caught.
    const uint32_t flags = eAnimValue_Additive | eAnimValue_RuntimeProperty | 0x40u | (5u << 24);

    // A handle: one more reference on the same record; each destruction
    // releases one.
    SingleValue<Handle<Scene>> scene;
    scene.mName = Symbol("scene");
    scene.mFlags = flags;
    scene.mValue = Handle<Scene>(Symbol("a.scene"));
    // A raw pointer, which adds no reference of its own and so doesn't disturb the counts compared
    // below.
    HandleObjectInfo* info = scene.mValue.GetObjectInfo();
    ASSERT_NE(info, nullptr);
    // The baseline is read after the handle is set. The later checks compare with held and held +
    // 1, so they don't depend on how many references exist beforehand.
    const int32_t held = info->GetRefCount();
    CopyThrough<Handle<Scene>>(scene, [&](const SingleValue<Handle<Scene>>& copy) {
        EXPECT_EQ(copy.mValue.GetObjectInfo(), info);
        EXPECT_EQ(info->GetRefCount(), held + 1);
        EXPECT_EQ(copy.GetType(), 5);
        EXPECT_TRUE(copy.mFlags & eAnimValue_Additive);
    });
    EXPECT_EQ(info->GetRefCount(), held);
    {
        // The same count through the other route: the C++ copy constructor takes the reference and
        // the description's Delete gives it back. The two ways to make and end an object must be
        // interchangeable.
        auto* made = new SingleValue<Handle<Scene>>(scene);
        EXPECT_EQ(info->GetRefCount(), held + 1);
        GetMetaClassDescription<SingleValue<Handle<Scene>>>()->Delete(made);
        EXPECT_EQ(info->GetRefCount(), held);
    }

    // A text: a copy of its own.
    SingleValue<String> text;
    text.mFlags = flags;
    // Too long for inline storage, so the characters live in a separate buffer. If two strings
    // shared it, their c_str() addresses would be equal, and the check below would show it.
    text.mValue = String("a text longer than the inline buffer");
    CopyThrough<String>(text, [&](const SingleValue<String>& copy) {
        EXPECT_EQ(copy.mValue, text.mValue);
        EXPECT_NE(copy.mValue.c_str(), text.mValue.c_str());
    });
    SingleValue<ScriptEnum> choice;
    // The enumeration wraps a string, so its copy must reach one level down and give the nested
    // text its own characters as well.
    choice.mValue.mCurValue = String("a script enumeration value");
    CopyThrough<ScriptEnum>(choice, [&](const SingleValue<ScriptEnum>& copy) {
        EXPECT_EQ(copy.mValue.mCurValue, choice.mValue.mCurValue);
        EXPECT_NE(copy.mValue.mCurValue.c_str(), choice.mValue.mCurValue.c_str());
    });

    // Vertex data: shared, its count raised while the copy lives.
    SingleValue<K7PositionSample> vertices;
    vertices.mValue.EnsureData()->Resize(2);
    // Taken as a raw pointer so that it isn't counted. The counts are then exactly the source
    // alone, 1, and the source with its copy, 2.
    K7VertexSampleDataBase* data = vertices.mValue.mpData.get();
    CopyThrough<K7PositionSample>(vertices, [&](const SingleValue<K7PositionSample>& copy) {
        EXPECT_EQ(copy.mValue.mpData.get(), data);
        EXPECT_EQ(data->mRefCount.load(), 2);
    });
    EXPECT_EQ(data->mRefCount.load(), 1);

    // Plain values and the kind of a name.
    SingleValue<SoundEventName<1>> event;
    event.mValue.mEventGuid = Symbol("{guid}");
    CopyThrough<SoundEventName<1>>(event, [&](const SingleValue<SoundEventName<1>>& copy) {
        EXPECT_EQ(copy.mValue.mEventGuid, Symbol("{guid}"));
        EXPECT_EQ(copy.mValue.GetKind(), 1);
    });
    SingleValue<PathKey> path;
    // Both fields differ from the starting values, an empty symbol and 12.5, so a copy that was
    // constructed afresh but not filled fails.
    path.mValue.mFocusAgentName = Symbol("guide");
    path.mValue.mfDampingFactor = 3.0f;
    CopyThrough<PathKey>(path, [&](const SingleValue<PathKey>& copy) {
        EXPECT_EQ(copy.mValue.mFocusAgentName, Symbol("guide"));
        EXPECT_EQ(copy.mValue.mfDampingFactor, 3.0f);
    });
}

// The value at a time and contribution, into a result that starts with
// marks in both parts.
template <class T>
AnimatedValueResult<T> Computed(SingleValue<T>& value, float contribution, const T& mark, float time = 2.0f,
                                PlaybackController* controller = nullptr) {
    // Both value parts and the contribution get marks before the call. A part the value leaves
    // alone still shows its mark, and a contribution of -7 afterwards would mean none was written.
    AnimatedValueResult<T> r;
    r.mValue = mark;
    r.mAdditiveValue = mark;
    r.mContribution = -7.0f;
    // The contribution goes in by address. It is this function's own parameter, so the caller's
    // number can't change through the pointer.
    value.ComputeValue(&r, controller, time, &contribution);
    return r;
}

// Covers the plain path: the value lands in mValue, the contribution is passed on unchanged, and
// neither time nor controller has an influence.
TEST_F(SingleValueClasses, APlainValueGivesItsValueWithExactlyTheCallersContribution) {
    SingleValue<float> value;
    value.mValue = 2.0f;
    posetest::Controllers controllers;
    const struct {
        float mContribution;
        // Negative, huge and not-a-number times show that time isn't used. The contributions 1.75
        // and -0.5 show that nothing is clamped to the range 0 to 1.
        float mTime;
    } kCases[] = {{0.5f, 0.0f},
                  {1.0f, -3.0f},
                  {1.75f, 1e9f},
                  {-0.5f, std::numeric_limits<float>::quiet_NaN()},
                  {0.0f, 4.0f}};
    for (const auto& k : kCases) {
        SCOPED_TRACE(k.mContribution);
        // The controller plays at 0.25 and must not be multiplied in here: for the first case the
        // result keeps 0.5, not 0.125. Weighing by the controller is left to whoever blends the
        // result.
        const AnimatedValueResult<float> r =
            Computed(value, k.mContribution, 9.0f, k.mTime, controllers.Playing(0.25f));
        EXPECT_EQ(r.mValue, 2.0f);
        EXPECT_EQ(r.mContribution, k.mContribution);
        EXPECT_EQ(r.mAdditiveValue, 9.0f) << "the other part keeps what it held";
    }
    EXPECT_EQ(value.mValue, 2.0f);

    SingleValue<Transform> moved;
    moved.mValue.mTrans = Vector3(1, 2, 3);
    const AnimatedValueResult<Transform> r = Computed(moved, 1.25f, Transform());
    EXPECT_EQ(r.mValue, moved.mValue);
    // A transform result has separate weights for translation and rotation. A constant has one
    // contribution to give, so both receive the same 1.25.
    EXPECT_EQ(r.mContribution, 1.25f);
    EXPECT_EQ(r.mRotationContribution, 1.25f);

    SingleValue<Handle<PropertySet>> set;
    set.mValue = discretetest::NamedSet("a.prop");
    const AnimatedValueResult<Handle<PropertySet>> h = Computed(set, 0.5f, Handle<PropertySet>());
    // The result must refer to the same record as the value, not to an equal one, hence the
    // comparison of the info pointers.
    EXPECT_EQ(h.mValue.GetObjectInfo(), set.mValue.GetObjectInfo());
    EXPECT_EQ(h.mContribution, 0.5f);
}

// Covers the additive path: the value goes to mAdditiveValue, mValue keeps its mark and the
// contribution becomes 0. Whether the value is also scaled depends on the type and on a limit just
// below 1.
TEST_F(SingleValueClasses, AnAdditiveValueIsScaledOnlyForTheScalingTypesBelowFullWeight) {
    const float kNaN = std::numeric_limits<float>::quiet_NaN();
    SingleValue<float> number;
    number.mValue = 2.0f;
    number.mFlags = eAnimValue_Additive;
    // The limit lies between 0.9999 and 0.99999. At 0.9999 the value 2 becomes 1.9998, while
    // 0.99999 already counts as full weight and stores exactly 2. Above 1 the value isn't
    // enlarged: 1.5 gives 2, not 3.
    const struct {
        float mContribution;
        float mExpected;
    } kFloats[] = {{0.5f, 1.0f}, {1.0f, 2.0f}, {0.99999f, 2.0f}, {0.9999f, 2.0f * 0.9999f},
                   {0.0f, 0.0f}, {1.5f, 2.0f}};
    for (const auto& k : kFloats) {
        const AnimatedValueResult<float> r = Computed(number, k.mContribution, 9.0f);
        EXPECT_EQ(r.mAdditiveValue, k.mExpected) << k.mContribution;
        // Zero keeps the untouched mValue from gaining weight in a blend. The -7 mark shows that
        // the 0 is really written.
        EXPECT_EQ(r.mContribution, 0.0f) << k.mContribution;
        EXPECT_EQ(r.mValue, 9.0f) << k.mContribution;
    }
    // Comparisons with a NaN are false, so the direction of the weight test matters. A NaN must
    // fall on the scaling side, which makes the result NaN instead of quietly storing the full 2.
    EXPECT_TRUE(std::isnan(Computed(number, kNaN, 9.0f).mAdditiveValue))
        << "a contribution that is no number scales";

    SingleValue<Vector3> vector;
    vector.mValue = Vector3(2, 4, 6);
    vector.mFlags = eAnimValue_Additive;
    EXPECT_EQ(Computed(vector, 0.5f, Vector3()).mAdditiveValue, Vector3(1, 2, 3));
    // The vector follows the same limit as the float: at 0.99999 the components stay whole,
    // without a rounding error from the multiplication.
    EXPECT_EQ(Computed(vector, 0.99999f, Vector3()).mAdditiveValue, Vector3(2, 4, 6));

    // The other types store the value as it is.
    const float half = 0.5f;
    // Generic over the value type. held arrives as a const reference, so decay_t strips it to the
    // plain type before a default object of it is made as the mark.
    const auto unscaled = [&](auto& value, const auto& held) {
        value.mValue = held;
        value.mFlags = eAnimValue_Additive;
        const auto r = Computed(value, half, std::decay_t<decltype(held)>{});
        EXPECT_EQ(r.mAdditiveValue, held);
        EXPECT_EQ(r.mContribution, 0.0f);
    };
    SingleValue<Vector2> v2;
    unscaled(v2, Vector2(2, 4));
    SingleValue<Vector4> v4;
    unscaled(v4, Vector4(2, 4, 6, 8));
    SingleValue<Color> color;
    unscaled(color, Color{0.2f, 0.4f, 0.6f, 0.8f});
    SingleValue<int32_t> integer;
    unscaled(integer, 8);
    SingleValue<Polar> polar;
    // Compared field by field. At half weight the fields stay 2, 1 and 0.5; scaling would have
    // given 1, 0.5 and 0.25.
    polar.mValue = Polar{2.0f, 1.0f, 0.5f};
    polar.mFlags = eAnimValue_Additive;
    const AnimatedValueResult<Polar> p = Computed(polar, 0.5f, Polar());
    EXPECT_EQ(p.mAdditiveValue.mR, 2.0f);
    EXPECT_EQ(p.mAdditiveValue.mTheta, 1.0f);
    EXPECT_EQ(p.mAdditiveValue.mPhi, 0.5f);

    // A rotation from the identity, a transform's translation by c.
    const float s = std::sqrt(0.5f);
    SingleValue<Quaternion> turn;
    // A quarter turn about the y axis: sine and cosine of the half angle, 45 degrees, are both the
    // square root of 0.5.
    turn.mValue = Quaternion(0, s, 0, s);
    turn.mFlags = eAnimValue_Additive;
    // The mark is an all-zero quaternion, so a w near 1 can't be left over from it. At weight 0
    // the rotation must become the identity, not a zero quaternion, which would be no rotation at
    // all.
    const Quaternion none = Computed(turn, 0.0f, Quaternion(0, 0, 0, 0)).mAdditiveValue;
    EXPECT_EQ(none.y, 0.0f);
    EXPECT_NEAR(none.w, 1.0f, 1e-6f) << "the identity, to the spherical weights' rounding";
    EXPECT_EQ(Computed(turn, 1.0f, Quaternion()).mAdditiveValue, turn.mValue);
    SingleValue<Transform> moved;
    moved.mValue = Transform(Quaternion(0, s, 0, s), Vector3(2, 4, 6));
    moved.mFlags = eAnimValue_Additive;
    const AnimatedValueResult<Transform> t = Computed(moved, 0.5f, Transform());
    EXPECT_EQ(t.mAdditiveValue.mTrans, Vector3(1, 2, 3));
    // Half of 90 degrees is 45, and a quaternion stores the sine of half the angle, 22.5 degrees
    // or pi / 8, about 0.3827. Scaling the components directly would give 0.3536.
    EXPECT_NEAR(t.mAdditiveValue.mRot.y, std::sin(3.14159265f / 8.0f), 1e-5f);
    EXPECT_EQ(t.mContribution, 0.0f);
    EXPECT_EQ(t.mRotationContribution, 0.0f);
}

TEST_F(SingleValueClasses, ANameKeepsTheResultsKindAndTheDerivativeLeavesTheResult) {
    SingleValue<SoundEventName<2>> event;
    event.mValue.mEventGuid = Symbol("{guid}");
    event.mValue.mEventDisplayName = Symbol("Footstep");
    // One pass for each path, since the plain and the additive part are stored separately and both
    // must leave the kind alone.
    for (const uint32_t flags : {0u, uint32_t(eAnimValue_Additive)}) {
        event.mFlags = flags;
        AnimatedValueResult<SoundEventName<2>> r;
        // The result's kind is set to 0 while the value's own is 2. The two symbols must arrive
        // but the 0 must survive, so storing the whole name by assignment, kind included, would
        // fail here.
        r.mValue.mKind = 0;
        r.mAdditiveValue.mKind = 0;
        const float c = 1.0f;
        event.ComputeValue(&r, nullptr, 0.0f, &c);
        const SoundEventName<2>& written = flags ? r.mAdditiveValue : r.mValue;
        EXPECT_EQ(written.mEventGuid, Symbol("{guid}"));
        EXPECT_EQ(written.mEventDisplayName, Symbol("Footstep"));
        EXPECT_EQ(written.GetKind(), 0);
    }

    SingleValue<Vector3> vector;
    vector.mValue = Vector3(1, 2, 3);
    AnimatedValueResult<Vector3> r;
    // Three different marks, one for each field. The derivative call must change none of them, so
    // the caller has to prepare the result itself.
    r.mValue = Vector3(7, 7, 7);
    r.mAdditiveValue = Vector3(8, 8, 8);
    r.mContribution = 0.25f;
    const float c = 1.0f;
    vector.ComputeDerivative(&r, nullptr, 1.0f, &c);
    EXPECT_EQ(r.mValue, Vector3(7, 7, 7));
    EXPECT_EQ(r.mAdditiveValue, Vector3(8, 8, 8));
    EXPECT_EQ(r.mContribution, 0.25f);
}

// A value whose refresh makes it additive: the bit is read after the refresh.
class RefreshedToAdditive final : public SingleValue<float> {
public:
    // Clears the pending bit as well as setting the additive one. If the bit stayed set, a later
    // read of the value would run the refresh again.
    void Update() override {
        mFlags = (mFlags & ~eAnimValue_NeedsRefresh) | eAnimValue_Additive;
        ++mUpdates;
    }
    int mUpdates = 0;
};

TEST_F(SingleValueClasses, APendingRefreshRunsBeforeTheAdditiveBitIsRead) {
    RefreshedToAdditive value;
    value.mValue = 4.0f;
    // The value starts without the additive bit. Had the flags been read before the refresh, 4
    // would land in mValue with contribution 0.5; read afterwards, mAdditiveValue gets 4 x 0.5 =
    // 2.
    value.mFlags = eAnimValue_NeedsRefresh;
    const AnimatedValueResult<float> r = Computed<float>(value, 0.5f, 9.0f);
    EXPECT_EQ(value.mUpdates, 1);
    EXPECT_EQ(r.mAdditiveValue, 2.0f);
    EXPECT_EQ(r.mValue, 9.0f);
}

// Heap blocks the calling thread takes while the value is evaluated plain
// and additive at full and partial weight (every C++ allocation goes to the
// engine heap, which counts them).
template <class T>
uint64_t BlocksTaken(const T& held) {
    // The value, its content and the result are set up before the counter is read, so allocations
    // made by the set-up don't count against the evaluation.
    SingleValue<T> value;
    value.mValue = held;
    AnimatedValueResult<T> r;
    const uint64_t before = Memory::GetThreadAllocationCount();
    // Four evaluations: plain and additive, at 1 and at 0.5. The half weight matters, because it
    // drives the scaling types through their arithmetic instead of a plain store.
    for (const uint32_t flags : {0u, uint32_t(eAnimValue_Additive)})
        for (const float c : {1.0f, 0.5f}) {
            value.mFlags = flags;
            value.ComputeValue(&r, nullptr, 0.0f, &c);
        }
    // A difference on the thread's own counter, so work on other threads can't change the answer.
    return Memory::GetThreadAllocationCount() - before;
}

TEST_F(SingleValueClasses, NumbersRotationsAndTransformsAreEvaluatedWithoutAllocating) {
    const float s = std::sqrt(0.5f);
    // The scalar calls name T because a literal may have another type: 1ull << 40 is an unsigned
    // long long, which on some platforms is not uint64_t.
    EXPECT_EQ(BlocksTaken<int32_t>(3), 0u);
    EXPECT_EQ(BlocksTaken<float>(2.0f), 0u);
    EXPECT_EQ(BlocksTaken<bool>(true), 0u);
    EXPECT_EQ(BlocksTaken<uint64_t>(1ull << 40), 0u);
    EXPECT_EQ(BlocksTaken(Vector2(1, 2)), 0u);
    EXPECT_EQ(BlocksTaken(Vector3(1, 2, 3)), 0u);
    EXPECT_EQ(BlocksTaken(Vector4(1, 2, 3, 4)), 0u);
    EXPECT_EQ(BlocksTaken(Color{1, 0.5f, 0.25f, 1}), 0u);
    EXPECT_EQ(BlocksTaken(Polar{2, 1, 0.5f}), 0u);
    EXPECT_EQ(BlocksTaken(Quaternion(0, s, 0, s)), 0u);
    EXPECT_EQ(BlocksTaken(Transform(Quaternion(0, s, 0, s), Vector3(1, 2, 3))), 0u);
    // The counter sees every C++ allocation of the thread.
    const uint64_t before = Memory::GetThreadAllocationCount();
    // Guards the zeros above: a counter that had stopped counting would pass them too. Freeing the
    // block must not lower the count, since allocations are counted, not live blocks.
    delete new Vector3();
    EXPECT_EQ(Memory::GetThreadAllocationCount(), before + 1);
}

// Takes the base part, yet hands the operation the whole object with its own description. The two
// have to match, because the operation gets the object untyped.
Bytes Written(AnimationValueInterfaceBase& value) {
    MemoryMetaStream writer;
    EXPECT_EQ(Meta::PerformOperation(value.GetMostDerivedObject(), value.GetOwnDescription(), nullptr,
                                     MetaOperation_Serialize, &writer),
              eMetaOp_Succeed);
    return writer.GetBytes();
}

TEST_F(SingleValueClasses, OnlyTheValuePassesThroughTheStreamInItsOwnForm) {
    SingleValue<int32_t> number;
    // Name and flags get telling contents, so that if either slipped into the stream the output
    // would be longer than the four bytes of the integer. Whoever stores the value must write them
    // separately, as AnimationFile does.
    number.mName = Symbol("not stored");
    number.mFlags = 0x12345678u;
    number.mValue = -123456;
    EXPECT_EQ(Written(number), golden::U32(uint32_t(-123456)));
    SingleValue<int32_t> back;
    MemoryMetaStream reader(golden::U32(77));
    EXPECT_EQ(
        Meta::PerformOperation(&back, back.GetOwnDescription(), nullptr, MetaOperation_Serialize, &reader),
        eMetaOp_Succeed);
    EXPECT_EQ(back.mValue, 77);
    // Reading leaves name and flags as construction left them, because the stream carries neither.
    EXPECT_EQ(back.mName, Symbol());
    EXPECT_EQ(back.mFlags, 0u);

    // The integer cannot be read from a stream that ends: the value still answers 1.
    SingleValue<int32_t> cut;
    // The inner braces matter: Bytes() inside round brackets would make this line declare a
    // function instead of an object.
    MemoryMetaStream empty{Bytes{}};
    // Success here doesn't prove that the value was read. A caller that must notice a short stream
    // needs its own check, which for animation files is the block check tested at the end.
    EXPECT_EQ(Meta::PerformOperation(&cut, cut.GetOwnDescription(), nullptr, MetaOperation_Serialize, &empty),
              eMetaOp_Succeed);
    EXPECT_EQ(cut.mValue, 0);

    // A script enumeration has no serializer of its own: its one member
    // "mCurValue" goes through the default one.
    SingleValue<ScriptEnum> choice;
    choice.mValue.mCurValue = String("calm");
    EXPECT_EQ(GetMetaClassDescription<ScriptEnum>()->FindOperation(MetaOperation_Serialize), nullptr);
    MemoryMetaStream plain;
    // The same text, serialized outside of a SingleValue, supplies the expected bytes. The test
    // therefore needs no fixed listing of the string's stored form.
    ScriptEnum alone{String("calm")};
    EXPECT_EQ(Meta::DefaultSerialize(&alone, GetMetaClassDescription<ScriptEnum>(), nullptr, &plain),
              eMetaOp_Succeed);
    EXPECT_EQ(Written(choice), plain.GetBytes());
    // Equal bytes would not show whether the member's name is kept, so the JSON form is searched
    // for its key.
    const String json = golden::WrittenJson(choice);
    EXPECT_NE(std::string(json.c_str()).find(golden::Keys("<mCurValue>").c_str()), std::string::npos)
        << json.c_str();

    // A name keeps the kind it was made with.
    SingleValue<SoundEventName<2>> event;
    event.mValue.mEventGuid = Symbol("{guid}");
    const Bytes stored = Written(event);
    // The receiving object already has kind 2 from its type. The final check shows that reading
    // the name doesn't reset it.
    SingleValue<SoundEventName<2>> read;
    MemoryMetaStream eventReader(stored);
    Meta::PerformOperation(&read, read.GetOwnDescription(), nullptr, MetaOperation_Serialize, &eventReader);
    EXPECT_EQ(read.mValue.mEventGuid, Symbol("{guid}"));
    EXPECT_EQ(read.mValue.GetKind(), 2);
}

// An animation file of one SingleValue<int> value, its block's stored
// length moved by `lengthDelta`.
Bytes AnimationFile(int32_t value, int32_t lengthDelta) {
    // Builds the smallest file with one constant in it. The values are written by hand in stored
    // order, so the tests read bytes that the engine's own animation writer didn't produce.
    Animation members;
    members.mVersion = 5;
    members.mName = Symbol("constant");
    members.mLength = 1.0f;
    return animationfiletest::BuildFile(
        members,
        [value](MetaStream& s) mutable {
            // Variables are grouped by C++ type here, not in stored order. The lambda is mutable
            // because the stream's serialize calls take their argument as a changeable reference,
            // and a captured copy would otherwise be const.
            int32_t count = 1, keyBytes = 0, types = 1, flags = 5 << 24;
            // The type is stored as the CRC of its symbol and taken from the description, so it
            // matches what the registry knows.
            uint64_t type = GetMetaClassDescription<SingleValue<int32_t>>()->mTypeSymbol.GetCRC();
            uint16_t n = 1, typeFlags = 0, names = 0;
            uint64_t name = Symbol("count").GetCRC();
            // The order of these calls is the stored layout. The value at serialize_int32(value)
            // is followed by 4 + 2 + 8 = 14 bytes, the number on which the cut lengths of the last
            // test rest.
            s.serialize_int32(count);
            s.serialize_int32(keyBytes);
            s.serialize_int32(types);
            s.serialize_uint64(type);
            s.serialize_uint16(n);
            s.serialize_uint16(typeFlags);
            s.serialize_int32(value);
            s.serialize_int32(flags);
            s.serialize_uint16(names);
            s.serialize_uint64(name);
        },
        lengthDelta);
}

using animationfiletest::ReadFile;

TEST_F(SingleValueClasses, AnAnimationCutInsideAConstantFailsThroughTheReadersBlockChecks) {
    Animation whole;
    // The uncut file is read first as the control. Without it, the failures below could come from
    // a file that was wrong in the first place.
    ASSERT_EQ(ReadFile(AnimationFile(42, 0), whole), eMetaOp_Succeed);
    ASSERT_EQ(whole.GetValueCount(), 1);
    // A static cast checks nothing. The comparison of descriptions on the next line confirms that
    // the object really has this type.
    auto* value = static_cast<SingleValue<int32_t>*>(whole.GetValue(0));
    EXPECT_EQ(value->GetOwnDescription(), GetMetaClassDescription<SingleValue<int32_t>>());
    EXPECT_EQ(value->mValue, 42);
    EXPECT_EQ(value->GetType(), 5);
    EXPECT_EQ(value->mName, Symbol("count"));
    // After the value come its flags (4 bytes), the name count (2) and the
    // name (8): blocks that end inside the value or right after it.
    for (int32_t cut : {-16, -15, -14}) {
        // A fresh animation for each cut. With 14 bytes after the four-byte value, -14 ends the
        // block right behind it, -15 leaves three of its bytes and -16 leaves two.
        Animation read;
        // The value itself answers success even on an empty stream, so the failure has to come
        // from the comparison of the block's length with what was read.
        EXPECT_EQ(ReadFile(AnimationFile(42, cut), read), eMetaOp_Fail) << cut;
    }
}

}  // namespace singlevalueclasses_test
