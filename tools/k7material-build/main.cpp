// k7material-build: writes the material property sets a JSON description
// names into a folder, or lists stored sets.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "common/toolfiles.h"
#include "common/toolusage.h"
#include "gameengine/core/handles/handleobjectinfo.h"
#include "gameengine/core/handles/handleobjecttable.h"
#include "gameengine/core/base/memory.h"
#include "gameengine/core/base/thread.h"
#include "gameengine/meta/system/registration/metacatalogue.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/render/materials/k7materialbuilder.h"
#include "gameengine/render/materials/k7materialtables.h"

namespace {

constexpr char kUsage[] =
    "usage: k7material-build <materials.json> <output folder>\n"
    "       k7material-build --list <set.prop>...\n"
    "       k7material-build --help\n";

// Brings up just the parts of the engine that property sets need, without a render device. Keep
// the order: allocators and main thread first, then the type catalogues and the registration, then
// the handle table and its empty info, and the material tables last.
void StartEngine() {
    Memory::InitializeAllocators();
    Thread::InitMainThread();
    Meta::InstallAreaCatalogues();
    Meta::RegisterEngineTypes();
    HandleObjectTable::Initialize();
    HandleObjectInfo::CreateEmptyInfo();
    InitializeMaterialTables();
}

int PrintContents(const std::vector<std::string>& paths) {
    int result = 0;
    for (const std::string& path : paths) {
        std::vector<uint8_t> bytes;
        std::string listing, error;
        if (!toolfiles::ReadFile(path, &bytes)) {
            std::fprintf(stderr, "k7material-build: cannot read \"%s\"\n", path.c_str());
            // The stem is declared inside the condition so that the listing call can use it. For
            // "sets/rock.prop" the two names passed along are "rock" and "rock_runtime.prop".
            result = 1;
        } else if (const std::string stem = std::filesystem::path(path).stem().string();
                   !ListMaterialSet(bytes, &listing, &error, {stem, stem + "_runtime.prop"})) {
            std::fprintf(stderr, "k7material-build: %s: %s\n", path.c_str(), error.c_str());
            result = 1;
        } else {
            std::printf("%s:\n%s", path.c_str(), listing.c_str());
        }
    }
    return result;
}

// All sets are built in memory before the folder is made, so an error in the description writes
// nothing. A failed write, however, stops the loop and leaves the sets written before it in place.
int Build(const std::string& description, const std::string& folder) {
    std::vector<uint8_t> text;
    if (!toolfiles::ReadFile(description, &text)) {
        std::fprintf(stderr, "k7material-build: cannot read \"%s\"\n", description.c_str());
        return 1;
    }
    std::vector<MaterialSetFile> files;
    std::string error;
    if (!BuildMaterialSetsFromJson(std::string(text.begin(), text.end()), &files, &error)) {
        std::fprintf(stderr, "k7material-build: %s: %s\n", description.c_str(), error.c_str());
        return 1;
    }
    std::error_code ec;
    // A folder that already exists is no error here; ec is set only when a part of the path cannot
    // be made.
    std::filesystem::create_directories(folder, ec);
    if (ec) {
        std::fprintf(stderr, "k7material-build: cannot make the folder \"%s\"\n", folder.c_str());
        return 1;
    }
    for (const MaterialSetFile& file : files) {
        const std::string path = (std::filesystem::path(folder) / file.mName).string();
        if (!toolfiles::ReplaceFile(path, file.mBytes)) {
            std::fprintf(stderr, "k7material-build: cannot write \"%s\"\n", path.c_str());
            return 1;
        }
        std::printf("k7material-build: wrote %s (%zu bytes)\n", path.c_str(), file.mBytes.size());
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const toolusage::CommandLine line(argc, argv, "k7material-build", kUsage, {{"--list", false}});
    if (line.Answer() >= 0) return line.Answer();
    const bool list = line.Has("--list");
    // Listing accepts one or more sets and so has its own check; without it an empty list would
    // print nothing and count as success.
    if (list && line.Files().empty()) return line.Wrong("a material set to list is needed");
    if (const int answer = list ? -1 : line.NeedFiles(2, "a description and an output folder are needed");
        answer >= 0)
        return answer;
    StartEngine();
    const int result = list ? PrintContents(line.Files()) : Build(line.Files()[0], line.Files()[1]);
    // Runs after the listing or the build and before main returns, on success and on failure
    // alike, so that callbacks the property sets have queued are not left pending at exit.
    PropertySet::FlushPendingCallbacks();
    return result;
}
