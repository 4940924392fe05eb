// The shader-preload recording in the booted demo: a recording begun for
// the game scene while it renders is written to its pack in the user's
// data folder by the frame's own flush, with the programs the frames used,
// while the recording still runs (nothing ends it).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "demoboot.h"
#include "gameengine/render/gfx/effects/effectpreload.h"
#include "gameengine/render/gfx/effects/effectpreloadpack.h"

namespace demobooteffectpreload_test {
namespace {

// The bytes of the first preload pack under the folder; empty when none.
std::vector<uint8_t> PackUnder(const std::string& folder, std::string* name) {
    std::error_code failed;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, failed)) {
        if (entry.path().extension() != ".k7fxpreloadpack") continue;
        *name = entry.path().filename().string();
        std::ifstream in(entry.path(), std::ios::binary);
        return std::vector<uint8_t>{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    return {};
}

class DemoBootEffectPreload : public demoboot::DemoBootTest {};

TEST_F(DemoBootEffectPreload, TheFramesFlushWritesTheRecordingsPack) {
    demoboot::DemoBoot boot;
    const std::string data = boot.Path("data");
    bool began = false, recording = false;
    size_t recorded = 0;
    std::vector<uint8_t> pack;
    std::string name;
    const int code = boot.Run([&](int32_t frame) {
        K7EffectPreload* recorder = K7EffectPreload::Get();
        if (!recorder) return true;
        if (frame == 3) {
            recorder->SetAutoRecordingEnabled(true);
            began = recorder->BeginRecording(String("demo_game.scene"));
            return false;
        }
        if (frame < 10) return false;
        pack = PackUnder(data, &name);
        recording = recorder->IsRecording();
        recorded = recorder->mEntries.size();
        return !pack.empty() || frame >= 200;
    });
    EXPECT_EQ(code, 0);
    ASSERT_TRUE(began);
    ASSERT_FALSE(pack.empty()) << "no pack was written";
    EXPECT_TRUE(recording) << "the pack came from ending the recording, not from a frame";
    EXPECT_EQ(name.rfind("demo_game_", 0), 0u) << name;
    K7EffectPreloadPack read;
    ASSERT_TRUE(DecodeEffectPreloadPack(pack.data(), pack.size(), &read, name.c_str()));
    EXPECT_GT(read.mEntryCount, 0u) << "the frames drew with no program";
    EXPECT_LE(read.mEntryCount, recorded);
}

}  // namespace
}  // namespace demobooteffectpreload_test
