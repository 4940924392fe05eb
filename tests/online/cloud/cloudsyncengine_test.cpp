// The cloud manager in a running engine: made once "<User>/" is mounted,
// ticked by frame step "6.28" (its transfers too) and shut down with the
// online services. A game saved into a user-data location syncs up in one
// run; a second run over an emptied user folder syncs it back down and
// loads it.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "app/apptest.h"
#include "gameengine/online/cloud/networkcloudsync.h"
#include "gameengine/online/services/networkapi.h"
#include "gameengine/online/engine/onlineengine.h"
#include "gameengine/resource/bundles/resourcebundle.h"
#include "gameengine/resource/tree/resourcedirectory.h"
#include "gameengine/save/saveengine.h"
#include "gameengine/save/savegamemanager.h"
#include "gameengine/scene/engine/sceneengine.h"
#include "gameengine/script/runtime/scriptfileform.h"
#include "gameengine/script/runtime/scriptmanager.h"
#include "gameengine/stream/blowfish.h"
#include "support/fakecloudsync.h"

namespace cloudsyncengine_test {
namespace {

struct Outcome {
    int mCompletions = 0;
    bool mError = false;
    std::string mText;
};

void Completed(const String&, bool, bool, bool, bool, bool, bool error, const String& text, void* user) {
    auto* outcome = static_cast<Outcome*>(user);
    ++outcome->mCompletions;
    outcome->mError = error;
    outcome->mText = text.c_str();
}

class CloudSyncEngine : public apptest::EngineCycleTest {
protected:
    // The areas a save reaches (scenes, runtime sets, the game logic), the
    // saves and the online services.
    void Configure() override {
        folders.Set("QUORVANE_LEGACY_CIPHER", QV_DEMO_CIPHER);
        SceneEngine::Install();
        SaveEngine::Install();
        OnlineEngine::Install();
    }
    // The game's boot script, stored as the game's scripts are (tagged and
    // enciphered); it tells whether it booted fresh or from a load.
    static void WriteBootScript() {
        const std::string text = "Booted = loaded and 'loaded' or 'fresh'\n";
        std::vector<uint8_t> bytes(ScriptFileForm::kTagBytes, 0);
        bytes.insert(bytes.end(), text.begin(), text.end());
        Ptr<Blowfish> cipher = Blowfish::GetInstance();
        ASSERT_TRUE(cipher && ScriptFileForm::Encipher(bytes.data(), bytes.size(),
                                                       ScriptFileForm::eForm_Source, *cipher));
        std::ofstream(UserFolder() + "cloud_boot.lua", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        ResourceDirectory::RefreshAll();
    }
    static std::string Booted() {
        DCArray<String> values = ScriptManager::RunString(String("return Booted"), false);
        return values.GetSize() == 1 ? values[0].c_str() : "?";
    }

    void PointAtService() {
        const std::string url = cloud.Server().Url("/");
        GameEngine::GetPreferencesObject()->SetKeyValue(Symbol(NetworkAPI::kPrefServicesURL),
                                                        String(url.substr(0, url.size() - 1).c_str()));
        NetworkAPI::SetToken("TOKEN");
    }
    static std::string UserFolder() {
        auto* user = dynamic_cast<ResourceConcreteLocation_Directory*>(
            ResourceConcreteLocation::Find(Symbol("<User>/")).get());
        return user && user->GetDirectory() ? user->GetDirectory()->GetPath().c_str() : "";
    }
    Outcome SyncSaves() {
        Outcome outcome;
        Set<String> patterns;
        patterns.insert("*.bundle");
        NetworkCloudSync* manager = NetworkCloudSync::Get();
        EXPECT_TRUE(manager->ConfigureLocation("saves", eCloudType_UserDataSync, patterns, String()));
        CloudSyncCallbacks callbacks;
        callbacks->mpCompletion = &Completed;
        callbacks->mpCompletionUser = &outcome;
        EXPECT_TRUE(manager->StartSync("saves", false, true, callbacks));
        EXPECT_TRUE(apptest::FramesUntil([&] { return outcome.mCompletions == 1; }));
        return outcome;
    }

    static std::string FileText(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    static bool* SavedFlag() {
        PropertySet* logic = GameEngine::GetGameLogicProps().GetObject();
        return logic ? logic->GetKeyValue<bool>(Symbol("cloud save reached")) : nullptr;
    }

    fakecloud::FakeCloudSync cloud;
};

TEST_F(CloudSyncEngine, ASaveGoesUpAndComesBackDownInTheNextRunAndLoads) {
    ASSERT_NE(NetworkCloudSync::Get(), nullptr) << "made when <User>/ was mounted";
    PointAtService();
    const std::string folder = UserFolder();
    ASSERT_FALSE(folder.empty());
    // The game booted and saved as a player saves it: a bundle in the user folder.
    WriteBootScript();
    ScriptManager::SetBootScript(String("cloud_boot.lua"), false);
    ASSERT_TRUE(apptest::FramesUntil([] { return Booted() == "fresh"; }));
    ASSERT_NE(GameEngine::GetGameLogicProps().GetObject(), nullptr);
    GameEngine::GetGameLogicProps()->SetKeyValue(Symbol("cloud save reached"), true);
    ResourceAddressString address;
    String file;
    ASSERT_TRUE(SaveGameManager::GetUserSaveAddress(String("slot1"), address, file));
    ASSERT_EQ(file, "slot1.bundle");
    ASSERT_TRUE(SaveGameManager::SaveGame(address));
    const std::string saved = FileText(folder + "slot1.bundle");
    ASSERT_FALSE(saved.empty());
    ResourceDirectory::RefreshAll();
    const Outcome up = SyncSaves();
    EXPECT_FALSE(up.mError) << up.mText;
    EXPECT_EQ(cloud.Stored("slot1.bundle"), saved);
    EXPECT_EQ(cloud.SessionCount("Commit"), 1);
    EXPECT_TRUE(std::filesystem::exists(folder + "saves.mft"));

    // The next run starts over an empty user folder.
    GameEngine::Shutdown();
    EXPECT_EQ(NetworkCloudSync::Get(), nullptr);
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        std::filesystem::remove_all(entry.path());
    Application_PC::ClearQuit();
    ASSERT_TRUE(GameEngine::Initialize(""));
    ASSERT_NE(NetworkCloudSync::Get(), nullptr);
    EXPECT_FALSE(NetworkCloudSync::Get()->HasLocation("saves"));
    EXPECT_EQ(SavedFlag(), nullptr) << "a fresh run";
    PointAtService();
    const Outcome down = SyncSaves();
    EXPECT_FALSE(down.mError) << down.mText;
    EXPECT_EQ(FileText(UserFolder() + "slot1.bundle"), saved);
    EXPECT_EQ(cloud.SessionCount("Commit"), 2);

    // The synced save loads as any save does, booting the game's script.
    WriteBootScript();
    SaveGameManager::LoadGame(Handle<ResourceBundle>(ResourceAddress(Symbol("slot1.bundle")),
                                                     GetMetaClassDescription<ResourceBundle>()));
    EXPECT_TRUE(apptest::FramesUntil([] { return Booted() == "loaded"; }));
    EXPECT_NE(SaveGameManager::GetLoadedSave().GetObject(), nullptr);
    bool* reached = SavedFlag();
    ASSERT_NE(reached, nullptr) << "the game logic of the synced save";
    EXPECT_TRUE(*reached);
}

}  // namespace
}  // namespace cloudsyncengine_test
