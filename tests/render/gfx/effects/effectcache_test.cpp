// The effect cache over shader packages on the null device: effects and
// their nodes, program buckets, package loading and refusal, creation jobs,
// failures and resubmission, trimming, input bindings.
#include <gtest/gtest.h>

#include <lauxlib.h>
#include <lua.h>

#include <atomic>
#include <deque>
#include <string>
#include <thread>
#include <vector>

#include <cstdio>
#include "core/jobtest.h"
#include "gameengine/core/base/memory.h"
#include "gameengine/render/gfx/dx11/gfxplatformcontext_dx11.h"
#include "gameengine/render/gfx/effects/k7effectcache.h"
#include "gameengine/render/gfx/effects/k7effecttypes.h"
#include "gameengine/render/gfx/k7gfxvertexstate.h"
#include "gameengine/render/gfx/effects/k7shaderpackageformat.h"
#include "gameengine/render/scriptapi/luaeffects.h"
#include "gameengine/render/gfx/renderconfig.h"
#include "gameengine/resource/tree/resourcedirectory.h"
#include "gameengine/resource/tree/resourcepatchset.h"
#include "gameengine/script/runtime/functions/scriptfunctionlist.h"
#include "gameengine/stream/datastreamfactory.h"
#include "render/rendertest.h"
#include "stream/resourcetest.h"

namespace effectcache_test {

using rendertest::GlslBlob;
using rendertest::ShaderStream;

constexpr char kPositionVertex[] = R"(
layout(location = QV_IN_POSITION(0)) in vec2 pos;
void main() { gl_Position = vec4(pos, 0.0, 1.0); }
)";

// Built from the iterators and not from a C string, so zero bytes inside the shader stream are
// kept.
std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

std::vector<uint8_t> VertexCode() { return Bytes(ShaderStream(0, {}, GlslBlob(0, kPositionVertex), 1)); }
std::vector<uint8_t> PixelCode() {
    return Bytes(ShaderStream(1, {{0, 4, 0}}, GlslBlob(1, rendertest::kSolidColorPixel)));
}

// Takes feature numbers, not masks: Features({67}) sets feature 67, and an empty list gives the
// plain set without features.
K7EffectFeatures Features(std::initializer_list<int> features) {
    K7EffectFeatures f;
    for (int n : features)
        f.Set(n);
    return f;
}

// The arguments are indices into the shader records of the package being written, so Pass(0, 1)
// means the first record as vertex shader and the second as pixel shader. Several passes may name
// the same record. Left out, the third slot holds kShaderPackageNoShader and loads as a null
// shader.
K7ShaderPackagePass Pass(uint32_t vs, uint32_t ps, uint32_t gs = kShaderPackageNoShader) {
    K7ShaderPackagePass p;
    p.mShaders[0] = vs;
    p.mShaders[1] = ps;
    p.mShaders[2] = gs;
    return p;
}

// Sampler overrides stay empty here; a test that wants them fills them in on the finished record.
K7ShaderPackageProgram Program(uint32_t type, K7EffectFeatures features, uint32_t quality,
                               std::vector<K7ShaderPackagePass> passes) {
    K7ShaderPackageProgram p;
    p.mType = type;
    p.mFeatures = features;
    p.mQuality = quality;
    p.mPasses = std::move(passes);
    return p;
}

// Shader 0 a vertex shader, shader 1 a pixel shader reading parameter buffer 0.
struct Package {
    // Runs parallel to mCode: entry i describes the byte code in mCode[i]. Programs refer to both
    // by that index, so the two lists must be changed together.
    std::vector<K7ShaderPackageShader> mShaders;
    std::vector<std::vector<uint8_t>> mCode;
    std::vector<K7ShaderPackageProgram> mPrograms;
    // The package code GetPackagePlatformCode gives for ePlatform_PC. A package with another code,
    // such as 197, is refused.
    uint32_t mPlatform = 196;

    Package() {
        K7ShaderPackageShader vs, ps;
        vs.mStage = eEffectShader_Vertex;
        ps.mStage = eEffectShader_Pixel;
        // The parameters a shader reads are declared in its record. This bit is what later shows
        // up in a program's mParameterMask and in IsParameterReadByAnyProgram(0); the vertex
        // record declares none.
        ps.mMask.Set(0);
        mShaders = {vs, ps};
        mCode = {VertexCode(), PixelCode()};
    }
    // Serialises the present contents on each call, so a test can copy a package, alter a field
    // and write it again without touching the first one.
    std::vector<uint8_t> Write() const { return WriteShaderPackage(mPlatform, mShaders, mCode, mPrograms); }
};

// Overwrites four bytes in place, lowest byte first: 219 becomes DB 00 00 00. The vector is not
// grown, so at + 4 must not exceed its size.
void PutU32(std::vector<uint8_t>& bytes, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        bytes[at + size_t(i)] = uint8_t(v >> (8 * i));
}

// Gives each test a fresh effect cache on the null device, a running job scheduler, quality level
// 0 and a record of the cache's trace lines. Tests may destroy and recreate the cache themselves,
// as long as they expect a cache without programs afterwards.
class EffectCacheTest : public rendertest::BackendTest {
protected:
    EffectCacheTest() : BackendTest(rendertest::Device::Null) {}
    // The backend comes up before the cache that creates objects on it. The quality level is fixed
    // at 0 so that requests relying on the current quality do not depend on the machine or on an
    // earlier test.
    void SetUp() override {
        BackendTest::SetUp();
        rendertest::FreshEffectCache();
        ASSERT_TRUE(mScheduler.ok);
        RenderConfig::SetQualityLevel(0);
        SetEffectTraceHook(&EffectCacheTest::OnTrace, this);
    }
    // Undoes SetUp in reverse. The hook goes first because it holds a pointer to this fixture, and
    // the cache goes while the device still exists. Level -1 stands for no render configuration.
    void TearDown() override {
        SetEffectTraceHook(nullptr, nullptr);
        K7EffectCache::Destroy();
        RenderConfig::SetQualityLevel(-1);
        BackendTest::TearDown();
    }
    // Static because the hook is a plain function with a user pointer; SetUp passes the fixture as
    // that pointer.
    static void OnTrace(const char* line, void* user) {
        static_cast<EffectCacheTest*>(user)->mTrace.push_back(line);
    }
    // Counts lines and not occurrences: a line holding the text twice adds one. The text may stand
    // anywhere in the line.
    int TraceCount(const std::string& text) const {
        int n = 0;
        for (const std::string& l : mTrace)
            n += l.find(text) != std::string::npos;
        return n;
    }
    // Asks for the singleton on every call, since several tests replace the cache midway and a
    // kept pointer would dangle.
    K7EffectCache* Cache() { return K7EffectCache::Get(); }
    // The stream is given a pointer into the block and not the vector itself, so the block is
    // parked in mBlocks for the life of the fixture.
    Ptr<DataStream> Stream(std::vector<uint8_t> bytes, const char* name = "test.k7fxpack") {
        mBlocks.push_back(std::move(bytes));
        std::vector<uint8_t>& b = mBlocks.back();
        return DataStreamFactory::CreateBufferStream(ResourceAddress(Symbol(name)), b.data(), b.size());
    }
    // On failure the log lines are turned into test failures, so the reason for a refusal appears
    // in the test output. Tests that expect a refusal call LoadShaderPackage directly instead.
    bool Load(const Package& p) {
        const bool ok = Cache()->LoadShaderPackage(Stream(p.Write()), "test");
        if (!ok)
            for (const std::string& l : mLog.Lines())
                ADD_FAILURE() << l;
        return ok;
    }
    // Splits one feature set the way the cache does: the static part picks the effect, the dynamic
    // part the program within it. FindEffect makes a missing effect, so even a search that ends in
    // null can raise the effect count. The final false asks without a preload mark.
    K7EffectCacheProgram* Find(int type, K7EffectFeatures f, int quality) {
        K7EffectCacheEffect* e = Cache()->FindEffect(type, ExtractStaticFeatures(f), 0, quality);
        return Cache()->FindProgram(e, ExtractDynamicFeatures(f), false);
    }

