// Resource bundles and the bundle location: the stored form, the version-0
// form, saving and copying (and each way a save ends without replacing the
// file), the count of save operations and its indicator, the
// refusal of corrupt tables, the location's names and answers, a worker
// reading during a save, and a bundle of property sets end to end.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "gameengine/core/jobs/jobcallbacks.h"
#include "gameengine/core/data/sha2.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/meta/system/handles/resourceloadrequest.h"
#include "gameengine/meta/system/stream/serializedversioninfo.h"
#include "gameengine/resource/tree/objcachemgr.h"
#include "gameengine/resource/loading/preloadpackage.h"
#include "gameengine/resource/bundles/resourcebundle.h"
#include "gameengine/resource/bundles/resourcelocationbundle.h"
#include "gameengine/resource/bundles/runtimeproperties.h"
#include "resource/asyncloadtest.h"
#include "support/fuzzseeds.h"
#include "support/logcapture.h"
#include "support/memorymetastream.h"

namespace resourcebundle_test {

using namespace asyncloadtest;
using namespace golden;
using memloc::MemoryLocation;

MetaClassDescription* BundleType() { return GetMetaClassDescription<ResourceBundle>(); }
MetaClassDescription* PropType() { return GetMetaClassDescription<PropertySet>(); }

// The version record a hand-made bundle file needs for its class.
MetaVersionInfo BundleRecord() {
    // Taken from the running class, so hand-made files match the current layout whatever its
    // version CRC is. The legacy test below builds records of its own instead.
    const SerializedVersionInfo* info = BundleType()->GetVersionInfo();
    return {info->mTypeSymbolCrc, info->mVersionCrc};
}

// Builds one table record of 4 + 4 + 16 + 8 + 8 = 40 bytes. The label keeps at most 15 characters
// and so ends in a zero, while the CRC is taken from the whole name; a null type is written as 0.
Bytes EntryRecord(uint32_t offset, uint32_t size, const char* name, MetaClassDescription* type) {
    Bytes label(16, 0);
    std::memcpy(label.data(), name, std::min<size_t>(std::strlen(name), 15));
    return Join({U32(offset), U32(size), label, U64(Symbol(name).GetCRC()),
                 U64(type ? type->GetCleanTypeSymbol().GetCRC() : 0)});
}

// Adds a second memory location to the base fixture: bundles are stored in "<User>/", notes in
// "<Notes>/". Saves started here run as jobs, so the callback queues must exist before a test body
// starts and outlive the last job.
class BundleTest : public AsyncLoadTest {
protected:
    void SetUp() override {
        // Comes first because it creates the root location and the handle table that the lines
        // below use.
        AsyncLoadTest::SetUp();
        ASSERT_TRUE(JobCallbackQueues::Initialize());
        user = new MemoryLocation("<User>/");
        ResourceGetRootLocation()->AddChild(Symbol("user"), 6, user);
    }
    void TearDown() override {
        // Running saves still use the user location and the callback queues, so they are waited
        // for before either goes away. The global save bundle handles are then cleared while the
        // handle table still exists; the base TearDown shuts it down.
        ResourceBundle::WaitForAllPendingJobs();
        SaveLoadManager::SetCurrentSaveBundle(HandleBase());
        SaveLoadManager::SetPendingSaveBundle(HandleBase());
        AsyncLoadTest::TearDown();
        // Shut down after the base TearDown, the reverse of SetUp, so the queues are still there
        // while the base unloads what is left.
        JobCallbackQueues::Shutdown();
    }

    // An empty bundle file, loaded by handle.
    Handle<ResourceBundle> Bundle(const char* name) {
        // Writes an empty bundle only when the name is free. Asking for a name that was already
        // saved therefore loads the saved file and does not wipe it.
        if (!user->Get(name)) user->Put(name, Stored(ResourceBundle()));
        Handle<ResourceBundle> h(ResourceAddress(Symbol(name)), BundleType());
        EXPECT_NE(h.GetObject(), nullptr);
        return h;
    }
    // Creates the set inside the bundle and gives it one int32 under "value", the key the tests
    // read back. The pointer is borrowed: the caller must not delete it. It is null when the
    // resource could not be made.
    static PropertySet* AddSet(ResourceBundle* bundle, const char* name, int32_t value) {
        HandleBase h = bundle->CreateResource(String(name), PropType());
        auto* set = static_cast<PropertySet*>(h.GetObject());
        if (set) set->SetKeyValue<int32_t>(Symbol("value"), value);
        return set;
    }
    // Performs the save operation and then waits for its copy job. The result is that of the
    // operation alone: a write or commit that fails later in the job still gives eMetaOp_Succeed
    // here, so tests must also compare the file.
    int32_t Save(ResourceBundle* bundle, const char* name) {
        // The request names the user location as the target, so the file goes to "<User>/"
        // whatever location the bundle itself came from.
        ObjectStorageRequest request(nullptr, ResourceAddress(Symbol(name)), user);
        const int32_t result =
            Meta::PerformOperation(bundle, BundleType(), nullptr, MetaOperation_Save, &request);
        bundle->WaitForPendingJob();
        return result;
    }
    // The bundle's own flag, the job count and the manager's operation count are separate records
    // of a running save; a path that ends a save early has to bring all three back.
    static void ExpectNoSaveRunning() {
        EXPECT_FALSE(ResourceBundle::IsSaving());
        EXPECT_EQ(ResourceBundle::GetJobsInFlight(), 0);
        EXPECT_EQ(SaveLoadManager::GetSaveOperationCount(), 0);
    }
    static Ptr<ResourceConcreteLocation> LocationOf(ResourceBundle* bundle) { return bundle->mpLocation; }
    // The file a save of two sets, "one.prop" (value 1) and "two.prop" (2), writes.
    Bytes SavedPair() {
        // An empty result stands for any failed step, so callers check for it before they take
        // offsets into the file.
        Handle<ResourceBundle> h = Bundle("s.bundle");
        if (!AddSet(h.GetObject(), "one.prop", 1) || !AddSet(h.GetObject(), "two.prop", 2) ||
            Save(h.GetObject(), "s.bundle") != eMetaOp_Succeed)
            return Bytes();
        return *user->Get("s.bundle");
    }

    // A saved bundle "previous.bundle" holding "carried.prop"; `size`: its
    // stored byte count (0 when the save failed).
    Handle<ResourceBundle> PreviousHoldingCarried(uint32_t* size) {
        Handle<ResourceBundle> previous = Bundle("previous.bundle");
        uint32_t offset = 0;
        *size = 0;
        // The size is read after the save, when the entry has a range in the written file. The
        // offset is not passed on, as callers compare sizes only.
        if (AddSet(previous.GetObject(), "carried.prop", 7) &&
            Save(previous.GetObject(), "previous.bundle") == eMetaOp_Succeed)
            previous->GetStoredRange(Symbol("carried.prop"), &offset, size);
        // The caller must keep this handle while the bundle serves as the current save bundle or
        // is compared against.
        return previous;
    }

