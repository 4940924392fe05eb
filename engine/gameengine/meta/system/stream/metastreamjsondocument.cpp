// MetaStream_JSON's document from and to JSON text: the parser callbacks that
// build the tree, and its rendering.
#include "gameengine/meta/system/stream/metastreamjsondocument.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <type_traits>
#include <vector>

#include "gameengine/core/text/base64.h"
#include "gameengine/core/text/json.h"
#include "gameengine/meta/base/metalog.h"

using namespace MetaStreamJsonDetail;

namespace {

// Turns JSON text into the stream's tree of nodes and values, and renders such a tree back to
// text. While parsing, the callbacks share one ParseState: a key waits there until the next value
// or container takes it, and a stack of frames brings the walk back to each parent. Rendering
// recurses from the root, stops at the first failure and hands the reason to the caller. Parsed
// nodes also keep their place in the text, from which the objects a reader left unread can be
// listed with a pointer and an offset.
constexpr char kStreamData[] = "Stream Data";

// A key that is the canonical decimal text of a 64-bit value.
bool KeyNumber(const unsigned char* text, size_t length, uint64_t* value) {
    // Only the spelling the renderer itself would produce counts as a number, so "0" and "42"
    // pass, while "007" stays a text key and is written back unchanged. Twenty digits are the most
    // a 64-bit value needs.
    if (length == 0 || length > 20 || (text[0] == '0' && length > 1)) return false;
    const char* first = reinterpret_cast<const char*>(text);
    const auto [end, ec] = std::from_chars(first, first + length, *value);
    // Both tests are needed: ec catches a value above 64 bits, and the end check rejects trailing
    // characters, as in "12ab", for which from_chars has already stored 12.
    return ec == std::errc() && end == first + length;
}

}  // namespace

// ---------------------------------------------------------------------------
// Parsing

namespace {

// The parser's walk over the text: each container that made a child object
// returns to its parent when it ends.
struct ParseState {
    MetaStream_JSON::Document* mpDocument = nullptr;
    // The object that receives children and listed values. It starts at the document's root and
    // moves only when a child container opens or ends.
    MetaStream_JSON::Node* mpCurrent = nullptr;
    // The parser and its text, for the places of what is parsed.
    Json::Parser* mpParser = nullptr;
    const unsigned char* mpText = nullptr;
    size_t mLength = 0;
    uint32_t mKeyOffset = 0;
    bool mbStarted = false;
    // True between the brackets of a "Stream Data" array, when scalars go into mpCurrent itself
    // instead of each starting a child.
    bool mbInValueList = false;
    // The key of the next value of the object being parsed.
    bool mbHasKey = false;
    bool mbKeyIsStreamData = false;
    bool mbKeyIsText = false;
    uint64_t mKey = 0;
    // The document's copy of a text key, handed on to the node that takes the key; null while the
    // key is a number.
    const char* mpKeyText = nullptr;
    uint32_t mKeyLength = 0;
    // One frame per open container, so the stack's size is the nesting depth. The kind tells
    // EndContainer what to undo: nothing for the root, a step to the parent for a child, the list
    // flag for a value list.
    enum Frame : uint8_t { eFrame_Open, eFrame_Child, eFrame_ValueList };
    std::vector<Frame> mFrames;
    const char* mpFailure = nullptr;

    // Returns the 0 that makes a callback stop the parser. The first reason wins, so a caller may
    // report a general one after a more exact one has been set.
    int Fail(const char* why) {
        if (!mpFailure) mpFailure = why;
        return 0;
    }

