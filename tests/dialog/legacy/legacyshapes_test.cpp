// The stored shapes of the older dialog elements and the records they hold:
// class flags, members in serialized order with their flags, the value
// names of the playback mode and the operations in install order.
#include <gtest/gtest.h>

#include <string>

#include "gameengine/dialog/legacyrun/dialoginstance.h"
#include "gameengine/dialog/legacy/dialogresource.h"
#include "gameengine/meta/system/description/metaclassdescription.h"
#include "dialog/legacydlgtest.h"
#include "support/goldennames.h"

namespace legacyshapes_test {

// The name is the registered type name used for the lookup, and the shape is the complete text
// expected for it. A single changed flag, member or operation makes the comparison fail.
struct ShapeRow {
    const char* mName;
    std::string mShape;
};

TEST_F(LegacyDlgTest, TheElementsAndTheirRecordsHaveTheirStoredShapes) {
    // The six element kinds begin with this same base member. The base's own members are spelled
    // out only in the DialogBase row, so a change to them shows up in one place.
    const std::string base =
        " | Baseclass_DialogBase DialogBase 0x10";
    // A row gives the class flags, then each member as name, type and flags, then the operation
    // ids. The order inside a row is part of the check: swapping two members or installing
    // operations in another order fails, even when the set is the same. In mhChore Handle<Chore>
    // 0x0, for example, the last part is the member's flags. The order of the rows themselves does
    // not matter, as each is looked up by name.
    const ShapeRow rows[] = {
        {"DialogBase",
         "0x0 - | mDialogElemType int32 0x40 | mUID uint32 0x0 | mhBackgroundChore Handle<Chore> 0x0"
         " | mbHasStyleGuides bool 0x0 | mDependentVisBranch String 0x0 | mDescriptiveName String 0x0"
         " | mFlags Flags 0x0 | mTaskID uint32 0x0 | ops 74,75"},
        {"DialogDialog", "0x0 -" + base + " | mName String 0x0 | mBranches DArray<int> 0x0 | ops 4,28"},
        {"DialogBranch",
         "0x0 -" + base +
             " | mName String 0x0 | mItems DArray<int> 0x0 | mEnterItemID int32 0x0 | mExitItemID int32 0x0"
             " | mEnterItems DArray<int> 0x0 | mExitItems DArray<int> 0x0 | mEnterScript String 0x0"
             " | mExitScript String 0x0 | mPersistBGChore bool 0x0 | ops 4,74,28"},
        {"DialogItem",
         "0x0 -" + base +
             " | mExchanges DArray<int> 0x0 | mName String 0x0 | mDispTextProxy LanguageResourceProxy 0x0"
             " | mPlaybackMode DialogItem::EnumPlaybackMode 0x0 | mEnterScript String 0x0"
             " | mExitScript String 0x0 | mExitTrigger int32 0x0 | mBranchLink String 0x0 | mbSpoken bool 0x0"
             " | mbFallbackModeOn bool 0x0 | mFallbackInput int32 0x0"
             " | mbResetCurExchangeOnBranchReEntry bool 0x0 | mbAllowAutoActing bool 0x0"
             " | mbCutscene bool 0x0 | mhTexture Handle<K7Texture> 0x0 | mUserData Symbol 0x0 | ops 4,74,28"},
        {"DialogExchange",
         "0x0 -" + base +
             " | mElems DArray<DialogExchange::ExchangeElem> 0x0 | mBranchLink String 0x0"
             " | mEnterScript String 0x0 | mExitScript String 0x0"
             " | mDispTextProxy LanguageResourceProxy 0x0 | mExitTrigger int32 0x0"
             " | mhChore Handle<Chore> 0x0 | mhTexture Handle<K7Texture> 0x0"
             " | mNotes NoteCollection 0x0 | ops 4,74,28"},
        {"DialogLine", "0x0 -" + base + " | mLangResProxy LanguageResourceProxy 0x0 | ops 74"},
        {"DialogText",
         "0x0 -" + base + " | mName String 0x0 | mLangResProxy LanguageResourceProxy 0x0 | ops 4"},
        {"LanguageResourceProxy", "0x0 - | mLangID int32 0x0 | ops 74,75"},
        {"NoteCollection",
         "0x0 - | Baseclass_UID::Generator UID::Generator 0x10 | mNotes Map<int,Ptr<Note>,less<int> > 0x1"
         " | ops 74"},
        {"DialogExchange::ExchangeElem", "0x0 - | mID int32 0x0 | mType int32 0x40 | ops"},
        {"DArray<int>", "0x0 - | mSize int32 0x0 | mCapacity int32 0x0 | ops 74,75,15"},
        {"DArray<DialogExchange::ExchangeElem>", "0x0 - | mSize int32 0x0 | mCapacity int32 0x0 | ops 74,75,15"},
        {"Map<int,Ptr<Note>,less<int> >",
         "0x100 - | Baseclass_ContainerInterface ContainerInterface 0x10 | ops 74,75,15,9"},
        {"StyleGuideRef",
         "0x0 - | mhStyleGuide Handle<StyleGuide> 0x0 | mPaletteClassUID int32 0x0"
         " | mPaletteClassGroupUID int32 0x0 | mOverridden bool 0x20 | mPaletteClassIndex int32 0x20"
         " | mPalettesUsed DArray<bool> 0x20 | ops 4,74"},
        {"DArray<bool>", "0x0 - | mSize int32 0x0 | mCapacity int32 0x0 | ops 74,75,15"},
        {"DialogItemInstance", "0x0 - | ops"},
    };
    // Describing the elements and the run levels registers what they hold.
    for (MetaClassDescription* d :
         {GetMetaClassDescription<DialogBase>(), GetMetaClassDescription<DialogDialog>(),
          GetMetaClassDescription<DialogBranch>(), GetMetaClassDescription<DialogItem>(),
          GetMetaClassDescription<DialogExchange>(), GetMetaClassDescription<DialogLine>(),
          GetMetaClassDescription<DialogText>(), GetMetaClassDescription<StyleGuideRef>(),
          GetMetaClassDescription<DialogItemInstance>(), GetMetaClassDescription<DialogExchange::ExchangeElem>()})
        ASSERT_NE(d, nullptr);
    // Each row is looked up by its registered name and not by its C++ type, so a type registered
    // under a different name fails too. The lookup relies on the descriptions requested above;
    // containers such as DArray<bool> are not requested there by name and come in through the
    // types that hold them.
    for (const ShapeRow& row : rows) {
        SCOPED_TRACE(row.mName);
        MetaClassDescription* d = MetaClassDescription::FindByTypeSymbol(Symbol(row.mName));
        // A missing type ends the whole test, because its description is needed for the next call.
        // A shape that differs is only recorded, so one run reports all the rows that changed.
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(golden::Shape(d, false), row.mShape);
    }
}

// The playback mode is an enumeration record: its value names hang on mVal
// with the last registered first, and its base is neither stored nor part
// of the version CRC.
TEST_F(LegacyDlgTest, ThePlaybackModeIsAnEnumerationRecordOfSevenNames) {
    MetaClassDescription* mode = GetMetaClassDescription<DialogItem::EnumPlaybackMode>();
    // The text lists the names by rising value from 0 to 6. These numbers are what a stored mVal
    // holds, so reordering the names would change the meaning of existing files.
    EXPECT_EQ(golden::Shape(mode, true),
              "0x8008 - | mVal int32 0x40 [sequential_looping=0,sequential_repeat_final=1,sequential_die_off=2,"
              "shuffle_repeat_all=3,shuffle_repeat_final=4,shuffle_die_off=5,"
              "first_then_shuffle_repeat_remaining=6] | Baseclass_EnumBase EnumBase 0x10 | ops 6,10,23,9");
    const MetaMemberDescription* value = mode->GetMemberDescription("mVal");
    ASSERT_NE(value, nullptr);
    ASSERT_NE(value->mValues, nullptr);
    // The list hanging on the member starts at the other end: its head is the name for 6, the last
    // one registered. Code that walks it from mValues meets the values from that side.
    EXPECT_STREQ(value->mValues->mName, "first_then_shuffle_repeat_remaining");
    const MetaMemberDescription* enumBase = mode->GetMemberDescription("Baseclass_EnumBase");
    ASSERT_NE(enumBase, nullptr);
    ASSERT_NE(enumBase->mMemberType, nullptr);
    // The bit is tested on the type of the base, not on the member that refers to it. The member's
    // own flags are the 0x10 already checked in the shape above, so both places are covered.
    EXPECT_NE(enumBase->mMemberType->GetFlags() & 0x1u, 0u);
}

}  // namespace legacyshapes_test
