// Particles on screen end to end, on the headless GL device: a scene with a
// camera and two particle buckets of its particle manager, a sprite bucket
// (the demo torch's kind: a sprite without a texture, alpha blended) and a
// strip bucket of a private owner, rendered each engine frame through the
// renderer's RenderSceneFrame at Mid on the simple path. Their views'
// vertices go into dynamic buffers, their draws into the main pass with the
// engine's Particle programs; the back buffer read back differs from the
// background inside each bucket's screen rectangle and not far outside it,
// and two frames of the paused scene (time scale 0: no simulation step, the
// geometry still built) with unchanged seeds give the same picture. The
// scene is the particle sample render-shot draws (--particles): its PNG
// shows the same. A bucket of a particle material draws with the
// material's programs, tinted by its colour, and, through the full pipeline
// with the glow on, into the glow target as well: its glow spills past its
// particles where the sprites (which have no glow) leave the picture as it
// was.
#include <gtest/gtest.h>

#include <stb/stb_image.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/jobtest.h"
#include "gameengine/app/services/engineservices.h"
#include "gameengine/core/handles/handleobjecttable.h"
#include "gameengine/render/particles/particlebucket.h"
#include "gameengine/render/particles/particlegeometry.h"
#include "gameengine/render/particles/particlemanager.h"
#include "gameengine/render/particles/particlesample.h"
#include "gameengine/render/particles/particlesprite.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/render/engine/renderengine.h"
#include "gameengine/render/engine/renderutilitysample.h"
#include "gameengine/render/gfx/dx11/gfxplatformcontext_dx11.h"
#include "gameengine/render/gfx/gfxplatform.h"
#include "gameengine/render/gfx/renderconfig.h"
#include "gameengine/render/materials/k7materialbuilder.h"
#include "gameengine/render/materials/k7materialinstance.h"
#include "gameengine/render/pipeline/scenepasses.h"
#include "gameengine/render/pipeline/renderobjectinterface.h"
#include "gameengine/render/gfx/effects/k7lightblocks.h"
#include "gameengine/render/lighting/lightmanager.h"
#include "gameengine/render/renderobjects/meshlighting.h"
#include "gameengine/render/renderobjects/rendermesh.h"
#include "gameengine/render/gfx/k7texture.h"
#include "gameengine/render/gfx/renderthread.h"
#include "gameengine/resource/tree/objcachemgr.h"
#include "gameengine/resource/tree/resourcelocation.h"
#include "gameengine/scene/world/cameras/camera.h"
#include "gameengine/scene/world/cameras/cameralayer.h"
#include "gameengine/scene/world/scenes/scene.h"
#include "render/materialtest.h"
#include "render/rendertest.h"
#include "support/unloadeverything.h"

namespace particlesceneendtoend_test {

// An unlit particle material that adds its orange, glowing in full: its
// ParticleMain, ParticleGlow and ParticleLinearDepth passes (the engine
// package's untextured particle material programs) at both qualities.
std::string GlowMaterial() {
    std::string compiled;
    for (const int32_t quality : {0, 1}) {
        // The programs' CRCs: 0x71a3, the quality's digit, the pass type.
        const std::string crc = "0x71a3000000000" + std::to_string(quality + 1) + "0";
        compiled += std::string(quality ? ", " : "") + R"({"quality": )" + std::to_string(quality) +
                    R"(, "variant": 1, "flags": 2,
     "parameters": [{"name": "Material - Diffuse Color", "valueType": "float4", "flags": 1, "scalarOffset": 0},
                    {"name": "Material - Glow Intensity", "propertyType": "GlowIntensity", "valueType": "float", "scalarOffset": 4}],
     "passes": [{"pass": "ParticleMain", "blendMode": "AlphaBlend", "crc": ")" + crc + R"(c"},
                {"pass": "ParticleGlow", "blendMode": "AlphaBlend", "crc": ")" + crc + R"(d"},
                {"pass": "ParticleLinearDepth", "blendMode": "AlphaBlend", "crc": ")" + crc + R"(e"}],
     "parameterBufferSizes": [0, 8]})";
    }
    return R"({"sets": [{"file": "particle_glow_test.prop",
  "keys": {"Material - Blend Mode": {"type": "BlendMode", "value": "Alpha Add"},
           "Material - Diffuse Color": {"type": "Color", "value": [1, 0.5, 0.1, 1]},
           "Material - Glow Intensity": 1.0},
  "material": {"domain": "Particle", "compiled": [)" +
           compiled + "]}}]}";
}

