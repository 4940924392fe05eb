// The render utility's immediate draws on the headless GL device, with the
// engine shader package: what each draw records (billboard visibility, text
// quads and their split at 16,384 glyphs, sphere kinds and clip planes, UV
// matrices), and a frame of a textured quad, a billboard, a string and a
// sphere over a cleared back buffer, executed, presented and read back.
#include <gtest/gtest.h>

#include <stb/stb_image.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/jobtest.h"
#include "gameengine/app/shell/input/cursor.h"
#include "gameengine/app/services/engineservices.h"
#include "gameengine/app/shell/gameengine.h"
#include "gameengine/core/handles/handleobjectinfo.h"
#include "gameengine/core/handles/handleobjecttable.h"
#include "gameengine/core/base/memory.h"
#include "gameengine/core/math/quaternion.h"
#include "gameengine/core/handles/resourceaddress.h"
#include "gameengine/render/gfx/effects/k7effectcache.h"
#include "gameengine/render/gfx/effects/k7effecttypes.h"
#include "gameengine/render/gfx/k7effectparametergroup.h"
#include "gameengine/render/gfx/k7effectparametertable.h"
#include "gameengine/render/gfx/k7texture.h"
#include "gameengine/render/engine/renderengine.h"
#include "gameengine/render/gfx/renderconfig.h"
#include "gameengine/render/gfx/renderframeviews.h"
#include "gameengine/render/gfx/renderthread.h"
#include "gameengine/render/draw/renderutility.h"
#include "gameengine/render/engine/renderutilitysample.h"
#include "gameengine/render/gfx/renderview.h"
#include "gameengine/render/text/font.h"
#include "gameengine/render/text/utilitytext.h"
#include "gameengine/resource/tree/objcachemgr.h"
#include "gameengine/resource/tree/resourcedirectory.h"
#include "gameengine/resource/tree/resourcelocation.h"
#include "gameengine/resource/tree/resourcepatchset.h"
#include "gameengine/scene/world/cameras/camera.h"
#include "render/rendertest.h"
#include "support/glsession.h"

