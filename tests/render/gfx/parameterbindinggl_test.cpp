// Parameter binding read back from the headless GL device: a draw takes a
// camera member from its parameter blocks (in the frame's upload chunk, then
// in CPU memory) and a texture from a group; and a frame drawn on the render
// thread takes its blocks from the upload chunk, its texture from a scene
// resource table and the camera from the default parameter buffer.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "core/jobtest.h"
#include "gameengine/core/base/linearheap.h"
#include "gameengine/core/base/memory.h"
#include "gameengine/render/gfx/gfxplatformparameterstate.h"
#include "gameengine/render/gfx/k7effectparametergroup.h"
#include "gameengine/render/gfx/k7effectparameterlist.h"
#include "gameengine/render/gfx/k7gfxbufferpool.h"
#include "gameengine/render/gfx/renderframe.h"
#include "gameengine/render/gfx/renderframeviews.h"
#include "gameengine/render/gfx/renderthread.h"
#include "render/rendertest.h"

namespace parameterbindinggl_test {

using namespace rendertest;

constexpr uint32_t kCamera = 0, kObject = 3, kDiffuse = 61;

K7EffectParameterMask MaskOf(std::initializer_list<uint32_t> ids) {
    K7EffectParameterMask m;
    for (uint32_t id : ids)
        m.Set(id);
    return m;
}

// The camera block as 45 vec4s (sViewport is the 12th), the object block's first vec4, the diffuse map.
constexpr char kBlocksPixel[] = R"(
layout(std140, binding = QV_CB(0)) uniform BufferCamera { vec4 cam[45]; };
layout(std140, binding = QV_CB(1)) uniform BufferObject { vec4 obj[32]; };
layout(binding = QV_SRV(0)) uniform sampler2D diffuse;
layout(location = 0) out vec4 outColor;
void main() {
#ifdef QV_OBJECT_COLOR
    outColor = obj[0] * texture(diffuse, vec2(0.5)) * cam[7].x;
#else
    outColor = cam[11] * texture(diffuse, vec2(0.5));
#endif
}
)";

// A target, the texture a group binds (cleared to a colour) and the program reading both.
class BindingGl : public BackendTest {
public:
    void MakeScene(const float textureColor[4], bool objectColor) {
        DeclareParameterBuffers();
        ASSERT_TRUE(mTarget.CreateRenderTarget(16, 16, eSurface_RGBA8, false));
        ASSERT_TRUE(mTexture.CreateRenderTarget(4, 4, eSurface_RGBA8, false));
        GFXClearParams clear;
        clear.mbClearColor = true;
        std::memcpy(clear.mColor, textureColor, sizeof clear.mColor);
        Context()->SetRenderTargets(RenderTargetSetDesc(&mTexture), clear, true, true, true);
        const float cover[] = {-1, -1, 3, -1, -1, 3};
        mpState =
            MakePositionState(PositionShader(), MakeBuffer(eGFXPlatformBuffer_Vertex, 0, 0, 8, cover, 24));
        GFXPlatformShader_DX11* ps =
            MakeShader(1, {{kCamera, 180, 0}, {kObject, 128, 1}, {kDiffuse, 0, 0, 0}}, kBlocksPixel, 0,
                       std::string("#qvsampler 0 0\n") + (objectColor ? "#define QV_OBJECT_COLOR 1\n" : ""));
        mpProgram = MakeProgram(PositionShader(), ps);
        ASSERT_NE(mpProgram, nullptr);
    }
    // One draw of the program through the state's binding of the lists; the target's centre pixel.
    Rgba8 Draw(GFXPlatformParameterState& state, const K7EffectParameterList* own,
               const K7EffectParameterList* parent, const K7EffectParameterMask& mask) {
        GFXClearParams clear;
        clear.mbClearColor = true;
        Context()->SetRenderTargets(RenderTargetSetDesc(&mTarget), clear, true, true, true);
        Context()->SetProgram(mpProgram);
        state.SetCurrentProgram(mpProgram);
        state.BindDrawParameters(nullptr, own, parent, mask, nullptr);
        Context()->Draw(TriangleDraw(mpState, 3));
        return ReadRgba8(&mTarget)[8 * 16 + 8];
    }

protected:
    void TearDown() override {
        mTarget.ReleaseResources();
        mTexture.ReleaseResources();
        BackendTest::TearDown();
    }
    K7Texture mTarget, mTexture;
    GFXPlatformVertexState_DX11* mpState = nullptr;
    GFXPlatformProgram_DX11* mpProgram = nullptr;
};