    // A member, so it is built before SetUp runs and destroyed only after TearDown. The cache can
    // therefore still wait for its jobs when it is destroyed.
    jobtest::ScopedScheduler mScheduler{2, 2};
    // A deque, because adding a block at the end leaves references to the earlier blocks valid.
    std::deque<std::vector<uint8_t>> mBlocks;
    std::vector<std::string> mTrace;
};

// The effect hash computed the plain way, byte by byte, for the shortcuts of the cache's own.
uint32_t SpecEffectHash(uint32_t type, const K7EffectCacheEffectKey& key) {
    uint32_t h = 0x050C5D1Fu;
    // The FNV-1a order, exclusive-or first and then the multiplication by the 32-bit FNV prime.
    // The argument is not cut down to a byte, which matters for the first three steps: type 300
    // goes in as 300 and then as 1, and quality -1 as 0xFFFFFFFF.
    auto step = [&h](uint32_t x) { h = (h ^ x) * 16777619u; };
    step(type);
    step(type >> 8);
    step(uint32_t(key.mQuality));
    std::vector<uint8_t> bytes;
    // Highest byte first, whatever the byte order of the machine: 0x0123456789ABCDEF adds 01, 23,
    // 45 and so on up to EF.
    for (int i = 7; i >= 0; --i)
        bytes.push_back(uint8_t(key.mUserValue >> (i * 8)));
    for (uint32_t w : key.mStaticFeatures.mWords)
        for (int i = 3; i >= 0; --i)
            bytes.push_back(uint8_t(w >> (i * 8)));
    // Stops one short: the last byte is held back for the return line.
    for (size_t i = 0; i + 1 < bytes.size(); ++i)
        step(bytes[i]);
    // The last byte is mixed in without a multiplication. Two keys that differ only there, say 0
    // against 1, therefore have hashes that differ in the lowest bit alone.
    return h ^ bytes.back();
}

// Runs without the fixture, since HashEffectKey is static and needs no cache. The lists are
// crossed completely, so a shortcut taken for a zero word or a zero user value is compared with
// the plain computation in combination with the other fields.
TEST(EffectCacheHash, TheEffectHashIsTheStoredFnvByteSequenceForEveryShapeOfKey) {
    // Zero and all ones are the extremes, two values have a single bit at either end, and
    // 0x12345678 has four different bytes, so a wrong byte order changes the result.
    const uint32_t words[] = {0u, 1u, 0x80000000u, 0x00FF0000u, 0xFFFFFFFFu, 0x12345678u};
    const uint64_t users[] = {0ull, 1ull, 0xFFFFFFFF00000000ull, 0x0123456789ABCDEFull};
    const int32_t qualities[] = {0, 3, 4, 5, -1};
    // 300 does not fit in one byte, so only it gives the second type step something other than
    // zero.
    const uint32_t types[] = {0u, 8u, 218u, 219u, 300u};
    int checked = 0;
    for (uint32_t type : types)
        for (int32_t q : qualities)
            for (uint64_t u : users)
                for (uint32_t w0 : words)
                    for (uint32_t w1 : words) {
                        K7EffectCacheEffectKey key;
                        key.mQuality = q;
                        key.mUserValue = u;
                        key.mStaticFeatures.mWords[0] = w0;
                        key.mStaticFeatures.mWords[1] = w1;
                        // An assertion and not an expectation: a wrong hash would otherwise report
                        // up to 3,600 failures.
                        ASSERT_EQ(K7EffectCache::HashEffectKey(type, key), SpecEffectHash(type, key))
                            << type << " " << q << " " << u << " " << w0 << " " << w1;
                        ++checked;
                    }
    EXPECT_EQ(checked, 5 * 5 * 4 * 6 * 6);
}

// An effect is reached through nodes, one per key as it was asked for. A key whose features reduce
// to those of an existing effect gets its own node pointing at that effect, so the next request
// with the same key is a direct hit.
TEST_F(EffectCacheTest, EquivalentStaticFeaturesShareOneEffectThroughASecondNode) {
    K7EffectStaticFeatures skinned;
    skinned.Set(1);
    skinned.Set(2);
    K7EffectCacheEffect* a = Cache()->FindEffect(0, skinned, 0, 0);
    K7EffectCacheEffect* b = Cache()->FindEffect(0, K7EffectStaticFeatures(), 0, 0);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b) << "skinning is not at quality 0, so both requests are the plain effect";
    EXPECT_EQ(Cache()->GetEffectCount(), 1u);
    EXPECT_EQ(Cache()->GetEffectNodeCount(), 2u);
    EXPECT_EQ(Cache()->FindEffect(0, skinned, 0, 0), a) << "found through its own node";
    // The repeated request went through the node made before; a third node here would mean that
    // aliases pile up with every call.
    EXPECT_EQ(Cache()->GetEffectNodeCount(), 2u);
    EXPECT_NE(Cache()->FindEffect(0, K7EffectStaticFeatures(), 7, 0), a)
        << "the user value is part of the key";
}

TEST_F(EffectCacheTest, ProgramBucketsFollowTheDynamicVariantsAndQualityMinusOneIsTheCurrentOne) {
    struct Case {
        int type;
        int quality;
        int variants;
        int buckets;
    };
    // Even a type without dynamic variants gets 2 buckets, and in these rows there are always more
    // buckets than variants: 6 variants give 37, and 11 give 131.
    const Case cases[] = {{45, 0, 0, 2}, {9, 0, 1, 2}, {16, 0, 6, 37}, {0, 2, 11, 131}};
    for (const Case& c : cases) {
        EXPECT_EQ(CountDynamicFeatureVariants(c.type, {}, c.quality), c.variants) << c.type;
        EXPECT_EQ(Cache()->FindEffect(c.type, {}, 0, c.quality)->mBucketCount, c.buckets) << c.type;
    }
    // Quality -1 in a request is replaced by the level in force at that moment, so the same call
    // gives quality 1 here and quality 3 two lines on.
    RenderConfig::SetQualityLevel(1);
    EXPECT_EQ(Cache()->FindEffect(8, {}, 0, -1)->mQuality, 1);
    RenderConfig::SetQualityLevel(-1);
    EXPECT_EQ(Cache()->FindEffect(8, {}, 0, -1)->mQuality, 3) << "no render configuration";
    // A quality above the range is brought down to 3 and does not make an effect of quality 9.
    EXPECT_EQ(Cache()->FindEffect(8, {}, 0, 9)->mQuality, 3);
}

