// Crowd voting: the value tree over the engine's JSON parser, the compact
// writer over its generator, and the number reading of peer text.
#include "gameengine/online/quornet/quornetjson.h"

#include <climits>

#include "gameengine/core/text/json.h"

namespace {

// Builds the tree as the parser walks the text; the stack holds the open
// arrays and objects, the pending key the member the next value goes to.
struct TreeBuilder {
    QuorNetValue* mpRoot = nullptr;
    bool mbRootSet = false;
    // The pointers stay valid while the tree grows: an array gains items only while it is on top
    // of the stack, when its earlier children are already closed.
    std::vector<QuorNetValue*> mOpen;
    std::string mKey;

    // Makes the node for the next value and sets its type. Null means a second value at the top
    // level, which the callbacks turn into 0 to end the read.
    QuorNetValue* Place(QuorNetValue::Type type) {
        QuorNetValue* target = nullptr;
        if (mOpen.empty()) {
            if (mbRootSet) return nullptr;
            mbRootSet = true;
            target = mpRoot;
        } else if (mOpen.back()->mType == QuorNetValue::eArray) {
            mOpen.back()->mItems.emplace_back();
            target = &mOpen.back()->mItems.back();
        } else {
            QuorNetValue& slot = mOpen.back()->mMembers[mKey];
            // A repeated key reuses its map slot, so the old value is wiped first. Without this,
            // {"a":[1],"a":2} would leave a number that still holds the array's item.
            slot = QuorNetValue();
            target = &slot;
        }
        target->mType = type;
        return target;
    }
    int Open(QuorNetValue::Type type) {
        // Checked before Place, so a refused container leaves no node behind. With 63 open the
        // 64th is still taken; the next one is refused, though scalars inside the 64th still fit.
        if (int(mOpen.size()) >= kQuorNetMaxDepth) return 0;
        QuorNetValue* value = Place(type);
        if (!value) return 0;
        mOpen.push_back(value);
        return 1;
    }
    int Close() {
        if (!mOpen.empty()) mOpen.pop_back();
        return 1;
    }
};

TreeBuilder& B(void* ctx) { return *static_cast<TreeBuilder*>(ctx); }

int OnNull(void* ctx) { return B(ctx).Place(QuorNetValue::eNull) ? 1 : 0; }
int OnBool(void* ctx, int value) {
    QuorNetValue* v = B(ctx).Place(QuorNetValue::eBool);
    if (v) v->mBool = value != 0;
    return v ? 1 : 0;
}
int OnNumber(void* ctx, const char* text, size_t length) {
    QuorNetValue* v = B(ctx).Place(QuorNetValue::eNumber);
    if (v) v->mText.assign(text, length);
    return v ? 1 : 0;
}
int OnString(void* ctx, const unsigned char* text, size_t length) {
    QuorNetValue* v = B(ctx).Place(QuorNetValue::eString);
    if (v) v->mText.assign(reinterpret_cast<const char*>(text), length);
    return v ? 1 : 0;
}
int OnStartMap(void* ctx) { return B(ctx).Open(QuorNetValue::eObject); }
int OnMapKey(void* ctx, const unsigned char* key, size_t length) {
    // One key is enough for all levels: a nested object is placed under its key before its own
    // first key overwrites this one.
    B(ctx).mKey.assign(reinterpret_cast<const char*>(key), length);
    return 1;
}
int OnEnd(void* ctx) { return B(ctx).Close(); }
int OnStartArray(void* ctx) { return B(ctx).Open(QuorNetValue::eArray); }

// The two empty entries leave numbers to OnNumber, which keeps their text, so no digits are lost
// to a conversion here. OnEnd closes objects and arrays alike.
const Json::Callbacks kTreeCallbacks = {
    &OnNull, &OnBool, nullptr, nullptr, &OnNumber, &OnString, &OnStartMap, &OnMapKey, &OnEnd, &OnStartArray, &OnEnd,
};

}  // namespace

