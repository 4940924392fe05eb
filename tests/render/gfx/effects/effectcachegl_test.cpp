// The engine shader package on the headless GL device: every program
// creates, every parameter block its GLSL declares has the table's member
// offsets, and the end to end: the package mounted from the build tree
// through resource locations, a program created on a worker, a draw bound
// by the parameter binder read back.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/jobtest.h"
#include "gameengine/core/base/linearheap.h"
#include "gameengine/core/base/memory.h"
#include "gameengine/render/gfx/dx11/gfxshaderstream.h"
#include "gameengine/render/gfx/gfxplatformparameterstate.h"
#include "gameengine/render/gfx/effects/k7lightblocks.h"
#include "gameengine/render/gfx/effects/k7effectcache.h"
#include "gameengine/render/gfx/k7effectparametergroup.h"
#include "gameengine/render/gfx/k7effectparameterlist.h"
#include "gameengine/render/gfx/effects/k7effecttypes.h"
#include "gameengine/render/gfx/k7gfxbufferpool.h"
#include "gameengine/render/gfx/k7gfxvertexstate.h"
#include "gameengine/render/gfx/effects/k7shaderpackagebuilder.h"
#include "gameengine/render/gfx/renderconfig.h"
#include "gameengine/render/gfx/renderframe.h"
#include "gameengine/resource/tree/resourcedirectory.h"
#include "gameengine/resource/tree/resourcepatchset.h"
#include "platform/gpu/glquery.h"
#include "render/rendertest.h"

namespace effectcachegl_test {

using namespace rendertest;

// Fixture for the tests that need the GL device. Each test starts with a fresh effect cache,
// declared parameter buffers, running workers and the engine's shader folder mounted as a resource
// location. No package is loaded yet: a test calls InitializeEffectPackages itself, which leaves
// it free to set the quality level first.
class EnginePackageGl : public BackendTest {
protected:
    // The ASSERTs end SetUp early when they fail. GoogleTest then skips the test body but still
    // runs TearDown, so TearDown has to cope with a location that was never mounted.
    void SetUp() override {
        BackendTest::SetUp();
        rendertest::FreshEffectCache();
        DeclareParameterBuffers();
        ASSERT_TRUE(mScheduler.ok);
        InitializeAddressInterning();
        ResourceCreateRootLocation();
        ResourceGetRootLocation()->Activate();
        // The build tree's shader folder, mounted as a game's data folders are.
        mpLocation = rendertest::MountShaderFolder(QV_ENGINE_SHADER_PACKAGE);
        ASSERT_TRUE(mpLocation);
    }
    // Undoes SetUp from the top down. The cache goes first, while the locations and the base
    // fixture's device still exist. The fixture then drops its own reference to the location, so
    // it holds none when the locations shut down. The quality level goes back to -1 because a test
    // may have set it, and the setting would otherwise carry over into the next test.
    void TearDown() override {
        K7EffectCache::Destroy();
        mpLocation = nullptr;
        ResourcePatchSet::DestroyAll();
        ResourceShutdownLocations();
        RenderConfig::SetQualityLevel(-1);
        BackendTest::TearDown();
    }
    // Copies the cache's linked list for one state into a vector. Callers need the copy because
    // requesting a program changes its state, so walking the live list while requesting could skip
    // programs or follow a changed link.
    std::vector<K7EffectCacheProgram*> Programs(int32_t state) {
        std::vector<K7EffectCacheProgram*> out;
        for (K7EffectCacheProgram* p = K7EffectCache::Get()->GetFirstProgram(state); p; p = p->mpNext)
            out.push_back(p);
        return out;
    }

