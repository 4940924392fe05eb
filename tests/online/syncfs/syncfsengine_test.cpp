// Synchronized file systems in running engines: a refresh queued with a
// global done function, pumped by the engine's frames, and after a restart
// the file system found in step and handed to the resource framer as
// downloaded, verified content. A served file system carries its own
// resource description, as any other downloaded folder does; the start-up
// assembly runs it once the folder is verified, and its files then load by
// name.
#include <chrono>
#include <string>
#include <thread>

#include "app/apptest.h"
#include "gameengine/app/prefs/propertyfiles.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/online/services/networkapi.h"
#include "gameengine/online/engine/onlineengine.h"
#include "gameengine/online/syncfs/syncfs.h"
#include "gameengine/script/framer/resourceframer.h"
#include "gameengine/script/runtime/scriptfileform.h"
#include "gameengine/script/runtime/scriptmanager.h"
#include "gameengine/stream/blowfish.h"
#include "support/fakesyncfs.h"

namespace syncfsengine_test {
namespace {

std::string EngineGlobal(const char* name) {
    DCArray<String> values = ScriptManager::RunString(String("return ") + name, false);
    return values.GetSize() == 1 ? values[0].c_str() : "?";
}

// The served description: the file system's folder as a constant set in the root.
constexpr const char* kDescription =
    "local set = CreateResourceLocationConfiguration('DemoFs')\n"
    "set.logicalDestination = '<>'\n"
    "set.enableMode = 'constant'\n"
    "set.priority = 50\n"
    "RegisterResourceLocationConfiguration(set)\n";

const Symbol kHeroKey("Demo Fs Hero Level");

// A script as the game's own are stored: tagged and enciphered with the engine's cipher.
std::string StoredScript(const std::string& text) {
    std::vector<uint8_t> bytes(ScriptFileForm::kTagBytes, 0);
    bytes.insert(bytes.end(), text.begin(), text.end());
    Ptr<Blowfish> cipher = Blowfish::GetInstance();
    EXPECT_TRUE(cipher &&
                ScriptFileForm::Encipher(bytes.data(), bytes.size(), ScriptFileForm::eForm_Source, *cipher));
    return std::string(bytes.begin(), bytes.end());
}

// The set as the engine stores it, written through the user folder (the
// engine is up).
std::string HeroPropFile() {
    PropertySet set;
    set.SetKeyValue<int32_t>(kHeroKey, 7, true);
    Ptr<ResourceConcreteLocation> user = ResourceConcreteLocation::Find(Symbol("<User>/"));
    EXPECT_TRUE(user && PropertyFiles::WriteSet(user.get(), "hero_source.prop", set));
    if (!user) return std::string();
    std::string bytes;
    if (Ptr<DataStream> in = user->OpenStream(Symbol("hero_source.prop"), kResourceStreamRead, 0)) {
        bytes.resize(size_t(in->GetSize()));
        DataStreamOp op;
        op.mpBuffer = reinterpret_cast<uint8_t*>(bytes.data());
        op.mSize = uint32_t(bytes.size());
        EXPECT_TRUE(in->Read(op) && op.mDone == bytes.size());
    }
    user->DeleteResource(Symbol("hero_source.prop"));
    return bytes;
}

class SyncFsEngineCycles : public apptest::EngineCycleTest {
protected:
    void Configure() override {
        // The game's scripts are enciphered; the served description is stored the same way.
        folders.Set("QUORVANE_LEGACY_CIPHER", QV_DEMO_CIPHER);
        service.Publish("demo_fs", {{"notes.txt", "first notes"}}, "v1");
        NetworkAPI::SetDefaultServicesBaseURL(String(service.BaseUrl().c_str()));
        OnlineEngine::Install();
    }
    void TearDown() override {
        apptest::EngineCycleTest::TearDown();
        NetworkAPI::SetDefaultServicesBaseURL(String());
    }

    fakesyncfs::FakeSyncFs service;
};

TEST_F(SyncFsEngineCycles, ARefreshEndsInTheDoneFunctionAndTheFileSystemMountsAfterARestart) {
    SyncFs::Manager* manager = SyncFs::Manager::Get();
    ASSERT_TRUE(manager->IsInitialized()) << "start-up step 35";
    service.Publish("demo_fs",
                    {{"_resdemofs.lua", StoredScript(kDescription)}, {"hero.prop", HeroPropFile()}}, "v1");
    ScriptManager::RunString(String("function OnDemoSynced(ok, err) syncOk = ok; syncErr = err end"), false);
    manager->QueueRequest("demo_fs", "OnDemoSynced", "");
    apptest::FramesUntil([] { return EngineGlobal("syncOk") != "nil"; });
    EXPECT_EQ(EngineGlobal("syncOk"), "true");
    EXPECT_EQ(EngineGlobal("syncErr"), "");

    GameEngine::SetResetFlags(GameEngine::eReset_Engine, true);
    GameEngine::RequestRestart();
    GameEngine::Shutdown();
    EXPECT_FALSE(manager->IsInitialized()) << "shutdown step 30";
    ASSERT_TRUE(GameEngine::Initialize(""));
    GameEngine::ClearRestartRequest();
    SyncFs::FileSystem* fs = manager->FindFileSystem("demo_fs");
    ASSERT_NE(fs, nullptr);
    EXPECT_EQ(fs->GetState(), SyncFs::FileSystem::eState_InSync);
    ASSERT_NE(ResourceFramer::Get(), nullptr);
    EXPECT_EQ(ResourceFramer::Get()->GetKnownOrigin(*fs->GetDirectory()), ResourceFramer::eOrigin_Download);
    EXPECT_TRUE(fs->GetLocation()->HasResource(Symbol("hero.prop")));
    EXPECT_EQ(service.ContentRequests("hero.prop"), 1);

    // The description ran in the start-up assembly: the set is in the root.
    bool described = false;
    for (const ResourceFramer::ResourceLocationConfiguration& c : ResourceFramer::Get()->GetConfigurations())
        described = described || c.name == "DemoFs";
    EXPECT_TRUE(described);
    for (const String& failed : ResourceFramer::Get()->GetFailedDescriptions())
        ADD_FAILURE() << failed.c_str();
    Handle<PropertySet> hero(Symbol("hero.prop"));
    PropertySet* loaded = hero.GetObject();
    ASSERT_NE(loaded, nullptr) << "hero.prop loads by name through the resource system";
    const int32_t* level = loaded->GetKeyValue<int32_t>(kHeroKey);
    ASSERT_NE(level, nullptr);
    EXPECT_EQ(*level, 7);
}

}  // namespace
}  // namespace syncfsengine_test
