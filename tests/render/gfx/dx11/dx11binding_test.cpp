// The context's resource binding through its per-stage caches, and the blend
// and depth-stencil state objects it makes from packed render states: a view
// already in its register is not bound again, each stage register of a
// parameter's entries takes its view, unbinding clears what lies below each
// stage's mark, and the state descriptions follow the block's fields.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "gameengine/meta/system/containers/dcarrayimpl.h"
#include "gameengine/meta/system/callbacks/delegate.h"
#include "gameengine/meta/system/registration/metacatalogue.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/render/gfx/dx11/dx11caches.h"
#include "gameengine/render/gfx/dx11/gfxplatformcontext_dx11.h"
#include "gameengine/render/gfx/renderdevice.h"
#include "gameengine/render/gfx/rendertargetset.h"
#include "platform/gpu/nulldevice.h"
#include "render/rendertest.h"

namespace dx11binding_test {

// The lines of the null device's call log that begin with `prefix`.
std::vector<std::string> Dx11BindingLines(const std::string& log, const std::string& prefix) {
    // Splits the log at line ends and keeps the matching lines in the order they were logged. The
    // match is plain text from the first character, so "Set" gathers every call whose name starts
    // that way, while a longer prefix also fixes the stage and register. A line shorter than the
    // prefix compares unequal, and an empty log gives an empty list.
    std::vector<std::string> lines;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);)
        if (line.compare(0, prefix.size(), prefix) == 0) lines.push_back(line);
    return lines;
}

// Fixture on the null device: one small texture with a view of each kind, and a call log that is
// empty when the test body starts. The tests judge a bind by the text logged for it, so each of
// them has to take the log at the right moments.
class Dx11Binding : public rendertest::BackendTest {
protected:
    Dx11Binding() : BackendTest(rendertest::Device::Null) {}
    void SetUp() override {
        BackendTest::SetUp();
        Meta::InstallAreaCatalogues();
        Meta::RegisterEngineTypes();
        gpu::Texture2DDesc td;
        td.width = td.height = 2;
        td.format = gpu::Format::R8G8B8A8_UNORM;
        // Both flags are needed, since a shader-resource view and an unordered-access view are
        // made from this one texture just below.
        td.bindFlags = gpu::BindFlag::ShaderResource | gpu::BindFlag::UnorderedAccess;
        ASSERT_EQ(GpuDevice()->CreateTexture2D(td, nullptr, &mpTexture), gpu::Result::Ok);
        ASSERT_EQ(GpuDevice()->CreateShaderResourceView(mpTexture, nullptr, &mpSrv), gpu::Result::Ok);
        ASSERT_EQ(GpuDevice()->CreateUnorderedAccessView(mpTexture, nullptr, &mpUav), gpu::Result::Ok);
        // Whatever start-up bound is out of the way.
        Context()->FlushBindings();
        // Taken after the flush and thrown away, so that the unbinding calls just made do not show
        // up in the test's first log.
        Log();
    }
    void TearDown() override {
        // This also runs when an ASSERT in SetUp returned early, so whatever was not made is still
        // null and is skipped. The flush comes first, while the views still exist; the base class
        // goes last, because the context and device come from it.
        if (Context()) Context()->FlushBindings();
        if (mpUav) mpUav->Release();
        if (mpSrv) mpSrv->Release();
        if (mpTexture) mpTexture->Release();
        BackendTest::TearDown();
    }
    // Hands over the calls logged since the last time and empties the log. A test that needs the
    // text twice must keep the string, because a second call returns only what came later.
    std::string Log() { return gpu::NullDevice::From(GpuDevice())->TakeCallLog(); }
    // The mark is one past the highest shader-resource register in use: a view in register 3 gives
    // 4, and a stage with nothing bound gives 0.
    uint32_t Mark(gpu::Stage stage) { return Context()->GetHighestSlot(uint32_t(stage)); }

    // The fixture owns a reference to each of these three objects and gives it back in TearDown.
    gpu::Texture* mpTexture = nullptr;
    gpu::ShaderResourceView* mpSrv = nullptr;
    gpu::UnorderedAccessView* mpUav = nullptr;
};

