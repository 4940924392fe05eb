// Handle records and handles: lookup by name, on-demand loads through the
// type's load operation, locks, reference counts, temporary and not-owned
// records, the record's own figures.
#include "gameengine/core/handles/handleobjectinfo.h"

#include <gtest/gtest.h>

#include <string>

#include "gameengine/core/handles/handleobjecttable.h"
#include "gameengine/core/handles/handlerange.h"
#include "gameengine/core/diag/stallcounter.h"
#include "gameengine/core/base/string.h"
#include "gameengine/meta/system/types/flags.h"
#include "gameengine/meta/system/handles/metahandleobjectinfo.h"
#include "gameengine/meta/system/description/metatype.h"
#include "gameengine/meta/properties/propertyset.h"
#include "resource/handletest.h"

using namespace handletest;

namespace {

class HandleObjectInfoTest : public HandleTest {};

// A record is found by name and type together. Failed lookups do not leave a handle without a
// record: they put it on one shared empty record, which IsEmpty also reports as empty.
TEST_F(HandleObjectInfoTest, LookupByNameFindsOneRecordPerNameAndType) {
    AddLocation("<A>/", {"hero.res"});
    const ResourceAddress address(Name("hero.res"));
    Handle<TestRes> a(address, ResType());
    Handle<TestRes> b(address, ResType());
    ASSERT_FALSE(a.IsEmpty());
    EXPECT_EQ(a.GetObjectInfo(), b.GetObjectInfo());
    EXPECT_EQ(a.GetObjectName(), Symbol("hero.res"));
    EXPECT_EQ(HandleObjectTable::Count(), 1);
    EXPECT_TRUE(a.IsInTable());
    EXPECT_FALSE(a.IsLoaded());
    EXPECT_TRUE(a.GetObjectInfo()->HasFlags(HandleObjectInfo::eNeedsLoad | HandleObjectInfo::eLocateByName));
    EXPECT_EQ(a.GetObjectInfo()->GetRefCount(), 3);  // two handles and the table
    // Resolved at once from the root.
    EXPECT_TRUE(a.GetLocation());

    // The name asked as another type does not match and adds nothing.
    HandleBase other;
    // The name is already taken by a record of the other type, so the lookup ends on the empty
    // record and the table still holds one.
    HandleObjectTable::RetrieveHandle(other, address, SceneType());
    EXPECT_EQ(other.GetObjectInfo(), HandleObjectInfo::GetEmptyInfo());
    EXPECT_TRUE(other.IsEmpty());
    EXPECT_EQ(HandleObjectTable::Count(), 1);

    // Name 0 is the empty record.
    HandleBase none;
    HandleObjectTable::RetrieveHandle(none, ResourceAddress(Symbol()), ResType());
    EXPECT_EQ(none.GetObjectInfo(), HandleObjectInfo::GetEmptyInfo());
    EXPECT_EQ(none.GetObject(), nullptr);
    // A handle on it is not the handle without a record; two on it are equal.
    EXPECT_FALSE(none == HandleBase());
    HandleBase again;
    HandleObjectTable::FindHandle(again, ResourceAddress(Symbol()));
    EXPECT_TRUE(none == again);
}

// The address type is part of the key, so one name can stand for a locator record and for cache
// records. Cache records are not merged by name either, which makes three records here.
TEST_F(HandleObjectInfoTest, CacheAndLocatorRecordsOfOneNameCoexist) {
    const Symbol name = Name("shared.res");
    HandleBase byLocator, cached, cached2;
    HandleObjectTable::RetrieveHandle(byLocator, ResourceAddress(name), ResType());
    auto* object = new TestRes();
    HandleObjectTable::AddCacheObject(cached, object, ResType(), true, &name);
    HandleObjectTable::AddCacheObject(cached2, new TestRes(), ResType(), true, &name);
    EXPECT_NE(cached.GetObjectInfo(), cached2.GetObjectInfo());
    EXPECT_EQ(HandleObjectTable::Count(), 3);
    HandleBase found;
    // Of two cache records with the same name, the search gives the one added first.
    HandleObjectTable::FindHandle(found, ResourceAddress(name, eResourceAddress_Cache));
    EXPECT_EQ(found.GetObjectInfo(), cached.GetObjectInfo());
    // A record made around an existing object counts as loaded from the start and does not go
    // through the load operation.
    EXPECT_TRUE(cached.IsLoaded());
    EXPECT_EQ(cached.GetObject(), object);
    HandleObjectTable::FindHandle(found, ResourceAddress(name));
    EXPECT_EQ(found.GetObjectInfo(), byLocator.GetObjectInfo());
}

TEST_F(HandleObjectInfoTest, GetObjectLoadsThroughTheTypesLoadOperation) {
    AddLocation("<A>/", {"door_3000"});
    Handle<TestRes> h(ResourceAddress(Name("door_3000")), ResType());
    // Set before the first use, so that the frame stamped on the record can be told from a default
    // value.
    gCurrentFrame = 1234;
    TestRes* object = h.GetObject();
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->name, "door_3000");
    EXPECT_EQ(gCounters.loads, 1);
    HandleObjectInfo* info = h.GetObjectInfo();
    EXPECT_TRUE(info->HasFlags(HandleObjectInfo::eLoaded));
    EXPECT_FALSE(info->HasFlags(HandleObjectInfo::eNeedsLoad | HandleObjectInfo::eLoading));
    EXPECT_EQ(info->mSizeKB, 3u);
    EXPECT_EQ(info->mLastUsedFrame, 1234);
    // Loaded: a pointer read, no second load.
    EXPECT_EQ(h.GetObject(), object);
    EXPECT_EQ(gCounters.loads, 1);

