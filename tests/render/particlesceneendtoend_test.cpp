// Particles on screen end to end, on the headless GL device: a scene with a
// camera and two particle buckets of its particle manager, a sprite bucket
// (the demo torch's kind: a sprite without a texture, alpha blended) and a
// strip bucket of a private owner, rendered each engine frame through the
// renderer's RenderSceneFrame at Mid on the simple path. Their views'
// vertices go into dynamic buffers, their draws into the main pass with the
// engine's Particle programs; the back buffer read back differs from the
// background inside each bucket's screen rectangle and not far outside it,
// and two frames of the paused scene (time scale 0: no simulation step, the
// geometry still built) with unchanged seeds give the same picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "core/jobtest.h"
#include "gameengine/app/engineservices.h"
#include "gameengine/core/handleobjecttable.h"
#include "gameengine/render/particles/particlebucket.h"
#include "gameengine/render/particles/particlegeometry.h"
#include "gameengine/render/particles/particlemanager.h"
#include "gameengine/render/particles/particlesprite.h"
#include "gameengine/render/renderengine.h"
#include "gameengine/render/renderobjects/renderobjectinterface.h"
#include "gameengine/render/renderthread.h"
#include "gameengine/resource/resourcelocation.h"
#include "gameengine/scene/camera.h"
#include "gameengine/scene/scene.h"
#include "rendertest.h"
#include "support/unloadeverything.h"

namespace particlesceneendtoend_test {

constexpr int32_t kWidth = 160, kHeight = 90;  // the default aspect: no letterbox bars

Handle<ParticleSprite> FiledSprite(const char* name, ParticleSprite* sprite) {
    Handle<ParticleSprite> handle;
    const Symbol symbol(name);
    HandleObjectTable::AddCacheObject(handle, sprite, GetMetaClassDescription<ParticleSprite>(), true, &symbol);
    return handle;
}

class ParticleSceneEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(mScheduler.ok);
        mpRenderer = rendertest::OpenSceneRenderer(QV_ENGINE_SHADER_PACKAGE, &mpShaders);
        ASSERT_NE(mpRenderer, nullptr) << ::testing::PrintToString(mLog.Lines());
        mpScene = std::make_unique<Scene>();
        mpScene->mbActive = true;
        rendertest::AddSceneWithCamera(mpScene.get(), &mCamera, "demo");
        mCamera.SetHFOV(60.0f);
        mCamera.SetPositionAndTarget(Vector3(0.0f, 0.0f, -10.0f), Vector3(0.0f, 0.0f, 0.0f));
        mpManager = std::make_unique<ParticleManager>(mpScene.get());
        // The engine's builders, as the particle manager's installation leaves them.
        InstallParticleGeometryBuilders();
        // The torch's sprite: one frame, no texture, the alpha blend.
        auto* sprite = new ParticleSprite();
        sprite->mName = "torch";
        ParticleSprite::Animation flame;
        flame.mName = Symbol("flame");
        flame.mFrameCount = 1;
        sprite->mAnimations.PushBack(flame);
        mhSprite = FiledSprite("torch_scene.sprite", sprite);
    }
    void TearDown() override {
        if (mpRenderer) mpRenderer->AcquireDevice();
        mpManager.reset();
        ParticleGeometryBuilders::Set(nullptr);
        mhSprite = Handle<ParticleSprite>();
        testsupport::UnloadEverything();  // the sprite filed here
        rendertest::RemoveSceneWithCamera(mpScene.get());
        mpScene = nullptr;
        if (mpRenderer) RenderThread::ReleaseDevice();
        rendertest::CloseSceneRenderer(mpRenderer, &mpShaders);
    }

    ParticleBucketKey Key(int32_t geometry) const {
        ParticleBucketKey key;
        key.mQualityTier = ParticleEmitter::GetParticleQualityLevel();
        key.mGeometryType = geometry;
        key.mhSprite = mhSprite;
        return key;
    }
    static ParticleSpawnRecord Particle(const Vector3& at, const float (&color)[4], float age) {
        ParticleSpawnRecord r;
        r.mPosition = at;
        for (int32_t c = 0; c < 4; ++c)
            r.mColor[c] = color[c];
        r.mSize[0] = r.mSize[1] = 0.5f;
        r.mfLifetime = 1000.0f;
        r.mfAge = age;
        return r;
    }

    // One engine frame, rendered, presented and read back.
    void EngineFrame() {
        ASSERT_TRUE(mpRenderer->RenderSceneFrame());
        int32_t width = 0, height = 0;
        ASSERT_TRUE(RenderEngine::ReadBackBuffer(&mPixels, &width, &height));
        ASSERT_EQ(width, kWidth);
        ASSERT_EQ(height, kHeight);
    }
    // The back buffer's pixel where the camera sees the world point.
    rendertest::Rgba8 At(const Vector3& world) {
        const Matrix4 vp = mCamera.GetViewMatrix() * mCamera.GetProjectionMatrix();
        float c[4];
        for (int j = 0; j < 4; ++j)
            c[j] = world.x * vp.m[0][j] + world.y * vp.m[1][j] + world.z * vp.m[2][j] + vp.m[3][j];
        const int x = std::clamp(int((c[0] / c[3] * 0.5f + 0.5f) * kWidth), 0, kWidth - 1);
        const int y = std::clamp(int((0.5f - c[1] / c[3] * 0.5f) * kHeight), 0, kHeight - 1);
        const uint8_t* p = &mPixels[(size_t(y) * kWidth + size_t(x)) * 4];
        return rendertest::Rgba8{p[0], p[1], p[2], p[3]};
    }
    static bool IsBackground(const rendertest::Rgba8& p) { return rendertest::Near(p, 0, 0, 0, p.a); }
    // Frames until every point shows something (the programs made; at most 10 s).
    void FramesUntilShown(const std::vector<Vector3>& points) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        const auto shown = [&] {
            return std::none_of(points.begin(), points.end(), [&](const Vector3& p) { return IsBackground(At(p)); });
        };
        do {
            ASSERT_NO_FATAL_FAILURE(EngineFrame());
            if (shown()) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        } while (std::chrono::steady_clock::now() < deadline);
    }

    rendertest::DisplayPrefs mPrefs{true, float(kWidth), float(kHeight)};
    jobtest::ScopedScheduler mScheduler{2, 2};
    rendertest::RenderLogCapture mLog;
    Ptr<ResourceConcreteLocation> mpShaders;
    EngineRenderer* mpRenderer = nullptr;
    std::unique_ptr<Scene> mpScene;  // counted pointers to scenes count nothing
    Camera mCamera;
    std::unique_ptr<ParticleManager> mpManager;
    Handle<ParticleSprite> mhSprite;
    std::vector<uint8_t> mPixels;
};

}  // namespace particlesceneendtoend_test

