// The render control functions end to end: render-shot boots the demo
// headless on its render settings script (demo_render.lua), which asks for
// quality 3, switches glow off and holds rendering back three frames. The
// tool counts three skipped frames before the first rendered one, and what
// the script wrote out (the level as scripts number it, the level's
// features, glow, the screen size) is what the frame was drawn with.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace luarenderendtoend_test {

struct ShotRun {
    int mExitCode = -1;
    std::string mOutput;  // standard output and error
};

ShotRun RunShot(const std::string& arguments, const std::string& environment) {
    const std::string log = std::filesystem::temp_directory_path().string() + "/render-shot-settings-" +
                            std::to_string(::getpid()) + ".log";
    // The GL driver unloads at exit and SDL's audio keeps its device lists in
    // the tool's process: the leak checker could only report them.
    const std::string command = "ASAN_OPTIONS=detect_leaks=0 " + environment + " " + QV_RENDER_SHOT + " " +
                                arguments + " > " + log + " 2>&1";
    ShotRun run;
    const int status = std::system(command.c_str());
    run.mExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (std::FILE* f = std::fopen(log.c_str(), "rb")) {
        char chunk[4096];
        for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;)
            run.mOutput.append(chunk, n);
        std::fclose(f);
    }
    std::remove(log.c_str());
    return run;
}

// The text between `after` and the next `until` in the line that holds `after`.
std::string Field(const std::string& text, const std::string& after, const std::string& until) {
    const size_t at = text.find(after);
    if (at == std::string::npos) return "(missing " + after + ")";
    const size_t from = at + after.size();
    const size_t end = text.find_first_of(until + "\n", from);
    return text.substr(from, end == std::string::npos ? std::string::npos : end - from);
}

TEST(RenderSettings, TheBootScriptsSettingsReachTheFirstRenderedFrame) {
    const std::filesystem::path root =
        std::filesystem::temp_directory_path() / ("render-shot-settings-" + std::to_string(::getpid()));
    std::string environment = "env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER -u QUORVANE_STOREFRONT";
    for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
        const std::filesystem::path folder = root / name;
        std::filesystem::create_directories(folder);
        environment += std::string(" ") + name + "=" + folder.string();
    }
    // Preferences without a loading screen, in render-shot's save folder.
    const char* data = std::getenv("QV_TEST_DATA");
    ASSERT_NE(data, nullptr) << "CTest sets QV_TEST_DATA";
    const std::filesystem::path saves = root / "XDG_DATA_HOME" / "Quorvane Games";
    std::filesystem::create_directories(saves);
    const std::string convert = std::string("'") + QV_QVMETA_CONVERT + "' '" + data +
                                "/demo/prefs_without_loading_screen.prop.json' '" +
                                (saves / "prefs.prop").string() + "'";
    ASSERT_EQ(std::system(convert.c_str()), 0) << convert;
    environment += std::string(" QUORVANE_LEGACY_CIPHER=") + QV_DEMO_CIPHER +
                   " QUORVANE_PROBE_HOST=localhost SDL_AUDIODRIVER=dummy QUORVANE_DEMO_BOOT=demo_render.lua";
    const std::string png = (root / "shot.png").string();
    const ShotRun run = RunShot(std::string("--game ") + QV_DEMO_DATA + " --frames 2 " + png, environment);
    std::filesystem::remove_all(root);
    ASSERT_EQ(run.mExitCode, 0) << run.mOutput;
    EXPECT_EQ(run.mOutput.find("script error"), std::string::npos) << run.mOutput;

    const size_t script = run.mOutput.find("demo: render quality ");
    const size_t tool = run.mOutput.find("render-shot: first scene frame after ");
    ASSERT_NE(script, std::string::npos) << run.mOutput;
    ASSERT_NE(tool, std::string::npos) << run.mOutput;
    const std::string scriptLine = run.mOutput.substr(script, run.mOutput.find('\n', script) - script);
    const std::string toolLine = run.mOutput.substr(tool, run.mOutput.find('\n', tool) - tool);

    EXPECT_EQ(Field(toolLine, "frame after ", " "), "3") << toolLine;
    // Quality 3 is Low+, which this platform does not allow: the level stays High.
    const std::string quality = Field(scriptLine, "quality ", ";");
    EXPECT_EQ(quality, "9") << scriptLine;
    EXPECT_EQ(Field(toolLine, "quality ", ";"), quality + " (High)") << toolLine;
    const std::string features = Field(scriptLine, "; features ", ";");
    EXPECT_EQ(Field(toolLine, "; features ", ";"), features) << run.mOutput;
    EXPECT_NE((" " + features + " ").find(" glow "), std::string::npos) << "glow is a feature of the level";
    EXPECT_EQ(Field(scriptLine, "; glow ", ";"), "false") << scriptLine;
    const std::string on = " " + Field(toolLine, "; on ", ";") + " ";
    EXPECT_EQ(on.find(" glow "), std::string::npos) << toolLine;
    EXPECT_NE(on.find(" dof "), std::string::npos) << toolLine;
    const std::string screen = Field(scriptLine, "; screen ", ";");
    EXPECT_EQ(screen, Field(toolLine, "game viewport ", ";")) << run.mOutput;
    EXPECT_NE(screen, "0x0");
    EXPECT_NE(run.mOutput.find("wrote " + png), std::string::npos) << run.mOutput;
}

}  // namespace luarenderendtoend_test