namespace renderutilitydraw_test {

namespace RU = RenderUtility;
// A 4:3 shape on purpose: the keep-aspect test relies on the view being narrower than 16:9. The
// tool's command line spells the same size as 64x48, so the two have to change together.
constexpr int32_t kWidth = 64, kHeight = 48;

// The tool is given the folder that holds the package, while the fixture mounts the package file
// itself.
std::string ShaderFolder() { return std::filesystem::path(QV_ENGINE_SHADER_PACKAGE).parent_path().string(); }

// What the recorder saw, for the test body.
struct Observed {
    // One entry for each billboard probe, in the order of the probe table.
    std::vector<bool> mBillboards;
    uint32_t mStringDraws = 0, mStringIndices = 0, mStringMaxVertex = 0;
    // Strings that name no font: with a default font set, and with none ("default.font" missing).
    uint32_t mDefaultFontIndices = 0;
    // Starts true so that the expectation of false can pass only when the probe really ran.
    bool mbDrewWithoutFont = true;
    // First and second are in recording order, which is the reverse of the order in the pass's
    // draw list.
    uint32_t mLongDraws = 0, mLongFirstIndices = 0, mLongSecondIndices = 0;
    // Indexed by probe, not by sphere kind: the last slot belongs to the kind 7 probe.
    uint32_t mSphereIndices[3] = {};
    bool mSphereHasState[3] = {};
    bool mClipProgramDiffers = false;
    uint32_t mCursorDraws = 0;
    // Kept as bare addresses for comparison only. Slot 0 is the newest cursor draw, because the
    // draw list is walked from its head.
    const void* mCursorTextures[2] = {};
};

// Handed to the recorder as its untyped user pointer. SetUp fills the camera and font, recording
// fills mSeen, and the test body reads mSeen once the frame call has returned.
struct Scenario {
    Camera* mpCamera = nullptr;
    Font* mpFont = nullptr;  // the sample's square font
    Observed mSeen;
};

RenderPassParams BackBufferPass(int32_t id = 21) {
    RenderPassParams p;
    p.mbBackBuffer = 1;
    p.mPassId = id;
    return p;
}

// Draws into a view that is never executed: only what they record is looked at.
void RecordProbes(RenderFrameViews* views, RenderSceneData* scene, Scenario* s) {
    // With execution off the draws are built and linked into the pass but never reach the picture,
    // so the probes cannot disturb the pixels that the frame test compares.
    RenderViewParams params;
    params.mpCamera = s->mpCamera;
    params.mbExecute = 0;
    RenderView* view = views->AddView(scene, params);
    // Giving up early leaves the observations at their defaults, and the expectations on them then
    // fail.
    if (!view) return;
    view->SetName("Probes");
    RenderPass* pass = view->AddPass(BackBufferPass(10), nullptr);
    if (!pass) return;

    // On a 1000 pixel viewport one pixel is 0.001 of the position range, so the probe offsets read
    // directly as pixels. The expected results fit a margin of the full 8 pixel size: 5 out is
    // inside it, 10 out is not, and 10 is again inside the doubled 16.
    RenderUtilityDrawParams bill;
    bill.mViewportWidth = 1000;
    bill.mViewportHeight = 1000;
    const struct {
        float x, rotation;
    } billboards[] = {{1.0f, 0.0f}, {-0.005f, 0.0f}, {-0.01f, 0.0f}, {-0.01f, 0.5f}, {0.5f, 0.0f}};
    for (const auto& b : billboards)
        s->mSeen.mBillboards.push_back(
            RU::DrawBillboard(pass, bill, Vector2(b.x, 0.5f), Vector2(8, 8), b.rotation));

    RenderUtilityDrawParams text;
    text.mpFont = s->mpFont;
    text.mViewportWidth = kWidth;
    text.mViewportHeight = kHeight;
    // The pass's draw count keeps growing over the probes, so each probe takes the difference from
    // a count read just before it.
    uint32_t before = pass->mDrawCount;
    if (RU::DrawString(pass, text, Vector2(0, 0), "a b", 3)) {
        s->mSeen.mStringDraws = pass->mDrawCount - before;
        // The head of the list is the draw just recorded, so it has to be read before another
        // probe adds to the pass.
        s->mSeen.mStringIndices = pass->mpDraws ? pass->mpDraws->mIndexCount : 0;
        s->mSeen.mStringMaxVertex = pass->mpDraws ? pass->mpDraws->mMaxVertex : 0;
    }
    RenderUtilityDrawParams unnamed = text;
    // Copies the viewport of the named-font probe and drops only the font, so the font lookup is
    // the one thing that changes.
    unnamed.mpFont = nullptr;
    RU::SetDefaultFont(s->mpFont);
    if (RU::DrawString(pass, unnamed, Vector2(0, 0), "abc", 3) && pass->mpDraws)
        s->mSeen.mDefaultFontIndices = pass->mpDraws->mIndexCount;
    // The default font is shared state of the render utility. It is cleared after the first
    // unnamed string so that the next one finds no font at all, and it stays cleared for the
    // probes that follow.
    RU::SetDefaultFont(nullptr);
    s->mSeen.mbDrewWithoutFont = RU::DrawString(pass, unnamed, Vector2(0, 0), "abc", 3);
    // One glyph over the split: 16,384 quads of four vertices make 65,536 vertices, exactly the
    // range of a 16-bit index, and the extra glyph forces a second draw.
    const std::string longText(16385, 'x');
    before = pass->mDrawCount;
    RU::DrawString(pass, text, Vector2(0, 0), longText.c_str(), uint32_t(longText.size()));
    s->mSeen.mLongDraws = pass->mDrawCount - before;
    // Draws are prepended: the newest first.
    if (s->mSeen.mLongDraws == 2 && pass->mpDraws && pass->mpDraws->mpNext) {
        // The full batch was recorded first, so it sits behind the newer one-glyph draw.
        s->mSeen.mLongFirstIndices = pass->mpDraws->mpNext->mIndexCount;
        s->mSeen.mLongSecondIndices = pass->mpDraws->mIndexCount;
    }

    RenderUtilityPrimitiveParams sphere;
    sphere.mpCamera = s->mpCamera;
    // The third round asks for kind 7. That call has to return false: if it returned true, the
    // head of the list would still be the kind 1 sphere and its vertex state would be noted as
    // kind 7's.
    for (int32_t kind = 0; kind < 3; ++kind)
        if (RU::DrawSphereUniform(view, sphere, kind == 2 ? 7 : kind, 1.0f) && pass->mpDraws) {
            s->mSeen.mSphereIndices[kind] = pass->mpDraws->mIndexCount;
            s->mSeen.mSphereHasState[kind] = pass->mpDraws->mpVertexState != nullptr;
        }
    // Taken before the cursors are drawn, since their draws go in front of the list. The head at
    // this point is the kind 1 sphere, because kind 7 added nothing, and its program serves as the
    // one without a clip plane.
    K7EffectCacheProgram* plain = pass->mpDraws ? pass->mpDraws->mpProgram : nullptr;
    before = pass->mDrawCount;
    RU::DrawCursors(view);
    // The cursor call is given the view, not the pass. Its draws are counted on the view's only
    // pass.
    s->mSeen.mCursorDraws = pass->mDrawCount - before;
    GFXDrawCall* cursorDraw = pass->mpDraws;
    // Bounded by the draws the cursors really added, so the walk cannot run on into the sphere
    // draws, and by the two slots of the result array.
    for (uint32_t i = 0; i < s->mSeen.mCursorDraws && i < 2 && cursorDraw;
         ++i, cursorDraw = cursorDraw->mpNext)
        if (cursorDraw->mParameters.mpGroup)
            s->mSeen.mCursorTextures[i] = cursorDraw->mParameters.mpGroup->GetBoundResource(61);
    // Setting the last component alone makes the plane differ from the one the earlier spheres
    // used, which is enough to change the chosen program. It comes last because the same parameter
    // struct served those spheres.
    sphere.mClipPlane[3] = 1.0f;
    if (RU::DrawSphere(view, sphere, 0, Vector3(1, 1, 1)) && pass->mpDraws)
        s->mSeen.mClipProgramDiffers = pass->mpDraws->mpProgram != plain;
}

// The frame recorder for the sample tests. The sample's own views go in first and produce the
// picture; the probes follow in a view of their own. Finish is reached on every path, also when
// there is no scene.
void Record(RenderFrameViews* views, void* user) {
    auto* s = static_cast<Scenario*>(user);
    RenderSceneData* scene = views->AddEmptyScene();
    RenderUtilitySample::RecordViews(views, scene);
    if (scene) RecordProbes(views, scene, s);
    views->Finish();
}

// Brings up the engine services and a standalone renderer at a given back buffer size for each
// test, and takes them down again. googletest builds a new fixture object per test, so cached
// textures, cursors and locations must all be gone by the end of TearDown.
class UtilityDrawsAt : public ::testing::Test {
protected:
    // The display preferences are built with the fixture object, so they hold the wanted size
    // before SetUp starts the renderer.
    UtilityDrawsAt(int32_t width, int32_t height)
        : mWidth(width), mHeight(height), mPrefs{true, float(width), float(height)} {}
    void SetUp() override {
        Memory::InitializeAllocators();
        ASSERT_TRUE(mScheduler.ok);
        // Order matters from here: the handle table and address interning come before the root
        // location, the root is activated before the shader package is mounted, and the package is
        // there before the renderer starts.
        ASSERT_TRUE(HandleObjectTable::Initialize());
        HandleObjectInfo::CreateEmptyInfo();
        InitializeAddressInterning();
        ResourceCreateRootLocation();
        ResourceGetRootLocation()->Activate();
        mpShaders = rendertest::MountShaderFolder(QV_ENGINE_SHADER_PACKAGE);
        ASSERT_TRUE(mpShaders);
        RenderEngine::Install();
        // Read only after Install, and used from here on to take the device.
        mpRenderer = GetEngineServices().mpRenderer;
        ASSERT_TRUE(RenderEngine::StartStandalone(nullptr)) << ::testing::PrintToString(mLog.Lines());
        glsession::PinLoadedModules();
        // The utility and the sample are set up with the device held. Their outcome goes into
        // mbUtility instead of being asserted here, because a failed assertion would return from
        // SetUp with the device still taken; each test asserts the flag itself.
        mpRenderer->AcquireDevice();
        // Initialize again: what start-up made stays.
        mbUtility = RU::Initialize() && RenderUtilitySample::Prepare();
        // Borrowed from the sample, which TearDown releases. The scenario does not own them.
        mScenario.mpCamera = RenderUtilitySample::GetCamera();
        mScenario.mpFont = RenderUtilitySample::GetFont();
        RenderThread::ReleaseDevice();
    }
    // Undoes SetUp roughly in reverse: recorder, sample and utility, cached textures, cursors,
    // renderer, shader package, locations, and the handle table last.
    void TearDown() override {
        // The recorder's user pointer may refer to this fixture or to a test's local variable, so
        // it is dropped before anything else goes away.
        RenderEngine::SetFrameRecorder(nullptr, nullptr);
        mpRenderer->AcquireDevice();
        RenderUtilitySample::Release();
        RU::Shutdown();
        // Unlocked now, the static textures leave the cache with the device held.
        gRenderStamp.fetch_add(1, std::memory_order_relaxed);
        // The static textures have no count here: the loop runs until the address lookup returns
        // null.
        for (int32_t i = 0; RU::GetStaticTextureAddress(i); ++i) {
            HandleBase h;
            ObjCacheMgr::FindCachedObject(h, ResourceAddress(String(RU::GetStaticTextureAddress(i))));
            // A texture that is not in the cache yields no object info and is skipped.
            if (HandleObjectInfo* info = h.GetObjectInfo()) info->Unload();
        }
        RenderThread::ReleaseDevice();
        Cursor::DestroyAll();
        RenderEngine::StopStandalone();
        // Drops the fixture's reference to the mounted package before the locations are shut down.
        mpShaders = nullptr;
        ResourcePatchSet::DestroyAll();
        ResourceShutdownLocations();
        HandleObjectTable::Shutdown();
        HandleObjectInfo::ReleaseEmptyInfo();
    }

public:
    // `texels` RGBA8, rows from the top; sampled without filtering.
    static K7Texture* MakeTexture(uint16_t width = 2, uint16_t height = 1,
                                  std::vector<uint8_t> texels = {0, 255, 0, 255, 255, 0, 0, 255}) {
        // The caller owns the texture and destroys it through K7RenderResource with the device
        // held, as the tests below do.
        auto* t = new K7Texture();
        K7Texture::CreateParams p;
        p.mFormat = eSurface_RGBA8;
        p.mWidth = width;
        p.mHeight = height;
        p.mMipCount = 1;
        K7TextureBase::LockParams lp;
        lp.mbWrite = true;
        K7TextureBase::LockContext lock;
        // On failure the half-made texture is destroyed and null returned, which callers assert
        // on. A texture that could not be locked takes this path too.
        if (!t->Create(p) || !t->LockSurface(&lock, lp)) {
            K7RenderResource::Destroy(t);
            return nullptr;
        }
        // Copied row by row because the surface's row pitch may be larger than the packed source
        // row. For the 4 x 2 texture a source row is 16 bytes, so row 1 starts at byte 16 of the
        // input.
        for (uint16_t y = 0; y < height; ++y)
            std::memcpy(static_cast<uint8_t*>(lock.mpData) + size_t(y) * lock.mRowPitch,
                        texels.data() + size_t(y) * width * 4, size_t(width) * 4);
        t->UnlockSurface(&lock);
        // Without filtering a pixel shows exactly one texel, so the image checks can compare bytes
        // instead of allowing a tolerance.
        K7SamplerStateBlock::SetField(t->mSamplerState, eSamplerState_Filtered, 0);
        return t;
    }

