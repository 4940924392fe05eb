// qvmeta-convert's names: the keys of the JSON object stream that the
// descriptions know turn into their members' names (--names) and back into
// the same keys (--keys), byte for byte; text with names converts to the
// same binary file as the keys' text; the demo's committed sources keep the
// stream's decimal keys.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <string>

#include "stream/resourcetest.h"
#include "support/demodata.h"

namespace qvmetaconvertnames_test {

int Tool(const std::string& arguments) {
    return std::system(("'" + std::string(QV_QVMETA_CONVERT) + "' " + arguments).c_str());
}

std::string Quoted(const std::string& path) { return "'" + path + "'"; }

// Every object key of the text: the strings followed by ':'.
std::vector<std::string> Keys(const std::string& text) {
    std::vector<std::string> keys;
    for (size_t at = text.find('"'); at != std::string::npos; at = text.find('"', at + 1)) {
        const size_t end = text.find('"', at + 1);
        if (end == std::string::npos) break;
        size_t after = end + 1;
        while (after < text.size() && std::isspace(static_cast<unsigned char>(text[after])))
            ++after;
        if (after < text.size() && text[after] == ':') keys.push_back(text.substr(at + 1, end - at - 1));
        at = end;
    }
    return keys;
}

bool IsKey(const std::string& key) {
    if (key == "Stream Data") return true;
    for (char c : key)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    return !key.empty();
}

TEST(QvMetaConvertNames, KnownKeysBecomeNamesAndGoBackByteForByte) {
    restest::TempFolder folder;
    for (const char* source :
         {"demo_game.scene.json", "class_hero.prop.json", "demo_menu.overlay.json", "demo_game.dlog.json"}) {
        SCOPED_TRACE(source);
        const std::string keys = std::string(QV_DEMO_FOLDER) + "/scenes/" + source;
        const std::string named = folder.File("named.json"), back = folder.File("back.json");
        ASSERT_EQ(Tool("--names " + Quoted(keys) + " " + Quoted(named)), 0);
        ASSERT_EQ(Tool("--keys " + Quoted(named) + " " + Quoted(back)), 0);
        EXPECT_TRUE(demodata::ReadText(back) == demodata::ReadText(keys))
            << "the round trip is not byte-exact";
        size_t names = 0;
        for (const std::string& key : Keys(demodata::ReadText(named)))
            names += !IsKey(key);
        EXPECT_GT(names, 0u) << "no key became a name";
        // The named text converts as it is, to the file the keys make.
        const std::string extension = std::string(source).substr(0, std::string(source).size() - 5);
        const std::string fromKeys = folder.File("keys_" + extension),
                          fromNames = folder.File("names_" + extension);
        ASSERT_EQ(Tool(Quoted(keys) + " " + Quoted(fromKeys)), 0);
        ASSERT_EQ(Tool(Quoted(named) + " " + Quoted(fromNames)), 0);
        EXPECT_TRUE(demodata::ReadText(fromNames) == demodata::ReadText(fromKeys));
    }
}

TEST(QvMetaConvertNames, TheDemosSourcesKeepTheStreamsDecimalKeys) {
    int files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(QV_DEMO_FOLDER)) {
        const std::string path = entry.path().string();
        if (!entry.is_regular_file() || path.size() < 5 || path.compare(path.size() - 5, 5, ".json") != 0)
            continue;
        const std::string text = demodata::ReadText(path);
        // Only object-stream text: it starts with the version table's values.
        if (text.rfind("{\"Stream Data\":", 0) != 0) continue;
        ++files;
        for (const std::string& key : Keys(text))
            EXPECT_TRUE(IsKey(key)) << path << ": \"" << key << "\"";
    }
    EXPECT_GT(files, 10);
}

}  // namespace qvmetaconvertnames_test
