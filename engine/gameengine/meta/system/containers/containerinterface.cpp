// ContainerInterface: base slots, index iterators, notifying wrappers and the
// operations of its description.
#include "gameengine/meta/system/containers/containerinterface.h"

#include <atomic>

#include "gameengine/core/base/memory.h"
#include "gameengine/core/shared/sharedcallbacks.h"
#include "gameengine/meta/system/description/metaoperations.h"

namespace {

// Null until SetScriptMirrorRelease installs a hook. The release store there pairs with the
// acquire load in ReleaseBase.
std::atomic<ContainerInterface::ScriptMirrorRelease> gScriptMirrorRelease{nullptr};

void FreeIndexCell(void* state) { Memory::Free(state); }

int32_t* IndexOf(const ContainerInterface::Iterator& iterator) {
    return static_cast<int32_t*>(iterator.mpState);
}

// The type that change callbacks receive the container as: the shared
// description of counted pointers, once its getter has run.
MetaClassDescription* CountedPointerDescription() {
    // Only a successful lookup is cached, so a call made before the description can be found
    // answers null and the next call looks again.
    static std::atomic<MetaClassDescription*> cached{nullptr};
    MetaClassDescription* d = cached.load(std::memory_order_acquire);
    if (!d) {
        d = MetaClassDescription::FindByTypeSymbol("Ptr<PtrBase>"_sym);
        if (d) cached.store(d, std::memory_order_release);
    }
    return d;
}

// Runs `id` of the element type, or `fallback`, on every element.
int32_t ForEachElement(ContainerInterface* c, int32_t id, MetaOperation fallback, void* userData) {
    // An empty container succeeds here, before any type lookup or iterator allocation.
    if (c->GetNumElements() <= 0) return eMetaOp_Succeed;
    MetaClassDescription* type = c->GetValueClassDescription();
    MetaOperation op = type ? type->FindOperation(id) : nullptr;
    // The element type's own operation wins; the fallback serves elements with no description or
    // no such operation.
    if (!op) op = fallback;
    // One failing element does not stop the walk: if the second of three fails, the third is still
    // visited and the answer is eMetaOp_Fail.
    bool ok = true;
    ContainerInterface::Iterator it = c->CreateIterator();
    for (bool more = !c->IteratorAtEnd(it); more; more = c->IteratorNext(it))
        if (op && op(c->IteratorGetElement(it), type, nullptr, userData) == eMetaOp_Fail) ok = false;
    // The iterator's state is released by hand; one whose cell could not be allocated carries no
    // deleter.
    if (it.mpDeleter) it.mpDeleter(it.mpState);
    return ok ? eMetaOp_Succeed : eMetaOp_Fail;
}

// The address must be that of the ContainerInterface sub-object itself, since a cast from void*
// applies no base offset.
ContainerInterface* AsContainer(void* object) { return static_cast<ContainerInterface*>(object); }

}  // namespace

// Derived parts are already destroyed here, so a release hook run from this point must not rely on
// their overrides.
ContainerInterface::~ContainerInterface() { ReleaseBase(); }

void ContainerInterface::ReleaseBase() {
    if (mbScriptLocked) {
        // Cleared before the hook runs, so a second ReleaseBase, even one made from inside the
        // hook, does not release the mirror twice.
        mbScriptLocked = false;
        if (ScriptMirrorRelease release = gScriptMirrorRelease.load(std::memory_order_acquire)) release(this);
    }
    // Deletes the listeners without firing them, and ends any pass still running on the list.
    mChangeCallbacks.Clear();
}

// The state is a heap cell holding an element index. Whoever holds the iterator must run mpDeleter
// on mpState when done.
ContainerInterface::Iterator ContainerInterface::CreateIterator() {
    Iterator it;
    auto* cell = static_cast<int32_t*>(Memory::Alloc(sizeof(int32_t), 16));
    if (!cell) return it;
    *cell = 0;
    it.mpState = cell;
    it.mpDeleter = &FreeIndexCell;
    return it;
}

void ContainerInterface::ResetIterator(Iterator& iterator) {
    if (iterator.mpDeleter) iterator.mpDeleter(iterator.mpState);
    // The old cell is already freed, so the whole iterator is replaced. If the new allocation
    // fails, it stands at the end instead of keeping a dangling state.
    iterator = CreateIterator();
}