    MemoryLocation* user = nullptr;
};

// ---------------------------------------------------------------------------
// The stored form

TEST_F(BundleTest, AnEmptyBundleIsVersionOneWithNoEntriesAndAnEmptyAsyncSection) {
    // Serialized directly, without a save, so neither a location nor a file takes part. The
    // default section is then just the version and a count of zero, eight bytes.
    ResourceBundle bundle;
    MemoryMetaStream w;
    ASSERT_EQ(Meta::PerformOperation(&bundle, BundleType(), nullptr, MetaOperation_Serialize, &w),
              eMetaOp_Succeed);
    EXPECT_EQ(bundle.mVersion, 1);
    EXPECT_EQ(w.GetBytes(MetaStream::eSection_Default), Join({U32(1), U32(0)}));
    EXPECT_TRUE(w.GetBytes(MetaStream::eSection_Async).empty());
}

TEST_F(BundleTest, EntriesAreNestedStreamsInTableOrderWithFortyByteRecords) {
    Handle<ResourceBundle> h = Bundle("b.bundle");
    PropertySet* one = AddSet(h.GetObject(), "one.prop", 1);
    // A name of 31 characters, to show that the label is cut while the CRC still identifies the
    // whole name.
    PropertySet* two = AddSet(h.GetObject(), "a-name-longer-than-fifteen.prop", 2);
    ASSERT_TRUE(one && two);

    MemoryMetaStream w;
    ASSERT_EQ(Meta::PerformOperation(h.GetObject(), BundleType(), nullptr, MetaOperation_Serialize, &w),
              eMetaOp_Succeed);
    // What the two nested streams are on their own.
    MemoryMetaStream expected;
    // The expected section is built by hand: each set is serialized into a nested stream of its
    // own, one after the other, which is the layout the bundle must produce byte for byte.
    ASSERT_TRUE(expected.BeginAsyncSection());
    uint32_t sizes[2] = {};
    PropertySet* sets[2] = {one, two};
    uint64_t start = 0;
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(expected.BeginNestedStream());
        ASSERT_EQ(Meta::PerformOperation(sets[i], PropType(), nullptr, MetaOperation_Serialize, &expected),
                  eMetaOp_Succeed);
        expected.EndNestedStream();
        // An entry's size is the distance the position moved, with the nested stream's own framing
        // included. The second entry therefore starts at sizes[0], with no gap.
        sizes[i] = uint32_t(expected.GetPos() - start);
        start = expected.GetPos();
    }
    expected.EndAsyncSection();
    EXPECT_EQ(w.GetBytes(MetaStream::eSection_Async), expected.GetBytes(MetaStream::eSection_Async));
    const Bytes table =
        Join({U32(1), U32(2), EntryRecord(0, sizes[0], "one.prop", PropType()),
              EntryRecord(sizes[0], sizes[1], "a-name-longer-than-fifteen.prop", PropType())});
    EXPECT_EQ(w.GetBytes(MetaStream::eSection_Default), table);
    // The stored label gives back the first 15 characters only. Lookups go by the Symbol of the
    // full name, so the cut text does not affect them.
    EXPECT_EQ(h->GetResourceNameText(Symbol("a-name-longer-than-fifteen.prop")), "a-name-longer-t");
}

TEST_F(BundleTest, ATableWhoseCountOrRangesDoNotFitIsRefused) {
    // Ten bytes of entries. An entry at 2 of size 8 ends at 10 and fits, as does an empty one at
    // 10; one at 4 of size 7 ends at 11 and is refused. The count 0x80000000 is negative as a
    // signed 32-bit number.
    const Bytes async(10, 7);
    struct Case {
        const char* what;
        Bytes table;
        bool ok;
    } cases[] = {
        {"fits", Join({U32(1), U32(1), EntryRecord(2, 8, "e.prop", PropType())}), true},
        {"empty at the end", Join({U32(1), U32(1), EntryRecord(10, 0, "e.prop", PropType())}), true},
        {"past the end", Join({U32(1), U32(1), EntryRecord(4, 7, "e.prop", PropType())}), false},
        {"offset wraps", Join({U32(1), U32(1), EntryRecord(0xFFFFFFF0u, 0x20, "e.prop", PropType())}), false},
        {"count beyond the table", Join({U32(1), U32(1000000), EntryRecord(0, 1, "e.prop", PropType())}),
         false},
        {"negative count", Join({U32(1), U32(0x80000000u)}), false},
    };
    for (const Case& c : cases) {
        MetaStream r;
        ASSERT_TRUE(AttachReader(
            r, BuildStreamBytes(c.table, {}, async, MetaStream::kWriteVersion, {BundleRecord()})));
        // A new bundle and reader for each case, so that what a refused table left behind cannot
        // influence the next one.
        ResourceBundle back;
        const int32_t result =
            Meta::PerformOperation(&back, BundleType(), nullptr, MetaOperation_Serialize, &r);
        EXPECT_EQ(result == eMetaOp_Succeed, c.ok) << c.what;
    }
}

// Version 0 of the running layout stores no table: no entries, and with
// no async section no data stream either.
TEST_F(BundleTest, AVersionZeroBundleWithoutTheLegacyMembersHasNoEntries) {
    MetaStream r;
    ASSERT_TRUE(
        AttachReader(r, BuildStreamBytes(U32(0), {}, {}, MetaStream::kWriteVersion, {BundleRecord()})));
    ResourceBundle back;
    ASSERT_EQ(Meta::PerformOperation(&back, BundleType(), nullptr, MetaOperation_Serialize, &r),
              eMetaOp_Succeed);
    EXPECT_EQ(back.mVersion, 0);
    EXPECT_EQ(back.mResourceInfo.GetSize(), 0);
    // Callers must be ready for a null data stream: a bundle read without an async section has
    // none, even though the read itself succeeded.
    EXPECT_EQ(back.GetDataStream(), nullptr);
}

