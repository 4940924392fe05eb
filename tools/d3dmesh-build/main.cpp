// d3dmesh-build: turns an OBJ mesh into a d3dmesh of one level, its effect
// preloads taken from the material sets of a folder, or lists stored meshes.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "common/toolengine.h"
#include "common/toolfiles.h"
#include "common/toolusage.h"
#include "gameengine/core/handles/resourceaddress.h"
#include "gameengine/render/renderobjects/d3dmeshbuilder.h"
#include "gameengine/render/gfx/effects/k7effectfeatures.h"
#include "gameengine/render/materials/k7materialtables.h"
#include "gameengine/resource/tree/resourcedirectory.h"
#include "gameengine/resource/tree/resourcelocation.h"

namespace {

std::string UsageText() {
    return std::string(
               "usage: d3dmesh-build [--materials <folder>] <mesh.obj> <output.d3dmesh>\n"
               "       d3dmesh-build --list <mesh.d3dmesh>...\n"
               "       d3dmesh-build --help\n\n") +
           GetMeshBuildFormatsText() +
           "The material sets <name>.prop (and the sets they inherit) are read from the folder given,\n"
           "else from the output's folder, for the effect preloads.\n";
}

// The folder mounted as a game's data folder is, so the mesh's material
// handles find their sets by name.
Ptr<ResourceConcreteLocation> MountMaterials(const std::string& path) {
    InitializeAddressInterning();
    ResourceCreateRootLocation();
    ResourceGetRootLocation()->Activate();
    std::string folder = path;
    if (folder.back() != '/') folder += '/';
    Ptr<ResourceConcreteLocation> materials = ResourceConcreteLocation_Directory::CreateForPath(
        Symbol("<Materials>/"), String(folder.c_str()), false);
    if (materials) ResourceGetRootLocation()->AddChild(Symbol("Materials"), 0, materials.get());
    ResourceDirectory::RefreshAll();
    return materials;
}

int PrintContents(int count, char** paths) {
    int result = 0;
    for (int i = 0; i < count; ++i) {
        std::vector<uint8_t> bytes;
        std::string listing, error;
        if (!toolfiles::ReadFile(paths[i], &bytes)) {
            std::fprintf(stderr, "d3dmesh-build: cannot read \"%s\"\n", paths[i]);
            result = 1;
        } else if (!ListMesh(bytes, &listing, &error)) {
            std::fprintf(stderr, "d3dmesh-build: %s: %s\n", paths[i], error.c_str());
            result = 1;
        } else {
            std::printf("%s:\n%s", paths[i], listing.c_str());
        }
    }
    return result;
}

int Build(const std::string& obj, const std::string& output, const std::string& materialFolder) {
    std::vector<uint8_t> text, file;
    if (!toolfiles::ReadFile(obj, &text)) {
        std::fprintf(stderr, "d3dmesh-build: cannot read \"%s\"\n", obj.c_str());
        return 1;
    }
    std::string folder =
        materialFolder.empty() ? std::filesystem::path(output).parent_path().string() : materialFolder;
    if (folder.empty()) folder = ".";
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec) || !MountMaterials(folder)) {
        std::fprintf(stderr, "d3dmesh-build: cannot read the material folder \"%s\"\n", folder.c_str());
        return 1;
    }
    std::string error;
    std::vector<std::string> messages;
    const std::string name = std::filesystem::path(output).filename().string();
    const bool built =
        BuildMeshFromObj(std::string(text.begin(), text.end()), name, &file, &error, &messages);
    for (const std::string& message : messages)
        std::fprintf(stderr, "d3dmesh-build: %s\n", message.c_str());
    if (!built) {
        std::fprintf(stderr, "d3dmesh-build: %s: %s\n", obj.c_str(), error.c_str());
        return 1;
    }
    if (!toolfiles::ReplaceFile(output, file)) {
        std::fprintf(stderr, "d3dmesh-build: cannot write \"%s\"\n", output.c_str());
        return 1;
    }
    std::printf("d3dmesh-build: wrote %s (%zu bytes)\n", output.c_str(), file.size());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string usage = UsageText();
    if (toolusage::AsksForHelp(argc, argv)) return toolusage::Help(usage);
    if (argc < 3) return toolusage::Wrong("d3dmesh-build", usage, "a mesh and an output file are needed");
    const std::string first = argv[1];
    std::string materials;
    int at = 1;
    if (first == "--materials") {
        materials = argv[2];
        at = 3;
    }
    for (int i = at; i < argc; ++i)
        if (toolusage::IsOption(argv[i]) && !(i == 1 && first == "--list"))
            return toolusage::Wrong("d3dmesh-build", usage, "unknown option \"%s\"", argv[i]);
    if (first != "--list" && argc != at + 2)
        return toolusage::Wrong("d3dmesh-build", usage, "a mesh and an output file are needed");
    toolengine::StartRenderTool("d3dmesh-build");
    // The material tables and the effect features: the preloads name passes, effects and features.
    InitializeMaterialTables();
    InitializeEffectFeatures();
    const int result =
        first == "--list" ? PrintContents(argc - 2, argv + 2) : Build(argv[at], argv[at + 1], materials);
    toolengine::StopRenderTool();
    return result;
}
