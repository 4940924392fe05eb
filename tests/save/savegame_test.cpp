// The save record and its agent placements as stored: the description by
// extension, a new placement's values, and the record's bytes (its four
// members in order, nothing else), read back and written again unchanged.
#include <gtest/gtest.h>

#include <algorithm>

#include "gameengine/core/base/memory.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/resource/loading/preloadpackage.h"
#include "gameengine/save/savegame.h"
#include "support/describedobject.h"
#include "support/goldennames.h"
#include "support/goldenstream.h"
#include "support/performoperation.h"

namespace savegame_test {

using namespace golden;

MetaClassDescription* SaveType() { return GetMetaClassDescription<SaveGame>(); }

SaveGame Record() {
    SaveGame save;
    save.mLuaDoFile = "town_boot.lua";
    SaveGame::AgentInfo hero;
    hero.mAgentName = Symbol("Hero");
    hero.mSceneName = Symbol("demo_town.scene");
    hero.mPosition = Vector3(1.5f, 0.0f, -2.0f);
    hero.mQuaternion = Quaternion(0.0f, 0.7071068f, 0.0f, 0.7071068f);
    hero.mbAttached = true;
    hero.mAttachedToAgent = Symbol("cart");
    hero.mAttachedToNode = Symbol("seat");
    save.mAgentInfo.PushBack(hero);
    save.mRuntimePropNames.insert(Symbol("runtime_game_logic.prop"));
    save.mRuntimePropNames.insert(Symbol("\"Hero:demo_town.scene\" Runtime Properties"));
    save.mEnabledDynamicSets.insert(Symbol("Chapter 2"));
    return save;
}

template <class T>
Bytes WrittenAlone(T value) {
    Writer writer;
    EXPECT_EQ(Perform(value, MetaOperation_Serialize, &writer.Stream()), eMetaOp_Succeed);
    return writer.Written();
}

Bytes Sym(const char* name) { return U64(Symbol(name).GetCRC()); }

// A member block: its length (itself included), then what it holds.
Bytes Block(std::initializer_list<Bytes> parts) {
    const Bytes inner = Join(parts);
    return Join({U32(uint32_t(inner.size() + 4)), inner});
}

// Record()'s stored body: each member in a block of its own (its length,
// itself included); the placements bare inside their array's block; the
// names in Symbol order.
Bytes RecordBody() {
    const uint64_t logic = Symbol("runtime_game_logic.prop").GetCRC();
    const uint64_t hero = Symbol("\"Hero:demo_town.scene\" Runtime Properties").GetCRC();
    return Join({
        Block({Text("town_boot.lua")}),
        Block({U32(1), Sym("Hero"), Sym("demo_town.scene"), F32(1.5f), F32(0.0f), F32(-2.0f), F32(0.0f),
               F32(0.7071068f), F32(0.0f), F32(0.7071068f), Bytes{'1'}, Sym("cart"), Sym("seat")}),
        Block({U32(2), U64(std::min(logic, hero)), U64(std::max(logic, hero))}),
        Block({U32(1), Sym("Chapter 2")}),
    });
}

uint32_t ReadU32(const Bytes& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

}  // namespace savegame_test

using namespace savegame_test;

class SaveGameRecord : public ::testing::Test {
protected:
    void SetUp() override { Meta::RegisterEngineTypes(); }
};

TEST_F(SaveGameRecord, IsTheSaveExtensionsTypeWithItsFourMembersInOrder) {
    // The description registers on its first use, made before the lookup
    // (the order a call's arguments are evaluated in is the compiler's).
    MetaClassDescription* const save = SaveType();
    EXPECT_EQ(MetaClassDescription::FindByExtension("save"), save);
    EXPECT_EQ(
        MemberNames(SaveType()),
        (std::vector<std::string>{"mLuaDoFile", "mAgentInfo", "mRuntimePropNames", "mEnabledDynamicSets"}));
    EXPECT_EQ(MemberNames(GetMetaClassDescription<SaveGame::AgentInfo>()),
              (std::vector<std::string>{"mAgentName", "mSceneName", "mPosition", "mQuaternion", "mbAttached",
                                        "mAttachedToAgent", "mAttachedToNode"}));
    EXPECT_EQ(std::string(GetMetaClassDescription<SaveGame::AgentInfo>()->GetCleanTypeName().c_str()),
              "SaveGame::AgentInfo");
}

TEST_F(SaveGameRecord, ANewPlacementIsAnUnattachedAgentAtTheOriginUnturned) {
    const SaveGame::AgentInfo info;
    EXPECT_TRUE(info.mAgentName.IsEmpty());
    EXPECT_TRUE(info.mSceneName.IsEmpty());
    EXPECT_EQ(info.mPosition, Vector3(0, 0, 0));
    EXPECT_EQ(info.mQuaternion, Quaternion(0, 0, 0, 1));
    EXPECT_FALSE(info.mbAttached);
    EXPECT_TRUE(info.mAttachedToAgent.IsEmpty());
    EXPECT_TRUE(info.mAttachedToNode.IsEmpty());
    // As the description makes one.
    auto* made = static_cast<SaveGame::AgentInfo*>(GetMetaClassDescription<SaveGame::AgentInfo>()->New());
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->mQuaternion, Quaternion(0, 0, 0, 1));
    EXPECT_FALSE(made->mbAttached);
    GetMetaClassDescription<SaveGame::AgentInfo>()->Delete(made);
}

