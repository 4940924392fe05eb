// Render targets end to end on the headless GL device: the targets set up for
// High and then Mid, a frame's table binding pool textures made from the
// fixed descriptions at the back-buffer size, each cleared to its table clear
// value and read back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gameengine/core/base/linearheap.h"
#include "gameengine/render/gfx/k7texture.h"
#include "gameengine/render/gfx/renderconfig.h"
#include "gameengine/render/gfx/rendertargetpool.h"
#include "gameengine/render/gfx/rendertargets.h"
#include "gameengine/render/gfx/rendertargetset.h"
#include "gameengine/render/gfx/rendertargettable.h"
#include "render/rendertargetstest.h"
#include "render/rendertest.h"

namespace rendertargetsgl_test {

using rendertargetstest::ConfiguredTargets;
using rendertargetstest::ScopedBackBuffer;
using rendertest::BackendTest;
using rendertest::Near;
using rendertest::Rgba8;

// Fixture for tests that draw on a real device and read pixels back. The pool is static and would
// outlive a test, so the fixture empties it on the way out.
class RenderTargetsGl : public BackendTest {
protected:
    void TearDown() override {
        // The back buffer is bound first, so the context no longer has a pool texture as its
        // target when the pool is shut down. The pool goes before the base class tears down.
        Context()->BindBackBuffer(GFXClearParams());
        RenderTargetPool::Shutdown();
        BackendTest::TearDown();
    }

    struct Cleared {
        // Stays null when colour binding 0 got no texture. It is a borrowed pointer: by the time
        // ClearPass returns it, the pass has released its use of the texture.
        K7Texture* mpTexture = nullptr;
        std::vector<Rgba8> mPixels;
    };

    // One pass drawing nothing into the id: bound, cleared to its clear values, read back, released.
    Cleared ClearPass(RenderTargetTable& table, int32_t id, uint32_t gpuFrame, bool read = true) {
        Cleared out;
        RenderPassTargets pass(id);
        RenderTargetSetDesc set;
        RenderTargetClearValues values;
        // Fills both the textures to bind and the clear values from the table, so the pixels read
        // back later show what the table holds for the id.
        RenderTargetTable::ResolveTargetSet(&table, set, values, pass, gpuFrame);
        out.mpTexture = set.mColor[0].mpTexture;
        // With no colour texture there is nothing to clear or read. The null pointer reaches the
        // caller, which asserts on it.
        if (!out.mpTexture) return out;
        GFXClearParams clear;
        std::copy(std::begin(values.mColor), std::end(values.mColor), clear.mColor);
        clear.mDepth = values.mDepth;
        clear.mStencil = uint8_t(values.mStencil);
        clear.mbClearColor = true;
        Context()->SetRenderTargets(set, clear, true, true, true);
        // The read must come before the release below: with one counted use per id, that release
        // hands the texture back to the pool.
        if (read) out.mPixels = ReadRgba8(out.mpTexture);
        RenderTargetTable::ReleaseTargetSet(&table, pass);
        return out;
    }

