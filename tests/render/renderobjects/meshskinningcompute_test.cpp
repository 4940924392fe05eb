// Compute skinning and the indirect-draw clear: the program, range and
// `BufferMesh` words of a level; the package builder's compute stage (buffer
// and image bindings, conditional declarations, the group size) and the
// effect cache answering a packed compute program by type; and, on the
// headless GL device, the engine package's skinning programs dispatched over
// a two-bone mesh in a pose, read back and compared with the processor
// kernel's output for the same pose, and the clear program's records.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "core/jobtest.h"
#include "gameengine/core/base/linearheap.h"
#include "gameengine/core/math/matrix4.h"
#include "gameengine/render/gfx/dx11/gfxshaderstream.h"
#include "gameengine/render/gfx/gfxplatformparameterstate.h"
#include "gameengine/render/gfx/effects/k7effectcache.h"
#include "gameengine/render/gfx/k7effectparametergroup.h"
#include "gameengine/render/gfx/k7effectparameterlist.h"
#include "gameengine/render/gfx/effects/k7effecttypes.h"
#include "gameengine/render/gfx/k7gfxbuffer.h"
#include "gameengine/render/gfx/effects/k7shaderpackagebuilder.h"
#include "gameengine/render/gfx/effects/k7shaderpackageformat.h"
#include "gameengine/render/gfx/effects/k7parameterblocks.h"
#include "gameengine/render/gfx/renderconfig.h"
#include "gameengine/render/renderobjects/meshskinningcompute.h"
#include "gameengine/render/renderobjects/meshskinningkernels.h"
#include "gameengine/render/gfx/renderview.h"
#include "gameengine/render/lighting/lightscene.h"
#include "gameengine/render/frame/renderviewexecute.h"
#include "gameengine/stream/datastreamfactory.h"
#include "render/rendertest.h"

