// The demo game's costs against the engine's fixed cost. Each iteration
// starts the engine twice as `make run` does (scripts/run-demo.sh): once
// booting the demo game (demo_game.lua: demo_game.scene and its dialog),
// once booting the empty scene (demo_empty.lua: demo_empty.scene, its scene
// agent alone). Each run has user folders of the benchmark's own (the
// first pair of runs, not measured, fills their GL shader cache as a
// player's first start does), ends after kFrames frames (`--frames`; the
// demo game stays after its dialog until then, QUORVANE_DEMO_STAY) and
// writes the monotonic clock at each frame's capture step (`--frame-times`);
// the benchmark reads the run's standard output as it comes, noting when
// the scene's "opened" line arrives, and takes the run's peak resident
// memory from wait4.
//
// Two displays, both rendered by Mesa's llvmpipe:
//   /display:0  headless, SDL's offscreen video driver, whose one display
//               mode (1024x768) the engine takes as its screen;
//   /display:1  an Xvfb server with one 1280x720 screen, the engine's
//               window filling it (user preferences of QV_WINDOW_PREFS_720:
//               "Windowed", a "Window Size" of 1280x720), each frame
//               presented into it: the figures at 1280x720 (`make
//               demo-figures` runs this one).
// The back buffer size the engine reports ("device up at WxH", or the last
// "display rebuilt at WxH") is given as the counters width and height.
// A second argument, quality, is the demo game's render quality: 0 the boot
// script's pick for the adapter (Mid with lower settings on a software
// rasterizer), 1 High asked for (QUORVANE_DEMO_QUALITY=High); the label is
// the run's "demo: render settings" line.
//
// Counters, each for the demo (demo_*), the empty scene (empty_*) and their
// ratio (ratio_*, demo over empty):
//   boot_ms   start of the process to the first frame's capture step;
//   load_ms   the frame the scene opened in (the scene opens within one
//             frame's scene requests step): from the capture step before
//             the "opened" line to the one after it;
//   avg_ms, p99_ms  the frame times (capture step to capture step) of the
//             kMeasured frames that end the run, all after the opening one;
//   rss_mb    the run's peak resident memory.
#include <benchmark/benchmark.h>

#include <poll.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "benchclock.h"
#include "support/xvfb.h"

// BM_WindowedFrameAgainstOffscreen: the demo game's frame presented into its
// window against the same frame rendered offscreen, in one run of the
// benchmark, at one size (1024x768: the headless screen, and the window the
// user preferences of QV_WINDOW_PREFS give it on an Xvfb server of
// 1280x800), the present unpaced (a --frames run). Counters: the average
// and 99th-percentile frame times of each (windowed_*, offscreen_*) and
// their ratio (ratio_*: windowed over offscreen), each the median of
// five runs taken in turn (the machine's other load moves between runs);
// the goal is a ratio of at most 1.2.

extern char** environ;

