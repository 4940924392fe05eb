// PropertySet::ReadJSON: a JSON document into keys of a set, objects and
// arrays as embedded sets, through the engine's YAJL adapter.
#include <algorithm>
#include <charconv>
#include <cstring>
#include <deque>
#include <vector>

#include "gameengine/core/text/json.h"
#include "gameengine/core/base/memory.h"
#include "gameengine/meta/system/containers/deque.h"
#include "gameengine/meta/base/metalog.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/stream/datastream.h"

namespace {

// Objects and arrays nested deeper than this make the document unreadable,
// as for the JSON object stream: each level is an embedded set, and the read
// stops before the nesting costs more than the document is worth.
constexpr int32_t kMaxJsonNesting = 512;

}  // namespace

// The parse context: the set that receives values is the last of the stack
// (the target first); one element counter per open array. Each set on the
// stack is watched: storing a value may run callbacks, which may remove the
// key that holds an embedded set of the stack, or destroy the target.
//
// A set that is empty and quiet when it comes on the stack (as every set the
// reader makes under a quiet one is) runs nothing while it fills, so nobody
// sees its keys before it leaves the stack: its records are made as the
// values come and linked into its key tree in one pass when it leaves, a
// balanced tree built from the sorted records. Such sets lie at the top of
// the stack, above every set that could run a callback.
class PropertySetJsonReader {
public:
    explicit PropertySetJsonReader(PropertySet* target) {
        mpTarget = mpTop = &mSets.emplace_back(target, Symbol());
        Stage(*mpTop);
    }
    // The watches leave in the order they came, innermost first; a read that
    // stopped early links what its open sets received.
    ~PropertySetJsonReader() {
        while (!mSets.empty()) {
            LinkPending(mSets.back());
            mSets.pop_back();
        }
    }
    PropertySetJsonReader(const PropertySetJsonReader&) = delete;
    PropertySetJsonReader& operator=(const PropertySetJsonReader&) = delete;

    bool TargetGone() const { return mbTargetGone; }
    bool TooDeep() const { return mbTooDeep; }

    static int OnNull(void* ctx) {
        const int32_t zero = 0;
        return Self(ctx)->Store(&zero, GetMetaClassDescription<int32_t>());
    }
    static int OnBoolean(void* ctx, int value) {
        const bool b = value != 0;
        return Self(ctx)->Store(&b, GetMetaClassDescription<bool>());
    }
    static int OnInteger(void* ctx, int32_t value) {
        return Self(ctx)->Store(&value, GetMetaClassDescription<int32_t>());
    }
    static int OnDouble(void* ctx, double value) {
        return Self(ctx)->Store(&value, GetMetaClassDescription<double>());
    }
    static int OnString(void* ctx, const unsigned char* text, size_t length) {
        PropertySetJsonReader* self = Self(ctx);
        const auto* chars = reinterpret_cast<const char*>(text);
        Symbol key;
        if (!self->TakeKey(&key)) return 1;
        PropertySet* top = self->Top();
        if (!top) return 1;
        if (self->mpTop->pendingFrom >= 0) {
            // The text is built in the key's value, not copied there.
            if (PropertySet::KeyInfo* info = self->MakePending(key))
                top->StorePendingText(info, chars, length);
            return 1;
        }
        const String s(chars, length);
        top->SetKeyValue(key, &s, GetMetaClassDescription<String>(), true);
        return self->AfterStore() ? 1 : 0;
    }
    static int OnStartMap(void* ctx) {
        PropertySetJsonReader* self = Self(ctx);
        return self->Enter() ? self->OpenSet() : 0;
    }
    static int OnMapKey(void* ctx, const unsigned char* key, size_t length) {
        PropertySetJsonReader* self = Self(ctx);
        // An empty key still names a key of its own.
        self->mKey = length ? self->mNames.Get(reinterpret_cast<const char*>(key), length)
                            : Symbol("Zero length JSON Key String");
        self->mbHasKey = true;
        return 1;
    }
    static int OnEndMap(void* ctx) {
        PropertySetJsonReader* self = Self(ctx);
        --self->mDepth;
        self->PopSet();
        return 1;
    }
    static int OnStartArray(void* ctx) {
        PropertySetJsonReader* self = Self(ctx);
        if (!self->Enter() || !self->OpenSet()) return 0;
        self->mCounters.push_back(0);
        return 1;
    }
    static int OnEndArray(void* ctx) {
        PropertySetJsonReader* self = Self(ctx);
        --self->mDepth;
        self->PopSet();
        if (!self->mCounters.empty()) self->mCounters.pop_back();
        return 1;
    }

