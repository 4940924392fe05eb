// The module property files: the table the engine binds, in its order, and
// names that differ only in letter case finding the same module.
#include <gtest/gtest.h>

#include "gameengine/scene/agentmodules.h"

namespace agentmodules_test {

TEST(AgentModuleFiles, TheTableInBindingOrderAndNamesFoundWhateverTheirCase) {
    // A fatal check: the rows below hold fixed indices up to 55, the last one valid for a count of
    // 56, so with another count they would mean little.
    ASSERT_EQ(AgentModules::kModuleCount, 56);
    const struct {
        int32_t index;
        const char* file;
    } rows[] = {
        {0, "module_scene.prop"},
        {1, "module_light.prop"},
        {9, "module_enlightensystem.prop"},
        {17, "module_text2.prop"},
        {28, "module_hls.prop"},
        {42, "module_sound_event_preload_interface.prop"},
        {49, "module_cin_rigLightRotation.prop"},
        {55, "module_post_effect.prop"},
    };
    for (const auto& row : rows) {
        // The file name must match in exact case here, while the search below ignores case.
        EXPECT_STREQ(AgentModules::GetModuleFileName(row.index), row.file) << row.index;
        EXPECT_EQ(AgentModules::FindModule(row.file), row.index) << row.file;
    }
    // The count itself is the first index past the end and gives null.
    EXPECT_EQ(AgentModules::GetModuleFileName(56), nullptr);

    // Entry 49 is stored with capitals, so lowering just the searched name would miss it; both
    // sides must be folded. The extension is part of the name: "module_light" gives -1.
    const struct {
        const char* spelled;
        int32_t index;
    } lookups[] = {
        {"MODULE_LIGHT.PROP", 1},
        {"Module_Cin_RigLightRotation.prop", 49},
        {"module_cin_riglightrotation.prop", 49},
        {"module_light", -1},
        {"", -1},
    };
    for (const auto& l : lookups)
        EXPECT_EQ(AgentModules::FindModule(l.spelled), l.index) << l.spelled;
    EXPECT_EQ(AgentModules::FindModule(nullptr), -1);
}

}  // namespace agentmodules_test
