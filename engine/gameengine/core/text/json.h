// JSON text: the callback parser and the generator every JSON reader and
// writer of the engine goes through (object streams, property sets, scripts,
// manifests, key-value sets).
#pragma once

#include <cstddef>
#include <cstdint>

#include "gameengine/core/base/string.h"

namespace Json {

// ---------------------------------------------------------------------------
// Parser

enum Status : int32_t {
    eStatus_OK = 0,
    // A callback answered 0.
    eStatus_ClientCanceled = 1,
    // Malformed text, an integer outside the signed 32-bit range, a real
    // outside the range of double, or (from ParseComplete) a document that
    // ends before its top-level value does. GetError tells which.
    eStatus_Error = 2,
};

// Every callback answers non-zero to go on and 0 to stop the parse
// (eStatus_ClientCanceled). A null entry skips that kind of value. When
// onNumber is set it receives every number as its text and onInteger and
// onDouble are not called. Strings and keys point into the parsed text or a
// parser buffer and are not NUL-terminated; they are valid during the call only.
// The order of the entries is the table's order, so a table may be filled
// positionally.
struct Callbacks {
    int (*onNull)(void* ctx);
    int (*onBoolean)(void* ctx, int value);
    // Integers reach the callback as 32-bit signed values; one outside that
    // range ends the parse with eStatus_Error ("integer overflow").
    int (*onInteger)(void* ctx, int32_t value);
    int (*onDouble)(void* ctx, double value);
    int (*onNumber)(void* ctx, const char* text, size_t length);
    int (*onString)(void* ctx, const unsigned char* text, size_t length);
    int (*onStartMap)(void* ctx);
    int (*onMapKey)(void* ctx, const unsigned char* key, size_t length);
    int (*onEndMap)(void* ctx);
    int (*onStartArray)(void* ctx);
    int (*onEndArray)(void* ctx);
};

struct ParserConfig {
    // Accept /* */ and // comments wherever white space may stand.
    bool allowComments = false;
    // Refuse strings and keys that are not valid UTF-8.
    bool checkUTF8 = true;
};

struct Parser;

// A parser over the engine heap. Null callbacks only check the text; a null
// config means the defaults above. Null when it cannot be allocated.
Parser* Alloc(const Callbacks* callbacks, const ParserConfig* config, void* ctx);
void Free(Parser* parser);

// Feeds text; a document may come in pieces. A document that has not ended
// yet is not an error here: only ParseComplete can tell a truncated document.
// Text after the complete top-level value is ignored.
Status Parse(Parser* parser, const unsigned char* text, size_t length);
// Ends the input: delivers a top-level number still pending and answers
// eStatus_Error when the document ended early (or was empty).
Status ParseComplete(Parser* parser);
// The whole document in one call: Parse, then ParseComplete.
Status ParseDocument(Parser* parser, const unsigned char* text, size_t length);

// What went wrong, in one line ("parse error: integer overflow"); verbose adds
// the text around the error position (pass the text of the last Parse call).
String GetError(Parser* parser, bool verbose, const unsigned char* text, size_t length);
// How much of the last Parse call's text was consumed; after an error, the
// offset of the error.
size_t GetBytesConsumed(Parser* parser);

// ---------------------------------------------------------------------------
// Generator

enum GenStatus : int32_t {
    eGen_OK = 0,
    // Inside a map, a key was not a string.
    eGen_KeysMustBeStrings,
    // More than 128 maps and arrays open.
    eGen_MaxDepthExceeded,
    // A call after an earlier one failed.
    eGen_InErrorState,
    // The top-level value is already complete.
    eGen_GenerationComplete,
    // Infinity or NaN, which JSON cannot hold.
    eGen_InvalidNumber,
    eGen_NoBuf,
};

struct GenConfig {
    // New lines and indentation; off writes no white space at all.
    bool beautify = false;
    // One level of indentation when beautifying (white space only); null
    // means four blanks. Copied at allocation.
    const char* indentString = nullptr;
};

struct Generator;

// A generator over the engine heap writing into its own buffer; a null config
// means the defaults above. Null when it cannot be allocated.
Generator* GenAlloc(const GenConfig* config);
void GenFree(Generator* gen);

GenStatus GenInteger(Generator* gen, int32_t value);
// Reals are written as the shortest text that reads back to the same value,
// always with a fraction or an exponent so that they read back as reals.
GenStatus GenDouble(Generator* gen, double value);
GenStatus GenFloat(Generator* gen, float value);
// The number text as given (not checked).
GenStatus GenNumber(Generator* gen, const char* text, size_t length);
GenStatus GenString(Generator* gen, const unsigned char* text, size_t length);
GenStatus GenString(Generator* gen, const char* text);
GenStatus GenNull(Generator* gen);
GenStatus GenBool(Generator* gen, bool value);
GenStatus GenMapOpen(Generator* gen);
GenStatus GenMapClose(Generator* gen);
GenStatus GenArrayOpen(Generator* gen);
GenStatus GenArrayClose(Generator* gen);

// The text generated so far (NUL-terminated), owned by the generator and valid
// until the next generator call.
GenStatus GenGetBuf(Generator* gen, const unsigned char** buf, size_t* length);
// Empties the buffer but keeps the generator's state, for writing in pieces.
// Test double's entry: the engine never calls this; tests write a document in pieces.
void GenClear(Generator* gen);

// The shortest text that reads back as the same value, with ".0" added when it
// would otherwise read as an integer; NUL-terminated. Answers the length, 0
// when the value is not finite or the room (32 bytes suffice) is too small.
// A float's text reads back as the same float also when it is read as a
// double and narrowed, as the engine's readers do.
size_t FormatDouble(double value, char* out, size_t room);
size_t FormatFloat(float value, char* out, size_t room);

}  // namespace Json