// The alignment the engine heap recorded for an array's storage block.
template <class T>
int32_t StorageAlignment() {
    DCArray<T> array;
    if (!array.AddDefault()) return 0;
    const auto* header =
        reinterpret_cast<const MemoryBlockHeader*>(reinterpret_cast<const char*>(array.GetData()) - 16);
    return header->magic == Memory::kBlockMagic ? header->alignment : -1;
}

TEST(SaveGamePlacementArray, StorageOfPlacementsIsAlignedTo16AndOtherRecordArraysTo8) {
    EXPECT_EQ(StorageAlignment<SaveGame::AgentInfo>(), 16);
    EXPECT_EQ(StorageAlignment<PreloadPackage::ResourceKey>(), 8);
    EXPECT_EQ(StorageAlignment<Symbol>(), 8);
}

TEST_F(SaveGameRecord, TheStoredBodyIsTheFourMembersInOrderAndReadsBackByteForByte) {
    SaveGame save = Record();
    const Bytes expected = RecordBody();
    const Bytes written = WrittenAlone(save);
    EXPECT_EQ(written, expected);

    Reader reader(written);
    SaveGame back;
    ASSERT_EQ(Perform(back, MetaOperation_Serialize, &reader.Stream()), eMetaOp_Succeed);
    EXPECT_EQ(reader.Left(), 0u);
    EXPECT_EQ(back.mLuaDoFile, save.mLuaDoFile);
    ASSERT_EQ(back.mAgentInfo.GetSize(), 1);
    const SaveGame::AgentInfo& info = back.mAgentInfo[0];
    EXPECT_EQ(info.mAgentName, Symbol("Hero"));
    EXPECT_EQ(info.mSceneName, Symbol("demo_town.scene"));
    EXPECT_EQ(info.mPosition, Vector3(1.5f, 0.0f, -2.0f));
    EXPECT_EQ(info.mQuaternion, save.mAgentInfo[0].mQuaternion);
    EXPECT_TRUE(info.mbAttached);
    EXPECT_EQ(info.mAttachedToAgent, Symbol("cart"));
    EXPECT_EQ(info.mAttachedToNode, Symbol("seat"));
    EXPECT_EQ(back.mRuntimePropNames, save.mRuntimePropNames);
    EXPECT_EQ(back.mEnabledDynamicSets, save.mEnabledDynamicSets);
    EXPECT_EQ(WrittenAlone(back), written);
}

// The whole save file: the MSV6 tag, the three section sizes, one version
// record per class written (the save and its placement among them, each
// with its description's CRC), then the body as above; a read of it gives
// a record that writes the same file again. The description makes new
// saves empty.
TEST_F(SaveGameRecord, TheSaveFileIsTheTaggedHeaderItsVersionRecordsAndTheBody) {
    SaveGame save = Record();
    const Bytes file = testsupport::StoredFileOf(&save, SaveType());
    ASSERT_GE(file.size(), 20u);
    EXPECT_EQ(Bytes(file.begin(), file.begin() + 4), (Bytes{0x36, 0x56, 0x53, 0x4D}));
    const uint32_t body = ReadU32(file, 4), debug = ReadU32(file, 8), async = ReadU32(file, 12);
    const uint32_t records = ReadU32(file, 16);
    const size_t bodyAt = 20 + size_t(records) * 12;
    ASSERT_EQ(file.size(), bodyAt + body + debug + async);
    EXPECT_EQ(Bytes(file.begin() + long(bodyAt), file.begin() + long(bodyAt + body)), RecordBody());
    EXPECT_EQ(async, 0u);

    MetaClassDescription* placement = GetMetaClassDescription<SaveGame::AgentInfo>();
    int found = 0;
    for (uint32_t i = 0; i < records; ++i) {
        const size_t at = 20 + size_t(i) * 12;
        const uint64_t symbol = uint64_t(ReadU32(file, at)) | uint64_t(ReadU32(file, at + 4)) << 32;
        for (MetaClassDescription* d : {SaveType(), placement}) {
            if (symbol != d->mTypeSymbol.GetCRC()) continue;
            EXPECT_EQ(ReadU32(file, at + 8), d->GetVersionInfo()->mVersionCrc)
                << d->GetCleanTypeName().c_str();
            ++found;
        }
    }
    EXPECT_EQ(found, 2);

    auto* back = static_cast<SaveGame*>(SaveType()->New());
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(back->mLuaDoFile.empty());
    EXPECT_EQ(back->mAgentInfo.GetSize(), 0);
    EXPECT_TRUE(back->mRuntimePropNames.empty());
    EXPECT_TRUE(back->mEnabledDynamicSets.empty());
    ASSERT_EQ(testsupport::ReadStoredFile(file, back, SaveType()), eMetaOp_Succeed);
    ASSERT_EQ(back->mAgentInfo.GetSize(), 1);
    EXPECT_EQ(back->mAgentInfo[0].mAttachedToNode, Symbol("seat"));
    EXPECT_EQ(testsupport::StoredFileOf(back, SaveType()), file);
    SaveType()->Delete(back);
}