    // The offset of a token the parser just passed: of `at` when it points
    // into the text (a string not unescaped into a buffer of the parser's),
    // else `back` bytes before where the parser stands, and for a number or
    // a word (back 0) where it begins.
    uint32_t OffsetOf(const unsigned char* at, size_t back) const {
        size_t offset = 0;
        if (at && at > mpText && at <= mpText + mLength) {
            offset = size_t(at - mpText) - 1;  // the opening quote
        } else if (const size_t consumed = Json::GetBytesConsumed(mpParser); consumed >= back) {
            offset = consumed - back;
            // The parser stands just past a number or word, so this steps back over its
            // characters: with 12 ending at byte 7 of {"5":12}, it goes from 7 to 5 and stops at
            // the colon. The test for a zero byte is needed because strchr would also match its
            // own terminator.
            if (back == 0)
                while (offset > 0 && offset <= mLength &&
                       (std::isalnum(mpText[offset - 1]) ||
                        (mpText[offset - 1] && std::strchr(".+-", mpText[offset - 1]))))
                    --offset;
        }
        // Offsets are kept in 32 bits; a larger one is held at the maximum instead of wrapping
        // round.
        return offset > UINT32_MAX ? UINT32_MAX : uint32_t(offset);
    }
};

// The child a value or container starts, keyed by the pending key or, in an
// array, by its element number; null (the parse fails) when there is neither.
// `offset` is where an element's value starts.
Node* StartChild(ParseState* s, uint32_t offset) {
    Node* parent = s->mpCurrent;
    Node* child = nullptr;
    if (parent->mbArray) {
        child = s->mpDocument->NewNode();
        if (!child) return nullptr;
        // Element numbers start at 1, while mParsedIndex below starts at 0: the first element has
        // number 1 and index 0.
        child->mElement = parent->mChildren.mCount + 1;
        child->mTextOffset = offset;
    } else if (s->mbHasKey) {
        child = s->mpDocument->NewNode();
        if (!child) return nullptr;
        child->mKey = s->mKey;
        child->mbTextKey = s->mbKeyIsText;
        child->mpKeyText = s->mpKeyText;
        child->mKeyLength = s->mKeyLength;
        child->mTextOffset = s->mKeyOffset;
    } else {
        s->Fail("a value without a key");
        return nullptr;
    }
    child->mbNamed = true;
    child->mParsedIndex = parent->mChildren.mCount;
    // A key names one child only; a second value without a new key then fails above.
    s->mbHasKey = false;
    child->mpParent = parent;
    parent->mChildren.AddTail(child);
    // Children and values are both counted, so a member such as "5":7 adds two items, and a number
    // inside "Stream Data" adds one.
    ++s->mpDocument->mItemsLeft;
    return child;
}

// `at` is a string value's text in the parser's hands (null for other values).
int AddScalar(ParseState* s, Value* value, const unsigned char* at = nullptr) {
    if (!value) return s->Fail("no memory for the document");
    if (!s->mbStarted) return s->Fail("the document is not a JSON object");
    Node* holder = s->mpCurrent;
    // Outside a value list a scalar gets a child node of its own to hold it. That child does not
    // become current, since no end callback will follow to leave it.
    if (!s->mbInValueList) {
        holder = StartChild(s, s->OffsetOf(at, 0));
        // When StartChild has already set "a value without a key", Fail keeps that reason; this
        // text shows only when no node could be made.
        if (!holder) return s->Fail("no memory for the document");
    }
    holder->mValues.AddTail(value);
    ++s->mpDocument->mItemsLeft;
    return 1;
}

int OnNull(void* ctx) {
    // Nothing is stored for a null, and its key is used up.
    static_cast<ParseState*>(ctx)->mbHasKey = false;
    // In an array a null takes no number either: in [null, 5] the 5 becomes element 1.
    return 1;
}

template <class T>
int OnScalar(void* ctx, T value) {
    auto* s = static_cast<ParseState*>(ctx);
    Value* v = s->mpDocument->NewValue();
    if (v) StoreValue(v, value);
    return AddScalar(s, v);
}

// The comparison makes the argument a bool, so the template is instantiated for bool and not for
// the parser's int.
int OnBoolean(void* ctx, int b) { return OnScalar(ctx, b != 0); }
int OnInteger(void* ctx, int32_t i) { return OnScalar(ctx, i); }
int OnDouble(void* ctx, double d) { return OnScalar(ctx, d); }

// Strings that stand for something else, such as Base64 bytes or a NaN, are also stored as plain
// text here, because the JSON alone does not tell them apart. The bytes are copied into the
// document's arena with an explicit length. The parser's own pointer still goes to AddScalar,
// which needs it to find the offset.
int OnString(void* ctx, const unsigned char* text, size_t length) {
    auto* s = static_cast<ParseState*>(ctx);
    if (length > UINT32_MAX) return s->Fail("a text too long to hold");
    Value* v = s->mpDocument->NewValue();
    if (v) {
        v->mKind = Kind::Text;
        v->mpBytes = s->mpDocument->mArena.Copy(text, length);
        v->mLength = uint32_t(length);
        // A failed copy is passed on as a null value, which AddScalar reports as lack of memory.
        if (!v->mpBytes) v = nullptr;
    }
    return AddScalar(s, v, text);
}

int OnMapKey(void* ctx, const unsigned char* key, size_t length) {
    auto* s = static_cast<ParseState*>(ctx);
    s->mbHasKey = true;
    // The parser stands after the closing quote, so the way back to the opening one is the key's
    // length plus two quotes.
    s->mKeyOffset = s->OffsetOf(key, length + 2);
    // "Stream Data" is also recorded as a text key below, so when it is followed by something
    // other than an array it becomes an ordinary child of that name.
    s->mbKeyIsStreamData = length == sizeof(kStreamData) - 1 && std::memcmp(key, kStreamData, length) == 0;
    s->mbKeyIsText = !KeyNumber(key, length, &s->mKey);
    s->mpKeyText = nullptr;
    s->mKeyLength = 0;
    if (s->mbKeyIsText) {
        if (length > UINT32_MAX) return s->Fail("a key too long to hold");
        // KeyNumber may have left a partial number here, such as 12 for "12ab".
        s->mKey = 0;
        s->mpKeyText = s->mpDocument->mArena.Copy(key, length);
        s->mKeyLength = uint32_t(length);
        if (!s->mpKeyText) return s->Fail("no memory for the document");
    }
    return 1;
}

int StartContainer(ParseState* s, bool array) {
    // The outermost container is the root node itself, so it makes no child and needs no key; an
    // array is accepted as well as an object.
    if (!s->mbStarted) {
        s->mbStarted = true;
        s->mpCurrent->mbArray = array;
        s->mFrames.push_back(ParseState::eFrame_Open);
        return 1;
    }
    if (s->mbInValueList) return s->Fail("\"Stream Data\" holds an object or an array");
    // The root's frame counts too: 512 containers may be open at once, and opening one more fails.
    if (int32_t(s->mFrames.size()) >= MetaStream_JSON::kMaxParseDepth) return s->Fail("nested too deeply");
    // The list belongs to the object that holds the key, so mpCurrent stays where it is and no
    // child is made.
    if (array && !s->mpCurrent->mbArray && s->mbHasKey && s->mbKeyIsStreamData) {
        s->mbHasKey = false;
        s->mbInValueList = true;
        s->mFrames.push_back(ParseState::eFrame_ValueList);
        return 1;
    }
    // The parser has just passed the opening bracket, which is therefore one byte back. Only array
    // elements use this offset; a keyed child takes that of its key.
    Node* child = StartChild(s, s->OffsetOf(nullptr, 1));
    if (!child) return s->Fail("no memory for the document");
    child->mbArray = array;
    s->mpCurrent = child;
    s->mFrames.push_back(ParseState::eFrame_Child);
    return 1;
}

// Undoes exactly what the matching StartContainer did, going by the frame it pushed. Ending a
// value list must not move mpCurrent, because starting one did not.
int EndContainer(ParseState* s) {
    if (s->mFrames.empty()) return s->Fail("a container ends that never began");
    const ParseState::Frame frame = s->mFrames.back();
    s->mFrames.pop_back();
    if (frame == ParseState::eFrame_ValueList)
        s->mbInValueList = false;
    else if (frame == ParseState::eFrame_Child && s->mpCurrent->mpParent)
        s->mpCurrent = s->mpCurrent->mpParent;
    s->mbHasKey = false;
    return 1;
}

int OnStartMap(void* ctx) { return StartContainer(static_cast<ParseState*>(ctx), false); }
int OnEndMap(void* ctx) { return EndContainer(static_cast<ParseState*>(ctx)); }
int OnStartArray(void* ctx) { return StartContainer(static_cast<ParseState*>(ctx), true); }
int OnEndArray(void* ctx) { return EndContainer(static_cast<ParseState*>(ctx)); }

// The entries are matched by position, so they must keep the field order of Json::Callbacks; the
// null leaves one callback unset.
const Json::Callbacks kParseCallbacks = {
    OnNull,     OnBoolean, OnInteger, OnDouble,     nullptr,    OnString,
    OnStartMap, OnMapKey,  OnEndMap,  OnStartArray, OnEndArray,
};

// ---------------------------------------------------------------------------
// Rendering

class Renderer {
public:
    Renderer(Json::Generator* gen, int32_t mode) : mpGen(gen), mMode(mode) {}

