// Map: the engine's ordered map, a standard tree of K to V with nodes from the
// size-class pools, joined with ContainerInterface as its keyed container.
#pragma once

#include <cstdint>
#include <map>

#include "gameengine/meta/containerinterface.h"
#include "gameengine/meta/containerops.h"
#include "gameengine/meta/stdallocator.h"

// Position i is the i-th entry in key order. The positional slots check
// their index: a position outside the entries gives null, the empty name and
// no change. A map's AddElement is SetElement followed by the change
// callbacks, so adding through AddElementAndNotify notifies twice.
//
// The slot, operation and description bodies are in mapimpl.h; common
// instances are compiled in map.cpp (listed at the end of this file), others
// with QV_INSTANTIATE_MAP in the .cpp that needs them.
template <class K, class V, class Less = std::less<K>>
class Map : public ContainerInterface, public std::map<K, V, Less, StdAllocator<std::pair<const K, V>>> {
public:
    using Tree = std::map<K, V, Less, StdAllocator<std::pair<const K, V>>>;
    using Tree::Tree;

    Map() = default;
    // Copies carry the entries, never the callbacks.
    Map(const Map&) = default;
    Map(Map&&) = default;
    Map& operator=(const Map&) = default;
    Map& operator=(Map&&) = default;
    ~Map() override;

    // ContainerInterface slots.
    MetaClassDescription* GetValueClassDescription() override;
    int32_t GetNumElements() override;
    // The key's text through its type's ToString (empty when it has none).
    void GetElementName(String& out, int32_t index) override;
    void* GetElement(int32_t index) override;
    Iterator CreateIterator() override;
    void ResetIterator(Iterator& iterator) override;
    bool IteratorAtEnd(const Iterator& iterator) override;
    bool IteratorNext(Iterator& iterator) override;
    void IteratorGetElementName(const Iterator& iterator, String& out) override;
    void* IteratorGetElement(const Iterator& iterator) override;
    void* IteratorGetKey(const Iterator& iterator) override;
    bool IsKeyed() override;
    void* GetKey(int32_t index) override;
    MetaClassDescription* GetKeyClassDescription() override;
    void RemoveElement(int32_t index) override;
    void AddElement(int32_t index, const void* key, const void* value,
                    MetaClassDescription* valueType) override;
    // With a key: the entry of that key (inserted when absent) takes *value,
    // or a default value for null; without one, the entry at `index` does.
    void SetElement(int32_t index, const void* key, const void* value,
                    MetaClassDescription* valueType) override;
    MetaClassDescription* GetContainerClassDescription() override;
    void* GetContainerObject() override;

    static int32_t MetaOperation_Serialize(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                           void* userData);
    static int32_t MetaOperation_SerializeFinish(void* object, MetaClassDescription* d,
                                                 MetaMemberDescription* m, void* userData);
    static int32_t MetaOperation_ObjectCrc(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                           void* userData);
    static int32_t MetaOperation_Equivalence(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                             void* userData);

private:
    using Position = typename Tree::iterator;
    void KeyText(String& out, const K& key);
};

template <class K, class V, class Less>
struct MetaTypeName<Map<K, V, Less>> : MetaTemplateTypeName<"class Map", K, V, Less> {};

template <class K, class V, class Less>
struct MetaType<Map<K, V, Less>> {
    static void RegisterMetaClass(MetaClassDescription* description);
};

#define QV_DECLARE_MAP(...)                 \
    extern template class Map<__VA_ARGS__>; \
    extern template struct MetaType<Map<__VA_ARGS__>>

#define QV_INSTANTIATE_MAP(...)      \
    template class Map<__VA_ARGS__>; \
    template struct MetaType<Map<__VA_ARGS__>>

// Instantiated in map.cpp.
QV_DECLARE_MAP(int32_t, int32_t);
QV_DECLARE_MAP(int32_t, String);
QV_DECLARE_MAP(int32_t, Symbol);
QV_DECLARE_MAP(String, bool);
QV_DECLARE_MAP(String, float);
QV_DECLARE_MAP(String, int32_t);
QV_DECLARE_MAP(String, String);
QV_DECLARE_MAP(Symbol, bool);
QV_DECLARE_MAP(Symbol, float);
QV_DECLARE_MAP(Symbol, int32_t);
QV_DECLARE_MAP(Symbol, String);
QV_DECLARE_MAP(Symbol, Symbol);
