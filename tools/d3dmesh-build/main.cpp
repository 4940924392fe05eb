// d3dmesh-build: turns an OBJ mesh into a d3dmesh of one level, or lists
// stored meshes.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "common/toolfiles.h"
#include "gameengine/core/asyncheap.h"
#include "gameengine/core/handleobjectinfo.h"
#include "gameengine/core/handleobjecttable.h"
#include "gameengine/core/jobscheduler.h"
#include "gameengine/core/memory.h"
#include "gameengine/core/thread.h"
#include "gameengine/meta/metacatalogue.h"
#include "gameengine/meta/metaregistration.h"
#include "gameengine/meta/propertyset.h"
#include "gameengine/render/d3dmeshbuilder.h"
#include "gameengine/render/dx11/gfxplatformcontext_dx11.h"
#include "gameengine/render/renderlog.h"
#include "platform/gpu/device.h"

namespace {

int Usage(FILE* to, int result) {
    std::fprintf(to,
                 "usage: d3dmesh-build <mesh.obj> <output.d3dmesh>\n"
                 "       d3dmesh-build --list <mesh.d3dmesh>...\n"
                 "       d3dmesh-build --help\n\n%s",
                 GetMeshBuildFormatsText());
    return result;
}

// The engine as far as writing and reading meshes needs it: types, handles, jobs and the null
// device for the buffers a listing reads back.
void StartEngine() {
    Memory::InitializeAllocators();
    Thread::InitMainThread();
    AsyncHeap::Create();
    Meta::InstallAreaCatalogues();
    Meta::RegisterEngineTypes();
    HandleObjectTable::Initialize();
    HandleObjectInfo::CreateEmptyInfo();
    JobSchedulerConfig config;
    config.mProcessorCount = 1;
    config.mWorkersPerGroup = 1;
    JobScheduler::Initialize(config);
    SetRenderLogHandler([](const char* line, void*) { std::fprintf(stderr, "d3dmesh-build: %s\n", line); }, nullptr);
    GFXPlatformContext_DX11::SetDeviceCreator(&gpu::CreateNullDevice);
    GFXPlatformContext_DX11::InitFormatTables();
    GFXPlatformContext_DX11::CreateDevice();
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
    StartEngine();
    const int result = first == "--list" ? List(argc - 2, argv + 2) : Build(first, argv[2]);
    PropertySet::FlushPendingCallbacks();
    GFXPlatformContext_DX11::DestroyContext();
    JobScheduler::Shutdown();
    return result;
}
