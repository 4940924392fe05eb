// The ways a save or load that cannot go through leaves the game whole: a
// save bundle that does not load, or whose "default.save" does not, is
// dropped before anything is torn down, and the bundle loaded before it
// stays the one later saves carry sets over from; a recorded boot script
// that is no plain script name is refused the same way; and a save that
// fails removes the empty file it made for a new name, but never an old
// file of that name.
#include <gtest/gtest.h>

#include "gameengine/meta/system/stream/serializedversioninfo.h"
#include "resource/memorylocation.h"
#include "save/savetest.h"
#include "support/memorymetastream.h"

namespace savemends_test {

using namespace golden;

MetaClassDescription* BundleType() { return GetMetaClassDescription<ResourceBundle>(); }

// One row of a bundle's entry table: where its bytes are in the async
// section, how many, its name (label cut at 15) and its type.
Bytes EntryRow(uint32_t offset, uint32_t size, const char* name, MetaClassDescription* type) {
    Bytes label(16, 0);
    std::memcpy(label.data(), name, std::min<size_t>(std::strlen(name), 15));
    return Join({U32(offset), U32(size), label, U64(Symbol(name).GetCRC()),
                 U64(type->GetCleanTypeSymbol().GetCRC())});
}

// A bundle file of one "default.save" entry of the type holding the bytes.
Bytes BundleFile(MetaClassDescription* type, const Bytes& entry) {
    const SerializedVersionInfo* info = BundleType()->GetVersionInfo();
    const MetaVersionInfo record{info->mTypeSymbolCrc, info->mVersionCrc};
    const Bytes table =
        Join({U32(1), U32(1), EntryRow(0, uint32_t(entry.size()), SaveGame::kEntryName, type)});
    return BuildStreamBytes(table, {}, entry, MetaStream::kWriteVersion, {record});
}

// A property set as a bundle entry stores it: a nested stream.
Bytes NestedSet() {
    PropertySet set;
    set.SetKeyValue(Symbol("value"), int32_t(3));
    MemoryMetaStream w;
    EXPECT_TRUE(w.BeginAsyncSection());
    EXPECT_TRUE(w.BeginNestedStream());
    EXPECT_EQ(Meta::PerformOperation(&set, GetMetaClassDescription<PropertySet>(), nullptr,
                                     MetaOperation_Serialize, &w),
              eMetaOp_Succeed);
    w.EndNestedStream();
    w.EndAsyncSection();
    return w.GetBytes(MetaStream::eSection_Async);
}

}  // namespace savemends_test

using namespace savemends_test;

class SaveMends : public SaveRoomTest {};

// Each damaged save: the load is dropped, the game goes on, and the last
// loaded bundle is again the one from before the request.
TEST_F(SaveMends, ADamagedSaveIsDroppedAndTheBundleLoadedBeforeStaysCurrent) {
    ASSERT_TRUE(Save("whole"));
    containertest::Bytes cut = UserFile("whole.bundle");
    ASSERT_GT(cut.size(), 40u);
    cut.resize(cut.size() * 3 / 5);
    ASSERT_TRUE(Save("good"));
    SaveGameManager::LoadGame(Bundle("good.bundle"));
    ASSERT_TRUE(SaveGameManager::Update());
    ScriptManager::Update();
    ASSERT_NE(OpenNow("room.scene"), nullptr);
    Run("Marker = 1");
    const Handle<ResourceBundle> good = Bundle("good.bundle");
    ASSERT_EQ(SaveLoadManager::GetCurrentSaveBundle().GetObject(), good.GetObject());

    const struct Case {
        const char* what;
        const char* file;
        containertest::Bytes bytes;
    } cases[] = {
        {"cut short", "cut.bundle", cut},
        {"not a bundle", "noise.bundle", containertest::Bytes(64, 0x5A)},
        {"a record that is no object stream", "garbled.bundle",
         BundleFile(GetMetaClassDescription<SaveGame>(), Bytes(24, 7))},
        {"a record of another type", "othertype.bundle",
         BundleFile(GetMetaClassDescription<PropertySet>(), NestedSet())},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        savetest::gHeard.clear();
        WriteUserFile(c.file, c.bytes);
        SaveGameManager::LoadGame(Bundle(c.file));
        EXPECT_FALSE(SaveGameManager::Update());
        ExpectGameGoesOn();
        EXPECT_EQ(SaveLoadManager::GetCurrentSaveBundle().GetObject(), good.GetObject());
    }
}

