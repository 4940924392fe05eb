// Script loading: the stored forms, the loader's failures and their exact
// messages, where compiled chunks are taken, rich errors, RunString and
// DoFile.
#include <gtest/gtest.h>

#include "gameengine/script/runtime/threads/scriptthread.h"
#include "resource/listlocation.h"
#include "script/scripttest.h"

namespace {

// A location that holds one name whose stream claims 16 bytes and ends after 8.
class ShortReadLocation final : public ListLocation {
public:
    ShortReadLocation() : ListLocation("<ShortRead>/", {"short.lua"}) {}
    Ptr<DataStream> OpenStream(Symbol name, int32_t, int32_t) override {
        return HasResource(name) ? Ptr<DataStream>(new restest::CutSource(16, 8, true)) : Ptr<DataStream>();
    }
};

class ScriptLoadTest : public ScriptTest {
protected:
    // LoadFile's status and, on success, what the chunk returns; else the
    // error value as text.
    std::pair<int, std::string> Load(const char* path) {
        // LoadFile leaves one value on top in both outcomes, the chunk as a function or the error,
        // so each branch below reads index -1.
        const int status = ScriptManager::LoadFile(L, path);
        std::string text;
        if (status == LUA_OK) {
            // One result is asked for, so Lua pads a chunk that returns nothing with nil:
            // tagonly.lua gives "returns nil". A run-time error gives "fails", which no expected
            // row holds.
            text = lua_pcallk(L, 0, 1, 0, 0, nullptr) == LUA_OK ? "returns " + ScriptManager::ToString(L, -1)
                                                                : "fails";
        } else {
            // The error may be a table, as for a syntax error, so its text comes from ToString;
            // lua_tostring would give null for a table.
            text = ScriptManager::ToString(L, -1).c_str();
        }
        lua_settop(L, 0);
        return {status, text};
    }
};

TEST_F(ScriptLoadTest, FormsAndFailures) {
    const std::string chunk = scripttest::Compile("return 'compiled'");
    WriteScript("source.lua", "return 'source'");
    WriteFile("compiled.lua", scripttest::Encipher(chunk, ScriptFileForm::eForm_Compiled));
    WriteFile("plain.lua", std::vector<uint8_t>{'r', 'e', 't', 'u', 'r', 'n', ' ', '1'});
    // The very chunk that compiled.lua holds, but without the enciphering. Being valid Lua
    // bytecode does not help it: the loader refuses it with the same message as clear text.
    WriteFile("standard.lua", std::vector<uint8_t>(chunk.begin(), chunk.end()));
    WriteFile("three.lua", std::vector<uint8_t>{0x1B, 0x4C, 0x45});
    WriteFile("empty.lua", {});
    // A tag with no body is a legal script: it loads as an empty chunk, while empty.lua, which
    // lacks the tag, is an error.
    WriteFile("tagonly.lua", std::vector<uint8_t>{0x1B, 0x4C, 0x45, 0x6F});
    auto* shortRead = new ShortReadLocation;
    ResourceGetRootLocation()->AddChild(Symbol("short"), 0, shortRead);

    struct Case {
        const char* path;
        int status;
        std::string text;
    };
    // Status 7 stands for each failure met before Lua compiles the text: no stream, a short read,
    // or no encipherment. Only the message tells these apart, so the table compares it in full.
    const Case cases[] = {
        {"source.lua", LUA_OK, "returns source"},
        {"compiled.lua", LUA_OK, "returns compiled"},
        {"tagonly.lua", LUA_OK, "returns nil"},
        {"plain.lua", 7, "Unencrypted: plain.lua"},
        {"standard.lua", 7, "Unencrypted: standard.lua"},
        {"three.lua", 7, "Unencrypted: three.lua"},
        {"empty.lua", 7, "Unencrypted: empty.lua"},
        {"missing.lua", 7, "Couldn't open Data Stream for file: missing.lua"},
        {"short.lua", 7, "Error reading file: short.lua (size result 8, file size 16)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Load(c.path), std::make_pair(c.status, c.text)) << c.path;
    ResourceGetRootLocation()->RemoveChild(Symbol("short"), shortRead);
}

TEST_F(ScriptLoadTest, TailAfterTheLastWholeBlockIsInClear) {
    // 4 + 21 bytes: two whole blocks enciphered, five bytes in clear.
    const std::string source = "return 'tail' --12345";
    ASSERT_EQ(source.size(), 21u);
    const std::vector<uint8_t> stored = scripttest::Encipher(source, ScriptFileForm::eForm_Source);
    ASSERT_EQ(stored.size(), 25u);
    // The first 16 bytes are "return 'tail' --", so the clear rest is exactly the text of the Lua
    // comment, 12345.
    EXPECT_EQ(std::string(stored.end() - 5, stored.end()), "12345");
    EXPECT_NE(std::string(stored.begin() + 4, stored.begin() + 20), source.substr(0, 16));
    WriteFile("tail.lua", stored);
    EXPECT_EQ(Load("tail.lua"), std::make_pair(0, std::string("returns tail")));
}

TEST_F(ScriptLoadTest, WithoutACipherEncipheredScriptsAreRefused) {
    // Written while the cipher is still set up, so the stored file is a good one and the failure
    // comes from the loading side alone.
    WriteScript("source.lua", "return 'source'");
    Blowfish::Shutdown();
    testing::internal::CaptureStderr();
    EXPECT_EQ(Load("source.lua"), std::make_pair(7, std::string("Couldn't decipher file: source.lua")));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Legacy cipher: not configured"),
              std::string::npos);
}

TEST_F(ScriptLoadTest, CompiledChunksOnlyFromInstalledContent) {
    const std::vector<uint8_t> compiled =
        scripttest::Encipher(scripttest::Compile("return 'compiled'"), ScriptFileForm::eForm_Compiled);
    WriteFile("compiled.lua", compiled);
    WriteScript("text.lua", "return 'text'");
    EXPECT_EQ(Load("compiled.lua").first, LUA_OK);

    // The same folder as user space: text only.
    location->SetHoldsInstalledContent(false);
    // This wording is Lua's own for a chunk loaded in text mode, so the refusal comes from the
    // compile step: the status is 3, LUA_ERRSYNTAX, not the loader's 7, and the enciphering was
    // accepted.
    EXPECT_EQ(Load("compiled.lua"),
              std::make_pair(3, std::string("attempt to load a binary chunk (mode is 't')")));
    EXPECT_EQ(Load("text.lua"), std::make_pair(0, std::string("returns text")));

    restest::TempFolder user;
    user.Write("usercompiled.lua", std::string(compiled.begin(), compiled.end()));
    ResourceMountUserData(
        ResourceConcreteLocation_Directory::CreateForPath(Symbol("<User>/"), user.Folder(), false));
    EXPECT_FALSE(ResourceConcreteLocation::Find(Symbol("<User>/"))->HoldsInstalledContent());
    EXPECT_EQ(Load("usercompiled.lua").first, 3);
}

// Needs no fixture: the reader works from the MemoryChunk alone, and the test passes a null
// lua_State. It follows Lua's reader protocol, where a null block with size 0 tells lua_load that
// the chunk has ended.
TEST(ScriptChunkReader, HandsTheWholeChunkOverOnceThenEndsIt) {
    const char text[] = "return 1";
    const struct {
        const char* what;
        uint32_t size;
        uint32_t position;
    } cases[] = {
        {"an empty chunk ends at once", 0, 0},
        {"a chunk from its start", 8, 0},
        {"a chunk read to its end", 8, 8},
        {"a chunk from a later position: the rest of it", 8, 3},
    };
    for (const auto& c : cases) {
        ScriptManager::MemoryChunk chunk{text, c.size, c.position};
        // A value no case expects, so a reader that forgets to write the size is caught even when
        // it returns null.
        size_t size = 99;
        const char* bytes = ScriptManager::LuaChunkReader(nullptr, &chunk, &size);
        if (c.position >= c.size) {
            EXPECT_EQ(bytes, nullptr) << c.what;
            EXPECT_EQ(size, 0u) << c.what;
            continue;
        }
        // The block points into the caller's buffer and is not a copy, so the buffer has to
        // outlive the load. With size 8 and position 3 it is text + 3, 5 bytes long, and the
        // position moves to 8.
        EXPECT_EQ(bytes, text + c.position) << c.what;
        EXPECT_EQ(size, c.size - c.position) << c.what;
        EXPECT_EQ(chunk.mPosition, c.size) << c.what;
        EXPECT_EQ(ScriptManager::LuaChunkReader(nullptr, &chunk, &size), nullptr) << c.what;
        EXPECT_EQ(size, 0u) << c.what;
    }
}

TEST_F(ScriptLoadTest, LoadChunkTakesTextOnly) {
    const std::string text = "return 40 + 2";
    ASSERT_TRUE(ScriptManager::LoadChunk(L, text.data(), text.size()));
    ASSERT_EQ(lua_pcallk(L, 0, 1, 0, 0, nullptr), LUA_OK);
    EXPECT_EQ(lua_tointegerx(L, -1, nullptr), 42);
    lua_settop(L, 0);
    const std::string chunk = scripttest::Compile("return 1");
    EXPECT_FALSE(ScriptManager::LoadChunk(L, chunk.data(), chunk.size()));
    EXPECT_FALSE(ScriptManager::LoadChunk(L, "x = = 1", 7));
    // Both refusals left nothing behind, unlike LoadFile, which leaves its error value for the
    // caller to read and pop.
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(ScriptLoadTest, SyntaxErrorsBecomeRichErrors) {
    // 200 characters, more than Lua by default keeps of a chunk name in its own messages, so the
    // full path must reach the rich error by another way than that shortened text.
    const std::string longName = std::string(196, 'p') + ".lua";
    struct Case {
        std::string path;
        std::string file;
    };
    const Case cases[] = {{"syntax.lua", "@syntax.lua"}, {longName, "@" + longName}};
    // The syntax error stands on line 12.
    const std::string source = "\n\n\n\n\n\n\n\n\n\n\nx = = 1\n";
    for (const Case& c : cases) {
        WriteScript(c.path, source);
        ASSERT_EQ(ScriptManager::LoadFile(L, c.path.c_str()), LUA_ERRSYNTAX);
        String message, file;
        int line = 0;
        ASSERT_TRUE(ScriptManager::GetRichError(L, -1, &message, &file, &line))
            << ScriptManager::ToString(L, -1);
        EXPECT_STREQ(message.c_str(), "unexpected symbol near '='");
        EXPECT_EQ(file.c_str(), c.file);
        EXPECT_EQ(line, 12);
        std::string text = c.file;
        text.append(":12: unexpected symbol near '='");
        EXPECT_EQ(ScriptManager::ToString(L, -1).c_str(), text);
        lua_settop(L, 0);
    }
    // The text form reads the fields through the rich-error test: a table of
    // the same fields without the metatable, handed to it by hand, reads
    // empty, and a field a script cleared reads empty too.
    WriteScript("syntax.lua", source);
    ASSERT_EQ(ScriptManager::LoadFile(L, "syntax.lua"), LUA_ERRSYNTAX);
    lua_setglobal(L, "richError");
    EXPECT_EQ(Run1("local text = getmetatable(richError).__tostring "
                   "return text({file = 'f', line = 3, message = 'm'})"),
              ":0: ");
    EXPECT_EQ(Run1("richError.message = nil return tostring(richError)"), "@syntax.lua:12: ");
    // Anything else is not a rich error and the stack stays.
    lua_pushstring(L, "plain");
    lua_newtable(L);
    EXPECT_FALSE(ScriptManager::GetRichError(L, -1, nullptr, nullptr, nullptr));
    EXPECT_FALSE(ScriptManager::GetRichError(L, -2, nullptr, nullptr, nullptr));
    EXPECT_EQ(lua_gettop(L), 2);
    lua_settop(L, 0);
}

TEST_F(ScriptLoadTest, RunString) {
    auto run = [](const char* text) {
        std::vector<std::string> out;
        for (const String& s : ScriptManager::RunString(String(text), false))
            out.push_back(s.c_str());
        return out;
    };
    EXPECT_EQ(run("x = = 1"), std::vector<std::string>{"FAILED"});
    EXPECT_EQ(run("return 1, 'a'"), (std::vector<std::string>{"1", "a"}));
    EXPECT_EQ(run("ranString = true"), std::vector<std::string>{});
    EXPECT_EQ(Run1("return ranString"), "true");
    // A text that waits keeps running as a script thread.
    EXPECT_EQ(run("Yield() ranLater = true"), std::vector<std::string>{});
    // The run returned an empty list because the text was waiting in Yield, and that unfinished
    // text is the one thread counted here.
    EXPECT_EQ(ScriptManager::GetNumExecutingThreads(), 1);
    Frame();
    EXPECT_EQ(Run1("return ranLater"), "true");
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(ScriptLoadTest, DoFileRecordsTheAgentSetUp) {
    WriteScript("noagent.lua", "ranNoAgent = true");
    WriteScript("agent.lua", "function OnSetupAgent() end");
    WriteScript("broken.lua", "nosuch()");
    EXPECT_TRUE(ScriptManager::DoFile(String("noagent.lua"), false));
    EXPECT_EQ(ScriptManager::GetAgentSetupCallbacks().GetSize(), 0);
    EXPECT_TRUE(ScriptManager::DoFile(String("noagent.lua"), true));
    ASSERT_EQ(ScriptManager::GetAgentSetupCallbacks().GetSize(), 1);
    // Each successful set-up file takes one entry, even without an OnSetupAgent function.
    // LUA_REFNIL holds its place, so a reader of the array has to expect entries that name no
    // function.
    EXPECT_EQ(ScriptManager::GetAgentSetupCallbacks()[0], LUA_REFNIL);
    EXPECT_STREQ(ScriptManager::GetLastSetupScript().c_str(), "noagent.lua");
    EXPECT_TRUE(ScriptManager::DoFile(String("agent.lua"), true));
    ASSERT_EQ(ScriptManager::GetAgentSetupCallbacks().GetSize(), 2);
    lua_rawgeti(L, LUA_REGISTRYINDEX, ScriptManager::GetAgentSetupCallbacks()[1]);
    EXPECT_TRUE(lua_isfunction(L, -1));
    lua_pop(L, 1);
    // broken.lua fails while running, as nosuch is nil, and missing.lua fails while loading.
    // Neither adds an entry nor replaces the last script name, so that name still stands for the
    // last success.
    EXPECT_FALSE(ScriptManager::DoFile(String("broken.lua"), true));
    EXPECT_FALSE(ScriptManager::DoFile(String("missing.lua"), true));
    EXPECT_EQ(ScriptManager::GetAgentSetupCallbacks().GetSize(), 2);
    EXPECT_STREQ(ScriptManager::GetLastSetupScript().c_str(), "agent.lua");
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(ScriptLoadTest, CallsIntoLuaRunAsThreads) {
    Run("calls = '' function Note(a, b) calls = calls .. tostring(a) .. tostring(b) .. ';' Yield() "
        "calls = calls .. 'resumed;' end");
    const int ref = ScriptManager::GetGlobalFunctionRef(String("Note"));
    ASSERT_GT(ref, 0);
    EXPECT_EQ(ScriptManager::GetGlobalFunctionRef(String("nothing")), 0);
    EXPECT_TRUE(ScriptManager::IsGlobalFunction(String("Note")));
    EXPECT_FALSE(ScriptManager::IsGlobalFunction(String("calls")));
    ScriptManager::CallRefWithTwoStrings(ref, String("a"), String("b"));
    ScriptManager::CallRefWithString(ref, String("c"));
    ScriptManager::CallRefWithBool(ref, true);
    ScriptManager::CallGlobalAsThread(String("Note"));
    // Each call ran up to its Yield before returning. Parameters that a call does not supply are
    // nil: one string gives "cnil", the bool "truenil", and the call by name without arguments
    // "nilnil".
    EXPECT_EQ(Run1("return calls"), "ab;cnil;truenil;nilnil;");
    EXPECT_EQ(ScriptManager::GetNumExecutingThreads(), 4);
    Frame();
    EXPECT_EQ(ScriptManager::GetNumExecutingThreads(), 0);
    EXPECT_EQ(Run1("return select(2, calls:gsub('resumed', ''))"), "4");
    ScriptManager::Unref(ref);
    EXPECT_EQ(lua_gettop(L), 0);
}

}  // namespace