    // Unloaded objects come back on the next use.
    gRenderStamp = 7;
    EXPECT_TRUE(info->Unload());
    EXPECT_EQ(gCounters.deletes, 1);
    // The record stays in the table and the handle stays on it; just the object is gone. The flags
    // send the next GetObject through the load operation again.
    EXPECT_TRUE(info->HasFlags(HandleObjectInfo::eNeedsLoad | HandleObjectInfo::eUnloaded));
    ASSERT_NE(h.GetObject(), nullptr);
    EXPECT_EQ(gCounters.loads, 2);
}

TEST_F(HandleObjectInfoTest, AFailedLoadDeletesThePartialObjectAndStaysFailed) {
    AddLocation("<A>/", {"broken.res"});
    Handle<TestRes> h(ResourceAddress(Name("broken.res")), ResType());
    gCounters.failLoads = true;
    EXPECT_EQ(h.GetObject(), nullptr);
    EXPECT_EQ(gCounters.loads, 1);
    EXPECT_EQ(gCounters.deletes, 1);  // the partial object
    EXPECT_TRUE(h.IsLoadFailed());
    // Loading would work from here on, yet Load gives false without calling the operation, as the
    // unchanged count shows. The failure sticks to the record until Reload clears it, so a broken
    // resource is not retried at each use.
    gCounters.failLoads = false;
    EXPECT_FALSE(h.GetObjectInfo()->Load());
    EXPECT_EQ(gCounters.loads, 1);
    // Reload clears the failure.
    EXPECT_TRUE(h.Reload());
    EXPECT_TRUE(h.IsLoaded());
    EXPECT_EQ(gCounters.loads, 2);
}

// A load operation that reports success without producing an object has
// loaded nothing: the record fails, rather than counting as loaded with no
// object (a use would find none and no later load would try again).
TEST_F(HandleObjectInfoTest, ALoadThatSucceedsWithoutAnObjectFails) {
    AddLocation("<A>/", {"hollow.res"});
    Handle<TestRes> h(ResourceAddress(Name("hollow.res")), ResType());
    gCounters.emptyLoads = true;
    EXPECT_EQ(h.GetObject(), nullptr);
    EXPECT_TRUE(h.IsLoadFailed());
    EXPECT_FALSE(h.IsLoaded());
    // The failure sticks here as well: this second attempt does not reach the load operation.
    EXPECT_FALSE(h.GetObjectInfo()->Load());
    EXPECT_EQ(gCounters.loads, 1);
}

TEST_F(HandleObjectInfoTest, AResourceNoLocationHoldsFailsToLoad) {
    // No location is added in this test, so the name cannot be found anywhere.
    Handle<TestRes> h(ResourceAddress(Name("nowhere.res")), ResType());
    EXPECT_EQ(h.GetObject(), nullptr);
    EXPECT_TRUE(h.IsLoadFailed());
    EXPECT_FALSE(h.GetObjectInfo()->ResourceExists());
}

