// The mesh property entry as a value (copies, assignment to itself,
// destruction: the property set's handle record keeps its counts balanced),
// and the font's glyph map keyed by the stored "unsigned int": its keys in
// unsigned order and the no-glyph record it makes for a key given no value.
#include <gtest/gtest.h>

#include <iterator>
#include <vector>

#include "gameengine/core/handles/handleobjecttable.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/render/mesh/k7meshpropertyentry.h"
#include "gameengine/render/text/font.h"
#include "meta/propertysetfixture.h"
#include "support/goldenstream.h"
#include "support/performoperation.h"

namespace meshpropertyentry_test {

class MeshPropertyEntries : public ::testing::Test {
protected:
    // A handle on a set the table holds, so the record outlives every entry.
    void SetUp() override {
        const Symbol name("mesh settings.prop");
        HandleObjectTable::AddCacheObject(mRecord, &mSet, GetMetaClassDescription<PropertySet>(), false,
                                          &name);
        ASSERT_NE(mRecord.GetObjectInfo(), nullptr);
    }
    int32_t References() const { return mRecord.GetObjectInfo()->GetRefCount(); }

    propset_test::HandleTableScope mTable;
    PropertySet mSet;
    HandleBase mRecord;
};

TEST_F(MeshPropertyEntries, CopiesAndAssignmentsKeepTheHandleCountsBalanced) {
    const int32_t base = References();
    {
        K7MeshPropertyEntry entry;
        entry.mIncludeFilter = "hero_*";
        entry.mExcludeFilter = "*_lod2";
        entry.mhProperties = Handle<PropertySet>(mRecord);
        entry.mPriority = 3;
        EXPECT_EQ(References(), base + 1);

        K7MeshPropertyEntry copy(entry);
        EXPECT_EQ(References(), base + 2);
        EXPECT_EQ(copy.mhProperties.GetObjectInfo(), entry.mhProperties.GetObjectInfo());

        K7MeshPropertyEntry& self = entry;
        entry = self;
        EXPECT_EQ(References(), base + 2) << "assigning an entry to itself changes nothing";
        EXPECT_EQ(entry.mIncludeFilter, "hero_*");
        EXPECT_EQ(entry.mExcludeFilter, "*_lod2");
        EXPECT_EQ(entry.mPriority, 3);
        EXPECT_EQ(entry.mhProperties.GetObjectInfo(), mRecord.GetObjectInfo());

        K7MeshPropertyEntry other;
        other = entry;
        EXPECT_EQ(References(), base + 3);
        other = K7MeshPropertyEntry();
        EXPECT_EQ(References(), base + 2);
    }
    EXPECT_EQ(References(), base);

    // Through the description: a copy made in place references once more,
    // and a default entry holds and releases nothing.
    MetaClassDescription* d = GetMetaClassDescription<K7MeshPropertyEntry>();
    K7MeshPropertyEntry source;
    source.mhProperties = Handle<PropertySet>(mRecord);
    alignas(K7MeshPropertyEntry) unsigned char place[sizeof(K7MeshPropertyEntry)];
    d->CopyConstruct(place, &source);
    EXPECT_EQ(References(), base + 2);
    d->Destroy(place);
    EXPECT_EQ(References(), base + 1);
    void* fresh = d->New();
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(static_cast<K7MeshPropertyEntry*>(fresh)->mhProperties.GetObjectInfo(), nullptr);
    EXPECT_EQ(static_cast<K7MeshPropertyEntry*>(fresh)->mPriority, 0);
    d->Delete(fresh);
    EXPECT_EQ(References(), base + 1);
}

TEST_F(MeshPropertyEntries, AnArrayOfEntriesReferencesOncePerElement) {
    const int32_t base = References();
    K7MeshPropertyEntry entry;
    entry.mhProperties = Handle<PropertySet>(mRecord);
    {
        DCArray<K7MeshPropertyEntry> entries;
        for (int32_t i = 0; i < 3; ++i)
            entries.PushBack(entry);
        EXPECT_EQ(References(), base + 4);
        DCArray<K7MeshPropertyEntry> copy(entries);
        EXPECT_EQ(References(), base + 7);
        static_cast<ContainerInterface&>(copy).RemoveElement(1);
        EXPECT_EQ(References(), base + 6);
        static_cast<ContainerInterface&>(copy).SetElement(0, nullptr, nullptr, nullptr);
        EXPECT_EQ(References(), base + 5);
    }
    EXPECT_EQ(References(), base + 1);
}

// Keys are the stored 4-byte "unsigned int": one above 0x7FFFFFFF sorts
// after the smaller ones and is stored in 4 bytes.
TEST(FontGlyphMap, KeysAreFourByteUnsignedNumbers) {
    Meta::RegisterEngineTypes();
    Map<uint32_t, Font::GlyphInfo> glyphs;
    Font::GlyphInfo wide;
    wide.mWidth = 12.0f;
    const uint32_t high = 0x80000041u, low = 0x41u;
    glyphs[high] = wide;
    glyphs[low] = wide;
    EXPECT_EQ(glyphs.begin()->first, 0x41u);
    EXPECT_EQ(std::prev(glyphs.end())->first, 0x80000041u);

    golden::Writer whole, value;
    EXPECT_EQ(Perform(glyphs, MetaOperation_Serialize, &whole.Stream()), eMetaOp_Succeed);
    EXPECT_EQ(Perform(wide, MetaOperation_Serialize, &value.Stream()), eMetaOp_Succeed);
    const golden::Bytes glyph = value.Written();
    EXPECT_EQ(whole.Written(),
              golden::Join({golden::U32(2), golden::U32(0x41u), glyph, golden::U32(0x80000041u), glyph}));
    using GlyphMap = Map<uint32_t, Font::GlyphInfo>;
    EXPECT_EQ(GetMetaClassDescription<GlyphMap>()->GetCleanTypeName(),
              "Map<unsigned int,Font::GlyphInfo,less<unsigned int> >");
    EXPECT_EQ(glyphs.GetKeyClassDescription(), GetMetaClassDescription<uint32_t>());

    // A key given no value gets the record of no glyph.
    const uint32_t absent = 7u;
    static_cast<ContainerInterface&>(glyphs).SetElement(0, &absent, nullptr, nullptr);
    const Font::GlyphInfo& made = glyphs[absent];
    EXPECT_EQ(made.mTexturePage, 0);
    EXPECT_EQ(made.mChannel, 0);
    EXPECT_EQ(made.mWidth, -1.0f);
    EXPECT_EQ(made.mHeight, -1.0f);
    EXPECT_EQ(made.mXAdvance, -1.0f);
    EXPECT_EQ(made.mXOffset, 0.0f);
    EXPECT_EQ(made.mYOffset, 0.0f);
    EXPECT_EQ(made.mGlyph, TRect<float>());
}

}  // namespace meshpropertyentry_test
