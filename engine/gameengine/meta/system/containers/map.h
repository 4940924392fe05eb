// Map: the engine's ordered map, a standard tree of K to V with nodes from the
// size-class pools, joined with ContainerInterface as its keyed container.
#pragma once

#include <cstdint>
#include <map>

#include "gameengine/core/base/stdallocator.h"
#include "gameengine/meta/system/containers/containerinterface.h"
#include "gameengine/meta/system/containers/containerops.h"
#include "gameengine/meta/system/containers/lesstypename.h"
#include "gameengine/meta/base/metainstance.h"

// Position i is the i-th entry in key order. The positional slots check
// their index: a position outside the entries gives null, the empty name and
// no change (but see kMapKeylessSetFromFirst for a negative SetElement). A
// map's AddElement is SetElement followed by the change callbacks, so adding
// through AddElementAndNotify notifies twice.
//
// The slot, operation and description bodies are in mapimpl.h; common
// instances are compiled in map.cpp (listed at the end of this file), others
// with QV_INSTANTIATE_CONTAINER in the .cpp that needs them.
template <class K, class V, class Less = std::less<K>>
class Map : public ContainerBase<Map<K, V, Less>, V>,
            public std::map<K, V, Less, StdAllocator<std::pair<const K, V>>> {
public:
    using Tree = std::map<K, V, Less, StdAllocator<std::pair<const K, V>>>;
    using Tree::Tree;
    using Iterator = ContainerInterface::Iterator;

    Map() = default;
    // Copies carry the entries, never the callbacks.
    Map(const Map&) = default;
    Map(Map&&) = default;
    Map& operator=(const Map&) = default;
    Map& operator=(Map&&) = default;
    ~Map() override;

    // The value stored under `key`, or null.
    // Specified with no engine user named.
    V* Find(const K& key) {
        const auto at = this->find(key);
        return at == this->end() ? nullptr : &at->second;
    }
    // Specified with no engine user named.
    const V* Find(const K& key) const {
        const auto at = this->find(key);
        return at == this->end() ? nullptr : &at->second;
    }

    // Assigns `value` to the entry of `key`, made when absent; both are taken
    // by value and end with the call.
    // Specified with no engine user named.
    void Set(K key, V value) { (*this)[key] = value; }

    // The key's text through its type's ToString (empty when it has none).
    void GetElementName(String& out, int32_t index) override;
    void* GetElement(int32_t index) override;
    Iterator CreateIterator() override;
    void ResetIterator(Iterator& iterator) override;
    bool IteratorAtEnd(const Iterator& iterator) override;
    bool IteratorNext(Iterator& iterator) override;
    // Specified with no engine user named.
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
    // or a default value for null; without one, the entry at `index` does
    // (a negative index: see kMapKeylessSetFromFirst).
    void SetElement(int32_t index, const void* key, const void* value,
                    MetaClassDescription* valueType) override;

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

// A keyless SetElement on most maps does nothing for a negative index. The
// String-keyed maps of the value types below walk from the first entry
// instead: an index of 0 or less assigns the first entry in key order.
template <class K, class V>
inline constexpr bool kMapKeylessSetFromFirst = false;

class AnimOrChore;
class ChorecorderParameters;
class PropertySet;
struct Vector3;
template <class T>
class Handle;
template <class T>
class DCArray;
template <class T, class Less>
class Set;

template <> inline constexpr bool kMapKeylessSetFromFirst<String, float> = true;
template <> inline constexpr bool kMapKeylessSetFromFirst<String, bool> = true;
template <> inline constexpr bool kMapKeylessSetFromFirst<String, Vector3> = true;
template <> inline constexpr bool kMapKeylessSetFromFirst<String, Handle<PropertySet>> = true;
template <> inline constexpr bool kMapKeylessSetFromFirst<String, AnimOrChore> = true;
template <> inline constexpr bool kMapKeylessSetFromFirst<String, ChorecorderParameters> = true;
template <> inline constexpr bool kMapKeylessSetFromFirst<String, DCArray<unsigned char>> = true;
template <> inline constexpr bool kMapKeylessSetFromFirst<String, Set<String, std::less<String>>> = true;
template <>
inline constexpr bool
    kMapKeylessSetFromFirst<String, Map<String, DCArray<String>, std::less<String>>> = true;
// The HTTP client's map of the transfer handles it started walks the same way.
template <> inline constexpr bool kMapKeylessSetFromFirst<void*, bool> = true;
// The phoneme entry's and the idle maps set their flags beside their declarations.

template <class K, class V, class Less>
struct MetaTypeName<Map<K, V, Less>> : MetaTemplateTypeName<"class Map", K, V, Less> {};

template <class K, class V, class Less>
struct MetaType<Map<K, V, Less>> {
    static void RegisterMetaClass(MetaClassDescription* description);
};

// Instantiated in map.cpp.
QV_DECLARE_CONTAINER(Map<int32_t, int32_t>);
QV_DECLARE_CONTAINER(Map<int32_t, String>);
QV_DECLARE_CONTAINER(Map<int32_t, Symbol>);
QV_DECLARE_CONTAINER(Map<String, bool>);
QV_DECLARE_CONTAINER(Map<String, float>);
QV_DECLARE_CONTAINER(Map<String, int32_t>);
QV_DECLARE_CONTAINER(Map<String, String>);
QV_DECLARE_CONTAINER(Map<Symbol, bool>);
QV_DECLARE_CONTAINER(Map<Symbol, float>);
QV_DECLARE_CONTAINER(Map<Symbol, int32_t>);
QV_DECLARE_CONTAINER(Map<Symbol, String>);
QV_DECLARE_CONTAINER(Map<Symbol, Symbol>);