    int32_t mWidth, mHeight;
    rendertest::DisplayPrefs mPrefs;
    jobtest::ScopedScheduler mScheduler{2, 2};
    rendertest::RenderLogCapture mLog;
    Ptr<ResourceConcreteLocation> mpShaders;
    EngineRenderer* mpRenderer = nullptr;
    Scenario mScenario;
    // Whether the utility and the sample came up; written while SetUp holds the device.
    bool mbUtility = false;
};

class UtilityDraws : public UtilityDrawsAt {
protected:
    UtilityDraws() : UtilityDrawsAt(kWidth, kHeight) {}
};

// The first compared pixel that differs, as text; empty when none does.
std::string FirstDifference(const std::vector<uint8_t>& actual, const std::vector<uint8_t>& expected,
                            const std::vector<uint8_t>& compared, int32_t width) {
    // The mask has one entry per pixel and the images four bytes per pixel. Only the two images
    // are checked against each other here, so the mask must not describe more pixels than they
    // hold.
    if (actual.size() != expected.size()) return "sizes differ";
    int count = 0;
    std::string first;
    for (size_t i = 0; i < compared.size(); ++i) {
        // Pixels masked out are passed over; the others must match in all four channels, alpha
        // included.
        if (!compared[i] || std::memcmp(&actual[i * 4], &expected[i * 4], 4) == 0) continue;
        // Every difference is counted, but only the first is put into words. With a width of 64,
        // index 130 is reported as (2, 2).
        if (!count++) {
            char text[128];
            std::snprintf(text, sizeof text, "(%zu, %zu): %d %d %d %d, expected %d %d %d %d",
                          i % size_t(width), i / size_t(width), actual[i * 4], actual[i * 4 + 1],
                          actual[i * 4 + 2], actual[i * 4 + 3], expected[i * 4], expected[i * 4 + 1],
                          expected[i * 4 + 2], expected[i * 4 + 3]);
            first = text;
        }
    }
    return count ? std::to_string(count) + " pixels differ, first " + first : "";
}

TEST_F(UtilityDraws, AFrameOfAQuadABillboardAStringAndASphereReadsBackAsExpectedAndRenderShotWritesIt) {
    ASSERT_TRUE(mbUtility) << ::testing::PrintToString(mLog.Lines());
    RenderEngine::SetFrameRecorder(&Record, &mScenario);
    // Two frames, the same number the tool is told to draw below.
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(mpRenderer->RenderSceneFrame());

    std::vector<uint8_t> pixels;
    int32_t width = 0, height = 0;
    ASSERT_TRUE(RenderEngine::ReadBackBuffer(&pixels, &width, &height));
    ASSERT_EQ(width, kWidth);
    ASSERT_EQ(height, kHeight);
    std::vector<uint8_t> expected, compared;
    // One expected image and one mask judge both pictures, the one read back here and the one the
    // tool writes.
    RenderUtilitySample::GetExpectedPixels(kWidth, kHeight, &expected, &compared);
    EXPECT_EQ(FirstDifference(pixels, expected, compared, kWidth), "");
    EXPECT_EQ(mLog.Count("gpu:"), 0);
    ASSERT_NE(mScenario.mpFont, nullptr);
    EXPECT_GT(mScenario.mpFont->GetLastUsedFrame(), 0u) << "the font is marked used in its frames";
    EXPECT_GT(mScenario.mpFont->mTexturePages[0].GetLastUsedFrame(), 0u) << "and its page";

    // The tool, in a process of its own, draws the same frame into a PNG (its
    // GL driver unloads at exit, which the leak checker can only report).
    const std::string png = std::filesystem::temp_directory_path().string() + "/utility-sample-" +
                            std::to_string(::getpid()) + ".png";
    // Takes the tool's standard output and error. It is removed only after the exit check, so a
    // failed run leaves it behind for reading.
    const std::string log = png + ".log";
    // The leading assignment sets the variable for this one command only. Error output is
    // redirected after standard output, so both end up in the log.
    const std::string command = std::string("ASAN_OPTIONS=detect_leaks=0 ") + QV_RENDER_SHOT +
                                " --utility --frames 2 --size 64x48 --shaders " + ShaderFolder() + " " + png +
                                " > " + log + " 2>&1";
    // The result of std::system is a wait status, not an exit code, so it has to be known that the
    // process exited normally before its code is looked at.
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;
    std::remove(log.c_str());
    int w = 0, h = 0, channels = 0;
    // Four channels are requested whatever the file stores, so the layout matches the RGBA
    // read-back. The variable channels receives the file's own count and is not used.
    stbi_uc* image = stbi_load(png.c_str(), &w, &h, &channels, 4);
    std::remove(png.c_str());
    ASSERT_NE(image, nullptr);
    // Copied into a vector and freed at once, so the size assertions that follow can return
    // without leaking the image.
    const std::vector<uint8_t> written(image, image + size_t(w) * size_t(h) * 4);
    stbi_image_free(image);
    ASSERT_EQ(w, kWidth);
    ASSERT_EQ(h, kHeight);
    EXPECT_EQ(FirstDifference(written, expected, compared, kWidth), "");
}

TEST_F(UtilityDraws, WhatEachDrawRecords) {
    ASSERT_TRUE(mbUtility);
    // Two cursors: the first with the white texture, the second without one.
    HandleBase white;
    ObjCacheMgr::FindCachedObject(white, ResourceAddress(String(RU::GetStaticTextureAddress(0))));
    ASSERT_NE(white.GetObject(), nullptr);
    // The cursors are not deleted here; TearDown destroys them all.
    Cursor* first = Cursor::Create();
    Cursor* second = Cursor::Create();
    ASSERT_TRUE(first && second);
    first->SetTexture(Handle<K7Texture>(white));
    first->SetDevicePosQuiet(10, 10);
    second->SetDevicePosQuiet(20, 20);
    RenderEngine::SetFrameRecorder(&Record, &mScenario);
    // A single frame is enough, since the observations are made while recording and do not depend
    // on the picture.
    ASSERT_TRUE(mpRenderer->RenderSceneFrame());
    const Observed& seen = mScenario.mSeen;
    // Billboards on 1000 pixels, width 8: p.x 1.0 never; -0.005 (5 pixels
    // out) drawn, -0.01 (10 pixels out) not, unless rotated (twice the size).
    EXPECT_EQ(seen.mBillboards, (std::vector<bool>{false, true, false, true, true}));
    // Six indices and four vertices per glyph quad give the numbers below: 12 indices for the two
    // visible glyphs of "a b", with vertices 0 to 7, and 18 indices for "abc".
    EXPECT_EQ(seen.mStringDraws, 1u);
    EXPECT_EQ(seen.mStringIndices, 12u) << "two quads: the space emits none";
    EXPECT_EQ(seen.mDefaultFontIndices, 18u) << "a string naming no font draws in the default font";
    EXPECT_FALSE(seen.mbDrewWithoutFont) << "no default font: nothing recorded";
    EXPECT_EQ(seen.mStringMaxVertex, 7u);
    EXPECT_EQ(seen.mLongDraws, 2u) << "16,385 glyphs: 16,384 and one";
    EXPECT_EQ(seen.mLongFirstIndices, 6u * 16384u);
    EXPECT_EQ(seen.mLongSecondIndices, 6u);
    EXPECT_EQ(seen.mSphereIndices[0], 1296u);
    EXPECT_EQ(seen.mSphereIndices[1], 800u);
    EXPECT_TRUE(seen.mSphereHasState[0]);
    EXPECT_TRUE(seen.mSphereHasState[1]);
    EXPECT_FALSE(seen.mSphereHasState[2]) << "another kind draws nothing";
    EXPECT_TRUE(seen.mClipProgramDiffers) << "a clip plane takes the VAR_CLIP_PLANE program";
    EXPECT_EQ(seen.mCursorDraws, 2u);
    EXPECT_EQ(seen.mCursorTextures[0], white.GetObject())
        << "the second cursor draws the first one's texture";
    EXPECT_EQ(seen.mCursorTextures[1], white.GetObject());
}

// Keep-aspect quads of a 4 x 2 texture over the clear: which texel each pixel
// shows, pixels within one of a texel or quad edge left out.
struct AspectCase {
    bool mbFlip = false;
    K7Texture* mpTexture = nullptr;
    // Set while recording, so a picture that happens to look right without the quad having been
    // drawn still fails.
    bool mbDrawn = false;
};

// Two passes on the back buffer: the first only clears, the second draws the quad over it. What
// the quad leaves uncovered therefore keeps the clear colour, which the check relies on.
void RecordAspect(RenderFrameViews* views, void* user) {
    auto* c = static_cast<AspectCase*>(user);
    RenderSceneData* scene = views->AddEmptyScene();
    RenderView* view = scene ? views->AddView(scene, RenderViewParams()) : nullptr;
    if (view) {
        RenderPassParams clear = BackBufferPass();
        clear.mbClearColor = 1;
        clear.mbOwnClearValues = 1;
        // Opaque blue, the same bytes 0, 0, 255, 255 that CheckAspect expects outside the quad.
        clear.mClearColor[2] = clear.mClearColor[3] = 1.0f;
        view->AddPass(clear, nullptr);
        RenderUtilityDrawParams quad;
        quad.mpTexture = c->mpTexture;
        c->mbDrawn = RU::DrawTexturedQuad(view->AddPass(BackBufferPass(), nullptr), quad, true, c->mbFlip);
    }
    views->Finish();
}

// RGBA, four texels to a row. No two texels are alike, so a flipped or shifted picture cannot
// pass, and each channel is 0 or 255, which an 8-bit target holds exactly.
const uint8_t kAspectTexels[4 * 2 * 4] = {
    255, 0,   0,   255, 0,   255, 0,   255, 255, 255, 0, 255, 255, 0, 255, 255,  // top row
    0,   255, 255, 255, 255, 255, 255, 255, 0,   0,   0, 255, 0,   0, 255, 255,  // bottom row
};

// Checks the read-back image; the count of pixels that differ and the first one.
std::string CheckAspect(const std::vector<uint8_t>& pixels, int32_t w, int32_t h, bool flip) {
    // The part of the quad's width that the view spans. At 64 x 48 it is 0.75, so the view starts
    // at u = 0.125. At 128 x 36 it is 2, so the view starts at u = -0.5 and the quad fills columns
    // 32 to 95.
    const float d = RU::GetTexturedQuadExtent(true, float(w) / float(h));
    const float left = (1.0f - d) / 2.0f;
    int bad = 0, checked = 0;
    std::string first;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            // Sampled at the pixel's centre. At 64 x 48, column 0 gives 0.125 + 0.75 * 0.5 / 64,
            // about 0.131, and column 63 about 0.869.
            const float u = left + d * (float(x) + 0.5f) / float(w);
            const float fy = (float(y) + 0.5f) / float(h);
            const float v = flip ? 1.0f - fy : fy;
            // One and a half pixels expressed in texture units: about 0.018 across and 0.031 down
            // at 64 x 48.
            const float du = d / float(w) * 1.5f, dv = 1.5f / float(h);
            // The clear colour stands unless the pixel turns out to lie on the quad.
            uint8_t e[4] = {0, 0, 255, 255};
            // The range is widened by the margin so that pixels just outside the quad also reach
            // the edge test and are skipped, instead of being held to the clear colour.
            if (u >= -du && u <= 1.0f + du) {
                if (u < du || u > 1.0f - du) continue;  // the quad's edge
                const float tu = u * 4.0f, tv = v * 2.0f;
                // Near a whole number the pixel lies on a border between texels, where rounding in
                // the rasteriser decides which one shows. The margins are scaled by the texel
                // counts to match tu and tv.
                if (std::fabs(tu - std::round(tu)) < 4.0f * du || std::fabs(tv - std::round(tv)) < 2.0f * dv)
                    continue;
                // Truncation picks the texel: u = 0.6 and v = 0.7 give tu = 2.4 and tv = 1.4, so
                // row 1, column 2, which starts at byte 24. The edge test above keeps tu below 4.
                std::memcpy(e, kAspectTexels + (size_t(tv) * 4 + size_t(tu)) * 4, 4);
            }
            ++checked;
            const uint8_t* p = pixels.data() + (size_t(y) * size_t(w) + size_t(x)) * 4;
            // The counter goes up for each mismatch, because it is evaluated whenever the bytes
            // differ, while the text is built for the first one only. Alpha takes part in the
            // comparison but is not printed.
            if (std::memcmp(p, e, 4) != 0 && !bad++)
                first = "(" + std::to_string(x) + ", " + std::to_string(y) + ") " + std::to_string(p[0]) +
                        " " + std::to_string(p[1]) + " " + std::to_string(p[2]) + ", expected " +
                        std::to_string(e[0]) + " " + std::to_string(e[1]) + " " + std::to_string(e[2]);
        }
    return bad ? std::to_string(bad) + " of " + std::to_string(checked) + " differ, first " + first : "";
}

