// Transient targets and target dependencies: the frame's registry of target
// uses and transient targets, and the table built from it that binds pool
// textures at their first use and returns them after their last.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "gameengine/core/base/linearheap.h"
#include "gameengine/render/gfx/k7texture.h"
#include "gameengine/render/gfx/renderconfig.h"
#include "gameengine/render/gfx/renderdevice.h"
#include "gameengine/render/gfx/renderview.h"
#include "gameengine/render/gfx/renderframeviews.h"
#include "gameengine/render/gfx/rendertargetpool.h"
#include "gameengine/render/gfx/rendertargetset.h"
#include "gameengine/render/gfx/rendertargettable.h"
#include "render/rendertargetstest.h"
#include "render/rendertest.h"

namespace rendertargettable_test {

using rendertargetstest::ConfiguredTargets;
using rendertargetstest::ScopedBackBuffer;
using rendertest::BackendTest;
using rendertest::Device;

// Fields not passed keep the defaults of RenderTargetDesc, so comparing a stored description with
// a Desc() result also shows that nothing else in it was changed.
RenderTargetDesc Desc(int32_t usage, int32_t width, int32_t height) {
    RenderTargetDesc d;
    d.mUsage = usage;
    d.mWidth = width;
    d.mHeight = height;
    return d;
}

// ---- the registry, main thread --------------------------------------------------------

class TargetRegistry : public ::testing::Test {
protected:
    // The render scale is a global setting that some tests here change. Resetting it in TearDown
    // works even when an ASSERT leaves the test body early.
    void TearDown() override { RenderConfig::SetRenderScale(1.0f); }
    ConfiguredTargets mTargets;
    // The expected sizes in these tests derive from this one: at scale 1 the quarter back buffer
    // is 960 x 540, half of each side.
    ScopedBackBuffer mBackBuffer{1920, 1080};
    LinearHeap mHeap{0x10000};
    // Holds the address of mHeap, so it has to be declared after it: members are built in this
    // order and destroyed in reverse.
    RenderTargetRegistry mRegistry{&mHeap};
};

TEST_F(TargetRegistry, StartsEmpty) {
    EXPECT_EQ(mRegistry.GetHeap(), &mHeap);
    // Fixed ids start at 0 and transient ids follow them, so the first transient target will get
    // 68.
    EXPECT_EQ(mRegistry.GetNextId(), 68);
    for (int32_t id = 0; id < eRenderTargetID_FixedCount; ++id) {
        EXPECT_EQ(mRegistry.GetFixedRecord(id).mpPersistentTexture, nullptr) << id;
        EXPECT_EQ(mRegistry.GetFixedRecord(id).mUseCount, 0) << id;
        EXPECT_FALSE(mRegistry.IsTargetUsed(id)) << id;
    }
    EXPECT_EQ(mRegistry.TakeFirstTransient(), nullptr);

    // Makes a blank record without putting it in the list. The Add functions are what give a
    // target its id, so the next id does not move here.
    TransientTarget* fresh = mRegistry.NewTransientTarget();
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->mId, -1);
    EXPECT_EQ(fresh->mpName, nullptr);
    EXPECT_EQ(fresh->mDesc, RenderTargetDesc{});
    EXPECT_EQ(fresh->mpKeep, nullptr);
    EXPECT_EQ(fresh->mpExternalTexture, nullptr);
    EXPECT_EQ(fresh->mUseCount, 0);
    EXPECT_EQ(mRegistry.GetNextId(), 68) << "not listed, no id";
}

TEST_F(TargetRegistry, TransientTargetsTakeTheNextIds) {
    RenderTargetDesc full = Desc(eRenderTargetUsage_RGBA8, 1024, 512);
    // A mip count of 0 asks for the full chain. The stored description holds the computed count
    // rather than 0, so code reading it later needs no special case.
    full.mMipCount = 0;
    const int32_t a = RenderView::AddTransientTarget(&mRegistry, full);
    EXPECT_EQ(a, 68);
    TransientTarget* ta = mRegistry.FindTransient(a);
    ASSERT_NE(ta, nullptr);
    EXPECT_EQ(ta->mDesc.mMipCount, K7Texture::ComputeMipCount(eSurface_RGBA8, 1024, 512));
    EXPECT_GT(ta->mDesc.mMipCount, 1) << "the full chain";
    EXPECT_EQ(ta->mUseCount, 0);

    // The last argument ends up in mSpare; in the otherwise similar AddTransientTargetOfKind below
    // it becomes the target kind.
    const int32_t b = mRegistry.AddTransientTargetSized(64, 32, eRenderTargetUsage_R8, 5);
    RenderTargetDesc sized = Desc(eRenderTargetUsage_R8, 64, 32);
    sized.mSpare = 5;
    EXPECT_EQ(b, 69);
    EXPECT_EQ(mRegistry.FindTransient(b)->mDesc, sized);

    const int32_t c = mRegistry.AddTransientTargetOfKind(16, 8, eRenderTargetUsage_Depth, 2);
    RenderTargetDesc ofKind = Desc(eRenderTargetUsage_Depth, 16, 8);
    ofKind.mTargetKind = 2;
    EXPECT_EQ(c, 70);
    EXPECT_EQ(mRegistry.FindTransient(c)->mDesc, ofKind);

    RenderTargetKeep holder;
    // Adding a kept target takes a reference on the holder and counts one use for it. The target
    // therefore counts as used before any pass names it.
    const int32_t d = mRegistry.AddKeptTransientTarget(&holder, Desc(eRenderTargetUsage_RGBA8, 4, 4));
    EXPECT_EQ(d, 71);
    EXPECT_EQ(holder.GetRefCount(), 1);
    EXPECT_EQ(mRegistry.FindTransient(d)->mpKeep, &holder);
    EXPECT_EQ(mRegistry.FindTransient(d)->mUseCount, 1);
    EXPECT_TRUE(mRegistry.IsTargetUsed(d));

    K7Texture mine;
    const int32_t e =
        mRegistry.AddExternalTransientTarget(nullptr, &mine, Desc(eRenderTargetUsage_RGBA8, 4, 4));
    EXPECT_EQ(e, 72);
    EXPECT_EQ(mRegistry.FindTransient(e)->mpExternalTexture, &mine);
    // An external texture brings one use of its own, like a kept target, while a plain transient
    // target starts at 0.
    EXPECT_EQ(mRegistry.FindTransient(e)->mUseCount, 1);
    EXPECT_EQ(mRegistry.GetNextId(), 73);

    // In creation order.
    for (int32_t id = 68; id < 73; ++id) {
        // Each call unlinks the record it returns, so five calls empty the list and the sixth
        // gives null.
        TransientTarget* t = mRegistry.TakeFirstTransient();
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->mId, id);
    }
    EXPECT_EQ(mRegistry.TakeFirstTransient(), nullptr);
    // No table was run to give back the reference taken above, so the count is set to 0 by hand
    // before the holder goes out of scope.
    holder.mRefCount.store(0);
}

