// Compact values whose key values live on the heap: handles and
// animation-or-chore pairs read from key blocks of old and new streams, the
// key buffer taking only times, modes and the values of the plain types, a
// key whose value does not read, copies, the answers a compact value gives
// of its own times and keys, and the evaluation of the discrete types.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "animation/bitwriter.h"
#include "animation/discretetest.h"
#include "gameengine/animation/values/animation.h"
#include "gameengine/animation/chore/animorchore.h"
#include "gameengine/animation/chore/chore.h"
#include "gameengine/animation/values/compressedkeysimpl.h"
#include "gameengine/animation/values/phonemekey.h"
#include "gameengine/animation/lipsync/phonemetable.h"
#include "gameengine/app/shell/input/inputstandins.h"
#include "gameengine/meta/system/registration/metacatalogue.h"
#include "gameengine/script/runtime/objects/scriptenum.h"
#include "support/fuzzseeds.h"
#include "support/memorymetastream.h"

// Checks compressed key values by three routes: key blocks built byte by byte and read through a
// Block, arrays handed to SetKeys, and values written to a stream and compared or read again. A
// Block keeps the stream, the key buffer and the context together, and the small helpers ahead of
// the tests build its bytes, count handle references and evaluate a value at one time. A value
// that was read borrows its times from the Block's buffer, so each test makes the Block before the
// value and keeps it longer. Heap ownership is followed through mOwnedArrays and through reference
// counts taken before and after a read, a copy or a destruction.
MetaTypeCatalogue* MetaCatalogue_animation();

