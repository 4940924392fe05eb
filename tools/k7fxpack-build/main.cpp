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
    const toolusage::CommandLine line(argc, argv, "k7fxpack-build", kUsage, {{"--list", false}});
    if (line.Answer() >= 0) return line.Answer();
    const bool list = line.Has("--list");
    // The number of files depends on the mode: one package for --list, otherwise a manifest and an
    // output. Past this point Files()[0] exists in both modes, and Files()[1] is read only when
    // building.
    if (const int answer = list ? line.NeedFiles(1, "one package to list is needed")
                                : line.NeedFiles(2, "a manifest and an output file are needed");
        answer >= 0)
        return answer;
    const std::string first = line.Files()[0];
    InitializeEffectFeatures();
    // From here on failures set result instead of returning, so that every path reaches the
    // K7EffectCache::Destroy() call at the end.
    int result = 0;
    if (list) {
        std::vector<uint8_t> package;
        std::string listing, error;
        if (!toolfiles::ReadFile(first, &package)) {
            std::fprintf(stderr, "k7fxpack-build: cannot read \"%s\"\n", first.c_str());
            result = 1;
        } else if (!ListShaderPackage(package, &listing, &error)) {
            std::fprintf(stderr, "k7fxpack-build: %s: %s\n", first.c_str(), error.c_str());
            result = 1;
        } else {
            std::printf("%s: %s", first.c_str(), listing.c_str());
        }
    } else {
        std::vector<uint8_t> manifest, package;
        std::string error;
        // The GLSL files are looked up from the manifest's own folder, not from where the tool is
        // started: "fx/pack.json" gives "fx". A bare "pack.json" has an empty parent, which is
        // passed as ".".
        const std::string base = std::filesystem::path(first).parent_path().string();
        if (!toolfiles::ReadFile(first, &manifest)) {
            std::fprintf(stderr, "k7fxpack-build: cannot read \"%s\"\n", first.c_str());
            result = 1;
        } else if (!BuildShaderPackageFromJson(std::string(manifest.begin(), manifest.end()),
                                               base.empty() ? "." : base, &package, &error)) {
            std::fprintf(stderr, "k7fxpack-build: %s: %s\n", first.c_str(), error.c_str());
            result = 1;
        } else if (!toolfiles::ReplaceFile(line.Files()[1], package)) {
            std::fprintf(stderr, "k7fxpack-build: cannot write \"%s\"\n", line.Files()[1].c_str());
            result = 1;
        } else {
            std::printf("k7fxpack-build: wrote %s (%zu bytes)\n", line.Files()[1].c_str(), package.size());
        }
    }
    K7EffectCache::Destroy();
    return result;
}