TEST_F(EffectCacheTest, APackageFilesItsProgramsOfWantedQualitiesInStateFive) {
    Package p;
    // Records one and two have the same type but different qualities, and quality is part of the
    // effect's key, so they become two effects. The third record is of a quality the cache passes
    // over.
    p.mPrograms = {Program(8, Features({}), 0, {Pass(0, 1, kShaderPackageNoShader)}),
                   Program(8, Features({67}), 1, {Pass(0, 1)}), Program(9, Features({}), 3, {Pass(0, 1)})};
    ASSERT_TRUE(Load(p));
    EXPECT_EQ(Cache()->GetProgramCount(eProgramState_Loaded), 2u);
    EXPECT_EQ(Cache()->GetEffectCount(), 2u) << "the quality-3 record makes no effect";
    // The three program records name the same two shader records, so a count above 2 would mean
    // that a shader was made per pass.
    EXPECT_EQ(Cache()->GetShaderCount(), 2u) << "shared shader records make one shader each";
    K7EffectCacheProgram* prog = Find(8, Features({}), 0);
    ASSERT_NE(prog, nullptr);
    ASSERT_EQ(prog->mPassCount, 1u);
    EXPECT_NE(prog->mpPasses[0].mpShaders[0], nullptr);
    EXPECT_NE(prog->mpPasses[0].mpShaders[1], nullptr);
    EXPECT_EQ(prog->mpPasses[0].mpShaders[2], nullptr) << "index 0xFFFFFFFF is no shader";
    // Bit 0 can only come from the pixel shader's record, as the vertex shader's mask is empty:
    // the program carries the parameters of its shaders.
    EXPECT_TRUE(prog->mParameterMask.Test(0));
    EXPECT_EQ(Find(9, Features({}), 3), nullptr);
    EXPECT_NE(Find(8, Features({67}), 1), nullptr);
    // No falling back between qualities: the program with feature 67 was filed at quality 1 only.
    EXPECT_EQ(Find(8, Features({67}), 0), nullptr);
    EXPECT_GE(TraceCount("Using High Render Quality from test"), 1);
    EXPECT_GE(TraceCount("Using Mid Effect Quality from test"), 1);

    Package zero;
    EXPECT_TRUE(Load(zero)) << "a package without programs loads";
    Package foreign = p;
    foreign.mPlatform = 197;
    // Taken now and not assumed to be 2, because the searches above may have added effects of
    // their own.
    const uint32_t before = Cache()->GetEffectCount();
    EXPECT_FALSE(Cache()->LoadShaderPackage(Stream(foreign.Write()), "foreign"));
    EXPECT_EQ(mLog.Count("made for platform code 197"), 1);
    EXPECT_EQ(Cache()->GetEffectCount(), before);
}

// What the loaded programs read is the union of the parameters of every
// program filed: a program of a quality the cache does not want is not
// filed and does not count, and a later package adds to the answer.
TEST_F(EffectCacheTest, AParameterIsReadOnceAFiledProgramOfALoadedPackageReadsIt) {
    // A parameter that neither shader of a default package declares, so it is read only where a
    // test sets its bit.
    constexpr uint32_t kResolvedScene = 76;
    EXPECT_FALSE(Cache()->IsParameterReadByAnyProgram(0)) << "nothing loaded";
    Package plain;
    plain.mPrograms = {Program(8, Features({}), 0, {Pass(0, 1)})};
    ASSERT_TRUE(Load(plain));
    EXPECT_TRUE(Cache()->IsParameterReadByAnyProgram(0));
    EXPECT_FALSE(Cache()->IsParameterReadByAnyProgram(kResolvedScene));

    Package unwanted;
    // The shader record declares the parameter, but the only program using that record is of
    // quality 3. The answer must come from filed programs, not from the shader table.
    unwanted.mShaders[1].mMask.Set(kResolvedScene);
    unwanted.mPrograms = {Program(9, Features({}), 3, {Pass(0, 1)})};
    ASSERT_TRUE(Load(unwanted));
    EXPECT_FALSE(Cache()->IsParameterReadByAnyProgram(kResolvedScene)) << "a quality-3 program is not filed";

    // Copies the altered shader records as well, so the one thing that changes is that a program
    // of a wanted quality now uses them.
    Package reader = unwanted;
    reader.mPrograms = {Program(10, Features({}), 0, {Pass(0, 1)})};
    ASSERT_TRUE(Load(reader));
    EXPECT_TRUE(Cache()->IsParameterReadByAnyProgram(kResolvedScene));
    EXPECT_TRUE(Cache()->IsParameterReadByAnyProgram(0)) << "the first package's parameters stay";
}

// Each case departs from a good package in one place. The refusal must come before anything is
// filed: a half-loaded package would leave effects or programs behind, which the counts at the end
// would show.
TEST_F(EffectCacheTest, PackagesWhoseTablesWouldMisleadTheLoaderAreRefusedWhole) {
    Package base;
    base.mPrograms = {Program(8, Features({}), 0, {Pass(0, 1)})};
    // The file holds the header, then the shader records, then the program records. With two
    // shaders in the base package, this is the offset of the first program record, whose first
    // field is its type.
    const size_t programAt = kShaderPackageHeaderBytes + 2 * kShaderPackageShaderBytes;
    struct Case {
        const char* why;
        std::vector<uint8_t> bytes;
    };
    std::vector<Case> cases;
    {
        std::vector<uint8_t> b = base.Write();
        PutU32(b, programAt, 219);
        cases.push_back({"an effect type past the table", b});
    }
    {
        Package p = base;
        // One more than a byte can count: kept in eight bits, 256 would read as 0.
        p.mPrograms[0].mPasses.assign(256, Pass(0, 1));
        cases.push_back({"256 passes", p.Write()});
    }
    {
        Package p = base;
        p.mPrograms[0].mSamplerOverrides.assign(256, K7SamplerOverride());
        cases.push_back({"256 sampler overrides", p.Write()});
    }
    {
        std::vector<uint8_t> b = base.Write();
        // The field at byte 16 of the header says where the tables end. Ten bytes after the header
        // is too early even for the first shader record.
        PutU32(b, 16, kShaderPackageHeaderBytes + 10);
        cases.push_back({"a table end inside the shader records", b});
    }
    {
        std::vector<uint8_t> b = base.Write();
        // One byte too far, the smallest excess there is, so a comparison that is off by one shows
        // up.
        PutU32(b, 16, uint32_t(b.size() + 1));
        cases.push_back({"a table end past the stream", b});
    }
    {
        std::vector<uint8_t> b = base.Write();
        // The program count at byte 8 now says 2 while the table still has room for one record.
        PutU32(b, 8, 2);
        cases.push_back({"a program record the table does not hold", b});
    }
    {
        Package p = base;
        // Each mask word covers 32 parameters, so word 4, bit 22 is 4 * 32 + 22 = 150.
        p.mShaders[1].mMask.mWords[4] |= 1u << 22;  // parameter 150
        cases.push_back({"a parameter bit beyond the table", p.Write()});
    }
    {
        std::vector<uint8_t> b = base.Write();
        // Aimed at the second shader record: past the header, past one record, then 28 bytes in.
        PutU32(b, kShaderPackageHeaderBytes + kShaderPackageShaderBytes + 28, 0x7FFFFFFF);
        cases.push_back({"byte code past the stream", b});
    }
    {
        Package p = base;
        p.mShaders[0].mStage = 9;
        cases.push_back({"an unknown stage", p.Write()});
    }
    // Shows first that the unchanged package loads, so the refusals below come from the single
    // alteration in each case. The cache is then replaced, because the good package has filed an
    // effect and the loop expects counts of zero.
    ASSERT_TRUE(Cache()->LoadShaderPackage(Stream(base.Write()), "good")) << "the base is a good package";
    K7EffectCache::Destroy();
    K7EffectCache::Create();
    for (const Case& c : cases) {
        // Without clearing, the refusals of earlier cases would add up and the count of 1 below
        // would hold for the first case only.
        mLog.Clear();
        EXPECT_FALSE(Cache()->LoadShaderPackage(Stream(c.bytes), "bad")) << c.why;
        EXPECT_EQ(Cache()->GetEffectCount(), 0u) << c.why;
        EXPECT_EQ(Cache()->GetProgramCount(eProgramState_Loaded), 0u) << c.why;
        EXPECT_EQ(mLog.Count("shader package bad refused"), 1) << c.why;
    }
    std::vector<uint8_t> cut = base.Write();
    // Twelve bytes still hold the program count at byte 8 but end before the table end at byte 16,
    // so the header itself is incomplete.
    cut.resize(12);
    EXPECT_FALSE(Cache()->LoadShaderPackage(Stream(cut), "cut"));
}

