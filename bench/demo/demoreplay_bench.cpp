// The engine's own cost above the GPU-layer calls its frame must make: the
// demo game's frame through the engine on the headless GL device against a
// replay of one such frame's calls on the headless GL device, in one run.
//
// Each pair of runs forks twice; each child runs the engine as the
// executable does (GameEngine::ProcessEntry, `--frames kFrames`, the demo's
// data and user folders of the benchmark's own, headless):
//   engine  on the GL device; `--frame-times` gives the monotonic clock at
//           each frame's capture step, and the median of the last kMeasured
//           frame intervals is its frame time;
//   replay  on the null device, recording every call (the null device's
//           call recording, marked at each present); after the run ends, the
//           calls before the last recorded frame are replayed on a fresh GL
//           device (the scene's resources, each made again under its
//           recorded id), then that frame's calls are replayed in runs of
//           kRun frames back to back, each run ended by an event query
//           waited on, so that the GL driver's work is inside the time as it
//           is inside the engine's frames (which overlap the driver's work
//           of the frame before, as the replayed frames of a run do). The
//           median over kReplays runs of a run's time per frame is its
//           frame time.
// Counters (each the median of kPairs pairs taken in turn): engine_ms,
// replay_ms, ratio (engine over replay; the goal is at most 1.5),
// replay_issue_ms (of replay_ms, the time to issue the calls, before the
// wait for the driver), frame_calls (the replayed frame's calls), frame_upload_kb (the bytes
// those calls hand the device) and presents (the frames the recorded run
// presented of its kFrames).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "benchclock.h"
#include "gameengine/app/gameengine.h"
#include "gameengine/engineareas.h"
#include "gameengine/framecapture.h"
#include "gameengine/render/renderengine.h"
#include "platform/gpu/callrecording.h"
#include "platform/gpu/nulldevice.h"

