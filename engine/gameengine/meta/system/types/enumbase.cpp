// EnumBase's description, the fill of wrapper descriptions and the four
// wrapper operations.
#include "gameengine/meta/system/types/enumbase.h"

#include <cstring>

#include "gameengine/core/base/memory.h"
#include "gameengine/meta/system/types/metaintrinsics.h"
#include "gameengine/meta/system/description/metaoperations.h"

namespace {

// EnumBase is one byte nobody reads: made and freed, never written.
void* NewEnumBase() { return Memory::Alloc(1, 16); }
void DeleteEnumBase(void* object) { Memory::Free(object); }
void Nothing(void*) {}
// As a base, EnumBase takes no room and shares offset 0 with mVal. A construct or copy that wrote
// even one byte would overwrite part of the wrapper's value, so these do nothing.
void CopyNothing(void*, const void*) {}

constexpr MetaTypeFunctions kEnumBaseFunctions{&NewEnumBase, &DeleteEnumBase, &Nothing,
                                               &CopyNothing, &Nothing,        nullptr};

// Reads the four bytes at the start of a wrapper, which the asserts in QV_ENUM_VALUES guarantee to
// be mVal.
int32_t ValueOf(const void* object) {
    int32_t value;
    std::memcpy(&value, object, sizeof(value));
    return value;
}

// Relies on mVal being the first member of the description. With no description or no member it
// gives null, and the name lookups then find nothing and fail.
const MetaEnumDescription* ValuesOf(const MetaClassDescription* d) {
    return d && d->mFirstMember ? d->mFirstMember->mValues : nullptr;
}

}  // namespace

void MetaType<EnumBase>::RegisterMetaClass(MetaClassDescription* d) {
    d->AddFlags(MetaFlag_NotSerialized | MetaFlag_Bit20);
    d->mTypeFunctions = &kEnumBaseFunctions;
}

namespace Meta {

void FillEnumWrapper(MetaClassDescription* d, MetaOperationDescription (&operations)[4],
                     MetaMemberDescription (&members)[2], MetaEnumDescription* records,
                     const EnumValueName* values, size_t count) {
    d->AddFlags(MetaFlag_EnumWrapper | MetaFlag_Bit8);
    // Four bytes is the whole wrapper, as QV_ENUM_VALUES asserts.
    d->mTypeFunctions = &MetaPlainTypeFunctions<4>::kTable;
    operations[0] = {MetaOperation_ConvertFrom, &EnumConvertFrom};
    operations[1] = {MetaOperation_FromString, &EnumFromString};
    operations[2] = {MetaOperation_ToString, &EnumToString};
    operations[3] = {MetaOperation_Equivalence, &EnumEquivalence};
    d->InstallOperations(operations);
    // mVal has to be added before the base class, because ValuesOf looks only at the first member.
    MetaMemberDescription* value =
        d->AddMember(&members[0], "mVal", 0, MetaFlag_EnumInt, GetMetaClassDescription<int32_t>());
    // records needs room for count entries. They form the chain that the text operations walk
    // later, so they must outlive this call.
    for (size_t i = 0; i < count; ++i)
        value->AddValue(&records[i], values[i].mName, values[i].mValue);
    d->AddBaseClass(&members[1], "Baseclass_EnumBase", 0, GetMetaClassDescription<EnumBase>());
}

// An int32 is taken as it is, without a look at the value list. EnumHTextAlignmentType accepts 7
// this way, and EnumToString then fails for it.
int32_t EnumConvertFrom(void* object, MetaClassDescription* d, MetaMemberDescription* m, void* userData) {
    const auto* request = static_cast<const ConvertFromRequest*>(userData);
    if (request && request->mpSource && request->mpSourceType == GetMetaClassDescription<int32_t>()) {
        std::memcpy(object, request->mpSource, sizeof(int32_t));
        return eMetaOp_Succeed;
    }
    return DefaultConvertFrom(object, d, m, userData);
}

int32_t EnumFromString(void* object, MetaClassDescription* d, MetaMemberDescription*, void* userData) {
    const auto* text = static_cast<const String*>(userData);
    if (!text) return eMetaOp_Fail;
    for (const MetaEnumDescription* v = ValuesOf(d); v; v = v->mNext) {
        // Compares characters, not pointers: "Centered" gives 2, while "centered" matches nothing,
        // so the call fails and the object keeps its value.
        if (v->mName && text->view() == v->mName) {
            std::memcpy(object, &v->mValue, sizeof(int32_t));
            return eMetaOp_Succeed;
        }
    }
    return eMetaOp_Fail;
}

int32_t EnumToString(void* object, MetaClassDescription* d, MetaMemberDescription*, void* userData) {
    auto* out = static_cast<String*>(userData);
    const int32_t value = ValueOf(object);
    for (const MetaEnumDescription* v = ValuesOf(d); v; v = v->mNext) {
        if (v->mValue == value && v->mName) {
            // A null out is allowed and turns the call into a test of whether the value has a
            // name. On failure the output text is left alone.
            if (out) *out = v->mName;
            return eMetaOp_Succeed;
        }
    }
    return eMetaOp_Fail;
}

int32_t EnumEquivalence(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    auto* request = static_cast<EquivalenceRequest*>(userData);
    if (!request || !request->mpOther) return eMetaOp_Fail;
    // Only the numbers are compared, so values without a name compare as well. mpOther must point
    // to a wrapper or another int32.
    request->mbEqual = ValueOf(object) == ValueOf(request->mpOther);
    return eMetaOp_Succeed;
}

}  // namespace Meta
