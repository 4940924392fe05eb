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

// The help is joined at run time rather than kept as one constant, because its middle part comes
// from GetMeshBuildFormatsText(). The text on input formats therefore has to be changed there, not
// here.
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
    // The root location is made and activated before the folder is hung under it, and the refresh
    // comes last, so that it runs with the new folder already in the tree.
    InitializeAddressInterning();
    ResourceCreateRootLocation();
    ResourceGetRootLocation()->Activate();
    std::string folder = path;
    // The path must not be empty, since back() on an empty string is undefined; Build turns an
    // empty folder into "." first. "mats" becomes "mats/", while "mats/" stays as it is.
    if (folder.back() != '/') folder += '/';
    Ptr<ResourceConcreteLocation> materials = ResourceConcreteLocation_Directory::CreateForPath(
        Symbol("<Materials>/"), String(folder.c_str()), false);
    if (materials) ResourceGetRootLocation()->AddChild(Symbol("Materials"), 0, materials.get());
    ResourceDirectory::RefreshAll();
    return materials;
}

// One bad file does not end the run: its message goes to stderr, the result becomes 1 and stays 1,
// and the meshes after it are still listed on stdout.
int PrintContents(const std::vector<std::string>& paths) {
    int result = 0;
    for (const std::string& path : paths) {
        std::vector<uint8_t> bytes;
        std::string listing, error;
        if (!toolfiles::ReadFile(path, &bytes)) {
            std::fprintf(stderr, "d3dmesh-build: cannot read \"%s\"\n", path.c_str());
            result = 1;
        } else if (!ListMesh(bytes, &listing, &error)) {
            std::fprintf(stderr, "d3dmesh-build: %s: %s\n", path.c_str(), error.c_str());
            result = 1;
        } else {
            std::printf("%s:\n%s", path.c_str(), listing.c_str());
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
    // Without --materials the folder follows from the output path: "out/rock.d3dmesh" gives "out",
    // and a bare "rock.d3dmesh" gives an empty parent, which the next step turns into the current
    // folder.
    std::string folder =
        materialFolder.empty() ? std::filesystem::path(output).parent_path().string() : materialFolder;
    if (folder.empty()) folder.push_back('.');  // (an assignment here trips g++ 12's -Wrestrict)
    std::error_code ec;
    // The error_code overload reports a missing path as false instead of throwing. Mounting runs
    // only for a real directory and must precede BuildMeshFromObj, which needs the sets to resolve
    // the material handles.
    if (!std::filesystem::is_directory(folder, ec) || !MountMaterials(folder)) {
        std::fprintf(stderr, "d3dmesh-build: cannot read the material folder \"%s\"\n", folder.c_str());
        return 1;
    }
    std::string error;
    std::vector<std::string> messages;
    const std::string name = std::filesystem::path(output).filename().string();
    const bool built =
        BuildMeshFromObj(std::string(text.begin(), text.end()), name, &file, &error, &messages);
    // The builder's messages are printed whether or not it succeeded, so notes about a mesh that
    // was built are not lost; only the built flag decides the exit code.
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
    const toolusage::CommandLine line(argc, argv, "d3dmesh-build", UsageText(),
                                      {{"--materials", true}, {"--list", false}});
    if (line.Answer() >= 0) return line.Answer();
    const bool list = line.Has("--list");
    if (list && line.Has("--materials")) return line.Wrong("--list takes no --materials");
    if (list && line.Files().empty()) return line.Wrong("a mesh to list is needed");
    // A negative answer means carry on, and anything from 0 up is the exit code. Listing takes any
    // number of files, so it skips the check for two that makes Files()[0] and Files()[1] valid
    // below.
    if (const int answer = list ? -1 : line.NeedFiles(2, "a mesh and an output file are needed"); answer >= 0) return answer;
    const char* materials = line.Value("--materials");
    toolengine::StartRenderTool("d3dmesh-build");
    // The material tables and the effect features: the preloads name passes, effects and features.
    InitializeMaterialTables();
    InitializeEffectFeatures();
    // The result is kept in a variable so that the engine is stopped after a failure too. An
    // absent option gives a null pointer, which must become "" because a std::string cannot be
    // made from null.
    const int result = list ? PrintContents(line.Files())
                            : Build(line.Files()[0], line.Files()[1], materials ? materials : "");
    toolengine::StopRenderTool();
    return result;
}