TEST_F(TargetRegistry, UsesAreCountedByIdAndUnknownIdsIgnored) {
    const int32_t t = RenderView::AddTransientTarget(&mRegistry, Desc(eRenderTargetUsage_RGBA8, 8, 8));
    EXPECT_FALSE(mRegistry.IsTargetUsed(t));
    // Id 5 is listed twice and reaches 2, t reaches 1, and -1 and 200 name no target and are
    // dropped without an error.
    for (int32_t id : {-1, 5, 5, t, 200})
        mRegistry.AddUse(id);
    EXPECT_EQ(mRegistry.GetFixedRecord(5).mUseCount, 2);
    EXPECT_EQ(mRegistry.FindTransient(t)->mUseCount, 1);
    EXPECT_TRUE(mRegistry.IsTargetUsed(t));
    EXPECT_FALSE(mRegistry.IsTargetUsed(200));
    EXPECT_FALSE(mRegistry.IsTargetUsed(-1));

    // The constructor's id goes to colour binding 0. With t in binding 3 and a depth binding, the
    // set adds one use to each of three targets, which takes t from 1 to 2.
    RenderPassTargets pass(eRenderTargetID_GBuffer0);
    pass.SetColor(t, 3);
    pass.SetDepth(eRenderTargetID_DepthBuffer);
    mRegistry.AddTargetSetUses(pass);
    EXPECT_EQ(mRegistry.GetFixedRecord(eRenderTargetID_GBuffer0).mUseCount, 1);
    EXPECT_EQ(mRegistry.GetFixedRecord(eRenderTargetID_DepthBuffer).mUseCount, 1);
    EXPECT_EQ(mRegistry.FindTransient(t)->mUseCount, 2);

    // A view's use list records the ids it holds and counts them.
    RenderTargetUseList uses;
    // One call does two things: it appends the id to the view's list and counts a use in the
    // registry. That is why t goes from 2 to 3 without a separate AddUse.
    uses.AddTargetUse(&mHeap, &mRegistry, eRenderTargetID_Velocity);
    uses.AddTargetUse(&mHeap, &mRegistry, t);
    EXPECT_EQ(uses.GetCount(), 2);
    EXPECT_EQ(uses.GetId(uses.mUses.mpHead), eRenderTargetID_Velocity);
    EXPECT_EQ(mRegistry.GetFixedRecord(eRenderTargetID_Velocity).mUseCount, 1);
    EXPECT_EQ(mRegistry.FindTransient(t)->mUseCount, 3);

    K7Texture persistent;
    // Giving a fixed id a persistent texture counts a use as well, so the id shows 1 here with no
    // pass reading or writing it.
    mRegistry.SetFixedTargetTexture(nullptr, eRenderTargetID_OutlineSrc, &persistent);
    EXPECT_EQ(mRegistry.GetFixedRecord(eRenderTargetID_OutlineSrc).mpPersistentTexture, &persistent);
    EXPECT_EQ(mRegistry.GetFixedRecord(eRenderTargetID_OutlineSrc).mUseCount, 1);
}

TEST_F(TargetRegistry, NamesOnlyForTransientIds) {
    const int32_t t = RenderView::AddTransientTarget(&mRegistry, Desc(eRenderTargetUsage_RGBA8, 8, 8));
    // The name is formatted as by printf, from the arguments 3 and "sun".
    RenderView::SetTransientTargetName(&mRegistry, t, "shadow %d of %s", 3, "sun");
    EXPECT_STREQ(mRegistry.FindTransient(t)->mpName, "shadow 3 of sun");
    // Neither call has a transient record to name: t + 1 has not been handed out, and the back
    // buffer is a fixed id.
    RenderView::SetTransientTargetName(&mRegistry, t + 1, "nobody");
    RenderView::SetTransientTargetName(&mRegistry, eRenderTargetID_BackBuffer, "fixed");
    EXPECT_STREQ(mRegistry.FindTransient(t)->mpName, "shadow 3 of sun") << "unknown ids change nothing";
    EXPECT_EQ(mRegistry.FindTransient(t + 1), nullptr);

    const std::string longName(3000, 'x');
    // The text goes through "%s" so that its length alone is tested. Of 3000 characters the first
    // 1023 are kept; a longer name is cut, not refused.
    RenderView::SetTransientTargetName(&mRegistry, t, "%s", longName.c_str());
    EXPECT_EQ(std::string(mRegistry.FindTransient(t)->mpName), longName.substr(0, 1023)) << "at most 1023";
}

TEST_F(TargetRegistry, FixedDescriptionsFollowTheBackBufferAndRenderScale) {
    // Half scale turns the 1920 x 1080 back buffer into 960 x 540, which is the base for every
    // scaled row of the cases.
    RenderConfig::SetRenderScale(0.5f);
    ASSERT_EQ(RenderConfig::GetRenderScale(), 0.5f);
    // Sizes are divided from the scaled back buffer and rounded down: the 3x blur is a sixteenth,
    // 960 / 16 = 60 and 540 / 16 = 33.75, giving 33. The last row has no size in the table, and
    // its description is still delivered, with 0 x 0 and one mip.
    struct Case {
        int32_t id;
        int32_t width, height;
        int32_t mips;
    } const cases[] = {
        {eRenderTargetID_GBuffer0Quarter, 480, 270, 1},
        {eRenderTargetID_BackBufferUnscaled, 1920, 1080, 1},  // not scaled
        {eRenderTargetID_DepthBufferUnscaled, 1920, 1080, 1},
        {eRenderTargetID_BackBuffer, 960, 540, 1},
        {eRenderTargetID_BackBufferHDRResolved, 960, 540, 4},  // 4 lies below the full chain
        {eRenderTargetID_OutlineBlur3x, 60, 33, 1},
        {eRenderTargetID_NewGlowBuffer, 0, 0, 1},
    };
    for (const Case& c : cases) {
        RenderTargetDesc d;
        d.mMemoryUsage = 9;  // the caller's values stay where the table gives none
        d.mResourceUsage = 7;
        d.mDepth = 3;
        ASSERT_TRUE(mRegistry.GetTargetDesc(d, c.id)) << c.id;
        const RenderTargetInfo& info = RenderTargets::GetTargetInfo(c.id);
        EXPECT_EQ(d.mWidth, c.width) << c.id;
        EXPECT_EQ(d.mHeight, c.height) << c.id;
        EXPECT_EQ(d.mMipCount, c.mips) << c.id;
        EXPECT_EQ(d.mUsage, info.mUsage) << c.id;
        EXPECT_EQ(d.mTargetKind, info.mTargetKind) << c.id;
        EXPECT_EQ(d.mMultisample, info.mMultisample) << c.id;
        EXPECT_EQ(d.mSpare, info.mSpare) << c.id;
        // Array size and layout are written by the call, unlike the three marked fields checked
        // next, which must come back as the caller set them.
        EXPECT_EQ(d.mArraySize, 1);
        EXPECT_EQ(d.mLayout, 0);
        EXPECT_EQ(d.mMemoryUsage, 9);
        EXPECT_EQ(d.mResourceUsage, 7);
        EXPECT_EQ(d.mDepth, 3);
    }
    RenderTargetDesc shadows;
    ASSERT_TRUE(mRegistry.GetTargetDesc(shadows, eRenderTargetID_DeferredShadows));
    EXPECT_EQ(shadows.mClearColor[0], 1.0f);
    EXPECT_EQ(shadows.mClearColor[3], 1.0f);

    // A failed lookup must leave the caller's description alone, which the comparison with a
    // default one shows after both calls.
    RenderTargetDesc untouched;
    EXPECT_FALSE(mRegistry.GetTargetDesc(untouched, -1));
    EXPECT_FALSE(mRegistry.GetTargetDesc(untouched, 68)) << "no transient target has it";
    EXPECT_EQ(untouched, RenderTargetDesc{});

    int32_t w = -1, h = -1;
    // Each mip level halves the size: 960 x 540 becomes 480 x 270, then 240 x 135 at mip 2.
    ASSERT_TRUE(mRegistry.GetTargetSize(eRenderTargetID_BackBuffer, 2, w, h));
    EXPECT_EQ(w, 240);
    EXPECT_EQ(h, 135);
    // Halving 60 x 33 nine times gives 0 on both sides, which is raised to 1.
    ASSERT_TRUE(mRegistry.GetTargetSize(eRenderTargetID_OutlineBlur3x, 9, w, h));
    EXPECT_EQ(w, 1) << "at least 1";
    EXPECT_EQ(h, 1);
    // An unknown id is reported by the return value, so callers must check it before using the
    // size.
    EXPECT_FALSE(mRegistry.GetTargetSize(-1, 0, w, h));
}