// 128 x 36 is 32:9, twice 16:9, so the quad covers 64 of the 128 columns and clear colour shows on
// both sides.
class WideUtilityDraws : public UtilityDrawsAt {
protected:
    WideUtilityDraws() : UtilityDrawsAt(128, 36) {}  // twice as wide as 16:9
};

// Draws and checks the quad once unflipped and once flipped, with a texture made anew for each
// round. An assertion failing in here returns from this function only, not from the test that
// called it.
void ShootAspect(UtilityDrawsAt* t, EngineRenderer* renderer, int32_t w, int32_t h) {
    for (bool flip : {false, true}) {
        AspectCase c;
        c.mbFlip = flip;
        c.mpTexture = UtilityDrawsAt::MakeTexture(
            4, 2, std::vector<uint8_t>(std::begin(kAspectTexels), std::end(kAspectTexels)));
        ASSERT_NE(c.mpTexture, nullptr);
        RenderEngine::SetFrameRecorder(&RecordAspect, &c);
        for (int i = 0; i < 2; ++i)
            ASSERT_TRUE(renderer->RenderSceneFrame());
        // The case lives on this round's stack, so the recorder must let go of it before the round
        // ends.
        RenderEngine::SetFrameRecorder(nullptr, nullptr);
        std::vector<uint8_t> pixels;
        int32_t width = 0, height = 0;
        ASSERT_TRUE(RenderEngine::ReadBackBuffer(&pixels, &width, &height));
        ASSERT_EQ(width, w);
        ASSERT_EQ(height, h);
        EXPECT_TRUE(c.mbDrawn);
        EXPECT_EQ(CheckAspect(pixels, w, h, flip), "") << (flip ? "flipped" : "not flipped");
        // The texture is destroyed with the device held, after the last frame that uses it has
        // been read back.
        renderer->AcquireDevice();
        K7RenderResource::DestroyAndClear(c.mpTexture);
        RenderThread::ReleaseDevice();
    }
    (void)t;
}

