// The demo project's property files: demo/project/project.prop (no keys of
// its own) and demo/project/project_demo.prop (the project name and the
// windowed default) are what the engine writes for these sets.
// QV_WRITE_DEMO_DATA=1 rewrites them.
#include <fstream>
#include <iterator>

#include "app/apptest.h"
#include "app/prefsfile.h"
#include "gameengine/app/prefs/propertyfiles.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/resource/tree/resourcedirectory.h"
#include "meta/propertysetfixture.h"

namespace demoproject_test {
namespace {

// The test writes the project name under this key and looks it up again by the key's CRC in the
// file that was read back.
constexpr Symbol kProjectNameKey(0xa870836d6fc00520ull);

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class DemoProject : public ::testing::Test {
protected:
    void SetUp() override {
        restest::InitializeMemory();
        InitializeAddressInterning();
        ResourceCreateRootLocation();
        table.emplace();
        location = ResourceConcreteLocation_Directory::CreateForPath(Symbol("<DemoProject>/"),
                                                                     folder.Folder(), false);
        ASSERT_TRUE(location);
    }
    void TearDown() override {
        // This undoes SetUp in reverse: the fixture gives up its reference to the location before
        // the handle table goes and the locations are shut down.
        location.Clear();
        table.reset();
        ResourceShutdownLocations();
    }

    // What the engine writes for the set, against the checked-in file.
    void ExpectDemoFile(const char* name, PropertySet& set) {
        // A failed write returns from this helper alone, so the calling test still goes on to its
        // next file.
        ASSERT_TRUE(PropertyFiles::WriteSet(location.get(), name, set)) << name;
        const std::string bytes = ReadFile(folder.File(name));
        const std::string path = std::string(QV_DEMO_FOLDER) + "/project/" + name;
        // The variable's presence is what counts, so a value of 0 rewrites too. In this mode the
        // comparison below is skipped.
        if (std::getenv("QV_WRITE_DEMO_DATA")) {
            std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
            return;
        }
        // Comparing inside EXPECT_TRUE keeps the raw bytes out of the failure message. A missing
        // demo file reads as an empty string, so it differs from any written bytes.
        EXPECT_TRUE(ReadFile(path) == bytes)
            << path << " differs from what the engine writes (QV_WRITE_DEMO_DATA=1 rewrites it)";
    }

    restest::TempFolder folder;
    Ptr<ResourceConcreteLocation> location;
    std::optional<propset_test::HandleTableScope> table;
};

TEST_F(DemoProject, TheProjectFilesAreWhatTheEngineWrites) {
    PropertySet project;
    ExpectDemoFile("project.prop", project);

    PropertySet demo;
    demo.SetKeyValue<String>(kProjectNameKey, String("Quorvane Demo"));
    demo.SetKeyValue<bool>("Windowed", true);
    ExpectDemoFile("project_demo.prop", demo);

    // Equal bytes show only that the file matches the engine's writer. Reading it with the tests'
    // own parser also checks that the name and the flag can be found under their keys and types.
    const prefsfile::File stored =
        prefsfile::ReadPath(std::string(QV_DEMO_FOLDER) + "/project/project_demo.prop");
    ASSERT_TRUE(stored.mbComplete);
    const std::optional<prefsfile::Value> name = prefsfile::Find(stored, kProjectNameKey.GetCRC());
    ASSERT_TRUE(name);
    EXPECT_EQ(name->mText, "Quorvane Demo");
    const std::optional<prefsfile::Value> windowed = prefsfile::Find(stored, Symbol("Windowed").GetCRC());
    ASSERT_TRUE(windowed);
    EXPECT_TRUE(windowed->mBool);
}

}  // namespace
}  // namespace demoproject_test
