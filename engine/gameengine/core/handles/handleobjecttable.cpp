// Handle object table: 8 shards of intrusive red-black multisets of records
// ordered by name, each under its own re-entrant lock.
#include "gameengine/core/handles/handleobjecttable.h"

#include <boost/intrusive/rbtree_algorithms.hpp>
#include <cstddef>
#include <cstdio>
#include <mutex>
#include <new>
#include <vector>

#include "gameengine/core/containers/compacttreetraits.h"
#include "gameengine/core/text/debugnametable.h"
#include "gameengine/core/handles/handle.h"
#include "gameengine/core/handles/handleobjectinfo.h"
#include "gameengine/core/handles/handleobjectservices.h"
#include "gameengine/core/log/log.h"

namespace {

using NodeTraits = CompactTreeTraits<>;

using Tree = boost::intrusive::rbtree_algorithms<NodeTraits>;

// InfoOf and NameOf cast a tree node straight to its record, with no offset applied. That holds
// only while mTableHook stays the first member, so moving it must fail the build.
static_assert(offsetof(HandleObjectInfo, mTableHook) == 0, "the hook leads the record");

HandleObjectInfo* InfoOf(HandleTableNode* node) { return reinterpret_cast<HandleObjectInfo*>(node); }
HandleTableNode* NodeOf(HandleObjectInfo* info) { return &info->mTableHook; }
uint64_t NameOf(const HandleTableNode* node) {
    return reinterpret_cast<const HandleObjectInfo*>(node)->mObjectName.GetCRC();
}

// The overloads taking a bare CRC let lower_bound and upper_bound search by name without building
// a record to compare against.
struct NameCompare {
    bool operator()(const HandleTableNode* a, const HandleTableNode* b) const {
        return NameOf(a) < NameOf(b);
    }
    bool operator()(const HandleTableNode* a, uint64_t key) const { return NameOf(a) < key; }
    bool operator()(uint64_t key, const HandleTableNode* b) const { return key < NameOf(b); }
};

// mHeader is the tree's sentinel: walks end when they reach it, and it is never a record, so it
// must not go through InfoOf. The lock is re-entrant because record methods that take the shard
// lock themselves, such as GetLocation, can run while a table method already holds it.
struct Shard {
    std::recursive_mutex mLock;
    HandleTableNode mHeader;
    int32_t mCount = 0;
};

struct TableState {
    Shard mShards[HandleObjectTable::kShardCount];
    // Each header must be initialised before its tree is searched or inserted into, so the
    // constructor does it before Initialize publishes the state.
    TableState() {
        for (Shard& s : mShards)
            Tree::init_header(&s.mHeader);
    }
};

// Null before Initialize and after Shutdown. Methods read it once into a local and treat null as
// an empty table, so they can be called outside the table's lifetime.
std::atomic<TableState*> gTable{nullptr};

TableState* Table() { return gTable.load(std::memory_order_acquire); }

// The empty record with a reference for the caller (null when there is none).
HandleObjectInfo* EmptyRef() {
    HandleObjectInfo* e = HandleObjectInfo::GetEmptyInfo();
    if (e) e->AdjustRefCount(1);
    return e;
}

// Shard lock held.
void Link(Shard& s, HandleObjectInfo* info) {
    // Inserts behind records of the same name, so lower_bound meets the oldest duplicate first.
    // Link does not touch the count; the caller must already have set aside the reference the
    // table holds.
    Tree::insert_equal_upper_bound(&s.mHeader, NodeOf(info), NameCompare());
    ++s.mCount;
    info->SetInTable(true);
}

// Shard lock held; the table's reference stays with the caller.
void Unlink(Shard& s, HandleObjectInfo* info) {
    Tree::erase(&s.mHeader, NodeOf(info));
    // Erasing leaves stale links in the hook. Resetting them makes the node read as unlinked and
    // ready for another insertion, which Rename does next.
    Tree::init(NodeOf(info));
    --s.mCount;
    info->SetInTable(false);
}

// The record of the address in its shard (lock held), or null.
HandleObjectInfo* FindLocked(Shard& s, const ResourceAddress& address, uint64_t name) {
    HandleTableNode* header = &s.mHeader;
    HandleTableNode* n = Tree::lower_bound(header, name, NameCompare());
    const int32_t kind = address.GetKind();
    const ResourceAddress* locationAddress = nullptr;
    for (; n != header && NameOf(n) == name; n = Tree::next_node(n)) {
        HandleObjectInfo* info = InfoOf(n);
        if (kind == eResourceAddress_Cache) {
            if (info->HasFlags(HandleObjectInfo::eFixedLocation)) return info;
        } else if (kind == eResourceAddress_Locator) {
            if (info->HasFlags(HandleObjectInfo::eLocateByName)) return info;
        } else {
            // Fetched at most once, and only when a record of that name exists, since the cache
            // and locator kinds never need it.
            if (!locationAddress) locationAddress = &address.GetLocationAddress();
            // The location must be resolved before the comparison below, which reads the address
            // from it.
            info->ResolveLocation();
            if (info->GetLocationAddress() == *locationAddress) return info;
        }
    }
    return nullptr;
}

// Drops the table's reference of a record just unlinked. The record was
// unlinked first, so a not-owned one takes the plain path.
void ReleaseTableReference(HandleObjectInfo* info) { info->AdjustRefCount(-1); }

// A new record in the table (or the one another thread put there first),
// with a reference for the caller. The record is built outside the lock: its
// construction looks locations up and asks the table about cache entries.
HandleObjectInfo* Insert(const ResourceAddress& address, void* object, MetaClassDescription* type,
                         uint32_t extraFlags, bool lookup, bool* created) {
    *created = false;
    // An empty name is never stored; such a request gets the shared empty record with `created`
    // false, which tells callers there is nothing to attach.
    const Symbol name = address.GetName();
    TableState* st = Table();
    if (name.IsEmpty() || !st) return EmptyRef();
    Shard& s = st->mShards[HandleObjectTable::ShardOf(name)];
    // The early search spares building a record in the common case. With `lookup` false both
    // searches are skipped, so a record is added even when the name is already present.
    if (lookup) {
        std::lock_guard<std::recursive_mutex> lock(s.mLock);
        if (HandleObjectInfo* found = FindLocked(s, address, name.GetCRC())) {
            found->AdjustRefCount(1);
            return found;
        }
    }
    HandleObjectInfo* info = HandleObjectInfo::Create(address, type, object);
    if (!info) {
        EngineLog("HandleObjectTable", "no memory for the record of %s",
                  DebugNameTable::Describe(name).c_str());
        return EmptyRef();
    }
    HandleObjectInfo* found = nullptr;
    {
        std::lock_guard<std::recursive_mutex> lock(s.mLock);
        // The lock was free while the record was built, so another thread may have linked a match
        // since the first search. Searching again under the same lock as Link keeps two lookups
        // from both inserting.
        if (lookup) found = FindLocked(s, address, name.GetCRC());
        if (found) {
            found->AdjustRefCount(1);
        } else {
            // A plain store is enough because no other thread can reach the record before Link.
            // Both references are set up front, so the count never shows a linked record without
            // its table reference.
            info->mRefCount.store(2, std::memory_order_relaxed);  // the table's and the caller's
            info->SetFlags(extraFlags | (object ? 0u : uint32_t(HandleObjectInfo::eNeedsLoad)));
            Link(s, info);
        }
    }
    if (found) {
        // Clearing the pointer first keeps the losing record's destructor away from an object that
        // still belongs to the caller.
        info->mpObject.store(nullptr, std::memory_order_relaxed);  // the object is not the record's
        delete info;
        return found;
    }
    *created = true;
    return info;
}

// After an insertion, outside every lock: attaches the object.
void Attach(HandleObjectInfo* info, bool created, void* object, uint32_t extraFlags) {
    // The empty record is shared by failed lookups, so it must never be given an object or flags.
    if (!info || info->mObjectName.IsEmpty()) return;
    // A new record received the object in its constructor; an existing one has to be handed it
    // here.
    if (!created) info->SetObject(object);
    info->SetFlags(extraFlags);
    if (object) {
        info->SetFlags(HandleObjectInfo::eLoaded);
        // Runs after Insert has released the shard lock, so the type's cache code is not called
        // with the shard held. With no type services installed the object is stored but not
        // attached.
        if (auto attach = HandleObjectServices::Types().mpAttach) attach(info, object);
    } else {
        info->SetFlags(HandleObjectInfo::eNeedsLoad);
    }
}

}  // namespace

