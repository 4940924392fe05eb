// SlotTable: the entries, their free list and generations.
#include "gameengine/core/containers/slottable.h"

#include <new>

SlotObject::~SlotObject() = default;

namespace {

// Specified with no engine user named: a field of the slot table's entry word.
inline uint32_t NextOf(uint32_t word) { return (word >> SlotTable::kNextShift) & SlotTable::kNextMask; }
// Specified with no engine user named: a field of the slot table's entry word.
inline uint32_t GenerationOf(uint32_t word) {
    return (word >> SlotTable::kGenerationShift) & SlotTable::kGenerationMask;
}
// Specified with no engine user named: a field of the slot table's entry word.
inline uint32_t CountOf(uint32_t word) { return word & SlotTable::kCountMask; }
// Specified with no engine user named: the slot table's entry word.
inline uint32_t MakeWord(uint32_t next, uint32_t generation, uint32_t count) {
    return ((next & SlotTable::kNextMask) << SlotTable::kNextShift) |
           ((generation & SlotTable::kGenerationMask) << SlotTable::kGenerationShift) | (count & SlotTable::kCountMask);
}

// Leaves the lock on every path.
struct Locked {
    // Specified with no engine user named: the slot table's lock scope.
    explicit Locked(os::CriticalSection& lock) : mLock(lock) { mLock.Enter(); }
    ~Locked() { mLock.Leave(); }
    os::CriticalSection& mLock;
};

}  // namespace

SlotTable::SlotTable(int32_t entries) {
    if (entries < 0) entries = 0;
    if (entries > kMaxEntries) entries = kMaxEntries;
    if (entries > 0) mpEntries = new (std::nothrow) Entry[size_t(entries)];
    if (!mpEntries) return;
    mEntryCount = entries;
    for (int32_t i = 0; i < entries; ++i) {
        // Entry i points at i + 1 (stored + 1); the last at none.
        const uint32_t next = i + 1 < entries ? uint32_t(i + 2) : 0u;
        mpEntries[i] = {nullptr, MakeWord(next, 0, 0)};
    }
    mFirstFree = 0;
}

SlotTable::~SlotTable() { delete[] mpEntries; }

uint32_t SlotTable::Add(SlotObject* object) {
    if (!object) return kInvalidId;
    Locked lock(mLock);
    if (mFirstFree < 0) return kInvalidId;
    const int32_t index = mFirstFree;
    Entry& e = mpEntries[index];
    mFirstFree = int32_t(NextOf(e.mWord)) - 1;
    const uint32_t generation = GenerationOf(e.mWord);
    e.mpObject = object;
    e.mWord = MakeWord(0, generation, 1);
    if (++mInUse > mHighest) mHighest = mInUse;
    return MakeId(index, generation);
}

int32_t SlotTable::FindLocked(uint32_t id) const {
    const int32_t index = int32_t((id >> kNextShift) & kNextMask) - 1;
    if (index < 0 || index >= mEntryCount) return -1;
    const Entry& e = mpEntries[index];
    // A free entry keeps its generation too: only an entry in use answers.
    if (CountOf(e.mWord) == 0 || GenerationOf(e.mWord) != ((id >> kGenerationShift) & kGenerationMask)) return -1;
    return index;
}

SlotTable::Reference SlotTable::Acquire(uint32_t id) {
    Reference ref;
    Locked lock(mLock);
    const int32_t index = FindLocked(id);
    if (index < 0) return ref;
    Entry& e = mpEntries[index];
    // The count has four bits: a sixteenth holder is refused, not wrapped.
    if (CountOf(e.mWord) == kCountMask) return ref;
    ++e.mWord;
    ref.mpTable = this;
    ref.mIndex = index;
    return ref;
}

SlotObject* SlotTable::Get(const Reference& ref) {
    if (ref.IsEmpty() || !ref.mpTable) return nullptr;
    Locked lock(ref.mpTable->mLock);
    return ref.mpTable->mpEntries[ref.mIndex].mpObject;
}

SlotObject* SlotTable::DropLocked(int32_t index) {
    Entry& e = mpEntries[index];
    const uint32_t count = CountOf(e.mWord);
    if (count == 0) return nullptr;
    if (count > 1) {
        --e.mWord;
        return nullptr;
    }
    SlotObject* dead = e.mpObject;
    e.mpObject = nullptr;
    e.mWord = MakeWord(uint32_t(mFirstFree + 1), GenerationOf(e.mWord) + 1, 0);
    mFirstFree = index;
    --mInUse;
    return dead;
}

void SlotTable::Release(Reference& ref) {
    if (ref.IsEmpty() || ref.mpTable != this) return;
    SlotObject* dead;
    {
        Locked lock(mLock);
        dead = DropLocked(ref.mIndex);
    }
    ref = Reference();
    delete dead;
}

bool SlotTable::Remove(uint32_t id) {
    SlotObject* dead;
    {
        Locked lock(mLock);
        const int32_t index = FindLocked(id);
        if (index < 0) return false;
        Entry& e = mpEntries[index];
        if (CountOf(e.mWord) > 1) {
            // Held elsewhere: the id dies now, the object with its last reference.
            e.mWord = MakeWord(NextOf(e.mWord), GenerationOf(e.mWord) + 1, CountOf(e.mWord) - 1);
            return true;
        }
        dead = DropLocked(index);
    }
    delete dead;
    return true;
}
