// Set: the engine's ordered set, a standard tree of unique values with nodes
// from the size-class pools, joined with ContainerInterface.
#pragma once

#include <cstdint>
#include <set>

#include "gameengine/core/base/stdallocator.h"
#include "gameengine/meta/system/containers/containerinterface.h"
#include "gameengine/meta/system/containers/containerops.h"
#include "gameengine/meta/system/containers/lesstypename.h"
#include "gameengine/meta/base/metainstance.h"

// Position i is the i-th element in order; the element is its own key. The
// positional slots check their index. Sets walk with the base index
// iterator.
//
// The slot, operation and description bodies are in setimpl.h; common
// instances are compiled in set.cpp (listed at the end of this file), others
// with QV_INSTANTIATE_CONTAINER in the .cpp that needs them.
template <class T, class Less = std::less<T>>
class Set : public ContainerBase<Set<T, Less>, T>, public std::set<T, Less, StdAllocator<T>> {
public:
    using Tree = std::set<T, Less, StdAllocator<T>>;
    using Tree::Tree;

    Set() = default;
    // Copies carry the elements, never the callbacks.
    Set(const Set&) = default;
    Set(Set&&) = default;
    Set& operator=(const Set&) = default;
    Set& operator=(Set&&) = default;
    ~Set() override;

    void* GetElement(int32_t index) override;
    void RemoveElement(int32_t index) override;
    // Inserts a copy of *value (a default element for null) unless an equal
    // element is there; position, key and description are ignored.
    void AddElement(int32_t index, const void* key, const void* value,
                    MetaClassDescription* valueType) override;
    // Elements are their own keys: nothing changes.
    void SetElement(int32_t index, const void* key, const void* value,
                    MetaClassDescription* valueType) override;

    static int32_t MetaOperation_Serialize(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                           void* userData);
    static int32_t MetaOperation_SerializeFinish(void* object, MetaClassDescription* d,
                                                 MetaMemberDescription* m, void* userData);
    static int32_t MetaOperation_Equivalence(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                             void* userData);
};

template <class T, class Less>
struct MetaTypeName<Set<T, Less>> : MetaTemplateTypeName<"class Set", T, Less> {};

template <class T, class Less>
struct MetaType<Set<T, Less>> {
    static void RegisterMetaClass(MetaClassDescription* description);
};

// Instantiated in set.cpp.
QV_DECLARE_CONTAINER(Set<int32_t>);
QV_DECLARE_CONTAINER(Set<uint64_t>);
QV_DECLARE_CONTAINER(Set<String>);
QV_DECLARE_CONTAINER(Set<Symbol>);