namespace meshskinningcompute_test {

namespace sc = K7MeshSkinningCompute;
using namespace rendertest;

// A plain TEST with no fixture or device: the functions checked here are pure arithmetic and table
// lookups. The device tests further down build their bindings with the same functions, so a wrong
// value here would also mislead those.
TEST(MeshSkinningCompute, ALevelsProgramRangesAndMeshWordsFollowItsStartAndStreams) {
    // No fixture has set up the effect features for this test, and another test in the same
    // process may already have done so, hence the check first. The type names looked up below
    // depend on it.
    if (!AreEffectFeaturesInitialized()) InitializeEffectFeatures();
    struct ProgramCase {
        bool float3;
        uint32_t streams;
        int32_t type;
    };
    // The type is a base plus the stream count: 172 for unorm16 positions and 176 for float3
    // positions, so three streams give 175 and 179. Four streams would run from the first family
    // into the second (172 + 4 = 176), so the answer must be -1 and not a neighbouring program.
    for (const ProgramCase& c :
         {ProgramCase{false, 0, 172}, ProgramCase{false, 3, 175}, ProgramCase{true, 0, 176},
          ProgramCase{true, 2, 178}, ProgramCase{true, 3, 179}, ProgramCase{false, 4, -1}})
        EXPECT_EQ(sc::ProgramType(c.float3, c.streams), c.type) << c.float3 << " " << c.streams;
    EXPECT_STREQ(GetEffectTypeName(172), "CS_ApplySkinning_0Normal");
    EXPECT_STREQ(GetEffectTypeName(179), "CS_ApplySkinning_Float3Position_3Normal");
    EXPECT_STREQ(GetEffectTypeName(sc::kClearIndirectDrawProgram), "CS_ClearIndirectDraw");

    // Views start at the first vertex rounded down to four and cover the
    // vertices up to the level's last; words = vertices x stride / 4.
    struct RangeCase {
        uint32_t start, count, stride;
        uint32_t threads, first, words;
    };
    // Worked for start 5, count 10, stride 8: the start rounds down to 4 and the level ends at 15,
    // so 11 vertices are dispatched. The view then starts at word 4 x 8 / 4 = 8 and holds 11 x 8 /
    // 4 = 22 words. A start that is already a multiple of four, such as 12, adds no vertices.
    for (const RangeCase& c : {RangeCase{0, 7, 12, 7, 0, 21}, RangeCase{5, 10, 8, 11, 8, 22},
                               RangeCase{6, 3, 4, 5, 4, 5}, RangeCase{12, 1, 12, 1, 36, 3}}) {
        EXPECT_EQ(sc::DispatchVertexCount(c.start, c.count), c.threads);
        // Rounding the start to four vertices is what gives the alignment checked below: four
        // vertices of any stride that is a multiple of four bytes fill a multiple of 16 bytes.
        // Start 6 with stride 4 begins at vertex 4, which is word 4 or byte 16.
        const sc::WordRange r = sc::SkinningWordRange(c.start, c.count, c.stride);
        EXPECT_EQ(r.mFirst, c.first) << c.start << " " << c.count << " " << c.stride;
        EXPECT_EQ(r.mCount, c.words) << c.start << " " << c.count << " " << c.stride;
        // Every view starts on a 16-byte boundary.
        EXPECT_EQ(r.mFirst * 4 % 16, 0u);
    }
    // The buffers the programs can read and write: raw views of the formats of each role.
    constexpr uint32_t kIn = eGFXPlatformBuffer_ShaderResource | eGFXPlatformBuffer_Raw;
    // Unlike the outputs bound in the device test, these lack the shader-resource bit. The last
    // case of the table uses that: a buffer which can only be written is refused as an input even
    // though its format fits.
    constexpr uint32_t kOut = eGFXPlatformBuffer_UnorderedAccess | eGFXPlatformBuffer_Raw;
    struct BufferCase {
        bool output;
        uint32_t index, usage;
        int32_t format;
        bool ok;
    };
    // The index picks the role and so the formats allowed. Input 0 is positions, 1 weights, 2 bone
    // indices, 3 to 5 vector streams; output 0 is positions and 1 to 3 are streams. Input 6 and
    // output 4 lie one past the last role and fail whatever their format. Extra usage bits such as
    // the vertex bit do no harm, but a missing raw bit refuses the buffer.
    for (const BufferCase& c : {
             BufferCase{false, 0, kIn, eGFXPlatformFormat_UN16x4, true},
             BufferCase{false, 0, kIn | eGFXPlatformBuffer_Vertex, eGFXPlatformFormat_F32x3, true},
             BufferCase{false, 0, eGFXPlatformBuffer_ShaderResource, eGFXPlatformFormat_F32x3, false},
             BufferCase{false, 0, kIn, eGFXPlatformFormat_F16x4, false},
             BufferCase{false, 1, kIn, eGFXPlatformFormat_UN16x4, true},
             BufferCase{false, 1, kIn, eGFXPlatformFormat_UN8x4, true},
             BufferCase{false, 2, kIn, eGFXPlatformFormat_U8x4, true},
             BufferCase{false, 2, kIn, eGFXPlatformFormat_UN16x4, false},
             BufferCase{false, 3, kIn, eGFXPlatformFormat_UN8x4, true},
             BufferCase{false, 5, kIn, eGFXPlatformFormat_F32x3, true},
             BufferCase{false, 5, kIn, eGFXPlatformFormat_SN8x4, false},
             BufferCase{false, 6, kIn, eGFXPlatformFormat_UN8x4, false},
             BufferCase{true, 0, kOut, eGFXPlatformFormat_UN16x4, true},
             BufferCase{true, 0, eGFXPlatformBuffer_UnorderedAccess, eGFXPlatformFormat_UN16x4, false},
             BufferCase{true, 1, kOut | eGFXPlatformBuffer_ShaderResource, eGFXPlatformFormat_SN8x4, true},
             BufferCase{true, 3, kOut, eGFXPlatformFormat_UN16x4, false},
             BufferCase{true, 4, kOut, eGFXPlatformFormat_SN8x4, false},
             BufferCase{false, 0, kOut, eGFXPlatformFormat_UN16x4, false},
         }) {
        // Inputs and outputs have separate index ranges and rules, so the same index means a
        // different role on each side: index 1 is the weights as an input and the first vector
        // stream as an output.
        const bool got = c.output ? sc::IsWritableOutput(c.index, c.usage, c.format)
                                  : sc::IsReadableInput(c.index, c.usage, c.format);
        EXPECT_EQ(got, c.ok) << (c.output ? "output " : "input ") << c.index << " usage 0x" << std::hex
                             << c.usage << std::dec << " format " << c.format;
    }

    uint32_t block[20];
    // The fill pattern makes unwritten words recognisable, so the last check of this test can tell
    // a word left alone from one set to zero.
    std::memset(block, 0xAB, sizeof block);
    // Start 6 and count 3 round down to vertex 4 and end at 9, so five vertices are dispatched,
    // the value expected in the first two words. The third word is the stream count, 2. Nothing
    // from the fourth word on may be touched.
    sc::WriteBufferMeshWords(block, 6, 3, 2);
    EXPECT_EQ(block[0], 5u);
    EXPECT_EQ(block[1], 5u);
    EXPECT_EQ(block[2], 2u);
    EXPECT_EQ(block[3], 0xABABABABu) << "the other members stay as allocated";
}

// ---- The builder's compute stage ----

class ComputePackageBuilder : public BackendTest {
protected:
    // The null device is enough here: these tests look at package bytes, error texts and the
    // cache's bookkeeping, and run no shader.
    ComputePackageBuilder() : BackendTest(Device::Null) {}
    void SetUp() override {
        BackendTest::SetUp();
        FreshEffectCache();
        DeclareParameterBuffers();
        ASSERT_TRUE(mScheduler.ok);
        // The process id keeps test processes that run at the same time from writing into, or
        // deleting, each other's source files.
        mDir = std::filesystem::temp_directory_path().string() + "/k7fxpack-compute-" +
               std::to_string(::getpid());
        std::filesystem::create_directories(mDir);
    }
    // The quality level is process-wide state that a test here sets to 0, so it is put back to -1
    // for whichever test runs next. The base class goes last, after the cache created on its
    // device is gone.
    void TearDown() override {
        std::filesystem::remove_all(mDir);
        K7EffectCache::Destroy();
        RenderConfig::SetQualityLevel(-1);
        BackendTest::TearDown();
    }
    // The stream is a temporary, so the file is flushed and closed by the end of the statement and
    // a Build that follows reads all of it. Writing a name a second time replaces the file.
    void Write(const char* name, const std::string& text) {
        std::ofstream(mDir + "/" + name, std::ios::binary) << text;
    }
    // Both arguments are pasted into the JSON as they are. `shaderEntry` must be a whole object,
    // while `passFields` is either empty or begins with its own comma, as in `, "groupSize": [8,
    // 1, 1]`, because it continues the pass after its "compute" field. The result is false with
    // the reason in `error` when the manifest or a source is refused.
    bool Build(const std::string& shaderEntry, const std::string& passFields, std::vector<uint8_t>* package,
               std::string* error) {
        const std::string manifest = R"({"shaders": [)" + shaderEntry +
                                     R"(], "programs": [{"effect": "CS_ComputeTest", "qualities": [0, 1],
                                     "passes": [{"compute": "cs")" +
                                     passFields + "}]}]}";
        return BuildShaderPackageFromJson(manifest, mDir, package, error);
    }
    jobtest::ScopedScheduler mScheduler{2, 2};
    std::string mDir;
};

// A compute source with every kind of buffer binding, one of them only
// under a define.
const char kComputeSource[] =
    "layout(local_size_x = 8) in;\n"
    "QV_PARAMETER_BLOCK(BufferMesh, 0);\n"
    "layout(binding = QV_SRV(0)) uniform samplerBuffer sSkinningBuffer;\n"
    "layout(std430, binding = QV_SRV_BUFFER(1)) readonly buffer sBufferInput0 { uint inWords[]; };\n"
    "layout(std430, binding = QV_UAV_BUFFER(0)) writeonly buffer sBufferOutput0 { uint outWords[]; };\n"
    "#if defined(WITH_ARGS) || defined(NEVER)\n"
    "layout(r32ui, binding = QV_UAV(1)) uniform writeonly uimageBuffer sBufferIndirectArgs;\n"
    "#endif\n"
    "#if SOME_COUNT > 1\n"
    "#define UNUSED 1\n"
    "#endif\n"
    "void main() {\n"
    "    uint i = gl_GlobalInvocationID.x;\n"
    "    outWords[i] = inWords[i] + uint(texelFetch(sSkinningBuffer, 0).x) + sMeshVertexCount;\n"
    "#ifdef WITH_ARGS\n"
    "    imageStore(sBufferIndirectArgs, int(i), uvec4(1u));\n"
    "#endif\n"
    "}\n";

// Follows one compute source all the way: built into a package, listed, its tables and shader
// stream parsed by hand, then loaded into a cache and looked up by type. Parsing by hand shows
// what was stored; the cache then shows that the same facts survive loading.
TEST_F(ComputePackageBuilder, AComputeProgramIsPackedWithItsBindingsAndTheCacheAnswersItByType) {
    // The source also has an `#if` on a name nobody defines. It encloses no binding, so the build
    // must still pass; the refusal test below has the same kind of condition around a declaration,
    // and there it is an error.
    Write("test.comp", kComputeSource);
    struct Case {
        const char* defines;
        std::vector<uint32_t> ids;
    };
    // The ids are parameter ids: 22 the mesh block, 30 the skinning buffer, 48 the first input, 56
    // the first output and 36 the indirect arguments. The last belongs to the mask only when
    // WITH_ARGS is defined, so the two cases show that the builder evaluates the conditions before
    // it collects bindings.
    for (const Case& c : {Case{"[]", {22, 30, 48, 56}}, Case{R"(["WITH_ARGS"])", {22, 30, 36, 48, 56}}}) {
        SCOPED_TRACE(c.defines);
        std::vector<uint8_t> package;
        std::string error;
        ASSERT_TRUE(
            Build(std::string(R"({"name": "cs", "stage": "compute", "file": "test.comp", "defines": )") +
                      c.defines + "}",
                  R"(, "groupSize": [8, 1, 1])", &package, &error))
            << error;
        std::string listing;
        ASSERT_TRUE(ListShaderPackage(package, &listing, &error)) << error;
        EXPECT_NE(listing.find("shader 0: compute"), std::string::npos) << listing;
        EXPECT_NE(listing.find("CS_ComputeTest_QHI_V1 [0 - -]"), std::string::npos) << listing;

        // The one shader's binding table: the typed buffer has no sampler,
        // the written views are unordered-access slots.
        const uint32_t tableEnd = uint32_t(package[16]) | uint32_t(package[17]) << 8 |
                                  uint32_t(package[18]) << 16 | uint32_t(package[19]) << 24;
        K7ShaderPackageTables tables;
        ASSERT_TRUE(ParseShaderPackageTables(package.data(), package.data() + kShaderPackageHeaderBytes,
                                             tableEnd - kShaderPackageHeaderBytes, package.size(), &tables,
                                             &error))
            << error;
        ASSERT_EQ(tables.mShaders.size(), 2u) << "one per quality: each has its technique macro";
        ASSERT_EQ(tables.mPrograms.size(), 2u) << "two qualities";
        EXPECT_EQ(tables.mPrograms[0].mPasses[0].mGroupSize[0], 8u);
        const K7ShaderPackageShader& shader = tables.mShaders[0];
        EXPECT_EQ(shader.mStage, uint32_t(eEffectShader_Compute));
        // The masks are compared whole, so a parameter too many fails as surely as one missing.
        // This is how the first case notices if the conditional declaration were to leak in.
        K7EffectParameterMask expected;
        for (uint32_t id : c.ids)
            expected.Set(id);
        EXPECT_EQ(shader.mMask, expected);
        GFXShaderStreamContents contents;
        ASSERT_TRUE(ReadShaderStream(package.data() + shader.mByteCodeOffset, shader.mByteCodeSize, 3,
                                     &contents, &error))
            << error;
        // Entries are indexed by parameter id. Slot A is the number from the binding macro, slot B
        // the sampler, and slot C tells read views (0) from unordered-access ones (1). The
        // skinning buffer at QV_SRV(0) and the output at QV_UAV_BUFFER(0) thus share the number 0
        // without clashing.
        EXPECT_EQ(contents.mEntries[30].mSlotA, 0);
        EXPECT_EQ(contents.mEntries[30].mSlotB, kGFXNoSlot);
        EXPECT_EQ(contents.mEntries[30].mSlotC, 0);
        EXPECT_EQ(contents.mEntries[48].mSlotA, 1);
        EXPECT_EQ(contents.mEntries[48].mSlotC, 0);
        EXPECT_EQ(contents.mEntries[56].mSlotA, 0);
        EXPECT_EQ(contents.mEntries[56].mSlotC, 1);
        // Five ids mean the WITH_ARGS case; without that define, entry 36 has no binding to check.
        if (c.ids.size() == 5) {
            EXPECT_EQ(contents.mEntries[36].mSlotA, 1);
            EXPECT_EQ(contents.mEntries[36].mSlotC, 1);
        }
        const std::string code(reinterpret_cast<const char*>(contents.mpCode), contents.mCodeSize);
        // Searching backwards from position 0 can match at the very start alone, so this is a
        // prefix test: the packed code has to open with this line.
        EXPECT_EQ(code.rfind("#qvglsl compute 450\n", 0), 0u) << code;
        EXPECT_EQ(code.find("#qvsampler"), std::string::npos) << "typed buffers are not sampled";

        // The cache files it and answers it by type, with the pass's group size and mask.
        FreshEffectCache();
        // The package was built for qualities 0 and 1; the level is fixed at one of them so that
        // the lookup does not depend on what ran before.
        RenderConfig::SetQualityLevel(0);
        K7EffectCache* cache = K7EffectCache::Get();
        std::vector<uint8_t> bytes = package;
        Ptr<DataStream> stream = DataStreamFactory::CreateBufferStream(
            ResourceAddress(Symbol("compute.k7fxpack")), bytes.data(), bytes.size());
        ASSERT_TRUE(cache->LoadShaderPackage(stream, "compute"));
        // Lookup goes by the numeric type, 171 for this effect, and null is the answer for a type
        // that no loaded package supplies. The query for 172 below relies on that: the type is a
        // known one, yet this package does not carry it.
        K7EffectCacheProgram* program = cache->GetProgramByType(nullptr, 1, 171, "CS_ComputeTest");
        ASSERT_NE(program, nullptr);
        EXPECT_TRUE(K7EffectCache::IsComputeProgram(program));
        ASSERT_EQ(program->mPassCount, 1u);
        EXPECT_EQ(program->mpPasses[0].mGroupSize[0], 8u);
        EXPECT_EQ(program->mpPasses[0].mGroupSize[1], 1u);
        EXPECT_EQ(program->mParameterMask, expected);
        EXPECT_EQ(cache->GetProgramByType(nullptr, 1, 172, "CS_ApplySkinning_0Normal"), nullptr)
            << "not in this package";
        // Zero is success. Waiting matters because getting a program from the cache does not by
        // itself say that its creation has finished.
        EXPECT_EQ(cache->WaitForProgram(program), 0) << "created on the null device";
        // The cache goes before the stream it was loaded from, the same order as in the GL
        // fixture's TearDown. `program` must not be used after this point, and the next case
        // begins with a new cache, so it cannot be answered from this package.
        K7EffectCache::Destroy();
        stream = nullptr;
    }
}

// Each case is one small source and one pass description, with either a reason the builder must
// give or none when it must accept. The accepted cases stand beside the refused ones to show that
// a rule is no stricter than intended.
TEST_F(ComputePackageBuilder, ComputeBindingsOutsideTheRulesAreRefused) {
    // Writing the file is a side effect of building the manifest entry, so every source is on disk
    // once the table below has been initialised. Cases that share a name must share the text too,
    // since the last write wins; "ok.comp" does.
    const auto shader = [&](const char* name, const std::string& stage, const std::string& text) {
        Write(name, text);
        return std::string(R"({"name": "cs", "stage": ")") + stage + R"(", "file": ")" + name + "\"}";
    };
    // Used by sources without a local_size line. "branches.comp" is one of them and is accepted,
    // so the size from the manifest is compared with the source only where the source declares
    // one.
    const std::string group = R"(, "groupSize": [64, 1, 1])";
    const std::string main = "void main() {}\n";
    struct Case {
        std::string shader;
        std::string pass;
        // A part of the expected error text, or null when the build has to succeed.
        const char* reason;
    };
    // The first cases cover the group size: it must be present, have no zero and equal the
    // declared local size. GLSL takes an undeclared axis as 1, so [8, 2, 1] fails against
    // `local_size_x = 8`, while "sized.comp" shows that the axes may be declared in any order.
    // Next come parameter kinds, slot numbers, repeated names, shared slots and at last the
    // preprocessor conditions.
    const Case cases[] = {
        {shader("ok.comp", "compute", kComputeSource), R"(, "groupSize": [8, 1, 1])", nullptr},
        {shader("ok.comp", "compute", kComputeSource), "", "needs a groupSize"},
        {shader("ok.comp", "compute", kComputeSource), R"(, "groupSize": [0, 1, 1])", "needs a groupSize"},
        {shader("ok.comp", "compute", kComputeSource), R"(, "groupSize": [8, 2, 1])", "not the local size"},
        {shader("sized.comp", "compute", "layout(local_size_y = 4, local_size_x = 16) in;\n" + main),
         R"(, "groupSize": [16, 4, 1])", nullptr},
        {shader("texbuf.comp", "compute",
                "layout(binding = QV_SRV(0)) uniform samplerBuffer Sampler_sDiffuseMap;\n" + main),
         group, "not a texture parameter"},
        {shader("sampledbuf.comp", "compute",
                "layout(binding = QV_SRV(0)) uniform sampler2D sSkinningBuffer;\n" + main),
         group, "buffers are read as *samplerBuffer"},
        {shader("ssbotex.comp", "compute",
                "layout(std430, binding = QV_SRV_BUFFER(0)) readonly buffer Sampler_sDiffuseMap { uint w[]; "
                "};\n" +
                    main),
         group, "\"Sampler_sDiffuseMap\" is not a buffer parameter"},
        {shader("uavslot.comp", "compute",
                "layout(std430, binding = QV_UAV_BUFFER(8)) buffer sBufferOutput0 { uint w[]; };\n" + main),
         group, "unordered-access slot 8"},
        {shader("srvslot.comp", "compute",
                "layout(std430, binding = QV_SRV_BUFFER(16)) readonly buffer sBufferInput0 { uint w[]; };\n" +
                    main),
         group, "slot 16"},
        {shader("twice.comp", "compute",
                "layout(std430, binding = QV_SRV_BUFFER(0)) readonly buffer sBufferInput0 { uint w[]; };\n"
                "layout(std430, binding = QV_SRV_BUFFER(1)) readonly buffer sBufferInput0 { uint v[]; };\n" +
                    main),
         group, "declared twice"},
        // Textures and buffers share the slots: a second declaration in one
        // would unbind the first (the deferred lighting's depth once read
        // nothing for it); exclusive branches may reuse a slot.
        {shader("sharedsrv.comp", "compute",
                "layout(binding = QV_SRV(0)) uniform sampler2D Sampler_sDiffuseMap;\n"
                "layout(std430, binding = QV_SRV_BUFFER(0)) readonly buffer sBufferInput0 { uint w[]; };\n" +
                    main),
         group, "resource slot 0, which \"Sampler_sDiffuseMap\" holds"},
        {shader("shareduav.comp", "compute",
                "layout(std430, binding = QV_UAV_BUFFER(1)) buffer sBufferOutput0 { uint w[]; };\n"
                "layout(rgba8, binding = QV_UAV(1)) uniform writeonly image2D Sampler_sDeferredLight0;\n" +
                    main),
         group, "unordered-access slot 1, which \"sBufferOutput0\" holds"},
        {shader("branches.comp", "compute",
                "#ifdef X\nlayout(binding = QV_SRV(0)) uniform samplerBuffer sSkinningBuffer;\n#else\n"
                "layout(std430, binding = QV_SRV_BUFFER(0)) readonly buffer sBufferInput0 { uint w[]; };\n"
                "#endif\n" +
                    main),
         group, nullptr},
        {shader("unknownif.comp", "compute",
                "#if COUNT > 2\nlayout(std430, binding = QV_SRV_BUFFER(0)) readonly buffer sBufferInput0 "
                "{ uint w[]; };\n#endif\n" +
                    main),
         group, "cannot evaluate"},
        {shader("stray.comp", "compute", "#endif\n" + main), group, "#endif without #if"},
        {shader("open.comp", "compute", "#ifdef X\n" + main), group, "not closed"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> package;
        std::string error;
        // Built once per case into a new package and error string, so no text from an earlier
        // refusal can satisfy the search below.
        const bool built = Build(c.shader, c.pass, &package, &error);
        if (!c.reason) {
            EXPECT_TRUE(built) << error;
            continue;
        }
        EXPECT_FALSE(built) << c.reason;
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
    // A vertex shader writes nothing.
    Write("vs.vert",
          "layout(std430, binding = QV_UAV_BUFFER(0)) buffer sBufferOutput0 { uint w[]; };\n"
          "void main() { gl_Position = vec4(0.0); }\n");
    // The stream builder is called directly here because the manifest made by Build describes
    // compute passes and has no place for a vertex shader.
    std::vector<uint8_t> stream;
    uint32_t mask[5];
    std::string error;
    std::ifstream in(mDir + "/vs.vert");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_FALSE(BuildShaderStream(0, text, {}, &stream, mask, &error));
    EXPECT_NE(error.find("only pixel and compute shaders write"), std::string::npos) << error;
}

// ---- The engine package's programs on the headless GL device ----

class ComputeSkinningGl : public BackendTest {
protected:
    // The cache, its parameter buffers and the quality level have to be in place before the
    // package is loaded, as loading files programs into that cache. The default parameter buffer
    // is made last and is released by TearDown.
    void SetUp() override {
        BackendTest::SetUp();
        FreshEffectCache();
        DeclareParameterBuffers();
        ASSERT_TRUE(mScheduler.ok);
        RenderConfig::SetQualityLevel(0);
        std::ifstream in(QV_ENGINE_SHADER_PACKAGE, std::ios::binary);
        // A file that cannot be opened leaves the vector empty, which the next line reports
        // together with the path. The bytes are kept in a member because the stream is created
        // over them and outlives this function.
        mPackage.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        ASSERT_FALSE(mPackage.empty()) << QV_ENGINE_SHADER_PACKAGE;
        mpStream = DataStreamFactory::CreateBufferStream(ResourceAddress(Symbol("engine.k7fxpack")),
                                                         mPackage.data(), mPackage.size());
        ASSERT_TRUE(K7EffectCache::Get()->LoadShaderPackage(mpStream, "engine"));
        ASSERT_TRUE(GFXPlatformParameterState::CreateDefaultParameterBuffer());
    }
    // Whatever holds device objects is let go before the base class takes the device down: first
    // the cache with its programs, then the stream, the test's buffers and the default parameter
    // buffer.
    void TearDown() override {
        K7EffectCache::Destroy();
        mpStream = nullptr;
        mOwned.clear();
        GFXPlatformParameterState::ReleaseDefaultParameterBuffer();
        RenderConfig::SetQualityLevel(-1);
        BackendTest::TearDown();
    }
    // Null covers two failures, a package without this type and a program whose creation failed.
    // Otherwise the call returns once the program is ready to dispatch.
    K7EffectCacheProgram* Program(int32_t type) {
        K7EffectCacheProgram* program = K7EffectCache::Get()->GetProgramByType(nullptr, 1, type, "test");
        if (!program) return nullptr;
        return K7EffectCache::Get()->WaitForProgram(program) == 0 ? program : nullptr;
    }
    // A buffer of `bytes` (a multiple of four) with the given platform usage and contents.
    K7GFXBuffer* Buffer(uint32_t usage, int32_t format, const std::vector<uint8_t>& bytes) {
        // The element count follows from the format: 276 bytes of F32x3 are 23 elements of 12
        // bytes. The division drops a remainder, so `bytes` must also be a multiple of the element
        // size or its tail is lost.
        const uint32_t stride = GetGFXPlatformFormatInfo(format).mByteSize;
        Ptr<K7GFXBuffer> b(
            K7GFXBuffer::Create(usage, uint32_t(bytes.size() / stride), format, eGFXPlatformAccess_Default));
        // An EXPECT and not an ASSERT, because gtest's ASSERT macros return without a value and
        // cannot be used in a function that returns one.
        EXPECT_TRUE(b && b->CreatePlatformBuffer(b->mCount, bytes.data()));
        // The fixture holds the reference, so the raw pointer returned stays valid until TearDown
        // and callers release nothing.
        mOwned.push_back(b);
        return b.get();
    }
    // The buffers under test have default access, so their contents are first copied into a
    // readback buffer of the same size and read from there. The size comes from the buffer's own
    // count and stride, so the result covers the vertices outside the level as well.
    std::vector<uint8_t> Read(K7GFXBuffer* buffer) {
        const uint32_t bytes = buffer->mCount * buffer->mStride;
        GFXPlatformBuffer_DX11* staging = MakeBuffer(0, eGFXPlatformAccess_Readback, 0, 4, nullptr, bytes);
        Context()->CopyBuffer(staging, buffer->GetPlatformBuffer());
        std::vector<uint8_t> out(bytes);
        EXPECT_TRUE(GFXPlatform::ReadBuffer(out.data(), bytes, staging));
        return out;
    }
    // Binds the lists' groups by the program's pass mask and dispatches `threads`.
    bool Dispatch(K7EffectCacheProgram* program, const K7EffectParameterList& parameters, uint32_t threads) {
        // Sets the first axis alone, and in threads rather than groups: callers pass a vertex,
        // batch or record count. The parameter state and submit context live for this one
        // submission.
        GFXDispatch dispatch;
        dispatch.mpProgram = program;
        dispatch.mParameters = parameters;
        dispatch.mThreads[0] = threads;
        GFXPlatformParameterState params(7, 1);
        GFXSubmitContext ctx;
        ctx.mpParameters = &params;
        ctx.mPlatformFrame = 1;
        const bool done = GFXPlatform::SubmitDispatch(dispatch, ctx);
        // Ends the frame whether or not the submission succeeded, so a failed dispatch does not
        // leave a frame open for the next one.
        Context()->EndFrame();
        return done;
    }

    jobtest::ScopedScheduler mScheduler{2, 2};
    std::vector<uint8_t> mPackage;
    Ptr<DataStream> mpStream;
    std::vector<Ptr<K7GFXBuffer>> mOwned;
    // The parameter groups of a dispatch are allocated here. Each test resets the heap after it
    // has read its results, and from then on the groups made before the reset must not be used.
    LinearHeap mHeap{0x40000};
};

// Copies bytes instead of writing through a cast pointer, so `at` needs no alignment. The caller
// makes sure that `at` plus the size of the value stays within `out`; nothing checks it here.
template <class T>
void PutBytes(std::vector<uint8_t>& out, size_t at, const T& value) {
    std::memcpy(out.data() + at, &value, sizeof value);
}

// A rotation about z by `degrees` and a translation, rows as the engine stores them.
Matrix4 Pose(float degrees, float tx, float ty, float tz) {
    // With vectors as rows the translation sits in the last row. At 90 degrees the cosine is about
    // 0 and the sine 1, so the first row becomes (0, 1, 0, 0) and the x axis turns to +y.
    const float a = degrees * 3.14159265f / 180.0f, c = std::cos(a), s = std::sin(a);
    return Matrix4(c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, tx, ty, tz, 1);
}

// Selects one dispatch. The first two fields choose the program; the third changes only the format
// of the stream buffers, so the same program has to read both formats.
struct SkinningCase {
    bool float3Positions;
    uint32_t streams;
    bool floatStreams;  // the streams stored as three float32 instead of four unorm8
};

// Random vertices are written twice, once as the interleaved records the processor kernel reads
// and once as the separate buffers the program reads. Both paths skin the same range, and the
// outputs are compared component by component.
TEST_F(ComputeSkinningGl, SkinnedPositionsAndStreamsEqualTheProcessorKernelsForTheSamePose) {
    // The range is chosen to have vertices on both sides of it. Start 5 rounds down to 4 and the
    // level ends at 19, so 15 threads write vertices 4 to 18, while 0 to 3 and 19 to 22 must stay
    // as they were filled.
    constexpr uint32_t kVertices = 23, kStart = 5, kCount = 14, kBones = 2;
    const uint32_t threads = sc::DispatchVertexCount(kStart, kCount), base = kStart / 4 * 4;
    // The two bones 90 degrees apart, and their rows as the dispatch's bone buffer holds them.
    const Matrix4 pose[kBones] = {Pose(0.0f, 0.1f, 0.0f, 0.0f), Pose(90.0f, 0.0f, 0.2f, 0.1f)};
    const int32_t boneMap[kBones] = {0, 1};
    // Each bone takes a fixed number of 16-byte rows, laid out by the same function for any bone
    // map. The map here is the identity, so bone indices in the vertices address the pose
    // directly.
    std::vector<uint8_t> rows(kBones * sc::kBoneBufferRowsPerBone * 16, 0);
    FillBoneMatrixRows(reinterpret_cast<Vector4*>(rows.data()), pose, kBones, boneMap, kBones);
    // The kernel takes a palette of fixed size. Entries after the two bones keep the default
    // matrix, which is what a vertex naming bone 7 meets on the processor; the program's buffer
    // has no such bone, so it must arrive at the same result on its own.
    struct alignas(16) Palette {
        Matrix4 m[K7MeshSkinningKernels::kPaletteEntries];
    } palette;
    for (uint32_t b = 0; b < kBones; ++b)
        palette.m[b] = pose[b];
    // Outputs are stored as position x 0.2 + 0.5, which maps -2.5 .. 2.5 to 0 .. 1; a coordinate
    // of 1 is stored as 0.7. Source coordinates are about one unit at most and the bones move them
    // by 0.2 or less, so no result is clamped and differences stay visible.
    const float scale[3] = {0.2f, 0.2f, 0.2f}, offset[3] = {0.5f, 0.5f, 0.5f};
    // The source positions of the unorm16 programs: xyz x scale + w x w scale + offset.
    const float meshScale[3] = {2.0f, 2.0f, 2.0f}, meshWScale[3] = {0.001f, 0.0f, -0.002f},
                meshOffset[3] = {-1.0f, -1.0f, -1.0f};

    // Both position formats with zero to three streams cover all eight programs. The last two
    // cases repeat a program of each family with float streams.
    const SkinningCase cases[] = {{false, 0, false}, {false, 1, false}, {false, 2, false}, {false, 3, false},
                                  {true, 0, false},  {true, 1, false},  {true, 2, false},  {true, 3, false},
                                  {false, 1, true},  {true, 3, true}};
    for (const SkinningCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << "float3 " << c.float3Positions << ", streams " << c.streams
                                          << ", float streams " << c.floatStreams);
        // A fixed seed makes a failure repeatable. It varies with the stream count alone, so cases
        // with the same count start from the same random sequence.
        std::mt19937 rng(1234 + c.streams);
        std::uniform_int_distribution<int> byte(0, 255), unorm(0, 65535), kind(0, 5);
        std::uniform_real_distribution<float> coordinate(-1.0f, 1.0f);
        // The row depends on the stream count and not on the position format: the processor side
        // gets float positions in every case, and unorm16 ones are decoded below before they enter
        // the record.
        const int row = K7MeshSkinningKernels::FindRow(3, 26, 38, c.streams, 26, 37);
        ASSERT_GE(row, 0);
        const K7MeshSkinningKernelRow& r = K7MeshSkinningKernels::Row(row);

        // The processor records (float positions) and the GPU buffers of the same vertices.
        std::vector<uint8_t> records(kVertices * r.mSourceStride), weights(kVertices * 8);
        std::vector<uint8_t> positions(kVertices * (c.float3Positions ? 12 : 8)), indices(kVertices * 4);
        std::vector<std::vector<uint8_t>> streams(
            c.streams, std::vector<uint8_t>(kVertices * (c.floatStreams ? 12 : 4)));
        for (uint32_t v = 0; v < kVertices; ++v) {
            float p[3];
            if (c.float3Positions) {
                for (int k = 0; k < 3; ++k)
                    p[k] = coordinate(rng);
                std::memcpy(&positions[v * 12], p, 12);
            } else {
                // The program receives the raw words, the kernel the decoded position. With all
                // four words at 65535, x is 2 + 0.001 - 1 = 1.001 and z is 2 - 0.002 - 1 = 0.998.
                // The fourth word is shared by the three axes, so an error in its scale shows as a
                // small shift.
                uint16_t q[4];
                for (uint16_t& e : q)
                    e = uint16_t(unorm(rng));
                std::memcpy(&positions[v * 8], q, 8);
                for (int k = 0; k < 3; ++k)
                    p[k] = float(q[k]) * (1.0f / 65535.0f) * meshScale[k] +
                           float(q[3]) * (1.0f / 65535.0f) * meshWScale[k] + meshOffset[k];
            }
            std::memcpy(&records[v * r.mSourceStride], p, 12);
            // Influences: b1 = 255 (the weights not read), two, three and four bones,
            // a bone past the count (the identity).
            uint8_t bone[4] = {uint8_t(byte(rng) & 1), uint8_t(byte(rng) & 1), uint8_t(byte(rng) & 1),
                               uint8_t(byte(rng) & 1)};
            uint16_t w[4] = {uint16_t(unorm(rng)), uint16_t(unorm(rng)), uint16_t(unorm(rng)),
                             uint16_t(unorm(rng))};
            // An index of 255 ends a vertex's list of bones. In the cases for two to four bones
            // the weights add up to 65535, as in 40000 + 25535, so they stand for a sum of one.
            // Entries after the end keep their random weights, so a program that read them would
            // differ from the kernel.
            switch (kind(rng)) {
                case 0:
                    bone[1] = 255;
                    break;
                case 1:
                    bone[2] = 255;
                    w[0] = 40000, w[1] = 25535;
                    break;
                case 2:
                    bone[3] = 255;
                    w[0] = 30000, w[1] = 20000, w[2] = 15535;
                    break;
                case 3:
                    w[0] = 20000, w[1] = 20000, w[2] = 20000, w[3] = 5535;
                    break;
                case 4:
                    bone[0] = 7, bone[1] = 255;  // past the bone count
                    break;
                default:
                    // 32768 is about half of 65535 and the second weight is zero, so this shows
                    // how both sides treat a sum that falls short; whatever the kernel does, the
                    // program must do as well.
                    w[0] = 32768, w[1] = 0, bone[2] = 255;  // weights not summing to one
                    break;
            }
            std::memcpy(&records[v * r.mSourceStride + 12], bone, 4);
            std::memcpy(&indices[v * 4], bone, 4);
            std::memcpy(&weights[v * 8], w, 8);
            for (uint32_t s = 0; s < c.streams; ++s) {
                // Points into the record itself, so setting the last byte to 255 for float streams
                // changes what the kernel reads. That is needed: three floats carry no w, and the
                // two sides would otherwise start from different vectors.
                uint8_t* vector = &records[v * r.mSourceStride + 16 + 4 * s];
                for (int k = 0; k < 4; ++k)
                    vector[k] = uint8_t(byte(rng));
                if (!c.floatStreams) {
                    std::memcpy(&streams[s][v * 4], vector, 4);
                } else {
                    // The values the kernel decodes, stored as floats (w is then 1).
                    vector[3] = 255;
                    // A byte b stands for b / 255 x 2 - 1, so 0 becomes -1 and 255 becomes 1.
                    for (int k = 0; k < 3; ++k)
                        PutBytes(streams[s], v * 12 + 4 * k,
                                 float(vector[k]) * (1.0f / 255.0f) * 2.0f - 1.0f);
                }
            }
        }
        // At least one stream's worth of room is allocated, so the pointer given to the kernel
        // comes from a vector that is not empty even when there are no streams.
        std::vector<uint8_t> cpuPositions(kVertices * 8, 0),
            cpuVectors(kVertices * 4 * (c.streams ? c.streams : 1), 0);
        // The kernel starts at the rounded vertex and runs for the dispatched count, 15 vertices
        // rather than the level's 14, so that it covers exactly what the program writes. Every
        // pointer is moved by its own stride; the vectors of all streams lie together per vertex,
        // hence 4 x streams.
        K7MeshSkinningKernels::Kernel(row)(cpuPositions.data() + base * 8,
                                           cpuVectors.data() + base * 4 * c.streams,
                                           records.data() + base * r.mSourceStride, weights.data() + base * 8,
                                           threads, scale, offset, &palette.m[0].m[0][0]);

        // The dispatch as the mesh update binds it.
        constexpr uint32_t kIn = eGFXPlatformBuffer_ShaderResource | eGFXPlatformBuffer_Raw;
        constexpr uint32_t kOut = kIn | eGFXPlatformBuffer_UnorderedAccess;
        // The order is the contract: element i is bound to the parameter kParameterFirstInput + i
        // and checked for the role of index i. The streams have to follow the positions, weights
        // and bone indices.
        std::vector<K7GFXBuffer*> inputs = {
            Buffer(kIn, c.float3Positions ? eGFXPlatformFormat_F32x3 : eGFXPlatformFormat_UN16x4, positions),
            Buffer(kIn, eGFXPlatformFormat_UN16x4, weights), Buffer(kIn, eGFXPlatformFormat_U8x4, indices)};
        for (uint32_t s = 0; s < c.streams; ++s)
            inputs.push_back(Buffer(kIn, c.floatStreams ? eGFXPlatformFormat_F32x3 : eGFXPlatformFormat_UN8x4,
                                    streams[s]));
        // The outputs start as 0xCD bytes, so a vertex the program should not write can be
        // recognised afterwards.
        std::vector<K7GFXBuffer*> outputs = {
            Buffer(kOut, eGFXPlatformFormat_UN16x4, std::vector<uint8_t>(kVertices * 8, 0xCD))};
        for (uint32_t s = 0; s < c.streams; ++s)
            outputs.push_back(
                Buffer(kOut, eGFXPlatformFormat_SN8x4, std::vector<uint8_t>(kVertices * 4, 0xCD)));
        // The bones are read through a typed view of four floats and so carry no raw bit, unlike
        // the vertex inputs.
        K7GFXBuffer* bones = Buffer(eGFXPlatformBuffer_ShaderResource, eGFXPlatformFormat_F32x4, rows);
        for (size_t i = 0; i < inputs.size(); ++i)
            EXPECT_TRUE(sc::IsReadableInput(uint32_t(i), inputs[i]->mBufferUsage, inputs[i]->mBufferFormat))
                << i;
        for (size_t i = 0; i < outputs.size(); ++i)
            EXPECT_TRUE(
                sc::IsWritableOutput(uint32_t(i), outputs[i]->mBufferUsage, outputs[i]->mBufferFormat))
                << i;

        K7EffectCacheProgram* program = Program(sc::ProgramType(c.float3Positions, c.streams));
        ASSERT_NE(program, nullptr);
        K7EffectParameterMask mask;
        for (uint32_t id :
             {sc::kParameterObject, sc::kParameterInstance, sc::kParameterMesh, sc::kParameterBones})
            mask.Set(id);
        for (size_t i = 0; i < inputs.size(); ++i)
            mask.Set(sc::kParameterFirstInput + uint32_t(i));
        for (size_t i = 0; i < outputs.size(); ++i)
            mask.Set(sc::kParameterFirstOutput + uint32_t(i));
        K7EffectParameterMask expected = mask;
        // Float positions need no scale and offset to decode, so those programs do not read the
        // instance block. The dispatch binds it all the same, because the group below is made from
        // the wider mask and a program may ignore a parameter.
        if (c.float3Positions) expected.Clear(sc::kParameterInstance);
        EXPECT_EQ(program->mParameterMask, expected) << "the program reads what the dispatch binds";

        K7EffectParameterList list;
        K7EffectParameterGroup* group = list.AddGroupForMask(&mHeap, mask);
        ASSERT_NE(group, nullptr);
        // Sizes are in 32-bit words, the unit in which the blocks are handed over below. What is
        // not filled in stays zero.
        float object[80] = {}, instance[32] = {};
        uint32_t mesh[20] = {};
        // The object block of a skeleton box -2.5 .. 2.5: the outputs are
        // placed by its inverse animated position scale 0.2 and bias 0.5.
        RenderObjectParams box;
        box.mBoundsMin = Vector3(-2.5f, -2.5f, -2.5f);
        box.mBoundsMax = Vector3(2.5f, 2.5f, 2.5f);
        FillBufferObjectParameters(object, Matrix4(), box);
        // Ties the two sides together: the constants the program gets from the box must equal
        // those given to the kernel, 1 / 5 = 0.2 and 2.5 / 5 = 0.5. If they drifted apart, every
        // position would differ and the cause would be hard to see.
        for (int k = 0; k < 3; ++k) {
            EXPECT_FLOAT_EQ(object[60 + k], scale[k]);
            EXPECT_FLOAT_EQ(object[64 + k], offset[k]);
            instance[20 + k] = meshScale[k];
            instance[24 + k] = meshOffset[k];
            instance[28 + k] = meshWScale[k];
        }
        sc::WriteBufferMeshWords(mesh, kStart, kCount, c.streams);
        group->SetCpuBlock(sc::kParameterObject, object, 80);
        group->SetCpuBlock(sc::kParameterInstance, instance, 32);
        group->SetCpuBlock(sc::kParameterMesh, mesh, 20);
        group->SetBufferWithDesc(sc::kParameterBones, bones, ResourceViewDesc::ForBuffer(0, 0));
        // Every buffer gets its own word range, as the strides differ. For this level a stride of
        // 8 gives first word 8 and 30 words, a stride of 12 gives 12 and 45, and a stride of 4
        // gives 4 and 15, all covering the same vertices.
        for (size_t i = 0; i < inputs.size(); ++i) {
            const sc::WordRange range = sc::SkinningWordRange(kStart, kCount, inputs[i]->mStride);
            group->SetBufferWithDesc(sc::kParameterFirstInput + uint32_t(i), inputs[i],
                                     ResourceViewDesc::ForBuffer(range.mFirst, range.mCount));
        }
        // The output views begin at the same vertex as the inputs, so one thread index serves all
        // buffers: thread 0 reads and writes vertex 4.
        for (size_t i = 0; i < outputs.size(); ++i) {
            const sc::WordRange range = sc::SkinningWordRange(kStart, kCount, outputs[i]->mStride);
            group->SetBufferWithDesc(sc::kParameterFirstOutput + uint32_t(i), outputs[i],
                                     ResourceViewDesc::ForBuffer(range.mFirst, range.mCount));
        }
        ASSERT_TRUE(Dispatch(program, list, threads));

        const std::vector<uint8_t> gpuPositions = Read(outputs[0]);
        int checked = 0;
        for (uint32_t v = 0; v < kVertices; ++v) {
            // The test is on the rounded range, so vertex 4 counts as skinned although the level
            // itself starts at 5.
            const bool skinned = v >= base && v < base + threads;
            for (int k = 0; k < 4; ++k) {
                uint16_t gpu, cpu;
                std::memcpy(&gpu, &gpuPositions[v * 8 + 2 * k], 2);
                std::memcpy(&cpu, &cpuPositions[v * 8 + 2 * k], 2);
                if (!skinned) {
                    EXPECT_EQ(gpu, 0xCDCD) << "vertex " << v << " lies outside the level's views";
                    continue;
                }
                // One step is allowed, since the processor and the GPU may round the last bit of a
                // float result differently.
                EXPECT_LE(std::abs(int(gpu) - int(cpu)), 1) << "vertex " << v << " component " << k;
                ++checked;
            }
        }
        // Guards the loop itself: 15 vertices x 4 components make 60 comparisons, so a wrong range
        // cannot pass by comparing nothing.
        EXPECT_EQ(checked, int(threads) * 4);
        for (uint32_t s = 0; s < c.streams; ++s) {
            const std::vector<uint8_t> gpuVectors = Read(outputs[1 + s]);
            for (uint32_t v = base; v < base + threads; ++v)
                for (int k = 0; k < 4; ++k) {
                    // The bytes are signed normals, so they are widened as int8_t: 0xFF has to
                    // count as -1, one step from 0, and not as 255.
                    const int gpu = int8_t(gpuVectors[v * 4 + k]);
                    // The kernel interleaves the streams per vertex, the program writes one buffer
                    // each. With three streams, stream 1 of vertex 4 lies at byte (4 x 3 + 1) x 4
                    // = 52 on the processor side and at byte 16 of its own GPU buffer.
                    const int cpu = int8_t(cpuVectors[(v * c.streams + s) * 4 + k]);
                    EXPECT_LE(std::abs(gpu - cpu), 1)
                        << "stream " << s << " vertex " << v << " component " << k;
                }
            EXPECT_EQ(gpuVectors[(base + threads) * 4], 0xCD) << "past the level";
        }
        // Done after the results are read, when the case's parameter group is no longer needed;
        // the next case allocates from the start of the heap again.
        mHeap.Reset();
    }
    // Matching values are not enough: the test also fails if a message with the "gpu:" prefix was
    // logged during any of the dispatches.
    EXPECT_EQ(mLog.Count("gpu:"), 0);
}

// The program is given nothing but the argument buffer, so the size of its view is what keeps
// surplus threads from writing past the records.
TEST_F(ComputeSkinningGl, TheClearProgramWritesOneEmptyDrawPerRecordAndNothingPastTheLastWholeOne) {
    K7EffectCacheProgram* program = Program(sc::kClearIndirectDrawProgram);
    ASSERT_NE(program, nullptr);
    K7EffectParameterMask expected;
    expected.Set(sc::kParameterIndirectArgs);
    EXPECT_EQ(program->mParameterMask, expected);
    // The buffer holds one record per batch: the groups' threads past the
    // batch count find no whole record.
    struct Case {
        uint32_t records;  // whole records in the buffer, the batch count dispatched
        uint32_t spare;    // words after the last whole record
    };
    // A record is five words. The spare counts are 0, 1 and 4; four is one word short of another
    // record, the case in which a bound that is off by one would write.
    for (const Case& c : {Case{1, 0}, Case{3, 1}, Case{70, 4}}) {
        SCOPED_TRACE(::testing::Message() << c.records << " records, " << c.spare << " spare words");
        // The pool's argument buffer: U32 elements with the indirect-argument and unordered-access bits.
        const uint32_t words = c.records * sc::kIndirectArgsWordsPerBatch + c.spare;
        // The fill value differs from both 0 and 1, the two values a cleared record contains, so
        // an unwritten word cannot pass for a cleared one.
        K7GFXBuffer* args = Buffer(0x50, eGFXPlatformFormat_U32, std::vector<uint8_t>(words * 4, 0xEE));
        K7EffectParameterList list;
        // The view is not narrowed to the whole records, so the spare words are within the
        // program's reach and stay untouched only if it leaves partial records alone.
        list.AddGroupForMask(&mHeap, expected)
            ->SetBufferWithDesc(sc::kParameterIndirectArgs, args, ResourceViewDesc::ForBuffer(0, 0));
        ASSERT_TRUE(Dispatch(program, list, c.records));
        const std::vector<uint8_t> bytes = Read(args);
        std::vector<uint32_t> got(words);
        std::memcpy(got.data(), bytes.data(), words * 4);
        // A cleared record reads 0, 1, 0, 0, 0: no indices and one instance, which draws nothing.
        for (uint32_t b = 0; b < c.records; ++b)
            for (uint32_t k = 0; k < sc::kIndirectArgsWordsPerBatch; ++k)
                EXPECT_EQ(got[b * 5 + k], k == 1 ? 1u : 0u) << "batch " << b << " word " << k;
        for (uint32_t w = c.records * 5; w < words; ++w)
            EXPECT_EQ(got[w], 0xEEEEEEEEu) << "word " << w << " past the last whole record";
        mHeap.Reset();
    }
    EXPECT_EQ(mLog.Count("gpu:"), 0);
}

// The shadow-caster culling program reads the light scene's typed buffers
// as the light scene binds them (whole buffers, parameters 34, 36 and 37):
// each batch record becomes its triangle list's indexed draw, one instance
// when the record's sphere has a radius and the batch has triangles, none
// otherwise, and the slot's start instance is the slot.
TEST_F(ComputeSkinningGl, TheShadowCullingProgramTurnsEachBatchRecordIntoItsIndexedDraw) {
    // Uses this fixture for the engine package and its buffer helpers; the skinning functions play
    // no part in this test.
    K7EffectCacheProgram* program = Program(kEffectCullShadowCasters);
    ASSERT_NE(program, nullptr);
    constexpr uint32_t kRecords = 34, kArguments = 36, kStarts = 37;
    // The inputs of one batch and the outcome expected of it. `drawn` is not uploaded; the program
    // has to derive it from the radius and the triangle count.
    struct Record {
        float radius;
        uint32_t startIndex, triangles, baseVertex;
        bool drawn;
    };
    // Each reason for not drawing appears alone: slot 2 has triangles but no radius, slot 3 a
    // radius but no triangles. They lie between drawn slots, so a program that packed its output
    // instead of keeping one record per slot would be noticed.
    const Record records[] = {
        {2.0f, 0, 12, 0, true},      // a batch from the buffer's start
        {0.5f, 36, 4, 10, true},     // further in, with a base vertex
        {0.0f, 48, 4, 0, false},     // a slot left zeroed in its sphere
        {1.0f, 60, 0, 3, false},     // no triangles
        {1.0f, 300, 100, 70, true},  // the last slot
    };
    const uint32_t n = uint32_t(std::size(records));
    std::vector<uint8_t> data(n * 32, 0);
    for (uint32_t i = 0; i < n; ++i) {
        // The centre is the same for all records, so the radius is the one part of the sphere that
        // varies.
        const float sphere[4] = {1.0f, 2.0f, 3.0f, records[i].radius};
        const uint32_t words[4] = {records[i].startIndex, records[i].triangles, records[i].baseVertex, 0};
        std::memcpy(&data[i * 32], sphere, 16);
        std::memcpy(&data[i * 32 + 16], words, 16);
    }
    // A record is 32 bytes and an element 16, so each batch takes two elements, the sphere first
    // and the index data second. The element type is unsigned, so the floats of the sphere travel
    // as their bit patterns.
    K7GFXBuffer* batchData = Buffer(eGFXPlatformBuffer_ShaderResource, eGFXPlatformFormat_U32x4, data);
    // Five words per batch, filled with a pattern so that a slot the program skipped would show. A
    // slot that is not drawn must still be written.
    K7GFXBuffer* arguments =
        Buffer(eGFXPlatformBuffer_UnorderedAccess | eGFXPlatformBuffer_IndirectArgs, eGFXPlatformFormat_U32,
               std::vector<uint8_t>(n * 5 * 4, 0xEE));
    K7GFXBuffer* starts = Buffer(eGFXPlatformBuffer_ShaderResource | eGFXPlatformBuffer_UnorderedAccess,
                                 eGFXPlatformFormat_U32, std::vector<uint8_t>(n * 4, 0xEE));
    K7EffectParameterMask mask;
    mask.Set(kRecords);
    mask.Set(kArguments);
    mask.Set(kStarts);
    K7EffectParameterList list;
    K7EffectParameterGroup* group = list.AddGroupForMask(&mHeap, mask);
    group->SetBufferWithDesc(kRecords, batchData, ZeroResourceView());
    group->SetBufferWithDesc(kArguments, arguments, ZeroResourceView());
    group->SetBufferWithDesc(kStarts, starts, ZeroResourceView());
    ASSERT_TRUE(Dispatch(program, list, n));
    const std::vector<uint8_t> argBytes = Read(arguments), startBytes = Read(starts);
    // The loop below copies fixed sizes out of these vectors, so their lengths are asserted first:
    // 20 bytes of arguments and 4 of start instance per batch.
    ASSERT_EQ(argBytes.size(), n * 20u);
    ASSERT_EQ(startBytes.size(), n * 4u);
    for (uint32_t i = 0; i < n; ++i) {
        SCOPED_TRACE(::testing::Message() << "slot " << i);
        uint32_t got[5], start;
        std::memcpy(got, &argBytes[i * 20], 20);
        std::memcpy(&start, &startBytes[i * 4], 4);
        // Index count, instance count, first index, base vertex, start instance.
        EXPECT_EQ(got[0], records[i].triangles * 3);
        // The instance count alone turns a draw off. Slot 2 still carries its index count of 4 x 3
        // = 12 and first index 48, whereas slot 1 gives 12, 1, 36, 10, 1 as a drawn record.
        EXPECT_EQ(got[1], records[i].drawn ? 1u : 0u);
        EXPECT_EQ(got[2], records[i].startIndex);
        EXPECT_EQ(got[3], records[i].baseVertex);
        EXPECT_EQ(got[4], i);
        // The slot number is expected in a second place, the separate start buffer, and for
        // undrawn slots too.
        EXPECT_EQ(start, i);
    }
    mHeap.Reset();
    EXPECT_EQ(mLog.Count("gpu:"), 0);
}

}  // namespace meshskinningcompute_test
