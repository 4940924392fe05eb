// ScriptEnum: its description and the operations every script-defined enum
// type receives.
#include "gameengine/script/runtime/objects/scriptenum.h"

#include <cstddef>
#include <cstring>

#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/script/runtime/scriptmanager.h"

namespace {

const String& TextOf(const void* value) { return static_cast<const ScriptEnum*>(value)->mCurValue; }

// Same length and the same bytes: letter case counts.
int32_t EnumEquivalence(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    auto* request = static_cast<EquivalenceRequest*>(userData);
    if (!request || !request->mpOther) return eMetaOp_Succeed;
    const String& a = TextOf(object);
    const String& b = TextOf(request->mpOther);
    request->mbEqual = a.size() == b.size() && std::memcmp(a.c_str(), b.c_str(), a.size()) == 0;
    return eMetaOp_Succeed;
}

int32_t EnumToString(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    if (userData) *static_cast<String*>(userData) = TextOf(object);
    return eMetaOp_Succeed;
}

int32_t EnumFromString(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    if (userData) static_cast<ScriptEnum*>(object)->mCurValue = *static_cast<const String*>(userData);
    return eMetaOp_Succeed;
}

// The operations of the value type, in their install order.
MetaOperationDescription sEnumOperations[] = {
    {MetaOperation_CreateAnimMixer, &Meta::CreateAnimMixerThroughMaker},
    {MetaOperation_CreateComputedValue, &CreateComputedValueOf<ScriptEnum>},
    {MetaOperation_Equivalence, &EnumEquivalence},
    {MetaOperation_ToString, &EnumToString},
    {MetaOperation_FromString, &EnumFromString},
};

// The same five as every script-made enumeration type receives them, in
// their install order there.
constexpr MetaOperationDescription kScriptEnumTypeOperations[] = {
    {MetaOperation_Equivalence, &EnumEquivalence},
    {MetaOperation_ToString, &EnumToString},
    {MetaOperation_FromString, &EnumFromString},
    {MetaOperation_CreateAnimMixer, &Meta::CreateAnimMixerThroughMaker},
    {MetaOperation_CreateComputedValue, &CreateComputedValueOf<ScriptEnum>},
};

}  // namespace

// String-valued: property sets take it where a String is asked for and
// scripts receive its text.
void MetaType<ScriptEnum>::RegisterMetaClass(MetaClassDescription* d) {
    static MetaMemberDescription sValue;
    d->AddFlags(MetaFlag_ScriptEnum);
    d->mTypeFunctions = &MetaTypeFunctionsOf<ScriptEnum>::kTable;
    d->InstallOperations(sEnumOperations);
    d->AddMember(&sValue, "mCurValue", offsetof(ScriptEnum, mCurValue), 0, GetMetaClassDescription<String>());
}

void ScriptManager::InstallEnumOperations(MetaClassDescription* type) {
    if (!type) return;
    for (const MetaOperationDescription& op : kScriptEnumTypeOperations)
        type->InstallRuntimeOperation(op.mId, op.mFunction);
}
