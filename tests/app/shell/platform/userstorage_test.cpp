// User storage: the save folder under the user's data folder, its name from
// the executable's folder or a plain registry value, the temp location in
// it, and the working folder handed on as local content.
#include "app/apptest.h"
#include "gameengine/app/shell/platform/platformpc.h"
#include "gameengine/resource/tree/resourcelocation.h"
#include "gameengine/script/framer/resourceframer.h"

namespace userstorage_test {
namespace {

// Checks which folder the platform picks for saved games and when the folders are made. Setup
// fixes the executable's path, which supplies the default name, and starts the framer that the
// working-folder test counts in; teardown undoes both. Asking for the save folder only works out
// its name and makes the folder above it, while creating the user location makes the save folder
// itself.
class UserStorage : public ::testing::Test {
protected:
    void SetUp() override {
        restest::InitializeMemory();
        // The last folder of this path, MyGame, is the default save folder.
        GameEngine::SetExecutablePath("/opt/games/MyGame/gameengine");
        base = folders.Path("data") + "/Quorvane Games/";
        ResourceFramer::Initialize();
    }
    void TearDown() override {
        ResourceFramer::Shutdown();
        GameEngine::SetExecutablePath("");
    }

    std::string SaveFolder() { return std::string(platform.GetSaveGameFolder(String("default")).c_str()); }

    apptest::ScopedUserFolders folders;
    // Ends with a slash, so a folder name can be appended directly.
    std::string base;
    Platform_PC platform;
};

TEST_F(UserStorage, TheSaveFolderIsNamedAfterTheExecutablesFolder) {
    EXPECT_EQ(SaveFolder(), base + "MyGame/");
    EXPECT_TRUE(std::filesystem::is_directory(base)) << "the maker's folder is made";
    EXPECT_FALSE(std::filesystem::exists(base + "MyGame")) << "the save folder itself waits for its location";
    // Asking for the name mounts nothing, so there is no user directory yet.
    EXPECT_EQ(platform.GetUserDataDirectory(), nullptr);
}

TEST_F(UserStorage, APlainSaveFolderNameReplacesTheDefaultAndAnythingElseIsRefused) {
    struct Case {
        const char* value;
        const char* folder;
    };
    // A value counts only if it names one folder directly below the base. Dots or a separator
    // inside could lead elsewhere, so such values fall back to MyGame/, as does "Saves//" with its
    // second slash.
    const Case cases[] = {
        {"MyGame Saves", "MyGame Saves/"},
        {"Saves/", "Saves/"},  // one trailing '/' kept, none added
        {"", "MyGame/"},
        {".", "MyGame/"},
        {"..", "MyGame/"},
        {"../../elsewhere", "MyGame/"},
        {"a/b", "MyGame/"},
        {"a\\b", "MyGame/"},
        {"Saves//", "MyGame/"},
    };
    for (const Case& c : cases) {
        // Writing succeeds for each row, even for a name that will be refused. The refusal happens
        // when the folder is asked for, so the bad value stays stored without taking effect.
        ASSERT_TRUE(platform.RegistrySetString("gameengine", "SaveGameFolderName", c.value)) << c.value;
        EXPECT_EQ(SaveFolder(), base + c.folder) << c.value;
    }
}

TEST_F(UserStorage, TheUserAndTempLocationsSitInTheSaveFolder) {
    Ptr<ResourceConcreteLocation> user =
        platform.CreateUserDataLocation(Symbol("<User>/"), String("default"));
    ASSERT_TRUE(user);
    // A second request for the same name gives back the location already made.
    EXPECT_EQ(platform.CreateUserDataLocation(Symbol("<User>/"), String("default")), user);
    EXPECT_TRUE(std::filesystem::is_directory(base + "MyGame"));
    ASSERT_NE(platform.GetUserDataDirectory(), nullptr);

    Ptr<ResourceConcreteLocation> temp = platform.CreateTempLocation(Symbol("<Temp>/"), String("default"));
    ASSERT_TRUE(temp);
    EXPECT_TRUE(std::filesystem::is_directory(base + "MyGame/Temp"));

    // No disk-cache location, even with one of that name mounted: the
    // container disk cache stays off.
    Ptr<ResourceConcreteLocation> mounted = ResourceConcreteLocation_Directory::CreateForPath(
        Symbol("<DiskCache>/"), String((base + "MyGame/Temp/").c_str()), true);
    ASSERT_TRUE(mounted);
    EXPECT_FALSE(platform.CreateDiskCacheLocation(Symbol("<DiskCache>/"), String("default")));
    // The references are let go before the locations are shut down, so none of them outlives the
    // shutdown.
    mounted.Clear();
    user.Clear();
    temp.Clear();
    ResourceShutdownLocations();
}

TEST_F(UserStorage, TheWorkingFolderAndItsSubfoldersBecomeLocalContent) {
    std::filesystem::create_directories(folders.Path("work") + "/episode1");
    std::filesystem::create_directories(folders.Path("work") + "/episode2");
    platform.UpdateLocalResourceSets();
    // The working folder and its two subfolders make three.
    EXPECT_EQ(ResourceFramer::Get()->GetDirectoryCount(), 3);
    platform.UpdateLocalResourceSets();
    EXPECT_EQ(ResourceFramer::Get()->GetDirectoryCount(), 3) << "a folder is held once";
}

}  // namespace
}  // namespace userstorage_test
