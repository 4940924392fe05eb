// The effect, texture and photo script functions from Lua: the pending
// count without an effect cache, the developer calls that return nothing,
// mip mapping and filtering of a texture in the object cache and of a name
// that does not load, and the fixed answers.
#include <gtest/gtest.h>

#include <string>

#include "gameengine/meta/records/k7stateblocks.h"
#include "gameengine/render/gfx/effects/k7effectcache.h"
#include "gameengine/render/gfx/k7texture.h"
#include "gameengine/render/scriptapi/luaeffects.h"
#include "gameengine/resource/tree/objcachemgr.h"
#include "script/scriptresourcetest.h"

namespace luaeffects_test {

// Runs the bound functions in a live Lua state and compares their results, as text, with the
// expected values. SetUp puts one texture into the object cache as test.d3dtx, so a script naming
// it reaches the object the tests hold through the raw pointer. One test changes that object
// between calls, and the other drops the effect cache and walks a table of calls. The functions
// have to be bound before the script state is made.
class EffectTextureFunctions : public ScriptResourceTest {
protected:
    void SetUp() override {
        ScriptResourceTest::SetUp();
        K7SamplerStateBlock::InitializeFieldTable();
        ASSERT_TRUE(ObjCacheMgr::Initialize());
        LuaEffects::BindScriptFunctions();
        // The state is closed and made again because the binding came after the base SetUp; L is
        // then read anew, as a pointer to the closed state would dangle.
        ScriptManager::Shutdown();
        ScriptManager::StateInitialize(false, false);
        L = ScriptManager::GetState();
        ASSERT_NE(L, nullptr);
        texture = new K7Texture();
        texture->mNumMipLevels = 4;
        ObjCacheMgr::AddCachedObject(cached, ResourceAddress(String("test.d3dtx")), texture,
                                     GetMetaClassDescription<K7Texture>());
        ASSERT_NE(cached.GetObjectInfo(), nullptr);
    }
    void TearDown() override {
        ScriptManager::Shutdown();
        // The handle lets go before the cache it points into shuts down.
        cached.Clear();
        ObjCacheMgr::Shutdown();
        ScriptResourceTest::TearDown();
    }
    uint32_t Filtering() const {
        return K7SamplerStateBlock::GetField(texture->mSamplerState, eSamplerState_Filtered);
    }

    K7Texture* texture = nullptr;
    HandleBase cached;
};

TEST_F(EffectTextureFunctions, TheTextureIsQueriedAndConfiguredWhenItLoads) {
    EXPECT_EQ(Run1("return TextureGetMipMapping('test.d3dtx')"), "true");
    // The answer follows the object's present mip count: 4 levels gave true, 1 gives false.
    texture->mNumMipLevels = 1;
    EXPECT_EQ(Run1("return TextureGetMipMapping('test.d3dtx')"), "false");
    EXPECT_EQ(Run1("return TextureGetMipMapping('nowhere.d3dtx')"), "nil");

    Run("TextureSetFiltering('test.d3dtx', false)");
    EXPECT_EQ(Filtering(), 0u);
    Run("TextureSetFiltering('test.d3dtx', true)");
    EXPECT_EQ(Filtering(), 1u);
    // The whole sampler word is kept, not the one field, so a stray write to other bits would show
    // too. Filtering is 1 here and the next call asks for false.
    const uint32_t before = texture->mSamplerState.mData;
    Run("TextureSetFiltering('nowhere.d3dtx', false)");
    EXPECT_EQ(texture->mSamplerState.mData, before) << "a name that does not load changes nothing";
}

TEST_F(EffectTextureFunctions, TheOtherFunctionsAnswerTheirFixedValues) {
    // Destroyed first, so the count is asked without a cache even if an earlier test left one.
    K7EffectCache::Destroy();
    // select('#', ...) counts the returned values: 0 means nothing came back, while a returned nil
    // would count as 1.
    const struct {
        const char* call;
        std::vector<std::string> expected;
    } rows[] = {
        {"return EffectGetPendingCount()", {"0"}},
        {"return select('#', EffectGetDevFeatures())", {"0"}},
        {"return EffectHasDeveloperOptions()", {"false"}},
        {"return select('#', EffectEnableDevFeatures(true))", {"0"}},
        {"return select('#', EffectDevSetFeature('fx', 'f', true))", {"0"}},
        {"return select('#', EffectDevToggleFeature('fx', 'f'))", {"0"}},
        {"return select('#', EffectDevResetEffect('fx'))", {"0"}},
        {"local c = TextureGetPixel('test.d3dtx', 3, 4) return c.r, c.g, c.b, c.a", {"0", "0", "0", "1"}},
        {"return TextureGetVisibleRectangle('test.d3dtx')", {"nil"}},
        {"return TextureTestCollision('test.d3dtx', {x = 0, y = 0}, {x = 1, y = 1}, 'test.d3dtx', {x = 0, y = 0}, "
         "{x = 1, y = 1}), TextureTestCollision2('test.d3dtx', 'test.d3dtx', {x = 0, y = 0}, 2)",
         {"0", "0"}},
        {"return Photo_IsSlotUsed(1), Photo_IsPhotoReady(), Photo_GetPhotoTexture(1)", {"false", "false", "nil"}},
        {"return select('#', Photo_CapturePhoto(1))", {"0"}},
        {"return select('#', Photo_SavePhotos())", {"0"}},
        {"return select('#', Photo_LoadPhotos())", {"0"}},
    };
    for (const auto& row : rows)
        EXPECT_EQ(Run(row.call), row.expected) << row.call;
}

}  // namespace luaeffects_test