// The lighting services the engine installed, with the calls that name one
// light-environment group counted on the way through.
class CountingLightServices final : public MeshLightServices {
public:
    CountingLightServices(MeshLightServices* inner, int32_t group) : mpInner(inner), mGroup(group) {}
    void Attach(Scene* scene, RenderObject_Mesh* mesh, int32_t group, ObjectLightSelection* selection) override {
        if (mpInner) mpInner->Attach(scene, mesh, group, selection);
    }
    void Detach(Scene* scene, RenderObject_Mesh* mesh, ObjectLightSelection* selection) override {
        if (mpInner) mpInner->Detach(scene, mesh, selection);
    }
    void BindParameters(ObjectLightSelection* selection, K7EffectParameterGroup* group) override {
        if (mpInner) mpInner->BindParameters(selection, group);
    }
    void LeaveRig(void* rig, RenderObject_Mesh* mesh) override {
        if (mpInner) mpInner->LeaveRig(rig, mesh);
    }
    void AddGroupParameters(void* lightFrame, int32_t row, int32_t group, LinearHeap* heap,
                            K7EffectParameterList* list) override {
        mGroupParameters += group == mGroup;
        if (mpInner) mpInner->AddGroupParameters(lightFrame, row, group, heap, list);
    }
    void AddViewParameters(void* lightFrame, RenderView* view, int32_t group, LinearHeap* heap,
                           K7EffectParameterList* list) override {
        mViewParameters += group == mGroup;
        if (mpInner) mpInner->AddViewParameters(lightFrame, view, group, heap, list);
    }
    void FillAmbientBlock(void* lightFrame, int32_t group, float* block) override {
        mAmbientBlocks += group == mGroup;
        if (group == mGroup && mAmbient > 0.0f) {
            // The group's ambient as a constant term alone.
            Vector4 diffuse[4], specular[4];
            diffuse[0] = Vector4(mAmbient * mTint.x, mAmbient * mTint.y, mAmbient * mTint.z, 0.0f);
            FillBufferLightAmbientParameters(block, diffuse, specular);
            return;
        }
        if (mpInner) mpInner->FillAmbientBlock(lightFrame, group, block);
    }
    MeshLightServices* mpInner;
    int32_t mGroup;
    float mAmbient = 0.0f;  // above 0: the ambient the group's block gets
    Vector3 mTint{1.0f, 1.0f, 1.0f};  // its colour
    int32_t mGroupParameters = 0, mViewParameters = 0, mAmbientBlocks = 0;
};

// A particle material of the Diffuse light model in white, added: its
// ParticleMain pass is the engine package's lit particle material program.
std::string LitMaterial() {
    std::string compiled;
    for (const int32_t quality : {0, 1}) {
        const std::string crc = "0x71a600000000" + std::string(quality ? "02" : "01") + "0c";
        compiled += std::string(quality ? ", " : "") + R"({"quality": )" + std::to_string(quality) +
                    R"(, "variant": 1, "flags": 2,
     "parameters": [{"name": "Material - Diffuse Color", "valueType": "float4", "flags": 1, "scalarOffset": 0}],
     "passes": [{"pass": "ParticleMain", "blendMode": "AlphaBlend", "crc": ")" + crc + R"("}],
     "parameterBufferSizes": [0, 4]})";
    }
    return R"({"sets": [{"file": "particle_lit_test.prop",
  "keys": {"Material - Light Model": {"type": "EnumK7MaterialLightModelType", "value": "eMaterialLightModel_Diffuse"},
           "Material - Blend Mode": {"type": "BlendMode", "value": "Alpha Add"},
           "Material - Diffuse Color": {"type": "Color", "value": [1, 1, 1, 1]}},
  "material": {"domain": "Particle", "compiled": [)" +
           compiled + "]}}]}";
}

constexpr int32_t kParticleShotWidth = 160,
                  kParticleShotHeight = 90;  // the default aspect: no letterbox bars

class ParticleSceneEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(mScheduler.ok);
        mpRenderer = rendertest::OpenSceneRenderer(QV_ENGINE_SHADER_PACKAGE, &mpShaders);
        ASSERT_NE(mpRenderer, nullptr) << ::testing::PrintToString(mLog.Lines());
        ASSERT_TRUE(ParticleSample::Prepare());
        mpCamera = ParticleSample::GetCamera();
    }
    void TearDown() override {
        if (mpRenderer) mpRenderer->AcquireDevice();
        ParticleSample::Release();
        SceneCameras::Shutdown();
        testsupport::UnloadEverything();
        if (mpRenderer) RenderThread::ReleaseDevice();
        rendertest::CloseSceneRenderer(mpRenderer, &mpShaders);
    }

    // One engine frame, rendered, presented and read back.
    void EngineFrame() {
        ASSERT_TRUE(mpRenderer->RenderSceneFrame());
        int32_t width = 0, height = 0;
        ASSERT_TRUE(RenderEngine::ReadBackBuffer(&mPixels, &width, &height));
        ASSERT_EQ(width, kParticleShotWidth);
        ASSERT_EQ(height, kParticleShotHeight);
    }
    // The pixel of the image where the camera sees the world point.
    rendertest::Rgba8 At(const Vector3& world, const std::vector<uint8_t>& pixels) {
        const Matrix4 vp = mpCamera->GetViewMatrix() * mpCamera->GetProjectionMatrix();
        float c[4];
        for (int j = 0; j < 4; ++j)
            c[j] = world.x * vp.m[0][j] + world.y * vp.m[1][j] + world.z * vp.m[2][j] + vp.m[3][j];
        const int x =
            std::clamp(int((c[0] / c[3] * 0.5f + 0.5f) * kParticleShotWidth), 0, kParticleShotWidth - 1);
        const int y =
            std::clamp(int((0.5f - c[1] / c[3] * 0.5f) * kParticleShotHeight), 0, kParticleShotHeight - 1);
        const uint8_t* p = &pixels[(size_t(y) * kParticleShotWidth + size_t(x)) * 4];
        return rendertest::Rgba8{p[0], p[1], p[2], p[3]};
    }
    rendertest::Rgba8 At(const Vector3& world) { return At(world, mPixels); }
    // One engine frame with the lighting services put in its place for it.
    void EngineFrameWith(CountingLightServices& lights) {
        RenderObject_Mesh::SetLightServices(&lights);
        EngineFrame();
        RenderObject_Mesh::SetLightServices(lights.mpInner);
    }
    static bool IsBackground(const rendertest::Rgba8& p) { return rendertest::Near(p, 0, 0, 0, p.a); }
    // Frames until every point shows something (the programs made); the
    // test then looks at what the last frame showed.
    void FramesUntilShown(const std::vector<Vector3>& points) {
        rendertest::FramesUntilShown(
            [this] {
                EngineFrame();
                return !HasFatalFailure();
            },
            [&] {
                return std::none_of(points.begin(), points.end(),
                                    [&](const Vector3& p) { return IsBackground(At(p)); });
            });
        ASSERT_FALSE(HasFatalFailure());
    }
    // The sample's look: white sprites inside the torch's rectangle, the red
    // strip inside its own, the background outside both.
    void ExpectTheSample(const std::vector<uint8_t>& pixels) {
        const Vector3 torch = ParticleSample::GetTorchPoint(), strip = ParticleSample::GetStripPoint();
        const rendertest::Rgba8 flame = At(torch, pixels), ribbon = At(strip, pixels);
        EXPECT_FALSE(IsBackground(flame)) << "the sprites drew nothing";
        EXPECT_FALSE(IsBackground(ribbon)) << "the strip drew nothing";
        EXPECT_GT(flame.g, 128) << rendertest::Describe(flame);
        EXPECT_GT(ribbon.r, 128) << rendertest::Describe(ribbon);
        EXPECT_LT(ribbon.g, 64) << rendertest::Describe(ribbon);
        int32_t outside = 0;
        const Vector3* points = ParticleSample::GetOutsidePoints(&outside);
        for (int32_t i = 0; i < outside; ++i)
            EXPECT_TRUE(IsBackground(At(points[i], pixels))) << points[i].x << " " << points[i].y;
    }

    // The one material set the JSON builds, held by a cache record of its
    // name; the empty handle (and a failure) when it does not build.
    static Handle<PropertySet> MaterialOf(const std::string& json) {
        std::vector<MaterialSetFile> files;
        std::string error;
        if (!BuildMaterialSetsFromJson(json, &files, &error) || files.size() != 1) {
            ADD_FAILURE() << "the material did not build: " << error;
            return Handle<PropertySet>();
        }
        PropertySet* set = ReadPropertySetBytes(files[0].mBytes);
        if (!set) {
            ADD_FAILURE() << "the material set did not read back";
            return Handle<PropertySet>();
        }
        return materialtest::Named(files[0].mName.c_str(), set);
    }
    // One long-lived particle of 0.6 x 0.6 at the point, every channel at `value`.
    static void EmitOne(ParticleBucket* bucket, const Vector3& at, float value) {
        ParticleSpawnRecord r;
        r.mPosition = at;
        for (float& c : r.mColor)
            c = value;
        r.mSize[0] = r.mSize[1] = 0.6f;
        r.mfLifetime = 1000.0f;
        bucket->EmitParticles(&r, 1);
    }
    // A material emitter's key: the material's blend mode (Alpha Add), no
    // sprite, sprite geometry, light group 5.
    static ParticleBucketKey MaterialKey(const Handle<PropertySet>& material) {
        ParticleBucketKey key;
        key.mQualityTier = ParticleEmitter::GetParticleQualityLevel();
        key.mhMaterialProps = material;
        key.mBlendMode = BlendMode::eAlphaAdd;
        key.mGeometryType = EnumParticleGeometryType::eParticleGeometry_Sprite;
        key.mLightEnvGroup = 5;
        return key;
    }
    // The manager and its buckets go, their buffers with the device held.
    void ReleaseWithTheDevice(std::unique_ptr<ParticleManager>& manager) {
        mpRenderer->AcquireDevice();
        manager.reset();
        RenderThread::ReleaseDevice();
    }

    rendertest::DisplayPrefs mPrefs{true, float(kParticleShotWidth), float(kParticleShotHeight)};
    jobtest::ScopedScheduler mScheduler{2, 2};
    rendertest::RenderLogCapture mLog;
    Ptr<ResourceConcreteLocation> mpShaders;
    EngineRenderer* mpRenderer = nullptr;
    Camera* mpCamera = nullptr;
    std::vector<uint8_t> mPixels;
};

}  // namespace particlesceneendtoend_test

