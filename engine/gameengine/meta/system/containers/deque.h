// Deque: the engine's double-ended queue, a standard deque whose memory comes
// through StdAllocator, joined with ContainerInterface.
#pragma once

#include <cstdint>
#include <deque>

#include "gameengine/core/base/stdallocator.h"
#include "gameengine/meta/system/containers/containerinterface.h"
#include "gameengine/meta/system/containers/containerops.h"
#include "gameengine/meta/base/metainstance.h"

// Positions count from the front; the slots check them. Elements are added
// only at the back and never replaced through the slots. Deques walk with the
// base index iterator and their descriptions carry no container flag.
//
// The slot, operation and description bodies are in dequeimpl.h; common
// instances are compiled in deque.cpp (listed at the end of this file), others
// with QV_INSTANTIATE_CONTAINER in the .cpp that needs them.
template <class T>
class Deque : public ContainerBase<Deque<T>, T>, public std::deque<T, StdAllocator<T>> {
public:
    using Sequence = std::deque<T, StdAllocator<T>>;
    using Sequence::Sequence;

    Deque() = default;
    // Copies carry the elements, never the callbacks.
    Deque(const Deque&) = default;
    Deque(Deque&&) = default;
    Deque& operator=(const Deque&) = default;
    Deque& operator=(Deque&&) = default;
    ~Deque() override;

    void* GetElement(int32_t index) override;
    void RemoveElement(int32_t index) override;
    // Appends a copy of *value (a default element for null) at the back.
    void AddElement(int32_t index, const void* key, const void* value,
                    MetaClassDescription* valueType) override;
    // Does nothing.
    void SetElement(int32_t index, const void* key, const void* value,
                    MetaClassDescription* valueType) override;

    static int32_t MetaOperation_Serialize(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                           void* userData);
    static int32_t MetaOperation_SerializeFinish(void* object, MetaClassDescription* d,
                                                 MetaMemberDescription* m, void* userData);
    static int32_t MetaOperation_Equivalence(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                             void* userData);
};

template <class T>
struct MetaTypeName<Deque<T>> : MetaTemplateTypeName<"class Deque", T> {};

template <class T>
struct MetaType<Deque<T>> {
    static void RegisterMetaClass(MetaClassDescription* description);
};

// Instantiated in deque.cpp.
QV_DECLARE_CONTAINER(Deque<int32_t>);
QV_DECLARE_CONTAINER(Deque<uint64_t>);
