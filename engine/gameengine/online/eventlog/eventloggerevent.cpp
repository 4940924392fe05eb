// EventLoggerEvent: values, merges, conversions and the stored layout.
#include "gameengine/online/eventlog/eventloggerevent.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "gameengine/core/base/linearheap.h"
#include "gameengine/core/base/string.h"
#include "gameengine/meta/system/stream/metastream.h"

namespace {

// Builds the object in heap memory, so it is given back with the heap and must not be deleted. A
// null heap and a failed allocation both give null, which callers have to check.
template <class T>
T* HeapNew(LinearHeap* heap) {
    void* memory = heap ? heap->Alloc(sizeof(T), 8) : nullptr;
    return memory ? new (memory) T() : nullptr;
}

// Each key record stores at least a Symbol and a count; each value at least its type byte.
constexpr uint64_t kMinKeyRecordBytes = 12;
constexpr uint64_t kMinValueBytes = 1;

// Serialize treats type 0 as the binary form and other types as the JSON form.
bool IsBinary(MetaStream* stream) { return stream->GetStreamType() == 0; }

// The two described members, bare, in their described order and widths, as
// the default serializer stores them; a writer records the class's version
// in the stream (the first event written registers the description). Files
// written before the class was described hold no record and the same bytes.
bool SerializeDescribedMembers(EventLoggerEvent& event, MetaStream* stream) {
    if (stream->IsWrite()) stream->AddVersion(GetMetaClassDescription<EventLoggerEvent>()->GetVersionInfo());
    // Both members are passed to the stream even if the first fails, because the second call
    // stands before the &&. The stream position therefore does not depend on the first result.
    bool ok = stream->serialize_uint32(event.mEventID);
    return stream->serialize_int32(event.mMaxSeverity) && ok;
}

}  // namespace

// ---- values ----------------------------------------------------------------

EventLoggerEvent::Value EventLoggerEvent::Value::MakeSymbol(Symbol value, int8_t severity) {
    Value v;
    v.mType = eEventValue_Symbol;
    v.mSeverity = severity;
    v.mData = value.GetCRC();
    return v;
}

EventLoggerEvent::Value EventLoggerEvent::Value::MakeInteger(int64_t value, int8_t severity) {
    Value v;
    v.mType = eEventValue_Integer;
    v.mSeverity = severity;
    v.mData = uint64_t(value);
    return v;
}

// mData holds the bits of the double, not a converted integer, so mType must be checked before the
// payload is read.
EventLoggerEvent::Value EventLoggerEvent::Value::MakeDouble(double value, int8_t severity) {
    Value v;
    v.mType = eEventValue_Double;
    v.mSeverity = severity;
    v.SetDouble(value);
    return v;
}

double EventLoggerEvent::Value::GetDouble() const {
    double d;
    std::memcpy(&d, &mData, sizeof d);
    return d;
}

void EventLoggerEvent::Value::SetDouble(double value) { std::memcpy(&mData, &value, sizeof value); }

// Types must match, so integer 1 and double 1.0 differ. Severity is ignored. Doubles compare by
// value: 0.0 equals -0.0, and NaN equals nothing, itself included.
bool EventLoggerEvent::Value::Equals(const Value& other) const {
    if (mType != other.mType) return false;
    switch (mType) {
        case eEventValue_Symbol:
        case eEventValue_Integer:
            return mData == other.mData;
        case eEventValue_Double:
            return GetDouble() == other.GetDouble();
        default:
            return false;
    }
}

// Numbers become the symbol of their printed text, so integer 42 gives the symbol of "42". Doubles
// keep six significant digits: 1234567.0 prints as 1.23457e+06, and doubles that differ only
// beyond that share one symbol.
Symbol EventLoggerEvent::Value::ToSymbol() const {
    char text[64];
    switch (mType) {
        case eEventValue_Symbol:
            return GetSymbol();
        case eEventValue_Integer:
            std::snprintf(text, sizeof text, "%lld", static_cast<long long>(GetInteger()));
            return Symbol(String(text));
        case eEventValue_Double:
            std::snprintf(text, sizeof text, "%g", GetDouble());
            return Symbol(String(text));
        default:
            return Symbol();
    }
}

// Integers beyond 2^53 in size may be rounded. Symbols and unknown types give 0.0.
double EventLoggerEvent::Value::ToDouble() const {
    if (mType == eEventValue_Integer) return double(GetInteger());
    if (mType == eEventValue_Double) return GetDouble();
    return 0.0;
}