// Each case binds the same views twice, then reads the marks, then flushes. The first pass must
// log exactly the listed calls and the second none, which shows that the per-stage caches filter
// out repeats.
TEST_F(Dx11Binding, EachNamedStageRegisterTakesItsViewOnce) {
    using Entry = GFXPlatformContext_DX11::ComputeEntry;
    struct Case {
        const char* what;
        GFXProgramEntry graphics;
        Entry compute;
        std::vector<std::string> calls;  // prefixes of the calls made, in order
        // Marks for shader-resource views only. An unordered-access view leaves them at 0 and
        // raises one of the two marks in the next field instead.
        uint32_t marks[4];                // vertex, pixel, geometry, compute
        uint32_t uavMarks[2];             // output merger, compute
    };
    // Slot A of a stage is its register. The last argument picks the view for the pixel register:
    // 0 takes the shader-resource view, 1 the unordered-access view.
    auto graphics = [](uint8_t vertex, uint8_t pixel, uint8_t geometry, uint8_t pixelKind) {
        GFXProgramEntry e;
        e.mVertexSlotA = vertex;
        e.mPixelSlotA = pixel;
        e.mGeometrySlotA = geometry;
        e.mPixelSlotC = pixelKind;
        return e;
    };
    // The compute entry follows the same scheme: a register, and a kind of 0 or 1 that picks the
    // view.
    auto compute = [](uint8_t slot, uint8_t kind) {
        Entry e;
        e.mSlotA = slot;
        e.mSlotC = kind;
        return e;
    };
    // Register 0 is a real place, used by the vertex stage in one case below, so a stage that
    // takes no view needs this separate value.
    const uint8_t no = kGFXNoSlot;
    // For example, the third case names pixel register 1 with kind 1: the log shows an
    // unordered-access call for register 1, all four shader-resource marks stay 0, and the output
    // merger's mark becomes 1 + 1 = 2. The last case does the same for compute register 4, whose
    // mark becomes 5.
    const Case cases[] = {
        {"the pixel stage's register 3", graphics(no, 3, no, 0), compute(no, 0),
         {"SetShaderResources pixel 3 1"}, {0, 4, 0, 0}, {0, 0}},
        {"the vertex stage alone", graphics(2, no, no, 0), compute(no, 0),
         {"SetShaderResources vertex 2 1"}, {3, 0, 0, 0}, {0, 0}},
        {"an unordered-access pixel register", graphics(no, 1, no, 1), compute(no, 0),
         {"SetUnorderedAccessViews pixel 1 1"}, {0, 0, 0, 0}, {2, 0}},
        {"every stage, in order", graphics(0, 5, 7, 0), compute(6, 0),
         {"SetShaderResources vertex 0 1", "SetShaderResources pixel 5 1", "SetShaderResources geometry 7 1",
          "SetShaderResources compute 6 1"},
         {1, 6, 8, 7}, {0, 0}},
        {"an unordered-access compute register", graphics(no, no, no, 0), compute(4, 1),
         {"SetUnorderedAccessViews compute 4 1"}, {0, 0, 0, 0}, {0, 5}},
    };
    for (const Case& c : cases) {
        for (int pass = 0; pass < 2; ++pass) {
            // Both views are handed over in every case, so the entries alone decide which one is
            // bound and where.
            Context()->BindResource(9, c.graphics, c.compute, mpTexture, mpSrv, mpUav);
            const std::string log = Log();
            const std::vector<std::string> made = Dx11BindingLines(log, "Set");
            // The second bind of the same views makes no call at all.
            ASSERT_EQ(made.size(), pass ? 0u : c.calls.size()) << c.what << "\n" << log;
            // The size check above leaves the test on a mismatch, so the index is valid in both
            // lists. On the second pass the list is empty and nothing is compared.
            for (size_t i = 0; i < made.size(); ++i)
                EXPECT_EQ(made[i].compare(0, c.calls[i].size(), c.calls[i]), 0) << c.what << ": " << made[i];
        }
        const gpu::Stage stages[4] = {gpu::Stage::Vertex, gpu::Stage::Pixel, gpu::Stage::Geometry,
                                      gpu::Stage::Compute};
        // Read after both passes, so the repeated bind is also shown to leave the marks as they
        // were. The stages array above has the same order as the expected marks.
        for (int s = 0; s < 4; ++s)
            EXPECT_EQ(Mark(stages[s]), c.marks[s]) << c.what << " stage " << s;
        EXPECT_EQ(Context()->GetUnorderedAccessHigh(false), c.uavMarks[0]) << c.what;
        EXPECT_EQ(Context()->GetUnorderedAccessHigh(true), c.uavMarks[1]) << c.what;
        // Returns the marks to 0 and empties the caches for the next case. Without it the first
        // case's pixel mark of 4 would still stand in the second, which expects 0.
        Context()->FlushBindings();
        Log();
    }
}

