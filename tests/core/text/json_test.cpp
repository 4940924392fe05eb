// Tests of the JSON callback parser and generator.
#include "gameengine/core/text/json.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "gameengine/core/base/memory.h"

namespace {

// Every event as a short text: "{" "}" "[" "]" "k:name" "s:text" "i:1"
// "d:2.5" "n:text" "null" "b:1".
struct Recorder {
    // In order of arrival; an event's index here is the number that stopAt is compared with.
    std::vector<std::string> events;
    // Stop the parse (answer 0) at this event number; -1 never.
    int stopAt = -1;

    // The result is passed on as the callback's answer: 1 continues, 0 cancels. The event is
    // stored first, so the one that stops the parse is still in the list: stopAt 2 leaves three
    // events.
    int Add(std::string event) {
        events.push_back(std::move(event));
        return int(events.size()) - 1 == stopAt ? 0 : 1;
    }
};

Recorder& R(void* ctx) { return *static_cast<Recorder*>(ctx); }

// The parser hands over a pointer and a length, so the text is built from both and does not rely
// on a terminator.
std::string Text(const unsigned char* s, size_t n) {
    return std::string(reinterpret_cast<const char*>(s), n);
}

// Seventeen significant digits tell any two different doubles apart, so a value that is off by one
// bit shows up in the event text.
std::string DoubleText(double v) {
    char buf[40];
    std::snprintf(buf, sizeof(buf), "%.17g", v);
    return buf;
}

// The entries follow the member order of the callback table. The null one is the raw number
// callback: if it were set, it would take all numbers and the integer and double entries would get
// none.
const Json::Callbacks kRecording = {
    [](void* c) { return R(c).Add("null"); },
    [](void* c, int v) { return R(c).Add("b:" + std::to_string(v)); },
    [](void* c, int32_t v) { return R(c).Add("i:" + std::to_string(v)); },
    [](void* c, double v) { return R(c).Add("d:" + DoubleText(v)); },
    nullptr,
    [](void* c, const unsigned char* s, size_t n) { return R(c).Add("s:" + Text(s, n)); },
    [](void* c) { return R(c).Add("{"); },
    [](void* c, const unsigned char* s, size_t n) { return R(c).Add("k:" + Text(s, n)); },
    [](void* c) { return R(c).Add("}"); },
    [](void* c) { return R(c).Add("["); },
    [](void* c) { return R(c).Add("]"); },
};

// The error text stays empty when the status is OK. Events are filled in for failed parses too, so
// a test can check what was delivered before the failure.
struct ParseResult {
    Json::Status status;
    std::string events;  // joined with blanks
    std::string error;
};

// Runs one document through a new parser and collects status, events and error. Passing null
// callbacks checks the text alone, and stopAt makes the recorder cancel at that event.
ParseResult ParseAll(const std::string& text, Json::ParserConfig config,
                     const Json::Callbacks* callbacks = &kRecording, int stopAt = -1) {
    Recorder rec;
    rec.stopAt = stopAt;
    Json::Parser* parser = Json::Alloc(callbacks, &config, &rec);
    EXPECT_NE(parser, nullptr);
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    ParseResult result{Json::ParseDocument(parser, bytes, text.size()), "", ""};
    // The message has to be fetched and copied before the parser is freed. A cancelled parse also
    // comes through here, since its status is not OK either.
    if (result.status != Json::eStatus_OK)
        result.error = Json::GetError(parser, false, bytes, text.size()).c_str();
    Json::Free(parser);
    for (const auto& e : rec.events)
        result.events += (result.events.empty() ? "" : " ") + e;
    return result;
}

// The first switch allows comments, the second checks UTF-8. The two configurations are opposites
// in both, so the table can show each switch on and off.
constexpr Json::ParserConfig kStrict{false, true};
constexpr Json::ParserConfig kComments{true, false};

struct ParseCase {
    const char* name;
    std::string text;
    Json::ParserConfig config;
    Json::Status status;
    std::string events;
    const char* errorPart;  // a piece of the error text, or null
};

TEST(Json, ParseTable) {
    // Rows that fail also list their events: everything before the fault must have arrived and
    // nothing after it. In "cut inside a number" the end of the input completes the 12, so i:12 is
    // reported before the open object makes the parse fail.
    const ParseCase cases[] = {
        {"nested", R"({"a":[1,{"b":[]}],"c":{},"d":"x","e":true,"f":false,"g":null})", kStrict,
         Json::eStatus_OK, "{ k:a [ i:1 { k:b [ ] } ] k:c { } k:d s:x k:e b:1 k:f b:0 k:g null }", nullptr},
        {"comments allowed", "/* lead */ {\"a\": 1 // to the end\n, /* in */ \"b\":2}", kComments,
         Json::eStatus_OK, "{ k:a i:1 k:b i:2 }", nullptr},
        {"comments refused", "{\"a\": 1 // no\n}", kStrict, Json::eStatus_Error, "{ k:a i:1",
         "comments are not enabled"},
        {"int32 max", "[2147483647]", kStrict, Json::eStatus_OK, "[ i:2147483647 ]", nullptr},
        {"int32 min", "[-2147483648]", kStrict, Json::eStatus_OK, "[ i:-2147483648 ]", nullptr},
        {"int32 max + 1", "[2147483648]", kStrict, Json::eStatus_Error, "[", "integer overflow"},
        {"int32 min - 1", "[-2147483649]", kStrict, Json::eStatus_Error, "[", "integer overflow"},
        {"2^32 + 1 keeps what came before", R"({"a":1,"b":4294967297,"c":2})", kStrict, Json::eStatus_Error,
         "{ k:a i:1 k:b", "integer overflow"},
        {"beyond 64 bits", "[99999999999999999999]", kStrict, Json::eStatus_Error, "[", "integer overflow"},
        {"top-level integer", "-7", kStrict, Json::eStatus_OK, "i:-7", nullptr},
        {"top-level overflow", "2147483648", kStrict, Json::eStatus_Error, "", "integer overflow"},
        {"doubles", "[2.5,-1e-3,1E2,0.0,1e308,5e-324]", kStrict, Json::eStatus_OK,
         "[ d:2.5 d:-0.001 d:100 d:0 d:1e+308 d:4.9406564584124654e-324 ]", nullptr},
        {"double overflow", "[1e400]", kStrict, Json::eStatus_Error, "[",
         "numeric (floating point) overflow"},
        {"double underflow reads as zero", "[1e-400,-1e-400]", kStrict, Json::eStatus_OK, "[ d:0 d:-0 ]",
         nullptr},
        {"escapes decoded", R"(["a\"\\\/\b\f\n\r\t\u00e9"])", kStrict, Json::eStatus_OK,
         "[ s:a\"\\/\b\f\n\r\t\xc3\xa9 ]", nullptr},
        {"UTF-8 checked", "[\"\xff\"]", kStrict, Json::eStatus_Error, "[", "invalid bytes in UTF8"},
        {"UTF-8 not checked", "[\"\xff\"]", kComments, Json::eStatus_OK, "[ s:\xff ]", nullptr},
        {"malformed", "{\"a\" 1}", kStrict, Json::eStatus_Error, "{ k:a", "parse error"},
        {"text after the value ignored", "{\"a\":1} trailing {", kStrict, Json::eStatus_OK, "{ k:a i:1 }",
         nullptr},
        {"cut inside an object", R"({"a":1)", kStrict, Json::eStatus_Error, "{ k:a i:1", "premature EOF"},
        {"cut after a complete member", R"({"a":{"b":1})", kStrict, Json::eStatus_Error, "{ k:a { k:b i:1 }",
         "premature EOF"},
        {"cut after a comma", "[1,", kStrict, Json::eStatus_Error, "[ i:1", "premature EOF"},
        {"cut inside a string", R"({"a":"xy)", kStrict, Json::eStatus_Error, "{ k:a", "premature EOF"},
        {"cut inside a number", R"({"a":12)", kStrict, Json::eStatus_Error, "{ k:a i:12", "premature EOF"},
        {"empty", "", kStrict, Json::eStatus_Error, "", "premature EOF"},
        {"white space only", "  \n", kStrict, Json::eStatus_Error, "", "premature EOF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ParseResult r = ParseAll(c.text, c.config);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.events, c.events);
        if (c.errorPart) {
            // Only a piece of the message is compared, which leaves the text around it free to
            // change.
            EXPECT_NE(r.error.find(c.errorPart), std::string::npos) << r.error;
        }
    }
}

TEST(Json, TruncatedDocumentPassesParseAloneOnlyParseCompleteTellsIt) {
    // The inner object is closed and the outer one is not, so every token is valid and only the
    // end of the input is wrong.
    const std::string text = R"({"a":{"b":1})";
    Recorder rec;
    Json::Parser* parser = Json::Alloc(&kRecording, nullptr, &rec);
    ASSERT_NE(parser, nullptr);
    EXPECT_EQ(Json::Parse(parser, reinterpret_cast<const unsigned char*>(text.data()), text.size()),
              Json::eStatus_OK);
    // Parse cannot know whether more text will follow. This call says that none will, and so turns
    // the open object into an error.
    EXPECT_EQ(Json::ParseComplete(parser), Json::eStatus_Error);
    EXPECT_NE(std::string(Json::GetError(parser, true, nullptr, 0).c_str()).find("premature EOF"),
              std::string::npos);
    Json::Free(parser);
}

TEST(Json, DocumentInPiecesGivesTheSameEvents) {
    const std::string text = R"({"key":[12345, 2.5e1, "text", {"x": null}], "z": -1})";
    const std::string whole = ParseAll(text, kStrict).events;
    // Every cut leaves two pieces that are not empty. Many fall inside a token, such as "123" and
    // "45" or "nu" and "ll", so the parser has to carry the unfinished token over to the next
    // call.
    for (size_t cut = 1; cut < text.size(); ++cut) {
        Recorder rec;
        Json::Parser* parser = Json::Alloc(&kRecording, &kStrict, &rec);
        const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
        // A first piece that ends in the middle of the document is no error.
        EXPECT_EQ(Json::Parse(parser, bytes, cut), Json::eStatus_OK);
        EXPECT_EQ(Json::Parse(parser, bytes + cut, text.size() - cut), Json::eStatus_OK);
        EXPECT_EQ(Json::ParseComplete(parser), Json::eStatus_OK);
        Json::Free(parser);
        std::string events;
        for (const auto& e : rec.events)
            events += (events.empty() ? "" : " ") + e;
        EXPECT_EQ(events, whole) << "cut at " << cut;
    }
}

TEST(Json, CallbackAnsweringZeroCancels) {
    // The events count from 0: "{" is 0, k:a is 1 and i:1 is 2. The answer 0 to i:1 ends the
    // parse, so k:b never arrives.
    const ParseResult r = ParseAll(R"({"a":1,"b":2})", kStrict, &kRecording, 2);
    EXPECT_EQ(r.status, Json::eStatus_ClientCanceled);
    EXPECT_EQ(r.events, "{ k:a i:1");
}

TEST(Json, NumberCallbackTakesEveryNumberAsText) {
    Json::Callbacks callbacks = kRecording;
    // The text arrives as written, without conversion. That is why 4294967297 passes here although
    // it does not fit an int32, and why "-0" keeps its sign.
    callbacks.onNumber = [](void* c, const char* s, size_t n) { return R(c).Add("n:" + std::string(s, n)); };
    const ParseResult r = ParseAll("[4294967297, 2.5, -0]", kStrict, &callbacks);
    EXPECT_EQ(r.status, Json::eStatus_OK);
    EXPECT_EQ(r.events, "[ n:4294967297 n:2.5 n:-0 ]");
}

// Numbers of a kind that has no callback are skipped unconverted, so they
// cannot overflow.
TEST(Json, NumbersWithoutTheirCallbackAreSkipped) {
    // With the double callback gone, 1e400 is passed over; the table above shows the same number
    // failing when it is converted.
    Json::Callbacks integersOnly = kRecording;
    integersOnly.onDouble = nullptr;
    EXPECT_EQ(ParseAll("[1e400, 2.5, 7]", kStrict, &integersOnly).events, "[ i:7 ]");
    Json::Callbacks realsOnly = kRecording;
    realsOnly.onInteger = nullptr;
    const ParseResult r = ParseAll("[4294967297, 2.5]", kStrict, &realsOnly);
    EXPECT_EQ(r.status, Json::eStatus_OK);
    EXPECT_EQ(r.events, "[ d:2.5 ]");
}

TEST(Json, NullCallbacksOnlyCheckTheText) {
    EXPECT_EQ(ParseAll(R"({"a":[1,2.5,"x"]})", kStrict, nullptr).status, Json::eStatus_OK);
    // The array is closed by "}" instead of "]", so the grammar is still checked when nobody
    // listens.
    EXPECT_EQ(ParseAll(R"({"a":[1,2.5,"x"})", kStrict, nullptr).status, Json::eStatus_Error);
}

TEST(Json, VerboseErrorShowsWhere) {
    const std::string text = R"({"first": 1, "second": 4294967297})";
    Recorder rec;
    Json::Parser* parser = Json::Alloc(&kRecording, &kStrict, &rec);
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    ASSERT_EQ(Json::ParseDocument(parser, bytes, text.size()), Json::eStatus_Error);
    const std::string error = Json::GetError(parser, true, bytes, text.size()).c_str();
    // The message must start with the reason; the excerpt of the text and the marker come after
    // it.
    EXPECT_EQ(error.find("parse error: integer overflow\n"), 0u) << error;
    EXPECT_NE(error.find("\"second\": 4294967297"), std::string::npos) << error;
    EXPECT_NE(error.find("(right here) ------^"), std::string::npos) << error;
    EXPECT_LE(Json::GetBytesConsumed(parser), text.size());
    // Further input is refused, as after any parse error.
    EXPECT_EQ(Json::Parse(parser, bytes, text.size()), Json::eStatus_Error);
    Json::Free(parser);

    const std::string bad = "[1, x]";
    // No callbacks and no context are needed, because only the error for the stray x matters here.
    parser = Json::Alloc(nullptr, &kStrict, nullptr);
    const auto* badBytes = reinterpret_cast<const unsigned char*>(bad.data());
    ASSERT_EQ(Json::ParseDocument(parser, badBytes, bad.size()), Json::eStatus_Error);
    const std::string lexical = Json::GetError(parser, true, badBytes, bad.size()).c_str();
    EXPECT_NE(lexical.find("[1, x]"), std::string::npos) << lexical;
    Json::Free(parser);
}

// A callback may parse another document: the outer parse keeps its own
// integer check afterwards.
TEST(Json, ParseInsideACallback) {
    // Context of the outer parse: the integers it received and the status of the parse run inside
    // its first callback.
    struct Outer {
        std::vector<int32_t> values;
        Json::Status inner = Json::eStatus_OK;
    } outer;
    // Static, because the lambda below must capture nothing to convert to a plain function
    // pointer, and a static can be used without a capture.
    static Json::Callbacks inner{};
    // Without an integer callback the inner number would be skipped unconverted, and its overflow
    // would never be noticed.
    inner.onInteger = [](void*, int32_t) { return 1; };
    Json::Callbacks callbacks{};
    callbacks.onInteger = [](void* c, int32_t v) {
        auto& o = *static_cast<Outer*>(c);
        o.values.push_back(v);
        // Only the first integer starts the inner parse, so the 2 and the 3000000000 are read
        // after that parser has failed and been freed.
        if (o.values.size() == 1) {
            Json::Parser* p = Json::Alloc(&inner, nullptr, nullptr);
            const char text[] = "[5000000000]";
            // The array's size includes the terminator, which is not part of the document.
            o.inner = Json::ParseDocument(p, reinterpret_cast<const unsigned char*>(text), sizeof(text) - 1);
            Json::Free(p);
        }
        return 1;
    };
    Json::Parser* parser = Json::Alloc(&callbacks, nullptr, &outer);
    // The last number is above 2147483647 and must fail the outer parse. If the inner parse had
    // disturbed the outer one's check, it could slip through as a third value.
    const char text[] = "[1, 2, 3000000000]";
    EXPECT_EQ(Json::ParseDocument(parser, reinterpret_cast<const unsigned char*>(text), sizeof(text) - 1),
              Json::eStatus_Error);
    Json::Free(parser);
    EXPECT_EQ(outer.inner, Json::eStatus_Error);
    EXPECT_EQ(outer.values, (std::vector<int32_t>{1, 2}));
}

// Each thread's parse finds its own parser for the number conversion.
TEST(JsonThreads, ParsersOnSeveralThreads) {
    // Sums the numbers of one long array over 20 rounds, with a new parser each round. Bases lie a
    // million apart, so a number that reached another thread's sum would change both totals.
    auto Work = [](int32_t base, int64_t* sum) {
        std::string text = "[";
        for (int i = 0; i < 2000; ++i)
            text += std::to_string(base + i) + ",0.5,";
        text += "1]";
        Json::Callbacks callbacks{};
        callbacks.onInteger = [](void* c, int32_t v) {
            *static_cast<int64_t*>(c) += v;
            return 1;
        };
        // Doubled, each 0.5 adds exactly 1, so a lost or extra real changes the integer sum.
        callbacks.onDouble = [](void* c, double v) {
            *static_cast<int64_t*>(c) += int64_t(v * 2);
            return 1;
        };
        for (int round = 0; round < 20; ++round) {
            Json::Parser* parser = Json::Alloc(&callbacks, nullptr, sum);
            EXPECT_EQ(
                Json::ParseDocument(parser, reinterpret_cast<const unsigned char*>(text.data()), text.size()),
                Json::eStatus_OK);
            Json::Free(parser);
        }
    };
    // Each thread writes only its own element, and the elements are read after all threads are
    // joined, so no lock is needed.
    int64_t sums[4] = {};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back(Work, t * 1000000, &sums[t]);
    for (auto& thread : threads)
        thread.join();
    // One round adds 2000 times the base, 1999000 for 0 to 1999, 2000 for the halves and 1 for the
    // last element. Thread 0 gets 2001001 a round, 40020020 in all. The LL keeps the product in 64
    // bits: for thread 3 it is 6000000000.
    for (int t = 0; t < 4; ++t)
        EXPECT_EQ(sums[t], 20 * (2000LL * t * 1000000 + 2000LL * 1999 / 2 + 2000 + 1)) << "thread " << t;
}

TEST(Json, ParserMemoryComesFromTheEngineHeap) {
    // Compared with this start value, the count must rise while both objects live and return
    // exactly once both are freed.
    const int64_t before = Memory::GetAllocatedBytes();
    Json::Parser* parser = Json::Alloc(&kRecording, nullptr, nullptr);
    Json::Generator* gen = Json::GenAlloc(nullptr);
    EXPECT_GT(Memory::GetAllocatedBytes(), before);
    Json::GenFree(gen);
    Json::Free(parser);
    EXPECT_EQ(Memory::GetAllocatedBytes(), before);
}

// ---------------------------------------------------------------------------
// Generator

std::string Buffer(Json::Generator* gen) {
    // The bytes are copied into a string, so the result stays valid after the caller clears or
    // frees the generator. It can also be used after a refused call: the depth test reads the text
    // written up to then.
    const unsigned char* buf = nullptr;
    size_t length = 0;
    EXPECT_EQ(Json::GenGetBuf(gen, &buf, &length), Json::eGen_OK);
    return Text(buf, length);
}

// {"a":[1,2.5,"x",true,null],"b":{}}
void WriteSample(Json::Generator* g) {
    EXPECT_EQ(Json::GenMapOpen(g), Json::eGen_OK);
    // The same call writes keys and values; the position decides. This "a" is a key because a map
    // was just opened, while "x" below is an array element.
    Json::GenString(g, "a");
    Json::GenArrayOpen(g);
    Json::GenInteger(g, 1);
    Json::GenDouble(g, 2.5);
    Json::GenString(g, "x");
    Json::GenBool(g, true);
    Json::GenNull(g);
    Json::GenArrayClose(g);
    Json::GenString(g, "b");
    Json::GenMapOpen(g);
    Json::GenMapClose(g);
    EXPECT_EQ(Json::GenMapClose(g), Json::eGen_OK);
}

TEST(Json, GeneratorLayouts) {
    // The first config member turns on the layout with line breaks, the second is the indent for
    // one level, where null means four blanks. In that layout an empty map still gets a blank
    // line, and the text ends with a line break.
    const struct {
        Json::GenConfig config;
        const char* text;
    } cases[] = {
        {{false, nullptr}, R"({"a":[1,2.5,"x",true,null],"b":{}})"},
        {{true, nullptr},
         "{\n    \"a\": [\n        1,\n        2.5,\n        \"x\",\n        true,\n        null\n    ],\n"
         "    \"b\": {\n\n    }\n}\n"},
        {{true, "\t"},
         "{\n\t\"a\": [\n\t\t1,\n\t\t2.5,\n\t\t\"x\",\n\t\ttrue,\n\t\tnull\n\t],\n\t\"b\": {\n\n\t}\n}\n"},
        // Not white space: the default indent.
        {{true, "ab"},
         "{\n    \"a\": [\n        1,\n        2.5,\n        \"x\",\n        true,\n        null\n    ],\n"
         "    \"b\": {\n\n    }\n}\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Json::Generator* gen = Json::GenAlloc(&c.config);
        ASSERT_NE(gen, nullptr);
        WriteSample(gen);
        EXPECT_EQ(Buffer(gen), c.text);
        Json::GenFree(gen);
    }
}

TEST(Json, GeneratorEscapesStrings) {
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"plain", "\"plain\""},
        {"q\"b\\s/", "\"q\\\"b\\\\s/\""},
        {"\b\f\n\r\t", "\"\\b\\f\\n\\r\\t\""},
        {std::string("\x01\x1f\x00z", 4), "\"\\u0001\\u001F\\u0000z\""},
        {"\x7f\xc3\xa9\xff", "\"\x7f\xc3\xa9\xff\""},
    };
    for (const auto& c : cases) {
        Json::Generator* gen = Json::GenAlloc(nullptr);
        EXPECT_EQ(Json::GenString(gen, reinterpret_cast<const unsigned char*>(c.in.data()), c.in.size()),
                  Json::eGen_OK);
        EXPECT_EQ(Buffer(gen), c.out);
        Json::GenFree(gen);
    }
}