TEST_F(EffectCacheTest, AProgramIsCreatedOnWorkersOnceAndAnsweredWithoutWorkAfter) {
    Package p;
    // Two passes with the same shaders, so that the reference counts below can tell use per pass
    // from use per program.
    p.mPrograms = {Program(8, Features({}), 0, {Pass(0, 1), Pass(0, 1)})};
    ASSERT_TRUE(Load(p));
    K7EffectCacheProgram* prog = Cache()->GetProgram(nullptr, 5, 8, {}, 0, 0, "test");
    ASSERT_NE(prog, nullptr);
    EXPECT_EQ(prog->mLastUsedFrame, 5u);
    // Creation runs in jobs, so state, passes and counts may be read only after this wait. 0 is
    // the status named "success".
    EXPECT_EQ(Cache()->WaitForProgram(prog), 0);
    EXPECT_EQ(prog->mState, eProgramState_Created);
    EXPECT_TRUE(prog->mFlags & K7EffectCacheProgram::eFlag_Preload) << "asked for outside a frame";
    for (uint32_t i = 0; i < prog->mPassCount; ++i)
        EXPECT_NE(prog->mpPasses[i].mpPlatformProgram, nullptr);
    EXPECT_EQ(prog->mpPasses[0].mpShaders[0]->mRefCount.load(), 2) << "two passes share the vertex shader";
    EXPECT_NE(prog->mpPasses[0].mpShaders[0]->mpPlatformShader, nullptr);

    const JobHandleBase again = Cache()->RequestProgram(prog, 0.0f, 0, nullptr, "again", false);
    EXPECT_TRUE(again.IsEmpty()) << "a created program needs no work";
    K7EffectCacheStatistics stats;
    Cache()->GetStatistics(&stats);
    // The first counter takes in finished programs as well as those under way; the second holds
    // only the latter, hence 1 and 0.
    EXPECT_EQ(stats.mCreatingOrCreated, 1u);
    EXPECT_EQ(stats.mCreating, 0u);

    // Releasing takes away the platform objects but keeps the cache's own records, so prog and its
    // pass array stay valid and the program returns to the loaded state. The shader's count falls
    // from 2 to 0, and with that its platform shader goes.
    Cache()->ReleaseAllPrograms();
    EXPECT_EQ(prog->mState, eProgramState_Loaded);
    EXPECT_EQ(prog->mpPasses[0].mpPlatformProgram, nullptr);
    EXPECT_EQ(prog->mpPasses[0].mpShaders[0]->mRefCount.load(), 0);
    EXPECT_EQ(prog->mpPasses[0].mpShaders[0]->mpPlatformShader, nullptr);
    // The returned handle can be dropped, since WaitForProgram finds the pending work through the
    // program.
    Cache()->RequestProgram(prog, 0.0f, 0, nullptr, "again", false);
    EXPECT_EQ(Cache()->WaitForProgram(prog), 0);
    EXPECT_EQ(prog->mState, eProgramState_Created) << "released programs are made again";
}

// Shader and program creation are render-thread jobs (flags 10): with the
// render-job limit at 0, as here, they wait until a thread that may use the
// device waits for them, and the program job inherits the render mark of the
// shader jobs it runs after.
TEST_F(EffectCacheTest, ShaderAndProgramCreationAreRenderThreadJobs) {
    Package p;
    p.mPrograms = {Program(8, Features({}), 0, {Pass(0, 1)})};
    ASSERT_TRUE(Load(p));
    K7EffectCacheProgram* prog = Find(8, Features({}), 0);
    ASSERT_NE(prog, nullptr);
    // A precondition for the checks below: with a limit of 0 no worker takes these jobs, so they
    // are still pending when their handles and flags are read.
    ASSERT_EQ(mScheduler->GetRenderJobWorkerLimit(), 0);
    constexpr int32_t kCreationFlags = eJobFlag_StorePrerequisites | eJobFlag_RenderThread;
    // Pins the number as well as the names, so a renumbering of the job flags is noticed here.
    static_assert(kCreationFlags == 10);

    const JobHandleBase program = Cache()->RequestProgram(prog, 0.0f, 0, nullptr, "test", false);
    ASSERT_EQ(program.GetJobCount(), 1);
    // Stages 0 and 1 are the vertex and pixel shader; slot 2 of this pass has no shader and so no
    // job.
    for (uint32_t s = 0; s < 2; ++s) {
        const JobHandleBase shader = prog->mpPasses[0].mpShaders[s]->mPendingJob;
        ASSERT_EQ(shader.GetJobCount(), 1) << "stage " << s << " waits to be made";
        EXPECT_EQ(shader.GetJob(0)->GetFlags(), kCreationFlags) << "stage " << s;
    }
    EXPECT_EQ(program.GetJob(0)->GetFlags(), kCreationFlags | eJobFlag_RenderPrerequisite);

    EXPECT_EQ(Cache()->WaitForProgram(prog), 0);
    EXPECT_EQ(prog->mState, eProgramState_Created);
    EXPECT_NE(prog->mpPasses[0].mpPlatformProgram, nullptr);
}

// With a program-cache location, each program made leaves a program file
// named by its effect name: magic, program-file platform code, pass count.
TEST_F(EffectCacheTest, AProgramMadeWithAProgramCacheLocationLeavesItsProgramFile) {
    restest::TempFolder folder;
    Package p;
    p.mPrograms = {Program(8, Features({}), 0, {Pass(0, 1), Pass(0, 1)}),
                   Program(9, Features({}), 0, {Pass(0, 1)})};
    ASSERT_TRUE(Load(p));
    EXPECT_FALSE(Cache()->WriteProgramFile(nullptr));
    // Has to come before the program is asked for, because the file is written as part of making
    // the program.
    Cache()->SetProgramCacheLocation(
        ResourceConcreteLocation_Directory::CreateForPath(Symbol("<EffectPrograms>/"), folder.Folder(), false));
    K7EffectCacheProgram* first = Cache()->GetProgram(nullptr, 1, 8, {}, 0, 0, "test");
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(Cache()->WaitForProgram(first), 0);
    const std::string name = "SceneSimple_QHI_V1.k7fxprogram";
    ASSERT_TRUE(folder.Exists(name));
    const std::string bytes = folder.Read(name);
    // Three 32-bit words, lowest byte first: the magic, platform code 211 and pass count 2. The
    // code is that of program files, not the 196 used for packages.
    const uint8_t expected[12] = {0xB1, 0xC7, 0xF3, 0x3F, 211, 0, 0, 0, 2, 0, 0, 0};
    ASSERT_EQ(bytes.size(), sizeof expected);
    for (size_t i = 0; i < sizeof expected; ++i)
        EXPECT_EQ(uint8_t(bytes[i]), expected[i]) << i;
    EXPECT_EQ(K7EffectCache::GetProgramFilePlatformCode(), 211u);

    // Without a location nothing is written.
    Cache()->SetProgramCacheLocation(nullptr);
    // Asks for the other type on purpose: the first program is already created, so asking for it
    // again would make nothing and prove nothing.
    K7EffectCacheProgram* second = Cache()->GetProgram(nullptr, 1, 9, {}, 0, 0, "test");
    ASSERT_NE(second, nullptr);
    ASSERT_EQ(Cache()->WaitForProgram(second), 0);
    EXPECT_EQ(folder.List(), std::vector<std::string>{name});
}

