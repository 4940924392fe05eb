// The post stages on the headless GL device through the engine's renderer
// and shader package: the glow spills a glowing square's light past its
// edge; FXAA and SMAA soften the edges of a turned square and leave flat
// areas alone, FXAA turning a shallow staircase into a ramp, SMAA by its area and search tables, keeping a straight edge
// sharp and passing the picture unchanged without them; a still scene through the temporal resolve with jitter
// converges to the picture without it; the depth reduction reads back the
// range of a known depth two frames later.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/jobtest.h"
#include "gameengine/app/services/engineservices.h"
#include "gameengine/app/tunables/tunables.h"
#include "gameengine/render/post/antialiasing.h"
#include "gameengine/render/post/depthoffield.h"
#include "gameengine/render/post/depthreduction.h"
#include "gameengine/render/gfx/effects/k7effectfeatures.h"
#include "gameengine/render/gfx/k7gfxbuffer.h"
#include "gameengine/render/lighting/shadows/keylightshadows.h"
#include "gameengine/render/gfx/renderconfig.h"
#include "gameengine/render/engine/renderengine.h"
#include "gameengine/render/draw/renderutility.h"
#include "gameengine/render/gfx/renderview.h"
#include "gameengine/render/pipeline/scenepasses.h"
#include "gameengine/render/pipeline/scenepipeline.h"
#include "gameengine/render/gfx/rendertargets.h"
#include "gameengine/render/gfx/renderview.h"
#include "gameengine/core/handles/handleobjectinfo.h"
#include "gameengine/core/jobs/jobcallbacks.h"
#include "gameengine/resource/tree/objcachemgr.h"
#include "gameengine/resource/tree/resourcelocation.h"
#include "gameengine/scene/world/cameras/camera.h"
#include "gameengine/scene/world/scenes/scene.h"
#include "lookupimages.h"
#include "render/rendertest.h"
#include "render/framestepstest.h"
#include "render/texturetest.h"
#include "support/edgeroughness.h"
#include "stream/resourcetest.h"

