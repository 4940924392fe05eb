// SlotTable: 32-bit ids for owned objects, with reuse detection. An id names
// an entry and the generation the entry had when the object was added, so an
// id kept past its object's end stops working instead of reaching whatever
// took the entry next.
#pragma once

#include <cstdint>

#include "platform/os/sync.h"

// The objects a table owns: deleted through their virtual destructor.
class SlotObject {
public:
    virtual ~SlotObject();
};

class SlotTable {
public:
    // An entry's word: bits 14 to 27 the next free index + 1 (0: none),
    // bits 4 to 13 the generation, bits 0 to 3 the reference count.
    static constexpr uint32_t kNextShift = 14;
    static constexpr uint32_t kNextMask = 0x3FFFu;
    static constexpr uint32_t kGenerationShift = 4;
    static constexpr uint32_t kGenerationMask = 0x3FFu;
    static constexpr uint32_t kCountMask = 0xFu;
    // Indices travel in 14 bits as index + 1.
    static constexpr int32_t kMaxEntries = int32_t(kNextMask);
    static constexpr uint32_t kInvalidId = 0;

    // A held reference: keeps its entry's object alive until Release.
    struct Reference {
        SlotTable* mpTable = nullptr;
        int32_t mIndex = -1;  // -1: empty
        // Specified with no engine user named (nothing in the engine creates a slot table).
        bool IsEmpty() const { return mIndex < 0; }
    };

    // `entries` is clamped to [0, kMaxEntries].
    // Specified with no engine user named (nothing in the engine creates a slot table).
    explicit SlotTable(int32_t entries);
    // Objects still held are not deleted.
    ~SlotTable();
    SlotTable(const SlotTable&) = delete;
    SlotTable& operator=(const SlotTable&) = delete;

    // The object's id, with one reference held by the table; kInvalidId (and
    // nothing stored) when every entry is taken or the object is null.
    // Specified with no engine user named (nothing in the engine creates a slot table).
    uint32_t Add(SlotObject* object);
    // A reference to the id's object; empty for an invalid or stale id, or
    // when the entry already holds as many references as its count can show.
    // Specified with no engine user named (nothing in the engine creates a slot table).
    Reference Acquire(uint32_t id);
    // Specified with no engine user named (nothing in the engine creates a slot table).
    static SlotObject* Get(const Reference& ref);
    // Drops the reference (emptying it); the last one deletes the object and
    // frees the entry under a new generation.
    // Specified with no engine user named (nothing in the engine creates a slot table).
    void Release(Reference& ref);
    // Drops the table's reference. The entry's generation advances at once,
    // so the id and its copies stop working while references already
    // acquired keep the object alive. False for an invalid or stale id.
    // Specified with no engine user named (nothing in the engine creates a slot table).
    bool Remove(uint32_t id);

    // Test double's entry: the engine never calls this; tests read the entries in use.
    int32_t GetInUseCount() const { return mInUse; }
    // Test double's entry: the engine never calls this; tests read the most entries ever in use.
    int32_t GetHighestInUse() const { return mHighest; }

    // Specified with no engine user named (the id's layout).
    static uint32_t MakeId(int32_t index, uint32_t generation) {
        return (uint32_t(index + 1) << kNextShift) | ((generation & kGenerationMask) << kGenerationShift);
    }

private:
    struct Entry {
        SlotObject* mpObject;
        uint32_t mWord;
    };

    // The entry of a valid, current id, or -1. Lock held.
    // Specified with no engine user named: the id test of Acquire and Remove.
    int32_t FindLocked(uint32_t id) const;
    // Count - 1; at 0 deletes the object and frees the entry. Lock held;
    // returns the object to delete once the lock is left.
    // Specified with no engine user named: the release step of Release and Remove.
    SlotObject* DropLocked(int32_t index);

    os::CriticalSection mLock{4000};
    Entry* mpEntries = nullptr;
    int32_t mEntryCount = 0;
    int32_t mFirstFree = -1;
    int32_t mInUse = 0;
    int32_t mHighest = 0;
};
