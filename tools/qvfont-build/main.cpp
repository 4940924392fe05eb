// qvfont-build: writes a runtime font ("font") over a TrueType or OpenType
// file through the engine's own writer: the font's name, its base pixel size
// and its ascending preferred pixel sizes, the file's bytes embedded whole.
// The written file is read back and opened as the engine opens it before it
// replaces the output; a file it cannot use is refused with the reason.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/toolengine.h"
#include "common/toolfiles.h"
#include "common/toolstream.h"
#include "common/toolusage.h"
#include "gameengine/meta/system/stream/metastream.h"
#include "gameengine/render/text/font.h"
#include "gameengine/stream/datastream.h"
#include "gameengine/stream/datastreamfactory.h"

namespace {

// Packs a TrueType or OpenType file into a serialized Font. main checks the options and file names
// first, then loads the font bytes, starts the engine's types, fills the Font and serializes it to
// memory. ReadsBack then loads those bytes into a second Font, and only if that one is usable does
// the output file get replaced. Wrong options end through the command line's own answers, while
// failures in reading, building or writing print a reason and return 1.
constexpr char kUsage[] =
    "usage: qvfont-build [--name NAME] [--base PIXELS] [--sizes P1,P2,...] [--unicode 0|1] <font.ttf> "
    "<output.font>\n"
    "       qvfont-build --help\n"
    "  defaults: the name of the TrueType file, base 24, sizes 16,24,32,48, unicode 1\n";

// Takes whole numbers from 1 to 1000, strictly rising: "16,24,32" passes, while "24,16" and
// "16,16" do not. The list is cleared first, so the caller's defaults vanish even when the text is
// refused; main exits in that case.
bool ParseSizes(const std::string& text, std::vector<uint32_t>* out) {
    out->clear();
    size_t at = 0;
    // The bound includes the end of the text on purpose. For "16," the next part starts at 3, the
    // length of the text, so the loop runs once more, finds an empty part and refuses the trailing
    // comma. An empty text is refused the same way.
    while (at <= text.size()) {
        const size_t comma = text.find(',', at);
        const std::string part = text.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
        char* end = nullptr;
        const unsigned long value = std::strtoul(part.c_str(), &end, 10);
        if (part.empty() || *end != '\0' || value == 0 || value > 1000) return false;
        if (!out->empty() && value <= out->back()) return false;  // ascending, each once
        out->push_back(uint32_t(value));
        if (comma == std::string::npos) break;
        at = comma + 1;
    }
    return !out->empty();
}

// The written bytes read as the engine reads a font file.
bool ReadsBack(const std::vector<uint8_t>& file, std::string* error) {
    Ptr<DataStream> stream = DataStreamFactory::CreateMemoryBufferStream(
        Symbol("qvfont-build"), const_cast<uint8_t*>(file.data()), file.size());
    MetaStream reader;
    bool compress = false;
    // Attach must succeed before the Font is read, as the serialize operation below works on this
    // reader.
    if (!reader.Attach(stream, MetaStream::eMode_Read, &compress))
        return (*error = "the written font is no stream"), false;
    Font font;
    if (Meta::PerformOperation(&font, GetMetaClassDescription<Font>(), nullptr, MetaOperation_Serialize,
                               &reader) != eMetaOp_Succeed)
        return (*error = "the written font does not read back"), false;
    // Deserializing proves only that the stream is well formed; this asks the loaded font whether
    // its embedded data can be used.
    if (!font.IsRuntimeReady()) return (*error = "the font data is not a TrueType or OpenType font"), false;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const toolusage::CommandLine line(argc, argv, "qvfont-build", kUsage,
                                      {{"--name", true}, {"--base", true}, {"--sizes", true}, {"--unicode", true}});
    if (line.Answer() >= 0) return line.Answer();
    float base = 24.0f;
    std::vector<uint32_t> sizes = {16, 24, 32, 48};
    if (const char* text = line.Value("--base")) {
        char* end = nullptr;
        base = std::strtof(text, &end);
        // The comparison is negated so that "nan" is refused too. An empty text parses as 0 and
        // fails the lower bound.
        if (*end != '\0' || !(base > 0.0f && base <= 1000.0f))
            return line.Wrong("the base size \"%s\" is not a pixel size", text);
    }
    if (const char* text = line.Value("--sizes"); text && !ParseSizes(text, &sizes))
        return line.Wrong("the sizes \"%s\" are not ascending pixel sizes", text);
    const char* unicodeText = line.Value("--unicode");
    // On by default and for every value but exactly "0".
    const bool unicode = !unicodeText || std::string(unicodeText) != "0";
    if (const int answer = line.NeedFiles(2, "one font and one output file are needed"); answer >= 0) return answer;
    const std::string ttfPath = line.Files()[0], outPath = line.Files()[1];
    std::string name = line.Has("--name") ? line.Value("--name") : "";
    // An empty --name counts as none. The default drops the folder and the last extension:
    // "fonts/Sans.Bold.ttf" becomes "Sans.Bold". A dot in first place is kept, so ".ttf" does not
    // shrink to an empty name.
    if (name.empty()) {
        const size_t slash = ttfPath.find_last_of('/');
        name = ttfPath.substr(slash == std::string::npos ? 0 : slash + 1);
        const size_t dot = name.find_last_of('.');
        if (dot != std::string::npos && dot > 0) name.resize(dot);
    }
    std::vector<uint8_t> ttf;
    if (!toolfiles::ReadFile(ttfPath, &ttf) || ttf.empty()) {
        std::fprintf(stderr, "qvfont-build: cannot read \"%s\"\n", ttfPath.c_str());
        return 1;
    }
    // The size is passed to Allocate as int32_t, so a larger file would not fit the cast.
    if (ttf.size() > 0x7FFFFFF0u) {
        std::fprintf(stderr, "qvfont-build: \"%s\" is too large\n", ttfPath.c_str());
        return 1;
    }

    // Comes before the first Font is made and before class descriptions are used.
    toolengine::StartTypes("qvfont-build");

    int result = 0;
    {
        Font font;
        font.mName = name.c_str();
        font.mbUnicode = unicode;
        font.mIsRuntime = true;
        font.mBasePointSize = base;
        for (uint32_t size : sizes)
            font.mPreferredPointSizes.PushBack(size);
        font.mTtfData.Allocate(int32_t(ttf.size()), ttf.data());
        std::vector<uint8_t> file;
        std::string error;
        // The branches form a chain in which each step needs the one before it, so a failed write
        // or read-back leaves the output path untouched.
        if (!toolstream::WriteObject(&font, GetMetaClassDescription<Font>(), &file)) {
            std::fprintf(stderr, "qvfont-build: the font could not be written\n");
            result = 1;
        } else if (!ReadsBack(file, &error)) {
            std::fprintf(stderr, "qvfont-build: %s: %s\n", ttfPath.c_str(), error.c_str());
            result = 1;
        } else if (!toolfiles::ReplaceFile(outPath, file)) {
            std::fprintf(stderr, "qvfont-build: cannot write \"%s\"\n", outPath.c_str());
            result = 1;
        } else {
            std::printf("qvfont-build: wrote %s (%s, base %g, %zu sizes, %zu bytes)\n", outPath.c_str(),
                        name.c_str(), double(base), sizes.size(), file.size());
        }
    }
    // Runs after the block above has destroyed the font, so no local Font is left when the handle
    // table is unloaded.
    HandleObjectTable::UnloadAll();
    return result;
}
