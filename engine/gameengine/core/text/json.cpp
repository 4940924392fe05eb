// JSON text: the callback parser and generator over YAJL 2, keeping the
// behaviour of the YAJL 1 interface the engine's readers and writers rely on.
#include "gameengine/core/text/json.h"

#include <locale.h>
#include <stdlib.h>
#include <yajl/yajl_gen.h>
#include <yajl/yajl_parse.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "gameengine/core/log/log.h"
#include "gameengine/core/base/memory.h"

namespace {

void* HeapMalloc(void*, size_t size) { return Memory::Alloc(size, 8); }
void* HeapRealloc(void*, void* block, size_t size) { return Memory::Realloc(block, size); }
void HeapFree(void*, void* block) { Memory::Free(block); }

// YAJL copies the table into each handle.
yajl_alloc_funcs sHeapFuncs = {HeapMalloc, HeapRealloc, HeapFree, nullptr};

}  // namespace

namespace Json {

struct Parser {
    yajl_handle handle = nullptr;
    // YAJL keeps a pointer to the table.
    yajl_callbacks table{};
    int (*onInteger)(void* ctx, int32_t value) = nullptr;
    int (*onDouble)(void* ctx, double value) = nullptr;
    // Set when the adapter stopped the parse over a number ("integer
    // overflow"); YAJL itself sees only a cancelled parse.
    const char* failure = nullptr;
    size_t failureOffset = 0;
    // The last error came from ParseComplete, whose offsets say nothing
    // about the caller's text.
    bool errorAtEnd = false;
};

struct Generator {
    yajl_gen handle = nullptr;
    // Set once YAJL refused to go deeper: it has then already counted the
    // level it refused, so any further call would work on the state one past
    // the end of its state stack.
    bool failed = false;
    // YAJL keeps only the pointer.
    String indent;
};

}  // namespace Json