TEST_F(UtilityDraws, KeepAspectOnFourByThreeShowsTheMiddleOfTheQuad) {
    ASSERT_TRUE(mbUtility);
    ShootAspect(this, mpRenderer, kWidth, kHeight);
}

TEST_F(WideUtilityDraws, KeepAspectTwiceAsWideAsSixteenByNineFillsTheMiddleHalf) {
    ASSERT_TRUE(mbUtility);
    ShootAspect(this, mpRenderer, 128, 36);
}

// A full-screen pass of SceneSimple_Texture over a 4 x 2 texture, its colour
// and texture in the caller's group, through a view whose camera is the
// identity (the triangle's corners are clip-space positions).
struct FullScreenCase {
    K7Texture* mpTexture = nullptr;
    Camera* mpCamera = nullptr;
    bool mbDrawn = false;
    uint32_t mUserValue = 0;
    // Starts at 99 so that a draw that never happened cannot pass for the expected culling of 0.
    uint32_t mCull = 99;
    bool mbCameraFromPass = false;
};

void RecordFullScreen(RenderFrameViews* views, void* user) {
    auto* c = static_cast<FullScreenCase*>(user);
    RenderSceneData* scene = views->AddEmptyScene();
    RenderViewParams params;
    params.mpCamera = c->mpCamera;
    RenderView* view = scene ? views->AddView(scene, params) : nullptr;
    RenderFrame* frame = views->GetFrame();
    K7EffectCache* cache = K7EffectCache::Get();
    if (view && frame && cache) {
        RenderPass* pass = view->AddPass(BackBufferPass(), nullptr);
        K7EffectCacheProgram* program =
            cache->GetProgram(frame, frame->GetFrameNumber(), 9, K7EffectStaticFeatures{}, 0, -1, nullptr);
        K7EffectParameterList callers;
        // The mask is complete before the group is allocated, since it tells AllocateBuffers what
        // the group has to hold. The written blocks are then found under their parameter numbers.
        K7EffectParameterMask mask;
        mask.Set(12);  // BufferSimple
        mask.Set(61);  // the diffuse map
        // Cleared first, so that a buffer that was not handed out is still null and its fill is
        // skipped.
        void* blocks[kK7EffectParameterBufferCount] = {};
        K7EffectParameterGroup* group = callers.AllocateBuffers(frame, blocks, mask);
        if (auto* simple = static_cast<float*>(blocks[12])) {
            // The table's size counts four-byte values, hence the factor 4. The whole block is
            // zeroed because only a few of its values are set below.
            std::memset(simple, 0, 4 * K7EffectParameterTable::GetEntry(12).mSize);
            simple[0] = simple[1] = simple[2] = simple[3] = 1.0f;  // white
            // Values 8 to 11 become 1, 0, 0, 1, and the zeros on the off-diagonal come from the
            // clearing above.
            simple[8] = simple[11] = 1.0f;                         // texture matrix: the identity
            simple[15] = 1.0f;
        }
        if (group) group->SetTexture(61, c->mpTexture, ZeroResourceView());
        K7RenderStateBlock state = K7RenderStateBlock::sDefault;
        // Culling is asked for on purpose: the test expects the recorded draw to have it at 0,
        // which shows that the full-screen pass overrides the caller's state.
        K7RenderStateBlock::SetField(state, eRenderState_CullMode, 2);
        K7RenderStateBlock::SetField(state, eRenderState_DepthTest, 0);
        K7RenderStateBlock::SetField(state, eRenderState_DepthWrite, 0);
        // 0x5eed is only a recognisable tag, read back from the draw to show that the user value
        // is passed through.
        if (GFXDrawCall* draw = RU::DrawFullScreenPass(pass, program, group, state, 0x5eed)) {
            c->mbDrawn = true;
            c->mUserValue = draw->mUserValue;
            c->mCull = K7RenderStateBlock::GetField(draw->mRenderState, eRenderState_CullMode);
            // The draw's parameters form a chain of groups, beginning inside the draw itself and
            // ending at the first list without a group. Finding the very group of the pass's
            // camera parameters proves that it was linked in and not rebuilt.
            for (const K7EffectParameterList* l = &draw->mParameters; l && l->mpGroup; l = l->mpNext)
                c->mbCameraFromPass |= pass->mpCameraParams && l->mpGroup == pass->mpCameraParams->mParameters.mpGroup;
        }
    }
    views->Finish();
}