    static constexpr Json::Callbacks kCallbacks{
        &OnNull,     &OnBoolean, &OnInteger, &OnDouble,     nullptr,     &OnString,
        &OnStartMap, &OnMapKey,  &OnEndMap,  &OnStartArray, &OnEndArray,
    };

private:
    // One set of the stack: null when there is none to fill (the object's
    // key could not be stored, or a callback took the set away).
    struct Entry {
        Entry(PropertySet* s, Symbol k) : set(s), key(k), watch(s) {}
        PropertySet* set;
        Symbol key;  // the key that holds it in the set below
        PropertySet::LifeWatch watch;
        int32_t pendingFrom = -1;  // its first record in mPending; -1: its keys are linked as they come
    };

    // The Symbols of the key names met last: documents repeat the same few
    // names in every object, and a name compares faster than it hashes. A
    // name of up to 16 bytes is told apart by its length and two words that
    // together cover all its bytes.
    class NameCache {
    public:
        Symbol Get(const char* text, size_t length) {
            if (length > kMaxLength) return Symbol(std::string_view(text, length));
            uint64_t a, b;
            Words(text, length, &a, &b);
            Name& slot = mSlots[((a * 0x9E3779B97F4A7C15ull) ^ (b * 0xBF58476D1CE4E5B9ull) ^ length) >> 58];
            if (slot.a != a || slot.b != b || slot.length != length) {
                slot.symbol = Symbol(std::string_view(text, length));
                slot.a = a;
                slot.b = b;
                slot.length = length;
            }
            return slot.symbol;
        }

    private:
        static constexpr size_t kMaxLength = 16;
        struct Name {
            uint64_t a = 0, b = 0;
            size_t length = ~size_t(0);  // no name is that long: the slot is empty
            Symbol symbol;
        };
        static uint64_t Load8(const char* p) {
            uint64_t v;
            std::memcpy(&v, p, sizeof(v));
            return v;
        }
        static uint64_t Load4(const char* p) {
            uint32_t v;
            std::memcpy(&v, p, sizeof(v));
            return v;
        }
        // Overlapping loads from both ends, whole words only.
        static void Words(const char* p, size_t n, uint64_t* a, uint64_t* b) {
            if (n >= 8) {
                *a = Load8(p);
                *b = Load8(p + n - 8);
            } else if (n >= 4) {
                *a = Load4(p);
                *b = Load4(p + n - 4);
            } else {
                *a = uint64_t(uint8_t(p[0])) | uint64_t(uint8_t(p[n / 2])) << 8 |
                     uint64_t(uint8_t(p[n - 1])) << 16;
                *b = 0;
            }
        }
        Name mSlots[64];
    };

    static PropertySetJsonReader* Self(void* ctx) { return static_cast<PropertySetJsonReader*>(ctx); }

    // One more open object or array; false (the parse stops) past the limit.
    bool Enter() {
        if (++mDepth <= kMaxJsonNesting) return true;
        mbTooDeep = true;
        return false;
    }