TEST_F(TargetRegistry, TargetSetsTakeTheLargestSizeAndTheLastClearValues) {
    // Red is wide, blue is tall, and each has its own clear value and multisample setting, so
    // every result below shows which binding it came from.
    RenderTargetDesc red = Desc(eRenderTargetUsage_RGBA8, 100, 20);
    red.mClearColor[0] = 1.0f;
    red.mMultisample = 1;
    RenderTargetDesc blue = Desc(eRenderTargetUsage_RGBA8, 30, 200);
    blue.mClearColor[2] = 1.0f;
    blue.mMultisample = 3;
    RenderTargetDesc depth = Desc(eRenderTargetUsage_Depth, 10, 10);
    depth.mClearDepth = 0.25f;
    depth.mClearStencil = 9;
    depth.mMultisample = 2;
    const int32_t r = RenderView::AddTransientTarget(&mRegistry, red);
    const int32_t b = RenderView::AddTransientTarget(&mRegistry, blue);
    const int32_t z = RenderView::AddTransientTarget(&mRegistry, depth);

    RenderPassTargets pass(r);
    pass.SetColor(b, 4, 1);  // 15 x 100 at mip 1
    pass.SetColor(500, 6);   // no such target
    int32_t w = 0, h = 0;
    // Width and height are maximised separately: 100 comes from red (100 x 20) and 100 from blue's
    // mip 1 (15 x 100). The result can thus be a size that none of the targets has. The unknown id
    // 500 adds nothing.
    mRegistry.GetTargetSetSize(pass, w, h);
    EXPECT_EQ(w, 100);
    EXPECT_EQ(h, 100);

    RenderTargetClearValues clear;
    // A value that no target here uses, so an untouched depth can be told from one written by the
    // call.
    clear.mDepth = 0.5f;
    // Blue in binding 4 replaces red in binding 0. Binding 6 comes later but names no target, so
    // it does not clear the result.
    mRegistry.GetTargetSetClearValues(clear, pass);
    EXPECT_EQ(clear.mColor[0], 0.0f);
    EXPECT_EQ(clear.mColor[2], 1.0f) << "the last found colour binding";
    EXPECT_EQ(clear.mDepth, 0.5f) << "no depth binding: left as it was";
    EXPECT_EQ(mRegistry.GetTargetSetMultisample(pass), 3);

    // With depth bound, its multisample value 2 is returned although blue has 3, so the result is
    // not the largest one in the set.
    pass.SetDepth(z);
    mRegistry.GetTargetSetClearValues(clear, pass);
    EXPECT_EQ(clear.mDepth, 0.25f);
    EXPECT_EQ(clear.mStencil, 9);
    EXPECT_EQ(mRegistry.GetTargetSetMultisample(pass), 2) << "the depth binding's first";
    // A set with no bindings at all reports 0.
    EXPECT_EQ(mRegistry.GetTargetSetMultisample(RenderPassTargets()), 0);
}