TEST(Json, GeneratorStatusCodes) {
    Json::Generator* gen = Json::GenAlloc(nullptr);
    Json::GenMapOpen(gen);
    // A refused call leaves the generator where it was: the key is still awaited, and the next
    // string supplies it.
    EXPECT_EQ(Json::GenInteger(gen, 1), Json::eGen_KeysMustBeStrings);
    EXPECT_EQ(Json::GenString(gen, "k"), Json::eGen_OK);
    // NaN and infinity have no JSON form. After both refusals the value for "k" is still due, and
    // INT32_MIN fills it.
    EXPECT_EQ(Json::GenDouble(gen, std::nan("")), Json::eGen_InvalidNumber);
    EXPECT_EQ(Json::GenFloat(gen, std::numeric_limits<float>::infinity()), Json::eGen_InvalidNumber);
    EXPECT_EQ(Json::GenInteger(gen, INT32_MIN), Json::eGen_OK);
    EXPECT_EQ(Json::GenMapClose(gen), Json::eGen_OK);
    // Closing the outermost map finished the document, so a second top-level value is refused.
    EXPECT_EQ(Json::GenNull(gen), Json::eGen_GenerationComplete);
    EXPECT_EQ(Buffer(gen), R"({"k":-2147483648})");
    Json::GenClear(gen);
    EXPECT_EQ(Buffer(gen), "");
    Json::GenFree(gen);

    // Refused at 128 levels; the generator then refuses everything, closing
    // included, rather than step past its own state.
    gen = Json::GenAlloc(nullptr);
    int opened = 0;
    Json::GenStatus status = Json::eGen_OK;
    // The counter also goes up for the refused call: 127 arrays open, the 128th is refused, and
    // the loop ends with 128.
    for (; opened < 200 && status == Json::eGen_OK; ++opened)
        status = Json::GenArrayOpen(gen);
    EXPECT_EQ(status, Json::eGen_MaxDepthExceeded);
    EXPECT_EQ(opened, 128);
    for (int i = 0; i < 200; ++i) {
        EXPECT_EQ(Json::GenArrayClose(gen), Json::eGen_InErrorState);
        EXPECT_EQ(Json::GenInteger(gen, 1), Json::eGen_InErrorState);
    }
    // The refused open and the 400 calls after it wrote nothing, so only the 127 successful
    // brackets are there.
    EXPECT_EQ(Buffer(gen), std::string(127, '['));
    Json::GenFree(gen);
}