namespace compressedheapkeys_test {

using bitwriter::ByteWriter;
using namespace discretetest;
using TableHandle = Handle<PhonemeTable>;
using HandleKeys = CompressedKeys<TableHandle>;

// A key block in a stream of `version`, read with a key buffer of `keyBytes`.
class Block {
public:
    // The context points at mStream and at the array in mKeys, so both must be declared ahead of
    // mContext to be initialised first, and a Block must stay where it was made. A size of zero or
    // less still allocates one byte, while the context's capacity keeps the number that was asked
    // for.
    Block(const std::vector<uint8_t>& bytes, int32_t version, int32_t keyBytes)
        : mStream(MemoryMetaStream::Bytes(bytes.begin(), bytes.end()), version),
          mKeys(std::make_unique<uint8_t[]>(size_t(keyBytes > 0 ? keyBytes : 1))),
          mContext{&mStream, mKeys.get(), keyBytes, 0} {}
    int32_t Read(AnimationValueInterfaceBase& value) { return value.Serialize(&mContext, 0); }
    // The end address is excluded, so an array that begins right after a 12-byte buffer doesn't
    // count as inside it.
    bool InBuffer(const void* p) const {
        const auto* b = static_cast<const uint8_t*>(p);
        return b >= mKeys.get() && b < mKeys.get() + mContext.mCapacity;
    }
    MemoryMetaStream mStream;
    std::unique_ptr<uint8_t[]> mKeys;
    AnimationValueSerializeContext mContext;
};

// A handle's name as streams of the version store it: a Symbol from 5 on, a
// String before.
void PutName(ByteWriter& b, const char* name, int32_t version) {
    // "a.ptable" takes 8 bytes from version 5 on, and 4 + 8 = 12 before: a length and the
    // characters, without a terminator.
    if (version >= 5) {
        b.Put(Symbol(name).GetCRC());
    } else {
        b.Put(uint32_t(std::strlen(name)));
        for (const char* c = name; *c; ++c)
            b.Put(uint8_t(*c));
    }
}
// Must agree with PutName byte for byte, because the sizes in front of a pair's handles are
// computed from it. An empty name still takes 8 bytes as a Symbol and 4 as a String.
uint32_t NameSize(const char* name, int32_t version) {
    return version >= 5 ? 8u : uint32_t(4 + std::strlen(name));
}

// Lays out a 16-bit key count, then a name and a float time for each key, then the packed modes.
// Key i sits at time i, which lets tests pick a segment by its number: time 1.5 is the middle
// between keys 1 and 2.
std::vector<uint8_t> HandleBlock(const std::vector<const char*>& names, int32_t version, uint8_t modes) {
    ByteWriter b;
    b.Put(uint16_t(names.size()));
    for (size_t i = 0; i < names.size(); ++i) {
        PutName(b, names[i], version);
        b.Put(float(i));
    }
    // Four keys share a mode byte, two bits each with the first key lowest. Three keys give (3 +
    // 3) / 4 = 1 byte and five would give 2, each a repeat of the same modes argument.
    for (size_t i = 0; i < (names.size() + 3) / 4; ++i)
        b.Put(modes);
    return b.Get();
}

class CompressedHeapKeys : public HandleTableTest {
protected:
    // This replaces the base fixture's set-up, so it has to call that itself. The catalogue is
    // installed before the engine types are registered.
    void SetUp() override {
        HandleTableTest::SetUp();
        Meta::InstallTypeCatalogue(MetaCatalogue_animation());
        Meta::RegisterEngineTypes();
    }
};

// A handle without object info counts as 0. The tests compare with a count taken beforehand, since
// the handle they keep for counting may hold references of its own.
int32_t References(const HandleBase& h) { return h.GetObjectInfo() ? h.GetObjectInfo()->GetRefCount() : 0; }

// Evaluates with a single weight of 1 and returns the result by value. It takes a non-const
// reference, so a const value has to be copied before it can be evaluated.
template <class T>
AnimatedValueResult<T> Eval(AnimationValueInterfaceBase& v, float t) {
    AnimatedValueResult<T> r;
    const float one = 1.0f;
    v.ComputeValue(&r, nullptr, t, &one);
    return r;
}

TEST_F(CompressedHeapKeys, HandleBlocksOfOldAndNewStreams) {
    // Version 4 stores names as Strings; 5 and 6 store them as Symbols, and 6 shows that the newer
    // form isn't tied to one version.
    for (int32_t version : {4, 5, 6}) {
        SCOPED_TRACE(version);
        // Two linear keys: the times and the one mode byte (a word) take the
        // key buffer; the handles go to the heap.
        Block block(HandleBlock({"a.ptable", "b.ptable"}, version, 0x05), version, 2 * 4 + 4);
        // Declared after the block, so it is destroyed first, while the times it borrows still
        // exist.
        HandleKeys keys;
        ASSERT_EQ(block.Read(keys), eMetaOp_Succeed);
        EXPECT_EQ(block.mStream.GetRemaining(), 0u);
        EXPECT_EQ(block.mContext.mUsed, 12);
        ASSERT_EQ(keys.GetNumKeys(), 2);
        // Only the values bit is set: the destructor must release the handles but leave the times
        // and modes to the key buffer.
        EXPECT_EQ(keys.mOwnedArrays, HandleKeys::eOwnValues);
        EXPECT_FALSE(block.InBuffer(keys.mpValues));
        EXPECT_EQ(reinterpret_cast<uintptr_t>(keys.mpValues) % 32, 0u);
        EXPECT_TRUE(block.InBuffer(keys.mpTimes));
        EXPECT_EQ(keys.mpValues[1].GetObjectName(), Symbol("b.ptable"));
        // Both linear: the later handle over the whole segment.
        for (float t : {0.0f, 0.5f, 0.99f})
            EXPECT_EQ(Eval<TableHandle>(keys, t).mValue.GetObjectName(), Symbol("b.ptable")) << t;
        // A time before the first key gives the first key, not the later one that the segment
        // itself gives.
        EXPECT_EQ(Eval<TableHandle>(keys, -1.0f).mValue.GetObjectName(), Symbol("a.ptable"));
    }
}

TEST_F(CompressedHeapKeys, AnAnimOrChoreKeyIsTwoHandleBlocks) {
    for (int32_t version : {4, 5}) {
        SCOPED_TRACE(version);
        ByteWriter b;
        b.Put(uint16_t(2));
        for (int32_t i = 0; i < 2; ++i) {
            const char* anim = i == 0 ? "walk.anm" : "";
            const char* chore = i == 0 ? "" : "wave.chore";
            // The size in front of each handle counts its own 4 bytes. "walk.anm" gives 4 + 12 =
            // 16 in version 4 and 4 + 8 = 12 in version 5.
            b.Put(uint32_t(4 + NameSize(anim, version)));
            PutName(b, anim, version);
            b.Put(uint32_t(4 + NameSize(chore, version)));
            PutName(b, chore, version);
            b.Put(float(i));
        }
        b.Put(uint8_t(0x05));
        Block block(b.Get(), version, 12);
        CompressedKeys<AnimOrChore> keys;
        ASSERT_EQ(block.Read(keys), eMetaOp_Succeed);
        EXPECT_EQ(block.mStream.GetRemaining(), 0u);
        ASSERT_EQ(keys.GetNumKeys(), 2);
        EXPECT_EQ(keys.mpValues[0].mhAnim.GetObjectName(), Symbol("walk.anm"));
        EXPECT_TRUE(keys.mpValues[0].mhChore.IsEmpty());
        EXPECT_EQ(keys.mpValues[1].mhChore.GetObjectName(), Symbol("wave.chore"));
        // Switches at the middle of the segment.
        EXPECT_EQ(Eval<AnimOrChore>(keys, 0.49f).mValue.mhAnim.GetObjectName(), Symbol("walk.anm"));
        EXPECT_EQ(Eval<AnimOrChore>(keys, 0.5f).mValue.mhChore.GetObjectName(), Symbol("wave.chore"));
        // Written again (names as Symbols): the same block; the key buffer
        // counted for the times and the mode word alone.
        if (version == 5) {
            MemoryMetaStream writer;
            // Writing needs no key buffer. With a null buffer and a capacity of 0, mUsed still
            // adds up what a later reader will need.
            AnimationValueSerializeContext context{&writer, nullptr, 0, 0};
            ASSERT_EQ(keys.Serialize(&context, 0), eMetaOp_Succeed);
            const MemoryMetaStream::Bytes written = writer.GetBytes();
            EXPECT_EQ(std::vector<uint8_t>(written.begin(), written.end()), b.Get());
            EXPECT_EQ(context.mUsed, 12);
        }
    }
}

TEST_F(CompressedHeapKeys, NoKeysIsTwoBytesAndTakesNothing) {
    // A key count of zero is the whole block: no mode byte follows it, and the 4 bytes of key
    // buffer stay unused.
    Block block({0, 0}, 5, 4);
    HandleKeys keys;
    ASSERT_EQ(block.Read(keys), eMetaOp_Succeed);
    EXPECT_EQ(keys.GetNumKeys(), 0);
    EXPECT_EQ(keys.mpValues, nullptr);
    EXPECT_EQ(keys.mOwnedArrays, 0);
    EXPECT_EQ(block.mContext.mUsed, 0);
    EXPECT_TRUE(Eval<TableHandle>(keys, 1.0f).mValue.IsEmpty());
}

TEST_F(CompressedHeapKeys, TheDestructorReleasesEachHandleOnceAndFreesItsArray) {
    const TableHandle a(Symbol("a.ptable"));
    const int32_t before = References(a);
    const uint64_t blocks = Memory::GetThreadAllocationCount();
    {
        // 0x15 is mode 1 for three keys, and 16 bytes hold three times and a mode word. All the
        // keys name one object, so its count must rise by 3, one reference per key, and fall back
        // when the value goes.
        Block block(HandleBlock({"a.ptable", "a.ptable", "a.ptable"}, 5, 0x15), 5, 16);
        HandleKeys keys;
        ASSERT_EQ(block.Read(keys), eMetaOp_Succeed);
        EXPECT_EQ(References(a), before + 3);
    }
    EXPECT_EQ(References(a), before);
    EXPECT_GT(Memory::GetThreadAllocationCount(), blocks);
}

TEST_F(CompressedHeapKeys, CurvesOfHandlesTakeTheirLastControlKey) {
    // lo is the mode of key 1 and hi that of key 2, the two ends of the sampled segment.
    struct Case {
        uint8_t lo, hi;
        const char* expected;
    };
    // Keys a, b, c, d at 0..3; the segment b..c (keys 1 and 2).
    const Case cases[] = {
        {1, 1, "c"}, {0, 1, "b"}, {1, 3, "b"}, {1, 2, "d"}, {2, 0, "c"}, {3, 1, "c"},
    };
    for (const Case& c : cases) {
        // Keys 0 and 3 stay at mode 1. For lo 1 and hi 2 this gives 1 + 4 + 32 + 64 = 0x65, and
        // the expected handle is d, the key after the segment.
        const uint8_t modes = uint8_t(1 | c.lo << 2 | c.hi << 4 | 1 << 6);
        Block block(HandleBlock({"a", "b", "c", "d"}, 5, modes), 5, 32);
        HandleKeys keys;
        ASSERT_EQ(block.Read(keys), eMetaOp_Succeed);
        EXPECT_EQ(Eval<TableHandle>(keys, 1.5f).mValue.GetObjectName(), Symbol(c.expected))
            << int(c.lo) << " " << int(c.hi);
    }
}

TEST_F(CompressedHeapKeys, TheKeyBufferHoldsTimesModesAndThePlainTypesValues) {
    // Symbols go to the heap although they need no destroying; floats stay.
    ByteWriter symbols;
    symbols.Put(uint16_t(3));
    for (int32_t i = 0; i < 3; ++i)
        symbols.Put(Symbol(std::to_string(i)).GetCRC()).Put(float(i));
    symbols.Put(uint8_t(0x15));
    // Room for three times and the mode word only. If the Symbols were also placed here, 16 bytes
    // could not hold them.
    Block s(symbols.Get(), 5, 3 * 4 + 4);
    CompressedKeys<Symbol> names;
    ASSERT_EQ(s.Read(names), eMetaOp_Succeed);
    EXPECT_EQ(names.mOwnedArrays, CompressedKeys<Symbol>::eOwnValues);
    EXPECT_EQ(names.mpValues[2], Symbol("2"));
    ByteWriter floats;
    floats.Put(uint16_t(3));
    for (int32_t i = 0; i < 3; ++i)
        floats.Put(float(i * 10)).Put(float(i));
    floats.Put(uint8_t(0x15));
    // The float values add 12 bytes, 28 in all, because they are kept in the key buffer along with
    // times and modes.
    Block f(floats.Get(), 5, 3 * 4 + 3 * 4 + 4);
    CompressedKeys<float> numbers;
    ASSERT_EQ(f.Read(numbers), eMetaOp_Succeed);
    EXPECT_EQ(numbers.mOwnedArrays, 0);
    EXPECT_TRUE(f.InBuffer(numbers.mpValues));
    // The writer counts what the reader takes.
    for (AnimationValueInterfaceBase* v : {static_cast<AnimationValueInterfaceBase*>(&names),
                                           static_cast<AnimationValueInterfaceBase*>(&numbers)}) {
        MemoryMetaStream writer;
        AnimationValueSerializeContext context{&writer, nullptr, 0, 0};
        ASSERT_EQ(v->Serialize(&context, 0), eMetaOp_Succeed);
        // The count must match for both kinds of value, 16 for the Symbols and 28 for the floats,
        // as a buffer sized from the writer's count has to be enough for the reader.
        EXPECT_EQ(context.mUsed, v == &names ? s.mContext.mUsed : f.mContext.mUsed);
    }
}

TEST_F(CompressedHeapKeys, AKeyWhoseValueDoesNotReadKeepsItsInitialValue) {
    // Three script enums; the second's text claims more bytes than its block
    // and the stream hold.
    ByteWriter b;
    b.Put(uint16_t(3));
    const char* texts[3] = {"open", "??", "shut"};
    for (int32_t i = 0; i < 3; ++i) {
        const uint32_t length = uint32_t(std::strlen(texts[i]));
        b.Put(uint32_t(4 + 4 + length)).Put(i == 1 ? uint32_t(5000) : length);
        for (const char* c = texts[i]; *c; ++c)
            b.Put(uint8_t(*c));
        b.Put(float(i));
    }
    b.Put(uint8_t(0x15));
    Block block(b.Get(), 5, 16);
    CompressedKeys<ScriptEnum> keys;
    ASSERT_EQ(block.Read(keys), eMetaOp_Succeed);
    ASSERT_EQ(keys.GetNumKeys(), 3);
    EXPECT_EQ(keys.mpValues[0].mCurValue, "open");
    EXPECT_TRUE(keys.mpValues[1].mCurValue.empty());
    // Shows that reading went on at the end of the failed value's block. Had it stopped inside the
    // block, this time and the whole third key would be read from the wrong bytes.
    EXPECT_EQ(keys.mpTimes[1], 1.0f);
    EXPECT_EQ(keys.mpValues[2].mCurValue, "shut");
    EXPECT_EQ(keys.mpTimes[2], 2.0f);
    // A missing time still ends the value.
    std::vector<uint8_t> cut = HandleBlock({"a", "b"}, 5, 0x05);
    // Keeps the count, the first key with its time, the second name and 2 of the 4 bytes of the
    // second time: 24 of the full 27 bytes.
    cut.resize(2 + 8 + 4 + 8 + 2);
    Block short_(cut, 5, 16);
    HandleKeys none;
    EXPECT_NE(short_.Read(none), eMetaOp_Succeed);
}

TEST_F(CompressedHeapKeys, ACopyOutlivesItsSourcesHeapArray) {
    const TableHandle b(Symbol("b.ptable"));
    const int32_t before = References(b);
    // Has to outlive the copy as well as the source, because both borrow the times in its key
    // buffer.
    Block block(HandleBlock({"a.ptable", "b.ptable"}, 5, 0x05), 5, 16);
    auto source = std::make_unique<HandleKeys>();
    source->mName = Symbol("skin");
    ASSERT_EQ(block.Read(*source), eMetaOp_Succeed);
    // Raw storage, since CopyConstruct builds the object in place. It therefore needs both steps
    // at the end: Destroy to release the handles, then Free for the memory.
    void* memory = Memory::Alloc(sizeof(HandleKeys), 16);
    MetaClassDescription* d = GetMetaClassDescription<HandleKeys>();
    d->CopyConstruct(memory, source.get());
    auto* copy = static_cast<HandleKeys*>(memory);
    EXPECT_EQ(copy->mName, Symbol("skin"));
    EXPECT_NE(copy->mpValues, source->mpValues);
    EXPECT_EQ(copy->mpTimes, source->mpTimes);  // the key buffer's, borrowed
    EXPECT_EQ(copy->mOwnedArrays, HandleKeys::eOwnValues);
    // One reference from the source's second key and one from the copy's. Each array releases its
    // own, so the count drops by one when the source goes and by one more with Destroy.
    EXPECT_EQ(References(b), before + 2);
    source.reset();
    EXPECT_EQ(References(b), before + 1);
    EXPECT_EQ(Eval<TableHandle>(*copy, 0.5f).mValue.GetObjectName(), Symbol("b.ptable"));
    d->Destroy(copy);
    Memory::Free(memory);
    EXPECT_EQ(References(b), before);
    // A copy of keys made in code owns copies of all three arrays.
    const float values[2] = {1.0f, 2.0f}, times[2] = {0.0f, 1.0f};
    const uint8_t modes[2] = {1, 1};
    auto made = std::make_unique<CompressedKeys<float>>();
    ASSERT_TRUE(made->SetKeys(values, times, modes, 2));
    const CompressedKeys<float> kept(*made);
    made.reset();
    // All three ownership bits are set, as there is no key buffer to borrow from. The source is
    // already gone here, so borrowed arrays would dangle.
    EXPECT_EQ(kept.mOwnedArrays, 0x7);
    // Evaluation needs a non-const value, so the const copy is copied once more. Halfway between 1
    // and 2 the linear result is 1.5.
    CompressedKeys<float> reader(kept);
    EXPECT_FLOAT_EQ(Eval<float>(reader, 0.5f).mValue, 1.5f);
}

TEST_F(CompressedHeapKeys, TimesAndEmptinessAreTheBasesAndKeysComeThroughGetKeys) {
    // 0x39 unpacks from the lowest bits to modes 1, 2 and 3, one for each key.
    Block block(HandleBlock({"a.ptable", "b.ptable", "c.ptable"}, 5, 0x39), 5, 16);
    HandleKeys keys;
    ASSERT_EQ(block.Read(keys), eMetaOp_Succeed);
    HandleKeys none;
    for (AnimationValueInterfaceBase* v :
         {static_cast<AnimationValueInterfaceBase*>(&keys), static_cast<AnimationValueInterfaceBase*>(&none)}) {
        // The same answers come from three keys and from none: the end time is 0 although the last
        // key is at 2, and even the value without keys says it isn't empty. Callers that need the
        // real times or count must use GetKeys.
        EXPECT_EQ(v->GetStartTime(), 10000.0f);
        EXPECT_EQ(v->GetEndTime(), 0.0f);
        EXPECT_FALSE(v->IsEmpty());
    }
    float times[3];
    int32_t modes[3];
    EXPECT_EQ(keys.GetKeys(times, modes, nullptr), 3);
    EXPECT_EQ(times[2], 2.0f);
    // Modes 1, 2, 3 as keyframed tangents.
    EXPECT_EQ(modes[0], eTangentKnot);
    EXPECT_EQ(modes[1], eTangentSmooth);
    EXPECT_EQ(modes[2], eTangentFlat);
    EXPECT_EQ(none.GetKeys(times, modes, nullptr), 0);
}

TEST_F(CompressedHeapKeys, DiscreteTypesOnLinesAndCurves) {
    // Script enums switch at the unclamped middle on lines and curves alike;
    // lip-sync keys hold the earlier key on lines and steps and give the
    // default key on curves.
    struct Case {
        // Modes of the segment's first and second key.
        uint8_t lo, hi;
        float time;
        const char* enumValue;
        bool phonemeDefault;
    };
    // The last two rows show that the order of modes matters. Mode 0 on the first key is a step
    // that holds "a" even at 0.75, while mode 1 followed by mode 0 counts as a curve, so the enum
    // has switched to "b" and the phoneme is the default.
    const Case cases[] = {
        {1, 1, 0.25f, "a", false}, {1, 1, 0.5f, "b", false}, {2, 2, 0.49f, "a", true},
        {2, 2, 0.5f, "b", true},   {0, 1, 0.75f, "a", false}, {1, 0, 0.75f, "b", true},
    };
    for (const Case& c : cases) {
        // SetKeys takes one byte per key, unlike the packed two-bit modes of a stream.
        const uint8_t modes[2] = {c.lo, c.hi};
        const float times[2] = {0.0f, 1.0f};
        ScriptEnum e[2];
        e[0].mCurValue = "a";
        e[1].mCurValue = "b";
        CompressedKeys<ScriptEnum> enums;
        ASSERT_TRUE(enums.SetKeys(e, times, modes, 2));
        EXPECT_EQ(Eval<ScriptEnum>(enums, c.time).mValue.mCurValue, c.enumValue)
            << int(c.lo) << " " << int(c.hi) << " " << c.time;
        PhonemeKey p[2];
        p[0].mPhoneme = Symbol("AA");
        p[1].mPhoneme = Symbol("EE");
        CompressedKeys<PhonemeKey> phonemes;
        ASSERT_TRUE(phonemes.SetKeys(p, times, modes, 2));
        // On a line the phoneme is still "AA" at 0.5, where the enum has already switched to "b".
        EXPECT_EQ(Eval<PhonemeKey>(phonemes, c.time).mValue.mPhoneme,
                  c.phonemeDefault ? PhonemeKey().mPhoneme : Symbol("AA"))
            << int(c.lo) << " " << int(c.hi) << " " << c.time;
    }
}

// The compressed fuzz target's seeds of the heap-valued classes: the choice
// byte, the key buffer's size (two bytes), then one stream file.
template <class T>
void CheckSeed(uint8_t pick, const char* file, const std::vector<T>& values) {
    CompressedKeys<T> keys;
    const float times[3] = {0.0f, 0.5f, 1.0f};
    const uint8_t modes[3] = {1, 2, 3};
    // The time and mode arrays have three entries, so values must not hold more than three.
    ASSERT_TRUE(keys.SetKeys(values.data(), times, modes, int32_t(values.size())));
    MemoryMetaStream writer;
    AnimationValueSerializeContext context{&writer, nullptr, 0, 0};
    ASSERT_EQ(keys.Serialize(&context, 0), eMetaOp_Succeed);
    // Leaves 64 bytes beyond what the keys need. Three pairs use 12 + 4 = 16 bytes, which makes
    // the number 80.
    const uint16_t number = uint16_t(context.mUsed + 64);
    std::string seed(1, char(pick));
    // Low byte first: 80 is stored as 0x50, 0x00.
    seed += char(number & 0xFF);
    seed += char(number >> 8);
    const MemoryMetaStream::Bytes form = BuildStreamBytes(writer.GetBytes());
    seed.append(form.begin(), form.end());
    // Read back as the target reads it.
    MetaStream stream;
    // Skips the choice byte and the two size bytes, so the reader starts at the stream file
    // itself.
    ASSERT_TRUE(AttachReader(stream, MemoryMetaStream::Bytes(seed.begin() + 3, seed.end())));
    // Declared before the value that is read into it, because that value borrows its times from
    // this buffer.
    std::vector<uint8_t> buffer(number);
    AnimationValueSerializeContext read{&stream, buffer.data(), number, 0};
    CompressedKeys<T> back;
    EXPECT_EQ(back.Serialize(&read, 0), eMetaOp_Succeed);
    EXPECT_EQ(back.GetNumKeys(), int32_t(values.size()));
    ExpectCommittedSeed("animation/fuzzcompressed", file, seed);
}

TEST_F(CompressedHeapKeys, TheFuzzSeedsOfThePairAndTextureTracks) {
    // The first pair has only a chore, the last only an animation, and the middle one stays at its
    // default, so one seed covers all three forms. The texture seed likewise has an empty handle
    // in the middle.
    std::vector<AnimOrChore> pairs(3);
    pairs[0].SetChore(Handle<Chore>(Symbol("wave.chore")));
    pairs[2].SetAnimation(Handle<Animation>(Symbol("walk.anm")));
    CheckSeed<AnimOrChore>(18, "keys-animorchore.bin", pairs);
    CheckSeed<Handle<K7Texture>>(19, "keys-texture.bin",
                                 {Handle<K7Texture>(Symbol("a.d3dtx")), Handle<K7Texture>(),
                                  Handle<K7Texture>(Symbol("c.d3dtx"))});
}

}  // namespace compressedheapkeys_test
