// The animated-value fuzz target's seeds, made here from sample values and
// kept in tests/data/animation/fuzz (run with QV_WRITE_FUZZ_SEEDS=1 to
// rewrite them), each read back as the fuzz target reads it: the type byte,
// then one stream file.
#include <gtest/gtest.h>

#include <string>

#include "gameengine/animation/singlevalue.h"
#include "gameengine/meta/keyframedvalue.h"
#include "gameengine/meta/metaoperations.h"
#include "gameengine/meta/metaregistration.h"
#include "gameengine/meta/metastream.h"
#include "gameengine/stream/datastream.h"
#include "support/fuzzseeds.h"
#include "support/memorymetastream.h"

namespace animvalueseeds_test {

using Bytes = MemoryMetaStream::Bytes;

// Each sample value is serialized into an in-memory stream file, given a leading type byte, read
// back into a fresh value and compared with the committed seed file. Seed and ExpectReadsBack are
// the two halves of that trip. Track builds keyframed samples and CheckTrack runs the whole trip
// for them, while the single values are stepped through by hand in the test. Engine types have to
// be registered before the first value is written.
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
    // The type byte stands outside the stream file, so a reader must take it off before attaching.
    std::string seed(1, char(pick));
    seed.append(bytes.begin(), bytes.end());
    return seed;
}

// Skips the type byte and reads the rest as one stream file. A failed attach ends only this
// function, so the caller goes on with `back` as it was constructed.
template <class V>
void ExpectReadsBack(const std::string& seed, V& back) {
    MetaStream stream;
    ASSERT_TRUE(AttachReader(stream, Bytes(seed.begin() + 1, seed.end())));
    EXPECT_EQ(Meta::PerformOperation(&back, GetMetaClassDescription<V>(), nullptr, MetaOperation_Serialize,
                                     &stream),
              eMetaOp_Succeed);
}

// Keys lie half a second apart from 0, so four values sit at 0, 0.5, 1 and 1.5. The second key is
// smooth and the others are knots, which puts both tangent modes into any track of two or more
// keys.
template <class T>
KeyframedValue<T> Track(const char* name, std::initializer_list<T> values) {
    KeyframedValue<T> value;
    value.mName = Symbol(name);
    int32_t i = 0;
    for (const T& v : values) {
        typename KeyframedValue<T>::Sample s;
        s.mTime = 0.5f * float(i);
        s.mValue = v;
        s.mTangentMode = i == 1 ? eTangentSmooth : eTangentKnot;
        value.mSamples.PushBack(s);
        ++i;
    }
    // Runs once all samples are in, since it works from the finished list.
    value.RecomputeKeys();
    return value;
}

// The track is taken by value because Seed needs a modifiable object and the callers pass
// temporaries.
template <class T>
void CheckTrack(uint8_t pick, const char* file, KeyframedValue<T> value) {
    const std::string seed = Seed(pick, value);
    KeyframedValue<T> back;
    ExpectReadsBack(seed, back);
    EXPECT_EQ(back.GetNumKeys(), value.GetNumKeys());
    EXPECT_EQ(back.mName, value.mName);
    ExpectCommittedSeed("animation/fuzz", file, seed);
}

// The numbers 0 to 5 are the type bytes, one for each value type. Changing one changes the first
// byte of its seed, and the committed file no longer matches.
TEST(AnimValueSeeds, TheCommittedSeedsAreTheValuesTheWriterMakes) {
    Meta::RegisterEngineTypes();
    CheckTrack<float>(0, "keyframed-float.bin", Track<float>("weight", {0.0f, 1.0f, 0.5f, 2.0f}));
    CheckTrack<Vector3>(1, "keyframed-vector3.bin",
                        Track<Vector3>("position", {{0, 0, 0}, {1, 2, 3}, {-1, 0, 4}}));
    // The second key has unit length: 0.7071068 squared, twice, is 1 to float precision.
    CheckTrack<Quaternion>(
        2, "keyframed-quaternion.bin",
        Track<Quaternion>("turn", {Quaternion(), Quaternion(0, 0.7071068f, 0, 0.7071068f)}));
    Transform moved;
    moved.mTrans = Vector3(1, 0, 0);
    CheckTrack<Transform>(3, "keyframed-transform.bin", Track<Transform>("root", {Transform(), moved}));

    SingleVector3Value vector;
    vector.mValue = Vector3(0.5f, -0.25f, 1.0f);
    const std::string v = Seed(4, vector);
    SingleVector3Value vectorBack;
    ExpectReadsBack(v, vectorBack);
    EXPECT_EQ(vectorBack.mValue, vector.mValue);
    ExpectCommittedSeed("animation/fuzz", "single-vector3.bin", v);

    SingleQuaternionValue turn;
    turn.mValue = Quaternion(0, 0.7071068f, 0, 0.7071068f);
    const std::string q = Seed(5, turn);
    SingleQuaternionValue turnBack;
    ExpectReadsBack(q, turnBack);
    ExpectCommittedSeed("animation/fuzz", "single-quaternion.bin", q);
}

}  // namespace animvalueseeds_test
