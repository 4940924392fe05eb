// Window layer: the test-only synthetic input file, replayed a frame at a
// time into SDL's event queue and the virtual pads.
#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/window/pads.h"
#include "platform/window/window.h"

namespace window {

namespace {

// Reads a script of input commands once, on the first step, and feeds them to the Post calls and
// the virtual pad calls as later steps come round. Replay keeps the lines, the place reached and
// the wait left between calls. StepSyntheticInput either counts a wait down or lets Run carry out
// lines until one sets a wait or none is left.
struct Replay {
    bool mbLoaded = false;
    std::vector<std::string> mLines;
    size_t mNext = 0;
    int32_t mWait = 0;
    int32_t mPad = -1;
};

Replay gReplay;

void Load() {
    // Set before anything can fail, so an unset variable or a file that does not open is tried
    // once and not at each step.
    gReplay.mbLoaded = true;
    const char* path = std::getenv("QUORVANE_SYNTHETIC_INPUT");
    if (!path || !*path) return;
    std::ifstream in(path);
    if (!in) {
        std::fprintf(stderr, "window: the synthetic input file %s does not open\n", path);
        return;
    }
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line[0] != '#') gReplay.mLines.push_back(line);
}

bool Down(const std::string& word) { return word == "down"; }

void Run(Window* window, const std::string& line) {
    std::istringstream words(line);
    std::string verb, a, b, c;
    // A missing word stays empty and atoi reads it as 0, so "wheel" alone turns no steps.
    words >> verb >> a >> b >> c;
    bool ok = true;
    if (verb == "wait") {
        gReplay.mWait = std::atoi(a.c_str());
    } else if (verb == "key") {
        const SDL_Scancode sc = SDL_GetScancodeFromName(a.c_str());
        ok = sc != SDL_SCANCODE_UNKNOWN && (b == "down" || b == "up");
        if (ok) PostScanKey(window, sc, Down(b), false, false);
    } else if (verb == "button") {
        ok = b == "down" || b == "up";
        if (ok) PostButton(window, std::atoi(a.c_str()), Down(b), c.empty() ? 1 : std::atoi(c.c_str()));
    } else if (verb == "move") {
        PostMouseMotion(window, std::atoi(a.c_str()), std::atoi(b.c_str()));
    } else if (verb == "wheel") {
        PostWheel(window, std::atoi(a.c_str()));
    } else if (verb == "pad" && a == "attach") {
        gReplay.mPad = AttachVirtualPad();
        ok = gReplay.mPad >= 0;
    } else if (verb == "pad" && a == "button") {
        ok = SetVirtualButton(gReplay.mPad, std::atoi(b.c_str()), Down(c));
    } else if (verb == "pad" && a == "axis") {
        ok = SetVirtualAxis(gReplay.mPad, std::atoi(b.c_str()), int16_t(std::atoi(c.c_str())));
    } else {
        ok = false;
    }
    if (!ok) std::fprintf(stderr, "window: synthetic input line not run: %s\n", line.c_str());
}

}  // namespace

void StepSyntheticInput(Window* window) {
    if (!gReplay.mbLoaded) Load();
    // After "wait 2" the next two calls only count 2 down to 1 and to 0; the line after it runs on
    // the third.
    if (gReplay.mWait > 0) {
        --gReplay.mWait;
        return;
    }
    while (gReplay.mNext < gReplay.mLines.size() && gReplay.mWait == 0)
        Run(window, gReplay.mLines[gReplay.mNext++]);
}

}  // namespace window
