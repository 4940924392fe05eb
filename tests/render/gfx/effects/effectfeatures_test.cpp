// Effect features, qualities, effect types and names, material keys.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "gameengine/core/handles/handleobjectinfo.h"
#include "gameengine/core/handles/handleobjecttable.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/render/gfx/effects/k7effectfeatures.h"
#include "gameengine/render/gfx/effects/k7effecttypes.h"
#include "gameengine/render/gfx/effects/k7materialkeys.h"
#include "gameengine/render/gfx/renderconfig.h"
#include "gameengine/resource/tree/objcachemgr.h"

namespace effectfeatures_test {

// Pins down the rules of the effect feature tables by feeding them literal feature, type and
// quality numbers. The helpers Static, Dynamic and Full turn lists of feature ids into the three
// set forms, and all three use the same numbering, in which ids from 54 up are dynamic. The tests
// cover normalisation, the splitting and joining of sets, the writing and parsing of effect names,
// and material modules. The tables are filled once for the suite. The render quality level and the
// handle table are global, so the tests that change them put them back.
K7EffectStaticFeatures Static(std::initializer_list<int> features) {
    K7EffectStaticFeatures s;
    for (int f : features)
        s.Set(f);
    return s;
}

// Takes ids in the common numbering and moves them down by the static count: 54 becomes bit 0, 57
// bit 3 and 83 bit 29. An id below 54 must not be passed, as the shift count would be negative.
K7EffectDynamicFeatures Dynamic(std::initializer_list<int> features) {
    K7EffectDynamicFeatures d = 0;
    for (int f : features)
        d |= 1u << (f - kEffectStaticFeatureCount);
    return d;
}

// Holds static and dynamic ids side by side without shifting them, so feature 54 lands in word 1
// at bit 22.
K7EffectFeatures Full(std::initializer_list<int> features) {
    K7EffectFeatures s;
    for (int f : features)
        s.Set(f);
    return s;
}

class EffectTables : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Another suite in the same program may have filled the tables already, hence the check
        // before initialising.
        if (!AreEffectFeaturesInitialized()) InitializeEffectFeatures();
    }
};

TEST_F(EffectTables, StaticNormalisationFollowsRulesQualitiesAndVersions) {
    struct Case {
        int type;
        int quality;
        K7EffectStaticFeatures requested;
        K7EffectStaticFeatures expected;
        const char* why;
    };
    const Case cases[] = {
        {0, 0, Static({1, 2}), Static({}), "both unavailable at quality 0"},
        {0, 2, Static({1, 2}), Static({1, 2}), "both available at quality 2"},
        {0, 3, Static({2}), Static({}), "2 requires 1"},
        {32, 0, Static({26, 27, 28}), Static({26, 28}), "of two exclusive features the higher survives"},
        {32, 2, Static({26, 27, 28}), Static({26}), "28 caused 27's drop before it went itself"},
        {8, 0, Static({1, 4, 6}), Static({6}), "4 is not a SceneSimple feature, 1 not at quality 0"},
        {0, 0, Static({0, 8}), Static({0, 8}), "the tool feature is accepted by every type"},
    };
    // Each expected set is also passed to the check function: the outcome of a normalisation must
    // count as normalised itself.
    for (const Case& c : cases) {
        EXPECT_EQ(NormalizeStaticFeatures(c.type, c.requested, c.quality), c.expected) << c.why;
        EXPECT_TRUE(AreStaticFeaturesNormalized(c.type, c.expected, c.quality)) << c.why;
    }
    // This variant takes no effect type, so feature 4 survives here although type 8 drops it
    // above. Requirements between features still apply: without 1, feature 2 goes.
    EXPECT_EQ(NormalizeStaticFeaturesForQuality(Static({1, 2, 4}), 3), Static({1, 2, 4}));
    EXPECT_EQ(NormalizeStaticFeaturesForQuality(Static({2, 4}), 3), Static({4}));
}

