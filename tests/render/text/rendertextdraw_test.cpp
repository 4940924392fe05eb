// The text objects drawing into frames of the headless GL device with the
// engine shader package: what each records (draws per glyph texture page
// and pass with increasing priorities, the background alone, culling,
// world-space depth, confinement, the dialog text 2.0 passes, stencil test
// and view filter), the kept blocks and draws of an unchanged text and what
// invalidates them, and a frame of both objects executed and read back with
// text pixels at their anchors.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "core/jobtest.h"
#include "gameengine/animation/mixer/playbackcontroller.h"
#include "gameengine/app/services/engineservices.h"
#include "gameengine/app/shell/window/gamewindow.h"
#include "gameengine/core/handles/handleobjectinfo.h"
#include "gameengine/core/handles/handleobjecttable.h"
#include "gameengine/core/base/memory.h"
#include "gameengine/core/handles/resourceaddress.h"
#include "gameengine/core/math/transform.h"
#include "gameengine/meta/hosted/node.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/render/gfx/gfxplatform.h"
#include "gameengine/render/gfx/k7effectparameterbuffer.h"
#include "gameengine/render/gfx/k7effectparametergroup.h"
#include "gameengine/render/gfx/k7texture.h"
#include "gameengine/render/engine/renderengine.h"
#include "gameengine/render/gfx/renderframeviews.h"
#include "gameengine/render/text/rendertext.h"
#include "gameengine/render/text/rendertext2.h"
#include "gameengine/render/text/rendertextdraw.h"
#include "gameengine/render/gfx/renderthread.h"
#include "gameengine/render/draw/renderutility.h"
#include "gameengine/render/gfx/renderview.h"
#include "gameengine/resource/tree/objcachemgr.h"
#include "gameengine/resource/tree/resourcedirectory.h"
#include "gameengine/resource/tree/resourcelocation.h"
#include "gameengine/resource/tree/resourcepatchset.h"
#include "gameengine/scene/world/agents/agent.h"
#include "gameengine/scene/world/cameras/camera.h"
#include "render/rendertexttest.h"
#include "render/rendertest.h"
#include "support/glsession.h"

namespace rendertextdraw_test {

using namespace rendertexttest;
namespace RU = RenderUtility;
constexpr int32_t kWidth = 64, kHeight = 48;

class StubWindow final : public GameWindow {
public:
    int32_t GetNumPointers() override { return 0; }
    void GetPointerPosition(int32_t& x, int32_t& y, int32_t) override { x = y = 0; }
};

// What a frame's recorder does: the test's function over a probe view with
// passes 10 and 12 that is never executed, then an executed view.
struct Scenario {
    Camera* mpCamera = nullptr;
    std::function<void(RenderView*)> mProbe;
    std::function<void(RenderView*)> mDraw;
};

RenderPassParams Pass(int32_t id, bool clear) {
    RenderPassParams p;
    p.mbBackBuffer = 1;
    p.mPassId = id;
    p.mbClearColor = clear ? 1 : 0;
    return p;
}

void Record(RenderFrameViews* views, void* user) {
    auto* s = static_cast<Scenario*>(user);
    RenderSceneData* scene = views->AddEmptyScene();
    if (scene && s->mProbe) {
        RenderViewParams params;
        params.mpCamera = s->mpCamera;
        params.mbExecute = 0;
        if (RenderView* view = views->AddView(scene, params)) {
            view->AddPass(Pass(10, false), nullptr);
            view->AddPass(Pass(12, false), nullptr);
            view->mFlags |= RenderObject_Text2::kViewFlagText;
            s->mProbe(view);
        }
    }
    if (scene && s->mDraw) {
        RenderViewParams params;
        params.mpCamera = s->mpCamera;
        if (RenderView* view = views->AddView(scene, params)) {
            view->AddPass(Pass(10, true), nullptr);
            view->mFlags |= RenderObject_Text2::kViewFlagText;
            s->mDraw(view);
        }
    }
    views->Finish();
}

class TextDraws : public ::testing::Test {
protected:
    TextDraws() : mPrefs{true, float(kWidth), float(kHeight)} {}
    void SetUp() override {
        Memory::InitializeAllocators();
        ASSERT_TRUE(mScheduler.ok);
        ASSERT_TRUE(HandleObjectTable::Initialize());
        HandleObjectInfo::CreateEmptyInfo();
        InitializeAddressInterning();
        ResourceCreateRootLocation();
        ResourceGetRootLocation()->Activate();
        mpShaders = rendertest::MountShaderFolder(QV_ENGINE_SHADER_PACKAGE);
        ASSERT_TRUE(mpShaders);
        RenderEngine::Install();
        mpRenderer = GetEngineServices().mpRenderer;
        ASSERT_TRUE(RenderEngine::StartStandalone(nullptr)) << ::testing::PrintToString(mLog.Lines());
        glsession::PinLoadedModules();
        mpRenderer->AcquireDevice();
        mbUtility = RU::Initialize();
        RenderThread::ReleaseDevice();
        mpCamera = new Camera();
        Matrix4 identity;
        mpCamera->SetProjectionMatrix(identity);
        mScenario.mpCamera = mpCamera;
        mFont.mPages[0] = RU::GetDefaultTexture(0);
        mFont.mPages[1] = RU::GetDefaultTexture(0);
        gFont = &mFont;
        TextFonts::SetResolver(&ResolveTestFont);
        // The layout font's page is white, as the glyphs cover it whole.
        Font* layoutFont = MakeLayoutFont(mhLayoutFont);
        mpRenderer->AcquireDevice();
        EXPECT_TRUE(layoutFont->mTexturePages[0].CreateSolidColor(Color{1, 1, 1, 1}, eTextureLayout_2D));
        RenderThread::ReleaseDevice();
        mhFont.SetObjectAddress(ResourceAddress(Symbol("test.font")), GetMetaClassDescription<PropertySet>());
    }
    void TearDown() override {
        TextFonts::SetResolver(nullptr);
        gFont = nullptr;
        mhFont.Clear();
        mText.reset();
        mText2.reset();
        // The layout font and its page go while the device lives.
        mpRenderer->AcquireDevice();
        if (HandleObjectInfo* info = mhLayoutFont.GetObjectInfo()) info->Unload();
        mhLayoutFont.Clear();
        RenderThread::ReleaseDevice();
        delete mpCamera;
        RenderEngine::SetFrameRecorder(nullptr, nullptr);
        mpRenderer->AcquireDevice();
        RU::Shutdown();
        gRenderStamp.fetch_add(1, std::memory_order_relaxed);
        for (int32_t i = 0; RU::GetStaticTextureAddress(i); ++i) {
            HandleBase h;
            ObjCacheMgr::FindCachedObject(h, ResourceAddress(String(RU::GetStaticTextureAddress(i))));
            if (HandleObjectInfo* info = h.GetObjectInfo()) info->Unload();
        }
        RenderThread::ReleaseDevice();
        RenderEngine::StopStandalone();
        mpShaders = nullptr;
        ResourcePatchSet::DestroyAll();
        ResourceShutdownLocations();
        HandleObjectTable::Shutdown();
        HandleObjectInfo::ReleaseEmptyInfo();
    }

