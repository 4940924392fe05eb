// DebugNameTable: the texts of the Symbols the engine has made from names,
// kept so that log lines can name a resource by its name and not only by
// its 64-bit value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "gameengine/core/base/string.h"
#include "gameengine/core/text/symbol.h"

class DebugNameTable {
public:
    // The most names kept; past it, new names are not recorded (the table
    // serves log lines, so it stays bounded however many names pass).
    static constexpr size_t kCapacity = 65536;

    // Records the text of a Symbol made from it; the first text recorded for
    // a value stays. The empty Symbol and the empty text are not recorded.
    // Any thread.
    static void Remember(Symbol symbol, std::string_view text);
    // The recorded text, or false when none is known.
    static bool Find(Symbol symbol, String& text);
    // The Symbol as a log line shows it: "name" (value) when its text is
    // known, otherwise the value alone (Symbol::AsDebugString's decimal text).
    static String Describe(Symbol symbol);
    // Test double's entry: the engine never calls this; tests read the names known.
    static size_t GetCount();
};
