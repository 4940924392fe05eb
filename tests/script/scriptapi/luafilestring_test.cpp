// The file functions on the fixture's folder location (searching it by mask,
// testing, copying, deleting and protecting its resources, a native pattern
// through glob), the file-name text operations, and the string, symbol,
// UTF-8 and table utilities, each family as one table of cases.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "gameengine/resource/tree/objcachemgr.h"
#include "script/scriptresourcetest.h"

namespace luafilestring_test {

// The expression is Lua source that ExpectRows puts after "return ". The expected text is compared
// with what Run1 gives back, so a boolean is written "true", a missing value "nil", and an empty
// string "", which is a different answer from "nil".
struct Row {
    const char* expression;
    const char* expected;
};

// Looks at the owner's write bit alone. A path that stat cannot read gives false, the same answer
// as a writable file.
bool IsReadOnly(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && (info.st_mode & S_IWUSR) == 0;
}

// A file that cannot be opened gives an empty string, so a match with non-empty text also shows
// that the file exists.
std::string Contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace luafilestring_test

namespace lfs = luafilestring_test;

class FileScriptFunctions : public ScriptResourceTest {
protected:
    // The base runs first because it provides the folder and the Lua state used below. b.save is
    // written before a.save, yet the searches expect a.save first, so creation order does not
    // decide the order of results.
    void SetUp() override {
        ScriptResourceTest::SetUp();
        ASSERT_TRUE(ObjCacheMgr::Initialize());
        folder.Write("b.save", "second");
        folder.Write("a.save", "first");
        folder.Write("c.txt", "text");
        PropertySet set;
        StoreSet("p.prop", set);
        ResourceDirectory::RefreshAll();
        // Rows append a mask directly, as in here .. '*.save', so this path has to end with a
        // separator.
        lua_pushstring(L, folder.Folder().c_str());
        lua_setglobal(L, "here");
    }
    // Undoes the setup backwards: the script state goes first, then the object cache, and the base
    // fixture last.
    void TearDown() override {
        ScriptManager::Shutdown();
        ObjCacheMgr::Shutdown();
        ScriptResourceTest::TearDown();
    }
    // Rows run in order in one Lua state, so a row may depend on what an earlier one left open. A
    // mismatch prints its expression and the remaining rows still run.
    void ExpectRows(const std::vector<lfs::Row>& rows) {
        for (const lfs::Row& row : rows)
            EXPECT_EQ(Run1("return " + std::string(row.expression)), row.expected) << row.expression;
    }
};

// Row order matters here, since every FileFindNext continues the search the rows above it left.
// Masks ignore case when matching names: '*.SAVE' finds a.save.
TEST_F(FileScriptFunctions, ASearchHandsOutTheMatchingNamesOnceUntilItCloses) {
    ExpectRows({
        {"FileFindFirst('*.save', here)", "a.save"},
        {"FileFindNext('*.save')", "b.save"},
        {"FileFindNext('*.save')", "nil"},
        {"FileFindNext('*.save')", "nil"},
        {"FileFindFirst('*.SAVE', here)", "a.save"},
        // Another mask closes the search; the right one then finds nothing.
        {"FileFindNext('*.txt')", "nil"},
        {"FileFindNext('*.SAVE')", "nil"},
        {"FileFindFirst('?.txt', here)", "c.txt"},
        {"FileFindNext('?.txt')", "nil"},
        {"FileFindFirst('*.none', here)", "nil"},
        {"FileFindFirst('*.save', '/not/a/mounted/folder/')", "nil"},
        {"FileFindNext('*.save')", "nil"},
        // A new search restarts the open one with its own mask.
        {"FileFindFirst('*.save', here)", "a.save"},
        {"FileFindFirst('*.txt', here)", "c.txt"},
        {"FileFindNext('*.save')", "nil"},
    });
    // The names are collected once, at the first call.
    EXPECT_EQ(Run1("return FileFindFirst('*.save', here)"), "a.save");
    // ab.save fits the mask and sorts between a.save and b.save, so a search that looked at the
    // folder again would hand it out next. The open search goes on to b.save and then ends.
    folder.Write("ab.save", "late");
    ResourceDirectory::RefreshAll();
    EXPECT_EQ(Run1("return FileFindNext('*.save')"), "b.save");
    EXPECT_EQ(Run1("return FileFindNext('*.save')"), "nil");
}

TEST_F(FileScriptFunctions, ResourcesAreTestedCopiedDeletedAndProtectedInTheirLocation) {
    ExpectRows({
        {"FileExists('some/dir/c.txt')", "true"},
        {"FileExists('c.txt')", "true"},
        {"FileExists('some/dir/x.lua')", "false"},
        {"FileExists('')", "false"},
    });
    // Copying a missing source creates no target, and the existing one is copied under its new
    // name.
    Run("FileCopy('c.txt', 'd.txt') FileCopy('missing.txt', 'e.txt')");
    EXPECT_EQ(lfs::Contents(folder.File("d.txt")), "text");
    EXPECT_FALSE(std::filesystem::exists(folder.File("e.txt")));
    // A resource copied onto itself keeps its bytes: the target is written
    // aside and put in place only when the copy is whole.
    Run("FileCopy('c.txt', 'c.txt') FileCopy('c.txt', 'C.TXT')");
    EXPECT_EQ(lfs::Contents(folder.File("c.txt")), "text");
    // Delete takes the name as passed: a directory part is part of it.
    Run("FileDelete('some/dir/d.txt')");
    EXPECT_TRUE(std::filesystem::exists(folder.File("d.txt")));
    Run("FileDelete('d.txt')");
    EXPECT_FALSE(std::filesystem::exists(folder.File("d.txt")));

    // These calls name the resource by its full logical address, and the result is read from the
    // mode bits of the file on disk.
    Run("FileMakeReadOnly('logical:<ScriptTest>/p.prop')");
    EXPECT_TRUE(lfs::IsReadOnly(folder.File("p.prop")));
    Run("FileMakeWriteable('logical:<ScriptTest>/p.prop')");
    EXPECT_FALSE(lfs::IsReadOnly(folder.File("p.prop")));
    Run("FileMakeReadOnly('logical:<ScriptTest>/nothing.prop') FileMakeReadOnly(7)");
    // The call still does its work while returning nothing: p.prop was writable before it, and the
    // next check finds it read-only.
    EXPECT_EQ(Run("return FileMakeReadOnly('logical:<ScriptTest>/p.prop')").size(), 0u) << "no results";
    EXPECT_TRUE(lfs::IsReadOnly(folder.File("p.prop")));
}

// Wildcards are optional, as the folder's own path also answers true. The text after the semicolon
// is just part of a name that no file has, so that row is false.
TEST_F(FileScriptFunctions, ANativePatternIsAskedOfTheFileSystem) {
    ExpectRows({
        {"FileExistsGlobal(here .. '*.save')", "true"},
        {"FileExistsGlobal(here .. 'c.t?t')", "true"},
        {"FileExistsGlobal(here .. '*.none')", "false"},
        {"FileExistsGlobal(here)", "true"},
        {"FileExistsGlobal(here .. 'c.txt; touch x')", "false"},
        {"FileExistsGlobal('')", "false"},
    });
    EXPECT_FALSE(std::filesystem::exists(folder.File("x")));
}

// A name starts after the last '/', '\' or '!'. The extension is what follows the last dot, so
// stripping name.tar.gz leaves name.tar. Setting one accepts it with or without its dot, and an
// empty one leaves "name." with the dot kept. The select('#') rows count results, showing that
// those calls return none.
TEST_F(FileScriptFunctions, NamesAreCutAndExtendedAsText) {
    ExpectRows({
        {"FileGetFileName('dir/sub\\\\name.ext')", "name.ext"},
        {"FileGetFileName('archive!entry')", "entry"},
        {"FileGetFileName('dir/')", ""},
        {"FileGetFileName('plain')", "plain"},
        {"FileGetExtension('name.tar.gz')", "gz"},
        {"FileGetExtension('name')", ""},
        {"FileSetExtension('name.txt', '.dat')", "name.dat"},
        {"FileSetExtension('name', 'dat')", "name.dat"},
        {"FileSetExtention('name.txt', '')", "name."},
        {"FileStripExtension('name.tar.gz')", "name.tar"},
        {"FileStripExtention('name')", "name"},
        {"FileIsLastErrorCorruptSaveFile()", "false"},
        {"FileGetHomeDirectory()", ""},
        {"select('#', FileSetCWD('/tmp'))", "0"},
        {"select('#', FileClearLastErrorCorruptSaveFile())", "0"},
    });
}

// StringPath prefers a backslash to a later slash: a/b\c/d is cut after the backslash, giving
// a/b\, and only text without one is cut at its last '/'. UTF8Truncate counts characters, not
// bytes: a limit of 2 on the five-byte sample keeps four bytes. The UTF-8 rows compare inside Lua,
// so the answer is plain "true". table.getn ignores __len, hence 0 rather than 9.
TEST_F(FileScriptFunctions, StringsSymbolsUtf8AndTablesAnswerAsOneTable) {
    ExpectRows({
        {"StringPath('a/b\\\\c/d')", "a/b\\"},
        {"StringPath('data/ui/menu.lua')", "data/ui/"},
        {"StringPath('menu.lua')", ""},
        {"StringFilename('pack!inner.lua')", "inner.lua"},
        {"StringFilename('dir/')", ""},
        {"StringFilename('menu.lua')", "menu.lua"},
        {"SymbolCompare('Agent', 'AGENT')", "true"},
        {"SymbolCompare('Agent', StringToSymbol('agent'))", "true"},
        {"SymbolCompare('Agent', 'Agents')", "false"},
        {"SymbolStringCompare(nil, '')", "true"},
        {"SymbolStringCompare('Hero', 'hero')", "true"},
        // Two two-byte characters and a letter; a lone continuation byte.
        {"UTF8Length('\\195\\169\\195\\169a') == 3", "true"},
        {"UTF8Length('\\128') == 1", "true"},
        // A three-byte lead byte with only one byte after it: one partial
        // character, ending with the text.
        {"UTF8Length('ab\\226\\130') == 3", "true"},
        {"UTF8Truncate('\\195\\169\\195\\169a', 1) == '\\195\\169'", "true"},
        {"UTF8Truncate('\\195\\169\\195\\169a', 2) == '\\195\\169\\195\\169'", "true"},
        {"UTF8Truncate('\\195\\169\\195\\169a', 3) == '\\195\\169\\195\\169a'", "true"},
        {"UTF8Truncate('\\195\\169\\195\\169a', 9) == '\\195\\169\\195\\169a'", "true"},
        {"UTF8Truncate('\\195\\169a', 0) == ''", "true"},
        {"UTF8Truncate('\\195\\169a', -1) == ''", "true"},
        {"UTF8Truncate('ab\\226\\130', 2) == 'ab'", "true"},
        {"UTF8Truncate('ab\\226\\130', 3) == 'ab\\226\\130'", "true"},
        {"UTF8Truncate('\\226', 1) == '\\226'", "true"},
        {"table.find({1, 2, x = 'v'}, 'v')", "x"},
        {"table.find({1, 2}, nil)", "nil"},
        {"table.find({1, 2}, 3)", "nil"},
        {"table.contains({1, 'two'}, 'two')", "true"},
        {"table.contains({1, 'two'}, 2)", "false"},
        {"table.getn({1, 2, 3})", "3"},
        {"table.getn(setmetatable({}, {__len = function() return 9 end}))", "0"},
        {"select('#', StringPath('x'), UTF8Length('x'))", "2"},
    });
    // pcall returns false and then the message, and select(2, ...) keeps the message. The match
    // stops at the opening quote, so the function name reported after it is left open.
    for (const char* call : {"table.find(5, 1)", "table.contains(5, 1)", "table.getn(5)"})
        EXPECT_NE(Run1(std::string("return select(2, pcall(function() return ") + call + " end))")
                      .find("bad argument #1 to '"),
                  std::string::npos)
            << call;
    EXPECT_NE(Run1("return select(2, pcall(function() return table.find(5, 1) end))")
                  .find("(table expected, got number)"),
              std::string::npos);
}
