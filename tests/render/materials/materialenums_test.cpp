// The material enumerations: their value names both ways, exact matching,
// the numbers without a name, and their place in the meta registry.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "gameengine/core/base/string.h"
#include "gameengine/meta/records/enumcatalogue.h"
#include "gameengine/meta/system/types/metaintrinsics.h"
#include "gameengine/meta/system/registration/metacatalogue.h"
#include "gameengine/meta/system/description/metaclassdescription.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/render/gfx/k7renderstateblock.h"

namespace materialenums_test {

// Checks that enumeration names and numbers agree whether they are converted through meta
// operations or read straight from the type descriptions. ToText and FromText hand a plain int32_t
// to PerformOperation under an enumeration's description, which relies on each wrapper being four
// bytes wide. Listed bypasses conversion and walks the description itself, so one expected table
// can test both routes. The fixture registers the types before each test, since the lookups by
// name need a filled registry.
struct Names {
    MetaClassDescription* type;
    std::vector<std::pair<const char*, int32_t>> values;  // registration order
};

// Text is copied out even when the operation fails, so the returned flag has to be checked before
// the text is used.
bool ToText(MetaClassDescription* type, int32_t value, std::string* out) {
    String text;
    const bool ok = Meta::PerformOperation(&value, type, nullptr, MetaOperation_ToString, &text) == eMetaOp_Succeed;
    *out = std::string(text.view());
    return ok;
}

// The operation writes straight into the caller's number. On failure that number must stay as it
// was, which the inexact text cases below verify.
bool FromText(MetaClassDescription* type, const char* name, int32_t* out) {
    String text(name);
    return Meta::PerformOperation(out, type, nullptr, MetaOperation_FromString, &text) == eMetaOp_Succeed;
}

// The value names as the description lists them.
std::vector<std::pair<std::string, int32_t>> Listed(MetaClassDescription* type) {
    std::vector<std::pair<std::string, int32_t>> out;
    // The value names hang off the member called mVal, not off the type, so other members are
    // passed over. A type without that member gives an empty list.
    for (MetaMemberDescription* m = type->mFirstMember; m; m = m->mNextMember) {
        if (std::string(m->mName) != "mVal") continue;
        for (MetaEnumDescription* v = m->mValues; v; v = v->mNext) out.emplace_back(v->mName, v->mValue);
    }
    return out;
}

// SetUp runs for each test, so in one process both registration calls are repeated and have to
// tolerate that. The catalogues are installed before the engine types are registered.
class MaterialEnumsTest : public ::testing::Test {
protected:
    // Start-up's registration, every area's catalogue included.
    void SetUp() override {
        Meta::InstallAreaCatalogues();
        Meta::RegisterEngineTypes();
    }
};

}  // namespace materialenums_test

using namespace materialenums_test;