    // Writes the key unless the parent is an array, then the node's values, then its children in
    // order. In a versioned document an object 5 with values 1 and 2 and a child 6 holding 3
    // becomes "5":{"Stream Data":[1,2],"6":3}.
    bool RenderNode(const MetaStream_JSON::Node& n, bool inArray) {
        if (n.mbNamed && !inArray && !Key(n)) return false;
        // A lone value is written without a container, as "5":7, which the parser turns back into
        // a child with one value. The root is excluded when it is unnamed, so the text still
        // begins with a container.
        if (n.mbNamed && n.mValues.mCount == 1 && !n.mChildren.mpHead) return RenderValue(*n.mValues.mpHead);
        if (!Ok(n.mbArray ? Json::GenArrayOpen(mpGen) : Json::GenMapOpen(mpGen))) return false;
        if (mMode == MetaStream_JSON::eDocument_Versioned && n.mValues.mpHead) {
            // An array cannot have a keyed member, so its own values go into an object placed
            // before the elements: [{"Stream Data":[1,2]}, ...].
            if (n.mbArray && !Ok(Json::GenMapOpen(mpGen))) return false;
            if (!Ok(Json::GenString(mpGen, kStreamData)) || !Ok(Json::GenArrayOpen(mpGen))) return false;
            for (const MetaStream_JSON::Value* v = n.mValues.mpHead; v; v = v->mpNext)
                if (!RenderValue(*v)) return false;
            if (!Ok(Json::GenArrayClose(mpGen))) return false;
            if (n.mbArray && !Ok(Json::GenMapClose(mpGen))) return false;
        }
        // The length is checked after each child, so an overlong document is given up early and
        // not rendered to its end.
        for (const MetaStream_JSON::Node* c = n.mChildren.mpHead; c; c = c->mpNext)
            if (!RenderNode(*c, n.mbArray) || !Fits()) return false;
        return Ok(n.mbArray ? Json::GenArrayClose(mpGen) : Json::GenMapClose(mpGen));
    }