TEST_F(TargetRegistry, TheTableTakesNamesDescriptionsAndBackgroundColour) {
    // Background colour and HDR scale are global and TearDown does not restore them, so the test
    // saves the colour here and puts both back at its end.
    const Color savedBackground = RenderDevice::GetBackgroundColor();
    // The channels differ from one another, so a mixed-up channel would show, and alpha is not 0,
    // so the expected alpha of 0 below cannot come from this colour.
    RenderDevice::SetBackgroundColor(Color{0.5f, 0.25f, 1.0f, 0.75f});
    RenderConfig::SetHDRColorBufferScale(2.0f);
    ASSERT_EQ(RenderConfig::GetHDRColorBufferScale(), 2.0f);

    K7Texture fixed, external;
    mRegistry.SetFixedTargetTexture(nullptr, eRenderTargetID_OutlineSrc, &fixed);
    mRegistry.AddUse(eRenderTargetID_GBuffer0);
    // This test adds the three kinds of transient target: a named plain one, a kept one without a
    // name, and one around an external texture. They get ids 68, 69 and 70.
    RenderTargetKeep holder;
    const int32_t named = RenderView::AddTransientTarget(&mRegistry, Desc(eRenderTargetUsage_R8, 8, 4));
    RenderView::SetTransientTargetName(&mRegistry, named, "mask");
    const int32_t unnamed = mRegistry.AddKeptTransientTarget(&holder, Desc(eRenderTargetUsage_R8, 8, 4));
    const int32_t outside =
        mRegistry.AddExternalTransientTarget(nullptr, &external, Desc(eRenderTargetUsage_R8, 2, 2));

    RenderTargetTable table;
    ASSERT_TRUE(RenderTargetTable::Build(&table, &mHeap, &mRegistry, 77));
    // 68 fixed entries and 3 transient ones. Entries are indexed by id, so the valid ids run from
    // 0 to 70.
    ASSERT_EQ(table.mCount, 71);
    // A second table built from the same registry would contain no transient targets unless new
    // ones were added first.
    EXPECT_EQ(mRegistry.TakeFirstTransient(), nullptr) << "the transient list is consumed";

    for (int32_t id = 0; id < eRenderTargetID_FixedCount; ++id) {
        const RenderTargetTableEntry& e = table.mpEntries[id];
        const char* name = RenderTargets::GetTargetInfo(id).mpName;
        // A fixed target without a name in the table gets the placeholder, so a fixed entry's name
        // is not null. Transient entries differ: an unnamed one keeps a null name, as checked
        // further down.
        EXPECT_STREQ(e.mpName, name ? name : "untagged-fixme") << id;
        EXPECT_FALSE(e.mbTransient) << id;
    }
    for (int32_t id : {61, 62}) {
        EXPECT_EQ(table.mpEntries[id].mDesc.mWidth, 0);
        EXPECT_EQ(table.mpEntries[id].mDesc.mHeight, 0);
        EXPECT_EQ(table.mpEntries[id].mUseCount, 0);
    }
    EXPECT_EQ(table.mpEntries[eRenderTargetID_GBuffer0].mUseCount, 1);
    EXPECT_EQ(table.mpEntries[eRenderTargetID_OutlineSrc].mpPersistentTexture, &fixed);
    // Build itself stamps its frame number, 77, on the textures supplied from outside, before
    // anything is bound.
    EXPECT_EQ(fixed.GetLastUsedFrame(), 77u);

    // The renderer's background colour (as the device gives it, linear).
    const Color bg = RenderDevice::GetBackgroundColor();
    // With a red of 0 the halved and the unhalved colours would be equal there, and the HDR rows
    // below would not show the division.
    ASSERT_NE(bg.r, 0.0f);
    // Alpha is 0 wherever the background colour is used, whatever the background's own alpha. The
    // last two rows are targets that keep their table values and do not take the background.
    struct ClearCase {
        int32_t id;
        float r, g, b, a;
    } const clears[] = {
        {eRenderTargetID_BackBuffer, bg.r, bg.g, bg.b, 0.0f},
        {eRenderTargetID_BackBufferUnscaled, bg.r, bg.g, bg.b, 0.0f},
        {eRenderTargetID_BackBufferHDR, bg.r / 2, bg.g / 2, bg.b / 2, 0.0f},  // divided by the HDR scale
        {eRenderTargetID_BackBufferHDR_MSAA, bg.r / 2, bg.g / 2, bg.b / 2, 0.0f},
        {eRenderTargetID_BackBufferHDR_TAAOutput, 0, 0, 0, 0},
        {eRenderTargetID_BackBufferQuarter, 0, 0, 0, 1},
    };
    for (const ClearCase& c : clears) {
        const float* got = table.mpEntries[c.id].mDesc.mClearColor;
        EXPECT_FLOAT_EQ(got[0], c.r) << c.id;
        EXPECT_FLOAT_EQ(got[1], c.g) << c.id;
        EXPECT_FLOAT_EQ(got[2], c.b) << c.id;
        EXPECT_FLOAT_EQ(got[3], c.a) << c.id;
    }

    EXPECT_STREQ(table.mpEntries[named].mpName, "mask");
    EXPECT_EQ(table.mpEntries[named].mDesc, Desc(eRenderTargetUsage_R8, 8, 4));
    EXPECT_TRUE(table.mpEntries[named].mbTransient);
    EXPECT_EQ(table.mpEntries[unnamed].mpName, nullptr);
    EXPECT_EQ(table.mpEntries[unnamed].mpKeep, &holder);
    // The one use is the holder's; no pass has been counted for this target.
    EXPECT_EQ(table.mpEntries[unnamed].mUseCount, 1);
    EXPECT_EQ(table.mpEntries[outside].mpPersistentTexture, &external);
    EXPECT_EQ(external.GetLastUsedFrame(), 77u);

    // Starts the frame: entries with a texture from outside are bound at once, while the others
    // wait for their first binding. It also sets the remaining uses from the counted ones.
    RenderTargetTable::BeginExecution(&table);
    EXPECT_TRUE(table.mpEntries[outside].mbPersistent);
    EXPECT_TRUE(table.mpEntries[outside].mbAllocated);
    EXPECT_EQ(RenderTargetTable::GetTexture(&table, outside), &external);
    EXPECT_EQ(table.mpEntries[named].mRemainingUses, 0);
    EXPECT_FALSE(table.mpEntries[named].mbAllocated);
    // 71 is one past the last entry. Both an id outside the table and a null table give null.
    EXPECT_EQ(RenderTargetTable::GetTexture(&table, 71), nullptr);
    EXPECT_EQ(RenderTargetTable::GetTexture(nullptr, 0), nullptr);

    int32_t w = 0, h = 0;
    // The target is 8 x 4, so its mip 1 is 4 x 2.
    EXPECT_TRUE(RenderTargetTable::GetEntrySize(&table, named, 1, w, h));
    EXPECT_EQ(w, 4);
    EXPECT_EQ(h, 2);
    EXPECT_FALSE(RenderTargetTable::GetEntrySize(&table, 71, 0, w, h));
    RenderPassTargets pass(named);
    // The set pairs the 8 x 4 target with a much larger one, and the larger size wins on both
    // axes, as it does in the registry's version of this call.
    pass.SetColor(eRenderTargetID_BackBufferQuarter, 1);
    RenderTargetTable::GetTargetSetSize(&table, pass, w, h);
    EXPECT_EQ(w, 960) << "the quarter back buffer's";
    EXPECT_EQ(h, 540);

    // The table was begun but not ended, so the holder's reference is still counted and has to be
    // cleared by hand.
    holder.mRefCount.store(0);
    RenderDevice::SetBackgroundColor(savedBackground);
    RenderConfig::SetHDRColorBufferScale(1.0f);
}

// The fixed entries of a table are those of the registry's descriptions as
// they stand when the table is built: a changed back buffer, render scale
// or target set-up between two frames reaches the next table.
TEST_F(TargetRegistry, TheTablesFixedEntriesFollowChangesBetweenFrames) {
    // The steps run in order and add up: the 1280 x 720 back buffer is still set when the scale
    // becomes 0.75. Lambdas without captures convert to the plain function pointer, so each can
    // only change global state.
    struct Step {
        const char* mName;
        void (*mpChange)();
    } const steps[] = {
        {"as set up", [] {}},
        {"the same again", [] {}},
        {"another back buffer", [] { RenderDevice::SetBackBufferSize(1280, 720, 0.0f); }},
        {"another render scale", [] { RenderConfig::SetRenderScale(0.75f); }},
        {"the targets set up for Low", [] { RenderTargets::BuildTargetTable(3); }},
        {"and for High again, as the tests after expect", [] { RenderTargets::BuildTargetTable(0); }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.mName);
        step.mpChange();
        RenderTargetTable table;
        // Registry and heap stay the same objects through all steps, so a difference between two
        // tables comes from the global settings. The repeated step checks that building again with
        // nothing changed gives the same entries.
        ASSERT_TRUE(RenderTargetTable::Build(&table, &mHeap, &mRegistry, 1));
        for (int32_t id = 0; id < eRenderTargetID_FixedCount; ++id) {
            RenderTargetDesc expected;
            ASSERT_TRUE(mRegistry.GetTargetDesc(expected, id));
            RenderTargetDesc got = table.mpEntries[id].mDesc;
            // The table puts the background colour into some back buffer entries, while
            // GetTargetDesc is the registry's own view. Copying the colour over leaves the other
            // fields to be compared.
            std::copy(std::begin(expected.mClearColor), std::end(expected.mClearColor), got.mClearColor);
            EXPECT_EQ(got, expected) << id << " (the back buffers' clear colours aside)";
            const char* name = RenderTargets::GetTargetInfo(id).mpName;
            EXPECT_STREQ(table.mpEntries[id].mpName, name ? name : "untagged-fixme") << id;
        }
        // The table was built on this heap, so the reset has to wait until its entries have been
        // read.
        mHeap.Reset();
    }
}