// Three things hold an object in memory: a lock, the current render stamp and the persistent mark.
// They are tried one after another, each removed before the next, so that each refusal has one
// cause.
TEST_F(HandleObjectInfoTest, LocksAndTheRenderStampPreventUnloading) {
    AddLocation("<A>/", {"locked.res"});
    Handle<TestRes> h(ResourceAddress(Name("locked.res")), ResType());
    ASSERT_NE(h.GetObject(), nullptr);
    HandleObjectInfo* info = h.GetObjectInfo();
    {
        HandleLock<TestRes> lock(h);
        EXPECT_EQ(info->GetLockCount(), 1);
        EXPECT_FALSE(h.CanUnload());
        EXPECT_FALSE(info->Unload());
        HandleLock<TestRes> copy(lock);
        // The count of 2 checked below shows that the self-assignment neither dropped the lock nor
        // took a second one.
        copy = copy;  // self-assignment keeps the handle and its lock
        EXPECT_EQ(copy.GetObjectInfo(), info);
        EXPECT_EQ(info->GetLockCount(), 2);
    }
    EXPECT_EQ(info->GetLockCount(), 0);
    info->StampRender();
    EXPECT_FALSE(info->Unload());
    // Moving the stamp on makes the record's own stamp old, which leaves the persistent mark as
    // the one thing that refuses the next unload.
    gRenderStamp.fetch_add(1);
    info->SetPersistent(true);
    EXPECT_FALSE(info->Unload());
    info->SetPersistent(false);
    EXPECT_TRUE(info->Unload());
    EXPECT_FALSE(info->IsLoaded());
}

TEST_F(HandleObjectInfoTest, UnloadingEverythingLetsGoOfWhatTheLastFrameDrew) {
    AddLocation("<A>/", {"drawn.res", "kept.res"});
    Handle<TestRes> drawn(ResourceAddress(Name("drawn.res")), ResType());
    Handle<TestRes> kept(ResourceAddress(Name("kept.res")), ResType());
    ASSERT_NE(drawn.GetObject(), nullptr);
    ASSERT_NE(kept.GetObject(), nullptr);
    drawn.GetObjectInfo()->StampRender();
    kept.GetObjectInfo()->SetPersistent(true);
    // The render stamp is left as it is on purpose: Unload would refuse both records, one for its
    // stamp and one for its persistent mark. UnloadAll goes past both. The handles keep the
    // records, so these can still be asked.
    HandleObjectTable::UnloadAll();
    EXPECT_FALSE(drawn.GetObjectInfo()->IsLoaded()) << "stamped by a frame, yet the table is going away";
    EXPECT_FALSE(kept.GetObjectInfo()->IsLoaded());
}

TEST_F(HandleObjectInfoTest, TheTableDropsRecordsNobodyHolds) {
    AddLocation("<A>/", {"once.res"});
    HandleObjectInfo* info;
    {
        Handle<TestRes> h(ResourceAddress(Name("once.res")), ResType());
        ASSERT_NE(h.GetObject(), nullptr);
        info = h.GetObjectInfo();
        EXPECT_FALSE(HandleObjectTable::RemoveIfUnused(info));  // the handle still holds it
        EXPECT_EQ(HandleObjectTable::Count(), 1);
    }
    // The table's own reference is the one left, and it keeps the raw pointer valid up to the
    // removal. After the next call succeeds, info must not be used again.
    EXPECT_EQ(info->GetRefCount(), 1);
    gRenderStamp.fetch_add(1);
    EXPECT_TRUE(HandleObjectTable::RemoveIfUnused(info));
    EXPECT_EQ(HandleObjectTable::Count(), 0);
    EXPECT_EQ(gCounters.deletes, 1);
}

TEST_F(HandleObjectInfoTest, TemporaryRecordsDieWithTheirLastHandle) {
    {
        HandleBase h;
        // CreateInfo makes a record outside the table, so there is no table reference to keep it.
        // The last argument gives the record ownership of the object.
        HandleObjectTable::CreateInfo(h, Symbol("temp"), new TestRes(), ResType(), true);
        EXPECT_TRUE(h.IsTemporary());
        EXPECT_TRUE(h.IsLoaded());
        EXPECT_FALSE(h.IsInTable());
        HandleBase copy(h);
        // Clear gives the references that remain, here the one of copy. Record and object go when
        // copy leaves the block, which brings the delete count to 1.
        EXPECT_EQ(h.Clear(), 1);
    }
    EXPECT_EQ(gCounters.deletes, 1);
    // Not owned: the object stays with its owner.
    TestRes owned;
    {
        HandleBase h;
        HandleObjectTable::CreateInfo(h, Symbol("temp2"), &owned, ResType(), false);
    }
    EXPECT_EQ(gCounters.deletes, 1);
    EXPECT_EQ(HandleObjectTable::Count(), 0);
}

