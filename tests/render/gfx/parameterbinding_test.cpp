// Draw-time parameter binding on the null device: which binding wins (the
// draw's list, its parent, the defaults), the slot cache that spares device
// calls, program changes, sampler overrides and the material-input mip bias,
// and the targets written by a draw.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gameengine/core/base/linearheap.h"
#include "gameengine/render/gfx/gfxplatformparameterstate.h"
#include "gameengine/render/gfx/k7effectparameterbuffer.h"
#include "gameengine/render/gfx/k7effectparametergroup.h"
#include "gameengine/render/gfx/k7effectparameterlist.h"
#include "gameengine/render/gfx/k7gfxbuffer.h"
#include "gameengine/render/gfx/k7texture.h"
#include "gameengine/render/gfx/renderframestats.h"
#include "gameengine/render/gfx/renderframeviews.h"
#include "platform/gpu/nulldevice.h"
#include "render/rendertest.h"

namespace parameterbinding_test {

using namespace rendertest;

// Ids 0 to 29 are parameter blocks, 30 is a buffer resource, and the ids named from kDiffuse on
// are bound as textures. The material inputs run from 115 to 130, both included.
constexpr uint32_t kCamera = 0, kObject = 3, kSkinning = 30, kDiffuse = 61, kStaticShadow = 62, kShadow = 63,
                   kEnvironment = 67, kMaterialInput0 = 115, kMaterialInput15 = 130;

K7EffectParameterMask MaskOf(std::initializer_list<uint32_t> ids) {
    K7EffectParameterMask m;
    for (uint32_t id : ids)
        m.Set(id);
    return m;
}

// The utility objects behind the default indices, recorded as asked for.
struct Defaults {
    // Index 6 is what the environment map asks for, and buffer index 4 is what skinning asks for.
    // The other buffers stay null.
    K7Texture mTextures[7];
    K7GFXBuffer* mpBuffers[5] = {};
    std::vector<uint32_t> mTexturesAsked, mBuffersAsked;
};
// The default callbacks are plain function pointers without a context argument, so they reach the
// running test's objects through this global. SetUp fills it and TearDown clears it.
Defaults* gDefaults = nullptr;

K7Texture* DefaultTexture(uint32_t index, uint32_t) {
    // The request is recorded before the range check, so an index beyond the array shows up in the
    // list too, although it is answered with null.
    gDefaults->mTexturesAsked.push_back(index);
    return index < 7 ? &gDefaults->mTextures[index] : nullptr;
}
K7GFXBuffer* DefaultBuffer(uint32_t index) {
    gDefaults->mBuffersAsked.push_back(index);
    return index < 5 ? gDefaults->mpBuffers[index] : nullptr;
}
// Registered by address, so it lives at namespace scope and outlasts the tests that install it.
const GFXPlatformParameterState::DefaultResources kDefaultResources{&DefaultTexture, &DefaultBuffer};

class ParameterBinding : public BackendTest {
protected:
    ParameterBinding() : BackendTest(Device::Null) {}
    // The order matters: the base brings up the device, the globals the callbacks read are filled
    // next, and the callbacks are installed before the default parameter buffer is created.
    void SetUp() override {
        BackendTest::SetUp();
        DeclareParameterBuffers();
        gDefaults = &mDefaults;
        // Ten elements of four floats make 40 words, the size that the view checks in these tests
        // count with.
        mpSkinning = K7GFXBuffer::Create(eGFXPlatformBuffer_ShaderResource, 10, eGFXPlatformFormat_F32x4,
                                         eGFXPlatformAccess_Default);
        // Held through a raw pointer, so the reference is taken by hand here and given back in
        // TearDown.
        mpSkinning->ModifyRefCount(1);
        mDefaults.mpBuffers[4] = mpSkinning;
        GFXPlatformParameterState::SetDefaultResources(&kDefaultResources);
        ASSERT_TRUE(GFXPlatformParameterState::CreateDefaultParameterBuffer());
        // With 384 words, a 128-word object block fits at both offsets used by the tests: 64 + 128
        // = 192 and 128 + 128 = 256.
        for (K7EffectParameterBuffer* b : {&mOwnBuffer, &mParentBuffer})
            b->Configure(384, K7EffectParameterBuffer::eUsage_Deferred);
    }
    // Undoes SetUp from the end: the default block and the callbacks go first, then the objects
    // that the callbacks hand out, and the device last.
    void TearDown() override {
        GFXPlatformParameterState::ReleaseDefaultParameterBuffer();
        GFXPlatformParameterState::SetDefaultResources(nullptr);
        mpSkinning->ModifyRefCount(-1);
        gDefaults = nullptr;
        BackendTest::TearDown();
    }
    // Groups come from the fixture's heap and are not freed one by one. The mask names the
    // parameters that the test goes on to set.
    K7EffectParameterGroup* Group(std::initializer_list<uint32_t> ids) {
        return K7EffectParameterGroup::Create(&mHeap, MaskOf(ids));
    }
    // A program reading every parameter the tests bind, so that bindings reach the device.
    GFXPlatformProgram_DX11* WideProgram() {
        // The object block sits in constant slot 1 and the diffuse texture in resource slot 1,
        // which is why the tests look for "pixel 1" in the call log.
        GFXPlatformShader_DX11* ps = MakeShader(1,
                                                {{kCamera, 180, 0},
                                                 {kObject, 128, 1},
                                                 {kSkinning, 0, 0},
                                                 {kDiffuse, 0, 1, 0},
                                                 {kShadow, 0, 2, 1}},
                                                kSolidColorPixel);
        return MakeProgram(PositionShader(), ps);
    }
    // Taking the log also empties it, so a bare call discards what earlier steps wrote.
    std::string TakeLog() { return gpu::NullDevice::From(GpuDevice())->TakeCallLog(); }