// A layout of the bundle from before mVersion 1: the table as a serialized
// member, its entries naming their type by a Symbol of their own.
TEST_F(BundleTest, AVersionZeroBundleIsReadThroughTheLegacyMembersAndWrittenAsVersionOne) {
    // Stores a description of an old class layout under the file name made from its type and
    // version CRCs. The reader looks it up there when a stream's version record differs from the
    // running class, so both layouts must be stored before the read.
    auto store = [this](const SerializedVersionInfo& layout) {
        MemoryMetaStream w;
        SerializedVersionInfo::WriteLayout(w, layout);
        user->Put(SerializedVersionInfo::GetFileName(layout.mTypeSymbolCrc, layout.mVersionCrc, false),
                  BuildStreamBytes(w.GetBytes()));
    };
    MetaClassDescription* entryType = GetMetaClassDescription<ResourceBundle::ResourceInfo>();
    MetaClassDescription* arrayType = GetMetaClassDescription<DCArray<ResourceBundle::ResourceInfo>>();
    SerializedVersionInfo bundleLayout;
    bundleLayout.mTypeSymbolCrc = BundleType()->GetCleanTypeSymbol().GetCRC();
    // An arbitrary version number. It has to be the same in this layout and in the stream's
    // version record below, since the two are matched by it.
    bundleLayout.mVersionCrc = 0xB0;
    bundleLayout.mMembers = {
        {"mVersion", "int32", Symbol("int32").GetCRC(), false, 4, 0},
        {"mResourceInfo", "DCArray", arrayType->GetCleanTypeSymbol().GetCRC(), true, 16, 0}};
    SerializedVersionInfo entryLayout;
    entryLayout.mTypeSymbolCrc = entryType->GetCleanTypeSymbol().GetCRC();
    entryLayout.mVersionCrc = 0xE0;
    // The old entry holds 8 + 4 + 4 + 8 = 24 bytes, and its type is a Symbol that must be resolved
    // to a class description on reading.
    entryLayout.mMembers = {{"mResName", "Symbol", Symbol("Symbol").GetCRC(), false, 8, 0},
                            {"mStreamOffset", "uint32", Symbol("uint32").GetCRC(), false, 4, 0},
                            {"mStreamSize", "uint32", Symbol("uint32").GetCRC(), false, 4, 0},
                            {"mDescSymbol", "Symbol", Symbol("Symbol").GetCRC(), false, 8, 0}};
    store(bundleLayout);
    store(entryLayout);

    // Two entries that share five bytes: "a.prop" takes offset 0, size 3, and "b.prop" offset 3,
    // size 2. The leading 2 is the array's count.
    const Bytes entries =
        Join({U32(2), U64(Symbol("a.prop").GetCRC()), U32(0), U32(3),
              U64(PropType()->GetCleanTypeSymbol().GetCRC()), U64(Symbol("b.prop").GetCRC()), U32(3), U32(2),
              U64(PropType()->GetCleanTypeSymbol().GetCRC())});
    // Version 0, then the array as a block whose size counts its own four bytes: the entries take
    // 4 + 2 * 24 = 52 bytes, so the size written is 56.
    const Bytes section = Join({U32(0), U32(uint32_t(4 + entries.size())), entries});
    MetaStream r;
    // The stream carries a record for each class in it. The bundle and its entries name the old
    // layouts, while the array keeps its current version and needs no stored layout.
    ASSERT_TRUE(AttachReader(r, BuildStreamBytes(section, {}, Bytes(5, 1), MetaStream::kWriteVersion,
                                                 {{bundleLayout.mTypeSymbolCrc, 0xB0},
                                                  {entryLayout.mTypeSymbolCrc, 0xE0},
                                                  {arrayType->GetVersionInfo()->mTypeSymbolCrc,
                                                   arrayType->GetVersionInfo()->mVersionCrc}})));
    ResourceBundle back;
    ASSERT_EQ(Meta::PerformOperation(&back, BundleType(), nullptr, MetaOperation_Serialize, &r),
              eMetaOp_Succeed);
    EXPECT_EQ(back.mVersion, 0);
    ASSERT_EQ(back.mResourceInfo.GetSize(), 2);
    EXPECT_EQ(back.mResourceInfo[1].mResNameSymbol, Symbol("b.prop"));
    EXPECT_EQ(back.mResourceInfo[1].mStreamOffset, 3u);
    // The type Symbol of the old entry has become a pointer to the running class's description.
    EXPECT_EQ(back.mResourceInfo[0].mpType, PropType());
    ASSERT_NE(back.GetDataStream(), nullptr);

    MemoryMetaStream w;
    ASSERT_EQ(Meta::PerformOperation(&back, BundleType(), nullptr, MetaOperation_Serialize, &w),
              eMetaOp_Succeed);
    // Never loaded, the entries' bytes go over as they were.
    const Bytes table = w.GetBytes(MetaStream::eSection_Default);
    // Eight bytes of version and count, then two records in the current form: 8 + 2 * 40 = 88. The
    // old 24-byte entries are gone from what is written.
    ASSERT_EQ(table.size(), 8u + 2 * ResourceBundle::kStoredEntryBytes);
    EXPECT_EQ(Bytes(table.begin(), table.begin() + 8), Join({U32(1), U32(2)}));
    EXPECT_EQ(w.GetBytes(MetaStream::eSection_Async), Bytes(5, 1));
    // Writing raises the version in memory as well, so the same object is no longer a version 0
    // bundle afterwards.
    EXPECT_EQ(back.mVersion, 1);
}

// ---------------------------------------------------------------------------
// Saving

TEST_F(BundleTest, ASaveReplacesTheFileAndTheBundleReadsItsEntriesFromIt) {
    Handle<ResourceBundle> h = Bundle("b.bundle");
    ASSERT_NE(AddSet(h.GetObject(), "one.prop", 1), nullptr);
    const Symbol one("one.prop");
    EXPECT_TRUE(LocationOf(h.GetObject())->HasResource(one));
    // Made in the bundle, not yet written: it cannot be opened.
    EXPECT_EQ(LocationOf(h.GetObject())->OpenStream(one, kResourceStreamRead, 0), nullptr);
    // The empty bundle that Bundle() stored, kept so that the comparison after the save shows the
    // file was really replaced.
    const Bytes before = *user->Get("b.bundle");
    ASSERT_EQ(Save(h.GetObject(), "b.bundle"), eMetaOp_Succeed);
    ExpectNoSaveRunning();
    EXPECT_NE(*user->Get("b.bundle"), before);
    // The same call gave null before the save. The entry now has a range in the written file,
    // which is what makes it possible to open.
    EXPECT_NE(LocationOf(h.GetObject())->OpenStream(one, kResourceStreamRead, 0), nullptr);
}