// Answers null on anything but an object, so a caller may ask without testing the type first. The
// pointer goes into the tree and lives only as long as it.
const QuorNetValue* QuorNetValue::Find(const char* key) const {
    if (mType != eObject) return nullptr;
    auto at = mMembers.find(key);
    return at == mMembers.end() ? nullptr : &at->second;
}

// On false, out is left as it was.
bool QuorNetValue::AsText(std::string& out) const {
    switch (mType) {
        case eNull: out.clear(); return true;
        case eBool: out = mBool ? "true" : "false"; return true;
        case eNumber:
        case eString: out = mText; return true;
        default: return false;
    }
}

bool QuorNetParse(const char* text, size_t length, QuorNetValue& out) {
    // Cleared first so that a reused value carries nothing over from an earlier line.
    out = QuorNetValue();
    TreeBuilder builder;
    builder.mpRoot = &out;
    Json::ParserConfig config;
    Json::Parser* parser = Json::Alloc(&kTreeCallbacks, &config, &builder);
    if (!parser) return false;
    const Json::Status status = Json::ParseDocument(parser, reinterpret_cast<const unsigned char*>(text), length);
    Json::Free(parser);
    return status == Json::eStatus_OK;
}

std::string QuorNetReadText(const QuorNetValue& object, const char* key, const char* fallback) {
    const QuorNetValue* member = object.Find(key);
    std::string text;
    // An explicit null counts as a scalar: {"name":null} gives empty text, and the fallback is
    // used only for a missing member, an array or an object.
    if (member && member->AsText(text)) return text;
    return fallback;
}

bool QuorNetReadString(const QuorNetValue& object, const char* key, std::string& out) {
    const QuorNetValue* member = object.Find(key);
    if (!member || member->mType != QuorNetValue::eString) return false;
    out = member->mText;
    return true;
}

// For example " -12ab" reads as -12, "1.5" as 1 and "abc" as 0.
int32_t QuorNetTextToInt(const std::string& text) {
    size_t at = 0;
    while (at < text.size() && (text[at] == ' ' || (text[at] >= '\t' && text[at] <= '\r'))) ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
    int64_t value = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
        value = value * 10 + (text[at] - '0');
        // Stops before a long run of digits can overflow 64 bits. The bound is one above INT32_MAX
        // so that "-2147483648" still reads exactly, while "99999999999" stops at 9999999999 and
        // is clamped below.
        if (value > int64_t(INT32_MAX) + 1) break;
    }
    if (negative) value = -value;
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return int32_t(value);
}

int32_t QuorNetSaturatingAdd(int32_t a, int32_t b) {
    // Added in 64 bits because signed 32-bit overflow is undefined: 2147483647 plus 1 stays
    // 2147483647.
    const int64_t sum = int64_t(a) + int64_t(b);
    if (sum > INT32_MAX) return INT32_MAX;
    if (sum < INT32_MIN) return INT32_MIN;
    return int32_t(sum);
}

QuorNetWriter::QuorNetWriter() : mpGen(Json::GenAlloc(nullptr)) {}
QuorNetWriter::~QuorNetWriter() {
    if (mpGen) Json::GenFree(mpGen);
}
void QuorNetWriter::OpenObject() { Json::GenMapOpen(mpGen); }
void QuorNetWriter::CloseObject() { Json::GenMapClose(mpGen); }
void QuorNetWriter::OpenArray() { Json::GenArrayOpen(mpGen); }
void QuorNetWriter::CloseArray() { Json::GenArrayClose(mpGen); }
void QuorNetWriter::String(const std::string& text) {
    Json::GenString(mpGen, reinterpret_cast<const unsigned char*>(text.data()), text.size());
}
void QuorNetWriter::Integer(int32_t value) { Json::GenInteger(mpGen, value); }
std::string QuorNetWriter::Finish() {
    const unsigned char* buf = nullptr;
    size_t length = 0;
    // An empty string means failure; a successful result has at least its line feed.
    if (!mpGen || Json::GenGetBuf(mpGen, &buf, &length) != Json::eGen_OK) return std::string();
    std::string out(reinterpret_cast<const char*>(buf), length);
    out.push_back('\n');
    return out;
}
