// Animations: the value block of every stored layout (members through the
// stream, the block by hand), the layout-5 writer byte for byte, value
// ownership (storage block, heap values, values the animation does not own),
// lookups, and files whose counts do not fit.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "animation/animationfiletest.h"
#include "animation/posetest.h"
#include "gameengine/animation/values/animation.h"
#include "gameengine/meta/system/animated/keyframedvalue.h"
#include "gameengine/meta/system/containers/containerinterface.h"
#include "gameengine/meta/system/stream/memberserializer.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/stream/metastream.h"
#include "gameengine/stream/datastream.h"
#include "gameengine/stream/datastreamfactory.h"
#include "support/fuzzseeds.h"
#include "support/memorymetastream.h"

namespace animation_test {

using Bytes = MemoryMetaStream::Bytes;
using FloatTrack = KeyframedValue<float>;
using VectorTrack = KeyframedValue<Vector3>;

// The caller owns the returned track. Its samples lie at times 0 and 1 with values `first` and
// `first + 1`, so a track made with 9.0 carries 10.0 in its second sample, which the layout-5 test
// looks for after reading.
FloatTrack* MakeFloat(const char* name, float first, uint32_t flags = 0) {
    auto* track = new FloatTrack;
    track->mName = Symbol(name);
    track->mFlags = flags;
    for (int i = 0; i < 2; ++i) {
        FloatTrack::Sample s;
        s.mTime = float(i);
        s.mValue = first + float(i);
        track->mSamples.PushBack(s);
    }
    return track;
}

// One sample whose time is left as constructed. The different class and sample count make its
// stored data unlike a float track's, so a reader that mixes up the type records cannot get
// through unnoticed. The caller owns the result.
VectorTrack* MakeVector(const char* name, uint32_t flags = 0) {
    auto* track = new VectorTrack;
    track->mName = Symbol(name);
    track->mFlags = flags;
    VectorTrack::Sample s;
    s.mValue = Vector3(1.0f, 2.0f, 3.0f);
    track->mSamples.PushBack(s);
    return track;
}

// Serializes the concrete class behind the interface: the operation gets the most derived object
// together with that object's own description, since the two must match. The cast is there because
// operations take a mutable object. The value's own flags go out as they stand, ownership bits
// included.
void Write(MetaStream& s, const AnimationValueInterfaceBase& value) {
    auto& v = const_cast<AnimationValueInterfaceBase&>(value);
    EXPECT_EQ(Meta::PerformOperation(v.GetMostDerivedObject(), v.GetOwnDescription(), nullptr,
                                     MetaOperation_Serialize, &s),
              eMetaOp_Succeed);
}
// Taking the argument by value gives the stream call a variable of its own, so callers can pass
// literals and expressions.
void I32(MetaStream& s, int32_t v) { s.serialize_int32(v); }
void U16(MetaStream& s, uint16_t v) { s.serialize_uint16(v); }
void U64(MetaStream& s, uint64_t v) { s.serialize_uint64(v); }
// The 64-bit key by which type records and groups name a class from layout 1 on; layout 0 stores
// the type name as text instead.
uint64_t ClassSymbol(MetaClassDescription* d) { return d->mTypeSymbol.GetCRC(); }

// A file of an animation whose members are written by the stream and whose
// value block is `block`'s; `lengthDelta` falsifies the stored block length.
Bytes BuildFile(int32_t version, const std::function<void(MetaStream&)>& block, int32_t lengthDelta = 0) {
    // Only the members matter here, as no values are added; the values come from `block`. The
    // version set here must agree with the layout that the callback writes, because the reader
    // picks its path by it.
    Animation members;
    members.mVersion = version;
    members.mName = Symbol("fixture");
    members.mLength = 2.5f;
    members.mAdditiveMask = 0.75f;
    members.mFlags = Flags(0x3);
    return animationfiletest::BuildFile(members, block, lengthDelta);
}

// Takes a mutable animation because writing changes it: afterwards mVersion is the writer's
// version, whatever it was before. The stream is closed before the bytes are fetched, and a close
// that returns 0 counts as a failure.
Bytes FileOf(Animation& animation) {
    Ptr<DataStream> out = MakeMemoryStream({});
    MetaStream stream;
    bool compress = false;
    EXPECT_TRUE(stream.Attach(out, MetaStream::eMode_Write, &compress));
    EXPECT_EQ(Meta::PerformOperation(&animation, GetMetaClassDescription<Animation>(), nullptr,
                                     MetaOperation_Serialize, &stream),
              eMetaOp_Succeed);
    EXPECT_GT(stream.Close(), 0u);
    return ReadAll(out);
}

using animationfiletest::ReadFile;
// The file into `animation`; the result and, when asked, the stream flags.
int32_t Read(const Bytes& bytes, Animation& animation, uint32_t* streamFlags = nullptr) {
    return ReadFile(bytes, animation, streamFlags);
}

// The operation hands its result back through the user data pointer, so the checksum starts from 0
// here and two animations can be compared by it.
uint32_t Crc(Animation& animation) {
    uint32_t crc = 0;
    Meta::PerformOperation(&animation, GetMetaClassDescription<Animation>(), nullptr, MetaOperation_ObjectCrc,
                           &crc);
    return crc;
}

class Animations : public ::testing::Test {
protected:
    // gtest runs this before each test body, so the setup is done by the time a test first asks
    // for a class description.
    void SetUp() override { posetest::SetUpPoseTypes(); }
};

// Layout 5 as the writer puts it out: two runs of one class around another.
void LayoutFiveBlock(MetaStream& s, const std::vector<AnimationValueInterfaceBase*>& values) {
    // `values` must come in the order float, float, vector, float, since the records below are
    // fixed at runs of 2, 1 and 1. The float class gets two records because a record covers a run
    // of neighbours, not the class as a whole.
    MetaClassDescription* f = GetMetaClassDescription<FloatTrack>();
    MetaClassDescription* v = GetMetaClassDescription<VectorTrack>();
    // The head is the value count, the key buffer bytes and the number of type records. With three
    // records of 8 + 2 + 2 bytes, 48 bytes precede the first value.
    I32(s, 4);
    I32(s, 0);
    I32(s, 3);
    U64(s, ClassSymbol(f)), U16(s, 2), U16(s, 0);
    U64(s, ClassSymbol(v)), U16(s, 1), U16(s, 0);
    U64(s, ClassSymbol(f)), U16(s, 1), U16(s, 0);
    for (AnimationValueInterfaceBase* value : values)
        Write(s, *value);
    // The flag words and names come after the last value, not beside each one. The holder's bit is
    // masked out here, although it stays in the data the value wrote of itself.
    for (AnimationValueInterfaceBase* value : values)
        I32(s, int32_t(value->mFlags & ~eAnimValue_OwnedByHolder));
    // Zero means the names are not omitted, so one 8-byte symbol per value follows.
    U16(s, 0);
    for (AnimationValueInterfaceBase* value : values)
        U64(s, value->mName.GetCRC());
}

TEST_F(Animations, WrittenLayoutFiveIsTheBuilderFileAndReadsBack) {
    Animation animation;
    animation.mName = Symbol("fixture");
    animation.mLength = 2.5f;
    animation.mAdditiveMask = 0.75f;
    animation.mFlags = Flags(0x3);
    // The flags are chosen to differ: "a" carries the holder's bit that the stored flag words must
    // lose, "b" is transient, and "d" has a number in the bits from 24 up that must survive the
    // trip.
    std::vector<AnimationValueInterfaceBase*> made = {
        MakeFloat("a", 1.0f, eAnimValue_RuntimeProperty | eAnimValue_OwnedByHolder),
        MakeFloat("b", 5.0f, eAnimValue_TransientProperty), MakeVector("c", eAnimValue_RuntimeProperty),
        MakeFloat("d", 9.0f, eAnimValue_RuntimeProperty | (5u << 24))};
    for (AnimationValueInterfaceBase* value : made) {
        // AddValue nulls the pointer it is given, so it gets a copy. `made` keeps the plain
        // pointers for the comparisons below, which is valid only while `animation` still holds
        // the values.
        AnimationValueInterfaceBase* handed = value;
        animation.AddValue(&handed);
        EXPECT_EQ(handed, nullptr);
    }
    const Bytes written = FileOf(animation);
    EXPECT_EQ(animation.mVersion, Animation::kWriteVersion);
    // The value block, length first, as the builder lays it out.
    MemoryMetaStream block;
    // The block calls put the length word in front, so the bytes searched for below include the
    // stored block length as well as the contents.
    block.BeginBlock();
    LayoutFiveBlock(block, made);
    block.EndBlock();
    const Bytes blockBytes = block.GetBytes();
    ASSERT_GE(written.size(), blockBytes.size());
    // A search rather than an equality, because the file also holds the stream header and the
    // other members around the value block.
    EXPECT_NE(std::search(written.begin(), written.end(), blockBytes.begin(), blockBytes.end()),
              written.end());
    ExpectCommittedSeed("animation/fuzzanm", "layout5.anm", std::string(written.begin(), written.end()));

    Animation read;
    ASSERT_EQ(Read(written, read), eMetaOp_Succeed);
    EXPECT_EQ(read.mName, Symbol("fixture"));
    EXPECT_EQ(read.mLength, 2.5f);
    EXPECT_EQ(read.mAdditiveMask, 0.75f);
    EXPECT_EQ(read.mFlags, Flags(0x3));
    ASSERT_EQ(read.GetValueCount(), 4);
    const char* names[] = {"a", "b", "c", "d"};
    for (int32_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        AnimationValueInterfaceBase* value = read.GetValue(i);
        EXPECT_EQ(value->GetOwnDescription(), made[size_t(i)]->GetOwnDescription());
        EXPECT_EQ(value->mName, Symbol(names[i]));
        EXPECT_EQ(value->mFlags, made[size_t(i)]->mFlags & ~eAnimValue_OwnedByHolder);
        // Back to back in the one storage block, in type-record order.
        EXPECT_TRUE(read.IsInStorage(value));
        if (i > 0) {
            EXPECT_GT(reinterpret_cast<uintptr_t>(value), reinterpret_cast<uintptr_t>(read.GetValue(i - 1)));
        }
        // The alignment is checked on the most derived object, as the interface pointer may lie at
        // an offset inside it.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(value->GetMostDerivedObject()) % 16, 0u);
    }
    // The plain cast relies on value 3 being a float track, which the description check in the
    // loop compares. 9.0 + 1 gives the 10.0 expected in the second sample.
    EXPECT_EQ(static_cast<FloatTrack*>(read.GetValue(3))->mSamples[1].mValue, 10.0f);
    EXPECT_EQ(read.GetKeyBuffer(), nullptr);
    // The holder's bit stays inside the value's own data but not in the
    // flags that follow; without it both sides are alike.
    animation.GetValue(0)->mFlags &= ~eAnimValue_OwnedByHolder;
    EXPECT_EQ(Crc(read), Crc(animation));
    // Both files are written anew. `written` would not do for this comparison, since value "a"
    // still had the holder's bit in its own data when that file was made.
    EXPECT_EQ(FileOf(read), FileOf(animation));

    // Clearing must drop the storage block along with the values that lie in it, and reset the
    // length too.
    read.Clear();
    EXPECT_EQ(read.GetValueCount(), 0);
    EXPECT_EQ(read.GetValueStorage(), nullptr);
    EXPECT_EQ(read.mLength, 0.0f);
}

TEST_F(Animations, LayoutFourWithoutValuesAllocatesNothing) {
    const Bytes file = BuildFile(4, [](MetaStream& s) {
        I32(s, 0);
        I32(s, 0);
        I32(s, 0);
        I32(s, 0);  // no flags follow; names omitted = 0 and no names
    });
    Animation read;
    ASSERT_EQ(Read(file, read), eMetaOp_Succeed);
    EXPECT_EQ(read.GetValueCount(), 0);
    // Capacity 0, not just size 0: with a count of zero the reader must not even reserve the value
    // array.
    EXPECT_EQ(read.mValues.GetCapacity(), 0);
    EXPECT_EQ(read.GetValueStorage(), nullptr);
    EXPECT_EQ(read.GetKeyBuffer(), nullptr);
}

TEST_F(Animations, OlderLayoutsMakeHeapValues) {
    // These two are only sources to serialize from and stay with the test; the values read back
    // are separate objects belonging to `read`.
    std::unique_ptr<FloatTrack> x(MakeFloat("x", 1.0f, eAnimValue_RuntimeProperty));
    std::unique_ptr<VectorTrack> y(MakeVector("y", eAnimValue_TransientProperty | 0x2));
    MetaClassDescription* f = GetMetaClassDescription<FloatTrack>();
    MetaClassDescription* v = GetMetaClassDescription<VectorTrack>();
    // `storedFlags` reaches the file only from version 3 and `namesOmitted` only from version 2;
    // in earlier rows they are fillers. `marked` is whether bit 0x1 of the stream flags is
    // expected. In the first layout-3 row, 0x4008 has no property bit, so 0x4000 is dropped, the
    // runtime bit is added, the result is rt | 0x8 and the stream is marked.
    struct Case {
        int32_t version;
        uint32_t storedFlags[2];
        uint16_t namesOmitted;
        uint32_t wantFlags[2];
        bool marked;
        // Added to the flags each value writes of itself.
        uint32_t ownFlags = 0;
    };
    const uint32_t rt = eAnimValue_RuntimeProperty, tr = eAnimValue_TransientProperty;
    const Case cases[] = {
        // Before layout 3 the flags are the values' own; before 2 so are the names.
        {0, {0, 0}, 0, {rt, tr | 0x2}, false},
        {1, {0, 0}, 0, {rt, tr | 0x2}, false},
        {2, {0, 0}, 1, {rt, tr | 0x2}, false},
        {2, {0, 0}, 0, {rt, tr | 0x2}, false},
        // A value's own stored ownership bits are dropped as it is read.
        {1, {0, 0}, 0, {rt, tr | 0x2}, false, eAnimValue_NotOwnedByAnimation | 0x4000},
        // Layout 3: a word with neither property bit gains the runtime one and
        // marks the stream; neither ownership bit is ever taken from a file
        // (a stored "not owned" bit would leave the heap value to nobody).
        {3, {0x4000 | 0x8, tr}, 0, {rt | 0x8, tr}, true},
        {3, {rt | eAnimValue_NotOwnedByAnimation, tr | 0x4000}, 0, {rt, tr}, false},
        {3, {rt, tr | 0x1}, 0, {rt, tr | 0x1}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "version " << c.version << " omitted " << c.namesOmitted);
        const Bytes file = BuildFile(c.version, [&](MetaStream& s) {
            I32(s, 2);
            I32(s, 2);  // groups
            // In these layouts each group's values directly follow its class and count, whereas
            // layouts 4 and 5 put the type records together ahead of the values.
            for (int g = 0; g < 2; ++g) {
                MetaClassDescription* d = g == 0 ? f : v;
                if (c.version == 0) {
                    String name(d->GetCleanTypeName());
                    s.serialize_String(name);
                } else {
                    U64(s, ClassSymbol(d));
                }
                I32(s, 1);
                AnimationValueInterfaceBase& value =
                    g == 0 ? static_cast<AnimationValueInterfaceBase&>(*x) : *y;
                // `x` and `y` are shared by the cases, so the extra bits are put on only for this
                // write. Without the restore they would leak into the files of later cases.
                const uint32_t before = value.mFlags;
                value.mFlags |= c.ownFlags;
                Write(s, value);
                value.mFlags = before;
            }
            if (c.version >= 3)
                for (uint32_t flags : c.storedFlags)
                    I32(s, int32_t(flags));
            if (c.version >= 2) {
                U16(s, c.namesOmitted);
                if (c.namesOmitted == 0)
                    U64(s, Symbol("renamed x").GetCRC()), U64(s, Symbol("renamed y").GetCRC());
            }
        });
        Animation read;
        uint32_t streamFlags = 0;
        ASSERT_EQ(Read(file, read, &streamFlags), eMetaOp_Succeed);
        ASSERT_EQ(read.GetValueCount(), 2);
        // Stored names win over the value's own only where the layout has them and they are not
        // omitted. The layout-2 row with omitted = 1 therefore still expects "x" and "y".
        const bool renamed = c.version >= 2 && c.namesOmitted == 0;
        EXPECT_EQ(read.GetValue(0)->mName, Symbol(renamed ? "renamed x" : "x"));
        EXPECT_EQ(read.GetValue(1)->mName, Symbol(renamed ? "renamed y" : "y"));
        EXPECT_EQ(read.GetValue(0)->mFlags, c.wantFlags[0]);
        EXPECT_EQ(read.GetValue(1)->mFlags, c.wantFlags[1]);
        EXPECT_EQ((streamFlags & 0x1) != 0, c.marked);
        EXPECT_EQ(read.GetValue(1)->GetOwnDescription(), v);
        EXPECT_FALSE(read.IsInStorage(read.GetValue(0)));
        EXPECT_EQ(read.GetValueStorage(), nullptr);
    }
}

TEST_F(Animations, CountsThatDoNotFitFailCleanly) {
    std::unique_ptr<FloatTrack> x(MakeFloat("x", 1.0f));
    const uint64_t f = ClassSymbol(GetMetaClassDescription<FloatTrack>());
    // `n`, `k` and `t` are the value count, key bytes and type record count, written unchecked.
    // The loops stop at four, so a claimed 1000000 records or 60000 values is backed by at most
    // four real ones and the file stays small.
    auto layout4 = [&](int32_t n, int32_t k, int32_t t, uint64_t symbol, uint16_t count) {
        // The parameters are captured by copy because the returned callback outlives this call;
        // `x` can be a reference, as the test holds it to the end.
        return [=, &x](MetaStream& s) {
            I32(s, n);
            I32(s, k);
            I32(s, t);
            for (int32_t i = 0; i < t && i < 4; ++i)
                U64(s, symbol), U16(s, count), U16(s, 0);
            for (uint16_t i = 0; i < count && i < 4; ++i)
                Write(s, *x);
            for (uint16_t i = 0; i < count && i < 4; ++i)
                I32(s, eAnimValue_RuntimeProperty);
            U16(s, 1);
        };
    };
    // An older layout's one group of one value of `d`.
    auto group = [](MetaClassDescription* d) {
        // No value data follows the group, so these files serve only classes from which no value
        // can be made.
        return BuildFile(1, [d](MetaStream& s) { I32(s, 0), I32(s, 1), U64(s, ClassSymbol(d)), I32(s, 1); });
    };
    struct Case {
        const char* what;
        Bytes file;
        int32_t result;
    };
    // Only a key buffer above the limit reports out of memory; the other rows expect a plain
    // failure. In the last row the real block ends with 4 bytes of flags and 2 for the names
    // marker, so a length 30 too short ends the block 24 bytes before the end of the value's data.
    const Case cases[] = {
        {"negative value count", BuildFile(4, layout4(-1, 0, 1, f, 1)), eMetaOp_Fail},
        {"value count past the block", BuildFile(4, layout4(100000, 0, 1, f, 1)), eMetaOp_Fail},
        {"negative key bytes", BuildFile(4, layout4(1, -4, 1, f, 1)), eMetaOp_Fail},
        {"key bytes past the limit", BuildFile(4, layout4(1, Animation::kMaxKeyBufferBytes + 1, 1, f, 1)),
         eMetaOp_OutOfMemory},
        {"type count past the block", BuildFile(4, layout4(1, 0, 1000000, f, 1)), eMetaOp_Fail},
        {"unregistered class", BuildFile(4, layout4(1, 0, 1, 0x1234567812345678ull, 1)), eMetaOp_Fail},
        {"class that is no value",
         BuildFile(4, layout4(1, 0, 1, ClassSymbol(GetMetaClassDescription<Symbol>()), 1)), eMetaOp_Fail},
        // Abstract bases: nothing could be made of them for their destroy or
        // their value operations to act on.
        {"the values' abstract base",
         BuildFile(4, layout4(1, 0, 1, ClassSymbol(GetMetaClassDescription<AnimationValueInterfaceBase>()), 1)),
         eMetaOp_Fail},
        {"the containers' abstract base",
         BuildFile(4, layout4(1, 0, 1, ClassSymbol(GetMetaClassDescription<ContainerInterface>()), 1)),
         eMetaOp_Fail},
        {"a group of the values' abstract base", group(GetMetaClassDescription<AnimationValueInterfaceBase>()),
         eMetaOp_Fail},
        {"a group of the containers' abstract base", group(GetMetaClassDescription<ContainerInterface>()),
         eMetaOp_Fail},
        {"a group of a class that is no value", group(GetMetaClassDescription<Symbol>()), eMetaOp_Fail},
        {"per-type count past the block", BuildFile(4, layout4(1, 0, 1, f, 60000)), eMetaOp_Fail},
        {"group count past the block", BuildFile(1, [](MetaStream& s) { I32(s, 0), I32(s, 1 << 30); }),
         eMetaOp_Fail},
        {"negative group size",
         BuildFile(1, [&](MetaStream& s) { I32(s, 0), I32(s, 1), U64(s, f), I32(s, -3); }), eMetaOp_Fail},
        {"stored length shorter than the values", BuildFile(4, layout4(1, 0, 1, f, 1), -30), eMetaOp_Fail},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Animation read;
        EXPECT_EQ(Read(c.file, read), c.result);
        // Whatever was read before the failure is the animation's to free.
        read.Clear();
    }
    // A block cut short anywhere fails: nothing is read past its stored end.
    std::unique_ptr<VectorTrack> y(MakeVector("y"));
    // `x` may appear three times because the block writer only serializes the values and takes
    // none of them over. The order matches its fixed type records.
    const std::vector<AnimationValueInterfaceBase*> values = {x.get(), x.get(), y.get(), x.get()};
    // The cuts sweep backwards through the block: 1 to 32 end it within the four names, 33 and 34
    // at the names marker, 35 to 50 within the four flag words, and larger ones ahead of those,
    // where the values' data lies.
    for (int32_t cut = 1; cut < 160; ++cut) {
        SCOPED_TRACE(cut);
        Animation read;
        EXPECT_NE(Read(BuildFile(
                           5, [&](MetaStream& s) { LayoutFiveBlock(s, values); }, -cut),
                       read),
                  eMetaOp_Succeed);
    }
}

// The value array grows in steps of ten places, then by its own capacity.
TEST_F(Animations, AddValueGrowsTheValueArrayByItsCapacityAndAtLeastTen) {
    Animation animation;
    // The eleventh value adds max(10, 10) places to reach 20, and the twenty-first adds max(10,
    // 20) to reach 40. Growing by a fixed ten would give 30 there, so the last step tells the two
    // rules apart.
    const struct {
        int32_t valuesAdded;
        int32_t capacity;
    } steps[] = {{1, 10}, {10, 10}, {11, 20}, {20, 20}, {21, 40}};
    int32_t added = 0;
    for (const auto& step : steps) {
        while (added < step.valuesAdded) {
            AnimationValueInterfaceBase* handed = MakeFloat("v", float(added), eAnimValue_RuntimeProperty);
            EXPECT_TRUE(animation.AddValue(&handed));
            EXPECT_EQ(handed, nullptr);
            ++added;
        }
        EXPECT_EQ(animation.mValues.GetSize(), step.valuesAdded);
        EXPECT_EQ(animation.mValues.GetCapacity(), step.capacity) << "after " << step.valuesAdded;
    }
    // Both forms of nothing are refused, a pointer to a null value and a null pointer itself, and
    // neither may leave an empty place in the array.
    AnimationValueInterfaceBase* none = nullptr;
    EXPECT_FALSE(animation.AddValue(&none));
    EXPECT_FALSE(animation.AddValue(nullptr));
    EXPECT_EQ(animation.mValues.GetSize(), 21);
}

TEST_F(Animations, ValuesOwnershipAndLookups) {
    Animation animation;
    AnimationValueInterfaceBase* first = MakeFloat("speed", 1.0f, eAnimValue_RuntimeProperty);
    AnimationValueInterfaceBase* typed = MakeFloat("speed", 2.0f, eAnimValue_RuntimeProperty | (5u << 24));
    AnimationValueInterfaceBase* vector = MakeVector("speed", eAnimValue_Attachment);
    // Kept by someone else: removing it leaves it alive.
    std::unique_ptr<FloatTrack> foreign(MakeFloat("foreign", 0.0f, eAnimValue_NotOwnedByAnimation));
    AnimationValueInterfaceBase* held[] = {first, typed, vector};
    // The order of adding matters: the three share the name "speed", and the lookup by name alone
    // is expected to give the earliest.
    for (AnimationValueInterfaceBase* v : held) {
        AnimationValueInterfaceBase* handed = v;
        animation.AddValue(&handed);
    }
    // The unique_ptr keeps the object while the animation merely lists it. The not-owned flag is
    // what stops both from deleting it.
    AnimationValueInterfaceBase* handedForeign = foreign.get();
    animation.AddValue(&handedForeign);
    EXPECT_EQ(animation.mValues.GetCapacity(), 10);

    const Symbol speed("speed");
    // Each further argument narrows the match: 5 picks the value with that number in its flag bits
    // from 24 up, and the description is that of the contained type, Vector3, not of the track
    // class. The criteria combine, so float together with the attachment flag finds nothing, as
    // only the vector track has that flag.
    EXPECT_EQ(animation.FindValue(speed), first);
    EXPECT_EQ(animation.FindValue(speed, nullptr, 5), typed);
    EXPECT_EQ(animation.FindValue(speed, GetMetaClassDescription<Vector3>()), vector);
    EXPECT_EQ(animation.FindValue(speed, nullptr, 0, eAnimValue_Attachment), vector);
    EXPECT_EQ(animation.FindValue(speed, GetMetaClassDescription<float>(), 0, eAnimValue_Attachment),
              nullptr);
    EXPECT_EQ(animation.FindValue(Symbol("nothing")), nullptr);

    // Removal nulls the caller's pointer and closes the gap: four values become three and `vector`
    // moves from index 2 to 1. `typed` itself is not used again after this.
    AnimationValueInterfaceBase* remove = typed;
    animation.RemoveValue(&remove);
    EXPECT_EQ(remove, nullptr);
    ASSERT_EQ(animation.GetValueCount(), 3);
    EXPECT_EQ(animation.GetValue(1), vector);
    remove = foreign.get();
    animation.RemoveValue(&remove);
    // Reading the name after the removal needs the object to be still alive, which is the point of
    // the check.
    EXPECT_EQ(foreign->mName, Symbol("foreign"));

    // A move leaves the source empty; version, flags and mask start over.
    animation.mVersion = 5;
    // Flags, like the version, are given a nonzero value before the move, so that their reset in
    // the new object can be seen. The length is expected to carry over instead.
    animation.mFlags = Flags(0x4);
    animation.mLength = 3.0f;
    Animation moved(std::move(animation));
    EXPECT_EQ(animation.GetValueCount(), 0);
    EXPECT_EQ(moved.GetValueCount(), 2);
    EXPECT_EQ(moved.mLength, 3.0f);
    EXPECT_EQ(moved.mVersion, 0);
    EXPECT_EQ(moved.mFlags, Flags());

    // Starts at a value no step here produces, so an operation that wrote nothing would show up as
    // -1 rather than pass.
    float length = -1.0f;
    Meta::PerformOperation(&moved, GetMetaClassDescription<Animation>(), nullptr, MetaOperation_GetLength,
                           &length);
    EXPECT_EQ(length, 3.0f);
    String name("walk_fwd.anm");
    Meta::PerformOperation(&moved, GetMetaClassDescription<Animation>(), nullptr, MetaOperation_SetObjectName,
                           &name);
    // The name is hashed with its extension; it is not stripped to "walk_fwd".
    EXPECT_EQ(moved.mName, Symbol("walk_fwd.anm"));
    EXPECT_STREQ(GetMetaClassDescription<Animation>()->mExtension, "anm");
}

TEST_F(Animations, DescriptionMembersInOrder) {
    MetaClassDescription* d = GetMetaClassDescription<Animation>();
    const char* want[] = {"mVersion", "mFlags", "mName", "mLength", "mAdditiveMask", "mValues", "mToolProps"};
    int i = 0;
    for (MetaMemberDescription* m = d->mFirstMember; m; m = m->mNextMember, ++i) {
        // An assertion rather than an expectation, because an eighth member would index past the
        // end of `want`. Too few members are caught by the count after the loop.
        ASSERT_LT(i, 7);
        EXPECT_STREQ(m->mName, want[i]);
    }
    EXPECT_EQ(i, 7);
    EXPECT_EQ(d->GetMemberDescription("mValues")->mFlags & 0x1, 0x1u);
    // Both bits of 0x2020 must be set; comparing the masked value with the mask, not with zero, is
    // what demands that.
    EXPECT_EQ(d->GetMemberDescription("mToolProps")->mFlags & 0x2020, 0x2020u);
}

TEST_F(Animations, DescriptionInstallsItsOperations) {
    MetaClassDescription* d = GetMetaClassDescription<Animation>();
    const int32_t ids[] = {MetaOperation_Serialize,      MetaOperation_SerializeFinish,
                           MetaOperation_AddToCache,     MetaOperation_SetObjectName,
                           MetaOperation_AddToPlaybackController, MetaOperation_ObjectCrc,
                           MetaOperation_GetLength};
    // Presence is checked one by one because the other tests here do not run each of them: adding
    // to the cache and to a playback controller are covered in this file only by this lookup.
    for (int32_t id : ids) EXPECT_NE(d->FindOperation(id), nullptr) << "id " << id;
    // The finishing pass is the default one.
    EXPECT_EQ(d->FindOperation(MetaOperation_SerializeFinish), &Meta::DefaultSerializeFinish);
}

}  // namespace animation_test