bool HandleObjectTable::Initialize() {
    // A second call keeps the existing table and its records and still reports success.
    if (Table()) return true;
    TableState* st = new (std::nothrow) TableState();
    if (!st) return false;
    // Release pairs with the acquire in Table, so a thread that sees the pointer also sees the
    // initialised shard headers.
    gTable.store(st, std::memory_order_release);
    return true;
}

void HandleObjectTable::Shutdown() {
    // The pointer is taken away first, so calls that start later find no table. A call that
    // already read the pointer is not waited for, and the state is deleted below, so other threads
    // must be done with the table by now.
    TableState* st = gTable.exchange(nullptr, std::memory_order_acq_rel);
    if (!st) return;
    for (Shard& s : st->mShards) {
        std::lock_guard<std::recursive_mutex> lock(s.mLock);
        HandleTableNode* header = &s.mHeader;
        for (HandleTableNode* n = Tree::begin_node(header); n != header;) {
            HandleTableNode* next = Tree::next_node(n);
            // Records may outlive the table through handles. With the flag cleared, their later
            // count changes no longer treat them as linked.
            InfoOf(n)->SetInTable(false);
            n = next;
        }
        // Restarts from begin_node each time because the erased node's links are reset and cannot
        // lead to the next one.
        for (HandleTableNode* n = Tree::begin_node(header); n != header; n = Tree::begin_node(header)) {
            Tree::erase(header, n);
            Tree::init(n);
        }
        s.mCount = 0;
    }
    delete st;
}