TEST_F(BundleTest, EachFailedSaveLeavesTheOldFileWholeAndNothingRunning) {
    Handle<ResourceBundle> h = Bundle("b.bundle");
    ASSERT_NE(AddSet(h.GetObject(), "one.prop", 1), nullptr);
    const Bytes before = *user->Get("b.bundle");

    // With no stream to write to, the operation itself fails before any job starts, unlike the
    // write and commit failures below.
    user->mbRefuseStreams = true;  // no destination
    EXPECT_EQ(Save(h.GetObject(), "b.bundle"), eMetaOp_Fail);
    ExpectNoSaveRunning();
    user->mbRefuseStreams = false;

    user->mbFailWrites = true;  // result 2, tried again and given up
    // The counter runs on across saves, so only the difference counts: one first attempt plus
    // kMaxRetries further ones. The operation has already succeeded by then, because the writing
    // happens in the job.
    const int32_t opens = user->mWriteOpens;
    EXPECT_EQ(Save(h.GetObject(), "b.bundle"), eMetaOp_Succeed);
    ExpectNoSaveRunning();
    EXPECT_EQ(user->mWriteOpens - opens, 1 + ResourceBundle::kMaxRetries);
    user->mbFailWrites = false;

    // Here the bytes are written but the step that would replace the file fails. The old file must
    // still be whole after this.
    user->mbFailCommit = true;
    EXPECT_EQ(Save(h.GetObject(), "b.bundle"), eMetaOp_Succeed);
    ExpectNoSaveRunning();
    user->mbFailCommit = false;
    EXPECT_EQ(*user->Get("b.bundle"), before);

    // An entry that does not serialize: nothing is written.
    HandleBase bad = h->CreateResource(String("bad.note"), NoteType());
    // Set after the note was created, so that only its writing fails. NoteSerialize then returns
    // eMetaOp_Fail, and the bundle must pass that on.
    static_cast<Note*>(bad.GetObject())->mKind = eNote_FailWrite;
    const int32_t opensBefore = user->mWriteOpens;
    EXPECT_EQ(Save(h.GetObject(), "b.bundle"), eMetaOp_Fail);
    ExpectNoSaveRunning();
    // The destination was not even opened: entries are serialized first, so a failing entry cannot
    // leave a half-written file.
    EXPECT_EQ(user->mWriteOpens, opensBefore);
    EXPECT_EQ(*user->Get("b.bundle"), before);
}

// A copy to a new file: the source's bytes are read, then saved under the new
// name as a save of its own; both run as one save operation of the copy.
TEST_F(BundleTest, ACopyIsWrittenUnderItsNewNameAndAFailingWriteKeepsTheOldCopy) {
    Handle<ResourceBundle> h = Bundle("b.bundle");
    ASSERT_NE(AddSet(h.GetObject(), "one.prop", 1), nullptr);
    ASSERT_EQ(Save(h.GetObject(), "b.bundle"), eMetaOp_Succeed);
    // Runs the rename operation with the same location as source and target, waits for the new
    // bundle's save and deletes that bundle. It does not say whether the copy reached the file, so
    // each caller compares the stored bytes.
    const auto copy = [&](const char* name) {
        ObjectRenameRequest request;
        request.mpInfo = h.GetObjectInfo();
        // The pointer is put into the request directly, so the reference the request holds has to
        // be counted by hand.
        request.mpInfo->AdjustRefCount(1);
        request.mAddress = ResourceAddress(Symbol("b.bundle"));
        request.mNewName = String(name);
        request.mpSourceLocation = user;
        request.mpTargetLocation = user;
        const int32_t result =
            Meta::PerformOperation(h.GetObject(), BundleType(), nullptr, MetaOperation_Rename, &request);
        auto* made = static_cast<ResourceBundle*>(request.mpNewObject);
        // The new object is taken out of the request, which leaves this lambda as its owner; it is
        // deleted through its type at the end.
        request.mpNewObject = nullptr;
        EXPECT_EQ(result, eMetaOp_Succeed);
        if (!made) return;
        EXPECT_EQ(made->mName, String(name));
        // The copy still counts as a save after the operation returned, because its job has not
        // been waited for. This holds for the copy whose writes fail, too.
        EXPECT_TRUE(ResourceBundle::IsSaving());
        EXPECT_GE(SaveLoadManager::GetSaveOperationCount(), 1);
        // Must come before the delete: the job belongs to this bundle and would otherwise outlive
        // it.
        made->WaitForPendingJob();
        ExpectNoSaveRunning();
        BundleType()->Delete(made);
    };

    // An earlier file of the name: a copy whose writes fail leaves it whole.
    const Bytes earlier = {'o', 'l', 'd'};
    user->Put("c.bundle", earlier);
    user->mbFailWrites = true;
    copy("c.bundle");
    user->mbFailWrites = false;
    EXPECT_EQ(*user->Get("c.bundle"), earlier);

    copy("c.bundle");
    EXPECT_EQ(*user->Get("c.bundle"), *user->Get("b.bundle"));
    // Each copy takes the source as it is then.
    ASSERT_NE(AddSet(h.GetObject(), "two.prop", 2), nullptr);
    // A copy reads the source's stored bytes, so the new entry has to be saved first for the next
    // copy to contain it.
    ASSERT_EQ(Save(h.GetObject(), "b.bundle"), eMetaOp_Succeed);
    // Makes sure the two files differ now; without this the last comparison would also pass if the
    // copy did nothing.
    ASSERT_NE(*user->Get("b.bundle"), *user->Get("c.bundle"));
    copy("c.bundle");
    EXPECT_EQ(*user->Get("c.bundle"), *user->Get("b.bundle"));
}

TEST_F(BundleTest, SaveOperationsNestAndOnlyTheFirstAskingShowsTheIndicator) {
    // Static so that the lambdas need no captures to count. They are reset on the next line
    // because statics keep their values when the test is run again in the same process.
    static int32_t shown = 0, hidden = 0;
    shown = hidden = 0;
    SaveLoadManager::SetSaveIndicatorHooks({[] { ++shown; }, [] { ++hidden; }});
    SaveLoadManager::BeginSaveOperation(false);  // a bundle's: no indicator
    EXPECT_FALSE(SaveLoadManager::IsSaveIndicatorShown());
    // The operation already running asked for no indicator, so this second one brings it up. The
    // third finds it showing, and the hook has run once for three operations.
    SaveLoadManager::BeginSaveOperation(true);
    SaveLoadManager::BeginSaveOperation(true);
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(SaveLoadManager::GetSaveOperationCount(), 3);
    // Two ends take the count from 3 to 1, and the indicator stays. It goes when the count reaches
    // 0, not when the operation that asked for it ends.
    SaveLoadManager::EndSaveOperation();
    SaveLoadManager::EndSaveOperation();
    EXPECT_TRUE(SaveLoadManager::IsSaveIndicatorShown());
    EXPECT_EQ(hidden, 0);
    SaveLoadManager::EndSaveOperation();
    EXPECT_FALSE(SaveLoadManager::IsSaveIndicatorShown());
    EXPECT_EQ(hidden, 1);
    // An end without a beginning changes nothing.
    SaveLoadManager::EndSaveOperation();
    EXPECT_EQ(SaveLoadManager::GetSaveOperationCount(), 0);
    EXPECT_EQ(hidden, 1);
    // The hooks are global; cleared here so that saves in later tests do not call into this one.
    SaveLoadManager::SetSaveIndicatorHooks({});
}

// ---------------------------------------------------------------------------
// The bundle location

