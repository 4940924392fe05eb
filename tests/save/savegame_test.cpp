// The save record and its agent placements as stored: the description by
// extension, a new placement's values, and the record's bytes (its four
// members in order, nothing else), read back and written again unchanged.
#include <gtest/gtest.h>

#include <algorithm>

#include "gameengine/meta/metaregistration.h"
#include "gameengine/save/savegame.h"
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

}  // namespace savegame_test

using namespace savegame_test;

class SaveGameRecord : public ::testing::Test {
protected:
    void SetUp() override { Meta::RegisterEngineTypes(); }
};

TEST_F(SaveGameRecord, IsTheSaveExtensionsTypeWithItsFourMembersInOrder) {
    EXPECT_EQ(MetaClassDescription::FindByExtension("save"), SaveType());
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

// Each member in a block of its own (its length, itself included); the
// placements bare inside their array's block; the names in Symbol order.
TEST_F(SaveGameRecord, TheStoredBodyIsTheFourMembersInOrderAndReadsBackByteForByte) {
    SaveGame save = Record();
    const uint64_t logic = Symbol("runtime_game_logic.prop").GetCRC();
    const uint64_t hero = Symbol("\"Hero:demo_town.scene\" Runtime Properties").GetCRC();
    const Bytes expected = Join({
        Block({Text("town_boot.lua")}),
        Block({U32(1), Sym("Hero"), Sym("demo_town.scene"), F32(1.5f), F32(0.0f), F32(-2.0f), F32(0.0f),
               F32(0.7071068f), F32(0.0f), F32(0.7071068f), Bytes{'1'}, Sym("cart"), Sym("seat")}),
        Block({U32(2), U64(std::min(logic, hero)), U64(std::max(logic, hero))}),
        Block({U32(1), Sym("Chapter 2")}),
    });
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