namespace demoreplay_bench {
namespace {

constexpr int kFrames = 90;
constexpr int kMeasured = 40;
constexpr int kReplays = 7;
constexpr int kRun = 10;
constexpr int kPairs = 3;

double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// User folders of the benchmark's own, for every run of the process.
struct UserFolders {
    UserFolders() {
        char pattern[] = "/tmp/qvreplaybench-XXXXXX";
        root = mkdtemp(pattern);
        for (const char* name : {"data", "config", "cache", "runtime"})
            std::filesystem::create_directories(root + "/" + name);
        std::filesystem::permissions(root + "/runtime", std::filesystem::perms::owner_all);
    }
    ~UserFolders() {
        if (getpid() != owner) return;  // a child's exit leaves them to the benchmark
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
    std::string root;
    pid_t owner = getpid();
};

UserFolders& Folders() {
    static UserFolders folders;
    return folders;
}

// The recording the null device makes in the replay child.
std::shared_ptr<gpu::CallRecording> gRecording;

gpu::Result RecordingDevice(const gpu::DeviceParams& params, gpu::Device** device, gpu::FeatureLevel* level,
                            gpu::Context** context) {
    const gpu::Result r = gpu::CreateNullDevice(params, device, level, context);
    if (gpu::Succeeded(r)) gRecording = gpu::NullDevice::From(*device)->StartRecording();
    return r;
}

// In the child: the engine as the executable starts it, headless, on the demo's data.
int RunEngine(bool record) {
    const std::string& root = Folders().root;
    setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
    setenv("XDG_CACHE_HOME", (root + "/cache").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (root + "/runtime").c_str(), 1);
    setenv("QUORVANE_DEMO_DATA", QV_DEMO_DATA, 1);
    setenv("QUORVANE_DEMO_BOOT", "demo_game.lua", 1);
    setenv("QUORVANE_DEMO_STAY", "1", 1);
    setenv("QUORVANE_LEGACY_CIPHER", QV_DEMO_CIPHER, 0);
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    if (chdir(QV_DEMO_DATA) != 0) return 3;
    std::vector<std::string> arguments = {"--frames", std::to_string(kFrames), "--frame-times"};
    std::string error;
    if (!FrameCapture::TakeArguments(arguments, &error)) return 2;
    InstallEngineAreas();
    FrameCapture::Install();
    if (record) RenderEngine::SetHeadlessDeviceCreator(&RecordingDevice);
    return GameEngine::ProcessEntry("");
}

// In the replay child, after the engine's run: the last recorded frame replayed.
// Writes "replay <calls> <bytes> <ms>..." or "fail <why>" to `out`.
void Replay(FILE* out) {
    static bool replayed = false;
    if (replayed) return;
    replayed = true;
    if (!gRecording || gRecording->marks.size() < 2) {
        std::fprintf(out, "fail no frames recorded\n");
        return;
    }
    const gpu::CallRecording& rec = *gRecording;
    const size_t begin = rec.marks[rec.marks.size() - 2], end = rec.marks.back();
    gpu::Device* device = nullptr;
    gpu::Context* context = nullptr;
    gpu::FeatureLevel level;
    if (gpu::Failed(gpu::CreateDevice(gpu::DeviceParams{}, &device, &level, &context))) {
        std::fprintf(out, "fail no headless GL device\n");
        return;
    }
    gpu::Query* done = nullptr;
    device->CreateQuery(gpu::QueryDesc{}, &done);
    std::vector<double> times, issues;
    {
        gpu::CallReplayer replayer(device, context);
        replayer.Run(rec, 0, begin);
        // Once untimed: the driver compiles its shader variants on first use.
        replayer.Run(rec, begin, end);
        for (int i = 0; i < kReplays; ++i) {
            const double t0 = benchclock::WallSeconds();
            for (int f = 0; f < kRun; ++f)
                replayer.Run(rec, begin, end);
            issues.push_back((benchclock::WallSeconds() - t0) * 1000 / kRun);
            context->End(done);
            uint32_t ready = 0;
            while (context->GetData(done, &ready, sizeof ready, 0) == gpu::Result::NotReady) {
            }
            times.push_back((benchclock::WallSeconds() - t0) * 1000 / kRun);
        }
        if (replayer.GetFailureCount())
            std::fprintf(stderr, "replay: %u calls failed, the first %s\n", replayer.GetFailureCount(),
                         replayer.GetFirstFailure().c_str());
    }
    done->Release();
    context->Release();
    device->Release();
    const size_t bytes = rec.markBytes.back() - rec.markBytes[rec.markBytes.size() - 2];
    std::fprintf(out, "replay %zu %zu %zu %.4f", end - begin, bytes, rec.marks.size(), Median(issues));
    for (double t : times)
        std::fprintf(out, " %.4f", t);
    std::fprintf(out, "\n");
}

struct Side {
    bool ok = false;
    double ms = 0, issue = 0;
    size_t calls = 0, bytes = 0, presents = 0;
    std::string why;
};

// Forks a child running `body` with its stdout into a pipe; answers what it printed.
template <class Body>
bool Child(Body body, std::string* text) {
    int fds[2];
    if (pipe(fds) != 0) return false;
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        close(fds[0]);
        dup2(fds[1], 1);
        if (!getenv("QV_BENCH_VERBOSE")) {
            const int quiet = open("/dev/null", O_WRONLY);
            if (quiet >= 0) dup2(quiet, 2);
        }
        body();
        std::fflush(stdout);
        _exit(0);
    }
    close(fds[1]);
    char buffer[65536];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;)
        text->append(buffer, size_t(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

Side EngineSide() {
    Side s;
    std::string text;
    const bool exited = Child([] { RunEngine(false); }, &text);
    const size_t line = text.find("capture: frame marks");
    if (!exited || line == std::string::npos) {
        s.why = "the engine's run failed: " + text.substr(text.size() > 600 ? text.size() - 600 : 0);
        return s;
    }
    std::istringstream in(text.substr(line + 20, text.find('\n', line) - line - 20));
    std::vector<double> marks;
    for (double t; in >> t;)
        marks.push_back(t);
    if (marks.size() < size_t(kMeasured + 1)) {
        s.why = "too few frame marks";
        return s;
    }
    std::vector<double> times;
    for (size_t i = marks.size() - kMeasured; i < marks.size(); ++i)
        times.push_back((marks[i] - marks[i - 1]) * 1000);
    s.ms = Median(times);
    s.ok = true;
    return s;
}

Side ReplaySide() {
    Side s;
    std::string text;
    const bool exited = Child(
        [&] {
            // The engine's entry ends the process when the run ends: the replay runs at its exit.
            std::atexit([] { Replay(stdout); });
            if (RunEngine(true) != 0) std::printf("fail the engine's run failed\n");
            Replay(stdout);
        },
        &text);
    const size_t line = text.find("replay ");
    if (!exited || line == std::string::npos) {
        const size_t fail = text.find("fail ");
        s.why = fail == std::string::npos ? "the recording run failed"
                                          : text.substr(fail, text.find('\n', fail) - fail);
        return s;
    }
    std::istringstream in(text.substr(line + 7, text.find('\n', line) - line - 7));
    in >> s.calls >> s.bytes >> s.presents >> s.issue;
    std::vector<double> times;
    for (double t; in >> t;)
        times.push_back(t);
    if (times.empty()) {
        s.why = "no replay times";
        return s;
    }
    s.ms = Median(times);
    s.ok = true;
    return s;
}

void BM_DemoFrameAgainstReplay(benchmark::State& state) {
    for (auto _ : state) {
        std::vector<double> engine, replay, issue;
        Side last;
        for (int i = 0; i < kPairs; ++i) {
            const Side e = EngineSide();
            const Side r = ReplaySide();
            if (!e.ok || !r.ok) {
                state.SkipWithError((e.ok ? r.why : e.why).c_str());
                return;
            }
            engine.push_back(e.ms);
            replay.push_back(r.ms);
            issue.push_back(r.issue);
            last = r;
        }
        const double e = Median(engine), r = Median(replay);
        state.counters["engine_ms"] = e;
        state.counters["replay_ms"] = r;
        state.counters["ratio"] = r > 0 ? e / r : 0;
        state.counters["frame_calls"] = double(last.calls);
        state.counters["frame_upload_kb"] = double(last.bytes) / 1024.0;
        state.counters["presents"] = double(last.presents);
        state.counters["replay_issue_ms"] = Median(issue);
    }
}
BENCHMARK(BM_DemoFrameAgainstReplay)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
}  // namespace demoreplay_bench