    // As a member it is built before SetUp and destroyed after TearDown, so the workers outlive
    // the cache that gives them work. SetUp checks its ok flag before going on.
    jobtest::ScopedScheduler mScheduler{2, 2};
    Ptr<ResourceConcreteLocation> mpLocation;
};

TEST_F(EnginePackageGl, EveryProgramCreatesAndEveryBlockHasTheTableOffsets) {
    InitializeEffectPackages();
    // The mounted folder has to yield exactly one package. With none, the program list would be
    // empty and the loops below would check nothing.
    ASSERT_EQ(K7EffectCache::GetLoadedPackageNames().size(), 1u);
    K7EffectCache* cache = K7EffectCache::Get();
    const std::vector<K7EffectCacheProgram*> loaded = Programs(eProgramState_Loaded);
    // The count is exact, so a change to the package's list of programs needs a new number here
    // and a matching edit of the message, which is the breakdown of the sum. The final colour pass
    // alone gives 192 + 128 = 320 of the 1212.
    EXPECT_EQ(loaded.size(), 1212u)
        << "the particle materials' main, glow and linear-depth programs (untextured and textured, at two "
           "material qualities, with their feature variants) and their lit main programs (the same forty); twenty-three effects at two qualities (among them the copies of colour and of depth, the "
           "resolves, G-buffer resolves and "
           "down-sample and the final resolve of the post effects), three with a clip-plane variant, the "
           "vertex-colour text programs of SceneSimple_Texture, SceneText and SceneSimple_Texture_AlphaOnly "
           "with and without a clip plane, ten compute effects (the shadow-caster culling among them) at "
           "two qualities, the demo material's and the hero's Mesh at High and Mid with and without "
           "compute skinning, ambient occlusion and decals (without compute skinning also with the indirect-lighting "
           "texture), and the lantern glass's at High and Mid with and "
           "without ambient occlusion and decals, each of those Mesh programs also with the cinematic light "
           "rig's feature; the demo material's and the hero's shadow map at High and Mid with and "
           "without compute skinning, each also in its depth-as-colour form; the demo material's and the hero's pre-Z, G-buffer and forced linear "
           "depth at High and Mid with and without compute skinning, and the lantern glass's forced linear "
           "depth at High and Mid; the final colour stage at High and Mid: the merge, "
           "the radial blur, the depth-of-field prepare and its eight blurs at both, the final colour "
           "pass's 192 variants at High and 128 at Mid, the bokeh sprites and four bokeh raster "
           "variants at High, the six EVSM conversions of the local light shadows at High, each for "
           "array inputs, two inputs, both and neither; the post stages at High and Mid: glow prepare, "
           "blur and glow, FXAA, SMAA's three passes, the four temporal resolves, the four shadow "
           "filters, the eight line resolves, the lines, the quarter composite, the depth down-sample, "
           "the stencil restore, the occlusion filter, the ten of the brush outline and the three "
           "depth reductions, the motion blur, the modulated shadow, the depth down-sample and the "
           "debug overlay with and without its debug variant; the four apply programs of scene lights' shadows "
           "(the map, its high form, the projected shadow and the projected colour) at High and Mid; the lantern glass's glow at High and Mid; "
           "the hero's toon outline and its G-buffer form at Mid with and without compute skinning; the particle programs at High and Mid: Particle "
           "and ParticleForceLinearDepth in forty variants each (with and without the shader depth test, "
           "smooth animation and the strip coordinate, by five facing and rotation choices), Particle's lit "
           "form in the same forty, ParticleGlow in twenty (without the shader depth test); the light clustering, the deferred lighting at full and "
           "quarter resolution and the three deferred-light filters at High and Mid; the key light's three cascade "
           "computes and the eight traced-shadow forms at High and Mid, the seven deferred-shadow mark and apply "
           "programs at Mid, four of the apply programs (point, spot, directional and its fade) also modulated, "
           "for a tile and both, and the GPU cascades' apply at High in the same four forms";
    // All programs are requested before the first wait, so the workers can create several at once.
    // Requesting and waiting in one loop would create them one after another.
    for (K7EffectCacheProgram* p : loaded)
        cache->RequestProgram(p, 0.0f, 0, nullptr, "test", false);
    for (K7EffectCacheProgram* p : loaded) {
        char name[256];
        cache->GetProgramName(p, name, sizeof name);
        // EXPECT rather than ASSERT, so one run names every program that fails instead of stopping
        // at the first.
        EXPECT_EQ(cache->WaitForProgram(p), 0) << name;
        EXPECT_EQ(p->mState, eProgramState_Created) << name;
    }
    // Equality works both ways: every loaded program was created, and the cache holds no created
    // program beyond the ones in the snapshot.
    EXPECT_EQ(cache->GetProgramCount(eProgramState_Created), loaded.size());

    // Every member GL placed in a block sits where the parameter table says.
    int checked = 0;
    for (K7EffectCacheProgram* p : loaded)
        for (int32_t s = 0; s < (K7EffectCache::IsComputeProgram(p) ? 1 : 2); ++s) {
            // Only the first pass is looked at. A compute program has its one shader in slot 0,
            // any other program has shaders in slots 0 and 1, and both pointers are followed right
            // below, hence the ASSERTs.
            K7EffectCacheShader* shader = p->mpPasses[0].mpShaders[s];
            ASSERT_NE(shader, nullptr);
            ASSERT_NE(shader->mpPlatformShader, nullptr);
            std::vector<std::pair<std::string, int32_t>> offsets;
            ASSERT_TRUE(gpu::GetUniformBlockMemberOffsets(shader->mpPlatformShader->mpShader, &offsets));
            for (const auto& [glName, offset] : offsets) {
                // GL reports an array member with an index, as in "name[0]", while the table knows
                // the bare name. Without a bracket, find returns npos and substr keeps the whole
                // name.
                const std::string name = glName.substr(0, glName.find('['));
                // A material block is its material's own layout: one array from its start.
                if (name == "BufferMaterialBaseData" || name == "BufferMaterialMainData") {
                    EXPECT_EQ(offset, 0) << name;
                    continue;
                }
                // The word the engine's own code fills past the rig's values.
                if (name == kLightCinShadowSlotName) {
                    // GL's offsets are in bytes and the table's in 32-bit words, so words are
                    // multiplied by 4: word 3 is byte 12. This slot is compared with its own
                    // constant, and the continue keeps it away from the table lookup below.
                    EXPECT_EQ(uint32_t(offset), kLightCinShadowSlotWord * 4) << name;
                    ++checked;
                    continue;
                }
                const int32_t member = K7EffectParameterTable::FindMemberByIdentifier(name.c_str());
                // Must stop the test on a negative index, since the cast to uint32_t on the next
                // line would turn -1 into a huge member number.
                ASSERT_GE(member, 0) << name;
                EXPECT_EQ(uint32_t(offset), K7EffectParameterTable::GetMember(uint32_t(member)).mOffset * 4)
                    << name;
                ++checked;
            }
        }
    // Keeps the test from passing on nothing: if GL reported no members, none of the comparisons
    // above would have run. Material blocks do not count towards this number.
    EXPECT_GT(checked, 0) << "the blocks' members the shaders use";
    // Catches device messages logged along the way even when no call reported a failure.
    EXPECT_EQ(mLog.Count("gpu:"), 0);
}

TEST_F(EnginePackageGl, ADrawWithTheTextureProgramOfTheCurrentQualityReadsBackItsPixel) {
    // Set before the packages load and before the lookup, because the test expects the cache to
    // answer with the program of this level.
    RenderConfig::SetQualityLevel(1);
    InitializeEffectPackages();
    K7EffectCache* cache = K7EffectCache::Get();
    K7EffectCacheProgram* program = cache->GetProgram(nullptr, 1, 9, {}, 0, -1, "SceneSimple_Texture");
    ASSERT_NE(program, nullptr);
    // Level 0 is High and level 1 is Mid, so a lookup that ended at the High program fails here,
    // even though both would draw the same simple picture.
    EXPECT_EQ(program->mpEffect->mQuality, 1) << "Mid";
    // Creation runs on a worker. The platform program read below is usable only once the wait has
    // returned 0 and the state is Created, so both are ASSERTs.
    ASSERT_EQ(cache->WaitForProgram(program), 0);
    ASSERT_EQ(program->mState, eProgramState_Created);
    GFXPlatformProgram_DX11* platform = program->mpPasses[0].mpPlatformProgram;
    ASSERT_NE(platform, nullptr);

    // The diffuse texture is made as a render target too, so that a clear can fill it and no texel
    // data has to be uploaded.
    K7Texture target, diffuse;
    ASSERT_TRUE(target.CreateRenderTarget(16, 16, eSurface_RGBA8, false));
    ASSERT_TRUE(diffuse.CreateRenderTarget(4, 4, eSurface_RGBA8, false));
    GFXClearParams clear;
    clear.mbClearColor = true;
    const float textureColor[4] = {0.5f, 1, 1, 1};
    std::memcpy(clear.mColor, textureColor, sizeof clear.mColor);
    // Binding the diffuse texture as the target with a colour clear is what gives it its content:
    // red is 0.5, the other channels are 1.
    Context()->SetRenderTargets(RenderTargetSetDesc(&diffuse), clear, true, true, true);

    // A covering triangle of positions and texture coordinates.
    const float vertices[] = {-1, -1, 0, 0, 0, 3, -1, 0, 2, 0, -1, 3, 0, 0, 2};
    Ptr<K7GFXVertexState> state(new K7GFXVertexState());
    // Three vertices of 20 bytes each: three position floats and two texture-coordinate floats.
    // The triangle reaches from -1 to 3 on both axes, so it covers the whole -1 to 1 square, and
    // across that square the coordinates run from 0 to 1.
    state->mpVertexBuffers[0] = K7GFXBuffer::CreateVertexBuffer(3, 20, eGFXPlatformAccess_Immutable, 0);
    ASSERT_TRUE(state->mpVertexBuffers[0]->CreatePlatformBuffer(3, vertices));
    state->mVertexBufferCount = 1;
    state->mAttributeCount = 2;
    state->mAttributes[0] = {0, eGFXPlatformFormat_F32x3, 0, 0, 0, 0};
    // The texture coordinate starts at byte 12, after the three position floats. These offsets and
    // the 20-byte stride above have to change together with the vertex array.
    state->mAttributes[1] = {6, eGFXPlatformFormat_F32x2, 0, 0, 0, 12};
    // The binding joins this vertex layout to this one program, so it can be made only after the
    // program exists.
    GFXPlatformVertexState_DX11* binding = cache->GetVertexBinding(state.get(), 0, 0, platform, 1);
    ASSERT_NE(binding, nullptr);

    // The test fills no camera block, so the draw relies on this default buffer for it. It has to
    // exist before the parameters are bound and is released at the end of the test.
    ASSERT_TRUE(GFXPlatformParameterState::CreateDefaultParameterBuffer());
    Rgba8 pixel{0, 0, 0, 0};
    // Heap and pool are declared outside the block below because the frame works on both. The pool
    // is also needed after the frame has gone, to close it.
    LinearHeap heap(0x80000);
    K7GFXBufferPoolContext pool;
    {
        RenderFrame frame(&heap, &pool, 7, 0);
        K7EffectParameterList own, parent;
        // Bits 3 and 12 are the two blocks the test fills itself. The same numbers index the
        // pointer array, which starts out null, so the checks after AllocateBuffers show that
        // memory was really handed out for both.
        K7EffectParameterMask blocksMask;
        blocksMask.Set(3);
        blocksMask.Set(12);
        void* blocks[30] = {};
        own.AllocateBuffers(&frame, blocks, blocksMask);
        ASSERT_NE(blocks[3], nullptr);
        ASSERT_NE(blocks[12], nullptr);
        // An identity transform as three rows of four floats, so the object block leaves the
        // triangle's positions as they are.
        const float world[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
        std::memcpy(blocks[3], world, sizeof world);
        // Green is halved here and red in the texture. Red therefore comes out at half only if the
        // texture was sampled, and green only if this colour was bound, so a fault in either path
        // shows in its own channel.
        const float color[4] = {1, 0.5f, 1, 1};
        std::memcpy(blocks[12], color, sizeof color);
        K7EffectParameterMask textureMask;
        textureMask.Set(61);
        // The texture goes into the parent list and the blocks into the draw's own list, so the
        // pixel is right only if the binder takes parameters from both.
        parent.AddGroupForMask(&heap, textureMask)->SetTexture(61, &diffuse, ZeroResourceView());
        ASSERT_EQ(frame.Process(nullptr, nullptr, nullptr, RenderFrame::eMode_Attempt, 7, 1, 0), 0);

        // Also takes the diffuse texture off the output. Sampling a texture that is still bound as
        // the render target is undefined in GL. The default clear parameters are used this time.
        Context()->SetRenderTargets(RenderTargetSetDesc(&target), GFXClearParams(), true, true, true);
        GFXPlatformParameterState params(7, 1);
        // The program is set in two places: on the context for the draw, and on the parameter
        // state before BindDrawParameters, which is given only the program's mask.
        Context()->SetProgram(platform);
        params.SetCurrentProgram(platform);
        params.BindDrawParameters(nullptr, &own, &parent, program->mParameterMask, nullptr);
        Context()->Draw(TriangleDraw(binding, 3));
        // Row 8 times width 16 plus column 8 is element 136, a pixel at the centre of the target
        // and well inside the triangle.
        pixel = ReadRgba8(&target)[8 * 16 + 8];
    }
    // Comes after the block's closing brace, when the frame that used the pool has been destroyed.
    K7GFXBufferPool::CloseFrame(&pool, 0);
    // The simple colour times the texture; the camera block is the default one.
    EXPECT_TRUE(Near(pixel, 128, 128, 255, 255)) << Describe(pixel);
    // The cache finds bindings by the vertex state's address. They have to be dropped before the
    // last reference goes, or an entry would remain for a freed object.
    cache->ForgetVertexStateBindings(state.get());
    state = nullptr;
    target.ReleaseResources();
    diffuse.ReleaseResources();
    GFXPlatformParameterState::ReleaseDefaultParameterBuffer();
    // Checked last, so messages caused by releasing the resources count as well.
    EXPECT_EQ(mLog.Count("gpu:"), 0);
}

// Runs the built tool as a separate process on the same folder the fixture mounts. It needs no
// device, so it is a plain TEST.
TEST(EffectPackageBuilder, TheToolListsTheEnginePackage) {
    const std::string out = std::filesystem::temp_directory_path().string() + "/k7fxpack-list-" +
                            std::to_string(::getpid()) + ".txt";
    // Standard error is sent to the same file after standard output, so the tool's complaints end
    // up in the text too. The process id in the file name keeps test runs going on side by side
    // apart.
    const std::string command =
        std::string(QV_FXPACK_BUILD) + " --list " + QV_ENGINE_SHADER_PACKAGE + " > " + out + " 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::FILE* f = std::fopen(out.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    std::string text;
    char chunk[4096];
    // Appends exactly the number of bytes read, so a short last chunk is handled, and stops when
    // fread returns 0.
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;)
        text.append(chunk, n);
    std::fclose(f);
    std::remove(out.c_str());
    // Plain substring checks on a sample of names, so the listing can grow or change order without
    // breaking the test. A failure prints the whole listing.
    for (const char* name :
         {"platform 196", "FX_Null_QHI_V1", "SceneSimple_Texture_QMD_V1", "SceneText_CLIP_QHI_V1",
          "MakeMipLevel_Array_QMD_V1", "parameters BufferCamera, BufferObject, BufferSimple"})
        EXPECT_NE(text.find(name), std::string::npos) << name << "\n" << text;
}

// Each refused manifest differs from a working one in a single point, so the error text shows
// which rule caught it. The shader files are written first, and the manifests refer to them by
// name relative to the directory.
TEST(EffectPackageBuilder, ManifestsNamingWhatDoesNotExistOrBreaksTheRulesAreRefused) {
    // The feature table is shared by the whole process, and another test may have set it up
    // already, hence the question first.
    if (!AreEffectFeaturesInitialized()) InitializeEffectFeatures();
    DeclareParameterBuffers();
    const std::string dir =
        std::filesystem::temp_directory_path().string() + "/k7fxpack-" + std::to_string(::getpid());
    std::filesystem::create_directories(dir);
    // A failed ASSERT inside the lambda returns from the lambda only, and it compiles there
    // because the lambda returns nothing.
    const auto write = [&](const char* name, const char* text) {
        std::FILE* f = std::fopen((dir + "/" + name).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs(text, f);
        std::fclose(f);
    };
    write("ok.vert",
          "layout(location = QV_IN_POSITION(0)) in vec3 p;\nvoid main() { gl_Position = vec4(p, 1.0); }\n");
    write("ok.frag",
          "QV_PARAMETER_BLOCK(BufferSimple, 2);\nlayout(location = 0) out vec4 o;\n"
          "void main() { o = sSimpleColor; }\n");
    write("badblock.frag", "QV_PARAMETER_BLOCK(BufferNothing, 2);\nvoid main() {}\n");
    // The block's name is a known one here, so only the slot can be at fault. Slots count from 0
    // and D3D11 has 14 for constant buffers, which makes 14 the first one out of range.
    write("badslot.frag", "QV_PARAMETER_BLOCK(BufferSimple, 14);\nvoid main() {}\n");
    write("badtexture.frag",
          "layout(binding = QV_SRV(0)) uniform sampler2D Sampler_sNothing;\nvoid main() {}\n");
    // The counterpart of the file above: the texture name is known and the slot is refused, where
    // there the slot is fine and the name is not.
    write("badsampler.frag",
          "layout(binding = QV_SRV(16)) uniform sampler2D Sampler_sDiffuseMap;\nvoid main() {}\n");
    write("badinput.vert", "layout(location = QV_IN_TEXCOORD(8)) in vec2 t;\nvoid main() {}\n");
    // Declares a uniform block directly instead of through QV_PARAMETER_BLOCK, so nothing ties it
    // to a parameter buffer.
    write("rawcb.frag", "layout(std140, binding = QV_CB(0)) uniform Mine { vec4 x; };\nvoid main() {}\n");
    write("material.frag",
          "QV_PARAMETER_BLOCK(BufferMaterialMain, 4, 6);\nlayout(location = 0) out vec4 o;\n"
          "void main() { o = BufferMaterialMainData[1]; }\n");
    // This file and the next cover both sides of one rule. A material block has no size of its own
    // in the table and must state its words, while a block the table sizes must not.
    write("unsizedmaterial.frag", "QV_PARAMETER_BLOCK(BufferMaterialBase, 4);\nvoid main() {}\n");
    write("sizedtable.frag", "QV_PARAMETER_BLOCK(BufferSimple, 2, 8);\nvoid main() {}\n");
    // Only the pixel shader file and the program list vary; the vertex shader is always the good
    // one. The program text may hold several entries separated by commas, which is how the
    // duplicate case is made.
    const auto manifest = [](const std::string& pixel, const std::string& program) {
        return R"({"shaders": [{"name": "vs", "stage": "vertex", "file": "ok.vert"},
                              {"name": "ps", "stage": "pixel", "file": ")" +
               pixel + R"("}], "programs": [)" + program + "]}";
    };
    const std::string simple = R"({"effect": "SceneSimple", "passes": [{"vertex": "vs", "pixel": "ps"}]})";
    // A null reason means the manifest must build. Otherwise the reason is a piece of text the
    // error has to contain.
    struct Case {
        std::string manifest;
        const char* reason;
    };
    // Features written out for a program must already be in normal form, and SKN at quality 0 is
    // not, so it is refused. Choices in variant groups, by contrast, are brought to normal form by
    // the builder.
    const Case cases[] = {
        {manifest("ok.frag", simple), nullptr},
        {manifest("badblock.frag", simple), "\"BufferNothing\" is not a parameter buffer"},
        {manifest("badslot.frag", simple), "constant-buffer slot 14"},
        {manifest("badtexture.frag", simple), "\"Sampler_sNothing\" is not a texture parameter"},
        {manifest("badsampler.frag", simple), "bound to slot 16"},
        {manifest("rawcb.frag", simple), "a binding the builder does not know"},
        {manifest("material.frag", simple), nullptr},
        {manifest("unsizedmaterial.frag", simple), "is sized by its material: give its words"},
        {manifest("sizedtable.frag", simple), "has the table's size: give no words"},
        {manifest("ok.frag", R"({"effect": "NoSuchEffect", "passes": []})"), "unknown effect type"},
        {manifest("ok.frag", R"({"effect": "SceneSimple", "features": ["_NOPE"], "passes": []})"),
         "unknown feature"},
        {manifest("ok.frag", R"({"effect": "SceneSimple", "features": ["SKN"], "qualities": [0],
                                 "passes": [{"vertex": "vs", "pixel": "ps"}]})"),
         "not in normal form"},
        {manifest("ok.frag", simple + "," + simple), "listed twice"},
        {manifest("ok.frag", R"({"effect": "SceneSimple", "qualities": [5], "passes": []})"),
         "qualities are 0 to 4"},
        {manifest("ok.frag", R"({"effect": "SceneSimple", "passes": [{"vertex": "ps", "pixel": "ps"}]})"),
         "is not a vertex shader"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> package;
        std::string error;
        const bool ok = BuildShaderPackageFromJson(c.manifest, dir, &package, &error);
        if (!c.reason) {
            EXPECT_TRUE(ok) << error;
            std::string listing;
            // Listing the package reads the built bytes back, so an accepted manifest must also
            // give a readable package. The manifest names no quality, and a High program is
            // expected all the same.
            EXPECT_TRUE(ListShaderPackage(package, &listing, &error)) << error;
            EXPECT_NE(listing.find("SceneSimple_QHI_V1"), std::string::npos) << listing;
        } else {
            EXPECT_FALSE(ok) << c.reason;
            EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        }
    }
    // From here the stream builder is called directly, without a manifest. The first argument is
    // the stage, 0 for vertex and 1 for pixel, and the mask has 5 words of 32 bits for the
    // parameters used.
    std::vector<uint8_t> stream;
    uint32_t mask[5];
    std::string error;
    EXPECT_FALSE(
        BuildShaderStream(0, "layout(location = QV_IN_TEXCOORD(8)) in vec2 t;\n", {}, &stream, mask, &error));
    EXPECT_NE(error.find("no index 8"), std::string::npos) << error;
    ASSERT_TRUE(
        BuildShaderStream(0, "layout(location = QV_IN_TEXCOORD(1)) in vec2 t;\n", {}, &stream, mask, &error));
    // Bytes 8 to 11, low byte first, hold the vertex-input mask. TEXCOORD1 is bit 1 * 8 + 6 = 14,
    // which is 0x4000, so byte 9 is 0x40 and the other three are zero.
    EXPECT_EQ(stream[8] | stream[9] << 8 | stream[10] << 16 | stream[11] << 24, 1 << (1 * 8 + 6))
        << "the vertex-input mask of TEXCOORD1";
    // A material block's binding entry carries the words it was declared with.
    ASSERT_TRUE(
        BuildShaderStream(1, "QV_PARAMETER_BLOCK(BufferMaterialMain, 4, 6);\n", {}, &stream, mask, &error))
        << error;
    EXPECT_EQ(stream[0], 1) << "one binding entry";
    // In this pixel stream the same bytes hold the first binding entry: the parameter number in
    // two bytes, then the word count in two bytes, both low byte first.
    EXPECT_EQ(stream[8] | stream[9] << 8, 29) << "BufferMaterialMain";
    EXPECT_EQ(stream[10] | stream[11] << 8, 6) << "its words";
    // Parameter 29 falls into the first 32-bit word of the mask, as bit 29. Comparing the whole
    // word also shows that no other parameter below 32 was marked.
    EXPECT_EQ(mask[0], 1u << 29);
    std::filesystem::remove_all(dir);
}