int64_t EventLoggerEvent::Value::ToInteger() const {
    if (mType == eEventValue_Integer) return GetInteger();
    if (mType == eEventValue_Double) {
        const double d = GetDouble();
        // Out-of-range doubles (and NaN) saturate rather than overflow.
        if (!(d == d)) return 0;
        // The limit is 2^63, the first double above the int64_t range. Casting it or anything
        // larger would be undefined behaviour, hence the test before the cast.
        if (d >= 9.2233720368547758e18) return INT64_MAX;
        if (d <= -9.2233720368547758e18) return INT64_MIN;
        // Truncates toward zero: -2.7 becomes -2.
        return int64_t(d);
    }
    return 0;
}

void EventLoggerEvent::Value::Merge(Value& destination, const Value& source, int32_t mergeMode) {
    // Severity rises before the mode and type checks, so it counts even when the data is refused.
    // Integer 5 at severity 3 merged with double 2.0 at severity 10 stays 5, now at severity 10.
    if (source.mSeverity > destination.mSeverity) destination.mSeverity = source.mSeverity;
    if (mergeMode < eEventMerge_Append || mergeMode > eEventMerge_Max) return;
    if (destination.mType != source.mType) return;
    // Symbols have no sum or maximum, so Add and Max replace them as well.
    if (mergeMode == eEventMerge_Append || mergeMode == eEventMerge_Replace ||
        source.mType == eEventValue_Symbol) {
        destination.mData = source.mData;
        return;
    }
    if (source.mType == eEventValue_Integer) {
        const int64_t a = destination.GetInteger();
        const int64_t b = source.GetInteger();
        if (mergeMode == eEventMerge_Add)
            destination.mData = uint64_t(a) + uint64_t(b);  // wraps as two's complement, never traps
        else
            destination.mData = uint64_t(a > b ? a : b);
    } else if (source.mType == eEventValue_Double) {
        const double a = destination.GetDouble();
        const double b = source.GetDouble();
        // For the maximum, a NaN in the source is taken over, while a NaN in the destination is
        // replaced by the source, since a > b is false in both cases.
        destination.SetDouble(mergeMode == eEventMerge_Add ? a + b : (a > b ? a : b));
    }
}

// ---- key entries -----------------------------------------------------------

EventLoggerEvent::Value* EventLoggerEvent::KeyEntry::FindValue(const Value& value) const {
    for (Value* v = mpFirstValue; v; v = v->mpNext)
        if (v->Equals(value)) return v;
    return nullptr;
}

// Overwrites both links, so the value must not belong to another list at the time.
void EventLoggerEvent::KeyEntry::AppendValue(Value* value) {
    value->mpNext = nullptr;
    value->mpPrev = mpLastValue;
    if (mpLastValue)
        mpLastValue->mpNext = value;
    else
        mpFirstValue = value;
    mpLastValue = value;
    ++mValueCount;
}

// ---- events ----------------------------------------------------------------

EventLoggerEvent::EventLoggerEvent(LinearHeap* heap) : mpHeap(heap) {}

EventLoggerEvent* EventLoggerEvent::New(LinearHeap* heap) {
    void* memory = heap ? heap->Alloc(sizeof(EventLoggerEvent), 8) : nullptr;
    return memory ? new (memory) EventLoggerEvent(heap) : nullptr;
}

// A linear search where the first match wins, which matters because AppendKeyEntry does not refuse
// a key that is already present.
EventLoggerEvent::KeyEntry* EventLoggerEvent::FindKey(Symbol key) const {
    for (KeyEntry* e = mpFirstKey; e; e = e->mpNext)
        if (e->mKey == key) return e;
    return nullptr;
}

// Adds at the end, which keeps keys in stream or copy order. AddValue instead puts new keys in
// front.
void EventLoggerEvent::AppendKeyEntry(KeyEntry* entry) {
    entry->mpNext = nullptr;
    entry->mpPrev = mpLastKey;
    if (mpLastKey)
        mpLastKey->mpNext = entry;
    else
        mpFirstKey = entry;
    mpLastKey = entry;
    ++mKeyCount;
}

