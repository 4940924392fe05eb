// k7fxpack-build: builds a shader package from a JSON manifest and the GLSL
// files it names, or lists a package.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "common/toolfiles.h"
#include "common/toolusage.h"
#include "gameengine/render/gfx/effects/k7effectcache.h"
#include "gameengine/render/gfx/effects/k7effectfeatures.h"
#include "gameengine/render/gfx/effects/k7shaderpackagebuilder.h"

namespace {

constexpr char kUsage[] =
    "usage: k7fxpack-build <manifest.json> <output.k7fxpack>\n"
    "       k7fxpack-build --list <package.k7fxpack>\n"
    "       k7fxpack-build --help\n";

}  // namespace

int main(int argc, char** argv) {
    if (toolusage::AsksForHelp(argc, argv)) return toolusage::Help(kUsage);
    if (argc != 3) return toolusage::Wrong("k7fxpack-build", kUsage, "two arguments are needed");
    const std::string first = argv[1];
    if (first != "--list" && toolusage::IsOption(argv[1]))
        return toolusage::Wrong("k7fxpack-build", kUsage, "unknown option \"%s\"", argv[1]);
    if (toolusage::IsOption(argv[2]))
        return toolusage::Wrong("k7fxpack-build", kUsage, "unknown option \"%s\"", argv[2]);
    InitializeEffectFeatures();
    int result = 0;
    if (first == "--list") {
        std::vector<uint8_t> package;
        std::string listing, error;
        if (!toolfiles::ReadFile(argv[2], &package)) {
            std::fprintf(stderr, "k7fxpack-build: cannot read \"%s\"\n", argv[2]);
            result = 1;
        } else if (!ListShaderPackage(package, &listing, &error)) {
            std::fprintf(stderr, "k7fxpack-build: %s: %s\n", argv[2], error.c_str());
            result = 1;
        } else {
            std::printf("%s: %s", argv[2], listing.c_str());
        }
    } else {
        std::vector<uint8_t> manifest, package;
        std::string error;
        const std::string base = std::filesystem::path(first).parent_path().string();
        if (!toolfiles::ReadFile(first, &manifest)) {
            std::fprintf(stderr, "k7fxpack-build: cannot read \"%s\"\n", first.c_str());
            result = 1;
        } else if (!BuildShaderPackageFromJson(std::string(manifest.begin(), manifest.end()),
                                               base.empty() ? "." : base, &package, &error)) {
            std::fprintf(stderr, "k7fxpack-build: %s: %s\n", first.c_str(), error.c_str());
            result = 1;
        } else if (!toolfiles::ReplaceFile(argv[2], package)) {
            std::fprintf(stderr, "k7fxpack-build: cannot write \"%s\"\n", argv[2]);
            result = 1;
        } else {
            std::printf("k7fxpack-build: wrote %s (%zu bytes)\n", argv[2], package.size());
        }
    }
    K7EffectCache::Destroy();
    return result;
}