// A texture the program samples is paired with its sampler slot; an
// integer texture (a usampler or isampler, read by texelFetch only) gets no
// sampler, which on GL would leave it incomplete when it filters.
TEST(EffectPackageBuilder, IntegerTexturesArePairedWithNoSampler) {
    const std::string source =
        "layout(binding = QV_SRV(0)) uniform sampler2D Sampler_sMaterialInput0;\n"
        "layout(binding = QV_SRV(4)) uniform usampler2DArray Sampler_sEVSMShadow0;\n";
    std::vector<uint8_t> stream;
    uint32_t mask[5];
    std::string error;
    ASSERT_TRUE(BuildShaderStream(1, source, {}, &stream, mask, &error)) << error;
    GFXShaderStreamContents contents;
    // The stage passed here is the one the stream was built for. The entries are indexed by
    // parameter number, with the texture's slot in mSlotA and its sampler's in mSlotB.
    ASSERT_TRUE(ReadShaderStream(stream.data(), stream.size(), 1, &contents, &error)) << error;
    EXPECT_EQ(contents.mEntries[115].mSlotA, 0) << "Sampler_sMaterialInput0";
    EXPECT_EQ(contents.mEntries[115].mSlotB, 0) << "sampled through sampler slot 0";
    EXPECT_EQ(contents.mEntries[103].mSlotA, 4) << "Sampler_sEVSMShadow0";
    EXPECT_EQ(contents.mEntries[103].mSlotB, kGFXNoSlot) << "loaded without a sampler";
    const std::string code(reinterpret_cast<const char*>(contents.mpCode), contents.mCodeSize);
    EXPECT_NE(code.find("#qvsampler 0 0\n"), std::string::npos) << code;
    // Searches for the start of the line only, so a pairing of texture slot 4 with whatever
    // sampler slot would be found.
    EXPECT_EQ(code.find("#qvsampler 4"), std::string::npos) << code;
}

