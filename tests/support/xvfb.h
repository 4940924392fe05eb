// Xvfb: a virtual X server on a free display for tests that need a real
// window system (it reports its display through -displayfd).
#pragma once

#include <sys/types.h>

#include <string>

namespace testsupport {

// The Xvfb program, or null when the xvfb package is not installed.
const char* FindXvfb();

class Xvfb {
public:
    Xvfb() = default;
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;
    // Stops the server.
    ~Xvfb();

    // Starts `path` with one screen of `screen` ("WIDTHxHEIGHTxDEPTH"); false,
    // with the reason, when it does not report a display within 10 seconds.
    bool Start(const char* path, std::string* why, const char* screen = "320x240x24");
    // ":<number>", once started.
    const std::string& Display() const { return mDisplay; }

private:
    pid_t mPid = -1;
    std::string mDisplay;
};

}  // namespace testsupport
