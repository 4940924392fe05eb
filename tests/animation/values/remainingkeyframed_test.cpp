// Keyframed values of the discrete and vertex types: script enumerations,
// animation-or-chore pairs, lip-sync keys, sound event names of the three
// kinds, vertex positions and resource handles. Their samples (defaults,
// what is compared and checksummed, the stored form, references), the
// sample arrays (growth, shrinking, insertion, assignment, reading), the
// values (bounds, clones, descriptions, both readers) and their evaluation.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "animation/discretetest.h"
#include "gameengine/animation/values/animation.h"
#include "gameengine/animation/chore/animorchore.h"
#include "gameengine/animation/chore/chore.h"
#include "gameengine/animation/values/phonemekey.h"
#include "gameengine/animation/lipsync/phonemetable.h"
#include "gameengine/animation/values/soundeventname.h"
#include "gameengine/animation/values/vertexsample.h"
#include "gameengine/core/base/memoryhooks.h"
#include "gameengine/core/text/symbol.h"
#include "gameengine/meta/system/animated/keyframedvalue.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/stream/metastream.h"
#include "gameengine/meta/system/stream/metastreamjson.h"
#include "gameengine/scene/world/walk/walkboxes.h"
#include "gameengine/script/runtime/objects/scriptenum.h"
#include "gameengine/stream/datastream.h"
#include "support/memorymetastream.h"