TEST_F(EffectTables, FeaturesOfMaximumVersionZeroNeverSurvive) {
    // Ids below 54 go through the static branch and 54, 56 and 75 through the dynamic one, each
    // over the full range of types and qualities.
    for (int f : {5, 21, 23, 24, 25, 54, 56, 75}) {
        EXPECT_FALSE(IsEffectFeatureInVersion(f)) << f;
        for (int q = 0; q < kEffectQualityCount; ++q)
            for (int type = 0; type < kEffectTypeCount; ++type) {
                if (f < kEffectStaticFeatureCount) {
                    K7EffectStaticFeatures s;
                    s.Set(f);
                    ASSERT_FALSE(NormalizeStaticFeatures(type, s, q).Has(f)) << f << " type " << type;
                } else {
                    const K7EffectDynamicFeatures d = Dynamic({f});
                    // The result is masked with the requested bit because normalisation may add
                    // other features by implication; only the requested one has to be gone.
                    ASSERT_EQ(NormalizeDynamicFeatures(type, {}, d, q, ePlatform_PC) & d, 0u)
                        << f << " type " << type;
                }
            }
    }
    EXPECT_TRUE(IsEffectFeatureInVersion(57)) << "a minimum of 1 passes";
}

TEST_F(EffectTables, DynamicNormalisationAddsImplicationsThenDropsOnce) {
    // Feature 74 brings in 57, so bit 20 alone becomes bits 20 and 3, which is 0x100008. At
    // quality 2 the same request also gains 61 and 62.
    EXPECT_EQ(NormalizeDynamicFeatures(0, {}, Dynamic({74}), 0, ePlatform_PC), Dynamic({57, 74}));
    EXPECT_EQ(NormalizeDynamicFeatures(0, {}, Dynamic({74}), 2, ePlatform_PC), Dynamic({57, 61, 62, 74}));
    // Implied features are added before unavailable ones are dropped. On PC, 77 is removed but the
    // 76 it brought in stays; on Android 76, 77 and 78 all remain.
    EXPECT_EQ(NormalizeDynamicFeatures(1, {}, Dynamic({77}), 1, ePlatform_PC), Dynamic({76}));
    EXPECT_EQ(NormalizeDynamicFeatures(1, {}, Dynamic({77}), 1, ePlatform_Android), Dynamic({76, 77, 78}));
    EXPECT_TRUE(AreDynamicFeaturesNormalized(0, {}, Dynamic({57, 74}), 0, ePlatform_PC));
    // A set that lacks an implied feature is not normalised, even though nothing in it would be
    // dropped.
    EXPECT_FALSE(AreDynamicFeaturesNormalized(0, {}, Dynamic({74}), 0, ePlatform_PC));
    EXPECT_EQ(NormalizeDynamicFeatures(8, {}, Dynamic({67, 57}), 0, ePlatform_PC), Dynamic({67}))
        << "only the type's own dynamic features";
}

TEST_F(EffectTables, AvailableDynamicFeaturesNeverOfferTheDebugVariant) {
    // Bit 29 is feature 83. The loop runs over platform numbers 0 to 15, not just the ones the
    // other tests name.
    for (int platform = 0; platform < 16; ++platform)
        for (int q = 0; q < kEffectQualityCount; ++q)
            EXPECT_EQ(GetAvailableDynamicFeatures(q, platform) & (1u << 29), 0u) << platform << " " << q;
    EXPECT_NE(GetAvailableDynamicFeatures(0, ePlatform_PC) & Dynamic({67}), 0u);
    EXPECT_EQ(GetAvailableDynamicFeatures(0, ePlatform_PC) & Dynamic({77}), 0u) << "mobile only";
}