TEST_F(EffectCacheTest, UnreadableByteCodeFailsAndIsResubmittedUntilTheThirdFailure) {
    Package p;
    // The package still loads with this, as the loader checks where byte code lies and not whether
    // it can be read. The error appears only when the shader is made.
    p.mCode[1] = {1, 2, 3};  // not a shader stream
    p.mPrograms = {Program(8, Features({}), 0, {Pass(0, 1)})};
    ASSERT_TRUE(Load(p));
    K7EffectCacheProgram* prog = Cache()->GetProgram(nullptr, 1, 8, {}, 0, 0, "test");
    ASSERT_NE(prog, nullptr);
    EXPECT_NE(Cache()->WaitForProgram(prog), 0);
    EXPECT_EQ(prog->mState, eProgramState_Failed);
    EXPECT_EQ(prog->mFailureCount, 1);
    // Attempt one has failed already, so this loop makes attempts two and three. Before each of
    // them the program must still be found, or nobody could ask for it again.
    for (int failures = 2; failures <= 3; ++failures) {
        EXPECT_NE(Find(8, Features({}), 0), nullptr) << "still answered after " << failures - 1;
        ASSERT_TRUE(K7EffectCache::ResubmitFailed(&prog->mJobOwner, prog));
        Cache()->WaitForProgram(prog);
        EXPECT_EQ(prog->mFailureCount, failures);
        // Looks at the vertex shader, whose code is good. If a failed attempt kept its reference
        // when the next one took another, this would read 2 and then 3, and the shader could never
        // be released.
        EXPECT_EQ(prog->mpPasses[0].mpShaders[0]->mRefCount.load(), 1)
            << "one reference per attempt, not more";
    }
    // At a failure count of 3 the search answers null, so callers see a missing program and stop
    // asking; a further resubmission is turned down as well.
    EXPECT_EQ(Find(8, Features({}), 0), nullptr) << "given up after three failures";
    EXPECT_FALSE(K7EffectCache::ResubmitFailed(&prog->mJobOwner, prog));
    EXPECT_EQ(TraceCount("failed creation after 3 attempts"), 1);
}

// The program was last used in frame 1000, and the limit lies at 600 frames: 1599 - 1000 = 599
// keeps it, 1600 - 1000 = 600 releases it. The steps between show what holds a trim back even when
// the program is old enough.
TEST_F(EffectCacheTest, TrimmingReleasesLongUnusedProgramsButNotPreloadedOnes) {
    Package p;
    p.mPrograms = {Program(8, Features({}), 0, {Pass(0, 1)})};
    ASSERT_TRUE(Load(p));
    K7EffectCacheProgram* prog = Cache()->GetProgram(nullptr, 1000, 8, {}, 0, 0, "test");
    ASSERT_NE(prog, nullptr);
    ASSERT_EQ(Cache()->WaitForProgram(prog), 0);
    Cache()->Trim(1599, 0, 50);
    EXPECT_EQ(prog->mState, eProgramState_Created) << "599 frames are not enough";
    Cache()->SetBusyFlag();
    Cache()->Trim(5000, 0, 50);
    EXPECT_EQ(prog->mState, eProgramState_Created) << "nothing goes while the cache is busy";
    K7EffectCacheEffect* effect = Cache()->FindEffect(8, {}, 0, 0);
    // Asking with true while the cache is busy stamps the program with the current preload
    // generation. The busy flag is cleared afterwards, so in the next trim only the stamp protects
    // it.
    ASSERT_EQ(Cache()->FindProgram(effect, 0, true), prog);
    EXPECT_EQ(prog->mPreloadGeneration, Cache()->GetPreloadGeneration());
    Cache()->ClearBusyFlag();
    Cache()->Trim(5000, 0, 50);
    EXPECT_EQ(prog->mState, eProgramState_Created) << "a program preloaded in this generation is passed over";
    Cache()->Trim(5000, 0, 0);
    EXPECT_EQ(prog->mState, eProgramState_Created) << "limit 0 releases nothing";
    // Asking with false sets the stamp back to 0 and makes the program releasable again. It does
    // not count as a use: mLastUsedFrame stays at 1000, which is why frame 1600 is enough below.
    ASSERT_EQ(Cache()->FindProgram(effect, 0, false), prog);
    EXPECT_EQ(prog->mPreloadGeneration, 0u);
    Cache()->Trim(1600, 0, 50);
    EXPECT_EQ(prog->mState, eProgramState_Loaded);
    EXPECT_EQ(prog->mpPasses[0].mpPlatformProgram, nullptr);
}

TEST_F(EffectCacheTest, ProgramsAskedForAgainInAFrameKeepTheCreatedListInLastUseOrder) {
    Package p;
    p.mPrograms = {Program(8, Features({}), 0, {Pass(0, 1)}), Program(9, Features({}), 0, {Pass(0, 1)})};
    ASSERT_TRUE(Load(p));
    K7EffectCacheEffect* a = Cache()->FindEffect(8, {}, 0, 0);
    K7EffectCacheEffect* b = Cache()->FindEffect(9, {}, 0, 0);
    K7EffectCacheProgram* pa = Cache()->GetProgramForEffect(nullptr, 100, a, 0, "a");
    K7EffectCacheProgram* pb = Cache()->GetProgramForEffect(nullptr, 100, b, 0, "b");
    ASSERT_TRUE(pa && pb);
    ASSERT_EQ(Cache()->WaitForProgram(pa), 0);
    ASSERT_EQ(Cache()->WaitForProgram(pb), 0);
    // a in frame 100 and b in frame 900, each asked for again in its frame, a last.
    Cache()->GetProgramForEffect(nullptr, 900, b, 0, "b");
    // Frame 100 is already a's last use, so this request must leave a where it is. Moved to the
    // end, a would stand behind b, which was used in frame 900, and the list would no longer be in
    // order of last use.
    EXPECT_EQ(Cache()->GetProgramForEffect(nullptr, 100, a, 0, "a"), pa);
    EXPECT_EQ(Cache()->GetProgramForEffect(nullptr, 900, b, 0, "b"), pb);
    EXPECT_EQ(pa->mLastUsedFrame, 100u);
    EXPECT_EQ(pb->mLastUsedFrame, 900u);
    // The created list stays ordered by last use: a trim at 1000 finds a
    // first and releases it, keeping b.
    Cache()->Trim(1000, 0, 50);
    EXPECT_EQ(pa->mState, eProgramState_Loaded) << "unused for 900 frames";
    EXPECT_EQ(pb->mState, eProgramState_Created);
    Cache()->SetBusyFlag();
    ASSERT_EQ(Cache()->FindProgram(b, 0, true), pb);
    Cache()->ClearBusyFlag();
    ASSERT_NE(pb->mPreloadGeneration, 0u);
    // b's last use is already frame 900, so this is a repeated request within one frame. Even that
    // short path has to clear the stamp, or a program in use would go on counting as merely
    // preloaded.
    Cache()->GetProgramForEffect(nullptr, 900, b, 0, "b");
    EXPECT_EQ(pb->mPreloadGeneration, 0u) << "a draw's ask clears the preload mark in its frame too";
}