namespace demo_bench {
namespace {

constexpr int kFrames = 330;
constexpr int kMeasured = 300;

// A quick run (QV_BENCH_ONCE set, as `make bench-once` does): each benchmark
// plays its runs once, at the figures' smallest span (kQuickFrames frames,
// the last kQuickMeasured measured; no runs that only fill the shader cache,
// one windowed and offscreen pair), which shows that every one still runs
// and reads its figures; its numbers are not the benchmark's.
constexpr int kQuickFrames = 60;
constexpr int kQuickMeasured = 30;

bool Quick() { return benchclock::QuickRun(); }
int FramesOfRun() { return Quick() ? kQuickFrames : kFrames; }
int MeasuredOfRun() { return Quick() ? kQuickMeasured : kMeasured; }

struct Figures {
    bool ok = false;
    double boot = 0, load = 0, average = 0, p99 = 0, rssMb = 0;
    int width = 0, height = 0;
    std::string why;
    std::string stdoutText;  // the run's standard output
};

// How a run is made beyond its boot script and display.
struct RunOptions {
    const char* quality = nullptr;  // QUORVANE_DEMO_QUALITY; null: the boot script's pick
    int passFrames = 0;             // --pass-times N; 0: none
};

// User folders of the benchmark's own, for every run of the process.
struct UserFolders {
    UserFolders() {
        char pattern[] = "/tmp/qvdemobench-XXXXXX";
        root = mkdtemp(pattern);
        for (const char* name : {"data", "config", "cache", "runtime"})
            std::filesystem::create_directories(root + "/" + name);
        std::filesystem::permissions(root + "/runtime", std::filesystem::perms::owner_all);
    }
    ~UserFolders() {
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
    std::string root;
};

UserFolders& Folders() {
    static UserFolders folders;
    return folders;
}

// The environment of a run: headless, or on the X display given.
std::vector<std::string> Environment(const char* boot, const std::string& display, const char* quality) {
    static const char* const kDropped[] = {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "SDL_AUDIODRIVER",
                                           "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME",
                                           "XDG_RUNTIME_DIR", "QUORVANE_DEMO_DATA", "QUORVANE_DEMO_BOOT",
                                           "QUORVANE_DEMO_STAY", "QUORVANE_DEMO_QUALITY"};
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        if (std::none_of(std::begin(kDropped), std::end(kDropped), [&](const char* d) { return name == d; }))
            env.push_back(entry);
    }
    const std::string& root = Folders().root;
    for (const std::string& add :
         {"XDG_DATA_HOME=" + root + "/data", "XDG_CONFIG_HOME=" + root + "/config", "XDG_CACHE_HOME=" + root + "/cache",
          "XDG_RUNTIME_DIR=" + root + "/runtime", std::string("QUORVANE_DEMO_DATA=") + QV_DEMO_DATA,
          std::string("QUORVANE_DEMO_BOOT=") + boot, std::string("SDL_AUDIODRIVER=dummy"),
          // Headless the demo's timed dialog may end before the count on a slow machine: the
          // run stays until the count ends it.
          std::string("QUORVANE_DEMO_STAY=1")})
        env.push_back(add);
    env.push_back(display.empty() ? "SDL_VIDEODRIVER=offscreen" : "DISPLAY=" + display);
    if (quality) env.push_back(std::string("QUORVANE_DEMO_QUALITY=") + quality);
    return env;
}

double Percentile(std::vector<double> values, double fraction) {
    std::sort(values.begin(), values.end());
    const size_t at = std::min(values.size() - 1, size_t(fraction * double(values.size())));
    return values[at];
}

// Puts a user preferences file where the engine reads it (its data folder,
// then the executable's folder name), or takes it away.
void SetUserPreferences(const char* file) {
    const std::filesystem::path folder = std::filesystem::path(Folders().root) / "data" / "Quorvane Games" /
                                         std::filesystem::path(QV_GAMEENGINE).parent_path().filename();
    std::error_code ec;
    std::filesystem::remove(folder / "prefs.prop", ec);
    if (!file) return;
    std::filesystem::create_directories(folder, ec);
    std::filesystem::copy_file(file, folder / "prefs.prop", ec);
}

Figures Run(const char* boot, const std::string& display, const RunOptions& options = RunOptions()) {
    Figures f;
    const int frameCount = FramesOfRun();
    const int measured = MeasuredOfRun();
    const std::string frames = std::to_string(frameCount);
    std::vector<std::string> argv = {QV_RUN_DEMO, QV_GAMEENGINE, "--frames", frames, "--frame-times"};
    if (options.passFrames > 0) {
        argv.push_back("--pass-times");
        argv.push_back(std::to_string(options.passFrames));
    }
    const std::vector<std::string> env = Environment(boot, display, options.quality);
    std::vector<char*> args, envp;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const std::string& e : env)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0) {
        f.why = "no pipes";
        return f;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, err[0]);
    pid_t pid = -1;
    const double started = benchclock::WallSeconds();
    const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    close(err[1]);
    if (spawned != 0) {
        close(out[0]);
        close(err[0]);
        f.why = "cannot start the engine";
        return f;
    }