using namespace particlesceneendtoend_test;

TEST_F(ParticleSceneEndToEnd, SpritesAndAStripShowInsideTheirRectanglesAndAPausedSceneDrawsTheSame) {
    ParticleBucket* sprites = ParticleSample::GetSpriteBucket();
    ParticleBucket* strip = ParticleSample::GetStripBucket();
    ASSERT_TRUE(sprites && strip);
    ASSERT_NE(strip, sprites);
    EXPECT_EQ(strip->GetLayoutMask() & 4, 4);
    const Vector3 torch = ParticleSample::GetTorchPoint(), stripMiddle = ParticleSample::GetStripPoint();
    ASSERT_NO_FATAL_FAILURE(FramesUntilShown({torch, stripMiddle}));
    EXPECT_EQ(sprites->GetRenderedCount(), 2);
    EXPECT_EQ(strip->GetRenderedCount(), 3);
    ExpectTheSample(mPixels);

    // Paused: no simulation step, the same seeds, the same picture.
    ParticleSample::GetScene()->SetTimeScale(0.0f);
    ASSERT_NO_FATAL_FAILURE(EngineFrame());
    const std::vector<uint8_t> first = mPixels;
    ASSERT_NO_FATAL_FAILURE(EngineFrame());
    EXPECT_TRUE(first == mPixels) << "a paused scene drew another picture";
    EXPECT_EQ(sprites->GetRenderedCount(), 2) << "the geometry is still built";
    ExpectTheSample(mPixels);

    // The tool, in a process of its own, draws the sample into a PNG (its GL
    // driver unloads at exit, which the leak checker can only report).
    const std::string png = std::filesystem::temp_directory_path().string() + "/particle-sample-" +
                            std::to_string(::getpid()) + ".png";
    const std::string log = png + ".log";
    const std::string folder = std::filesystem::path(QV_ENGINE_SHADER_PACKAGE).parent_path().string();
    const std::string command = std::string("ASAN_OPTIONS=detect_leaks=0 ") + QV_RENDER_SHOT +
                                " --particles --frames 2 --size " + std::to_string(kParticleShotWidth) + "x" +
                                std::to_string(kParticleShotHeight) + " --shaders " + folder + " " + png +
                                " > " + log + " 2>&1";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;
    std::remove(log.c_str());
    int w = 0, h = 0, channels = 0;
    stbi_uc* image = stbi_load(png.c_str(), &w, &h, &channels, 4);
    std::remove(png.c_str());
    ASSERT_NE(image, nullptr);
    const std::vector<uint8_t> written(image, image + size_t(w) * size_t(h) * 4);
    stbi_image_free(image);
    ASSERT_EQ(w, kParticleShotWidth);
    ASSERT_EQ(h, kParticleShotHeight);
    ExpectTheSample(written);
}