TEST_F(EffectTables, QualitiesMapAndNameTheirTechniques) {
    // The two arrays are read in parallel. Levels 0 to 4 map to themselves, and anything outside
    // that range, such as -1, 5 or -2, falls back to 3.
    const int expected[] = {3, 0, 1, 2, 3, 4, 3, 3};
    const int levels[] = {-1, 0, 1, 2, 3, 4, 5, -2};
    for (size_t i = 0; i < std::size(levels); ++i)
        EXPECT_EQ(MapQualityToEffectQuality(levels[i]), expected[i]) << levels[i];
    EXPECT_EQ(MapQualityMaskToEffectQualityMask(0x1F), 0x1Fu);
    // 0x22 has bits 1 and 5 set. Bit 5 is discarded rather than mapped to quality 3 as the single
    // level 5 is; mapping it would give 0xA.
    EXPECT_EQ(MapQualityMaskToEffectQualityMask(0x22), 0x2u);
    EXPECT_EQ(GetAllEffectQualitiesMask(), 0x1Fu);
    EXPECT_STREQ(GetEffectQualityMacro(-1), "K7_TECH_HIGH");
    EXPECT_STREQ(GetEffectQualityDesc(4).mpSuffix, "_QLS");

    RenderConfig::SetQualityLevel(-1);
    EXPECT_EQ(GetCurrentEffectQuality(), 3) << "no level chosen";
    RenderConfig::SetQualityLevel(1);
    EXPECT_EQ(GetCurrentEffectQuality(), 1);
    // Level 1 has to be set before this call, because the refusal shows in the old value still
    // being there.
    RenderConfig::SetQualityLevel(3);
    EXPECT_EQ(RenderConfig::GetQualityLevel(), 1) << "Low is not allowed on this platform";
    // The level is global, so it goes back to "none chosen" for whatever test runs next.
    RenderConfig::SetQualityLevel(-1);
}

TEST_F(EffectTables, TokensAndDisplayNamesFindFeatures) {
    // Case and a leading underscore make no difference, and text after the token, such as ".fx",
    // is tolerated. A quality suffix like QHI is not a feature and gives -1, as does the empty
    // string.
    const std::pair<const char*, int> tokens[] = {
        {"_skn", 1}, {"SKN", 1}, {"skinning_on", 1}, {"QHI", -1}, {"_TOOL.fx", 0}, {"", -1}, {"_CLIP4", 68},
    };
    for (const auto& [token, feature] : tokens)
        EXPECT_EQ(FindEffectFeatureByToken(std::string_view(token)), feature) << token;
    // Features 54 and 83 are not found even by the display names their own descriptions carry,
    // whereas 55 is.
    EXPECT_EQ(FindDynamicFeatureByDisplayName(GetEffectFeatureDesc(54).mpDisplayName), -1);
    EXPECT_EQ(FindDynamicFeatureByDisplayName(GetEffectFeatureDesc(83).mpDisplayName), -1);
    EXPECT_EQ(FindDynamicFeatureByDisplayName(GetEffectFeatureDesc(55).mpDisplayName), 55);
    EXPECT_EQ(FindDynamicFeatureByDisplayName("Clip Plane"), -1) << "case matters";
    EXPECT_EQ(FindDynamicFeatureByDisplayName("clip plane"), 67);
}

TEST_F(EffectTables, FeatureSetsSplitAndJoin) {
    // The ids sit on the borders: 53 and 54 are the last static and first dynamic feature, 63 and
    // 64 lie on either side of a 32-bit word boundary, and 83 is the last id. In the dynamic word
    // the last four are bits 0, 9, 10 and 29.
    const K7EffectFeatures all = Full({0, 53, 54, 63, 64, 83});
    EXPECT_EQ(ExtractStaticFeatures(all), Static({0, 53}));
    EXPECT_EQ(ExtractDynamicFeatures(all), Dynamic({54, 63, 64, 83}));
    EXPECT_EQ(JoinEffectFeatures(Static({0, 53}), Dynamic({54, 63, 64, 83})), all);
    EXPECT_EQ(JoinEffectFeatures({}, 1u).mWords[1], 1u << 22) << "dynamic bit 0 is feature 54";
    // Thirty bits stand for features 54 to 83. The static half fills word 0 and the low 22 bits of
    // word 1, which are ids 32 to 53.
    EXPECT_EQ(GetAllDynamicFeatureWord(), 0x3FFFFFFFu);
    EXPECT_EQ(GetAllStaticFeatureWords().mWords[1], 0x003FFFFFu);
}