TEST_F(UtilityDraws, AFullScreenPassDrawsTheCallersProgramAndGroupOverTheWholeView) {
    ASSERT_TRUE(mbUtility);
    FullScreenCase c;
    c.mpTexture = UtilityDrawsAt::MakeTexture(
        4, 2, std::vector<uint8_t>(std::begin(kAspectTexels), std::end(kAspectTexels)));
    ASSERT_NE(c.mpTexture, nullptr);
    Camera camera;
    Matrix4 identity;
    identity.SetIdentity();
    camera.SetProjectionMatrix(identity);
    c.mpCamera = &camera;
    RenderEngine::SetFrameRecorder(&RecordFullScreen, &c);
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(mpRenderer->RenderSceneFrame());
    // The recorder holds a pointer to the local case, and through it to the local camera.
    RenderEngine::SetFrameRecorder(nullptr, nullptr);
    EXPECT_TRUE(c.mbDrawn);
    EXPECT_EQ(c.mUserValue, 0x5eedu);
    EXPECT_EQ(c.mCull, 0u) << "a full-screen pass never culls";
    EXPECT_TRUE(c.mbCameraFromPass) << "BufferCamera comes from the pass's view";
    std::vector<uint8_t> pixels;
    int32_t width = 0, height = 0;
    ASSERT_TRUE(RenderEngine::ReadBackBuffer(&pixels, &width, &height));
    // The middle of each texel's share of the view shows that texel.
    for (int32_t tv = 0; tv < 2; ++tv)
        for (int32_t tu = 0; tu < 4; ++tu) {
            // At 64 x 48 the sampled columns are 8, 24, 40 and 56 and the rows 12 and 36, each as
            // far from the texel borders as it can be.
            const int32_t x = (2 * tu + 1) * width / 8, y = (2 * tv + 1) * height / 4;
            const uint8_t* p = &pixels[(size_t(y) * size_t(width) + size_t(x)) * 4];
            const uint8_t* e = kAspectTexels + (size_t(tv) * 4 + size_t(tu)) * 4;
            // Only the colour is compared; alpha is left out.
            EXPECT_TRUE(p[0] == e[0] && p[1] == e[1] && p[2] == e[2])
                << "texel " << tu << ", " << tv << " at (" << x << ", " << y << "): " << int(p[0]) << " "
                << int(p[1]) << " " << int(p[2]);
        }
    mpRenderer->AcquireDevice();
    K7RenderResource::DestroyAndClear(c.mpTexture);
    RenderThread::ReleaseDevice();
}

