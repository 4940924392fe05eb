// The description of weak pointers: a name and type functions only, so a
// weak pointer can be a member or a container element and carries nothing
// through a stream.
#pragma once

#include "gameengine/core/handles/weakpointer.h"
#include "gameengine/meta/system/description/metatype.h"

template <class T>
struct MetaTypeName<WeakPtr<T>> : MetaTemplateTypeName<"class WeakPtr", T> {};

// New and Construct make an empty reference, a copy shares the slot, Delete
// and Destroy release it.
template <class T>
struct MetaType<WeakPtr<T>> {
    static void RegisterMetaClass(MetaClassDescription* d) {
        d->mTypeFunctions = &MetaTypeFunctionsOf<WeakPtr<T>>::kTable;
    }
};