TEST_F(TargetRegistry, AFixedIdWithoutUsesGoesNegativeOnRelease) {
    RenderTargetTable table;
    ASSERT_TRUE(RenderTargetTable::Build(&table, &mHeap, &mRegistry, 1));
    RenderTargetTable::BeginExecution(&table);
    // A reference into the table, so the checks below see what ReleaseUse does to the entry.
    RenderTargetTableEntry& e = table.mpEntries[eRenderTargetID_GBuffer1];
    EXPECT_EQ(e.mRemainingUses, 0);
    RenderTargetTable::ReleaseUse(&table, eRenderTargetID_GBuffer1);
    // The count is not held at 0. An entry without a texture has nothing to hand back, so the
    // extra release changes just the number.
    EXPECT_EQ(e.mRemainingUses, -1);
    EXPECT_EQ(e.mpCurrentTexture, nullptr);
    EXPECT_EQ(RenderTargetPool::GetFreeCount(), 0) << "nothing returned";
    RenderTargetTable::ReleaseUse(&table, 500);  // beyond the table: ignored
    // The source id is valid here and the destination is not; the call still does nothing.
    RenderTargetTable::MoveTexture(&table, 500, eRenderTargetID_GBuffer1);
    EXPECT_EQ(RenderTargetTable::Resolve(&table, RenderTargetBinding{500, 0, 0}, 1), nullptr);
}

// ---- the table on the device ------------------------------------------------------------

class TargetTableNull : public BackendTest {
protected:
    // These tests check ownership, counts and descriptions and never look at pixels, so the null
    // device is enough.
    TargetTableNull() : BackendTest(Device::Null) {}
    void TearDown() override {
        // The tests expect exact free, pending and in-use counts, so the static pool must be
        // emptied between them. It is shut down before the base class tears down.
        RenderTargetPool::Shutdown();
        BackendTest::TearDown();
    }
    // Uses must be counted before this call, because the table takes the counts when it is built.
    // The table is returned by value, and its entries are tied to mHeap, so it stays usable while
    // the heap is not reset.
    RenderTargetTable Build() {
        RenderTargetTable table;
        EXPECT_TRUE(RenderTargetTable::Build(&table, &mHeap, &mRegistry, 1));
        RenderTargetTable::BeginExecution(&table);
        return table;
    }
    ConfiguredTargets mTargets;
    ScopedBackBuffer mBackBuffer{64, 48};
    LinearHeap mHeap{0x10000};
    RenderTargetRegistry mRegistry{&mHeap};
};

TEST_F(TargetTableNull, TexturesAreBoundAtTheFirstUseAndReturnedAfterTheLast) {
    const RenderTargetDesc desc = Desc(eRenderTargetUsage_RGBA8, 32, 16);
    const int32_t first = RenderView::AddTransientTarget(&mRegistry, desc);
    const int32_t second = RenderView::AddTransientTarget(&mRegistry, desc);
    RenderView::SetTransientTargetName(&mRegistry, first, "first");
    // The first target gets two uses and the second one, so the first must survive one release and
    // go on the next.
    for (int32_t id : {first, first, second})
        mRegistry.AddUse(id);
    RenderTargetTable table = Build();

    EXPECT_EQ(RenderTargetTable::GetTexture(&table, first), nullptr) << "nothing until bound";
    // The first binding fetches a texture from the pool. Binding does not use up a counted use,
    // ReleaseUse does; the last argument is the GPU frame stamped on the texture.
    K7Texture* a = RenderTargetTable::GetTextureForBinding(&table, first, 0, 0, 12);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->mName, String("first"));
    EXPECT_EQ(a->GetGpuFrame(), 12u);
    EXPECT_EQ(a->mWidth, 32u);
    EXPECT_TRUE(table.mpEntries[first].mbAllocated);
    EXPECT_EQ(RenderTargetTable::GetTextureForBinding(&table, first, 0, 0, 13), a) << "bound for the frame";
    // A repeated binding returns the same texture but still moves its GPU frame forward, from 12
    // to 13.
    EXPECT_EQ(a->GetGpuFrame(), 13u);

    // Takes the remaining uses from 2 to 1, so the texture stays bound.
    RenderTargetTable::ReleaseUse(&table, first);
    EXPECT_EQ(RenderTargetTable::GetTexture(&table, first), a) << "one use left";
    // The last use: the entry drops its texture at this point, not at the end of the frame, which
    // is what allows sharing within a frame.
    RenderTargetTable::ReleaseUse(&table, first);
    EXPECT_EQ(RenderTargetTable::GetTexture(&table, first), nullptr);
    EXPECT_FALSE(table.mpEntries[first].mbAllocated);
    EXPECT_EQ(RenderTargetPool::GetFreeCount(), 1);

    // The second target of the same description takes the returned texture.
    EXPECT_EQ(RenderTargetTable::GetTextureForBinding(&table, second, 0, 0, 14), a);
    // The free count falls from 1 to 0 with 1 in use: the two targets shared a single texture
    // because their uses did not overlap.
    EXPECT_EQ(RenderTargetPool::GetFreeCount(), 0);
    EXPECT_EQ(RenderTargetPool::GetInUseCount(), 1);

    // The second target still has one use open here. The frame end does not wait for it.
    RenderTargetTable::EndFrame(&table);
    EXPECT_EQ(RenderTargetTable::GetTexture(&table, second), nullptr);
    EXPECT_EQ(RenderTargetPool::GetFreeCount(), 1) << "what is left goes back at the end";
    EXPECT_EQ(RenderTargetPool::GetInUseCount(), 0);
}

