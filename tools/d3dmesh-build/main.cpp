// d3dmesh-build: turns an OBJ mesh into a d3dmesh of one level, or lists
// stored meshes.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "common/toolengine.h"
#include "common/toolfiles.h"
#include "gameengine/render/d3dmeshbuilder.h"

namespace {

int Usage(FILE* to, int result) {
    std::fprintf(to,
                 "usage: d3dmesh-build <mesh.obj> <output.d3dmesh>\n"
                 "       d3dmesh-build --list <mesh.d3dmesh>...\n"
                 "       d3dmesh-build --help\n\n%s",
                 GetMeshBuildFormatsText());
    return result;
}

int List(int count, char** paths) {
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

int Build(const std::string& obj, const std::string& output) {
    std::vector<uint8_t> text, file;
    if (!toolfiles::ReadFile(obj, &text)) {
        std::fprintf(stderr, "d3dmesh-build: cannot read \"%s\"\n", obj.c_str());
        return 1;
    }
    std::string error;
    const std::string name = std::filesystem::path(output).filename().string();
    if (!BuildMeshFromObj(std::string(text.begin(), text.end()), name, &file, &error)) {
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
    if (argc == 2 && std::string(argv[1]) == "--help") return Usage(stdout, 0);
    if (argc < 3) return Usage(stderr, 2);
    const std::string first = argv[1];
    if (first != "--list" && argc != 3) return Usage(stderr, 2);
    toolengine::StartRenderTool("d3dmesh-build");
    const int result = first == "--list" ? List(argc - 2, argv + 2) : Build(first, argv[2]);
    toolengine::StopRenderTool();
    return result;
}
