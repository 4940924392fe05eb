// ScriptEnum: its description and the operations every script-defined enum
// type receives.
#include "gameengine/script/scriptenum.h"

#include <cstddef>
#include <cstring>
#include <new>

#include "gameengine/meta/metaoperations.h"
#include "gameengine/script/scriptmanager.h"

// Describes a script enum to the meta system as a single String member and supplies operations
// that read, write, compare and wrap that string. InstallEnumOperations binds them to a type
// description at run time, so every type passed to it shares one set. Each operation defined here
// receives its argument or result through userData; when that is null it does nothing and still
// reports success.
void MetaType<ScriptEnum>::RegisterMetaClass(MetaClassDescription* d) {
    static MetaMemberDescription sValue;
    d->mTypeFunctions = &MetaTypeFunctionsOf<ScriptEnum>::kTable;
    d->AddMember(&sValue, "mCurValue", offsetof(ScriptEnum, mCurValue), 0, GetMetaClassDescription<String>());
}

namespace {

const String& TextOf(const void* value) { return static_cast<const ScriptEnum*>(value)->mCurValue; }

// Same length and the same bytes: letter case counts.
int32_t EnumEquivalence(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    auto* request = static_cast<EquivalenceRequest*>(userData);
    // Without a request or a second value mbEqual keeps what the caller put there, so the success
    // code alone says nothing about equality.
    if (!request || !request->mpOther) return eMetaOp_Succeed;
    const String& a = TextOf(object);
    const String& b = TextOf(request->mpOther);
    // Testing the sizes first keeps memcmp inside both strings: "on" against "only" stops at 2 !=
    // 4 and no byte is read.
    request->mbEqual = a.size() == b.size() && std::memcmp(a.c_str(), b.c_str(), a.size()) == 0;
    return eMetaOp_Succeed;
}

int32_t EnumToString(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    if (userData) *static_cast<String*>(userData) = TextOf(object);
    return eMetaOp_Succeed;
}

int32_t EnumFromString(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    // The text is stored as it comes, with no check against the names the enum defines.
    if (userData) static_cast<ScriptEnum*>(object)->mCurValue = *static_cast<const String*>(userData);
    return eMetaOp_Succeed;
}

int32_t EnumCreateComputedValue(void*, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    using Holder = ComputedValueDerived<ScriptEnum>;
    auto* request = static_cast<CreateComputedValueRequest*>(userData);
    if (!request) return eMetaOp_Succeed;
    // A buffer too small for a whole Holder is treated like no buffer, and the pool serves
    // instead.
    if (request->mpBuffer && request->mBufferSize >= int32_t(sizeof(Holder))) {
        request->mpValue = new (request->mpBuffer) Holder();
    } else {
        // A pool element starts zero-filled.
        void* block = Holder::operator new(sizeof(Holder));
        if (block) std::memset(block, 0, sizeof(Holder));
        // A failed allocation leaves mpValue null while the operation still returns success, so
        // only the pointer tells the caller.
        request->mpValue = block ? new (block) Holder() : nullptr;
    }
    return eMetaOp_Succeed;
}

}  // namespace

void ScriptManager::InstallEnumOperations(MetaClassDescription* type) {
    if (!type) return;
    type->InstallRuntimeOperation(MetaOperation_Equivalence, &EnumEquivalence);
    type->InstallRuntimeOperation(MetaOperation_ToString, &EnumToString);
    type->InstallRuntimeOperation(MetaOperation_FromString, &EnumFromString);
    type->InstallRuntimeOperation(MetaOperation_CreateAnimMixer, &Meta::CreateAnimMixerThroughMaker);
    type->InstallRuntimeOperation(MetaOperation_CreateComputedValue, &EnumCreateComputedValue);
}