// Variant groups list one program per combination of one choice a group,
// each brought to its normal form for the quality (a combination that comes
// out as one already listed adds nothing); a type number tells apart types
// that share a name.
TEST(EffectPackageBuilder, VariantGroupsAndTypeNumbers) {
    if (!AreEffectFeaturesInitialized()) InitializeEffectFeatures();
    DeclareParameterBuffers();
    // The extra word in the directory name keeps this test apart from the others here, which share
    // the process id.
    const std::string dir =
        std::filesystem::temp_directory_path().string() + "/k7fxpack-groups-" + std::to_string(::getpid());
    std::filesystem::create_directories(dir);
    for (const char* name : {"fs.vert", "fs.frag"}) {
        std::FILE* f = std::fopen((dir + "/" + name).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        // The fourth character tells the two names apart: "fs.vert" has a v there and "fs.frag" an
        // f.
        std::fputs(name[3] == 'v' ? "layout(location = QV_IN_POSITION(0)) in vec3 p;\nvoid main() { gl_Position = vec4(p, 1.0); }\n"
                                  : "layout(location = 0) out vec4 o;\nvoid main() { o = vec4(1.0); }\n",
                   f);
        std::fclose(f);
    }
    const auto manifest = [](const std::string& program) {
        return R"({"shaders": [{"name": "vs", "stage": "vertex", "file": "fs.vert"},
                              {"name": "ps", "stage": "pixel", "file": "fs.frag"}], "programs": [)" +
               program + "]}";
    };
    // For a built case mHas may name only some of the programs, and the total in mPrograms covers
    // the rest. Two groups of two choices give 2 * 2 = 4 programs, of which three are named; the
    // fourth has tone mapping alone.
    struct Case {
        const char* mName;
        std::string mProgram;
        const char* mError;             // null: built
        std::vector<std::string> mHas;  // program names the listing shows
        int32_t mPrograms;              // programs of the listing
    } const cases[] = {
        {"two groups of two",
         R"({"effect": "FX_PostColor", "qualities": [0], "variantGroups": [[[], ["POST_LEVELS"]],
             [[], ["POST_TONEMAP"]]], "passes": [{"vertex": "vs", "pixel": "ps"}]})",
         nullptr, {"FX_PostColor_QHI_V1", "FX_PostColor_LEVELS_QHI_V1", "FX_PostColor_LEVELS_TONE_QHI_V1"}, 4},
        // Filmic needs tone mapping: alone it normalises to the plain program.
        {"a choice that normalises to another is listed once",
         R"({"effect": "FX_PostColor", "qualities": [0], "variantGroups": [[[], ["POST_TONEMAP_FILMIC"],
             ["POST_TONEMAP", "POST_TONEMAP_FILMIC"]]], "passes": [{"vertex": "vs", "pixel": "ps"}]})",
         nullptr, {"FX_PostColor_QHI_V1", "FX_PostColor_TONE_FILM_QHI_V1"}, 2},
        // The medium depth-of-field quality is not made at Low+ and below.
        {"per quality",
         R"({"effect": "FX_PostColor", "qualities": [0, 2], "variantGroups": [[["POST_NEW_DEPTH_OF_FIELD",
             "POST_NEW_DEPTH_OF_FIELD_MEDIUM_QUALITY"]]], "passes": [{"vertex": "vs", "pixel": "ps"}]})",
         nullptr, {"FX_PostColor_NEWDOF_NEWDOFMEDIUM_QHI_V1"}, 2},
        {"an explicit variant beside the groups stays listed twice",
         R"({"effect": "FX_PostColor", "qualities": [0], "variants": [[], []],
             "passes": [{"vertex": "vs", "pixel": "ps"}]})",
         "listed twice", {}, 0},
        {"an empty group", R"({"effect": "FX_PostColor", "variantGroups": [[]], "passes": []})",
         "each of the variant groups", {}, 0},
        {"an unknown feature in a group",
         R"({"effect": "FX_PostColor", "variantGroups": [[["NOPE"]]], "passes": []})", "unknown feature", {}, 0},
        {"types of one name by number",
         R"({"effect": "FX_DepthOfFieldBlurH1x", "type": 125, "passes": [{"vertex": "vs", "pixel": "ps"}]},
            {"effect": "FX_DepthOfFieldBlurH1x", "type": 127, "passes": [{"vertex": "vs", "pixel": "ps"}]})",
         nullptr, {"FX_DepthOfFieldBlurH1x_QHI_V1"}, 2},
        {"a number of another type",
         R"({"effect": "FX_DepthOfFieldBlurH1x", "type": 126, "passes": []})", "is not an effect type of that name",
         {}, 0},
    };
    // In the normalising case three choices leave two programs, because filmic alone falls
    // together with the plain one. The per-quality case gives one program at each of two
    // qualities, and only the High name is checked.
    for (const Case& c : cases) {
        std::vector<uint8_t> package;
        std::string error, listing;
        const bool ok = BuildShaderPackageFromJson(manifest(c.mProgram), dir, &package, &error);
        // A refused manifest leaves no package to list, so the loop moves on once the error text
        // has been checked.
        if (c.mError) {
            EXPECT_FALSE(ok) << c.mName;
            EXPECT_NE(error.find(c.mError), std::string::npos) << c.mName << ": " << error;
            continue;
        }
        ASSERT_TRUE(ok) << c.mName << ": " << error;
        ASSERT_TRUE(ListShaderPackage(package, &listing, &error)) << error;
        // The line break before the name and the " [" after it make this a match of the whole
        // name, so a longer name that merely contains it does not count.
        for (const std::string& name : c.mHas)
            EXPECT_NE(listing.find("\n" + name + " ["), std::string::npos) << c.mName << ": " << name << "\n" << listing;
        // The count matters most for the two types that share a name: they are listed under the
        // same text, so only the total of 2 shows that both are there.
        const std::string count = std::to_string(c.mPrograms) + " programs";
        EXPECT_NE(listing.find(count), std::string::npos) << c.mName << "\n" << listing;
    }
    std::filesystem::remove_all(dir);
}

