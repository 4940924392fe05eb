// The handle object table: shards, walks and their cursors, renames, names
// of cache objects; and the table under concurrent lookups and releases.
#include "gameengine/core/handles/handleobjecttable.h"

#include <gtest/gtest.h>

#include <map>
#include <thread>

#include "gameengine/core/handles/handle.h"
#include "resource/handletest.h"

using namespace handletest;

namespace {

// Tests built on this fixture take the table as HandleTest leaves it, so the absolute counts they
// expect cover just the records they make themselves.
class HandleObjectTableTest : public HandleTest {
protected:
    // Records named "walk0".."walk{n-1}", held by `handles`.
    void MakeRecords(int n) {
        // The name carries the index, so each record has a distinct name and n calls give n
        // records. The handle is placed in the vector before it is filled, so the reference it
        // gains lives there from the start.
        for (int i = 0; i < n; ++i) {
            handles.emplace_back();
            HandleObjectTable::RetrieveHandle(handles.back(),
                                              ResourceAddress(Name("walk" + std::to_string(i))), ResType());
        }
    }
    // One reference for each record that MakeRecords made. It keeps a record alive after the table
    // drops it, which lets the removal test inspect records that are no longer in the table.
    std::vector<HandleBase> handles;
};

// State that CountingVisitor receives through the walk's user pointer. The map adds up over
// several walks unless the test starts a new Visits.
struct Visits {
    std::map<uint64_t, int> seen;
    // Visits left before the walk is told to stop. The visitor decrements first and then compares
    // with zero, so 7 stops on the seventh record, while 0 becomes -1 and does not stop the walk.
    int budget = 0;
};

int32_t CountingVisitor(HandleObjectInfo* info, void* user) {
    auto* v = static_cast<Visits*>(user);
    // Counted before the decision to stop, so the record that ends a walk counts as visited. A
    // resumed walk that handed it out again would show up as a count of 2.
    ++v->seen[info->mObjectName.GetCRC()];
    return --v->budget == 0 ? HandleObjectTable::eVisit_Stop : HandleObjectTable::eVisit_Next;
}

TEST_F(HandleObjectTableTest, ForEachFromResumesWhereItStopped) {
    MakeRecords(40);
    Visits v;
    HandleObjectTable::Cursor cursor;
    int walks = 0;
    bool done = false;
    // The cap of 100 turns a cursor that makes no progress into a failed expectation instead of an
    // endless loop.
    while (!done && walks < 100) {
        // Refilled for every walk, while the cursor and the seen names carry over.
        v.budget = 7;
        done = HandleObjectTable::ForEachFrom(cursor, &CountingVisitor, &v);
        ++walks;
        if (!done) {
            // An interrupted walk leaves a position inside the table: a real shard and the nonzero
            // name symbol of the record it stopped on.
            EXPECT_LT(cursor.mShard, HandleObjectTable::kShardCount);
            EXPECT_NE(cursor.mLastName, 0u);
        }
    }
    EXPECT_TRUE(done);
    // Five walks of 7 cover 35 records. The sixth sees the remaining 5 with budget to spare, so it
    // runs to the end and returns true.
    EXPECT_EQ(walks, 6);  // 40 records, 7 a walk
    EXPECT_EQ(v.seen.size(), 40u);
    for (auto& [name, count] : v.seen)
        EXPECT_EQ(count, 1) << name;
    // One past the last shard is the cursor's finished position, which the next walk below starts
    // from.
    EXPECT_EQ(cursor.mShard, HandleObjectTable::kShardCount);

    // A finished cursor visits nothing and reports completion.
    Visits none;
    // Larger than the number of records, so an empty result can come only from the cursor and not
    // from a visitor that stopped the walk.
    none.budget = 100;
    EXPECT_TRUE(HandleObjectTable::ForEachFrom(cursor, &CountingVisitor, &none));
    EXPECT_TRUE(none.seen.empty());
}

// A walk that stopped on the last record of a shard resumes with the next
// shard. Starting that shard over instead would make a scan whose budget is
// that shard's record count stop there again every time, never reaching the
// other shards.
TEST_F(HandleObjectTableTest, AWalkStoppedOnAShardsLastRecordResumesWithTheNextShard) {
    MakeRecords(40);
    // Records are tallied with the table's own ShardOf, so the test holds however the names happen
    // to spread.
    int perShard[HandleObjectTable::kShardCount] = {};
    for (HandleBase& h : handles)
        ++perShard[HandleObjectTable::ShardOf(h.GetObjectName())];
    int shard = 0;
    // Finds the first shard with records. The last shard is left out because the walk needs a
    // following shard to resume in, and an empty one would give a budget of 0, which does not stop
    // the visitor.
    while (shard < HandleObjectTable::kShardCount - 1 && perShard[shard] == 0)
        ++shard;
    ASSERT_LT(shard, HandleObjectTable::kShardCount - 1);

    HandleObjectTable::Cursor cursor;
    // The cursor is placed by hand at the start of the chosen shard, so the first walk's budget
    // runs out exactly on that shard's last record.
    cursor.mShard = shard;
    Visits v;
    bool done = false;
    int walks = 0;
    while (!done && walks < 50) {
        // With 3 records in the shard the budget goes 2, 1, 0 and the walk stops on the third. The
        // next walk has to begin in a later shard; otherwise it would see the same 3 again until
        // the cap of 50 is reached.
        v.budget = perShard[shard];
        done = HandleObjectTable::ForEachFrom(cursor, &CountingVisitor, &v);
        ++walks;
    }
    EXPECT_TRUE(done);
    int expected = 0;
    // The sum starts at the chosen shard, since the cursor began there and any earlier shards were
    // skipped.
    for (int s = shard; s < HandleObjectTable::kShardCount; ++s)
        expected += perShard[s];
    EXPECT_EQ(int(v.seen.size()), expected);
    for (auto& [name, count] : v.seen)
        EXPECT_EQ(count, 1) << name;
}

TEST_F(HandleObjectTableTest, ForEachVisitsShardsInOrderAndRemovesOnRequest) {
    MakeRecords(24);
    // Pairs compare by shard first and then by name symbol, so one strict comparison of neighbours
    // checks the shard order, the ascending names within a shard and the absence of duplicates.
    std::vector<std::pair<int, uint64_t>> order;
    HandleObjectTable::ForEach(
        [](HandleObjectInfo* info, void* user) -> int32_t {
            // The lambda captures nothing, as it must convert to a plain function pointer. The
            // vector therefore comes in through the user pointer.
            static_cast<std::vector<std::pair<int, uint64_t>>*>(user)->push_back(
                {HandleObjectTable::ShardOf(info->mObjectName), info->mObjectName.GetCRC()});
            return HandleObjectTable::eVisit_Next;
        },
        &order);
    ASSERT_EQ(order.size(), 24u);
    for (size_t i = 1; i < order.size(); ++i)
        EXPECT_LT(order[i - 1], order[i]);

    // Remove every record of even shard; the handles keep theirs alive.
    HandleObjectTable::ForEach(
        [](HandleObjectInfo* info, void*) -> int32_t {
            return HandleObjectTable::ShardOf(info->mObjectName) % 2 == 0 ? HandleObjectTable::eVisit_Remove
                                                                          : HandleObjectTable::eVisit_Next;
        },
        nullptr);
    int inTable = 0;
    for (HandleBase& h : handles) {
        inTable += h.IsInTable();
        // A record still in the table has two references, the table's and the handle's. A removed
        // one is left with the handle's alone.
        EXPECT_EQ(h.GetObjectInfo()->GetRefCount(), h.IsInTable() ? 2 : 1);
    }
    EXPECT_EQ(HandleObjectTable::Count(), inTable);
}

// An object given to the record of a name held as another type is not taken:
// the record's type would attach, unload and delete it as its own.
TEST_F(HandleObjectTableTest, AnObjectOfAnotherTypeIsNotTakenByTheNamesRecord) {
    AddLocation("<A>/", {"kept.res"});
    const ResourceAddress address(Name("kept.res"));
    HandleBase held;
    // Creates the record under the name with the first type and loads nothing, so it has no object
    // when the second type arrives.
    HandleObjectTable::RetrieveHandle(held, address, ResType());
    auto* scene = new TestScene();
    HandleBase given;
    HandleObjectTable::AddObject(given, address, scene, SceneType());
    // The caller still receives the name's existing record, but its type stays and the scene is
    // not attached to it.
    EXPECT_EQ(given.GetObjectInfo(), held.GetObjectInfo());
    EXPECT_EQ(held.GetObjectInfo()->mpType, ResType());
    EXPECT_EQ(held.GetObjectInfo()->GetLoadedObject(), nullptr);
    EXPECT_FALSE(held.IsLoaded());
    EXPECT_EQ(HandleObjectTable::Count(), 1);
    delete scene;  // still the caller's
}

TEST_F(HandleObjectTableTest, RenameMovesTheRecordToItsNewShard) {
    HandleBase h;
    HandleObjectTable::RetrieveHandle(h, ResourceAddress(Name("old.res")), ResType());
    // A raw pointer that adds no reference. It shows that the rename keeps the same record and
    // does not make another.
    HandleObjectInfo* info = h.GetObjectInfo();
    HandleObjectTable::Rename(ResourceAddress(Symbol("old.res")), Symbol("new.res"));
    EXPECT_EQ(info->mObjectName, Symbol("new.res"));
    EXPECT_FALSE(HandleObjectTable::Contains(ResourceAddress(Symbol("old.res"))));
    HandleBase found;
    HandleObjectTable::FindHandle(found, ResourceAddress(Symbol("new.res")));
    EXPECT_EQ(found.GetObjectInfo(), info);
    // The table, h and found hold one reference each, so moving between shards neither lost nor
    // added one.
    EXPECT_EQ(info->GetRefCount(), 3);
}

TEST_F(HandleObjectTableTest, CacheObjectNamesSpellPointerAndType) {
    // An invented address with eight different bytes, so that the order in which the name spells
    // them can be seen. The test uses it as a value and does not read through it.
    const void* object = reinterpret_cast<const void*>(uintptr_t(0x0123456789abcdefull));
    const uint64_t typeSymbol = ResType()->mTypeSymbol.GetCRC();
    char text[64];
    // Both values are read byte by byte in memory order, which the expected text must follow.
    // Printing them as whole numbers would put the highest byte first.
    const unsigned char* p = reinterpret_cast<const unsigned char*>(&object);
    const unsigned char* t = reinterpret_cast<const unsigned char*>(&typeSymbol);
    // n is the running write position. The text takes 3 letters, 16 digits, a dot and 16 more
    // digits, 36 characters in all, which fits the buffer with its terminator.
    int n = std::snprintf(text, sizeof text, "res");
    for (int i = 0; i < 8; ++i)
        n += std::snprintf(text + n, sizeof text - size_t(n), "%02x", p[i]);
    n += std::snprintf(text + n, sizeof text - size_t(n), ".");
    for (int i = 0; i < 8; ++i)
        n += std::snprintf(text + n, sizeof text - size_t(n), "%02x", t[i]);
    EXPECT_EQ(HandleObjectTable::MakeObjectName(object, ResType()), Symbol(static_cast<const char*>(text)));
    // The lowest bytes of the address, ef and cd, come first after the prefix. This line expects a
    // little-endian platform.
    EXPECT_EQ(std::string(text).substr(0, 7), "resefcd");  // little-endian memory order
}

// Eight threads look up, copy and release records of 64 names, and add and
// drop not-owned cache objects, at once.
TEST(HandleObjectTableThreads, ConcurrentFindOrCreateAndRelease) {
    // This is a plain TEST without a fixture, so it sets up the allocators, the main thread, the
    // interning and the table itself, and takes the handle state down again at its end.
    Memory::InitializeAllocators();
    Thread::InitMainThread();
    InitializeAddressInterning();
    ASSERT_TRUE(HandleObjectTable::Initialize());
    HandleObjectInfo::CreateEmptyInfo();
    // Filled before the threads start and only read by them, so the list needs no lock.
    std::vector<Symbol> names;
    for (int i = 0; i < 64; ++i)
        names.push_back(Symbol(("thread" + std::to_string(i)).c_str()));
    MetaClassDescription* type = ResType();
    // Workers count failures here and the main thread checks the total once they have been joined.
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            // Each thread has its own object, whose address gives its cache record a name of its
            // own. It outlives the handles made in the loop.
            TestRes owned;
            for (int i = 0; i < 4000; ++i) {
                // 7 shares no factor with 64, so a thread passes through all 64 names every 64
                // rounds. The offset sets threads apart: thread 0 starts 0, 7, 14 and thread 1
                // starts 13, 20, 27, so they meet on the same records at different times.
                const Symbol& name = names[size_t((i * 7 + t * 13) % 64)];
                HandleObjectInfo* info = HandleObjectTable::FindOrCreate(ResourceAddress(name), type);
                HandleBase h;
                // The handle takes over the record returned by FindOrCreate. A reference lost or
                // counted twice here would show in the final count of 2.
                h.AdoptObjectInfo(info);
                if (!info || info->mObjectName != name) mismatches.fetch_add(1);
                // The copy keeps the record referenced when h is cleared, and gives its own
                // reference back at the end of the round.
                HandleBase copy = h;
                h.Clear();
                // Every sixteenth round, so 250 times a thread, a cache record is made and then
                // dropped when both handles leave the block. None may stay behind, or the final
                // count would exceed 64.
                if (i % 16 == 0) {
                    HandleBase cached;
                    HandleObjectTable::AddCacheObject(cached, &owned, type, false);
                    HandleBase again = cached;
                }
            }
        });
    // The lambdas use locals of this test by reference, so all threads must end before the results
    // are read.
    for (std::thread& th : threads)
        th.join();
    EXPECT_EQ(mismatches.load(), 0);
    // Only the 64 named records are left, each held by the table alone.
    EXPECT_EQ(HandleObjectTable::Count(), 64);
    for (const Symbol& name : names) {
        HandleBase h;
        HandleObjectTable::FindHandle(h, ResourceAddress(name));
        ASSERT_TRUE(h.GetObjectInfo());
        // One reference is the table's and the other belongs to h, which has just looked the
        // record up.
        EXPECT_EQ(h.GetObjectInfo()->GetRefCount(), 2) << name.GetCRC();
    }
    // Empties the table before the empty record and the table itself are taken down.
    HandleObjectTable::ForEach(
        [](HandleObjectInfo*, void*) -> int32_t { return HandleObjectTable::eVisit_Remove; }, nullptr);
    EXPECT_EQ(HandleObjectTable::Count(), 0);
    HandleObjectInfo::ReleaseEmptyInfo();
    HandleObjectTable::Shutdown();
}

}  // namespace