TEST_F(Dx11Binding, UnbindingClearsBelowEachMarkAndTheNextBindIsMadeAgain) {
    GFXProgramEntry graphics;
    // Only the pixel register is set; the entry's other stages keep their default slots. The
    // single shader-resource call expected after the flush depends on those defaults naming no
    // register.
    graphics.mPixelSlotA = 3;
    GFXPlatformContext_DX11::ComputeEntry compute;
    compute.mSlotA = 1;
    compute.mSlotC = 1;
    Context()->BindResource(2, graphics, compute, mpTexture, mpSrv, mpUav);
    // Drops the calls made by the bind, so the next log holds the flush alone.
    Log();

    Context()->FlushBindings();
    const std::string log = Log();
    // No vertex input was current: the input assembler is left alone.
    EXPECT_TRUE(Dx11BindingLines(log, "SetVertexBuffers").empty()) << log;
    EXPECT_TRUE(Dx11BindingLines(log, "SetIndexBuffer").empty()) << log;
    EXPECT_TRUE(Dx11BindingLines(log, "SetInputLayout").empty()) << log;
    // One call per stage that had a mark, from register 0 up to the mark.
    const std::vector<std::string> srvs = Dx11BindingLines(log, "SetShaderResources");
    ASSERT_EQ(srvs.size(), 1u) << log;
    // Register 3 was bound, so the mark is 4 and the call clears four registers from 0, including
    // the three that never held a view. The space at the end of the prefix keeps a count such as
    // 40 from matching.
    EXPECT_EQ(srvs[0].rfind("SetShaderResources pixel 0 4 ", 0), 0u) << srvs[0];
    const std::vector<std::string> uavs = Dx11BindingLines(log, "SetUnorderedAccessViews");
    ASSERT_EQ(uavs.size(), 1u) << log;
    // Compute register 1 gives a mark of 2, so registers 0 and 1 are cleared in one call.
    EXPECT_EQ(uavs[0].rfind("SetUnorderedAccessViews compute 0 2 ", 0), 0u) << uavs[0];
    // The marks must go back to 0 with the views: they set how far an unbind reaches, and the
    // second unbind at the end of this test is silent only if nothing is left below them.
    for (uint32_t s = 0; s < 4; ++s)
        EXPECT_EQ(Context()->GetHighestSlot(s), 0u) << s;
    EXPECT_EQ(Context()->GetUnorderedAccessHigh(false), 0u);
    EXPECT_EQ(Context()->GetUnorderedAccessHigh(true), 0u);

    // The same views again: the caches are empty, so the calls are made.
    Context()->BindResource(2, graphics, compute, mpTexture, mpSrv, mpUav);
    const std::string again = Log();
    EXPECT_EQ(Dx11BindingLines(again, "SetShaderResources pixel 3 1").size(), 1u) << again;
    EXPECT_EQ(Dx11BindingLines(again, "SetUnorderedAccessViews compute 1 1").size(), 1u) << again;

    // A second unbind right after the first makes no call.
    Context()->FlushBindings();
    // Discards the calls of the first unbind, which had views to clear, so that the last check
    // sees only the second one.
    Log();
    Context()->FlushBindings();
    EXPECT_TRUE(Dx11BindingLines(Log(), "Set").empty());
}

