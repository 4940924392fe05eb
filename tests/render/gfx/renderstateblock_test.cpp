// Render-state and sampler blocks: the packed layout, the defaults, the
// accessors, Merge and AddMipBias, the blend presets; then each preset, the
// reversed depth comparison and every stencil operation drawn on the GL device.
#include "gameengine/render/gfx/k7renderstateblock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "render/rendertest.h"

namespace renderstateblock_test {

using namespace rendertest;

// SetField, GetField and the direct reads of sFieldTable depend on tables that are filled at run
// time, so both are built before each test.
class StateTables : public ::testing::Test {
protected:
    void SetUp() override {
        K7RenderStateBlock::InitializeFieldTable();
        K7SamplerStateBlock::InitializeFieldTable();
    }
};

// Fields are laid down in id order, and one that does not fit in the rest of a word starts the
// next. AlphaBlendOp ends word 0 at bit 30, and the 4 bits of AlphaSrcBlend do not fit in the 2
// left, so it opens word 1. Likewise StencilRef ends at bit 29 of word 1 and the 8 bits of
// StencilReadMask open word 2. A new or widened field therefore moves all those after it.
TEST_F(StateTables, FieldsPackGreedilyInIdOrder) {
    struct Place {
        uint32_t field, word, shift, width;
    };
    const Place kPlaces[] = {
        {eRenderState_SlopeScaledDepthBias, 0, 0, 1},
        {eRenderState_DepthFunc, 0, 3, 3},
        {eRenderState_CullMode, 0, 6, 2},
        {eRenderState_SrcBlend, 0, 14, 4},
        {eRenderState_ColorWriteMask, 0, 22, 4},
        {eRenderState_AlphaBlendOp, 0, 27, 3},
        {eRenderState_AlphaSrcBlend, 1, 0, 4},
        {eRenderState_StencilEnable, 1, 8, 1},
        {eRenderState_StencilFunc, 1, 18, 3},
        {eRenderState_StencilRef, 1, 21, 8},
        {eRenderState_StencilReadMask, 2, 0, 8},
        {eRenderState_StencilWriteMask, 2, 8, 8},
        {eRenderState_DepthClip, 2, 20, 1},
        {eRenderState_InvertDepth, 2, 21, 1},
    };
    for (const Place& p : kPlaces) {
        const K7StateFieldEntry& e = K7RenderStateBlock::sFieldTable[p.field];
        EXPECT_EQ(e.mWord, p.word) << "field " << p.field;
        EXPECT_EQ(e.mShift, p.shift) << "field " << p.field;
        // The stored mask is already shifted into place: for StencilRef, 8 bits at shift 21, it is
        // 0xFF << 21, or 0x1FE00000.
        EXPECT_EQ(e.mMask, ((1u << p.width) - 1) << p.shift) << "field " << p.field;
    }
    // Bits without a field stay clear when every field is filled.
    K7RenderStateBlock all;
    for (uint32_t f = 0; f < eRenderState_FieldCount; ++f)
        K7RenderStateBlock::FillField(all, f);
    // The three values show 30, 29 and 22 bits in use. The clear bits at the top of words 0 and 1
    // are the gaps left by fields that did not fit.
    EXPECT_EQ(all.mData[0], 0x3FFFFFFFu);
    EXPECT_EQ(all.mData[1], 0x1FFFFFFFu);
    EXPECT_EQ(all.mData[2], 0x003FFFFFu);
    const uint32_t kSamplerShifts[] = {0, 4, 8, 9, 13, 14};
    for (uint32_t f = 0; f < eSamplerState_FieldCount; ++f)
        EXPECT_EQ(K7SamplerStateBlock::sFieldTable[f].mShift, kSamplerShifts[f]) << "sampler field " << f;
}

TEST_F(StateTables, DefaultsAndAccessors) {
    const K7RenderStateBlock& d = K7RenderStateBlock::sDefault;
    // Read with the places above: DepthFunc 3 at bit 3, CullMode 1 at bit 6, SrcBlend 1 at bit 14
    // and ColorWriteMask 15 at bit 22 add up to 0x03C04058. In word 2 only DepthClip is set, at
    // bit 20.
    EXPECT_EQ(d.mData[0], 0x03C04058u);
    EXPECT_EQ(d.mData[1], 0u);
    EXPECT_EQ(d.mData[2], 0x00100000u);
    EXPECT_EQ(K7SamplerStateBlock::sDefault.mData, 0x111u);
    EXPECT_FALSE(K7RenderStateBlock::UsesDepthStencil(d));

    K7RenderStateBlock b = d;
    K7RenderStateBlock::SetField(b, eRenderState_StencilRef, 0xAB);
    EXPECT_EQ(K7RenderStateBlock::GetField(b, eRenderState_StencilRef), 0xABu);
    EXPECT_EQ(b.mData[1], 0xABu << 21);
    // Clearing gives back the default block only because the default StencilRef is 0. ClearField
    // writes zero, not the default.
    K7RenderStateBlock::ClearField(b, eRenderState_StencilRef);
    EXPECT_TRUE(b == d);
    // Depth write alone, with the depth test still off, already counts as using the depth-stencil
    // surface.
    K7RenderStateBlock::FillField(b, eRenderState_DepthWrite);
    EXPECT_TRUE(K7RenderStateBlock::UsesDepthStencil(b));
}

TEST_F(StateTables, MergeTakesMaskedBitsFromTheOverride) {
    // Only base starts from the defaults. The other blocks start with all bits clear, so over
    // holds just the three fields set below, and none selects nothing.
    K7RenderStateBlock base = K7RenderStateBlock::sDefault, over, none, all, mask;
    K7RenderStateBlock::SetField(over, eRenderState_CullMode, 2);
    K7RenderStateBlock::SetField(over, eRenderState_DepthTest, 1);
    K7RenderStateBlock::SetField(over, eRenderState_StencilRef, 7);
    for (uint32_t& w : all.mData)
        w = 0xFFFFFFFFu;
    // Merge works bit by bit: a set mask bit takes the override, a clear one keeps the base. An
    // empty mask therefore gives base and a full mask gives over, zero fields included.
    EXPECT_TRUE(K7RenderStateBlock::Merge(base, over, none) == base);
    EXPECT_TRUE(K7RenderStateBlock::Merge(base, over, all) == over);
    K7RenderStateBlock::FillField(mask, eRenderState_CullMode);
    const K7RenderStateBlock m = K7RenderStateBlock::Merge(base, over, mask);
    EXPECT_EQ(K7RenderStateBlock::GetField(m, eRenderState_CullMode), 2u);
    // The override sets DepthTest to 1, but the mask covers CullMode alone, so the base's 0 stays.
    // DepthFunc likewise keeps the default 3.
    EXPECT_EQ(K7RenderStateBlock::GetField(m, eRenderState_DepthTest), 0u);
    EXPECT_EQ(K7RenderStateBlock::GetField(m, eRenderState_DepthFunc), 3u);

    K7SamplerStateBlock sbase = K7SamplerStateBlock::sDefault, sover{0x2}, smask;
    K7SamplerStateBlock::FillField(smask, eSamplerState_AddressU);
    // AddressU is the lowest four bits: 0x111 with that part replaced by 2 is 0x112.
    EXPECT_EQ(K7SamplerStateBlock::Merge(sbase, sover, smask).mData, 0x112u);
}

TEST_F(StateTables, AddMipBiasStopsAtEight) {
    // Each row is the starting bias, the amount added and the result. The sum stops at 8 and does
    // not wrap: 6 + 5 would be 11 and gives 8.
    const uint32_t kCases[][3] = {{0, 0, 0}, {0, 3, 3}, {6, 2, 8}, {6, 5, 8}, {8, 1, 8}};
    for (const auto& c : kCases) {
        K7SamplerStateBlock s = K7SamplerStateBlock::sDefault;
        K7SamplerStateBlock::SetField(s, eSamplerState_MipBias, c[0]);
        K7SamplerStateBlock::AddMipBias(s, c[1]);
        EXPECT_EQ(K7SamplerStateBlock::GetField(s, eSamplerState_MipBias), c[2]) << c[0] << " + " << c[1];
        // The bias sits from bit 14 up, so the 14 bits below must still be those of the default
        // sampler. A sum that spilled out of its field would corrupt other state.
        EXPECT_EQ(s.mData & 0x3FFFu, 0x111u);
    }
}

// The factors use the block's numbering, which Factor below spells out: 4 is source alpha, 5 one
// minus source alpha, 8 the destination colour and 3 one minus the source colour. The row {1, 0,
// 4, 5} thus means source times alpha plus destination times one minus alpha, and {1, 0, 8, 0}
// multiplies the two colours.
TEST_F(StateTables, BlendPresetsAndFadeVariants) {
    struct Preset {
        int32_t mode;
        uint32_t enable, op, src, dst;
    };
    const Preset kPresets[] = {{BlendMode::eAlpha, 1, 0, 4, 5},
                               {BlendMode::eAlphaAlphaTest, 1, 0, 4, 5},
                               {BlendMode::eAdd, 1, 0, 1, 1},
                               {BlendMode::eMultiply, 1, 0, 8, 0},
                               {BlendMode::eInverseMultiply, 1, 0, 0, 3},
                               {BlendMode::eAlphaAdd, 1, 0, 4, 1},
                               {BlendMode::eAddAlphaTest, 1, 0, 4, 1},
                               {BlendMode::eAlphaSubtract, 1, 2, 4, 1},
                               {BlendMode::eMultiplyInverseAlphaTest, 1, 0, 8, 0}};
    for (const Preset& p : kPresets) {
        K7RenderStateBlock b = K7RenderStateBlock::sDefault;
        K7RenderStateBlock::SetBlendMode(b, BlendMode{p.mode});
        EXPECT_EQ(K7RenderStateBlock::GetField(b, eRenderState_BlendEnable), p.enable)
            << "mode " << p.mode;
        EXPECT_EQ(K7RenderStateBlock::GetField(b, eRenderState_BlendOp), p.op) << "mode " << p.mode;
        EXPECT_EQ(K7RenderStateBlock::GetField(b, eRenderState_SrcBlend), p.src) << "mode " << p.mode;
        EXPECT_EQ(K7RenderStateBlock::GetField(b, eRenderState_DestBlend), p.dst) << "mode " << p.mode;
    }
    // Opaque modes clear the enable bit alone.
    K7RenderStateBlock b = K7RenderStateBlock::sDefault;
    K7RenderStateBlock::SetBlendMode(b, BlendMode{BlendMode::eAdd});
    // After eAdd the destination factor is 1. Going to eNormal must leave it there, so code that
    // reads the factors has to look at BlendEnable first.
    K7RenderStateBlock::SetBlendMode(b, BlendMode{BlendMode::eNormal});
    EXPECT_EQ(K7RenderStateBlock::GetField(b, eRenderState_BlendEnable), 0u);
    EXPECT_EQ(K7RenderStateBlock::GetField(b, eRenderState_DestBlend), 1u);
    K7RenderStateBlock::SetBlendMode(b, BlendMode{42});
    EXPECT_EQ(K7RenderStateBlock::GetField(b, eRenderState_SrcBlend), 1u);

    // Each row is a mode and the variant it becomes. -1 and 0 both give 1, while 6 and 9 map to
    // themselves.
    const int32_t kFades[][2] = {{-1, 1}, {0, 1}, {3, 2}, {4, 10}, {5, 8}, {6, 6}, {9, 9}};
    for (const auto& f : kFades)
        EXPECT_EQ(BlendModeToAlphaVariant(BlendMode{f[0]}).mVal, f[1]) << f[0];
}

// Draws into a 16 x 16 linear RGBA8 target with a depth-stencil surface.
class StatesDrawn : public BackendTest {
protected:
    // The base class goes first because the targets, shaders and buffers made here need its
    // device. The vertex shader passes the depth from constant buffer 1 straight through, so each
    // draw picks its own z.
    void SetUp() override {
        BackendTest::SetUp();
        ASSERT_TRUE(mTarget.CreateRenderTarget(16, 16, eSurface_RGBA8, false));
        ASSERT_TRUE(mDepth.CreateRenderTarget(16, 16, eSurface_DepthStencil32, false));
        GFXPlatformShader_DX11* vs = MakeShader(0, {{1, 4, 1}}, R"(
layout(location = QV_IN_POSITION(0)) in vec2 pos;
layout(std140, binding = QV_CB(1)) uniform Depth { vec4 z; };
void main() { gl_Position = vec4(pos, z.x, 1.0); }
)",
                                                1);
        GFXPlatformShader_DX11* ps = MakeShader(1, {{0, 4, 0}}, kSolidColorPixel);
        mpProgram = MakeProgram(vs, ps);
        // One triangle with corners (-1,-1), (3,-1) and (-1,3) covers the whole clip square, so
        // the centre pixel is always hit. Each vertex is two floats, hence the stride of 8.
        const float cover[] = {-1, -1, 3, -1, -1, 3};
        mpState = MakePositionState(vs, MakeBuffer(eGFXPlatformBuffer_Vertex, 0, 0, 8, cover, sizeof cover));
    }
    void TearDown() override {
        // The textures are members and outlive this call, so their resources are released by hand
        // before the base class tears down.
        mTarget.ReleaseResources();
        mDepth.ReleaseResources();
        BackendTest::TearDown();
    }
    // Depth is cleared on every call, colour and stencil only on request. A test that draws twice
    // on the same contents must therefore call this once, before its first draw.
    void Bind(const float color[4], bool clearColor, bool clearStencil, uint8_t stencil, float depth) {
        RenderTargetSetDesc set(&mTarget);
        set.SetDepth(&mDepth);
        GFXClearParams clear;
        std::copy(color, color + 4, clear.mColor);
        clear.mbClearColor = clearColor;
        clear.mbClearDepth = true;
        clear.mDepth = depth;
        clear.mbClearStencil = clearStencil;
        clear.mStencil = stencil;
        Context()->SetRenderTargets(set, clear, true, true, true);
    }
    // Constant buffer 0 carries the colour for the pixel shader and buffer 1 the depth for the
    // vertex shader. Each is one four-float constant, so z is padded to four floats.
    void Draw(const K7RenderStateBlock& state, const float color[4], float z) {
        Context()->SetProgram(mpProgram);
        Context()->SetConstantData(0, color, 1);
        const float depth[4] = {z, 0, 0, 0};
        Context()->SetConstantData(1, depth, 1);
        Context()->Draw(TriangleDraw(mpState, 3, state));
    }
    // Row 8, column 8 of a 16-pixel row, index 136.
    Rgba8 Center() { return ReadRgba8(&mTarget)[8 * 16 + 8]; }