namespace remainingkeyframed_test {

using namespace discretetest;
using Bytes = MemoryMetaStream::Bytes;
using TableHandle = Handle<PhonemeTable>;

ScriptEnum Enum(const char* text) {
    ScriptEnum e;
    e.mCurValue = text;
    return e;
}
// The display name is made from the guid's text, so a test can tell whether both parts of a result
// came from the same key.
template <int N>
SoundEventName<N> EventName(const char* guid) {
    SoundEventName<N> name;
    name.mEventGuid = Symbol(guid);
    name.mEventDisplayName = Symbol(std::string(guid) + " shown");
    return name;
}
// The other fields keep the values of a default key, which lets the evaluation test compare
// against PhonemeKey() for the curve cases.
PhonemeKey Phoneme(const char* name, float hold) {
    PhonemeKey key;
    key.mPhoneme = Symbol(name);
    key.mHoldTime = hold;
    return key;
}
// Makes one vertex per number and writes its first component and no other, so tests may compare
// component 0 alone. The data block has to be asked for first, because a new sample holds a null
// pointer.
K7PositionSample Positions(std::initializer_list<float> xs) {
    K7PositionSample s;
    K7VertexSampleDataBase* data = s.EnsureData();
    data->Resize(int32_t(xs.size()));
    int32_t i = 0;
    for (float x : xs)
        data->GetSample(i++)[0] = x;
    return s;
}
// A handle without object info counts as 0. The handle passed in holds a reference itself, so the
// tests compare differences and not absolute counts.
int32_t References(const HandleBase& h) { return h.GetObjectInfo() ? h.GetObjectInfo()->GetRefCount() : 0; }

class RemainingKeyframed : public HandleTableTest {
protected:
    // The base fixture is set up before the first handle is made.
    void SetUp() override {
        HandleTableTest::SetUp();
        mA = TableHandle(Symbol("a.ptable"));
        mB = TableHandle(Symbol("b.ptable"));
        mC = TableHandle(Symbol("c.ptable"));
    }
    // Members of a fixture are destroyed after TearDown has returned. Without these calls the
    // three handles would give up their references after the base fixture was already torn down.
    void TearDown() override {
        mA.Clear();
        mB.Clear();
        mC.Clear();
        HandleTableTest::TearDown();
    }
    TableHandle mA, mB, mC;
};

// ---------------------------------------------------------------------------
// Samples

template <class T>
void ExpectDefaultHeader(const char* what) {
    // Every value type must share this header. The reciprocal starts at 1 and not at 0, which
    // later tests rely on when they look at samples nobody has recomputed.
    const typename KeyframedValue<T>::Sample s;
    EXPECT_EQ(s.mTime, 0.0f) << what;
    EXPECT_EQ(s.mRecipTimeToNextSample, 1.0f) << what;
    EXPECT_TRUE(s.mbInterpolateToNextKey) << what;
    EXPECT_EQ(s.mTangentMode, eTangentUnknown) << what;
}

TEST_F(RemainingKeyframed, SampleDefaults) {
    ExpectDefaultHeader<ScriptEnum>("script enum");
    ExpectDefaultHeader<AnimOrChore>("anim or chore");
    ExpectDefaultHeader<PhonemeKey>("phoneme key");
    ExpectDefaultHeader<SoundEventName<2>>("sound event name");
    ExpectDefaultHeader<K7PositionSample>("positions");
    ExpectDefaultHeader<TableHandle>("handle");
    EXPECT_TRUE(KeyframedValue<ScriptEnum>::Sample().mValue.mCurValue.empty());
    EXPECT_TRUE(KeyframedValue<AnimOrChore>::Sample().mValue.IsEmpty());
    EXPECT_EQ(KeyframedValue<PhonemeKey>::Sample().mValue.mTargetContribution, PhonemeKey().mTargetContribution);
    // The kind follows from the template argument, so it is right even in a sample that nobody has
    // filled in.
    EXPECT_EQ(KeyframedValue<SoundEventName<0>>::Sample().mValue.GetKind(), 0);
    EXPECT_EQ(KeyframedValue<SoundEventName<1>>::Sample().mValue.GetKind(), 1);
    EXPECT_EQ(KeyframedValue<SoundEventName<2>>::Sample().mValue.GetKind(), 2);
    // An untouched position sample has no data block at all, so code must check the pointer before
    // it reads vertices.
    EXPECT_EQ(KeyframedValue<K7PositionSample>::Sample().mValue.mpData, nullptr);
    EXPECT_TRUE(KeyframedValue<Handle<WalkBoxes>>::Sample().mValue.IsEmpty());
}

// The starting value can be given, so a test can see whether an object leaves the running checksum
// alone. The check inside is an EXPECT because gtest's ASSERT macros cannot be used in a function
// that returns a value.
template <class S>
uint32_t Crc(S& sample, uint32_t start = 0) {
    ObjectCrcState state;
    state.mCrc = start;
    EXPECT_EQ(Meta::PerformOperation(&sample, GetMetaClassDescription<S>(), nullptr, MetaOperation_ObjectCrc,
                                     &state),
              eMetaOp_Succeed);
    return state.mCrc;
}
template <class S>
bool Equivalent(S& a, const S& b) {
    EquivalenceRequest request;
    request.mpOther = &b;
    Meta::PerformOperation(&a, GetMetaClassDescription<S>(), nullptr, MetaOperation_Equivalence, &request);
    return request.mbEqual;
}

TEST_F(RemainingKeyframed, TheReciprocalAndTheFlagAreComparedButNotChecksummed) {
    using S = KeyframedValue<ScriptEnum>::Sample;
    S base;
    base.mTime = 0.5f;
    base.mTangentMode = eTangentKnot;
    base.mValue = Enum("open");
    // Each variant differs from the base in exactly one member, so each result below can be put
    // down to that member.
    S recip = base, flag = base, other = base;
    recip.mRecipTimeToNextSample = 2.0f;
    flag.mbInterpolateToNextKey = false;
    other.mValue = Enum("shut");
    // The temporary copy lives until the end of this full statement, so the pointer to it in the
    // request stays valid during the comparison.
    EXPECT_TRUE(Equivalent(base, S(base)));
    for (S* s : {&recip, &flag}) {
        EXPECT_FALSE(Equivalent(base, *s));
        EXPECT_EQ(Crc(base), Crc(*s));
    }
    EXPECT_FALSE(Equivalent(base, other));
    // The counterpart of the loop: a changed value does reach the checksum. Without this line a
    // checksum that ignored everything would pass.
    EXPECT_NE(Crc(base), Crc(other));
}

TEST_F(RemainingKeyframed, TheVector2SampleChecksumAloneAndInAnArray) {
    KeyframedValue<Vector2>::Sample s;
    s.mTime = 0.5f;
    s.mTangentMode = eTangentKnot;
    s.mValue = Vector2(1.0f, 2.0f);
    // These two are moved away from their defaults so that a checksum which took them in would
    // come out different. The sixteen bytes below have room for the time, the mode and two floats
    // at four bytes each, and for nothing more.
    s.mRecipTimeToNextSample = 3.0f;
    s.mbInterpolateToNextKey = false;
    const uint8_t bytes[16] = {0, 0, 0, 0x3F, 2, 0, 0, 0, 0, 0, 0x80, 0x3F, 0, 0, 0, 0x40};
    const uint32_t own = ComputeCRC32(0, bytes, 16);
    EXPECT_EQ(Crc(s), own);
    DCArray<KeyframedValue<Vector2>::Sample> one;
    one.PushBack(s);
    // An array of one gives the element's own checksum plus one, so a sample and an array holding
    // just that sample do not collide. An empty array leaves the starting value as it was, here
    // 77.
    EXPECT_EQ(Crc(one), own + 1);
    DCArray<KeyframedValue<Vector2>::Sample> none;
    EXPECT_EQ(Crc(none, 77u), 77u);
}

template <class S>
Bytes WrittenSample(S& sample) {
    MemoryMetaStream writer;
    EXPECT_EQ(Meta::PerformOperation(&sample, GetMetaClassDescription<S>(), nullptr, MetaOperation_Serialize,
                                     &writer),
              eMetaOp_Succeed);
    return writer.GetBytes();
}

TEST_F(RemainingKeyframed, AHandleSampleIsItsHeaderABlockLengthAndTheHandle) {
    KeyframedValue<TableHandle>::Sample s;
    s.mTime = 1.0f;
    s.mTangentMode = eTangentStepped;
    s.mValue = mA;
    const Bytes bytes = WrittenSample(s);
    // The header takes 9 bytes: 4 for the time, 1 for the flag, written as the character '1', and
    // 4 for the mode. With the block length and the 8-byte name hash that makes 21. The length
    // counts itself, so it reads 12 and not 8. The reciprocal is not stored.
    ASSERT_EQ(bytes.size(), 9u + 4u + 8u);
    const Bytes head = golden::Join({golden::F32(1.0f), Bytes{'1'}, golden::U32(eTangentStepped),
                                     golden::U32(12), golden::U64(Symbol("a.ptable").GetCRC())});
    EXPECT_EQ(bytes, head);
    // A script enum's text is blocked in its own block too; a symbol is written bare.
    KeyframedValue<ScriptEnum>::Sample e;
    e.mValue = Enum("ab");
    // For "ab" this is the header, the outer block length, the inner block length, the text length
    // and two letters: 9 + 4 + 4 + 4 + 2 = 23 bytes.
    EXPECT_EQ(WrittenSample(e).size(), 9u + 4u + 4u + 4u + 2u);
    KeyframedValue<Symbol>::Sample bare;
    EXPECT_EQ(WrittenSample(bare).size(), 9u + 8u);
}

TEST_F(RemainingKeyframed, CopyingAndDestroyingAHandleSampleMovesOneReference) {
    // Counted after the fixture took its own reference. The sample adds one, its copy a second,
    // and leaving the block must give both back, no more and no less.
    const int32_t before = References(mA);
    {
        KeyframedValue<TableHandle>::Sample s;
        s.mValue = mA;
        EXPECT_EQ(References(mA), before + 1);
        KeyframedValue<TableHandle>::Sample copy(s);
        EXPECT_EQ(References(mA), before + 2);
    }
    EXPECT_EQ(References(mA), before);
}

TEST_F(RemainingKeyframed, TheTangentListWalksFlatFirst) {
    for (MetaClassDescription* d : {GetMetaClassDescription<KeyframedValue<ScriptEnum>::Sample>(),
                                    GetMetaClassDescription<KeyframedValue<Handle<WalkBoxes>>::Sample>(),
                                    GetMetaClassDescription<KeyframedValue<K7PositionSample>::Sample>()}) {
        MetaMemberDescription* mode = d->GetMemberDescription("mTangentMode");
        // An assertion, because the loop below starts from this pointer.
        ASSERT_NE(mode, nullptr);
        std::vector<std::string> names;
        for (MetaEnumDescription* v = mode->mValues; v; v = v->mNext)
            names.push_back(v->mName);
        EXPECT_EQ(names, (std::vector<std::string>{"eTangentFlat", "eTangentSmooth", "eTangentKnot",
                                                   "eTangentStepped", "eTangentUnknown"}));
        std::vector<std::string> members;
        for (MetaMemberDescription* m = d->mFirstMember; m; m = m->mNextMember)
            members.push_back(m->mName);
        // The reciprocal is part of the description, although the stored bytes of a handle sample
        // checked above contain none. Being listed as a member does not mean being written.
        EXPECT_EQ(members, (std::vector<std::string>{"mTime", "mbInterpolateToNextKey", "mTangentMode", "mValue",
                                                     "mRecipTimeToNextSample"}));
    }
}

// ---------------------------------------------------------------------------
// Sample arrays

using HandleSamples = DCArray<KeyframedValue<TableHandle>::Sample>;

KeyframedValue<TableHandle>::Sample HandleSample(const TableHandle& h, float time) {
    KeyframedValue<TableHandle>::Sample s;
    s.mTime = time;
    s.mValue = h;
    return s;
}

TEST_F(RemainingKeyframed, AppendingDoublesTheCapacityFromFour) {
    HandleSamples samples;
    // Each pair is a number of samples and the capacity expected once they are in. The first
    // append makes room for 4, the fifth doubles that to 8 and the ninth to 16; filling the last
    // free slot does not grow the array yet.
    const std::vector<std::pair<int32_t, int32_t>> growth = {{1, 4}, {4, 4}, {5, 8}, {8, 8}, {9, 16}};
    int32_t appended = 0;
    for (const auto& [count, capacity] : growth) {
        // The counter runs on from one pair to the next, so each round appends just the
        // difference: 1, 3, 1, 3 and 1.
        while (appended < count) {
            ASSERT_NE(samples.AddDefault(), nullptr);
            ++appended;
        }
        EXPECT_EQ(samples.GetSize(), count);
        EXPECT_EQ(samples.GetCapacity(), capacity) << count;
    }
}

TEST_F(RemainingKeyframed, ResizingByNothingByMinusTheCapacityAndBelowTheSize) {
    // Counted before the array holds anything, so the later checks show what the array itself
    // keeps.
    const int32_t a = References(mA), b = References(mB), c = References(mC);
    HandleSamples samples;
    for (const TableHandle* h : {&mA, &mB, &mC})
        samples.PushBack(HandleSample(*h, 0.0f));
    const int32_t capacity = samples.GetCapacity();
    // The argument is a change in capacity, not a new size. Zero leaves everything alone. With
    // three samples in four slots, 1 - 4 = -3 then leaves a single slot, which keeps A and has to
    // let go of B and C.
    EXPECT_TRUE(samples.Resize(0));
    EXPECT_EQ(samples.GetSize(), 3);
    EXPECT_EQ(samples.GetCapacity(), capacity);
    // Below the size: the first sample stays, the two dropped are released once.
    EXPECT_TRUE(samples.Resize(1 - capacity));
    EXPECT_EQ(samples.GetSize(), 1);
    EXPECT_EQ(References(mA), a + 1);
    EXPECT_EQ(References(mB), b);
    EXPECT_EQ(References(mC), c);
    // Taking away the whole capacity empties the array and releases its last sample, so A returns
    // to its starting count.
    EXPECT_TRUE(samples.Resize(-samples.GetCapacity()));
    EXPECT_EQ(samples.GetSize(), 0);
    EXPECT_EQ(samples.GetCapacity(), 0);
    EXPECT_EQ(References(mA), a);
}

TEST_F(RemainingKeyframed, InsertingAtTheEndAndAtTheStart) {
    HandleSamples samples;
    for (const TableHandle* h : {&mA, &mB, &mC})
        samples.PushBack(HandleSample(*h, 1.0f));
    // An index equal to the size appends, and a null value pointer asks for a default sample. That
    // is why the new one has an empty handle and the reciprocal 1.
    samples.AddElement(3, nullptr, nullptr, nullptr);
    ASSERT_EQ(samples.GetSize(), 4);
    EXPECT_TRUE(samples[3].mValue.IsEmpty());
    EXPECT_EQ(samples[3].mRecipTimeToNextSample, 1.0f);
    const auto first = HandleSample(mC, 0.25f);
    // Inserting at 0 moves the others up by one: A to 1, B to 2, C to 3 and the empty sample to 4.
    // The four slots were full, so this insertion also has to grow the array.
    samples.AddElement(0, nullptr, &first, nullptr);
    ASSERT_EQ(samples.GetSize(), 5);
    EXPECT_EQ(samples[0].mValue, mC);
    EXPECT_EQ(samples[0].mTime, 0.25f);
    EXPECT_EQ(samples[1].mValue, mA);
    EXPECT_EQ(samples[3].mValue, mC);
    // After the insertion index 2 holds B. Its count must fall by exactly one, although the
    // samples behind it are moved down over the gap.
    const int32_t b = References(mB);
    samples.RemoveElement(2);
    EXPECT_EQ(References(mB), b - 1);
    // Without a value the element is reset to a default sample, so the C it held is dropped.
    samples.SetElement(0, nullptr, nullptr, nullptr);
    EXPECT_TRUE(samples[0].mValue.IsEmpty());
}

TEST_F(RemainingKeyframed, AssignmentKeepsALargerCapacityAndReplacesASmallerOne) {
    HandleSamples source;
    for (int32_t i = 0; i < 3; ++i)
        source.PushBack(HandleSample(mA, float(i)));
    // Three samples sit in four slots, and adding 8 - 4 = 4 makes the capacity 8. Size and
    // capacity now differ, which lets the checks below tell which of the two an assignment
    // follows.
    ASSERT_TRUE(source.Resize(8 - source.GetCapacity()));
    struct Case {
        int32_t capacity;
        int32_t expected;
    };
    // A target with 16 slots keeps them. One with 4 is given the source's 8, although 4 would have
    // been enough for three samples.
    for (const Case& c : {Case{16, 16}, Case{4, 8}}) {
        HandleSamples target;
        ASSERT_TRUE(target.Resize(c.capacity));
        // An old sample is put in first, so the assignment has to replace contents and not just
        // fill an empty array.
        target.PushBack(HandleSample(mB, 9.0f));
        target = source;
        EXPECT_EQ(target.GetSize(), 3) << c.capacity;
        EXPECT_EQ(target.GetCapacity(), c.expected) << c.capacity;
        EXPECT_EQ(target[2].mValue, mA);
    }
    // The copy constructor takes over the capacity of 8 as well; it does not trim to the three
    // samples.
    const HandleSamples copy(source);
    EXPECT_EQ(copy.GetSize(), 3);
    EXPECT_EQ(copy.GetCapacity(), 8);
}

TEST_F(RemainingKeyframed, SoundEventNameSamplesKeepTheirKind) {
    // The array goes from [door] to [default, door], then to [default, door, door], and removing
    // index 0 leaves [door, door]. Insertion, default construction, removal and assignment are
    // thus all made to handle the kind.
    DCArray<KeyframedValue<SoundEventName<1>>::Sample> names, other;
    KeyframedValue<SoundEventName<1>>::Sample s;
    s.mValue = EventName<1>("door");
    names.PushBack(s);
    names.AddElement(0, nullptr, nullptr, nullptr);
    names.AddElement(1, nullptr, &s, nullptr);
    names.RemoveElement(0);
    other = names;
    for (auto* array : {&names, &other})
        for (int32_t i = 0; i < array->GetSize(); ++i)
            EXPECT_EQ((*array)[i].mValue.GetKind(), 1) << i;
    EXPECT_EQ(other[1].mValue.mEventGuid, Symbol("door"));
}

// Three stored script-enum samples, the second cut short when `cut`.
Bytes StoredEnumSamples(bool cut) {
    using namespace golden;
    // The bytes begin with the number of samples. It stays 3 in the cut form, so the reader is
    // promised more than it gets.
    Bytes bytes = U32(3);
    for (int32_t i = 0; i < 3; ++i) {
        const Bytes text = Text(i == 0 ? "a" : i == 1 ? "bb" : "c");
        // Each length counts its own four bytes. For "a" the text takes 4 + 1 = 5, the inner block
        // 9 and the outer one 13.
        const uint32_t inner = uint32_t(4 + text.size());
        const Bytes one = Join({F32(float(i)), Bytes{'1'}, U32(eTangentKnot), U32(4 + inner), U32(inner), text});
        bytes.insert(bytes.end(), one.begin(), one.end());
        // Dropping three bytes takes both letters of "bb" and one byte of its length. The loop
        // ends there, so the third sample is missing altogether.
        if (cut && i == 1) {
            bytes.resize(bytes.size() - 3);
            break;
        }
    }
    return bytes;
}

TEST_F(RemainingKeyframed, ReadingAppendsAfterTheSamplesHeldAndStopsAtAFailure) {
    using Samples = DCArray<KeyframedValue<ScriptEnum>::Sample>;
    struct Case {
        bool cut;
        int32_t size;
        int32_t capacity;
    };
    // Two samples are held in four slots before the read. The stored count of 3 is added to the
    // capacity without regard to the two free slots, giving 7 in both cases. The full read ends
    // with 2 + 3 = 5 samples. The cut one ends with 4, because the sample on which it failed stays
    // in the array.
    for (const Case& c : {Case{false, 5, 7}, Case{true, 4, 7}}) {
        Samples samples;
        ASSERT_TRUE(samples.Resize(4));
        for (int32_t i = 0; i < 2; ++i) {
            KeyframedValue<ScriptEnum>::Sample s;
            s.mValue = Enum("held");
            samples.PushBack(s);
        }
        MemoryMetaStream reader(StoredEnumSamples(c.cut));
        const int32_t result = Meta::PerformOperation(&samples, GetMetaClassDescription<Samples>(), nullptr,
                                                      MetaOperation_Serialize, &reader);
        EXPECT_EQ(result == eMetaOp_Succeed, !c.cut);
        EXPECT_EQ(samples.GetSize(), c.size) << c.cut;
        EXPECT_EQ(samples.GetCapacity(), c.capacity) << c.cut;
        EXPECT_EQ(samples[2].mValue.mCurValue, "a");
        EXPECT_EQ(samples[2].mRecipTimeToNextSample, 1.0f);
        // Index 4 exists after the full read alone; the cut one stops at index 3.
        if (!c.cut) {
            EXPECT_EQ(samples[4].mValue.mCurValue, "c");
        }
    }
    // Into an array without storage: a failure on the second of three leaves two.
    Samples fresh;
    MemoryMetaStream reader(StoredEnumSamples(true));
    EXPECT_NE(Meta::PerformOperation(&fresh, GetMetaClassDescription<Samples>(), nullptr, MetaOperation_Serialize,
                                     &reader),
              eMetaOp_Succeed);
    // The unfinished sample is counted here as well: one good and one broken. Reading reserves
    // exactly the 3 slots announced and does not round up to 4 as appending does.
    EXPECT_EQ(fresh.GetSize(), 2);
    EXPECT_EQ(fresh.GetCapacity(), 3);
}

// ---------------------------------------------------------------------------
// Keyframed value objects

TEST_F(RemainingKeyframed, BoundsAndTheTimesOfAnEmptyValue) {
    KeyframedValue<SoundEventName<2>> names;
    EXPECT_EQ(names.mMinVal.GetKind(), 2);
    EXPECT_EQ(names.mMaxVal.GetKind(), 2);
    KeyframedValue<ScriptEnum> enums;
    EXPECT_TRUE(enums.mMinVal.mCurValue.empty());
    KeyframedValue<AnimOrChore> pairs;
    EXPECT_TRUE(pairs.mMaxVal.IsEmpty());
    KeyframedValue<K7PositionSample> positions;
    EXPECT_EQ(positions.mMinVal.mpData, nullptr);
    // The four types have no common type of their own for the list, so each pointer is first cast
    // to the shared base.
    for (AnimationValueInterfaceBase* v : {static_cast<AnimationValueInterfaceBase*>(&names),
                                           static_cast<AnimationValueInterfaceBase*>(&enums),
                                           static_cast<AnimationValueInterfaceBase*>(&pairs),
                                           static_cast<AnimationValueInterfaceBase*>(&positions)}) {
        // An empty value starts later than it ends, so a length computed as end minus start is
        // negative. Code that needs a real span has to ask IsEmpty first.
        EXPECT_EQ(v->GetStartTime(), 1000000.0f);
        EXPECT_EQ(v->GetEndTime(), 0.0f);
        EXPECT_TRUE(v->IsEmpty());
        EXPECT_TRUE(v->IsStatic());
    }
    EXPECT_EQ(enums.GetTypeCode(), 0);
    EXPECT_FALSE(enums.TestFlags(0xFFFFFFFFu));
}

TEST_F(RemainingKeyframed, AClonesReferencesAndItsOwnWeakSlot) {
    // A appears in two keys and B in one, and C is used for the two bounds and in no key. Each
    // count further down therefore points to one part of the clone.
    auto track = Keys<TableHandle>({{0.0f, eTangentKnot, mA}, {1.0f, eTangentKnot, mB}, {2.0f, eTangentKnot, mA}});
    track.mMinVal = mC;
    track.mMaxVal = mC;
    track.SetType(19);
    track.mFlags |= eAnimValue_Additive;
    ASSERT_TRUE(track.mSamples.Resize(8 - track.mSamples.GetCapacity()));
    // Taken when the track is complete, so the differences below are the clone's alone: two for A,
    // one for B and two for C.
    const int32_t a = References(mA), b = References(mB), c = References(mC);
    // Made before the clone on purpose. Were the weak slot copied along with the other members,
    // deleting the clone would also clear this pointer, which is checked near the end.
    WeakPtr<KeyframedValue<TableHandle>> toSource(&track);
    // Clone returns a base pointer, and the cast goes down through AnimatedValueInterface, one of
    // the two bases the class description lists.
    auto* clone = static_cast<KeyframedValue<TableHandle>*>(
        static_cast<AnimatedValueInterface<TableHandle>*>(track.Clone()));
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(References(mA), a + 2);
    EXPECT_EQ(References(mB), b + 1);
    EXPECT_EQ(References(mC), c + 2);
    EXPECT_EQ(clone->mName, track.mName);
    EXPECT_EQ(clone->mFlags, track.mFlags);
    EXPECT_EQ(clone->mSamples.GetSize(), 3);
    EXPECT_EQ(clone->mSamples.GetCapacity(), 8);
    WeakPtr<KeyframedValue<TableHandle>> toClone(clone);
    EXPECT_EQ(toClone.Get(), clone);
    // Changing the clone must not show in the source, so the two cannot share sample storage.
    clone->mSamples[0].mValue = mC;
    EXPECT_EQ(track.mSamples[0].mValue, mA);
    // The caller owns the clone. Its deletion must clear the weak pointer to it and return every
    // count to its earlier value, the handle just exchanged included.
    delete clone;
    EXPECT_EQ(toClone.Get(), nullptr);
    EXPECT_EQ(toSource.Get(), &track);
    EXPECT_EQ(References(mA), a);
    EXPECT_EQ(References(mB), b);
    EXPECT_EQ(References(mC), c);
}

// With no memory to be had a clone is null, and nothing was copied: the
// source's handles keep the references they had.
TEST_F(RemainingKeyframed, ACloneWithoutMemoryIsNullAndTakesNothing) {
    auto track = Keys<TableHandle>({{0.0f, eTangentKnot, mA}, {1.0f, eTangentKnot, mB}});
    KeyframedValue<float> plain;
    const int32_t a = References(mA), b = References(mB);
    // The earlier setting is kept and put back straight after the two calls. The checks must run
    // with memory available again, since gtest allocates when it records a failure.
    const bool refused = memory_hooks::SetThreadRefusesAllocations(true);
    AnimationValueInterfaceBase* clones[] = {track.Clone(), plain.Clone()};
    memory_hooks::SetThreadRefusesAllocations(refused);
    for (AnimationValueInterfaceBase* clone : clones) {
        EXPECT_EQ(clone, nullptr);
        // Deleting null does nothing. The call is there so that a clone made against expectation
        // is not leaked.
        delete clone;
    }
    EXPECT_EQ(References(mA), a);
    EXPECT_EQ(References(mB), b);
    // The same track can be cloned once memory is available, so the null above came from the
    // refusal and not from the track.
    AnimationValueInterfaceBase* granted = track.Clone();
    EXPECT_NE(granted, nullptr) << "with memory again the clone is made";
    delete granted;
}

template <class T>
void ExpectFiveMembersAndOneOperation(const char* name) {
    MetaClassDescription* d = GetMetaClassDescription<KeyframedValue<T>>();
    EXPECT_EQ(d->GetCleanTypeName(), name);
    std::vector<std::string> members;
    for (MetaMemberDescription* m = d->mFirstMember; m; m = m->mNextMember)
        members.push_back(m->mName);
    // The first name contains the letter T as it stands, whatever the value type is. The actual
    // type is told by the member's type, checked below.
    EXPECT_EQ(members, (std::vector<std::string>{"Baseclass_AnimatedValueInterface<T>",
                                                 "Baseclass_KeyframedValueInterface", "mMinVal", "mMaxVal",
                                                 "mSamples"}))
        << name;
    EXPECT_EQ(d->mFirstMember->mFlags & 0x10u, 0x10u);
    EXPECT_EQ(d->mFirstMember->mMemberType, GetMetaClassDescription<AnimatedValueInterface<T>>());
    int32_t operations = 0;
    for (const MetaOperationDescription* r = d->mFirstOperation.load(); r; r = r->mNext)
        ++operations;
    // Exactly one operation is installed, and the lookup that follows shows that it is the one for
    // serializing.
    EXPECT_EQ(operations, 1) << name;
    EXPECT_NE(d->FindOperation(MetaOperation_Serialize), nullptr);
}

TEST_F(RemainingKeyframed, TheDescriptionsHaveFiveMembersAndOneOperation) {
    ExpectFiveMembersAndOneOperation<ScriptEnum>("KeyframedValue<ScriptEnum>");
    ExpectFiveMembersAndOneOperation<SoundEventName<0>>("KeyframedValue<SoundEventName<0> >");
    ExpectFiveMembersAndOneOperation<SoundEventName<1>>("KeyframedValue<SoundEventName<1> >");
    ExpectFiveMembersAndOneOperation<SoundEventName<2>>("KeyframedValue<SoundEventName<2> >");
    // K7PositionSample is a short name for a longer template type, and the description carries the
    // long one.
    ExpectFiveMembersAndOneOperation<K7PositionSample>(
        "KeyframedValue<K7VertexBufferSample<K7PositionSampleData,K7HeapAllocator> >");
    ExpectFiveMembersAndOneOperation<TableHandle>("KeyframedValue<Handle<PhonemeTable> >");
    ExpectFiveMembersAndOneOperation<Handle<WalkBoxes>>("KeyframedValue<Handle<WalkBoxes> >");
    ExpectFiveMembersAndOneOperation<AnimOrChore>("KeyframedValue<AnimOrChore>");
    ExpectFiveMembersAndOneOperation<PhonemeKey>("KeyframedValue<PhonemeKey>");
}

template <class V>
Bytes WrittenValue(V& value) {
    Ptr<DataStream> out = MakeMemoryStream({});
    MetaStream stream;
    bool compress = false;
    EXPECT_TRUE(stream.Attach(out, MetaStream::eMode_Write, &compress));
    EXPECT_EQ(Meta::PerformOperation(&value, GetMetaClassDescription<V>(), nullptr, MetaOperation_Serialize,
                                     &stream),
              eMetaOp_Succeed);
    // The stream is closed before the bytes are taken from the memory stream underneath.
    stream.Close();
    return ReadAll(out);
}

TEST_F(RemainingKeyframed, TheFastAndTheGenericReaderAgreeButForUnknownModes) {
    using Track = KeyframedValue<ScriptEnum>;
    // The third key does not interpolate and the other three do. The last two lie just 0.00005
    // apart. These choices lead to the special cases in the mode and reciprocal checks at the end.
    Track value = Keys<ScriptEnum>({{0.0f, eTangentUnknown, Enum("a")},
                                    {0.5f, eTangentSmooth, Enum("b")},
                                    {2.0f, eTangentUnknown, Enum("c"), false},
                                    {2.00005f, eTangentFlat, Enum("d")}});
    value.mName = Symbol("door state");
    value.mMinVal = Enum("a");
    // The whole file (its version records match): the direct reader.
    Track fast;
    {
        MetaStream stream;
        ASSERT_TRUE(AttachReader(stream, WrittenValue(value)));
        ASSERT_EQ(Meta::PerformOperation(&fast, GetMetaClassDescription<Track>(), nullptr,
                                         MetaOperation_Serialize, &stream),
                  eMetaOp_Succeed);
    }
    // Through the text stream: member by member.
    Track generic;
    {
        // The same value goes out as text and comes back in. The writer must be closed before its
        // output is read.
        Ptr<DataStream> text = MakeMemoryStream({});
        MetaStream_JSON writer;
        bool compress = false;
        ASSERT_TRUE(writer.Attach(text, MetaStream::eMode_Write, &compress));
        ASSERT_EQ(Meta::PerformOperation(&value, GetMetaClassDescription<Track>(), nullptr,
                                         MetaOperation_Serialize, &writer),
                  eMetaOp_Succeed);
        writer.Close();
        MetaStream_JSON reader;
        ASSERT_TRUE(reader.Attach(MakeMemoryStream(ReadAll(text)), MetaStream::eMode_Read, &compress));
        ASSERT_EQ(Meta::PerformOperation(&generic, GetMetaClassDescription<Track>(), nullptr,
                                         MetaOperation_Serialize, &reader),
                  eMetaOp_Succeed);
    }
    for (Track* read : {&fast, &generic}) {
        EXPECT_EQ(read->mName, Symbol("door state"));
        EXPECT_EQ(read->mMinVal.mCurValue, "a");
        ASSERT_EQ(read->GetNumKeys(), 4);
        // One divided by the gap to the next key: 1 / 0.5 = 2 and 1 / 1.5 = 0.667. The gap of
        // 0.00005 is treated as none and gives 0 instead of 20000, and the last key, with no next
        // one, gets 1. Both readers must arrive at these.
        const float recips[4] = {2.0f, 0.6666667f, 0.0f, 1.0f};
        for (int32_t i = 0; i < 4; ++i) {
            EXPECT_FLOAT_EQ(read->mSamples[i].mRecipTimeToNextSample, recips[i]) << i;
            EXPECT_EQ(read->mSamples[i].mValue.mCurValue, std::string(1, char('a' + i)));
        }
        EXPECT_EQ(read->mSamples[1].mTangentMode, eTangentSmooth);
        EXPECT_EQ(read->mSamples[3].mTangentMode, eTangentFlat);
    }
    // The direct reader leaves an unknown mode as stored. The other path resolves it from the
    // flag: "a" interpolates and becomes a knot, "c" does not and becomes stepped. Modes that were
    // known are the same on both paths.
    EXPECT_EQ(fast.mSamples[0].mTangentMode, eTangentUnknown);
    EXPECT_EQ(fast.mSamples[2].mTangentMode, eTangentUnknown);
    EXPECT_EQ(generic.mSamples[0].mTangentMode, eTangentKnot);
    EXPECT_EQ(generic.mSamples[2].mTangentMode, eTangentStepped);
}

// ---------------------------------------------------------------------------
// Evaluation

TEST_F(RemainingKeyframed, EnumsAndPairsSwitchAtTheUnclampedMiddle) {
    struct Case {
        int32_t mode;
        float time;
        const char* expected;
    };
    // The middle itself belongs to the later key: 0.4999 still gives "a" and 0.5 gives "b". Lines
    // and curves switch alike, while a stepped key holds its value at 0.75.
    const Case cases[] = {
        {eTangentKnot, 0.25f, "a"},   {eTangentKnot, 0.4999f, "a"},  {eTangentKnot, 0.5f, "b"},
        {eTangentKnot, 0.75f, "b"},   {eTangentSmooth, 0.4999f, "a"}, {eTangentSmooth, 0.5f, "b"},
        {eTangentFlat, 0.25f, "a"},   {eTangentFlat, 0.75f, "b"},    {eTangentStepped, 0.75f, "a"},
    };
    for (const Case& c : cases) {
        auto enums = Keys<ScriptEnum>({{0.0f, c.mode, Enum("a")}, {1.0f, c.mode, Enum("b")}});
        EXPECT_EQ(At<ScriptEnum>(enums, c.time).mValue.mCurValue, c.expected) << c.mode << " " << c.time;
        AnimOrChore a, b;
        a.SetChore(Handle<Chore>(Symbol("a.chore")));
        b.SetChore(Handle<Chore>(Symbol("b.chore")));
        auto pairs = Keys<AnimOrChore>({{0.0f, c.mode, a}, {1.0f, c.mode, b}});
        // The chore names are built from the same letters, so one table serves both types.
        EXPECT_EQ(At<AnimOrChore>(pairs, c.time).mValue.mhChore.GetObjectName(),
                  Symbol(std::string(c.expected) + ".chore"))
            << c.mode << " " << c.time;
    }
    // Past the end of a curve the unclamped parameter still switches.
    auto fast = Keys<ScriptEnum>({{0.0f, eTangentSmooth, Enum("a")}, {1.0f, eTangentSmooth, Enum("b")}});
    // Set by hand after the keys are made, in place of the 1 that fits their distance. At 0.9 the
    // parameter is now 0.9 * 0.4 = 0.36, below the middle, so "a" is still given; with the fitting
    // reciprocal it would be 0.9 and give "b".
    fast.mSamples[0].mRecipTimeToNextSample = 0.4f;
    EXPECT_EQ(At<ScriptEnum>(fast, 0.9f).mValue.mCurValue, "a");
}

TEST_F(RemainingKeyframed, SoundEventNamesSwitchOnLinesAndTakeTheFirstControlNameOnCurves) {
    using Name = SoundEventName<2>;
    struct Case {
        int32_t lo, hi;
        float time;
        const char* expected;
    };
    // Keys z, a, b at -1, 0, 1; the segment a..b.
    const Case cases[] = {
        {eTangentKnot, eTangentKnot, 0.25f, "a"},   {eTangentKnot, eTangentKnot, 0.5f, "b"},
        {eTangentSmooth, eTangentKnot, 0.75f, "z"}, {eTangentFlat, eTangentSmooth, 0.25f, "b"},
        {eTangentKnot, eTangentFlat, 0.75f, "a"},
    };
    for (const Case& c : cases) {
        auto names = Keys<Name>({{-1.0f, eTangentKnot, EventName<2>("z")},
                                 {0.0f, c.lo, EventName<2>("a")},
                                 {1.0f, c.hi, EventName<2>("b")}});
        const AnimatedValueResult<Name> r = At<Name>(names, c.time);
        EXPECT_EQ(r.mValue.mEventGuid, Symbol(c.expected)) << c.lo << " " << c.hi << " " << c.time;
        // The display name must come from the same key as the guid.
        EXPECT_EQ(r.mValue.mEventDisplayName, Symbol(std::string(c.expected) + " shown"));
        EXPECT_EQ(r.mValue.GetKind(), 2);
    }
}

TEST_F(RemainingKeyframed, HandleKeysGiveTheLaterKeyAndCurvesTheirLastControlKey) {
    struct Case {
        int32_t lo, hi;
        float time;
        const TableHandle* expected;
    };
    // Keys A, B, C at 0, 1, 2; the segment A..B.
    const Case cases[] = {
        {eTangentKnot, eTangentKnot, 0.0f, &mB},    {eTangentKnot, eTangentKnot, 0.9f, &mB},
        {eTangentKnot, eTangentStepped, 0.5f, &mB}, {eTangentStepped, eTangentKnot, 0.5f, &mA},
        {eTangentSmooth, eTangentFlat, 0.5f, &mA},  {eTangentSmooth, eTangentSmooth, 0.5f, &mC},
        {eTangentFlat, eTangentKnot, 0.5f, &mB},
    };
    for (const Case& c : cases) {
        auto track = Keys<TableHandle>({{0.0f, c.lo, mA}, {1.0f, c.hi, mB}, {2.0f, eTangentKnot, mC}});
        EXPECT_EQ(At<TableHandle>(track, c.time).mValue, *c.expected) << c.lo << " " << c.hi << " " << c.time;
    }
    // Before the first key: the first key.
    auto two = Keys<TableHandle>({{1.0f, eTangentKnot, mA}, {2.0f, eTangentKnot, mB}});
    // At 0.5 no segment has begun and the first key is given. At exactly 1.0 the segment from A to
    // B has started, and its answer is the later key.
    EXPECT_EQ(At<TableHandle>(two, 0.5f).mValue, mA);
    EXPECT_EQ(At<TableHandle>(two, 1.0f).mValue, mB);
}

TEST_F(RemainingKeyframed, PhonemeKeysHoldTheEarlierKeyAndCurvesGiveTheDefault) {
    struct Case {
        int32_t lo, hi;
        bool isDefault;
    };
    // A curve at either end is enough to yield the default key; the last case has just its later
    // key flat.
    for (const Case& c : {Case{eTangentKnot, eTangentKnot, false}, Case{eTangentStepped, eTangentKnot, false},
                          Case{eTangentSmooth, eTangentSmooth, true}, Case{eTangentKnot, eTangentFlat, true}}) {
        auto track = Keys<PhonemeKey>({{0.0f, c.lo, Phoneme("AA", 0.5f)}, {1.0f, c.hi, Phoneme("EE", 0.25f)}});
        // At 0.75 the later key is nearer, so getting "AA" shows that the earlier one is held to
        // the end of the segment and not switched at the middle.
        const PhonemeKey got = At<PhonemeKey>(track, 0.75f).mValue;
        EXPECT_EQ(got.mPhoneme, c.isDefault ? PhonemeKey().mPhoneme : Symbol("AA")) << c.lo << " " << c.hi;
        EXPECT_EQ(got.mHoldTime, c.isDefault ? PhonemeKey().mHoldTime : 0.5f);
    }
}

TEST_F(RemainingKeyframed, PositionSamplesBlendOnLinesAndCurvesShareNothingWithTheirFirstControlSample) {
    auto lines = Keys<K7PositionSample>({{0.0f, eTangentKnot, Positions({0.0f, 2.0f})},
                                         {1.0f, eTangentKnot, Positions({10.0f, 4.0f})}});
    const AnimatedValueResult<K7PositionSample> mid = At<K7PositionSample>(lines, 0.25f);
    ASSERT_EQ(mid.mValue.GetNumVerts(), 2);
    // A quarter of the way, the first vertex is 0 + 0.25 * 10 = 2.5 and the second 2 + 0.25 * 2 =
    // 2.5. The key itself must still read 0 afterwards, so the blend may not work in the key's own
    // data.
    EXPECT_FLOAT_EQ(mid.mValue.mpData->GetSample(0)[0], 2.5f);
    EXPECT_FLOAT_EQ(mid.mValue.mpData->GetSample(1)[0], 2.5f);
    EXPECT_EQ(lines.mSamples[0].mValue.mpData->GetSample(0)[0], 0.0f);
    // Smooth after a key Z: the curve is Z's array, made private.
    auto curve = Keys<K7PositionSample>({{-1.0f, eTangentKnot, Positions({7.0f})},
                                         {0.0f, eTangentSmooth, Positions({0.0f})},
                                         {1.0f, eTangentSmooth, Positions({10.0f})}});
    const AnimatedValueResult<K7PositionSample> p0 = At<K7PositionSample>(curve, 0.5f);
    ASSERT_EQ(p0.mValue.GetNumVerts(), 1);
    // Neither end of the segment nor a mixture of 0 and 10 by halves gives 7, so the value can be
    // traced to Z. The pointer check then shows that writing to the result leaves the key alone.
    EXPECT_EQ(p0.mValue.mpData->GetSample(0)[0], 7.0f);
    EXPECT_NE(p0.mValue.mpData.get(), curve.mSamples[0].mValue.mpData.get());
}

TEST_F(RemainingKeyframed, EmptyValuesAndTheirDerivatives) {
    KeyframedValue<ScriptEnum> enums;
    AnimatedValueResult<ScriptEnum> e;
    // The result starts with leftovers, so a computation that simply returned without writing
    // would be noticed.
    e.mValue = Enum("old");
    e.mContribution = 5.0f;
    const float one = 1.0f;
    enums.ComputeValue(&e, nullptr, 0.5f, &one);
    EXPECT_TRUE(e.mValue.mCurValue.empty());
    EXPECT_EQ(e.mContribution, 0.0f);
    KeyframedValue<TableHandle> handles;
    // With this flag the empty value has to clear the additive field, which is filled with A
    // beforehand for the same reason.
    handles.mFlags |= eAnimValue_Additive;
    AnimatedValueResult<TableHandle> h;
    h.mAdditiveValue = mA;
    handles.ComputeValue(&h, nullptr, 0.5f, &one);
    EXPECT_TRUE(h.mAdditiveValue.IsEmpty());
    // Derivatives: the earlier key on a line, the zero after the last key and
    // on held segments (contribution 0 there).
    auto track = Keys<TableHandle>({{0.0f, eTangentKnot, mA}, {1.0f, eTangentKnot, mB}, {2.0f, eTangentStepped, mC},
                                    {3.0f, eTangentKnot, mA}});
    // The last argument asks for the derivative. On this line the plain value would be B, as
    // tested above, whereas the derivative names A and keeps its full contribution.
    AnimatedValueResult<TableHandle> d = At<TableHandle>(track, 0.5f, 1.0f, true);
    EXPECT_EQ(d.mValue, mA);
    EXPECT_EQ(d.mContribution, 1.0f);
    // The segment from 2 to 3 starts with a stepped key, so nothing changes along it.
    d = At<TableHandle>(track, 2.5f, 1.0f, true);
    EXPECT_TRUE(d.mValue.IsEmpty());
    EXPECT_EQ(d.mContribution, 0.0f);
    EXPECT_TRUE(At<TableHandle>(track, 9.0f, 1.0f, true).mValue.IsEmpty());
    auto enumTrack = Keys<ScriptEnum>({{0.0f, eTangentKnot, Enum("a")}, {1.0f, eTangentSmooth, Enum("b")}});
    EXPECT_EQ(At<ScriptEnum>(enumTrack, 0.5f, 1.0f, true).mValue.mCurValue, "a");
    // A pair's line changes by nothing (the empty pair), its curve names the
    // earlier key; a name's line and curve name the earlier key and the
    // first control name.
    AnimOrChore a, b;
    a.SetChore(Handle<Chore>(Symbol("a.chore")));
    b.SetChore(Handle<Chore>(Symbol("b.chore")));
    // The segment from 0 to 1 is a line between two knots. The one from 1 to 2 ends in a smooth
    // key, which makes it a curve with b as its earlier key.
    auto pairs = Keys<AnimOrChore>({{0.0f, eTangentKnot, a}, {1.0f, eTangentKnot, b}, {2.0f, eTangentSmooth, a}});
    EXPECT_TRUE(At<AnimOrChore>(pairs, 0.5f, 1.0f, true).mValue.IsEmpty());
    EXPECT_EQ(At<AnimOrChore>(pairs, 1.5f, 1.0f, true).mValue.mhChore.GetObjectName(), Symbol("b.chore"));
    auto names = Keys<SoundEventName<1>>({{0.0f, eTangentKnot, EventName<1>("x")}, {1.0f, eTangentKnot, EventName<1>("y")}});
    const AnimatedValueResult<SoundEventName<1>> n = At<SoundEventName<1>>(names, 0.75f, 1.0f, true);
    // At 0.75 the plain value would already have switched to "y", so "x" shows that the derivative
    // does not follow the switch at the middle.
    EXPECT_EQ(n.mValue.mEventGuid, Symbol("x"));
    EXPECT_EQ(n.mValue.GetKind(), 1);
    auto phonemes = Keys<PhonemeKey>({{0.0f, eTangentKnot, Phoneme("AA", 1.0f)}, {1.0f, eTangentKnot, Phoneme("EE", 1.0f)}});
    // A phoneme line has neither of its keys as derivative, but the name of a default key.
    EXPECT_EQ(At<PhonemeKey>(phonemes, 0.5f, 1.0f, true).mValue.mPhoneme, PhonemeKey().mPhoneme);
}


TEST_F(RemainingKeyframed, RecomputingResolvesUnknownModesByTypeAndTheGapsToTheNextKey) {
    using ChoreHandle = Handle<Chore>;
    KeyframedValue<String> texts;
    KeyframedValue<ChoreHandle> chores;
    // Both values get the same keys. An unknown mode becomes stepped for text whatever the flag
    // says, while for chore handles the flag decides between knot and stepped. The smooth mode in
    // the last row was known and must be kept. The gap of 0.00005 gives 0, the gap of 2 gives 0.5,
    // and the last key gets 1.
    const struct {
        float mTime;
        bool mInterpolate;
        int32_t mMode;
        float mRecip;            // expected
        int32_t mTextMode;       // expected for the text value
        int32_t mChoreMode;      // expected for the chore value
    } keys[] = {
        {0.0f, true, eTangentUnknown, 0.0f, eTangentStepped, eTangentKnot},  // 0.00005 to the next
        {0.00005f, false, eTangentUnknown, 0.5f, eTangentStepped, eTangentStepped},
        {2.00005f, true, eTangentSmooth, 1.0f, eTangentSmooth, eTangentSmooth},
    };
    for (const auto& k : keys) {
        KeyframedValue<String>::Sample text;
        text.mTime = k.mTime;
        text.mbInterpolateToNextKey = k.mInterpolate;
        text.mTangentMode = k.mMode;
        texts.mSamples.PushBack(text);
        KeyframedValue<ChoreHandle>::Sample chore;
        chore.mTime = k.mTime;
        chore.mbInterpolateToNextKey = k.mInterpolate;
        chore.mTangentMode = k.mMode;
        chores.mSamples.PushBack(chore);
    }
    texts.RecomputeKeys();
    chores.RecomputeKeys();
    for (int32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_FLOAT_EQ(texts.mSamples[i].mRecipTimeToNextSample, keys[i].mRecip);
        EXPECT_FLOAT_EQ(chores.mSamples[i].mRecipTimeToNextSample, keys[i].mRecip);
        EXPECT_EQ(texts.mSamples[i].mTangentMode, keys[i].mTextMode);
        EXPECT_EQ(chores.mSamples[i].mTangentMode, keys[i].mChoreMode);
    }

    // One key alone reaches its next at 1.0; no keys stay none.
    KeyframedValue<ChoreHandle> single;
    single.mSamples.PushBack(KeyframedValue<ChoreHandle>::Sample());
    // A new sample already has the reciprocal 1, so it is first set to 7; otherwise the check
    // could not tell a recomputed value from an untouched one.
    single.mSamples[0].mRecipTimeToNextSample = 7.0f;
    single.RecomputeKeys();
    EXPECT_FLOAT_EQ(single.mSamples[0].mRecipTimeToNextSample, 1.0f);
    KeyframedValue<ChoreHandle> none;
    none.RecomputeKeys();
    EXPECT_EQ(none.mSamples.GetSize(), 0);
}

TEST_F(RemainingKeyframed, GrowingAFullArrayOfChoreSamplesKeepsEveryReference) {
    using ChoreHandle = Handle<Chore>;
    const ChoreHandle first(Symbol("first.chore")), second(Symbol("second.chore"));
    KeyframedValue<ChoreHandle> chores;
    // Four samples fill the first allocation, and the two chores alternate, so each is referenced
    // twice and a sample moved to the wrong slot would show.
    for (int32_t i = 0; i < 4; ++i) {
        KeyframedValue<ChoreHandle>::Sample s;
        s.mValue = i % 2 ? second : first;
        chores.mSamples.PushBack(s);
    }
    // The test needs a full array, so that every slot holds a live handle when the storage is
    // replaced.
    ASSERT_EQ(chores.mSamples.GetSize(), chores.mSamples.GetCapacity());
    const int32_t a = References(first), b = References(second);
    // The argument is again an increase: 4 + 4 = 8 slots with the size unchanged. Moving the
    // samples must leave both counts exactly as they were. A higher count would mean old samples
    // were not released, a lower one that they were released twice.
    ASSERT_TRUE(chores.mSamples.Resize(4));
    EXPECT_EQ(chores.mSamples.GetCapacity(), 8);
    EXPECT_EQ(chores.mSamples.GetSize(), 4);
    EXPECT_EQ(References(first), a);
    EXPECT_EQ(References(second), b);
    for (int32_t i = 0; i < 4; ++i)
        EXPECT_EQ(chores.mSamples[i].mValue, i % 2 ? second : first);
}

}  // namespace remainingkeyframed_test
