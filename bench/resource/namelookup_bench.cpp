// Name lookup in a folder directory of 10,000 files against a
// std::unordered_map of the same names.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

#include "gameengine/core/base/asyncheap.h"
#include "gameengine/core/base/memory.h"
#include "gameengine/resource/tree/resourcedirectory.h"
#include "platform/os/file.h"

namespace {

constexpr int kFileCount = 10000;

// The folder and its empty files live for the run.
struct NameFolder {
    std::string folder;
    std::vector<std::string> names;
    std::vector<Symbol> symbols;
    std::unordered_map<std::string, int> baseline;
    Ptr<ResourceDirectory> directory;

    NameFolder() {
        Memory::InitializeAllocators();
        AsyncHeap::Create();
        folder = os::GetTempFolder() + "/qvres-names-" + std::to_string(::getpid());
        os::CreateFolders(folder.c_str());
        for (int i = 0; i < kFileCount; ++i) {
            char name[64];
            std::snprintf(name, sizeof(name), "Texture_%05d_%s.d3dtx", i, i % 3 ? "diffuse" : "normal");
            names.emplace_back(name);
            symbols.emplace_back(name);
            baseline.emplace(name, i);
            const int fd =
                os::FileOpen((folder + "/" + name).c_str(), os::kFileAccessWrite, os::kFileCreateAlways);
            os::FileClose(fd);
        }
        directory = ResourceDirectory::GetOrCreate(String((folder + "/").c_str()), false);
    }
    ~NameFolder() {
        directory.Clear();
        ResourceDirectory::ReleaseAll();
        for (const std::string& n : names)
            os::DeleteFile((folder + "/" + n).c_str());
        rmdir(folder.c_str());
    }
};

NameFolder& Folder() {
    static NameFolder folder;
    return folder;
}

// Names are taken in a scattered order so no lookup repeats the one before.
size_t Next(size_t i) { return (i + 7919) % kFileCount; }

void BM_NameLookup_UnorderedMap(benchmark::State& state) {
    NameFolder& f = Folder();
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(f.baseline.find(f.names[i]) != f.baseline.end());
        i = Next(i);
    }
}

// The name text hashed to its symbol, then looked up, as a caller holding text does.
void BM_NameLookup_DirectoryByText(benchmark::State& state) {
    NameFolder& f = Folder();
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(f.directory->HasResource(Symbol(f.names[i].c_str())));
        i = Next(i);
    }
}

// Symbols already in hand, as the engine passes names on its hot paths.
void BM_NameLookup_DirectoryBySymbol(benchmark::State& state) {
    NameFolder& f = Folder();
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(f.directory->HasResource(f.symbols[i]));
        i = Next(i);
    }
}

BENCHMARK(BM_NameLookup_UnorderedMap);
BENCHMARK(BM_NameLookup_DirectoryByText);
BENCHMARK(BM_NameLookup_DirectoryBySymbol);

}  // namespace
