// Test support for programs that open GL devices: keeping the driver's
// modules mapped for leak reports, and an Xvfb display for window tests.
// Header-only, so that any test program can use it without more objects.
#pragma once

#include <dlfcn.h>
#include <link.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace glsession {

// Keeps every shared library loaded so far mapped until the process ends. Mesa unloads
// its driver when the last display goes; pinned, the driver's own allocations that
// live for the process stay attributable to it in leak reports.
inline void PinLoadedModules() {
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void*) {
            if (info->dlpi_name && info->dlpi_name[0]) {
                if (void* h = dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE)) dlclose(h);
            }
            return 0;
        },
        nullptr);
}

// The Xvfb binary, or null when the package is not installed.
inline const char* FindXvfb() {
    static const char* const kPaths[] = {"/usr/bin/Xvfb", "/usr/local/bin/Xvfb", "/bin/Xvfb"};
    for (const char* p : kPaths)
        if (access(p, X_OK) == 0) return p;
    return nullptr;
}

// An Xvfb server on a free display, which it reports through -displayfd.
class Xvfb {
public:
    bool Start(const char* path, std::string* why, const char* screen = "320x240x24") {
        int fds[2];
        if (pipe(fds) != 0) return *why = "no pipe", false;
        pid_ = fork();
        if (pid_ < 0) return *why = "no fork", false;
        if (pid_ == 0) {
            close(fds[0]);
            std::string fd = std::to_string(fds[1]);
            execl(path, path, "-displayfd", fd.c_str(), "-screen", "0", screen, "-nolisten", "tcp",
                  "-noreset", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        while (number.find('\n') == std::string::npos && poll(&p, 1, 10000) > 0) {
            char buf[16];
            ssize_t n = read(fds[0], buf, sizeof buf);
            if (n <= 0) break;
            number.append(buf, size_t(n));
        }
        close(fds[0]);
        if (number.empty() || number.find('\n') == std::string::npos)
            return *why = "Xvfb did not report a display", false;
        display_ = ":" + number.substr(0, number.find('\n'));
        return true;
    }
    ~Xvfb() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    const std::string& Display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

}  // namespace glsession
