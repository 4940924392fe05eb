// The engine's own cost above the GPU-layer calls its frame must make: the
// CPU time of one drawn demo frame through the engine on the headless GL
// device against a replay of one such frame's calls on the headless GL
// device, in one run.
//
// Each pair of runs forks twice; each child runs the engine as the
// executable does (GameEngine::ProcessEntry, `--frames kFrames --fixed-step
// kFixedStep`, the demo's data and user folders of the benchmark's own,
// headless):
//   engine  on the GL device. A periodic object of the child's own notes, at
//           the start and at the end of the last kMeasured frames, the
//           wall clock, the frames presented so far (a drawn frame ends in
//           its present; the render thread may lag the frame steps) and the
//           CPU time of every thread of the process (its scheduler
//           statistics). The engine's frame cost is the CPU time of the
//           engine's own threads over that span (the main thread's frame
//           steps, the render thread's submission on the device and any
//           other engine thread but the audio mixer's) over the frames
//           presented in it; the GL driver's own rasterizer threads are not
//           the engine's and are left out on both sides;
//   replay  on the null device, recording every call (the null device's
//           call recording, marked at each present). After the run ends,
//           the calls before the last recorded frame are replayed on a fresh
//           GL device (the scene's resources, each made again under its
//           recorded id), then that frame's calls in runs of kRun frames
//           back to back, each run ended by an event query waited on (the
//           thread sleeping between polls). The replay's cost is the CPU
//           time of the process's threads, the driver's rasterizer threads
//           left out, per replayed frame: the replaying thread's calls and
//           what the driver does on it.
// Counters (each the median of kPairs pairs taken in turn): engine_cpu_ms
// (of it engine_main_ms and engine_render_ms), replay_cpu_ms, ratio (engine
// over replay; the goal is at most 1.5), the wall clock per drawn frame of
// each (engine_wall_ms, replay_wall_ms), frame_calls (the replayed frame's
// calls), frame_upload_kb (the bytes those calls hand the device) and
// presents (the frames the recorded run presented of its kFrames).
#include <benchmark/benchmark.h>

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "benchclock.h"
#include "gameengine/app/shell/gameengine.h"
#include "gameengine/core/shared/periodic.h"
#include "gameengine/engineareas.h"
#include "gameengine/framecapture.h"
#include "gameengine/render/engine/renderengine.h"
#include "gameengine/render/gfx/renderthread.h"
#include "platform/gpu/callrecording.h"
#include "platform/gpu/nulldevice.h"