TEST_F(Dx11Binding, BlendStatesFollowTheBlocksFields) {
    using B = gpu::Blend;
    struct Case {
        const char* what;
        // Values written into the packed block; the fields after them are what the description
        // must then hold. In the rows with separate at 0 the alpha fields are 0 as well, which
        // would mean a Zero factor and Add if they were read.
        uint32_t src, dest, op, separate, alphaSrc, alphaDest, alphaOp, writeMask, alphaToCoverage;
        B srcBlend, destBlend, srcAlpha, destAlpha;
        gpu::BlendOp blendOp, alphaBlendOp;
        uint8_t mask;
    };
    // In the first row factors 2 and 3 become SrcColor and InvSrcColor, and the alpha side gets
    // SrcAlpha and InvSrcAlpha derived from them. In the last row separate is 1, so alpha factors
    // 6 and 10 become DestAlpha and BlendFactor, and alpha operation 3 becomes Min while the
    // colour operation stays Subtract.
    const Case cases[] = {
        {"colour factors give their alpha counterparts", 2, 3, 0, 0, 0, 0, 0, 0xF, 0, B::SrcColor,
         B::InvSrcColor, B::SrcAlpha, B::InvSrcAlpha, gpu::BlendOp::Add, gpu::BlendOp::Add, 0xF},
        {"destination colours too; the operation is shared", 8, 9, 2, 0, 0, 0, 0, 0x5, 1, B::DestColor,
         B::InvDestColor, B::DestAlpha, B::InvDestAlpha, gpu::BlendOp::RevSubtract, gpu::BlendOp::RevSubtract,
         0x5},
        {"alpha factors stay as they are", 4, 5, 4, 0, 0, 0, 0, 0x8, 0, B::SrcAlpha, B::InvSrcAlpha,
         B::SrcAlpha, B::InvSrcAlpha, gpu::BlendOp::Max, gpu::BlendOp::Max, 0x8},
        {"separate alpha takes its own fields", 1, 0, 1, 1, 6, 10, 3, 0x3, 0, B::One, B::Zero, B::DestAlpha,
         B::BlendFactor, gpu::BlendOp::Subtract, gpu::BlendOp::Min, 0x3},
    };
    for (const Case& c : cases) {
        // A copy of the default block, so fields not set below keep their default and no case
        // inherits from the one before.
        K7RenderStateBlock block = K7RenderStateBlock::sDefault;
        K7RenderStateBlock::SetField(block, eRenderState_BlendEnable, 1);
        K7RenderStateBlock::SetField(block, eRenderState_SrcBlend, c.src);
        K7RenderStateBlock::SetField(block, eRenderState_DestBlend, c.dest);
        K7RenderStateBlock::SetField(block, eRenderState_BlendOp, c.op);
        K7RenderStateBlock::SetField(block, eRenderState_SeparateAlphaBlend, c.separate);
        K7RenderStateBlock::SetField(block, eRenderState_AlphaSrcBlend, c.alphaSrc);
        K7RenderStateBlock::SetField(block, eRenderState_AlphaDestBlend, c.alphaDest);
        K7RenderStateBlock::SetField(block, eRenderState_AlphaBlendOp, c.alphaOp);
        K7RenderStateBlock::SetField(block, eRenderState_ColorWriteMask, c.writeMask);
        K7RenderStateBlock::SetField(block, eRenderState_AlphaToCoverage, c.alphaToCoverage);
        // The state belongs to the caller and is released at the end of the loop. The checks after
        // the null test are EXPECTs, so a mismatch still reaches that release.
        gpu::BlendState* state = GFXPlatformContext_DX11::CreateBlendState(block);
        ASSERT_NE(state, nullptr) << c.what;
        const gpu::BlendDesc& d = state->GetDesc();
        EXPECT_EQ(d.alphaToCoverageEnable, c.alphaToCoverage != 0) << c.what;
        EXPECT_FALSE(d.independentBlendEnable) << c.what;
        // With independent blending off, the first target's entry applies to all targets, so it is
        // the only one compared.
        const gpu::RenderTargetBlendDesc& t = d.renderTarget[0];
        EXPECT_TRUE(t.blendEnable) << c.what;
        EXPECT_EQ(t.srcBlend, c.srcBlend) << c.what;
        EXPECT_EQ(t.destBlend, c.destBlend) << c.what;
        EXPECT_EQ(t.srcBlendAlpha, c.srcAlpha) << c.what;
        EXPECT_EQ(t.destBlendAlpha, c.destAlpha) << c.what;
        EXPECT_EQ(t.blendOp, c.blendOp) << c.what;
        EXPECT_EQ(t.blendOpAlpha, c.alphaBlendOp) << c.what;
        EXPECT_EQ(t.renderTargetWriteMask, c.mask) << c.what;
        state->Release();
    }
    // The second-source factors have alpha counterparts as well.
    EXPECT_EQ(ToAlphaBlendFactor(B::Src1Color), B::Src1Alpha);
    EXPECT_EQ(ToAlphaBlendFactor(B::InvSrc1Color), B::InvSrc1Alpha);
    // The constant blend factor has no alpha counterpart and comes back unchanged.
    EXPECT_EQ(ToAlphaBlendFactor(B::BlendFactor), B::BlendFactor);
}