    LinearHeap mHeap;
    Defaults mDefaults;
    K7GFXBuffer* mpSkinning = nullptr;
    K7EffectParameterBuffer mOwnBuffer, mParentBuffer;
    K7Texture mOlder, mNewer;
};

TEST_F(ParameterBinding, TheFirstBindingMetWinsAndDefaultsFillTheRest) {
    K7EffectParameterBuffer* defaultBuffer = GFXPlatformParameterState::GetDefaultParameterBuffer();
    ASSERT_NE(defaultBuffer, nullptr);
    int32_t offsets[30];
    K7EffectParameterMask all;
    for (uint32_t id = 0; id < 30; ++id)
        all.Set(id);
    // The layout of all 30 blocks is worked out here a second time, so that the default offset is
    // checked against a computed value and not against a fixed number.
    ComputeParameterBufferLayout(0, all, offsets);
    EXPECT_EQ(GFXPlatformParameterState::GetDefaultParameterOffset(kObject), offsets[kObject]);

    // Each value says which lists get a binding for the row. The two null cases add a group
    // holding a null buffer, to show that such a binding is passed over and does not hide an older
    // one.
    enum Lists { eNone, eOwnObject, eParentObject, eBoth, eTwoTextures, eNullNewest, eNullEverywhere };
    const struct {
        const char* name;
        Lists lists;
        K7EffectParameterMask mask;
        uint32_t id;
        const void* bound;
        // For a buffer block this is the word offset: 64 in the draw's own buffer, 128 in the
        // parent's. For skinning it is the key of a view over all 40 words.
        uint64_t value;
    } cases[] = {
        {"the draw's own list", eBoth, MaskOf({kObject}), kObject, &mOwnBuffer, 64},
        {"the parent list", eParentObject, MaskOf({kObject}), kObject, &mParentBuffer, 128},
        {"the newest group", eTwoTextures, MaskOf({kDiffuse}), kDiffuse, &mNewer, 0},
        {"a null buffer falls to the older group", eNullNewest, MaskOf({kObject}), kObject, &mOwnBuffer, 64},
        {"then to the parent", eNullEverywhere, MaskOf({kObject}), kObject, &mParentBuffer, 128},
        {"then to the default block", eNone, MaskOf({kObject}), kObject, defaultBuffer,
         uint64_t(offsets[kObject])},
        {"the environment map's default texture", eNone, MaskOf({kEnvironment}), kEnvironment,
         &mDefaults.mTextures[6], 0},
        {"no default for the shadow map", eNone, MaskOf({kShadow}), kShadow, nullptr, 0},
        {"the skinning buffer's default, whole", eNone, MaskOf({kSkinning}), kSkinning, mpSkinning,
         ResourceViewDesc::ForBuffer(0, 40).Key()},
    };
    // Fresh lists and a fresh state for each row, so that nothing bound by one row can answer for
    // the next.
    for (const auto& c : cases) {
        K7EffectParameterList own, parent;
        if (c.lists == eOwnObject || c.lists == eBoth || c.lists == eNullNewest) {
            K7EffectParameterGroup* g = Group({kObject});
            g->SetBuffer(kObject, &mOwnBuffer, 64);
            own.AddGroupSettingIds(&mHeap, g);
        }
        // Has to come after the block above: groups added later are met first, so the null binding
        // must be added last to stand in front of the real one.
        if (c.lists == eNullNewest || c.lists == eNullEverywhere) {
            K7EffectParameterGroup* g = Group({kObject});
            g->SetBuffer(kObject, nullptr, 0);
            own.AddGroupSettingIds(&mHeap, g);
        }
        if (c.lists == eParentObject || c.lists == eBoth || c.lists == eNullEverywhere) {
            K7EffectParameterGroup* g = Group({kObject});
            g->SetBuffer(kObject, &mParentBuffer, 128);
            parent.AddGroupSettingIds(&mHeap, g);
        }
        if (c.lists == eTwoTextures) {
            // The older texture is added first, which makes the second one the newest group and
            // the expected winner.
            for (K7Texture* t : {&mOlder, &mNewer}) {
                K7EffectParameterGroup* g = Group({kDiffuse});
                g->SetTexture(kDiffuse, t, ZeroResourceView());
                own.AddGroupSettingIds(&mHeap, g);
            }
        }
        // Cleared for every row, so the check after the loop sees the requests of the last row
        // alone, the one for skinning.
        mDefaults.mTexturesAsked.clear();
        mDefaults.mBuffersAsked.clear();
        GFXPlatformParameterState state(5, 3);
        RenderFrameStats stats;
        state.BindDrawParameters(&stats, &own, &parent, c.mask, nullptr);
        EXPECT_EQ(state.GetBoundResource(c.id), c.bound) << c.name;
        // For textures the bound value is not compared, just the resource.
        if (c.id < kK7EffectFirstTexture) {
            EXPECT_EQ(state.GetBoundValue(c.id), c.value) << c.name;
        }
    }
    // The defaults were asked for by index, and index 0 asks for nothing.
    EXPECT_EQ(mDefaults.mBuffersAsked, std::vector<uint32_t>{4});
    // The first constructor argument, 5, is the frame stamped on a buffer when it is bound.
    EXPECT_EQ(mpSkinning->GetLastUsedFrame(), 5u);

    // A program that needs nothing binds nothing.
    GFXPlatformParameterState state(5, 3);
    K7EffectParameterList own;
    K7EffectParameterGroup* g = Group({kObject});
    g->SetBuffer(kObject, &mOwnBuffer, 0);
    own.AddGroupSettingIds(&mHeap, g);
    TakeLog();
    // The list does set the object block, but the mask is empty. The mask decides what is looked
    // up, and null statistics are accepted.
    state.BindDrawParameters(nullptr, &own, nullptr, K7EffectParameterMask{}, nullptr);
    EXPECT_EQ(state.GetBoundResource(kObject), nullptr);
    EXPECT_EQ(TakeLog(), "");
}

TEST_F(ParameterBinding, AnUnchangedDrawCostsNoDeviceCallUntilTheProgramChanges) {
    // Bindings turn into device calls through the slots of the current program, so without this
    // the log would stay empty and prove nothing.
    Context()->SetProgram(WideProgram());
    K7Texture texture;
    ASSERT_TRUE(texture.CreateRenderTarget(4, 4, eSurface_RGBA8, false));
    float block[128] = {1, 0, 0, 1};
    K7EffectParameterList own;
    K7EffectParameterGroup* g = Group({kObject, kDiffuse});
    // The size is in floats and covers the whole array.
    g->SetCpuBlock(kObject, block, 128);
    g->SetTexture(kDiffuse, &texture, ZeroResourceView());
    own.AddGroupSettingIds(&mHeap, g);
    const K7EffectParameterMask mask = MaskOf({kCamera, kObject, kSkinning, kDiffuse, kShadow});

    GFXPlatformParameterState state(5, 3);
    state.SetCurrentProgram(nullptr);
    RenderFrameStats stats;
    // Drops the calls made while the program and texture were set up, so that the log holds this
    // draw alone.
    TakeLog();
    state.BindDrawParameters(&stats, &own, nullptr, mask, nullptr);
    const std::string first = TakeLog();
    EXPECT_NE(first.find("SetConstantBuffers pixel 1"), std::string::npos) << first;
    EXPECT_NE(first.find("SetShaderResources pixel 1"), std::string::npos) << first;
    EXPECT_EQ(stats.mConstantBufferBinds, 2u);  // the draw's block and the camera's default
    EXPECT_EQ(stats.mTextureBinds, 1u);  // the shadow map's empty default is what its slot holds already
    // The skinning buffer, which comes from the defaults.
    EXPECT_EQ(stats.mBufferResourceBinds, 1u);
    // The same draw again: the slots already hold every resource, so neither the device log nor
    // the texture count may grow.
    state.BindDrawParameters(&stats, &own, nullptr, mask, nullptr);
    EXPECT_EQ(TakeLog(), "");
    EXPECT_EQ(stats.mTextureBinds, 1u);
    // The second constructor argument, 3, is the frame stamped on a texture, apart from the 5 that
    // buffers receive.
    EXPECT_EQ(texture.GetGpuFrame(), 3u);

    // A program change empties the slots: the same texture binds again.
    state.ResetBindings(&stats);
    EXPECT_EQ(state.GetBoundResource(kDiffuse), nullptr);
    EXPECT_EQ(state.GetBoundResource(kSkinning), nullptr);
    TakeLog();
    // The result says whether the slot changed: true for this first bind after the reset, false
    // for the identical one that follows.
    EXPECT_TRUE(state.BindTexture(&stats, kDiffuse, &texture, ZeroResourceView()));
    EXPECT_NE(TakeLog().find("SetShaderResources pixel 1"), std::string::npos);
    EXPECT_FALSE(state.BindTexture(&stats, kDiffuse, &texture, ZeroResourceView()));
    // The view was completed from the texture, so the completed form is the same binding.
    ResourceViewDesc full = ZeroResourceView();
    // A zeroed view stands for the whole texture, here one mip and all its slices. If the cache
    // compared the view as passed in, this spelled-out form would look new and cost a device call.
    full.mMipCount = 1;
    full.mSliceCount = uint16_t(texture.GetNumSlices());
    EXPECT_FALSE(state.BindTexture(&stats, kDiffuse, &texture, full));
    texture.ReleaseResources();
}

TEST_F(ParameterBinding, SamplerOverridesAndTheMaterialInputMipBias) {
    K7Texture texture;
    K7SamplerStateBlock::SetField(texture.mSamplerState, eSamplerState_MipBias, 6);
    GFXPlatformParameterState state(5, 3);
    // Copied before any override is applied, so it can serve as the reference for the untouched
    // bits.
    const K7SamplerStateBlock own = texture.mSamplerState;
    const uint32_t wrapU = K7SamplerStateBlock::sFieldTable[eSamplerState_AddressU].mMask;
    K7SamplerStateBlock value;
    K7SamplerStateBlock::SetField(value, eSamplerState_AddressU, 1);
    // An entry holds a slot counted from the first texture id, the new bits and a mask. Bits
    // inside the mask come from the override, the rest from the texture's own sampler.
    const K7SamplerOverride overrides[] = {
        {kDiffuse - kK7EffectFirstTexture, value.mData, wrapU},
        {89, 0xFFFFFFFFu, 0xFFFFFFFFu},  // beyond the texture slots: ignored
    };
    state.ApplyProgramSamplerOverrides(overrides, 2);
    const K7SamplerStateBlock merged = state.ComputeSampler(kDiffuse, &texture);
    EXPECT_EQ(K7SamplerStateBlock::GetField(merged, eSamplerState_AddressU), 1u);
    EXPECT_EQ(merged.mData & ~wrapU, own.mData & ~wrapU);
    // The loop starts at the id right after diffuse and runs to the end, so an override that
    // landed in a neighbouring slot, or the out-of-range entry wrapping into a valid one, would be
    // caught.
    for (uint32_t id = kStaticShadow; id < kK7EffectParameterCount; ++id)
        EXPECT_EQ(state.ComputeSampler(id, &texture).mData, own.mData) << id;
    EXPECT_EQ(state.ComputeSampler(kShadow, nullptr).mData, K7SamplerStateBlock::sDefault.mData);

    // The ids tested lie on both sides of each end of the range: 115 and 130 are raised, 114 and
    // 131 keep 6. The raised field reads 8 and not 6 + 3 = 9, so the bias is not simply added to
    // it.
    state.SetMaterialInputMipBias(3);
    const struct {
        uint32_t id;
        uint32_t bias;
    } cases[] = {
        {kMaterialInput0 - 1, 6}, {kMaterialInput0, 8}, {kMaterialInput15, 8}, {kMaterialInput15 + 1, 6}};
    for (const auto& c : cases)
        EXPECT_EQ(K7SamplerStateBlock::GetField(state.ComputeSampler(c.id, &texture), eSamplerState_MipBias),
                  c.bias)
            << c.id;
    // Without a texture the default sampler is not raised.
    EXPECT_EQ(state.ComputeSampler(kMaterialInput0, nullptr).mData, K7SamplerStateBlock::sDefault.mData);
}

TEST_F(ParameterBinding, WrittenTargetsAreListedUntilCleared) {
    K7Texture read, written;
    // The table needs 71 entries for index 70 to be the last valid one.
    RenderTargetTable::Entry entries[71];
    entries[53].mpCurrentTexture = &read;
    entries[70].mpCurrentTexture = &written;
    entries[70].mbAllocated = true;  // bound for the frame: written without a pool texture
    RenderTargetTable table;
    table.mpEntries = entries;
    table.mCount = 71;
    K7EffectParameterList own;
    K7EffectParameterGroup* g = Group({kDiffuse, kStaticShadow, kShadow});
    // The flag after the index marks a written target: 53 is only read here, 70 is written.
    g->SetRenderTarget(kDiffuse, 53, false, ZeroResourceView());
    g->SetRenderTarget(kStaticShadow, 70, true, ZeroResourceView());
    g->SetRenderTarget(kShadow, 90, true, ZeroResourceView());  // beyond the table: the default binds
    own.AddGroupSettingIds(&mHeap, g);

    GFXPlatformParameterState state(5, 3);
    state.BindDrawParameters(nullptr, &own, nullptr, MaskOf({kDiffuse, kStaticShadow, kShadow}), &table);
    EXPECT_EQ(state.GetBoundResource(kDiffuse), &read);
    EXPECT_EQ(state.GetBoundResource(kStaticShadow), &written);
    EXPECT_EQ(state.GetBoundResource(kShadow), nullptr);
    // Of the three targets just one is listed. The one that is read does not count, and neither
    // does index 90, although its binding asks for writing.
    ASSERT_EQ(state.GetWrittenTargetCount(), 1u);
    EXPECT_EQ(state.GetWrittenTarget(0), 70u);
    state.ClearWrittenTargets();
    EXPECT_EQ(state.GetWrittenTargetCount(), 0u);
    // Asking past the end of the list gives this marker instead of a stale index.
    EXPECT_EQ(state.GetWrittenTarget(0), 0xFFFFFFFFu);
}

TEST_F(ParameterBinding, WithBlocksInCpuMemoryTheDefaultIsTheStaticBlock) {
    GFXPlatformContext* c = GFXPlatform::GetContext();
    const uint32_t saved = c->mCapabilities;
    // Exactly two bits change: the one for constant buffer ranges is cleared and its opposite is
    // set. The other capabilities stay as the device reported them.
    c->mCapabilities = (saved & ~(1u << GFXPlatform::eCap_ConstantBufferRanges)) |
                       (1u << GFXPlatform::eCap_NoConstantBufferRanges);
    GFXPlatformParameterState state(5, 3);
    // With both lists null the search goes straight to the defaults.
    state.BindDrawParameters(nullptr, nullptr, nullptr, MaskOf({kCamera, 28}), nullptr);
    EXPECT_EQ(state.GetBoundResource(kCamera), K7EffectParameterTable::GetDefaultBlock(kCamera));
    // In this mode the value is the size of the block, 180, where a buffer binding would have its
    // offset.
    EXPECT_EQ(state.GetBoundValue(kCamera), 180u);
    EXPECT_EQ(state.GetBoundResource(28), nullptr);  // no default block: bound empty

    // A buffer's CPU copy bound from a word offset is read in whole 16-byte
    // units: the copy carries the slack (ASan would see a read past it).
    Context()->SetProgram(WideProgram());
    K7EffectParameterBuffer small;
    small.Configure(8, K7EffectParameterBuffer::eUsage_Deferred);
    ParameterBufferUploadList list;
    const float values[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_TRUE(K7EffectParameterBuffer::Update(list, nullptr, &small, values, sizeof values, 0));
    // No device buffer exists, so the data can come only from the CPU copy.
    ASSERT_EQ(small.GetPlatformBuffer(), nullptr);
    RenderFrameStats stats;
    // From word 1 there are 7 words left, which round up to two units of 4. The read then ends at
    // word 9, one beyond the 8 that were filled.
    EXPECT_TRUE(state.BindBufferBlock(&stats, kObject, &small, 1));
    EXPECT_EQ(stats.mConstantBufferBinds, 1u);
    c->mCapabilities = saved;
}

TEST_F(ParameterBinding, WrittenTargetsAndBufferViewsStayInTheirBounds) {
    K7Texture written;
    RenderTargetTable::Entry entries[71];
    entries[70].mpCurrentTexture = &written;
    entries[70].mbAllocated = true;
    RenderTargetTable table{};
    table.mpEntries = entries;
    table.mCount = 71;
    K7EffectParameterList own;
    K7EffectParameterGroup* g = Group({kStaticShadow});
    g->SetRenderTarget(kStaticShadow, 70, true, ZeroResourceView());
    own.AddGroupSettingIds(&mHeap, g);
    GFXPlatformParameterState state(5, 3);
    // Draws whose written targets are never cleared fill the list and no further.
    for (int i = 0; i < 100; ++i)
        state.BindDrawParameters(nullptr, &own, nullptr, MaskOf({kStaticShadow}), &table);
    // The same target is added again by each draw, with no check for duplicates, until the list
    // holds its 89 entries. The remaining 11 draws add nothing, and index 88 is the last one
    // filled.
    EXPECT_EQ(state.GetWrittenTargetCount(), 89u);
    EXPECT_EQ(state.GetWrittenTarget(88), 70u);

    // A view starting beyond the buffer's 40 words views none of it.
    EXPECT_TRUE(state.BindBufferResource(nullptr, kSkinning, mpSkinning, ResourceViewDesc::ForBuffer(50, 0)));
    // A length of 0 asks for the rest of the buffer. From word 50 of 40 there is no rest, so the
    // length has to stay 0 and must not become 40 - 50.
    EXPECT_EQ(state.GetBoundValue(kSkinning), ResourceViewDesc::ForBuffer(50, 0).Key());
    EXPECT_TRUE(state.BindBufferResource(nullptr, kSkinning, mpSkinning, ResourceViewDesc::ForBuffer(8, 0)));
    // Starting inside the buffer, the same request is completed to the remaining 40 - 8 = 32
    // words.
    EXPECT_EQ(state.GetBoundValue(kSkinning), ResourceViewDesc::ForBuffer(8, 32).Key());
}

}  // namespace parameterbinding_test
