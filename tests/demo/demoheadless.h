// The demo's headless runs as its tests start them: user folders of the
// run's own (the tests run side by side) and the built demo data.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "stream/resourcetest.h"
#include "support/childprocess.h"

namespace demoheadless {

// The game's clock in every run the tests start: a frame advances it by a
// thirtieth of a second however long the frame took, so what the game does
// at a frame is the same on every machine and no run waits for real time.
inline const char* const kFixedStep = "0.0333333";

// The command of a headless run of the demo that reads no picture: on the
// fixed step, every frame drawn on the null device (the software
// rasterizer's work is most of a headless frame's), then `flags`.
inline std::vector<std::string> Command(const std::vector<std::string>& flags = {}) {
    std::vector<std::string> argv = {QV_RUN_DEMO, QV_GAMEENGINE, "--fixed-step", kFixedStep, "--null-device"};
    argv.insert(argv.end(), flags.begin(), flags.end());
    return argv;
}

// The command of a run whose pictures a test reads: on the fixed step, on
// the GL device, then `flags`.
inline std::vector<std::string> DrawnCommand(const std::vector<std::string>& flags = {}) {
    std::vector<std::string> argv = {QV_RUN_DEMO, QV_GAMEENGINE, "--fixed-step", kFixedStep};
    argv.insert(argv.end(), flags.begin(), flags.end());
    return argv;
}

// The run's own folder, its user folders made.
class HeadlessRun : public restest::TempFolder {
public:
    HeadlessRun() {
        for (const char* name : {"data", "config", "cache", "runtime"})
            std::filesystem::create_directories(File(name));
        std::filesystem::permissions(File("runtime"), std::filesystem::perms::owner_all);
    }
    // The environment changes of the run (for testsupport::Child).
    std::vector<std::string> Environment() const {
        return testsupport::HeadlessDemoEnvironment(Path(), QV_DEMO_DATA);
    }
    // Where the engine looks for the user's preferences file ("Quorvane
    // Games/", then the executable's folder name), its folder made.
    std::string PreferencesFile() const {
        const std::filesystem::path executable(QV_GAMEENGINE);
        const std::filesystem::path folder =
            std::filesystem::path(File("data")) / "Quorvane Games" / executable.parent_path().filename();
        std::filesystem::create_directories(folder);
        return (folder / "prefs.prop").string();
    }
};

// Each of the lines appears in the run's output, in this order.
inline void ExpectInOrder(const testsupport::Outcome& outcome, const std::vector<std::string>& lines) {
    size_t at = 0;
    for (const std::string& line : lines) {
        const size_t found = outcome.out.find(line, at);
        EXPECT_NE(found, std::string::npos) << "missing, in order: " << line << "\nin:\n"
                                            << outcome.out << outcome.err;
        if (found != std::string::npos) at = found + line.size();
    }
}

}  // namespace demoheadless
