// SaveTest: SceneTest with the save games set up: a user folder of the
// test's own as "<User>/", the job callbacks a bundle's save finishes
// through, the manager made and installed, and recorders for what it shows
// (overlays), logs (events) and tears down; helpers that save into the user
// folder, load from it, make resource sets and run engine frames in the
// engine's order.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "gameengine/core/jobs/jobcallbacks.h"
#include "gameengine/meta/system/stream/metastream.h"
#include "gameengine/resource/bundles/resourcebundle.h"
#include "gameengine/resource/tree/resourcedirectory.h"
#include "gameengine/resource/tree/resourcepatchset.h"
#include "gameengine/resource/bundles/runtimeproperties.h"
#include "gameengine/save/saveevents.h"
#include "gameengine/save/savegame.h"
#include "gameengine/save/savegamemanager.h"
#include "gameengine/script/runtime/objects/locationinfo.h"
#include "scene/scenetest.h"
#include "stream/containertest.h"

namespace savetest {

// What the recorders heard, in order: "indicator 1", "loading deferred",
// "event begin", "Saving=...", "teardown scenes", ...
inline std::vector<std::string> gHeard;

inline void Heard(const std::string& what) { gHeard.push_back(what); }

inline const char* OverlayName(int32_t overlay) {
    return overlay == SaveGameManager::eOverlay_LoadingScreen ? "loading" : "indicator";
}

inline void RecordShow(int32_t overlay, int32_t mode) {
    Heard(std::string(OverlayName(overlay)) + " " + std::to_string(mode));
}
inline void RecordHideDeferred(int32_t overlay) { Heard(std::string(OverlayName(overlay)) + " deferred"); }
inline void RecordTearDown(const char* step) { Heard(std::string("teardown ") + step); }

inline std::string KeyText(Symbol key) {
    for (const char* name : {"Save Duration", "Time", "Saving", "Loading", "New Game", "Load Game PatchSet"})
        if (key == Symbol(name)) return name;
    return key.AsDebugString();
}
inline void RecordBegin(const char*, int32_t) { Heard("event begin"); }
inline void RecordEnd() { Heard("event end"); }
inline void RecordNumber(Symbol key, double, int32_t severity, int32_t) {
    Heard(KeyText(key) + " number " + std::to_string(severity));
}
inline void RecordSymbol(Symbol key, Symbol value, int32_t, int32_t) {
    Heard(KeyText(key) + "=" + std::to_string(value.GetCRC()));
}
inline void RecordString(Symbol key, const String& value, int32_t, int32_t) {
    Heard(KeyText(key) + "=" + value.c_str());
}

// What the recorders heard that starts with the prefix.
inline std::vector<std::string> HeardWith(const std::string& prefix) {
    std::vector<std::string> out;
    for (const std::string& h : gHeard)
        if (h.compare(0, prefix.size(), prefix) == 0) out.push_back(h);
    return out;
}

inline LocationInfo Placed(const Vector3& position, const Quaternion& rotation = Quaternion(),
                           const char* agent = "") {
    return LocationInfo(String(agent), Symbol(), Transform(rotation, position));
}

}  // namespace savetest

