// Light-probe data: the value law, the stored layouts by version (levels,
// flags and blocks, the rescale of the old linear law, the legacy members of
// layout 0 and their checks), refusal of records the stream does not hold,
// the byte-exact round trip, the tetrahedron lookup and the blend with its
// change threshold, and the sample codes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/meta/system/stream/metastream.h"
#include "gameengine/meta/system/description/metatype.h"
#include "gameengine/meta/system/stream/serializedversioninfo.h"
#include "gameengine/render/lighting/lightprobedata.h"
#include "gameengine/render/renderobjects/meshlightprobe.h"
#include "render/lightmoduletest.h"
#include "support/memorymetastream.h"
#include "support/performoperation.h"
#include "support/tetrahedrallattice.h"

namespace lightprobedata_test {
namespace {

using golden::Bytes;

// Each test starts with mData holding the lattice mesh and no coefficient level, so the levels
// found in a test are the ones that test created or read.
class ProbeData : public ::testing::Test {
protected:
    void SetUp() override {
        // The types must be registered before a description is asked for. This runs before each
        // test in the fixture, so the call is repeated within one process.
        Meta::RegisterEngineTypes();
        ASSERT_TRUE(kLattice.BuildMesh(mData.mTetrahedralMeshData));
        // The probe count comes from the mesh, so it is taken after the mesh is built. RawLevel
        // sizes its bytes by it.
        mProbes = mData.GetProbeCount();
    }

    // Every record of the level holds `value` encoded, or the raw value.
    void Fill(LightProbeData& data, int32_t level, int16_t raw) {
        LightProbeSH* records = data.GetOrCreateSHArray(data.GetProbeCount(), level);
        // A fatal assertion returns from Fill alone. The calling test goes on, with the failure
        // recorded.
        ASSERT_NE(records, nullptr);
        for (int32_t p = 0; p < data.GetProbeCount(); ++p)
            for (int16_t& v : records[p].mValues)
                v = raw;
    }

    // The members as `version` stored them, then what `levels` writes.
    template <class Levels>
    Bytes Layout(int32_t version, Levels&& levels) {
        // Layout leaves mData.mVersion at the version it wrote. Several calls in one test are
        // fine, because each sets it before writing.
        MemoryMetaStream w;
        mData.mVersion = version;
        // The default operation writes the described members as they stand. The type's own
        // serialize operation would not do here: it writes the current layout and sets mVersion to
        // 6, as the round-trip test shows.
        MetaOperation members = Meta::GetDefaultOperation(MetaOperation_Serialize);
        EXPECT_EQ(members(&mData, GetMetaClassDescription<LightProbeData>(), nullptr, &w), eMetaOp_Succeed);
        levels(w);
        return w.GetBytes();
    }
    // A record takes 24 bytes: twelve int16 values, four for each of three colours. The same raw
    // value goes into every slot, so a test can check any record it likes.
    Bytes RawLevel(int16_t raw) const {
        Bytes bytes(size_t(mProbes) * 24);
        for (size_t i = 0; i < bytes.size(); i += 2)
            std::memcpy(bytes.data() + i, &raw, 2);
        return bytes;
    }
    static int32_t Read(const Bytes& bytes, LightProbeData& out) {
        MemoryMetaStream r(bytes);
        // The bytes are a bare body without version records, so the flag tells the reader that the
        // types are at their running layouts. Older LightProbeData layouts are told apart by the
        // stored mVersion instead.
        r.SetFlags(MetaStream::eFlag_VersionsMatch);
        return Perform(out, MetaOperation_Serialize, &r);
    }
    // The data is not const because writing changes it: mVersion is brought up to the current
    // layout.
    static Bytes Write(LightProbeData& data) {
        MemoryMetaStream w;
        EXPECT_EQ(Perform(data, MetaOperation_Serialize, &w), eMetaOp_Succeed);
        return w.GetBytes();
    }