    // A text object at the screen centre (the camera's identity projection).
    RenderObject_Text& Text(const char* string) {
        mText = NewText(string);
        return *mText;
    }
    std::unique_ptr<RenderObject_Text> NewText(const char* string) {
        auto text = std::make_unique<RenderObject_Text>(Ptr<Scene>());
        RenderObject_Text& t = *text;
        t.mhFont = mhFont;
        t.mTextValue = String(string);
        t.mOffset = Vector3(0, 0, 0.5f);
        t.mReferenceScreenSize = Vector2(800, 600);
        t.mMaxLines = 0;
        t.mFlags = eTextFlag_Centered;
        t.mExtrudeX = t.mExtrudeY = 2.0f;
        t.mbLayoutDirty = true;
        return text;
    }
    RenderObject_Text2& Text2(const char* string) {
        mText2 = std::make_unique<RenderObject_Text2>(Ptr<Scene>());
        RenderObject_Text2& t = *mText2;
        t.mpLineBuilder->SetText(String(string));
        t.mpLineBuilder->mhFont = Handle<Font>(mhLayoutFont);
        t.mpLineBuilder->mLinesPerPage = 2;
        t.mOffset = Vector3(0, 0, 0.5f);
        t.mReferenceScreenSize = Vector2(800, 600);
        t.mFlags = uint32_t(eTextFlag_Centered) | uint32_t(RenderObject_Text2::eFlag_Screen);
        t.mbGeometryDirty = true;
        return t;
    }
    void Frame() {
        RenderEngine::SetFrameRecorder(&Record, &mScenario);
        ASSERT_TRUE(mpRenderer->RenderSceneFrame());
    }
    // Empty frames until every frame recorded before has run (each slot used again).
    void Settle() {
        mScenario.mProbe = nullptr;
        mScenario.mDraw = nullptr;
        for (int32_t i = 0; i < RenderThread::kSlotCount; ++i)
            Frame();
    }
    // Priorities of the pass's draws in recording order (the list holds the newest first).
    static std::vector<uint32_t> Priorities(RenderPass* pass) {
        std::vector<uint32_t> out;
        for (GFXDrawCall* d = pass->mpDraws; d; d = d->mpNext)
            out.insert(out.begin(), uint32_t((d->mSortKey >> 26) & 1023));
        return out;
    }

