// The compressed tracks fuzz target's seeds, made here from small values of
// every class it reads and streams for each vertex decoder, and kept in
// tests/data/animation/fuzzcompressed (run with QV_WRITE_FUZZ_SEEDS=1 to
// rewrite them). Each is read back as the fuzz target reads it: the choice
// byte, the key buffer's size (two bytes), then one stream file.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "animation/compressedtest.h"
#include "animation/posestreams.h"
#include "gameengine/animation/values/compresseddeltakeys.h"
#include "gameengine/animation/values/compressedkeysimpl.h"
#include "gameengine/animation/values/compressedphonemekeys.h"
#include "gameengine/animation/skeleton/compressedskeletonpose.h"
#include "support/fuzzseeds.h"
#include "support/memorymetastream.h"

namespace compressedseeds_test {

using bitwriter::BitWriter;
using bitwriter::DeltaBlock;
using bitwriter::DeltaHeader;
using bitwriter::DeltaStart;

// Turns small animation values and hand-packed bit streams into fuzz seeds and holds each against
// its committed file. A track goes through Check, which serialises it, reads the seed back into a
// fresh value of the same class and then calls ExpectCommittedSeed. The bare decoder streams have
// no value class around them, so they go straight from Seed to ExpectCommittedSeed, with a vertex
// count in the field where a track seed has its buffer size. The pick numbers 0 to 17 are part of
// the seed bytes, so renumbering one changes its file.
constexpr const char* kFolder = "animation/fuzzcompressed";

// The number is stored low byte first, and ExpectReadsBack relies on that: 300 becomes 0x2C, then
// 0x01. The body starts at offset 3.
std::string Seed(uint8_t pick, uint16_t number, const std::vector<uint8_t>& body) {
    std::string seed;
    seed += char(pick);
    seed += char(number & 0xFF);
    seed += char(number >> 8);
    seed.append(body.begin(), body.end());
    return seed;
}

// The value's stored form in a stream file, with room for its key data.
std::string ValueSeed(uint8_t pick, AnimationValueInterfaceBase& value) {
    int32_t keyBytes = 0;
    const std::vector<uint8_t> form = compressedtest::Written(value, &keyBytes);
    // The 16-bit field wraps once keyBytes passes 65471, so the values made here have to stay
    // small. A value with 100 key bytes asks for a buffer of 164.
    return Seed(pick, uint16_t(keyBytes + 64), BuildStreamBytes(form));
}

// Read back as the fuzz target does: the stored form into a key buffer of
// the seed's size, consumed to its end.
template <class V>
void ExpectReadsBack(const std::string& seed) {
    // Each char goes through uint8_t first, since a signed char of 0x80 or more would spread its
    // sign bits over the other byte.
    const uint16_t number = uint16_t(uint8_t(seed[1]) | uint8_t(seed[2]) << 8);
    MetaStream stream;
    // A failed ASSERT leaves only this function, so Check still goes on to compare the committed
    // file.
    ASSERT_TRUE(AttachReader(stream, MemoryMetaStream::Bytes(seed.begin() + 3, seed.end())));
    std::vector<uint8_t> keys(number);
    AnimationValueSerializeContext context{&stream, keys.data(), number, 0};
    V back;
    EXPECT_EQ(back.Serialize(&context, 0), 1);
    EXPECT_EQ(stream.GetPos(), stream.GetSize());
}

// V must be the class that the pick byte selects, because the read-back uses V and does not look
// at that byte.
template <class V>
void Check(uint8_t pick, const char* name, V& value) {
    const std::string seed = ValueSeed(pick, value);
    ExpectReadsBack<V>(seed);
    ExpectCommittedSeed(kFolder, name, seed);
}

// Takes at most three values, because the time and mode arrays have three entries and SetKeys is
// given only the number of values. Two values use times 0 and 0.5 with modes 1 and 2.
template <class T>
void Keys(uint8_t pick, const char* name, std::vector<T> values) {
    CompressedKeys<T> value;
    const float times[3] = {0.0f, 0.5f, 1.0f};
    const uint8_t modes[3] = {1, 2, 3};
    ASSERT_TRUE(value.SetKeys(values.data(), times, modes, int32_t(values.size())));
    Check(pick, name, value);
}

// Packs three delta keys by hand for a class that has AttachStreams. There must be at least 2
// components: with one, the 2 below would replace the 4 in the same slot and the codes would no
// longer fit their block.
template <class V>
void Delta(uint8_t pick, const char* name, int32_t components) {
    DeltaHeader h;
    h.keys = 3;
    h.widths.assign(size_t(components), 3);
    h.mode = 2;
    h.countBits = 2;
    BitWriter w = DeltaStart(h);
    std::vector<uint32_t> bits(size_t(components), 0);
    bits[0] = 4;
    bits[size_t(components) - 1] = 2;
    DeltaBlock(w, h, false, bits, 1);
    // With 4 bits for the first component, 2 for the last and 0 between, a key is one 4-bit and
    // one 2-bit code. The first block holds one key (12, 1) and the second two (3, 2 and 9, 3),
    // which together make the 3 of h.keys.
    w.Put(12, 4).Put(1, 2);
    DeltaBlock(w, h, true, bits, 2);
    w.Put(3, 4).Put(2, 2).Put(9, 4).Put(3, 2);
    const std::vector<uint8_t> values = w.Bytes(4), times = bitwriter::ThirtiethsTimes(3);
    V value;
    // AttachStreams is given bare pointers, so both vectors stay in scope until Check has
    // finished.
    value.AttachStreams(values.data(), int32_t(values.size()), times.data(), int32_t(times.size()));
    Check(pick, name, value);
}

class CompressedSeeds : public ::testing::Test {
protected:
    void SetUp() override { compressedtest::RegisterTypes(); }
};

TEST_F(CompressedSeeds, KeyTracksOfEachKind) {
    Keys<float>(0, "keys-float.bin", {1.0f, 3.0f, -2.0f});
    Keys<Vector3>(1, "keys-vector3.bin", {Vector3(1, 2, 3), Vector3(0, 0, 0), Vector3(-1, 5, 2)});
    // Both quaternions have unit length: 2 * 0.7071068 squared is 1 to float precision.
    Keys<Quaternion>(2, "keys-quaternion.bin", {Quaternion(), Quaternion(0, 0.7071068f, 0, 0.7071068f)});
    Keys<Transform>(3, "keys-transform.bin", {Transform(), Transform(Quaternion(), Vector3(0, 1, 0))});
    // The empty middle string puts a zero-length entry between two others.
    Keys<String>(4, "keys-string.bin", {String("first"), String(""), String("third")});
    Keys<Symbol>(5, "keys-symbol.bin", {Symbol("a"), Symbol("b")});
    Delta<CompressedQuaternionKeys2>(6, "delta-quaternion.bin", 4);
    Delta<CompressedVector3Keys2>(7, "delta-vector3.bin", 3);
    Delta<CompressedTransformKeys>(8, "delta-transform.bin", 7);
}

TEST_F(CompressedSeeds, PhonemeAndVertexTracks) {
    // Two keys in one block: 2-bit fields, T = 0.5, codes 11 and 4.
    BitWriter p;
    p.Put(2, 14).Put(2, 3).Put(2, 3).Put(2, 3).Put(2, 3).Put(1, 3).Put(7, 3);
    p.Put(2, 2).Put(2, 2).Put(2, 2).Put(2, 2).Put(2, 2).Float(0.5f);
    // Each key takes 15 bits: its 7-bit code, then four 2-bit fields.
    p.Put(11, 7).Put(1, 2).Put(2, 2).Put(3, 2).Put(0, 2);
    p.Put(4, 7).Put(3, 2).Put(0, 2).Put(1, 2).Put(3, 2);
    // These two times also serve both vertex tracks below, so all three tracks must keep two keys.
    const std::vector<uint8_t> phonemes = p.Bytes(4), times = bitwriter::ThirtiethsTimes(2);
    CompressedPhonemeKeys lips;
    lips.AttachStreams(phonemes.data(), int32_t(phonemes.size()), times.data(), int32_t(times.size()));
    Check(9, "phonemes.bin", lips);

    // Two vertices, two keys: absolute, then +1 in each component.
    BitWriter v;
    for (int32_t key = 0; key < 2; ++key) {
        // The three 1s make each component's width a 1-bit field and the 4 makes the vertex count
        // a 4-bit field, which is how the next line writes them.
        v.Put(0, 4).Put(1, 3).Put(1, 3).Put(1, 3).Put(4, 4).Float(0).Float(0);
        v.Put(0, 1).Float(1.0f).Put(1, 1).Put(1, 1).Put(1, 1).Put(2, 4);
        for (int32_t i = 0; i < 2; ++i) {
            // Only the first key puts a 0 bit before each vertex, so a vertex takes 4 bits there
            // and 3 in the second key.
            if (key == 0) v.Put(0, 1);
            v.Put(1, 1).Put(1, 1).Put(1, 1);
        }
    }
    const std::vector<uint8_t> vertices = v.Bytes(4);
    CompressedVertexPositionKeys positions;
    positions.AttachStreams(vertices.data(), int32_t(vertices.size()), 2, 2, times.data(),
                            int32_t(times.size()));
    Check(10, "vertex-positions.bin", positions);

    // The first key's header has two component fields and the second's has three, so one stream
    // holds both layouts. 1.5707964 is half of pi.
    BitWriter n;
    n.Put(0, 4).Put(1, 3).Put(1, 3).Put(2, 4).Float(0).Float(0);
    n.Put(0, 1).Float(1.5707964f).Put(1, 1).Put(1, 1).Put(2, 2).Put(1, 1).Put(1, 1).Put(0, 1).Put(1, 1);
    n.Put(0, 4).Put(1, 3).Put(1, 3).Put(1, 3).Put(4, 4).Float(0).Float(0);
    n.Put(0, 1).Float(0.1f).Put(1, 1).Put(1, 1).Put(1, 1).Put(2, 4).Put(1, 6).Put(0, 6);
    const std::vector<uint8_t> normalBits = n.Bytes(4);
    CompressedVertexNormalKeys normals;
    normals.AttachStreams(normalBits.data(), int32_t(normalBits.size()), 2, 2, times.data(),
                          int32_t(times.size()));
    Check(11, "vertex-normals.bin", normals);
}

TEST_F(CompressedSeeds, SkeletonPoseBlocks) {
    posestreams::OlderBlock older;
    older.keyTrans.range[0] = 4.0f;
    older.deltaTrans.min[0] = 0.5f;
    older.bones = {"j0", "j1", "j2", "j3"};
    std::vector<posestreams::Codes> key(4, posestreams::kKeyIdentity);
    // The codes become 0, 100000, 200000 and 300000, so no two entries of the keyframe are alike.
    for (int32_t i = 0; i < 4; ++i)
        key[size_t(i)].t[0] = uint32_t(i) * 100000u;
    older.keyframes = {key};
    older.deltas = {std::vector<posestreams::Codes>(4), std::vector<posestreams::Codes>(4)};
    older.times = {0.0f, 0.5f, 1.0f};
    older.schedule = {0, 2};
    const std::vector<uint8_t> olderBytes = older.Build();
    CompressedSkeletonPoseKeys a;
    // If SetData refuses the block the test ends here, and the newer block is not tried either.
    ASSERT_TRUE(a.SetData(olderBytes.data(), uint32_t(olderBytes.size())));
    Check(12, "pose-older.bin", a);

    posestreams::NewerBlock newer;
    newer.absTrans.range[0] = 4.0f;
    newer.deltaTrans.min[0] = 0.25f;
    newer.bones = {"j0", "arm_l"};
    using posestreams::Translation;
    // Each call here passes four codes, though there are two bones. The flag is false for the
    // translations and true for the rotation codes.
    newer.Absolute({Translation(100), Translation(400000), Translation(0), Translation(0)}, false);
    posestreams::Codes turn;
    turn.r[0] = 1u << 19;
    turn.r[1] = 1u << 21;
    turn.r[2] = 3000000;
    newer.Absolute({turn, turn, turn, turn}, true);
    newer.Delta({posestreams::Codes(), posestreams::Codes(), posestreams::Codes(), posestreams::Codes()},
                false);
    using E = posestreams::NewerBlock;
    // The events are listed in rising time order, from 0 to 1.
    newer.events = {E::Event(0.0f, 0, false, false), E::Event(0.0f, 1, false, false),
                    E::Event(0.25f, 0, true, false, 2), E::Event(0.5f, 0, false, true),
                    E::Event(1.0f, 1, false, false)};
    const std::vector<uint8_t> newerBytes = newer.Build();
    CompressedSkeletonPoseKeys2 b;
    ASSERT_TRUE(b.SetData(newerBytes.data(), uint32_t(newerBytes.size())));
    Check(13, "pose-newer.bin", b);
}

TEST_F(CompressedSeeds, VertexDecoderStreams) {
    // Positions and relative normals: a header, a quantized run and a raw one.
    BitWriter w;
    w.Put(3, 4).Put(2, 3).Put(2, 3).Put(2, 3).Put(3, 4).Float(0.25f).Float(0.75f);
    // This run gives the components 2, 1 and 0 bits and a count of 3. Each vertex is then a
    // leading bit, a 2-bit code and a 1-bit code, with nothing written for the third component.
    w.Put(1, 1).Put(5, 3).Put(2, 2).Put(1, 2).Put(0, 2).Put(3, 3);
    for (int32_t i = 0; i < 3; ++i)
        w.Put(uint32_t(i & 1), 1).Put(uint32_t(i), 2).Put(1, 1);
    // This run has 3 bits a component and 2 vertices. Together the runs hold 3 + 2 = 5, the count
    // in the decoder table, so a change to either loop needs its count field and the table changed
    // too.
    w.Put(0, 1).Float(2.0f).Put(3, 2).Put(3, 2).Put(3, 2).Put(2, 3);
    for (int32_t i = 0; i < 2; ++i)
        w.Put(0, 1).Put(5, 3).Put(2, 3).Put(7, 3);
    const std::vector<uint8_t> positions = w.Bytes(4);
    // Angle normals: two 3-bit angles a vertex.
    BitWriter a;
    a.Put(2, 4).Put(2, 3).Put(2, 3).Put(3, 4).Float(0.5f).Float(1.5f);
    a.Put(1, 1).Put(2, 2).Put(3, 2).Put(3, 2).Put(5, 3);
    // The pairs run from (0, 7) to (4, 3), so each code fits 3 bits, and there are as many pairs
    // as the 5 in the count field above.
    for (int32_t i = 0; i < 5; ++i)
        a.Put(uint32_t(i), 3).Put(uint32_t(7 - i), 3);
    const std::vector<uint8_t> angles = a.Bytes(4);
    // The rows point at the local vectors instead of copying them; three of the four decoders read
    // the same position bits.
    const struct {
        uint8_t pick;
        uint16_t count;
        const char* name;
        const std::vector<uint8_t>* bits;
    } decoders[] = {{14, 5, "decode-absolute.bin", &positions},
                    {15, 5, "decode-relative-positions.bin", &positions},
                    {16, 5, "decode-angles.bin", &angles},
                    {17, 5, "decode-relative-normals.bin", &positions}};
    for (const auto& d : decoders)
        ExpectCommittedSeed(kFolder, d.name, Seed(d.pick, d.count, *d.bits));
}

}  // namespace compressedseeds_test