    K7Texture mTarget, mDepth;
    GFXPlatformProgram_DX11* mpProgram = nullptr;
    GFXPlatformVertexState_DX11* mpState = nullptr;
};

// A blend factor in the block's numbering, for channel c (3 is alpha).
float Factor(uint32_t f, const float s[4], const float d[4], int c) {
    // Factors 6 and 7, the destination alpha ones, must be handled by the caller: here they would
    // fall into the default branch and give one minus the destination colour.
    switch (f) {
        case 0:
            return 0;
        case 1:
            return 1;
        case 2:
            return s[c];
        case 3:
            return 1 - s[c];
        case 4:
            return s[3];
        case 5:
            return 1 - s[3];
        case 8:
            return d[c];
        default:
            return 1 - d[c];
    }
}

TEST_F(StatesDrawn, EachBlendPresetBlendsAsItsFactorsSay) {
    // With these colours eAlpha gives red 0.8 * 0.5 + 0.2 * 0.5 = 0.5, and eAlphaSubtract gives
    // 0.2 - 0.8 * 0.5 = -0.2, which is clamped to 0. The destination alpha is 1, so factor 6
    // equals 1 and factor 7 equals 0.
    const float src[4] = {0.8f, 0.4f, 0.2f, 0.5f}, dst[4] = {0.2f, 0.4f, 0.6f, 1.0f};
    for (int32_t mode = BlendMode::eDefault; mode <= BlendMode::eMultiplyInverseAlphaTest; ++mode) {
        // The clear colour serves as the destination of the blend, so it must be renewed for each
        // mode.
        Bind(dst, true, false, 0, 1.0f);
        K7RenderStateBlock state = PlainState();
        K7RenderStateBlock::SetBlendMode(state, BlendMode{mode});
        Draw(state, src, 0.5f);
        float want[4];
        for (int c = 0; c < 4; ++c) {
            if (!K7RenderStateBlock::GetField(state, eRenderState_BlendEnable)) {
                // With blending off the source replaces the target, alpha included, whatever the
                // factors hold.
                want[c] = src[c];
                continue;
            }
            // The alpha channel takes the colour factors' alpha counterparts.
            uint32_t fs = K7RenderStateBlock::GetField(state, eRenderState_SrcBlend);
            uint32_t fd = K7RenderStateBlock::GetField(state, eRenderState_DestBlend);
            auto alphaOf = [](uint32_t f) {
                return f == 2 ? 4u : f == 3 ? 5u : f == 8 ? 6u : f == 9 ? 7u : f;
            };
            if (c == 3) {
                fs = alphaOf(fs);
                fd = alphaOf(fd);
            }
            auto factor = [&](uint32_t f) {
                return f == 6 ? dst[3] : f == 7 ? 1 - dst[3] : Factor(f, src, dst, c);
            };
            const float a = src[c] * factor(fs), b = dst[c] * factor(fd);
            // Operation 2 subtracts the source from the destination, not the other way round. The
            // other presets add.
            const float v = K7RenderStateBlock::GetField(state, eRenderState_BlendOp) == 2 ? b - a : a + b;
            want[c] = std::clamp(v, 0.0f, 1.0f);
        }
        const Rgba8 p = Center();
        EXPECT_TRUE(Near(p, int(std::lround(want[0] * 255)), int(std::lround(want[1] * 255)),
                         int(std::lround(want[2] * 255)), int(std::lround(want[3] * 255))))
            << "mode " << mode << ": " << Describe(p);
    }
}

