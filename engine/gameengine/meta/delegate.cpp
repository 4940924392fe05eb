// Delegates: FunctionBase's base slots and the blocks of the delegate forms.
#include "gameengine/meta/delegate.h"

#include <cstdio>

#include "gameengine/core/memory.h"

FunctionBase::~FunctionBase() = default;

void* FunctionBase::GetObject() const { return nullptr; }
// A null description is the base answer for an argument slot that the concrete delegate does not
// override.
MetaClassDescription* FunctionBase::GetArgClassDescription() const { return nullptr; }
MetaClassDescription* FunctionBase::GetArg2ClassDescription() const { return nullptr; }
MetaClassDescription* FunctionBase::GetArg3ClassDescription() const { return nullptr; }
MetaClassDescription* FunctionBase::GetArg4ClassDescription() const { return nullptr; }

// The base versions drop the call silently, so a form that takes several arguments must override
// the matching slot to be fired at all.
void FunctionBase::Invoke4(void*, MetaClassDescription*, void*, MetaClassDescription*, void*,
                           MetaClassDescription*, void*, MetaClassDescription*) {}
void FunctionBase::Invoke3(void*, MetaClassDescription*, void*, MetaClassDescription*, void*,
                           MetaClassDescription*) {}
void FunctionBase::Invoke2(void*, MetaClassDescription*, void*, MetaClassDescription*) {}

// The object is destroyed on both paths. Its block is released only with kDelete_Free set and
// kDelete_NotOwnBlock clear; otherwise the block stays with the caller, who must not use the
// object in it again.
void FunctionBase::Delete(uint32_t flags) {
    // The virtual destructor picks the class's own release, so each form's
    // block goes back where it came from.
    if ((flags & kDelete_Free) && !(flags & kDelete_NotOwnBlock))
        delete this;
    else
        this->~FunctionBase();
}

namespace delegate_memory {

// Each delegate form has its own pair, though all three lead to Memory with 16-byte alignment.
// Keep every release matched to its own allocation, so that one form's source can change without
// the others.
void* AllocOptimized(size_t size) noexcept { return Memory::Alloc(size, 16); }
void FreeOptimized(void* block) noexcept { Memory::Free(block); }
void* AllocComplex(size_t size) noexcept { return Memory::Alloc(size, 16); }
void FreeComplex(void* block) noexcept { Memory::Free(block); }
void* AllocFunction(size_t size) noexcept { return Memory::Alloc(size, 16); }
void FreeFunction(void* block) noexcept { Memory::Free(block); }

void ReportRefusedBinding(const char* what) {
    std::fprintf(stderr, "FunctionBase: cannot bind a delegate to a null %s\n", what);
}

void ReportMissingValue() {
    std::fprintf(stderr, "FunctionBase: fired without a value for an argument that needs one; not called\n");
}

}  // namespace delegate_memory
