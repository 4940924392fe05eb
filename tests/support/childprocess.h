// A program the test starts, its standard output and error read on threads
// of their own, with this process's environment changed as the test asks.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace testsupport {

struct Outcome {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// In the sanitized build a child that opens a GL device (the engine) runs
// without leak detection: its GL driver is unloaded before exit, and the
// blocks the driver's shader compiler keeps have no module left to name or
// suppress them by. The engine's own code is leak-checked in process by the
// suites; the child keeps every other check. Adds the change to `changes`.
inline void AddGLChildSanitizerOptions(std::vector<std::string>& changes) {
    if (const char* asan = getenv("ASAN_OPTIONS"))
        changes.push_back(std::string("ASAN_OPTIONS=") + asan + ":detect_leaks=0");
}

// The environment changes of a headless demo run whose user folders are
// `root`/data, config, cache and runtime: the demo's data folder `data`, its
// boot script `boot` (none: the game's own), no cipher, the offscreen window
// whatever the display, and the sanitizer options of a child that loads the
// GL driver.
inline std::vector<std::string> HeadlessDemoEnvironment(const std::string& root, const std::string& data,
                                                        const std::string& boot = std::string()) {
    std::vector<std::string> env = {"XDG_DATA_HOME=" + root + "/data",
                                    "XDG_CONFIG_HOME=" + root + "/config",
                                    "XDG_CACHE_HOME=" + root + "/cache",
                                    "XDG_RUNTIME_DIR=" + root + "/runtime",
                                    "QUORVANE_DEMO_DATA=" + data,
                                    boot.empty() ? std::string("QUORVANE_DEMO_BOOT") : "QUORVANE_DEMO_BOOT=" + boot,
                                    "QUORVANE_LEGACY_CIPHER",
                                    "DISPLAY",
                                    "WAYLAND_DISPLAY",
                                    "SDL_VIDEODRIVER",
                                    "QUORVANE_GL_LIBRARY"};
    AddGLChildSanitizerOptions(env);
    return env;
}

// A started program with its output read on threads; its environment is
// this process's with the changes given ("NAME=value", or "NAME" to drop).
class Child {
public:
    Child(const std::vector<std::string>& argv, const std::vector<std::string>& changes) {
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            const std::string name = entry.substr(0, entry.find('='));
            bool changed = false;
            for (const std::string& c : changes)
                changed |= c.substr(0, c.find('=')) == name;
            if (!changed) env.push_back(entry);
        }
        for (const std::string& c : changes)
            if (c.find('=') != std::string::npos) env.push_back(c);
        std::vector<char*> args, envp;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        for (const std::string& e : env)
            envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);

        int out[2], err[2];
        if (pipe(out) != 0 || pipe(err) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, err[1], 2);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        posix_spawn_file_actions_addclose(&actions, err[0]);
        if (posix_spawn(&mPid, args[0], &actions, nullptr, args.data(), envp.data()) != 0) mPid = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        close(err[1]);
        mOutReader = std::thread(&Child::Drain, out[0], &mOutcome.out);
        mErrReader = std::thread(&Child::Drain, err[0], &mOutcome.err);
    }
    ~Child() { Wait(std::chrono::seconds(1)); }

    bool Started() const { return mPid > 0; }
    void Signal(int signal) {
        if (mPid > 0) kill(mPid, signal);
    }
    // The outcome; a program still running after `limit` is killed (exit code -1),
    // and its threads' stacks, taken just before, end its error text: a hang
    // shows where it sat.
    const Outcome& Wait(std::chrono::seconds limit = std::chrono::seconds(600)) {
        std::string stacks;
        if (mPid > 0) {
            const auto deadline = std::chrono::steady_clock::now() + limit;
            int status = 0;
            pid_t done = 0;
            while ((done = waitpid(mPid, &status, WNOHANG)) == 0 &&
                   std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (done == 0) {
                stacks = StacksOf(mPid);
                kill(mPid, SIGKILL);
                waitpid(mPid, &status, 0);
                mOutcome.exitCode = -1;
            } else {
                mOutcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            mPid = -1;
        }
        if (mOutReader.joinable()) mOutReader.join();
        if (mErrReader.joinable()) mErrReader.join();
        if (!stacks.empty()) mOutcome.err += "\n---- killed at the time limit; its threads' stacks:\n" + stacks;
        return mOutcome;
    }

private:
    // Every thread's backtrace through gdb, when it is installed (empty when
    // it is not or cannot attach).
    static std::string StacksOf(pid_t pid) {
        const std::string command =
            "gdb -p " + std::to_string(pid) + " -batch -ex \"thread apply all bt\" 2>/dev/null </dev/null";
        FILE* pipe = popen(command.c_str(), "r");
        if (!pipe) return std::string();
        std::string text;
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
            text.append(buffer, n);
        pclose(pipe);
        // gdb announces each thread as it attaches ("[New LWP n]"), a line per
        // thread before the stacks that name them again: left out.
        std::string kept;
        for (size_t at = 0; at < text.size();) {
            size_t end = text.find('\n', at);
            end = end == std::string::npos ? text.size() : end + 1;
            if (text.compare(at, 9, "[New LWP ") != 0) kept.append(text, at, end - at);
            at = end;
        }
        return kept.find("Thread ") != std::string::npos ? kept : std::string();
    }

    static void Drain(int fd, std::string* into) {
        char buffer[4096];
        ssize_t n;
        while ((n = read(fd, buffer, sizeof buffer)) > 0)
            into->append(buffer, size_t(n));
        close(fd);
    }

    pid_t mPid = -1;
    Outcome mOutcome;
    std::thread mOutReader, mErrReader;
};

}  // namespace testsupport