namespace demoreplay_bench {
namespace {

// Each run advances the game's clock by a fixed step a frame, so that its
// frame N is at the same point of the story in every run: the measured
// frames and the replayed one come after the story's end (about frame 300),
// where every frame draws the same scene.
constexpr const char* kFixedStep = "0.0333333";
constexpr int kFrames = 420;
constexpr int kMeasured = 100;
constexpr int kReplays = 7;
constexpr int kRun = 10;
constexpr int kPairs = 3;

// A quick run (QV_BENCH_ONCE set, as `make bench-once` does) takes one pair:
// it shows that both sides still run and give their figures.
int PairsOfRun() { return benchclock::QuickRun() ? 1 : kPairs; }

double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The CPU time of the process's threads so far, in seconds, by kind: the
// main thread, the render thread, the GL driver's own threads (Mesa's
// rasterizer and queue threads), the audio threads and the rest. Read from
// each thread's scheduler statistics (nanoseconds on the CPU).
struct ThreadTimes {
    double main = 0, render = 0, driver = 0, audio = 0, other = 0;
    double Engine() const { return main + render + other; }
    double All() const { return main + render + driver + audio + other; }
    ThreadTimes operator-(const ThreadTimes& o) const {
        return {main - o.main, render - o.render, driver - o.driver, audio - o.audio, other - o.other};
    }
};

std::string ReadLine(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

ThreadTimes ReadThreadTimes(bool print = false) {
    ThreadTimes t;
    const std::string self = std::to_string(getpid());
    DIR* dir = opendir("/proc/self/task");
    if (!dir) return t;
    while (dirent* e = readdir(dir)) {
        if (e->d_name[0] == '.') continue;
        const std::string task = std::string("/proc/self/task/") + e->d_name;
        const double seconds = std::strtod(ReadLine(task + "/schedstat").c_str(), nullptr) * 1e-9;
        const std::string name = ReadLine(task + "/comm");
        if (print) std::fprintf(stderr, "thread %s \"%s\": %.3f s\n", e->d_name, name.c_str(), seconds);
        if (self == e->d_name)
            t.main += seconds;
        else if (name == "RenderThread")
            t.render += seconds;
        else if (name.rfind("llvmpipe", 0) == 0 || name.rfind("gallium", 0) == 0 || name.rfind("disk$", 0) == 0 ||
                 name.rfind("glcpp", 0) == 0)
            t.driver += seconds;
        else if (name.rfind("Audio", 0) == 0 || name.rfind("SDLAudio", 0) == 0)
            t.audio += seconds;
        else
            t.other += seconds;
    }
    closedir(dir);
    return t;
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

// In the engine child: the span of the last kMeasured frames, noted at its
// frame steps (the periodic objects' step) and printed when it ends.
class SpanProbe : public Periodic {
public:
    void Update() override {
        ++mFrames;
        if (mFrames != kFrames - kMeasured && mFrames != kFrames) return;
        const double wall = benchclock::WallSeconds();
        const uint32_t presents = RenderThread::GetPresentCount();
        const ThreadTimes times = ReadThreadTimes(mFrames == kFrames && getenv("QV_BENCH_VERBOSE"));
        if (mFrames != kFrames) {
            mWall = wall;
            mPresents = presents;
            mTimes = times;
            return;
        }
        const ThreadTimes d = times - mTimes;
        std::printf("span %u %.6f %.6f %.6f %.6f %.6f %.6f\n", presents - mPresents, wall - mWall, d.Engine(),
                    d.main, d.render, d.driver, d.audio);
        std::fflush(stdout);
    }

private:
    int mFrames = 0;
    double mWall = 0;
    uint32_t mPresents = 0;
    ThreadTimes mTimes;
};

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
    std::vector<std::string> arguments = {"--frames", std::to_string(kFrames), "--fixed-step", kFixedStep};
    std::string error;
    if (!FrameCapture::TakeArguments(arguments, &error)) return 2;
    InstallEngineAreas();
    FrameCapture::Install();
    if (record)
        RenderEngine::SetHeadlessDeviceCreator(&RecordingDevice);
    else
        new SpanProbe();  // for the life of the child
    return GameEngine::ProcessEntry("");
}

// In the replay child, after the engine's run: the last recorded frame replayed.
// Writes "replay <calls> <bytes> <presents> <cpu ms> <wall ms>..." or "fail <why>" to `out`.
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
    std::vector<double> walls, cpus;
    {
        gpu::CallReplayer replayer(device, context);
        replayer.Run(rec, 0, begin);
        // Once untimed: the driver compiles its shader variants on first use.
        replayer.Run(rec, begin, end);
        for (int i = 0; i < kReplays; ++i) {
            const double t0 = benchclock::WallSeconds();
            const ThreadTimes c0 = ReadThreadTimes();
            for (int f = 0; f < kRun; ++f)
                replayer.Run(rec, begin, end);
            context->End(done);
            uint32_t ready = 0;
            while (context->GetData(done, &ready, sizeof ready, 0) == gpu::Result::NotReady)
                usleep(50);
            const ThreadTimes c = ReadThreadTimes() - c0;
            walls.push_back((benchclock::WallSeconds() - t0) * 1000 / kRun);
            cpus.push_back(c.Engine() * 1000 / kRun);
        }
        if (getenv("QV_BENCH_VERBOSE")) ReadThreadTimes(true);
        if (replayer.GetFailureCount())
            std::fprintf(stderr, "replay: %u calls failed, the first %s\n", replayer.GetFailureCount(),
                         replayer.GetFirstFailure().c_str());
    }
    done->Release();
    context->Release();
    device->Release();
    const size_t bytes = rec.markBytes.back() - rec.markBytes[rec.markBytes.size() - 2];
    std::fprintf(out, "replay %zu %zu %zu %.4f %.4f\n", end - begin, bytes, rec.marks.size(), Median(cpus),
                 Median(walls));
}

struct Side {
    bool ok = false;
    double cpu = 0, wall = 0, main = 0, render = 0;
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
    const size_t line = text.find("span ");
    if (!exited || line == std::string::npos) {
        s.why = "the engine's run failed: " + text.substr(text.size() > 600 ? text.size() - 600 : 0);
        return s;
    }
    std::istringstream in(text.substr(line + 5, text.find('\n', line) - line - 5));
    double wall = 0, cpu = 0, main = 0, render = 0;
    in >> s.presents >> wall >> cpu >> main >> render;
    if (!in || s.presents < size_t(kMeasured / 2)) {
        s.why = "too few frames drawn in the measured span: " + std::to_string(s.presents) + " of " +
                std::to_string(kMeasured);
        return s;
    }
    const double frames = double(s.presents);
    s.wall = wall * 1000 / frames;
    s.cpu = cpu * 1000 / frames;
    s.main = main * 1000 / frames;
    s.render = render * 1000 / frames;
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
    in >> s.calls >> s.bytes >> s.presents >> s.cpu >> s.wall;
    if (!in || s.cpu <= 0) {
        s.why = "no replay times";
        return s;
    }
    s.ok = true;
    return s;
}

void BM_DemoFrameAgainstReplay(benchmark::State& state) {
    for (auto _ : state) {
        std::vector<double> engine, engineMain, engineRender, engineWall, replay, replayWall;
        Side last;
        for (int i = 0, pairs = PairsOfRun(); i < pairs; ++i) {
            const Side e = EngineSide();
            const Side r = ReplaySide();
            if (!e.ok || !r.ok) {
                state.SkipWithError((e.ok ? r.why : e.why).c_str());
                return;
            }
            engine.push_back(e.cpu);
            engineMain.push_back(e.main);
            engineRender.push_back(e.render);
            engineWall.push_back(e.wall);
            replay.push_back(r.cpu);
            replayWall.push_back(r.wall);
            last = r;
        }
        const double e = Median(engine), r = Median(replay);
        state.counters["engine_cpu_ms"] = e;
        state.counters["engine_main_ms"] = Median(engineMain);
        state.counters["engine_render_ms"] = Median(engineRender);
        state.counters["engine_wall_ms"] = Median(engineWall);
        state.counters["replay_cpu_ms"] = r;
        state.counters["replay_wall_ms"] = Median(replayWall);
        state.counters["ratio"] = r > 0 ? e / r : 0;
        state.counters["frame_calls"] = double(last.calls);
        state.counters["frame_upload_kb"] = double(last.bytes) / 1024.0;
        state.counters["presents"] = double(last.presents);
    }
}
BENCHMARK(BM_DemoFrameAgainstReplay)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
}  // namespace demoreplay_bench