TEST_F(Dx11Binding, DepthStencilStatesFollowTheBlocksFields) {
    using C = gpu::Comparison;
    using S = gpu::StencilOp;
    struct Case {
        const char* what;
        uint32_t depthTest, depthWrite, depthFunc, reversed, stencil, fail, depthFail, pass, func, read, write;
        C depthCompare, stencilCompare;
        S failOp, depthFailOp, passOp;
    };
    // Reversal swaps the direction of the depth comparison only: 1 is Less and becomes Greater, 6
    // becomes LessEqual, while 2, Equal, has no direction to swap. Stencil function 1 stays Less
    // in the reversed second row. The first three rows together use each stencil operation value
    // from 0 to 7.
    const Case cases[] = {
        {"depth comparison 1 is less", 1, 1, 1, 0, 1, 0, 1, 2, 1, 0xFF, 0x0F, C::Less, C::Less, S::Keep,
         S::Zero, S::Replace},
        {"reversed depth makes it greater; the stencil's stays less", 1, 0, 1, 1, 1, 3, 4, 5, 1, 0x33, 0x44,
         C::Greater, C::Less, S::IncrSat, S::DecrSat, S::Invert},
        {"reversed greater-equal is less-equal", 0, 0, 6, 1, 0, 6, 7, 0, 7, 0, 0, C::LessEqual, C::AlwaysPass,
         S::Incr, S::Decr, S::Keep},
        {"equal and never stay as they are when reversed", 1, 1, 2, 1, 1, 0, 0, 0, 0, 1, 2, C::Equal,
         C::NeverPass, S::Keep, S::Keep, S::Keep},
    };
    for (const Case& c : cases) {
        K7RenderStateBlock block = K7RenderStateBlock::sDefault;
        K7RenderStateBlock::SetField(block, eRenderState_DepthTest, c.depthTest);
        K7RenderStateBlock::SetField(block, eRenderState_DepthWrite, c.depthWrite);
        K7RenderStateBlock::SetField(block, eRenderState_DepthFunc, c.depthFunc);
        K7RenderStateBlock::SetField(block, eRenderState_InvertDepth, c.reversed);
        K7RenderStateBlock::SetField(block, eRenderState_StencilEnable, c.stencil);
        K7RenderStateBlock::SetField(block, eRenderState_StencilFailOp, c.fail);
        K7RenderStateBlock::SetField(block, eRenderState_StencilDepthFailOp, c.depthFail);
        K7RenderStateBlock::SetField(block, eRenderState_StencilPassOp, c.pass);
        K7RenderStateBlock::SetField(block, eRenderState_StencilFunc, c.func);
        K7RenderStateBlock::SetField(block, eRenderState_StencilReadMask, c.read);
        K7RenderStateBlock::SetField(block, eRenderState_StencilWriteMask, c.write);
        gpu::DepthStencilState* state = GFXPlatformContext_DX11::CreateDepthStencilState(block);
        ASSERT_NE(state, nullptr) << c.what;
        const gpu::DepthStencilDesc& d = state->GetDesc();
        // The third row turns both tests off, yet its comparisons and operations are still
        // expected below: the description is filled from the block whether or not a test is
        // enabled.
        EXPECT_EQ(d.depthEnable, c.depthTest != 0) << c.what;
        EXPECT_EQ(d.depthWriteMask, c.depthWrite ? gpu::DepthWriteMask::All : gpu::DepthWriteMask::Zero)
            << c.what;
        EXPECT_EQ(d.depthFunc, c.depthCompare) << c.what;
        EXPECT_EQ(d.stencilEnable, c.stencil != 0) << c.what;
        EXPECT_EQ(d.stencilReadMask, uint8_t(c.read)) << c.what;
        EXPECT_EQ(d.stencilWriteMask, uint8_t(c.write)) << c.what;
        EXPECT_EQ(d.frontFace.stencilFunc, c.stencilCompare) << c.what;
        EXPECT_EQ(d.frontFace.stencilFailOp, c.failOp) << c.what;
        EXPECT_EQ(d.frontFace.stencilDepthFailOp, c.depthFailOp) << c.what;
        EXPECT_EQ(d.frontFace.stencilPassOp, c.passOp) << c.what;
        // The back face always repeats the front face.
        EXPECT_EQ(d.backFace.stencilFunc, d.frontFace.stencilFunc) << c.what;
        EXPECT_EQ(d.backFace.stencilFailOp, d.frontFace.stencilFailOp) << c.what;
        EXPECT_EQ(d.backFace.stencilDepthFailOp, d.frontFace.stencilDepthFailOp) << c.what;
        EXPECT_EQ(d.backFace.stencilPassOp, d.frontFace.stencilPassOp) << c.what;
        state->Release();
    }
}