TEST_F(StatesDrawn, ReversedDepthMirrorsTheDepthComparison) {
    const float black[4] = {0, 0, 0, 1}, white[4] = {1, 1, 1, 1};
    struct Case {
        bool invert;
        uint32_t func;
        float z;
        bool drawn;
    };
    // Cleared to 0.5: "less" passes nearer fragments, reversed it passes farther ones.
    const Case kCases[] = {{false, 1, 0.3f, true}, {false, 1, 0.7f, false}, {true, 1, 0.3f, false},
                           {true, 1, 0.7f, true},  {true, 3, 0.5f, true},   {true, 4, 0.3f, true},
                           {true, 6, 0.7f, false}, {true, 2, 0.5f, true}};
    for (const Case& c : kCases) {
        Bind(black, true, false, 0, 0.5f);
        K7RenderStateBlock state = PlainState();
        K7RenderStateBlock::SetField(state, eRenderState_DepthTest, 1);
        K7RenderStateBlock::SetField(state, eRenderState_DepthFunc, c.func);
        // Only the comparison is reversed. The z given to Draw and the cleared depth stay as they
        // are.
        K7RenderStateBlock::SetField(state, eRenderState_InvertDepth, c.invert ? 1 : 0);
        Draw(state, white, c.z);
        const Rgba8 p = Center();
        EXPECT_EQ(p.r > 128, c.drawn) << "invert " << c.invert << " func " << c.func << " z " << c.z;
    }
}