TEST_F(MaterialEnumsTest, EveryValueNameConvertsBothWays) {
    // Rows follow registration order, not numeric order: Diffuse (2) stands before VertexDiffuse
    // (1). Sorting them would break the list comparison at the end, though the conversions would
    // still pass. Gaps are deliberate too, such as the missing 1 between "Radiosity" and "Fully
    // Dynamic".
    const Names tables[] = {
        {GetMetaClassDescription<EnumRenderTextureResolution>(),
         {{"eRenderTextureResolution_Small", 1},
          {"eRenderTextureResolution_Medium", 2},
          {"eRenderTextureResolution_Default", 3},
          {"eRenderTextureResolution_Ultra", 4}}},
        {GetMetaClassDescription<EnumK7MaterialLODFullyRough>(),
         {{"eMaterialFullyRough_Never", 0},
          {"eMaterialFullyRough_OnLowestQuality", 1},
          {"eMaterialFullyRough_OnLowQuality", 2},
          {"eMaterialFullyRough_Always", 3}}},
        {GetMetaClassDescription<EnumK7MaterialNormalSpaceType>(),
         {{"eMaterialNormalSpace_Tangent", 0}, {"eMaterialNormalSpace_World", 1}}},
        {GetMetaClassDescription<EnumK7MaterialLightModelType>(),
         {{"eMaterialLightModel_Default", -1},
          {"eMaterialLightModel_Unlit", 0},
          {"eMaterialLightModel_Diffuse", 2},
          {"eMaterialLightModel_VertexDiffuse", 1},
          {"eMaterialLightModel_Phong", 3},
          {"eMaterialLightModel_PhongGloss", 4},
          {"eMaterialLightModel_Toon", 5},
          {"eMaterialLightModel_NPR_Depreceated", 6},
          {"eMaterialLightModel_PBS", 7},
          {"eMaterialLightModel_Cloth", 8},
          {"eMaterialLightModel_Hair", 9},
          {"eMaterialLightModel_Skin", 10},
          {"eMaterialLightModel_HybridCloth", 11},
          {"eMaterialLightModel_DiffuseNoDirection", 12},
          {"eMaterialLightModel_HybridHair", 13}}},
        {GetMetaClassDescription<EnlightenModuleEnums::EnumeInstanceType>(),
         {{"Radiosity", 0}, {"Fully Dynamic", 2}, {"Probe Radiosity", 3}, {"Auto", 4}, {"Disabled", 5}}},
        {GetMetaClassDescription<EnlightenModuleEnums::EnumeQuality>(),
         {{"Background", 0}, {"Low", 1}, {"Medium", 2}, {"High", 3}, {"Auto", 4}}},
    };
    for (const Names& table : tables) {
        ASSERT_NE(table.type, nullptr);
        SCOPED_TRACE(std::string(table.type->GetCleanTypeName().view()));
        EXPECT_TRUE(table.type->HasFlags(MetaFlag_EnumWrapper));
        // The helpers treat a value as an int32_t, so a wrapper of another size would make them
        // read or write the wrong bytes.
        EXPECT_EQ(table.type->mSize, 4u);
        std::vector<std::pair<std::string, int32_t>> expected;
        for (const auto& [name, value] : table.values) {
            expected.emplace_back(name, value);
            // No table uses 12345, so a conversion that reports success without writing anything
            // is caught.
            int32_t number = 12345;
            EXPECT_TRUE(FromText(table.type, name, &number)) << name;
            EXPECT_EQ(number, value) << name;
            std::string text;
            EXPECT_TRUE(ToText(table.type, value, &text)) << value;
            EXPECT_EQ(text, name);
        }
        // Registered in table order, each pushed at the head of the list.
        std::vector<std::pair<std::string, int32_t>> listed = Listed(table.type);
        // Tangent is registered before World, for example, so the list reads World, Tangent until
        // it is reversed. Comparing whole lists also catches an extra or missing name, which the
        // conversions above could not all show.
        std::reverse(listed.begin(), listed.end());
        EXPECT_EQ(listed, expected);
    }
}

TEST_F(MaterialEnumsTest, TheNamedCases) {
    MetaClassDescription* lightModel = GetMetaClassDescription<EnumK7MaterialLightModelType>();
    // Starting from 0, a number with a name of its own, the check for -1 passes only if the
    // conversion really wrote.
    int32_t value = 0;
    EXPECT_TRUE(FromText(lightModel, "eMaterialLightModel_Default", &value));
    EXPECT_EQ(value, -1);
    std::string text;
    EXPECT_TRUE(ToText(lightModel, -1, &text));
    EXPECT_EQ(text, "eMaterialLightModel_Default");
    // The spelling is part of the registered name. Matching is exact, so changing a letter here or
    // in the registration would make the conversion fail.
    EXPECT_TRUE(FromText(lightModel, "eMaterialLightModel_NPR_Depreceated", &value));
    EXPECT_EQ(value, 6);
    EXPECT_TRUE(FromText(GetMetaClassDescription<EnlightenModuleEnums::EnumeInstanceType>(), "Probe Radiosity", &value));
    EXPECT_EQ(value, 3);
}