bool HandleObjectTable::IsInitialized() { return Table() != nullptr; }

void HandleObjectTable::LockShard(int32_t shard) {
    // The mask keeps the index within the eight shards: 9 picks shard 1. Without a table nothing
    // is locked, so the table must exist across a LockShard and UnlockShard pair.
    if (TableState* st = Table()) st->mShards[shard & 7].mLock.lock();
}

void HandleObjectTable::UnlockShard(int32_t shard) {
    if (TableState* st = Table()) st->mShards[shard & 7].mLock.unlock();
}

HandleObjectInfo* HandleObjectTable::FindOrCreate(const ResourceAddress& address,
                                                  MetaClassDescription* type) {
    bool created = false;
    // Insert returns a reference for the caller in every case but a missing empty record. It is
    // either passed on or, on a type mismatch, given back before the empty record's is taken.
    HandleObjectInfo* info = Insert(address, nullptr, type, 0, true, &created);
    if (created) Attach(info, true, nullptr, 0);
    // A name looked up as another type does not match.
    if (!created && info && !info->mObjectName.IsEmpty() && type && info->mpType != type) {
        info->AdjustRefCount(-1);
        return EmptyRef();
    }
    return info;
}

void HandleObjectTable::RetrieveHandle(HandleBase& out, const ResourceAddress& address,
                                       MetaClassDescription* type) {
    // The handle adopts the reference FindOrCreate took; adding another would keep the record's
    // count from falling back.
    out.AdoptObjectInfo(FindOrCreate(address, type));
}