TEST_F(BindingGl, ACameraMemberAndAGroupTextureReadBackFromGpuBlocksAndFromCpuBlocks) {
    const float textureColor[4] = {1, 0.5f, 1, 1};
    MakeScene(textureColor, false);
    const int32_t viewport = K7EffectParameterTable::FindMember("sViewport");
    ASSERT_GE(viewport, 0);
    const uint32_t word = K7EffectParameterTable::GetMember(uint32_t(viewport)).mOffset;
    ASSERT_EQ(word, 44u);

    const struct {
        bool cpuBlocks;
        float color[4];
        int r, g, b;
    } cases[] = {
        {false, {1, 1, 0.5f, 1}, 255, 128, 128},
        {true, {0.5f, 1, 0.25f, 1}, 128, 128, 64},
    };
    GFXPlatformContext* c = GFXPlatform::GetContext();
    const uint32_t saved = c->mCapabilities;
    for (const auto& k : cases) {
        if (k.cpuBlocks)
            c->mCapabilities = (saved & ~(1u << GFXPlatform::eCap_ConstantBufferRanges)) |
                               (1u << GFXPlatform::eCap_NoConstantBufferRanges);
        LinearHeap heap(0x80000);
        K7GFXBufferPoolContext pool;
        {
            RenderFrame frame(&heap, &pool, 7, 0);
            K7EffectParameterList own, parent;
            void* blocks[30] = {};
            K7EffectParameterGroup* g = own.AllocateBuffers(&frame, blocks, MaskOf({kCamera}));
            ASSERT_NE(blocks[kCamera], nullptr);
            std::memcpy(static_cast<uint32_t*>(blocks[kCamera]) + word, k.color, 16);
            const uint8_t* slot = static_cast<const uint8_t*>(g->FindData(kCamera));
            const uint8_t kind = g->GetEntry(uint32_t(g->FindEntry(kCamera))).mKind;
            if (k.cpuBlocks) {
                EXPECT_EQ(kind, eEffectBinding_CpuBlock);
                EXPECT_EQ(ReadSlot<uint32_t>(slot, 8), 192u);
            } else {
                EXPECT_EQ(kind, eEffectBinding_Buffer);
                EXPECT_EQ(ReadSlot<uint64_t>(slot, 8) % 64, 0u);  // upload space lies on 256 bytes
            }
            parent.AddGroupForMask(&heap, MaskOf({kDiffuse}))
                ->SetTexture(kDiffuse, &mTexture, ZeroResourceView());
            ASSERT_EQ(frame.Process(nullptr, nullptr, nullptr, RenderFrame::eMode_Attempt, 7, 1, 0), 0);
            GFXPlatformParameterState state(7, 1);
            const Rgba8 px = Draw(state, &own, &parent, MaskOf({kCamera, kDiffuse}));
            EXPECT_TRUE(Near(px, k.r, k.g, k.b, 255)) << (k.cpuBlocks ? "CPU " : "GPU ") << Describe(px);
        }
        K7GFXBufferPool::CloseFrame(&pool, 0);
        c->mCapabilities = saved;
    }
}

