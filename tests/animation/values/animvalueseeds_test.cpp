// The animated-value fuzz target's seeds, made here from sample values and
// kept in tests/data/animation/fuzz (run with QV_WRITE_FUZZ_SEEDS=1 to
// rewrite them), each read back as the fuzz target reads it: the type byte,
// then one stream file. One seed per constant value class follows the keyed
// and packed ones.
#include <gtest/gtest.h>

#include <string>

#include "animation/discretetest.h"
#include "gameengine/animation/chore/animorchore.h"
#include "gameengine/animation/values/phonemekey.h"
#include "gameengine/animation/lipsync/phonemetable.h"
#include "gameengine/animation/values/singlevalue.h"
#include "gameengine/animation/values/soundeventname.h"
#include "gameengine/animation/values/vertexsample.h"
#include "gameengine/app/shell/input/inputstandins.h"
#include "gameengine/dialog/engine/dlganimatedvalues.h"
#include "gameengine/meta/system/animated/keyframedvalue.h"
#include "gameengine/meta/system/registration/metacatalogue.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/meta/system/stream/metastream.h"
#include "gameengine/meta/records/recordcatalogue.h"
#include "gameengine/render/text/font.h"
#include "gameengine/scene/world/scenes/scene.h"
#include "gameengine/scene/world/walk/walkboxes.h"
#include "gameengine/script/runtime/objects/locationinfo.h"
#include "gameengine/script/runtime/objects/scriptenum.h"
#include "gameengine/sound/engine/soundanimatedvalues.h"
#include "gameengine/stream/datastream.h"
#include "support/fuzzseeds.h"
#include "support/memorymetastream.h"