// An iterator whose cell could not be made stands at the end.
bool ContainerInterface::IteratorAtEnd(const Iterator& iterator) {
    const int32_t* index = IndexOf(iterator);
    // The count is asked afresh each time, so an iterator at index 2 is at the end once the
    // container shrinks to two elements.
    return !index || *index >= GetNumElements();
}

bool ContainerInterface::IteratorNext(Iterator& iterator) {
    int32_t* index = IndexOf(iterator);
    if (!index) return false;
    ++*index;
    // Answers whether the new position holds an element: with three elements, successive calls
    // from index 0 give true, true, false.
    return *index < GetNumElements();
}

void ContainerInterface::IteratorGetElementName(const Iterator& iterator, String& out) {
    // Without a cell, `out` keeps what it held.
    if (const int32_t* index = IndexOf(iterator)) GetElementName(out, *index);
}

void* ContainerInterface::IteratorGetElement(const Iterator& iterator) {
    const int32_t* index = IndexOf(iterator);
    // The index is not range-checked here; callers test IteratorAtEnd or the answer of
    // IteratorNext first.
    return index ? GetElement(*index) : nullptr;
}

void* ContainerInterface::IteratorGetKey(const Iterator& iterator) {
    const int32_t* index = IndexOf(iterator);
    return index ? GetKey(*index) : nullptr;
}

// A keyed container overrides this along with GetKey and GetKeyClassDescription, whose base
// versions answer null.
bool ContainerInterface::IsKeyed() { return false; }
void* ContainerInterface::GetKey(int32_t) { return nullptr; }
MetaClassDescription* ContainerInterface::GetKeyClassDescription() { return nullptr; }
bool ContainerInterface::IsContainer() { return true; }
bool ContainerInterface::AllocateElements(int32_t) { return false; }

void ContainerInterface::ClearElements() {
    // Going from the last index down means a removal never shifts an element still to be removed.
    for (int32_t i = GetNumElements() - 1; i >= 0; --i) {
        RemoveElement(i);
        // Listeners hear of each removal and see the container shrink: three elements give three
        // passes.
        NotifyChange();
    }
}

MetaClassDescription* ContainerInterface::GetContainerClassDescription() {
    return GetMetaClassDescription<ContainerInterface>();
}

// Must match GetContainerClassDescription: CastContainerToConcrete hands out the two as one object
// and its type.
void* ContainerInterface::GetContainerObject() { return this; }

int32_t ContainerInterface::NotifyChange() {
    if (mChangeCallbacks.IsEmpty()) return 0;
    ContainerInterface* self = this;
    // The value is the address of the local pointer, not the container's own address, so a
    // listener reads it as a counted pointer and must not keep that address after the call. With a
    // null description, delegates skip their type check.
    return int32_t(mChangeCallbacks.Call(&self, CountedPointerDescription()));
}

bool ContainerInterface::AllocateElementsAndNotify(int32_t count) {
    const bool done = AllocateElements(count);
    if (done) NotifyChange();
    return done;
}

int32_t ContainerInterface::ClearAndNotify() {
    ClearElements();
    // Counts this last pass only. With one listener and three elements, the base ClearElements
    // makes three calls, then this one answers 1.
    return NotifyChange();
}

int32_t ContainerInterface::RemoveElementAndNotify(int32_t index) {
    RemoveElement(index);
    // Fires whatever RemoveElement did; the answer is the number of listeners called, not a sign
    // of success.
    return NotifyChange();
}

int32_t ContainerInterface::AddElementAndNotify(int32_t index, const void* key, const void* value,
                                                MetaClassDescription* valueType) {
    AddElement(index, key, value, valueType);
    return NotifyChange();
}

int32_t ContainerInterface::SetElementAndNotify(int32_t index, const void* key, const void* value,
                                                MetaClassDescription* valueType) {
    SetElement(index, key, value, valueType);
    return NotifyChange();
}

void ContainerInterface::SetScriptMirrorRelease(ScriptMirrorRelease release) {
    gScriptMirrorRelease.store(release, std::memory_order_release);
}

