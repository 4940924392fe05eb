// MetaStream_JSON's document: values and objects in an arena, the document
// that holds them, and the texts non-finite reals are written as; only the
// JSON stream's own files include it.
#pragma once

#include <charconv>
#include <cstdint>
#include <cstring>
#include <new>
#include <string_view>
#include <type_traits>
#include <vector>

#include "gameengine/core/containers/linkedlist.h"
#include "gameengine/core/base/memory.h"
#include "gameengine/core/text/symbol.h"
#include "gameengine/meta/system/stream/metastreamjson.h"

namespace Json {
struct Generator;
}

namespace MetaStreamJsonDetail {

// Non-finite reals, which JSON numbers cannot hold, are written as these texts.
constexpr char kNaN[] = "NaN";
constexpr char kInfinity[] = "Infinity";
constexpr char kNegativeInfinity[] = "-Infinity";

enum class Kind : uint8_t { Text, Bool, Int, Float, Double, Wide, Raw };

// The Symbol value whose decimal text keys anonymous element `n`.
inline uint64_t ElementKey(int32_t n) {
    char text[16];
    const auto [end, ec] = std::to_chars(text, text + sizeof(text), n);
    return Symbol(std::string_view(text, size_t(end - text))).GetCRC();
}

// Nodes, values and their bytes live until the document goes; a reader only
// unlinks what it consumes.
class Arena {
public:
    Arena() = default;
    Arena(const Arena&) = delete;
    Arena& operator=(const Arena&) = delete;
    ~Arena() {
        while (mpChunks) {
            Chunk* next = mpChunks->mpNext;
            Memory::Free(mpChunks);
            mpChunks = next;
        }
    }

    void* Alloc(size_t size) {
        size = (size + 15) & ~size_t(15);
        if (!mpChunks || mpChunks->mUsed + size > mpChunks->mSize) {
            size_t room = mNextChunk;
            if (mNextChunk < kMaxChunk) mNextChunk *= 2;
            if (room < size) room = size;
            if (room > size_t(INT32_MAX) - sizeof(Chunk)) return nullptr;
            auto* chunk = static_cast<Chunk*>(Memory::Alloc(sizeof(Chunk) + room, 16));
            if (!chunk) return nullptr;
            chunk->mpNext = mpChunks;
            chunk->mSize = room;
            chunk->mUsed = 0;
            mpChunks = chunk;
        }
        void* block = reinterpret_cast<char*>(mpChunks + 1) + mpChunks->mUsed;
        mpChunks->mUsed += size;
        return block;
    }

    const char* Copy(const void* bytes, size_t length) {
        if (length == 0) return "";
        char* block = static_cast<char*>(Alloc(length));
        if (block) std::memcpy(block, bytes, length);
        return block;
    }

private:
    struct alignas(16) Chunk {
        Chunk* mpNext;
        size_t mSize;
        size_t mUsed;
    };
    static constexpr size_t kMaxChunk = 1 << 20;
    Chunk* mpChunks = nullptr;
    size_t mNextChunk = 1 << 12;
};

}  // namespace MetaStreamJsonDetail

struct MetaStream_JSON::Value : ListNode<MetaStream_JSON::Value> {
    MetaStreamJsonDetail::Kind mKind = MetaStreamJsonDetail::Kind::Int;
    union {
        bool mBool;
        int32_t mInt;
        float mFloat;
        double mDouble;
        uint64_t mWide;
    };
    // Text or raw bytes, in the document's arena.
    const char* mpBytes = nullptr;
    uint32_t mLength = 0;

    Value() : mWide(0) {}
};