namespace posteffectstagesgl_test {

constexpr int32_t kWidth = 64, kHeight = 36;

// A dark background and a square of its colour (16 x 16 at the centre,
// turned by mTurn radians), drawn into Main_Opaque; with mbGlows the square
// also goes into the Glow pass at full intensity. With mDots the square's
// colour fills those single pixels (x, y from the top left) instead.
class SquareScene : public RenderObjectInterface {
public:
    explicit SquareScene(Scene* scene) : RenderObjectInterface(Ptr<Scene>(scene), eRenderCategory_Mesh, 0) {}
    void Render(RenderObjectViewList* views, SceneRenderContext*) override {
        for (int32_t i = 0; i < views->mCount; ++i) {
            RenderView* view = views->GetView(i);
            if (!view) continue;
            if (RenderPass* pass = view->GetPass(eScenePass_Main_Opaque)) {
                RenderUtilityDrawParams p;
                p.mColor = mBackground;
                p.mSortKey = 0;
                p.SetBlendMode(0);
                RenderUtility::DrawTexturedQuad(pass, p, false, false);
                p.mColor = mColor;
                p.mSortKey = 1;
                Square(pass, p);
            }
            RenderPass* glow = view->GetPass(eScenePass_Glow);
            if (glow && mbGlows) {
                RenderUtilityDrawParams p;
                p.mColor = Color{1.0f, 1.0f, 1.0f, 1.0f};
                p.SetBlendMode(0);
                Square(glow, p);
            }
        }
    }
    void Square(RenderPass* pass, RenderUtilityDrawParams& p) const {
        p.mViewportWidth = kWidth;
        p.mViewportHeight = kHeight;
        for (const auto& [x, y] : mDots)
            RenderUtility::DrawBillboard(pass, p, Vector2(float(x) / kWidth, float(y) / kHeight), Vector2(1.0f, 1.0f),
                                         0.0f);
        if (!mDots.empty()) return;
        RenderUtility::DrawBillboard(pass, p, Vector2(mAt.x / kWidth, mAt.y / kHeight), mSize, mTurn);
    }
    Color mBackground{0.02f, 0.02f, 0.02f, 1.0f};
    Color mColor{1.0f, 1.0f, 1.0f, 1.0f};
    float mTurn = 0.0f;
    Vector2 mAt{24.0f, 10.0f}, mSize{16.0f, 16.0f};
    bool mbGlows = false;
    std::vector<std::pair<int32_t, int32_t>> mDots;
};

class PostStagesOnDevice : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(mScheduler.ok);
        // Streamed textures (the SMAA's tables) read through the async heap
        // and are placed through the job callbacks.
        Memory::InitializeAllocators();
        ASSERT_TRUE(mStreaming.Start());
        mpRenderer = rendertest::OpenSceneRenderer(QV_ENGINE_SHADER_PACKAGE, &mpShaders);
        ASSERT_NE(mpRenderer, nullptr) << ::testing::PrintToString(mLog.Lines());
        mpRenderer->AcquireDevice();
        WriteSmaaTables();
        RenderThread::ReleaseDevice();
        mpScene = std::make_unique<Scene>();
        rendertest::AddSceneWithCamera(mpScene.get(), &mCamera, "poststages");
        mpSquare = std::make_unique<SquareScene>(mpScene.get());
        mpScene->mSettings.mbAfterEffectsEnabled = true;
        RenderConfig::SetQualityLevel(0);
    }
    void TearDown() override {
        Tunables::gTAAJitterType.RestoreDefault();
        RenderConfig::SetFeatureEnabled(1, mbGlowWas);
        mpSquare.reset();
        rendertest::RemoveSceneWithCamera(mpScene.get());
        mpScene = nullptr;
        // The tables' objects leave the cache with the device held, as the
        // static textures do when the renderer closes.
        if (mpTables && mpRenderer) {
            mpRenderer->AcquireDevice();
            // Past the last frame that drew with them.
            gRenderStamp.fetch_add(1, std::memory_order_relaxed);
            for (const char* file : kTableFiles) {
                HandleBase h;
                ObjCacheMgr::FindCachedObject(h, ResourceAddress(String(file)));
                if (HandleObjectInfo* info = h.GetObjectInfo()) info->Unload();
            }
            RenderThread::ReleaseDevice();
        }
        mpTables = nullptr;
        rendertest::CloseSceneRenderer(mpRenderer, &mpShaders);
        mStreaming.Stop();
    }
    // The SMAA's area and search tables, the textures the demo ships
    // ("smaa_area_lookup.d3dtx", "smaa_search_lookup.d3dtx"), written into
    // the table folder (with the device held: a texture is stored from its
    // device copy), for ShipSmaaTables to mount.
    void WriteSmaaTables() {
        using namespace lookupimages;
        const struct {
            const char* mFile;
            std::vector<uint8_t> mTexels;
            int32_t mWidth, mHeight;
        } tables[] = {{"smaa_area_lookup.d3dtx", SmaaAreaLookup(), kAreaSide, kAreaSide},
                      {"smaa_search_lookup.d3dtx", SmaaSearchLookup(), kSearchWidth, kSearchHeight}};
        for (const auto& table : tables) {
            K7Texture texture;
            K7Texture::CreateParams params;
            params.mFormat = eSurface_RGBA8;
            params.mGamma = eSurfaceGamma_Linear;
            params.mWidth = uint16_t(table.mWidth);
            params.mHeight = uint16_t(table.mHeight);
            params.mMipCount = 1;
            ASSERT_TRUE(texture.Create(params));
            texture.mType = eTxLookup;
            K7TextureBase::LockParams lock;
            lock.mbWrite = true;
            K7TextureBase::LockContext c;
            auto* data = static_cast<uint8_t*>(texture.LockSurface(&c, lock));
            ASSERT_NE(data, nullptr);
            const size_t rowBytes = size_t(table.mWidth) * 4;
            for (int32_t y = 0; y < table.mHeight; ++y)
                std::memcpy(data + size_t(y) * c.mRowPitch, table.mTexels.data() + size_t(y) * rowBytes, rowBytes);
            texture.UnlockSurface(&c);
            const texturetest::Written written = texturetest::Write(texture);
            ASSERT_EQ(written.mResult, eMetaOp_Succeed);
            const texturetest::Bytes bytes = written.File();
            mTableFolder.Write(table.mFile, std::string(bytes.begin(), bytes.end()));
        }
    }
    void ShipSmaaTables() {
        mpTables = ResourceConcreteLocation_Directory::CreateForPath(Symbol("<SmaaTables>/"), mTableFolder.Folder(),
                                                                     false);
        ASSERT_TRUE(mpTables);
        ResourceGetRootLocation()->AddChild(Symbol("smaatables"), 0, mpTables.get());
    }
    static constexpr const char* kTableFiles[2] = {"smaa_area_lookup.d3dtx", "smaa_search_lookup.d3dtx"};
    // Whether both tables are loaded and streamed whole onto the device.
    static bool TablesStreamed() {
        for (const char* file : kTableFiles) {
            HandleBase h;
            ObjCacheMgr::FindCachedObject(h, ResourceAddress(String(file)));
            HandleObjectInfo* info = h.GetObjectInfo();
            auto* texture = info ? static_cast<K7Texture*>(info->GetLoadedObject()) : nullptr;
            if (!texture || !texture->IsFullyStreamed()) return false;
        }
        return true;
    }
    // Frames under SMAA until its tables are on the device, then the picture.
    std::vector<uint8_t> SmaaFrame() {
        for (int32_t i = 0; i < 60 && !TablesStreamed(); ++i)
            Frame(1);
        EXPECT_TRUE(TablesStreamed()) << "the tables stream in";
        return Frame();
    }
    // `frames` frames, each with the main thread's job callbacks (streamed
    // textures are placed through them), then the back buffer.
    std::vector<uint8_t> Frame(int32_t frames = 2) {
        std::vector<uint8_t> pixels;
        int32_t width = 0, height = 0;
        for (int i = 0; i < frames; ++i) {
            EXPECT_TRUE(mpRenderer->RenderSceneFrame());
            JobCallbackQueues::Dispatch(0);
        }
        EXPECT_TRUE(RenderEngine::ReadBackBuffer(&pixels, &width, &height));
        EXPECT_EQ(width, kWidth);
        EXPECT_EQ(height, kHeight);
        return pixels;
    }
    // The antialias type, set at Mid first so that the set-up at High takes it.
    static void Antialias(int32_t type) {
        RenderConfig::SetQualityLevel(1);
        Tunables::gAntialiasType.mValue = EnumRenderAntialiasType(type);
        RenderConfig::SetQualityLevel(0);
    }
    static int32_t Luma(const std::vector<uint8_t>& rgba, int32_t x, int32_t y) {
        const uint8_t* p = &rgba[size_t(y * kWidth + x) * 4];
        return (int32_t(p[0]) + p[1] + p[2]) / 3;
    }
    // Pixels strictly between the background's and the square's (by more than 12 either way).
    static int32_t Intermediate(const std::vector<uint8_t>& rgba) {
        int32_t n = 0;
        for (int32_t y = 0; y < kHeight; ++y)
            for (int32_t x = 0; x < kWidth; ++x) {
                const int32_t l = Luma(rgba, x, y);
                if (l > 60 && l < 243) ++n;
            }
        return n;
    }

    rendertest::StreamingQueues mStreaming;
    restest::TempFolder mTableFolder;
    Ptr<ResourceConcreteLocation> mpTables;
    rendertest::DisplayPrefs mPrefs{true, float(kWidth), float(kHeight)};
    jobtest::ScopedScheduler mScheduler{2, 2};
    rendertest::RenderLogCapture mLog;
    Ptr<ResourceConcreteLocation> mpShaders;
    EngineRenderer* mpRenderer = nullptr;
    std::unique_ptr<Scene> mpScene;
    Camera mCamera;
    std::unique_ptr<SquareScene> mpSquare;
    bool mbGlowWas = RenderConfig::IsFeatureEnabled(1);
};