TEST_F(ParticleSceneEndToEnd, AMaterialBucketDrawsWithItsMaterialAndItsGlowSpillsPastItsParticles) {
    const Handle<PropertySet> material = MaterialOf(GlowMaterial());
    ASSERT_FALSE(material.IsEmpty());

    // The material emitter's key: the material's blend mode, no sprite; the
    // smooth animation and the soft depth are the material's to give (its
    // programs have no such variants).
    auto manager = std::make_unique<ParticleManager>(ParticleSample::GetScene());
    ParticleBucketKey key = MaterialKey(material);
    key.mbSmoothAnimation = key.mbSoftDepth = true;
    ParticleBucket* bucket = manager->FindOrCreateBucket(key);
    ASSERT_NE(bucket, nullptr);
    const Vector3 spot(-4.0f, 2.0f, 0.0f);
    EmitOne(bucket, spot, 1.0f);
    EXPECT_FLOAT_EQ(bucket->mSizeScale[0], 1.0f);
    EXPECT_EQ(bucket->GetEffectFeatureBits(), 0u);

    const Vector3 torch = ParticleSample::GetTorchPoint();
    ASSERT_NO_FATAL_FAILURE(FramesUntilShown({torch, spot}));
    ASSERT_NE(bucket->GetMaterialInstance(), nullptr);
    // A material bucket draws with its light group's parameters of the
    // frame's light scene, the view's and its group's ambient block (the
    // scene's light manager makes that light scene).
    ASSERT_NE(LightManager::Get(ParticleSample::GetScene()), nullptr);
    {
        CountingLightServices lights(RenderObject_Mesh::GetLightServices(), 5);
        EngineFrameWith(lights);
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_GT(lights.mGroupParameters, 0);
        EXPECT_GT(lights.mViewParameters, 0);
        EXPECT_GT(lights.mAmbientBlocks, 0);
    }
    // The material keeps the key-light bits of its draws; it reads no
    // destination depth, so its draws take no depth fetch.
    EXPECT_EQ(bucket->GetDrawObjectFlags(0x400000u | 0x60u | 0x8u) & (0x400000u | 0x60u | 0x8u), 0x68u);
    for (const int32_t slot : {ParticleBucket::eProgram_Main, ParticleBucket::eProgram_Glow,
                               ParticleBucket::eProgram_LinearDepth})
        EXPECT_NE(bucket->GetEffect(slot), nullptr) << "program " << slot;
    EXPECT_EQ(ParticleSample::GetSpriteBucket()->GetEffect(ParticleBucket::eProgram_Glow), nullptr)
        << "a sprite bucket has no glow";
    // White particles tinted by the material's orange.
    const rendertest::Rgba8 lit = At(spot);
    EXPECT_GT(lit.r, 200) << rendertest::Describe(lit);
    EXPECT_GT(lit.r, lit.g + 40) << rendertest::Describe(lit);
    EXPECT_LT(lit.b, lit.g) << rendertest::Describe(lit);
    const std::vector<uint8_t> plain = mPixels;

    // The full pipeline with the glow: the bucket's second draw goes into
    // the glow pass, and the glow lights background pixels beside its
    // particle, none beside the sprites.
    const bool glowWas = RenderConfig::IsFeatureEnabled(1);
    RenderConfig::SetFeatureEnabled(1, true);
    ParticleSample::GetScene()->mSettings.mbAfterEffectsEnabled = true;
    for (int32_t i = 0; i < 4; ++i)
        ASSERT_NO_FATAL_FAILURE(EngineFrame());
    const std::vector<uint8_t> glowing = mPixels;
    RenderConfig::SetFeatureEnabled(1, glowWas);
    ParticleSample::GetScene()->mSettings.mbAfterEffectsEnabled = false;
    int32_t glowDraws = 0;
    for (const ParticleDrawRecord& record : bucket->GetDrawRecords())
        glowDraws += record.mPass == eScenePass_Glow && record.mpDraw && record.mPrimitiveCount == 2;
    EXPECT_EQ(glowDraws, 1);
    for (const ParticleDrawRecord& record : ParticleSample::GetSpriteBucket()->GetDrawRecords())
        EXPECT_NE(record.mPass, eScenePass_Glow);
    // Background pixels of the plain picture within a few pixels of each
    // spot, lit in the glowing one.
    const auto litAround = [&](const Vector3& centre) {
        int32_t count = 0;
        for (float dx = -1.2f; dx <= 1.2f; dx += 0.05f)
            for (float dy = -1.2f; dy <= 1.2f; dy += 0.05f) {
                const Vector3 p = centre + Vector3(dx, dy, 0.0f);
                if (!IsBackground(At(p, plain))) continue;
                const rendertest::Rgba8 g = At(p, glowing);
                count += int(g.r) + g.g + g.b > 24;
            }
        return count;
    };
    EXPECT_GT(litAround(spot), 20) << "background lit by the material's glow";
    EXPECT_EQ(litAround(torch), 0) << "the sprites have no glow";
    EXPECT_EQ(mLog.Count("gpu:"), 0) << ::testing::PrintToString(mLog.Lines());
    ReleaseWithTheDevice(manager);
}