TEST(Json, RealTexts) {
    // The texts are short forms that still identify the value. Whole numbers written without an
    // exponent get ".0", so that they read back as reals. Floats use float precision: 0.1f gives
    // "0.1", not the longer digits of its value as a double.
    const struct {
        double value;
        bool isFloat;
        const char* text;
    } cases[] = {
        {0.1, false, "0.1"},
        {1.0, false, "1.0"},
        {-0.0, false, "-0.0"},
        {3e9, false, "3e+09"},
        {1234567890.0, false, "1234567890.0"},
        {1e21, false, "1e+21"},
        {1.0 / 3.0, false, "0.3333333333333333"},
        {5e-324, false, "5e-324"},
        {DBL_MAX, false, "1.7976931348623157e+308"},
        {0.1f, true, "0.1"},
        {1.0f / 3.0f, true, "0.33333334"},
        {16777216.0f, true, "16777216.0"},
        {FLT_MAX, true, "3.4028235e+38"},
    };
    for (const auto& c : cases) {
        char text[32];
        const size_t n = c.isFloat ? Json::FormatFloat(float(c.value), text, sizeof(text))
                                   : Json::FormatDouble(c.value, text, sizeof(text));
        EXPECT_EQ(std::string(text, n), c.text);
    }
    char small[4];
    // "0.3333" does not fit in 4 bytes, and a text that does not fit gives length 0 instead of a
    // shortened number. Infinity gives 0 as well.
    EXPECT_EQ(Json::FormatDouble(0.3333, small, sizeof(small)), 0u);
    EXPECT_EQ(Json::FormatDouble(INFINITY, small, sizeof(small)), 0u);
}