TEST_F(Dx11Binding, ARenderStateRecordMadeEmptyHoldsTheDefaultBlock) {
    MetaClassDescription* d = GetMetaClassDescription<GFXPlatformContext_DX11::RenderState>();
    ASSERT_NE(d, nullptr);
    // Made through the type description rather than by a constructor call, so this checks the path
    // used by code that knows the type only at run time. The same description must delete it,
    // after the last read through the typed pointer.
    void* made = d->New();
    ASSERT_NE(made, nullptr);
    const auto* record = static_cast<const GFXPlatformContext_DX11::RenderState*>(made);
    EXPECT_EQ(record->mpRasterizer, nullptr);
    EXPECT_EQ(record->mpBlend, nullptr);
    EXPECT_EQ(record->mpDepthStencil, nullptr);
    EXPECT_TRUE(record->mKey == K7RenderStateBlock::sDefault);
    EXPECT_EQ(record->mSortKey, 0u);
    d->Delete(made);

    DCArray<GFXPlatformContext_DX11::RenderState> states;
    // The array's own way of adding an empty element must give the same default key as the
    // description does.
    ASSERT_NE(states.AddDefault(), nullptr);
    EXPECT_TRUE(states[0].mKey == K7RenderStateBlock::sDefault);
}

// Inserting into the render-state array shifts the records after the place
// up by one; setting a record without a value makes it the default record.
TEST_F(Dx11Binding, RenderStateRecordsInsertInPlaceAndResetToTheDefault) {
    using RenderState = GFXPlatformContext_DX11::RenderState;
    MetaClassDescription* type = GetMetaClassDescription<RenderState>();
    DCArray<RenderState> states;
    // The sort keys serve as labels for following the records through the array. One record also
    // gets a changed block, to show that its key arrives with it.
    RenderState a, b, c;
    a.mSortKey = 1;
    b.mSortKey = 2;
    c.mSortKey = 3;
    c.mKey.mData[0] = 0x55u;
    // After the first two inserts the sort keys read 1, 2. The third goes in at index 1 and moves
    // the record with key 2 up to index 2, giving 1, 3, 2.
    states.AddElement(0, nullptr, &a, type);
    states.AddElement(1, nullptr, &b, type);
    states.AddElement(1, nullptr, &c, type);  // between a and b
    ASSERT_EQ(states.GetSize(), 3);
    EXPECT_EQ(states[0].mSortKey, 1u);
    EXPECT_EQ(states[1].mSortKey, 3u);
    EXPECT_EQ(states[1].mKey.mData[0], 0x55u);
    EXPECT_EQ(states[2].mSortKey, 2u);
    EXPECT_GE(states.GetCapacity(), 4);
    // A null value resets the record at index 1 in place. The neighbour at index 2 keeps its sort
    // key of 2, so nothing is removed or shifted.
    states.SetElement(1, nullptr, nullptr, type);
    EXPECT_EQ(states[1].mSortKey, 0u);
    EXPECT_TRUE(states[1].mKey == K7RenderStateBlock::sDefault);
    EXPECT_EQ(states[1].mpBlend, nullptr);
    EXPECT_EQ(states[2].mSortKey, 2u);
}