    // Why rendering stopped; null when it did not.
    const char* Failure() const { return mpFailure; }

private:
    bool Ok(Json::GenStatus status) {
        if (status == Json::eGen_OK) return true;
        mpFailure = status == Json::eGen_MaxDepthExceeded || status == Json::eGen_InErrorState
                        ? "the document is nested too deeply to be written"
                        : "the text could not be generated";
        return false;
    }

    // Measures the text generated so far; exactly kMaxTextBytes still passes. The message spells
    // out that constant (0x40000 is 262144), so both must change together.
    bool Fits() {
        const unsigned char* text = nullptr;
        size_t length = 0;
        Json::GenGetBuf(mpGen, &text, &length);
        if (length <= MetaStream_JSON::kMaxTextBytes) return true;
        mpFailure = "the text is longer than the 262144 bytes a JSON stream writes";
        return false;
    }

    bool Key(const MetaStream_JSON::Node& n) {
        if (n.mbTextKey)
            return Ok(
                Json::GenString(mpGen, reinterpret_cast<const unsigned char*>(n.mpKeyText), n.mKeyLength));
        // Holds the 20 digits of the largest 64-bit key. to_chars adds no terminator, hence the
        // length taken from end.
        char text[24];
        const auto [end, ec] = std::to_chars(text, text + sizeof(text), n.Key());
        return Ok(Json::GenString(mpGen, reinterpret_cast<const unsigned char*>(text), size_t(end - text)));
    }

