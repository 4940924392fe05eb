// Vector<T>: the engine's plain growable sequence, described only as a
// member or a map value: a name and type functions, no members and no
// operations, so a stored value carries no data and reads back empty.
#pragma once

#include <vector>

#include "gameengine/core/base/stdallocator.h"
#include "gameengine/meta/system/description/metatype.h"

template <class T>
class Vector : public std::vector<T, StdAllocator<T>> {
public:
    using std::vector<T, StdAllocator<T>>::vector;
};

template <class T>
struct MetaTypeName<Vector<T>> : MetaTemplateTypeName<"class Vector", T> {};

template <class T>
struct MetaType<Vector<T>> {
    static void RegisterMetaClass(MetaClassDescription* d) {
        d->mTypeFunctions = &MetaTypeFunctionsOf<Vector<T>>::kTable;
    }
};
