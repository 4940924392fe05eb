// List: the engine's linked list, a standard doubly linked list with nodes
// from the size-class pools, joined with ContainerInterface.
#pragma once

#include <cstdint>
#include <list>

#include "gameengine/core/base/stdallocator.h"
#include "gameengine/meta/system/containers/containerinterface.h"
#include "gameengine/meta/system/containers/containerops.h"
#include "gameengine/meta/base/metainstance.h"

// Positions count from the first element; a negative position acts as 0 and
// the positional slots walk the links. A position at or past the count reads
// nothing, removes nothing and replaces nothing; AddElement appends there.
// Code that visits every element uses the node iterator slots.
//
// The slot, operation and description bodies are in listimpl.h; common
// instances are compiled in list.cpp (listed at the end of this file), others
// with QV_INSTANTIATE_CONTAINER in the .cpp that needs them.
template <class T>
class List : public ContainerBase<List<T>, T>, public std::list<T, StdAllocator<T>> {
public:
    using Sequence = std::list<T, StdAllocator<T>>;
    using Sequence::Sequence;
    using Iterator = ContainerInterface::Iterator;

    List() = default;
    // Copies carry the elements, never the callbacks.
    List(const List&) = default;
    List(List&&) = default;
    List& operator=(const List&) = default;
    List& operator=(List&&) = default;
    ~List() override;

    void* GetElement(int32_t index) override;
    Iterator CreateIterator() override;
    void ResetIterator(Iterator& iterator) override;
    bool IteratorAtEnd(const Iterator& iterator) override;
    bool IteratorNext(Iterator& iterator) override;
    // Specified with no engine user named.
    void IteratorGetElementName(const Iterator& iterator, String& out) override;
    void* IteratorGetElement(const Iterator& iterator) override;
    void* IteratorGetKey(const Iterator& iterator) override;
    void RemoveElement(int32_t index) override;
    // Inserts a copy of *value (a default element for null) before the
    // element at `index`; the key and description are ignored.
    void AddElement(int32_t index, const void* key, const void* value,
                    MetaClassDescription* valueType) override;
    // Replaces the element at `index` by a new node holding the value.
    void SetElement(int32_t index, const void* key, const void* value,
                    MetaClassDescription* valueType) override;

    static int32_t MetaOperation_Serialize(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                           void* userData);
    static int32_t MetaOperation_SerializeFinish(void* object, MetaClassDescription* d,
                                                 MetaMemberDescription* m, void* userData);
    static int32_t MetaOperation_Equivalence(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                             void* userData);
    static int32_t MetaOperation_ObjectCrc(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                           void* userData);

private:
    using Position = typename Sequence::iterator;
    // The node at `index` (negative counts as 0), or the end past the count.
    Position Walk(int32_t index);
};

template <class T>
struct MetaTypeName<List<T>> : MetaTemplateTypeName<"class List", T> {};

template <class T>
struct MetaType<List<T>> {
    static void RegisterMetaClass(MetaClassDescription* description);
};

// Instantiated in list.cpp.
QV_DECLARE_CONTAINER(List<bool>);
QV_DECLARE_CONTAINER(List<int32_t>);
QV_DECLARE_CONTAINER(List<uint32_t>);
QV_DECLARE_CONTAINER(List<float>);
QV_DECLARE_CONTAINER(List<String>);
QV_DECLARE_CONTAINER(List<Symbol>);
