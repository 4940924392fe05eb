// Golden type names: the raw and clean names of descriptions and the Symbols
// stored files name them by.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "gameengine/meta/metaclassdescription.h"

namespace golden {

struct TypeName {
    MetaClassDescription* description;
    const char* rawName;
    const char* cleanName;
    uint64_t symbol;  // the CRC-64 of the clean name, computed apart from the engine
};

// Each description has the names and Symbol, and is found by that Symbol.
template <size_t N>
void ExpectTypeNames(const TypeName (&table)[N]) {
    for (const TypeName& g : table) {
        EXPECT_STREQ(g.description->mTypeName, g.rawName);
        EXPECT_EQ(g.description->GetCleanTypeName(), g.cleanName);
        EXPECT_EQ(g.description->mTypeSymbol.GetCRC(), g.symbol) << g.cleanName;
        EXPECT_EQ(MetaClassDescription::FindByTypeSymbol(g.symbol), g.description) << g.cleanName;
    }
}

}  // namespace golden