TEST_F(EffectTables, ConversionsIntoTheCallersOutputClearItFirst) {
    K7EffectFeatures full = Full({5, 60});  // stale bits the conversion must clear
    ExpandDynamicEffectFeatures(full, 1u);
    EXPECT_EQ(full, Full({54}));
    EXPECT_EQ(full.mWords[1], 1u << 22) << "dynamic bit 0 is bit 22 of word 1";
    // Starting from all ones shows that the output is replaced and not merged with the new bits.
    K7EffectDynamicFeatures dynamic = 0xFFFFFFFFu;
    ExtractDynamicEffectFeatures(dynamic, full);
    EXPECT_EQ(dynamic, 1u);

    // Stale bits lie in both halves here. Feature 83 must vanish too, although the source being
    // expanded is purely static.
    full = Full({1, 83});
    ExpandStaticEffectFeatures(full, Static({0, 53}));
    EXPECT_EQ(full, Full({0, 53}));
    // The stale 7 must be cleared, and 54 and 83 must be left out because they belong to the
    // dynamic half.
    K7EffectStaticFeatures part = Static({7});
    ExtractStaticEffectFeatures(part, Full({3, 53, 54, 83}));
    EXPECT_EQ(part, Static({3, 53}));
    ExtractDynamicEffectFeatures(dynamic, Full({3, 53, 54, 83}));
    EXPECT_EQ(dynamic, Dynamic({54, 83}));
}

TEST_F(EffectTables, EffectNamesSpellTypeFeaturesUserValueAndQuality) {
    struct Case {
        int type;
        K7EffectFeatures features;
        uint32_t qualities;
        uint64_t user;
        bool debug;
        const char* extension;
        const char* expected;
    };
    // One quality bit gives a plain suffix, while several are put in brackets: 0xC is bits 2 and 3
    // and gives "[_QLP_QLO]". 0x20 matches no quality, so no suffix appears. A user value of 0 is
    // omitted, and any other follows "_M" in hexadecimal. The extension comes after the version,
    // and null and "" both add none.
    const Case cases[] = {
        {0, Full({1, 57}), 1u << 2, 0, false, nullptr, "Mesh_SKN_ENVLIT_QLP_V1"},
        {0, Full({1, 57}), 0xCu, 0x1f2e3d4c5b6aull, false, nullptr,
         "Mesh_SKN_ENVLIT_M1f2e3d4c5b6a[_QLP_QLO]_V1"},
        {0, Full({1, 57}), 1u << 2, 0, false, ".k7fxprogram", "Mesh_SKN_ENVLIT_QLP_V1.k7fxprogram"},
        {9, Full({}), 0x3u, 0, false, nullptr, "SceneSimple_Texture[_QHI_QMD]_V1"},
        {9, Full({}), 0x20u, 0, true, nullptr, "SceneSimple_Texture_DEBUG_V1"},
        {45, Full({}), 1u, 0, false, "", "FX_Null_QHI_V1"},
    };
    for (const Case& c : cases) {
        char buffer[256];
        const int n = MakeEffectName(buffer, sizeof buffer, c.type, c.features, &c.qualities, c.user, c.debug,
                                     c.extension);
        EXPECT_STREQ(buffer, c.expected);
        // The return value is the length without the terminating zero.
        EXPECT_EQ(n, int(std::strlen(c.expected)));
    }
    // A buffer too small keeps size - 1 characters.
    const uint32_t q = 1u << 2;
    // The name without its extension has 22 characters. Size 23 therefore holds it exactly with
    // its terminator and cuts the extension, size 8 leaves "Mesh_SK", and size 1 leaves an empty
    // string.
    for (int size : {1, 2, 8, 23}) {
        char small[32];
        // Filling with 'x' makes a write beyond the given size visible at index size; the array is
        // larger than the biggest size tried, so that index is valid.
        std::memset(small, 'x', sizeof small);
        const int n = MakeEffectName(small, size, 0, Full({1, 57}), &q, 0, false, ".k7fxprogram");
        EXPECT_EQ(n, size - 1) << size;
        EXPECT_EQ(std::string(small), std::string("Mesh_SKN_ENVLIT_QLP_V1").substr(0, size_t(size - 1)));
        EXPECT_EQ(small[size], 'x') << "nothing written past the buffer";
    }
}