// Generates an array of reals and reads it back through the parser.
template <class T>
std::vector<T> RoundTrip(const std::vector<T>& values) {
    Json::Generator* gen = Json::GenAlloc(nullptr);
    Json::GenArrayOpen(gen);
    for (T v : values) {
        // Floats go through their own call, so that the text carries only the digits a float
        // needs.
        if constexpr (std::is_same_v<T, float>)
            EXPECT_EQ(Json::GenFloat(gen, v), Json::eGen_OK);
        else
            EXPECT_EQ(Json::GenDouble(gen, v), Json::eGen_OK);
    }
    Json::GenArrayClose(gen);
    const std::string text = Buffer(gen);
    Json::GenFree(gen);

    std::vector<T> back;
    Json::Callbacks callbacks{};
    callbacks.onDouble = [](void* c, double v) {
        // The parser delivers doubles only, so a float is narrowed here; the exact comparison
        // later covers this step too.
        static_cast<std::vector<T>*>(c)->push_back(T(v));
        return 1;
    };
    // A real written as an integer would reach this and fail the test.
    callbacks.onInteger = [](void*, int32_t) { return 0; };
    Json::Parser* parser = Json::Alloc(&callbacks, nullptr, &back);
    EXPECT_EQ(Json::ParseDocument(parser, reinterpret_cast<const unsigned char*>(text.data()), text.size()),
              Json::eStatus_OK);
    Json::Free(parser);
    return back;
}