// Append keeps each number as a new value but stores a repeated symbol once, at its higher
// severity. Other modes merge into the key's first value: Add of 3 to a first value 5 gives 8,
// while Append of 3 leaves 5 and 3. Returns the stored value, or null when the heap gives no
// memory.
EventLoggerEvent::Value* EventLoggerEvent::AddValue(Symbol key, const Value& value, int32_t mergeMode) {
    KeyEntry* entry = FindKey(key);
    if (!entry) {
        entry = HeapNew<KeyEntry>(mpHeap);
        if (!entry) return nullptr;
        entry->mKey = key;
        // New keys go to the front, so adding A, B and C lists them as C, B, A, and Serialize
        // writes them in that order.
        entry->mpNext = mpFirstKey;
        if (mpFirstKey)
            mpFirstKey->mpPrev = entry;
        else
            mpLastKey = entry;
        mpFirstKey = entry;
        ++mKeyCount;
    }
    Value* result = nullptr;
    if (mergeMode != eEventMerge_Append && entry->mpFirstValue) {
        result = entry->mpFirstValue;
        Value::Merge(*result, value, mergeMode);
    } else if (mergeMode == eEventMerge_Append && value.mType == eEventValue_Symbol) {
        for (Value* v = entry->mpFirstValue; v && !result; v = v->mpNext)
            if (v->mType == eEventValue_Symbol && v->mData == value.mData) result = v;
        if (result) Value::Merge(*result, value, eEventMerge_Append);
    }
    if (!result) {
        result = HeapNew<Value>(mpHeap);
        if (!result) return nullptr;
        // Fields are copied one by one because the caller's list links must not come along.
        // AppendValue sets the new ones.
        result->mType = value.mType;
        result->mSeverity = value.mSeverity;
        result->mData = value.mData;
        entry->AppendValue(result);
    }
    // Uses the stored severity after any merge. The maximum only rises here, and EndEvent reads it
    // to decide whether the event is delivered.
    if (result->mSeverity > mMaxSeverity) mMaxSeverity = result->mSeverity;
    return result;
}

static_assert(sizeof(EventLoggerEvent::KeyEntry) % 8 == 0 && sizeof(EventLoggerEvent::Value) % 8 == 0,
              "copies are laid out in 8-byte units");

// The memory must be aligned to 8 bytes and have room for the entry plus mValueCount values. It
// stays owned by whoever allocated it, and the copy is linked at the end of this event's keys.
EventLoggerEvent::KeyEntry* EventLoggerEvent::CopyKeyEntryAt(void* memory, const KeyEntry& source) {
    // A negative count is treated as 0, giving an entry without values.
    const size_t count = source.mValueCount > 0 ? size_t(source.mValueCount) : 0;
    KeyEntry* entry = new (memory) KeyEntry();
    entry->mKey = source.mKey;
    // The values lie back to back behind the entry, linked in order.
    Value* values = reinterpret_cast<Value*>(static_cast<char*>(memory) + sizeof(KeyEntry));
    Value* previous = nullptr;
    size_t i = 0;
    // Stops at the end of the list or at the count, whichever comes first, so a list longer than
    // its count cannot write past the block.
    for (const Value* v = source.mpFirstValue; v && i < count; v = v->mpNext, ++i) {
        Value* copy = new (&values[i]) Value();
        copy->mType = v->mType;
        copy->mSeverity = v->mSeverity;
        copy->mData = v->mData;
        copy->mpPrev = previous;
        if (previous)
            previous->mpNext = copy;
        else
            entry->mpFirstValue = copy;
        previous = copy;
    }
    entry->mpLastValue = previous;
    // Records what was really copied, which may be less than the source's count.
    entry->mValueCount = int32_t(i);
    AppendKeyEntry(entry);
    return entry;
}

// The heap may differ from the event's own, but must live as long as the event uses the entry. On
// failure the event is unchanged.
EventLoggerEvent::KeyEntry* EventLoggerEvent::CopyKeyEntry(LinearHeap* heap, const KeyEntry& source) {
    // The entry and its values in one allocation: copies are made often and never freed apart.
    void* memory = heap ? heap->Alloc(GetKeyEntryCopySize(source), 8) : nullptr;
    return memory ? CopyKeyEntryAt(memory, source) : nullptr;
}

// Numbers an event and its ancestors from the outside in, skipping those already numbered. With
// the counter at 10 and three new events, the outermost gets 11 and the innermost 13, if no other
// thread draws ids in between.
void EventLoggerEvent::AssignIds(EventLoggerEvent* event, std::atomic<uint32_t>& counter) {
    // Walk to the outermost event first, without recursion: chains can be deep.
    EventLoggerEvent* chain[64];
    int32_t count = 0;
    for (EventLoggerEvent* e = event; e; e = e->mpParent) {
        // In a chain of 70, the 64 innermost events fill the array and the call below numbers the
        // 6 outermost first, so the order still holds.
        if (count == 64) {
            // A deeper chain: its outer part first, by recursion on the rest.
            AssignIds(e, counter);
            break;
        }
        chain[count++] = e;
    }
    for (int32_t i = count - 1; i >= 0; --i)
        if (chain[i]->mEventID == 0) chain[i]->mEventID = counter.fetch_add(1, std::memory_order_relaxed) + 1;
}