// A program reading a material block no list gives (its main block, which has no defaults) draws
// from the default parameter buffer without a refused binding: the block has no words there, so
// its slot stays empty rather than taking a range at the buffer's end.
TEST_F(BindingGl, ABlockWithoutDefaultsIsNotBoundAtTheDefaultBufferEnd) {
    constexpr uint32_t kMaterialMain = 29;
    ASSERT_EQ(K7EffectParameterTable::GetEntry(kMaterialMain).mSize, 0u);
    const float textureColor[4] = {1, 1, 1, 1};
    MakeScene(textureColor, false);
    ASSERT_TRUE(GFXPlatformParameterState::CreateDefaultParameterBuffer());
    ASSERT_GE(GFXPlatformParameterState::GetDefaultParameterOffset(kMaterialMain), 0);
    constexpr char kMaterialPixel[] = R"(
layout(std140, binding = QV_CB(4)) uniform BufferMaterialMain { vec4 mainData[4]; };
layout(location = 0) out vec4 outColor;
void main() { outColor = vec4(1.0, 0.0, 0.0, 1.0) + mainData[0] * 0.0; }
)";
    GFXPlatformShader_DX11* ps = MakeShader(1, {{kMaterialMain, 16, 4}}, kMaterialPixel);
    GFXPlatformProgram_DX11* program = MakeProgram(PositionShader(), ps);
    ASSERT_NE(program, nullptr);
    GFXClearParams clear;
    clear.mbClearColor = true;
    Context()->SetRenderTargets(RenderTargetSetDesc(&mTarget), clear, true, true, true);
    Context()->SetProgram(program);
    GFXPlatformParameterState state(7, 1);
    state.SetCurrentProgram(program);
    K7EffectParameterList own, parent;
    state.BindDrawParameters(nullptr, &own, &parent, MaskOf({kMaterialMain}), nullptr);
    Context()->Draw(TriangleDraw(mpState, 3));
    EXPECT_TRUE(Near(ReadRgba8(&mTarget)[8 * 16 + 8], 255, 0, 0, 255));
    EXPECT_EQ(mLog.Count("SetConstantBuffers"), 0);
    GFXPlatformParameterState::ReleaseDefaultParameterBuffer();
}

// A frame's passes bind their targets anew, and the device context unbinds
// every view as it does. A draw of the next pass with the same program and
// the same texture group finds the texture recorded as bound: it binds it
// again all the same, or it would sample nothing (a movie's picture drawn in
// the Glow pass and then in Main_Opaque showed black). Each draw here binds
// its target first, as each pass of a frame does.
TEST_F(BindingGl, ATextureBoundForAnEarlierPassIsBoundAgainAfterTheTargetsChange) {
    const float textureColor[4] = {1, 0.5f, 1, 1};
    MakeScene(textureColor, false);
    ASSERT_TRUE(GFXPlatformParameterState::CreateDefaultParameterBuffer());
    K7Texture other;
    ASSERT_TRUE(other.CreateRenderTarget(4, 4, eSurface_RGBA8, false));
    GFXClearParams clear;
    clear.mbClearColor = true;
    clear.mColor[0] = clear.mColor[3] = 1.0f;  // red
    Context()->SetRenderTargets(RenderTargetSetDesc(&other), clear, true, true, true);

    // The camera block's viewport member, which the program multiplies the texel by: white.
    const int32_t viewport = K7EffectParameterTable::FindMember("sViewport");
    ASSERT_GE(viewport, 0);
    const uint32_t word = K7EffectParameterTable::GetMember(uint32_t(viewport)).mOffset;
    LinearHeap heap(0x80000);
    K7GFXBufferPoolContext pool;
    RenderFrame frame(&heap, &pool, 7, 0);
    K7EffectParameterList own, first, second;
    void* blocks[30] = {};
    own.AllocateBuffers(&frame, blocks, MaskOf({kCamera}));
    ASSERT_NE(blocks[kCamera], nullptr);
    const float white[4] = {1, 1, 1, 1};
    std::memcpy(static_cast<uint32_t*>(blocks[kCamera]) + word, white, sizeof white);
    first.AddGroupForMask(&heap, MaskOf({kDiffuse}))->SetTexture(kDiffuse, &mTexture, ZeroResourceView());
    second.AddGroupForMask(&heap, MaskOf({kDiffuse}))->SetTexture(kDiffuse, &other, ZeroResourceView());
    ASSERT_EQ(frame.Process(nullptr, nullptr, nullptr, RenderFrame::eMode_Attempt, 7, 1, 0), 0);
    GFXPlatformParameterState state(7, 1);
    const K7EffectParameterMask mask = MaskOf({kCamera, kDiffuse});
    const struct {
        const char* name;
        const K7EffectParameterList* list;
        int r, g, b;
    } draws[] = {
        {"the first pass's draw", &first, 255, 128, 255},
        {"the next pass's draw of the same texture", &first, 255, 128, 255},
        {"a draw of another texture", &second, 255, 0, 0},
        {"the first texture again", &first, 255, 128, 255},
        {"and in the pass after that", &first, 255, 128, 255},
    };
    for (const auto& d : draws) {
        const Rgba8 px = Draw(state, &own, d.list, mask);
        EXPECT_TRUE(Near(px, d.r, d.g, d.b, 255)) << d.name << ": " << Describe(px);
    }
    other.ReleaseResources();
    K7GFXBufferPool::CloseFrame(&pool, 0);
    GFXPlatformParameterState::ReleaseDefaultParameterBuffer();
    EXPECT_EQ(mLog.Count("gpu:"), 0) << ::testing::PrintToString(mLog.Lines());
}