// A light volume drawn with a local light's mark program (its colour
// writes left on, a range of 0 round the view origin and a black linear
// depth: every pixel the volume covers stays white), through a camera at the
// origin looking along +z over a cleared back buffer.
struct VolumeCase {
    // The name appears in the failure messages, which would otherwise not tell the cases apart.
    const char* mpName;
    bool mbCone;
    Vector3 mAt;
    float mScale;
    int32_t mCull;       // 1 or 2
    bool mCentreWhite;   // what the middle of the picture shows
    bool mCornerWhite;   // and a point near its corner
};
// The case is the input and the rest is what recording reports. The 99s are values that neither
// expectation can match, so a missing draw fails.
struct VolumeRun {
    const VolumeCase* mpCase = nullptr;
    Camera* mpCamera = nullptr;
    bool mbDrawn = false;
    uint32_t mCull = 99;
    uint32_t mDepthClip = 99;
};

void RecordVolume(RenderFrameViews* views, void* user) {
    auto* run = static_cast<VolumeRun*>(user);
    const VolumeCase& c = *run->mpCase;
    RenderSceneData* scene = views->AddEmptyScene();
    RenderViewParams params;
    params.mpCamera = run->mpCamera;
    RenderView* view = scene ? views->AddView(scene, params) : nullptr;
    RenderFrame* frame = views->GetFrame();
    K7EffectCache* cache = K7EffectCache::Get();
    if (view && frame && cache) {
        RenderPassParams pp = BackBufferPass();
        pp.mbClearColor = 1;
        pp.mbOwnClearValues = 1;
        // Cleared to zero in the same pass that draws the volume, so any white pixel must come
        // from the volume.
        for (float& v : pp.mClearColor) v = 0.0f;
        RenderPass* pass = view->AddPass(pp, nullptr);
        // The program follows the shape: the cone takes the spot light's mark and the sphere the
        // point light's.
        const int32_t type = FindEffectTypeByName(c.mbCone ? "EnvLightShadowMark_Spot" : "EnvLightShadowMark_Point");
        K7EffectCacheProgram* program =
            cache->GetProgram(frame, frame->GetFrameNumber(), type, K7EffectStaticFeatures{}, 0, 1, nullptr);
        K7EffectParameterList callers;
        K7EffectParameterMask mask;
        mask.Set(9);   // BufferShadow
        mask.Set(78);  // the linear depth
        void* blocks[kK7EffectParameterBufferCount] = {};
        K7EffectParameterGroup* group = callers.AllocateBuffers(frame, blocks, mask);
        if (auto* shadow = static_cast<float*>(blocks[9])) {
            std::memset(shadow, 0, 4 * K7EffectParameterTable::GetEntry(9).mSize);
            // Direction 0, 0, 1 points the spot along the camera's view, and its 45 degree half
            // angle has equal sine and cosine.
            shadow[2] = 1.0f;                 // the spot's direction
            shadow[147] = 0.70710677f;        // its half angle's cosine: 45 degrees
            shadow[138] = 0.70710677f;        // and sine
        }
        // Black means a linear depth of zero at every pixel, which puts each shaded point at the
        // view origin and so inside the light's zero range.
        if (group) group->SetTexture(78, RU::GetBlackTexture(frame->GetFrameNumber()), ZeroResourceView());
        K7RenderStateBlock state = K7RenderStateBlock::sDefault;
        K7RenderStateBlock::SetField(state, eRenderState_CullMode, uint32_t(c.mCull));
        K7RenderStateBlock::SetField(state, eRenderState_DepthTest, 0);
        K7RenderStateBlock::SetField(state, eRenderState_DepthWrite, 0);
        // Read back from the draw as well: DrawVolumePass has to keep the caller's depth clip and
        // culling, unlike the full-screen pass, which forces its culling.
        K7RenderStateBlock::SetField(state, eRenderState_DepthClip, 0);
        Matrix4 world;
        // Scaled and moved to the case's position; the default quaternion adds no turn of its own.
        MatrixUniformScaleRotationTranslation(world, c.mScale, Quaternion(), c.mAt);
        if (GFXDrawCall* draw = RU::DrawVolumePass(
                pass, program, group, state, c.mbCone ? RU::eMesh_DoubleCylinder : RU::eMesh_SolidSphere, world)) {
            run->mbDrawn = true;
            run->mCull = K7RenderStateBlock::GetField(draw->mRenderState, eRenderState_CullMode);
            run->mDepthClip = K7RenderStateBlock::GetField(draw->mRenderState, eRenderState_DepthClip);
        }
    }
    views->Finish();
}

// Culling 1 keeps the volume's far side, 2 its near side: from outside both
// cover the volume's outline, from inside only the far side is drawn (the
// deferred-shadow marks and applies rely on it).
TEST_F(UtilityDraws, ALightVolumeCoversItsOutlineAndShowsItsFarSideFromInside) {
    ASSERT_TRUE(mbUtility);
    // At a distance of 10 the 60 degree view is about 11.5 units wide, so the sphere scaled by 2
    // leaves the corner black. From inside the cone the corner ray is about 36 degrees off the
    // axis, within the 45 degree half angle, so the far side reaches the corner too.
    const VolumeCase cases[] = {
        {"sphere ahead, far side", false, Vector3(0, 0, 10), 2.0f, 1, true, false},
        {"sphere ahead, near side", false, Vector3(0, 0, 10), 2.0f, 2, true, false},
        {"inside the sphere, far side", false, Vector3(0, 0, 0), 5.0f, 1, true, true},
        {"inside the sphere, near side", false, Vector3(0, 0, 0), 5.0f, 2, false, false},
        {"cone ahead, far side", true, Vector3(0, 0, 6), 4.0f, 1, true, false},
        {"cone ahead, near side", true, Vector3(0, 0, 6), 4.0f, 2, true, false},
        {"inside the cone, far side", true, Vector3(0, 0, -1), 20.0f, 1, true, true},
        {"inside the cone, near side", true, Vector3(0, 0, -1), 20.0f, 2, false, false},
    };
    // The shadow programs are made only with shadows on.
    const int32_t shadowQuality = RenderConfig::GetShadowQuality();
    // Raised before the first frame that asks for a shadow program. The setting is global, so the
    // earlier value is put back at the end.
    RenderConfig::SetShadowQuality(1);
    Camera camera;
    camera.SetAllowReversedDepth(false);
    camera.SetHFOV(60.0f);
    // Has to match the back buffer's shape, as the corner results depend on the vertical field of
    // view that follows from it.
    camera.SetAspectRatio(float(kWidth) / float(kHeight));
    camera.SetNearClip(0.1f);
    camera.SetFarClip(100.0f);
    Matrix4 identity;
    identity.SetIdentity();
    camera.SetWorldMatrix(identity);
    for (const VolumeCase& c : cases) {
        VolumeRun run;
        run.mpCase = &c;
        run.mpCamera = &camera;
        RenderEngine::SetFrameRecorder(&RecordVolume, &run);
        for (int i = 0; i < 3; ++i) ASSERT_TRUE(mpRenderer->RenderSceneFrame());
        RenderEngine::SetFrameRecorder(nullptr, nullptr);
        EXPECT_TRUE(run.mbDrawn) << c.mpName;
        EXPECT_EQ(run.mCull, uint32_t(c.mCull)) << c.mpName << ": the volume keeps its culling";
        EXPECT_EQ(run.mDepthClip, 0u) << c.mpName;
        std::vector<uint8_t> pixels;
        int32_t width = 0, height = 0;
        ASSERT_TRUE(RenderEngine::ReadBackBuffer(&pixels, &width, &height));
        // Looks at the red byte alone: the clear is 0 and the volume white, so half way separates
        // them without asking for an exact value.
        auto white = [&](int32_t x, int32_t y) { return pixels[(size_t(y) * size_t(width) + size_t(x)) * 4] > 128; };
        EXPECT_EQ(white(width / 2, height / 2), c.mCentreWhite) << c.mpName << ": the middle";
        // The point (2, 2) lies a little inside the picture, clear of its outermost pixels.
        EXPECT_EQ(white(2, 2), c.mCornerWhite) << c.mpName << ": the corner";
    }
    RenderConfig::SetShadowQuality(shadowQuality);
}