void HandleObjectTable::FindHandle(HandleBase& out, const ResourceAddress& address) {
    const Symbol name = address.GetName();
    TableState* st = Table();
    if (name.IsEmpty() || address.IsEmpty() || !st) {
        out.AdoptObjectInfo(EmptyRef());
        return;
    }
    Shard& s = st->mShards[ShardOf(name)];
    HandleObjectInfo* found;
    {
        std::lock_guard<std::recursive_mutex> lock(s.mLock);
        found = FindLocked(s, address, name.GetCRC());
        // The reference is taken before the lock is released. Otherwise RemoveUnused could see the
        // record as unused and unlink it between the search and the adoption.
        if (found) found->AdjustRefCount(1);
    }
    out.AdoptObjectInfo(found ? found : EmptyRef());
}

bool HandleObjectTable::Contains(const ResourceAddress& address) {
    const Symbol name = address.GetName();
    TableState* st = Table();
    if (name.IsEmpty() || !st) return false;
    Shard& s = st->mShards[ShardOf(name)];
    std::lock_guard<std::recursive_mutex> lock(s.mLock);
    // The answer holds only at this moment: no reference is taken, so the record may leave the
    // table once the lock is released.
    return FindLocked(s, address, name.GetCRC()) != nullptr;
}

void HandleObjectTable::AddObject(HandleBase& out, const ResourceAddress& address, void* object,
                                  MetaClassDescription* type) {
    bool created = false;
    HandleObjectInfo* info = Insert(address, object, type, 0, true, &created);
    // A record of another type keeps what it holds: the object is not taken
    // (its type's operations would run on it as the record's), and the
    // caller, finding its object not loaded there, keeps it.
    if (!created && info && type && info->mpType && info->mpType != type) {
        EngineLog("HandleObjectTable", "%s is a resource of another type: the object is not taken",
                  DebugNameTable::Describe(address.GetName()).c_str());
        out.AdoptObjectInfo(info);
        return;
    }
    // An existing record of the same type, or one without a type, is given the new object through
    // SetObject, unlike in FindOrCreateWithObject.
    Attach(info, created, object, 0);
    out.AdoptObjectInfo(info);
}

void HandleObjectTable::FindOrCreateWithObject(HandleBase& out, const ResourceAddress& address, void* object,
                                               MetaClassDescription* type) {
    const Symbol name = address.GetName();
    TableState* st = Table();
    if (name.IsEmpty() || address.IsEmpty() || !st) {
        out.AdoptObjectInfo(EmptyRef());
        return;
    }
    bool created = false;
    HandleObjectInfo* info = Insert(address, object, type, 0, true, &created);
    // Only a new record takes the object. When one already existed it keeps its own, and the
    // caller still has to deal with the object passed in.
    if (created) Attach(info, true, object, 0);
    out.AdoptObjectInfo(info);
}

void HandleObjectTable::AddCacheObject(HandleBase& out, void* object, MetaClassDescription* type, bool owned,
                                       const Symbol* name) {
    // Without a given name the record is named after the object's address and its type's symbol,
    // so different live objects get different names.
    const Symbol n = name ? *name : MakeObjectName(object, type);
    const uint32_t extra = owned ? 0u : uint32_t(HandleObjectInfo::eNotOwned);
    bool created = false;
    HandleObjectInfo* info =
        Insert(ResourceAddress(n, eResourceAddress_Cache), object, type, extra, false, &created);
    Attach(info, created, object, extra);
    out.AdoptObjectInfo(info);
}

void HandleObjectTable::CreateInfo(HandleBase& out, Symbol name, void* object, MetaClassDescription* type,
                                   bool owned) {
    // This record is temporary and is never linked, so lookups cannot find it. Its count starts at
    // 1, for the handle alone, with no share for the table.
    HandleObjectInfo* info = new HandleObjectInfo(ResourceAddress(name), type, object, true);
    if (!info) {
        out.AdoptObjectInfo(EmptyRef());
        return;
    }
    if (!owned) info->SetFlags(HandleObjectInfo::eNotOwned);
    info->mRefCount.store(1, std::memory_order_relaxed);
    out.AdoptObjectInfo(info);
}