// A pass the frame did not count reaching a target after its last counted
// use would read a texture back from the pool, not what was drawn into the
// target: the table says so once in the render log (and again only after
// the next release); a frame whose uses are all counted says nothing.
TEST_F(TargetTableNull, AUseAfterTheLastCountedOneIsLogged) {
    // Created first, so that it sees the log output of the whole frame.
    rendertest::RenderLogCapture log;
    const int32_t id = RenderView::AddTransientTarget(&mRegistry, Desc(eRenderTargetUsage_RGBA8, 32, 16));
    RenderView::SetTransientTargetName(&mRegistry, id, "lit");
    mRegistry.AddUse(id);
    mRegistry.AddUse(id);
    RenderTargetTable table = Build();
    // Two rounds of binding and releasing match the two counted uses, so the log must still be
    // empty afterwards.
    ASSERT_NE(RenderTargetTable::GetTextureForBinding(&table, id, 0, 0, 1), nullptr);
    RenderTargetTable::ReleaseUse(&table, id);
    ASSERT_NE(RenderTargetTable::GetTextureForBinding(&table, id, 0, 0, 1), nullptr);
    RenderTargetTable::ReleaseUse(&table, id);
    EXPECT_EQ(log.Count("used after its last counted use"), 0);
    // Both late bindings still deliver a texture; the message is a report, not a refusal. Two of
    // them produce one line.
    EXPECT_NE(RenderTargetTable::GetTextureForBinding(&table, id, 0, 0, 1), nullptr);
    EXPECT_NE(RenderTargetTable::GetTextureForBinding(&table, id, 0, 0, 1), nullptr);
    EXPECT_EQ(log.Count("render: target " + std::to_string(id) + " \"lit\" used after its last counted use"), 1)
        << ::testing::PrintToString(log.Lines());
    RenderTargetTable::EndFrame(&table);
    // The next frame starts with every use to come.
    RenderTargetTable::BeginExecution(&table);
    EXPECT_NE(RenderTargetTable::GetTextureForBinding(&table, id, 0, 0, 2), nullptr);
    // Still the one line from the frame before, since BeginExecution gave the target its two uses
    // back.
    EXPECT_EQ(log.Count("used after its last counted use"), 1);
    RenderTargetTable::EndFrame(&table);
}

TEST_F(TargetTableNull, OverlappingTargetsGetTheirOwnTextures) {
    const RenderTargetDesc desc = Desc(eRenderTargetUsage_RGBA8, 32, 16);
    const int32_t first = RenderView::AddTransientTarget(&mRegistry, desc);
    const int32_t second = RenderView::AddTransientTarget(&mRegistry, desc);
    mRegistry.AddUse(first);
    mRegistry.AddUse(second);
    RenderTargetTable table = Build();
    // Both targets are bound before either is released, so the second cannot take the first one's
    // texture even though the descriptions are equal.
    K7Texture* a = RenderTargetTable::GetTextureForBinding(&table, first, 0, 0, 1);
    K7Texture* b = RenderTargetTable::GetTextureForBinding(&table, second, 0, 0, 1);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    RenderTargetTable::EndFrame(&table);
    // Two textures exist afterwards, against one when the uses followed each other.
    EXPECT_EQ(RenderTargetPool::GetFreeCount(), 2);
}

TEST_F(TargetTableNull, FixedIdsBindAtTheTableSize) {
    RenderPassTargets pass(eRenderTargetID_DeferredShadows);
    pass.SetColor(eRenderTargetID_BackBufferQuarter, 1);
    pass.SetDepth(eRenderTargetID_DepthBuffer);
    // Counts one use for each of the three targets, which the single ReleaseTargetSet below uses
    // up again.
    mRegistry.AddTargetSetUses(pass);
    RenderTargetTable table = Build();

    RenderTargetSetDesc set;
    RenderTargetClearValues clear;
    // The set takes the largest size, 64 x 48, though binding 1 is 32 x 24. For the colour the
    // first binding decides, where the registry's GetTargetSetClearValues lets the last one win.
    RenderTargetTable::ResolveTargetSet(&table, set, clear, pass, 3);
    ASSERT_NE(set.mColor[0].mpTexture, nullptr);
    ASSERT_NE(set.mColor[1].mpTexture, nullptr);
    ASSERT_NE(set.mDepth.mpTexture, nullptr);
    EXPECT_EQ(set.mColor[0].mpTexture->mWidth, 64u);
    EXPECT_EQ(set.mColor[1].mpTexture->mWidth, 32u);
    EXPECT_EQ(set.mColor[1].mpTexture->mHeight, 24u);
    EXPECT_EQ(set.mDepth.mpTexture->mSurfaceFormat, eSurface_Depth32F_Stencil8);
    EXPECT_EQ(set.mWidth, 64);
    EXPECT_EQ(set.mHeight, 48);
    // Binding 1 clears to (0, 0, 0, 1), so a 0 in any channel would mean that the wrong binding
    // was used.
    for (float c : clear.mColor)
        EXPECT_EQ(c, 1.0f) << "colour binding 0's clear colour";
    EXPECT_EQ(clear.mDepth, 1.0f);

    RenderTargetTable::ReleaseTargetSet(&table, pass);
    for (int32_t id :
         {eRenderTargetID_DeferredShadows, eRenderTargetID_BackBufferQuarter, eRenderTargetID_DepthBuffer})
        EXPECT_EQ(RenderTargetTable::GetTexture(&table, id), nullptr) << id;
    EXPECT_EQ(RenderTargetPool::GetFreeCount(), 3);
    // The entries gave up their textures in ReleaseTargetSet, so the frame end finds nothing to
    // return and the count stays at 3 instead of growing.
    RenderTargetTable::EndFrame(&table);
    EXPECT_EQ(RenderTargetPool::GetFreeCount(), 3);
}

TEST_F(TargetTableNull, PersistentTexturesNeverReachThePool) {
    K7Texture persistent;
    // This counts one use and the AddUse after it a second, which is why the target is released
    // twice below. The external target has its single use and one release.
    mRegistry.SetFixedTargetTexture(nullptr, eRenderTargetID_OutlineSrc, &persistent);
    mRegistry.AddUse(eRenderTargetID_OutlineSrc);
    K7Texture external;
    const int32_t outside =
        mRegistry.AddExternalTransientTarget(nullptr, &external, Desc(eRenderTargetUsage_RGBA8, 8, 8));
    RenderTargetTable table = Build();
    // The objects passed in have no resource yet; this creates each at its entry's size, 64 x 48
    // for the fixed id and 8 x 8 for the external one.
    ASSERT_TRUE(RenderTargetTable::CreatePersistentTextures(&table));
    EXPECT_TRUE(persistent.IsCreated()) << "made at the entry's description";
    EXPECT_EQ(persistent.mWidth, 64u);
    EXPECT_EQ(external.mWidth, 8u);

    EXPECT_EQ(RenderTargetTable::GetTextureForBinding(&table, eRenderTargetID_OutlineSrc, 0, 0, 2),
              &persistent);
    RenderTargetTable::ReleaseUse(&table, eRenderTargetID_OutlineSrc);
    RenderTargetTable::ReleaseUse(&table, eRenderTargetID_OutlineSrc);
    RenderTargetTable::ReleaseUse(&table, outside);
    // After the last release the entry lets go of the pointer, but the texture itself stays with
    // its owner and is neither freed nor pooled.
    EXPECT_EQ(RenderTargetTable::GetTexture(&table, eRenderTargetID_OutlineSrc), nullptr);
    RenderTargetTable::EndFrame(&table);
    EXPECT_EQ(RenderTargetPool::GetFreeCount(), 0);
    EXPECT_EQ(RenderTargetPool::GetInUseCount(), 0);
    EXPECT_TRUE(persistent.IsCreated());

    // A texture of the right size is kept; one that cannot be made stops the creation.
    gpu::Texture* made = persistent.GetResource();
    // The entry still knows its persistent texture after EndFrame, so the call can run again. An
    // unchanged resource pointer proves that nothing was made anew.
    ASSERT_TRUE(RenderTargetTable::CreatePersistentTextures(&table));
    EXPECT_EQ(persistent.GetResource(), made);
    K7Texture broken;
    mRegistry.AddExternalTransientTarget(nullptr, &broken, Desc(eRenderTargetUsage_Format38, 8, 8));
    RenderTargetTable second;
    // The first Build took the earlier transient targets off the list, so the new table has the
    // broken one as its single transient target. The fixed id still has its persistent texture.
    ASSERT_TRUE(RenderTargetTable::Build(&second, &mHeap, &mRegistry, 2));
    EXPECT_FALSE(RenderTargetTable::CreatePersistentTextures(&second));
}

