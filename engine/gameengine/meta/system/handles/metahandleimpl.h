// Bodies of the Handle<T> and HandleLock<T> descriptions; included only by
// the .cpp files that instantiate handles (QV_INSTANTIATE_HANDLES).
#pragma once

#include <cstring>
#include <new>

#include "gameengine/meta/system/handles/metahandle.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/stream/metastream.h"

// Binds handles of a concrete T to the type-erased code in HandleMeta. The constructors and the
// name assignment turn a name or an address into a record through SetObjectAddress, passing T's
// description along. TypedOps does the same for the operations: it casts the void object, adds T's
// description and forwards to the shared functions. The two RegisterMetaClass bodies put these
// functions into the operation tables. Handle<T> operations work on the handle in place, while the
// HandleLock<T> ones build a plain HandleBase first and assign it, so that the lock follows the
// record.
template <class T>
Handle<T>::Handle(const Symbol& name) {
    SetObjectAddress(ResourceAddress(name), GetMetaClassDescription<T>());
}

template <class T>
Handle<T>::Handle(const ResourceAddress& address) {
    SetObjectAddress(address, GetMetaClassDescription<T>());
}

template <class T>
Handle<T>::Handle(const String& name) {
    SetObjectAddress(ResourceAddress(name), GetMetaClassDescription<T>());
}

template <class T>
Handle<T>& Handle<T>::operator=(const Symbol& name) {
    SetObjectAddress(ResourceAddress(name), GetMetaClassDescription<T>());
    return *this;
}

namespace handle_meta_detail {

// Stateless adapters from the generic operation signature to T. The object pointer is cast
// straight to the handle type, so it must point at a complete handle; nothing here checks it for
// null.
template <class T>
struct TypedOps {
    static MetaClassDescription* Type() { return GetMetaClassDescription<T>(); }

    static int32_t Serialize(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
        return HandleMeta::TypedSerialize(*static_cast<HandleBase*>(object), Type(), userData);
    }
    static int32_t ConvertFrom(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                               void* userData) {
        return HandleMeta::TypedConvertFrom(*static_cast<HandleBase*>(object), Type(), d, m, userData);
    }
    static int32_t FromString(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
        return HandleMeta::TypedFromString(*static_cast<HandleBase*>(object), Type(), userData);
    }
    static int32_t CreateComputedValue(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                       void* userData) {
        return CreateComputedValueOf<Handle<T>>(object, d, m, userData);
    }

    // A lock moves with the record: the new one is locked before the old one
    // is let go, and a record read again keeps its one lock.
    static int32_t LockSerialize(void* object, MetaClassDescription*, MetaMemberDescription* m,
                                 void* userData) {
        auto* lock = static_cast<HandleLock<T>*>(object);
        auto* stream = static_cast<MetaStream*>(userData);
        // Writing changes no record, so the lock itself can be passed on; a null stream takes this
        // path too.
        if (!stream || !stream->IsRead())
            return HandleMeta::BaseSerialize(object, GetMetaClassDescription<HandleBase>(), m, userData);
        // The copy starts with the lock's present record, so the lock keeps holding that one
        // during the read. The assignment below runs whatever the result is: on a failure the lock
        // takes over what the read left in the copy.
        HandleBase read(*lock);
        const int32_t result =
            HandleMeta::BaseSerialize(&read, GetMetaClassDescription<HandleBase>(), m, userData);
        *lock = read;
        return result;
    }
    static int32_t LockConvertFrom(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                   void* userData) {
        auto* lock = static_cast<HandleLock<T>*>(object);
        const auto* request = static_cast<const ConvertFromRequest*>(userData);
        if (request && request->mpSource) {
            // Source types are told apart by the address of their description. The converted
            // handle starts empty and is assigned even when the conversion fails, so a failed text
            // conversion that yields no record also drops the old lock.
            if (request->mpSourceType == GetMetaClassDescription<String>()) {
                HandleBase converted;
                const int32_t result = HandleMeta::TypedConvertFrom(converted, Type(), d, m, userData);
                *lock = converted;
                return result;
            }
            // Matches a handle of the same T alone; a handle of another type, or another
            // HandleLock<T>, goes to the default conversion.
            if (request->mpSourceType == GetMetaClassDescription<Handle<T>>()) {
                *lock = *static_cast<const Handle<T>*>(request->mpSource);
                return eMetaOp_Succeed;
            }
        }
        return Meta::DefaultConvertFrom(object, d, m, userData);
    }
    static int32_t LockFromString(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                  void* userData) {
        const auto* text = static_cast<const String*>(userData);
        // A missing text fails before the lock is touched.
        if (!text) return eMetaOp_Fail;
        // As a conversion from the text: a name the table holds as another
        // type leaves the lock empty and fails.
        const ConvertFromRequest request{text, GetMetaClassDescription<String>()};
        HandleBase converted;
        // The cast only satisfies the void user-data parameter. The request is a const object, so
        // the conversion must not write to it.
        const int32_t result = HandleMeta::TypedConvertFrom(converted, Type(), d, m,
                                                            const_cast<ConvertFromRequest*>(&request));
        *static_cast<HandleLock<T>*>(object) = converted;
        return result;
    }
};

}  // namespace handle_meta_detail

