// The cloud manager in a running engine: made once "<User>/" is mounted
// (the resources assembled then, the folders kept for the later assemblies
// of the start-up), ticked by frame step "6.28" (its transfers too) and
// shut down with the online services. A game saved into a user-data
// location syncs up in one run; a second run over an emptied user folder
// syncs it back down and loads it. A content patch the service offers is
// fetched and mounted by the script functions, its description assembled;
// an update fetched while it is mounted waits, and is applied at the next
// rebuild of the resource sets or, fetched again, at the next start.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <unistd.h>

#include "app/apptest.h"
#include "gameengine/app/services/enginesteps.h"
#include "gameengine/online/cloud/networkcloudsync.h"
#include "gameengine/online/http/networkdocumentlist.h"
#include "gameengine/online/services/networkapi.h"
#include "gameengine/online/engine/onlineengine.h"
#include "gameengine/resource/archives/qvarchivebuilder.h"
#include "gameengine/resource/bundles/resourcebundle.h"
#include "gameengine/resource/tree/resourcedirectory.h"
#include "gameengine/resource/tree/resourcepatchset.h"
#include "gameengine/script/framer/resourceframer.h"
#include "gameengine/stream/datastreamfactory.h"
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
    // A script's text stored as the game's scripts are (tagged and
    // enciphered); empty when it cannot be.
    static std::string Enciphered(const std::string& text) {
        std::vector<uint8_t> bytes(ScriptFileForm::kTagBytes, 0);
        bytes.insert(bytes.end(), text.begin(), text.end());
        Ptr<Blowfish> cipher = Blowfish::GetInstance();
        if (!cipher ||
            !ScriptFileForm::Encipher(bytes.data(), bytes.size(), ScriptFileForm::eForm_Source, *cipher))
            return std::string();
        return std::string(bytes.begin(), bytes.end());
    }
    // The game's boot script; it tells whether it booted fresh or from a load.
    static void WriteBootScript() {
        const std::string bytes = Enciphered("Booted = loaded and 'loaded' or 'fresh'\n");
        ASSERT_FALSE(bytes.empty());
        std::ofstream(UserFolder() + "cloud_boot.lua", std::ios::binary) << bytes;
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

// ---- the assembly at the cloud manager's start --------------------------------------

// The framer's mount counter and folder count around start-up step 27 (the
// user location, where the cloud manager starts): read in the slots of
// steps 22 and 32, with a folder of descriptions handed in at step 22.
struct AroundTheUserLocation {
    std::string mFolder;
    int32_t mCounterBefore = -1, mCounterAfter = -1, mFoldersAfter = -1;
};
AroundTheUserLocation gAround;
EngineStepFunction gPrevious22 = nullptr, gPrevious32 = nullptr;

void Before() {
    if (gPrevious22) gPrevious22();
    ResourceFramer* framer = ResourceFramer::Get();
    if (!framer) return;
    framer->AddDirectory(ResourceDirectory::GetOrCreate(String(gAround.mFolder.c_str()), false));
    gAround.mCounterBefore = framer->GetMountCounter();
}
void After() {
    if (gPrevious32) gPrevious32();
    if (ResourceFramer* framer = ResourceFramer::Get()) {
        gAround.mCounterAfter = framer->GetMountCounter();
        gAround.mFoldersAfter = framer->GetDirectoryCount();
    }
}

class CloudStartAssembly : public CloudSyncEngine {
protected:
    void Configure() override {
        std::filesystem::create_directories(descriptions);
        // A name the description pattern matches: each assembly that scans
        // the folder mounts it once more.
        std::ofstream(descriptions + "_resnote.txt") << "not a script";
        gAround = AroundTheUserLocation();
        gAround.mFolder = descriptions;
        CloudSyncEngine::Configure();
        EngineSteps::ChainSlot(ePhase_Initialize, "22", &Before, &gPrevious22);
        EngineSteps::ChainSlot(ePhase_Initialize, "32", &After, &gPrevious32);
    }
    void TearDown() override {
        CloudSyncEngine::TearDown();
        std::filesystem::remove_all(descriptions);
    }
    const std::string descriptions = std::filesystem::temp_directory_path().string() + "/qvcloudstart-" +
                                     std::to_string(::getpid()) + "/";
};

// Without any stored location the manager's start still assembles (the
// first assembly of step 25 and this one scan the folder), and keeps the
// folders for the assemblies after it.
TEST_F(CloudStartAssembly, TheCloudManagersStartAssemblesAndKeepsTheFolders) {
    ASSERT_NE(NetworkCloudSync::Get(), nullptr);
    EXPECT_TRUE(NetworkCloudSync::Get()->GetLocations().empty());
    ASSERT_GE(gAround.mCounterBefore, 0);
    EXPECT_EQ(gAround.mCounterAfter - gAround.mCounterBefore, 2);
    EXPECT_GE(gAround.mFoldersAfter, 1);
}

// ---- downloaded content updates ---------------------------------------------------------

// An archive of one text entry.
std::string ArchiveOf(const std::string& name, const std::string& text) {
    Ptr<DataStream> entry = DataStreamFactory::CreateMemoryStream(Symbol("entry"), nullptr);
    DataStreamOp op;
    op.mpBuffer = reinterpret_cast<uint8_t*>(const_cast<char*>(text.data()));
    op.mSize = uint32_t(text.size());
    EXPECT_TRUE(entry->Write(op));
    const QVArchiveSource source{String(name.c_str()), entry};
    Ptr<DataStream> out = DataStreamFactory::CreateMemoryStream(Symbol("archive"), nullptr);
    EXPECT_GT(QVArchiveBuilder::Create(out, &source, 1, QVArchiveBuildOptions()), 0u);
    std::string bytes;
    EXPECT_TRUE(NetworkStreams::ReadAllBytes(out, bytes));
    return bytes;
}

// The patch's description: its archive mounted into the root, above the
// game's data.
constexpr const char* kPatchDescription =
    "local set = CreateResourceLocationConfiguration('Patch')\n"
    "set.logicalDestination = '<>'\n"
    "set.enableMode = 'constant'\n"
    "set.priority = 200\n"
    "set.gameDataArchives = { _currentDirectory .. 'patch.qvarch2' }\n"
    "RegisterResourceLocationConfiguration(set)\n";

class CloudContentUpdates : public CloudSyncEngine {
protected:
    // The service's copy of the patch: its description and its archive,
    // whose note says `note`.
    void Offer(const std::string& note) {
        const std::string description = Enciphered(kPatchDescription);
        ASSERT_FALSE(description.empty());
        cloud.Store("_respatch.lua", description);
        cloud.Store("patch.qvarch2", ArchiveOf("patch_note.txt", note));
    }
    // What the game reads of the note through the root; "" when nothing.
    static std::string Note() {
        ResourceLogicalLocation* root = ResourceLogicalLocation::Find(Symbol("<>"));
        Ptr<ResourceConcreteLocation> holder = root ? root->LocateConcrete(Symbol("patch_note.txt")) : nullptr;
        Ptr<DataStream> stream = holder ? holder->OpenStream(Symbol("patch_note.txt"), 1, 0) : nullptr;
        std::string bytes;
        return stream && NetworkStreams::ReadAllBytes(stream, bytes) ? bytes : "";
    }
    static std::string Global(const char* name) {
        DCArray<String> values = ScriptManager::RunString(String("return ") + name, false);
        return values.GetSize() == 1 ? values[0].c_str() : "?";
    }
    // The script's content sync of the patch, to its completion.
    std::string SyncPatch() {
        ScriptManager::RunString(
            String("PatchDone = nil\n"
                   "function OnPatch(changed, text, failed) PatchDone = failed and ('failed ' .. tostring(text)) "
                   "or 'done' end\n"
                   "Started = NetworkAPICloudSyncContent('patch', true, 'OnPatch')"),
            false);
        EXPECT_EQ(Global("tostring(Started)"), "true");
        EXPECT_TRUE(apptest::FramesUntil([] { return Global("PatchDone") != "nil"; }));
        return Global("PatchDone");
    }
    CloudLocation* Patch() { return NetworkCloudSync::Get()->FindLocationRecord("patch"); }
};

TEST_F(CloudContentUpdates, AnOfferedPatchIsFetchedMountedAndItsUpdatesApplied) {
    PointAtService();
    Offer("first");
    ASSERT_EQ(SyncPatch(), "done");
    EXPECT_EQ(Note(), "") << "not mounted yet";
    ScriptManager::RunString(String("Mounted = NetworkAPICloudMountContent('patch')"), false);
    EXPECT_EQ(Global("tostring(Mounted)"), "true");
    EXPECT_EQ(Note(), "first");

    // An update fetched while the patch is mounted is staged; the next
    // rebuild of the resource sets lets the patch's archive go, moves the
    // update into place and assembles the patch's description again.
    Offer("second");
    ASSERT_EQ(SyncPatch(), "done");
    ASSERT_NE(Patch(), nullptr);
    EXPECT_TRUE(Patch()->mbApplyDeferred);
    EXPECT_EQ(Note(), "first");
    ScriptManager::RunString(String("ResourceSetCreate('Extra') ResourceSetReconfigure({Extra = true})"), false);
    EXPECT_FALSE(Patch()->mbApplyDeferred);
    EXPECT_EQ(Note(), "second");
    EXPECT_NE(ResourcePatchSet::Find(Symbol("Patch")), nullptr);

    // Fetched again and left: the shutdown moves it into place, and the next
    // start mounts the patch from its stored manifest and assembles it
    // before the game runs. A run that ended without its shutdown left the
    // update staged: the next start moves it into place before mounting.
    Offer("third");
    ASSERT_EQ(SyncPatch(), "done");
    EXPECT_EQ(Note(), "second");
    const std::filesystem::path net(NetworkCloudSync::Get()->GetPatchPath().c_str());
    const std::filesystem::path unfinished = net.parent_path().string() + "-unfinished";
    std::filesystem::copy(net, unfinished, std::filesystem::copy_options::recursive);
    for (const bool shutDown : {true, false}) {
        SCOPED_TRACE(shutDown ? "after a shutdown" : "after a run that ended without one");
        GameEngine::Shutdown();
        if (!shutDown) {
            std::filesystem::remove_all(net);
            std::filesystem::rename(unfinished, net);
        }
        Application_PC::ClearQuit();
        ASSERT_TRUE(GameEngine::Initialize(""));
        ASSERT_NE(Patch(), nullptr) << "loaded from its manifest";
        EXPECT_TRUE(Patch()->IsMounted());
        EXPECT_FALSE(Patch()->mbApplyDeferred);
        EXPECT_EQ(Note(), "third");
    }
}

}  // namespace
}  // namespace cloudsyncengine_test
