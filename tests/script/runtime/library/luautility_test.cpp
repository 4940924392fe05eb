// The script library's utility families driven from Lua: running more
// script, starting programs, script-defined enumerations, members by name,
// type names; the container functions; the keyed string hash; the mail
// family of an empty mail system; the debugging functions.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "gameengine/core/handles/handleobjecttable.h"
#include "gameengine/core/data/sha2.h"
#include "gameengine/meta/system/containers/dcarray.h"
#include "gameengine/meta/system/containers/map.h"
#include "gameengine/meta/system/description/metaclassdescription.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/stream/metastream.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/resource/bundles/resourcebundle.h"
#include "gameengine/resource/base/enginepreferences.h"
#include "gameengine/script/runtime/library/luacontainer.h"
#include "gameengine/script/runtime/library/luahash.h"
#include "gameengine/script/runtime/library/luascript.h"
#include "gameengine/script/runtime/functions/scriptcall.h"
#include "gameengine/script/runtime/objects/scriptenum.h"
#include "gameengine/script/runtime/objects/scriptobject.h"
#include "platform/os/process.h"
#include "script/scriptresourcetest.h"
#include "script/scripttest.h"
#include "support/memorymetastream.h"

namespace luautility_test {
namespace {

using Results = std::vector<std::string>;

// Fixture for cases that need script files, bundles or C++ containers within reach of Lua. Cases
// put C++ objects into Lua globals by pointer, so a case that does this drops the globals and
// shuts the script manager down before its locals go out of scope.
class LuaUtility : public ScriptResourceTest {
protected:
    void SetUp() override {
        // Types are registered before the base set-up runs, so type descriptions can be looked up
        // by whatever it builds and by the cases.
        Meta::RegisterEngineTypes();
        ScriptResourceTest::SetUp();
    }
    void TearDown() override {
        // The script manager goes down while the base fixture still stands. The preferences source
        // is global, so resetting it here keeps a case that stopped early from leaving its own
        // source to the next one.
        ScriptManager::Shutdown();
        EnginePreferences::SetSource(nullptr);
        ScriptResourceTest::TearDown();
    }
    // Wraps the container under the description of ContainerInterface, not of its concrete type,
    // so arrays and maps reach Lua the same way. The wrapper works on c itself: edits made by a
    // script show in the caller's object, which has to outlive both the Lua global and the script
    // object.
    void PushContainer(const char* global, ContainerInterface* c) {
        Ptr<ScriptObject> so = ScriptManager::GetScriptObject(c, GetMetaClassDescription<ContainerInterface>());
        so->PushTable(L);
        lua_setglobal(L, global);
    }
};

TEST_F(LuaUtility, ScriptTextRunsAndAnswersAsText) {
    struct Case {
        const char* script;
        Results expected;
    };
    // Text that does not compile answers "FAILED" and raises no Lua error. GarbageCollect hands
    // its arguments back, and the name getter leaves its argument 7 in front of its answer. The
    // select('#') rows count results, which tells a function that returns nothing from one that
    // returns nil. TypeName draws the same line: nil gives "nil", but no argument gives an empty
    // text.
    const Case cases[] = {
        {"return DoString('return 1 + 1, \"a\"')", {"2", "a"}},
        {"return DoString('this does not compile (')", {"FAILED"}},
        {"return GarbageCollect(1, 'x')", {"1", "x"}},
        {"ScriptManagerSetCurrentScriptName('scene.lua') return ScriptManagerGetCurrentScriptName(7)",
         {"7", "scene.lua"}},
        {"return select('#', LuaSetTrace(1)), select('#', LuaNotTrace()), select('#', LuaSTFU(true)), "
         "select('#', SendQueuedTaskNotifications(2))",
         {"0", "0", "0", "0"}},
        {"return TypeName(nil), TypeName({}), TypeName(), TypeName(1), TypeName('s'), TypeName(print)",
         {"nil", "table", "", "number", "string", "function"}},
        {"return IsScriptObject({}), ValidateK7Object({}), ValidateK7Object(3)", {"false", "false", "false"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Run(c.script), c.expected) << c.script;
}

TEST_F(LuaUtility, LoadScriptBootsTheNextState) {
    // The script sets a global, so whether it ran can be read back from the state that booted it.
    WriteScript("utilityboot.lua", "bootedWith = 'utility'\n");
    EXPECT_EQ(Run("LoadScript('utilityboot.lua')"), Results{});
    // LoadScript only notes the name at this point; the script runs during the next frame.
    EXPECT_STREQ(ScriptManager::GetBootScript().c_str(), "utilityboot.lua");
    Frame(0.1f);
    // The boot brings in a new state, so the fixture's L is fetched again before the next Run.
    L = ScriptManager::GetState();
    EXPECT_EQ(Run1("return bootedWith"), "utility");
    // Booting uses up the pending name, so later frames do not boot again, while the chosen name
    // stays.
    EXPECT_STREQ(ScriptManager::GetBootScript().c_str(), "");
    EXPECT_STREQ(ScriptManager::GetChosenBootScript().c_str(), "utilityboot.lua")
        << "an engine restart boots it again";
}

TEST_F(LuaUtility, ScriptEnumerationsAreDeclaredOnce) {
    // The second call finds the name already declared and changes nothing, so 'other' is missing
    // from the entries checked below. The number 3 is taken as the text "3".
    EXPECT_EQ(Run("ScriptEnumSetValues('UtilityMood', 'calm', 'angry', 3) "
                  "ScriptEnumSetValues('UtilityMood', 'other')"),
              Results{});
    // The type is registered under the prefix "ScriptEnum:" followed by the script's name for it.
    MetaClassDescription* type = MetaClassDescription::FindByTypeSymbol(Symbol("ScriptEnum:UtilityMood"));
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(type->mSize, 40u);
    // Compares under the mask: all five of its bits must be set, and other flags may be set as
    // well.
    EXPECT_EQ(type->GetFlags() & 0x860cu, 0x860cu);
    ASSERT_NE(type->mFirstMember, nullptr);
    EXPECT_STREQ(type->mFirstMember->mName, "mCurValue");
    EXPECT_EQ(type->mFirstMember->mFlags, 0x480u);
    // The current value is held as a String, so an enumeration value is its entry's name and not a
    // number.
    EXPECT_EQ(type->mFirstMember->mMemberType, GetMetaClassDescription<String>());
    std::vector<std::string> entries;
    // Walks the linked list of entries, which must come out in the order of the declaration.
    for (MetaEnumDescription* e = type->mFirstMember->mValues; e; e = e->mNext) {
        entries.push_back(e->mName);
        // The entries share one number, so only their names tell them apart.
        EXPECT_EQ(e->mValue, 1024);
    }
    EXPECT_EQ(entries, (std::vector<std::string>{"calm", "angry", "3"}));

    // A value of the type reaches members by exact name, in both directions.
    ScriptEnum value;
    value.mCurValue = "calm";
    // The script object refers to the local value, so the later set from Lua can be checked
    // directly in value.mCurValue.
    Ptr<ScriptObject> so = ScriptManager::GetScriptObject(&value, type);
    so->PushTable(L);
    lua_setglobal(L, "mood");
    EXPECT_EQ(Run("return TypeName(mood), IsScriptObject(mood), ValidateK7Object(mood)"),
              (Results{"ScriptEnum:UtilityMood", "true", "true"}));
    // A name in the wrong case and a plain table both answer nil; neither raises an error.
    EXPECT_EQ(Run("return MetaDescribedObjectGetMember(mood, 'mCurValue'), "
                  "MetaDescribedObjectGetMember(mood, 'mcurvalue'), MetaDescribedObjectGetMember({}, 'mCurValue')"),
              (Results{"calm", "nil", "nil"}));
    // The second set uses the wrong case and is dropped without an error, so the member keeps
    // 'angry' and never becomes 'lost'.
    EXPECT_EQ(Run("MetaDescribedObjectSetMember(mood, 'mCurValue', 'angry') "
                  "MetaDescribedObjectSetMember(mood, 'MCURVALUE', 'lost')"),
              Results{});
    EXPECT_STREQ(value.mCurValue.c_str(), "angry");
    // The Lua global, the Ptr and the manager are let go in turn while value still exists, because
    // the script object points at it.
    Run("mood = nil");
    so = nullptr;
    ScriptManager::Shutdown();
}

TEST_F(LuaUtility, ShowCommandNamesGiveTheirStates) {
    struct Case {
        const char* name;
        int32_t state;
    };
    // Names are matched with their case: "sw_hide" does not give 0 as SW_HIDE does, but falls back
    // to 1, the state of SW_SHOWNORMAL. An empty name falls back in the same way. Two names may
    // share a state, as SW_MAXIMIZE and SW_SHOWMAXIMIZED share 3.
    const Case cases[] = {{"SW_HIDE", 0},         {"SW_SHOWMINIMIZED", 2}, {"SW_MAXIMIZE", 3},
                          {"SW_SHOWMAXIMIZED", 3}, {"SW_SHOWNOACTIVATE", 4}, {"SW_SHOW", 5},
                          {"SW_MINIMIZE", 6},     {"SW_SHOWMINNOACTIVE", 7}, {"SW_SHOWNA", 8},
                          {"SW_RESTORE", 9},      {"SW_SHOWDEFAULT", 10},  {"SW_SHOWNORMAL", 1},
                          {"sw_hide", 1},         {"", 1}};
    for (const Case& c : cases)
        EXPECT_EQ(LuaScript::ParseShowCommand(String(c.name)), c.state) << c.name;
}

TEST_F(LuaUtility, ExecuteStartsAProgramInItsWorkingFolder) {
    restest::TempFolder work;
    // The script writes to a side file and renames it when done, so once started.txt exists its
    // text is complete. Writing to started.txt directly would let the wait below end on a
    // half-written file.
    work.Write("note.sh", "#!/bin/sh\nprintf '%s|%s' \"$1\" \"$2\" > started.txt.part\nmv started.txt.part started.txt\n");
    // The file needs its execute permission, or it could not be started as a program.
    ASSERT_EQ(chmod(work.File("note.sh").c_str(), 0755), 0);
    // The folder goes in as a global and not as part of the script text, so its characters need no
    // escaping in Lua.
    lua_pushstring(L, work.Folder().c_str());
    lua_setglobal(L, "work");
    // The program is named without a path and found through the working folder. Its argument text
    // splits into two words, 'two words' and 'plain', which the script prints with a bar between
    // them.
    EXPECT_EQ(Run1("return Execute('note.sh', '\"two words\" plain', 'open', work, 'SW_SHOWNORMAL')"), "42");
    // The child writes its arguments into the working folder; wait for it.
    for (int i = 0; i < 500 && !work.Exists("started.txt"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // The wait gives up after 500 rounds of 20 ms, about ten seconds. Stopping here keeps a
    // timeout apart from wrong contents.
    ASSERT_TRUE(work.Exists("started.txt"));
    EXPECT_EQ(work.Read("started.txt"), "two words|plain");

    // Holds back what the two failing starts may print, so expected errors stay out of the test
    // output. The captured text is dropped.
    testing::internal::CaptureStderr();
    EXPECT_EQ(Run1("return Execute(work .. '/missing-program')"), "-1");
    EXPECT_EQ(Run1("return Execute('')"), "-1");
    testing::internal::GetCapturedStderr();
    // The reason for a failed start can still be read after the call has answered -1.
    EXPECT_FALSE(LuaScript::LastExecuteError().empty());
}

TEST_F(LuaUtility, CommandWordsSplitAtSpacesAndGroupInQuotes) {
    // Quotes group and are then removed, even in the middle of a word: d"e f"g becomes "de fg". A
    // pair of quotes with nothing inside still makes an empty word, while runs of spaces make
    // none.
    EXPECT_EQ(os::SplitCommandWords("a  \"b c\" d\"e f\"g \"\""),
              (std::vector<std::string>{"a", "b c", "de fg", ""}));
    EXPECT_TRUE(os::SplitCommandWords("   ").empty());
}

// An array whose removal never takes an element away.
struct StuckArray : DCArray<int32_t> {
    int32_t removals = 0;
    // Leaves the size as it was and counts the attempt. A clear that simply removed until the
    // container was empty would never end on this type.
    void RemoveElement(int32_t) override { ++removals; }
};

TEST_F(LuaUtility, ContainerFunctionsReadAndEditArraysAndMaps) {
    DCArray<int32_t> numbers;
    for (int32_t v : {10, 20, 30})
        numbers.PushBack(v);
    // The map starts with one key, so the rows can show both assigning to a present key and adding
    // an absent one.
    Map<String, int32_t> named;
    named[String("one")] = 1;
    PushContainer("c", &numbers);
    PushContainer("m", &named);
    struct Case {
        const char* script;
        Results expected;
    };
    // The rows share c and m and run in order, so moving one changes what the later ones expect.
    // The array starts as 10, 20, 30. Inserting 40 at 3 appends it and 11 at 0 replaces 10, giving
    // 11, 20, 30, 40. Setting index 4 appends 50, and the nil insert adds a 0 as the sixth
    // element. Removing index 5 takes that away again, and index 17 lies past the end, so five
    // remain until the clear.
    const Case cases[] = {
        // A number, a plain table or nothing is no container.
        {"return ContainerGetNumElements(c), ContainerGetNumElements({}), ContainerGetNumElements(), "
         "ContainerGetNumElements(5)",
         {"3", "0", "0", "0"}},
        // The index is truncated toward zero: -0.5 names the first element.
        {"return ContainerGetElement(c, 0), ContainerGetElement(c, 3), ContainerGetElement(c, -1), "
         "ContainerGetElement(c, 1.7), ContainerGetElement(c, -0.5), ContainerGetElement(c, 2.99)",
         {"10", "nil", "nil", "20", "10", "30"}},
        {"return ContainerGetElementName(c, 2), ContainerGetElementName(m, 0), ContainerGetElementName({}, 0), "
         "ContainerGetElementName(c, 9)",
         {"2", "one", "", ""}},
        // Three arguments: the count appends, 0 replaces the first element.
        {"ContainerInsertElement(c, 40, 3) ContainerInsertElement(c, 11, 0) "
         "return ContainerGetNumElements(c), ContainerGetElement(c, 0), ContainerGetElement(c, 3)",
         {"4", "11", "40"}},
        // Set: the count appends, above it nothing changes.
        {"ContainerSetElement(c, 4, 50) ContainerSetElement(c, 9, 90) return ContainerGetNumElements(c), "
         "ContainerGetElement(c, 4)",
         {"5", "50"}},
        // A nil value makes a default element.
        {"ContainerInsertElement(c, nil) return ContainerGetNumElements(c), ContainerGetElement(c, 5)", {"6", "0"}},
        {"ContainerRemoveElement(c, 5) ContainerRemoveElement(c, 17) return ContainerGetNumElements(c)", {"5"}},
        // Map keys: added when absent, assigned when present, found by text.
        {"ContainerSetElement(m, 'two', 2) ContainerSetElement(m, 'one', 100) "
         "return ContainerGetNumElements(m), ContainerGetElement(m, 'one'), ContainerGetElement(m, 'two'), "
         "ContainerGetElement(m, 'three')",
         {"2", "100", "2", "nil"}},
        {"ContainerRemoveElement(m, 'one') ContainerRemoveElement(m, 'none') return ContainerGetNumElements(m), "
         "ContainerGetElement(m, 0)",
         {"1", "2"}},
        {"ContainerClear(c) ContainerClear(m) return ContainerGetNumElements(c), ContainerGetNumElements(m)",
         {"0", "0"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Run(c.script), c.expected) << c.script;

    // A container whose removal fails: the clear stops instead of looping.
    StuckArray stuck;
    // Two elements, so that one failed removal is seen to end the clear with work still left.
    stuck.PushBack(1);
    stuck.PushBack(2);
    PushContainer("stuck", &stuck);
    EXPECT_EQ(Run("ContainerClear(stuck) return ContainerGetNumElements(stuck)"), Results{"2"});
    // The clear stops after the first removal that leaves the count unchanged. Both elements are
    // still there.
    EXPECT_EQ(stuck.removals, 1);
    // The globals go before the containers, which are locals of this case and would otherwise be
    // left behind as dangling pointers in Lua.
    Run("c = nil m = nil stuck = nil");
    ScriptManager::Shutdown();
}

// A property set named as the last argument of a set or a removal is marked
// changed by script, unless it is kept out of save games; with fewer
// arguments, or an argument that is no set, nothing is marked.
TEST_F(LuaUtility, ContainerEditsMarkTheNamedPropertySet) {
    DCArray<int32_t> numbers;
    for (int32_t v : {1, 2, 3, 4})
        numbers.PushBack(v);
    PushContainer("c", &numbers);
    PropertySet owner;
    Handle<PropertySet> handle;
    const Symbol name("marked.prop");
    // Puts the local set into the object table under its name, so that a handle can lead to it.
    // The set still belongs to this case.
    HandleObjectTable::AddCacheObject(handle, &owner, GetMetaClassDescription<PropertySet>(), false, &name);
    LuaPushHandleScriptObject(L, handle);
    lua_setglobal(L, "set");
    struct Case {
        const char* script;
        bool excluded;  // the set is kept out of save games
        bool marked;
    };
    // An excluded set only loses the mark; the edit itself still happens, which is why the final
    // size counts the removals of both kinds. ContainerInsertElement takes an index as its third
    // argument, so a set in that place is not marked. A name that leads to no set leaves the edit
    // in force and marks nothing.
    const Case cases[] = {
        {"ContainerSetElement(c, 0, 10, set)", false, true},
        {"ContainerRemoveElement(c, 0, set)", false, true},
        {"ContainerSetElement(c, 0, 10, set)", true, false},
        {"ContainerRemoveElement(c, 0, set)", true, false},
        {"ContainerSetElement(c, 0, 10)", false, false},
        {"ContainerRemoveElement(c, 0)", false, false},
        {"ContainerSetElement(c, 0, 10, 'no such set.prop')", false, false},
        {"ContainerInsertElement(c, 10, set)", false, false},
    };
    for (const Case& c : cases) {
        // Both flags are put into a known state for each row. Without this, a mark left by an
        // earlier row would show up in the rows that expect none.
        owner.mPropertyFlags.Clear(PropertySet::eChangedByScript);
        if (c.excluded)
            owner.mPropertyFlags.Set(PropertySet::eNotSavedInSaveGames);
        else
            owner.mPropertyFlags.Clear(PropertySet::eNotSavedInSaveGames);
        EXPECT_EQ(Run(c.script), Results{}) << c.script;
        EXPECT_EQ(owner.mPropertyFlags.Test(PropertySet::eChangedByScript), c.marked) << c.script;
    }
    // Starting from four elements, 4 - 3 + 1 = 2. The sets all hit index 0, which exists, so they
    // replace and do not append.
    EXPECT_EQ(numbers.GetSize(), 2) << "three removals, one append";
    Run("c = nil set = nil");
    ScriptManager::Shutdown();
    // Lets go of the set while owner still exists.
    handle.Clear();
}

// An empty bundle in its stored form.
std::vector<uint8_t> StoredEmptyBundle() {
    // A default bundle goes through the engine's own serializer, so the bytes follow the current
    // format and need no stored sample file.
    ResourceBundle bundle;
    Ptr<DataStream> out = MakeMemoryStream({});
    MetaStream stream;
    bool compress = false;
    EXPECT_TRUE(stream.Attach(out, MetaStream::eMode_Write, &compress));
    EXPECT_EQ(Meta::PerformOperation(&bundle, GetMetaClassDescription<ResourceBundle>(), nullptr,
                                     MetaOperation_Serialize, &stream),
              eMetaOp_Succeed);
    // The stream is closed before the bytes are read back, since closing completes what was
    // written; the result must be more than nothing.
    EXPECT_GT(stream.Close(), 0u);
    const MemoryMetaStream::Bytes bytes = ReadAll(out);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

TEST_F(LuaUtility, BundleFunctionsCreateFindListAndRemove) {
    // The bundle has to exist as a resource first: creating a resource in a missing bundle answers
    // nil and does not make the bundle.
    WriteFile("utility.bundle", StoredEmptyBundle());
    struct Case {
        const char* script;
        Results expected;
    };
    // The rows build on each other. The first leaves two resources, and the unknown extension adds
    // none. The filter of BundleGetResources takes an extension or a type name: a known type
    // without entries gives 0, but a name that is no type filters nothing and gives both. Removing
    // a name a second time answers false.
    const Case cases[] = {
        {"one = BundleCreateResource('utility.bundle', 'one.prop') "
         "two = BundleCreateResource('utility.bundle', 'two.prop') "
         "return TypeName(one), IsScriptObject(two), BundleCreateResource('utility.bundle', 'x.nosuchext'), "
         "BundleCreateResource('missing.bundle', 'three.prop')",
         {"Handle<PropertySet>", "true", "nil", "nil"}},
        {"return #BundleGetResources('utility.bundle'), #BundleGetResources('utility.bundle', 'prop'), "
         "#BundleGetResources('utility.bundle', 'PropertySet'), #BundleGetResources('utility.bundle', 'bundle'), "
         "#BundleGetResources('utility.bundle', 'NoTypeHasThisName'), #BundleGetResources('missing.bundle')",
         {"2", "2", "2", "0", "2", "0"}},
        // Ascending 64-bit values (decimal texts: shorter first, then by text).
        {"local a, b = SymbolToCRC(BundleGetResources('utility.bundle')[1]), "
         "SymbolToCRC(BundleGetResources('utility.bundle')[2]) return #a < #b or (#a == #b and a < b)",
         {"true"}},
        {"return TypeName(BundleGetResource('utility.bundle', 'one.prop')), "
         "BundleGetResource('utility.bundle', 'none.prop'), BundleGetResource('missing.bundle', 'one.prop')",
         {"Handle<PropertySet>", "nil", "nil"}},
        {"return BundleRemoveResource('utility.bundle', 'one.prop'), BundleRemoveResource('utility.bundle', "
         "'one.prop'), BundleRemoveResource('missing.bundle', 'two.prop'), #BundleGetResources('utility.bundle')",
         {"true", "false", "false", "1"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Run(c.script), c.expected) << c.script;

    // A bundle holding two entries of one name loses both to one removal.
    Handle<ResourceBundle> bundle(ResourceAddress(Symbol("utility.bundle")), GetMetaClassDescription<ResourceBundle>());
    ResourceBundle* held = bundle.GetObject();
    ASSERT_NE(held, nullptr);
    // Only two.prop is left after the rows above. This is checked before element 0 is read and
    // doubled.
    ASSERT_EQ(held->mResourceInfo.GetSize(), 1);
    held->mResourceInfo.PushBack(held->mResourceInfo[0]);
    // Two entries of one name are listed once, so the count is 1 although the bundle holds two.
    // One removal then takes both.
    EXPECT_EQ(Run("return #BundleGetResources('utility.bundle'), BundleRemoveResource('utility.bundle', 'two.prop'), "
                  "#BundleGetResources('utility.bundle')"),
              (Results{"1", "true", "0"}));
    EXPECT_EQ(held->mResourceInfo.GetSize(), 0) << "every entry of the name";
    // The local handle, the Lua handles and then the script manager let go, so nothing of this
    // case still holds the bundle.
    bundle.Clear();
    Run("one = nil two = nil");
    ScriptManager::Shutdown();
}

TEST_F(LuaUtility, ABundleArgumentTakesTheBundleExtensionAndRefusesAnotherType) {
    WriteFile("utility.bundle", StoredEmptyBundle());
    // A name without an extension is given the bundle's, and one that already has it is left
    // alone. An extension of another type is refused, as are nil and a plain table.
    const struct {
        const char* chunk;  // leaves the argument on the stack
        const char* name;   // the record the handle points at; null for none
    } kArgs[] = {
        {"return 'utility'", "utility.bundle"},
        {"return 'utility.bundle'", "utility.bundle"},
        {"return 'utility.prop'", nullptr},
        {"return nil", nullptr},
        {"return {}", nullptr},
    };
    for (const auto& c : kArgs) {
        // Names the chunk in a failure message, since the rows share the same checks.
        SCOPED_TRACE(c.chunk);
        ASSERT_EQ(luaL_dostring(L, c.chunk), 0);
        // The handle starts out with another name, so a call that merely left it alone would be
        // noticed.
        Handle<ResourceBundle> out(ResourceAddress(Symbol("stale.bundle")), GetMetaClassDescription<ResourceBundle>());
        // The stack is empty at the start of each row, so its top is the argument that the chunk
        // returned.
        LuaGetBundleHandle(out, L, lua_gettop(L));
        lua_settop(L, 0);
        if (c.name) {
            EXPECT_EQ(out.GetObjectName(), Symbol(c.name));
            EXPECT_NE(out.GetObject(), nullptr);
        } else {
            EXPECT_EQ(out.GetObject(), nullptr);
            EXPECT_NE(out.GetObjectName(), Symbol("stale.bundle")) << "the out handle is cleared first";
        }
    }
}

// The function given to SetSource captures nothing, so it reaches the case's local property set
// through this pointer.
PropertySet* gHashPrefs = nullptr;

TEST_F(LuaUtility, KeyedHashUsesTheConfiguredKeyOrTheBuildsKey) {
    // No preferences source is set yet, so this answer comes from the default key. The missing
    // argument is hashed as an empty text.
    const std::string empty = Run1("return HexwellHashString()");
    // SHA-256 gives 32 bytes, written as two lowercase hexadecimal digits each: 64 characters.
    EXPECT_EQ(empty.size(), 64u);
    EXPECT_EQ(empty.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(empty, LuaHash::HashString(String(), String(LuaHash::kDefaultHashKey)).c_str());
    // 64 characters fill one HMAC-SHA-256 block exactly, so a key of this length is used as it is;
    // a longer one would be hashed first.
    EXPECT_EQ(std::string(LuaHash::kDefaultHashKey).size(), 64u);
    // The standard HMAC-SHA-256 under the key given.
    EXPECT_STREQ(LuaHash::HashString(String("what do ya want for nothing?"), String("Jefe")).c_str(),
                 "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");

    PropertySet prefs;
    const String key("0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef");
    prefs.SetKeyValue(Symbol(LuaHash::kHashKeyPreference), key);
    gHashPrefs = &prefs;
    // The key is looked up at the time of the call: the calls below follow the new source although
    // the function has already been used with the default key.
    EnginePreferences::SetSource([] { return gHashPrefs; });
    EXPECT_EQ(Run1("return HexwellHashString('scene')"), LuaHash::HashString(String("scene"), key).c_str());
    // Shows that the preference really changes the result; the check above alone would also pass
    // if both keys gave the same hash.
    EXPECT_NE(Run1("return HexwellHashString('scene')"),
              LuaHash::HashString(String("scene"), String(LuaHash::kDefaultHashKey)).c_str());
    // The source is removed before the pointer is cleared and before prefs goes out of scope, so
    // no later hash can read a set that is gone.
    EnginePreferences::SetSource(nullptr);
    gHashPrefs = nullptr;

    // 'ff' is 15 * 16 + 15 = 255, and a leading 0x is accepted. Seventeen F digits are one more
    // than 64 bits hold and give the largest 64-bit value. Text that is no number, or no argument,
    // gives 0.
    EXPECT_EQ(Run("return Hex64ToDec('ff'), Hex64ToDec('0x10'), Hex64ToDec('FFFFFFFFFFFFFFFFF'), "
                  "Hex64ToDec('xyz'), Hex64ToDec()"),
              (Results{"255", "16", "18446744073709551615", "0", "0"}));
}

TEST_F(LuaUtility, MailAnswersAsAnEmptyMailSystem) {
    struct Case {
        const char* script;
        Results expected;
    };
    // An unknown kind of address or an unknown mailbox answers nil where a known one gives 0 or an
    // empty table, and these names match in either case. MailGetNumMailboxEmails is different: it
    // gives 0 even for a mailbox it does not know. Actions such as adding, sending or deleting
    // answer false, and getters give an empty value of their kind, so a script can go on without
    // testing for a mail system. MailInit hands its arguments back.
    const Case cases[] = {
        {"return MailCreateEmail('CONSOLE_APP'), MailCreateEmail('Public_Email'), MailCreateEmail('fax')",
         {"0", "0", "nil"}},
        {"return type(MailGetMailboxEmailIDs('OUTBOX')), #MailGetMailboxEmailIDs('inbox', 'console_app', true), "
         "MailGetMailboxEmailIDs('drafts')",
         {"table", "0", "nil"}},
        {"return MailInit(1, 2)", {"1", "2"}},
        {"return MailAddEmailFileAttachment(0, 'a.txt'), MailAddEmailRecipient(0, 1), MailBeginSession(), "
         "MailCanBeSent(0), MailDeleteMailboxEmail('inbox', 0), MailEndSession()",
         {"false", "false", "false", "false", "false", "false"}},
        {"return select('#', MailCheckMailboxEmail('inbox')), #MailGetAllContactIDs(), "
         "MailGetContactAddressType(1), MailGetContactName(1), MailGetContactProps(1)",
         {"0", "0", "nil", "", "nil"}},
        {"return MailGetMailboxEmailNumAttachments('inbox', 1), MailGetMailboxEmailSubject('inbox', 1), "
         "MailGetMailboxEmailText('inbox', 1), MailGetNumMailboxEmails('nowhere'), "
         "MailSaveMailboxEmailAttachmentAs('inbox', 1, 0, 'x'), MailSendAllEmails(), "
         "MailSetEmailSubject(0, 's'), MailSetEmailText(0, 't')",
         {"0", "", "", "0", "false", "0", "false", "false"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Run(c.script), c.expected) << c.script;
}

TEST_F(LuaUtility, DebugFunctionsAnswerWithoutWork) {
    struct Case {
        const char* script;
        Results expected;
    };
    // BreakIntoDebugger and ValidateMemory return exactly the arguments they were given, so a call
    // without arguments returns nothing at all. The other functions return no results, and Trace
    // accepts a table, a text or a number without raising an error.
    const Case cases[] = {
        {"return BreakIntoDebugger(1, 'a')", {"1", "a"}},
        {"return select('#', BreakIntoDebugger())", {"0"}},
        {"return ValidateMemory('x', 2)", {"x", "2"}},
        {"return select('#', Trace({})), select('#', Trace('text', true)), select('#', Trace(5))", {"0", "0", "0"}},
        {"return select('#', DebugPrintLuaMemoryStats(1)), select('#', DisableStats(2)), "
         "select('#', TrackK7Object({}))",
         {"0", "0", "0"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Run(c.script), c.expected) << c.script;
}

}  // namespace
}  // namespace luautility_test