template <class T>
void MetaType<Handle<T>>::RegisterMetaClass(MetaClassDescription* d) {
    using Ops = handle_meta_detail::TypedOps<T>;
    // Function-local statics outlive this call, and every T has its own set because each
    // instantiation is a separate function.
    static MetaOperationDescription sOperations[] = {
        {MetaOperation_Serialize, &Ops::Serialize},
        {MetaOperation_ObjectCrc, &HandleMeta::ObjectCrc},
        {MetaOperation_Equivalence, &HandleMeta::Equivalence},
        {MetaOperation_ConvertFrom, &Ops::ConvertFrom},
        {MetaOperation_LoadDependentResources, &HandleMeta::LoadDependentResources},
        {MetaOperation_GetObjectName, &HandleMeta::GetObjectName},
        {MetaOperation_CreateComputedValue, &Ops::CreateComputedValue},
        {MetaOperation_FromString, &Ops::FromString},
        {MetaOperation_PreloadDependentResources, &HandleMeta::PreloadDependentResources},
    };
    static MetaMemberDescription sBase;
    // The handle is one pointer wide, which leaves no room for members besides the record pointer.
    static_assert(sizeof(Handle<T>) == sizeof(void*));
    d->AddFlags(MetaFlag_Handle | MetaFlag_Bit4);
    d->mTypeFunctions = &MetaTypeFunctionsOf<Handle<T>>::kTable;
    d->InstallOperations(sOperations);
    // Offset 0 agrees with the operations, which use the object's address directly as that of its
    // HandleBase.
    d->AddBaseClass(&sBase, "Baseclass_HandleBase", 0, GetMetaClassDescription<HandleBase>());
}

template <class T>
void MetaType<HandleLock<T>>::RegisterMetaClass(MetaClassDescription* d) {
    using Ops = handle_meta_detail::TypedOps<T>;
    // Shorter than the table of Handle<T>: there are no entries for loading or preloading
    // dependent resources, the object name or computed values. The description also gets neither
    // MetaFlag_Handle nor the HandleBase base class, so code that looks for those will not see a
    // lock as a handle.
    static MetaOperationDescription sOperations[] = {
        {MetaOperation_Serialize, &Ops::LockSerialize},
        {MetaOperation_ObjectCrc, &HandleMeta::ObjectCrc},
        {MetaOperation_FromString, &Ops::LockFromString},
        {MetaOperation_Equivalence, &HandleMeta::Equivalence},
        {MetaOperation_ConvertFrom, &Ops::LockConvertFrom},
    };
    static_assert(sizeof(HandleLock<T>) == sizeof(void*));
    d->AddFlags(MetaFlag_Bit4);
    d->mTypeFunctions = &MetaTypeFunctionsOf<HandleLock<T>>::kTable;
    d->InstallOperations(sOperations);
}