// Works in two passes inside the block: first each key with its value count and types, then the
// payloads and severities. A reader can thus build its whole list before filling it. When reading
// fails, the event may be left with part of its keys, so the caller must not use it.
bool EventLoggerEvent::Serialize(MetaStream* stream, LinearHeap* heap) {
    const bool reading = stream->IsRead();
    const bool binary = IsBinary(stream);
    bool ok = SerializeDescribedMembers(*this, stream);
    stream->BeginBlock();
    // A local copy, because reading resets mKeyCount and lets AppendKeyEntry count it up again.
    int32_t keyCount = mKeyCount;
    int32_t reserved = 0;
    ok = stream->serialize_int32(keyCount) && ok;
    ok = stream->serialize_int32(reserved) && ok;
    if (reading) {
        // A binary count is checked against the bytes left before anything is allocated. With 24
        // bytes left at most 24 / 12 = 2 keys can follow, so a count of 3 is refused. The block is
        // closed on each failing path as well.
        if (!ok || keyCount < 0 ||
            (binary && uint64_t(keyCount) > stream->GetRemaining() / kMinKeyRecordBytes)) {
            stream->EndBlock();
            return false;
        }
        // Earlier keys are dropped from the list, not merged with the ones read.
        mpFirstKey = mpLastKey = nullptr;
        mKeyCount = 0;
        for (int32_t k = 0; k < keyCount; ++k) {
            Symbol key;
            int32_t valueCount = 0;
            if (!stream->serialize_Symbol(key) || !stream->serialize_int32(valueCount) || valueCount < 0 ||
                (binary && uint64_t(valueCount) > stream->GetRemaining() / kMinValueBytes)) {
                stream->EndBlock();
                return false;
            }
            KeyEntry* entry = HeapNew<KeyEntry>(heap);
            if (!entry) {
                stream->EndBlock();
                return false;
            }
            entry->mKey = key;
            for (int32_t i = 0; i < valueCount; ++i) {
                uint8_t type = 0;
                Value* value = stream->serialize_uint8(type) ? HeapNew<Value>(heap) : nullptr;
                if (!value) {
                    stream->EndBlock();
                    return false;
                }
                // Types are stored as read. One above eEventValue_Double gets no payload in the
                // second pass, only a severity, and the writer leaves it out in the same way.
                value->mType = type;
                entry->AppendValue(value);
            }
            AppendKeyEntry(entry);
        }
    } else {
        for (KeyEntry* e = mpFirstKey; e; e = e->mpNext) {
            ok = stream->serialize_Symbol(e->mKey) && ok;
            int32_t valueCount = e->mValueCount;
            ok = stream->serialize_int32(valueCount) && ok;
            for (Value* v = e->mpFirstValue; v; v = v->mpNext)
                ok = stream->serialize_uint8(v->mType) && ok;
        }
    }
    // Shared by reading and writing, so both sides visit keys and values in the same order. A
    // change to one step here changes the stored form.
    for (KeyEntry* e = mpFirstKey; e; e = e->mpNext) {
        // In the JSON form a key's values are the elements of the array object
        // named by the key.
        stream->BeginObjectBySymbol(e->mKey, nullptr);
        stream->SetObjectAsArrayType();
        for (Value* v = e->mpFirstValue; v; v = v->mpNext) {
            const uint32_t token = stream->BeginAnonObject(nullptr);
            bool moved = true;
            if (v->mType == eEventValue_Integer && !binary) {
                // The JSON form keeps integers as decimal text, exact at any size.
                String text;
                if (!reading) {
                    char buffer[32];
                    std::snprintf(buffer, sizeof buffer, "%" PRId64, v->GetInteger());
                    text = buffer;
                }
                moved = stream->serialize_String(text);
                if (reading && moved) {
                    char* end = nullptr;
                    v->mData = uint64_t(std::strtoll(text.c_str(), &end, 10));
                    // The whole text must be a number: empty text or "12x" fails the read.
                    moved = end && *end == '\0' && !text.empty();
                }
            } else if (v->mType <= eEventValue_Double) {
                moved = stream->serialize_uint64(v->mData);
            }
            // The severity is passed to the stream even after a failed payload, so that each value
            // keeps the same sequence of calls.
            moved = stream->serialize_int8(v->mSeverity) && moved;
            stream->EndAnonObject(token);
            ok = moved && ok;
            // A reader stops at the first bad value but still closes the key's object below. A
            // writer carries on and reports the failure through ok.
            if (reading && !moved) break;
        }
        stream->EndObjectBySymbol(e->mKey);
        if (reading && !ok) break;
    }
    stream->EndBlock();
    return ok;
}
