// Render textures: their place in the scene's list from construction to
// Release, their defaults, and the names whose change drops the camera found
// last time.
#include "gameengine/render/gfx/rendertexture.h"

#include <gtest/gtest.h>

#include <memory>

#include "gameengine/core/base/memory.h"
#include "gameengine/scene/world/cameras/camera.h"
#include "gameengine/scene/world/scenes/scene.h"
#include "gameengine/scene/world/settings/scenerender.h"

namespace rendertexture_test {

// Walks the scene's own list from its head, so the tests see membership from the scene's side as
// well as through the texture's IsListed.
int32_t ListedCount(Scene& scene) {
    int32_t n = 0;
    for (SceneRenderTexture* t = scene.mRender.mRenderTextures.GetHead(); t;
         t = LinkedList<SceneRenderTexture, 0>::Next(t))
        ++n;
    return n;
}

TEST(RenderTextures, JoinTheirSceneUntilReleasedWithTheirDefaults) {
    Memory::InitializeAllocators();
    Scene scene;
    Ptr<Scene> pointer(&scene);
    // Held by pointer so that the test can destroy the texture while the scene is still alive to
    // be counted.
    std::unique_ptr<RenderTexture> texture(new RenderTexture(pointer));
    EXPECT_EQ(ListedCount(scene), 1);
    EXPECT_TRUE(texture->IsListed());
    EXPECT_EQ(texture->GetResolution(), kRenderTextureResolution_Default);
    EXPECT_EQ(texture->GetClearColor().a, 1.0f);
    EXPECT_EQ(texture->GetClearColor().r, 0.0f);
    EXPECT_TRUE(texture->GetSceneName().IsEmpty());
    EXPECT_EQ(texture->mTargetId, -1);
    // Release unlinks the texture and clears its scene pointer but leaves the object alive, so the
    // calls on it below are valid.
    texture->Release();
    EXPECT_EQ(ListedCount(scene), 0);
    EXPECT_FALSE(texture->GetScene());
    texture->Release();  // a second release does nothing
    // The destructor runs on a texture that is already unlinked and must leave the list as it is.
    texture.reset();
    EXPECT_EQ(ListedCount(scene), 0);
    // Destroyed without a release, it leaves the list as well.
    texture.reset(new RenderTexture(pointer));
    EXPECT_EQ(ListedCount(scene), 1);
    texture.reset();
    EXPECT_EQ(ListedCount(scene), 0);
}

TEST(RenderTextures, AChangedNameDropsTheCachedCamera) {
    Memory::InitializeAllocators();
    Camera camera;
    // No scene is needed here: the names, the cached camera and the per-frame reset are exercised
    // on a texture with a null scene.
    RenderTexture texture{Ptr<Scene>()};
    const struct {
        bool mScene;
        const char* mName;
        bool mKept;
    } cases[] = {
        {true, "Tower", false}, {true, "Tower", true}, {false, "cam_top", false}, {false, "cam_top", true},
    };
    // The order of the cases matters, as they share one texture. The first "Tower" replaces an
    // empty scene name and drops the camera; the second sets the same name and keeps it. "cam_top"
    // then repeats the pair for the camera name.
    for (const auto& c : cases) {
        // Cached anew for each case, since a case that drops the camera would otherwise leave null
        // for the next one, which expects it kept.
        texture.SetCachedCamera(&camera);
        if (c.mScene)
            texture.SetSceneName(Symbol(c.mName));
        else
            texture.SetCameraName(Symbol(c.mName));
        EXPECT_EQ(texture.GetCachedCamera() != nullptr, c.mKept) << c.mName;
    }
    texture.SetResolution(1);
    texture.SetClearColor(Color{0, 0, 1, 1});
    EXPECT_EQ(texture.GetResolution(), 1);
    EXPECT_EQ(texture.GetClearColor().b, 1.0f);
    // Any value but -1 would do: a new texture already starts at -1, so without this the reset
    // would prove nothing.
    texture.mTargetId = 4;
    texture.ResetForFrame();
    EXPECT_EQ(texture.mTargetId, -1);
}

}  // namespace rendertexture_test