// Without glow the pixels next to the square keep the background; with the
// square in the Glow pass they are lit, the more the nearer; far corners stay.
TEST_F(PostStagesOnDevice, AGlowingSquareSpillsPastItsEdge) {
    Antialias(0);
    RenderConfig::SetFeatureEnabled(1, true);
    const std::vector<uint8_t> plain = Frame();
    mpSquare->mbGlows = true;
    const std::vector<uint8_t> glowing = Frame();
    ASSERT_EQ(plain.size(), glowing.size());
    // The square covers columns 24..39, rows 10..25.
    EXPECT_GT(Luma(plain, 32, 18), 240);
    for (const auto& [x, y] : {std::pair{21, 18}, {42, 18}, {32, 7}, {32, 28}}) {
        EXPECT_LT(Luma(plain, x, y), 40) << x << ", " << y << " without glow";
        EXPECT_GT(Luma(glowing, x, y), Luma(plain, x, y) + 20) << x << ", " << y << " glows";
    }
    EXPECT_GT(Luma(glowing, 22, 18), Luma(glowing, 16, 18)) << "nearer is brighter";
    EXPECT_LT(Luma(glowing, 0, 0) - Luma(plain, 0, 0), Luma(glowing, 22, 18) - Luma(plain, 22, 18))
        << "the far corner less than beside the square";
    EXPECT_EQ(mLog.Count("gpu:"), 0) << ::testing::PrintToString(mLog.Lines());
}

// A square turned by 30 degrees has stair-stepped edges; FXAA and SMAA
// (its final pass at High, with its tables) give them intermediate values
// on both sides and leave flat areas as they are.
TEST_F(PostStagesOnDevice, FXAAAndSMAASoftenAHardDiagonalEdge) {
    ShipSmaaTables();
    mpSquare->mTurn = 0.5235988f;
    Antialias(0);
    const std::vector<uint8_t> hard = Frame();
    const int32_t stairs = Intermediate(hard);
    for (int32_t type : {1, 2}) {
        Antialias(type);
        const std::vector<uint8_t> soft = type == 2 ? SmaaFrame() : Frame();
        EXPECT_GT(Intermediate(soft), stairs + 8) << "antialias type " << type << " softens the edges";
        for (const auto& [x, y] : {std::pair{2, 2}, {61, 33}, {32, 18}})
            EXPECT_LE(std::abs(Luma(soft, x, y) - Luma(hard, x, y)), 2) << type << ": flat at " << x << ", " << y;
    }
    EXPECT_EQ(mLog.Count("post antialiasing:"), 0) << "both filters have their programs";
    EXPECT_EQ(mLog.Count("gpu:"), 0) << ::testing::PrintToString(mLog.Lines());
}