namespace animvalueseeds_test {

using Bytes = MemoryMetaStream::Bytes;

// Serializes the value in write mode into a memory stream and puts the type byte in front, so the
// result is the type byte followed by one stream file. The value is a non-const reference because
// PerformOperation takes its address for reading and writing alike. Failures are EXPECTs, since a
// function that returns a string cannot use ASSERT.
template <class V>
std::string Seed(uint8_t pick, V& value) {
    Ptr<DataStream> out = MakeMemoryStream({});
    MetaStream stream;
    bool compress = false;
    EXPECT_TRUE(stream.Attach(out, MetaStream::eMode_Write, &compress));
    EXPECT_EQ(Meta::PerformOperation(&value, GetMetaClassDescription<V>(), nullptr, MetaOperation_Serialize,
                                     &stream),
              eMetaOp_Succeed);
    // Close comes before ReadAll, so that whatever the stream still writes on closing is part of
    // the seed.
    stream.Close();
    const Bytes bytes = ReadAll(out);
    std::string seed(1, char(pick));
    seed.append(bytes.begin(), bytes.end());
    return seed;
}

// Reads what Seed made into a value of the same class, the type byte skipped. V must be the class
// that was written, as nothing here looks at the type byte. The seed needs at least one byte,
// which Seed guarantees. A failed ASSERT leaves this helper but not its caller, whose later checks
// then see the value partly read or untouched.
template <class V>
void ExpectReadsBack(const std::string& seed, V& back) {
    MetaStream stream;
    ASSERT_TRUE(AttachReader(stream, Bytes(seed.begin() + 1, seed.end())));
    EXPECT_EQ(Meta::PerformOperation(&back, GetMetaClassDescription<V>(), nullptr, MetaOperation_Serialize,
                                     &stream),
              eMetaOp_Succeed);
}

template <class T>
KeyframedValue<T> Track(const char* name, std::initializer_list<T> values) {
    KeyframedValue<T> value;
    value.mName = Symbol(name);
    int32_t i = 0;
    for (const T& v : values) {
        typename KeyframedValue<T>::Sample s;
        s.mTime = 0.5f * float(i);
        s.mValue = v;
        // The second key alone is smooth and the others are knots, so a track of two or more keys
        // stores both tangent modes. A track of one key stores a knot.
        s.mTangentMode = i == 1 ? eTangentSmooth : eTangentKnot;
        value.mSamples.PushBack(s);
        ++i;
    }
    // Runs once, after the last sample is in, so that what it works out covers the whole track.
    value.RecomputeKeys();
    return value;
}

// Takes the track by value because Seed needs an object it can change and the callers pass
// temporaries. After the round trip it compares the key count and the name; the samples themselves
// reach the comparison with the committed file as bytes.
template <class T>
void CheckTrack(uint8_t pick, const char* file, KeyframedValue<T> value) {
    const std::string seed = Seed(pick, value);
    KeyframedValue<T> back;
    ExpectReadsBack(seed, back);
    EXPECT_EQ(back.GetNumKeys(), value.GetNumKeys());
    EXPECT_EQ(back.mName, value.mName);
    ExpectCommittedSeed("animation/fuzz", file, seed);
}

TEST(AnimValueSeeds, TheCommittedSeedsAreTheValuesTheWriterMakes) {
    // Registration goes before the first Seed, which serializes through the class descriptions.
    Meta::RegisterEngineTypes();
    CheckTrack<float>(0, "keyframed-float.bin", Track<float>("weight", {0.0f, 1.0f, 0.5f, 2.0f}));
    CheckTrack<Vector3>(1, "keyframed-vector3.bin",
                        Track<Vector3>("position", {{0, 0, 0}, {1, 2, 3}, {-1, 0, 4}}));
    // The second key is a quarter turn about y: 0.7071068 is both the sine and the cosine of half
    // of 90 degrees.
    CheckTrack<Quaternion>(
        2, "keyframed-quaternion.bin",
        Track<Quaternion>("turn", {Quaternion(), Quaternion(0, 0.7071068f, 0, 0.7071068f)}));
    Transform moved;
    moved.mTrans = Vector3(1, 0, 0);
    CheckTrack<Transform>(3, "keyframed-transform.bin", Track<Transform>("root", {Transform(), moved}));

    // These components are exact in binary floating point, and the value read back is compared
    // with plain equality.
    SingleVector3Value vector;
    vector.mValue = Vector3(0.5f, -0.25f, 1.0f);
    const std::string v = Seed(4, vector);
    SingleVector3Value vectorBack;
    ExpectReadsBack(v, vectorBack);
    EXPECT_EQ(vectorBack.mValue, vector.mValue);
    ExpectCommittedSeed("animation/fuzz", "single-vector3.bin", v);

    // For the rotation the check is that the read succeeds and that the bytes match the committed
    // seed; the value read back is not compared.
    SingleQuaternionValue turn;
    turn.mValue = Quaternion(0, 0.7071068f, 0, 0.7071068f);
    const std::string q = Seed(5, turn);
    SingleQuaternionValue turnBack;
    ExpectReadsBack(q, turnBack);
    ExpectCommittedSeed("animation/fuzz", "single-quaternion.bin", q);
}

// The constant classes' type bytes: after the six above, in the fuzz
// target's order.
template <class T>
void CheckConstant(uint8_t pick, const std::string& file, const T& held) {
    SingleValue<T> value;
    value.mValue = held;
    const std::string seed = Seed(pick, value);
    SingleValue<T> back;
    ExpectReadsBack(seed, back);
    // Equality is tested by writing the value read back once more, which asks no operator== of T.
    // Both strings start with the same type byte, so a difference can only come from the stream.
    // EXPECT_TRUE keeps binary bytes out of the failure message, and the file name says which
    // class failed.
    EXPECT_TRUE(Seed(pick, back) == seed) << file;
    ExpectCommittedSeed("animation/fuzz", ("single-" + file + ".bin").c_str(), seed);
}

// Fixture for the seeds that hold handles. SetUp runs the base's own first, then the catalogues,
// then the engine types; NamedOfType looks up D3DMesh and K7Texture by name and depends on their
// being registered by then.
class ConstantSeeds : public discretetest::HandleTableTest {
protected:
    void SetUp() override {
        HandleTableTest::SetUp();
        // The render area's resource types, which the mesh and texture handles name.
        Meta::InstallAreaCatalogues();
        Meta::RegisterEngineTypes();
    }
};

// A handle of a resource type this area only names (its class is the
// render area's), by the description registered under the type's name.
template <class T>
Handle<T> NamedOfType(const char* name, const char* type) {
    // The description is found at run time from the type's name, so the string passed must be the
    // registered name and not merely the C++ type's.
    return Handle<T>(ResourceAddress(Symbol(name)), MetaClassDescription::FindByTypeSymbol(Symbol(type)));
}

// The order of the calls is the numbering: int gets 6, float 7, and so on. A class put in the
// middle moves the type byte of those after it, and with it the first byte of their committed
// files, while the file names stay.
TEST_F(ConstantSeeds, TheCommittedSeedsOfTheConstantsAreWhatTheWriterMakes) {
    using PathKey = CompressedPathBlockingValueRecords::CompressedPathInfoKey;
    const float s = 0.7071068f;
    uint8_t pick = 6;
    CheckConstant<int32_t>(pick++, "int", -42);
    CheckConstant<float>(pick++, "float", 2.5f);
    CheckConstant<bool>(pick++, "bool", true);
    // The type is named because 1ull is unsigned long long, which is not the same type as uint64_t
    // on every platform. The value 2 to the 40th needs more than 32 bits, so a write cut to 32
    // bits would lose it.
    CheckConstant<uint64_t>(pick++, "uint64", 1ull << 40);
    CheckConstant(pick++, "vector2", Vector2(1, -2));
    // CheckConstant adds "single-" and ".bin", so this makes single-vector3value.bin. The name
    // "vector3" would collide with single-vector3.bin, the seed of SingleVector3Value. The
    // quaternion below ends in "value" for the same reason.
    CheckConstant(pick++, "vector3value", Vector3(1, -2, 3));
    CheckConstant(pick++, "vector4", Vector4(1, -2, 3, -4));
    CheckConstant(pick++, "color", Color{1, 0.5f, 0.25f, 1});
    CheckConstant(pick++, "polar", Polar{2, 1, 0.5f});
    CheckConstant(pick++, "quaternionvalue", Quaternion(0, s, 0, s));
    CheckConstant(pick++, "transform", Transform(Quaternion(0, s, 0, s), Vector3(1, 2, 3)));
    CheckConstant(pick++, "symbol", Symbol("walk"));
    CheckConstant(pick++, "string", String("a line of text"));
    CheckConstant(pick++, "scriptenum", ScriptEnum{String("calm")});
    CheckConstant(pick++, "mesh", NamedOfType<D3DMesh>("hero.d3dmesh", "D3DMesh"));
    CheckConstant(pick++, "dialog", Handle<Dlg>(Symbol("demo.dlog")));
    CheckConstant(pick++, "propertyset", discretetest::NamedSet("class_prop.prop"));
    CheckConstant(pick++, "scene", Handle<Scene>(Symbol("demo_market.scene")));
    CheckConstant(pick++, "sounddata", Handle<SoundData>(Symbol("tone.wav")));
    CheckConstant(pick++, "soundevent", Handle<SoundEventData>(Symbol("event.soundeventdata")));
    CheckConstant(pick++, "snapshotdata",
                  Handle<SoundEventSnapshotData>(Symbol("snap.soundeventsnapshotdata")));
    CheckConstant(pick++, "reverb", Handle<SoundReverbDefinition>(Symbol("hall.reverb")));
    CheckConstant(pick++, "snapshot", Handle<SoundBusSnapshot::Snapshot>(Symbol("quiet.snapshot")));
    CheckConstant(pick++, "snapshotsuite", Handle<SoundBusSnapshot::SnapshotSuite>(Symbol("all.suite")));
    CheckConstant(pick++, "ambience", Handle<SoundAmbience::AmbienceDefinition>(Symbol("market.ambience")));
    CheckConstant(pick++, "texture", NamedOfType<K7Texture>("stall.d3dtx", "K7Texture"));
    CheckConstant(pick++, "walkboxes", Handle<WalkBoxes>(Symbol("market.wbox")));
    SoundEventName<0> name0;
    name0.mEventGuid = Symbol("{guid}");
    CheckConstant(pick++, "soundeventname0", name0);
    SoundEventName<1> name1;
    // This one sets the display name where the other two set the guid, so both fields appear
    // filled among the three seeds.
    name1.mEventDisplayName = Symbol("Footstep");
    CheckConstant(pick++, "soundeventname1", name1);
    SoundEventName<2> name2;
    name2.mEventGuid = Symbol("{dialog}");
    CheckConstant(pick++, "soundeventname2", name2);
    K7PositionSample positions;
    // EnsureData comes first, as mpData is used directly on the next line. Two samples make index
    // 1 valid.
    positions.EnsureData()->Resize(2);
    // Sets the last component of the last sample, so a wrong sample count or stride would show in
    // the bytes.
    positions.mpData->GetSample(1)[2] = 4.0f;
    CheckConstant(pick++, "positions", positions);
    K7NormalSample normals;
    normals.EnsureData()->Resize(1);
    normals.mpData->GetSample(0)[1] = 1.0f;
    CheckConstant(pick++, "normals", normals);
    AnimOrChore pair;
    // Only the animation half of the pair is filled; the chore half keeps its default.
    pair.mhAnim = Handle<Animation>(Symbol("merchant_idle.anm"));
    CheckConstant(pick++, "animorchore", pair);
    CheckConstant(pick++, "phonemekey", PhonemeKey(Symbol("AA"), 0.1f, 0.2f, 0.3f, 0.9f));
    CheckConstant(pick++, "location", LocationInfo(String("stall"), Symbol("top"), Transform()));
    PathKey key;
    key.mFocusAgentName = Symbol("guide");
    CheckConstant(pick++, "pathkey", key);
    // Thirty-six constants take 6 to 41, which leaves 42 as the next free type byte.
    EXPECT_EQ(pick, 42) << "one seed per class of the fuzz target";
}

TEST_F(ConstantSeeds, TheCommittedSeedsOfTheRemainingKeyframedValues) {
    // Goes on where the constants stop, and must change together with the count checked at the end
    // of that test.
    uint8_t pick = 42;
    ScriptEnum calm{String("calm")}, wary{String("wary")};
    CheckTrack<ScriptEnum>(pick++, "keyframed-scriptenum.bin", Track<ScriptEnum>("mood", {calm, wary}));
    SoundEventName<0> n0;
    n0.mEventGuid = Symbol("{a}");
    CheckTrack<SoundEventName<0>>(pick++, "keyframed-soundeventname0.bin",
                                  Track<SoundEventName<0>>("event", {n0, SoundEventName<0>()}));
    SoundEventName<1> n1;
    n1.mEventDisplayName = Symbol("Step");
    // The same name twice: the key count compared in CheckTrack shows that equal neighbouring keys
    // are both kept.
    CheckTrack<SoundEventName<1>>(pick++, "keyframed-soundeventname1.bin",
                                  Track<SoundEventName<1>>("event", {n1, n1}));
    SoundEventName<2> n2;
    n2.mEventGuid = Symbol("{b}");
    CheckTrack<SoundEventName<2>>(pick++, "keyframed-soundeventname2.bin",
                                  Track<SoundEventName<2>>("event", {SoundEventName<2>(), n2}));
    K7PositionSample positions;
    positions.EnsureData()->Resize(2);
    positions.mpData->GetSample(1)[0] = 3.0f;
    // A sample that was never given data comes before one with two positions, so one track stores
    // both the empty and the filled form.
    CheckTrack<K7PositionSample>(pick++, "keyframed-positions.bin",
                                 Track<K7PositionSample>("vertices", {K7PositionSample(), positions}));
    AnimOrChore pair;
    pair.mhAnim = Handle<Animation>(Symbol("merchant_idle.anm"));
    CheckTrack<AnimOrChore>(pick++, "keyframed-animorchore.bin", Track<AnimOrChore>("mouth", {pair, AnimOrChore()}));
    CheckTrack<PhonemeKey>(pick++, "keyframed-phonemekey.bin",
                           Track<PhonemeKey>("Phoneme", {PhonemeKey(Symbol("AA"), 0.1f, 0.2f, 0.3f, 0.9f),
                                                         PhonemeKey(Symbol("EE"), 0.0f, 0.1f, 0.1f, 1.0f)}));
    // A default handle follows a named one, which puts a key without a resource into the stream.
    CheckTrack<Handle<D3DMesh>>(pick++, "keyframed-mesh.bin",
                                Track<Handle<D3DMesh>>("mesh", {NamedOfType<D3DMesh>("a.d3dmesh", "D3DMesh"),
                                                                Handle<D3DMesh>()}));
    // A single key, at 0 s.
    CheckTrack<Handle<Font>>(pick++, "keyframed-font.bin", Track<Handle<Font>>("font", {Handle<Font>(Symbol("a.font"))}));
    CheckTrack<Handle<PhonemeTable>>(
        pick++, "keyframed-phonemetable.bin",
        Track<Handle<PhonemeTable>>("table", {Handle<PhonemeTable>(Symbol("a.ptable")), Handle<PhonemeTable>()}));
    CheckTrack<Handle<SoundBusSnapshot::Snapshot>>(
        pick++, "keyframed-snapshot.bin",
        Track<Handle<SoundBusSnapshot::Snapshot>>("bus", {Handle<SoundBusSnapshot::Snapshot>(Symbol("q.snapshot"))}));
    CheckTrack<Handle<SoundBusSnapshot::SnapshotSuite>>(
        pick++, "keyframed-snapshotsuite.bin",
        Track<Handle<SoundBusSnapshot::SnapshotSuite>>(
            "suite", {Handle<SoundBusSnapshot::SnapshotSuite>(Symbol("all.suite"))}));
    CheckTrack<Handle<K7Texture>>(pick++, "keyframed-texture.bin",
                                  Track<Handle<K7Texture>>("skin", {NamedOfType<K7Texture>("a.d3dtx", "K7Texture"),
                                                                    NamedOfType<K7Texture>("b.d3dtx", "K7Texture")}));
    CheckTrack<Handle<WalkBoxes>>(pick++, "keyframed-walkboxes.bin",
                                  Track<Handle<WalkBoxes>>("boxes", {Handle<WalkBoxes>(Symbol("m.wbox"))}));
    // Fourteen tracks take 42 to 55. A class added to the fuzz target needs a seed here and a
    // higher count.
    EXPECT_EQ(pick, 56) << "one seed per class of the fuzz target";
}

}  // namespace animvalueseeds_test
