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
    std::string title = "Quorvane Games", out;
    if (toolusage::AsksForHelp(argc, argv)) return toolusage::Help(kUsage);
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--title" && i + 1 < argc) {
            title = argv[++i];
        } else if (toolusage::IsOption(arg.c_str())) {
            return toolusage::Wrong("window-shot", kUsage, "unknown option \"%s\" (or its value missing)",
                                    arg.c_str());
        } else if (out.empty()) {
            out = arg;
        } else {
            return toolusage::Wrong("window-shot", kUsage, "one output file is needed");
        }
    }
    if (out.empty()) return toolusage::Wrong("window-shot", kUsage, "one output file is needed");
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
