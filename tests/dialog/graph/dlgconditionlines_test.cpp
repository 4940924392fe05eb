// The lives of conditions and their run-time instances (the abstract
// condition's description makes nothing, a gone condition leaves its
// instances a null condition, an input instance whose id already left the
// table only goes), the stored form and slots of an exchange's line map, and
// a run's property set made on its first request and shared by its contexts.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "dialog/dlgtest.h"
#include "gameengine/dialog/graph/conditions/dlgcondition.h"
#include "gameengine/dialog/graph/run/dlgcontext.h"
#include "gameengine/dialog/nodes/conversation/dlgnodeexchange.h"
#include "support/describedobject.h"
#include "support/goldenstream.h"

using namespace dlgtest;

namespace dlgconditionlines_test {

using golden::Bytes;
using golden::Join;
using golden::U32;
using golden::U64;

// A line with every stored part set.
DlgLine MakeLine(int32_t uniqueID, const char* objID, uint32_t langID) {
    DlgLine line;
    line.miUniqueID = uniqueID;
    line.mDlgObjID = Id(objID);
    line.mLangResProxy = LanguageResProxy(langID);
    return line;
}

// The bytes a line writes on its own.
Bytes LineBytes(DlgLine line) {
    // Works on its own copy, so callers can pass const lines.
    golden::Writer writer;
    EXPECT_EQ(Perform(line, MetaOperation_Serialize, &writer.Stream()), eMetaOp_Succeed);
    return writer.Written();
}

}  // namespace dlgconditionlines_test

using namespace dlgconditionlines_test;

// Covers all three ways a description can make an object: New must give null, and Construct and
// CopyConstruct must leave the memory they are handed untouched.
TEST_F(DlgTest, TheAbstractConditionDescriptionMakesNothingAndTouchesNoMemory) {
    MetaClassDescription* d = GetMetaClassDescription<DlgCondition>();
    EXPECT_EQ(d->New(), nullptr);
    alignas(16) unsigned char memory[256];
    unsigned char before[sizeof(memory)];
    // A non-zero fill, so that a constructor which zeroes or sets fields would show in the
    // comparison.
    std::memset(memory, 0xA5, sizeof(memory));
    std::memcpy(before, memory, sizeof(memory));
    d->Construct(memory);
    EXPECT_EQ(std::memcmp(memory, before, sizeof(memory)), 0);
    alignas(16) unsigned char source[256] = {};
    // The source is all zeros while the target holds 0xA5, so even one copied byte would be
    // noticed.
    d->CopyConstruct(memory, source);
    EXPECT_EQ(std::memcmp(memory, before, sizeof(memory)), 0);

    // A concrete kind made by its description starts timed at one second.
    testsupport::DescribedObject time(GetMetaClassDescription<DlgConditionTime>());
    auto* made = static_cast<DlgConditionTime*>(time.Get());
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->mSeconds, 1.0f);
    EXPECT_EQ(made->mDurationClass, DlgConditionTime::eTimed);
    EXPECT_EQ(made->mDlgObjID, DlgObjID::GetNull());
}

