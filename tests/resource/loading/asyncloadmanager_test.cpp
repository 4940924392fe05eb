// The asynchronous load manager: queueing and re-ranking, the finishing
// budget, dependencies and cycles, failed and out-of-memory reads, late
// objects, batches and their waits, script batches, shutdown.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "resource/asyncloadtest.h"

namespace asyncloadmanager_test {

using namespace asyncloadtest;

// The manager's reads run on scheduler workers: the thread-sanitized run takes these.
class AsyncLoadThreads : public AsyncLoadTest {};

TEST_F(AsyncLoadThreads, AQueuedNoteIsReadOnAWorkerAndAttachedByUpdate) {
    PutNote("a.note");
    Handle<Note> a = NoteHandle("a.note");
    AsyncLoadRequest request = In(0.5f);
    request.mCategory = Symbol("Lua Async");
    ASSERT_TRUE(AsyncLoadManager::QueueHandle(a, request));
    EXPECT_TRUE(a.GetObjectInfo()->HasAsyncRequest());
    EXPECT_EQ(a.GetObjectInfo()->GetLoadCategory(), Symbol("Lua Async"));
    ASSERT_TRUE(CompletedReach(1));
    EXPECT_FALSE(a.IsLoaded());
    AsyncLoadManager::Update();
    EXPECT_TRUE(a.IsLoaded());
    EXPECT_FALSE(a.GetObjectInfo()->HasAsyncRequest());
    EXPECT_EQ(AsyncLoadManager::GetOutstanding(), 0u);
    // The request fields: needed at 0.5 s, no keep-until, no batch clock.
    EXPECT_FLOAT_EQ(a.GetObjectInfo()->mLoadStartTime, 0.5f);
    EXPECT_EQ(a.GetObjectInfo()->mLoadClockId, 0);
    // The record's size is what the read took (a few bytes: 1 KiB rounded
    // up), not 0, so the memory reclaim does not rank it as the smallest.
    EXPECT_EQ(a.GetObjectInfo()->mSizeKB, 1u);
    // Loaded: nothing more is queued.
    EXPECT_FALSE(AsyncLoadManager::QueueHandle(a, In(0.0f)));
}

TEST_F(AsyncLoadThreads, RequestsForEmptyFailedAndSpeciallyFlaggedRecordsQueueNothing) {
    EXPECT_FALSE(AsyncLoadManager::LoadAsync(nullptr, In(0.0f)));
    EXPECT_FALSE(AsyncLoadManager::QueueHandle(HandleBase(), In(0.0f)));
    PutNote("f.note");
    Handle<Note> failed = NoteHandle("f.note");
    failed.GetObjectInfo()->MarkLoadFailed();
    EXPECT_FALSE(AsyncLoadManager::QueueHandle(failed, In(0.0f)));
    EXPECT_EQ(AsyncLoadManager::GetOutstanding(), 0u);
}

TEST_F(AsyncLoadThreads, AnEarlierOrMoreUrgentRequestReRanksTheQueuedJob) {
    gpGate = &gate;
    // The gated read holds the one running slot of the queue, so the next
    // read stays queued while it is re-ranked.
    PutNote("gate.note", eNote_Gated);
    PutNote("b.note");
    Handle<Note> held = NoteHandle("gate.note");
    Handle<Note> b = NoteHandle("b.note");
    ASSERT_TRUE(AsyncLoadManager::QueueHandle(held, In(0.0f)));
    ASSERT_TRUE(AsyncLoadManager::QueueHandle(b, In(10.0f, -1)));
    AsyncLoadInfo* record = RecordOf(b);
    ASSERT_NE(record, nullptr);
    Job* job = record->mJob.GetJob(0);
    ASSERT_NE(job, nullptr);
    EXPECT_EQ(job->GetPriority().mPriority, -1);
    EXPECT_FLOAT_EQ(job->GetPriority().mTime, 10.0f);

    // Later and less urgent: only the record's request fields change.
    ASSERT_TRUE(AsyncLoadManager::QueueHandle(b, In(20.0f, -1)));
    EXPECT_FLOAT_EQ(record->mDueTime, 10.0f);
    EXPECT_FLOAT_EQ(job->GetPriority().mTime, 10.0f);

    struct Case {
        float at;
        int32_t priority;
        float wantTime;
        int32_t wantPriority;
    };
    for (const Case& c : {Case{4.0f, -1, 4.0f, -1}, Case{8.0f, 1, 4.0f, 1}}) {
        ASSERT_TRUE(AsyncLoadManager::QueueHandle(b, In(c.at, c.priority)));
        EXPECT_FLOAT_EQ(record->mDueTime, c.wantTime);
        EXPECT_EQ(record->mPriority, c.wantPriority);
        EXPECT_FLOAT_EQ(job->GetPriority().mTime, c.wantTime);
        EXPECT_EQ(job->GetPriority().mPriority, c.wantPriority);
    }
    EXPECT_EQ(AsyncLoadManager::GetOutstanding(), 2u);
    gate.Open();
    ASSERT_TRUE(CompletedReach(2));
    FinishAll();
    EXPECT_TRUE(held.IsLoaded());
    EXPECT_TRUE(b.IsLoaded());
}

// Completed loads all due `due` seconds from now; how many one call finishes.
class AsyncLoadBudgetThreads : public AsyncLoadTest,
                               public ::testing::WithParamInterface<std::pair<float, int>> {};

TEST_P(AsyncLoadBudgetThreads, OneCallFinishesTheShareTheDueTimeAllows) {
    std::vector<Handle<Note>> notes;
    for (int i = 0; i < 100; ++i) {
        const std::string name = "n" + std::to_string(i) + ".note";
        PutNote(name.c_str());
        notes.push_back(NoteHandle(name.c_str()));
        ASSERT_TRUE(AsyncLoadManager::QueueHandle(notes.back(), In(GetParam().first)));
    }
    ASSERT_TRUE(CompletedReach(100));
    EXPECT_EQ(AsyncLoadManager::ServiceCompleted(), GetParam().second);
    EXPECT_EQ(AsyncLoadManager::GetCompletedCount(), 100 - GetParam().second);
    FinishAll();
    for (const Handle<Note>& note : notes)
        EXPECT_TRUE(note.IsLoaded());
}

// Before the fourth, 3 >= 0.05 / 2 x 97; before the third, 2 < 0.05 / 2 x 98.
INSTANTIATE_TEST_SUITE_P(DueTimes, AsyncLoadBudgetThreads,
                         ::testing::Values(std::pair<float, int>{2.0f, 3}, std::pair<float, int>{0.5f, 100}));

TEST_F(AsyncLoadThreads, ADependencyIsDueEarlierAndHoldsItsParentUntilItCompletes) {
    gpGate = &gate;
    PutNote("parent.note", eNote_Needs, "child.note");
    PutNote("child.note", eNote_Gated);
    Handle<Note> parent = NoteHandle("parent.note");
    ASSERT_TRUE(AsyncLoadManager::QueueHandle(parent, In(5.0f)));
    Handle<Note> child = NoteHandle("child.note");
    ASSERT_TRUE(jobtest::WaitUntil([&] { return RecordOf(child) != nullptr; }));
    EXPECT_FLOAT_EQ(RecordOf(child)->mDueTime, 5.0f - AsyncLoadManager::kDependencyLead);
    // The parent's read is done, but it waits for its dependency.
    ASSERT_TRUE(jobtest::WaitUntil([&] { return RecordOf(parent)->mJob.IsComplete(); }));
    AsyncLoadManager::Update();
    EXPECT_EQ(AsyncLoadManager::GetCompletedCount(), 0);
    EXPECT_FALSE(parent.IsLoaded());
    gate.Open();
    ASSERT_TRUE(CompletedReach(1));
    // The child completes first; finishing it completes the parent.
    FinishAll();
    EXPECT_TRUE(child.IsLoaded());
    EXPECT_TRUE(parent.IsLoaded());
    EXPECT_EQ(AsyncLoadManager::GetOutstanding(), 0u);
}

TEST_F(AsyncLoadThreads, NotesThatNeedEachOtherBothLoad) {
    PutNote("a.note", eNote_Needs, "b.note");
    PutNote("b.note", eNote_Needs, "a.note");
    Handle<Note> a = NoteHandle("a.note");
    Handle<Note> b = NoteHandle("b.note");
    ASSERT_TRUE(AsyncLoadManager::QueueHandle(a, In(1.0f)));
    // Without the cycle check the two would wait for each other for ever.
    ASSERT_TRUE(jobtest::WaitUntil([&] {
        AsyncLoadManager::Update();
        return a.IsLoaded() && b.IsLoaded();
    }));
    EXPECT_EQ(AsyncLoadManager::GetOutstanding(), 0u);
}

TEST_F(AsyncLoadThreads, AFailedReadMarksTheRecordFailedAndOutOfMemoryLeavesItLoadable) {
    PutNote("bad.note", eNote_Fail);
    PutNote("big.note", eNote_OutOfMemory);
    Handle<Note> bad = NoteHandle("bad.note");
    Handle<Note> big = NoteHandle("big.note");
    Handle<Note> missing = NoteHandle("missing.note");
    for (const HandleBase* h : {static_cast<HandleBase*>(&bad), static_cast<HandleBase*>(&big)})
        ASSERT_TRUE(AsyncLoadManager::QueueHandle(*h, In(0.0f)));
    ASSERT_TRUE(CompletedReach(2));
    AsyncLoadManager::Update();
    EXPECT_TRUE(bad.IsLoadFailed());
    EXPECT_FALSE(bad.GetObjectInfo()->HasFlags(HandleObjectInfo::eNeedsLoad));
    EXPECT_FALSE(big.IsLoaded());
    EXPECT_FALSE(big.IsLoadFailed());
    EXPECT_EQ(Note::sLive.load(), 0);
    // The one out of memory may be asked for again.
    EXPECT_TRUE(AsyncLoadManager::QueueHandle(big, In(0.0f)));
    ASSERT_TRUE(CompletedReach(1));
    AsyncLoadManager::Update();
    EXPECT_EQ(AsyncLoadManager::GetOutstanding(), 0u);
    (void)missing;
}

TEST_F(AsyncLoadThreads, AnObjectReadAfterTheRecordWasLoadedOtherwiseIsDestroyed) {
    gpGate = &gate;
    PutNote("late.note", eNote_Gated);
    Handle<Note> late = NoteHandle("late.note");
    ASSERT_TRUE(AsyncLoadManager::QueueHandle(late, In(0.0f)));
    Note* own = new Note();
    late.GetObjectInfo()->AdoptLoadedObject(own, 0);
    gate.Open();
    ASSERT_TRUE(CompletedReach(1));
    AsyncLoadManager::Update();
    EXPECT_EQ(late.GetObject(), own);
    EXPECT_EQ(Note::sLive.load(), 1);
    EXPECT_FALSE(late.GetObjectInfo()->HasAsyncRequest());
}

TEST_F(AsyncLoadThreads, AReadAskingForAnUnloadedNoteIsServedWhileTheMainThreadWaits) {
    PutNote("asker.note", eNote_AsksNow, "answer.note");
    PutNote("answer.note");
    Handle<Note> asker = NoteHandle("asker.note");
    ASSERT_TRUE(AsyncLoadManager::QueueHandle(asker, In(30.0f)));
    // The main thread's load waits for the queued one; the worker's read
    // needs the main thread to load "answer.note" meanwhile.
    Note* note = asker.GetObject();
    ASSERT_NE(note, nullptr);
    EXPECT_TRUE(note->mhOther.IsLoaded());
    EXPECT_FALSE(asker.GetObjectInfo()->HasAsyncRequest());
}

// What the fake render and sound systems were asked.
struct FakeServices {
    static inline int32_t streamingFrames = 0;  // frames a texture still streams
    static inline int32_t marked = 0;
    static inline int32_t preloadWaits = 0;
    static bool IsFullyResident(void*) { return streamingFrames <= 0; }
    static bool IsStreaming(void*) { return streamingFrames-- > 0; }
    static void Mark(void*) { ++marked; }
    static void WaitForPreloads() { ++preloadWaits; }
    static constexpr AsyncLoadServices kTable{&IsFullyResident, &IsStreaming,     &Mark,   nullptr,
                                              nullptr,          &WaitForPreloads, nullptr, nullptr};
};

TEST_F(AsyncLoadThreads, WaitingForAnEmptyBatchWaitsForNoLoad) {
    FakeServices::preloadWaits = 0;
    AsyncLoadManager::SetServices(&FakeServices::kTable);
    PutNote("done.note");
    Handle<Note> done = NoteHandle("done.note");
    ASSERT_TRUE(AsyncLoadManager::QueueHandle(done, In(5.0f)));
    ASSERT_TRUE(CompletedReach(1));
    {
        AsyncLoadManager::Batch batch(Symbol("empty"), 0, 0.0f);
        AsyncLoadManager::SubmitBatch(&batch);
        EXPECT_EQ(batch.GetPendingCount(), 0);
        AsyncLoadManager::WaitForBatch(&batch);
    }
    EXPECT_EQ(FakeServices::preloadWaits, 1);
    // It still finished the completed load once.
    EXPECT_TRUE(done.IsLoaded());
}

TEST_F(AsyncLoadThreads, WaitingForABatchFinishesItsLoads) {
    for (const char* name : {"x.note", "y.note", "z.note"})
        PutNote(name);
    AsyncLoadManager::Batch batch(Symbol("three"), 7, 100.0f);
    for (const char* name : {"x.note", "y.note", "z.note"})
        AsyncLoadManager::AddToBatch(&batch, ResourceAddress(Symbol(name)), NoteType(), In(2.0f));
    EXPECT_EQ(batch.GetPendingCount(), 3);
    AsyncLoadManager::SubmitBatch(&batch);
    AsyncLoadManager::WaitForBatch(&batch);
    EXPECT_EQ(batch.GetPendingCount(), 0);
    for (const char* name : {"x.note", "y.note", "z.note"}) {
        Handle<Note> h = NoteHandle(name);
        EXPECT_TRUE(h.IsLoaded());
        // Times count from the batch's base on its clock.
        EXPECT_FLOAT_EQ(h.GetObjectInfo()->mLoadStartTime, 102.0f);
        EXPECT_EQ(h.GetObjectInfo()->mLoadClockId, 7);
        EXPECT_FLOAT_EQ(h.GetObjectInfo()->mLoadDeadline, -1.0f);
    }
}

struct FakeTexture {
    int32_t mWidth = 64;
};

}  // namespace asyncloadmanager_test