    static inline const TetrahedralLattice kLattice{2, 1.0f};
    LightProbeData mData;
    int32_t mProbes = 0;
};

// The stored value is the square root of the magnitude over 16, times 32767, with the sign kept.
// For 4 that is sqrt(0.25) * 32767 = 16383.5, stored as 16383. From 16 upward the result stays at
// 32767, and the negative side mirrors it down to -32767.
TEST(ProbeValueLaw, EncodesBySquareRootAndClampsAtSixteen) {
    const struct {
        float value;
        int16_t stored;
    } cases[] = {{0.0f, 0},        {16.0f, 32767},   {100.0f, 32767},
                 {-16.0f, -32767}, {-50.0f, -32767}, {4.0f, 16383}};
    for (const auto& c : cases)
        EXPECT_EQ(EncodeProbeValue(c.value), c.stored) << c.value;
    EXPECT_FLOAT_EQ(DecodeProbeValue(32767), 16.0f);
    EXPECT_FLOAT_EQ(DecodeProbeValue(-32767), -16.0f);
    // The round trip keeps a value within the quantization of its square root.
    for (float v : {0.01f, 0.5f, 3.0f, -7.5f})
        EXPECT_NEAR(DecodeProbeValue(EncodeProbeValue(v)), v, 0.01f * (1.0f + std::fabs(v))) << v;
    float in[12];
    int16_t out[12];
    // Twelve different inputs, -6 to 5, cover both signs and would show a slot that was swapped or
    // skipped.
    for (int k = 0; k < 12; ++k)
        in[k] = float(k) - 6.0f;
    EncodeProbeSH(in, out);
    for (int k = 0; k < 12; ++k)
        EXPECT_EQ(out[k], EncodeProbeValue(in[k])) << k;
}

// The code is the exponent of the count rounded up to a power of two, held at 4. So 3 rounds to 4
// and gives 2, 5 rounds to 8 and gives 3, and 32 would give 5 but stays at 4. Counts 0 and 1 both
// give 0.
TEST(ProbeValueLaw, SampleCountsGiveTheirCodes) {
    const std::pair<int32_t, int32_t> cases[] = {{0, 0}, {1, 0}, {2, 1},  {3, 2}, {4, 2},
                                                 {5, 3}, {8, 3}, {16, 4}, {32, 4}};
    for (const auto& [count, code] : cases)
        EXPECT_EQ(SampleCountToCode(count), code) << count;
}

TEST_F(ProbeData, EachVersionReadsItsLevels) {
    const int16_t linear = 32767;  // 32 by the old law: 16 once rescaled
    // The value 2 falls between two stored steps (0.35355 * 32767 = 11584.9), which is why the
    // decoded result below is compared within 1e-3 and not exactly.
    const int16_t current = EncodeProbeValue(2.0f);
    // Builds the writer for the flagged layouts: one bool for each level, followed by a block of
    // records when the level is present. Bit l of `present` decides level l, so 0x5 writes levels
    // 0 and 2. The arguments are captured by value because the returned lambda outlives this call.
    auto flagged = [&](int32_t levels, int16_t raw, uint32_t present) {
        return [=, this](MetaStream& w) {
            for (int32_t l = 0; l < levels; ++l) {
                bool on = (present >> l) & 1;
                w.serialize_bool(on);
                // An absent level is its flag alone, with no empty block after it. A reader that
                // expected a block here would lose its place in the stream.
                if (!on) continue;
                w.BeginBlock();
                Bytes level = RawLevel(raw);
                w.serialize_bytes(level.data(), uint32_t(level.size()));
                w.EndBlock();
            }
        };
    };
    // The level mask and the value expected after loading go with each layout. The rescale stops
    // at version 5: applied to the version 5 or 6 records it would turn 11584 into 11584 * 32 /
    // 32767, about 11.3, instead of 2.
    const struct {
        const char* what;
        Bytes bytes;
        uint32_t levels;  // bit l: level l present
        float decoded;
    } cases[] = {
        {"3: one level, no flags",
         Layout(3,
                [&](MetaStream& w) {
                    Bytes level = RawLevel(linear);
                    w.serialize_bytes(level.data(), uint32_t(level.size()));
                }),
         0x1, 16.0f},
        {"4: three flagged levels, old law", Layout(4, flagged(3, linear, 0x5)), 0x5, 16.0f},
        {"5: three flagged levels", Layout(5, flagged(3, current, 0x6)), 0x6, 2.0f},
        {"6: four flagged levels", Layout(6, flagged(4, current, 0xF)), 0xF, 2.0f},
    };
    for (const auto& c : cases) {
        LightProbeData loaded;
        ASSERT_EQ(Read(c.bytes, loaded), eMetaOp_Succeed) << c.what;
        EXPECT_EQ(loaded.GetProbeCount(), mProbes) << c.what;
        // The loop covers every level the type can hold, so levels that an older layout never
        // stored must come out null, such as levels 1 to 3 after version 3.
        for (int32_t l = 0; l < LightProbeData::kLevelCount; ++l) {
            const LightProbeSH* records = loaded.GetSHArray(l);
            ASSERT_EQ(records != nullptr, bool((c.levels >> l) & 1)) << c.what << " level " << l;
            if (!records) continue;
            // The last value of the last record is checked, which lies at the very end of the
            // stored level.
            EXPECT_NEAR(DecodeProbeValue(records[mProbes - 1].mValues[11]), c.decoded, 1e-3f) << c.what;
        }
    }
}

TEST_F(ProbeData, RecordsTheStreamDoesNotHoldAreRefused) {
    // Version 3 has neither flag nor block, so its records run to the end of the stream and
    // removing one byte leaves the last record incomplete.
    const Bytes whole = Layout(3, [&](MetaStream& w) {
        Bytes level = RawLevel(7);
        w.serialize_bytes(level.data(), uint32_t(level.size()));
    });
    const Bytes cut(whole.begin(), whole.end() - 1);
    const Bytes flaggedCut = Layout(6, [&](MetaStream& w) {
        bool on = true;
        w.serialize_bool(on);
        w.BeginBlock();
        Bytes level = RawLevel(7);
        // The block is closed properly but holds one record (24 bytes) fewer than the mesh has
        // probes. The records must therefore be measured against the probe count, not just against
        // a well-formed block.
        w.serialize_bytes(level.data(), uint32_t(level.size() - 24));
        w.EndBlock();
    });
    for (const Bytes* bytes : {&cut, &flaggedCut}) {
        LightProbeData loaded;
        EXPECT_EQ(Read(*bytes, loaded), eMetaOp_Fail);
        // No level may remain after a refusal, not even one filled in part.
        for (int32_t l = 0; l < LightProbeData::kLevelCount; ++l)
            EXPECT_EQ(loaded.GetSHArray(l), nullptr);
        LightProbeSample sample;
        // The mesh members come before the level in the stream and are whole in both cases. The
        // lookup must still find nothing, so a refused load does not leave a usable mesh behind.
        EXPECT_FALSE(loaded.FindTetrahedron({0.5f, 0.5f, 0.5f}, sample));
    }
}

TEST_F(ProbeData, AWrittenFileReadsBackAndWritesTheSameBytes) {
    mData.mName = "room.probe";
    Fill(mData, 0, 1234);
    // Level 1 is left out between two present levels, so the present-flags have to keep each level
    // at its own index.
    Fill(mData, 2, -321);
    const Bytes first = Write(mData);
    // Writing has set the version in the object itself, not just in the stream.
    EXPECT_EQ(mData.mVersion, 6);
    LightProbeData loaded;
    ASSERT_EQ(Read(first, loaded), eMetaOp_Succeed);
    EXPECT_STREQ(loaded.mName.c_str(), "room.probe");
    EXPECT_NE(loaded.GetSHArray(0), nullptr);
    EXPECT_EQ(loaded.GetSHArray(1), nullptr);
    // The raw value comes back unchanged, since records of the current layout are not rescaled.
    EXPECT_EQ(loaded.GetSHArray(2)[3].mValues[5], -321);
    EXPECT_EQ(loaded.GetSHArray(3), nullptr);
    // Equal bytes on the second write mean that reading lost nothing that the layout stores,
    // including which levels are absent.
    EXPECT_EQ(Write(loaded), first);
}

TEST_F(ProbeData, TheLookupFillsTheSampleOnceAndUnchangedPositionsAreNoChange) {
    LightProbeSample sample;
    const Vector3 p(0.3f, 0.6f, 0.9f);
    // The return value reports whether the sample changed, not merely whether a tetrahedron was
    // found. The second lookup below finds the same place and returns false.
    ASSERT_TRUE(mData.FindTetrahedron(p, sample));
    EXPECT_GE(sample.mTetrahedron, 0);
    EXPECT_EQ(sample.mWeightCount, 4);
    const TetrahedronRecord& t = mData.mTetrahedralMeshData.mpTetrahedra[sample.mTetrahedron];
    float total = 0.0f;
    for (int k = 0; k < 4; ++k) {
        // Weight k belongs to corner k of the tetrahedron, so probes and weights must stay in the
        // same order for the blend.
        EXPECT_EQ(sample.mProbes[k], int32_t(t.mCorners[k]));
        total += sample.mWeights[k];
    }
    // The four weights are barycentric and add up to one.
    EXPECT_NEAR(total, 1.0f, 1e-5f);
    const LightProbeSample before = sample;
    EXPECT_FALSE(mData.FindTetrahedron(p, sample));
    // A lookup that reports no change must not have touched any part of the sample, hence the
    // compare over the whole structure.
    EXPECT_EQ(std::memcmp(&before, &sample, sizeof sample), 0);
}

TEST_F(ProbeData, TheBlendWeighsTheFourProbesAndReportsOnlyChanges) {
    LightProbeSH* records = mData.GetOrCreateSHArray(mProbes, 1);
    ASSERT_NE(records, nullptr);
    // Probe p holds p / 8 in every red coefficient, 1 in green, -1 in blue.
    for (int32_t p = 0; p < mProbes; ++p)
        for (int k = 0; k < 4; ++k) {
            // The twelve values are grouped by colour: 0 to 3 red, 4 to 7 green, 8 to 11 blue. Red
            // differs from probe to probe, so the blend depends on which probes were taken and
            // with which weights.
            records[p].mValues[k] = EncodeProbeValue(float(p) / 8.0f);
            records[p].mValues[4 + k] = EncodeProbeValue(1.0f);
            records[p].mValues[8 + k] = EncodeProbeValue(-1.0f);
        }
    LightProbeSample sample;
    ASSERT_TRUE(mData.FindTetrahedron({1.2f, 0.7f, 0.4f}, sample));
    // A negative weight adds nothing: the blend is that of the other three.
    sample.mWeights[3] = -0.5f;
    float red = 0.0f, total = 0.0f;
    for (int k = 0; k < 3; ++k) {
        // The expected sum uses the decoded records, not p / 8, so that the loss from encoding is
        // the same on both sides of the compare.
        red += DecodeProbeValue(records[sample.mProbes[k]].mValues[0]) * sample.mWeights[k];
        total += sample.mWeights[k];
    }
    // SampleSH compares the new blend with the coefficients already in the sample and returns true
    // when they differ. The sample is therefore both its output and its memory of the last result.
    ASSERT_TRUE(mData.SampleSH(sample, 1));
    for (int k = 0; k < 4; ++k) {
        EXPECT_NEAR(sample.mCoefficients[k].x, red, 1e-4f);
        // The weights are not normalized again after the negative one is dropped. Green comes out
        // as 1 times the sum of the remaining three weights, not as 1.
        EXPECT_NEAR(sample.mCoefficients[k].y, DecodeProbeValue(EncodeProbeValue(1.0f)) * total, 1e-4f);
        EXPECT_NEAR(sample.mCoefficients[k].z, -DecodeProbeValue(EncodeProbeValue(1.0f)) * total, 1e-4f);
        EXPECT_EQ(sample.mCoefficients[k].w, 1.0f);
    }
    EXPECT_FALSE(mData.SampleSH(sample, 1)) << "the same blend changes nothing";

    // No weights, or a level without records: zeros, a change only the first time.
    const struct {
        const char* what;
        int32_t weightCount;
        int32_t level;
    } empties[] = {{"weight count 0", 0, 1}, {"null level", 4, 0}};
    for (const auto& c : empties) {
        // The copy still carries the coefficients of the blend above, so turning them to zero
        // counts as a change on the first call. Level 0 has no records here, because this test
        // created level 1 alone.
        LightProbeSample s = sample;
        s.mWeightCount = c.weightCount;
        EXPECT_TRUE(mData.SampleSH(s, c.level)) << c.what;
        for (int k = 0; k < 4; ++k)
            EXPECT_TRUE(s.mCoefficients[k].x == 0.0f && s.mCoefficients[k].y == 0.0f &&
                        s.mCoefficients[k].z == 0.0f)
                << c.what;
        // The coefficients are zero by now, so the same empty blend reports nothing.
        EXPECT_FALSE(mData.SampleSH(s, c.level)) << c.what << ": already zero";
    }
}

// A mesh object's sample walks from the tetrahedron it found last: from
// outside the mesh that walk fails and the sample stays; a first lookup (or
// one in other probe data) takes the nearest tetrahedron.
TEST_F(ProbeData, AMeshSampleWalksFromItsLastTetrahedron) {
    // Every probe holds the same value, so with weights that add up to one the blend is that value
    // in whichever tetrahedron the point lies.
    Fill(mData, 0, EncodeProbeValue(2.0f));
    const float value = DecodeProbeValue(EncodeProbeValue(2.0f));
    const Vector3 inside(0.3f, 0.6f, 0.9f), outside(40.0f, 40.0f, 40.0f);
    MeshLightProbeSample s;
    ASSERT_TRUE(SampleMeshProbes(mData, inside, 0, s));
    EXPECT_GE(s.mTetrahedron, 0);
    EXPECT_EQ(s.mPairCount, 4);
    // The sample remembers which probe data it was taken from. Its tetrahedron index means
    // something in that mesh alone, and a different address here makes the next lookup start over.
    EXPECT_EQ(s.mpProbeData, &mData);
    for (int k = 0; k < 12; ++k)
        EXPECT_NEAR(s.mCoefficients[k], value, 1e-4f) << k;
    EXPECT_FALSE(SampleMeshProbes(mData, inside, 0, s)) << "unchanged";

    const MeshLightProbeSample kept = s;
    // False has two meanings: nothing changed, as above, or the walk left the mesh, as here. In
    // both cases the sample keeps its last tetrahedron and weights.
    EXPECT_FALSE(SampleMeshProbes(mData, outside, 0, s)) << "outside, walking from the last find";
    EXPECT_EQ(s.mTetrahedron, kept.mTetrahedron);
    EXPECT_EQ(std::memcmp(s.mWeights, kept.mWeights, sizeof s.mWeights), 0);

    MeshLightProbeSample fresh;
    EXPECT_TRUE(SampleMeshProbes(mData, outside, 0, fresh)) << "a first lookup takes the nearest";
    EXPECT_GE(fresh.mTetrahedron, 0);

    // Other probe data: the walk starts afresh there.
    LightProbeData other(mData);
    // The content is the same but the object is another one, and that is enough to drop the old
    // starting point. The outside position that failed above now succeeds, with the same nearest
    // tetrahedron as the fresh sample.
    EXPECT_TRUE(SampleMeshProbes(other, outside, 0, s));
    EXPECT_EQ(s.mpProbeData, &other);
    EXPECT_EQ(s.mTetrahedron, fresh.mTetrahedron);
}

TEST_F(ProbeData, TheTypeIsTheProbeResourceWithItsThreeMembers) {
    MetaClassDescription* d = GetMetaClassDescription<LightProbeData>();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->mTypeSymbol, Symbol("LightProbeData"));
    const char* names[] = {"mName", "mVersion", "mTetrahedralMeshData"};
    // The members form a linked list, and their order is the order in which they are written. The
    // null check after the loop shows that nothing follows the third.
    const MetaMemberDescription* m = d->mFirstMember;
    for (const char* name : names) {
        ASSERT_NE(m, nullptr);
        EXPECT_STREQ(m->mName, name);
        m = m->mNextMember;
    }
    EXPECT_EQ(m, nullptr);
    EXPECT_NE(d->FindOperation(MetaOperation_Serialize), nullptr);
    // This operation takes the new name through its user-data pointer, as a String, and stores it
    // in mName.
    String name("probe.probe");
    EXPECT_EQ(Perform(mData, MetaOperation_SetObjectName, &name), eMetaOp_Succeed);
    EXPECT_STREQ(mData.mName.c_str(), "probe.probe");
}

}  // namespace
}  // namespace lightprobedata_test