TEST_F(EffectTables, NamesLeadBackToTypesQualitiesFeaturesAndUserValues) {
    // Type 9, "SceneSimple_Texture", is also a prefix of this name, so the longer type name has to
    // win.
    EXPECT_EQ(FindEffectTypeByName(std::string_view("SceneSimple_Texture_AlphaOnly_QLO_V1.k7fxprogram")), 61);
    EXPECT_EQ(FindEffectTypeByName(std::string_view("FX_GaussianBlur_Glow_QHI_V1")), 27);
    EXPECT_EQ(FindEffectTypeByName(std::string_view("Mesh")), 0);
    EXPECT_EQ(FindEffectTypeByName(std::string_view("Nothing_of_the_kind")), -1);
    EXPECT_EQ(FindEffectTypeByName(String("scenetext_QHI_V1")), 60) << "case is folded";

    EXPECT_EQ(FindEffectQualityByName(std::string_view("Mesh_SKN_V1")), -1);
    // With several qualities in brackets, the first one listed is returned.
    EXPECT_EQ(FindEffectQualityByName(std::string_view("Mesh[_QLP_QLO]_V1")), 2);
    EXPECT_EQ(FindEffectQualityByName(std::string_view("Mesh_QLS")), 4);

    K7EffectFeatures f;
    // The result tells whether a feature was found in the name: "FX_Null_QHI_V1" further down has
    // none and gives false.
    EXPECT_TRUE(ParseEffectFeatures(std::string_view("BakeObjectNormals_Tool_QHI_V1"), f));
    EXPECT_EQ(f, Full({0})) << "the type's own \"Tool\" names feature 0";
    EXPECT_TRUE(ParseEffectFeatures(std::string_view("Mesh_SKN_ENVLIT[_QLP_QLO]_V1"), f));
    EXPECT_TRUE(f.Has(1));
    EXPECT_FALSE(f.Has(57)) << "the bracket sticks to the piece before it";
    EXPECT_FALSE(ParseEffectFeatures(std::string_view("FX_Null_QHI_V1"), f));

    // Eight or sixteen hexadecimal digits are read; the two digits of "M1f" and the
    // non-hexadecimal Z's give 0. A bracket directly after the digits also gives 0, so a name
    // written for several qualities does not return its user value.
    const std::pair<const char*, uint64_t> users[] = {
        {"Mesh_M1f_QHI_V1", 0},
        {"Mesh_M1234abcd_QHI_V1", 0x1234abcdull},
        {"Mesh_MZZZZZZZZ_QHI_V1", 0},
        {"Mesh_M1234abcd5678[_QLP_QLO]_V1", 0},
        {"Mesh_M00000000DEADBEEF_QHI_V1.k7fxprogram", 0xDEADBEEFull},
    };
    for (const auto& [name, value] : users)
        EXPECT_EQ(ParseEffectUserValue(std::string_view(name)), value) << name;
}

TEST_F(EffectTables, TypeDescriptionsCarryCategoriesAndPlatforms) {
    EXPECT_STREQ(GetEffectTypeName(167), "MakeMipLevel");
    EXPECT_STREQ(GetEffectCategoryName(GetEffectDescription(171).mCategory), "compute");
    EXPECT_STREQ(GetEffectDescription(91).mpDefines, "HORIZONTAL_1");
    EXPECT_STREQ(GetEffectDescription(122).mpDefines, "VERTICAL_16");
    for (int type = 0; type < kEffectTypeCount; ++type) {
        EXPECT_TRUE(GetEffectDescription(type).mBaseFeatures.Has(0)) << type;
        // The exclusion mask has one bit per platform, and a set bit means the type is left out
        // there. On PC only types 4 and 180 are.
        const bool onPc = !((GetEffectDescription(type).mPlatformExclusion >> ePlatform_PC) & 1u);
        EXPECT_EQ(onPc, type != 4 && type != 180) << type;
    }
}