namespace {

// The parser whose text is being parsed on this thread. Every callback but
// the number one goes straight to the caller's function with the caller's
// context, so the number conversion finds its parser here rather than in
// the context. Saved and restored around each call, so a callback may parse
// another document.
thread_local Json::Parser* tParsing = nullptr;

class ParsingScope {
public:
    explicit ParsingScope(Json::Parser* parser) : mPrevious(tParsing) { tParsing = parser; }
    ~ParsingScope() { tParsing = mPrevious; }
    ParsingScope(const ParsingScope&) = delete;
    ParsingScope& operator=(const ParsingScope&) = delete;

private:
    Json::Parser* mPrevious;
};

int Fail(Json::Parser* parser, const char* message) {
    parser->failure = message;
    parser->failureOffset = yajl_get_bytes_consumed(parser->handle);
    return 0;
}

// Numbers come here as text, and are converted here rather than by YAJL:
// integers because YAJL 2 delivers 64-bit values where the engine's readers
// take 32-bit ones and the interface they were written for refused anything
// wider as a parse error; reals because from_chars is several times faster
// than the strtod YAJL uses, and does not depend on the C locale.
int OnNumber(void* ctx, const char* text, size_t length) {
    Json::Parser* parser = tParsing;
    const char* end = text + length;
    bool integral = true;
    for (const char* c = text; c < end && integral; ++c)
        integral = *c != '.' && *c != 'e' && *c != 'E';
    if (integral) {
        if (!parser->onInteger) return 1;
        int64_t value = 0;
        const auto [stop, ec] = std::from_chars(text, end, value);
        if (ec != std::errc() || stop != end || value < INT32_MIN || value > INT32_MAX)
            return Fail(parser, "integer overflow");
        return parser->onInteger(ctx, int32_t(value));
    }
    if (!parser->onDouble) return 1;
    double value = 0;
    const auto [stop, ec] = std::from_chars(text, end, value);
    if (ec == std::errc::result_out_of_range) {
        // Underflow reads as zero, as strtod gives it; only a value beyond
        // the range of double is an error. Rare enough for a copy.
        static const locale_t sC = newlocale(LC_ALL_MASK, "C", locale_t(0));
        String copy(text, length);
        value = sC ? strtod_l(copy.c_str(), nullptr, sC) : std::strtod(copy.c_str(), nullptr);
        if (std::isinf(value)) return Fail(parser, "numeric (floating point) overflow");
    } else if (ec != std::errc() || stop != end) {
        return Fail(parser, "malformed number");
    }
    return parser->onDouble(ctx, value);
}

Json::Status ToStatus(Json::Parser* parser, yajl_status status) {
    if (parser->failure) return Json::eStatus_Error;
    switch (status) {
        case yajl_status_ok:
            return Json::eStatus_OK;
        case yajl_status_client_canceled:
            return Json::eStatus_ClientCanceled;
        default:
            return Json::eStatus_Error;
    }
}

// The text around an error offset and an arrow under it, laid out as YAJL
// lays out its own errors.
String ErrorContext(const unsigned char* text, size_t length, size_t offset) {
    if (offset > length) offset = length;
    const size_t start = offset >= 30 ? offset - 30 : 0;
    const size_t end = offset + 30 > length ? length : offset + 30;
    String out(offset < 30 ? 40 - offset : 10, ' ');
    for (size_t i = start; i < end; ++i)
        out.push_back(text[i] == '\n' || text[i] == '\r' ? ' ' : char(text[i]));
    out.append("\n                     (right here) ------^\n");
    return out;
}

bool IsWhiteSpace(const char* s) {
    for (; *s; ++s)
        if (!std::strchr(" \t\n\v\f\r", *s)) return false;
    return true;
}

Json::GenStatus ToGenStatus(yajl_gen_status status) {
    switch (status) {
        case yajl_gen_status_ok:
            return Json::eGen_OK;
        case yajl_gen_keys_must_be_strings:
            return Json::eGen_KeysMustBeStrings;
        case yajl_max_depth_exceeded:
            return Json::eGen_MaxDepthExceeded;
        case yajl_gen_generation_complete:
            return Json::eGen_GenerationComplete;
        case yajl_gen_invalid_number:
            return Json::eGen_InvalidNumber;
        case yajl_gen_no_buf:
            return Json::eGen_NoBuf;
        default:
            return Json::eGen_InErrorState;
    }
}

// Shortest round-trip text of a finite value; a text that would read as an
// integer gets ".0", so a real stays a real (and a large one does not become
// an integer the parser refuses as an overflow).
template <class T>
size_t FormatReal(T value, char* out, size_t room) {
    if (!out || room == 0) return 0;
    out[0] = '\0';
    if (!std::isfinite(value) || room < 4) return 0;
    const auto [end, ec] = std::to_chars(out, out + room - 3, value);
    if (ec != std::errc()) return 0;
    size_t length = size_t(end - out);
    bool integral = true;
    for (size_t i = 0; i < length && integral; ++i)
        integral = out[i] == '-' || (out[i] >= '0' && out[i] <= '9');
    if (integral) {
        out[length++] = '.';
        out[length++] = '0';
    }
    out[length] = '\0';
    return length;
}

}  // namespace