// What the frame's draw reads, recorded on the main thread.
struct FrameDraw {
    BindingGl* mpTest = nullptr;
    K7EffectParameterList* mpOwn = nullptr;
    K7EffectParameterList* mpParent = nullptr;
    Rgba8 mPixel{0, 0, 0, 0};
    int mDraws = 0;
};

class BindingEndToEnd : public BindingGl {
protected:
    void SetUp() override {
        BindingGl::SetUp();
        Memory::InitializeAllocators();
        mpScheduler = std::make_unique<jobtest::ScopedScheduler>(2, 2);
        ASSERT_TRUE(mpScheduler->ok);
        ASSERT_TRUE(RenderThread::Create());
    }
    void TearDown() override {
        RenderFrameViews::SetExecuteHook(nullptr, nullptr);
        RenderThread::Destroy();
        mpScheduler.reset();
        GFXPlatformParameterState::ReleaseDefaultParameterBuffer();
        BindingGl::TearDown();
    }
    // The views' execution stands in for the frame's passes: one draw through the frame's lists.
    static bool ExecuteDraw(RenderFrameViews* views, const RenderFrameViews::ExecuteArgs& args, void* user) {
        auto* d = static_cast<FrameDraw*>(user);
        GFXPlatformParameterState state(views->GetFrameNumber(), args.mPlatformFrame);
        d->mPixel = d->mpTest->Draw(state, d->mpOwn, d->mpParent, MaskOf({kCamera, kObject, kDiffuse}));
        ++d->mDraws;
        return false;
    }
    std::unique_ptr<jobtest::ScopedScheduler> mpScheduler;
};

TEST_F(BindingEndToEnd, ARenderThreadFrameTakesUploadBlocksSceneTexturesAndDefaults) {
    const float textureColor[4] = {0.5f, 1, 1, 1};
    MakeScene(textureColor, true);
    // Made while graphics start-up holds the device, as the utility start-up does.
    ASSERT_TRUE(GFXPlatformParameterState::CreateDefaultParameterBuffer());
    RenderThread::ReleaseDevice();

    RenderFrame* frame = RenderThread::GetCurrentFrame();
    ASSERT_NE(frame, nullptr);
    LinearHeap* heap = frame->GetHeap();
    auto* own = heap->New<K7EffectParameterList>();
    auto* parent = heap->New<K7EffectParameterList>();
    void* blocks[30] = {};
    own->AllocateBuffers(frame, blocks, MaskOf({kObject}));
    ASSERT_NE(blocks[kObject], nullptr);
    const float color[4] = {1, 1, 0.5f, 1};
    std::memcpy(blocks[kObject], color, sizeof color);
    SceneResourceTable table;
    table.SetTexture(kDiffuse, &mTexture);
    K7EffectParameterMask mask;
    GetSceneResourceParameterMask(table, &mask);
    parent->AddGroupForMask(heap, mask)->BindSceneResources(table);

    FrameDraw draw;
    draw.mpTest = this;
    draw.mpOwn = own;
    draw.mpParent = parent;
    RenderFrameViews::SetExecuteHook(&ExecuteDraw, &draw);
    ASSERT_TRUE(RenderThread::BeginSceneFrame());
    RenderThread::FlushAndWait();
    RenderThread::AcquireDevice();
    RenderFrameViews::SetExecuteHook(nullptr, nullptr);
    ASSERT_GE(draw.mDraws, 1);
    // The object colour times the texture times the default camera block's exposure of 1.
    EXPECT_TRUE(Near(draw.mPixel, 128, 255, 128, 255)) << Describe(draw.mPixel);
    EXPECT_EQ(mLog.Count("gpu:"), 0);
}

}  // namespace parameterbindinggl_test
