// Event storages and pages as resources of the object cache: their
// descriptions, the meta operations (save, rename with the pages moved,
// delete with the pages, the cache's page pointing, the object name), and a
// storage with its pages loaded again by handle after the objects went.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gameengine/core/jobs/jobcallbacks.h"
#include "gameengine/core/base/linearheap.h"
#include "gameengine/meta/system/registration/metacatalogue.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/handles/resourceloadrequest.h"
#include "online/eventlogtest.h"
#include "resource/memorylocation.h"
#include "support/goldennames.h"

namespace {

// A logger-style event of the heap with one integer value under each key.
EventLoggerEvent* ResourceTestEvent(LinearHeap& heap, uint32_t id, std::initializer_list<const char*> keys) {
    EventLoggerEvent* e = EventLoggerEvent::New(&heap);
    e->mEventID = id;
    for (const char* key : keys)
        e->AddValue(Symbol(String(key)), EventLoggerEvent::Value::MakeInteger(int64_t(id), 10),
                    eEventMerge_Add);
    return e;
}

std::vector<uint32_t> StoredIds(EventStorage& storage) {
    std::vector<uint32_t> ids;
    for (EventStorage::Iterator it = storage.Begin(); it.IsValid(); it.Next())
        ids.push_back(it.Get()->mEventID);
    return ids;
}

TEST(EventStorageDescriptions, ExtensionsMembersAndOperations) {
    struct Row {
        MetaClassDescription* mpType;
        const char* mName;
        const char* mExtension;
        std::vector<std::string> mMembers;
        std::vector<int32_t> mOperations;
    };
    const Row rows[] = {
        {GetMetaClassDescription<EventStorage>(),
         "EventStorage",
         "estore",
         {"mVersion", "mSessionID", "mPages", "mName", "mLastEventID", "mEventStoragePageSize"},
         {68, 70, 71, 74, 22, 72, 54}},
        {GetMetaClassDescription<EventStoragePage>(),
         "EventStoragePage",
         "epage",
         {"mVersion", "mSessionID", "mFlushedNameOnDisk"},
         {68, 70, 71, 69, 74, 72}},
        {GetMetaClassDescription<EventStorage::PageEntry>(), "EventStorage::PageEntry", nullptr,
         {"mhPage", "mMaxEventID"}, {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.mName);
        EXPECT_EQ(r.mpType->GetCleanTypeName(), r.mName);
        if (r.mExtension)
            EXPECT_STREQ(r.mpType->mExtension, r.mExtension);
        else
            EXPECT_EQ(r.mpType->mExtension, nullptr);
        EXPECT_EQ(golden::MemberNames(r.mpType), r.mMembers);
        EXPECT_EQ(golden::OperationIds(r.mpType), r.mOperations);
    }
    EXPECT_EQ(GetMetaClassDescription<EventStorage::PageEntry>()->GetMemberDescription("mhPage")->mMemberType,
              GetMetaClassDescription<Handle<EventStoragePage>>());
    EXPECT_EQ(MetaClassDescription::FindByExtension("estore"), GetMetaClassDescription<EventStorage>());
    Meta::InstallTypeCatalogue(MetaCatalogue_online());
    const MetaCatalogueEntry* entry = Meta::FindCatalogueEntry("EventStorage");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->mHandleGetter(), GetMetaClassDescription<Handle<EventStorage>>());
    EXPECT_NE(Meta::FindCatalogueEntry("DCArray<EventStorage::PageEntry>"), nullptr);
    EXPECT_NE(Meta::FindCatalogueEntry("Handle<EventStoragePage>"), nullptr);

    // Operation 69 of the page answers 1; the storage's name operation sets its name;
    // its preload loads nothing.
    EventStoragePage page;
    int32_t kind = 0;
    EXPECT_EQ(Meta::PerformOperation(&page, GetMetaClassDescription<EventStoragePage>(), nullptr,
                                     MetaOperation_GetStorageKind, &kind),
              eMetaOp_Succeed);
    EXPECT_EQ(kind, 1);
    EventStorage storage;
    String name = "named.estore";
    EXPECT_EQ(Meta::PerformOperation(&storage, GetMetaClassDescription<EventStorage>(), nullptr,
                                     MetaOperation_SetObjectName, &name),
              eMetaOp_Succeed);
    EXPECT_EQ(storage.GetName(), String("named.estore"));
    EXPECT_EQ(Meta::PerformOperation(&storage, GetMetaClassDescription<EventStorage>(), nullptr,
                                     MetaOperation_PreloadDependentResources, nullptr),
              eMetaOp_Succeed);
}

class EventStorageResource : public EventLogTest {
protected:
    // A storage entered in the cache at its file's address in "<User>/", with
    // ten events written as one page (ids 1 to 10) and three more current.
    Handle<EventStorage> MakeCachedStorage(const char* file) {
        auto* made = new EventStorage;
        String name = file;
        Meta::PerformOperation(made, GetMetaClassDescription<EventStorage>(), nullptr,
                               MetaOperation_SetObjectName, &name);
        Handle<EventStorage> handle;
        ObjCacheMgr::AddCachedObject(handle, user->GetAddress().MakeChild(Symbol(name)), made,
                                     GetMetaClassDescription<EventStorage>());
        EXPECT_EQ(made->GetHandleObjectInfo(), handle.GetObjectInfo());
        EventKeyFilter all;
        for (uint32_t id = 1; id <= 13; ++id) {
            made->AddEvent(all, *ResourceTestEvent(heap, 100 + id, {"k"}));
            if (id == 10) made->ForceFlushPage();
        }
        EXPECT_TRUE(handle.SaveObject());
        made->WaitForSave();
        return handle;
    }
    // The storage renamed from `from` to `to` in "<User>/" through its Rename
    // operation; `renamed` gets the new object (null when none was made).
    int32_t Rename(Handle<EventStorage>& storage, const char* from, const char* to, EventStorage*& renamed) {
        ObjectRenameRequest request;
        request.mpInfo = storage.GetObjectInfo();
        request.mpInfo->AdjustRefCount(1);
        request.mAddress = ResourceAddress(Symbol(from));
        request.mNewName = to;
        request.mpSourceLocation = user;
        request.mpTargetLocation = user;
        const int32_t result = Meta::PerformOperation(storage.GetObject(), GetMetaClassDescription<EventStorage>(),
                                                      nullptr, MetaOperation_Rename, &request);
        renamed = static_cast<EventStorage*>(request.mpNewObject);
        return result;
    }
    // After saves that ran through the job callback queues: a fresh table
    // and cache first, then the queues end.
    void EndAsynchronousSaves() {
        delete cache;
        cache = nullptr;
        HandleObjectTable::Shutdown();
        ASSERT_TRUE(HandleObjectTable::Initialize());
        cache = new ObjCacheMgr(&cacheEnvironment);
        JobCallbackQueues::Shutdown();
    }
    LinearHeap heap{65536};
};

TEST_F(EventStorageResource, AFlushedPageIsACachedObjectReachedByItsHandle) {
    Handle<EventStorage> storage = MakeCachedStorage("cached.estore");
    DCArray<EventStorage::PageEntry>& pages = storage->GetFlushedPages();
    ASSERT_EQ(pages.GetSize(), 1);
    const Handle<EventStoragePage>& page = pages[0].mhPage;
    ASSERT_FALSE(page.IsEmpty());
    EXPECT_TRUE(page.IsInTable());
    EXPECT_EQ(page.GetObjectName(), Symbol("cached_Page10.epage"));
    EXPECT_EQ(page->GetHandleObjectInfo(), page.GetObjectInfo());
    EXPECT_EQ(page->mFlushedNameOnDisk, String("cached_Page10.epage"));
    EXPECT_TRUE(UserHas("cached_Page10.epage"));
    EXPECT_TRUE(UserHas("cached.estore"));
    // The storage's record stays resident; no save is running, so neither record is persistent.
    EXPECT_TRUE(storage.GetObjectInfo()->HasFlags(HandleObjectInfo::eResident));
    EXPECT_FALSE(storage.GetObjectInfo()->HasFlags(HandleObjectInfo::ePersistent));
    EXPECT_FALSE(page.GetObjectInfo()->HasFlags(HandleObjectInfo::ePersistent));
    EXPECT_EQ(StoredIds(*storage).size(), 13u);
}

TEST_F(EventStorageResource, AStorageAndItsPagesLoadByHandleAfterTheObjectsWent) {
    {
        Handle<EventStorage> storage = MakeCachedStorage("again.estore");
        Handle<EventStoragePage> page = storage->GetFlushedPages()[0].mhPage;
        // The objects go; the records and files stay.
        EXPECT_TRUE(page.GetObjectInfo()->Unload());
        EXPECT_TRUE(storage.GetObjectInfo()->Unload());
        EXPECT_FALSE(storage.IsLoaded());
    }
    // A fresh table: nothing of the storage is in memory any more.
    delete cache;
    HandleObjectTable::Shutdown();
    ASSERT_TRUE(HandleObjectTable::Initialize());
    cache = new ObjCacheMgr(&cacheEnvironment);

    Handle<EventStorage> back;
    ObjCacheMgr::RetrieveObject(back, user->GetAddress().MakeChild(Symbol("again.estore")),
                                GetMetaClassDescription<EventStorage>());
    EventStorage* storage = back.GetObject();
    ASSERT_NE(storage, nullptr);
    EXPECT_EQ(storage->GetHandleObjectInfo(), back.GetObjectInfo());
    EXPECT_EQ(storage->mLastEventID, 13u);
    ASSERT_EQ(storage->GetFlushedPages().GetSize(), 1);
    // The cache pointed the page entry at the file beside the storage.
    const Handle<EventStoragePage>& page = storage->GetFlushedPages()[0].mhPage;
    EXPECT_FALSE(page.IsLoaded());
    ASSERT_NE(page.GetLocation().get(), nullptr);
    EXPECT_EQ(ResourceConcreteLocation::Of(page.GetLocation()).get(), user.get());
    std::vector<uint32_t> expected;
    for (uint32_t id = 1; id <= 13; ++id)
        expected.push_back(id);
    EXPECT_EQ(StoredIds(*storage), expected);
    EXPECT_TRUE(page.IsLoaded());
}

// A storage without a page size makes its pages of 8192 bytes, and so is
// its current page made when the file is read back.
TEST_F(EventStorageResource, APageSizeOfZeroGivesPagesOf8192Bytes) {
    Handle<EventStorage> storage = MakeCachedStorage("sized.estore");
    ASSERT_EQ(storage->GetPageSize(), 0);
    ASSERT_NE(storage->GetCurrentPage(), nullptr);
    EXPECT_EQ(storage->GetCurrentPage()->GetHeapPageSize(), 8192);
    std::unique_ptr<EventStorage> reread = EventStorage::Load(user, "sized.estore");
    ASSERT_NE(reread, nullptr);
    ASSERT_NE(reread->GetCurrentPage(), nullptr) << "the current page is in the file";
    EXPECT_EQ(reread->GetCurrentPage()->GetHeapPageSize(), 8192);
    EXPECT_EQ(StoredIds(*reread).size(), 13u);
}

TEST_F(EventStorageResource, RenamingMovesThePagesBesideTheNewStorage) {
    Handle<EventStorage> storage = MakeCachedStorage("old.estore");
    const uint64_t oldSession = storage->mSessionID;
    EventStorage* renamed = nullptr;
    ASSERT_EQ(Rename(storage, "old.estore", "new.estore", renamed), eMetaOp_Succeed);
    ASSERT_NE(renamed, nullptr);
    EXPECT_EQ(renamed->GetName(), String("new.estore"));
    EXPECT_EQ(renamed->mLastEventID, 13u);
    EXPECT_NE(renamed->mSessionID, oldSession);
    EXPECT_TRUE(UserHas("new.estore"));
    EXPECT_TRUE(UserHas("new_Page10.epage"));
    ASSERT_EQ(renamed->GetFlushedPages().GetSize(), 1);
    const Handle<EventStoragePage>& moved = renamed->GetFlushedPages()[0].mhPage;
    EXPECT_EQ(moved.GetObjectName(), Symbol("new_Page10.epage"));
    ASSERT_NE(moved.GetObject(), nullptr);
    EXPECT_EQ(moved->mSessionID, renamed->mSessionID);
    EXPECT_EQ(moved->mFlushedNameOnDisk, String("new_Page10.epage"));
    // The current page came along: all thirteen events.
    EXPECT_EQ(StoredIds(*renamed).size(), 13u);
    // The new storage file reads back with the moved page.
    std::unique_ptr<EventStorage> reread = EventStorage::Load(user, "new.estore");
    ASSERT_NE(reread, nullptr);
    EXPECT_EQ(reread->GetFlushedPages()[0].mhPage.GetObjectName(), Symbol("new_Page10.epage"));
    renamed->WaitForSave();
    GetMetaClassDescription<EventStorage>()->Delete(renamed);

    // A target that cannot be written refuses the rename and writes nothing.
    ObjectRenameRequest refused;
    refused.mNewName = "bad/\x01name.estore";
    refused.mpTargetLocation = Ptr<HandleLocation>();
    EXPECT_EQ(Meta::PerformOperation(storage.GetObject(), GetMetaClassDescription<EventStorage>(), nullptr,
                                     MetaOperation_Rename, &refused),
              eMetaOp_Fail);
    EXPECT_EQ(refused.mpNewObject, nullptr);
}

// The renamed copy takes the version, last id and page size, not the file
// budget: it and its current page are outside the budget, and the budget
// notes no file for it.
TEST_F(EventStorageResource, ARenamedCopyOfABudgetedStorageIsOutsideTheBudget) {
    Handle<EventStorage> storage = MakeCachedStorage("counted.estore");
    storage->mUsesFileBudget = 1;
    ASSERT_NE(storage->GetCurrentPage(), nullptr);
    storage->GetCurrentPage()->mUsesFileBudget = 1;
    EventLogFileBudget::Create();
    EventLogFileBudget::Get()->Initialize(uint64_t(1) << 30, 1000, {});
    EventStorage* renamed = nullptr;
    ASSERT_EQ(Rename(storage, "counted.estore", "copied.estore", renamed), eMetaOp_Succeed);
    ASSERT_NE(renamed, nullptr);
    renamed->WaitForSave();
    EXPECT_EQ(renamed->mUsesFileBudget, 0);
    ASSERT_NE(renamed->GetCurrentPage(), nullptr);
    EXPECT_EQ(renamed->GetCurrentPage()->mUsesFileBudget, 0);
    EXPECT_EQ(renamed->mEventStoragePageSize, storage->mEventStoragePageSize);
    EXPECT_TRUE(UserHas("copied.estore"));
    for (const EventLogFileBudget::FileEntry& file : EventLogFileBudget::Get()->GetFiles())
        EXPECT_NE(file.mName, String("copied.estore"));
    GetMetaClassDescription<EventStorage>()->Delete(renamed);
}

// A storage whose written page can no longer be had refuses the rename and
// writes nothing under the new name.
TEST_F(EventStorageResource, RenamingWithoutItsPageFailsAndWritesNothing) {
    Handle<EventStorage> storage = MakeCachedStorage("lost.estore");
    ASSERT_EQ(storage->GetFlushedPages().GetSize(), 1);
    EXPECT_TRUE(storage->GetFlushedPages()[0].mhPage.GetObjectInfo()->Unload());
    ASSERT_TRUE(user->DeleteResource(Symbol("lost_Page10.epage")));
    EventStorage* renamed = nullptr;
    EXPECT_EQ(Rename(storage, "lost.estore", "found.estore", renamed), eMetaOp_Fail);
    EXPECT_EQ(renamed, nullptr);
    EXPECT_FALSE(UserHas("found.estore"));
    EXPECT_FALSE(UserHas("found_Page10.epage"));
    EXPECT_TRUE(UserHas("lost.estore")) << "the storage stays as it was";
}

TEST_F(EventStorageResource, DeletingAStorageDeletesItsPagesAndRangeRemovalGoesThroughTheCache) {
    Handle<EventStorage> storage = MakeCachedStorage("gone.estore");
    // A removal from a written page is written to its file: read back
    // after the object went, the page keeps it.
    storage->RemoveEventsInRange(5, 5);
    EXPECT_TRUE(storage->GetFlushedPages()[0].mhPage.GetObjectInfo()->Unload());
    EXPECT_EQ(StoredIds(*storage), (std::vector<uint32_t>{1, 2, 3, 4, 6, 7, 8, 9, 10, 11, 12, 13}));
    // Emptying the written page deletes its file and its record.
    storage->RemoveEventsInRange(1, 10);
    EXPECT_FALSE(UserHas("gone_Page10.epage"));
    EXPECT_FALSE(HandleBase::NameExists(Symbol("gone_Page10.epage")));
    EXPECT_TRUE(storage->GetFlushedPages().IsEmpty());

    Handle<EventStorage> second = MakeCachedStorage("second.estore");
    ASSERT_TRUE(UserHas("second_Page10.epage"));
    EXPECT_TRUE(cache->DeleteObject(second));
    EXPECT_FALSE(UserHas("second.estore"));
    EXPECT_FALSE(UserHas("second_Page10.epage"));

    // Without a location the delete fails.
    ObjectStorageRequest nowhere;
    EXPECT_EQ(Meta::PerformOperation(storage.GetObject(), GetMetaClassDescription<EventStorage>(), nullptr,
                                     MetaOperation_Delete, &nowhere),
              eMetaOp_Fail);
}

// A page that cannot be deleted fails the storage's delete, which still
// removes the storage's own file first.
TEST_F(EventStorageResource, DeletingReportsAPageThatCouldNotBeDeleted) {
    Handle<EventStorage> storage = MakeCachedStorage("half.estore");
    ASSERT_EQ(storage->GetFlushedPages().GetSize(), 1);
    EXPECT_TRUE(storage->GetFlushedPages()[0].mhPage.GetObjectInfo()->Unload());
    ASSERT_TRUE(user->DeleteResource(Symbol("half_Page10.epage")));
    ObjectStorageRequest request(nullptr, ResourceAddress(Symbol("half.estore")), user);
    EXPECT_EQ(Meta::PerformOperation(storage.GetObject(), GetMetaClassDescription<EventStorage>(), nullptr,
                                     MetaOperation_Delete, &request),
              eMetaOp_Fail);
    EXPECT_FALSE(UserHas("half.estore")) << "the storage's own file went first";
}

// The asynchronous write: the records are persistent while it runs and the
// files are complete once it is waited for.
TEST_F(EventStorageResource, SavesRunAsynchronouslyOnTheMainThread) {
    ASSERT_TRUE(JobCallbackQueues::Initialize());
    {
        Handle<EventStorage> storage = MakeCachedStorage("async.estore");
        EXPECT_TRUE(UserHas("async_Page10.epage"));
        EXPECT_TRUE(UserHas("async.estore"));
        EXPECT_FALSE(storage.GetObjectInfo()->HasFlags(HandleObjectInfo::ePersistent));
        std::unique_ptr<EventStorage> reread = EventStorage::Load(user, "async.estore");
        ASSERT_NE(reread, nullptr);
        EXPECT_EQ(StoredIds(*reread).size(), 13u);
    }
    EndAsynchronousSaves();
}

// Saves started one after another on the main thread, none waited for:
// each write waits for the one before, so the file ends as the last save
// left it, and every completion runs (no save counted, no record held).
TEST_F(EventStorageResource, AsynchronousSavesFinishInTheOrderTheyStarted) {
    ASSERT_TRUE(JobCallbackQueues::Initialize());
    {
        auto* made = new EventStorage;
        made->SetName("order.estore");
        Handle<EventStorage> storage;
        ObjCacheMgr::AddCachedObject(storage, user->GetAddress().MakeChild(Symbol("order.estore")), made,
                                     GetMetaClassDescription<EventStorage>());
        EventKeyFilter all;
        for (uint32_t round = 0; round < 3; ++round) {
            for (uint32_t i = 1; i <= 5; ++i)
                made->AddEvent(all, *ResourceTestEvent(heap, 100 + round * 5 + i, {"k"}));
            made->ForceFlushPage();
            EXPECT_TRUE(storage.SaveObject());
            EXPECT_TRUE(storage.SaveObject());
        }
        made->AddEvent(all, *ResourceTestEvent(heap, 200, {"k"}));
        EXPECT_TRUE(storage.SaveObject());
        made->WaitForSave();
        EXPECT_EQ(made->GetSaveCount(), 0);
        EXPECT_FALSE(storage.GetObjectInfo()->HasFlags(HandleObjectInfo::ePersistent));
        DCArray<EventStorage::PageEntry>& pages = made->GetFlushedPages();
        ASSERT_EQ(pages.GetSize(), 3);
        for (EventStorage::PageEntry& entry : pages) {
            EXPECT_EQ(entry.mhPage->GetSaveCount(), 0);
            EXPECT_FALSE(entry.mhPage.GetObjectInfo()->HasFlags(HandleObjectInfo::ePersistent));
        }
        std::unique_ptr<EventStorage> reread = EventStorage::Load(user, "order.estore");
        ASSERT_NE(reread, nullptr);
        EXPECT_EQ(reread->mLastEventID, 16u) << "the last save's state";
        EXPECT_EQ(reread->GetFlushedPages().GetSize(), 3);
        ASSERT_NE(reread->GetCurrentPage(), nullptr);
        EXPECT_EQ(reread->GetCurrentPage()->GetEventCount(), 1);
        std::vector<uint32_t> expected;
        for (uint32_t id = 1; id <= 16; ++id)
            expected.push_back(id);
        EXPECT_EQ(StoredIds(*reread), expected);
    }
    EndAsynchronousSaves();
}

// The frame's flush does not wait: while the storage's save runs (its
// completion not yet run) the pending page waits for a flush that may wait.
TEST_F(EventStorageResource, AFlushThatMayNotWaitLeavesThePendingPageWhileASaveRuns) {
    ASSERT_TRUE(JobCallbackQueues::Initialize());
    {
        auto* made = new EventStorage;
        made->SetName("busy.estore");
        Handle<EventStorage> storage;
        ObjCacheMgr::AddCachedObject(storage, user->GetAddress().MakeChild(Symbol("busy.estore")), made,
                                     GetMetaClassDescription<EventStorage>());
        EventKeyFilter all;
        for (uint32_t id = 1; id <= 3; ++id)
            made->AddEvent(all, *ResourceTestEvent(heap, 100 + id, {"k"}));
        ASSERT_TRUE(storage.SaveObject());
        ASSERT_GT(made->GetSaveCount(), 0) << "the save runs until its completion";
        made->ClosePage();
        made->FlushPendingPage(false);
        EXPECT_FALSE(UserHas("busy_Page3.epage"));
        made->FlushPendingPage(true);
        EXPECT_TRUE(UserHas("busy_Page3.epage"));
        made->WaitForSave();
        EXPECT_EQ(made->GetSaveCount(), 0);
        EXPECT_EQ(StoredIds(*made), (std::vector<uint32_t>{1, 2, 3}));
    }
    EndAsynchronousSaves();
}

// A write that fails on the worker: the completion still runs, the counts
// and records are given back, and the file keeps what the last good save
// wrote.
TEST_F(EventStorageResource, AFailedAsynchronousSaveKeepsTheOldFileAndCompletes) {
    ASSERT_TRUE(JobCallbackQueues::Initialize());
    auto* memory = new memloc::MemoryLocation("<EventMemory>/");  // the location tree deletes it
    {
        auto* made = new EventStorage;
        made->SetName("fail.estore");
        Handle<EventStorage> storage;
        ObjCacheMgr::AddCachedObject(storage, memory->GetAddress().MakeChild(Symbol("fail.estore")), made,
                                     GetMetaClassDescription<EventStorage>());
        EventKeyFilter all;
        made->AddEvent(all, *ResourceTestEvent(heap, 1, {"k"}));
        ASSERT_TRUE(storage.SaveObject());
        made->WaitForSave();
        ASSERT_NE(memory->Get("fail.estore"), nullptr);
        const memloc::Bytes good = *memory->Get("fail.estore");

        made->AddEvent(all, *ResourceTestEvent(heap, 2, {"k"}));
        memory->mbFailCommit = true;
        EXPECT_TRUE(storage.SaveObject()) << "the write started";
        made->WaitForSave();
        memory->mbFailCommit = false;
        EXPECT_EQ(made->GetSaveCount(), 0);
        EXPECT_FALSE(storage.GetObjectInfo()->HasFlags(HandleObjectInfo::ePersistent));
        ASSERT_NE(memory->Get("fail.estore"), nullptr);
        EXPECT_EQ(*memory->Get("fail.estore"), good) << "the old file stays whole";

        // The next save writes again.
        ASSERT_TRUE(storage.SaveObject());
        made->WaitForSave();
        EXPECT_NE(*memory->Get("fail.estore"), good);
    }
    EndAsynchronousSaves();
}

// A budgeted page whose write still runs when the budget makes room by
// deleting its file: the write ends first, so the file stays deleted and
// the budget's list matches the disk.
TEST_F(EventStorageResource, MakingRoomWaitsForAPageStillBeingWritten) {
    ASSERT_TRUE(JobCallbackQueues::Initialize());
    {
        EventLogFileBudget::Create();
        EventLogFileBudget* budget = EventLogFileBudget::Get();
        budget->Initialize(1u << 30, 512, {"room"});
        auto* made = new EventStorage;
        made->SetName("room.estore");
        made->mUsesFileBudget = 1;
        Handle<EventStorage> storage;
        ObjCacheMgr::AddCachedObject(storage, user->GetAddress().MakeChild(Symbol("room.estore")), made,
                                     GetMetaClassDescription<EventStorage>());
        EventKeyFilter all;
        for (uint32_t id = 1; id <= 5; ++id)
            made->AddEvent(all, *ResourceTestEvent(heap, 100 + id, {"k"}));
        made->ForceFlushPage();
        made->WaitForSave();
        ASSERT_TRUE(UserHas("room_Page5.epage"));
        ASSERT_TRUE(UserHas("room.estore"));

        // Three files allowed and three noted: the next file needs the page's room.
        budget->Initialize(1u << 30, 3, {"room"});
        budget->NoteFile("other.estore", 1);
        ASSERT_EQ(budget->GetFiles().size(), 3u);
        Handle<EventStoragePage>& page = made->GetFlushedPages()[0].mhPage;
        ASSERT_TRUE(page.SaveObject());
        ASSERT_GT(page->GetSaveCount(), 0) << "the page's write runs until its completion";
        EXPECT_TRUE(budget->MakeRoom(0));
        EXPECT_EQ(page->GetSaveCount(), 0) << "the write ended before the file went";
        EXPECT_FALSE(page.GetObjectInfo()->HasFlags(HandleObjectInfo::ePersistent));
        page->WaitForSave();
        EXPECT_FALSE(UserHas("room_Page5.epage"));
        std::vector<std::string> noted;
        for (const EventLogFileBudget::FileEntry& f : budget->GetFiles())
            noted.push_back(f.mName.c_str());
        EXPECT_EQ(noted, (std::vector<std::string>{"room.estore", "other.estore"}));
    }
    EndAsynchronousSaves();
}

}  // namespace