// Bits must be an unsigned integer of the same size as T, because the bytes are copied between the
// two. The fixed seed gives the same values on every run.
template <class T, class Bits>
void ExpectRoundTripExact(uint64_t seed) {
    std::mt19937_64 rng(seed);
    // Edge values come first: both zeros, whole numbers that must not turn into integers, 3e9
    // beyond the int32 range, and the largest, smallest and subnormal values.
    std::vector<T> values = {T(0),
                             T(-0.0),
                             T(1),
                             T(0.1),
                             T(1e9),
                             T(3e9),
                             std::numeric_limits<T>::max(),
                             std::numeric_limits<T>::min(),
                             std::numeric_limits<T>::denorm_min(),
                             std::numeric_limits<T>::lowest(),
                             T(123456789.0),
                             T(1) / T(3)};
    while (values.size() < 20000) {
        // Random bit patterns reach all exponents, which random numbers from a range would hardly
        // do. For float the 64-bit draw is cut to its low 32 bits.
        const Bits bits = Bits(rng());
        T v;
        std::memcpy(&v, &bits, sizeof(v));
        // NaN and infinity also occur among the patterns and are left out, because the generator
        // refuses them.
        if (std::isfinite(v)) values.push_back(v);
    }
    const std::vector<T> back = RoundTrip(values);
    // Must hold before the loop, which uses the same index for both vectors.
    ASSERT_EQ(back.size(), values.size());
    for (size_t i = 0; i < values.size(); ++i) {
        Bits a, b;
        std::memcpy(&a, &values[i], sizeof(a));
        std::memcpy(&b, &back[i], sizeof(b));
        // Bits are compared, not values, because == takes 0.0 and -0.0 as equal and would miss a
        // lost sign.
        ASSERT_EQ(a, b) << "value " << DoubleText(double(values[i]));
    }
}

TEST(Json, DoublesRoundTripExactly) { ExpectRoundTripExact<double, uint64_t>(1); }
TEST(Json, FloatsRoundTripExactly) { ExpectRoundTripExact<float, uint32_t>(2); }

}  // namespace
