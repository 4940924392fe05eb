// The older dialog elements as their descriptions see them: which classes
// their descriptions can make, the line's defaults, the concrete description
// and object reached through the base, and the playback mode's value names.
#include <gtest/gtest.h>

#include "gameengine/dialog/legacy/dialogelements.h"
#include "gameengine/dialog/legacy/dialogresource.h"
#include "gameengine/meta/system/description/metaclassdescription.h"
#include "dialog/legacydlgtest.h"
#include "support/performoperation.h"
#include "support/refusingheap.h"

TEST_F(LegacyDlgTest, OnlyTheDialogAndLineDescriptionsMakeElements) {
    struct Case {
        const char* what;
        MetaClassDescription* type;
        bool makes;
    };
    const Case cases[] = {
        {"base", GetMetaClassDescription<DialogBase>(), false},
        {"branch", GetMetaClassDescription<DialogBranch>(), false},
        {"item", GetMetaClassDescription<DialogItem>(), false},
        {"exchange", GetMetaClassDescription<DialogExchange>(), false},
        {"text", GetMetaClassDescription<DialogText>(), false},
        {"dialog", GetMetaClassDescription<DialogDialog>(), true},
        {"line", GetMetaClassDescription<DialogLine>(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        void* made = c.type->New();
        EXPECT_EQ(made != nullptr, c.makes);
        if (made) c.type->Delete(made);
    }

    MetaClassDescription* lineType = GetMetaClassDescription<DialogLine>();
    auto* line = static_cast<DialogLine*>(lineType->New());
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->mDialogElemType, 0);
    EXPECT_EQ(line->mLangResProxy.mLangID, -1);

    // Through the base the line names its own description and object.
    DialogBase* base = line;
    EXPECT_EQ(base->GetMetaClassDescription(), lineType);
    void* object = base;
    MetaClassDescription* type = GetMetaClassDescription<DialogBase>();
    type->CastToConcreteObject(&object, &type);
    EXPECT_EQ(object, static_cast<void*>(line));
    EXPECT_EQ(type, lineType);
    lineType->Delete(line);

    auto* proxy = static_cast<LanguageResourceProxy*>(GetMetaClassDescription<LanguageResourceProxy>()->New());
    ASSERT_NE(proxy, nullptr);
    EXPECT_EQ(proxy->mLangID, -1);
    GetMetaClassDescription<LanguageResourceProxy>()->Delete(proxy);
}

// With no memory to be had, the two elements a description makes answer
// null (and the process goes on); with memory again they are made.
TEST_F(LegacyDlgTest, AnElementMadeWithoutMemoryIsNull) {
    for (MetaClassDescription* type :
         {GetMetaClassDescription<DialogDialog>(), GetMetaClassDescription<DialogLine>()})
        testsupport::ExpectNewIsNullWhileTheHeapRefuses(type);
}

// Of the descriptions that make their objects, only the line's and the
// language proxy's copy them; the note collection is made and destroyed
// through its description but neither copied nor cast.
TEST_F(LegacyDlgTest, OnlyTheLineAndTheProxyAreCopiedThroughTheirDescriptions) {
    struct Case {
        const char* what;
        MetaClassDescription* type;
        bool constructs, copies, casts;
    };
    const Case cases[] = {
        {"dialog", GetMetaClassDescription<DialogDialog>(), true, false, true},
        {"line", GetMetaClassDescription<DialogLine>(), true, true, true},
        {"note collection", GetMetaClassDescription<NoteCollection>(), true, false, false},
        {"language proxy", GetMetaClassDescription<LanguageResourceProxy>(), true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NE(c.type->mTypeFunctions, nullptr);
        EXPECT_EQ(c.type->mTypeFunctions->Construct != nullptr, c.constructs);
        EXPECT_EQ(c.type->mTypeFunctions->CopyConstruct != nullptr, c.copies);
        EXPECT_EQ(c.type->mTypeFunctions->CastToConcreteObject != nullptr, c.casts);
    }

    // A line copied through its description keeps the source's resource,
    // takes its base part and then its language resource.
    DialogResource* resource = Cached("copied.dlg");
    DialogLine source(resource);
    source.mLangResProxy.mLangID = 42;
    source.SetBackgroundChore(Handle<Chore>(Symbol("under.chore")));
    MetaClassDescription* lineType = GetMetaClassDescription<DialogLine>();
    alignas(DialogLine) unsigned char place[sizeof(DialogLine)];
    lineType->CopyConstruct(place, &source);
    auto* copy = reinterpret_cast<DialogLine*>(place);
    EXPECT_EQ(copy->GetResource(), resource);
    EXPECT_EQ(copy->mDialogElemType, 0);
    EXPECT_EQ(copy->mLangResProxy.mLangID, 42);
    EXPECT_EQ(copy->mhBackgroundChore.GetObjectName(), Symbol("under.chore"));
    lineType->Destroy(copy);
}

TEST_F(LegacyDlgTest, ThePlaybackModeReadsAndWritesItsExactValueNames) {
    struct Case {
        const char* text;
        int32_t result;
        int32_t value;  // after reading into a mode holding 2
    };
    const Case reads[] = {
        {"shuffle_die_off", eMetaOp_Succeed, 5},
        {"sequential_looping", eMetaOp_Succeed, 0},
        {"first_then_shuffle_repeat_remaining", eMetaOp_Succeed, 6},
        {"Shuffle_Die_Off", eMetaOp_Fail, 2},
        {"SHUFFLE_DIE_OFF", eMetaOp_Fail, 2},
    };
    for (const Case& c : reads) {
        SCOPED_TRACE(c.text);
        DialogItem::EnumPlaybackMode mode(2);
        String text(c.text);
        EXPECT_EQ(Perform(mode, MetaOperation_FromString, &text), c.result);
        EXPECT_EQ(mode.mVal, c.value);
    }

    struct Write {
        int32_t value;
        int32_t result;
        const char* text;
    };
    const Write writes[] = {
        {5, eMetaOp_Succeed, "shuffle_die_off"},
        {0, eMetaOp_Succeed, "sequential_looping"},
        {7, eMetaOp_Fail, nullptr},
        {-1, eMetaOp_Fail, nullptr},
    };
    for (const Write& w : writes) {
        SCOPED_TRACE(w.value);
        DialogItem::EnumPlaybackMode mode(w.value);
        String text;
        EXPECT_EQ(Perform(mode, MetaOperation_ToString, &text), w.result);
        if (w.text) {
            EXPECT_EQ(text, String(w.text));
        }
    }
}