TEST_F(BundleTest, TheLocationIsNamedByItsHolderAndFoundAgainOnReattach) {
    Handle<ResourceBundle> h = Bundle("b.bundle");
    EXPECT_EQ(h->mName, "b.bundle");
    const Ptr<ResourceConcreteLocation> location = LocationOf(h.GetObject());
    ASSERT_NE(location, nullptr);
    // The holder's name, the bundle's name and a slash: "<User>/" + "b.bundle" + "/".
    EXPECT_EQ(location->GetName(), Symbol("<User>/b.bundle/"));
    EXPECT_EQ(ResourceConcreteLocation::Find(Symbol("<User>/b.bundle/")), location);
    EXPECT_EQ(location->GetAddress().GetKind(), eResourceAddress_Bundle);

    // Unloading destroys the bundle object, while the Ptr above still holds its location. The
    // bundle loaded again must attach to that same location rather than make a second one of the
    // same name.
    ASSERT_TRUE(h.GetObjectInfo()->Unload());
    ASSERT_NE(h.GetObject(), nullptr);
    EXPECT_EQ(LocationOf(h.GetObject()), location);
}

TEST_F(BundleTest, ABundleWithoutAHolderIsNamedByItsAddressUnderCache) {
    // Created with new and then handed to the object cache with a memory address, so no location
    // holds it and there is no holder's name to build on.
    auto* bundle = new ResourceBundle();
    HandleBase h;
    ObjCacheMgr::AddCachedObject(h, ResourceAddress(Symbol("loose.bundle"), eResourceAddress_Memory), bundle,
                                 BundleType());
    ASSERT_NE(h.GetObjectInfo(), nullptr);
    ASSERT_EQ(h.GetObjectInfo()->GetLocation(), nullptr);
    // Performed by hand here, as this bundle did not come through a load. It is the step that
    // gives the bundle its name and its location.
    ASSERT_EQ(
        Meta::PerformOperation(bundle, BundleType(), nullptr, MetaOperation_AddToCache, h.GetObjectInfo()),
        eMetaOp_Succeed);
    // The name is the object's address in decimal: a bundle at 0x1000 would be "4096", and its
    // location "<Cache>/4096/".
    const String decimal(static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(bundle)));
    EXPECT_EQ(bundle->mName, decimal);
    EXPECT_EQ(LocationOf(bundle)->GetName(),
              Symbol((std::string("<Cache>/") + decimal.c_str() + "/").c_str()));
}

TEST_F(BundleTest, TheLocationOnlyReadsAndAnswersFromTheTable) {
    Handle<ResourceBundle> h = Bundle("b.bundle");
    ASSERT_NE(AddSet(h.GetObject(), "one.prop", 1), nullptr);
    // A second entry of another type, so that the "*.prop" pattern below has something to leave
    // out.
    ASSERT_NE(h->CreateResource(String("n.note"), NoteType()).GetObject(), nullptr);
    ASSERT_EQ(Save(h.GetObject(), "b.bundle"), eMetaOp_Succeed);
    const Bytes saved = *user->Get("b.bundle");
    const Ptr<ResourceConcreteLocation> location = LocationOf(h.GetObject());
    const Symbol one("one.prop");

    EXPECT_NE(location->OpenStream(one, kResourceStreamRead, 0), nullptr);
    // None of these is the read mode used above; the location must refuse each of them even for an
    // entry that can be read.
    for (int32_t mode : {0, 2, 3})
        EXPECT_EQ(location->OpenStream(one, mode, 0), nullptr) << mode;
    EXPECT_EQ(location->OpenStream(Symbol("absent.prop"), kResourceStreamRead, 0), nullptr);
    EXPECT_FALSE(location->RenameResource(one, String("two.prop")));
    EXPECT_EQ(location->CreateStream(String("new.prop"), kResourceStreamWrite), nullptr);
    // The access value tells a present entry from an absent one, 3 against 0, and cannot be
    // changed from outside.
    EXPECT_EQ(location->GetResourceAccess(one), 3);
    EXPECT_EQ(location->GetResourceAccess(Symbol("absent.prop")), 0);
    EXPECT_FALSE(location->SetResourceAccess(one, 1));
    EXPECT_EQ(location->GetResourceName(one), "one.prop");

    Set<Symbol> props;
    const String pattern("*.prop");
    EXPECT_TRUE(location->GetResourceSymbols(props, &pattern));
    EXPECT_EQ(props.size(), 1u);
    EXPECT_EQ(props.count(one), 1u);
    Set<Symbol> none;
    // Without the wildcard and dot this names no extension, so nothing matches. An unknown
    // extension also answers false and leaves the set as it was.
    const String bare("prop");
    EXPECT_FALSE(location->GetResourceSymbols(none, &bare));
    const String unknown("*.nosuchext");
    EXPECT_FALSE(location->GetResourceSymbols(none, &unknown));
    EXPECT_TRUE(none.empty());
    Set<Symbol> all;
    // A null pattern stands for no filter and gives both entries.
    EXPECT_TRUE(location->GetResourceSymbols(all, nullptr));
    EXPECT_EQ(all.size(), 2u);

    ResourceInfo info;
    ASSERT_TRUE(location->GetResourceInfo(one, info));
    uint32_t offset = 0, size = 0;
    ASSERT_TRUE(h->GetStoredRange(one, &offset, &size));
    // The size reported is that of the entry's stored range, not of the object in memory.
    EXPECT_EQ(info.mSize, size);

    // Added entries (states 2 and 4) are reported but not opened.
    Handle<PropertySet> loose(ResourceAddress(Symbol("other.prop")), PropType());
    h->AddResource(loose);
    EXPECT_TRUE(location->HasResource(Symbol("other.prop")));
    EXPECT_EQ(location->OpenStream(Symbol("other.prop"), kResourceStreamRead, 0), nullptr);
    ResourceBundle::ResourceInfo* carried =
        h->AddResourceFromPrevious(Handle<PropertySet>(ResourceAddress(Symbol("c.prop")), PropType()));
    ASSERT_NE(carried, nullptr);
    EXPECT_TRUE(location->HasResource(Symbol("c.prop")));
    EXPECT_EQ(location->OpenStream(Symbol("c.prop"), kResourceStreamRead, 0), nullptr);

    // Deleting changes the bundle in memory only.
    EXPECT_TRUE(location->DeleteResource(one));
    EXPECT_FALSE(location->HasResource(one));
    EXPECT_FALSE(location->DeleteResource(one));
    EXPECT_EQ(*user->Get("b.bundle"), saved);
}