    rendertest::DisplayPrefs mPrefs;
    jobtest::ScopedScheduler mScheduler{2, 2};
    rendertest::RenderLogCapture mLog;
    Ptr<ResourceConcreteLocation> mpShaders;
    EngineRenderer* mpRenderer = nullptr;
    bool mbUtility = false;
    Camera* mpCamera = nullptr;
    Scenario mScenario;
    TestFont mFont;
    HandleBase mhFont;
    HandleBase mhLayoutFont;
    StubWindow mWindow;
    std::unique_ptr<RenderObject_Text> mText;
    std::unique_ptr<RenderObject_Text2> mText2;
};

TEST_F(TextDraws, OneDrawPerGlyphPagePerPassWithIncreasingPriorities) {
    ASSERT_TRUE(mbUtility);
    mFont.mPageCount = 2;
    RenderObject_Text& text = Text("a\xE4\xB8\x80");  // 'a' on page 0, U+4E00 on page 1
    text.mFlags |= eTextFlag_Shadow | eTextFlag_Background;
    std::vector<uint32_t> priorities, indices;
    uint32_t draws = 0;
    mScenario.mProbe = [&](RenderView* view) {
        text.DrawInView(view);
        RenderPass* pass = view->GetPass(10);
        draws = pass->mDrawCount;
        priorities = Priorities(pass);
        for (GFXDrawCall* d = pass->mpDraws; d; d = d->mpNext)
            indices.insert(indices.begin(), d->mStartIndex);
    };
    Frame();
    // Background, then the shadow's two pages, then the text's.
    EXPECT_EQ(draws, 5u);
    EXPECT_EQ(priorities, (std::vector<uint32_t>{0, 1, 2, 3, 4}));
    EXPECT_EQ(indices, (std::vector<uint32_t>{0, 0, 6, 0, 6}));
    EXPECT_GT(mFont.mMarks, 0);
}

TEST_F(TextDraws, AnEmptyTextWithABackgroundAndAMinimumWidthDrawsOnlyTheBox) {
    ASSERT_TRUE(mbUtility);
    RenderObject_Text& text = Text("");
    text.mFlags |= eTextFlag_Background;
    text.mMinWidth = 50.0f;
    text.mExtrudeX = text.mExtrudeY = 0.0f;
    uint32_t draws = 0, indexCount = 0;
    mScenario.mProbe = [&](RenderView* view) {
        text.DrawInView(view);
        draws = view->GetPass(10)->mDrawCount;
        if (GFXDrawCall* d = view->GetPass(10)->mpDraws) indexCount = d->mIndexCount;
    };
    Frame();
    EXPECT_EQ(draws, 1u);
    EXPECT_EQ(indexCount, 42u);
    EXPECT_FLOAT_EQ(text.mBounds[2] - text.mBounds[0], 50.0f);
}

TEST_F(TextDraws, PlacementCullsConfinesAndKeepsTheWorldDepth) {
    ASSERT_TRUE(mbUtility);
    RenderObject_Text& text = Text("ab");
    mScenario.mProbe = [&](RenderView* view) {
        TextPlacement at;
        const String s("ab");
        text.mbLayoutDirty = true;
        text.DrawInView(view);  // builds the bounds
        EXPECT_TRUE(text.PlaceInView(mpCamera, s, &at));
        EXPECT_FLOAT_EQ(at.mVirtualHeight, 600.0f);
        EXPECT_FLOAT_EQ(at.mVirtualWidth, 800.0f);
        EXPECT_FLOAT_EQ(at.mPosition.x, 400.0f);
        EXPECT_FLOAT_EQ(at.mPosition.z, 0.0f);

        // With world-space Z the anchor's normalised depth and a z scale of 1.
        text.mbWorldSpaceZ = true;
        text.mScaleNonProportional = Vector3(2, 2, 5);
        EXPECT_TRUE(text.PlaceInView(mpCamera, s, &at));
        EXPECT_FLOAT_EQ(at.mPosition.z, 0.5f);
        EXPECT_FLOAT_EQ(at.mScale.z, 1.0f);
        EXPECT_FLOAT_EQ(at.mProjection.m[2][2], 1.0f);
        EXPECT_FLOAT_EQ(at.mProjection.m[3][2], 0.0f);
        text.mbWorldSpaceZ = false;
        text.mScaleNonProportional = Vector3(1, 1, 1);

        // Far off to the right: culled, nothing recorded.
        text.mOffset = Vector3(5, 0, 0.5f);
        EXPECT_FALSE(text.PlaceInView(mpCamera, s, &at));
        const uint32_t before = view->GetPass(10)->mDrawCount;
        text.DrawInView(view);
        EXPECT_EQ(view->GetPass(10)->mDrawCount, before);

        // Confined, left-justified and wider than 95 % of the screen: the upper clamp wins.
        const String wide(std::string(100, 'x').c_str());
        text.mFlags = eTextFlag_Left | eTextFlag_Confine;
        text.mOffset = Vector3(-0.9f, 0, 0.5f);
        text.BuildGeometry(nullptr, wide, nullptr);
        EXPECT_TRUE(text.PlaceInView(mpCamera, wide, &at));
        EXPECT_NEAR(at.mPosition.x, 800.0f * (0.975f - 0.001f * 1000.0f), 1e-3f);
    };
    Frame();
}

TEST_F(TextDraws, DialogText2DrawsThroughItsPassStencilAndViewFilter) {
    ASSERT_TRUE(mbUtility);
    RenderObject_Text2& text = Text2("abc");
    struct Seen {
        uint32_t pass10 = 0, pass12 = 0;
        uint32_t stencilRef = 99, stencilOn = 0;
    };
    std::vector<Seen> seen;
    const auto look = [&](RenderView* view) {
        Seen s;
        s.pass10 = view->GetPass(10)->mDrawCount;
        s.pass12 = view->GetPass(12)->mDrawCount;
        for (RenderPass* p : {view->GetPass(10), view->GetPass(12)})
            if (p->mpDraws) {
                s.stencilOn =
                    K7RenderStateBlock::GetField(p->mpDraws->mRenderState, eRenderState_StencilEnable);
                s.stencilRef =
                    K7RenderStateBlock::GetField(p->mpDraws->mRenderState, eRenderState_StencilRef);
            }
        seen.push_back(s);
    };
    mScenario.mProbe = [&](RenderView* view) {
        text.RenderForView(view);
        look(view);
    };
    Frame();
    text.mbRenderAfterPostEffects = true;
    text.mRenderMaskTest = RenderObject_Text2::eMask_Set;
    Frame();
    text.mbRenderAfterPostEffects = false;
    text.mRenderMaskTest = RenderObject_Text2::eMask_Clear;
    Frame();
    // Colour alpha 0 with the background: only the background draws.
    text.mRenderMaskTest = RenderObject_Text2::eMask_None;
    text.mColor.a = 0.0f;
    text.mTextAlphaScale = 0.0f;
    text.SetBackground(true);
    Frame();
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0].pass10, 1u);
    EXPECT_EQ(seen[0].pass12, 0u);
    EXPECT_EQ(seen[0].stencilOn, 0u);
    EXPECT_EQ(seen[1].pass10, 0u);
    EXPECT_EQ(seen[1].pass12, 1u);
    EXPECT_EQ(seen[1].stencilOn, 1u);
    EXPECT_EQ(seen[1].stencilRef, 128u);
    EXPECT_EQ(seen[2].pass10, 1u);
    EXPECT_EQ(seen[2].stencilRef, 0u);
    EXPECT_EQ(seen[3].pass10, 2u) << "the background and the batch, whose glyphs are transparent";

    // A view without the text flag draws nothing.
    uint32_t unflagged = 99;
    mScenario.mProbe = [&](RenderView* view) {
        view->mFlags &= ~RenderObject_Text2::kViewFlagText;
        text.RenderForView(view);
        unflagged = view->GetPass(10)->mDrawCount;
    };
    Frame();
    EXPECT_EQ(unflagged, 0u);
}

TEST_F(TextDraws, DialogText2PlacementConfinesAndFacesTheCamera) {
    ASSERT_TRUE(mbUtility);
    RenderObject_Text2& text = Text2("abc");
    mScenario.mProbe = [&](RenderView* view) {
        text.RebuildGeometry(TextDraw::FrameOf(view));
        Matrix4 world, v, p;
        // Far off to the right, confined: inside the 2.5 % margin.
        text.mOffset = Vector3(5, 0, 0.5f);
        EXPECT_FALSE(text.ComputeTransform(&world, &v, &p, view));
        text.mFlags |= eTextFlag_Confine;
        ASSERT_TRUE(text.ComputeTransform(&world, &v, &p, view));
        const float w = 30.0f * 0.001f;
        EXPECT_NEAR(world.m[3][0], 800.0f * (0.975f - w / 2.0f), 1e-3f);

        // WorldXYZ facing the camera: the screen-space offset moves it along the view's x.
        text.mFlags = uint32_t(eTextFlag_Centered) | uint32_t(RenderObject_Text2::eFlag_WorldXYZ);
        text.mbCameraFacing = true;
        text.mScreenSpaceOffset = Vector2(10, 0);
        text.mOffset = Vector3(0.2f, 0, 0.5f);
        ASSERT_TRUE(text.ComputeTransform(&world, &v, &p, view));
        EXPECT_NEAR(world.m[3][0], 10.2f, 1e-4f);
        EXPECT_NEAR(world.m[3][1], 0.0f, 1e-4f);
        EXPECT_NEAR(world.m[3][2], 0.5f, 1e-4f);
    };
    Frame();
}

