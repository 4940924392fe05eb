// Xvfb: starting and stopping the virtual X server.
#include "support/xvfb.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

const char* FindXvfb() {
    static const char* const kPaths[] = {"/usr/bin/Xvfb", "/usr/local/bin/Xvfb", "/bin/Xvfb"};
    for (const char* p : kPaths)
        if (access(p, X_OK) == 0) return p;
    return nullptr;
}

bool Xvfb::Start(const char* path, std::string* why, const char* screen) {
    int fds[2];
    if (pipe(fds) != 0) return *why = "no pipe", false;
    const pid_t parent = getpid();
    mPid = fork();
    if (mPid < 0) return *why = "no fork", false;
    if (mPid == 0) {
        // The server goes with the test process however it ends, and holds
        // none of its output: a test that dies leaves no server keeping
        // CTest's pipe open (CTest waits for it to close).
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent) _exit(127);
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) {
            dup2(null, STDOUT_FILENO);
            close(null);
        }
        close(fds[0]);
        const std::string fd = std::to_string(fds[1]);
        execl(path, path, "-displayfd", fd.c_str(), "-screen", "0", screen, "-nolisten", "tcp", "-noreset",
              static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    // The server writes its display number once it listens; a loaded machine
    // can take many seconds to start it. The pipe closes if it exits first;
    // two minutes only guard against a server that neither listens nor exits.
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    while (number.find('\n') == std::string::npos && poll(&p, 1, 120000) > 0) {
        char buf[16];
        const ssize_t n = read(fds[0], buf, sizeof buf);
        if (n <= 0) break;
        number.append(buf, size_t(n));
    }
    close(fds[0]);
    if (number.empty() || number.find('\n') == std::string::npos)
        return *why = "Xvfb did not report a display", false;
    mDisplay = ":" + number.substr(0, number.find('\n'));
    return true;
}

Xvfb::~Xvfb() {
    if (mPid > 0) {
        kill(mPid, SIGTERM);
        waitpid(mPid, nullptr, 0);
    }
}

}  // namespace testsupport