    template <class T>
    bool Real(T value) {
        // JSON has no number for NaN or the infinities, so they are written as strings.
        if (std::isnan(value)) return Ok(Json::GenString(mpGen, kNaN));
        if (std::isinf(value)) return Ok(Json::GenString(mpGen, value > 0 ? kInfinity : kNegativeInfinity));
        // A float must go out as a float: widened to double, 0.1f would need 0.10000000149011612
        // to read back the same.
        if constexpr (sizeof(T) == sizeof(float))
            return Ok(Json::GenFloat(mpGen, value));
        else
            return Ok(Json::GenDouble(mpGen, value));
    }

    bool Base64Text(const void* bytes, size_t length) {
        size_t textLength = 0;
        char* text = Base64::Encode(bytes, length, textLength);
        if (!text) {
            mpFailure = "no memory for Base64 text";
            return false;
        }
        // The result is held until the encoder's buffer, which is owned here, has been freed on
        // success and failure alike.
        const bool ok = Ok(Json::GenString(mpGen, reinterpret_cast<const unsigned char*>(text), textLength));
        delete[] text;
        return ok;
    }

    bool RenderValue(const MetaStream_JSON::Value& v) {
        switch (v.mKind) {
            case Kind::Text:
                return Ok(
                    Json::GenString(mpGen, reinterpret_cast<const unsigned char*>(v.mpBytes), v.mLength));
            case Kind::Bool:
                return Ok(Json::GenBool(mpGen, v.mBool));
            case Kind::Int:
                return Ok(Json::GenInteger(mpGen, v.mInt));
            case Kind::Float:
                return Real(v.mFloat);
            case Kind::Double:
                return Real(v.mDouble);
            case Kind::Wide: {
                uint8_t bytes[8];
                // Shifting takes the highest byte first whatever the machine's byte order: the
                // value 1 gives seven zero bytes and a 1, written as "AAAAAAAAAAE=".
                for (int i = 0; i < 8; ++i)
                    bytes[i] = uint8_t(v.mWide >> (56 - 8 * i));
                return Base64Text(bytes, sizeof(bytes));
            }
            case Kind::Raw:
                return Base64Text(v.mpBytes, v.mLength);
        }
        return false;
    }

    Json::Generator* mpGen;
    int32_t mMode;
    const char* mpFailure = nullptr;
};

}  // namespace

namespace MetaStreamJsonDetail {

// The generator stays the caller's, who reads the text from it. The reason is a string literal, so
// it needs no freeing and outlives the renderer.
bool RenderDocument(Json::Generator* gen, const MetaStream_JSON::Node& root, int32_t mode,
                    const char** failure) {
    Renderer renderer(gen, mode);
    const bool rendered = renderer.RenderNode(root, false);
    *failure = renderer.Failure();
    return rendered;
}

}  // namespace MetaStreamJsonDetail

// ---------------------------------------------------------------------------
// Parsing a text

