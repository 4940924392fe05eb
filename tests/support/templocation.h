// TempLocationTest: a fixture with the resource root and one directory
// location over a temporary folder, for tests that read resources by name.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gameengine/resource/tree/resourcedirectory.h"
#include "gameengine/resource/tree/resourcelocation.h"
#include "stream/resourcetest.h"

class TempLocationTest : public ::testing::Test {
protected:
    void SetUp() override {
        restest::InitializeMemory();
        InitializeAddressInterning();
        ResourceCreateRootLocation();
        location =
            ResourceConcreteLocation_Directory::CreateForPath(Symbol("<TestData>/"), folder.Folder(), false);
        ResourceGetRootLocation()->AddChild(Symbol("testdata"), 0, location.get());
    }
    void TearDown() override {
        location.Clear();
        ResourceShutdownLocations();
    }

    // Writes the file and refreshes the directory listings, which is when
    // locations see new files.
    void WriteResource(const std::string& name, const std::vector<uint8_t>& bytes) {
        folder.Write(name, std::string(bytes.begin(), bytes.end()));
        ResourceDirectory::RefreshAll();
    }

    restest::TempFolder folder;
    Ptr<ResourceConcreteLocation> location;
};