void HandleObjectTable::FindByNameCRC(HandleBase& out, Symbol name) {
    TableState* st = Table();
    HandleObjectInfo* found = nullptr;
    // A record lives in its name's shard only, so that shard is the walk.
    if (st && !name.IsEmpty()) {
        Shard& s = st->mShards[ShardOf(name)];
        std::lock_guard<std::recursive_mutex> lock(s.mLock);
        HandleTableNode* n = Tree::lower_bound(&s.mHeader, name.GetCRC(), NameCompare());
        // lower_bound answers the first name not below the key, which may be a larger name or the
        // header, so both are ruled out. Among duplicates the first one is returned whatever its
        // type or location.
        if (n != &s.mHeader && NameOf(n) == name.GetCRC()) {
            found = InfoOf(n);
            found->AdjustRefCount(1);
        }
    }
    out.AdoptObjectInfo(found ? found : EmptyRef());
}

namespace {

// Removes a record that only the table and the caller's `held` references
// refer to. The walk takes a reference of its own around the unload so the
// record cannot go while it runs; the count is checked again under the lock
// (where lookups take theirs) before the record leaves the table.
bool RemoveUnused(HandleObjectInfo* info, int32_t held, bool unloadFirst) {
    TableState* st = Table();
    if (!info || !st) return false;
    Shard& s = st->mShards[HandleObjectTable::ShardOf(info->mObjectName)];
    {
        std::lock_guard<std::recursive_mutex> lock(s.mLock);
        // The expected count is the table's one plus `held`. A higher count means someone else
        // uses the record, and it stays.
        if (!info->HasFlags(HandleObjectInfo::eInTable) || info->GetRefCount() != 1 + held) return false;
        info->mRefCount.fetch_add(1, std::memory_order_acq_rel);
    }
    // The unload runs without the shard lock, so lookups may take the record meanwhile. The check
    // below notices them through the count.
    const bool unloaded = unloadFirst && info->Unload();
    bool removed = false;
    {
        std::lock_guard<std::recursive_mutex> lock(s.mLock);
        // With `held` 0 the count went from 1 to 2 for the walk. If it reads 3 now, a lookup took
        // the record during the unload, and it stays in the table, though its object may already
        // be unloaded.
        if (info->HasFlags(HandleObjectInfo::eInTable) && info->GetRefCount() == 2 + held) {
            Unlink(s, info);
            removed = true;
        }
    }
    if (removed) {
        // An object still present here was either not asked to unload or refused to. It is
        // detached so the type's cache does not go on listing a record that has left the table.
        if (void* object = info->GetLoadedObject(); object && !unloaded)
            if (auto detach = HandleObjectServices::Types().mpDetach) detach(info, object);
        info->mRefCount.fetch_sub(1, std::memory_order_acq_rel);  // the table's
    }
    info->AdjustRefCount(-1);  // the walk's
    return removed;
}

}  // namespace

bool HandleObjectTable::RemoveIfUnused(HandleObjectInfo* info) {
    // A cheap check without the lock that turns away records in use; RemoveUnused repeats it under
    // the lock, where the answer counts.
    if (!info || info->GetRefCount() != 1) return false;
    return RemoveUnused(info, 0, true);
}

bool HandleObjectTable::RemoveIfCountIs(HandleObjectInfo* info, int32_t expectedRefs) {
    TableState* st = Table();
    // expectedRefs includes the table's reference and at least one of the caller's. With 2, the
    // count drops to 1 below and the record survives the call.
    if (!info || !st || expectedRefs < 2) return false;
    Shard& s = st->mShards[ShardOf(info->mObjectName)];
    std::lock_guard<std::recursive_mutex> lock(s.mLock);
    // A record with an object is refused, so nothing has to be unloaded or detached here.
    if (!info->HasFlags(HandleObjectInfo::eInTable) || info->GetLoadedObject() ||
        info->GetRefCount() != expectedRefs)
        return false;
    Unlink(s, info);
    info->mRefCount.fetch_sub(1, std::memory_order_acq_rel);  // the caller still holds one
    return true;
}

