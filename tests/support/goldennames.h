// Golden type names: the raw and clean names of descriptions and the Symbols
// stored files name them by; and the parts of a description's shape the
// golden tables list.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "gameengine/meta/system/description/metaclassdescription.h"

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

// A member's value names in the order they were added (the list holds the
// newest first), "name=value" apart by commas.
inline std::string ValueNames(const MetaMemberDescription* m) {
    std::vector<std::string> values;
    for (const MetaEnumDescription* v = m->mValues; v; v = v->mNext)
        values.insert(values.begin(), std::string(v->mName) + "=" + std::to_string(v->mValue));
    std::string out;
    for (const std::string& v : values)
        out += (out.empty() ? "" : ",") + v;
    return out;
}

inline std::string Hex(uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", v);
    return text;
}

// A description's stored shape in one line: "flags ext | member type flags
// [values] | ... | ops a,b,c" (the registered bit aside; the value names
// only with `withValues` and where a member has any).
inline std::string Shape(const MetaClassDescription* d, bool withValues) {
    std::string out = Hex(d->GetFlags() & ~MetaFlag_Registered);
    out += std::string(" ") + (d->mExtension ? d->mExtension : "-");
    for (const MetaMemberDescription* m = d->mFirstMember; m; m = m->mNextMember) {
        out += std::string(" | ") + m->mName + " " +
               (m->mMemberType ? m->mMemberType->GetCleanTypeName().c_str() : "?") + " " + Hex(m->mFlags);
        const std::string values = withValues ? ValueNames(m) : std::string();
        if (!values.empty()) out += " [" + values + "]";
    }
    out += " | ops";
    bool first = true;
    for (int32_t id : OperationIds(d)) {
        out += (first ? " " : ",") + std::to_string(id);
        first = false;
    }
    return out;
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