    ConfiguredTargets mTargets;
    ScopedBackBuffer mBackBuffer{64, 48};
};

// Stops at the first pixel that differs and describes it in first, which is left as it was on
// success. An empty vector passes, so callers check the pixel count beforehand.
bool AllNear(const std::vector<Rgba8>& pixels, int r, int g, int b, int a, std::string& first) {
    for (const Rgba8& p : pixels) {
        if (!Near(p, r, g, b, a)) {
            first = rendertest::Describe(p);
            return false;
        }
    }
    return true;
}

TEST_F(RenderTargetsGl, TargetsSetUpForHighThenMidClearToTheirTableValues) {
    struct Level {
        int32_t level;
        int32_t outlineUsage;
    } const levels[] = {{0, eRenderTargetUsage_RGBA8}, {1, eRenderTargetUsage_R16F}};
    // Null during the first round, then the texture High used, so the comparison further down runs
    // for Mid alone.
    K7Texture* shadowsAtHigh = nullptr;
    for (const Level& l : levels) {
        SCOPED_TRACE("level " + std::to_string(l.level));
        RenderTargets* record = RenderTargets::Get();
        ASSERT_NE(record, nullptr);
        // Gives the set-up something to drop; without it the null check after SetupForQuality
        // would prove nothing.
        record->mpPersistentTextures[0] = new K7Texture;
        RenderTargets::SetupForQuality(l.level);
        EXPECT_EQ(record->mpPersistentTextures[0], nullptr) << "the set-up drops the post effects' textures";
        EXPECT_EQ(RenderTargets::GetTargetInfo(eRenderTargetID_OutlineSrcQuarter).mUsage, l.outlineUsage);

        // Heap, registry and table are new for each level, while the pool carries over. That is
        // what lets Mid find High's textures.
        LinearHeap heap(0x10000);
        RenderTargetRegistry registry(&heap);
        // One use per id matches the one ClearPass each id gets below.
        for (int32_t id : {eRenderTargetID_DeferredShadows, eRenderTargetID_BackBufferQuarter,
                           eRenderTargetID_OutlineSrcQuarter, eRenderTargetID_DeferredModulatedShadows})
            registry.AddUse(id);
        RenderTargetTable table;
        ASSERT_TRUE(RenderTargetTable::Build(&table, &heap, &registry, uint32_t(l.level + 1)));
        ASSERT_TRUE(RenderTargetTable::CreatePersistentTextures(&table));
        RenderTargetTable::BeginExecution(&table);

        const Cleared shadows = ClearPass(table, eRenderTargetID_DeferredShadows, 1);
        ASSERT_NE(shadows.mpTexture, nullptr);
        EXPECT_EQ(shadows.mpTexture->mWidth, 64u);
        EXPECT_EQ(shadows.mpTexture->mHeight, 48u);
        EXPECT_EQ(shadows.mpTexture->mName, String("eRenderTargetID_DeferredShadows"));
        ASSERT_EQ(shadows.mPixels.size(), 64u * 48u);
        std::string first;
        EXPECT_TRUE(AllNear(shadows.mPixels, 255, 255, 255, 255, first))
            << "DeferredShadows white, not " << first;
        if (shadowsAtHigh) {
            EXPECT_EQ(shadows.mpTexture, shadowsAtHigh) << "the same description takes the pooled texture";
        }
        shadowsAtHigh = shadows.mpTexture;

        const Cleared quarter = ClearPass(table, eRenderTargetID_BackBufferQuarter, 1);
        ASSERT_NE(quarter.mpTexture, nullptr);
        EXPECT_EQ(quarter.mpTexture->mWidth, 32u);
        EXPECT_EQ(quarter.mpTexture->mHeight, 24u);
        EXPECT_EQ(quarter.mpTexture->mSurfaceGamma, eSurfaceGamma_sRGB);
        ASSERT_EQ(quarter.mPixels.size(), 32u * 24u);
        // Black reads back as 0 even through the sRGB encoding, and alpha is not encoded, so the
        // table's values can be compared directly.
        EXPECT_TRUE(AllNear(quarter.mPixels, 0, 0, 0, 255, first))
            << "BackBufferQuarter (0, 0, 0, 1), not " << first;

        // Single-channel targets are bound and cleared too.
        const Cleared outline = ClearPass(table, eRenderTargetID_OutlineSrcQuarter, 1, false);
        ASSERT_NE(outline.mpTexture, nullptr);
        EXPECT_EQ(outline.mpTexture->mSurfaceFormat,
                  l.outlineUsage == eRenderTargetUsage_R16F ? eSurface_R16F : eSurface_RGBA8);
        const Cleared modulated = ClearPass(table, eRenderTargetID_DeferredModulatedShadows, 1, false);
        ASSERT_NE(modulated.mpTexture, nullptr);
        EXPECT_EQ(modulated.mpTexture->mSurfaceFormat, eSurface_R8);

        RenderTargetTable::EndFrame(&table);
        EXPECT_EQ(RenderTargetPool::GetInUseCount(), 0);
    }
    // High's outline source (RGBA8) and Mid's (R16F) both wait in the pool.
    EXPECT_EQ(RenderTargetPool::GetFreeCount(), 5);
    // The five are the shadows, quarter and modulated textures shared by both levels, plus one
    // outline texture per level. All were last bound for GPU frame 1, so frame 10000 is far past
    // the limit.
    RenderTargetPool::Collect(10000);
    EXPECT_EQ(RenderTargetPool::GetFreeCount(), 0) << "unused for 900 frames and complete on the GPU";
}

}  // namespace rendertargetsgl_test