int32_t HandleObjectTable::ReleaseNotOwned(HandleObjectInfo* info, int32_t delta) {
    TableState* st = Table();
    // With no table there is nothing to leave, so this is plain counting, with the record deleted
    // at 0.
    if (!st) {
        const int32_t now = info->mRefCount.fetch_add(delta, std::memory_order_acq_rel) + delta;
        if (now == 0) delete info;
        return now;
    }
    Shard& s = st->mShards[ShardOf(info->mObjectName)];
    bool leave = false;
    int32_t now;
    {
        std::lock_guard<std::recursive_mutex> lock(s.mLock);
        // The count changes under the lock so that no lookup can take a reference between the drop
        // to 1 and the unlinking. From 2, a delta of -1 gives 1: only the table's reference is
        // left, and the record goes.
        now = info->mRefCount.fetch_add(delta, std::memory_order_acq_rel) + delta;
        if (now == 1 && info->HasFlags(HandleObjectInfo::eInTable)) {
            // Only the table is left: the record leaves it, and the table's
            // reference is now this call's.
            Unlink(s, info);
            leave = true;
        }
    }
    if (leave) {
        // Runs outside the lock. The reference inherited from the table keeps the record alive
        // until the AdjustRefCount below.
        const bool unloaded = info->Unload();
        if (void* object = info->GetLoadedObject(); object && !unloaded)
            if (auto detach = HandleObjectServices::Types().mpDetach) detach(info, object);
        // The record is no longer marked as in the table, so this does not start the leaving steps
        // a second time.
        info->AdjustRefCount(-1);
        return 0;
    }
    if (now == 0) delete info;
    return now;
}

void HandleObjectTable::Rename(const ResourceAddress& address, Symbol newName) {
    const Symbol name = address.GetName();
    TableState* st = Table();
    if (name.IsEmpty() || address.IsEmpty() || !st) return;
    Shard& from = st->mShards[ShardOf(name)];
    HandleObjectInfo* info;
    {
        std::lock_guard<std::recursive_mutex> lock(from.mLock);
        info = FindLocked(from, address, name.GetCRC());
        if (!info) return;
        // The tree is ordered by name, so the record must be out of it before the name changes;
        // renaming it in place would break the order searches rely on. Until Link runs, lookups
        // find it under neither name.
        Unlink(from, info);  // the table's reference moves with it
    }
    // Nothing else links the record now; the name changes between the locks.
    info->mObjectName = newName;
    Shard& to = st->mShards[ShardOf(newName)];
    // The first shard's lock is already released. Holding one lock at a time means two renames in
    // opposite directions cannot block each other.
    std::lock_guard<std::recursive_mutex> lock(to.mLock);
    Link(to, info);
}

namespace {

// Applies a visitor result to a record (lock held); true when the walk stops.
bool Apply(Shard& s, HandleObjectInfo* info, int32_t result, std::vector<HandleObjectInfo*>& released) {
    if (result == HandleObjectTable::eVisit_Remove || result == HandleObjectTable::eVisit_RemoveStop) {
        // The table's reference is not dropped here but parked in `released`, because dropping it
        // may destroy the record and run its type's code, which should not happen under the lock.
        Unlink(s, info);
        released.push_back(info);
    }
    return result == HandleObjectTable::eVisit_Stop || result == HandleObjectTable::eVisit_RemoveStop;
}

void ReleaseAll(std::vector<HandleObjectInfo*>& released) {
    for (HandleObjectInfo* info : released)
        ReleaseTableReference(info);
    released.clear();
}

}  // namespace

void HandleObjectTable::ForEach(Visitor visitor, void* user) {
    Cursor cursor;
    ForEachFrom(cursor, visitor, user);
}