// A stencil value cannot be read from the colour target, so each operation is drawn with colour
// writes off and a second draw then turns the stored value into a visible colour. From 5 neither
// end of the range is reached, so the clamped and wrapping steps both give 6 and 4. Inverting 5 in
// eight bits gives 250.
TEST_F(StatesDrawn, EveryStencilOperationLeavesItsValue) {
    const float black[4] = {0, 0, 0, 1}, green[4] = {0, 1, 0, 1};
    // From 5 with reference 9: keep, zero, replace, increment and decrement
    // (clamped), invert, increment and decrement (wrapping).
    const uint32_t kAfter[8] = {5, 0, 9, 6, 4, 250, 6, 4};
    for (uint32_t op = 0; op < 8; ++op) {
        // The second round compares with one more than the expected value and must draw nothing.
        // Without it a stencil test that lets everything through would look like a success.
        for (int probe = 0; probe < 2; ++probe) {
            Bind(black, true, true, 5, 1.0f);
            K7RenderStateBlock write = PlainState();
            K7RenderStateBlock::SetField(write, eRenderState_StencilEnable, 1);
            // Function 7 always passes, so the pass operation runs whatever the stored 5 and the
            // reference 9 are.
            K7RenderStateBlock::SetField(write, eRenderState_StencilFunc, 7);
            K7RenderStateBlock::SetField(write, eRenderState_StencilPassOp, op);
            K7RenderStateBlock::SetField(write, eRenderState_StencilRef, 9);
            K7RenderStateBlock::SetField(write, eRenderState_StencilReadMask, 0xFF);
            K7RenderStateBlock::SetField(write, eRenderState_StencilWriteMask, 0xFF);
            // The first draw may change only the stencil. If it wrote green, the second draw's
            // result could not be told apart.
            K7RenderStateBlock::SetField(write, eRenderState_ColorWriteMask, 0);
            Draw(write, green, 0.5f);
            // The test: equal to the expected value (or, probing, to one more).
            K7RenderStateBlock test = write;
            K7RenderStateBlock::SetField(test, eRenderState_StencilFunc, 2);
            // The second state is a copy of the first, so its operation has to go back to keep and
            // its colour mask to 15, while the stencil masks stay at 0xFF.
            K7RenderStateBlock::SetField(test, eRenderState_StencilPassOp, 0);
            K7RenderStateBlock::SetField(test, eRenderState_StencilRef,
                                         (kAfter[op] + uint32_t(probe)) & 0xFF);
            K7RenderStateBlock::SetField(test, eRenderState_ColorWriteMask, 15);
            Draw(test, green, 0.5f);
            EXPECT_EQ(Center().g > 128, probe == 0)
                << "stencil operation " << op << (probe ? " (probe)" : "");
        }
    }
}

}  // namespace renderstateblock_test
