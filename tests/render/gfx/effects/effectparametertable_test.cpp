// The effect parameter table: buffer sizes against their member layouts,
// masks counted and described, names resolved to ids and members, and the
// default camera block.
#include "gameengine/render/gfx/k7effectparametertable.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace effectparametertable_test {

// Tests the static table that describes effect parameters, their buffers and the members inside
// them. Parameters are addressed by id, members by index, and a member names its buffer through
// mParameter. Offsets and sizes count 32-bit words. DeclareParameterBuffers runs before each test,
// ahead of any query to the table. The tests go from sizes and masks to name lookups and end with
// the contents of a default block.
class EffectParameterTable : public ::testing::Test {
protected:
    void SetUp() override { DeclareParameterBuffers(); }
};

// An array element takes four words whatever its value type, while a single value takes the size
// of its type. An array of 256 at offset 2048 thus ends at 2048 + 1024 = 3072.
uint32_t MemberEnd(const K7EffectParameterMember& m) {
    const uint32_t words =
        m.mArrayCount ? 4 * m.mArrayCount : K7EffectParameterTable::GetValueType(m.mValueType).mSize;
    return m.mOffset + words;
}

TEST_F(EffectParameterTable, EachBufferSizeIsItsLastMemberEndRoundedToFourWords) {
    uint32_t end[kK7EffectParameterBufferCount] = {};
    for (uint32_t i = 0; i < kK7EffectParameterMemberCount; ++i) {
        const K7EffectParameterMember& m = K7EffectParameterTable::GetMember(i);
        ASSERT_NE(m.mpName, nullptr) << i;
        // Members belong only to buffers 0 to 27. The assertion also protects the index into end
        // on the next line.
        ASSERT_LT(m.mParameter, 28u) << m.mpName;
        // Taking the maximum means the members need not be listed in order of offset.
        if (MemberEnd(m) > end[m.mParameter]) end[m.mParameter] = MemberEnd(m);
    }
    for (uint32_t id = 0; id < 28; ++id) {
        const K7EffectParameterDesc& d = K7EffectParameterTable::GetEntry(id);
        EXPECT_EQ(d.mKind, uint32_t(eEffectParameter_Buffer)) << d.mpName;
        EXPECT_EQ(d.mSize % 4, 0u) << d.mpName;
        // The integer division rounds up to a multiple of four words: an end of 177 gives 180, and
        // 180 stays 180.
        EXPECT_EQ((end[id] + 3) / 4 * 4, d.mSize) << d.mpName;
        EXPECT_EQ(d.mpDefaultBlock, K7EffectParameterTable::GetDefaultBlock(id)) << d.mpName;
        EXPECT_NE(d.mpDefaultBlock, nullptr) << d.mpName;
    }
    // The material buffers: no size and no default block.
    for (uint32_t id : {28u, 29u}) {
        EXPECT_EQ(K7EffectParameterTable::GetEntry(id).mSize, 0u);
        EXPECT_EQ(K7EffectParameterTable::GetEntry(id).mpDefaultBlock, nullptr);
    }
    EXPECT_EQ(K7EffectParameterTable::GetEntry(0).mSize, 180u);
    // Id 149 is the last parameter. The entry after it can still be read and has a null name.
    EXPECT_EQ(std::string(K7EffectParameterTable::GetEntry(149).mpName), "Sampler_sEnlightenMap");
    EXPECT_EQ(K7EffectParameterTable::GetEntry(150).mpName, nullptr);
}

TEST_F(EffectParameterTable, TexturesSampledWithAnisotropyAreMarked) {
    // Textures carry 1 or 0, and entries that are not textures carry 0xFFFFFFFF, so the field must
    // not be tested simply for being non-zero.
    const struct {
        uint32_t id, anisotropy;
    } cases[] = {
        {61, 1},            // Sampler_sDiffuseMap
        {62, 0},            // Sampler_sStaticShadowMap
        {115, 1},           // the first material input
        {0, 0xFFFFFFFFu},   // a parameter buffer
        {30, 0xFFFFFFFFu},  // a buffer resource
    };
    for (const auto& c : cases)
        EXPECT_EQ(K7EffectParameterTable::GetEntry(c.id).mAnisotropy, c.anisotropy) << c.id;
}

TEST_F(EffectParameterTable, MasksAreCountedAndDescribedInIdOrder) {
    struct Case {
        const char* label;
        uint32_t from, to;  // ids set, half-open
        uint32_t extra[2];  // two more ids (0xFFFF: none)
        uint32_t count;
        const char* text;  // null: not checked
    };
    // The third row sets only bits that stand for no parameter, and they must be neither counted
    // nor named. The fourth gives 61 before 0, yet the text lists the camera first, as the order
    // comes from the ids and not from the calls.
    const Case cases[] = {
        {"empty", 0, 0, {0xFFFF, 0xFFFF}, 0, ""},
        {"every id", 0, 150, {0xFFFF, 0xFFFF}, 150, nullptr},
        {"only the bits past the ids", 150, 160, {0xFFFF, 0xFFFF}, 0, ""},
        {"camera and diffuse map", 0, 0, {61, 0}, 2, "BufferCamera, Sampler_sDiffuseMap"},
        {"one buffer resource", 0, 0, {30, 0xFFFF}, 1, "sSkinningBuffer"},
    };
    for (const Case& c : cases) {
        K7EffectParameterMask mask;
        // The bits are written straight into the words: id 150 is bit 22 of word 4, and 159 is bit
        // 31, the last of that word.
        for (uint32_t id = c.from; id < c.to; ++id)
            mask.mWords[id >> 5] |= 1u << (id & 31);
        for (uint32_t id : c.extra)
            if (id != 0xFFFF) mask.Set(id);
        EXPECT_EQ(K7EffectParameterTable::CountParameters(mask), c.count) << c.label;
        if (c.text) {
            EXPECT_STREQ(K7EffectParameterTable::DescribeParameters(mask).c_str(), c.text) << c.label;
        }
    }
}

