// Golden type names: the raw and clean names of descriptions and the Symbols
// stored files name them by; and the parts of a description's shape the
// golden tables list.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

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

inline std::vector<std::string> MemberNames(const MetaClassDescription* d) {
    std::vector<std::string> names;
    for (const MetaMemberDescription* m = d->mFirstMember; m; m = m->mNextMember)
        names.push_back(m->mName);
    return names;
}

inline std::vector<uint32_t> MemberFlags(const MetaClassDescription* d) {
    std::vector<uint32_t> flags;
    for (const MetaMemberDescription* m = d->mFirstMember; m; m = m->mNextMember)
        flags.push_back(m->mFlags);
    return flags;
}

// Installed operations in install order (the list holds the newest first).
inline std::vector<int32_t> OperationIds(const MetaClassDescription* d) {
    std::vector<int32_t> ids;
    for (const MetaOperationDescription* r = d->mFirstOperation.load(); r; r = r->mNext)
        ids.insert(ids.begin(), r->mId);
    return ids;
}

// A described type's stored layout: its clean name, class flags (the
// registered bit aside) and its members in order with their flags.
struct Layout {
    MetaClassDescription* description;
    const char* name;
    uint32_t classFlags;
    std::vector<std::string> members;
    std::vector<uint32_t> memberFlags;
};

inline void ExpectLayout(const Layout& l) {
    ASSERT_NE(l.description, nullptr) << l.name;
    EXPECT_EQ(l.description->GetCleanTypeName(), l.name);
    EXPECT_EQ(l.description->GetFlags() & ~MetaFlag_Registered, l.classFlags) << l.name;
    EXPECT_EQ(MemberNames(l.description), l.members) << l.name;
    EXPECT_EQ(MemberFlags(l.description), l.memberFlags) << l.name;
}

}  // namespace golden