// With nothing loaded before, a dropped load leaves no bundle behind for a
// later save to carry sets over from: that save writes the live set.
TEST_F(SaveMends, ALaterSaveCarriesNothingOverFromADroppedLoad) {
    WriteUserFile("noise.bundle", containertest::Bytes(64, 0x5A));
    SaveGameManager::LoadGame(Bundle("noise.bundle"));
    EXPECT_FALSE(SaveGameManager::Update());
    EXPECT_TRUE(SaveLoadManager::GetCurrentSaveBundle().IsEmpty());
    SaveLoadManager::GetRuntimeProperties(Symbol("logic.prop"))->SetKeyValue(Symbol("count"), int32_t(9));
    ASSERT_TRUE(Save("after"));
    std::unique_ptr<ResourceBundle> after = ReadBundle(UserFile("after.bundle"));
    ASSERT_NE(after, nullptr);
    PropertySet stored;
    ASSERT_TRUE(ReadEntry(*after, "logic.prop", stored));
    const int32_t* count = stored.GetKeyValue<int32_t>(Symbol("count"));
    ASSERT_NE(count, nullptr);
    EXPECT_EQ(*count, 9);
}

// The recorded boot script is only a name the game's locations resolve:
// anything with a folder, location or parent part, or a control byte, is
// refused like a damaged record; a plain name boots.
TEST_F(SaveMends, ABootScriptThatIsNoPlainNameIsRefused) {
    const std::string withNul("x\0.lua", 6);
    const struct Case {
        const char* what;
        String name;
        bool boots;
    } cases[] = {
        {"parent folder", String("../x.lua"), false},
        {"folder", String("scripts/x.lua"), false},
        {"back-slash folder", String("scripts\\x.lua"), false},
        {"location", String("<User>:x.lua"), false},
        {"dots inside", String("x..lua"), false},
        {"control byte", String("x\x01.lua"), false},
        {"NUL", String(withNul.data(), withNul.size()), false},
        {"empty", String(), false},
        {"plain", String("room_boot.lua"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        savetest::gHeard.clear();
        ScriptManager::SetCurrentScriptName(c.name);
        ASSERT_TRUE(Save("slot"));
        SaveGameManager::LoadGame(Bundle("slot.bundle"));
        EXPECT_EQ(SaveGameManager::Update(), c.boots);
        if (c.boots) {
            EXPECT_EQ(ScriptManager::GetBootScript(), "room_boot.lua");
            ScriptManager::Update();
            EXPECT_EQ(Global("Booted"), "loaded");
        } else {
            ExpectGameGoesOn();
        }
    }
}

// A save whose write fails: the empty file it made for a new name is gone;
// a file that was there before keeps its bytes.
TEST_F(SaveMends, AFailedSaveLeavesNoEmptyBundleAndKeepsAnOldOne) {
    auto* flaky = new memloc::MemoryLocation("<Flaky>/");
    ResourceGetRootLocation()->AddChild(Symbol("flaky"), 7, flaky);
    flaky->Put(String("old.bundle"), containertest::Bytes{1, 2, 3});
    flaky->mbFailWrites = true;
    for (const char* name : {"new.bundle", "old.bundle"}) {
        SCOPED_TRACE(name);
        const bool existed = flaky->Get(name) != nullptr;
        EXPECT_FALSE(SaveGameManager::SaveGame(flaky->GetAddress().MakeChildString(String(name))));
        if (existed) {
            ASSERT_NE(flaky->Get(name), nullptr);
            EXPECT_EQ(*flaky->Get(name), (containertest::Bytes{1, 2, 3}));
        } else {
            EXPECT_EQ(flaky->Get(name), nullptr);
        }
    }
    EXPECT_FALSE(ResourceBundle::IsSaving());
    flaky->mbFailWrites = false;
    EXPECT_TRUE(SaveGameManager::SaveGame(flaky->GetAddress().MakeChildString(String("new.bundle"))));
    ASSERT_NE(flaky->Get("new.bundle"), nullptr);
    EXPECT_FALSE(flaky->Get("new.bundle")->empty());
}

// A save whose write fails leaves the cache as the file has it. A load of
// that bundle in the same run gets the file's record and runtime sets, not
// the failed save's; the bundle later saves carry sets over from stays the
// one from before; and a set changed before the failed save is written
// whole by the next save instead of carried over as it was.
TEST_F(SaveMends, ALoadAfterAFailedSaveGetsWhatTheFileHolds) {
    auto* flaky = new memloc::MemoryLocation("<Flaky>/");
    ResourceGetRootLocation()->AddChild(Symbol("flaky"), 7, flaky);
    const ResourceAddressString slot = flaky->GetAddress().MakeChildString(String("slot.bundle"));
    const ResourceAddressString other = flaky->GetAddress().MakeChildString(String("other.bundle"));
    PropertySet* logic = SaveLoadManager::GetRuntimeProperties(Symbol("logic.prop")).GetObject();
    ASSERT_NE(logic, nullptr);
    const auto count = [&](PropertySet& set) {
        const int32_t* value = set.GetKeyValue<int32_t>(Symbol("count"));
        return value ? *value : -1;
    };

    logic->SetKeyValue(Symbol("count"), int32_t(1));
    ScriptManager::SetCurrentScriptName(String("room_boot.lua"));
    ASSERT_TRUE(SaveGameManager::SaveGame(slot));
    ASSERT_NE(flaky->Get("slot.bundle"), nullptr);
    const containertest::Bytes written = *flaky->Get("slot.bundle");
    const HandleBase current = SaveLoadManager::GetCurrentSaveBundle();
    ASSERT_FALSE(current.IsEmpty());

    logic->SetKeyValue(Symbol("count"), int32_t(2));
    ScriptManager::SetCurrentScriptName(String("later_boot.lua"));
    flaky->mbFailWrites = true;
    for (const ResourceAddressString* address : {&other, &slot}) {
        SCOPED_TRACE(address == &slot ? "over the saved slot" : "into a new name");
        EXPECT_FALSE(SaveGameManager::SaveGame(*address));
        EXPECT_EQ(SaveLoadManager::GetCurrentSaveBundle().GetObject(), current.GetObject());
        EXPECT_TRUE(SaveLoadManager::GetPendingSaveBundle().IsEmpty());
    }
    flaky->mbFailWrites = false;
    EXPECT_EQ(*flaky->Get("slot.bundle"), written);
    EXPECT_EQ(flaky->Get("other.bundle"), nullptr);

    ASSERT_TRUE(Save("after"));
    std::unique_ptr<ResourceBundle> after = ReadBundle(UserFile("after.bundle"));
    ASSERT_NE(after, nullptr);
    PropertySet stored;
    ASSERT_TRUE(ReadEntry(*after, "logic.prop", stored));
    EXPECT_EQ(count(stored), 2) << "the set changed before the failed save";

    SaveGameManager::LoadGame(Handle<ResourceBundle>(ResourceAddress(slot), BundleType()));
    ASSERT_TRUE(SaveGameManager::Update());
    EXPECT_EQ(ScriptManager::GetBootScript(), "room_boot.lua");
    logic = SaveLoadManager::GetRuntimeProperties(Symbol("logic.prop")).GetObject();
    ASSERT_NE(logic, nullptr);
    EXPECT_EQ(count(*logic), 1);
    ASSERT_NE(SaveGameManager::GetLoadedSave().GetObject(), nullptr);
    EXPECT_EQ(SaveGameManager::GetLoadedSave()->mLuaDoFile, "room_boot.lua");
}