// A square turned a little has long shallow stairs along its top edge,
// steps of about five pixels: FXAA follows each step to its ends and turns
// the staircase into a ramp, so the edge's crossings lie near a straight
// line (softening only the pixels at each step's corner leaves the steps).
TEST_F(PostStagesOnDevice, FXAATurnsAShallowStaircaseIntoARamp) {
    mpSquare->mTurn = 0.2f;
    mpSquare->mAt = Vector2(19.0f, 5.0f);
    mpSquare->mSize = Vector2(26.0f, 26.0f);
    // The top edge, the background above and the square below.
    const auto roughness = [](const std::vector<uint8_t>& rgba) {
        const auto luma = [&](int32_t x, int32_t y) { return double(Luma(rgba, x, y)); };
        const testsupport::EdgeRoughness edge = testsupport::MeasureEdge(luma, 24, 40, 0, kHeight, 130.0);
        EXPECT_EQ(edge.mColumns, 16) << "every column crosses the edge";
        return edge.mMeanOffLine;
    };
    Antialias(0);
    const double stairs = roughness(Frame());
    Antialias(1);
    const double ramp = roughness(Frame());
    EXPECT_GT(stairs, 0.2) << "the drawn edge is stair-stepped";
    EXPECT_LT(ramp, 0.5 * stairs) << "FXAA's edge: " << ramp << " against " << stairs << " drawn";
    EXPECT_EQ(mLog.Count("gpu:"), 0) << ::testing::PrintToString(mLog.Lines());
}

// The most two pictures differ by in any channel of any pixel.
int32_t MostDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    int32_t most = 0;
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        most = std::max(most, std::abs(int32_t(a[i]) - int32_t(b[i])));
    return most;
}

// SMAA blends only what its tables give. Without the game's tables (none
// shipped) the turned square's staircase passes unchanged.
TEST_F(PostStagesOnDevice, SMAAWithoutItsTablesLeavesThePicture) {
    mpSquare->mTurn = 0.5235988f;
    Antialias(0);
    const std::vector<uint8_t> stairs = Frame();
    Antialias(2);
    EXPECT_LE(MostDifference(Frame(6), stairs), 1);
    EXPECT_EQ(mLog.Count("gpu:"), 0) << ::testing::PrintToString(mLog.Lines());
}

// With the tables, a band across the whole picture has straight edges that
// end at the borders with no crossing edge: it stays exactly as drawn. A
// box's edges end in corners, whose crossing edges go on: their area is cut
// to a quarter, so the corner pixels keep most of their colour (the half of
// a pixel a staircase step gives would take them to about 190).
TEST_F(PostStagesOnDevice, SMAAKeepsStraightEdgesSharpAndCornersMostlySo) {
    ShipSmaaTables();
    mpSquare->mAt = Vector2(-8.0f, 10.0f);
    mpSquare->mSize = Vector2(80.0f, 16.0f);
    Antialias(0);
    const std::vector<uint8_t> band = Frame();
    EXPECT_GT(Luma(band, 32, 18), 240);
    EXPECT_LT(Luma(band, 32, 4), 40);
    Antialias(2);
    EXPECT_LE(MostDifference(SmaaFrame(), band), 1) << "a straight edge from border to border stays sharp";

    // Columns 8..55, rows 10..25.
    mpSquare->mAt = Vector2(8.0f, 10.0f);
    mpSquare->mSize = Vector2(48.0f, 16.0f);
    Antialias(0);
    const std::vector<uint8_t> box = Frame();
    Antialias(2);
    const std::vector<uint8_t> smoothed = SmaaFrame();
    for (const auto& [x, y] : {std::pair{8, 10}, {55, 10}, {8, 25}, {55, 25}}) {
        EXPECT_GT(Luma(box, x, y), 240) << x << ", " << y;
        EXPECT_GT(Luma(smoothed, x, y), 220) << "corner " << x << ", " << y << " keeps most of its colour";
    }
    EXPECT_EQ(mLog.Count("gpu:"), 0) << ::testing::PrintToString(mLog.Lines());
}

// TAA with the four-sample jitter on a still scene: after enough frames the
// picture is the one without antialiasing away from the square's edges, and
// at the edges within the jitter's reach of it.
TEST_F(PostStagesOnDevice, AStillSceneThroughTheTemporalResolveConverges) {
    Antialias(0);
    const std::vector<uint8_t> sharp = Frame();
    Tunables::gTAAJitterType.mValue = EnumRenderTAAJitterType(eRenderTAAJitter_Hammersley4x);
    Antialias(9);
    const std::vector<uint8_t> resolved = Frame(40);
    ASSERT_EQ(resolved.size(), sharp.size());
    int32_t most = 0, mostAtEdges = 0;
    for (int32_t y = 0; y < kHeight; ++y)
        for (int32_t x = 0; x < kWidth; ++x) {
            const bool edge = (x >= 23 && x <= 24) || (x >= 39 && x <= 40) || (y >= 9 && y <= 10) || (y >= 25 && y <= 26);
            const int32_t d = std::abs(Luma(resolved, x, y) - Luma(sharp, x, y));
            (edge ? mostAtEdges : most) = std::max(edge ? mostAtEdges : most, d);
        }
    EXPECT_LE(most, 2) << "away from the edges";
    EXPECT_LE(mostAtEdges, 160) << "at the edges a mix of both sides";
    EXPECT_EQ(mLog.Count("gpu:"), 0) << ::testing::PrintToString(mLog.Lines());
}

