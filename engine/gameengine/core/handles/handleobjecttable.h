// Handle object table: the one registry of named resource records, split
// into 8 shards by the low 3 bits of the name, each a red-black multiset
// ordered by name under its own re-entrant lock.
#pragma once

#include <cstdint>

#include "gameengine/core/handles/resourceaddress.h"
#include "gameengine/core/text/symbol.h"

class HandleBase;
class HandleObjectInfo;
class MetaClassDescription;

// Every operation works on the one table made by Initialize; without it the
// lookups answer the empty record and nothing is stored. Any thread may look
// up, create and release records. The table holds one reference on every
// record in it. Locks: an operation holds at most its own shard's lock, and
// when code holds several they are taken in ascending shard order; no lock
// is held while meta operations (user code) run.
class HandleObjectTable {
public:
    static constexpr int32_t kShardCount = 8;

    static bool Initialize();
    // Records still linked are unlinked without being freed.
    static void Shutdown();
    static bool IsInitialized();

    static int32_t ShardOf(Symbol name) { return int32_t(name.GetCRC() & 7); }

    // The record of (address, type) with one reference added for the caller,
    // created when absent; the empty record for name 0, or when the name is
    // held by a record of another type.
    static HandleObjectInfo* FindOrCreate(const ResourceAddress& address, MetaClassDescription* type);
    static void RetrieveHandle(HandleBase& out, const ResourceAddress& address, MetaClassDescription* type);
    static void FindHandle(HandleBase& out, const ResourceAddress& address);
    static bool Contains(const ResourceAddress& address);
    // Gives an existing object a record (the one found, or a new one).
    static void AddObject(HandleBase& out, const ResourceAddress& address, void* object,
                          MetaClassDescription* type);
    static void FindOrCreateWithObject(HandleBase& out, const ResourceAddress& address, void* object,
                                       MetaClassDescription* type);
    // An object without a file: always a new cache-kind record, named `name`
    // or MakeObjectName; eNotOwned unless owned.
    static void AddCacheObject(HandleBase& out, void* object, MetaClassDescription* type, bool owned,
                               const Symbol* name = nullptr);
    // A temporary record (not in the table) that dies with its last handle.
    static void CreateInfo(HandleBase& out, Symbol name, void* object, MetaClassDescription* type,
                           bool owned);
    // The first record of the name in shard order, whatever its location.
    static void FindByNameCRC(HandleBase& out, Symbol name);
    // Removes the record when only the table refers to it (unloading it
    // first); true when it was removed.
    static bool RemoveIfUnused(HandleObjectInfo* info);
    static void Rename(const ResourceAddress& address, Symbol newName);
    // An object embedded in another gets a persistent, locked cache-kind
    // record of the name (the one found is reused, loaded in place).
    static void RegisterEmbeddedObject(HandleBase& out, Symbol name, void* object,
                                       MetaClassDescription* type);
    // Lets the embedded object's record go: unlocked, not persistent, unloaded.
    static void ReleaseEmbeddedObject(Symbol name);
    static void ReleaseEmbeddedObject(HandleObjectInfo* info);

    // Walks. The visitor runs under the record's shard lock: it may inspect
    // and flag records and take references, but must not run meta
    // operations or take another shard's lock; the cache manager collects
    // and acts after the walk.
    enum VisitResult : int32_t {
        eVisit_Next = 0,
        eVisit_Stop = 1,
        eVisit_Remove = 2,      // erase, release the table's reference, go on
        eVisit_RemoveStop = 3,  // erase, release, stop
    };
    using Visitor = int32_t (*)(HandleObjectInfo* info, void* user);
    struct Cursor {
        int32_t mShard = 0;
        uint64_t mLastName = 0;
    };
    // Shards 0 to 7, records in ascending name order.
    static void ForEach(Visitor visitor, void* user);
    // Resumes after the cursor; true when the walk finished shard 7.
    static bool ForEachFrom(Cursor& cursor, Visitor visitor, void* user);
    static int32_t Count();
    // Unloads every loaded object, persistent ones too and those stamped by
    // the frame last rendered, in passes (unloading one can unload others),
    // before a table that is going away lets go of its records: it deletes
    // no objects, so what they own would be lost.
    static void UnloadAll();

    // "res" + the object pointer's 8 bytes as hex in memory order + "." + the
    // type symbol's 8 bytes likewise.
    static Symbol MakeObjectName(const void* object, MetaClassDescription* type);

    // Erases the record when it is in the table, holds no object and its
    // reference count is exactly `expectedRefs` (the table's one plus those
    // the caller holds); the table's reference is released. True when erased.
    static bool RemoveIfCountIs(HandleObjectInfo* info, int32_t expectedRefs);

    // The release of a not-owned record in the table (HandleObjectInfo::
    // AdjustRefCount): the count drops under the shard lock, and when only
    // the table is left the record leaves it and is unloaded and freed.
    static int32_t ReleaseNotOwned(HandleObjectInfo* info, int32_t delta);

    // The shard lock of a name, for the records' own fields (re-entrant).
    static void LockShard(int32_t shard);
    static void UnlockShard(int32_t shard);

    // The hook that lets the records of a resource just opened for writing
    // find their location again.
    static void OnResourceOpened(const ResourceAddress& address);
};
