// Golden JSON over memory streams.
#include "support/goldenjson.h"

#include <cstring>

#include "gameengine/core/text/base64.h"
#include "gameengine/core/text/symbol.h"
#include "gameengine/meta/system/description/metaclassdescription.h"
#include "gameengine/stream/datastream.h"
#include "support/memorymetastream.h"

namespace golden {

// Scans once and copies everything outside a <name> as it stands. A '<' with no '>' after it is
// plain text, but one with a '>' anywhere later is taken as a key, even inside a quoted value. So
// "{<mValue>:5}" becomes an object whose key is the quoted decimal CRC of mValue, and "a<b" stays
// unchanged.
String Keys(const char* text) {
    String out;
    for (const char* c = text; *c; ++c) {
        const char* close = *c == '<' ? std::strchr(c, '>') : nullptr;
        if (!close) {
            out.push_back(*c);
            continue;
        }
        const Symbol key(std::string_view(c + 1, size_t(close - c - 1)));
        out += "\"";
        out += String(key.GetCRC());
        out += "\"";
        // Leaves c on the '>', so the loop's own increment moves to the character after it.
        c = close;
    }
    return out;
}

// The shift runs from 56 down to 0, so 0x0102030405060708 is encoded from the bytes 01 02 ... 08,
// the reverse of the order golden::U64 gives.
String Wide(uint64_t value) {
    uint8_t bytes[8];
    for (int i = 0; i < 8; ++i)
        bytes[i] = uint8_t(value >> (56 - 8 * i));
    size_t length = 0;
    char* text = Base64::Encode(bytes, sizeof(bytes), length);
    String out(text, length);
    // The encoder hands over an array the caller must release, so the String is built first.
    delete[] text;
    return out;
}

// Keys runs once over the finished text, so rootValues may hold <name> marks as well as members. A
// null or empty members adds no comma, which keeps the object well formed. With no classes the
// version table is still written, with count 0 and an empty array.
String Document(const char* rootValues, const char* members,
                std::initializer_list<MetaClassDescription*> classes) {
    String text = "{";
    if (rootValues) {
        text += "\"Stream Data\":[";
        text += rootValues;
        text += "],";
    }
    text += "<_metaVersionInfo>:{\"Stream Data\":[";
    text += String(int(classes.size()));
    text += "],<DCArray>:[";
    for (MetaClassDescription* d : classes) {
        const SerializedVersionInfo* v = d->GetVersionInfo();
        if (d != *classes.begin()) text += ",";
        // The type's CRC goes out as a quoted Base64 string but the version CRC as a signed
        // number: 0xFFFFFFFF is written as -1.
        text +=
            "{\"Stream Data\":[\"" + Wide(v->mTypeSymbolCrc) + "\"," + String(int32_t(v->mVersionCrc)) + "]}";
    }
    text += "]}";
    if (members && *members) {
        text += ",";
        text += members;
    }
    text += "}";
    return Keys(text.c_str());
}

JsonWriter::JsonWriter(MetaStream_JSON::DocumentMode mode)
    : mpStream(std::make_unique<MetaStream_JSON>(mode)), mpTarget(MakeMemoryStream({})) {
    bool compress = false;
    EXPECT_TRUE(mpStream->Attach(mpTarget, MetaStream::eMode_Write, &compress));
}

JsonWriter::~JsonWriter() = default;

MetaStream_JSON& JsonWriter::Stream() { return *mpStream; }

// The stream is closed before the target is read, so that whatever closing writes is part of the
// text. mpTarget holds its own reference for this read.
String JsonWriter::Close() {
    mClosed = mpStream->Close();
    const MemoryMetaStream::Bytes bytes = ReadAll(mpTarget);
    return String(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// The outcome of attaching is kept and not expected to be true, so a test can hand in text that
// must be refused and ask Attached().
JsonReader::JsonReader(const String& text, MetaStream_JSON::DocumentMode mode)
    : mpStream(std::make_unique<MetaStream_JSON>(mode)) {
    bool compress = false;
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    mbAttached = mpStream->Attach(MakeMemoryStream(MemoryMetaStream::Bytes(bytes, bytes + text.size())),
                                  MetaStream::eMode_Read, &compress);
}

JsonReader::~JsonReader() = default;

MetaStream_JSON& JsonReader::Stream() { return *mpStream; }

}  // namespace golden
