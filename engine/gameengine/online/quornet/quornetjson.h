// Crowd voting: the JSON value tree the protocol reads messages into, the
// compact writer of its messages and results, and the line framer of the
// received byte stream. Everything here reads text from the voting server,
// which is outside input: depth and line length are bounded, and a value of
// an unexpected type reads as absent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace Json {
struct Generator;
}

struct QuorNetValue {
    enum Type : uint8_t { eNull, eBool, eNumber, eString, eArray, eObject };
    Type mType = eNull;
    bool mBool = false;
    std::string mText;  // a string's bytes, a number's JSON text
    std::vector<QuorNetValue> mItems;
    std::map<std::string, QuorNetValue> mMembers;  // byte-wise key order; a repeated key keeps its last value

    bool IsObject() const { return mType == eObject; }
    const QuorNetValue* Find(const char* key) const;
    // A scalar as text: a string unchanged, a number in its JSON form,
    // "true"/"false", null empty. False for an array or an object.
    bool AsText(std::string& out) const;
};

// Deepest nesting the reader builds; deeper text ends the read there.
constexpr int kQuorNetMaxDepth = 64;

// Reads one JSON document. What was built before an error is kept (an
// unreadable line is used as far as it went); the result tells whether the
// whole text was well formed.
bool QuorNetParse(const char* text, size_t length, QuorNetValue& out);

// A member read as text with a default for a missing member or one that is
// not a scalar.
std::string QuorNetReadText(const QuorNetValue& object, const char* key, const char* fallback);
// A member that must be a JSON string; false when missing or of another type.
bool QuorNetReadString(const QuorNetValue& object, const char* key, std::string& out);
// The C library's text-to-integer reading (leading space, sign, digits up to
// the first other character, 0 when none) saturating at the int32 limits.
int32_t QuorNetTextToInt(const std::string& text);
int32_t QuorNetSaturatingAdd(int32_t a, int32_t b);

// Compact JSON in the order the caller gives the keys (callers give them in
// ascending byte order); Finish adds the line feed after the closing brace.
class QuorNetWriter {
public:
    QuorNetWriter();
    ~QuorNetWriter();
    QuorNetWriter(const QuorNetWriter&) = delete;
    QuorNetWriter& operator=(const QuorNetWriter&) = delete;

    void OpenObject();
    void CloseObject();
    void OpenArray();
    void CloseArray();
    void Key(const std::string& key) { String(key); }
    void String(const std::string& text);
    void Integer(int32_t value);
    std::string Finish();

private:
    Json::Generator* mpGen;
};

// Splits received bytes into lines: every line ended by LF is handed on at
// once, parted at every CR as well (so CR LF and LF CR LF ends give the
// same lines, and empty pieces are dropped), and the incomplete
// tail is kept. A tail that reaches kMaxPendingBytes without a line end is
// refused: Append answers false and the connection must end.
class QuorNetLineFramer {
public:
    static constexpr size_t kMaxPendingBytes = 1u << 20;

    // Appends bytes and hands every complete line to `line`; false when the
    // tail passed the limit (the lines before it were still handed on).
    template <class OnLine>
    bool Append(const char* bytes, size_t length, OnLine&& line) {
        size_t start = 0;
        for (size_t i = 0; i < length; ++i) {
            if (bytes[i] != '\n') continue;
            mPending.append(bytes + start, i - start);
            start = i + 1;
            // A CR, alone or in a run, parts pieces as the line end does.
            size_t at = 0;
            while (at < mPending.size()) {
                size_t end = mPending.find('\r', at);
                if (end == std::string::npos) end = mPending.size();
                if (end > at) line(mPending.data() + at, end - at);
                at = end + 1;
            }
            mPending.clear();
        }
        mPending.append(bytes + start, length - start);
        if (mPending.size() >= kMaxPendingBytes) {
            mPending.clear();
            mPending.shrink_to_fit();
            return false;
        }
        return true;
    }
    // Test double's entry: the engine never calls this; tests read the framer's state through it.
    size_t PendingBytes() const { return mPending.size(); }

private:
    std::string mPending;
};
