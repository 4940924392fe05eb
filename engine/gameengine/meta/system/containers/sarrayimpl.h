// SArray bodies: the stored form, the finishing pass and the description.
// Included only where an instance is made.
#pragma once

#include "gameengine/meta/system/containers/containerops.h"
#include "gameengine/meta/system/types/metaintrinsics.h"
#include "gameengine/meta/system/containers/sarray.h"

// N is part of the type and is not stored, so changing it changes the stored layout. The block
// path and the element loop share the outer object, which is closed on failure too.
template <class T, int N>
int32_t SArray<T, N>::MetaOperation_Serialize(void* object, MetaClassDescription*, MetaMemberDescription*,
                                              void* userData) {
    auto* self = static_cast<SArray*>(object);
    MetaStream* stream = Meta::StreamOf(userData, "SArray");
    if (!stream) return eMetaOp_Fail;
    stream->BeginObject("SArray", nullptr);
    stream->SetObjectAsArrayType();
    MetaClassDescription* type = GetMetaClassDescription<T>();
    const Meta::ElementOperation serialize(type, ::MetaOperation_Serialize);
    int32_t result = eMetaOp_Succeed;
    // In place, so a read cut short leaves what the element-wise read leaves:
    // the elements before the end read, the rest as they were.
    if (Meta::TakesBlockPath<T>(stream, type, N)) {
        // The whole array moves at once, for example 36 bytes for nine floats. Moving fewer than
        // that counts as a failure.
        const uint64_t bytes = sizeof(self->mData);
        result = Meta::MoveBlock(stream, self->mData, bytes) == bytes ? eMetaOp_Succeed : eMetaOp_Fail;
    } else {
        for (int32_t i = 0; i < N; ++i) {
            const uint32_t token = stream->BeginAnonObject(&self->mData[i]);
            result = serialize(&self->mData[i], stream);
            stream->EndAnonObject(token);
            // Tested after EndAnonObject so that the element's bracket is closed before the loop
            // is left.
            if (result != eMetaOp_Succeed) break;
        }
    }
    stream->EndObject("SArray");
    return result;
}

// Unlike the element loop above, the result is folded to success or failure.
template <class T, int N>
int32_t SArray<T, N>::MetaOperation_SerializeFinish(void* object, MetaClassDescription*,
                                                    MetaMemberDescription*, void* userData) {
    return Meta::RunOnEvery(*static_cast<SArray*>(object), GetMetaClassDescription<T>(),
                            ::MetaOperation_SerializeFinish, userData)
               ? eMetaOp_Succeed
               : eMetaOp_Fail;
}

template <class T, int N>
void MetaType<SArray<T, N>>::RegisterMetaClass(MetaClassDescription* d) {
    using A = SArray<T, N>;
    // Static because InstallOperations is handed the records themselves, and a description links
    // them into its list without copying.
    static MetaOperationDescription sOperations[] = {
        {MetaOperation_Serialize, &A::MetaOperation_Serialize},
        {MetaOperation_SerializeFinish, &A::MetaOperation_SerializeFinish},
    };
    d->mTypeFunctions = &MetaTypeFunctionsOf<A>::kTable;
    d->InstallOperations(sOperations);
}