// Render targets are not counted: a copy takes the nine entries and the size.
TEST(Dx11BindingPlain, ARenderTargetSetCopyTakesTheNineEntriesAndTheSize) {
    // The texture pointers are made-up addresses that are only compared, never followed. Address,
    // mip and slice differ from slot to slot, so a skipped or swapped entry would show: slot 3
    // holds 0x1030, mip 3 and slice 6.
    RenderTargetSetDesc source;
    for (int32_t i = 0; i < RenderTargetSetDesc::kColorSlots; ++i)
        source.mColor[i] = {reinterpret_cast<K7Texture*>(uintptr_t(0x1000 + 0x10 * i)), i, 2 * i};
    source.mDepth = {reinterpret_cast<K7Texture*>(uintptr_t(0x2000)), 3, 4};
    source.mWidth = 640;
    source.mHeight = 360;
    RenderTargetSetDesc copy;
    // Tests assignment to an existing object, not copy construction; binding the result to a
    // reference lets the next line check that the assignment returns its left-hand side.
    RenderTargetSetDesc& result = (copy = source);
    EXPECT_EQ(&result, &copy);
    for (int32_t i = 0; i < RenderTargetSetDesc::kColorSlots; ++i) {
        EXPECT_EQ(copy.mColor[i].mpTexture, source.mColor[i].mpTexture) << i;
        EXPECT_EQ(copy.mColor[i].mMip, i);
        EXPECT_EQ(copy.mColor[i].mSlice, 2 * i);
    }
    EXPECT_EQ(copy.mDepth.mpTexture, source.mDepth.mpTexture);
    EXPECT_EQ(copy.mDepth.mMip, 3);
    EXPECT_EQ(copy.mDepth.mSlice, 4);
    EXPECT_EQ(copy.mWidth, 640);
    EXPECT_EQ(copy.mHeight, 360);
}

// Does nothing, as only its address matters: it gives a callback that also takes a Color but calls
// a different function.
void Dx11BindingOtherColorFunction(Color) {}

// The "Background Color" preference callback equals only a callback of its
// own class calling the same function.
TEST(Dx11BindingPlain, TheBackgroundColorCallbackEqualsOnlyItsOwnKind) {
    // Two separate objects are made from the same function, so the equality found below cannot
    // come from comparing an object with itself.
    FunctionBase* background = MakeFunctionDelegate(&RenderDevice::SetBackgroundColor);
    FunctionBase* same = MakeFunctionDelegate(&RenderDevice::SetBackgroundColor);
    FunctionBase* otherFunction = MakeFunctionDelegate(&Dx11BindingOtherColorFunction);
    FunctionBase* otherClass = MakeFunctionDelegate(&RenderDevice::SetTextureQuality);
    ASSERT_NE(background, nullptr);
    EXPECT_TRUE(background->IsEqual(same));
    EXPECT_FALSE(background->IsEqual(otherFunction));
    EXPECT_FALSE(background->IsEqual(otherClass));
    // The test owns all four callbacks and deletes each once, after the last comparison.
    for (FunctionBase* f : {background, same, otherFunction, otherClass})
        f->Delete(FunctionBase::kDelete_Free);
}

}  // namespace dx11binding_test