// A feature's macro is defined only for a shader whose source names it: the
// programs with and without a feature their shader never tests share one
// stream of it, and those of a feature it tests have streams of their own.
TEST(EffectPackageBuilder, AFeatureTheSourceNeverNamesSharesItsStream) {
    if (!AreEffectFeaturesInitialized()) InitializeEffectFeatures();
    DeclareParameterBuffers();
    const std::string dir =
        std::filesystem::temp_directory_path().string() + "/k7fxpack-macros-" + std::to_string(::getpid());
    std::filesystem::create_directories(dir);
    // Only POST_LEVELS occurs in the pixel shader, and the vertex shader names no feature. The
    // test rests on this: mentioning POST_TONEMAP in either file would give that variant a stream
    // of its own.
    for (const auto& [name, text] :
         {std::pair{"fs.vert", "layout(location = QV_IN_POSITION(0)) in vec3 p;\nvoid main() { gl_Position = vec4(p, 1.0); }\n"},
          std::pair{"fs.frag", "layout(location = 0) out vec4 o;\nvoid main() {\n#ifdef POST_LEVELS\n"
                               "    o = vec4(0.5);\n#else\n    o = vec4(1.0);\n#endif\n}\n"}}) {
        std::FILE* f = std::fopen((dir + "/" + name).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs(text, f);
        std::fclose(f);
    }
    // Three variants of one effect at one quality: plain, levels, which the pixel shader tests,
    // and tone mapping, which neither shader mentions.
    const std::string manifest =
        R"({"shaders": [{"name": "vs", "stage": "vertex", "file": "fs.vert"},
                        {"name": "ps", "stage": "pixel", "file": "fs.frag"}],
            "programs": [{"effect": "FX_PostColor", "qualities": [0],
                          "variants": [[], ["POST_LEVELS"], ["POST_TONEMAP"]],
                          "passes": [{"vertex": "vs", "pixel": "ps"}]}]})";
    std::vector<uint8_t> package;
    std::string error, listing;
    ASSERT_TRUE(BuildShaderPackageFromJson(manifest, dir, &package, &error)) << error;
    ASSERT_TRUE(ListShaderPackage(package, &listing, &error)) << error;
    // A program's line: "<name> [<vertex shader> <pixel shader> -]".
    const auto shadersOf = [&](const std::string& name) {
        const size_t at = listing.find("\n" + name + " [");
        // An empty string stands for a program that is not listed.
        if (at == std::string::npos) return std::string();
        const size_t open = listing.find('[', at), close = listing.find(']', at);
        // Returns the text between the brackets without the brackets themselves, which is why the
        // length is one less than their distance.
        return listing.substr(open + 1, close - open - 1);
    };
    const std::string plain = shadersOf("FX_PostColor_QHI_V1"), levels = shadersOf("FX_PostColor_LEVELS_QHI_V1"),
                      tone = shadersOf("FX_PostColor_TONE_QHI_V1");
    // These checks have to come before the comparisons. If both the plain and the tone-mapping
    // program were missing, their empty strings would be equal and the next check would pass.
    ASSERT_FALSE(plain.empty()) << listing;
    ASSERT_FALSE(levels.empty()) << listing;
    ASSERT_FALSE(tone.empty()) << listing;
    EXPECT_EQ(tone, plain) << "the shaders never test tone mapping";
    EXPECT_NE(levels, plain) << "the pixel shader tests the levels";
    // The vertex shader is the first entry, so the text up to the first space is compared. The
    // levels variant may differ from the plain one in its pixel shader only.
    EXPECT_EQ(levels.substr(0, levels.find(' ')), plain.substr(0, plain.find(' '))) << "one vertex shader";
    // One vertex stream and two pixel streams, with and without levels. Separate streams for each
    // of the three variants would make six.
    EXPECT_NE(listing.find("3 shaders"), std::string::npos) << listing;
    std::filesystem::remove_all(dir);
}

}  // namespace effectcachegl_test