// ---- the older layouts, read through their legacy members ----------------------------

namespace lightprobedata_test {
namespace {

// What a layout-0 file held, made from a lattice mesh.
struct LegacyProbes {
    // Words 0 to 3 are the corners, 4 to 7 the neighbours and 8 to 23 a 4x4 matrix, whose floats
    // are kept as their bit patterns in the integers.
    std::vector<int32_t> tetrahedra;  // 24 words an element
    std::vector<float> vertices;      // 3 an element
    // Nine coefficients of red, then nine of green, then nine of blue.
    std::vector<float> sh;            // 27 an element
};

// Supplies what a layout-0 read needs: a layout description stored under kLayoutCrc, and file
// bodies made from a known mesh, whose version records name that same layout.
class LegacyProbeFiles : public lightmoduletest::LightModuleScene {
protected:
    void SetUp() override {
        LightModuleScene::SetUp();
        ASSERT_TRUE(TetrahedralLattice(2, 1.0f).BuildMesh(mMesh));
        // The class's layout of that time, where the reader looks for it.
        SerializedVersionInfo layout;
        // The type symbol and the layout CRC together name the file. Wrap puts the same pair into
        // the stream's version records, which is how the reader gets from the stream to this
        // description.
        layout.mTypeSymbolCrc = GetMetaClassDescription<LightProbeData>()->GetCleanTypeSymbol().GetCRC();
        layout.mVersionCrc = kLayoutCrc;
        const uint64_t array = Symbol("DCArray").GetCRC();
        // The member order here must match the order in which File writes. The last four arrays
        // are not members of the running type, so they can be read through this description and
        // not through the type's own.
        layout.mMembers = {{"mName", "String", Symbol("String").GetCRC(), false, 8, 0},
                           {"mVersion", "int32", Symbol("int32").GetCRC(), false, 4, 0},
                           {"mTetrahedra", "DCArray", array, false, 16, 0},
                           {"mVertices", "DCArray", array, false, 16, 0},
                           {"mHullRays", "DCArray", array, false, 16, 0},
                           {"mProbeSH", "DCArray", array, false, 16, 0}};
        MemoryMetaStream w;
        ASSERT_TRUE(SerializedVersionInfo::WriteLayout(w, layout));
        const Bytes file = BuildStreamBytes(w.GetBytes());
        WriteFile(SerializedVersionInfo::GetFileName(layout.mTypeSymbolCrc, kLayoutCrc, false).c_str(), file);

        for (int32_t i = 0; i < mMesh.mTetrahedraCount; ++i) {
            const TetrahedronRecord& t = mMesh.mpTetrahedra[i];
            // Starting from zero leaves the matrix words that the 3x3 part below does not reach at
            // zero.
            int32_t words[24] = {};
            for (int k = 0; k < 4; ++k) {
                words[k] = t.mCorners[k];
                words[4 + k] = t.mNeighbours[k];
            }
            // The record keeps rows while the old matrix kept columns, so the indices are swapped:
            // mRows[1][2] goes to word 8 + 4 * 2 + 1 = 17. The bits are copied, so the values can
            // later be compared byte for byte.
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 3; ++c)
                    std::memcpy(&words[8 + 4 * c + r], &t.mRows[r][c], 4);
            mLegacy.tetrahedra.insert(mLegacy.tetrahedra.end(), words, words + 24);
        }
        for (int32_t v = 0; v < mMesh.mVertexCount; ++v) {
            const Vector3& p = mMesh.mpVertices[v];
            mLegacy.vertices.insert(mLegacy.vertices.end(), {p.x, p.y, p.z});
            // The values run from -1 to 3, well within the range that encoding can hold, so none
            // of them is clamped.
            for (int k = 0; k < 27; ++k)
                mLegacy.sh.push_back(float(v % 5) * 0.5f + float(k % 9) * 0.25f - 1.0f);
        }
    }