QV_META_TYPE_NAME(asyncloadmanager_test::FakeTexture, "class K7Texture");

template <>
struct MetaType<asyncloadmanager_test::FakeTexture> {
    static void RegisterMetaClass(MetaClassDescription* d) {
        static MetaMemberDescription sWidth;
        d->mTypeFunctions = &MetaTypeFunctionsOf<asyncloadmanager_test::FakeTexture>::kTable;
        d->AddMember(&sWidth, "mWidth", 0, 0, GetMetaClassDescription<int32_t>());
    }
};

namespace asyncloadmanager_test {

using namespace asyncloadtest;

struct CountingCallback final : AsyncLoadBatchCallback {
    explicit CountingCallback(int32_t* calls) : mpCalls(calls) {}
    void Call() override { ++*mpCalls; }
    int32_t* mpCalls;
};

TEST_F(AsyncLoadThreads, AScriptBatchIsCalledBackOnlyOnceItsTexturesStopStreaming) {
    // The stand-in texture type answers to the texture's type name once it
    // is registered (on its description's first use, made here before the
    // lookup: the order a call's arguments are evaluated in is the compiler's).
    MetaClassDescription* const fakeTexture = GetMetaClassDescription<FakeTexture>();
    ASSERT_EQ(MetaClassDescription::FindByTypeSymbol(Symbol("K7Texture")), fakeTexture);
    memory->Put("wall.d3dtx", Stored(FakeTexture{}));
    PutNote("s.note");
    FakeServices::streamingFrames = 2;
    AsyncLoadManager::SetServices(&FakeServices::kTable);
    int32_t calls = 0;
    AsyncLoadManager::Batch* batch = AsyncLoadManager::CreateScriptBatch(
        Symbol("scene"), 0, 0.0f, std::make_unique<CountingCallback>(&calls));
    AsyncLoadManager::AddToBatch(batch, ResourceAddress(Symbol("wall.d3dtx")),
                                 GetMetaClassDescription<FakeTexture>(), In(0.0f));
    AsyncLoadManager::AddToBatch(batch, ResourceAddress(Symbol("s.note")), NoteType(), In(0.0f));
    AsyncLoadManager::SubmitBatch(batch);
    ASSERT_TRUE(CompletedReach(2));
    // Two frames of streaming, then the callback.
    for (int32_t frame = 0; frame < 2; ++frame) {
        AsyncLoadManager::Update();
        EXPECT_EQ(calls, 0) << frame;
    }
    AsyncLoadManager::Update();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(AsyncLoadManager::GetScriptBatchCount(), 0u);
}

TEST_F(AsyncLoadThreads, AScriptBatchIsCalledBackOnceItsLoadsFinished) {
    FakeServices::streamingFrames = 0;
    AsyncLoadManager::SetServices(&FakeServices::kTable);
    PutNote("s.note");
    int32_t calls = 0;
    AsyncLoadManager::Batch* batch = AsyncLoadManager::CreateScriptBatch(
        Symbol("scene"), 0, 0.0f, std::make_unique<CountingCallback>(&calls));
    ASSERT_NE(batch, nullptr);
    AsyncLoadManager::AddToBatch(batch, ResourceAddress(Symbol("s.note")), NoteType(), In(0.0f));
    // Not submitted yet: never called back.
    ASSERT_TRUE(CompletedReach(1));
    AsyncLoadManager::Update();
    EXPECT_EQ(calls, 0);
    AsyncLoadManager::SubmitBatch(batch);
    AsyncLoadManager::Update();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(AsyncLoadManager::GetScriptBatchCount(), 0u);
    AsyncLoadManager::Update();
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(NoteHandle("s.note").IsLoaded());
}

TEST_F(AsyncLoadThreads, ShutdownWaitsForLoadsInFlightAndDropsOpenScriptBatches) {
    gpGate = &gate;
    PutNote("slow.note", eNote_Gated);
    Handle<Note> slow = NoteHandle("slow.note");
    ASSERT_TRUE(AsyncLoadManager::QueueHandle(slow, In(0.0f)));
    int32_t calls = 0;
    AsyncLoadManager::CreateScriptBatch(Symbol("open"), 0, 0.0f, std::make_unique<CountingCallback>(&calls));
    std::thread opener([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(120));
        gate.Open();
    });
    AsyncLoadManager::Destroy();
    opener.join();
    gpGate = nullptr;
    EXPECT_EQ(AsyncLoadManager::Get(), nullptr);
    EXPECT_EQ(calls, 0);
    // The object read was discarded with its record.
    EXPECT_FALSE(slow.IsLoaded());
    EXPECT_FALSE(slow.GetObjectInfo()->HasAsyncRequest());
    EXPECT_EQ(Note::sLive.load(), 0);
    // Without the manager a load ahead of need is a load now.
    PutNote("now.note");
    Handle<Note> now = NoteHandle("now.note");
    EXPECT_TRUE(now.GetObjectInfo()->RequestAsyncLoad(1.0f));
    EXPECT_TRUE(now.IsLoaded());
}

}  // namespace asyncloadmanager_test
