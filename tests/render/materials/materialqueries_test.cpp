// Material queries without a material instance: the key readers and their
// defaults, parents by name, listed runtime keys and texture lookups through
// the parents, the names a material depends on, key copies, and clearing a
// material's compiled data.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "gameengine/core/handles/resourceaddress.h"
#include "gameengine/meta/records/enumcatalogue.h"
#include "gameengine/render/mesh/d3dmesh.h"
#include "gameengine/render/gfx/k7renderstateblock.h"
#include "gameengine/render/materials/k7materialqueries.h"
#include "render/materialtest.h"

namespace materialqueries_test {

using namespace materialtest;

// Material data placed in a set under "__K7MaterialData__" and bound to it, as a load binds it.
K7MaterialData* PutData(PropertySet* set, const K7MaterialData& data) {
    set->SetKeyValue(kMaterialPropMaterialData, data);
    // From here on the tests use the data held by the set, not the caller's copy; pointers
    // compared later must come from this one.
    K7MaterialData* own = GetMaterialData(set);
    // The queries on the data take no set, so this binding is what lets them reach the set's
    // parents.
    own->OnPropertySetLoaded(set);
    return own;
}

// The two names are searched by different queries: mName by FindTextureByKey, mTextureName by
// FindTextureByTextureName.
K7MaterialTexture Texture(const char* key, const char* file) {
    K7MaterialTexture t;
    t.mName = Symbol(key);
    t.mTextureName = Symbol(file);
    return t;
}

class MaterialQueries : public MaterialTest {};

// The same readers run over no set, an empty set, a set with values of the wrong type and a set
// that only inherits its keys. The first three must look alike to the caller: 0 or false, and no
// failure.
TEST_F(MaterialQueries, KeyReadersGiveTheirDefaultsUnlessTheKeyReadsAsTheirType) {
    PropertySet empty;
    auto* base = new PropertySet();
    const BlendMode alpha{BlendMode::eAlpha};
    base->SetKeyValue(Symbol("Material - Light Model"), EnumK7MaterialLightModelType(2));
    base->SetKeyValue(Symbol("Material - Blend Mode"), alpha);
    base->SetKeyValue(Symbol("Material - Gloss Exponent"), 6.5f);
    base->SetKeyValue(Symbol("Material - Double Sided"), true);
    base->SetKeyValue(Symbol("Material - Double Sided Normals"), true);
    base->SetKeyValue(Symbol("Material - Shadow Cast Enable"), true);
    Handle<PropertySet> hBase = Named("reader_base.prop", base);
    PropertySet child;
    ASSERT_TRUE(child.AddParent(hBase));
    // A String under every key shows that a reader checks the stored type before it uses the
    // value.
    PropertySet wrong;  // every key of another type
    for (const char* key : {"Material - Light Model", "Material - Blend Mode", "Material - Gloss Exponent",
                            "Material - Double Sided", "Material - Double Sided Normals",
                            "Material - Shadow Cast Enable"})
        wrong.SetKeyValue(Symbol(key), String("text"));

    // The last row reads through child, which has no keys of its own, so its values can come only
    // from reader_base.prop. Its blend mode of 1 is the eAlpha stored there.
    const struct {
        const char* label;
        PropertySet* set;
        int32_t lightModel, blendMode;
        float gloss;
        bool sided, sidedNormals, shadows;
    } cases[] = {
        {"no set", nullptr, 0, 0, 0.0f, false, false, false},
        {"no keys", &empty, 0, 0, 0.0f, false, false, false},
        {"another type", &wrong, 0, 0, 0.0f, false, false, false},
        {"the parent's keys", &child, 2, 1, 6.5f, true, true, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GetMaterialLightModel(c.set), c.lightModel) << c.label;
        EXPECT_EQ(GetMaterialBlendMode(c.set), c.blendMode) << c.label;
        EXPECT_EQ(GetMaterialGlossExponent(c.set), c.gloss) << c.label;
        EXPECT_EQ(IsMaterialDoubleSided(c.set), c.sided) << c.label;
        EXPECT_EQ(IsMaterialDoubleSidedNormals(c.set), c.sidedNormals) << c.label;
        EXPECT_EQ(IsMaterialShadowCaster(c.set), c.shadows) << c.label;
    }
    // The handle forms: an empty handle and one naming no resource give the defaults.
    for (const Handle<PropertySet>& h : {Handle<PropertySet>(), Handle<PropertySet>(String("nowhere.prop"))}) {
        EXPECT_EQ(GetMeshAlphaMode(h), 0);
        EXPECT_FALSE(IsMaterialDoubleSided(h));
        EXPECT_FALSE(IsMaterialDoubleSidedNormals(h));
        EXPECT_FALSE(IsMaterialShadowCaster(h));
        EXPECT_EQ(FindMaterialDataWithParents(h), nullptr);
    }
    // The same handle forms on a set that does resolve, so the defaults above are not simply what
    // they return for everything.
    EXPECT_EQ(GetMeshAlphaMode(hBase), 1);
    EXPECT_TRUE(IsMaterialShadowCaster(hBase));

    // The search gives back a handle equal to the one added as parent. An unknown name and a null
    // set both end in an empty handle, so callers can test IsEmpty instead of checking the set
    // first.
    EXPECT_EQ(FindParentHandleByName(&child, Symbol("reader_base.prop")), hBase);
    EXPECT_TRUE(FindParentHandleByName(&child, Symbol("other.prop")).IsEmpty());
    EXPECT_TRUE(FindParentHandleByName(nullptr, Symbol("reader_base.prop")).IsEmpty());
    child.RemoveParent(hBase);
}

TEST_F(MaterialQueries, ListedRuntimeKeysAreFoundOwnOrThroughTheParentsWhateverFlagBitTwo) {
    auto* base = new PropertySet();
    K7MaterialData baseData;
    // The first symbol is the key that is asked for, the second the runtime name that
    // GetRuntimeName and its parent form hand out.
    baseData.mRuntimeProperties.PushBack({Symbol("from base"), Symbol("Base Runtime")});
    PutData(base, baseData);
    Handle<PropertySet> hBase = Named("runtime_base.prop", base);
    PropertySet set;
    ASSERT_TRUE(set.AddParent(hBase));
    K7MaterialData data;
    data.mRuntimeProperties.PushBack({Symbol("own"), Symbol("Own Runtime")});
    // Set on the child's data only. The base stays without it, which is why its runtime name can
    // still be read through the parents below.
    data.mFlags.Set(eMaterialDataFlag_NoRuntimeProperties);
    K7MaterialData* own = PutData(&set, data);
    // Both sets have material data; the set's own is found before the parent's.
    EXPECT_EQ(FindMaterialDataWithParents(&set), own);

    EXPECT_TRUE(own->HasRuntimeProperty(Symbol("own"), false));
    EXPECT_TRUE(own->GetRuntimeName(Symbol("own"), false).IsEmpty()) << "names follow flag bit 2, the question not";
    EXPECT_FALSE(own->HasRuntimeProperty(Symbol("from base"), false));
    // The second argument decides whether the parents are searched: "from base" is missed with
    // false and found with true.
    EXPECT_TRUE(own->HasRuntimeProperty(Symbol("from base"), true));
    EXPECT_FALSE(own->HasRuntimeProperty(Symbol("nowhere"), true));
    // The InParents forms leave out the data they are called on, so a key listed just there is not
    // found.
    EXPECT_FALSE(own->HasRuntimePropertyInParents(Symbol("own")));
    EXPECT_TRUE(own->HasRuntimePropertyInParents(Symbol("from base")));
    EXPECT_EQ(own->GetRuntimeNameInParents(Symbol("from base")), Symbol("Base Runtime"));
    EXPECT_TRUE(own->GetRuntimeNameInParents(Symbol("own")).IsEmpty());
    set.RemoveParent(hBase);
}

TEST_F(MaterialQueries, TexturesAreFoundInTheFirstMatchingCompiledDataThenInTheParents) {
    auto* base = new PropertySet();
    K7MaterialData baseData;
    K7MaterialCompiledData* b = baseData.mCompiledData2.AddDefault();
    b->mMaterialQuality = 1;
    // The same file name as in the child's second compiled data, but under another key and in
    // another set, so the result shows which of the two was searched.
    b->mTextures.PushBack(Texture("Base Key", "second.d3dtx"));
    PutData(base, baseData);
    Handle<PropertySet> hBase = Named("texture_base.prop", base);
    PropertySet set;
    ASSERT_TRUE(set.AddParent(hBase));
    K7MaterialData data;
    // Two entries that both match quality 1 without the variant flag. A lookup by texture name
    // stops at the first of them, even when the texture is only in the second.
    for (const char* file : {"first.d3dtx", "second.d3dtx"}) {
        K7MaterialCompiledData* c = data.mCompiledData2.AddDefault();
        c->mMaterialQuality = 1;
        c->mTextures.PushBack(Texture(file, file));
    }
    K7MaterialCompiledData* variant = data.mCompiledData2.AddDefault();
    variant->mMaterialQuality = 1;
    // The flag makes this entry answer for variant 1 and keeps it out of lookups for variant 0.
    variant->mFlags.Set(kMaterialCompiledVariantFlag);
    variant->mTextures.PushBack(Texture("Variant Key", "variant.d3dtx"));
    K7MaterialData* own = PutData(&set, data);

    // Expected values are addresses, so an equal texture in another entry does not pass. For
    // second.d3dtx at quality 1, variant 0, the child's entry 0 matches but lacks the name, entry
    // 1 is passed over, and the base's entry 0 supplies it. At quality 2 no entry matches in
    // either set, and the result is null.
    const struct {
        const char* name;
        int32_t quality, variant;
        const K7MaterialTexture* expected;
    } cases[] = {
        {"first.d3dtx", 1, 0, &own->mCompiledData2[0].mTextures[0]},
        {"second.d3dtx", 1, 0, &GetMaterialData(base)->mCompiledData2[0].mTextures[0]},  // the second data is not read
        {"variant.d3dtx", 1, 1, &own->mCompiledData2[2].mTextures[0]},
        {"variant.d3dtx", 1, 0, nullptr},
        {"first.d3dtx", 2, 0, nullptr},
    };
    for (const auto& c : cases)
        EXPECT_EQ(own->FindTextureByTextureName(Symbol(c.name), c.quality, c.variant), c.expected)
            << c.name << " " << c.quality << " " << c.variant;
    EXPECT_EQ(own->FindTextureByKey(Symbol("second.d3dtx")), &own->mCompiledData2[1].mTextures[0])
        << "keys are searched over all compiled data";
    EXPECT_EQ(own->FindTextureByKey(Symbol("Base Key")), &GetMaterialData(base)->mCompiledData2[0].mTextures[0]);
    EXPECT_EQ(own->FindTextureByKey(Symbol("nowhere")), nullptr);
    set.RemoveParent(hBase);
}

// The flags choose what is collected: 1 the textures the keys are set to, 2 the texture keys
// themselves, 4 the parameter names, 8 the static parameter names.
TEST_F(MaterialQueries, DependenciesFollowTheFlagsAndTheParentsAndEndAtALoop) {
    K7MaterialData data;
    K7MaterialCompiledData* c = data.mCompiledData2.AddDefault();
    for (const char* key : {"Set Texture", "Empty Texture", "Text Texture", "Missing Texture"})
        c->mTextures.PushBack(Texture(key, "unused.d3dtx"));
    c->mParameters.AddDefault()->mName = Symbol("Parameter");
    c->mStaticParameters.AddDefault()->mName = Symbol("Static");
    auto* base = new PropertySet();
    // The texture keys are set on the parent while the child's data lists them, so flag 1 has to
    // read values through the parents. Of the four keys only this one yields a name; the empty
    // handle, the String and the key that is not set anywhere are left out. The "unused.d3dtx"
    // given in the compiled data must not appear either.
    base->SetKeyValue(Symbol("Set Texture"), Handle<K7Texture>(String("stone.d3dtx")));
    base->SetKeyValue(Symbol("Empty Texture"), Handle<K7Texture>());
    base->SetKeyValue(Symbol("Text Texture"), String("moss.d3dtx"));
    K7MaterialData parentData;
    parentData.mCompiledData2.AddDefault()->mParameters.AddDefault()->mName = Symbol("Parent Parameter");
    PutData(base, parentData);
    Handle<PropertySet> hBase = Named("dependency_base.prop", base);
    PropertySet set;
    ASSERT_TRUE(set.AddParent(hBase));
    PutData(&set, data);

    const struct {
        int32_t flags;
        std::set<Symbol> expected;
    } cases[] = {
        {1, {Symbol("stone.d3dtx")}},
        {2, {Symbol("Set Texture"), Symbol("Empty Texture"), Symbol("Text Texture"), Symbol("Missing Texture")}},
        {4, {Symbol("Parameter"), Symbol("Parent Parameter")}},
        {8, {Symbol("Static")}},
    };
    for (const auto& k : cases) {
        // A new set for each row, as the names are added to what the caller passes in.
        std::set<Symbol> names;
        CollectMaterialDependencies(&names, &set, k.flags);
        EXPECT_EQ(names, k.expected) << k.flags;
    }
    set.RemoveParent(hBase);

    // Two stored sets that list each other (the second names the first before it exists): the
    // walk visits each once.
    std::vector<MaterialSetFile> files =
        BuildSets(R"({"sets": [{"file": "dependency_loop_b.prop", "parents": ["dependency_loop_a.prop"]}]})");
    ASSERT_EQ(files.size(), 1u);
    PropertySet* loopB = ReadPropertySetBytes(files[0].mBytes);
    ASSERT_NE(loopB, nullptr);
    Handle<PropertySet> hB;
    HandleObjectTable::AddObject(hB, ResourceAddress(Symbol("dependency_loop_b.prop")), loopB,
                                 GetMetaClassDescription<PropertySet>());
    // Closes the loop: b already lists a by name, and a now lists b.
    auto* loopA = new PropertySet();
    ASSERT_TRUE(loopA->AddParent(hB));
    PutData(loopA, parentData);
    Handle<PropertySet> hA;
    HandleObjectTable::AddObject(hA, ResourceAddress(Symbol("dependency_loop_a.prop")), loopA,
                                 GetMetaClassDescription<PropertySet>());
    // Without b's parent handle reaching loopA there is no loop to walk, so the rest would prove
    // nothing.
    if (loopB->GetParentList().front().mhParent.GetObject() != loopA) GTEST_SKIP() << "the table keeps the failed load";
    std::set<Symbol> names;
    // Starts at b, which has no material data, takes the parameter from a, and must stop when a's
    // parent turns out to be b again.
    CollectMaterialDependencies(&names, loopB, 4);
    EXPECT_EQ(names, std::set<Symbol>{Symbol("Parent Parameter")});
    // Takes one link out so that the two sets no longer hold each other as parents when the test
    // ends.
    loopA->RemoveParent(hB);
}

// Bit 1 of the flags allows overwriting and bit 2 searches the source's parents. With 0,
// "inherited" is not copied although the base has it; with 2 it is. A key found nowhere creates
// nothing in the destination, even with both bits set.
TEST_F(MaterialQueries, KeyCopiesSearchTheParentsAndOverwriteOnlyWhenAsked) {
    auto* base = new PropertySet();
    base->SetKeyValue(Symbol("inherited"), 7);
    Handle<PropertySet> hBase = Named("copy_base.prop", base);
    PropertySet source;
    ASSERT_TRUE(source.AddParent(hBase));
    source.SetKeyValue(Symbol("own"), 3.5f);

    const struct {
        const char* key;
        int32_t flags;
        bool copied;
    } cases[] = {
        {"own", 0, true}, {"inherited", 0, false}, {"inherited", 2, true}, {"missing", 3, false}};
    for (const auto& c : cases) {
        PropertySet destination;
        CopyKeyValue(&source, &destination, Symbol(c.key), Symbol("copy"), c.flags);
        EXPECT_EQ(destination.FindLocalKey(Symbol("copy")) != nullptr, c.copied) << c.key << " " << c.flags;
    }
    PropertySet destination;
    destination.SetKeyValue(Symbol("Runtime Own"), 1.0f);
    // Copies from the source's "own" to the destination's "Runtime Own", which already holds 1.0.
    const K7MaterialRuntimeProperty property{Symbol("own"), Symbol("Runtime Own")};
    CopyRuntimePropertyValue(&source, &destination, property, 0);
    float value = 0.0f;
    // A local search, so the value read is the destination's own.
    EXPECT_TRUE(destination.GetKeyValue(Symbol("Runtime Own"), value, PropertySet::eSearch_Local));
    EXPECT_EQ(value, 1.0f) << "kept without the overwrite bit";
    CopyRuntimePropertyValue(&source, &destination, property, 1);
    EXPECT_TRUE(destination.GetKeyValue(Symbol("Runtime Own"), value, PropertySet::eSearch_Local));
    EXPECT_EQ(value, 3.5f);
    source.RemoveParent(hBase);
}

TEST_F(MaterialQueries, ClearingTheCompiledDataLetsGoOfItsCallbacksAndTheDomain) {
    PropertySet set;
    K7MaterialData data;
    data.mDomain = 2;
    // Parameter 0 with property type 4, which the index table should map as entry 4 to index 0.
    data.mCompiledData2.AddDefault()->mParameters.AddDefault()->mPropertyType = 4;
    K7MaterialData* own = PutData(&set, data);
    std::vector<std::string> log;
    // The last argument names the data as this callback's target; the second callback has none.
    // Clearing tells the two apart by that target, not by the key they share.
    set.AddKeyCallback(Symbol("watched"), new propset_test::LogCallback("owned", &log, {}, own));
    set.AddKeyCallback(Symbol("watched"), new propset_test::LogCallback("other", &log));
    // Spoiled on purpose, so the 0 checked next can only come from the rebuild.
    own->mCompiledData2[0].mParameterIndexForProperty[4] = -1;
    own->RebuildPropertyIndexTables();
    EXPECT_EQ(own->mCompiledData2[0].mParameterIndexForProperty[4], 0);
    own->ClearCompiledData();
    // No domain is -1, not 0; the data had 2 before.
    EXPECT_EQ(own->mDomain, -1);
    EXPECT_EQ(own->mCompiledData2.GetSize(), 0);
    EXPECT_EQ(set.GetNumKeyCallbacks(Symbol("watched")), 1) << "the other target's callback stays";
}

}  // namespace materialqueries_test