    // The two members every layout-0 file begins with.
    static void WriteNameAndLayoutZero(MemoryMetaStream& w, const char* text) {
        String name(text);
        int32_t version = 0;
        w.serialize_String(name);
        w.serialize_int32(version);
    }
    // Writes the body in the member order of the layout. A negative claimedTetrahedra writes the
    // true cell count; any other value replaces the count and leaves the elements as they are.
    Bytes File(const LegacyProbes& legacy, int32_t claimedTetrahedra = -1) {
        MemoryMetaStream w;
        WriteNameAndLayoutZero(w, "old.probe");
        // The cells and the coefficients through their arrays' descriptions.
        DCArray<LightProbeData::Tetrahedra> cells;
        // An incomplete element at the end is left out. The arrays are cut independently, which
        // lets a test make them disagree in length.
        for (size_t i = 0; i + 24 <= legacy.tetrahedra.size(); i += 24) {
            LightProbeData::Tetrahedra* cell = cells.AddDefault();
            for (int k = 0; k < 4; ++k) {
                cell->mPointIndex[k] = legacy.tetrahedra[i + k];
                cell->mNeighbourIndex[k] = legacy.tetrahedra[i + 4 + k];
            }
            std::memcpy(&cell->mMatrix, legacy.tetrahedra.data() + i + 8, 64);
        }
        if (claimedTetrahedra >= 0) {
            // A count the elements do not back: the count, then the elements there are.
            int32_t count = claimedTetrahedra;
            w.serialize_int32(count);
            // An array is a count followed by its elements, so writing the elements one by one
            // after a chosen count differs from the normal form in the count alone.
            for (LightProbeData::Tetrahedra& cell : cells)
                EXPECT_EQ(Perform(cell, MetaOperation_Serialize, &w), eMetaOp_Succeed);
        } else {
            EXPECT_EQ(Perform(cells, MetaOperation_Serialize, &w), eMetaOp_Succeed);
        }
        // The positions and the (unused) hull rays through theirs.
        DCArray<Vector3> positions;
        for (size_t i = 0; i + 3 <= legacy.vertices.size(); i += 3)
            *positions.AddDefault() = Vector3(legacy.vertices[i], legacy.vertices[i + 1], legacy.vertices[i + 2]);
        EXPECT_EQ(Perform(positions, MetaOperation_Serialize, &w), eMetaOp_Succeed);
        // One ray is enough to show that the reader steps over this array. If it did not, the
        // coefficients after it would be read from the wrong place.
        DCArray<Vector3> hullRays;
        *hullRays.AddDefault() = Vector3(0.0f, 1.0f, 0.0f);
        EXPECT_EQ(Perform(hullRays, MetaOperation_Serialize, &w), eMetaOp_Succeed);
        DCArray<LightProbeData::ProbeSH> probes;
        for (size_t i = 0; i + 27 <= legacy.sh.size(); i += 27) {
            LightProbeData::ProbeSH* probe = probes.AddDefault();
            for (int k = 0; k < 9; ++k) {
                probe->mRed[k] = legacy.sh[i + k];
                probe->mGreen[k] = legacy.sh[i + 9 + k];
                probe->mBlue[k] = legacy.sh[i + 18 + k];
            }
        }
        EXPECT_EQ(Perform(probes, MetaOperation_Serialize, &w), eMetaOp_Succeed);
        return Wrap(w.GetBytes());
    }
    // A layout-0 body in a stream with the version records it needs.
    static Bytes Wrap(const Bytes& body) {
        const uint64_t crc = GetMetaClassDescription<LightProbeData>()->GetCleanTypeSymbol().GetCRC();
        // The class is recorded at the old layout, while the element types are at their running
        // ones. LightProbeData thus goes through the stored description, and its elements need
        // none.
        std::vector<MetaVersionInfo> records{{crc, kLayoutCrc}};
        // The element types the arrays wrote, at their running layouts.
        for (MetaClassDescription* d : {GetMetaClassDescription<LightProbeData::Tetrahedra>(),
                                        GetMetaClassDescription<LightProbeData::ProbeSH>(),
                                        GetMetaClassDescription<Vector3>()})
            records.push_back({d->GetCleanTypeSymbol().GetCRC(), d->GetVersionInfo()->mVersionCrc});
        return BuildStreamBytes(body, {}, {}, MetaStream::kWriteVersion, records);
    }
    // Unlike ProbeData::Read, this attaches a full stream, whose header carries the version
    // records. The flags are taken after the read, since the conversion mark is set during it.
    static int32_t ReadFile(const Bytes& bytes, LightProbeData& out, uint32_t* flags = nullptr) {
        MetaStream r;
        EXPECT_TRUE(AttachReader(r, bytes));
        const int32_t result = Perform(out, MetaOperation_Serialize, &r);
        if (flags) *flags = r.GetFlags();
        return result;
    }