// One vertex state and one program are enough here, since the vertex offset is part of the key:
// each new offset gives a new binding. The later part removes bindings by age, by vertex state and
// by vertex shader.
TEST_F(EffectCacheTest, InputBindingsAreKeyedBySignatureStateSlotAndOffsetAndTrimmedInSteps) {
    Package p;
    p.mPrograms = {Program(8, Features({}), 0, {Pass(0, 1)})};
    ASSERT_TRUE(Load(p));
    K7EffectCacheProgram* prog = Cache()->GetProgram(nullptr, 1, 8, {}, 0, 0, "test");
    ASSERT_NE(prog, nullptr);
    ASSERT_EQ(Cache()->WaitForProgram(prog), 0);
    GFXPlatformProgram_DX11* platform = prog->mpPasses[0].mpPlatformProgram;

    Ptr<K7GFXVertexState> state(new K7GFXVertexState());
    const float corners[8] = {0, 0, 1, 0, 0, 1, 1, 1};
    // Four vertices of 8 bytes, matching the eight floats in corners and the two-float attribute
    // format below.
    state->mpVertexBuffers[0] = K7GFXBuffer::CreateVertexBuffer(4, 8, eGFXPlatformAccess_Immutable, 0);
    ASSERT_TRUE(state->mpVertexBuffers[0]->CreatePlatformBuffer(4, corners));
    state->mVertexBufferCount = 1;
    state->mAttributeCount = 1;
    state->mAttributes[0].mAttribute = 0;
    state->mAttributes[0].mFormat = eGFXPlatformFormat_F32x2;

    GFXPlatformVertexState_DX11* first = Cache()->GetVertexBinding(state.get(), 0, 0, platform, 10);
    ASSERT_NE(first, nullptr);
    // The last argument is the frame of use and not part of the key, so frame 11 finds the binding
    // made in frame 10.
    EXPECT_EQ(Cache()->GetVertexBinding(state.get(), 0, 0, platform, 11), first);
    EXPECT_NE(Cache()->GetVertexBinding(state.get(), 0, 4, platform, 11), first) << "another vertex offset";
    EXPECT_EQ(Cache()->GetBindingCount(), 2u);
    // Without a program there is no vertex shader to bind to, so the answer is null.
    EXPECT_EQ(Cache()->GetVertexBinding(state.get(), 0, 0, nullptr, 11), nullptr);
    // Starts at offset 16 because offset 8 is kept for the 512th binding further down. With two
    // bindings present, o runs from 2 to 510 and adds 509, which makes 511.
    for (uint32_t o = 2; Cache()->GetBindingCount() < 511; ++o)
        ASSERT_NE(Cache()->GetVertexBinding(state.get(), 0, o * 8, platform, 0), nullptr);
    // For bindings the second argument is the current frame. At 1000 they are long out of use, so
    // only the number of bindings can be what keeps them.
    Cache()->Trim(0, 1000, 50);
    EXPECT_EQ(Cache()->GetBindingCount(), 511u) << "below 512 nothing is trimmed";
    Cache()->GetVertexBinding(state.get(), 0, 8, platform, 0);
    ASSERT_EQ(Cache()->GetBindingCount(), 512u);
    Cache()->Trim(0, 1000, 50);
    // One call looks at no more than 32 bindings, which spreads a large clean-up over several
    // calls: 512 - 32 = 480 remain although the rest are just as old.
    EXPECT_EQ(Cache()->GetBindingCount(), 512u - 32u) << "32 examined, every one stale";
    // Removing entries from the middle must leave the list sorted by hash.
    const std::vector<K7EffectCacheVertexState>& b = Cache()->GetBindings();
    EXPECT_TRUE(
        std::is_sorted(b.begin(), b.end(), [](const auto& x, const auto& y) { return x.mHash < y.mHash; }));

    Cache()->ForgetVertexStateBindings(state.get());
    EXPECT_EQ(Cache()->GetBindingCount(), 0u);
    Cache()->GetVertexBinding(state.get(), 0, 0, platform, 0);
    // Goes by the vertex shader object, not by the vertex state, so a fresh binding is made first
    // to give it something to remove.
    Cache()->ForgetProgram(GFXPlatformContext_DX11::GetVertexShaderObject(platform));
    EXPECT_EQ(Cache()->GetBindingCount(), 0u);
    Cache()->GetVertexBinding(state.get(), 0, 0, platform, 0);
    // Has to be the last step: it releases the platform program that the calls above pass in.
    Cache()->ReleaseAllPrograms();
    EXPECT_EQ(Cache()->GetBindingCount(), 0u) << "a vertex shader's release removes its bindings";
}

// The cache's linear heap: 256 KiB pages from any heap, counted as effect memory.
TEST_F(EffectCacheTest, TheCachesOwnHeapHasQuarterMegabytePagesOfEffectMemory) {
    const LinearHeap& heap = Cache()->GetHeap();
    // 0x40000 is 262,144 bytes, or 256 KiB.
    EXPECT_EQ(heap.GetPageSize(), 0x40000);
    EXPECT_EQ(heap.GetHeapType(), eHeap_All);
    EXPECT_EQ(heap.GetAllocType(), eEffectAlloc);
}

using rendertest::ExpectEveryAttributeSlotUnused;

TEST_F(EffectCacheTest, ANewVertexStateRequestHasEveryAttributeSlotUnused) {
    // A const object without an initialiser compiles only if the type provides its own default
    // values, so the declaration is already part of the check.
    const GFXPlatformVertexStateParams p;
    EXPECT_EQ(p.mpVertexShader, nullptr);
    EXPECT_EQ(p.mpIndexBuffer, nullptr);
    for (const GFXPlatformVertexStateParams::VertexBuffer& b : p.mVertexBuffers) {
        EXPECT_EQ(b.mpBuffer, nullptr);
        EXPECT_EQ(b.mOffset, 0u);
        EXPECT_EQ(b.mStride, 0u);
    }
    ExpectEveryAttributeSlotUnused(p.mAttributes);
    EXPECT_EQ(p.mIndexFormat, 0);
    EXPECT_EQ(p.mVertexCountPerInstance, 0u);
    EXPECT_EQ(p.mBufferCount, 0u);
    EXPECT_EQ(p.mAttributeCount, 0u);
}

// A new layout likewise: no strides, every attribute slot unused, no counts.
TEST_F(EffectCacheTest, ANewVertexLayoutHasEveryAttributeSlotUnused) {
    const GFXPlatformVertexLayout layout;
    for (uint32_t stride : layout.mBufferEntries)
        EXPECT_EQ(stride, 0u);
    ExpectEveryAttributeSlotUnused(layout.mAttributes);
    EXPECT_EQ(layout.mHeaderWord0, 0u);
    EXPECT_EQ(layout.mHeaderWord1, 0u);
    EXPECT_EQ(layout.mBufferCount, 0u);
    EXPECT_EQ(layout.mAttributeCount, 0u);
}

TEST_F(EffectCacheTest, ThereIsOneProgramListPerStateUpToSeven) {
    // Lists 0, 2, 3 and 7 are never entered: empty from the start.
    for (int32_t state = 0; state < kEffectProgramStateCount; ++state) {
        // Nothing has been loaded in this test, so the lists that are used later must be empty as
        // well.
        EXPECT_EQ(Cache()->GetProgramCount(state), 0u) << state;
        EXPECT_EQ(Cache()->GetFirstProgram(state), nullptr) << state;
    }
    EXPECT_EQ(kEffectProgramStateCount, 8);
    // One past the last state: an index out of range is answered with 0 and must not read beyond
    // the lists.
    EXPECT_EQ(Cache()->GetProgramCount(8), 0u);
}