// An owned record stays in the table after its last handle, held by the table. One that does not
// own its object leaves at once, because the object's owner may destroy it at any time afterwards.
TEST_F(HandleObjectInfoTest, ANotOwnedRecordLeavesTheTableWithItsLastHandle) {
    TestRes owned;
    HandleObjectInfo* info;
    {
        HandleBase h;
        HandleObjectTable::AddCacheObject(h, &owned, ResType(), false);
        info = h.GetObjectInfo();
        EXPECT_TRUE(info->HasFlags(HandleObjectInfo::eNotOwned | HandleObjectInfo::eLoaded));
        EXPECT_EQ(HandleObjectTable::Count(), 1);
        EXPECT_FALSE(h.CanUnload());  // the cache leaves it alone
        // Unloading detaches the object without deleting it.
        EXPECT_TRUE(info->Unload());
        EXPECT_EQ(info->GetLoadedObject(), nullptr);
    }
    // The record left together with its handle, so info no longer points to anything here.
    EXPECT_EQ(HandleObjectTable::Count(), 0);
    EXPECT_EQ(gCounters.deletes, 0);
}

TEST_F(HandleObjectInfoTest, HandleComparisons) {
    // Declared before the handles, so it is destroyed after them and outlives the records that
    // point to it.
    TestRes object;
    HandleBase a, b, empty1, empty2;
    const Symbol na("cmp_a"), nb("cmp_b");
    HandleObjectTable::AddCacheObject(a, &object, ResType(), false, &na);
    HandleObjectTable::AddCacheObject(b, &object, ResType(), false, &nb);
    EXPECT_TRUE(empty1 == empty2);
    EXPECT_TRUE(a == b);  // two records, one object
    EXPECT_FALSE(a == empty1);
    EXPECT_TRUE(empty1 < a);
    // Handles are ordered by the CRC of their names. Which name has the smaller one is not
    // assumed; the test just asks that both comparisons agree.
    EXPECT_EQ(a < b, na.GetCRC() < nb.GetCRC());
    // A handle can also be compared with a name directly. Passing both tests means that the two
    // are equal.
    EXPECT_TRUE(a <= na && a >= na);
    EXPECT_TRUE(HandleBase::NameExists(na));
    EXPECT_FALSE(HandleBase::NameExists(Symbol("cmp_none")));
}

TEST_F(HandleObjectInfoTest, DestroyHandlesReleasesEachHandleOfTheRange) {
    TestRes object;
    HandleBase handles[4];
    const Symbol name("range_a");
    HandleObjectTable::AddCacheObject(handles[0], &object, ResType(), false, &name);
    HandleObjectInfo* info = handles[0].GetObjectInfo();
    ASSERT_NE(info, nullptr);
    // Copies share the record and take a reference each, so three handles hold it besides the
    // table.
    handles[1] = handles[0];
    handles[3] = handles[0];
    const int32_t held = info->GetRefCount();
    // [0, 2) goes; the empty slot 2 and the handle at 3 stay as they are.
    DestroyHandles(handles, handles + 2);
    EXPECT_TRUE(handles[0].IsEmpty());
    EXPECT_TRUE(handles[1].IsEmpty());
    EXPECT_EQ(handles[3].GetObjectInfo(), info);
    EXPECT_EQ(info->GetRefCount(), held - 2);
    DestroyHandles(handles + 2, handles + 2);  // an empty range does nothing
    EXPECT_EQ(info->GetRefCount(), held - 2);
}

TEST(HandleObjectInfoFigures, SizeInKiBIsRoundedUpAndCapped) {
    // A record on the stack must not be given to a handle, since the release of the last reference
    // would try to delete it. The tests in this group use the record directly.
    HandleObjectInfo info(ResourceAddress(), nullptr, nullptr, false);
    const struct {
        uint64_t bytes;
        uint32_t kb;
    } cases[] = {{0, 0}, {1, 1}, {1024, 1}, {1025, 2}, {67107840, 65535}, {1ull << 40, 65535}};
    for (const auto& c : cases) {
        info.SetSizeBytes(c.bytes);
        EXPECT_EQ(info.mSizeKB, c.kb) << c.bytes;
    }
}