// An entry whose bytes a save could not write keeps its state and its handle:
// a carried-over entry that the current save bundle does not hold, and an
// added one whose resource cannot be had. Aimed at the empty range written
// for it, the entry would lose the resource it names; kept, the next save
// writes it once its bytes can be had.
TEST_F(BundleTest, AnEntryWhoseBytesWereNotWrittenKeepsItsStateAndHandle) {
    uint32_t previousSize = 0;
    Handle<ResourceBundle> previous = PreviousHoldingCarried(&previousSize);
    ASSERT_GT(previousSize, 0u);

    Handle<ResourceBundle> h = Bundle("b.bundle");
    const Handle<PropertySet> carried(ResourceAddress(Symbol("carried.prop")), PropType());
    const Handle<PropertySet> missing(ResourceAddress(Symbol("missing.prop")), PropType());
    // No current save bundle is set at this point, so there is nowhere to take the carried-over
    // bytes from, although "previous.bundle" does hold them.
    ASSERT_NE(h->AddResourceFromPrevious(carried), nullptr);
    h->AddResource(missing);
    // The save succeeds even though two entries had no bytes to write. Success means that the
    // table was written, so the entries are checked one by one below.
    ASSERT_EQ(Save(h.GetObject(), "b.bundle"), eMetaOp_Succeed);
    const struct {
        const char* name;
        int32_t state;
        // The handle each entry must still have: none for the carried-over one, and for the added
        // one the very object info it was added with.
        HandleObjectInfo* info;
    } cases[] = {
        {"carried.prop", ResourceBundle::eEntry_CarriedOver, nullptr},
        {"missing.prop", ResourceBundle::eEntry_Added, missing.GetObjectInfo()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ResourceBundle::ResourceInfo* entry = h->FindResourceInfo(Symbol(c.name));
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->mState, c.state);
        EXPECT_EQ(entry->mStreamSize, 0u);
        EXPECT_EQ(entry->mHandle.GetObjectInfo(), c.info) << "not aimed into the bundle";
        EXPECT_EQ(LocationOf(h.GetObject())->OpenStream(Symbol(c.name), kResourceStreamRead, 0), nullptr);
    }
    // Once the current save bundle holds it, the carried-over entry is written.
    SaveLoadManager::SetCurrentSaveBundle(previous);
    ASSERT_EQ(Save(h.GetObject(), "b.bundle"), eMetaOp_Succeed);
    ResourceBundle::ResourceInfo* entry = h->FindResourceInfo(Symbol("carried.prop"));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->mState, ResourceBundle::eEntry_Stored);
    EXPECT_EQ(entry->mStreamSize, previousSize);
    EXPECT_NE(LocationOf(h.GetObject())->OpenStream(Symbol("carried.prop"), kResourceStreamRead, 0), nullptr);
}

// A bundle without a location of its own reads its entries from what it
// wrote: a carried-over entry whose bytes it copied counts as stored, so
// its next save keeps those bytes even when the current save bundle no
// longer holds them (copied again from there, they would be lost).
TEST_F(BundleTest, ACarriedOverEntryOfABundleWithoutALocationKeepsItsBytes) {
    uint32_t previousSize = 0;
    Handle<ResourceBundle> previous = PreviousHoldingCarried(&previousSize);
    ASSERT_GT(previousSize, 0u);
    SaveLoadManager::SetCurrentSaveBundle(previous);

    // Lives on the stack and is not loaded through a handle, so nothing ever gives it a location;
    // the assertion below makes sure of that.
    ResourceBundle bare;
    ASSERT_EQ(LocationOf(&bare), nullptr);
    user->Put("bare.bundle", Stored(ResourceBundle()));
    ASSERT_NE(bare.AddResourceFromPrevious(Handle<PropertySet>(ResourceAddress(Symbol("carried.prop")), PropType())),
              nullptr);
    ASSERT_EQ(Save(&bare, "bare.bundle"), eMetaOp_Succeed);
    ResourceBundle::ResourceInfo* entry = bare.FindResourceInfo(Symbol("carried.prop"));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->mState, ResourceBundle::eEntry_Stored);
    EXPECT_EQ(entry->mStreamSize, previousSize);

    // Takes away the source of the first save. The second save can now get the bytes only from
    // what the bundle itself wrote.
    SaveLoadManager::SetCurrentSaveBundle(HandleBase());
    ASSERT_EQ(Save(&bare, "bare.bundle"), eMetaOp_Succeed);
    entry = bare.FindResourceInfo(Symbol("carried.prop"));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->mStreamSize, previousSize) << "the second save kept the bytes";
    // Opened through the bundle directly, since there is no location to ask.
    const Ptr<DataStream> bytes = bare.OpenResourceStream(Symbol("carried.prop"), ResourceAddress());
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(bytes->GetSize(), previousSize);
}

// Tests with threads besides the main thread (the thread-sanitized run takes these).
class BundleThreads : public BundleTest {};

// The save's copy is still running (its callback not yet served): a worker
// opens an entry of the newly installed table without waiting.
TEST_F(BundleThreads, AWorkerOpensAnEntryWhileASaveRuns) {
    Handle<ResourceBundle> h = Bundle("b.bundle");
    ASSERT_NE(AddSet(h.GetObject(), "one.prop", 7), nullptr);
    // Performed directly rather than through Save(), which would wait for the job and leave
    // nothing running for the worker to meet.
    ObjectStorageRequest request(nullptr, ResourceAddress(Symbol("b.bundle")), user);
    ASSERT_EQ(Meta::PerformOperation(h.GetObject(), BundleType(), nullptr, MetaOperation_Save, &request),
              eMetaOp_Succeed);
    // The job stays pending until the main thread serves its callback, and the main thread does
    // not do so before the wait at the end.
    ASSERT_TRUE(h->HasPendingJob());
    const Ptr<ResourceConcreteLocation> location = LocationOf(h.GetObject());
    Bytes read;
    // The worker writes to the captured buffer and the main thread looks at it after join, so the
    // buffer needs no lock.
    std::thread worker([&] {
        Ptr<DataStream> stream = location->OpenStream(Symbol("one.prop"), kResourceStreamRead, 0);
        if (stream) read = ReadAll(stream);
    });
    worker.join();
    // Still pending after the worker has its bytes: opening the entry neither waited for the save
    // nor finished it.
    EXPECT_TRUE(h->HasPendingJob());
    ASSERT_FALSE(read.empty());
    // Reads the bytes as a property set of their own, which shows that the worker got the entry's
    // right range and not merely some bytes.
    MetaStream r;
    ASSERT_TRUE(AttachReader(r, read));
    PropertySet back;
    ASSERT_EQ(Meta::PerformOperation(&back, PropType(), nullptr, MetaOperation_Serialize, &r),
              eMetaOp_Succeed);
    ASSERT_NE(back.GetKeyValue<int32_t>(Symbol("value")), nullptr);
    EXPECT_EQ(*back.GetKeyValue<int32_t>(Symbol("value")), 7);
    // The request and the handle are locals of this test, so the save is completed before they go
    // out of scope.
    h->WaitForPendingJob();
    ExpectNoSaveRunning();
}

// ---------------------------------------------------------------------------
// End to end

