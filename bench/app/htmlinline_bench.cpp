// HtmlInlineScripts on a 100 KB document with 10 references to 10 script
// files of 2 KB, read through the resource system from a folder location,
// against reading the same files with std::ifstream and replacing with
// std::string, built here as the baseline. The goal: at most 2 times the
// baseline's time.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "gameengine/app/base/htmlinline.h"
#include "gameengine/core/base/asyncheap.h"
#include "gameengine/core/base/memory.h"
#include "gameengine/core/handles/resourceaddress.h"
#include "gameengine/resource/tree/resourcedirectory.h"
#include "gameengine/resource/tree/resourcelocation.h"

namespace htmlinline_bench {
namespace {

// Sets both the number of files written and the number of references in the document, one
// reference per file.
constexpr int kFiles = 10;
constexpr const char* kOpen = "<script type=\"text/javascript\" src=\"";

// Built once and used by both benchmarks, so they work on the same document and the same files on
// disk.
struct Fixture {
    std::string mFolder;
    std::string mDocument;
    Ptr<ResourceConcreteLocation> mLocation;

    Fixture() {
        Memory::InitializeAllocators();
        AsyncHeap::Create();
        InitializeAddressInterning();
        // The process id keeps the folders of benchmark runs going on at the same time apart.
        mFolder = (std::filesystem::temp_directory_path() / ("qv-htmlbench-" + std::to_string(::getpid())))
                      .string();
        std::filesystem::create_directories(mFolder);
        std::string filler;
        // Stops at the first whole line that reaches 10,000 bytes: 164 lines of 61 bytes give
        // 10,004, so ten copies make about 100 KB.
        while (filler.size() < 10000)
            filler += "<p>Chapter notes, paragraph text and markup of the page.</p>\n";
        for (int i = 0; i < kFiles; ++i) {
            std::ofstream file(mFolder + "/lib" + std::to_string(i) + ".js", std::ios::binary);
            // The size is checked before each line, so a file ends on a whole line at or just past
            // 2,048 bytes.
            for (int line = 0; file.tellp() < 2048; ++line)
                file << "function f" << i << "_" << line << "() { return " << line << "; }\n";
            mDocument += filler;
            // The references carry a "scripts/" prefix, while the files lie directly in the
            // folder.
            mDocument += kOpen + std::string("scripts/lib") + std::to_string(i) + ".js\"></script>\n";
        }
        ResourceCreateRootLocation();
        mLocation =
            ResourceConcreteLocation_Directory::CreateForPath(Symbol("<HtmlBench>/"), mFolder.c_str(), false);
        ResourceGetRootLocation()->AddChild(Symbol("htmlbench"), 0, mLocation.get());
    }
};

Fixture& Get() {
    static Fixture fixture;
    return fixture;
}

// The baseline: the same element text replaced by the file's text.
void InlineWithStd(std::string& html, const std::string& folder) {
    size_t from = 0;
    for (;;) {
        const size_t at = html.find(kOpen, from);
        if (at == std::string::npos) return;
        const size_t start = at + std::strlen(kOpen);
        const size_t suffix = html.find(".js", start);
        if (suffix == std::string::npos) return;
        // The 3 keeps the ".js" in the path, as in "scripts/lib3.js".
        const std::string path = html.substr(start, suffix + 3 - start);
        // Leaves "lib3.js" of "scripts/lib3.js"; with no separator, npos + 1 wraps to 0 and the
        // whole path is kept.
        const std::string name = path.substr(path.find_last_of("/\\!") + 1);
        std::ifstream in(folder + "/" + name, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        std::string body = text.str();
        while (!body.empty() && (body.back() == '\n' || body.back() == '\r'))
            body.pop_back();
        // Stops at the end of the opening tag, so the document's own "</script>" stays and closes
        // the inlined text.
        const std::string pattern = kOpen + path + "\">";
        const std::string replacement = "<script type=\"text/javascript\">\n" + body;
        size_t hit = at;
        size_t resume = 0;
        // Replaces every reference to this path, so a file named several times is read once.
        // Moving past each replacement keeps inserted text from being searched.
        while ((hit = html.find(pattern, hit)) != std::string::npos) {
            html.replace(hit, pattern.size(), replacement);
            // Only the first hit sets the resume point, since references to other files may stand
            // between it and later hits.
            if (!resume) resume = hit + replacement.size();
            hit += replacement.size();
        }
        from = resume;
    }
}

void BM_HtmlInlineScripts(benchmark::State& state) {
    // Fetched before the loop, so building the fixture is not timed.
    Fixture& f = Get();
    const String document(f.mDocument.c_str());
    for (auto _ : state) {
        String html(document);
        HtmlInlineScripts(html);
        benchmark::DoNotOptimize(html.data());
    }
}

void BM_HtmlInlineStdBaseline(benchmark::State& state) {
    Fixture& f = Get();
    for (auto _ : state) {
        // Each iteration needs a fresh document because inlining removes the references; the copy
        // is part of the measured time.
        std::string html(f.mDocument);
        InlineWithStd(html, f.mFolder);
        benchmark::DoNotOptimize(html.data());
    }
}

BENCHMARK(BM_HtmlInlineScripts)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HtmlInlineStdBaseline)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace htmlinline_bench
