// ScriptTemporaryValue: a default-constructed value of a described type for
// the length of one conversion, shared by the script runtime's files.
#pragma once

#include <cstring>

#include "gameengine/core/base/memory.h"
#include "gameengine/meta/system/description/metaclassdescription.h"

// Get() is null for a null type or when the heap cannot give the block.
class ScriptTemporaryValue {
public:
    explicit ScriptTemporaryValue(MetaClassDescription* type) : mpType(type) {
        if (!type) return;
        mpValue = Memory::Alloc(type->mSize ? type->mSize : 1, 16);
        if (!mpValue) return;
        // A type without a Construct entry starts as zero bytes.
        std::memset(mpValue, 0, type->mSize);
        type->Construct(mpValue);
    }
    ~ScriptTemporaryValue() {
        if (!mpValue) return;
        mpType->Destroy(mpValue);
        Memory::Free(mpValue);
    }
    ScriptTemporaryValue(const ScriptTemporaryValue&) = delete;
    ScriptTemporaryValue& operator=(const ScriptTemporaryValue&) = delete;

    void* Get() const { return mpValue; }

private:
    MetaClassDescription* mpType;
    void* mpValue = nullptr;
};
