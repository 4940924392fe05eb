// PropertyValue: setting, copying, clearing and comparing held values, and
// the holder's own description.
#include "gameengine/meta/properties/propertyvalue.h"

#include <cstddef>
#include <cstring>

#include "gameengine/core/base/memory.h"
#include "gameengine/meta/base/metalog.h"
#include "gameengine/meta/system/description/metaoperations.h"

// Holds one value of a type known only at run time. A value of at most kInlineBytes sits in
// mStorage itself; a larger one sits in a heap block whose address is kept in mStorage. mpType
// decides which reading applies, and null means empty. Copying and assignment both go through Set,
// which clears the old value before making the new one.
static_assert(offsetof(PropertyValue, mStorage) == sizeof(MetaClassDescription*));

PropertyValue::PropertyValue(const PropertyValue& other) {
    if (other.mpType) Set(other.GetValue(), other.mpType);
}

PropertyValue& PropertyValue::operator=(const PropertyValue& other) {
    // An empty source has a null type, for which Set only clears.
    if (this != &other) Set(other.GetValue(), other.mpType);
    return *this;
}

void* PropertyValue::GetValue() {
    if (!mpType) return nullptr;
    if (mpType->mSize <= kInlineBytes) return mStorage;
    void* block;
    std::memcpy(&block, mStorage, sizeof(block));
    return block;
}

bool PropertyValue::Overlaps(const void* address) const {
    const void* value = GetValue();
    if (!value) return false;
    const auto a = reinterpret_cast<uintptr_t>(address);
    const auto begin = reinterpret_cast<uintptr_t>(value);
    // A small value counts as filling the whole inline buffer, because Clear zeroes all of it, not
    // just mSize bytes.
    const size_t size = mpType->mSize > kInlineBytes ? mpType->mSize : kInlineBytes;
    return a >= begin && a < begin + size;
}

bool PropertyValue::Set(const void* value, MetaClassDescription* type) {
    // A source inside the value about to be destroyed is copied out first.
    if (value && Overlaps(value)) {
        PropertyValue copy;
        if (!copy.Set(value, type)) {
            Clear();
            return false;
        }
        Clear();
        // The recursion stops here: this holder is now empty, so Overlaps returns false.
        return Set(copy.GetValue(), type);
    }
    // The old value goes before the checks below, so a failed Set leaves the holder empty rather
    // than unchanged.
    Clear();
    if (!type) return true;
    // A type that needs destroying but cannot be made here (an abstract
    // class) never gets a value: one made of bare bytes would have no object
    // for its operations and its destruction to act on.
    const MetaTypeFunctions* made = type->mTypeFunctions;
    if (!type->CanBeMadeInPlace() || (made && made->Destroy && value && !made->CopyConstruct)) {
        MetaLog("PropertyValue: values of type %s cannot be made%s",
                type->mTypeName ? type->mTypeName : "(unnamed)", value ? " as copies" : "");
        return false;
    }
    void* target = mStorage;
    if (type->mSize > kInlineBytes) {
        target = Memory::Alloc(type->mSize, 16);
        if (!target) {
            MetaLog("PropertyValue: no memory for a value of %u bytes of type %s", unsigned(type->mSize),
                    type->mTypeName ? type->mTypeName : "(unnamed)");
            return false;
        }
        std::memcpy(mStorage, &target, sizeof(target));
        std::memset(target, 0, type->mSize);
    }
    const MetaTypeFunctions* functions = type->mTypeFunctions;
    if (value) {
        if (functions && functions->CopyConstruct)
            functions->CopyConstruct(target, value);
        else
            std::memcpy(target, value, type->mSize);
    } else if (functions && functions->Construct) {
        functions->Construct(target);
    }
    // Set last, so that GetValue and Clear treat the holder as empty until the value is fully
    // made.
    mpType = type;
    return true;
}

void PropertyValue::Clear() {
    if (!mpType) return;
    MetaClassDescription* type = mpType;
    void* value = GetValue();
    // Emptied before Destroy runs, so a destructor that reaches back into this holder finds no
    // value and cannot destroy it twice. GetValue needs mpType, so the address is taken first.
    mpType = nullptr;
    type->Destroy(value);
    if (type->mSize > kInlineBytes) Memory::Free(value);
    std::memset(mStorage, 0, sizeof(mStorage));
}

bool PropertyValue::IsEquivalent(const void* value, MetaClassDescription* type) const {
    if (type != mpType) return false;
    // Both types are null here, so two empty holders match whatever value points to.
    if (!mpType) return true;
    if (!value) return false;
    return mpType->IsEquivalent(GetValue(), value);
}

void MetaType<PropertyValue>::RegisterMetaClass(MetaClassDescription* d) {
    d->mTypeFunctions = &MetaTypeFunctionsOf<PropertyValue>::kTable;
}