TEST_F(BundleTest, TwoPropertySetsAreSavedReopenedAndLoadedThroughBundleAddresses) {
    {
        Handle<ResourceBundle> h = Bundle("pair.bundle");
        ASSERT_NE(AddSet(h.GetObject(), "first.prop", 11), nullptr);
        ASSERT_NE(AddSet(h.GetObject(), "second.prop", 22), nullptr);
        ASSERT_EQ(Save(h.GetObject(), "pair.bundle"), eMetaOp_Succeed);
        ExpectNoSaveRunning();
        // Everything from the bundle leaves the cache.
        for (const char* name : {"first.prop", "second.prop"}) {
            // The entries are unloaded first, then the bundle that holds them. With both out of
            // the cache, the loads below have to come from the stored file.
            HandleBase entry = h->GetResource(Symbol(name));
            ASSERT_TRUE(entry.GetObjectInfo()->Unload());
        }
        ASSERT_TRUE(h.GetObjectInfo()->Unload());
    }
    Handle<ResourceBundle> reopened(ResourceAddress(Symbol("pair.bundle")), BundleType());
    ASSERT_NE(reopened.GetObject(), nullptr);
    EXPECT_EQ(reopened->mResourceInfo.GetSize(), 2);
    // Goes up by 11 with each name, matching the values 11 and 22 saved above, so two swapped
    // entries would be noticed.
    int32_t expected = 11;
    // Such an address names the bundle before the exclamation mark and the entry after it.
    for (const char* text : {"bundle:pair.bundle!first.prop", "bundle:pair.bundle!second.prop"}) {
        Handle<PropertySet> set(ResourceAddress(text), PropType());
        ASSERT_NE(set.GetObject(), nullptr) << text;
        ASSERT_NE(set->GetKeyValue<int32_t>(Symbol("value")), nullptr);
        EXPECT_EQ(*set->GetKeyValue<int32_t>(Symbol("value")), expected) << text;
        expected += 11;
    }
}

// ---------------------------------------------------------------------------
// The seal a save writes

// Where a stored file's sections lie: the header's length (tag, three
// sizes, the version records of 12 bytes each) and the sizes it records.
struct StoredLayout {
    // Counts from the start of the file. The default section follows the header directly, then the
    // debug section, then the async one; with one version record the header is 20 + 12 = 32 bytes.
    size_t header = 0;
    uint32_t defaultSize = 0, debugSize = 0, asyncSize = 0;
    size_t AsyncStart() const { return header + defaultSize + debugSize; }
};
// Copies the bytes because an offset into a file need not be aligned for a 32-bit read. Nothing
// checks the range, so at + 4 must not exceed the buffer's size.
uint32_t U32At(const Bytes& bytes, size_t at) {
    uint32_t value = 0;
    std::memcpy(&value, bytes.data() + at, 4);
    return value;
}
void PutU32(Bytes& bytes, size_t at, uint32_t value) { std::memcpy(bytes.data() + at, &value, 4); }
// Expects a complete header of at least 20 bytes. The three sizes lie at 4, 8 and 12, and the
// number of version records at 16.
StoredLayout LayoutOf(const Bytes& file) {
    StoredLayout layout;
    layout.defaultSize = U32At(file, 4);
    layout.debugSize = U32At(file, 8);
    layout.asyncSize = U32At(file, 12);
    layout.header = 20 + 12 * size_t(U32At(file, 16));
    return layout;
}

// A bundle file read as a bundle inside another stream's async section:
// the way a reader that knows nothing of the seal takes the file.
bool ReadNested(const Bytes& file, ResourceBundle& back) {
    // The file becomes the async section of an outer stream whose other sections are empty. The
    // bundle's serializer then sees it as a nested stream and not as a file.
    MetaStream r;
    if (!AttachReader(r, BuildStreamBytes({}, {}, file)) || !r.BeginAsyncSection() || !r.BeginNestedStream())
        return false;
    const bool read =
        Meta::PerformOperation(&back, BundleType(), nullptr, MetaOperation_Serialize, &r) == eMetaOp_Succeed;
    // The nested stream is closed even when the bundle was refused, which is why the result is
    // kept in a variable first.
    r.EndNestedStream();
    return read;
}

// Loads the entry from the bundle's stored bytes, past the object cache. Any failure gives -1, so
// the values saved by these tests must not be -1. The entry must be in the stored state, which
// callers set beforehand.
int32_t ValueIn(ResourceBundle& bundle, const char* name) {
    const Ptr<DataStream> entry = bundle.OpenResourceStream(Symbol(name), ResourceAddress(Symbol(name)));
    MetaStream r;
    PropertySet set;
    if (!entry || !r.Attach(entry, MetaStream::eMode_Read, nullptr) ||
        Meta::PerformOperation(&set, PropType(), nullptr, MetaOperation_Serialize, &r) != eMetaOp_Succeed)
        return -1;
    const int32_t* value = set.GetKeyValue<int32_t>(Symbol("value"));
    return value ? *value : -1;
}

// A saved file's async section ends with the marker and the SHA-256 of
// every byte before the digest, past the last entry and counted in the
// section's size; a reader that does not know the seal reads the same
// entries from it.
TEST_F(BundleTest, ASavedFileEndsItsAsyncSectionWithItsSeal) {
    const Bytes file = SavedPair();
    ASSERT_FALSE(file.empty());
    const StoredLayout layout = LayoutOf(file);
    ASSERT_EQ(layout.AsyncStart() + layout.asyncSize, file.size())
        << "the seal lies inside the async section";
    // The seal is 40 bytes: a marker of 8 and a digest of 32.
    const size_t seal = file.size() - 40;
    EXPECT_EQ(std::string(file.begin() + long(seal), file.begin() + long(seal) + 8), "QVBSEAL1");
    uint8_t digest[kSha256DigestSize];
    // Leaves out only the 32 bytes of the digest. The header, the table and the marker are hashed
    // along with the entries.
    Sha256(file.data(), file.size() - 32, digest);
    EXPECT_EQ(Bytes(file.end() - 32, file.end()), Bytes(digest, digest + 32));

    for (const bool nested : {false, true}) {
        SCOPED_TRACE(nested ? "a reader that does not know the seal" : "the engine's reader");
        ResourceBundle back;
        if (nested) {
            ASSERT_TRUE(ReadNested(file, back));
        } else {
            MetaStream r;
            ASSERT_TRUE(AttachReader(r, file));
            ASSERT_EQ(Meta::PerformOperation(&back, BundleType(), nullptr, MetaOperation_Serialize, &r),
                      eMetaOp_Succeed);
        }
        ASSERT_EQ(back.mResourceInfo.GetSize(), 2);
        const ResourceBundle::ResourceInfo& last = back.mResourceInfo[1];
        // The last entry ends where the seal begins. The seal is therefore in the section's size
        // but in no entry's range, and a reader that follows the table does not meet it.
        EXPECT_EQ(last.mStreamOffset + last.mStreamSize, layout.asyncSize - 40);
        // Set by hand because this bundle was read by its serializer alone, and ValueIn needs
        // entries in the stored state.
        for (ResourceBundle::ResourceInfo& entry : back.mResourceInfo)
            entry.mState = ResourceBundle::eEntry_Stored;
        EXPECT_EQ(ValueIn(back, "one.prop"), 1);
        EXPECT_EQ(ValueIn(back, "two.prop"), 2);
    }
}