TEST_F(TargetTableNull, ClearingAllocatedTakesAPoolTexture) {
    K7Texture persistent;
    // Two uses again, one from setting the texture and one from AddUse on the next line.
    mRegistry.SetFixedTargetTexture(nullptr, eRenderTargetID_OutlineSrc, &persistent);
    mRegistry.AddUse(eRenderTargetID_OutlineSrc);
    const int32_t t = RenderView::AddTransientTarget(&mRegistry, Desc(eRenderTargetUsage_RGBA8, 8, 8));
    mRegistry.AddUse(t);
    RenderTargetTable table = Build();
    ASSERT_TRUE(RenderTargetTable::CreatePersistentTextures(&table));

    // The persistent id gives its texture up for the frame.
    RenderTargetTable::ClearAllocated(&table, eRenderTargetID_OutlineSrc);
    K7Texture* pooled = RenderTargetTable::GetTextureForBinding(&table, eRenderTargetID_OutlineSrc, 0, 0, 4);
    ASSERT_NE(pooled, nullptr);
    EXPECT_NE(pooled, &persistent);
    EXPECT_FALSE(table.mpEntries[eRenderTargetID_OutlineSrc].mbPersistent);
    // Clearing took off the use that came with the persistent texture, 2 to 1, and the pass's own
    // use is left.
    EXPECT_EQ(table.mpEntries[eRenderTargetID_OutlineSrc].mRemainingUses, 1);
    EXPECT_EQ(RenderTargetPool::GetInUseCount(), 1);

    // A pooled id goes back and takes a texture again.
    K7Texture* first = RenderTargetTable::GetTextureForBinding(&table, t, 0, 0, 4);
    ASSERT_NE(first, nullptr);
    // Returns the texture at once without waiting for the last use. The entry is then unbound, and
    // the next binding goes to the pool again.
    RenderTargetTable::ClearAllocated(&table, t);
    K7Texture* again = RenderTargetTable::GetTextureForBinding(&table, t, 0, 0, 5);
    EXPECT_EQ(again, first) << "the returned texture is the first free match";
    // One texture for the outline id and one for t. The persistent texture does not count, as the
    // pool never had it.
    EXPECT_EQ(RenderTargetPool::GetInUseCount(), 2);
    RenderTargetTable::EndFrame(&table);
    EXPECT_EQ(RenderTargetPool::GetInUseCount(), 0);
    EXPECT_EQ(RenderTargetPool::GetFreeCount(), 2);
}

TEST_F(TargetTableNull, MoveTextureHandsTheSourceTextureOver) {
    const RenderTargetDesc desc = Desc(eRenderTargetUsage_RGBA8, 16, 16);
    const int32_t source = RenderView::AddTransientTarget(&mRegistry, desc);
    const int32_t destination = RenderView::AddTransientTarget(&mRegistry, desc);
    K7Texture persistent;
    mRegistry.SetFixedTargetTexture(nullptr, eRenderTargetID_OutlineSrc, &persistent);
    // One use for the source and two for the destination. Both are bound below before anything is
    // released, so they hold different textures.
    for (int32_t id : {source, destination, destination})
        mRegistry.AddUse(id);
    RenderTargetTable table = Build();

    K7Texture* produced = RenderTargetTable::GetTextureForBinding(&table, source, 0, 0, 1);
    K7Texture* old = RenderTargetTable::GetTextureForBinding(&table, destination, 0, 0, 1);
    ASSERT_NE(produced, nullptr);
    ASSERT_NE(old, nullptr);
    // The destination comes first in the arguments. Its own texture goes back to the pool and it
    // takes over the source's, which leaves the source entry empty.
    RenderTargetTable::MoveTexture(&table, destination, source);
    EXPECT_EQ(RenderTargetTable::GetTexture(&table, destination), produced);
    EXPECT_EQ(RenderTargetTable::GetTexture(&table, source), nullptr);
    EXPECT_FALSE(table.mpEntries[source].mbAllocated);
    EXPECT_TRUE(table.mpEntries[destination].mbAllocated);
    EXPECT_EQ(RenderTargetPool::GetFreeCount(), 1) << "the destination's own texture went back";
    EXPECT_EQ(RenderTargetTable::GetTextureForBinding(&table, destination, 0, 0, 2), produced) << "no copy";

    // A persistent destination stops being persistent and counts a use less.
    RenderTargetTable::MoveTexture(&table, eRenderTargetID_OutlineSrc, destination);
    // This target's one use came with its persistent texture. The move takes that use away, which
    // explains the remaining 0 on an entry that does hold a texture.
    RenderTargetTableEntry& e = table.mpEntries[eRenderTargetID_OutlineSrc];
    EXPECT_EQ(e.mpCurrentTexture, produced);
    EXPECT_FALSE(e.mbPersistent);
    EXPECT_TRUE(e.mbAllocated);
    EXPECT_EQ(e.mRemainingUses, 0);
    // The produced texture has now passed through three entries and is still counted once.
    EXPECT_EQ(RenderTargetPool::GetInUseCount(), 1);
    RenderTargetTable::EndFrame(&table);
    // The frame end returns the texture although the entry had no uses left: what counts is that
    // it is bound.
    EXPECT_EQ(RenderTargetPool::GetInUseCount(), 0);
    // The produced texture and the one the destination held at first. The persistent texture is
    // not among them.
    EXPECT_EQ(RenderTargetPool::GetFreeCount(), 2);
}