// A text placed on the screen draws through an orthographic camera made in
// the view's frame heap (its projection the placement's, its view matrix the
// identity); a WorldXYZ text through the view's own camera. The geometry
// list records nothing without a camera.
TEST_F(TextDraws, DialogText2DrawsThroughTheCameraItIsPlacedFor) {
    ASSERT_TRUE(mbUtility);
    RenderObject_Text2& text = Text2("abc");
    mScenario.mProbe = [&](RenderView* view) {
        text.RebuildGeometry(TextDraw::FrameOf(view));
        text.mOffset = Vector3(0.2f, 0, 0.5f);
        const struct {
            uint32_t flags;
            bool viewCamera;
        } cases[] = {{uint32_t(eTextFlag_Centered), false},
                     {uint32_t(eTextFlag_Centered) | uint32_t(RenderObject_Text2::eFlag_WorldXYZ), true}};
        for (const auto& c : cases) {
            SCOPED_TRACE(c.flags);
            text.mFlags = c.flags;
            Matrix4 world, placed, v, p;
            Camera* camera = nullptr;
            ASSERT_TRUE(text.ComputeTransform(&placed, &v, &p, view));
            ASSERT_TRUE(text.ComputeTransform(&world, &camera, view));
            ASSERT_NE(camera, nullptr);
            EXPECT_EQ(camera == view->mParams.mpCamera, c.viewCamera);
            EXPECT_EQ(std::memcmp(&world, &placed, sizeof world), 0);
            EXPECT_EQ(std::memcmp(&camera->GetProjectionMatrix(), &p, sizeof p), 0);
            EXPECT_EQ(std::memcmp(&camera->GetViewMatrix(), &v, sizeof v), 0);
        }
        TextGeometryDrawDesc desc;
        desc.mPassIndex = 10;
        desc.mEnd = 3;
        const uint32_t before = view->GetPass(10)->mDrawCount;
        EXPECT_EQ(text.mpGeometry->Draw(view, nullptr, nullptr, desc), 0);
        EXPECT_EQ(view->GetPass(10)->mDrawCount, before);
    };
    Frame();
}

// "Text Inherit Mesh Scales" multiplies the text's scale per axis by the
// agent's mesh scales; without the key, or without a mesh, they are left out.
TEST_F(TextDraws, DialogText2InheritsTheMeshScalesOnlyWhenAsked) {
    ASSERT_TRUE(mbUtility);
    RenderObject_Text2& text = Text2("abc");
    static bool sHasMesh;
    RenderObject_Text2::SetMeshScaleLookup([](Agent*, Vector3* scale) {
        *scale = Vector3(2.0f, 3.0f, 4.0f);
        return sHasMesh;
    });
    const struct {
        bool mbInherit;
        bool mbMesh;
        float mX, mY;
    } cases[] = {{false, true, 1.5f, 1.5f}, {true, true, 3.0f, 4.5f}, {true, false, 1.5f, 1.5f}};
    mScenario.mProbe = [&](RenderView* view) {
        text.RebuildGeometry(TextDraw::FrameOf(view));
        text.mScale = 1.5f;
        for (const auto& c : cases) {
            SCOPED_TRACE(::testing::Message() << c.mbInherit << c.mbMesh);
            text.mbInheritMeshScales = c.mbInherit;
            sHasMesh = c.mbMesh;
            Matrix4 world, v, p;
            ASSERT_TRUE(text.ComputeTransform(&world, &v, &p, view));
            EXPECT_FLOAT_EQ(world.m[0][0], c.mX);
            EXPECT_FLOAT_EQ(world.m[1][1], c.mY);
        }
    };
    Frame();
    RenderObject_Text2::SetMeshScaleLookup(nullptr);
}

// What one draw binds, kept past its frame: the blocks by buffer and offset
// (or a CPU block's address), the texture and the camera group.
struct Bound {
    uint64_t key = 0;
    K7EffectCacheProgram* program = nullptr;
    uint32_t start = 0, count = 0;
    K7EffectParameterBuffer* buffers[2] = {};
    uint64_t offsets[2] = {};
    K7Texture* texture = nullptr;
    const K7EffectParameterGroup* camera = nullptr;
};

std::vector<Bound> BoundDraws(RenderPass* pass) {
    std::vector<Bound> out;
    for (GFXDrawCall* d = pass->mpDraws; d; d = d->mpNext) {
        Bound b;
        b.key = d->mSortKey;
        b.program = d->mpProgram;
        b.start = d->mStartIndex;
        b.count = d->mIndexCount;
        for (const K7EffectParameterList* n = &d->mParameters; n; n = n->mpNext) {
            const K7EffectParameterGroup* g = n->mpGroup;
            if (!g) continue;
            if (g->FindEntry(0) >= 0) b.camera = g;
            const uint32_t ids[2] = {3, 12};  // BufferObject, BufferSimple
            for (int k = 0; k < 2; ++k) {
                const int32_t e = g->FindEntry(ids[k]);
                if (e < 0 || g->GetEntry(uint32_t(e)).mKind != eEffectBinding_Buffer) continue;
                b.buffers[k] = ReadSlot<K7EffectParameterBuffer*>(g->SlotOf(uint32_t(e)), 0);
                b.offsets[k] = ReadSlot<uint64_t>(g->SlotOf(uint32_t(e)), 8);
            }
            if (g->FindEntry(61) >= 0) b.texture = static_cast<K7Texture*>(g->GetBoundResource(61));
        }
        out.insert(out.begin(), b);
    }
    return out;
}

// The words of a device block once its frame ran.
std::vector<float> DeviceWords(const Bound& b, int k, uint32_t words) {
    const auto* copy = b.buffers[k] ? static_cast<const float*>(b.buffers[k]->GetCPUCopy()) : nullptr;
    if (!copy || b.offsets[k] + words > b.buffers[k]->GetSize()) return {};
    return std::vector<float>(copy + b.offsets[k], copy + b.offsets[k] + words);
}

