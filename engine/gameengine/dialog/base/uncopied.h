// Uncopied<T>: a field that stays with its object: a copy starts with a
// default value and an assignment keeps the target's. It lets the records
// that hold a cache record, a reference count or run-time flags keep their
// default copies for everything else.
#pragma once

#include "gameengine/meta/system/description/metaclassdescription.h"
#include "gameengine/meta/system/description/metatype.h"

template <class T>
struct Uncopied {
    T value{};

    Uncopied() = default;
    Uncopied(const Uncopied&) {}
    Uncopied& operator=(const Uncopied&) { return *this; }
};

// Records owned by their database: the cache neither makes nor frees them.
template <class T>
struct DatabaseOwnedTypeFunctions {
    static void Delete(void*) {}
    static constexpr MetaTypeFunctions kTable{nullptr,
                                              &Delete,
                                              &MetaTypeFunctionsOf<T>::Construct,
                                              &MetaTypeFunctionsOf<T>::CopyConstruct,
                                              &MetaTypeFunctionsOf<T>::Destroy,
                                              nullptr};
};