TEST_F(EffectCacheTest, StatusNamesLayoutsAndZeroStrideBuffers) {
    EXPECT_STREQ(K7EffectCache::GetStatusName(0), "success");
    EXPECT_STREQ(K7EffectCache::GetStatusName(4), "not ready");
    EXPECT_STREQ(K7EffectCache::GetStatusName(6), "no platform vertex state");
    // A status outside the table, on either side, gives an empty string and not null, so callers
    // can print the result unchecked.
    EXPECT_STREQ(K7EffectCache::GetStatusName(7), "");
    EXPECT_STREQ(K7EffectCache::GetStatusName(-1), "");

    GFXPlatformVertexLayout a, b;
    a.mAttributeCount = 1;
    b.mAttributeCount = 2;
    GFXPlatformVertexLayout* ca = Cache()->FindOrCreateVertexLayout(a);
    // Layouts are compared by content: the argument is a local object, yet an equal one gets the
    // pointer handed out before.
    EXPECT_EQ(Cache()->FindOrCreateVertexLayout(a), ca);
    EXPECT_NE(Cache()->FindOrCreateVertexLayout(b), ca);

    const float element[4] = {1, 2, 3, 4};
    GFXPlatformBuffer_DX11* small = Cache()->GetZeroStrideBuffer(1000, 16, element);
    // A request for 6,000 does not settle for the buffer made for 1,000, although that one has
    // 8,192 elements; a larger buffer is made.
    GFXPlatformBuffer_DX11* large = Cache()->GetZeroStrideBuffer(6000, 16, element);
    ASSERT_NE(small, nullptr);
    EXPECT_NE(large, small) << "16,384 elements";
    // Both buffers now hold 5,000 copies of this element or more. The one with fewer elements is
    // tried first and wins.
    EXPECT_EQ(Cache()->GetZeroStrideBuffer(5000, 16, element), small)
        << "8,192 elements, first in count order";
    const float other[4] = {4, 3, 2, 1};
    // Ten elements would fit in either buffer, but the repeated value differs, so the content is
    // part of the match.
    EXPECT_NE(Cache()->GetZeroStrideBuffer(10, 16, other), small);
    EXPECT_EQ(K7EffectCache::GetPackagePlatformCode(ePlatform_PC), 196u);
    EXPECT_EQ(K7EffectCache::GetPackagePlatformCode(ePlatform_Linux), 193u);
    EXPECT_EQ(K7EffectCache::GetProgramFilePlatformCode(), 211u);
}

}  // namespace effectcache_test

namespace effectcache_test {

// Packages in folders under the root, and resource sets giving them priorities.
class EffectPackageSets : public EffectCacheTest {
protected:
    // The cache fixture comes first, then the address interning, then the root location to which
    // the tests attach their folders.
    void SetUp() override {
        EffectCacheTest::SetUp();
        InitializeAddressInterning();
        ResourceCreateRootLocation();
        ResourceGetRootLocation()->Activate();
    }
    // The cache goes before the resource sets and locations its packages came from. The base class
    // destroys it again, which does nothing when there is no cache.
    void TearDown() override {
        K7EffectCache::Destroy();
        ResourcePatchSet::DestroyAll();
        ResourceShutdownLocations();
        EffectCacheTest::TearDown();
    }
    // A folder location under the root holding the package file.
    ResourceConcreteLocation* Folder(restest::TempFolder& folder, const char* name, const char* file,
                                     const std::vector<uint8_t>& bytes) {
        std::FILE* f = std::fopen(folder.File(file).c_str(), "wb");
        // An expectation, because an assertion returns without a value and so cannot be used in a
        // function that returns a pointer.
        EXPECT_NE(f, nullptr);
        if (f) {
            std::fwrite(bytes.data(), 1, bytes.size(), f);
            std::fclose(f);
        }
        Ptr<ResourceConcreteLocation> location =
            ResourceConcreteLocation_Directory::CreateForPath(Symbol(name), folder.Folder(), false);
        EXPECT_TRUE(location);
        ResourceGetRootLocation()->AddChild(Symbol(name), 0, location.get());
        return location.get();
    }
    // The pointer is not kept: DestroyAll in TearDown disposes of the set. source must be the same
    // name the folder was given in Folder, otherwise the set and the package do not meet.
    static void MakeSet(const char* name, const char* source, int32_t priority) {
        auto* set = new ResourcePatchSet();
        set->SetName(Symbol(name));
        set->SetPriority(priority);
        set->GetFlags() |= ResourcePatchSet::eResourceSetEnabled;
        set->AddMapping(Symbol(source), Symbol("<>"));
    }
};

// Packages are loaded from the highest priority down, and a program already filed is kept when a
// later package brings it again. The two versions of the type 8 program differ in their pass
// count, which tells afterwards whose version was kept.
TEST_F(EffectPackageSets, TheHigherPrioritySetSuppliesASharedProgramAndARepeatLoadSkips) {
    Package one;
    one.mPrograms = {Program(8, Features({}), 0, {Pass(0, 1)}), Program(9, Features({}), 0, {Pass(0, 1)})};
    Package two;
    two.mPrograms = {Program(8, Features({}), 0, {Pass(0, 1), Pass(0, 1)})};
    Package empty;
    restest::TempFolder a, b, c;
    Folder(a, "<PackA>/", "a.k7fxpack", one.Write());
    Folder(b, "<PackB>/", "b.k7fxpack", two.Write());
    // This folder belongs to no set, so its package is loaded last, at priority -1.
    Folder(c, "<PackC>/", "c.k7fxpack", empty.Write());
    MakeSet("setA", "<PackA>/", 10);
    MakeSet("setB", "<PackB>/", 20);

    K7EffectCache::LoadShaderPackagesOnce();
    EXPECT_TRUE(K7EffectCache::AreShaderPackagesLoaded());
    const std::vector<Symbol> loaded = K7EffectCache::GetLoadedPackageNames();
    ASSERT_EQ(loaded.size(), 3u) << "the empty package enters the loaded list too";
    EXPECT_EQ(loaded[0], Symbol("b.k7fxpack")) << "the highest priority first";
    EXPECT_EQ(loaded[1], Symbol("a.k7fxpack"));
    EXPECT_EQ(TraceCount("Loading shader package b.k7fxpack at priority 20"), 1);
    EXPECT_EQ(TraceCount("at priority -1"), 1) << "a package no set holds";
    K7EffectCacheProgram* shared = Find(8, Features({}), 0);
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(shared->mPassCount, 2u) << "the program of the higher set";
    EXPECT_NE(Find(9, Features({}), 0), nullptr) << "what only the lower set has";

    const uint32_t programs = Cache()->GetProgramCount(eProgramState_Loaded);
    // The three packages are found again, recognised by name and passed over, so the program count
    // must not move.
    K7EffectCache::ReloadShaderPackages();
    EXPECT_EQ(TraceCount("Skipping previously loaded shader package"), 3);
    EXPECT_EQ(Cache()->GetProgramCount(eProgramState_Loaded), programs);

    // A new cache mounts the packages again.
    K7EffectCache::Destroy();
    // Destroying the cache also forgets which packages were loaded. If the names stayed, the new
    // cache would skip the packages and have no programs.
    EXPECT_FALSE(K7EffectCache::AreShaderPackagesLoaded());
    EXPECT_TRUE(K7EffectCache::GetLoadedPackageNames().empty());
    K7EffectCache::Create();
    InitializeEffectPackages();
    EXPECT_EQ(K7EffectCache::GetLoadedPackageNames().size(), 3u);
}

}  // namespace effectcache_test