// A text drawn unchanged keeps its blocks on the device and binds them again;
// any input of its draws changing writes them anew. Each row changes one input
// of a text drawn the frame before and of a fresh one: both record the same
// draws with the same block words, the two share the pass's camera block, and
// the kept text binds its own device slots.
TEST_F(TextDraws, KeptBlocksFollowEveryInputOfTheDraws) {
    ASSERT_TRUE(mbUtility);
    if (GFXPlatform::HasCapability(GFXPlatform::eCap_NoConstantBufferRanges)) GTEST_SKIP();
    const struct {
        const char* input;
        std::function<void(RenderObject_Text&)> change;
    } rows[] = {
        {"nothing", [](RenderObject_Text&) {}},
        {"text colour",
         [](RenderObject_Text& t) {
             t.mColor = Color{0.2f, 0.4f, 0.6f, 0.8f};
         }},
        {"text alpha scale", [](RenderObject_Text& t) { t.mTextAlphaScale = 0.5f; }},
        {"shadow colour",
         [](RenderObject_Text& t) {
             t.mShadowColor = Color{0.5f, 0, 0, 1};
         }},
        {"shadow height", [](RenderObject_Text& t) { t.mShadowHeight = 5.0f; }},
        {"background colour",
         [](RenderObject_Text& t) {
             t.mBackgroundColor = Color{0, 0.5f, 0, 1};
         }},
        {"background alpha scale", [](RenderObject_Text& t) { t.mBackgroundAlphaScale = 0.25f; }},
        {"offset", [](RenderObject_Text& t) { t.mOffset = Vector3(0.2f, -0.1f, 0.5f); }},
        {"scale", [](RenderObject_Text& t) { t.mScale = 2.0f; }},
        {"non-proportional scale", [](RenderObject_Text& t) { t.mScaleNonProportional = Vector3(1, 3, 1); }},
        {"reference screen size", [](RenderObject_Text& t) { t.mReferenceScreenSize = Vector2(640, 480); }},
        {"world-space depth", [](RenderObject_Text& t) { t.mbWorldSpaceZ = true; }},
        {"layer", [](RenderObject_Text& t) { t.SetLayer(7); }},
        {"text", [](RenderObject_Text& t) { t.SetTextString(String("abcd")); }},
    };
    for (const auto& row : rows) {
        mText = NewText("ab");
        RenderObject_Text& kept = *mText;
        kept.mFlags |= eTextFlag_Shadow | eTextFlag_Background;
        mScenario.mProbe = [&](RenderView* view) { kept.DrawInView(view); };
        Frame();

        std::unique_ptr<RenderObject_Text> fresh = NewText("ab");
        fresh->mFlags |= eTextFlag_Shadow | eTextFlag_Background;
        row.change(kept);
        row.change(*fresh);
        std::vector<Bound> keptDraws, freshDraws;
        mScenario.mProbe = [&](RenderView* view) {
            kept.DrawInView(view);
            const size_t split = view->GetPass(10)->mDrawCount;
            fresh->DrawInView(view);
            std::vector<Bound> all = BoundDraws(view->GetPass(10));
            keptDraws.assign(all.begin(), all.begin() + std::ptrdiff_t(split));
            freshDraws.assign(all.begin() + std::ptrdiff_t(split), all.end());
        };
        Frame();
        Settle();  // the block updates of the frames before reached the buffers

        ASSERT_EQ(keptDraws.size(), 3u) << row.input;  // background, shadow, text
        ASSERT_EQ(freshDraws.size(), keptDraws.size()) << row.input;
        for (size_t i = 0; i < keptDraws.size(); ++i) {
            const Bound &k = keptDraws[i], &f = freshDraws[i];
            EXPECT_EQ(k.key, f.key) << row.input << " draw " << i;
            EXPECT_EQ(k.program, f.program) << row.input << " draw " << i;
            EXPECT_EQ(k.start, f.start) << row.input << " draw " << i;
            EXPECT_EQ(k.count, f.count) << row.input << " draw " << i;
            EXPECT_EQ(k.texture, f.texture) << row.input << " draw " << i;
            EXPECT_NE(k.camera, nullptr) << row.input << " draw " << i;
            EXPECT_EQ(k.camera, f.camera) << row.input << " draw " << i;
            EXPECT_EQ(k.buffers[0], kept.mpDeviceBlocks.get()) << row.input << " draw " << i;
            const uint32_t words[2] = {TextDraw::BlockImage::kObjectWords,
                                       TextDraw::BlockImage::kSimpleWords};
            for (int b = 0; b < 2; ++b) {
                const std::vector<float> keptWords = DeviceWords(k, b, words[b]);
                ASSERT_EQ(keptWords.size(), words[b]) << row.input << " draw " << i;
                EXPECT_EQ(std::memcmp(keptWords.data(), DeviceWords(f, b, words[b]).data(), words[b] * 4), 0)
                    << row.input << " draw " << i << " block " << b;
            }
        }
        fresh.reset();
    }
}

// A text whose draws change between two views of one frame cannot write the
// slots the first view's draws bind, whether it drew them anew or replayed
// the draws kept from the frame before: the second view's draws take frame
// memory, and the slots keep the first view's words.
TEST_F(TextDraws, ASecondPlacementInOneFrameLeavesTheFirstViewsBlocks) {
    ASSERT_TRUE(mbUtility);
    if (GFXPlatform::HasCapability(GFXPlatform::eCap_NoConstantBufferRanges)) GTEST_SKIP();
    for (const bool replayed : {false, true}) {
        SCOPED_TRACE(replayed ? "the first view replays" : "the first view draws");
        RenderObject_Text& text = Text("ab");
        std::unique_ptr<RenderObject_Text> reference = NewText("ab");
        if (replayed) {
            mScenario.mProbe = [&](RenderView* view) { text.DrawInView(view); };
            Frame();
        }
        std::vector<Bound> first, second, expected;
        mScenario.mProbe = [&](RenderView* view) {
            text.DrawInView(view);
            first = BoundDraws(view->GetPass(10));
            text.mOffset = Vector3(0.3f, 0, 0.5f);
            text.DrawInView(view);
            std::vector<Bound> all = BoundDraws(view->GetPass(10));
            second.assign(all.begin() + std::ptrdiff_t(first.size()), all.end());
            reference->DrawInView(view);
            all = BoundDraws(view->GetPass(10));
            expected.assign(all.begin() + std::ptrdiff_t(first.size() + second.size()), all.end());
        };
        Frame();
        Settle();
        EXPECT_EQ(text.mReplays, replayed ? 1u : 0u);
        ASSERT_EQ(first.size(), 1u);
        ASSERT_EQ(second.size(), 1u);
        ASSERT_EQ(expected.size(), 1u);
        EXPECT_EQ(first[0].buffers[0], text.mpDeviceBlocks.get());
        EXPECT_NE(second[0].buffers[0], text.mpDeviceBlocks.get());
        const uint32_t words = TextDraw::BlockImage::kObjectWords;
        const std::vector<float> kept = DeviceWords(first[0], 0, words);
        ASSERT_EQ(kept.size(), words);
        EXPECT_EQ(std::memcmp(kept.data(), DeviceWords(expected[0], 0, words).data(), words * 4), 0);
        // The next frame writes the slots with the second placement.
        std::vector<Bound> next;
        mScenario.mProbe = [&](RenderView* view) {
            text.DrawInView(view);
            next = BoundDraws(view->GetPass(10));
        };
        Frame();
        ASSERT_EQ(next.size(), 1u);
        EXPECT_EQ(next[0].buffers[0], text.mpDeviceBlocks.get());
        Settle();
    }
}

// The pass's draws in recording order (the list holds the newest first).
std::vector<const GFXDrawCall*> DrawsOf(RenderPass* pass) {
    std::vector<const GFXDrawCall*> out;
    for (const GFXDrawCall* d = pass->mpDraws; d; d = d->mpNext)
        out.insert(out.begin(), d);
    return out;
}

