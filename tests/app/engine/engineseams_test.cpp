// The seams whose owners have landed are filled when the process entry
// installs the areas: the scene keys' render and sound services and the
// scene cameras' mesh bounds.
#include <gtest/gtest.h>

#include "gameengine/core/base/memory.h"
#include "gameengine/core/base/thread.h"
#include "gameengine/engineareas.h"
#include "gameengine/render/gfx/renderconfig.h"
#include "gameengine/scene/world/cameras/cameralayer.h"
#include "gameengine/scene/world/settings/scenesettings.h"

namespace engineseams_test {
namespace {

TEST(EngineSeams, InstallingTheAreasFillsTheSeamsOfLandedOwners) {
    Memory::InitializeAllocators();
    Thread::InitMainThread();
    InstallEngineAreas();

    const SceneProperties::Services& scene = SceneProperties::GetServices();
    EXPECT_NE(scene.mpLoadEventBanks, nullptr) << "the sound area loads a scene's event banks";
    ASSERT_NE(scene.mpGetRenderQuality, nullptr) << "the render area answers the quality level";
    ASSERT_NE(scene.mpIsRenderFeatureEnabled, nullptr) << "the render area answers the named features";
    EXPECT_EQ(scene.mpGetRenderQuality(), RenderConfig::GetQualityLevel());
    EXPECT_FALSE(scene.mpIsRenderFeatureEnabled("no such feature"));
    EXPECT_NE(SceneCameras::GetMeshBoundsLookup(), nullptr) << "the mesh module answers an agent's bounds";
}

}  // namespace
}  // namespace engineseams_test
