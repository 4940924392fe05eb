// The description of a LinkedList held as a member of a described class:
// never serialized, its object CRC folds every node from head to tail.
#pragma once

#include "gameengine/core/containers/linkedlist.h"
#include "gameengine/meta/system/containers/containerops.h"

template <class T, int N>
struct MetaTypeName<LinkedList<T, N>> : MetaTemplateTypeName<"class LinkedList", T, MetaValueArg<N>> {};

template <class T, int N>
struct MetaType<LinkedList<T, N>> {
    // Every node is visited even after a failure; 1 only when none failed.
    static int32_t MetaOperation_ObjectCrc(void* object, MetaClassDescription*, MetaMemberDescription*,
                                           void* userData) {
        auto* list = static_cast<LinkedList<T, N>*>(object);
        const Meta::ElementOperation crc(GetMetaClassDescription<T>(), ::MetaOperation_ObjectCrc);
        bool ok = true;
        for (T* node = list->mpHead; node; node = LinkedList<T, N>::Next(node))
            if (crc(node, userData) != eMetaOp_Succeed) ok = false;
        return ok ? eMetaOp_Succeed : eMetaOp_Fail;
    }

    static void RegisterMetaClass(MetaClassDescription* d) {
        static MetaOperationDescription sOperations[] = {
            {::MetaOperation_ObjectCrc, &MetaOperation_ObjectCrc},
        };
        d->AddFlags(MetaFlag_NotSerialized);
        d->mTypeFunctions = &MetaTypeFunctionsOf<LinkedList<T, N>>::kTable;
        d->InstallOperations(sOperations);
    }
};