// ---------------------------------------------------------------------------
// Operations

int32_t ContainerInterface::MetaOperation_ScriptLock(void* object, MetaClassDescription*,
                                                     MetaMemberDescription*, void*) {
    AsContainer(object)->mbScriptLocked = true;
    return eMetaOp_Succeed;
}

int32_t ContainerInterface::MetaOperation_ScriptUnlock(void* object, MetaClassDescription*,
                                                       MetaMemberDescription*, void*) {
    // Only drops the flag. The hook is not run, and ReleaseBase will not run it later unless the
    // container is locked again.
    AsContainer(object)->mbScriptLocked = false;
    return eMetaOp_Succeed;
}

int32_t ContainerInterface::MetaOperation_CollectObjectsOfType(void* object, MetaClassDescription*,
                                                               MetaMemberDescription*, void* userData) {
    // The leading :: picks the global operation id; the plain name would find this member
    // function.
    return ForEachElement(AsContainer(object), ::MetaOperation_CollectObjectsOfType,
                          &Meta::CollectObjectsOfTypeDefault, userData);
}

// Each element goes through its own type's CRC, so the CRC follows the
// elements' values whatever their size.
int32_t ContainerInterface::MetaOperation_ObjectCrc(void* object, MetaClassDescription*,
                                                    MetaMemberDescription*, void* userData) {
    // The walk's result is dropped, so an element that fails does not fail the container's CRC.
    ForEachElement(AsContainer(object), ::MetaOperation_ObjectCrc, &Meta::DefaultObjectCrc, userData);
    return eMetaOp_Succeed;
}

int32_t ContainerInterface::MetaOperation_FromString(void* object, MetaClassDescription*,
                                                     MetaMemberDescription*, void*) {
    ContainerInterface* c = AsContainer(object);
    // Keyed containers keep their contents and still report success.
    if (c->IsKeyed()) return eMetaOp_Succeed;
    c->ClearElements();
    // Fires once more after the clearing, so listeners are told even when the container was
    // already empty.
    c->NotifyChange();
    return eMetaOp_Succeed;
}

int32_t ContainerInterface::MetaOperation_ToString(void*, MetaClassDescription*, MetaMemberDescription*,
                                                   void*) {
    return eMetaOp_Succeed;
}

// ---------------------------------------------------------------------------
// Description

namespace {

// The base is never made on its own: its construct step is DoNothing, the
// one of descriptions whose objects only their owner makes, so no reader
// takes it for a type it can make and later destroy.
void DeleteContainer(void* object) { delete static_cast<ContainerInterface*>(object); }
void CopyNothing(void*, const void*) {}
// Runs the destructor only and leaves the memory to its owner, where DeleteContainer frees it too.
void DestroyContainer(void* object) { static_cast<ContainerInterface*>(object)->~ContainerInterface(); }

void CastContainerToConcrete(void** object, MetaClassDescription** description) {
    // Kept in a local because *object is overwritten below, while both answers must come from the
    // original container.
    ContainerInterface* c = static_cast<ContainerInterface*>(*object);
    *description = c->GetContainerClassDescription();
    *object = c->GetContainerObject();
}

// Filled by position, so the order must follow the fields of MetaTypeFunctions.
constexpr MetaTypeFunctions kContainerFunctions{nullptr,      &DeleteContainer,  &DoNothing,
                                                &CopyNothing, &DestroyContainer, &CastContainerToConcrete};

}  // namespace

void MetaType<ContainerInterface>::RegisterMetaClass(MetaClassDescription* d) {
    // Static, so the entries outlive this call.
    static MetaOperationDescription sOperations[] = {
        {MetaOperation_ScriptLock, &ContainerInterface::MetaOperation_ScriptLock},
        {MetaOperation_ScriptUnlock, &ContainerInterface::MetaOperation_ScriptUnlock},
        {MetaOperation_CollectObjectsOfType, &ContainerInterface::MetaOperation_CollectObjectsOfType},
        {MetaOperation_ObjectCrc, &ContainerInterface::MetaOperation_ObjectCrc},
    };
    d->mTypeFunctions = &kContainerFunctions;
    d->InstallOperations(sOperations);
}