TEST_F(DlgTest, AGoneConditionLeavesItsInstancesANullCondition) {
    struct Case {
        const char* what;
        // Each row makes a fresh condition on the heap, because the test deletes it while its
        // instances are still alive.
        DlgCondition* (*make)();
    };
    const Case cases[] = {
        {"time", []() -> DlgCondition* { return new DlgConditionTime; }},
        {"rule", []() -> DlgCondition* { return new DlgConditionRule; }},
        {"input", []() -> DlgCondition* { return new DlgConditionInput; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DlgCondition* condition = c.make();
        std::unique_ptr<DlgConditionInstance> first(condition->CreateInstance());
        std::unique_ptr<DlgConditionInstance> second(condition->CreateInstance());
        ASSERT_TRUE(first && second);
        EXPECT_EQ(first->GetCondition(), condition);
        // Deletes the condition before its instances, the reverse of the usual order. Both
        // instances must learn of it, so the condition has to reach each one it created and not
        // just the latest.
        delete condition;
        EXPECT_EQ(first->GetCondition(), nullptr);
        EXPECT_EQ(second->GetCondition(), nullptr);
        // An instance whose condition is already gone must be able to go too, without disturbing
        // the one that is left.
        first.reset();
        EXPECT_EQ(second->GetCondition(), nullptr);
    }
}

// Compares two ways out: one instance has its id taken from the table before it is deleted, the
// other is deleted while still registered and has to remove its id itself.
TEST_F(DlgTest, AnInputInstanceWhoseIdLeftTheTableOnlyGoes) {
    DlgConditionInput condition;
    auto* gone = static_cast<DlgConditionInstanceInput*>(condition.CreateInstance());
    auto* kept = static_cast<DlgConditionInstanceInput*>(condition.CreateInstance());
    const int32_t goneID = gone->miUniqueID, keptID = kept->miUniqueID;
    ASSERT_NE(goneID, keptID);
    EXPECT_TRUE(DlgConditionInstanceInput::IsRegistered(goneID));
    DlgConditionInstanceInput::Unregister(goneID);
    // The destructor finds no entry for its id here. It must take that as nothing to do and leave
    // the other instance's entry alone, which the lines below confirm by firing it.
    delete gone;
    EXPECT_FALSE(DlgConditionInstanceInput::IsRegistered(goneID));
    EXPECT_TRUE(DlgConditionInstanceInput::IsRegistered(keptID));
    DlgConditionInstanceInput::SetInput(keptID, true);
    EXPECT_TRUE(kept->Evaluate(Ptr<DlgContext>()));
    // Deleted by hand before the condition on the stack goes out of scope, so the last check can
    // look at the table after the destructor has run.
    delete kept;
    EXPECT_FALSE(DlgConditionInstanceInput::IsRegistered(keptID));
}

TEST_F(DlgTest, AConditionAnswersItsWholeObjectAndAnInputReportsOnlyWhileActive) {
    DlgConditionTime time;
    DlgConditionRule rule;
    DlgConditionInput input;
    struct Case {
        const char* what;
        DlgObjIDOwner* owner;
        // Taken from the derived object as a void pointer. Converting to the DlgObjIDOwner base
        // may shift the address, so the owner pointer itself could not be used for the comparison.
        void* whole;
        MetaClassDescription* type;
    };
    const Case cases[] = {
        {"time", &time, &time, GetMetaClassDescription<DlgConditionTime>()},
        {"rule", &rule, &rule, GetMetaClassDescription<DlgConditionRule>()},
        {"input", &input, &input, GetMetaClassDescription<DlgConditionInput>()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Called through the base, the object must give back the address of the whole object, and
        // its description must be that of the concrete class, not of the abstract condition.
        EXPECT_EQ(c.owner->GetConcreteObject(), c.whole);
        EXPECT_EQ(c.owner->GetMetaClassDescription(), c.type);
    }

    // An instance starts active; an input reports its fired flag only then.
    std::unique_ptr<DlgConditionInstance> instance(input.CreateInstance());
    ASSERT_TRUE(instance);
    EXPECT_TRUE(instance->IsActive());
    const int32_t id = static_cast<DlgConditionInstanceInput*>(instance.get())->miUniqueID;
    // Fired once only. The true, false, true that follows shows that turning the instance off
    // hides the flag and does not clear it.
    DlgConditionInstanceInput::SetInput(id, true);
    EXPECT_TRUE(instance->Evaluate(Ptr<DlgContext>()));
    instance->SetActive(false);
    EXPECT_FALSE(instance->IsActive());
    EXPECT_FALSE(instance->Evaluate(Ptr<DlgContext>()));
    instance->SetActive(true);
    EXPECT_TRUE(instance->Evaluate(Ptr<DlgContext>()));
}

// Works out the stored bytes by hand instead of just reading back what was written, so a change of
// format fails even if reader and writer change together.
TEST_F(DlgTest, ALineMapStoresEachKeyThenItsLineAndReadsTheLastOfAKey) {
    const DlgLine first = MakeLine(3, "first line", 0x111), last = MakeLine(4, "last line", 0x222);

    // A line is its unique id block, then its object id block (the id's own
    // block inside), then its language proxy block, each led by its size.
    const Bytes firstBytes = LineBytes(first);
    // Each size counts its own four bytes: 8 is the size plus a 4-byte id, 12 is the size plus an
    // 8-byte CRC, and 16 is a size around that block of 12. The line takes 8 + 16 + 8 = 32 bytes.
    EXPECT_EQ(firstBytes, Join({U32(8), U32(3), U32(16), U32(12), U64(Id("first line").mID.GetCRC()), U32(8),
                                U32(0x111)}));

    Map<int32_t, DlgLine> one;
    one[5] = first;
    golden::Writer writer;
    EXPECT_EQ(Perform(one, MetaOperation_Serialize, &writer.Stream()), eMetaOp_Succeed);
    // The count, the key and the bare line, with no size block around the pair: 4 + 4 + 32 = 40
    // bytes.
    EXPECT_EQ(writer.Written(), Join({U32(1), U32(5), firstBytes}));

    // The same key read twice keeps one pair with the line read last.
    Map<int32_t, DlgLine> back;
    // The count says two pairs and both carry the key 5, with different lines, so the result shows
    // which one was kept.
    golden::Reader twice(Join({U32(2), U32(5), firstBytes, U32(5), LineBytes(last)}));
    EXPECT_EQ(Perform(back, MetaOperation_Serialize, &twice.Stream()), eMetaOp_Succeed);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[5].miUniqueID, 4);
    EXPECT_EQ(back[5].mDlgObjID, Id("last line"));
    EXPECT_EQ(back[5].mLangResProxy.GetLineID(), 0x222u);
    // Both pairs were consumed, although just one entry came out of them.
    EXPECT_EQ(twice.Left(), 0u);
}

TEST_F(DlgTest, ALineMapWithNoCountReadsNothingAndIndexSlotsOutsideChangeNothing) {
    struct Case {
        const char* what;
        uint32_t count;
    };
    // The count is read as a signed number: 0xFFFFFFFF is -1 and 0x80000000 is -2147483648. Like
    // zero, they succeed with an empty map and are not taken for billions of elements.
    const Case cases[] = {{"zero", 0u}, {"negative", 0xFFFFFFFFu}, {"most negative", 0x80000000u}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Map<int32_t, DlgLine> lines;
        golden::Reader reader(Join({U32(c.count), U32(7)}));
        EXPECT_EQ(Perform(lines, MetaOperation_Serialize, &reader.Stream()), eMetaOp_Succeed);
        EXPECT_TRUE(lines.empty());
        // The four bytes after the count are still there, so no key was read.
        EXPECT_EQ(reader.Left(), 4u);
    }

    testsupport::DescribedObject made(GetMetaClassDescription<Map<int32_t, DlgLine>>());
    ContainerInterface* slots = made.Container();
    const DlgLine line = MakeLine(9, "set line", 0x333);
    // Without a key the index has to name an existing entry. The map is empty, so index 0 names
    // none, and neither the set nor the removal does anything.
    slots->SetElement(0, nullptr, &line, nullptr);
    slots->RemoveElement(0);
    EXPECT_EQ(slots->GetNumElements(), 0);

    const int32_t key = 2;
    // With a key, the entry is made even though index 0 does not exist yet.
    slots->SetElement(0, &key, &line, nullptr);
    ASSERT_EQ(slots->GetNumElements(), 1);
    // Index 1 lies just past the single entry. The missing value would reset a line if the index
    // were accepted, so the 9 below shows that the entry was left alone.
    slots->SetElement(1, nullptr, nullptr, nullptr);
    EXPECT_EQ(static_cast<DlgLine*>(slots->GetElement(0))->miUniqueID, 9);
    // Without a value the entry takes a default line.
    slots->SetElement(0, nullptr, nullptr, nullptr);
    auto* reset = static_cast<DlgLine*>(slots->GetElement(0));
    EXPECT_EQ(reset->miUniqueID, UID::kInvalidID);
    EXPECT_EQ(reset->mDlgObjID, DlgObjID::GetNull());
}

// The set is compared by address throughout: contexts of one run must share the same object, not
// equal copies.
TEST_F(DlgTest, ARunsPropertySetIsMadeOnItsFirstRequestAndSharedByItsContexts) {
    DlgContext bare;
    // Asked twice, because the first request is where a run's set is made; a default context must
    // not have made one by the second.
    EXPECT_EQ(bare.GetRunProps(), nullptr);
    EXPECT_EQ(bare.GetRunProps(), nullptr);

    Ptr<DlgContext> run(new DlgContext(Handle<Dlg>(), 1));
    PropertySet* first = run->GetRunProps();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(run->GetRunProps(), first);
    // Made from the running context after its set exists, so it must take over that set and not
    // make another.
    Ptr<DlgContext> copy(new DlgContext(run, Handle<Dlg>()));
    EXPECT_EQ(copy->GetRunProps(), first);
    // Drops the test's reference to the first context. The copy must go on answering the same set
    // without it.
    run = nullptr;
    EXPECT_EQ(copy->GetRunProps(), first);
}