    // Both outputs read as they come; the "opened" line's arrival is noted.
    std::string stdoutText, stderrText;
    double opened = 0;
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    int open = 2;
    char buffer[65536];
    while (open > 0 && poll(fds, 2, -1) >= 0) {
        for (pollfd& p : fds) {
            if (p.fd < 0 || !(p.revents & (POLLIN | POLLHUP | POLLERR))) continue;
            const ssize_t n = read(p.fd, buffer, sizeof buffer);
            if (n <= 0) {
                close(p.fd);
                p.fd = -1;
                --open;
                continue;
            }
            std::string& into = p.fd == out[0] ? stdoutText : stderrText;
            into.append(buffer, size_t(n));
            if (&into == &stdoutText && opened == 0 && stdoutText.find("demo: opened ") != std::string::npos)
                opened = benchclock::WallSeconds();
        }
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        f.why = "the run failed: " + stderrText.substr(0, 400);
        return f;
    }
    f.rssMb = double(usage.ru_maxrss) / 1024.0;
    const size_t device = stderrText.find("device up at ");
    if (device != std::string::npos)
        std::sscanf(stderrText.c_str() + device, "device up at %dx%d", &f.width, &f.height);
    const size_t rebuilt = stderrText.rfind("display rebuilt at ");
    if (rebuilt != std::string::npos)
        std::sscanf(stderrText.c_str() + rebuilt, "display rebuilt at %dx%d", &f.width, &f.height);

    const size_t line = stdoutText.find("capture: frame marks");
    std::vector<double> marks;
    if (line != std::string::npos) {
        std::istringstream in(stdoutText.substr(line + 20, stdoutText.find('\n', line) - line - 20));
        for (double t; in >> t;)
            marks.push_back(t);
    }
    if (int(marks.size()) != frameCount || opened == 0) {
        f.why = "no frame marks or no opened line in: " + stdoutText.substr(0, 400);
        return f;
    }
    f.boot = (marks[0] - started) * 1000;
    // The frame the scene opened in: the capture steps around the line.
    size_t after = 0;
    while (after < marks.size() && marks[after] < opened)
        ++after;
    if (after == 0 || after + size_t(measured) + 1 > marks.size()) {
        f.why = "the scene opened too late in the run";
        return f;
    }
    f.load = (marks[after] - marks[after - 1]) * 1000;
    std::vector<double> times;
    for (size_t i = marks.size() - size_t(measured); i < marks.size(); ++i)
        times.push_back((marks[i] - marks[i - 1]) * 1000);
    double sum = 0;
    for (double t : times)
        sum += t;
    f.average = sum / double(times.size());
    f.p99 = Percentile(times, 0.99);
    f.stdoutText = std::move(stdoutText);
    f.ok = true;
    return f;
}

// One figure of two runs and their ratio (first over second) as counters.
void PutPair(benchmark::State& state, const char* first, const char* second, const char* name, double a,
             double b) {
    state.counters[std::string(first) + "_" + name] = a;
    state.counters[std::string(second) + "_" + name] = b;
    state.counters[std::string("ratio_") + name] = b > 0 ? a / b : 0;
}

// The quality a run of the demo game plays at: the boot script's pick for
// the adapter (quality 0), or High asked for (quality 1).
const char* QualityOf(int64_t arg) { return arg == 1 ? "High" : nullptr; }

// The 1280x720 Xvfb server of a run on display 1, or none for display 0.
bool StartDisplay(benchmark::State& state, int64_t which, testsupport::Xvfb* server, std::string* display) {
    if (which != 1) return true;
    const char* xvfb = testsupport::FindXvfb();
    std::string why;
    if (!xvfb || !server->Start(xvfb, &why, "1280x720x24")) {
        state.SkipWithError(xvfb ? why.c_str() : "no Xvfb installed");
        return false;
    }
    *display = server->Display();
    return true;
}

// The line "demo: render settings ..." of a run, without its head.
std::string RenderSettingsOf(const Figures& f) {
    const std::string head = "demo: render settings ";
    const size_t at = f.stdoutText.find(head);
    if (at == std::string::npos) return "(none)";
    return f.stdoutText.substr(at + head.size(), f.stdoutText.find('\n', at) - at - head.size());
}