// The scene's TAA weight is what the resolve blends by: at the default 0.1
// the first frame after the square turns keeps some of the last picture
// along the new edges (where the old square's colour lies within the new
// neighbourhood), at 1 it is the new picture alone.
TEST_F(PostStagesOnDevice, TheTemporalResolveBlendsByTheScenesWeight) {
    constexpr float kTurn = 0.7853982f;
    Antialias(0);
    mpSquare->mTurn = kTurn;
    const std::vector<uint8_t> turned = Frame();
    Antialias(9);
    const auto ghosts = [&](float weight) {
        mpScene->mSettings.mFXTAAWeight = weight;
        mpSquare->mTurn = 0.0f;
        Frame(20);
        mpSquare->mTurn = kTurn;
        const std::vector<uint8_t> after = Frame(1);
        int32_t count = 0;
        for (int32_t y = 0; y < kHeight; ++y)
            for (int32_t x = 0; x < kWidth; ++x)
                if (std::abs(Luma(after, x, y) - Luma(turned, x, y)) > 2) ++count;
        return count;
    };
    EXPECT_GT(ghosts(0.1f), 0) << "the last picture shows through";
    EXPECT_EQ(ghosts(1.0f), 0) << "the new picture alone";
    EXPECT_EQ(mLog.Count("gpu:"), 0) << ::testing::PrintToString(mLog.Lines());
}

// The history is clamped into each pixel's own 3 x 3 neighbourhood, at
// every place in its 2 x 2 quad and at the picture's edges: after white
// frames, a black frame with single white pixels keeps the white history
// within one pixel of each (their neighbourhoods hold white) and nowhere
// else.
TEST_F(PostStagesOnDevice, TheTemporalResolveClampsTheHistoryToEachPixelsNeighbourhood) {
    Tunables::gTAAJitterType.mValue = EnumRenderTAAJitterType(eRenderTAAJitter_None);
    Antialias(9);
    mpSquare->mBackground = Color{1.0f, 1.0f, 1.0f, 1.0f};
    Frame(20);
    mpSquare->mBackground = Color{0.0f, 0.0f, 0.0f, 1.0f};
    // Both parities on both axes, and the corners.
    mpSquare->mDots = {{10, 10}, {21, 10}, {32, 21}, {45, 25}, {0, 0}, {63, 35}, {0, 35}, {63, 0}};
    const std::vector<uint8_t> after = Frame(1);
    ASSERT_EQ(after.size(), size_t(kWidth * kHeight * 4));
    int32_t wrong = 0;
    for (int32_t y = 0; y < kHeight; ++y)
        for (int32_t x = 0; x < kWidth; ++x) {
            bool near = false;
            for (const auto& [dx, dy] : mpSquare->mDots)
                near = near || (std::abs(x - dx) <= 1 && std::abs(y - dy) <= 1);
            const int32_t l = Luma(after, x, y);
            if (near ? l < 128 : l > 64) {
                ++wrong;
                ADD_FAILURE() << "at " << x << "," << y << " luma " << l << (near ? " (white expected)" : " (dark expected)");
            }
            if (wrong > 8) return;
        }
    EXPECT_EQ(mLog.Count("gpu:"), 0) << ::testing::PrintToString(mLog.Lines());
}