// A sprite sheet of two cells side by side, a green one and a red one: a
// particle of frame 0 shows the green cell and one of frame 1 the red, each
// on its own (the programs divide by the sheet's integer columns and rows).
TEST_F(ParticleSceneEndToEnd, EachFrameOfASheetShowsItsOwnCell) {
    mpRenderer->AcquireDevice();
    K7Texture* texture = RenderUtilitySample::MakeQuadTexture();
    RenderThread::ReleaseDevice();
    ASSERT_NE(texture, nullptr);
    HandleBase h;
    ObjCacheMgr::AddCachedObject(h, ResourceAddress("two_cells.d3dtx"), texture, GetMetaClassDescription<K7Texture>());
    auto* sprite = new ParticleSprite();
    sprite->mhTexture[0] = Handle<K7Texture>(h);
    sprite->mTextureX = 2;
    sprite->mTextureY = 1;
    Handle<ParticleSprite> hSprite;
    const Symbol name("two_cells.sprite");
    HandleObjectTable::AddCacheObject(hSprite, sprite, GetMetaClassDescription<ParticleSprite>(), true, &name);

    auto manager = std::make_unique<ParticleManager>(ParticleSample::GetScene());
    ParticleBucketKey key;
    key.mQualityTier = ParticleEmitter::GetParticleQualityLevel();
    key.mhSprite = hSprite;
    key.mBlendMode = BlendMode::eAlpha;
    key.mGeometryType = EnumParticleGeometryType::eParticleGeometry_Sprite;
    ParticleBucket* bucket = manager->FindOrCreateBucket(key);
    ASSERT_NE(bucket, nullptr);
    const Vector3 green(-4.0f, 2.0f, 0.0f), red(4.0f, 2.0f, 0.0f);
    ParticleSpawnRecord r[2];
    for (int32_t i = 0; i < 2; ++i) {
        r[i].mPosition = i == 0 ? green : red;
        for (float& c : r[i].mColor)
            c = 1.0f;
        r[i].mSize[0] = r[i].mSize[1] = 1.0f;
        r[i].mfLifetime = 1000.0f;
        r[i].mAnimIndex = -(i + 1);  // the fixed frame i
    }
    bucket->EmitParticles(r, 2);
    ASSERT_NO_FATAL_FAILURE(FramesUntilShown({green, red}));
    const rendertest::Rgba8 first = At(green), second = At(red);
    EXPECT_GT(first.g, 200) << rendertest::Describe(first);
    EXPECT_LT(first.r, 60) << rendertest::Describe(first);
    EXPECT_GT(second.r, 200) << rendertest::Describe(second);
    EXPECT_LT(second.g, 60) << rendertest::Describe(second);
    EXPECT_EQ(mLog.Count("gpu:"), 0) << ::testing::PrintToString(mLog.Lines());
    ReleaseWithTheDevice(manager);
    hSprite.Clear();
}

// A bucket whose key asks for linear depth draws into the view's
// linear-depth pass only on a device with the linear-depth capability and
// while its scene or the view's camera asks for linear depth.
TEST_F(ParticleSceneEndToEnd, TheLinearDepthDrawNeedsTheDeviceAndTheSceneOrCameraAsking) {
    const Handle<PropertySet> material = MaterialOf(GlowMaterial());
    ASSERT_FALSE(material.IsEmpty());
    auto manager = std::make_unique<ParticleManager>(ParticleSample::GetScene());
    ParticleBucketKey key = MaterialKey(material);
    key.mbLinearDepth = true;
    ParticleBucket* bucket = manager->FindOrCreateBucket(key);
    ASSERT_NE(bucket, nullptr);
    const Vector3 spot(-4.0f, 2.0f, 0.0f);
    EmitOne(bucket, spot, 1.0f);
    ASSERT_NO_FATAL_FAILURE(FramesUntilShown({spot}));
    ASSERT_NE(bucket->GetEffect(ParticleBucket::eProgram_LinearDepth), nullptr);

    // The full pipeline with the linear-depth pass in its views.
    const int32_t forceDepth = RenderConfig::FindFeature(Symbol("forcedepth"));
    ASSERT_GE(forceDepth, 0);
    const bool forceDepthWas = RenderConfig::IsFeatureEnabled(forceDepth);
    RenderConfig::SetFeatureEnabled(forceDepth, true);
    Scene* scene = ParticleSample::GetScene();
    scene->mSettings.mbAfterEffectsEnabled = true;
    GFXPlatformContext* device = GFXPlatform::GetContext();
    ASSERT_NE(device, nullptr);
    const uint32_t capabilities = device->mCapabilities;
    struct Case {
        const char* what;
        bool capability, sceneAsks, cameraAsks;
        int32_t draws;
    };
    const Case cases[] = {
        {"nobody asks", true, false, false, 0},
        {"the scene asks", true, true, false, 1},
        {"the camera asks", true, false, true, 1},
        {"asked, without the capability", false, true, true, 0},
    };
    for (const Case& c : cases) {
        const uint32_t bit = 1u << ParticleBucket::kLinearDepthCapability;
        device->mCapabilities = c.capability ? capabilities | bit : capabilities & ~bit;
        scene->mbLinearDepthRequest = c.sceneAsks;
        mpCamera->mbLinearDepthRequest = c.cameraAsks;
        for (int32_t i = 0; i < 2; ++i)
            ASSERT_NO_FATAL_FAILURE(EngineFrame()) << c.what;
        int32_t draws = 0;
        for (const ParticleDrawRecord& record : bucket->GetDrawRecords())
            draws += record.mPass == eScenePass_ForceLinearDepth && record.mpDraw && record.mPrimitiveCount == 2;
        EXPECT_EQ(draws, c.draws) << c.what;
    }
    device->mCapabilities = capabilities;
    scene->mbLinearDepthRequest = mpCamera->mbLinearDepthRequest = false;
    RenderConfig::SetFeatureEnabled(forceDepth, forceDepthWas);
    scene->mSettings.mbAfterEffectsEnabled = false;
    EXPECT_EQ(mLog.Count("gpu:"), 0) << ::testing::PrintToString(mLog.Lines());
    ReleaseWithTheDevice(manager);
}

