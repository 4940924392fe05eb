// The debug name table: Symbols described by their text where it is known,
// and the addresses made from text that record their names. The table is
// one per process, so every name here is this file's own.
#include "gameengine/core/text/debugnametable.h"

#include <gtest/gtest.h>

#include <string>

#include "gameengine/core/handles/resourceaddress.h"

namespace debugnametable_test {

std::string Value(const char* name) { return std::to_string(Symbol(name).GetCRC()); }
std::string Known(const char* name) { return std::string("\"") + name + "\" (" + Value(name) + ")"; }

TEST(DebugNameTable, DescribesASymbolByItsTextWhereItIsKnown) {
    // A Symbol made from text records nothing by itself.
    const Symbol unnamed("debugnametable_never_recorded.prop");
    EXPECT_EQ(std::string(DebugNameTable::Describe(unnamed).c_str()),
              Value("debugnametable_never_recorded.prop"));
    EXPECT_EQ(std::string(DebugNameTable::Describe(unnamed).c_str()), std::string(unnamed.AsDebugString()));

    DebugNameTable::Remember(Symbol("DebugNameTable_First.prop"), "DebugNameTable_First.prop");
    EXPECT_EQ(std::string(DebugNameTable::Describe(Symbol("debugnametable_first.prop")).c_str()),
              Known("DebugNameTable_First.prop"));
    // Symbols fold case: the first text recorded for the value stays.
    DebugNameTable::Remember(Symbol("debugnametable_first.prop"), "debugnametable_first.prop");
    String text;
    ASSERT_TRUE(DebugNameTable::Find(Symbol("DEBUGNAMETABLE_FIRST.PROP"), text));
    EXPECT_EQ(std::string(text.c_str()), "DebugNameTable_First.prop");

    // Neither the empty Symbol nor an empty text is recorded.
    const size_t count = DebugNameTable::GetCount();
    DebugNameTable::Remember(Symbol(), "debugnametable_no_symbol");
    DebugNameTable::Remember(Symbol("debugnametable_no_text"), "");
    EXPECT_EQ(DebugNameTable::GetCount(), count);
    EXPECT_FALSE(DebugNameTable::Find(Symbol("debugnametable_no_text"), text));
    EXPECT_EQ(std::string(DebugNameTable::Describe(Symbol()).c_str()), "0");
}

TEST(DebugNameTable, AddressesMadeFromTextNameTheirPartsInTheDebugForm) {
    const struct {
        const char* text;
        std::string debug;
    } cases[] = {
        {"debugnametable_prefs.prop", "locator:" + Known("debugnametable_prefs.prop")},
        {"memory:debugnametable_obj", "memory:" + Known("debugnametable_obj")},
        {"/DebugNameTableP/debugnametable.qvarch2!debugnametable_a.scene",
         "file:" + Known("///DebugNameTableP/") + Known("debugnametable.qvarch2")},
        {"qvarch:file:///DebugNameTableQ/debugnametable_q.qvarch2!debugnametable_b.scene",
         "qvarch:file:" + Known("///DebugNameTableQ/") + Known("debugnametable_q.qvarch2") + "!" +
             Known("debugnametable_b.scene")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const ResourceAddress address(c.text);
        EXPECT_EQ(std::string(address.ToDebugString().c_str()), c.debug);
        // The plain text form stays the values alone.
        EXPECT_EQ(address.ToString().view().find('"'), std::string_view::npos);
    }
    // An address made from a Symbol alone has no text to show.
    const ResourceAddress bySymbol(Symbol("debugnametable_symbol_only.scene"));
    EXPECT_EQ(std::string(bySymbol.ToDebugString().c_str()),
              "locator:" + Value("debugnametable_symbol_only.scene"));
}

}  // namespace debugnametable_test