// The depth reduction of every frame at High: the scene writes no depth, so
// its linear depth is one value everywhere (the camera's far plane, 50,
// where the depth buffer keeps its clear). Once the frames run on the
// device (the first ones wait for their programs), every frame's result
// holds a range, two frames old, read back on the CPU as that value twice
// within the 16-bit steps of the reduction (far / 65535).
TEST_F(PostStagesOnDevice, TheDepthRangeReadsBackTwoFramesLater) {
    Antialias(0);
    const auto made = [] {
        const DepthRangeReadback& r = DepthReduction::GetEngineReadback();
        for (const K7GFXBuffer* b : r.mpStaging)
            if (!b || !b->GetPlatformBuffer()) return false;
        return true;
    };
    for (int32_t frame = 0; frame < 30 && !made(); ++frame)
        ASSERT_TRUE(mpRenderer->RenderSceneFrame());
    ASSERT_TRUE(made()) << "the staging buffers exist on the device";
    for (int32_t frame = 0; frame < 4; ++frame) {
        ASSERT_TRUE(mpRenderer->RenderSceneFrame());
        const DepthReduction::Result& result = DepthReduction::GetLastEngineResult();
        ASSERT_NE(result.mpRange, nullptr) << "frame " << frame << " reduced its depth";
        EXPECT_TRUE(result.mbStagingHoldsRange) << "frame " << frame;
        float range[2] = {-1.0f, -1.0f};
        EXPECT_TRUE(DepthReduction::ReadStagingRange(result, range)) << "frame " << frame;
        EXPECT_NEAR(range[0], 50.0f, 50.0f / 65535.0f + 1e-4f) << "frame " << frame;
        EXPECT_EQ(range[0], range[1]) << "frame " << frame;
    }
    // The render thread keeps the range it read back (once the GPU had
    // finished its copy: it never waits), which the recording thread takes
    // without the device. A camera cut forgets it, and what was staged
    // before the cut, until a range staged after the cut is read back.
    float kept[2] = {-1.0f, -1.0f};
    ASSERT_TRUE(DepthReduction::GetEngineReadBackRange(kept));
    EXPECT_NEAR(kept[0], 50.0f, 50.0f / 65535.0f + 1e-4f);
    EXPECT_EQ(kept[0], kept[1]);
    DepthReduction::ForgetRanges(DepthReduction::GetEngineReadback());
    EXPECT_FALSE(DepthReduction::GetEngineReadBackRange(kept)) << "forgotten at the cut";
    int32_t frames = 0;
    for (; frames < 10 && !DepthReduction::GetEngineReadBackRange(kept); ++frames)
        ASSERT_TRUE(mpRenderer->RenderSceneFrame());
    ASSERT_TRUE(DepthReduction::GetEngineReadBackRange(kept)) << "read back again after the cut";
    EXPECT_GE(frames, 2) << "the ranges staged before the cut are not read";
    EXPECT_NEAR(kept[0], 50.0f, 50.0f / 65535.0f + 1e-4f);
    // The depth-culled cascade casters read the same range on the device:
    // a scene that shows only its far plane leaves the narrowed frustum
    // empty, so no caster of a 1..100 frustum is drawn into the cascades,
    // where the fitted range (nothing read) keeps the one in view.
    KeyLightShadows::DepthCullCaster caster;
    caster.mValues[8] = -5.0f;
    caster.mValues[9] = 1.0f;
    caster.mValues[10] = 0.5f;
    KeyLightShadows::DepthCullRecord cull;
    cull.mCameraNear = cull.mFittedNear = 1.0f;
    cull.mCameraFar = cull.mFittedFar = 100.0f;
    cull.mFieldOfView = 1.5707964f;
    cull.mpCasters = &caster;
    cull.mCasterCount = 1;
    KeyLightShadows::CullCascadeCastersByDepth(cull, nullptr);
    EXPECT_EQ(cull.mEnabled, 1) << "nothing read: the fitted range";
    cull.mReadback = DepthReduction::GetLastEngineResult();
    cull.mbReadback = true;
    KeyLightShadows::CullCascadeCastersByDepth(cull, nullptr);
    EXPECT_EQ(cull.mEnabled, 0) << "the read range is the far plane alone";
    EXPECT_EQ(mLog.Count("gpu:"), 0) << ::testing::PrintToString(mLog.Lines());
}

// Every entry the frame builder runs through the scene pipeline, at High
// with glow on, under SMAA and under TAA with the eight-sample jitter,
// finds its program and records; the glow and temporal resolve record their
// own entries beside.
struct EntryLog {
    std::vector<std::pair<int32_t, bool>> mRuns;
    static EntryLog* sLog;
    static bool Run(RenderView* view, RenderTargetRegistry* registry, int32_t entry, const PostEffectParams& p) {
        const bool ok = PostEffectChain::Render(view, registry, entry, p);
        if (sLog) sLog->mRuns.emplace_back(entry, ok);
        return ok;
    }
};
EntryLog* EntryLog::sLog = nullptr;

TEST_F(PostStagesOnDevice, EveryEntryTheFrameBuilderRunsFindsItsProgram) {
    RenderConfig::SetFeatureEnabled(1, true);
    mpSquare->mbGlows = true;
    framestepstest::Runs services;
    services.mpRenderPostEffect = &EntryLog::Run;
    framestepstest::Set(services);
    Tunables::gTAAJitterType.mValue = EnumRenderTAAJitterType(eRenderTAAJitter_Hammersley8x);
    for (int32_t type : {2, 9}) {
        Antialias(type);
        EntryLog log;
        EntryLog::sLog = &log;
        Frame(3);
        EntryLog::sLog = nullptr;
        EXPECT_FALSE(log.mRuns.empty()) << "antialias type " << type;
        bool finalAA = false;
        for (const auto& [entry, ok] : log.mRuns) {
            EXPECT_TRUE(ok) << "antialias type " << type << ": entry " << entry;
            finalAA |= entry == (type == 2 ? 20 : -2);
        }
        if (type == 2) {
            EXPECT_TRUE(finalAA) << "SMAA's final pass at High";
        }
    }
    framestepstest::Reset();
    EXPECT_EQ(mLog.Count("post antialiasing:"), 0);
    EXPECT_EQ(mLog.Count("gpu:"), 0) << ::testing::PrintToString(mLog.Lines());
}