// The start is the minimum of the times given: 5 stays when 7 comes, then 2 replaces it. A start
// of 0 stands for no time and does not win as the smallest. Deadline and clock id simply take the
// values of the last call.
TEST(HandleObjectInfoFigures, LoadTimesKeepTheEarliestStart) {
    HandleObjectInfo info(ResourceAddress(), nullptr, nullptr, false);
    info.SetLoadTimes(5.0f, 9.0f, 3);
    info.SetLoadTimes(7.0f, 10.0f, 4);
    EXPECT_EQ(info.mLoadStartTime, 5.0f);
    info.SetLoadTimes(2.0f, 11.0f, 4);
    EXPECT_EQ(info.mLoadStartTime, 2.0f);
    info.SetLoadTimes(0.0f, 12.0f, 5);
    EXPECT_EQ(info.mLoadStartTime, 2.0f);
    EXPECT_EQ(info.mLoadDeadline, 12.0f);
    EXPECT_EQ(info.mLoadClockId, 5);
}

TEST(HandleObjectInfoFigures, ExpiryFollowsThePreloadBatch) {
    HandleObjectInfo info(ResourceAddress(), nullptr, nullptr, false);
    gPreloadBatch = 2;
    // The limit is the current batch plus the argument, 2 + 1 = 3. At batch 2 the record is still
    // kept; at batch 4, past the limit, it has expired.
    info.SetKeepAlive(1);
    EXPECT_EQ(info.mKeepUntil, 3);
    EXPECT_FALSE(info.IsExpired());
    gPreloadBatch = 4;
    EXPECT_TRUE(info.IsExpired());
    // This test has no fixture to reset the global, so it puts the batch back for those that run
    // after it.
    gPreloadBatch = 0;
}

TEST_F(HandleObjectInfoTest, TheRecordsDescriptionNamesIt) {
    MetaClassDescription* d = GetMetaClassDescription<HandleObjectInfo>();
    EXPECT_EQ(d->GetCleanTypeName(), String("HandleObjectInfo"));
    EXPECT_NE(d->GetMemberDescription("mObjectName"), nullptr);
    ASSERT_NE(d->GetMemberDescription("mFlags"), nullptr);
    EXPECT_EQ(d->GetMemberDescription("mFlags")->mMemberType, GetMetaClassDescription<Flags>());
    // The name is made from a number and has no text behind it, so both operations print the
    // number itself. GetObjectName adds a prefix that ToString leaves out.
    HandleObjectInfo info(ResourceAddress(Symbol(uint64_t(42))), nullptr, nullptr, false);
    String text;
    EXPECT_EQ(Meta::PerformOperation(&info, d, nullptr, MetaOperation_GetObjectName, &text), eMetaOp_Succeed);
    EXPECT_EQ(text, String("Cached Object: 42"));
    EXPECT_EQ(Meta::PerformOperation(&info, d, nullptr, MetaOperation_ToString, &text), eMetaOp_Succeed);
    EXPECT_EQ(text, String("42"));
    // No name texts are kept: the empty name is "0".
    HandleObjectInfo unnamed(ResourceAddress(Symbol()), nullptr, nullptr, false);
    EXPECT_EQ(Meta::PerformOperation(&unnamed, d, nullptr, MetaOperation_ToString, &text), eMetaOp_Succeed);
    EXPECT_EQ(text, String("0"));
    EXPECT_EQ(Meta::PerformOperation(&info, d, nullptr, MetaOperation_ScriptLock, nullptr), eMetaOp_Succeed);
    // A script lock takes an ordinary reference as well as its own count, so both go from 0 to 1.
    EXPECT_EQ(info.GetRefCount(), 1);
    EXPECT_EQ(info.mScriptLockCount, 1);
    info.mRefCount = 2;  // keep the stack record alive through the unlock
    Meta::PerformOperation(&info, d, nullptr, MetaOperation_ScriptUnlock, nullptr);
    EXPECT_EQ(info.mScriptLockCount, 0);
}

