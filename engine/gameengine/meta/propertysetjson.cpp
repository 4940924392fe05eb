// PropertySet::ReadJSON: a JSON document into keys of a set, objects and
// arrays as embedded sets, through the engine's YAJL adapter.
#include <algorithm>
#include <charconv>
#include <vector>

#include "gameengine/core/json.h"
#include "gameengine/core/memory.h"
#include "gameengine/meta/metalog.h"
#include "gameengine/meta/propertyset.h"
#include "gameengine/resource/datastream.h"

namespace {

// The parse context: the set that receives values is the last of the stack
// (the target first); one element counter per open array.
class PropertySetJsonReader {
public:
    explicit PropertySetJsonReader(PropertySet* target) { mSets.push_back(target); }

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
        Self(ctx)->OpenSet();
        return 1;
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
        Self(ctx)->PopSet();
        return 1;
    }
    static int OnStartArray(void* ctx) {
        PropertySetJsonReader* self = Self(ctx);
        self->OpenSet();
        self->mCounters.push_back(0);
        return 1;
    }
    static int OnEndArray(void* ctx) {
        PropertySetJsonReader* self = Self(ctx);
        self->PopSet();
        if (!self->mCounters.empty()) self->mCounters.pop_back();
        return 1;
    }

    static constexpr Json::Callbacks kCallbacks{
        &OnNull,     &OnBoolean, &OnInteger, &OnDouble,     nullptr,     &OnString,
        &OnStartMap, &OnMapKey,  &OnEndMap,  &OnStartArray, &OnEndArray,
    };

private:
    static PropertySetJsonReader* Self(void* ctx) { return static_cast<PropertySetJsonReader*>(ctx); }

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

    PropertySet* Top() const { return mSets.empty() ? nullptr : mSets.back(); }

    // A top-level scalar has no key and is left out.
    int Store(const void* value, MetaClassDescription* type) {
        Symbol key;
        PropertySet* top = Top();
        if (!TakeKey(&key) || !top) return 1;
        top->SetKeyValue(key, value, type, true);
        return 1;
    }

    // An object or array under a key becomes a new embedded set that takes
    // the values that follow; the top-level one fills the target itself.
    void OpenSet() {
        Symbol key;
        if (!TakeKey(&key)) return;
        PropertySet* top = Top();
        PropertySet* embedded = nullptr;
        if (top && top->SetKeyValue(key, nullptr, GetMetaClassDescription<PropertySet>(), true))
            embedded = top->GetKeyPropertySetValue(key, true);
        mSets.push_back(embedded);
    }

    void PopSet() {
        if (!mSets.empty()) mSets.pop_back();
    }

    Symbol mKey;
    bool mbHasKey = false;
    std::vector<PropertySet*> mSets;
    std::vector<int32_t> mCounters;
};

}  // namespace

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
    if (status != Json::eStatus_OK) {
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