// The scene's screen-space lines: the line target from the square's colour
// edges, resolved over the scene, darkens the pixels along them and leaves
// the flat middle and the far corner alone.
TEST_F(PostStagesOnDevice, ScreenSpaceLinesDarkenTheSquaresEdges) {
    Antialias(0);
    const std::vector<uint8_t> plain = Frame();
    mpScene->mSettings.mbSSLinesEnabled = true;
    const std::vector<uint8_t> lined = Frame();
    mpScene->mSettings.mbSSLinesEnabled = false;
    ASSERT_EQ(lined.size(), plain.size());
    int32_t darker = 0;
    for (int32_t y = 10; y < 26; ++y)
        for (int32_t x : {24, 39})
            darker += Luma(lined, x, y) + 40 < Luma(plain, x, y);
    EXPECT_GT(darker, 16) << "the square's left and right edges";
    for (const auto& [x, y] : {std::pair{32, 18}, {0, 0}, {63, 35}})
        EXPECT_LE(std::abs(Luma(lined, x, y) - Luma(plain, x, y)), 2) << x << ", " << y;
    EXPECT_EQ(mLog.Count("gpu:"), 0) << ::testing::PrintToString(mLog.Lines());
}

// The brush outline at Mid: the outline source from the scene colour's
// luma at half size, the outline where it changes, and the simple brush
// outline darkening the scene there: the square's border columns get
// darker, its middle and the far corner stay.
TEST_F(PostStagesOnDevice, TheBrushOutlineDarkensTheSquaresBorder) {
    Antialias(0);
    RenderConfig::SetQualityLevel(1);
    const int32_t brush = RenderConfig::FindFeature(Symbol("brush"));
    ASSERT_GE(brush, 0);
    const bool was = RenderConfig::IsFeatureEnabled(brush);
    RenderConfig::SetFeatureEnabled(brush, true);
    const std::vector<uint8_t> plain = Frame();
    mpScene->mSettings.mbFXBrushOutlineEnable = true;
    const std::vector<uint8_t> outlined = Frame();
    mpScene->mSettings.mbFXBrushOutlineEnable = false;
    RenderConfig::SetFeatureEnabled(brush, was);
    ASSERT_EQ(outlined.size(), plain.size());
    int32_t darker = 0;
    for (int32_t y = 12; y < 24; ++y)
        for (int32_t x : {24, 39})
            darker += Luma(outlined, x, y) + 40 < Luma(plain, x, y);
    EXPECT_GT(darker, 12) << "the square's left and right borders";
    for (const auto& [x, y] : {std::pair{32, 18}, {0, 0}, {63, 35}})
        EXPECT_LE(std::abs(Luma(outlined, x, y) - Luma(plain, x, y)), 2) << x << ", " << y;
    EXPECT_EQ(mLog.Count("gpu:"), 0) << ::testing::PrintToString(mLog.Lines());
}

// The post entries the usual frame leaves out, on the device. Motion blur
// through the frame builder ("motionblur" on, a still camera with its
// motion blur on): the still square has no motion, so the picture stays.
// Beside the motion blur the depth down-sample, the modulated shadow and
// the debug overlay record with their programs and run without device
// errors (not beside the scene's copy resolve: while no program reads the
// resolved copy, the frame records none).
struct ExtraEntries {
    std::vector<std::pair<int32_t, bool>> mRuns;
    static ExtraEntries* sLog;
    static bool sbExtras;
    static bool Run(RenderView* view, RenderTargetRegistry* registry, int32_t entry, const PostEffectParams& p) {
        const bool ok = PostEffectChain::Render(view, registry, entry, p);
        if (!sLog) return ok;
        sLog->mRuns.emplace_back(entry, ok);
        if (entry == 17 && sbExtras) {
            for (int32_t extra : {46, 50, 52})
                sLog->mRuns.emplace_back(extra, PostEffectChain::Render(view, registry, extra, PostEffectParams()));
        }
        return ok;
    }
};
ExtraEntries* ExtraEntries::sLog = nullptr;
bool ExtraEntries::sbExtras = false;

TEST_F(PostStagesOnDevice, MotionBlurDepthDownSampleModulatedShadowAndDebugOverlayRecord) {
    Antialias(0);
    const std::vector<uint8_t> plain = Frame();
    const int32_t motion = RenderConfig::FindFeature(Symbol("motionblur"));
    ASSERT_GE(motion, 0);
    const bool motionWas = RenderConfig::IsFeatureEnabled(motion);
    RenderConfig::SetFeatureEnabled(motion, true);
    mCamera.OnFXMotionBlurEnabled(true);
    framestepstest::Runs services;
    services.mpRenderPostEffect = &ExtraEntries::Run;
    framestepstest::Set(services);
    ExtraEntries blurLog;
    ExtraEntries::sLog = &blurLog;
    ExtraEntries::sbExtras = false;
    const std::vector<uint8_t> blurred = Frame(3);
    ExtraEntries log;
    ExtraEntries::sLog = &log;
    ExtraEntries::sbExtras = true;
    Frame(2);
    ExtraEntries::sLog = nullptr;
    framestepstest::Reset();
    mCamera.OnFXMotionBlurEnabled(false);
    RenderConfig::SetFeatureEnabled(motion, motionWas);

    const auto blurredRuns = std::count(blurLog.mRuns.begin(), blurLog.mRuns.end(), std::pair<int32_t, bool>(17, true));
    EXPECT_GT(blurredRuns, 0) << "the motion blur ran";
    std::vector<int32_t> seen;
    for (const auto& [entry, ok] : log.mRuns) {
        EXPECT_TRUE(ok) << "entry " << entry;
        seen.push_back(entry);
    }
    for (int32_t entry : {46, 50, 52})
        EXPECT_NE(std::find(seen.begin(), seen.end(), entry), seen.end()) << "entry " << entry << " ran";
    ASSERT_EQ(blurred.size(), plain.size());
    int32_t most = 0;
    for (int32_t y = 0; y < kHeight; ++y)
        for (int32_t x = 0; x < kWidth; ++x) most = std::max(most, std::abs(Luma(blurred, x, y) - Luma(plain, x, y)));
    EXPECT_LE(most, 2) << "a still picture through the motion blur";
    EXPECT_EQ(mLog.Count("gpu:"), 0) << ::testing::PrintToString(mLog.Lines());
}

