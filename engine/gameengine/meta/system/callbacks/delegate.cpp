// Delegates: FunctionBase's base slots and the pools of the delegate forms.
#include "gameengine/meta/system/callbacks/delegate.h"

#include <cstdio>

#include "gameengine/core/log/log.h"
#include "gameengine/core/base/memory.h"
#include "gameengine/core/base/objectpool.h"

FunctionBase::~FunctionBase() = default;

void* FunctionBase::GetObject() const { return nullptr; }
MetaClassDescription* FunctionBase::GetArgClassDescription() const { return nullptr; }
MetaClassDescription* FunctionBase::GetArg2ClassDescription() const { return nullptr; }
MetaClassDescription* FunctionBase::GetArg3ClassDescription() const { return nullptr; }
MetaClassDescription* FunctionBase::GetArg4ClassDescription() const { return nullptr; }

void FunctionBase::Invoke4(void*, MetaClassDescription*, void*, MetaClassDescription*, void*,
                           MetaClassDescription*, void*, MetaClassDescription*) {}
void FunctionBase::Invoke3(void*, MetaClassDescription*, void*, MetaClassDescription*, void*,
                           MetaClassDescription*) {}
void FunctionBase::Invoke2(void*, MetaClassDescription*, void*, MetaClassDescription*) {}

void FunctionBase::Delete(uint32_t flags) {
    // The virtual destructor picks the class's own release, so each form's
    // block goes back where it came from.
    if ((flags & kDelete_Free) && !(flags & kDelete_NotOwnBlock))
        delete this;
    else
        this->~FunctionBase();
}

namespace delegate_support {

namespace {

// The common form's own pool, preallocated because nearly every callback of
// the engine is one; built with the other class pools, ahead of every
// static object that could bind a callback.
__attribute__((init_priority(103)))
ObjectPool gFunctionBasePool(false, "FunctionBase", int(kOptimizedSize),
                             FindClassPoolFigures("FunctionBase").initialCount,
                             FindClassPoolFigures("FunctionBase").growCount,
                             FindClassPoolFigures("FunctionBase").heap);

ObjectPool* ComplexPool() {
    static ObjectPool* const pool = ObjectPool::FindForSize(int(kComplexSize));
    return pool;
}

ObjectPool* FunctionPool() {
    static ObjectPool* const pool = ObjectPool::FindForSize(int(kFunctionSize));
    return pool;
}

// Without its pool (a size no pool holds) a form lives on the engine heap.
void* AllocFrom(ObjectPool* pool, size_t size, const char* tag) {
    return pool ? pool->Alloc(size, tag) : Memory::Alloc(size, 16);
}

void FreeTo(ObjectPool* pool, void* block) {
    if (!block) return;
    if (pool)
        pool->Free(block);
    else
        Memory::Free(block);
}

}  // namespace

void* AllocOptimized(size_t size) noexcept {
    return AllocFrom(&gFunctionBasePool, size, "MethodOptimizedImpl");
}
void FreeOptimized(void* block) noexcept { FreeTo(&gFunctionBasePool, block); }
void* AllocComplex(size_t size) noexcept { return AllocFrom(ComplexPool(), size, "MethodComplexImpl"); }
void FreeComplex(void* block) noexcept { FreeTo(ComplexPool(), block); }
void* AllocFunction(size_t size) noexcept { return AllocFrom(FunctionPool(), size, "FunctionImpl"); }
void FreeFunction(void* block) noexcept { FreeTo(FunctionPool(), block); }

void ReportRefusedBinding(const char* what) {
    EngineLog("FunctionBase", "cannot bind a delegate to a null %s", what);
}

void ReportMissingValue() {
    EngineLog("FunctionBase", "fired without a value for an argument that needs one; not called");
}

bool IsBaseAtStart(MetaClassDescription* type, MetaClassDescription* base) {
    for (int depth = 0; type && depth < 16; ++depth) {
        MetaClassDescription* next = nullptr;
        for (MetaMemberDescription* m = type->mFirstMember; m; m = m->mNextMember)
            if ((m->mFlags & MetaFlag_BaseClass) && m->mOffset == 0) {
                if (m->mMemberType == base) return true;
                next = m->mMemberType;
                break;
            }
        type = next;
    }
    return false;
}

void ReportRefusedValue(MetaClassDescription* type) {
    EngineLog("FunctionBase", "fired with a value of type %s for a function taking another type; not called",
              type ? type->GetCleanTypeName().c_str() : "?");
}

}  // namespace delegate_support