bool MetaStream_JSON::ParseText(const char* text, size_t length, const String& where) {
    // The tree is built straight into the document's root, and nothing is taken back on failure:
    // what was parsed before the error stays there.
    ParseState state;
    state.mpDocument = mpDocument;
    state.mpCurrent = &mpDocument->mRoot;
    Json::ParserConfig config;
    config.allowComments = true;
    // Bytes that are not valid UTF-8 are let through to the callbacks and do not fail the parse.
    config.checkUTF8 = false;
    Json::Parser* parser = Json::Alloc(&kParseCallbacks, &config, &state);
    if (!parser) {
        MetaLog("MetaStream_JSON: no memory for a parser");
        return false;
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    // Alloc needs the state's address first, so the parser can be filled in only now; OffsetOf
    // relies on all three fields once ParseDocument starts calling back.
    state.mpParser = parser;
    state.mpText = bytes;
    state.mLength = length;
    const Json::Status status = Json::ParseDocument(parser, bytes, length);
    // A reason set by a callback comes first, as the parser itself knows only that it was stopped.
    // Both messages ask the parser for details, so it is freed after them.
    if (state.mpFailure) {
        MetaLog("MetaStream_JSON %s: the document is not readable at byte %zu: %s", where.c_str(),
                Json::GetBytesConsumed(parser), state.mpFailure);
    } else if (status != Json::eStatus_OK) {
        MetaLog("MetaStream_JSON %s: %s", where.c_str(), Json::GetError(parser, true, bytes, length).c_str());
    }
    Json::Free(parser);
    return status == Json::eStatus_OK && !state.mpFailure;
}

// ---------------------------------------------------------------------------
// What a reader left unread

namespace {

// The JSON pointer of a parsed object: the keys (or element indices) from
// the root down, '~' and '/' escaped as "~0" and "~1".
String PointerOf(const Node& node) {
    std::vector<const Node*> chain;
    // The root has no parent and is left out, since a JSON pointer does not name it. The chain
    // runs from the node upwards and is read in reverse below.
    for (const Node* n = &node; n && n->mpParent; n = n->mpParent)
        chain.push_back(n);
    String pointer;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        const Node& n = **it;
        pointer.push_back('/');
        // The index stored at parsing is used because a reader drops elements as it goes, which
        // would shift a position counted now.
        if (n.mpParent->mbArray) {
            pointer.append(String((unsigned long long)n.mParsedIndex));
        } else if (n.mbTextKey) {
            // Each character is replaced once in a single pass, so the "~" of an inserted "~1" is
            // not escaped again: the key a/b gives "/a~1b".
            for (uint32_t i = 0; i < n.mKeyLength; ++i) {
                const char c = n.mpKeyText[i];
                if (c == '~')
                    pointer.append("~0");
                else if (c == '/')
                    pointer.append("~1");
                else
                    pointer.push_back(c);
            }
        } else {
            pointer.append(String((unsigned long long)n.Key()));
        }
    }
    return pointer;
}

}  // namespace

// Must run while the node's children are still linked, as pointers are built from the parent
// chain. The stored strings do not depend on the nodes afterwards. Missing objects are skipped:
// the reader made them for names it did not find, so they have no place in the text.
void MetaStream_JSON::Document::NoteUnread(const Node& node) {
    for (const Node* child = node.mChildren.mpHead; child; child = child->mpNext)
        if (!child->mbMissing) mUnread.push_back({PointerOf(*child), child->mTextOffset});
}

// Returns a fresh list and changes nothing, so it can be asked repeatedly. What ended objects left
// behind is already in mUnread; the root's remaining children are added here on each call.
std::vector<MetaStream_JSON::UnreadObject> MetaStream_JSON::GetUnreadObjects() const {
    if (!mpDocument || mMode != eMode_Read) return {};
    std::vector<UnreadObject> unread = mpDocument->mUnread;
    for (const Node* child = mpDocument->mRoot.mChildren.mpHead; child; child = child->mpNext)
        if (!child->mbMissing) unread.push_back({PointerOf(*child), child->mTextOffset});
    return unread;
}
