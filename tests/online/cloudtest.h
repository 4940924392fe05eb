// CloudTest: OnlineTest with "<User>/" and "<Temp>/" over temporary folders,
// the cloud file manager made over them, a location lookup over the test's
// own locations, and the fake cloud service.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include "gameengine/online/cloud/networkcloudsync.h"
#include "gameengine/online/cloud/cloudsyncfilemanager.h"
#include "online/onlinetest.h"
#include "support/fakecloudsync.h"

namespace cloudtest {

// The test's locations by name, for NetworkCloudSync::FindLocation.
inline std::map<std::string, CloudLocation*>& Locations() {
    // A static inside an inline function is one map for the whole program, shared by all test
    // files that include this header. It holds plain pointers and owns nothing.
    static std::map<std::string, CloudLocation*> locations;
    return locations;
}
inline CloudLocation* Lookup(const String& name) {
    // Uses find and not the index operator, which would add a null entry for each unknown name.
    auto it = Locations().find(name.c_str());
    return it == Locations().end() ? nullptr : it->second;
}

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A missing file reads differently from an empty one, so tests can tell the two apart.
    if (!in) return "<missing>";
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

}  // namespace cloudtest

// A derived fixture must call this SetUp before its own work, since PutUser and MakeLocation build
// on what it prepares, and this TearDown after its own.
class CloudTest : public OnlineTest {
protected:
    void SetUp() override {
        OnlineTest::SetUp();
        user =
            ResourceConcreteLocation_Directory::CreateForPath(Symbol("<User>/"), userFolder.Folder(), false);
        ResourceGetRootLocation()->AddChild(Symbol("user"), 0, user.get());
        temp =
            ResourceConcreteLocation_Directory::CreateForPath(Symbol("<Temp>/"), tempFolder.Folder(), false);
        ResourceGetRootLocation()->AddChild(Symbol("temp"), 0, temp.get());
        NetworkCloudSyncFileManager::Create();
        NetworkCloudSync::SetLocationLookupForTest(&cloudtest::Lookup);
    }
    void TearDown() override {
        // The manager goes first, while the locations it was made over are still held.
        NetworkCloudSyncFileManager::Destroy();
        NetworkCloudSync::SetLocationLookupForTest(nullptr);
        // The map outlives the test, but its pointers lead into this fixture's locations, so
        // leftovers would dangle in the next test.
        cloudtest::Locations().clear();
        user.Clear();
        temp.Clear();
        OnlineTest::TearDown();
    }

    // A location over "<User>/" known to the lookup.
    CloudLocation& MakeLocation(const std::string& name, int32_t type = eCloudType_UserDataSync) {
        // A std::map never moves its elements, so this reference and the pointer given to the
        // lookup stay valid as more locations are added. A repeated name returns the same location
        // with its files intact.
        CloudLocation& location = locations[name];
        location.mName = name.c_str();
        location.mResourceLocation = Symbol("<User>/");
        location.mType = type;
        cloudtest::Locations()[name] = &location;
        return location;
    }
    void PutUser(const std::string& name, const std::string& bytes) {
        userFolder.Write(name, bytes);
        // The write bypasses the resource directories, so without the refresh they could keep
        // showing the earlier state.
        ResourceDirectory::RefreshAll();
    }
    std::string UserFile(const std::string& name) const { return cloudtest::ReadFile(userFolder.File(name)); }
    std::string TempFile(const std::string& name) const { return cloudtest::ReadFile(tempFolder.File(name)); }

    // Ticks the manager until it is idle with an empty queue.
    void RunTransfers() {
        NetworkCloudSyncFileManager* manager = NetworkCloudSyncFileManager::Get();
        for (int i = 0; i < 20000; ++i) {
            manager->Update();
            // Both checks are needed: the queue can be empty while the last transfer still runs.
            // Update comes first, so at least one tick happens even when there is nothing to do.
            if (!manager->IsBusy() && manager->GetQueueLength() == 0) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // Reached after 20000 ticks with a 1 ms sleep each, at least 20 seconds, so a stuck
        // transfer fails the test instead of hanging it.
        ADD_FAILURE() << "the transfers did not end";
    }

    restest::TempFolder userFolder;
    restest::TempFolder tempFolder;
    Ptr<ResourceConcreteLocation> user;
    Ptr<ResourceConcreteLocation> temp;
    // Owns the locations by value; the lookup map only points into it.
    std::map<std::string, CloudLocation> locations;
};