// Quality argument (second): 0 the boot script's pick, 1 High asked for.
void BM_DemoGameAgainstEmptyScene(benchmark::State& state) {
    testsupport::Xvfb server;
    std::string display;
    if (!StartDisplay(state, state.range(0), &server, &display)) return;
    RunOptions demoOptions;
    demoOptions.quality = QualityOf(state.range(1));
    // The window of the X runs fills their screen; the headless runs keep the preferences' default.
    SetUserPreferences(display.empty() ? nullptr : QV_WINDOW_PREFS_720);
    static bool warmed[2] = {false, false};
    if (!warmed[state.range(0)] && !Quick()) {
        warmed[state.range(0)] = true;
        Run("demo_empty.lua", display);
        Run("demo_game.lua", display);
    }
    Figures demo, empty;
    for (auto _ : state) {
        empty = Run("demo_empty.lua", display);
        demo = Run("demo_game.lua", display, demoOptions);
        if (!empty.ok || !demo.ok) {
            SetUserPreferences(nullptr);
            state.SkipWithError((demo.ok ? empty.why : demo.why).c_str());
            return;
        }
    }
    SetUserPreferences(nullptr);
    if (!display.empty() && (demo.width != 1280 || demo.height != 720)) {
        state.SkipWithError(("the window's frames are " + std::to_string(demo.width) + "x" +
                             std::to_string(demo.height) + ", not 1280x720")
                                .c_str());
        return;
    }
    const auto put = [&](const char* name, double d, double e) {
        PutPair(state, "demo", "empty", name, d, e);
    };
    put("boot_ms", demo.boot, empty.boot);
    put("load_ms", demo.load, empty.load);
    put("avg_ms", demo.average, empty.average);
    put("p99_ms", demo.p99, empty.p99);
    put("rss_mb", demo.rssMb, empty.rssMb);
    state.counters["width"] = demo.width;
    state.counters["height"] = demo.height;
    state.SetLabel(RenderSettingsOf(demo));
}
BENCHMARK(BM_DemoGameAgainstEmptyScene)
    ->ArgNames({"display", "quality"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// BM_DemoPassCost: the demo game's frame cost per render pass, at 1280x720
// on the Xvfb server, at the boot script's pick (quality 0) or at High
// (quality 1): a run with --pass-times over its last kPassFrames frames,
// the device waited for around every pass (which slows the frame, so the
// frame figures of BM_DemoGameAgainstEmptyScene are the run's own). Printed:
// a table of pass name, milliseconds a frame, runs a frame and share of the
// frame's execution, costliest first, the passes of the same name together.
// Counters: the execution's milliseconds a frame and the share of the
// costliest pass.
//
// Measured on Mesa's llvmpipe, 1280x720 on Xvfb, 4 cores by taskset, the
// machine shared by other builds (High: the engine's start level; pick: the
// boot script's for a low-end adapter, Mid with 320 lines, low shadows, no
// glow), milliseconds a frame (share):
//   pass                                        High          pick
//   Scene "Main_Opaque"                          72.8 (39.4%) 10.3 (35.5%)
//   FX_MSAASceneResolve_TAA_4x / _SceneResolve   20.8 (11.3%) 2.6 (8.8%)
//   Scene "GBuffer"                              11.8 (6.4%)  1.0 (3.3%)
//   FX_MSAAGBufferResolve_4x / FX_GBufferResolve  9.8 (5.3%)  0.4 (1.5%)
//   FX_Glow                                       7.3 (4.0%)  -
//   FX_MergeColorDepth                            6.4 (3.5%)  0.9 (3.0%)
//   FX_CompositeQuarter                           3.8 (2.1%)  0.7 (2.4%)
//   Filter Deferred Lighting                      4.5 (2.4%)  2.2 (7.4%)
//   Compute Deferred Lighting (Mid only)          -           2.8 (9.6%)
//   FX_Copy                                       3.3 (1.8%)  2.2 (7.6%)
//   FX_FinalResolve                               2.6 (1.4%)  2.0 (7.0%)
//   all passes                                  184.5         29.0
// Main_Opaque's cost at High is its texturing and lighting, not the
// samples (without MSAA it costs the same): the materials' anisotropic
// texture reads are roughly a quarter of it, the clustered lights with their
// atlas shadows most of the rest. Back to back with the shaders before the
// clustered lights looked up shadows only for the lights that reach a
// fragment (one gather and one exponential a light), and before the TAA
// resolve shared its neighbourhood within each 2 x 2 quad, the same
// machine measured Main_Opaque 164.3, the TAA resolve 47.9 and all passes
// 340.2.
// The High column is of a run just after one without the multisampled
// G-buffer resolve's search on device depths and with the glow, quarter
// composite and colour-depth merge reading their same-size inputs filtered;
// the machine's load differed between the two (all passes 255.4 then), so
// compare shares or the ratio to the untouched Main_Opaque (93.6 then):
// the G-buffer resolve 14.3 (5.6%), FX_Glow 12.0 (4.7%), FX_MergeColorDepth
// 9.1 (3.6%), FX_CompositeQuarter 7.2 (2.8%), the TAA resolve 28.9 (11.3%).
// The TAA resolve's cost at 4x is mostly its single-sample work: split into
// a box resolve of the samples and the single-sample resolve after it, the
// second pass alone measured 16.8 of 26.0.
// The pick's FX_Copy is the scaled copy to the window's size alone: the
// frame leaves out the resolved copy of the scene colour (the other FX_Copy)
// and its mip chain (six "Generate Mip" passes) while no loaded program reads
// the scene parameter that binds it, as none of the engine's does; and the
// colour-and-depth merge and the quarter composite read their full-size
// inputs texel for texel. Back to back before those changes the same
// machine measured all passes 36.3 (FX_Copy 3.5 for its two runs, the mip
// passes 2.1, FX_MergeColorDepth 1.4, FX_CompositeQuarter 1.1), and the
// pick's frame (BM_DemoGameAgainstEmptyScene/display:1/quality:0, taken in
// turn with the machine loaded by other builds) averaged 28.9, 30.6 and
// 31.4 ms before against 27.8, 30.7 and 29.5 after.
//
// Memory by owner (the capture's owner lines, MiB at the run's peak; same
// machine and display):
//   owner                          High     pick
//   Render Targets                  89.2     26.4
//   Shadow Atlas                   128.0     16.0
//   Textures                         1.7      1.7
//   Meshes                           2.4      0.9
//   Shaders and Uniforms             1.0      0.8
//   Particles, Indirect Lighting     0.0      0.0
//   Engine Heap                    338.2    338.0
//     Audio Pool (reserved)        250.0    250.0   (in use 0.8)
//     Thread Scratch                27.4     27.4
//     Lua Pool                      10.0     10.0
//     Async Heap                     8.0      8.0
//     Other                         42.8     42.6
//   peak resident                  536.9    266.8
// The engine heap is larger than the resident memory because of the audio
// middleware's pool: one fixed 250 MiB block (262,144,000 bytes, whose size
// less the reserve is the sample cache's memory budget and what the scripts
// read as the pool size), of which the layer touches only what it hands
// out, so its untouched pages are never resident. The shadow atlas is the
// environment lights' shadow cache: 32 pages at High of 1024 x 1024 32-bit
// texels (512 x 512 16-bit at the pick), the capacity the cache keeps its
// shadows in. The render targets are the frame's own at the back buffer size
// (High: the 4x MSAA scene and G-buffer, their resolves, TAA and glow).
// Thread scratch is 396 KiB for each job worker (60 on this machine: the
// scheduler takes its shape from the machine) and 4 MiB for the main thread.
constexpr int kPassFrames = 60;

void BM_DemoPassCost(benchmark::State& state) {
    testsupport::Xvfb server;
    std::string display;
    if (!StartDisplay(state, 1, &server, &display)) return;
    SetUserPreferences(QV_WINDOW_PREFS_720);
    RunOptions options;
    options.quality = QualityOf(state.range(0));
    options.passFrames = Quick() ? kQuickMeasured : kPassFrames;
    if (!Quick()) Run("demo_game.lua", display, options);  // not measured: the GL shader cache filled
    Figures f;
    for (auto _ : state)
        f = Run("demo_game.lua", display, options);
    SetUserPreferences(nullptr);
    if (!f.ok) {
        state.SkipWithError(f.why.c_str());
        return;
    }
    double executed = 0;
    int frames = 0;
    struct Row {
        double ms, runs, draws;
        std::string name;
    };
    std::vector<Row> rows;
    std::istringstream lines(f.stdoutText);
    for (std::string line; std::getline(lines, line);) {
        if (std::sscanf(line.c_str(), "capture: pass frames %d, executed %lf ms", &frames, &executed) == 2)
            continue;
        Row r{};
        int used = 0;
        if (std::sscanf(line.c_str(), "capture: pass %lf %lf %lf %n", &r.ms, &r.runs, &r.draws, &used) == 3 &&
            used > 0) {
            r.name = line.substr(size_t(used));
            rows.push_back(r);
        }
    }
    if (rows.empty() || executed <= 0) {
        state.SkipWithError("no pass figures in the run's output");
        return;
    }
    std::printf("\nBM_DemoPassCost/quality:%d, %s, %d frames: execution %.2f ms a frame\n", int(state.range(0)),
                RenderSettingsOf(f).c_str(), frames, executed);
    std::printf("%-48s %10s %8s %8s %7s\n", "pass", "ms", "runs", "draws", "share");
    for (const Row& r : rows)
        if (r.ms >= 0.05)
            std::printf("%-48s %10.2f %8.2f %8.1f %6.1f%%\n", r.name.c_str(), r.ms, r.runs, r.draws,
                        100 * r.ms / executed);
    // The engine's accounting at the run's end, then its memory by owner at
    // the end and at its peak over the run.
    std::istringstream memory(f.stdoutText);
    std::vector<std::string> owners;
    for (std::string line; std::getline(memory, line);) {
        if (line.rfind("capture: memory ", 0) == 0) std::printf("%s\n", line.c_str() + 9);
        double now = 0, peak = 0;
        int used = 0;
        if (std::sscanf(line.c_str(), "capture: owner %lf %lf %n", &now, &peak, &used) == 2 && used > 0) {
            char row[160];
            std::snprintf(row, sizeof row, "%-40s %10.2f %10.2f", line.c_str() + used, now, peak);
            owners.push_back(row);
        }
    }
    if (!owners.empty()) {
        std::printf("%-40s %10s %10s\n", "memory by owner (MiB)", "end", "peak");
        for (const std::string& row : owners)
            std::printf("%s\n", row.c_str());
    }
    std::printf("peak resident memory %.1f MiB\n", f.rssMb);
    state.counters["executed_ms"] = executed;
    state.counters["top_share"] = rows.front().ms / executed;
    state.SetLabel(rows.front().name);
}
BENCHMARK(BM_DemoPassCost)->ArgName("quality")->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_WindowedFrameAgainstOffscreen(benchmark::State& state) {
    testsupport::Xvfb server;
    const char* xvfb = testsupport::FindXvfb();
    std::string why;
    if (!xvfb || !server.Start(xvfb, &why, "1280x800x24")) {
        state.SkipWithError(xvfb ? why.c_str() : "no Xvfb installed");
        return;
    }
    const int pairs = Quick() ? 1 : 5;
    const auto windowedRun = [&] {
        SetUserPreferences(QV_WINDOW_PREFS);
        Figures f = Run("demo_game.lua", server.Display());
        SetUserPreferences(nullptr);
        return f;
    };
    // Not measured: the GL shader cache filled for both.
    if (!Quick()) {
        Run("demo_game.lua", "");
        windowedRun();
    }
    std::vector<double> windowedAvg, offscreenAvg, windowedP99, offscreenP99;
    Figures windowed;
    for (auto _ : state) {
        for (int pair = 0; pair < pairs; ++pair) {
            const Figures offscreen = Run("demo_game.lua", "");
            windowed = windowedRun();
            if (!offscreen.ok || !windowed.ok) {
                state.SkipWithError((windowed.ok ? offscreen.why : windowed.why).c_str());
                return;
            }
            if (windowed.width != offscreen.width || windowed.height != offscreen.height) {
                state.SkipWithError("the windowed and offscreen frames differ in size");
                return;
            }
            windowedAvg.push_back(windowed.average);
            offscreenAvg.push_back(offscreen.average);
            windowedP99.push_back(windowed.p99);
            offscreenP99.push_back(offscreen.p99);
        }
    }
    const auto median = [](std::vector<double> v) { return Percentile(std::move(v), 0.5); };
    PutPair(state, "windowed", "offscreen", "avg_ms", median(windowedAvg), median(offscreenAvg));
    PutPair(state, "windowed", "offscreen", "p99_ms", median(windowedP99), median(offscreenP99));
    state.counters["width"] = windowed.width;
    state.counters["height"] = windowed.height;
}
BENCHMARK(BM_WindowedFrameAgainstOffscreen)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace demo_bench