    // The current key, else the next index of the innermost array; false at
    // the top level, where there is neither.
    bool TakeKey(Symbol* key) {
        if (mbHasKey) {
            *key = mKey;
            mbHasKey = false;
            return true;
        }
        if (mCounters.empty()) return false;
        const int32_t index = mCounters.back()++;
        // Every array numbers from 0: the Symbols of the first indices are made once.
        if (size_t(index) < mIndexKeys.size()) {
            *key = mIndexKeys[size_t(index)];
            return true;
        }
        char digits[16];
        const auto end = std::to_chars(digits, digits + sizeof(digits), index).ptr;
        *key = Symbol(std::string_view(digits, size_t(end - digits)));
        if (size_t(index) == mIndexKeys.size() && index < kCachedIndices) mIndexKeys.push_back(*key);
        return true;
    }

    // A set a callback destroyed is let go: the values meant for it are
    // passed over.
    static void LetGo(Entry& entry) {
        MetaLog(
            "PropertySet::ReadJSON: the set under key %llu was removed by a callback; the values for it "
            "are passed over",
            static_cast<unsigned long long>(entry.key.GetCRC()));
        entry.set = nullptr;
    }

    // The set that takes values now, or null.
    PropertySet* Top() const { return mpTop ? mpTop->set : nullptr; }

    // Callbacks run only inside a store into the top set. Each set of the
    // stack is a value of the one below, so while the top set stays, all
    // do. False (the parse stops) once a callback destroyed the target.
    bool AfterStore() {
        if (!mpTop->watch.Gone()) return true;
        if (mpTarget->watch.Gone()) {
            mbTargetGone = true;
            return false;
        }
        LetGo(*mpTop);
        return true;
    }

    // Fills the entry's set through pending records while it is empty and quiet.
    static void Stage(Entry& entry) {
        if (entry.set && entry.set->IsQuiet() && entry.set->GetKeyCount() == 0) entry.pendingFrom = 0;
    }
    void StageTop() {
        Stage(*mpTop);
        if (mpTop->pendingFrom >= 0) mpTop->pendingFrom = int32_t(mPending.size());
    }
    PropertySet::KeyInfo* MakePending(Symbol key) {
        PropertySet::KeyInfo* info = mpTop->set->MakePendingKey(key);
        if (info) mPending.push_back({key.GetCRC(), info});
        return info;
    }
    void LinkPending(Entry& entry) {
        if (entry.pendingFrom < 0) return;
        const auto from = size_t(entry.pendingFrom);
        if (mPending.size() > from)
            entry.set->LinkPendingKeys(mPending.data() + from, int32_t(mPending.size() - from));
        mPending.resize(from);
        entry.pendingFrom = -1;
    }

    // A top-level scalar has no key and is left out. A store into a set
    // that fills through pending records runs nothing, so nothing can have
    // gone afterwards.
    int Store(const void* value, MetaClassDescription* type) {
        Symbol key;
        if (!TakeKey(&key)) return 1;
        PropertySet* top = Top();
        if (!top) return 1;
        if (mpTop->pendingFrom >= 0) {
            if (PropertySet::KeyInfo* info = MakePending(key)) top->StorePendingValue(info, value, type);
            return 1;
        }
        top->SetKeyValue(key, value, type, true);
        return AfterStore() ? 1 : 0;
    }

    // An object or array under a key becomes a new embedded set that takes
    // the values that follow; the top-level one fills the target itself.
    // The set is the one the key holds afterwards: a callback may have
    // removed it or given the key another value, and the values go nowhere.
    int OpenSet() {
        Symbol key;
        if (!TakeKey(&key)) return 1;
        PropertySet* top = Top();
        PropertySet* embedded = nullptr;
        MetaClassDescription* setType = GetMetaClassDescription<PropertySet>();
        if (top && mpTop->pendingFrom >= 0) {
            PropertySet::KeyInfo* info = MakePending(key);
            if (info && top->StorePendingValue(info, nullptr, setType))
                embedded = static_cast<PropertySet*>(info->GetValue());
        } else if (top) {
            const bool stored = top->SetKeyValue(key, nullptr, setType, true);
            if (!AfterStore()) return 0;
            if (stored && Top()) embedded = top->GetKeyPropertySetValue(key, false);
        }
        mpTop = &mSets.emplace_back(embedded, key);
        StageTop();
        return 1;
    }

