// qvmeta-convert refuses a modder's text that it would not convert whole: a
// key the read leaves unused once names have gone back to keys (a misspelt
// member, a decimal key nothing asks for, a property key its set does not
// list) is named with its line, column and JSON pointer, with a failure and
// no file written; a text that is not JSON is refused at the modder's own
// line and column, that line quoted. Every object-stream source of the demo
// converts, and its round trips are byte for byte.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "demotools.h"
#include "gameengine/core/text/symbol.h"
#include "stream/resourcetest.h"
#include "support/demodata.h"

namespace qvmetaconvertchecks_test {
namespace {

std::string Quoted(const std::string& path) { return "'" + path + "'"; }

demotools::ToolRun Convert(const restest::TempFolder& folder, const std::string& arguments) {
    return demotools::RunTool(QV_QVMETA_CONVERT, arguments, folder.File("errors.txt"));
}

std::string Source(const char* name) { return std::string(QV_DEMO_FOLDER) + "/scenes/" + name; }

// The source's text with the keys the descriptions know as names.
std::string Named(const restest::TempFolder& folder, const char* name) {
    const std::string named = folder.File(std::string("named_") + name);
    EXPECT_EQ(Convert(folder, "--names " + Quoted(Source(name)) + " " + Quoted(named)).mStatus, 0);
    return demodata::ReadText(named);
}

// `text` with its first `from` replaced by `to` (which must be there).
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// The line and column (from 1) of the first `what` in a text of one-byte characters.
std::string PlaceOf(const std::string& text, const std::string& what) {
    const size_t at = text.find(what);
    if (at == std::string::npos) return "(not in the text)";
    const size_t lineStart = text.rfind('\n', at) == std::string::npos ? 0 : text.rfind('\n', at) + 1;
    size_t line = 1;
    for (size_t i = 0; i < at; ++i)
        line += text[i] == '\n';
    return std::to_string(line) + ":" + std::to_string(at - lineStart + 1);
}

TEST(QvMetaConvertChecks, AKeyTheReadLeavesUnusedIsNamedWhereItStandsAndNothingIsWritten) {
    restest::TempFolder folder;
    const std::string scene = Named(folder, "demo_game.scene.json");
    const std::string sceneKeys = demodata::ReadText(Source("demo_game.scene.json"));
    const std::string prop = demodata::ReadText(Source("class_speaker.prop.json"));
    // The misspelt member on a line of its own, as a modder lays text out.
    const std::string laidOut =
        Replaced(scene, ",\"mbHidden\":false,\"mName\":", ",\n  \"mbHidden\": false,\n  \"mNameTypo\": ");
    const struct {
        const char* what;
        const char* extension;
        std::string text;
        std::string key;  // as written, quoted
        std::string pointer;
    } cases[] = {
        {"a misspelt member", "scene", laidOut, "\"mNameTypo\"", "/mNameTypo"},
        {"a misspelt member deep inside", "scene", Replaced(scene, "\"mTrans\"", "\"mTrnas\""), "\"mTrnas\"",
         "/16768987096479742114/mAgentSceneProps/14819976060735717685/0/mInitialLocalTransform/mTrnas"},
        // The first "]," closes the scene stream's version list, whatever its length.
        {"a decimal key nothing asks for", "scene", Replaced(sceneKeys, "],", "],\"12345\":7,"),
         "\"12345\"", "/12345"},
        {"a property key its set does not list", "prop",
         Replaced(prop, "\"1603812672769058189\":", "\"1603812672769058188\":"), "\"1603812672769058188\"",
         "/1603812672769058188"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string input = folder.File(std::string("typo.") + c.extension + ".json");
        const std::string output = folder.File(std::string("typo.") + c.extension);
        folder.Write(std::filesystem::path(input).filename().string(), c.text);
        std::filesystem::remove(output);
        const demotools::ToolRun run = Convert(folder, Quoted(input) + " " + Quoted(output));
        EXPECT_EQ(run.mStatus, 1) << run.mErrors;
        const std::string named = "qvmeta-convert: " + input + ":" + PlaceOf(c.text, c.key) + ": the key " +
                                  c.key + " (" + c.pointer + ") is not used by the read of ";
        EXPECT_NE(run.mErrors.find(named), std::string::npos) << run.mErrors;
        EXPECT_NE(run.mErrors.find("qvmeta-convert: \"" + input + "\" is not converted: "), std::string::npos)
            << run.mErrors;
        EXPECT_FALSE(std::filesystem::exists(output)) << "a refused text writes nothing";
    }
}

TEST(QvMetaConvertChecks, ATextThatIsNotJsonIsRefusedAtTheModdersLineAndColumn) {
    restest::TempFolder folder;
    // A property set laid out over lines, with names.
    const std::string prop =
        Replaced(Named(folder, "class_speaker.prop.json"), ",\"mPropVersion\":2,\"mPropertyFlags\":",
                 ",\n  \"mPropVersion\": 2,\n  \"mPropertyFlags\": ");
    const size_t cut = prop.find("\"mPropVersion\": 2,") + std::string("\"mPropVersion\": 2,").size();
    const struct {
        const char* what;
        const char* mode;  // the tool's option, or "" for the binary file
        std::string text;
        std::string error;  // after "<file>:"
        std::string line;   // the quoted line of the modder's text, and its caret
    } cases[] = {
        {"a missing comma", "", Replaced(prop, "\"mPropVersion\": 2,", "\"mPropVersion\": 2"),
         "3:3: after key and value, inside map, I expect ',' or '}'\n", "    \"mPropertyFlags\": {\"mFlags\":0},"},
        {"a word that is not JSON", "", Replaced(prop, "\"mPropVersion\": 2,", "\"mPropVersion\": tru,"),
         "2:19: lexical error: invalid string in json text.\n", "      \"mPropVersion\": tru,\n                      ^\n"},
        {"a text cut short", "", prop.substr(0, cut), "2:21: the text ends before its JSON does\n",
         "      \"mPropVersion\": 2,\n                        ^\n"},
        {"names back to keys", "--keys ", Replaced(prop, "\"mPropVersion\": 2,", "\"mPropVersion\": 2"),
         "3:3: after key and value, inside map, I expect ',' or '}'\n", "    \"mPropertyFlags\": {\"mFlags\":0},"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        folder.Write("broken.prop.json", c.text);
        const std::string input = folder.File("broken.prop.json");
        const std::string output = folder.File(*c.mode ? "back.json" : "broken.prop");
        const demotools::ToolRun run = Convert(folder, c.mode + Quoted(input) + " " + Quoted(output));
        EXPECT_EQ(run.mStatus, 1) << run.mErrors;
        EXPECT_EQ(run.mErrors.rfind("qvmeta-convert: " + input + ":" + c.error, 0), 0u) << run.mErrors;
        EXPECT_NE(run.mErrors.find(c.line), std::string::npos) << run.mErrors;
        // The modder's names, not the keys they stand for.
        EXPECT_EQ(run.mErrors.find(Symbol::AsDebugString(Symbol("mPropertyFlags").GetCRC())), std::string::npos)
            << run.mErrors;
        EXPECT_FALSE(std::filesystem::exists(output));
    }
}

TEST(QvMetaConvertChecks, EveryObjectStreamSourceOfTheDemoConvertsAndRoundTripsByteForByte) {
    restest::TempFolder folder;
    int files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(QV_DEMO_FOLDER)) {
        const std::string path = entry.path().string();
        const std::string name = entry.path().filename().string();
        if (!entry.is_regular_file() || name.size() < 5 || name.compare(name.size() - 5, 5, ".json") != 0)
            continue;
        const std::string text = demodata::ReadText(path);
        if (text.rfind("{\"Stream Data\":", 0) != 0) continue;  // another tool's description
        SCOPED_TRACE(path);
        ++files;
        const std::string binary = folder.File(name.substr(0, name.size() - 5));
        const std::string back = folder.File("back.json"), again = folder.File("again_" + name.substr(0, name.size() - 5));
        const demotools::ToolRun run = Convert(folder, Quoted(path) + " " + Quoted(binary));
        ASSERT_EQ(run.mStatus, 0) << run.mErrors;
        EXPECT_EQ(run.mErrors.find("qvmeta-convert:"), std::string::npos) << run.mErrors;
        ASSERT_EQ(Convert(folder, Quoted(binary) + " " + Quoted(back)).mStatus, 0);
        ASSERT_EQ(Convert(folder, Quoted(back) + " " + Quoted(again)).mStatus, 0);
        EXPECT_TRUE(demodata::ReadText(again) == demodata::ReadText(binary)) << "binary, text, binary differ";
        // The legacy dialog's source keeps a line no exchange lists, which a
        // read drops by design (demo/DATA.md): its text comes back without it.
        if (name != "demo_legacy.dlg.json") {
            EXPECT_TRUE(demodata::ReadText(back) == text) << "text, binary, text differ";
        }
    }
    EXPECT_GT(files, 50);
}

}  // namespace
}  // namespace qvmetaconvertchecks_test
