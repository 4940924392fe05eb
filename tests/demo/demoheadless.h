// The demo's headless runs as its tests start them: user folders of the
// run's own (the tests run side by side), the built demo data, the
// offscreen window whatever the display, and the sanitizer options of a
// child that loads the GL driver.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "stream/resourcetest.h"
#include "support/childprocess.h"

namespace demoheadless {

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
        std::vector<std::string> env = {"XDG_DATA_HOME=" + File("data"),
                                        "XDG_CONFIG_HOME=" + File("config"),
                                        "XDG_CACHE_HOME=" + File("cache"),
                                        "XDG_RUNTIME_DIR=" + File("runtime"),
                                        "QUORVANE_DEMO_DATA=" QV_DEMO_DATA,
                                        "QUORVANE_DEMO_BOOT",
                                        "QUORVANE_LEGACY_CIPHER",
                                        "DISPLAY",
                                        "WAYLAND_DISPLAY",
                                        "SDL_VIDEODRIVER",
                                        "QUORVANE_GL_LIBRARY"};
        testsupport::AddGLChildSanitizerOptions(env);
        return env;
    }
};

}  // namespace demoheadless