struct MetaStream_JSON::Node : ListNode<MetaStream_JSON::Node> {
    Node* mpParent = nullptr;
    LinkedList<Node> mChildren;
    LinkedList<Value> mValues;
    // The key: the Symbol value its decimal text stands for, or, for a parsed
    // key that is not such a text, the key itself. An anonymous element's key
    // is worked out from its number only when it is asked for.
    mutable uint64_t mKey = 0;
    mutable int32_t mElement = 0;
    // A parsed object's place in the text: the byte offset of its key (of
    // its value, for an array's element), and its index among its parent's
    // children as parsed.
    uint32_t mTextOffset = 0;
    const char* mpKeyText = nullptr;
    uint32_t mKeyLength = 0;
    int32_t mParsedIndex = 0;
    const void* mpTag = nullptr;
    // How many times the object is begun; 0 for the root and for an object a
    // reader stands on without having entered it.
    int32_t mDepth = 0;
    int32_t mElementCounter = 0;
    bool mbNamed = false;
    bool mbTextKey = false;
    bool mbArray = false;
    bool mbInsertAtEnd = true;
    bool mbMissing = false;

    uint64_t Key() const {
        if (mElement) {
            mKey = MetaStreamJsonDetail::ElementKey(mElement);
            mElement = 0;
        }
        return mKey;
    }
    bool HasKey(uint64_t key) const { return mbNamed && !mbTextKey && Key() == key; }
    bool IsElement(int32_t n) const {
        if (mElement) return mbNamed && mElement == n;
        return HasKey(MetaStreamJsonDetail::ElementKey(n));
    }
};

struct MetaStream_JSON::Document {
    Symbol mName;
    Node mRoot;
    Node* mpCurrent = &mRoot;
    int32_t mLastValueIndex = -1;
    int32_t mPosition = 0;
    int32_t mMode = eDocument_Versioned;
    std::vector<MetaVersionInfo> mVersions;
    // A writer's values by index, so that a rewound position finds its value.
    std::vector<Value*> mWritten;
    uint64_t mItemsLeft = 0;
    // What a reader left unread in the objects it ended, in that order.
    std::vector<MetaStream_JSON::UnreadObject> mUnread;
    MetaStreamJsonDetail::Arena mArena;

    Node* NewNode() {
        void* block = mArena.Alloc(sizeof(Node));
        return block ? new (block) Node : nullptr;
    }

    Value* NewValue() {
        void* block = mArena.Alloc(sizeof(Value));
        return block ? new (block) Value : nullptr;
    }

    // Notes the parsed children of `node` that a reader did not take (it
    // took and unlinked the others); their pointers are of the keys as parsed.
    void NoteUnread(const Node& node);

    // Unlinks a consumed object; what a reader never reached in it is gone
    // from the items left as well.
    void Remove(Node* node) {
        uint64_t items = 0;
        for (Node* x = node; x;) {
            if (!x->mbMissing) items += 1 + uint64_t(x->mValues.mCount);
            if (x->mChildren.mpHead) {
                x = x->mChildren.mpHead;
                continue;
            }
            while (x != node && !x->mpNext)
                x = x->mpParent;
            x = x == node ? nullptr : x->mpNext;
        }
        mItemsLeft = items < mItemsLeft ? mItemsLeft - items : 0;
        if (!node->mpParent) return;
        node->mpParent->mChildren.Remove(node);
        node->mpParent = nullptr;
    }
};

namespace MetaStreamJsonDetail {

using Document = MetaStream_JSON::Document;
using Node = MetaStream_JSON::Node;
using Value = MetaStream_JSON::Value;

// A number as the value kind it is stored as.
template <class T>
void StoreValue(Value* v, T value) {
    if constexpr (std::is_same_v<T, bool>) {
        v->mKind = Kind::Bool;
        v->mBool = value;
    } else if constexpr (std::is_same_v<T, float>) {
        v->mKind = Kind::Float;
        v->mFloat = value;
    } else if constexpr (std::is_same_v<T, double>) {
        v->mKind = Kind::Double;
        v->mDouble = value;
    } else {
        // Narrower integers are extended as their type says; uint32 keeps its
        // bit pattern as a signed 32-bit value.
        v->mKind = Kind::Int;
        v->mInt = int32_t(value);
    }
}

// Renders the document from `root` into the generator; false, with the
// reason in *failure, when the text could not be generated or grew longer
// than a JSON stream writes.
bool RenderDocument(Json::Generator* gen, const MetaStream_JSON::Node& root, int32_t mode,
                    const char** failure);

}  // namespace MetaStreamJsonDetail
