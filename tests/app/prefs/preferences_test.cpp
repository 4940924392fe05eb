// Preferences: "prefs.prop" of the user location loaded and saved, the
// project properties and their "project_*.prop" parents, the executable-name
// rule of saving, default property files merged, the runtime game-logic
// properties, the project name setting and the engine preference handlers.
#include <sys/stat.h>

#include "app/apptest.h"
#include "gameengine/app/prefs/asyncsaveprefs.h"
#include "gameengine/app/tunables/globalprefsobject.h"
#include "gameengine/app/prefs/preferenceflags.h"
#include "gameengine/app/prefs/preferences.h"
#include "gameengine/app/prefs/propertyfiles.h"
#include "gameengine/meta/system/handles/metahandle.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/resource/tree/objcachemgr.h"
#include "gameengine/resource/tree/resourcedirectory.h"
#include "gameengine/resource/tree/resourcelocation.h"
#include "gameengine/script/runtime/scriptmanager.h"

namespace preferences_test {
namespace {

MetaClassDescription* SetType() { return GetMetaClassDescription<PropertySet>(); }

// Tests call this between changing a key and checking what its callback did. Flushing after each
// change also keeps two changes of one key from being delivered together.
void Flush() { PropertySet::FlushPendingCallbacks(); }

// The script's returned values are copied into std::string so that a test can compare the whole
// result with a plain vector.
std::vector<std::string> Script(const char* text) {
    std::vector<std::string> out;
    for (const String& value : ScriptManager::RunString(text, false))
        out.emplace_back(value.c_str());
    return out;
}

// A stored set with int keys.
void StoreInts(ResourceConcreteLocation* location, const char* name,
               std::initializer_list<std::pair<const char*, int32_t>> keys) {
    PropertySet set;
    for (const auto& [key, value] : keys)
        set.SetKeyValue<int32_t>(key, value);
    // A failed ASSERT leaves only this helper. The calling test continues and meets the missing
    // file in its own checks.
    ASSERT_TRUE(PropertyFiles::WriteSet(location, name, set)) << name;
}

// An empty optional stands for a null result, which keeps an absent key apart from a stored 0.
// Passing false for searchParents asks for the set's own keys, which is how the tests tell a
// copied value from an inherited one.
std::optional<int32_t> IntOf(PropertySet& set, const char* key, bool searchParents = true) {
    const int32_t* value = set.GetKeyValue<int32_t>(key, searchParents);
    return value ? std::optional<int32_t>(*value) : std::nullopt;
}

// The file's identity: a replacement (the way every write ends) is a new file.
ino_t InodeOf(const std::string& path) {
    struct stat info = {};
    // A failed stat gives 0, so a caller must rule out 0 before comparing two results; otherwise
    // two failures would look like an unchanged file.
    return ::stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

class Preferences : public apptest::EngineCycleTest {
protected:
    void SetUp() override {
        EngineCycleTest::SetUp();
        prefs = GameEngine::GetPreferencesObject();
        ASSERT_NE(prefs, nullptr);
        user = ResourceConcreteLocation::Find(Symbol("<User>/"));
        ASSERT_TRUE(user);
    }
    void TearDown() override {
        // Saves run in the background and write into the user location, so they are waited for
        // before anything they may use is taken down.
        PendingPrefsSaves::WaitForAll();
        // The executable path and the preference services are global. Both are put back so that a
        // path or a lambda set by one test does not reach the next.
        GameEngine::SetExecutablePath("");
        GetPreferenceServices() = PreferenceServices();
        // The fixture's references to locations are dropped before the base class takes the engine
        // down.
        user.Clear();
        properties.Clear();
        EngineCycleTest::TearDown();
    }

    // Reads the file into a fresh set, so that checks see what was stored and not the live
    // preferences. A failed read is reported, but the set is still returned and the test goes on.
    PropertySet Stored(ResourceConcreteLocation* location, const char* name) {
        PropertySet out;
        EXPECT_TRUE(PropertyFiles::ReadSet(location, Symbol(name), out)) << name;
        return out;
    }

    // "<Project>" on the root with its "<Project>/Properties/" folder.
    void MountProject() {
        // The folder is made as a concrete location first and then hung under the logical
        // "<Project>" location, which is what LoadProjectProperties is expected to return. The
        // ASSERT below ends only this helper, which is why callers wrap it in
        // ASSERT_NO_FATAL_FAILURE.
        properties = ResourceConcreteLocation_Directory::CreateForPath(Symbol("<Project>/Properties/"),
                                                                       projectFolder.Folder(), false);
        ASSERT_TRUE(properties);
        project = new ResourceLogicalLocation(Symbol("<Project>"));
        project->AddChild(Symbol("properties"), 0, properties.get());
        ResourceGetRootLocation()->AddChild(Symbol("project"), 5, project);
    }

    // Borrowed from the engine, so TearDown does not release it.
    PropertySet* prefs = nullptr;
    Ptr<ResourceConcreteLocation> user;
    restest::TempFolder projectFolder;
    Ptr<ResourceConcreteLocation> properties;
    ResourceLogicalLocation* project = nullptr;  // the locations' shutdown deletes it
};

TEST_F(Preferences, WithoutAFileAnEmptyOneIsWrittenWhichTheNextSaveFinds) {
    ASSERT_TRUE(user->HasResource(Symbol("prefs.prop"))) << "written at start-up";
    PropertySet first = Stored(user.get(), "prefs.prop");
    EXPECT_EQ(first.GetNumKeys(false), 0);

    prefs->SetKeyValue<int32_t>("volume", 7);
    ASSERT_TRUE(GameEngine::SavePreferences());
    // SavePreferences returns while the write may still be pending. Reading the file without this
    // wait could find the empty one from start-up.
    PendingPrefsSaves::WaitForAll();
    PropertySet saved = Stored(user.get(), "prefs.prop");
    EXPECT_EQ(IntOf(saved, "volume"), 7);
}

TEST_F(Preferences, AStoredFileIsCopiedIntoThePreferences) {
    // The live value 1 differs from the stored 9, so the check below can tell an overwrite from a
    // value that was kept. "speed" is absent beforehand and shows that new keys arrive as well.
    prefs->SetKeyValue<int32_t>("volume", 1);
    StoreInts(user.get(), "prefs.prop", {{"volume", 9}, {"speed", 3}});
    ASSERT_TRUE(GameEngine::LoadPreferences());
    EXPECT_EQ(IntOf(*prefs, "volume"), 9) << "the stored value overwrites";
    EXPECT_EQ(IntOf(*prefs, "speed"), 3);
}

// Saving the preferences through their handle is the preferences' own save:
// the user location's "prefs.prop", with its executable-name rule.
TEST_F(Preferences, SavingThePreferencesRecordWritesThePreferencesFile) {
    const struct {
        const char* mpPath;
        bool mbSaves;
    } kCases[] = {
        {"/games/Quorvane/Quorvane.exe", true},
        {"/games/Quorvane/autorun.exe", false},
    };
    // Each case stores a new number. The first sets and saves 41; the second sets 42 but is
    // refused, so the file must still hold 41, which is what lastSaved remembers.
    int32_t value = 40;
    int32_t lastSaved = 0;
    for (const auto& c : kCases) {
        GameEngine::SetExecutablePath(c.mpPath);
        prefs->SetKeyValue<int32_t>("volume", ++value);
        // The save goes through the generic handle and not through SavePreferences, so this covers
        // the route taken by code that knows only a handle.
        HandleBase handle(GameEngine::GetPreferences());
        EXPECT_EQ(handle.SaveObject(), c.mbSaves) << c.mpPath;
        // The count is read before waiting: an accepted save is still counted as one pending,
        // while a refused one has queued nothing.
        EXPECT_EQ(PendingPrefsSaves::GetCount(), c.mbSaves ? 1 : 0) << c.mpPath;
        PendingPrefsSaves::WaitForAll();
        PropertySet saved = Stored(user.get(), "prefs.prop");
        if (c.mbSaves) lastSaved = value;
        EXPECT_EQ(IntOf(saved, "volume"), lastSaved) << c.mpPath;
    }
    // Another set is not the preferences: its save leaves "prefs.prop" alone.
    GameEngine::SetExecutablePath("/games/Quorvane/Quorvane.exe");
    // The path was just set back to one that permits saving, so the executable-name rule cannot be
    // the reason why "other" is missing from the file.
    auto* other = new PropertySet();
    other->SetKeyValue<int32_t>("other", 5);
    HandleBase cached;
    ObjCacheMgr::AddCachedObject(cached, ResourceAddress("qvcache:other_prefs.prop"), other, SetType());
    // The result is not checked, because the test is only about what this save does to
    // "prefs.prop".
    cached.SaveObject();
    PendingPrefsSaves::WaitForAll();
    PropertySet stored = Stored(user.get(), "prefs.prop");
    EXPECT_EQ(IntOf(stored, "other"), std::nullopt);
    EXPECT_EQ(IntOf(stored, "volume"), lastSaved);
}

TEST_F(Preferences, TheProjectSetGainsItsProjectFilesButTheToolFileAsParentsAndOverwritesThePreferences) {
    ASSERT_NO_FATAL_FAILURE(MountProject());
    // "shared" is stored in three places with different numbers: 10 here, 20 in project.prop and
    // 30 in the user's prefs.prop. The value found at the end therefore tells which source won.
    StoreInts(properties.get(), "project_audio.prop", {{"audio", 1}, {"shared", 10}});
    StoreInts(properties.get(), "project_video.prop", {{"video", 2}});
    // The upper-case name checks that the tool file is recognised whatever its case.
    StoreInts(properties.get(), "project_TOOL.prop", {{"tool", 3}});
    StoreInts(properties.get(), "project_gone.prop", {{"gone", 4}});
    {
        // project.prop is stored naming project_gone.prop as its parent.
        PropertySet stored;
        stored.SetKeyValue<int32_t>("shared", 20);
        stored.SetKeyValue<int32_t>("fixed", 5);
        // The parent is loaded through its handle while its file still exists, since project.prop
        // has to be written with a real parent in its list.
        Handle<PropertySet> gone(properties->GetAddress().MakeChild(Symbol("project_gone.prop")), SetType());
        ASSERT_NE(gone.GetObject(), nullptr);
        ASSERT_TRUE(stored.AddParent(gone));
        ASSERT_TRUE(PropertyFiles::WriteSet(properties.get(), "project.prop", stored));
        // The set lets go of its parent once it is written, and the parent is then flushed from
        // the cache. With the file removed and the directories refreshed below, project.prop names
        // a parent that can no longer be found.
        stored.ClearParents(0);
        ASSERT_TRUE(ObjCacheMgr::FlushObject(gone));
    }
    std::filesystem::remove(projectFolder.File("project_gone.prop"));
    ResourceDirectory::RefreshAll();

    StoreInts(user.get(), "prefs.prop", {{"shared", 30}, {"fixed", 6}});
    ASSERT_TRUE(GameEngine::LoadPreferences());
    // This confirms that the user's 30 is in place before the project is loaded, so the 20 seen
    // later must come from the project.
    ASSERT_EQ(IntOf(*prefs, "shared"), 30);

    ASSERT_EQ(GameEngine::LoadProjectProperties(), project);
    Handle<PropertySet> handle(properties->GetAddress().MakeChild(Symbol("project.prop")), SetType());
    PropertySet* projectSet = handle.GetObject();
    ASSERT_NE(projectSet, nullptr);
    // Comparing the names as a set of CRCs makes the check independent of the order in which the
    // project files are found.
    std::set<uint64_t> parents;
    for (const PropertySet::ParentInfo& parent : projectSet->GetParentList())
        parents.insert(parent.mhParent.GetObjectName().GetCRC());
    EXPECT_EQ(parents, (std::set<uint64_t>{Symbol("project_audio.prop").GetCRC(),
                                           Symbol("project_video.prop").GetCRC()}))
        << "the tool file (any case) is left out and the missing parent pruned";

    EXPECT_EQ(IntOf(*prefs, "shared", false), 20) << "the project's own keys overwrite the user's";
    EXPECT_EQ(IntOf(*prefs, "fixed", false), 5);
    // "audio" is not copied: the preferences' own keys lack it, yet the search through parents
    // finds 1. The value is reached from the preferences through the project set to
    // project_audio.prop.
    EXPECT_EQ(IntOf(*prefs, "audio", false), std::nullopt);
    EXPECT_EQ(IntOf(*prefs, "audio"), 1) << "a project file's default is seen through the preferences";
    EXPECT_EQ(IntOf(*prefs, "video"), 2);
    EXPECT_EQ(IntOf(*prefs, "tool"), std::nullopt);
    EXPECT_TRUE(prefs->IsMyParent(handle, false));
}

TEST_F(Preferences, AProjectWithoutItsSetGetsAnEmptyOneInItsPropertiesFolder) {
    ASSERT_NO_FATAL_FAILURE(MountProject());
    ASSERT_EQ(GameEngine::LoadProjectProperties(), project);
    // Nothing stored a project.prop beforehand, so the one found here was made by the load.
    ASSERT_TRUE(properties->HasResource(Symbol("project.prop")));
    EXPECT_EQ(Stored(properties.get(), "project.prop").GetNumKeys(false), 0);
}

TEST_F(Preferences, AnExecutableNamedExactlyAutorunExeSavesNothing) {
    const struct {
        const char* mpPath;
        bool mbSaves;
    } kCases[] = {
        {"/games/Quorvane/autorun.exe", false},
        {"/games/Quorvane/Autorun.exe", true},
        {"/games/Quorvane/autorun.exe.bak", true},
    };
    // The order of the cases matters. The refused name comes first, while the file is still the
    // empty one from start-up, so the key must be absent; after a successful save, the earlier
    // number would be found instead. The other two names differ from the refused one in case or by
    // a suffix, so the whole name has to match exactly.
    int32_t value = 0;
    for (const auto& c : kCases) {
        GameEngine::SetExecutablePath(c.mpPath);
        prefs->SetKeyValue<int32_t>("saved", ++value);
        EXPECT_EQ(GameEngine::SavePreferences(), c.mbSaves) << c.mpPath;
        EXPECT_EQ(PendingPrefsSaves::GetCount(), c.mbSaves ? 1 : 0) << c.mpPath;
        PendingPrefsSaves::WaitForAll();
        PropertySet saved = Stored(user.get(), "prefs.prop");
        EXPECT_EQ(IntOf(saved, "saved"), c.mbSaves ? std::optional<int32_t>(value) : std::nullopt)
            << c.mpPath;
        if (c.mbSaves) continue;
        // Nothing at all: still the empty file of start-up.
        EXPECT_EQ(saved.GetNumKeys(false), 0) << c.mpPath;
    }
}

TEST_F(Preferences, ADefaultFileIsWrittenOnceThenMergedAndLeftAloneWhenNothingChanged) {
    restest::TempFolder folder;
    Ptr<ResourceConcreteLocation> location =
        ResourceConcreteLocation_Directory::CreateForPath(Symbol("<Defaults>/"), folder.Folder(), false);
    ASSERT_TRUE(location);
    PropertySet defaults;
    defaults.SetKeyValue<int32_t>("count", 3);
    defaults.SetKeyValue<float>("scale", 0.5f);

    // With no file present, the defaults are written as they are, which gives exactly two keys.
    ASSERT_TRUE(PropertySet::CreateOrMergePropFile(location.get(), "module_new.prop", defaults));
    PropertySet created = Stored(location.get(), "module_new.prop");
    EXPECT_EQ(created.GetNumKeys(false), 2);
    EXPECT_EQ(IntOf(created, "count"), 3);

    // The old file has one key for each merge rule: "count" clashes in type with the default,
    // "kept" is unknown to the defaults, and "scale" is missing.
    PropertySet old;
    old.SetKeyValue<String>("count", String("three"));
    old.SetKeyValue<bool>("kept", true);
    ASSERT_TRUE(PropertyFiles::WriteSet(location.get(), "module_old.prop", old));
    ASSERT_TRUE(PropertySet::CreateOrMergePropFile(location.get(), "module_old.prop", defaults));
    PropertySet merged = Stored(location.get(), "module_old.prop");
    EXPECT_EQ(IntOf(merged, "count"), 3) << "the key of another type takes the default's type and value";
    ASSERT_NE(merged.GetKeyValue<float>("scale"), nullptr) << "the missing key is added";
    // 0.5 has an exact binary form, so comparing for equality is sound after a round trip through
    // the file.
    EXPECT_EQ(*merged.GetKeyValue<float>("scale"), 0.5f);
    ASSERT_NE(merged.GetKeyValue<bool>("kept"), nullptr) << "a key the defaults lack stays";

    // Here "count" has the stored type but another value, 99 against 3. A merge that compared
    // values would write the file again; one that compares types has nothing to do.
    PropertySet changedDefault;
    changedDefault.SetKeyValue<int32_t>("count", 99);
    const ino_t before = InodeOf(folder.File("module_old.prop"));
    // 0 would mean that the file could not be examined, and the comparison below would then pass
    // without proving anything.
    ASSERT_NE(before, 0u);
    ASSERT_TRUE(PropertySet::CreateOrMergePropFile(location.get(), "module_old.prop", changedDefault));
    ASSERT_TRUE(PropertySet::CreateOrMergePropFile(location.get(), "module_old.prop", defaults));
    EXPECT_EQ(InodeOf(folder.File("module_old.prop")), before) << "nothing changed, nothing written";
    // The last look goes through a handle to the file's address and must still give 3, not 99.
    EXPECT_EQ(
        IntOf(*Handle<PropertySet>(location->GetAddress().MakeChild(Symbol("module_old.prop")), SetType())
                   .GetObject(),
              "count"),
        3)
        << "a key of the same type keeps its stored value";
}

// Shared by two tests, so each sets it to zero before adding its callback.
int32_t gDoorCalls = 0;
// The value is ignored; the tests ask only how often the callback ran.
void CountDoor(void*, const int32_t*) { ++gDoorCalls; }

TEST_F(Preferences, GameLogicSetTwiceChangesNothingTheSecondTime) {
    // Static storage lets the lambda below use the handle without capturing it. It also means that
    // the handle outlives the test, so it is cleared at the end.
    static Handle<PropertySet> runtime;
    auto* set = new PropertySet();
    ObjCacheMgr::AddCachedObject(runtime, ResourceAddress("qvcache:runtime_game_logic.prop"), set, SetType());
    // Stands in for the lookup of runtime sets: it answers for this one name and gives an empty
    // handle for others. It must be installed before InitGameLogicProps, which should end up with
    // this very set.
    GetPreferenceServices().mpGetRuntimeProperties = [](Symbol name) {
        return name == Symbol("runtime_game_logic.prop") ? runtime : Handle<PropertySet>();
    };
    GameEngine::InitGameLogicProps();
    ASSERT_EQ(GameEngine::GetGameLogicProps().GetObject(), set);
    ASSERT_NE(prefs->GetKeyValue<String>(Symbol(0x707f8859dafc4d74ull)), nullptr)
        << "the game-logic preference is made, empty";

    StoreInts(user.get(), "logic.prop", {{"door", 1}});
    Script("GameLogicSet('logic.prop')");
    // The set was never given "door" directly. It sees the 1 through logic.prop, which has become
    // its single parent.
    EXPECT_EQ(IntOf(*set, "door"), 1);
    EXPECT_EQ(set->GetNumParents(), 1);

    gDoorCalls = 0;
    // The callback is added between the two identical calls. If the second call cleared and
    // rebuilt the set, the callback would be gone and the change to 2 below would not be counted.
    set->AddKeyCallback("door", new PrefsKeyCallback<int32_t>(nullptr, &CountDoor), false);
    Script("GameLogicSet('logic.prop')");
    EXPECT_EQ(set->GetNumParents(), 1);
    set->SetKeyValue<int32_t>("door", 2);
    Flush();
    EXPECT_EQ(gDoorCalls, 1) << "the second call kept the callbacks";

    EXPECT_EQ(Script("return GameLogicGet() ~= nil"), std::vector<std::string>{"true"});
    Script("GameLogicClear()");
    EXPECT_EQ(set->GetNumParents(), 0);
    // 3 differs from the 2 set before, so a callback that was still attached would run and raise
    // the count to 2.
    set->SetKeyValue<int32_t>("door", 3);
    Flush();
    EXPECT_EQ(gDoorCalls, 1) << "clearing removes the callbacks";
    runtime.Clear();
}

TEST_F(Preferences, TheProjectNameComesFromThePreferencesElseFromTheGeneralProjectFile) {
    String name;
    // With neither source present the call reports failure, and the storage name falls back to
    // "default".
    EXPECT_FALSE(GameEngine::GetProjectNameSetting(name));
    EXPECT_EQ(GameEngine::GetStorageName(), "default");

    PropertySet general;
    general.SetKeyValue<String>(Symbol(0xa870836d6fc00520ull), String("General Name"));
    ASSERT_TRUE(PropertyFiles::WriteSet(user.get(), "project_general.prop", general));
    ASSERT_TRUE(GameEngine::GetProjectNameSetting(name));
    EXPECT_EQ(name, "General Name");

    // The general file is still there with its own name, so this shows that the preference wins
    // over it and not merely that it is read.
    prefs->SetKeyValue<String>(Symbol(0xa870836d6fc00520ull), String("Preferred Name"));
    ASSERT_TRUE(GameEngine::GetProjectNameSetting(name));
    EXPECT_EQ(name, "Preferred Name");
    EXPECT_EQ(GameEngine::GetStorageName(), "Preferred Name");
}

TEST_F(Preferences, TheEngineHandlersCopyValuesOfTheirTypeOnly) {
    // A reference to the live settings, so each check sees what the handlers have just written.
    const EnginePreferenceSettings& settings = GetEnginePreferenceSettings();
    struct Case {
        const char* mpWhat;
        void (*mpSet)(PropertySet&);
        bool (*mpCheck)(const EnginePreferenceSettings&);
    };
    // The cases share one preferences set and run in order. The int on the handle key must come
    // before the real handle, since its check expects the setting to be still empty. The int 7 on
    // a float key must leave 1.0 in place, which shows that values are not converted.
    const Case kCases[] = {
        {"bool of order 1", [](PropertySet& p) { p.SetKeyValue<bool>(Symbol(0x01645b8163c2a614ull), true); },
         [](const EnginePreferenceSettings& s) { return s.mbFirst; }},
        {"float of order 2",
         [](PropertySet& p) { p.SetKeyValue<float>(Symbol(0xea625c4f584f9e98ull), 0.25f); },
         [](const EnginePreferenceSettings& s) { return s.mSoundMixA[0] == 0.25f; }},
        {"an int on the float of order 3 is ignored",
         [](PropertySet& p) { p.SetKeyValue<int32_t>(Symbol(0xd6c6e8fbc7217f7aull), 7); },
         [](const EnginePreferenceSettings& s) { return s.mSoundMixA[1] == 1.0f; }},
        {"the dialog-graph switch",
         [](PropertySet& p) { p.SetKeyValue<bool>(Symbol(0x32e6e2049ad4cf52ull), true); },
         [](const EnginePreferenceSettings& s) { return s.mbDlg20System; }},
        {"an int on the handle setting is ignored",
         [](PropertySet& p) { p.SetKeyValue<int32_t>(Symbol(0xf7f8107d50396e9dull), 5); },
         [](const EnginePreferenceSettings& s) { return s.mHandle.IsEmpty(); }},
        {"a handle on the handle setting",
         [](PropertySet& p) {
             // Any non-empty handle will do, and the preferences' own is at hand. The set then
             // holds a handle to itself, which the test removes at the end.
             p.SetKeyValue<Handle<PropertySet>>(Symbol(0xf7f8107d50396e9dull), GameEngine::GetPreferences());
         },
         [](const EnginePreferenceSettings& s) { return !s.mHandle.IsEmpty(); }},
        {"the script state's int",
         [](PropertySet& p) { p.SetKeyValue<int32_t>(Symbol(0x44aaf221905aecf2ull), 4); },
         [](const EnginePreferenceSettings& s) { return s.mScriptStateSetting == 4; }},
        {"the bool of order 30",
         [](PropertySet& p) { p.SetKeyValue<bool>(Symbol(0x20aafbee776a2cf8ull), true); },
         [](const EnginePreferenceSettings& s) { return s.mbSwitchesC[1]; }},
    };
    for (const Case& c : kCases) {
        c.mpSet(*prefs);
        // The handlers must have run before the settings are checked.
        Flush();
        EXPECT_TRUE(c.mpCheck(settings)) << c.mpWhat;
    }
    prefs->RemoveKey(Symbol(0xf7f8107d50396e9dull));
    EnginePreferenceHandlers::Reset();
}

// The walk-animator and look-at flags: false after a start-up whose
// preferences hold neither key; a key set at run time reaches its flag
// before the next read, in either direction.
TEST_F(Preferences, ThePreferenceFlagsFollowTheirKeys) {
    // The start values mean something only if no key is present, so that is established before the
    // flags are checked.
    EXPECT_FALSE(prefs->ExistKey(PreferenceFlags::kWalkAnimatorKey, true));
    EXPECT_FALSE(prefs->ExistKey(PreferenceFlags::kLookAtKey, true));
    EXPECT_FALSE(PreferenceFlags::gWalkAnimator);
    EXPECT_FALSE(PreferenceFlags::gLookAt);
    prefs->SetKeyValue<bool>(PreferenceFlags::kWalkAnimatorKey, true);
    Flush();
    EXPECT_TRUE(PreferenceFlags::gWalkAnimator);
    EXPECT_FALSE(PreferenceFlags::gLookAt);
    // One flag is turned on and the other off in the same flush. The crossed values show that each
    // key drives its own flag.
    prefs->SetKeyValue<bool>(PreferenceFlags::kLookAtKey, true);
    prefs->SetKeyValue<bool>(PreferenceFlags::kWalkAnimatorKey, false);
    Flush();
    EXPECT_FALSE(PreferenceFlags::gWalkAnimator);
    EXPECT_TRUE(PreferenceFlags::gLookAt);
    prefs->RemoveKey(PreferenceFlags::kWalkAnimatorKey);
    prefs->RemoveKey(PreferenceFlags::kLookAtKey);
    // The flag is global and was last seen true, so it is set back by hand instead of relying on
    // the key's removal. The walk-animator flag already went false above.
    PreferenceFlags::SetLookAt(false);
}

// The engine's always-set switch follows its preference key: while it is
// on, storing a value equal to the stored one notifies as well.
TEST_F(Preferences, TheAlwaysSetPreferenceMakesEqualValuesNotify) {
    const Symbol alwaysSet(0x7f30a928bf63dc40ull);
    // The single callback shows that start-up has already bound the switch to this key.
    EXPECT_EQ(prefs->GetNumKeyCallbacks(alwaysSet), 1);
    PropertySet watched;
    gDoorCalls = 0;
    watched.AddKeyCallback("door", new PrefsKeyCallback<int32_t>(nullptr, &CountDoor), false);
    watched.SetKeyValue<int32_t>("door", 1);
    Flush();
    // Storing 1 over 1 is no change, so the count stays at 1. The same store after the switch is
    // turned on raises it to 2.
    watched.SetKeyValue<int32_t>("door", 1);
    Flush();
    EXPECT_EQ(gDoorCalls, 1);
    prefs->SetKeyValue<bool>(alwaysSet, true);
    Flush();
    EXPECT_TRUE(PropertySet::IsAlwaysSet());
    watched.SetKeyValue<int32_t>("door", 1);
    Flush();
    EXPECT_EQ(gDoorCalls, 2);
    // The switch applies to every property set, so it is turned off through its key before the key
    // is removed; left on, it would change how often callbacks run in later tests.
    prefs->SetKeyValue<bool>(alwaysSet, false);
    Flush();
    EXPECT_FALSE(PropertySet::IsAlwaysSet());
    prefs->RemoveKey(alwaysSet);
}

// The binding runs every callback once with the keys' values: a set that
// holds a key starts its flag from it; one without keeps the flag.
TEST(PreferenceFlags, TheFirstCallDeliversTheStoredValues) {
    // This test has no fixture and starts no engine, so it sets up the allocators and the
    // registered types itself before it makes the first set.
    Memory::InitializeAllocators();
    Meta::RegisterEngineTypes();
    PropertySet stored;
    stored.SetKeyValue<bool>(PreferenceFlags::kLookAtKey, true);
    ASSERT_TRUE(PreferenceFlags::Register(stored));
    // A callback is attached even for a key that the set does not hold.
    EXPECT_EQ(stored.GetNumKeyCallbacks(PreferenceFlags::kWalkAnimatorKey), 1);
    // Registering only binds. The stored true reaches the flag when the callbacks are run below.
    EXPECT_FALSE(PreferenceFlags::gLookAt);
    stored.CallAllCallbacks(nullptr);
    EXPECT_TRUE(PreferenceFlags::gLookAt);
    EXPECT_FALSE(PreferenceFlags::gWalkAnimator);
    PreferenceFlags::SetLookAt(false);
}

// The agent-metatable key drives the script runtime's switch the same way:
// off until the key says otherwise, following each change.
TEST(PreferenceFlags, TheAgentMetatableKeyDrivesTheScriptSwitch) {
    Memory::InitializeAllocators();
    Meta::RegisterEngineTypes();
    // The switch is global, so the test starts it from a known state.
    ScriptManager::SetAgentMetatableEnabled(false);
    PropertySet stored;
    ASSERT_TRUE(PreferenceFlags::Register(stored));
    EXPECT_EQ(stored.GetNumKeyCallbacks(PreferenceFlags::kAgentMetatableKey), 1);
    // A second binding keeps the one callback.
    ASSERT_TRUE(PreferenceFlags::Register(stored));
    EXPECT_EQ(stored.GetNumKeyCallbacks(PreferenceFlags::kAgentMetatableKey), 1);
    // The key is absent here, so running the callbacks must leave the switch off.
    stored.CallAllCallbacks(nullptr);
    EXPECT_FALSE(ScriptManager::IsAgentMetatableEnabled());
    // Going on and then off covers both directions and also leaves the switch off.
    for (const bool on : {true, false}) {
        stored.SetKeyValue<bool>(PreferenceFlags::kAgentMetatableKey, on);
        PropertySet::FlushPendingCallbacks();
        EXPECT_EQ(ScriptManager::IsAgentMetatableEnabled(), on);
    }
    ScriptManager::SetAgentMetatableEnabled(false);
}

}  // namespace
}  // namespace preferences_test
