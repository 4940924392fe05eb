// The module property files: the table the engine binds, in its order, and
// names that differ only in letter case finding the same module; the
// project-settings readers run while the registry binds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gameengine/scene/world/agents/agentmodules.h"
#include "scene/scenetest.h"

namespace agentmodules_test {

TEST(AgentModuleFiles, TheTableInBindingOrderAndNamesFoundWhateverTheirCase) {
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
        EXPECT_STREQ(AgentModules::GetModuleFileName(row.index), row.file) << row.index;
        EXPECT_EQ(AgentModules::FindModule(row.file), row.index) << row.file;
    }
    EXPECT_EQ(AgentModules::GetModuleFileName(56), nullptr);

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

// What each reader saw of the registry when it ran.
std::vector<std::string> gReads;
void Note(const char* who) {
    const bool modules = !AgentModules::GetModuleHandle("module_lipsync.prop").IsEmpty();
    const bool animGroup = !AgentModules::GetAnimGroupPropertiesHandle().IsEmpty();
    gReads.push_back(std::string(who) + (modules ? " modules" : " -") + (animGroup ? " group" : " -"));
}
void ReadLipSync() { Note("lipsync"); }
void ReadWalkAnimator() { Note("walk"); }
void ReadStyle() { Note("style"); }

class AgentModuleReaders : public SceneTest {
protected:
    void TearDown() override {
        for (int32_t i = 0; i < AgentModules::eReaderCount; ++i)
            AgentModules::SetProjectSettingsReader(AgentModules::ProjectSettingsReader(i), nullptr);
        SceneTest::TearDown();
    }
};

TEST_F(AgentModuleReaders, TheProjectSettingsReadersRunInTheirOrderBetweenTheModulesAndTheGroupFile) {
    // Registered out of order; they run lip sync, walk animator, style.
    AgentModules::SetProjectSettingsReader(AgentModules::eReader_Style, &ReadStyle);
    AgentModules::SetProjectSettingsReader(AgentModules::eReader_LipSync, &ReadLipSync);
    AgentModules::SetProjectSettingsReader(AgentModules::eReader_WalkAnimator, &ReadWalkAnimator);
    AgentModules::SetProjectSettingsReader(AgentModules::eReaderCount, &ReadStyle);  // no such slot
    AgentModules::Shutdown();
    gReads.clear();
    AgentModules::Initialize();
    EXPECT_EQ(gReads, (std::vector<std::string>{"lipsync modules -", "walk modules -", "style modules -"}));
    EXPECT_FALSE(AgentModules::GetAnimGroupPropertiesHandle().IsEmpty());
    // An emptied slot reads nothing at the next start.
    AgentModules::SetProjectSettingsReader(AgentModules::eReader_WalkAnimator, nullptr);
    AgentModules::Shutdown();
    gReads.clear();
    AgentModules::Initialize();
    EXPECT_EQ(gReads, (std::vector<std::string>{"lipsync modules -", "style modules -"}));
}

}  // namespace agentmodules_test