    // The number serves as a key: the layout file and the version record must carry the same one.
    static constexpr uint32_t kLayoutCrc = 0x0A0B0C0Du;
    TetrahedralMeshData mMesh;
    LegacyProbes mLegacy;
};

TEST_F(LegacyProbeFiles, ALayoutZeroFileBecomesTheMeshAndTheFirstLevel) {
    LightProbeData loaded;
    uint32_t flags = 0;
    ASSERT_EQ(ReadFile(File(mLegacy), loaded, &flags), eMetaOp_Succeed);
    EXPECT_TRUE(flags & MetaStream::eFlag_DataConverted);
    EXPECT_STREQ(loaded.mName.c_str(), "old.probe");
    const TetrahedralMeshData& mesh = loaded.mTetrahedralMeshData;
    ASSERT_EQ(mesh.mTetrahedraCount, mMesh.mTetrahedraCount);
    ASSERT_EQ(mesh.mVertexCount, mMesh.mVertexCount);
    // Each tetrahedron record is 60 bytes and each position 12. Byte equality means the conversion
    // moves values into place without computing on them.
    EXPECT_EQ(std::memcmp(mesh.mpTetrahedra, mMesh.mpTetrahedra, size_t(mMesh.mTetrahedraCount) * 60), 0)
        << "rows from the transposed columns, neighbours and corners as stored";
    EXPECT_EQ(std::memcmp(mesh.mpVertices, mMesh.mpVertices, size_t(mMesh.mVertexCount) * 12), 0);
    const LightProbeSH* level = loaded.GetSHArray(0);
    ASSERT_NE(level, nullptr);
    EXPECT_EQ(loaded.GetSHArray(1), nullptr);
    // The first, a middle and the last probe are compared. Of the nine stored coefficients of a
    // colour the first four are kept. For probe 7, k = 3, the stored 0.75 encodes to 7094; read by
    // the old law that is 7094 * 32 / 32767, about 6.93, and this is encoded again.
    for (int32_t p : {0, 7, mMesh.mVertexCount - 1})
        for (int c = 0; c < 3; ++c)
            for (int k = 0; k < 4; ++k)
                EXPECT_EQ(level[p].mValues[4 * c + k],
                          EncodeProbeValue(float(EncodeProbeValue(mLegacy.sh[size_t(p) * 27 + 9 * c + k])) *
                                           32.0f / 32767.0f))
                    << p << " " << c << " " << k << ": encoded, then rescaled as every layout below 5";
}

TEST_F(LegacyProbeFiles, ArraysThatDisagreeOrDoNotFitAreRefused) {
    LegacyProbes shortVertices = mLegacy;
    // Three floats fewer is one position fewer, while the coefficients still describe every probe.
    shortVertices.vertices.resize(shortVertices.vertices.size() - 3);
    LegacyProbes badCorner = mLegacy;
    badCorner.tetrahedra[2] = mMesh.mVertexCount + 4;
    LegacyProbes badNeighbour = mLegacy;
    // The tetrahedron count itself is the first index out of range. A neighbour of -1 stays valid
    // and means there is none.
    badNeighbour.tetrahedra[5] = mMesh.mTetrahedraCount;
    const struct {
        const char* what;
        Bytes bytes;
    } cases[] = {
        {"fewer positions than probes", File(shortVertices)},
        {"a corner past the probes", File(badCorner)},
        {"a neighbour past the tetrahedra", File(badNeighbour)},
        {"a count the stream does not hold", File(mLegacy, 1 << 20)},
    };
    for (const auto& c : cases) {
        LightProbeData loaded;
        EXPECT_EQ(ReadFile(c.bytes, loaded), eMetaOp_Fail) << c.what;
        // A refused file leaves neither a mesh block nor a level, whichever check stopped it.
        EXPECT_EQ(loaded.mTetrahedralMeshData.mpBlock, nullptr) << c.what;
        EXPECT_EQ(loaded.GetSHArray(0), nullptr) << c.what;
    }
}

// The layout-0 arrays as bytes laid down by hand: each array an int32 count,
// then its elements as their descriptions hold them: a cell's two index
// arrays each in a block (a 4-byte length that counts itself, then four
// int32) and its matrix unblocked (sixteen floats); a position three floats;
// a probe's three coefficient arrays each in a block of nine floats.
struct ProbeBytes {
    Bytes bytes;
    // Lowest byte first, which is the byte order of the stream.
    void U32(uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(uint8_t(v >> (8 * i)));
    }
    void F(float v) {
        uint32_t u;
        std::memcpy(&u, &v, 4);
        U32(u);
    }
};

TEST_F(LegacyProbeFiles, AHandLaidLayoutZeroStreamReadsAsTheArraysDescriptionsWriteIt) {
    // One cell over probes 0..3 with no neighbours (-1), its matrix the
    // identity columns; four positions; one hull ray; four probes.
    ProbeBytes b;
    // A string is its length in four bytes and then its characters, without a terminator.
    b.U32(9);
    for (char c : std::string("hand.prob"))
        b.bytes.push_back(uint8_t(c));
    b.U32(0);  // mVersion
    b.U32(1);  // mTetrahedra: one cell
    // The block length counts its own four bytes: 4 + 4 * 4 = 20.
    b.U32(20);
    for (uint32_t k = 0; k < 4; ++k)
        b.U32(k);
    b.U32(20);
    for (int k = 0; k < 4; ++k)
        b.U32(0xFFFFFFFFu);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            b.F(r == c ? 1.0f : 0.0f);
    const float positions[4][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    b.U32(4);  // mVertices
    for (const auto& p : positions)
        for (float v : p)
            b.F(v);
    b.U32(1);  // mHullRays
    for (float v : {0.0f, -1.0f, 0.0f})
        b.F(v);
    b.U32(4);  // mProbeSH
    for (int p = 0; p < 4; ++p)
        for (int c = 0; c < 3; ++c) {
            // Again with the length itself: 4 + 9 * 4 = 40.
            b.U32(40);
            for (int k = 0; k < 9; ++k)
                b.F(float(p) * 0.5f + float(c) - float(k) * 0.125f);
        }

    // The same arrays written through the containers' descriptions give
    // these very bytes.
    {
        MemoryMetaStream w;
        WriteNameAndLayoutZero(w, "hand.prob");
        DCArray<LightProbeData::Tetrahedra> cells;
        // The matrix is not set here. The byte compare below therefore also relies on a default
        // cell holding the identity.
        LightProbeData::Tetrahedra* cell = cells.AddDefault();
        for (int k = 0; k < 4; ++k) {
            cell->mPointIndex[k] = k;
            cell->mNeighbourIndex[k] = -1;
        }
        DCArray<Vector3> vertices, rays;
        for (const auto& p : positions)
            *vertices.AddDefault() = Vector3(p[0], p[1], p[2]);
        *rays.AddDefault() = Vector3(0.0f, -1.0f, 0.0f);
        DCArray<LightProbeData::ProbeSH> probes;
        for (int p = 0; p < 4; ++p) {
            LightProbeData::ProbeSH* probe = probes.AddDefault();
            SArray<float, 9>* channels[3] = {&probe->mRed, &probe->mGreen, &probe->mBlue};
            for (int c = 0; c < 3; ++c)
                for (int k = 0; k < 9; ++k)
                    (*channels[c])[k] = float(p) * 0.5f + float(c) - float(k) * 0.125f;
        }
        EXPECT_EQ(Perform(cells, MetaOperation_Serialize, &w), eMetaOp_Succeed);
        EXPECT_EQ(Perform(vertices, MetaOperation_Serialize, &w), eMetaOp_Succeed);
        EXPECT_EQ(Perform(rays, MetaOperation_Serialize, &w), eMetaOp_Succeed);
        EXPECT_EQ(Perform(probes, MetaOperation_Serialize, &w), eMetaOp_Succeed);
        // This ties the bytes laid by hand to the ones File produces through the same
        // descriptions, so both kinds of test read the same format.
        EXPECT_EQ(w.GetBytes(), b.bytes);
    }

    LightProbeData loaded;
    uint32_t flags = 0;
    ASSERT_EQ(ReadFile(Wrap(b.bytes), loaded, &flags), eMetaOp_Succeed);
    EXPECT_TRUE(flags & MetaStream::eFlag_DataConverted);
    EXPECT_STREQ(loaded.mName.c_str(), "hand.prob");
    const TetrahedralMeshData& mesh = loaded.mTetrahedralMeshData;
    ASSERT_EQ(mesh.mTetrahedraCount, 1);
    ASSERT_EQ(mesh.mVertexCount, 4);
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(mesh.mpTetrahedra[0].mCorners[k], k);
        EXPECT_EQ(mesh.mpTetrahedra[0].mNeighbours[k], -1);
        EXPECT_EQ(mesh.mpVertices[k].x, positions[k][0]);
        EXPECT_EQ(mesh.mpVertices[k].y, positions[k][1]);
        EXPECT_EQ(mesh.mpVertices[k].z, positions[k][2]);
    }
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(mesh.mpTetrahedra[0].mRows[r][c], r == c ? 1.0f : 0.0f);
    const LightProbeSH* level = loaded.GetSHArray(0);
    ASSERT_NE(level, nullptr);
    // Probe 3, blue, coefficient 1 is 1.5 + 2 - 0.125 = 3.375. It encodes to 15049, which the old
    // law reads as about 14.7, and that value is encoded once more.
    EXPECT_EQ(level[3].mValues[4 * 2 + 1],
              EncodeProbeValue(float(EncodeProbeValue(1.5f + 2.0f - 0.125f)) * 32.0f / 32767.0f));

    // Written again it is the current layout: version 6, four present-flags,
    // and reads back to the same mesh and level.
    MemoryMetaStream w;
    ASSERT_EQ(Perform(loaded, MetaOperation_Serialize, &w), eMetaOp_Succeed);
    const Bytes current = w.GetBytes();
    EXPECT_EQ(loaded.mVersion, LightProbeData::kCurrentVersion);
    MemoryMetaStream r(current);
    r.SetFlags(MetaStream::eFlag_VersionsMatch);
    LightProbeData again;
    ASSERT_EQ(Perform(again, MetaOperation_Serialize, &r), eMetaOp_Succeed);
    EXPECT_EQ(again.mVersion, 6);
    ASSERT_EQ(again.GetProbeCount(), 4);
    // The level must come back bit for bit. It was rescaled when the old file was loaded, and a
    // version 6 stream must not cause a second rescale.
    EXPECT_EQ(std::memcmp(again.GetSHArray(0), level, 4 * sizeof(LightProbeSH)), 0);
    EXPECT_EQ(again.GetSHArray(1), nullptr);
}

}  // namespace
}  // namespace lightprobedata_test