TEST_F(EffectTables, MaterialKeysAreDistinctAndModulesClassifyByParents) {
    // Keys are compared by CRC, so two different texts that hash alike would also make the set
    // smaller than the key count.
    std::set<uint64_t> distinct;
    for (int i = 0; i < kMaterialKeyCount; ++i) {
        EXPECT_EQ(kMaterialKeys[i], Symbol(GetMaterialKeyText(i)));
        distinct.insert(kMaterialKeys[i].GetCRC());
    }
    EXPECT_EQ(distinct.size(), size_t(kMaterialKeyCount));
    EXPECT_STREQ(GetMaterialKeyText(37), "Material - Smooth/Jagged Crease Angle");
    EXPECT_EQ(kMaterialPropMaterialData, Symbol("__K7MaterialData__"));
    EXPECT_TRUE(GetMaterialModuleHandle(4).IsEmpty());

    // The module files are objects of the cache, as loaded module files are.
    const bool ownTable = !HandleObjectTable::IsInitialized();
    // The handle table is global. It is started only if nobody has done so, and the same flag
    // decides at the end whether it is shut down.
    if (ownTable) {
        ASSERT_TRUE(HandleObjectTable::Initialize());
    }
    std::vector<Handle<PropertySet>> modules;
    for (int kind = 0; kind < 4; ++kind) {
        // The position in the vector is the module kind, so the parent lists below can name
        // modules by number.
        Handle<PropertySet> h;
        ObjCacheMgr::AddCachedObject(h, ResourceAddress(String("qvcache:") + *GetMaterialModuleFile(kind)),
                                     new PropertySet(), GetMetaClassDescription<PropertySet>());
        ASSERT_NE(h.GetObject(), nullptr);
        modules.push_back(h);
    }
    struct Case {
        std::vector<int> parents;
        int expected;
    };
    // A material without parents counts as domain 0, the same as one derived from module 0. Where
    // two modules are parents the lower number is expected: {2, 1} gives 1 and {3, 2} gives 2.
    const Case cases[] = {{{}, 0}, {{0}, 0}, {{2, 1}, 1}, {{3, 2}, 2}, {{3}, 3}};
    for (const Case& c : cases) {
        PropertySet material;
        for (int p : c.parents)
            ASSERT_TRUE(material.AddParent(modules[size_t(p)]));
        EXPECT_EQ(GetMaterialDomainFromModule(&material), c.expected);
    }
    // A module set is its own domain; a parent two levels up counts too.
    EXPECT_EQ(GetMaterialDomainFromModule(modules[1].GetObject()), 1);
    EXPECT_EQ(GetMaterialDomainFromModule(modules[0].GetObject()), 0);
    EXPECT_EQ(GetMaterialDomainFromModule(nullptr), 0);
    {
        // Parents are added by handle, so the middle set needs a cached object too, while the leaf
        // can live on the stack. The chain is leaf, middle, module 3. The block ends the lives of
        // both before the table may be shut down.
        Handle<PropertySet> middleHandle;
        ObjCacheMgr::AddCachedObject(middleHandle, ResourceAddress(String("qvcache:middle_material.prop")),
                                     new PropertySet(), GetMetaClassDescription<PropertySet>());
        ASSERT_NE(middleHandle.GetObject(), nullptr);
        ASSERT_TRUE(middleHandle.GetObject()->AddParent(modules[3]));
        PropertySet leaf;
        ASSERT_TRUE(leaf.AddParent(middleHandle));
        EXPECT_EQ(GetMaterialDomainFromModule(&leaf), 3);
    }
    // The order must follow the kind numbers, because the loop compares entry by entry. The object
    // name is the symbol of the bare file name, without the "qvcache:" used when the object was
    // added.
    const Handle<PropertySet> fixed[] = {GetMeshMaterialModuleHandle(), GetParticleMaterialModuleHandle(),
                                         GetDecalMaterialModuleHandle(), GetPostMaterialModuleHandle()};
    for (int kind = 0; kind < 4; ++kind)
        EXPECT_EQ(fixed[kind].GetObjectName(), Symbol(GetMaterialModuleFile(kind)->c_str())) << kind;
    // The vector lets go of its handles while the table still exists.
    modules.clear();
    if (ownTable) HandleObjectTable::Shutdown();
}

}  // namespace effectfeatures_test