class SaveTest : public SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        savetest::gHeard.clear();
        if (!JobCallbackQueues::IsInitialized()) {
            ASSERT_TRUE(JobCallbackQueues::Initialize());
            ownsCallbacks = true;
        }
        user = ResourceConcreteLocation_Directory::CreateForPath(Symbol(SaveGameManager::kUserLocation),
                                                                 userFolder.Folder(), false);
        ASSERT_TRUE(user);
        ResourceGetRootLocation()->AddChild(Symbol("user"), 5, user.get());
        // The types the records and keys are read back as.
        GetMetaClassDescription<SaveGame>();
        GetMetaClassDescription<LocationInfo>();
        SaveGameManager::Initialize();
        SaveGameManager::Install();
        SaveGameManager::OverlayHooks overlays;
        overlays.mpShow = &savetest::RecordShow;
        overlays.mpHideDeferred = &savetest::RecordHideDeferred;
        SaveGameManager::SetOverlayHooks(overlays);
        SaveGameManager::SetTearDownTrace(&savetest::RecordTearDown);
        EngineEventHooks events;
        events.mpBeginEvent = &savetest::RecordBegin;
        events.mpEndEvent = &savetest::RecordEnd;
        events.mpAddNumber = &savetest::RecordNumber;
        events.mpAddSymbol = &savetest::RecordSymbol;
        events.mpAddString = &savetest::RecordString;
        EngineEvents::SetHooks(events);
    }
    void TearDown() override {
        ResourceBundle::WaitForAllPendingJobs();
        SaveGameManager::Shutdown();
        SaveGameManager::SetOverlayHooks(SaveGameManager::OverlayHooks());
        SaveGameManager::SetTearDownTrace(nullptr);
        SaveGameManager::SetSaveFinishedCallback(String());
        EngineEvents::SetHooks(EngineEventHooks());
        SaveLoadManager::SetSaveIndicatorHooks(SaveLoadManager::SaveIndicatorHooks());
        Agent::SetSetupPassHook(nullptr);
        ResourcePatchSet::DestroyAll();
        EXPECT_EQ(SaveLoadManager::GetSaveOperationCount(), 0);
        // Our reference goes before the location tree is destroyed.
        user.Clear();
        SceneTest::TearDown();
        if (ownsCallbacks) JobCallbackQueues::Shutdown();
    }

    // Saves under the name into the user folder, as the script function does.
    bool Save(const char* name) {
        ResourceAddressString address;
        String file;
        if (!SaveGameManager::GetUserSaveAddress(String(name), address, file)) return false;
        return SaveGameManager::SaveGame(address);
    }
    // The bundle of the user folder's file, by name.
    static Handle<ResourceBundle> Bundle(const char* name) {
        return Handle<ResourceBundle>(ResourceAddress(Symbol(name)),
                                      GetMetaClassDescription<ResourceBundle>());
    }
    bool UserFileExists(const char* name) const {
        return std::filesystem::exists(std::string(userFolder.Folder().c_str()) + name);
    }
    containertest::Bytes UserFile(const char* name) const {
        const Ptr<DataStream> file = user->OpenStream(Symbol(name), kResourceStreamRead, 0);
        return file ? containertest::ReadWhole(file) : containertest::Bytes();
    }
    // A bundle read from the bytes of a user file, outside the cache.
    static std::unique_ptr<ResourceBundle> ReadBundle(const containertest::Bytes& bytes) {
        auto bundle = std::make_unique<ResourceBundle>();
        MetaStream reader;
        const Ptr<DataStream> data = containertest::MemoryOf(bytes);
        if (!reader.Attach(data, MetaStream::eMode_Read, nullptr) ||
            Meta::PerformOperation(bundle.get(), GetMetaClassDescription<ResourceBundle>(), nullptr,
                                   MetaOperation_Serialize, &reader) != eMetaOp_Succeed)
            return nullptr;
        // As joining the cache marks them.
        for (ResourceBundle::ResourceInfo& entry : bundle->mResourceInfo)
            entry.mState = ResourceBundle::eEntry_Stored;
        return bundle;
    }
    // A described object read from a stored entry of the bundle.
    template <class T>
    static bool ReadEntry(ResourceBundle& bundle, const char* name, T& out) {
        const Ptr<DataStream> stream = bundle.OpenResourceStream(Symbol(name), ResourceAddress(Symbol(name)));
        MetaStream reader;
        return stream && reader.Attach(stream, MetaStream::eMode_Read, nullptr) &&
               Meta::PerformOperation(&out, GetMetaClassDescription<T>(), nullptr, MetaOperation_Serialize,
                                      &reader) == eMetaOp_Succeed;
    }
    static containertest::Bytes EntryBytes(ResourceBundle& bundle, const char* name) {
        const Ptr<DataStream> entry = bundle.OpenResourceStream(Symbol(name), ResourceAddress(Symbol(name)));
        return entry ? containertest::ReadWhole(entry) : containertest::Bytes();
    }

    // A resource set of the name, flagged as belonging to saved games
    // unless told otherwise, enabled when asked.
    static ResourcePatchSet* MakeSet(const char* name, bool enabled, bool saveGameSet = true) {
        auto* set = new ResourcePatchSet();
        set->SetName(Symbol(name));
        if (saveGameSet) set->GetFlags() |= ResourcePatchSet::eResourceSetBootable;
        set->GetFlags() |= ResourcePatchSet::eResourceSetDynamic;
        if (enabled) {
            EXPECT_TRUE(set->Enable(false, true)) << name;
        }
        return set;
    }
    static bool IsOn(const char* name) {
        const Ptr<ResourcePatchSet> set = ResourcePatchSet::Find(Symbol(name));
        return set && set->IsEnabled();
    }

    // One engine frame in the engine's order: the scene requests, the agent
    // set-up pass, the save-and-load step, the scripts, the pending callbacks.
    void Frame(float seconds = 1.0f / 30.0f) {
        ++scripttest::gFrameNumber;
        scripttest::gFrameTime = seconds;
        Scene::UpdateSceneQueues(seconds);
        Agent::SetupAgents();
        SaveGameManager::Update();
        ScriptManager::Update();
        PropertySet::FlushPendingCallbacks();
        L = ScriptManager::GetState();
    }

    // A global of the script state as text ("nil" when unset).
    std::string Global(const char* name) {
        lua_State* state = ScriptManager::GetState();
        if (!state) return "(no state)";
        lua_getglobal(state, name);
        std::string text = lua_isnil(state, -1) ? "nil" : ScriptManager::ToString(state, -1).c_str();
        lua_pop(state, 1);
        return text;
    }

    restest::TempFolder userFolder;
    Ptr<ResourceConcreteLocation> user;
    bool ownsCallbacks = false;
};

// SaveTest with a running game: the boot script "room_boot.lua" run (it
// sets Booted to "fresh", or "loaded" after a load), "room.scene" with
// "hero" open and the global Marker set; helpers that write a user file and
// check that a dropped load left that game as it was.
class SaveRoomTest : public SaveTest {
protected:
    void SetUp() override {
        SaveTest::SetUp();
        WriteScript("room_boot.lua", "Booted = loaded and 'loaded' or 'fresh'");
        StoreScene("room.scene", {"hero"});
        ScriptManager::SetBootScript(String("room_boot.lua"), false);
        Frame();
        ASSERT_EQ(Global("Booted"), "fresh");
        ASSERT_NE(OpenNow("room.scene"), nullptr);
        Run("Marker = 1");
    }
    void WriteUserFile(const std::string& name, const containertest::Bytes& bytes) {
        std::ofstream out(std::string(userFolder.Folder().c_str()) + name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        out.close();
        ResourceDirectory::RefreshAll();
    }
    // The request was dropped and the running game is untouched.
    void ExpectGameGoesOn() {
        EXPECT_FALSE(SaveGameManager::HasPendingRequest());
        EXPECT_TRUE(savetest::HeardWith("teardown").empty());
        EXPECT_NE(Scene::FindSceneBySymbol(Symbol("room.scene")), nullptr);
        EXPECT_EQ(Global("Marker"), "1");
        EXPECT_TRUE(ScriptManager::GetBootScript().empty());
    }
};
