// The seeds of the save-bundle fuzz target are the files a save writes now:
// a save with a moved agent, a runtime set and a save-game set, and one
// whose boot script is no plain name.
#include <gtest/gtest.h>

#include "save/savetest.h"
#include "support/fuzzseeds.h"

class SaveFuzzSeeds : public SaveTest {};

TEST_F(SaveFuzzSeeds, TheCommittedSeedsAreTheFilesASaveWritesNow) {
    std::unique_ptr<Scene> room = MakeScene("room.scene", {"hero", "chair"});
    StoreScene(*room);
    room.reset();
    ASSERT_NE(OpenNow("room.scene"), nullptr);
    scenetest::Find("hero")->GetNode()->SetLocalTransform(Transform(Quaternion(), Vector3(4, 0, 2)));
    MakeSet("Chapter 1", true);
    SaveLoadManager::GetRuntimeProperties(Symbol("logic.prop"))->SetKeyValue(Symbol("door open"), true);
    const struct Seed {
        const char* file;
        const char* script;
    } seeds[] = {{"slot.bundle", "room_boot.lua"}, {"badscript.bundle", "../room_boot.lua"}};
    for (const Seed& seed : seeds) {
        SCOPED_TRACE(seed.file);
        ScriptManager::SetCurrentScriptName(String(seed.script));
        ASSERT_TRUE(Save(seed.file));
        const containertest::Bytes bytes = UserFile(seed.file);
        ASSERT_FALSE(bytes.empty());
        ExpectCommittedSeed("save/fuzz", seed.file, std::string(bytes.begin(), bytes.end()));
    }
}