// A material of a light model other than Unlit gives the lit layout and the
// package's lit program: unlit while its group holds no light, darkened to
// its group's ambient once the group has one.
TEST_F(ParticleSceneEndToEnd, ALitMaterialBucketTakesTheAmbientOfItsGroup) {
    const Handle<PropertySet> material = MaterialOf(LitMaterial());
    ASSERT_FALSE(material.IsEmpty());
    ASSERT_NE(LightManager::Get(ParticleSample::GetScene()), nullptr);

    auto manager = std::make_unique<ParticleManager>(ParticleSample::GetScene());
    ParticleBucket* bucket = manager->FindOrCreateBucket(MaterialKey(material));
    ASSERT_NE(bucket, nullptr);
    EXPECT_EQ(bucket->GetLayoutMask() & 8, 8);
    const Vector3 spot(-4.0f, 2.0f, 0.0f);
    EmitOne(bucket, spot, 0.5f);

    const Vector3 torch = ParticleSample::GetTorchPoint();
    ASSERT_NO_FATAL_FAILURE(FramesUntilShown({torch, spot}));
    ASSERT_NE(bucket->GetEffect(ParticleBucket::eProgram_Main), nullptr);
    const rendertest::Rgba8 unlit = At(spot);
    EXPECT_GT(unlit.r, 100) << rendertest::Describe(unlit);

    CountingLightServices lights(RenderObject_Mesh::GetLightServices(), 5);
    lights.mAmbient = 0.25f;
    EngineFrameWith(lights);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_GT(lights.mAmbientBlocks, 0);
    const rendertest::Rgba8 lit = At(spot);
    // A quarter of the light in linear terms: about half the stored
    // brightness after the frame's gamma.
    EXPECT_LT(int(lit.r) * 4, int(unlit.r) * 3) << rendertest::Describe(unlit) << " " << rendertest::Describe(lit);
    EXPECT_GT(int(lit.r) * 4, int(unlit.r)) << rendertest::Describe(unlit) << " " << rendertest::Describe(lit);
    EXPECT_EQ(mLog.Count("gpu:"), 0) << ::testing::PrintToString(mLog.Lines());
    ReleaseWithTheDevice(manager);
}