// Any change to a sealed file is refused with a line saying it is damaged,
// a damaged marker included (its bytes still follow the entries); a file
// of the older unsealed form reads as before, unless bytes no entry holds
// follow its entries.
TEST_F(BundleTest, AChangedSealedFileIsRefusedAndAnUnsealedOneReads) {
    const Bytes sealed = SavedPair();
    ASSERT_FALSE(sealed.empty());
    const StoredLayout layout = LayoutOf(sealed);
    // Returns a copy with the given bits of one byte flipped. Any mask other than zero is sure to
    // change the byte, whatever its value was.
    const auto changed = [&](size_t at, uint8_t bits) {
        Bytes bytes = sealed;
        bytes[at] ^= bits;
        return bytes;
    };
    // The size field of the second record: past the header, the 8 bytes of version and count, the
    // first record of 40 and the 4 bytes of the second one's offset. With a header of 32 that is
    // 84.
    const size_t lastSize = layout.header + 8 + ResourceBundle::kStoredEntryBytes + 4;
    Bytes grown = sealed;
    // Adding exactly the seal's 40 bytes makes the last entry end at the section's end. Its range
    // is still valid, so the digest is what has to catch it.
    PutU32(grown, lastSize, U32At(sealed, lastSize) + 40);
    Bytes cut = sealed;
    // Only the recorded size shrinks. The seal's bytes stay in the file, but they now lie after
    // the async section.
    PutU32(cut, 12, layout.asyncSize - 40);
    const Bytes table(sealed.begin() + long(layout.header),
                      sealed.begin() + long(layout.header + layout.defaultSize));
    // The async section without its seal, used to build a file of the older form from the same
    // table and entries.
    const Bytes entries(sealed.begin() + long(layout.AsyncStart()), sealed.end() - 40);
    Bytes trailing = entries;
    // As long as a seal but with no marker, so these bytes cannot be told from a seal whose marker
    // was damaged and are refused with the same line.
    trailing.insert(trailing.end(), 40, 0x5A);
    const char* const kDamaged = "is damaged (its bytes do not match its seal)";
    const struct Case {
        const char* what;
        Bytes file;
        bool reads;
        // Null where the test leaves the message open. A changed table or version record, for
        // instance, may be refused on other grounds before the seal is compared.
        const char* says;  // part of the refusal's line
    } cases[] = {
        {"as saved", sealed, true, nullptr},
        {"a byte of an entry", changed(layout.AsyncStart() + 5, 0x01), false, kDamaged},
        {"a byte of the table", changed(layout.header + 9, 0x10), false, nullptr},
        {"a byte of a version record", changed(16 + 4, 0x80), false, nullptr},
        {"the seal's marker", changed(sealed.size() - 40, 0x20), false, "its seal's marker is gone"},
        {"the digest", changed(sealed.size() - 1, 0x01), false, kDamaged},
        {"the last entry grown over the seal", grown, false, kDamaged},
        {"the async section cut before the seal", cut, false, kDamaged},
        {"unsealed", BuildStreamBytes(table, {}, entries, MetaStream::kWriteVersion, {BundleRecord()}), true,
         nullptr},
        {"unsealed, bytes after its entries",
         BuildStreamBytes(table, {}, trailing, MetaStream::kWriteVersion, {BundleRecord()}), false,
         "its seal's marker is gone"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // One capture for each case, so that a line logged for an earlier file cannot satisfy this
        // one's check.
        testsupport::LogCapture log;
        MetaStream r;
        ResourceBundle back;
        // A file may be turned away when the reader attaches or when the bundle is read; both
        // count as refused.
        const bool reads =
            AttachReader(r, c.file) && Meta::PerformOperation(&back, BundleType(), nullptr,
                                                              MetaOperation_Serialize, &r) == eMetaOp_Succeed;
        EXPECT_EQ(reads, c.reads);
        if (c.says) {
            EXPECT_TRUE(log.Has(c.says)) << (log.mLines.empty() ? "no line" : log.mLines[0]);
        }
        if (reads) {
            for (ResourceBundle::ResourceInfo& entry : back.mResourceInfo)
                entry.mState = ResourceBundle::eEntry_Stored;
            // The second entry lies after the first, so reading its value also shows that the
            // offsets still fit.
            EXPECT_EQ(ValueIn(back, "two.prop"), 2);
        }
    }
}

// ---------------------------------------------------------------------------
// The seeds of the bundle fuzz target (QV_WRITE_FUZZ_SEEDS=1 rewrites them).

TEST_F(BundleTest, TheCommittedFuzzSeedsAreTheFilesMadeNow) {
    const auto text = [](const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); };
    // Made by serializing alone, so it has no seal, while "pair.bundle" below goes through a save
    // and gets one. The seeds thus cover both forms a reader accepts.
    ExpectCommittedSeed("resource/fuzzbundle", "empty.bundle", text(Stored(ResourceBundle())));
    Handle<ResourceBundle> h = Bundle("pair.bundle");
    ASSERT_NE(AddSet(h.GetObject(), "first.prop", 11), nullptr);
    ASSERT_NE(AddSet(h.GetObject(), "second.prop", 22), nullptr);
    ASSERT_EQ(Save(h.GetObject(), "pair.bundle"), eMetaOp_Succeed);
    // Compared with the committed file, so any change to the stored form, the seal included, fails
    // here until the seeds are written anew.
    ExpectCommittedSeed("resource/fuzzbundle", "pair.bundle", text(*user->Get("pair.bundle")));

    // The two preload seeds are filled with real keys, as empty ones would give the fuzz target no
    // nested elements to start from.
    PreloadPackage::RuntimeDataScene scene;
    for (const char* name : {"first.prop", "second.prop"}) {
        PreloadPackage::ResourceKey key;
        key.mResourceName = Symbol(name);
        // The type is stored as the CRC of its clean name, the same value that a bundle's table
        // record holds for its type.
        key.mMetaClassDescriptionCrc = PropType()->GetCleanTypeSymbol().GetCRC();
        key.mVisible = true;
        key.mPrefix = String(name);
        scene.mResources.PushBack(key);
    }
    ExpectCommittedSeed("resource/fuzzbundle", "town.preloadpackagerts", text(Stored(scene)));
    PreloadPackage::RuntimeDataDialog dialog;
    PreloadPackage::RuntimeDataDialog::DlgObjIdAndResourceVector node;
    node.mID.mID = Symbol("node");
    PreloadPackage::RuntimeDataDialog::DialogResourceInfo info;
    // Uses the scene's first key again, so scene.mResources must have been filled by the loop
    // above.
    info.mResourceKey = scene.mResources[0];
    // The two times differ and neither is zero, so they show up as distinct values in the seed's
    // bytes.
    info.mResourceSeenTimes.mfEarliest = 1.0f;
    info.mResourceSeenTimes.mfLatest = 2.0f;
    node.mVector.PushBack(info);
    dialog.mDialogResourceVectors.PushBack(node);
    ExpectCommittedSeed("resource/fuzzbundle", "talk.preloadpackagertd", text(Stored(dialog)));
}

}  // namespace resourcebundle_test