namespace Json {

Parser* Alloc(const Callbacks* callbacks, const ParserConfig* config, void* ctx) {
    const ParserConfig defaults;
    if (!config) config = &defaults;
    auto* parser = new (std::nothrow) Parser;
    if (!parser) {
        EngineLog("Json", "cannot allocate a parser");
        return nullptr;
    }
    const yajl_callbacks* table = nullptr;
    if (callbacks) {
        yajl_callbacks& t = parser->table;
        t.yajl_null = callbacks->onNull;
        t.yajl_boolean = callbacks->onBoolean;
        // A caller's own number callback takes every number as text, and
        // then the integer and real callbacks are not used.
        const bool convert = !callbacks->onNumber && (callbacks->onInteger || callbacks->onDouble);
        t.yajl_number = convert ? OnNumber : callbacks->onNumber;
        t.yajl_string = callbacks->onString;
        t.yajl_start_map = callbacks->onStartMap;
        t.yajl_map_key = callbacks->onMapKey;
        t.yajl_end_map = callbacks->onEndMap;
        t.yajl_start_array = callbacks->onStartArray;
        t.yajl_end_array = callbacks->onEndArray;
        parser->onInteger = callbacks->onInteger;
        parser->onDouble = callbacks->onDouble;
        table = &t;
    }
    parser->handle = yajl_alloc(table, &sHeapFuncs, ctx);
    if (!parser->handle) {
        EngineLog("Json", "cannot allocate a parser");
        delete parser;
        return nullptr;
    }
    yajl_config(parser->handle, yajl_allow_comments, config->allowComments ? 1 : 0);
    yajl_config(parser->handle, yajl_dont_validate_strings, config->checkUTF8 ? 0 : 1);
    // The interface the engine's readers were written for stopped at the end
    // of the top-level value and ignored what followed.
    yajl_config(parser->handle, yajl_allow_trailing_garbage, 1);
    return parser;
}

void Free(Parser* parser) {
    if (!parser) return;
    yajl_free(parser->handle);
    delete parser;
}

Status Parse(Parser* parser, const unsigned char* text, size_t length) {
    if (!parser) return eStatus_Error;
    if (parser->failure) return eStatus_Error;
    if (!text) length = 0;
    static const unsigned char kEmpty = 0;
    ParsingScope scope(parser);
    const yajl_status status = yajl_parse(parser->handle, text ? text : &kEmpty, length);
    parser->errorAtEnd = false;
    return ToStatus(parser, status);
}

Status ParseComplete(Parser* parser) {
    if (!parser) return eStatus_Error;
    if (parser->failure) return eStatus_Error;
    ParsingScope scope(parser);
    const yajl_status status = yajl_complete_parse(parser->handle);
    parser->errorAtEnd = true;
    return ToStatus(parser, status);
}

Status ParseDocument(Parser* parser, const unsigned char* text, size_t length) {
    const Status status = Parse(parser, text, length);
    return status == eStatus_OK ? ParseComplete(parser) : status;
}

String GetError(Parser* parser, bool verbose, const unsigned char* text, size_t length) {
    if (!parser) return String("parse error: no parser");
    if (!text) verbose = false;
    if (parser->failure) {
        String out("parse error: ");
        out.append(parser->failure);
        out.push_back('\n');
        if (verbose && !parser->errorAtEnd) out.append(ErrorContext(text, length, parser->failureOffset));
        return out;
    }
    // YAJL reads the text at its own idea of the offset: give it none when
    // that offset does not lie in the caller's text.
    if (parser->errorAtEnd || yajl_get_bytes_consumed(parser->handle) > length) verbose = false;
    unsigned char* message = yajl_get_error(parser->handle, verbose ? 1 : 0, text, length);
    if (!message) return String("parse error: out of memory");
    String out(reinterpret_cast<const char*>(message));
    yajl_free_error(parser->handle, message);
    return out;
}

size_t GetBytesConsumed(Parser* parser) {
    if (!parser) return 0;
    if (parser->failure) return parser->failureOffset;
    return yajl_get_bytes_consumed(parser->handle);
}

Generator* GenAlloc(const GenConfig* config) {
    const GenConfig defaults;
    if (!config) config = &defaults;
    auto* gen = new (std::nothrow) Generator;
    if (!gen) {
        EngineLog("Json", "cannot allocate a generator");
        return nullptr;
    }
    gen->handle = yajl_gen_alloc(&sHeapFuncs);
    if (!gen->handle) {
        EngineLog("Json", "cannot allocate a generator");
        delete gen;
        return nullptr;
    }
    if (config->beautify) {
        yajl_gen_config(gen->handle, yajl_gen_beautify, 1);
        const char* indent = config->indentString;
        // YAJL refuses anything but white space, and then has no indent at all.
        if (indent && !IsWhiteSpace(indent)) {
            EngineLog("Json", "indent \"%s\" is not white space; using four blanks", indent);
            indent = nullptr;
        }
        gen->indent = indent ? indent : "    ";
        yajl_gen_config(gen->handle, yajl_gen_indent_string, gen->indent.c_str());
    }
    // Left as the YAJL 1 generator wrote text: "/" unescaped, strings not
    // checked for UTF-8.
    return gen;
}

void GenFree(Generator* gen) {
    if (!gen) return;
    yajl_gen_free(gen->handle);
    delete gen;
}

// Every generating call goes through here.
template <class Emit>
GenStatus Generate(Generator* gen, Emit emit) {
    if (!gen || gen->failed) return eGen_InErrorState;
    const yajl_gen_status status = emit(gen->handle);
    if (status == yajl_max_depth_exceeded) gen->failed = true;
    return ToGenStatus(status);
}

GenStatus GenInteger(Generator* gen, int32_t value) {
    return Generate(gen, [&](yajl_gen g) { return yajl_gen_integer(g, value); });
}

GenStatus GenDouble(Generator* gen, double value) {
    char text[32];
    const size_t length = FormatDouble(value, text, sizeof(text));
    // Not finite: YAJL answers the status for it.
    if (length == 0) return Generate(gen, [&](yajl_gen g) { return yajl_gen_double(g, value); });
    return GenNumber(gen, text, length);
}

GenStatus GenFloat(Generator* gen, float value) {
    char text[32];
    const size_t length = FormatFloat(value, text, sizeof(text));
    if (length == 0) return Generate(gen, [&](yajl_gen g) { return yajl_gen_double(g, value); });
    return GenNumber(gen, text, length);
}

GenStatus GenNumber(Generator* gen, const char* text, size_t length) {
    if (!text) return eGen_InvalidNumber;
    return Generate(gen, [&](yajl_gen g) { return yajl_gen_number(g, text, length); });
}

GenStatus GenString(Generator* gen, const unsigned char* text, size_t length) {
    static const unsigned char kEmpty = 0;
    if (!text) length = 0;
    return Generate(gen, [&](yajl_gen g) { return yajl_gen_string(g, text ? text : &kEmpty, length); });
}

GenStatus GenString(Generator* gen, const char* text) {
    return GenString(gen, reinterpret_cast<const unsigned char*>(text), text ? std::strlen(text) : 0);
}

GenStatus GenNull(Generator* gen) { return Generate(gen, yajl_gen_null); }
GenStatus GenBool(Generator* gen, bool value) {
    return Generate(gen, [&](yajl_gen g) { return yajl_gen_bool(g, value ? 1 : 0); });
}
GenStatus GenMapOpen(Generator* gen) { return Generate(gen, yajl_gen_map_open); }
GenStatus GenMapClose(Generator* gen) { return Generate(gen, yajl_gen_map_close); }
GenStatus GenArrayOpen(Generator* gen) { return Generate(gen, yajl_gen_array_open); }
GenStatus GenArrayClose(Generator* gen) { return Generate(gen, yajl_gen_array_close); }

GenStatus GenGetBuf(Generator* gen, const unsigned char** buf, size_t* length) {
    if (!gen || !buf || !length) return eGen_NoBuf;
    return ToGenStatus(yajl_gen_get_buf(gen->handle, buf, length));
}

void GenClear(Generator* gen) {
    if (gen) yajl_gen_clear(gen->handle);
}

size_t FormatDouble(double value, char* out, size_t room) { return FormatReal(value, out, room); }
// Readers parse every real as a double and narrow it. For two floats alone,
// +-7.038531e-26 (found by trying every float), the shortest text rounds
// twice to a neighbour that way; they are written as the shortest text of
// the double they widen to.
size_t FormatFloat(float value, char* out, size_t room) {
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof(bits));
    if ((bits & 0x7FFFFFFFu) == 0x15AE43FDu) return FormatReal(double(value), out, room);
    return FormatReal(value, out, room);
}

}  // namespace Json