using namespace particlesceneendtoend_test;

TEST_F(ParticleSceneEndToEnd, SpritesAndAStripShowInsideTheirRectanglesAndAPausedSceneDrawsTheSame) {
    const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    const float red[4] = {1.0f, 0.0f, 0.0f, 1.0f};
    // The torch's particles, left of the middle as the camera looks (+x is on its left).
    ParticleBucket* sprites = mpManager->FindOrCreateBucket(Key(EnumParticleGeometryType::eParticleGeometry_Sprite));
    ASSERT_NE(sprites, nullptr);
    const Vector3 torch(2.0f, 0.0f, 0.0f);
    const ParticleSpawnRecord flames[2] = {Particle(torch, white, 0.0f),
                                           Particle(torch + Vector3(0.0f, 0.4f, 0.0f), white, 0.0f)};
    sprites->EmitParticles(flames, 2);

    // A strip of a private owner across the right half, newest point first.
    ParticleBucketKey stripKey = Key(EnumParticleGeometryType::eParticleGeometry_Strip);
    Ptr<ParticleEmitterState> owner(new ParticleEmitterState());
    owner->mbStripFromEmitter = false;
    stripKey.mpPrivateOwner = owner;
    stripKey.mbPrivate = true;
    ParticleBucket* strip = mpManager->FindOrCreateBucket(stripKey);
    ASSERT_NE(strip, nullptr);
    ASSERT_NE(strip, sprites);
    EXPECT_EQ(strip->GetLayoutMask() & 4, 4);
    const ParticleSpawnRecord points[3] = {Particle(Vector3(-1.0f, -1.0f, 0.0f), red, 0.1f),
                                           Particle(Vector3(-2.5f, -1.0f, 0.0f), red, 0.2f),
                                           Particle(Vector3(-4.0f, -1.0f, 0.0f), red, 0.3f)};
    strip->EmitParticles(points, 3);

    const Vector3 stripMiddle(-2.5f, -1.0f, 0.0f);
    ASSERT_NO_FATAL_FAILURE(FramesUntilShown({torch, stripMiddle}));
    EXPECT_FALSE(IsBackground(At(torch))) << "the sprites drew nothing";
    EXPECT_FALSE(IsBackground(At(stripMiddle))) << "the strip drew nothing";
    EXPECT_GT(sprites->GetRenderedCount(), 0);
    EXPECT_EQ(strip->GetRenderedCount(), 3);
    // The sprites are white (their colour, no texture), the strip red.
    const rendertest::Rgba8 flame = At(torch), ribbon = At(stripMiddle);
    EXPECT_GT(flame.g, 128) << rendertest::Describe(flame);
    EXPECT_GT(ribbon.r, 128) << rendertest::Describe(ribbon);
    EXPECT_LT(ribbon.g, 64) << rendertest::Describe(ribbon);
    // Outside both rectangles the background shows.
    for (const Vector3& p : {Vector3(0.0f, 3.0f, 0.0f), Vector3(6.0f, -3.0f, 0.0f), Vector3(-6.0f, 2.5f, 0.0f)})
        EXPECT_TRUE(IsBackground(At(p))) << p.x << " " << p.y << ": " << rendertest::Describe(At(p));

    // Paused: no simulation step, the same seeds, the same picture.
    mpScene->SetTimeScale(0.0f);
    ASSERT_NO_FATAL_FAILURE(EngineFrame());
    const std::vector<uint8_t> first = mPixels;
    ASSERT_NO_FATAL_FAILURE(EngineFrame());
    EXPECT_TRUE(first == mPixels) << "a paused scene drew another picture";
    EXPECT_FALSE(IsBackground(At(torch)));
    EXPECT_FALSE(IsBackground(At(stripMiddle)));
}
