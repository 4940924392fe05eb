// PropertyValue: one value of any described type, held in place when its
// type is at most 40 bytes and in a heap block otherwise.
#pragma once

#include <cstdint>

#include "gameengine/meta/system/types/metaintrinsics.h"
#include "gameengine/meta/system/description/metatype.h"

// The holder owns its value and makes, copies and destroys it through the
// type's functions: a type without a Construct entry starts as zero bytes and
// one without a CopyConstruct entry is copied byte for byte. The layout (type
// pointer, then 40 bytes) is what the property-set key CRC reads. A value
// must be cleared before Meta::ReleaseAll empties the type descriptions.
class PropertyValue {
public:
    static constexpr uint32_t kInlineBytes = 40;

    PropertyValue() = default;
    PropertyValue(const PropertyValue& other);
    // Specified with no engine user named.
    PropertyValue& operator=(const PropertyValue& other);
    ~PropertyValue() { Clear(); }

    // Replaces the value by a copy of `value` of `type`, or by a default one
    // when `value` is null; a null type empties the holder. `value` may lie
    // in the value held now. False (and an empty holder) only when the heap
    // cannot supply the block.
    bool Set(const void* value, MetaClassDescription* type);
    void Clear();

    // Specified with no engine user named.
    template <class T>
    bool SetValue(const T& value) {
        return Set(&value, GetMetaClassDescription<T>());
    }
    // The value when it reads as T (Meta::IsReadableAs), else null.
    template <class T>
    T* Get() {
        return Meta::IsReadableAs(mpType, GetMetaClassDescription<T>()) ? static_cast<T*>(GetValue())
                                                                        : nullptr;
    }

    bool IsEmpty() const { return mpType == nullptr; }
    // Test double's entry: the engine never calls this; tests read the value's state through it.
    MetaClassDescription* GetType() const { return mpType; }
    // The value's address (the storage or the block); null when empty.
    void* GetValue();
    const void* GetValue() const { return const_cast<PropertyValue*>(this)->GetValue(); }
    // Test double's entry: the engine never calls this; tests read the value's state through it.
    bool IsHeld() const { return mpType && mpType->mSize > kInlineBytes; }

    // Equal when both are empty, or both hold the same type and its
    // equivalence operation (the default one when it has none) says so.
    bool IsEquivalent(const void* value, MetaClassDescription* type) const;
    // Test double's entry: the engine never calls this; tests compare values through it.
    bool IsEquivalent(const PropertyValue& other) const {
        return IsEquivalent(other.GetValue(), other.mpType);
    }

    MetaClassDescription* mpType = nullptr;
    alignas(8) unsigned char mStorage[kInlineBytes] = {};

private:
    bool Overlaps(const void* address) const;
};

static_assert(sizeof(PropertyValue) == 48, "a type pointer and 40 bytes of storage");

QV_META_TYPE_NAME(PropertyValue, "class PropertyValue");
QV_META_DECLARE_TYPE(PropertyValue);