// A lit bucket without material (the sprite kind, its key lit in group 5)
// gets the lit layout and draws with the engine's lit particle program: its
// particle shows in full while its group holds no light, and then takes the
// group's light, darkened by a dim one and coloured by a coloured one,
// while the unlit sprites beside it keep their white.
TEST_F(ParticleSceneEndToEnd, ALitSpriteBucketFollowsTheLightOfItsGroup) {
    ASSERT_NE(LightManager::Get(ParticleSample::GetScene()), nullptr);
    auto manager = std::make_unique<ParticleManager>(ParticleSample::GetScene());
    ParticleBucketKey key = ParticleSample::GetSpriteBucket()->mKey;
    ASSERT_TRUE(key.mhMaterialProps.IsEmpty());
    key.mbLit = true;
    key.mLightEnvGroup = 5;
    ParticleBucket* bucket = manager->FindOrCreateBucket(key);
    ASSERT_NE(bucket, nullptr);
    ASSERT_NE(bucket, ParticleSample::GetSpriteBucket());
    EXPECT_EQ(bucket->GetLayoutMask() & 8, 8);
    EXPECT_EQ(bucket->GetDrawObjectFlags(0) & 0x8u, 0x8u) << "asks for the lit programs";
    EXPECT_EQ(ParticleSample::GetSpriteBucket()->GetDrawObjectFlags(0x8u) & 0x8u, 0u);
    const Vector3 spot(-4.0f, 2.0f, 0.0f);
    EmitOne(bucket, spot, 0.5f);

    const Vector3 torch = ParticleSample::GetTorchPoint();
    ASSERT_NO_FATAL_FAILURE(FramesUntilShown({torch, spot}));
    const rendertest::Rgba8 unlit = At(spot), sprites = At(torch);
    EXPECT_GT(unlit.r, 100) << rendertest::Describe(unlit);
    EXPECT_NEAR(int(unlit.g), int(unlit.r), 2) << rendertest::Describe(unlit);

    struct Case {
        const char* mWhat;
        float mAmbient;
        Vector3 mTint;
    };
    for (const Case& c : {Case{"dim", 0.25f, Vector3(1.0f, 1.0f, 1.0f)}, {"red", 1.0f, Vector3(1.0f, 0.0f, 0.0f)}}) {
        SCOPED_TRACE(c.mWhat);
        CountingLightServices lights(RenderObject_Mesh::GetLightServices(), 5);
        lights.mAmbient = c.mAmbient;
        lights.mTint = c.mTint;
        EngineFrameWith(lights);
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_GT(lights.mGroupParameters, 0);
        EXPECT_GT(lights.mAmbientBlocks, 0);
        const rendertest::Rgba8 lit = At(spot);
        if (c.mTint.y > 0.0f) {
            // A quarter of the light: about half the stored brightness.
            EXPECT_LT(int(lit.r) * 4, int(unlit.r) * 3) << rendertest::Describe(lit);
            EXPECT_GT(int(lit.r) * 4, int(unlit.r)) << rendertest::Describe(lit);
            EXPECT_NEAR(int(lit.g), int(lit.r), 8) << rendertest::Describe(lit);
        } else {
            EXPECT_NEAR(int(lit.r), int(unlit.r), 4) << rendertest::Describe(lit);
            EXPECT_LT(lit.g, 24) << rendertest::Describe(lit);
            EXPECT_LT(lit.b, 24) << rendertest::Describe(lit);
        }
        EXPECT_TRUE(rendertest::Near(At(torch), sprites.r, sprites.g, sprites.b, sprites.a))
            << "the unlit sprites: " << rendertest::Describe(At(torch));
    }
    EXPECT_EQ(mLog.Count("gpu:"), 0) << ::testing::PrintToString(mLog.Lines());
    ReleaseWithTheDevice(manager);
}

// A bucket whose particles lie outside the camera after the frame's
// simulation step draws nothing in that view: its draws get no primitives
// and its job writes no particle; while its bounds are empty (nothing
// simulated yet) it draws.
TEST_F(ParticleSceneEndToEnd, ABucketOutOfTheCameraRecordsNoDraws) {
    auto manager = std::make_unique<ParticleManager>(ParticleSample::GetScene());
    ParticleBucketKey key = ParticleSample::GetSpriteBucket()->mKey;
    key.mRenderLayerBias = 7;  // a bucket of its own
    ParticleBucket* bucket = manager->FindOrCreateBucket(key);
    ASSERT_NE(bucket, nullptr);
    ASSERT_NE(bucket, ParticleSample::GetSpriteBucket());
    EmitOne(bucket, Vector3(5000.0f, 0.0f, 0.0f), 0.5f);
    const auto drawn = [&] {
        int32_t draws = 0;
        for (const ParticleDrawRecord& record : bucket->GetDrawRecords())
            draws += record.mpDraw != nullptr && record.mPrimitiveCount > 0;
        return draws;
    };
    ASSERT_NO_FATAL_FAILURE(EngineFrame());
    EXPECT_GT(drawn(), 0) << "nothing simulated yet: not culled";
    // The bounds a simulation step leaves around the particle (the sample's
    // frames may step by 0, which simulates nothing and keeps them).
    bucket->mBounds.mMin = Vector3(4999.0f, -1.0f, -1.0f);
    bucket->mBounds.mMax = Vector3(5001.0f, 1.0f, 1.0f);
    ASSERT_NO_FATAL_FAILURE(EngineFrame());
    EXPECT_EQ(drawn(), 0);
    EXPECT_EQ(bucket->GetRenderedCount(), 0);
    ReleaseWithTheDevice(manager);
}