// Everything a draw records, as a line: the owner's own resources (vertex
// states, device slots) by their role and the frame's camera block by its
// shape, so that two objects drawing the same text record the same lines.
std::string Describe(const GFXDrawCall& d, const RenderObject_Text& owner) {
    const auto role = [&](const void* p) -> std::string {
        if (p && p == owner.mpGlyphVertexState.get()) return "glyph vertices";
        if (p && p == owner.mpBackgroundVertexState.get()) return "box vertices";
        return p ? "other vertices" : "no vertices";
    };
    std::ostringstream s;
    s << "key " << std::hex << d.mSortKey << std::dec << " visibility " << d.mVisibilityIndex << " primitive "
      << int(d.mPrimitiveType) << " index slot " << int(d.mIndexBufferSlot) << " effect pass "
      << int(d.mEffectPass) << " scissor " << d.mScissor[0] << ',' << d.mScissor[1] << ',' << d.mScissor[2]
      << ',' << d.mScissor[3] << " program " << d.mpProgram << " state " << d.mRenderState.mData[0] << ','
      << d.mRenderState.mData[1] << ',' << d.mRenderState.mData[2] << " indirect " << d.mpIndirectArgs << '+'
      << d.mIndirectOffset << ' ' << role(d.mpVertexState) << '+' << d.mVertexOffset << " indices "
      << d.mStartIndex << '+' << d.mIndexCount << " instances " << d.mInstanceCount << " vertex range "
      << d.mMinVertex << ".." << d.mMaxVertex << " user " << d.mUserValue;
    for (const K7EffectParameterList* n = &d.mParameters; n; n = n->mpNext) {
        s << " | mask";
        for (uint32_t w : n->mMask.mWords)
            s << ' ' << std::hex << w << std::dec;
        const K7EffectParameterGroup* g = n->mpGroup;
        for (uint32_t i = 0; g && i < g->GetCount(); ++i) {
            const K7EffectParameterGroup::Entry& e = g->GetEntry(i);
            s << " id " << int(e.mParameter) << " kind " << int(e.mKind);
            const uint8_t* slot = g->SlotOf(i);
            if (e.mKind == eEffectBinding_Buffer) {
                const bool own = ReadSlot<K7EffectParameterBuffer*>(slot, 0) == owner.mpDeviceBlocks.get();
                s << (own ? " own slot at " + std::to_string(ReadSlot<uint64_t>(slot, 8)) : " frame block");
            } else if (e.mKind == eEffectBinding_Texture) {
                s << " texture " << g->GetBoundResource(e.mParameter);
            }
        }
    }
    return s.str();
}

// The draws an object added to the pass from draw `first` on, described.
std::vector<std::string> Lines(RenderPass* pass, size_t first, size_t end, const RenderObject_Text& owner) {
    std::vector<std::string> out;
    const std::vector<const GFXDrawCall*> draws = DrawsOf(pass);
    for (size_t i = first; i < end && i < draws.size(); ++i)
        out.push_back(Describe(*draws[i], owner));
    return out;
}

// A text drawn again with nothing changed records the draws it kept again;
// any input of them changing draws it anew. Each row changes one input after
// a first frame, for the kept text and for a new one: the kept text replays
// only in the row that changes nothing, and in every row records exactly
// what the new text records, block words included.
TEST_F(TextDraws, AKeptTextReplaysOnlyWhileNothingItsDrawsAreMadeOfChanged) {
    ASSERT_TRUE(mbUtility);
    if (GFXPlatform::HasCapability(GFXPlatform::eCap_NoConstantBufferRanges)) GTEST_SKIP();
    Agent agent(false);
    agent.mpNode = Ptr<Node>(new Node());
    agent.mpNode->SetAgent(&agent);
    Ptr<PlaybackController> controller(new PlaybackController());
    controller->SetLength(10.0f);
    bool invertedDepth = false;
    const auto threePages = [&](RenderObject_Text& t) {
        t.SetTextString(String("ab\ncd\nef"));
        t.mFlags |= eTextFlag_Wrap;
        t.mWrapWidth = 1000.0f;
        t.mMaxLines = 1;
        t.SetPlaybackController(controller);
    };
    const std::function<void(RenderObject_Text&)> none;
    const struct {
        const char* input;
        std::function<void(RenderObject_Text&)> prepare, change;
        bool replays;
    } rows[] = {
        {"nothing", none, [](RenderObject_Text&) {}, true},
        {"the camera moves", none,
         [&](RenderObject_Text&) { mpCamera->SetWorldPosition(Vector3(0.1f, 0, 0)); }, false},
        {"the camera's projection", none,
         [&](RenderObject_Text&) {
             Matrix4 half;
             half.m[0][0] = half.m[1][1] = 0.5f;
             mpCamera->SetProjectionMatrix(half);
         },
         false},
        {"the agent moves", none,
         [&](RenderObject_Text&) {
             agent.mpNode->SetLocalTransform(Transform(Quaternion(), Vector3(0.2f, -0.1f, 0)));
         },
         false},
        {"the text colour", none,
         [](RenderObject_Text& t) {
             t.mColor = Color{0.2f, 0.4f, 0.6f, 0.8f};
         },
         false},
        {"the text", none, [](RenderObject_Text& t) { t.SetTextString(String("abc")); }, false},
        {"the page", threePages, [&](RenderObject_Text&) { controller->SetTime(9.25f); }, false},
        {"the reveal", none,
         [](RenderObject_Text& t) {
             t.mPercentToDisplay = 0.5f;
             t.mPlaybackSpeed = 1.0f;
         },
         false},
        {"a page texture of the font", none,
         [&](RenderObject_Text&) { mFont.mPages[0] = RU::GetBlackTexture(0); }, false},
        {"the layer", none, [](RenderObject_Text& t) { t.SetLayer(3); }, false},
        // The first and last members of the two runs of settings kept as bytes.
        {"the flags", none, [](RenderObject_Text& t) { t.mFlags &= ~uint32_t(eTextFlag_Shadow); }, false},
        {"the kerning", none, [](RenderObject_Text& t) { t.mKerning = 1.25f; }, false},
        {"the scale", none, [](RenderObject_Text& t) { t.mScale = 1.5f; }, false},
        {"the reference screen size", none,
         [](RenderObject_Text& t) { t.mReferenceScreenSize = Vector2(640, 480); }, false},
        {"the view's depth direction", none, [&](RenderObject_Text&) { invertedDepth = true; }, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.input);
        const auto make = [&] {
            std::unique_ptr<RenderObject_Text> text = NewText("ab");
            text->mFlags |= eTextFlag_Shadow | eTextFlag_Background;
            text->mpAgent = &agent;
            if (row.prepare) row.prepare(*text);
            return text;
        };
        mText = make();
        RenderObject_Text& kept = *mText;
        mScenario.mProbe = [&](RenderView* view) {
            view->mbInvertedDepth = invertedDepth;
            kept.DrawInView(view);
        };
        Frame();

        std::unique_ptr<RenderObject_Text> fresh = make();
        row.change(kept);
        row.change(*fresh);
        const uint32_t replays = kept.mReplays;
        std::vector<std::string> keptLines, freshLines;
        std::vector<Bound> keptDraws, freshDraws;
        mScenario.mProbe = [&](RenderView* view) {
            view->mbInvertedDepth = invertedDepth;
            RenderPass* pass = view->GetPass(10);
            kept.DrawInView(view);
            const size_t split = pass->mDrawCount;
            fresh->DrawInView(view);
            keptLines = Lines(pass, 0, split, kept);
            freshLines = Lines(pass, split, pass->mDrawCount, *fresh);
            std::vector<Bound> all = BoundDraws(pass);
            keptDraws.assign(all.begin(), all.begin() + std::ptrdiff_t(split));
            freshDraws.assign(all.begin() + std::ptrdiff_t(split), all.end());
        };
        Frame();
        Settle();

        EXPECT_EQ(kept.mReplays - replays, row.replays ? 1u : 0u);
        ASSERT_FALSE(keptLines.empty());
        EXPECT_EQ(keptLines, freshLines);
        ASSERT_EQ(keptDraws.size(), freshDraws.size());
        for (size_t i = 0; i < keptDraws.size(); ++i) {
            EXPECT_EQ(keptDraws[i].camera, freshDraws[i].camera) << "the pass's camera block, draw " << i;
            const uint32_t words[2] = {TextDraw::BlockImage::kObjectWords,
                                       TextDraw::BlockImage::kSimpleWords};
            for (int b = 0; b < 2; ++b) {
                const std::vector<float> keptWords = DeviceWords(keptDraws[i], b, words[b]);
                ASSERT_EQ(keptWords.size(), words[b]) << "draw " << i;
                EXPECT_EQ(std::memcmp(keptWords.data(), DeviceWords(freshDraws[i], b, words[b]).data(),
                                      words[b] * 4),
                          0)
                    << "draw " << i << " block " << b;
            }
        }

        fresh.reset();
        mText.reset();
        mpCamera->SetWorldPosition(Vector3(0, 0, 0));
        mpCamera->SetProjectionMatrix(Matrix4());
        agent.mpNode->SetLocalTransform(Transform());
        controller->SetTime(0.0f);
        mFont.mPages[0] = RU::GetDefaultTexture(0);
        invertedDepth = false;
    }
    Settle();
}