// No stall check is installed: however long a load takes, the engine's stall
// count stays as it was.
TEST_F(HandleObjectInfoTest, ASlowMainThreadLoadCountsNoStall) {
    AddLocation("<A>/", {"slow.res"});
    Handle<TestRes> h(ResourceAddress(Name("slow.res")), ResType());
    // The counter is shared by the whole program, so it is cleared first to leave out whatever
    // earlier tests counted.
    StallCounter::Reset();
    gCounters.loadSleepMs = 20;
    ASSERT_NE(h.GetObject(), nullptr);
    EXPECT_EQ(StallCounter::Get(), 0);
}

}  // namespace

namespace handleobjectinfo_test {

// A place with a fixed address, for the bundle test below.
class FixedPlace final : public HandleLocation {
public:
    explicit FixedPlace(const ResourceAddress& address) : mAddress(address) {}
    ~FixedPlace() = default;
    const ResourceAddress& GetAddress() override { return mAddress; }
    bool NeedsRefresh() override { return false; }

private:
    ResourceAddress mAddress;
};

// A set's record holds embedded sets only when it is a real record outside
// a resource bundle.
TEST_F(HandleObjectInfoTest, ARecordOutsideABundleUnlessTemporaryOrLocatedInOne) {
    // No record at all does not count as being outside a bundle.
    EXPECT_FALSE(HandleObjectInfo::IsOutsideBundle(nullptr));

    FixedPlace bundle(ResourceAddress(Symbol("pack.bundle"), eResourceAddress_Bundle));
    FixedPlace folder(ResourceAddress(Symbol("folder"), eResourceAddress_Locator));
    struct Case {
        HandleLocation* place;
        bool temporary;
        bool outside;
    };
    // A record without a place counts as outside, like one in a folder. A bundle address rules it
    // out, and so does the temporary flag, whatever the place.
    const Case cases[] = {
        {nullptr, false, true}, {&folder, false, true}, {&bundle, false, false},
        {&folder, true, false}, {nullptr, true, false},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(index);
        HandleBase h;
        // The index makes each name different, and it is raised here, after the trace above has
        // recorded the current case.
        const Symbol name(("outside-bundle-" + std::to_string(index++)).c_str());
        HandleObjectTable::CreateInfo(h, name, new TestRes(), ResType(), true);
        HandleObjectInfo* info = h.GetObjectInfo();
        // CreateInfo marks the record temporary, so the flag is taken off for the cases that need
        // an ordinary record.
        if (!c.temporary) info->ClearFlags(HandleObjectInfo::eTemporary);
        info->SetLocation(Ptr<HandleLocation>(c.place));
        EXPECT_EQ(HandleObjectInfo::IsOutsideBundle(info), c.outside);
        // The check holds the place only while it runs.
        if (c.place) {
            // The one reference is the record's own. A higher count would mean that the check kept
            // the place after it returned.
            EXPECT_EQ(c.place->GetRefCount(), 1);
        }
        info->SetLocation(Ptr<HandleLocation>());
        // Marked temporary again, so that the record goes away with its handle at the end of this
        // pass.
        info->SetFlags(HandleObjectInfo::eTemporary);
    }
}

// A handle made from a counted pointer that is given up holds its own
// reference; the pointer is left empty.
TEST_F(HandleObjectInfoTest, AHandleFromAGivenUpPointerTakesItsOwnReference) {
    AddLocation("<A>/", {"given.res"});
    Handle<TestRes> origin(ResourceAddress(Name("given.res")), ResType());
    HandleObjectInfo* info = origin.GetObjectInfo();
    ASSERT_NE(info, nullptr);
    const int32_t before = info->GetRefCount();
    Ptr<HandleObjectInfo> given(info);
    ASSERT_EQ(info->GetRefCount(), before + 1);
    {
        // The count does not change over the move: the handle adds its reference and the pointer
        // gives up its own. Had the handle not taken one, its destruction would drop a reference
        // that belongs to origin or the table.
        Handle<TestRes> taken(std::move(given));
        EXPECT_EQ(given.get(), nullptr);
        EXPECT_EQ(taken.GetObjectInfo(), info);
        EXPECT_EQ(info->GetRefCount(), before + 1);
    }
    EXPECT_EQ(info->GetRefCount(), before);
    // The braces are needed: with parentheses this line would declare a function instead of a
    // handle.
    Handle<TestRes> none{Ptr<HandleObjectInfo>()};
    EXPECT_TRUE(none.IsEmpty());
}

}  // namespace handleobjectinfo_test
