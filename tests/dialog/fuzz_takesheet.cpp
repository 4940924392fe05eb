// The take-sheet tool's line step: libFuzzer target. The first byte picks
// the separator (even: comma, odd: tab); the rest is a run of lines, each
// cut as the tool cuts them and converted with the state the lines before
// left, over a small language database that knows one line. Whatever the
// lines, every dialog-data row has its six tab-separated fields and ends
// its line, and every remapping row starts with the tag word.
#include <cstddef>
#include <cstdint>
#include <string>

#include "gameengine/dialog/language/languagedb.h"
#include "gameengine/dialog/scriptapi/luadevtools.h"
#include "dialogfuzz.h"

namespace {

uint32_t gKnownLine = 0;

void AddKnownLine(LanguageDB& lines) {
    lines.miUniqueID = 1;
    lines.mProjectID = 1;
    gKnownLine = LanguageDB::MakeResourceID(1, 1, 1);
    LanguageRes& line = lines.mLanguageResources[gKnownLine];
    line.mID = gKnownLine;
    LanguageResLocal spoken;
    spoken.mText = String("Welcome to the market");
    spoken.mLocalInfo = LocalizeInfo(1);
    line.mLocalData.PushBack(spoken);
    lines.AddToMRUList();
}

void CheckRows(const std::string& text, bool data) {
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        if (end == std::string::npos) __builtin_trap();
        const std::string row = text.substr(start, end - start);
        if (data) {
            size_t tabs = 0;
            for (char c : row)
                tabs += c == '\t';
            if (row.rfind("Exchange\t", 0) != 0 || tabs < 5) __builtin_trap();
        } else if (row.rfind(LuaDevTools::kRemapTag, 0) != 0) {
            __builtin_trap();
        }
        start = end + 1;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    dialogfuzz::Setup();
    if (size < 1) return 0;
    // The known line's database lives for this run alone, so nothing it holds
    // outlives the pools at exit.
    LanguageDB lines;
    AddKnownLine(lines);
    const bool comma = (data[0] & 1) == 0;
    const std::string input(reinterpret_cast<const char*>(data + 1), size - 1);
    LuaDevTools::TakeSheetState state;
    std::string dialogData;
    std::string remap;
    size_t start = 0;
    while (start < input.size()) {
        size_t end = input.find('\n', start);
        if (end == std::string::npos) end = input.size();
        std::string line = input.substr(start, std::min(end - start, LuaDevTools::kMaxTakeSheetLine));
        // A line end inside a field would break the rows; the tool's reader
        // never hands one over.
        if (line.find('\n') != std::string::npos) __builtin_trap();
        LuaDevTools::ConvertTakeSheetLine(line, comma, state, dialogData, remap, &LuaDevTools::FindLineText, nullptr);
        start = end + 1;
    }
    CheckRows(dialogData, true);
    CheckRows(remap, false);
    return 0;
}
