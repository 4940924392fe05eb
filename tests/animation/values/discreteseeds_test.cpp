// The discrete-value fuzz target's seeds, made here from sample values and
// kept in tests/data/animation/fuzzdiscrete (run with QV_WRITE_FUZZ_SEEDS=1
// to rewrite them), each read back as the fuzz target reads it: the class
// byte, then one stream file.
#include <gtest/gtest.h>

#include <string>

#include "animation/discretetest.h"
#include "gameengine/animation/walk/compressedpathblockingvalue.h"
#include "gameengine/animation/values/handletracks.h"
#include "gameengine/animation/values/singlevalue.h"
#include "gameengine/animation/values/vertexnormalkeys.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/stream/metastream.h"
#include "gameengine/stream/datastream.h"
#include "support/fuzzseeds.h"
#include "support/memorymetastream.h"

namespace discreteseeds_test {

using namespace discretetest;
using Bytes = MemoryMetaStream::Bytes;
using PathKey = CompressedPathBlockingValue::CompressedPathInfoKey;

// Serialises one sample value of each class into a memory stream, puts a class byte in front and
// holds the result against a committed seed file. Seed does the writing, and closes the stream
// before it collects the bytes. Check calls Seed, reads the bytes after the first into a fresh
// value and compares key counts before it turns to the committed file. The single test builds the
// values and numbers them 0 to 8; the number is the seed's first byte, so it must stay with its
// class.
template <class V>
std::string Seed(uint8_t pick, V& value) {
    Ptr<DataStream> out = MakeMemoryStream({});
    MetaStream stream;
    bool compress = false;
    EXPECT_TRUE(stream.Attach(out, MetaStream::eMode_Write, &compress));
    EXPECT_EQ(Meta::PerformOperation(&value, GetMetaClassDescription<V>(), nullptr, MetaOperation_Serialize,
                                     &stream),
              eMetaOp_Succeed);
    stream.Close();
    const Bytes bytes = ReadAll(out);
    std::string seed(1, char(pick));
    seed.append(bytes.begin(), bytes.end());
    return seed;
}

// V decides which class is read back, not the pick byte, so the two must agree. A stream that
// fails to attach ends the function before the committed file is compared.
template <class V>
void Check(uint8_t pick, const char* file, V& value) {
    const std::string seed = Seed(pick, value);
    MetaStream stream;
    ASSERT_TRUE(AttachReader(stream, Bytes(seed.begin() + 1, seed.end())));
    V back;
    EXPECT_EQ(Meta::PerformOperation(&back, GetMetaClassDescription<V>(), nullptr, MetaOperation_Serialize,
                                     &stream),
              eMetaOp_Succeed)
        << file;
    // With null arrays GetKeys only reports how many keys there are. Times, modes and values are
    // not compared here, so a change in those shows up only against the committed bytes.
    EXPECT_EQ(back.GetKeys(nullptr, nullptr, nullptr), value.GetKeys(nullptr, nullptr, nullptr)) << file;
    ExpectCommittedSeed("animation/fuzzdiscrete", file, seed);
}

// Makes a sample with one normal for each vertex, in list order. The data is resized first,
// because SetSample writes by index: two normals fill slots 0 and 1.
K7NormalSample Normals(std::initializer_list<Vector3> normals) {
    K7NormalSample s;
    K7VertexSampleDataBase* data = s.EnsureData();
    data->Resize(int32_t(normals.size()));
    int32_t i = 0;
    for (const Vector3& n : normals)
        data->SetSample(i++, &n);
    return s;
}

// The bone is the same for each key; the agent, offset and damping are what tell two keys apart.
PathKey Focus(const char* agent, Vector3 offset, float damping) {
    PathKey k;
    k.mFocusAgentName = Symbol(agent);
    k.mFocusAgentBoneName = Symbol("head");
    k.mFocusAgentOffset = offset;
    k.mfDampingFactor = damping;
    return k;
}

class DiscreteSeeds : public HandleTableTest {};

TEST_F(DiscreteSeeds, TheCommittedSeedsAreTheValuesTheWriterMakes) {
    // The three keys use three different tangent modes, so the seed stores a knot, a smooth and a
    // stepped key.
    auto handles = Keys<Handle<PropertySet>>({{0.0f, eTangentKnot, NamedSet("a.prop")},
                                              {1.0f, eTangentSmooth, NamedSet("b.prop")},
                                              {2.0f, eTangentStepped, NamedSet("c.prop")}});
    Check(0, "keyframed-handle.bin", handles);

    // The last two keys are only 0.01 apart, which gives a short segment after a long one.
    auto strings = Keys<String>({{0.0f, eTangentKnot, String("open")},
                                 {0.99f, eTangentKnot, String("shut")},
                                 {1.0f, eTangentStepped, String("ajar")}});
    Check(1, "keyframed-string.bin", strings);

    // The values are strings as before, but the class is a different one and so has its own pick
    // number.
    auto stepped = Keys<String, KeyframedValueSteppedString>(
        {{0.0f, eTangentStepped, String("left")}, {0.5f, eTangentStepped, String("right")}});
    Check(2, "stepped-string.bin", stepped);

    auto bools =
        Keys<bool>({{0.0f, eTangentKnot, false}, {1.0f, eTangentSmooth, true}, {2.0f, eTangentFlat, false}});
    Check(3, "keyframed-bool.bin", bools);

    // The samples hold 2, 2 and 1 normals, so the vertex count changes within the track.
    auto normals = Keys<K7NormalSample>({{0.0f, eTangentKnot, Normals({{0, 0, 1}, {1, 0, 0}})},
                                         {1.0f, eTangentSmooth, Normals({{0, 1, 0}, {0, 0, 1}})},
                                         {2.0f, eTangentStepped, Normals({{1, 0, 0}})}});
    Check(4, "keyframed-normals.bin", normals);

    auto path = Keys<PathKey>({{0.0f, eTangentKnot, Focus("guard", {0, 0, 0}, 10.0f)},
                               {1.0f, eTangentSmooth, Focus("thief", {2, 0, 0}, 20.0f)}});
    Check(5, "keyframed-pathkeys.bin", path);

    CompressedPathBlockingValue blocking;
    blocking.mName = Symbol("walk");
    blocking.mAgentName = Symbol("thief");
    Transform moved;
    moved.mTrans = Vector3(1, 0, 0);
    // The transform goes from the default at time 0 to one unit along x at time 1.
    for (const auto& [time, t] : {std::pair{0.0f, Transform()}, std::pair{1.0f, moved}}) {
        KeyframedValue<Transform>::Sample s;
        s.mTime = time;
        s.mTangentMode = eTangentKnot;
        s.mValue = t;
        blocking.mSamples.PushBack(s);
    }
    // The samples were pushed by hand, and a gap depends on the next sample's time, so the gaps
    // can be filled only once both samples are in.
    FillGaps<Transform>(blocking);
    // The path track made for pick 5 is used again here; its keys lie at 0 and 1, the same times
    // as the transform samples.
    blocking.mCompressedPathInfoKeys = path;
    Check(6, "path-blocking.bin", blocking);

    // The last two classes hold a single mValue, so they are set directly and not through Keys.
    SingleVector3Value vector;
    vector.mValue = Vector3(0.5f, -0.25f, 1.0f);
    Check(7, "single-vector3.bin", vector);
    SingleQuaternionValue turn;
    turn.mValue = Quaternion(0, 0.7071068f, 0, 0.7071068f);
    Check(8, "single-quaternion.bin", turn);
}

}  // namespace discreteseeds_test
