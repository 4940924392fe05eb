// PropertySet::ReadJSON: a JSON document into keys of a set, objects and
// arrays as embedded sets, through the engine's YAJL adapter.
#include <algorithm>
#include <charconv>
#include <deque>
#include <vector>

#include "gameengine/core/json.h"
#include "gameengine/core/memory.h"
#include "gameengine/meta/metalog.h"
#include "gameengine/meta/propertyset.h"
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
class PropertySetJsonReader {
public:
    explicit PropertySetJsonReader(PropertySet* target) {
        mpTarget = mpTop = &mSets.emplace_back(target, Symbol());
    }
    // The watches leave in the order they came, innermost first.
    ~PropertySetJsonReader() {
        while (!mSets.empty())
            mSets.pop_back();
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
        const String s(reinterpret_cast<const char*>(text), length);
        return Self(ctx)->Store(&s, GetMetaClassDescription<String>());
    }
    static int OnStartMap(void* ctx) {
        PropertySetJsonReader* self = Self(ctx);
        return self->Enter() ? self->OpenSet() : 0;
    }
    static int OnMapKey(void* ctx, const unsigned char* key, size_t length) {
        PropertySetJsonReader* self = Self(ctx);
        // An empty key still names a key of its own.
        self->mKey = length ? Symbol(std::string_view(reinterpret_cast<const char*>(key), length))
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
        char digits[16];
        const auto end = std::to_chars(digits, digits + sizeof(digits), mCounters.back()++).ptr;
        *key = Symbol(std::string_view(digits, size_t(end - digits)));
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

    // A top-level scalar has no key and is left out.
    int Store(const void* value, MetaClassDescription* type) {
        Symbol key;
        if (!TakeKey(&key)) return 1;
        PropertySet* top = Top();
        if (!top) return 1;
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
        if (top) {
            const bool stored = top->SetKeyValue(key, nullptr, GetMetaClassDescription<PropertySet>(), true);
            if (!AfterStore()) return 0;
            if (stored && Top()) embedded = top->GetKeyPropertySetValue(key, false);
        }
        mpTop = &mSets.emplace_back(embedded, key);
        return 1;
    }

    void PopSet() {
        if (!mpTop) return;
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
    std::vector<int32_t> mCounters;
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