TEST_F(TargetTableNull, KeepHoldersTakeTheTextureAtTheFrameEnd) {
    const RenderTargetDesc desc = Desc(eRenderTargetUsage_RGBA8, 16, 16);
    K7Texture* firstKept = nullptr;
    {
        // The holder lives in this inner block so that its destruction happens before the last
        // checks.
        RenderTargetKeep holder;
        const int32_t kept = mRegistry.AddKeptTransientTarget(&holder, desc);
        // The pass's use comes on top of the holder's, so the target starts at 2 and one release
        // leaves it at 1.
        mRegistry.AddUse(kept);
        RenderTargetTable table = Build();
        K7Texture* t = RenderTargetTable::GetTextureForBinding(&table, kept, 0, 0, 1);
        ASSERT_NE(t, nullptr);
        RenderTargetTable::ReleaseUse(&table, kept);
        EXPECT_EQ(RenderTargetTable::GetTexture(&table, kept), t)
            << "the holder's use keeps it past the passes";
        // Hands the bound texture to the holder instead of the pool, and gives back both the
        // holder's use and its reference.
        RenderTargetTable::EndFrame(&table);
        EXPECT_EQ(holder.GetTexture(), t);
        EXPECT_EQ(holder.GetRefCount(), 0);
        EXPECT_EQ(table.mpEntries[kept].mRemainingUses, 0);
        // The texture now belongs to the holder and is in none of the pool's lists, so no other
        // target can be given it.
        EXPECT_EQ(RenderTargetPool::GetInUseCount(), 0);
        EXPECT_EQ(RenderTargetPool::GetFreeCount(), 0) << "out of the pool";
        firstKept = t;

        // A later frame fills the holder again: the texture it kept goes back, not lost.
        const int32_t next = mRegistry.AddKeptTransientTarget(&holder, desc);
        RenderTargetTable table2;
        ASSERT_TRUE(RenderTargetTable::Build(&table2, &mHeap, &mRegistry, 2));
        RenderTargetTable::BeginExecution(&table2);
        // The pool has no free texture, as the matching one is held, so a new one has to be made.
        K7Texture* t2 = RenderTargetTable::GetTextureForBinding(&table2, next, 0, 0, 2);
        ASSERT_NE(t2, nullptr);
        EXPECT_NE(t2, t) << "the kept texture is not in the pool";
        // No pass was counted or released this time; the holder's own use is enough for it to
        // receive the texture.
        RenderTargetTable::EndFrame(&table2);
        EXPECT_EQ(holder.GetTexture(), t2);
        // The replaced texture goes to the pending list and not straight to the free list, so it
        // cannot be taken again before the next Collect.
        EXPECT_EQ(RenderTargetPool::GetPendingCount(), 1) << "the first kept texture";
    }
    // The holder's end hands its texture back; the next collection frees it.
    EXPECT_EQ(RenderTargetPool::GetPendingCount(), 2);
    // Moves both pending textures to the free list, where targets can take them again.
    RenderTargetPool::Collect(3);
    EXPECT_EQ(RenderTargetPool::GetPendingCount(), 0);
    EXPECT_EQ(RenderTargetPool::GetFreeCount(), 2);
    EXPECT_NE(firstKept, nullptr);
}

TEST_F(TargetTableNull, ExecutingAFrameCollectsThePoolAndEndsTheTable) {
    RenderTargetKeep holder;
    // One transient target after the 68 fixed ones gives the 69 entries checked below. It has the
    // holder's use but is never bound.
    mRegistry.AddKeptTransientTarget(&holder, Desc(eRenderTargetUsage_RGBA8, 8, 8));
    RenderFrameViews views(&mHeap, 5, nullptr, nullptr);
    // Builds the target table from the registry, so targets have to be added before this call.
    views.Finish(&mRegistry);
    ASSERT_EQ(views.GetTargetTable()->mCount, 69);
    // Created directly, the entry belongs to no table. AddPending puts it where a released holder
    // would leave its texture.
    RenderTargetPoolEntry* returned =
        RenderTargetPool::CreateEntry(Desc(eRenderTargetUsage_R8, 4, 4), "returned");
    ASSERT_NE(returned, nullptr);
    RenderTargetPool::AddPending(returned);

    RenderFrameViews::ExecuteArgs args;
    args.mPlatformFrame = 1;
    // Runs a frame without views of its own to draw, so the changes below come from the collection
    // at the start and the end of the table.
    views.Execute(nullptr, args);
    EXPECT_EQ(RenderTargetPool::GetPendingCount(), 0);
    EXPECT_EQ(RenderTargetPool::GetFreeCount(), 1) << "collected before the views run";
    EXPECT_EQ(holder.GetRefCount(), 0) << "the frame's end released the holder";
    // The reference is given back even when there is no texture to hand over, so a holder whose
    // target was never drawn is not left waiting.
    EXPECT_EQ(holder.GetTexture(), nullptr) << "nothing was bound";
}

// Holders let go on other threads hand their textures to the pending list
// while the executing thread collects.
using RenderTargetPoolThreads = TargetTableNull;

TEST_F(RenderTargetPoolThreads, HoldersReleasedElsewhereReachTheFreeList) {
    // 4 threads with 16 holders each make 64 entries, the number expected in the free list at the
    // end.
    constexpr int kThreads = 4, kPerThread = 16;
    std::vector<std::unique_ptr<RenderTargetKeep>> holders;
    for (int i = 0; i < kThreads * kPerThread; ++i) {
        holders.push_back(std::make_unique<RenderTargetKeep>());
        // The entry is put into the holder directly, which skips the table and leaves the handover
        // on destruction as the thing tested.
        holders.back()->mpEntry = RenderTargetPool::CreateEntry(Desc(eRenderTargetUsage_R8, 4, 4), "kept");
        ASSERT_NE(holders.back()->mpEntry, nullptr);
    }
    std::atomic<int> done{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            // Thread t resets the holders from t * 16 to t * 16 + 15. The ranges do not overlap
            // and the vector is not resized, so the threads meet in the pool and not in the test's
            // own data.
            for (int i = 0; i < kPerThread; ++i)
                holders[size_t(t * kPerThread + i)].reset();
            // Counted after the thread's last reset, so once done reaches 4 every holder has been
            // destroyed.
            done.fetch_add(1);
        });
    // Collects over and over while the threads are adding, so that entries arrive in the middle of
    // a collection.
    while (done.load() < kThreads)
        RenderTargetPool::Collect(1);
    for (std::thread& t : threads)
        t.join();
    // Entries can arrive after the loop's last Collect and before done reaches 4. With the threads
    // joined, this call picks up whatever is left.
    RenderTargetPool::Collect(1);
    EXPECT_EQ(RenderTargetPool::GetPendingCount(), 0);
    // Exactly 64 means that no entry was lost or listed twice.
    EXPECT_EQ(RenderTargetPool::GetFreeCount(), kThreads * kPerThread);
}

}  // namespace rendertargettable_test
