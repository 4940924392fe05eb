// FramerTest: the script fixture with what the start-up assembly stands on
// besides (workers, codecs and the container cache for archives, the handle
// table, engine preferences in a property set, the framer), folders of
// description scripts, and a recording Print.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/jobtest.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/resource/base/enginepreferences.h"
#include "gameengine/resource/tree/resourcepatchset.h"
#include "gameengine/script/framer/resourceframer.h"
#include "gameengine/stream/chunkcodec.h"
#include "gameengine/stream/datastreamcontainercache.h"
#include "meta/propertysetfixture.h"
#include "script/scripttest.h"

namespace framertest {

// The source handed to EnginePreferences in SetUp is a lambda that captures nothing, so it reaches
// the running fixture's property set through this pointer.
inline PropertySet* gPrefs = nullptr;

}  // namespace framertest

// Tests describe a game by adding folders to the framer, let it assemble, then look at the
// resulting sets, locations and recorded prints. SetUp builds the services from the bottom up and
// fetches the framer last. If an assertion in SetUp fails, gtest skips the test body but still
// runs TearDown, so TearDown has to cope with members that were never filled.
class FramerTest : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        scheduler = std::make_unique<jobtest::ScopedScheduler>(2, 2);
        ASSERT_TRUE(scheduler->ok);
        Codec::Initialize();
        ASSERT_TRUE(DataStreamContainerCache::Initialize());
        table.emplace();
        prefs = std::make_unique<PropertySet>();
        framertest::gPrefs = prefs.get();
        // Set before the framer starts, so that a preference looked up from here on comes from
        // this test's own set.
        EnginePreferences::SetSource([] { return framertest::gPrefs; });
        ResourceFramer::Initialize();
        framer = ResourceFramer::Get();
    }
    void TearDown() override {
        ResourceFramer::Shutdown();
        // SetUp installs no cloud sync; this drops one that a test has set, so that it does not
        // reach the next test.
        ResourcePatchSet::SetCloudSync(nullptr);
        // The source is withdrawn before the set is destroyed, since a later lookup would
        // otherwise go through a dangling pointer.
        EnginePreferences::SetSource(nullptr);
        prefs.reset();
        kept.clear();
        ScriptManager::Shutdown();
        // Records hold their locations: they go first.
        table.reset();
        ScriptTest::TearDown();
        // Codec functions are process-wide, so each type's entry is cleared rather than left for
        // whichever test runs next.
        for (uint32_t type = 0; type < eCompressionType_Count; ++type)
            Codec::SetFunctions(type, nullptr);
        DataStreamContainerCache::Shutdown();
        scheduler.reset();
    }

    // The folder's directory, handed to the framer.
    Ptr<ResourceDirectory> AddFolder(const restest::TempFolder& f, ResourceFramer::DirectoryOrigin origin =
                                                                       ResourceFramer::eOrigin_Installed) {
        return AddFolder(f.Folder(), origin);
    }
    // A directory that can't be created is a non-fatal failure: the framer is not told of it and
    // the caller gets the null pointer back.
    Ptr<ResourceDirectory> AddFolder(
        const String& path, ResourceFramer::DirectoryOrigin origin = ResourceFramer::eOrigin_Installed) {
        Ptr<ResourceDirectory> directory = ResourceDirectory::GetOrCreate(path, false);
        EXPECT_TRUE(directory) << path.c_str();
        if (directory) framer->AddDirectory(directory, origin);
        // Holds a reference until TearDown, where it is released after the framer has shut down.
        kept.push_back(directory);
        return directory;
    }
    // Stores a description in its enciphered source form.
    static void WriteDescription(const restest::TempFolder& f, const std::string& name,
                                 const std::string& source) {
        const std::vector<uint8_t> bytes = scripttest::Encipher(source, ScriptFileForm::eForm_Source);
        f.Write(name, std::string(bytes.begin(), bytes.end()));
        ResourceDirectory::RefreshAll();
    }
    // Print's calls from now on, each as its arguments joined by blanks.
    void RecordPrint() {
        // select('#', ...) counts nil arguments too, and the extra parentheses cut select's result
        // to one value, so Print('a', nil, 3) is recorded as "a nil 3". Running this again starts
        // an empty list.
        Run("prints = {}\n"
            "function Print(...)\n"
            "  local parts = {}\n"
            "  for i = 1, select('#', ...) do parts[#parts + 1] = tostring((select(i, ...))) end\n"
            "  prints[#prints + 1] = table.concat(parts, ' ')\n"
            "end\n");
    }
    // Reads the list from index 1 up to the first entry that is not a string. Without an earlier
    // RecordPrint the global is no table and the result is empty.
    std::vector<std::string> Prints() {
        const int top = lua_gettop(L);
        std::vector<std::string> out;
        lua_getglobal(L, "prints");
        if (lua_istable(L, -1))
            for (int i = 1;; ++i) {
                lua_rawgeti(L, -1, i);
                if (!lua_isstring(L, -1)) break;
                out.push_back(lua_tostring(L, -1));
                lua_pop(L, 1);
            }
        // Removes the table and also the value still on the stack when the loop breaks.
        lua_settop(L, top);
        return out;
    }
    // The pointer is borrowed: what Find returns is gone after this statement, so the set must be
    // kept alive elsewhere.
    static ResourcePatchSet* SetNamed(const char* name) { return ResourcePatchSet::Find(Symbol(name)).get(); }
    // Gives -1 for an unknown location, which keeps it apart from 0 for one without children.
    static int32_t ChildCount(const char* location) {
        ResourceLogicalLocation* l = ResourceLogicalLocation::Find(Symbol(location));
        if (!l) return -1;
        DCArray<Symbol> names, entries;
        DCArray<int32_t> priorities;
        l->GetChildren(names, entries, priorities);
        return names.GetSize();
    }

    std::unique_ptr<jobtest::ScopedScheduler> scheduler;
    // Optional, so that TearDown can end the table's scope at a chosen point instead of leaving it
    // to member destruction.
    std::optional<propset_test::HandleTableScope> table;
    std::unique_ptr<PropertySet> prefs;
    std::vector<Ptr<ResourceDirectory>> kept;
    ResourceFramer* framer = nullptr;
};