    void PopSet() {
        if (!mpTop) return;
        LinkPending(*mpTop);
        mSets.pop_back();
        // The end of the top-level object or array lets the target go too.
        mpTop = mSets.empty() ? nullptr : &mSets.back();
        if (!mpTop) {
            mpTarget = nullptr;
            return;
        }
        // A store into a set above may have taken this one away.
        if (mpTop->set && mpTop->watch.Gone()) LetGo(*mpTop);
    }

    Symbol mKey;
    bool mbHasKey = false;
    bool mbTargetGone = false;
    bool mbTooDeep = false;
    int32_t mDepth = 0;
    // A deque: the watches never move, and the pointers below stay valid.
    std::deque<Entry> mSets;
    Entry* mpTarget = nullptr;
    Entry* mpTop = nullptr;
    // One element counter per open array, innermost last.
    Deque<int32_t> mCounters;
    // The records of the pending sets, each set's above those of the sets below it.
    std::vector<PropertySet::PendingKey> mPending;
    static constexpr int32_t kCachedIndices = 1024;
    std::vector<Symbol> mIndexKeys;
    NameCache mNames;
};

bool PropertySet::ReadJSONText(PropertySet* target, const char* text, size_t length) {
    if (!target || !text) return false;
    PropertySetJsonReader reader(target);
    const Json::ParserConfig config{true, false};
    Json::Parser* parser = Json::Alloc(&PropertySetJsonReader::kCallbacks, &config, &reader);
    if (!parser) {
        MetaLog("PropertySet::ReadJSON: no memory for a parser");
        return false;
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    const Json::Status status = Json::ParseDocument(parser, bytes, length);
    if (reader.TargetGone()) {
        MetaLog("PropertySet::ReadJSON: the set being read was destroyed by a callback; the read stops");
    } else if (reader.TooDeep()) {
        MetaLog("PropertySet::ReadJSON: objects and arrays nest deeper than %d; the read stops (%s)",
                int(kMaxJsonNesting), target->GetDebugName().c_str());
    } else if (status != Json::eStatus_OK) {
        String error = Json::GetError(parser, false, bytes, length);
        while (!error.empty() && (error.back() == '\n' || error.back() == ' '))
            error.pop_back();
        MetaLog("PropertySet::ReadJSON: %s (%s)", error.c_str(), target->GetDebugName().c_str());
    }
    Json::Free(parser);
    return status == Json::eStatus_OK;
}

bool PropertySet::ReadJSON(PropertySet* target, Ptr<DataStream> stream) {
    if (!target || !stream) return false;
    const uint64_t size = stream->GetSize();
    if (size == 0) return false;
    // Allocation sizes are signed 32-bit values.
    if (size >= uint64_t(INT32_MAX)) {
        MetaLog("PropertySet::ReadJSON: a document of %llu bytes is too large",
                static_cast<unsigned long long>(size));
        return false;
    }
    auto* buffer = static_cast<char*>(Memory::Alloc(size_t(size), 16));
    if (!buffer) {
        MetaLog("PropertySet::ReadJSON: no memory for a document of %llu bytes",
                static_cast<unsigned long long>(size));
        return false;
    }
    // A read may deliver less than asked; the rest is asked for until none comes.
    uint64_t done = 0;
    while (done < size) {
        DataStreamOp op;
        op.mpBuffer = reinterpret_cast<uint8_t*>(buffer) + done;
        op.mSize = uint32_t(size - done);
        op.mOffset = done;
        if (!stream->Read(op) || op.mDone == 0) break;
        done += std::min<uint64_t>(op.mDone, op.mSize);
    }
    const bool read = done == size;
    stream.Clear();
    bool parsed = false;
    if (!read)
        MetaLog("PropertySet::ReadJSON: the document could not be read whole");
    else
        parsed = ReadJSONText(target, buffer, size_t(size));
    Memory::Free(buffer);
    return parsed;
}
