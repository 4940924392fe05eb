// ObjOwner: its entry list.
#include "gameengine/meta/system/description/objowner.h"

// Keeps an owner's objects in a doubly linked list of pool-allocated entries, each carrying an
// object, its type description and a name. The add functions fill a new entry and hand it to Link,
// which places it at either end. Lookups walk from the first entry, so position decides which of
// two equal (type, name) pairs answers. Removal and clearing both call Unlink and then
// DeleteEntry, which frees the entry before it runs the type's Delete on the object.
static_assert(sizeof(ObjOwner::ObjData) == 40);

// Entries come from the size-class pool of 40-byte elements, under the
// allocation label "ObjData".
ObjectPool* ObjOwner::ObjData::GetAllocationPool() {
    static ObjectPool* const pool = ObjectPool::FindForSize(int(sizeof(ObjData)));
    return pool;
}

void* ObjOwner::ObjData::operator new(size_t size) noexcept {
    // A request above 40 bytes, as a larger derived type would make, does not fit the pool's
    // elements and goes to the heap. operator delete repeats this test and the one for a missing
    // pool, so a block returns to the allocator it came from; change the two together.
    if (size > sizeof(ObjData)) return Memory::Alloc(size, 16);
    ObjectPool* pool = GetAllocationPool();
    return pool ? pool->Alloc(size, "ObjData") : Memory::Alloc(size, 16);
}

void ObjOwner::ObjData::operator delete(void* block, size_t size) noexcept {
    if (!block) return;
    ObjectPool* pool = GetAllocationPool();
    if (size > sizeof(ObjData) || !pool)
        Memory::Free(block);
    else
        pool->Free(block);
}

ObjOwner::~ObjOwner() { ClearObjData(); }

// The pointer on the outer side is not written here, so the entry must be fresh or have passed
// through Unlink, which leaves both null. In an empty list both ends come to point at it.
void ObjOwner::Link(ObjData* entry, bool atFront) {
    if (atFront) {
        entry->mpNext = mpFirstObjData;
        if (mpFirstObjData)
            mpFirstObjData->mpPrev = entry;
        else
            mpLastObjData = entry;
        mpFirstObjData = entry;
    } else {
        entry->mpPrev = mpLastObjData;
        if (mpLastObjData)
            mpLastObjData->mpNext = entry;
        else
            mpFirstObjData = entry;
        mpLastObjData = entry;
    }
    ++mObjDataCount;
}

// The entry must be on this owner's list. A null neighbour is read as that end of the list, so an
// entry that is not linked would null both ends and lower the count.
void ObjOwner::Unlink(ObjData* entry) {
    if (entry->mpPrev)
        entry->mpPrev->mpNext = entry->mpNext;
    else
        mpFirstObjData = entry->mpNext;
    if (entry->mpNext)
        entry->mpNext->mpPrev = entry->mpPrev;
    else
        mpLastObjData = entry->mpPrev;
    entry->mpPrev = entry->mpNext = nullptr;
    --mObjDataCount;
}

// The entry is off the list before its object goes, so a destructor that
// looks at the owner's objects never meets it.
void ObjOwner::DeleteEntry(ObjData* entry) {
    // Copied out first, since `delete entry` frees the fields that the Delete call still needs.
    void* object = entry->mpObject;
    MetaClassDescription* type = entry->mpType;
    entry->mpObject = nullptr;
    entry->mpType = nullptr;
    delete entry;
    if (object && type && type->mTypeFunctions && type->mTypeFunctions->Delete)
        type->mTypeFunctions->Delete(object);
}

bool ObjOwner::AddObjDataEntry(void* object, MetaClassDescription* type, Symbol name) {
    // The entry's operator new is noexcept, so a failed allocation makes this expression null and
    // skips the member initialisers.
    auto* entry = new ObjData;
    if (!entry) return false;
    entry->mName = name;
    entry->mpType = type;
    entry->mpObject = object;
    Link(entry, false);
    return true;
}

bool ObjOwner::AddObjDataEntryAtFront(void* object, MetaClassDescription* type, Symbol name) {
    auto* entry = new ObjData;
    if (!entry) return false;
    entry->mName = name;
    entry->mpType = type;
    entry->mpObject = object;
    Link(entry, true);
    return true;
}

void* ObjOwner::FindObjData(const MetaClassDescription* type, Symbol name) const {
    for (ObjData* e = mpFirstObjData; e; e = e->mpNext)
        if (e->mpType == type && e->mName == name) return e->mpObject;
    return nullptr;
}

void* ObjOwner::FindObjDataOfType(const MetaClassDescription* type) const {
    for (ObjData* e = mpFirstObjData; e; e = e->mpNext)
        if (e->mpType == type) return e->mpObject;
    return nullptr;
}

void* ObjOwner::CreateObjData(MetaClassDescription* type, Symbol name) {
    void* object = type->mTypeFunctions && type->mTypeFunctions->New ? type->mTypeFunctions->New() : nullptr;
    if (!AddObjDataEntry(object, type, name)) {
        if (object) type->mTypeFunctions->Delete(object);
        return nullptr;
    }
    return object;
}

bool ObjOwner::RemoveObjDataEntry(const MetaClassDescription* type, Symbol name) {
    for (ObjData* e = mpFirstObjData; e; e = e->mpNext) {
        if (e->mpType == type && e->mName == name) {
            // The walk has to end here: Unlink nulls the entry's links and DeleteEntry frees it,
            // so there is no next entry to read from it.
            Unlink(e);
            DeleteEntry(e);
            return true;
        }
    }
    return false;
}

void ObjOwner::ClearObjData() {
    // The last entry is read afresh on each pass, because an object's Delete may itself add or
    // remove entries. Entries A, B, C go in the order C, B, A.
    while (ObjData* last = mpLastObjData) {
        Unlink(last);
        DeleteEntry(last);
    }
}