void HandleObjectTable::UnloadAll() {
    // No frame renders from a table that is going away: objects a frame
    // stamped as drawn are let go too.
    gRenderStamp.fetch_add(1, std::memory_order_relaxed);
    // An unload can be refused, for instance while a record is locked, and letting one object go
    // may free others, so the walk is repeated. Four passes bound the work; objects still held
    // after that stay loaded.
    for (int32_t pass = 0; pass < 4; ++pass) {
        std::vector<HandleBase> loaded;
        ForEach(
            [](HandleObjectInfo* info, void* user) -> int32_t {
                // Handles are collected under the shard locks and unloaded afterwards, so each
                // record stays alive although the walk has ended.
                if (info->GetLoadedObject()) static_cast<std::vector<HandleBase>*>(user)->emplace_back(info);
                return eVisit_Next;
            },
            &loaded);
        if (loaded.empty()) return;
        for (HandleBase& handle : loaded) {
            // Persistent records refuse to unload, so the mark has to go first.
            handle.GetObjectInfo()->SetPersistent(false);
            handle.GetObjectInfo()->Unload();
        }
    }
}

// Returns true when the last shard is done and false when the visitor stopped the walk. A stop in
// shard 3 leaves mShard at 3 and mLastName at the last visited name, and the next call continues
// past that name. An mLastName of 0 means the start of the shard. The visitor runs with the shard
// lock held.
bool HandleObjectTable::ForEachFrom(Cursor& cursor, Visitor visitor, void* user) {
    TableState* st = Table();
    if (cursor.mShard < 0) cursor = Cursor();
    if (!st || cursor.mShard >= kShardCount) {
        cursor.mShard = kShardCount;
        cursor.mLastName = 0;
        return true;
    }
    std::vector<HandleObjectInfo*> released;
    bool first = true;
    for (; cursor.mShard < kShardCount; ++cursor.mShard) {
        Shard& s = st->mShards[cursor.mShard];
        bool stopped = false;
        {
            std::lock_guard<std::recursive_mutex> lock(s.mLock);
            HandleTableNode* header = &s.mHeader;
            // A walk that stopped on a shard's last record resumes with the
            // next shard rather than visiting this one again.
            HandleTableNode* n = first && cursor.mLastName != 0
                                     ? Tree::upper_bound(header, cursor.mLastName, NameCompare())
                                     : Tree::begin_node(header);
            while (n != header) {
                // Taken before the visit because Apply may unlink the current node, which resets
                // its links.
                HandleTableNode* next = Tree::next_node(n);
                HandleObjectInfo* info = InfoOf(n);
                // Stored before the visitor runs, so a stop on this record leaves the cursor at
                // the right place even if the record is removed.
                cursor.mLastName = info->mObjectName.GetCRC();
                if (Apply(s, info, visitor(info, user), released)) {
                    stopped = true;
                    break;
                }
                n = next;
            }
        }
        // The table's references go outside the lock.
        ReleaseAll(released);
        if (stopped) return false;
        // The name belongs to the finished shard only; clearing it, with `first` below, makes the
        // next shard start at its beginning.
        cursor.mLastName = 0;
        first = false;
    }
    return true;
}

int32_t HandleObjectTable::Count() {
    TableState* st = Table();
    if (!st) return 0;
    int32_t count = 0;
    // Shards are locked one after another, so while other threads insert or remove, the sum need
    // not match the table at a single moment.
    for (Shard& s : st->mShards) {
        std::lock_guard<std::recursive_mutex> lock(s.mLock);
        count += s.mCount;
    }
    return count;
}