// A replay marks the shared things its draws use in its frame, as drawing
// them anew does: the font once, the default texture of the background and
// the glyph page's texture. The object's own vertex states and device slots
// keep the mark of the frame that drew them anew until the object lets them
// go, which raises them to the last replayed frame.
TEST_F(TextDraws, AReplayMarksWhatItsDrawsUseInEveryFrame) {
    ASSERT_TRUE(mbUtility);
    if (GFXPlatform::HasCapability(GFXPlatform::eCap_NoConstantBufferRanges)) GTEST_SKIP();
    K7Texture* page = RU::GetBlackTexture(0);
    K7Texture* box = RU::GetDefaultTexture(0);
    ASSERT_NE(page, box);
    mFont.mPages[0] = page;
    std::unique_ptr<RenderObject_Text> text = NewText("ab");
    text->mFlags |= eTextFlag_Shadow | eTextFlag_Background;
    struct Seen {
        uint32_t frame = 0, glyphs = 0, background = 0, slots = 0, pageTexture = 0, boxTexture = 0;
        int fontMarks = 0;
    };
    std::vector<Seen> seen;
    mScenario.mProbe = [&](RenderView* view) {
        text->DrawInView(view);
        Seen s;
        s.frame = TextDraw::FrameOf(view)->GetFrameNumber();
        s.glyphs = text->mpGlyphVertexState->GetLastUsedFrame();
        s.background = text->mpBackgroundVertexState->GetLastUsedFrame();
        s.slots = text->mpDeviceBlocks->GetLastUsedFrame();
        s.pageTexture = page->GetLastUsedFrame();
        s.boxTexture = box->GetLastUsedFrame();
        s.fontMarks = mFont.mMarks;
        seen.push_back(s);
    };
    for (int i = 0; i < 3; ++i)
        Frame();
    EXPECT_EQ(text->mReplays, 2u) << "the first frame draws, the two after replay";
    ASSERT_EQ(seen.size(), 3u);
    for (size_t i = 0; i < seen.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(seen[i].glyphs, seen[0].frame);
        EXPECT_EQ(seen[i].background, seen[0].frame);
        EXPECT_EQ(seen[i].slots, seen[0].frame);
        EXPECT_EQ(seen[i].pageTexture, seen[i].frame);
        EXPECT_EQ(seen[i].boxTexture, seen[i].frame);
        if (i > 0) {
            EXPECT_GT(seen[i].frame, seen[i - 1].frame);
            EXPECT_EQ(seen[i].fontMarks - seen[i - 1].fontMarks, 1) << "once per view";
        }
    }
    mScenario.mProbe = nullptr;
    Ptr<K7GFXVertexState> glyphs = text->mpGlyphVertexState, background = text->mpBackgroundVertexState;
    Ptr<TextDraw::DeviceBlocks> slots = text->mpDeviceBlocks;
    text.reset();
    EXPECT_EQ(glyphs->GetLastUsedFrame(), seen.back().frame);
    EXPECT_EQ(background->GetLastUsedFrame(), seen.back().frame);
    EXPECT_EQ(slots->GetLastUsedFrame(), seen.back().frame);
    glyphs = background = nullptr;
    slots = nullptr;
    Settle();
}

// The texts of a pass mark a texture they share once; what a text keeps to
// mark again on its replays does not depend on that: a text that drew after
// another marked the page replays alone later and marks the page itself.
TEST_F(TextDraws, AReplayMarksSharedTexturesThatAnotherTextMarkedWhenItDrew) {
    ASSERT_TRUE(mbUtility);
    if (GFXPlatform::HasCapability(GFXPlatform::eCap_NoConstantBufferRanges)) GTEST_SKIP();
    K7Texture* page = RU::GetBlackTexture(0);
    mFont.mPages[0] = page;
    std::unique_ptr<RenderObject_Text> first = NewText("ab");
    std::unique_ptr<RenderObject_Text> second = NewText("cd");
    bool both = true;
    uint32_t frame = 0, pageFrame = 0;
    mScenario.mProbe = [&](RenderView* view) {
        if (both) first->DrawInView(view);
        second->DrawInView(view);
        frame = TextDraw::FrameOf(view)->GetFrameNumber();
        pageFrame = page->GetLastUsedFrame();
    };
    Frame();
    EXPECT_EQ(pageFrame, frame);
    EXPECT_EQ(second->mReplays, 0u);
    both = false;
    Frame();
    Frame();
    EXPECT_EQ(second->mReplays, 2u);
    EXPECT_EQ(pageFrame, frame) << "the page is marked in the frames the second text replays alone";
    first.reset();
    second.reset();
    Settle();
}