TEST_F(EffectParameterTable, ShaderNamesResolveToIds) {
    // A "samp_" prefix is ignored and one suffix after a dot is dropped, but a name with two
    // suffixes is not resolved.
    const struct {
        const char* name;
        int32_t id;
    } cases[] = {
        {"BufferCamera", 0},       {"samp_Sampler_sDiffuseMap", 61},
        {"sSkinningBuffer.x", 30}, {"sSkinningBuffer.x.y", -1},
        {"sViewMatrix", -1},       {"", -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(K7EffectParameterTable::FindParameterByShaderName(c.name), c.id) << c.name;
}

TEST_F(EffectParameterTable, AMemberDeclaredInSeveralBuffersIsFoundInTheHighOne) {
    const int32_t i = K7EffectParameterTable::FindMember("sLightEnvColorData");
    // The index is signed, with -1 for a name not found, so it has to be checked before the
    // conversion to unsigned.
    ASSERT_GE(i, 0);
    const K7EffectParameterMember& m = K7EffectParameterTable::GetMember(uint32_t(i));
    EXPECT_STREQ(K7EffectParameterTable::GetEntry(m.mParameter).mpName, "BufferLightEnvData_High");
    EXPECT_EQ(m.mOffset, 2048u);
    EXPECT_EQ(m.mArrayCount, 256u);
    EXPECT_EQ(K7EffectParameterTable::FindMember("sNoSuchMember"), -1);
}

// Two names of the mesh block end in a blank: found by that name only, and
// declared in shader source without it.
TEST_F(EffectParameterTable, TheMeshColorDestinationsKeepTheirTrailingBlank) {
    const struct {
        const char* name;
        uint32_t word;
    } cases[] = {{"sMeshColor0DstOffset ", 18}, {"sMeshColor1DstOffset ", 19}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int32_t i = K7EffectParameterTable::FindMember(c.name);
        ASSERT_GE(i, 0);
        const K7EffectParameterMember& m = K7EffectParameterTable::GetMember(uint32_t(i));
        EXPECT_STREQ(K7EffectParameterTable::GetEntry(m.mParameter).mpName, "BufferMesh");
        EXPECT_EQ(m.mOffset, c.word);
        // Cuts off the final blank, leaving the name as shader source spells it.
        const std::string identifier(c.name, std::strlen(c.name) - 1);
        // The exact search must fail without the blank, while the search by identifier finds the
        // same member index.
        EXPECT_EQ(K7EffectParameterTable::FindMember(identifier.c_str()), -1);
        EXPECT_EQ(K7EffectParameterTable::GetMemberIdentifierLength(m), identifier.size());
        EXPECT_EQ(K7EffectParameterTable::FindMemberByIdentifier(identifier.c_str()), i);
    }
    // For a name without a trailing blank both searches agree.
    const int32_t plain = K7EffectParameterTable::FindMember("sMeshColor0SrcOffset");
    ASSERT_GE(plain, 0);
    EXPECT_EQ(K7EffectParameterTable::FindMemberByIdentifier("sMeshColor0SrcOffset"), plain);
}

TEST_F(EffectParameterTable, TheDefaultCameraBlockHoldsIdentitiesAndUnitFactors) {
    const uint32_t* block = K7EffectParameterTable::GetDefaultBlock(0);
    ASSERT_NE(block, nullptr);
    // The block is stored as integers. Copying the four bytes reads a word as a float without
    // breaking the aliasing rules.
    auto f = [&](uint32_t word) {
        float v;
        std::memcpy(&v, &block[word], 4);
        return v;
    };
    const uint32_t matrices[] = {0, 48, 64, 80, 96, 112, 128};
    for (uint32_t at : matrices)
        for (uint32_t k = 0; k < 16; ++k)
            EXPECT_EQ(f(at + k), k % 5 == 0 ? 1.0f : 0.0f) << "matrix at " << at << " element " << k;
    for (uint32_t at : {28u, 29u, 30u})
        EXPECT_EQ(f(at), 1.0f) << at;
    // This word is the integer 1, not the float 1.0, so it is compared without the conversion.
    EXPECT_EQ(block[176], 1u);
    for (uint32_t at : {16u, 20u, 23u, 40u, 148u, 172u})
        EXPECT_EQ(block[at], 0u) << at;
}

}  // namespace effectparametertable_test