namespace effectcache_test {

// Effects are found without the effect-table lock on the hit path and made under it: threads that ask for
// the same keys in different orders all get one effect per key, and programs answered at once stay sound.
using EffectCacheThreads = EffectCacheTest;

TEST_F(EffectCacheThreads, ThreadsAskingForTheSameEffectsGetOneEffectPerKey) {
    constexpr int kThreads = 4, kKeys = 96;
    // Sized in advance, with a row for each thread. No two threads write to the same element and
    // no vector grows, so the results need no lock.
    std::vector<std::vector<K7EffectCacheEffect*>> got(kThreads, std::vector<K7EffectCacheEffect*>(kKeys));
    // Bits 0 and 1 of k choose the skinning features and the rest the user value: key 7 has both
    // features and user value 1. Four neighbouring keys thus differ only in features that quality
    // 0 drops.
    auto key = [](int k, K7EffectStaticFeatures* f, uint64_t* user) {
        *f = K7EffectStaticFeatures();
        if (k & 1) f->Set(1);
        if (k & 2) f->Set(2);
        *user = uint64_t(k / 4);
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            // The first round mostly makes effects, and the later ones take the path for keys
            // already known while other threads may still be adding.
            for (int round = 0; round < 3; ++round)
                for (int i = 0; i < kKeys; ++i) {
                    // Odd threads run from key 95 down to 0, so threads meet both on keys that
                    // exist and on keys just being made.
                    const int k = (t % 2 ? kKeys - 1 - i : i);
                    K7EffectStaticFeatures f;
                    uint64_t user;
                    key(k, &f, &user);
                    got[t][k] = Cache()->FindEffect(8, f, user, 0);
                }
        });
    for (std::thread& th : threads)
        th.join();
    // Two threads that each made an effect for the same key would hold different pointers here.
    for (int k = 0; k < kKeys; ++k) {
        ASSERT_NE(got[0][k], nullptr);
        for (int t = 1; t < kThreads; ++t)
            EXPECT_EQ(got[t][k], got[0][k]) << "key " << k;
    }
    // 96 / 4 = 24 effects, but 96 nodes.
    EXPECT_EQ(Cache()->GetEffectCount(), uint32_t(kKeys / 4)) << "skinning normalises away at quality 0";
    EXPECT_EQ(Cache()->GetEffectNodeCount(), uint32_t(kKeys)) << "each key found through its own node";
}

TEST_F(EffectCacheThreads, CreatedProgramsAreAnsweredToManyThreadsAtOnce) {
    Package p;
    for (uint32_t type = 0; type < 8; ++type)
        p.mPrograms.push_back(Program(type, Features({}), 0, {Pass(0, 1)}));
    ASSERT_TRUE(Load(p));
    // The programs are finished before the threads start, so any answer other than a created
    // program is a miss and not a matter of timing.
    for (int32_t type = 0; type < 8; ++type) {
        K7EffectCacheProgram* prog = Cache()->GetProgram(nullptr, 1, type, {}, 0, 0, "test");
        ASSERT_NE(prog, nullptr);
        ASSERT_EQ(Cache()->WaitForProgram(prog), 0);
    }
    std::atomic<int> misses{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            // The frame number changes with every request, so programs are constantly moved in the
            // list of last use while others read it. At equal i the four threads ask for four
            // different types.
            for (int i = 0; i < 2000; ++i) {
                K7EffectCacheProgram* prog =
                    Cache()->GetProgram(nullptr, uint32_t(i), (i + t) % 8, {}, 0, 0, "t");
                if (!prog || prog->mState != eProgramState_Created) ++misses;
            }
        });
    for (std::thread& th : threads)
        th.join();
    EXPECT_EQ(misses.load(), 0);
    // A program lost or linked twice by two moves at once would change this count.
    EXPECT_EQ(Cache()->GetProgramCount(eProgramState_Created), 8u)
        << "the recently-used list kept every program";
}

TEST_F(EffectCacheThreads, ACacheDestroyedWhileProgramsAreBeingMadeWaitsForEveryOne) {
    // Each program finishing moves to the created list while the cache goes:
    // every one of them is still waited for before its shaders are freed (a
    // sanitized build sees a job touching a freed shader otherwise).
    Package p;
    for (uint32_t type = 0; type < 16; ++type)
        p.mPrograms.push_back(Program(type, Features({}), 0, {Pass(0, 1)}));
    // How far the jobs have got when the cache goes is a matter of timing, so the attempt is
    // repeated.
    for (int round = 0; round < 20; ++round) {
        // Needed in each round, as the cache made at the end of the previous one starts without
        // programs.
        ASSERT_TRUE(Load(p));
        int32_t started = 0;
        for (int32_t type = 0; type < 16; ++type)
            if (Cache()->GetProgram(nullptr, 1, type, {}, 0, 0, "test")) ++started;
        ASSERT_EQ(started, 16);
        // Called without waiting for a single program, which is the point of the test.
        K7EffectCache::Destroy();
        EXPECT_EQ(K7EffectCache::Get(), nullptr);
        K7EffectCache::Create();
    }
}

}  // namespace effectcache_test

namespace effectcache_test {

// Workers held on gates on every queue keep two programs in creation: the
// status counts them as pending until their jobs have run; without a cache
// it reports nothing.
TEST_F(EffectCacheTest, TheStatusCountsTheProgramsWhoseCreationIsPending) {
    Package p;
    p.mPrograms = {Program(8, Features({}), 0, {Pass(0, 1)}), Program(9, Features({}), 0, {Pass(0, 1)})};
    ASSERT_TRUE(Load(p));
    K7EffectCacheStatus status;
    K7EffectCache::GetStatus(&status);
    EXPECT_EQ(status.mPendingCount, 0u);

    LuaEffects::BindScriptFunctions();
    // The script function is looked up in the registered lists by its script name, so its
    // registration is tested along with its result.
    ScriptCFunction pendingCount = nullptr;
    for (int32_t i = 0; i < ScriptFunctionLists::kListCount; ++i)
        for (const ScriptFunctionNode* n = ScriptFunctionLists::Get(i)->mpFirst; n; n = n->mpNext)
            if (std::string(n->mpName) == "EffectGetPendingCount") pendingCount = n->mpFunction;
    ASSERT_NE(pendingCount, nullptr);

    // The holder jobs keep a reference to the gate, so they must have finished before it goes out
    // of scope; the wait on the holders below sees to that.
    jobtest::Gate gate;
    std::vector<JobHandleBase> holders;
    // Submitted before the programs are asked for, so the workers are taken up with holders when
    // the creation jobs arrive.
    for (int32_t queue = 0; queue < eJobQueue_Count; ++queue)
        for (int i = 0; i < 8; ++i)
            holders.push_back(jobtest::Submit([&gate](JobWorker*) { gate.Pass(); }, queue));
    K7EffectCacheProgram* first = Cache()->GetProgram(nullptr, 1, 8, {}, 0, 0, "first");
    K7EffectCacheProgram* second = Cache()->GetProgram(nullptr, 1, 9, {}, 0, 0, "second");
    // No assertion may leave before the gate opens: the workers would stay held.
    EXPECT_NE(first, nullptr);
    EXPECT_NE(second, nullptr);
    K7EffectCache::GetStatus(&status);
    EXPECT_EQ(status.mPendingCount, 2u);
    // The script function reports the same count.
    lua_State* L = luaL_newstate();
    // Called directly as a C function on an empty Lua state. The 1 returned is the number of
    // results, and the result itself is on top of the stack.
    EXPECT_EQ(pendingCount(L), 1);
    EXPECT_EQ(lua_tonumber(L, -1), 2);
    lua_close(L);
    // Before any wait: the holders end only once the gate is open, so waiting first would never
    // return.
    gate.Open();
    for (JobHandleBase& holder : holders)
        JobScheduler::Wait(holder);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(Cache()->WaitForProgram(first), 0);
    EXPECT_EQ(Cache()->WaitForProgram(second), 0);
    K7EffectCache::GetStatus(&status);
    EXPECT_EQ(status.mPendingCount, 0u);

    K7EffectCache::Destroy();
    // A value that cannot be right, so the 0 below proves that GetStatus wrote to the field even
    // without a cache.
    status.mPendingCount = 7;
    K7EffectCache::GetStatus(&status);
    EXPECT_EQ(status.mPendingCount, 0u);
}

}  // namespace effectcache_test
