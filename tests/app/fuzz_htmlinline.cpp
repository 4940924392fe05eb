// HTML inlining: libFuzzer target for the script and style-sheet inliners
// over a document and its referenced files. Built and run by scripts/fuzz.sh
// from the seeds in tests/data/app/htmlinline-fuzz.
//
// The input is the document, then files, each after a 0x01 byte as its name,
// a newline and its text. Inlining must end, and a document without an
// opening text must come back unchanged.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "gameengine/app/base/htmlinline.h"
#include "gameengine/core/base/memory.h"
#include "gameengine/core/base/threadscratch.h"

namespace {

struct File {
    std::string_view mName;
    std::string_view mText;
};

bool ReadFile(const String& name, TempBuffer* buffer, int32_t* length, void* context) {
    for (const File& f : *static_cast<std::vector<File>*>(context)) {
        if (name.view() != f.mName) continue;
        auto* bytes = static_cast<char*>(buffer->Allocate(int32_t(f.mText.size()) + 1, 1));
        if (!bytes) return false;
        if (!f.mText.empty()) std::memcpy(bytes, f.mText.data(), f.mText.size());
        bytes[f.mText.size()] = 0;
        *length = int32_t(f.mText.size());
        return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        Memory::InitializeAllocators();
        return true;
    }();
    (void)ready;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    size_t cut = input.find('\x01');
    const std::string_view document = input.substr(0, cut);
    std::vector<File> files;
    while (cut != std::string_view::npos) {
        const size_t next = input.find('\x01', cut + 1);
        const std::string_view part =
            input.substr(cut + 1, next == std::string_view::npos ? next : next - cut - 1);
        const size_t newline = part.find('\n');
        files.push_back(newline == std::string_view::npos
                            ? File{part, {}}
                            : File{part.substr(0, newline), part.substr(newline + 1)});
        cut = next;
    }
    String html{document};
    HtmlInlineScripts(html, &ReadFile, &files);
    HtmlInlineStylesheets(html, &ReadFile, &files);
    const bool hasOpening =
        document.find("<script type=\"text/javascript\" src=\"") != std::string_view::npos ||
        document.find("<link rel=\"stylesheet\" href=\"") != std::string_view::npos;
    if (!hasOpening && html.view() != document) __builtin_trap();
    return 0;
}
