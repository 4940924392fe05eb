// Golden JSON: the JSON object stream writing to and reading from memory, and
// the key texts golden documents are written with.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <memory>

#include "gameengine/core/base/string.h"
#include "gameengine/meta/system/stream/metastreamjson.h"
#include "support/performoperation.h"

namespace golden {

// The text with each <name> replaced by the JSON key of the name: the quoted
// decimal text of its Symbol ("<DCArray>", "<mValue>"; anonymous elements are
// named by their number, "<1>").
String Keys(const char* text);

// The Base64 text a 64-bit value is stored as (its bytes, most significant
// first), without quotes.
String Wide(uint64_t value);

// A versioned document as this engine writes it: the root's values (none when
// null) as "Stream Data", the version table recording `classes` at their
// running versions, then `members` (with Keys applied).
String Document(const char* rootValues, const char* members,
                std::initializer_list<MetaClassDescription*> classes = {});

// A JSON stream in write mode over a memory stream.
class JsonWriter {
public:
    explicit JsonWriter(MetaStream_JSON::DocumentMode mode = MetaStream_JSON::eDocument_Versioned);
    ~JsonWriter();
    JsonWriter(const JsonWriter&) = delete;
    JsonWriter& operator=(const JsonWriter&) = delete;

    MetaStream_JSON& Stream();
    // Closes the stream: the text it wrote, empty when it wrote none.
    String Close();
    // What Close answered.
    uint64_t ClosedLength() const { return mClosed; }

private:
    std::unique_ptr<MetaStream_JSON> mpStream;
    Ptr<DataStream> mpTarget;
    uint64_t mClosed = 0;
};

// A JSON stream attached for reading to a memory stream holding `text`.
class JsonReader {
public:
    explicit JsonReader(const String& text,
                        MetaStream_JSON::DocumentMode mode = MetaStream_JSON::eDocument_Versioned);
    ~JsonReader();
    JsonReader(const JsonReader&) = delete;
    JsonReader& operator=(const JsonReader&) = delete;

    bool Attached() const { return mbAttached; }
    MetaStream_JSON& Stream();

private:
    std::unique_ptr<MetaStream_JSON> mpStream;
    bool mbAttached = false;
};

// The text that serializing `object` through a JSON stream writes.
template <class T>
String WrittenJson(T& object, MetaStream_JSON::DocumentMode mode = MetaStream_JSON::eDocument_Versioned) {
    JsonWriter writer(mode);
    EXPECT_EQ(Perform(object, MetaOperation_Serialize, &writer.Stream()), eMetaOp_Succeed);
    return writer.Close();
}

// Serializes `object` from the text; the operation's result, or failure when
// the text does not attach.
template <class T>
int32_t ReadJson(const String& text, T& object) {
    JsonReader reader(text);
    if (!reader.Attached()) return eMetaOp_Fail;
    return Perform(object, MetaOperation_Serialize, &reader.Stream());
}

}  // namespace golden