void HandleObjectTable::RegisterEmbeddedObject(HandleBase& out, Symbol name, void* object,
                                               MetaClassDescription* type) {
    FindHandle(out, ResourceAddress(name));
    HandleObjectInfo* info = out.GetObjectInfo();
    const bool found = info && info != HandleObjectInfo::GetEmptyInfo();
    if (!found) {
        AddObject(out, ResourceAddress(name, eResourceAddress_Cache), object, type);
        info = out.GetObjectInfo();
        if (!info || info == HandleObjectInfo::GetEmptyInfo()) return;
        info->SetFlags(HandleObjectInfo::eLoaded);
    } else if (!info->IsLoaded()) {
        // The record exists but has no loaded object, so its state is switched by hand to that of
        // a loaded one. eFixedLocation also makes it match cache addresses, which is how
        // ReleaseEmbeddedObject looks it up by name.
        info->MarkUnloaded();
        info->ClearFlags(HandleObjectInfo::eNeedsLoad);
        info->SetFlags(HandleObjectInfo::eLoaded | HandleObjectInfo::eFixedLocation);
        info->SetObject(object);
    }
    // Reached for an already loaded record too, which then keeps its own object. The persistent
    // mark and the lock each stop an unload, and ReleaseEmbeddedObject takes both back, so the
    // calls must be paired.
    info->SetPersistent(true);
    info->AdjustLockCount(1);
}

void HandleObjectTable::ReleaseEmbeddedObject(Symbol name) {
    HandleBase handle;
    FindHandle(handle, ResourceAddress(name, eResourceAddress_Cache));
    HandleObjectInfo* info = handle.GetObjectInfo();
    if (info && info != HandleObjectInfo::GetEmptyInfo()) ReleaseEmbeddedObject(info);
}

void HandleObjectTable::ReleaseEmbeddedObject(HandleObjectInfo* info) {
    if (!info) return;
    info->SetPersistent(false);
    info->AdjustLockCount(-1);
    info->ClearFlags(HandleObjectInfo::eLoaded);
    // The record stays in the table, marked as needing a load, while the embedded object is
    // withdrawn from it below.
    info->SetFlags(HandleObjectInfo::eNeedsLoad | HandleObjectInfo::eUnloaded);
    info->SetObject(nullptr);
}

Symbol HandleObjectTable::MakeObjectName(const void* object, MetaClassDescription* type) {
    static const char kHex[] = "0123456789abcdef";
    // Room for "res", 16 hex digits of the address, a dot, 16 digits of the type symbol and the
    // terminator: 37 characters.
    char text[3 + 16 + 1 + 16 + 1];
    char* p = text;
    *p++ = 'r';
    *p++ = 'e';
    *p++ = 's';
    // Writes eight bytes in memory order, high digit first, so a byte of 0x3f becomes "3f". On a
    // little-endian machine the value 0x1234 therefore starts with "3412". It reads eight bytes,
    // so pointers must be 64 bits wide.
    auto bytes = [&p](const void* data) {
        const unsigned char* b = static_cast<const unsigned char*>(data);
        for (int i = 0; i < 8; ++i) {
            *p++ = kHex[b[i] >> 4];
            *p++ = kHex[b[i] & 15];
        }
    };
    bytes(&object);
    *p++ = '.';
    const auto symbolOf = HandleObjectServices::Types().mpTypeSymbol;
    // Without a type or installed type services the second half is sixteen zeros, and the address
    // alone tells names apart.
    const uint64_t typeSymbol = type && symbolOf ? symbolOf(type) : 0;
    bytes(&typeSymbol);
    *p = 0;
    return Symbol(static_cast<const char*>(text));
}

void HandleObjectTable::OnResourceOpened(const ResourceAddress& address) {
    const Symbol name = address.GetName();
    TableState* st = Table();
    if (name.IsEmpty() || !st) return;
    Shard& s = st->mShards[ShardOf(name)];
    std::lock_guard<std::recursive_mutex> lock(s.mLock);
    HandleTableNode* header = &s.mHeader;
    // Goes through every record of the name, since duplicates may each have a location to resolve.
    // The lock is held throughout, so the run of equal names cannot change during the walk.
    for (HandleTableNode* n = Tree::lower_bound(header, name.GetCRC(), NameCompare());
         n != header && NameOf(n) == name.GetCRC(); n = Tree::next_node(n))
        InfoOf(n)->ResolveLocation();
}