TEST_F(MaterialEnumsTest, NumbersWithoutANameAndInexactTextFail) {
    struct Case {
        MetaClassDescription* type;
        int32_t value;
    };
    // Each number lies just outside its type's range or in a gap: 0 is below Small, 1 is skipped
    // by the instance types, 2 follows World, and 14 follows HybridHair at 13. -1 has a name among
    // the light models but none here.
    const Case unnamed[] = {
        {GetMetaClassDescription<EnumRenderTextureResolution>(), 0},
        {GetMetaClassDescription<EnlightenModuleEnums::EnumeInstanceType>(), 1},
        {GetMetaClassDescription<EnumK7MaterialNormalSpaceType>(), 2},
        {GetMetaClassDescription<EnumK7MaterialLightModelType>(), 14},
        {GetMetaClassDescription<EnumK7MaterialLODFullyRough>(), -1},
    };
    for (const Case& c : unnamed) {
        String text("untouched");
        int32_t value = c.value;
        // Calls the operation directly because ToText starts from an empty String of its own and
        // could not show that the caller's text survives a failure.
        EXPECT_NE(Meta::PerformOperation(&value, c.type, nullptr, MetaOperation_ToString, &text), eMetaOp_Succeed)
            << c.value;
        EXPECT_EQ(std::string(text.view()), "untouched");
    }
    struct Text {
        MetaClassDescription* type;
        const char* text;
    };
    // The cases cover wrong letter case, a trailing space, an empty string and a name without its
    // prefix. None may be accepted as a near match.
    const Text inexact[] = {
        {GetMetaClassDescription<EnlightenModuleEnums::EnumeQuality>(), "auto"},
        {GetMetaClassDescription<EnlightenModuleEnums::EnumeQuality>(), "Auto "},
        {GetMetaClassDescription<EnumK7MaterialLightModelType>(), "eMaterialLightModel_pbs"},
        {GetMetaClassDescription<EnumK7MaterialLightModelType>(), ""},
        {GetMetaClassDescription<EnumRenderTextureResolution>(), "Small"},
    };
    for (const Text& t : inexact) {
        // 77 is not a value of these types, so it shows whether a failed conversion wrote
        // anything.
        int32_t value = 77;
        EXPECT_FALSE(FromText(t.type, t.text, &value)) << t.text;
        EXPECT_EQ(value, 77);
    }
}

TEST_F(MaterialEnumsTest, TheMaterialEnumerationsAreRegisteredAtStartUp) {
    for (const char* name : {"EnumRenderTextureResolution", "EnumK7MaterialLODFullyRough", "EnumK7MaterialNormalSpaceType",
                             "EnumK7MaterialLightModelType", "BlendMode"}) {
        // This searches the registry by name, which succeeds only for registered types. The
        // template lookup used elsewhere starts from the C++ type instead.
        MetaClassDescription* found = MetaClassDescription::FindByTypeSymbol(Symbol(name));
        ASSERT_NE(found, nullptr) << name;
        EXPECT_EQ(std::string(found->GetCleanTypeName().view()), name);
    }
    // Both routes must give the same description object, since types are compared here by pointer.
    EXPECT_EQ(MetaClassDescription::FindByTypeSymbol(Symbol("BlendMode")), GetMetaClassDescription<BlendMode>());
    // Values of one layout read as each other, as the typed key reads allow.
    EXPECT_TRUE(Meta::IsReadableAs(GetMetaClassDescription<EnumK7MaterialLightModelType>(),
                                   GetMetaClassDescription<EnumK7MaterialLightModelType>()));
    // Equal size is not enough: a plain int32_t is also four bytes, yet it and the enumeration do
    // not read as each other in this direction.
    EXPECT_FALSE(Meta::IsReadableAs(GetMetaClassDescription<int32_t>(),
                                    GetMetaClassDescription<EnumK7MaterialLightModelType>()));
}
