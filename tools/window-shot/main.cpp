// window-shot: writes what an X server shows of a top-level window, found by
// its title, as a PNG (the README's picture of the demo in its window).
// usage: window-shot [--title TITLE] OUT.png   (the display is $DISPLAY)
#include <cstdio>
#include <string>
#include <vector>

#include "common/toolusage.h"
#include "rendershotpng.h"
#include "x11window.h"

namespace {

constexpr char kUsage[] =
    "usage: window-shot [--title TITLE] OUT.png   (the window on $DISPLAY; default title "
    "\"Quorvane Games\")\n"
    "       window-shot --help\n";

}  // namespace

int main(int argc, char** argv) {
    const toolusage::CommandLine line(argc, argv, "window-shot", kUsage, {{"--title", true}});
    if (line.Answer() >= 0) return line.Answer();
    if (const int answer = line.NeedFiles(1, "one output file is needed"); answer >= 0) return answer;
    const std::string title = line.Has("--title") ? line.Value("--title") : "Quorvane Games";
    const std::string out = line.Files()[0];
    const x11window::Info window = x11window::Find(nullptr, title.c_str());
    if (!window.found || !window.viewable) {
        std::fprintf(stderr, "window-shot: no window titled \"%s\" is shown (DISPLAY)\n", title.c_str());
        return 1;
    }
    std::vector<uint32_t> pixels;
    int w = 0, h = 0;
    if (!x11window::Read(nullptr, window.id, &pixels, &w, &h)) {
        std::fprintf(stderr, "window-shot: the window's pixels cannot be read\n");
        return 1;
    }
    std::vector<uint8_t> rgba(pixels.size() * 4);
    for (size_t i = 0; i < pixels.size(); ++i) {
        rgba[4 * i] = uint8_t(pixels[i] >> 16);
        rgba[4 * i + 1] = uint8_t(pixels[i] >> 8);
        rgba[4 * i + 2] = uint8_t(pixels[i]);
        rgba[4 * i + 3] = 255;
    }
    if (!rendershot::WritePng(out, rgba, w, h)) {
        std::fprintf(stderr, "window-shot: cannot write %s\n", out.c_str());
        return 1;
    }
    std::printf("window-shot: wrote %s (%d x %d)\n", out.c_str(), w, h);
    return 0;
}
