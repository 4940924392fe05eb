// Handles made from a name: no table gives the empty handle, one name gives
// one record; and the thread-safe read of a set loaded by name, from a job
// worker while the main thread serves its action queue.
#include <atomic>

#include "core/jobtest.h"
#include "gameengine/core/handles/handleobjecttable.h"
#include "gameengine/core/handles/mtqueuedaction.h"
#include "gameengine/meta/system/handles/metahandle.h"
#include "meta/propertysetfixture.h"

namespace handlenames_test {
namespace {

// A plain TEST with no fixture, since it needs the handle table to be absent; the ASSERT_FALSE
// stops it at once if a table is up, where the checks below would mislead.
TEST(HandleNames, WithoutAHandleTableAHandleFromANameIsEmpty) {
    Meta::RegisterEngineTypes();
    ASSERT_FALSE(HandleObjectTable::IsInitialized());
    const Handle<PropertySet> fromSymbol(Symbol("nowhere.prop"));
    const Handle<PropertySet> fromText(String("nowhere.prop"));
    EXPECT_TRUE(fromSymbol.IsEmpty());
    EXPECT_EQ(fromSymbol.GetObjectInfo(), nullptr);
    EXPECT_TRUE(fromText.IsEmpty());
}

using NamedSets = propset_test::PropertySetFileTest;

TEST_F(NamedSets, OneNameGivesOneRecordOfTheLocatorAddress) {
    const Handle<PropertySet> a(Symbol("shared.prop"));
    const Handle<PropertySet> b(Symbol("shared.prop"));
    const Handle<PropertySet> c(String("shared.prop"));
    ASSERT_FALSE(a.IsEmpty());
    EXPECT_EQ(a.GetObjectInfo(), b.GetObjectInfo());
    EXPECT_EQ(a.GetObjectInfo(), c.GetObjectInfo());
    // The full form of the address, with the locator kind and the type spelled out. Landing on the
    // same record shows what the short constructors fill in.
    const Handle<PropertySet> byAddress(ResourceAddress(Symbol("shared.prop"), eResourceAddress_Locator),
                                        GetMetaClassDescription<PropertySet>());
    EXPECT_EQ(byAddress.GetObjectInfo(), a.GetObjectInfo());
    EXPECT_EQ(a.GetObjectName(), Symbol("shared.prop"));
    EXPECT_EQ(a.GetTypeDescription(), GetMetaClassDescription<PropertySet>());
    // A second name must give a different record; otherwise the checks above would also pass if
    // all names shared one.
    const Handle<PropertySet> other(Symbol("other.prop"));
    EXPECT_NE(other.GetObjectInfo(), a.GetObjectInfo());
}

using PropertyReadThreads = NamedSets;

TEST_F(PropertyReadThreads, AJobWorkerReadsWhatTheMainThreadReads) {
    {
        PropertySet stored;
        stored.SetKeyValue<String>("Greeting", String("hello from disk"));
        stored.SetKeyValue<bool>("Subtitles", true);
        stored.SetKeyValue<int32_t>("Volume", 8);
        Store("worker.prop", stored);
    }
    const Handle<PropertySet> handle(String("worker.prop"));
    // Loads the set on the main thread before the job starts, so the worker reads a set that is
    // already there.
    PropertySet* set = handle.GetObject();
    ASSERT_NE(set, nullptr) << "loaded by name";
    String mainGreeting;
    bool mainSubtitles = false;
    ASSERT_TRUE(set->GetKeyValueThreadSafe<String>("Greeting", mainGreeting));
    ASSERT_TRUE(set->GetKeyValueThreadSafe<bool>("Subtitles", mainSubtitles));

    jobtest::ScopedScheduler scheduler(4, 2);
    ASSERT_TRUE(scheduler.ok);
    MTQueuedActionQueue::InitializeQueues();
    String workerGreeting;
    // missingFound starts true and the other results false, each opposite to what is expected, so
    // a job that wrote nothing fails the checks.
    bool workerSubtitles = false, greetingFound = false, subtitlesFound = false, missingFound = true;
    std::atomic<bool> onWorker{false};
    // The lambda captures locals by reference, so they must outlive the job; its results are read
    // only after IsComplete(), and onWorker proves that the job did not run on the main thread.
    const JobHandleBase job = jobtest::Submit([&](JobWorker*) {
        onWorker = !Thread::IsMainThread();
        greetingFound = set->GetKeyValueThreadSafe<String>("Greeting", workerGreeting);
        subtitlesFound = set->GetKeyValueThreadSafe<bool>("Subtitles", workerSubtitles);
        bool missing = false;
        missingFound = set->GetKeyValueThreadSafe<bool>("Missing", missing);
    });
    // Keeps serving the main queue while it waits. A wait that only slept would hang if a read on
    // the worker handed work to the main thread and waited for it.
    while (!job.IsComplete())
        MTQueuedActionQueue::ProcessMainQueue(6);
    EXPECT_TRUE(onWorker);
    EXPECT_TRUE(greetingFound);
    EXPECT_TRUE(subtitlesFound);
    EXPECT_FALSE(missingFound);
    EXPECT_EQ(workerGreeting, mainGreeting);
    EXPECT_EQ(workerGreeting, String("hello from disk"));
    EXPECT_EQ(workerSubtitles, mainSubtitles);
    EXPECT_TRUE(workerSubtitles);
}

}  // namespace
}  // namespace handlenames_test
