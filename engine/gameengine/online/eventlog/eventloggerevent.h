// EventLoggerEvent: one logged event with its keyed, typed, severity-rated
// values. Events, key entries and values live in a LinearHeap (the logging
// thread's, or the event page's) and are never freed one by one.
#pragma once

#include <atomic>
#include <cstdint>

#include "gameengine/core/text/symbol.h"
#include "gameengine/meta/system/types/metaintrinsics.h"
#include "gameengine/meta/system/description/metatype.h"
#include "gameengine/meta/base/metatypename.h"

class LinearHeap;
class MetaStream;

// Value merge modes of the logger's add operations.
enum EventMergeMode : int32_t {
    eEventMerge_Append = 0,
    eEventMerge_Replace = 1,
    eEventMerge_Add = 2,
    eEventMerge_Max = 3,
};

class EventLoggerEvent {
public:
    enum ValueType : uint8_t {
        eEventValue_Symbol = 0,
        eEventValue_Integer = 1,
        eEventValue_Double = 2,
    };

    struct Value {
        Value* mpPrev = nullptr;
        Value* mpNext = nullptr;
        uint8_t mType = eEventValue_Symbol;
        int8_t mSeverity = 0;
        uint64_t mData = 0;  // a Symbol, an int64 or a double's bits, by type

        static Value MakeSymbol(Symbol value, int8_t severity);
        static Value MakeInteger(int64_t value, int8_t severity);
        static Value MakeDouble(double value, int8_t severity);

        Symbol GetSymbol() const { return Symbol(mData); }
        int64_t GetInteger() const { return int64_t(mData); }
        double GetDouble() const;
        void SetDouble(double value);

        // Same type and equal data (equal doubles for type 2); another type never equals.
        bool Equals(const Value& other) const;
        // Type 1 as "%lld", type 2 as "%g"; another type gives the empty Symbol.
        // Specified with no engine user named.
        Symbol ToSymbol() const;
        // Specified with no engine user named.
        double ToDouble() const;
        // Specified with no engine user named.
        int64_t ToInteger() const;  // doubles truncated toward zero
        // The merge table: data change only between values of one type; the
        // severity always becomes the larger of the two.
        static void Merge(Value& destination, const Value& source, int32_t mergeMode);
    };

    struct KeyEntry {
        KeyEntry* mpPrev = nullptr;
        KeyEntry* mpNext = nullptr;
        Symbol mKey;
        int32_t mValueCount = 0;
        Value* mpFirstValue = nullptr;
        Value* mpLastValue = nullptr;

        // Specified with no engine user named.
        Value* FindValue(const Value& value) const;
        void AppendValue(Value* value);
    };

    explicit EventLoggerEvent(LinearHeap* heap = nullptr);
    EventLoggerEvent(const EventLoggerEvent&) = delete;
    EventLoggerEvent& operator=(const EventLoggerEvent&) = delete;

    // Null when the heap cannot supply the memory.
    static EventLoggerEvent* New(LinearHeap* heap);

    KeyEntry* FindKey(Symbol key) const;
    // Adds under the merge rules; the value stored or merged into, null when
    // the heap is exhausted. New keys go to the front of the list.
    Value* AddValue(Symbol key, const Value& value, int32_t mergeMode);
    // Appends a copy of the entry, with copies of all its values in order,
    // allocated from `heap`, at the end of this event's key list.
    KeyEntry* CopyKeyEntry(LinearHeap* heap, const KeyEntry& source);
    // The bytes a copy of the entry takes (a multiple of 8), and the copy
    // made in memory of that size, appended as CopyKeyEntry does.
    static size_t GetKeyEntryCopySize(const KeyEntry& source) {
        const size_t count = source.mValueCount > 0 ? size_t(source.mValueCount) : 0;
        return sizeof(KeyEntry) + count * sizeof(Value);
    }
    KeyEntry* CopyKeyEntryAt(void* memory, const KeyEntry& source);
    void AppendKeyEntry(KeyEntry* entry);

    // Writes or reads the event in the page layout: the two described
    // members (mEventID, mMaxSeverity; a writer records the class's version
    // in the stream), then the block of keys and values. On reading the
    // counts are bounded by the bytes left in the event's block and the
    // entries come from `heap`. False when the stream failed or the data is
    // damaged.
    bool Serialize(MetaStream* stream, LinearHeap* heap);

    // Parents first: every event of the chain without an id takes the next
    // value of `counter`.
    static void AssignIds(EventLoggerEvent* event, std::atomic<uint32_t>& counter);

    void AddRef() { mRefCount.fetch_add(1, std::memory_order_relaxed); }
    void Release() { mRefCount.fetch_sub(1, std::memory_order_relaxed); }

    EventLoggerEvent* mpPrev = nullptr;
    EventLoggerEvent* mpNext = nullptr;
    std::atomic<int32_t> mRefCount{0};
    uint32_t mEventID = 0;
    int32_t mMaxSeverity = -1;
    int32_t mKeyCount = 0;
    KeyEntry* mpFirstKey = nullptr;
    KeyEntry* mpLastKey = nullptr;
    EventLoggerEvent* mpParent = nullptr;  // one reference held
    LinearHeap* mpHeap = nullptr;
    int32_t mHoldCount = 0;
};

// The type functions of the description: events live in a LinearHeap and
// are made by the logger and the pages, never through the description (New
// answers null, Construct and CopyConstruct do nothing); Destroy and Delete
// let go of the parent the event holds (its memory goes with its heap).
struct EventLoggerEventTypeFunctions {
    static void* New() { return nullptr; }
    static void Construct(void*) {}
    static void CopyConstruct(void*, const void*) {}
    static void Destroy(void* address) {
        auto* event = static_cast<EventLoggerEvent*>(address);
        if (event && event->mpParent) {
            event->mpParent->Release();
            event->mpParent = nullptr;
        }
    }
    static void Delete(void* object) { Destroy(object); }
    static constexpr MetaTypeFunctions kTable{&New, &Delete, &Construct, &CopyConstruct, &Destroy, nullptr};
};

QV_META_TYPE_NAME(EventLoggerEvent, "class EventLoggerEvent");
QV_META_DECLARE_TYPE(EventLoggerEvent);