// The font each handle of the two-font test resolves to.
TestFont* gSecondFont = nullptr;
const HandleObjectInfo* gSecondFontInfo = nullptr;
TextFont* ResolveTwoFonts(const HandleBase& h) {
    return h.GetObjectInfo() == gSecondFontInfo ? gSecondFont : gFont;
}

// The pass keeps the page textures its texts found for one font at a time:
// texts of two fonts drawn in turn in one pass each bind their own font's
// page, whether they draw anew or replay, and a page the font changed
// between frames is found again.
TEST_F(TextDraws, TextsOfTwoFontsInOnePassBindTheirOwnFontsPages) {
    ASSERT_TRUE(mbUtility);
    K7Texture* black = RU::GetBlackTexture(0);
    K7Texture* white = RU::GetDefaultTexture(0);
    ASSERT_NE(black, white);
    TestFont second;
    second.mPages[0] = black;
    HandleBase secondHandle;
    secondHandle.SetObjectAddress(ResourceAddress(Symbol("second.font")),
                                  GetMetaClassDescription<PropertySet>());
    gSecondFont = &second;
    gSecondFontInfo = secondHandle.GetObjectInfo();
    TextFonts::SetResolver(&ResolveTwoFonts);
    std::unique_ptr<RenderObject_Text> first = NewText("ab"), other = NewText("cd"), third = NewText("ef");
    other->mhFont = secondHandle;
    std::vector<K7Texture*> bound;  // the pages of the three texts' glyph draws, in drawing order
    mScenario.mProbe = [&](RenderView* view) {
        first->DrawInView(view);
        other->DrawInView(view);
        third->DrawInView(view);
        std::vector<Bound> draws = BoundDraws(view->GetPass(10));
        bound.clear();
        for (auto d = draws.rbegin(); d != draws.rend(); ++d)
            bound.push_back(d->texture);
    };
    const std::vector<K7Texture*> expected = {white, black, white};
    Frame();
    EXPECT_EQ(bound, expected) << "drawn anew";
    Frame();
    EXPECT_EQ(first->mReplays + other->mReplays + third->mReplays, 3u);
    EXPECT_EQ(bound, expected) << "replayed";
    second.mPages[0] = white;
    mFont.mPages[0] = black;
    Frame();
    EXPECT_EQ(first->mReplays + other->mReplays + third->mReplays, 3u) << "the changed pages draw anew";
    EXPECT_EQ(bound, (std::vector<K7Texture*>{black, white, black}));
    first.reset();
    other.reset();
    third.reset();
    Settle();
    TextFonts::SetResolver(&ResolveTestFont);
    gSecondFont = nullptr;
}

// The group a draw binds its device slot through is written once: a draw of
// the slot with another texture gets a group of its own, so that a frame
// still to run keeps what it bound, and the first group serves again once
// the texture is back.
TEST_F(TextDraws, DeviceGroupsAreWrittenOnceAndServeAgain) {
    ASSERT_TRUE(mbUtility);
    if (GFXPlatform::HasCapability(GFXPlatform::eCap_NoConstantBufferRanges)) GTEST_SKIP();
    RenderObject_Text& text = Text("ab");
    std::vector<const K7EffectParameterGroup*> groups;
    mScenario.mProbe = [&](RenderView* view) {
        text.DrawInView(view);
        const GFXDrawCall* d = view->GetPass(10)->mpDraws;
        groups.push_back(d ? d->mParameters.mpGroup : nullptr);
    };
    Frame();
    ASSERT_NE(groups[0], nullptr);
    EXPECT_TRUE(text.mpDeviceBlocks->OwnsGroup(groups[0]));
    const std::vector<uint8_t> first(
        reinterpret_cast<const uint8_t*>(groups[0]),
        reinterpret_cast<const uint8_t*>(groups[0]) + groups[0]->GetTotalWords() * 4);
    mFont.mPages[0] = RU::GetBlackTexture(0);
    Frame();
    mFont.mPages[0] = RU::GetDefaultTexture(0);
    Frame();
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_NE(groups[1], groups[0]);
    EXPECT_TRUE(text.mpDeviceBlocks->OwnsGroup(groups[1]));
    EXPECT_EQ(groups[1]->GetBoundResource(61), RU::GetBlackTexture(0));
    EXPECT_EQ(std::memcmp(groups[0], first.data(), first.size()), 0) << "the first group is as it was";
    EXPECT_EQ(groups[2], groups[0]);
    Settle();
}

TEST_F(TextDraws, AFrameOfBothObjectsHasTextPixelsAtTheAnchors) {
    ASSERT_TRUE(mbUtility);
    RenderObject_Text& text = Text("Hello");
    text.mScale = 6.0f;
    text.mOffset = Vector3(-0.5f, 0, 0.5f);  // the left half
    RenderObject_Text2& text2 = Text2("xxxx");
    text2.mScale = 6.0f;
    text2.mOffset = Vector3(0.5f, 0, 0.5f);  // the right half
    mScenario.mDraw = [&](RenderView* view) {
        text.DrawInView(view);
        text2.RenderForView(view);
    };
    for (int i = 0; i < 2; ++i)
        Frame();
    std::vector<uint8_t> pixels;
    int32_t width = 0, height = 0;
    ASSERT_TRUE(RenderEngine::ReadBackBuffer(&pixels, &width, &height));
    ASSERT_EQ(width, kWidth);
    const auto lit = [&](int32_t x0, int32_t x1) {
        int count = 0;
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = x0; x < x1; ++x)
                if (pixels[size_t(y * width + x) * 4] > 128) ++count;
        return count;
    };
    EXPECT_GT(lit(8, 24), 20) << "the text around x = 16";
    EXPECT_GT(lit(40, 56), 10) << "the dialog text around x = 48";
    EXPECT_EQ(lit(0, 2) + lit(62, 64), 0) << "nothing at the edges";
    EXPECT_EQ(mLog.Count("gpu:"), 0);
}

}  // namespace rendertextdraw_test