TEST(UtilityDrawMath, TexturedQuadExtentAndBillboardTextureMatrices) {
    // 4:3 keeps the middle 75%: the view runs from 0.125 to 0.875.
    const float d43 = RU::GetTexturedQuadExtent(true, 4.0f / 3.0f);
    // The extent is the view's aspect divided by 16:9: 4/3 over 16/9 is 0.75, and half of the
    // remaining 0.25 is cut from each side.
    EXPECT_FLOAT_EQ((1.0f - d43) / 2.0f, 0.125f);
    EXPECT_FLOAT_EQ((1.0f - d43) / 2.0f + d43, 0.875f);
    // Twice as wide as 16:9: the quad covers the middle half.
    const float wide = RU::GetTexturedQuadExtent(true, 32.0f / 9.0f);
    // Here 32/9 over 16/9 is 2, so the view is two quads wide. Without keep-aspect the extent is 1
    // whatever the shape.
    EXPECT_FLOAT_EQ(1.0f / wide, 0.5f);
    EXPECT_FLOAT_EQ(RU::GetTexturedQuadExtent(false, 4.0f / 3.0f), 1.0f);

    // Never created on a device: the matrix needs only its UV offset and scale, so this test runs
    // without the fixture.
    K7Texture atlas;
    atlas.mUVOffset = Vector2(0.5f, 0.25f);
    atlas.mUVScale = Vector2(0.5f, 0.5f);
    // The matrix scale is the texture's scale times the UV range, and the offset is the texture's
    // offset plus its scale times the UV minimum. In the last case that is 0.5 * 0.5 = 0.25, then
    // 0.5 + 0.5 * 0.25 = 0.625 and 0.25 + 0.5 * 0.5 = 0.5. Without a texture the expected result
    // is the identity, whatever the UV range.
    const struct {
        K7Texture* texture;
        Vector2 a, b;
        float m0[4], m1[2];
    } cases[] = {
        {nullptr, {0.2f, 0.2f}, {0.4f, 0.4f}, {1, 0, 0, 1}, {0, 0}},
        {&atlas, {0, 0}, {1, 1}, {0.5f, 0, 0, 0.5f}, {0.5f, 0.25f}},
        {&atlas, {0.25f, 0.5f}, {0.75f, 1.0f}, {0.25f, 0, 0, 0.25f}, {0.625f, 0.5f}},
    };
    for (const auto& c : cases) {
        RenderUtilityDrawParams p;
        p.mpTexture = c.texture;
        p.mUVMin = c.a;
        p.mUVMax = c.b;
        float m0[4], m1[2];
        RU::GetBillboardTextureMatrix(p, m0, m1);
        for (int i = 0; i < 4; ++i)
            EXPECT_FLOAT_EQ(m0[i], c.m0[i]) << i;
        EXPECT_FLOAT_EQ(m1[0], c.m1[0]);
        EXPECT_FLOAT_EQ(m1[1], c.m1[1]);
    }
}

// The rectangle mapping: the unit square onto the rectangle scaled by (sx,
// sy) and offset by (ox, oy).
TEST(UtilityDrawMath, RectTransformMapsTheUnitSquareOntoTheScaledOffsetRectangle) {
    // Expected values are the size times the scale on the diagonal, then the corner times the
    // scale plus the offset. In the last case x gives 0.2 * 2 = 0.4 and 0.1 * 2 - 1 = -0.8, and y
    // gives 0.4 * 4 = 1.6 and 0.2 * 4 + 1 = 1.8.
    const struct {
        float x0, y0, x1, y1, sx, sy, ox, oy;
        float m[6];
    } cases[] = {
        {0, 0, 1, 1, 1, 1, 0, 0, {1, 0, 0, 1, 0, 0}},
        {0.25f, 0.5f, 0.75f, 1, 0.5f, 0.5f, 0.5f, 0.25f, {0.25f, 0, 0, 0.25f, 0.625f, 0.5f}},
        {0.1f, 0.2f, 0.3f, 0.6f, 2, 4, -1, 1, {0.4f, 0, 0, 1.6f, -0.8f, 1.8f}},
    };
    for (const auto& c : cases) {
        float m[6];
        RU::MakeRectTransform(c.x0, c.y0, c.x1, c.y1, c.sx, c.sy, c.ox, c.oy, m);
        // A fixed tolerance, because differences such as 0.3 - 0.1 are not exact in single
        // precision.
        for (int i = 0; i < 6; ++i)
            EXPECT_NEAR(m[i], c.m[i], 1e-6f) << i;
    }
}

}  // namespace renderutilitydraw_test