// The debug overlay on the device: the final colour pass writes the back
// buffer target, a pass draws an opaque red square into the debug overlay
// colour target over transparent black, and entry 52 presents. With
// VAR_DEBUG (a dynamic feature, bit 83 of the feature words) the overlay is
// laid over the picture by its alpha: the square's pixels turn red, the
// others keep the plain frame's; without it the picture passes unchanged.
struct DebugOverlayFrame {
    static bool sbDebug;
    static int32_t sPresented;
    static bool Run(RenderView* view, RenderTargetRegistry* registry, int32_t entry, const PostEffectParams& p) {
        if (entry != DepthOfField::eEntry_PostColor || !p.mbFinalOutput)
            return PostEffectChain::Render(view, registry, entry, p);
        PostEffectParams colour = p;
        colour.mbFinalOutput = false;
        if (!PostEffectChain::Render(view, registry, entry, colour)) return false;
        RenderPassParams overlay;
        overlay.mTargets.SetColor(eRenderTargetID_DebugOverlayColor, 0);
        overlay.mbClearColor = 1;
        overlay.mbOwnClearValues = 1;
        if (RenderPass* pass = view->AddPass(overlay, registry)) {
            RenderUtilityDrawParams d;
            d.mColor = Color{1.0f, 0.0f, 0.0f, 1.0f};
            d.SetBlendMode(0);
            d.mViewportWidth = kWidth;
            d.mViewportHeight = kHeight;
            RenderUtility::DrawBillboard(pass, d, Vector2(0.0f, 0.0f), Vector2(8.0f, 8.0f), 0.0f);
        }
        PostEffectParams present;
        present.mbFinalOutput = true;
        if (sbDebug) present.mFeatures.Set(FindEffectFeatureByToken("VAR_DEBUG"));
        const bool ok = PostEffectChain::Render(view, registry, 52, present);
        sPresented += ok;
        return ok;
    }
};
bool DebugOverlayFrame::sbDebug = false;
int32_t DebugOverlayFrame::sPresented = 0;

TEST_F(PostStagesOnDevice, TheDebugOverlayVariantLaysTheOverlayOverThePicture) {
    Antialias(0);
    ASSERT_EQ(FindEffectFeatureByToken("VAR_DEBUG"), 83);
    const std::vector<uint8_t> plain = Frame();
    DepthOfField::SetPostEffectRunner(&DebugOverlayFrame::Run);
    std::vector<uint8_t> frames[2];
    for (const bool debug : {false, true}) {
        DebugOverlayFrame::sbDebug = debug;
        DebugOverlayFrame::sPresented = 0;
        frames[debug] = Frame(3);
        EXPECT_EQ(DebugOverlayFrame::sPresented, 3) << (debug ? "with" : "without") << " VAR_DEBUG";
    }
    DepthOfField::SetPostEffectRunner(nullptr);
    for (const auto& frame : frames) ASSERT_EQ(frame.size(), plain.size());
    const auto at = [](const std::vector<uint8_t>& rgba, int32_t x, int32_t y) { return &rgba[size_t(y * kWidth + x) * 4]; };
    int32_t red = 0, most = 0, mostPlain = 0;
    for (int32_t y = 0; y < kHeight; ++y)
        for (int32_t x = 0; x < kWidth; ++x) {
            mostPlain = std::max(mostPlain, std::abs(Luma(frames[0], x, y) - Luma(plain, x, y)));
            if (x < 8 && y < 8) {
                const uint8_t* p = at(frames[1], x, y);
                red += p[0] > 200 && p[1] < 40 && p[2] < 40;
            } else if (x > 9 || y > 9) {
                most = std::max(most, std::abs(Luma(frames[1], x, y) - Luma(plain, x, y)));
            }
        }
    EXPECT_LE(mostPlain, 2) << "without VAR_DEBUG the picture passes as it is";
    EXPECT_GT(red, 40) << "the overlay's square over the picture";
    EXPECT_LE(most, 2) << "away from the square the picture stays";
    EXPECT_EQ(mLog.Count("gpu:"), 0) << ::testing::PrintToString(mLog.Lines());
}

}  // namespace posteffectstagesgl_test
