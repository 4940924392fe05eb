// Material instances: set-up from compiled data (quality, domain, shortcut,
// overrides), the property functions (parameters, textures, transforms, the
// dynamic feature mask, the walks over nested materials), the key callbacks
// (render textures, toon shades, fading, line falloff), the per-frame update
// and upload, reset, copies, the owners' dirty walk and the stored offsets
// and slots that do not fit.
#include "gameengine/render/materials/k7materialinstance.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

#include "gameengine/render/materials/k7materialdata.h"
#include "gameengine/render/materials/k7materialfunctions.h"
#include "gameengine/render/materials/k7materialtables.h"
#include "gameengine/render/gfx/rendertexture.h"
#include "render/materialinstancetest.h"
#include "render/rendertest.h"

namespace materialinstance_test {

using namespace materialinstancetest;

// One compiled data at quality key 1: base and main blocks of 16 scalars,
// parameters of every kind of offset, three texture slots, a transform and
// a pre-shader (input 0 times the material time into main scalar 12).
const std::string kMaterial = R"({"sets": [{"file": "inst.prop",
  "keys": {"Tint": {"type": "Color", "value": [1, 0.5, 0, 0.5]}, "Material - Specular Power": 10,
           "Pre Only": 3, "Base Value": 7, "Material - Visible": true},
  "material": {"domain": "Mesh", "compiled": [{"quality": 1, "variant": 1, "flags": 3,
    "parameterBufferSizes": [16, 16], "preShaderBufferSize": 8,
    "parameters": [
      {"name": "Tint", "valueType": "float4", "flags": 1, "scalarOffset": 0},
      {"name": "Material - Specular Power", "propertyType": "SpecularPower", "valueType": "float", "scalarOffset": 4},
      {"name": "Both Off", "valueType": "float"},
      {"name": "Pre Only", "valueType": "float", "preShaderScalarOffset": 0},
      {"name": "Base Value", "valueType": "float", "flags": 2, "scalarOffset": 1},
      {"name": "Cutoff", "propertyType": "ToonGradientCutoff", "valueType": "float", "scalarOffset": 8}],
    "textures": [
      {"name": "Diffuse Map", "texture": "diffuse.d3dtx", "slot": 0, "textureTypes": ["PrimaryColor"], "firstParam": 0, "paramCount": 1},
      {"name": "Toon Map", "texture": "toon.d3dtx", "propertyType": "Toon", "slot": 1},
      {"name": "Other Map", "texture": "other.d3dtx", "slot": 2, "textureTypes": ["Normal"]}],
    "textureParams": [{"valueType": "float2", "scalarOffset": 10}],
    "transforms": [{"prefix": "Diffuse", "scalarOffsets": [4, 8], "flags": 2}],
    "preShaders": [{"valueType": "float", "scalarOffset": 12, "program": ["input 0", "external", "mul"]}],
    "optionalProperties": ["ToonShades"]}]}}]})";

// A mesh material of one compiled data, `compiled` its members.
// `file` names its runtime property set "<stem>_runtime.prop".
std::string OneCompiled(const std::string& compiled, const std::string& keys = "{}", const char* domain = "Mesh",
                        const char* file = "one.prop") {
    // Both strings are pasted in as raw JSON: `keys` must be a whole object, `compiled` a bare run
    // of members without braces. The variant member and its comma come first, so an empty
    // `compiled` would end the object in a stray comma. `keys` lands beside the material, not
    // inside it.
    return std::string(R"({"sets": [{"file": ")") + file + R"(", "keys": )" + keys +
           R"(, "material": {"domain": ")" + domain + R"(", "compiled": [{"variant": 1, )" + compiled + "}]}}]}";
}

// Fixture for the tests without a device. The rig it inherits supplies the instance, its owner,
// the owner's property set, the override tables and the scalar blocks that the tests read and poke
// directly.
class MaterialInstances : public InstanceTest {
protected:
    // Sets the instance up from kMaterial. An ASSERT leaves this function but not the test that
    // called it, so callers wrap the call in ASSERT_NO_FATAL_FAILURE; without that a failed set-up
    // would run on into null pointers.
    void SetUpMain() {
        mhMaterial = Material(kMaterial, "inst.prop");
        ASSERT_TRUE(mhMaterial.GetObject());
        Bind(mhMaterial);
        ASSERT_TRUE(SetUpAndAttach());
    }
    PropertySet* MaterialSet() { return mhMaterial.GetObject(); }

    // Held by the fixture for the whole test, so tests can compare the instance's current material
    // with the one it started from.
    Handle<PropertySet> mhMaterial;
};

// A valid texture in the cache under `name`, owned by the test.
class CachedTexture {
public:
    // The cache entry points at the member mTexture, so the object must stay in place while
    // handles to it are in use. The name given here is also the one that name overrides and
    // suppression look for.
    CachedTexture(const char* name, int32_t layout = 0) {
        StandInServices::MakeValid(&mTexture, layout);
        mTexture.mName = name;
        const Symbol symbol(name);
        HandleObjectTable::AddCacheObject(mHandle, &mTexture, GetMetaClassDescription<K7Texture>(), false, &symbol);
    }
    // Lets go of the handle before the texture it refers to is destroyed.
    ~CachedTexture() { mHandle.Clear(); }
    K7Texture mTexture;
    Handle<K7Texture> mHandle;
};

// Covers the whole path from key to block: conversion on the way in, the choice of block by the
// parameter's offsets and flags, and the change bits that a later write leaves behind.
TEST_F(MaterialInstances, ParameterValuesAreConvertedAndStoredOnlyWhenTheyChange) {
    ASSERT_NO_FATAL_FAILURE(SetUpMain());
    // The current values arrived through ApplyOverride.
    EXPECT_FLOAT_EQ(mMain[0], 1.0f);
    // Colour components go through a 2.2 power: 0.5 is stored as about 0.2176. Red is 1 and blue
    // 0, which the power leaves as they are, so green is the component that proves the conversion.
    EXPECT_FLOAT_EQ(mMain[1], std::pow(0.5f, 2.2f));
    EXPECT_FLOAT_EQ(mMain[2], 0.0f);
    EXPECT_FLOAT_EQ(mMain[3], 0.5f);  // the fourth component is never converted
    // The key holds 10 and the block gets 10 * log2(10) = 10 * 3.321928, so a reader of the block
    // must not expect the key's own number.
    EXPECT_NEAR(mMain[4], 33.21928f, 1e-4f);
    // This parameter carries flags 2, which sends it to the base block; Tint and the specular
    // power lack that bit and land in the main block.
    EXPECT_FLOAT_EQ(mBase[1], 7.0f);
    // With a pre-shader offset and no scalar offset, the value goes to the pre-shader inputs alone
    // and reaches the main block through the program's result.
    EXPECT_FLOAT_EQ(mPre[0], 3.0f);
    EXPECT_TRUE(mInstance.mFlags & eMaterialInstance_Visible);

    // The first case writes the value the key already holds. The last marks two bits, because a
    // new pre-shader input means running the programs again and then uploading the block they
    // write to.
    const struct {
        const char* mKey;
        float mValue;
        uint32_t mFlags;
    } cases[] = {
        {"Material - Specular Power", 10.0f, 0},  // unchanged: no flag
        {"Base Value", 8.0f, eMaterialInstance_BlocksDirty},
        {"Pre Only", 4.0f, eMaterialInstance_PreShaderDirty | eMaterialInstance_BlocksDirty},
    };
    for (const auto& c : cases) {
        // Set-up leaves change bits behind, and so does the previous case. Clearing them first
        // makes the mask below show what this one write marked.
        mInstance.mFlags &= ~eMaterialInstance_ChangeBits;
        Change(MaterialSet(), c.mKey, c.mValue);
        EXPECT_EQ(mInstance.mFlags & eMaterialInstance_ChangeBits, c.mFlags) << c.mKey;
    }
    EXPECT_FLOAT_EQ(mBase[1], 8.0f);
    EXPECT_FLOAT_EQ(mPre[0], 4.0f);
    // No offsets: no callback.
    EXPECT_FALSE(MaterialSet()->HasKeyCallback(Symbol("Both Off")));
    // A pre-shader offset alone is enough to earn a callback; a parameter needs one of the two
    // kinds of offset, not both.
    EXPECT_TRUE(MaterialSet()->HasKeyCallback(Symbol("Pre Only")));
}

// The data exists for quality 1 alone. Render qualities 1, 2 and 3 all find it, while 0 and 4 look
// for data that is not there and fail instead of taking the nearest one.
TEST_F(MaterialInstances, RenderQualitiesSelectTheirCompiledDataWithoutFallback) {
    Handle<PropertySet> material = Material(OneCompiled(R"("quality": 1, "flags": 3)"), "one.prop");
    const struct {
        int32_t mQuality;
        bool mSetUp;
    } cases[] = {{0, false}, {1, true}, {2, true}, {3, true}, {4, false}};
    for (const auto& c : cases) {
        Bind(material);
        K7MaterialInstanceParams params;
        params.mQuality = c.mQuality;
        EXPECT_EQ(mInstance.Setup(params, mOverrides), c.mSetUp) << c.mQuality;
        // A refused set-up must leave no compiled data behind, since callers can tell from this
        // pointer whether the instance is usable.
        EXPECT_EQ(mInstance.mpCompiledData != nullptr, c.mSetUp) << c.mQuality;
        // Quality above 1 binds the light environment block as well.
        if (c.mSetUp) {
            // Qualities 1 to 3 share one compiled data, so this bit has to come from the requested
            // quality: clear at 1, set at 2 and 3.
            EXPECT_EQ(mInstance.mParameterMask.Test(18), c.mQuality > 1) << c.mQuality;
        }
        // Setting up an instance that already holds the same material can return false without
        // rebuilding, which would spoil the next case's expected result.
        mInstance.Reset();
    }
}

// The second argument of Bind leaves out the owner's property set. A mesh material is then
// refused, while a decal goes ahead without it.
TEST_F(MaterialInstances, AMeshNeedsItsOwnerSetAndOtherDomainsDoNot) {
    Handle<PropertySet> mesh = Material(OneCompiled(R"("quality": 1)"), "mesh.prop");
    Bind(mesh, false);
    K7MaterialInstanceParams params;
    params.mQuality = 1;
    EXPECT_FALSE(mInstance.Setup(params, mOverrides));
    Handle<PropertySet> decal = Material(OneCompiled(R"("quality": 1)", "{}", "Decal"), "decal.prop");
    Bind(decal, false);
    // The domain in the parameters has to match the one in the material's data; the mesh case
    // above relied on the default.
    params.mDomain = eMaterialDomain_Decal;
    EXPECT_TRUE(mInstance.Setup(params, mOverrides));
    // A domain other than the data's is refused.
    mInstance.Reset();
    params.mDomain = eMaterialDomain_Post;
    EXPECT_FALSE(mInstance.Setup(params, mOverrides));
}

// A repeated Setup takes the short path: it keeps the compiled data and the block contents,
// applies the fading state and the texture overrides, and marks just what those two changed.
TEST_F(MaterialInstances, ASecondSetupOfTheSameMaterialOnlyUpdatesFadingAndOverrides) {
    ASSERT_NO_FATAL_FAILURE(SetUpMain());
    CachedTexture replacement("replacement");
    mInstance.mFlags &= ~eMaterialInstance_ChangeBits;
    // Taken after the change bits are cleared, so the expected flags below can be written as this
    // value plus exactly the three new bits.
    const uint32_t before = mInstance.mFlags;
    K7MaterialCompiledData* compiled = mInstance.mpCompiledData;
    // Index 0 is the PrimaryColor type, which slot 0 of kMaterial lists among its texture types,
    // so the override lands in that slot.
    mOverrides.mTexturesByType[0] = replacement.mHandle;
    K7MaterialInstanceParams params;
    params.mQuality = 1;
    params.mbFading = true;
    // False means here that nothing was rebuilt, not that the call failed: the fading flag and the
    // override are taken over all the same.
    EXPECT_FALSE(mInstance.Setup(params, mOverrides));
    EXPECT_EQ(mInstance.mpCompiledData, compiled);
    EXPECT_EQ(mInstance.mFlags, before | eMaterialInstance_Fading | eMaterialInstance_BlendModeDirty |
                                    eMaterialInstance_TexturesDirty);
    EXPECT_EQ(mInstance.mTextureSlots[0].mhOverrideTexture, replacement.mHandle);
    EXPECT_FLOAT_EQ(mMain[0], 1.0f);  // the blocks kept their values
    // Forced, it is rebuilt.
    params.mbForceSetup = true;
    // mbForceSetup skips the short path, so the same material and the same parameters now give
    // true.
    EXPECT_TRUE(mInstance.Setup(params, mOverrides));
}

// The instance offers a new override material to its owner before it switches. A refusal must
// leave both the material and the owner's rebuild count alone.
TEST_F(MaterialInstances, AMaterialOverrideTheOwnerRefusesChangesNothing) {
    ASSERT_NO_FATAL_FAILURE(SetUpMain());
    Handle<PropertySet> refused = Material(OneCompiled(R"("quality": 1)"), "refused.prop");
    Handle<PropertySet> accepted = Material(OneCompiled(R"("quality": 1)"), "accepted.prop");
    const struct {
        bool mAccept;
        Handle<PropertySet> mValue;
        Handle<PropertySet> mWant;
    } cases[] = {
        {false, refused, mhMaterial},
        {true, accepted, accepted},
        {true, Handle<PropertySet>(), mhMaterial},  // empty: back to the base material
    };
    for (const auto& c : cases) {
        mOwner.mbAccept = c.mAccept;
        // Counts are compared with the value before each case, because the owner's counter runs on
        // through the loop.
        const int32_t rebuilds = mOwner.GetRebuildRequestCount();
        // Worked out before the key changes, as it compares against the material held now. The
        // three cases give false, true, true: refused stays on the base material, accepted
        // replaces it, and empty goes back from accepted to base.
        const bool changes = !(c.mWant == mInstance.mhMaterial);
        // The key is the instance's prefix, Body, followed by the property's own name; the prefix
        // ties the key to this one instance in the owner's set.
        Change(mOwnerSet, "Body - Material Override", c.mValue);
        EXPECT_EQ(mInstance.mhMaterial, c.mWant) << c.mAccept;
        EXPECT_EQ(mOwner.GetRebuildRequestCount(), rebuilds + (changes ? 1 : 0)) << c.mAccept;
    }
    // Three changes, two questions: going back to the base material needs no consent from the
    // owner.
    EXPECT_EQ(mOwner.mQueries, 2);  // the empty handle is not offered
}

// A render texture is made on demand. A resolution of 3, an opaque black clear colour and an empty
// scene name ask for nothing special and create none; a named scene or camera, another resolution
// or another colour does.
TEST_F(MaterialInstances, RenderTextureKeysCreateOneOnlyForValuesThatNeedIt) {
    ASSERT_NO_FATAL_FAILURE(SetUpMain());
    // SetKeyValue is called with a different value type per key, so each case brings its own
    // setter instead of a plain value.
    const struct {
        const char* mKey;
        std::function<void(PropertySet*, Symbol)> mSet;
        bool mCreates;
    } cases[] = {
        {"Body - Render Resolution",
         [](PropertySet* s, Symbol k) { s->SetKeyValue(k, EnumRenderTextureResolution(3)); }, false},
        {"Body - Render Clear Color", [](PropertySet* s, Symbol k) { s->SetKeyValue(k, Color{0, 0, 0, 1}); }, false},
        {"Body - Render Scene", [](PropertySet* s, Symbol k) { s->SetKeyValue(k, Symbol()); }, false},
        {"Body - Render Scene", [](PropertySet* s, Symbol k) { s->SetKeyValue(k, Symbol("Tower")); }, true},
        {"Body - Render Camera", [](PropertySet* s, Symbol k) { s->SetKeyValue(k, Symbol("cam_top")); }, true},
        {"Body - Render Resolution",
         [](PropertySet* s, Symbol k) { s->SetKeyValue(k, EnumRenderTextureResolution(1)); }, true},
        {"Body - Render Clear Color", [](PropertySet* s, Symbol k) { s->SetKeyValue(k, Color{0, 0, 1, 1}); }, true},
    };
    for (const auto& c : cases) {
        // Gives back the render texture of the previous case; a leftover one would make the later
        // cases pass without creating anything.
        mInstance.Reset();
        ASSERT_TRUE(SetUpAndAttach());
        // Starts from an absent key, so the write below is a real change even if the set already
        // held this value.
        mOwnerSet->RemoveKey(Symbol(c.mKey));
        c.mSet(mOwnerSet, Symbol(c.mKey));
        // Key callbacks can be waiting in a queue. They must have run before the pointer is
        // checked, or a creating case would look like one that creates nothing.
        PropertySet::FlushPendingCallbacks();
        EXPECT_EQ(mInstance.mpRenderTexture != nullptr, c.mCreates) << c.mKey;
        // The next set-up reads the owner's keys again, and a value left here would create a
        // render texture for the wrong case. The instance keeps the one it has, which the checks
        // after the loop rely on.
        mOwnerSet->RemoveKey(Symbol(c.mKey));
    }
    // The last one carries its value; Reset gives it back.
    ASSERT_NE(mInstance.mpRenderTexture, nullptr);
    // The last case's colour is blue, whose b of 1 differs from the black that needs no render
    // texture, so the value did reach the new texture.
    EXPECT_EQ(mInstance.mpRenderTexture->GetClearColor().b, 1.0f);
    mInstance.Reset();
    EXPECT_EQ(mInstance.mpRenderTexture, nullptr);
}

// Fading needs blending, but the switch to the blended alpha-test mode is made only if the
// compiled data lists AlphaTestBlend among its passes; otherwise the material stays on plain alpha
// test.
TEST_F(MaterialInstances, FadingTurnsAlphaTestIntoAlphaAlphaTestOnlyWithAlphaTestBlendPasses) {
    const struct {
        const char* mBlendModes;
        int32_t mWant;
    } cases[] = {
        {R"(["AlphaTest", "AlphaTestBlend"])", BlendMode::eAlphaAlphaTest},
        {R"(["AlphaTest"])", BlendMode::eAlphaTest},
    };
    int n = 0;
    for (const auto& c : cases) {
        // The two materials differ in content, so they get names of their own, fade0.prop and
        // fade1.prop, and the second cannot be mistaken for the first.
        const std::string name = "fade" + std::to_string(n++) + ".prop";
        Handle<PropertySet> material = Material(
            OneCompiled(std::string(R"("quality": 1, "blendModes": )") + c.mBlendModes,
                        R"({"Material - Blend Mode": {"type": "BlendMode", "value": "Alpha Test"}})"),
            name.c_str());
        Bind(material);
        K7MaterialInstanceParams params;
        params.mQuality = 1;
        params.mbFading = true;
        ASSERT_TRUE(mInstance.Setup(params, mOverrides));
        Attach();
        // Setup and Attach keep the mode from the key. Fading is worked in by the update, so code
        // that reads mBlendMode before the first frame sees the unfaded mode.
        EXPECT_EQ(mInstance.mBlendMode, BlendMode::eAlphaTest);
        Frame();
        EXPECT_EQ(mInstance.mBlendMode, c.mWant) << c.mBlendModes;
        mInstance.Reset();
    }
}

// Both kinds of override can match one slot. The test adds them one after the other and applies
// the table each time, so the second result shows which of the two wins.
TEST_F(MaterialInstances, ATypeOverrideBeatsANameOverride) {
    ASSERT_NO_FATAL_FAILURE(SetUpMain());
    CachedTexture diffuse("diffuse"), byName("by name"), byType("by type");
    Change(MaterialSet(), "Diffuse Map", diffuse.mHandle);
    // The slot's handle is set directly, so the name lookup below has a texture to match whatever
    // the key callback did.
    mInstance.mTextureSlots[0].mhMaterialTexture = diffuse.mHandle;
    // Name overrides are looked up by the name of the texture in the slot, diffuse, and not by the
    // slot's parameter name, Diffuse Map.
    mOverrides.mTexturesByName[Symbol("diffuse")] = byName.mHandle;
    mInstance.ApplyTextureOverrides(mOverrides);
    EXPECT_EQ(mInstance.mTextureSlots[0].mhOverrideTexture, byName.mHandle);
    mOverrides.mTexturesByType[0] = byType.mHandle;  // PrimaryColor
    // The name entry is still in the table, so the slot now matches both maps and the type entry
    // has to take precedence.
    mInstance.ApplyTextureOverrides(mOverrides);
    EXPECT_EQ(mInstance.mTextureSlots[0].mhOverrideTexture, byType.mHandle);
    Frame();
    // Applying an override only stores its handle in the slot; the binding follows in the update.
    EXPECT_EQ(BoundTexture(0), &byType.mTexture);
    // Slot 2 holds no PrimaryColor type: no override.
    EXPECT_TRUE(mInstance.mTextureSlots[2].mhOverrideTexture.IsEmpty());
}

// Suppression replaces what is bound and also stops usage marking, so textures are not kept alive
// by frames that do not show them.
TEST_F(MaterialInstances, ASuppressedSlotBindsTheBlackTextureAndMarksNothingUsed) {
    ASSERT_NO_FATAL_FAILURE(SetUpMain());
    CachedTexture diffuse("diffuse");
    mInstance.mTextureSlots[0].mhMaterialTexture = diffuse.mHandle;
    Frame();
    EXPECT_EQ(BoundTexture(0), &diffuse.mTexture);
    // The flag is kept in the negative sense: it is set while no slot is suppressed, and that is
    // the state in which textures are marked as used.
    EXPECT_TRUE(mInstance.mFlags & eMaterialInstance_NoSuppressedSlot);
    EXPECT_EQ(diffuse.mTexture.GetLastUsedFrame(), mFrameNumber);

    // Suppression goes by the texture's name, like the name overrides, and takes effect once the
    // table is applied to the instance again.
    mOverrides.mSuppressedTextures.insert(Symbol("diffuse"));
    mInstance.ApplyTextureOverrides(mOverrides);
    Frame();
    EXPECT_FALSE(mInstance.mFlags & eMaterialInstance_NoSuppressedSlot);
    EXPECT_EQ(BoundTexture(0), &mServices.mBlack[0]);
    // Nothing was marked used in the suppressed frame.
    EXPECT_LT(mServices.mBlack[0].GetLastUsedFrame(), mFrameNumber);
    // The frame number moves on with each Frame call. The texture still carries the number of the
    // earlier frame, so it compares lower instead of equal.
    EXPECT_LT(diffuse.mTexture.GetLastUsedFrame(), mFrameNumber);
}

// The shade count drives two things: which ramp the toon slot binds and the cutoff scalar in the
// main block.
TEST_F(MaterialInstances, ToonShadesChooseARampAndTheCutoff) {
    ASSERT_NO_FATAL_FAILURE(SetUpMain());
    Change(MaterialSet(), "Material - Toon Shades", int32_t(3));
    EXPECT_EQ(mInstance.mTextureSlots[1].mToonShades, 3);
    // The cutoff is one shade's share plus 1/256: for 3 shades 0.33333 + 0.00391 = 0.33724. The
    // Cutoff parameter has its place at main scalar 8.
    EXPECT_FLOAT_EQ(mMain[8], 1.0f / 3.0f + 1.0f / 256.0f);
    Frame();
    // The ramp is fetched from the services with the count stored in the slot, and not before the
    // update binds textures.
    EXPECT_EQ(mServices.mRampShades, 3);
    EXPECT_EQ(BoundTexture(1), &mServices.mRamp);
    // None or fewer: no ramp, and the cutoff keeps its value.
    for (int32_t shades : {0, -2}) {
        Change(MaterialSet(), "Material - Toon Shades", shades);
        EXPECT_EQ(mInstance.mTextureSlots[1].mToonShades, 0) << shades;
        // Run through the same formula, 0 shades would divide by zero and -2 would give about
        // -0.496. The old cutoff therefore has to survive any count below 1.
        EXPECT_FLOAT_EQ(mMain[8], 1.0f / 3.0f + 1.0f / 256.0f) << shades;
        EXPECT_TRUE(std::isfinite(mMain[8]));
    }
}

// Changing the falloff must queue one albedo job and nothing else. The first two frames use up the
// bits left by set-up, so the third shows the effect of this key alone.
TEST_F(MaterialInstances, ALineAlphaFalloffChangeQueuesTheAlbedoAgain) {
    Handle<PropertySet> material = Material(
        OneCompiled(R"("quality": 1, "flags": 3, "parameterBufferSizes": [4, 4],
                       "parameters": [{"name": "Material - Line Alpha Falloff Overrides", "propertyType": "NPRLineAlphaFalloff", "valueType": "float3", "scalarOffset": 0}])"),
        "lines.prop");
    Scene scene;
    StandInOwner owner(&scene);
    Bind(material);
    // Set after Bind, so that the instance ends up with this owner, which has a scene, and not the
    // fixture's.
    mInstance.mpOwner = &owner;
    ASSERT_TRUE(SetUpAndAttach());
    mServices.mbIndirect = true;
    Frame();
    EXPECT_EQ(mServices.mQueued.size(), 3u);  // every change bit is set after a set-up
    // Empties the record of the first frame; the next frame then has to add nothing, which shows
    // that the update cleared the bits it handled.
    mServices.mQueued.clear();
    Frame();
    EXPECT_TRUE(mServices.mQueued.empty());
    Change(material.GetObject(), "Material - Line Alpha Falloff Overrides", Vector3{1, 2, 3});
    EXPECT_TRUE(mInstance.mFlags & eMaterialInstance_LineAlphaFalloffOrAlbedoDirty);
    Frame();
    ASSERT_EQ(mServices.mQueued.size(), 1u);
    // Searching backwards from position 0 can match nowhere but at the start, so this is a prefix
    // test on the queued job's name.
    EXPECT_EQ(mServices.mQueued[0].rfind("albedo", 0), 0u);
    // The instance belongs to the fixture and outlives the local owner and scene, so it is reset
    // while both still exist.
    mInstance.Reset();
}

// When a texture goes away, the instance must drop its raw pointers in all slots that show it, not
// just in the first one found, and come back for them at the next update.
TEST_F(MaterialInstances, AReleasedTextureUnbindsEverySlotOnItAndRebindsAtTheNextUpdate) {
    ASSERT_NO_FATAL_FAILURE(SetUpMain());
    CachedTexture shared("shared");
    mInstance.mTextureSlots[0].mhMaterialTexture = shared.mHandle;
    mInstance.mTextureSlots[2].mhMaterialTexture = shared.mHandle;
    Frame();
    EXPECT_EQ(BoundTexture(0), &shared.mTexture);
    EXPECT_EQ(BoundTexture(2), &shared.mTexture);
    EXPECT_EQ(shared.mTexture.mReleaseCallbacks.Count(), 1u);  // one registration for both slots

    // The test plays the part of the texture being released: it runs the registered callbacks and
    // then empties the list, so that the next frame has to register afresh.
    shared.mTexture.mReleaseCallbacks.Call(&shared.mTexture, GetMetaClassDescription<K7Texture>());
    shared.mTexture.mReleaseCallbacks.Clear();
    EXPECT_EQ(mInstance.mTextureSlots[0].mpBoundTexture, nullptr);
    EXPECT_EQ(mInstance.mTextureSlots[2].mpBoundTexture, nullptr);
    // The shader-side bindings are cleared together with the slots' own pointers; one left in
    // place would still refer to the released texture.
    EXPECT_EQ(BoundTexture(0), nullptr);
    EXPECT_EQ(BoundTexture(2), nullptr);
    // This bit makes the next update go through the slots again. Their handles were never cleared,
    // so both find the texture once more.
    EXPECT_TRUE(mInstance.mFlags & eMaterialInstance_TexturesDirty);
    Frame();
    EXPECT_EQ(BoundTexture(0), &shared.mTexture);
    EXPECT_EQ(BoundTexture(2), &shared.mTexture);
}

// SetTexture covers four situations here: the handle already held, a texture that failed to load,
// a toon texture with its own cutoff, and one texture shared by two slots.
TEST_F(MaterialInstances, SetTextureBindsRuntimeTexturesAndKeepsSharedRegistrations) {
    ASSERT_NO_FATAL_FAILURE(SetUpMain());
    CachedTexture toon("toon"), shared("shared"), other("other");
    toon.mTexture.mToonGradientCutoff = 0.4f;
    // The held handle changes nothing, not even the texture parameters.
    mMain[10] = mMain[11] = 5.0f;
    mInstance.mFlags &= ~eMaterialInstance_ChangeBits;
    // The slot's runtime handle is empty after set-up, so an empty handle is no change, and the
    // call returns before it touches the texture parameters or the flags.
    mInstance.SetTexture(0, Handle<K7Texture>());
    EXPECT_EQ(mInstance.mFlags & eMaterialInstance_ChangeBits, 0u);
    EXPECT_FLOAT_EQ(mMain[10], 5.0f);
    // A missing, failed texture zeroes the parameters and is still stored.
    Handle<K7Texture> missing(ResourceAddress(Symbol("missing.d3dtx")), GetMetaClassDescription<K7Texture>());
    ASSERT_NE(missing.GetObjectInfo(), nullptr);
    // Marking the load as failed settles the state: the texture is neither there nor still on its
    // way.
    missing.GetObjectInfo()->MarkLoadFailed();
    mInstance.SetTexture(0, missing);
    // Texture 0 has a run of one parameter, a float2 at main scalar 10, so both 10 and 11 are
    // written. Zeros replace the fives because there is no texture to take values from.
    EXPECT_FLOAT_EQ(mMain[10], 0.0f);
    EXPECT_FLOAT_EQ(mMain[11], 0.0f);
    // The failed handle is kept, so the slot remembers what was asked for even though it has no
    // texture to bind.
    EXPECT_EQ(mInstance.mTextureSlots[0].mhRuntimeTexture, missing);
    EXPECT_EQ(mInstance.mFlags & eMaterialInstance_ChangeBits,
              eMaterialInstance_BlocksDirty | eMaterialInstance_TexturesDirty);
    // A toon texture copies its cutoff.
    mInstance.SetTexture(1, toon.mHandle);
    // The cutoff comes from the texture itself, not from a shade count, and lands in the same
    // scalar 8 that the toon shades key writes.
    EXPECT_FLOAT_EQ(mMain[8], 0.4f);
    // Two slots on one texture: replacing one keeps the registration.
    mInstance.SetTexture(0, shared.mHandle);
    mInstance.SetTexture(2, shared.mHandle);
    // Release callbacks are registered when the update binds the slots, so a frame has to run
    // before they can be counted.
    Frame();
    EXPECT_EQ(shared.mTexture.mReleaseCallbacks.Count(), 1u);
    mInstance.SetTexture(2, other.mHandle);
    // Slot 0 still shows the shared texture. Dropping the registration along with slot 2 would
    // leave slot 0 with a pointer that nobody clears on release.
    EXPECT_EQ(shared.mTexture.mReleaseCallbacks.Count(), 1u);
    mInstance.SetTexture(0, other.mHandle);
    // Now no slot refers to the texture any more, and the registration has to go with the last
    // one.
    EXPECT_EQ(shared.mTexture.mReleaseCallbacks.Count(), 0u);
}

// The property set matches callbacks to values by the argument's class and finds existing
// callbacks through IsEqual, so both answers have to be exact.
TEST_F(MaterialInstances, CallbackObjectsDescribeTheirArguments) {
    MaterialParameterFunction unknown(&mInstance, 0, kMaterialArgumentUnknown);
    MaterialParameterFunction color(&mInstance, 0, 5);
    // Has another argument type than color but the same instance and index. The two compare equal
    // below, so the argument type plays no part in IsEqual.
    MaterialParameterFunction sameIndex(&mInstance, 0, 1);
    MaterialTextureFunction texture(&mInstance, 0);
    MaterialTransform2DFunction transform(&mInstance, 3, 0);
    // An unknown argument type yields no description instead of a guessed one.
    EXPECT_EQ(unknown.GetArgClassDescription(), nullptr);
    EXPECT_EQ(color.GetArgClassDescription(), GetMetaClassDescription<Color>());
    EXPECT_EQ(texture.GetArgClassDescription(), GetMetaClassDescription<Handle<K7Texture>>());
    EXPECT_EQ(transform.GetArgClassDescription(), GetMetaClassDescription<float>());
    EXPECT_TRUE(color.IsEqual(&sameIndex));
    // Index and instance agree here too; the kind of callback object alone makes them differ.
    EXPECT_FALSE(color.IsEqual(&texture));
    EXPECT_EQ(color.GetObject(), &mInstance);
}

// The mask starts from what the blend mode allows, and each further rule takes bits away. Most
// cases break one condition and leave the others met, so the missing bits can be put down to a
// single rule.
TEST_F(MaterialInstances, TheDynamicFeatureMaskFollowsItsRules) {
    ASSERT_NO_FATAL_FAILURE(SetUpMain());
    // Tables store exclusions, the mask stores what is allowed, hence the inversion. The normal
    // blend mode used in the loop has to lead to the opaque entry.
    const uint32_t opaque = ~GetBlendModeInfo(eMaterialBlendMode_Opaque).mExcludedFeatures;
    // A shader without the DstLinearDepth input loses three features at once: bits 22 to 24,
    // together 0x01C00000.
    const uint32_t dstDepth = (1u << 22) | (1u << 23) | (1u << 24);
    const struct {
        const char* mName;
        int32_t mLightModel;
        bool mRim;
        bool mDstLinearDepth;
        bool mGlow;
        int32_t mFullyRough;
        int32_t mQuality;
        uint32_t mWant;
    } cases[] = {
        {"light model -1: only the blend mode", -1, true, true, true, 0, 0, opaque},
        {"no rim", -1, false, true, true, 0, 0, opaque & ~1u},
        {"no DstLinearDepth", -1, true, false, true, 0, 0, opaque & ~dstDepth},
        {"no glow", -1, true, true, false, 0, 0, opaque & ~(1u << 10)},
        {"OnLowestQuality at 4", -1, true, true, true, 1, 4, opaque & ~2u},
        {"OnLowestQuality at 0", -1, true, true, true, 1, 0, opaque},
        {"a light model's exclusions", 5, true, true, true, 0, 0, opaque & ~GetLightModelInfo(5).mExcludedFeatures},
    };
    for (const auto& c : cases) {
        // The loop writes the inputs straight into the instance, bypassing the setters, so nothing
        // recomputes the mask until the explicit refresh below.
        mInstance.mBlendMode = BlendMode::eNormal;
        mInstance.mLightModel = c.mLightModel;
        mInstance.mFlags = c.mRim ? (mInstance.mFlags | eMaterialInstance_LightRim)
                                  : (mInstance.mFlags & ~eMaterialInstance_LightRim);
        // Bit 16 of the first input word is what the refresh reads for DstLinearDepth.
        mInstance.mShaderInputs[0] = c.mDstLinearDepth ? (1u << 16) : 0;
        mInstance.mMaterialChannels = c.mGlow ? (1u << 9) : 0;
        // A glow intensity parameter would keep bit 10 on by itself, so its property type is
        // cleared here, or the no glow case could not lose the bit.
        mInstance.mPropertyTypes &= ~2u;
        // A value of 1 takes bit 1 away at quality 4 and leaves it at quality 0, which is why two
        // cases differ in nothing but the quality.
        mInstance.mLODFullyRough = c.mFullyRough;
        mInstance.mQuality = c.mQuality;
        mInstance.RefreshDynamicFeatureMask();
        EXPECT_EQ(mInstance.mDynamicFeatureMask, c.mWant) << c.mName;
    }
    // A glow intensity parameter keeps bit 10 without the channel.
    mInstance.mMaterialChannels = 0;
    // Channel and parameter are alternatives: either of them is enough to keep the glow feature,
    // and it goes only when both are missing.
    mInstance.mPropertyTypes |= 2u;
    mInstance.RefreshDynamicFeatureMask();
    EXPECT_TRUE(mInstance.mDynamicFeatureMask & (1u << 10));
}

// Parameters can live in a nested material's property set. Registration spreads over all three
// sets, so removal has to visit the same three although it is handed the outer one.
TEST_F(MaterialInstances, RemovingCallbacksTouchesTheMaterialAndItsTwoNestedSets) {
    Handle<PropertySet> nestedA = Material(OneCompiled(R"("quality": 1)", R"({"Gloss A": 1})"), "nested_a.prop");
    Handle<PropertySet> nestedB = Material(OneCompiled(R"("quality": 1)", R"({"Gloss B": 2})"), "nested_b.prop");
    Handle<PropertySet> material = Material(
        OneCompiled(R"("quality": 1, "flags": 3, "parameterBufferSizes": [4, 4],
                       "nestedMaterials": ["nested_a.prop", "nested_b.prop"],
                       "parameters": [{"name": "Own", "valueType": "float", "scalarOffset": 0},
                                      {"name": "Gloss A", "valueType": "float", "scalarOffset": 1, "nestedMaterial": 0},
                                      {"name": "Gloss B", "valueType": "float", "scalarOffset": 2, "nestedMaterial": 1}])",
                    R"({"Own": 5})"),
        "outer.prop");
    Bind(material);
    ASSERT_TRUE(SetUpAndAttach());
    // Each value comes from a different set: Own from the outer material, the two gloss values
    // from the sets that their nestedMaterial index picks out of the nestedMaterials list.
    EXPECT_FLOAT_EQ(mMain[0], 5.0f);
    EXPECT_FLOAT_EQ(mMain[1], 1.0f);
    EXPECT_FLOAT_EQ(mMain[2], 2.0f);
    // Kept in the same order as the keys below, so that index i pairs a set with the key it owns.
    PropertySet* sets[] = {material.GetObject(), nestedA.GetObject(), nestedB.GetObject()};
    const Symbol keys[] = {Symbol("Own"), Symbol("Gloss A"), Symbol("Gloss B")};
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(sets[i]->HasKeyCallback(keys[i])) << i;
    mInstance.RemoveCallbacksFromMaterial(material.GetObject());
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(sets[i]->HasKeyCallback(keys[i])) << i;
    // The callbacks are already gone at this point, so Reset also has to cope with finding none to
    // remove.
    mInstance.Reset();
}

// The walk gathers the material's own runtime set and those of its nested materials, with a
// repeated entry and an unloadable one thrown in.
TEST_F(MaterialInstances, RuntimePropertySetsAreCollectedFromTheNestedMaterialsOnce) {
    // The file name is passed on because the runtime set is named after its stem. With the default
    // name both materials would share one_runtime.prop, and the count below could not tell them
    // apart.
    Handle<PropertySet> nestedA =
        Material(OneCompiled(R"("quality": 1)", "{}", "Mesh", "runtime_a.prop"), "runtime_a.prop");
    Handle<PropertySet> material = Material(
        OneCompiled(R"("quality": 1, "nestedMaterials": ["runtime_a.prop", "runtime_a.prop", "absent.prop"])", "{}",
                    "Mesh", "runtime_outer.prop"),
        "runtime_outer.prop");
    K7MaterialData* data = GetMaterialData(material.GetObject());
    ASSERT_NE(data, nullptr);
    // Quality and variant are both 1 in everything OneCompiled is used for here.
    K7MaterialCompiledData* compiled = data->SelectCompiledData(1, 1);
    ASSERT_NE(compiled, nullptr);
    Set<Handle<PropertySet>> sets;
    K7MaterialData::CollectRuntimePropertySets(&sets, data, compiled);
    K7MaterialData* nested = GetMaterialData(nestedA.GetObject());
    ASSERT_NE(nested, nullptr);
    // The outer's and the nested one's, the repeated entry once, the absent one skipped.
    EXPECT_EQ(sets.size(), 2u);
    EXPECT_EQ(sets.count(Handle<PropertySet>(data->mhRuntimeProperties)), 1u);
    EXPECT_EQ(sets.count(Handle<PropertySet>(nested->mhRuntimeProperties)), 1u);
}

TEST_F(MaterialInstances, TheUpdateRunsTransformsAndPreShadersAndUploadsTwoBlocks) {
    ASSERT_NO_FATAL_FAILURE(SetUpMain());
    // With Pre Only at 3, a time of 2 gives 6; the two factors differ from the result and from
    // each other, so a program that merely copied an input would show.
    const float time = 2.0f;
    Frame(&time);
    EXPECT_FLOAT_EQ(mMain[12], 6.0f);  // Pre Only 3 times the time
    // Base and main blocks are separate uploads. The counter starts over with each frame, as the
    // second frame's 0 shows.
    EXPECT_EQ(mConstantUpdates, 2);
    // 16 scalars of 4 bytes each: 64 bytes, the full size of the block and not just the scalars in
    // use.
    EXPECT_EQ(mBaseBytes, 16u * 4);
    EXPECT_EQ(mMainBytes, 16u * 4);
    // What the update consumes is clear; the bits of parameters and lighting
    // this material lacks stay.
    EXPECT_EQ(mInstance.mFlags & (eMaterialInstance_PreShaderDirty | eMaterialInstance_BlocksDirty |
                                  eMaterialInstance_TexturesDirty | eMaterialInstance_TransformsDirty |
                                  eMaterialInstance_BlendModeDirty),
              0u);
    // Nothing changed: nothing uploaded.
    Frame(&time);
    EXPECT_EQ(mConstantUpdates, 0);
    // A transform component reaches the base block through the services.
    Change(MaterialSet(), "Diffuse Scale U", 4.0f);
    // The key callback records the component and leaves the matrix work to the update, so the base
    // block is still unchanged at this point.
    EXPECT_TRUE(mInstance.mFlags & eMaterialInstance_TransformsDirty);
    Frame(&time);
    EXPECT_FLOAT_EQ(mBase[4], 4.0f);
    // The transform wrote to the base block alone, yet both go up: one dirty bit covers the two
    // blocks.
    EXPECT_EQ(mConstantUpdates, 2);
}

// SetFading compares with the current state first, because a fading change means choosing the
// blend mode again; SetAuxFlag marks the blocks, whose contents depend on the flag.
TEST_F(MaterialInstances, FadingAndTheAuxFlagMarkOnlyWhenTheyChange) {
    ASSERT_NO_FATAL_FAILURE(SetUpMain());
    const struct {
        void (K7MaterialInstance::*mSet)(bool);
        bool mValue;
        uint32_t mFlag;
        uint32_t mMarks;
    } cases[] = {
        {&K7MaterialInstance::SetFading, false, eMaterialInstance_Fading, 0},
        {&K7MaterialInstance::SetFading, true, eMaterialInstance_Fading, eMaterialInstance_BlendModeDirty},
        {&K7MaterialInstance::SetFading, true, eMaterialInstance_Fading, 0},
        {&K7MaterialInstance::SetAuxFlag, true, eMaterialInstance_Aux, eMaterialInstance_BlocksDirty},
        {&K7MaterialInstance::SetAuxFlag, false, eMaterialInstance_Aux, eMaterialInstance_BlocksDirty},
    };
    // The order of the cases matters: each starts from the state the one before it left, which is
    // how the second true for fading becomes a case without a change.
    for (const auto& c : cases) {
        mInstance.mFlags &= ~eMaterialInstance_ChangeBits;
        (mInstance.*c.mSet)(c.mValue);
        EXPECT_EQ(bool(mInstance.mFlags & c.mFlag), c.mValue);
        EXPECT_EQ(mInstance.mFlags & eMaterialInstance_ChangeBits, c.mMarks);
    }
    // MarkDirty takes only the change bits.
    mInstance.mFlags = 0;
    // All bits are passed in, and those outside the change mask must be dropped; otherwise a
    // caller could set state such as visible or fading through this call.
    mInstance.MarkDirty(0xFFFFFFFF);
    EXPECT_EQ(mInstance.mFlags, uint32_t(eMaterialInstance_ChangeBits));
}

TEST_F(MaterialInstances, DetachingFromTheOwnerDirtiesItAndResets) {
    ASSERT_NO_FATAL_FAILURE(SetUpMain());
    // Set-up has already marked the owner, so its bits are cleared to show what detaching adds.
    mOwner.ClearAllRenderDirty();
    const int32_t rebuilds = mOwner.GetRebuildRequestCount();
    mInstance.DetachFromOwner();
    // Bits 5 and 8, and no others, are raised on the owner.
    EXPECT_EQ(mOwner.mRenderDirty, 0x120u);
    EXPECT_EQ(mOwner.GetRebuildRequestCount(), rebuilds + 1);
    EXPECT_EQ(mInstance.mpMaterialData, nullptr);
    // Detaching includes a full reset, so the material's keys no longer call into the instance.
    EXPECT_FALSE(MaterialSet()->HasKeyCallback(Symbol("Tint")));
}

// A key can be given a value of another type after its callback was registered. Parameters convert
// what they can, while the instance's own properties ignore a value of the wrong type.
TEST_F(MaterialInstances, KeysHoldingAnotherTypeAreNotReadAsTheirCallbacksType) {
    ASSERT_NO_FATAL_FAILURE(SetUpMain());
    // A float where a colour parameter was: one component, the rest 0.
    Change(MaterialSet(), "Tint", 0.5f);
    // The lone float counts as the red component and is still converted as a colour, to about
    // 0.2176.
    EXPECT_FLOAT_EQ(mMain[0], std::pow(0.5f, 2.2f));
    EXPECT_FLOAT_EQ(mMain[1], 0.0f);
    EXPECT_FLOAT_EQ(mMain[2], 0.0f);
    // The old alpha of 0.5 must not survive next to the new red, so all four scalars are
    // rewritten.
    EXPECT_FLOAT_EQ(mMain[3], 0.0f);
    // The instance's own keys with values of other types change nothing.
    const Handle<PropertySet> material = mInstance.mhMaterial;
    Change(mOwnerSet, "Body - Material Override", Symbol("not a handle"));
    EXPECT_EQ(mInstance.mhMaterial, material);
    Change(MaterialSet(), "Material - Light Group Key", 2.0f);
    EXPECT_TRUE(mInstance.mLightGroupKey.IsEmpty());
    // An all-zero colour would read as false if its bytes were taken for a bool, so staying
    // visible shows that the type was checked and the bytes were not reinterpreted.
    Change(MaterialSet(), "Material - Visible", Color{0, 0, 0, 0});
    EXPECT_TRUE(mInstance.mFlags & eMaterialInstance_Visible);
    // A real bool still gets through, which proves that the callback was not lost to the wrong
    // types before it.
    Change(MaterialSet(), "Material - Visible", false);
    EXPECT_FALSE(mInstance.mFlags & eMaterialInstance_Visible);
}

// The render texture shows in the material's primary colour slot; a
// material without one shows it in slot 0.
TEST_F(MaterialInstances, TheRenderTextureSlotIsThePrimaryColourSlot) {
    const struct {
        const char* mFile;
        const char* mTextures;
        int32_t mSlot;
    } cases[] = {
        {"primary2.prop",
         R"([{"name": "Normal Map", "slot": 0, "textureTypes": ["Normal"]},
             {"name": "Colour Map", "slot": 2, "textureTypes": ["PrimaryColor"]}])",
         2},
        {"noprimary.prop", R"([{"name": "Normal Map", "slot": 1, "textureTypes": ["Normal"]}])", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mFile);
        Handle<PropertySet> material =
            Material(OneCompiled(std::string(R"("quality": 1, "flags": 3, "textures": )") + c.mTextures), c.mFile);
        ASSERT_TRUE(material.GetObject());
        Bind(material);
        K7MaterialInstanceParams params;
        params.mQuality = 1;
        ASSERT_TRUE(mInstance.Setup(params, mOverrides));
        // Checked without attaching or running a frame, so the slot has to be settled by Setup.
        // The first material puts its primary colour in slot 2, so that plain slot 0 would be a
        // wrong answer.
        EXPECT_EQ(mInstance.mRenderTextureSlot, c.mSlot);
        mInstance.Reset();
        // The choice belongs to the material, not to the instance: after the 2 of the first case
        // the slot must be back at 0.
        EXPECT_EQ(mInstance.mRenderTextureSlot, 0);
    }
}

TEST_F(MaterialInstances, ResetReturnsToTheConstructedStateKeepingTheOwnersBindings) {
    ASSERT_NO_FATAL_FAILURE(SetUpMain());
    CachedTexture diffuse("diffuse");
    mInstance.mTextureSlots[0].mhMaterialTexture = diffuse.mHandle;
    // Gives Reset a shared block to hand back; the services record each number they get.
    mInstance.mSharedBlock = 7;
    Frame();
    // Reset clears the instance's pointer to the data, so it is kept here for the checks on the
    // instance list.
    K7MaterialData* data = mInstance.mpMaterialData;
    ASSERT_EQ(data->mInstanceCount, 1);
    mInstance.Reset();
    // A newly constructed instance is the yardstick, so these comparisons follow along if a
    // default value changes.
    K7MaterialInstance fresh;
    EXPECT_EQ(mInstance.mpMaterialData, nullptr);
    EXPECT_EQ(mInstance.mpCompiledData, nullptr);
    EXPECT_TRUE(mInstance.mhMaterialInUse.IsEmpty());
    EXPECT_EQ(mInstance.mFlags, fresh.mFlags);
    EXPECT_EQ(mInstance.mQuality, fresh.mQuality);
    EXPECT_EQ(mInstance.mDomain, fresh.mDomain);
    EXPECT_EQ(mInstance.mLightModel, -1);
    EXPECT_EQ(mInstance.mBlendMode, -1);
    EXPECT_EQ(mInstance.mPrimaryTextureSlot, -1);
    EXPECT_EQ(mInstance.mDynamicFeatureMask, fresh.mDynamicFeatureMask);
    EXPECT_EQ(mInstance.mParameterMask, fresh.mParameterMask);
    EXPECT_TRUE(mInstance.mTransforms.empty());
    EXPECT_EQ(mInstance.mMainBlock.mpData, nullptr);
    EXPECT_EQ(mInstance.mMainBlock.mScalarCount, 0u);
    for (const K7MaterialTextureSlot& slot : mInstance.mTextureSlots) {
        EXPECT_EQ(slot.mLayout, 255);
        EXPECT_EQ(slot.mpBoundTexture, nullptr);
        EXPECT_TRUE(slot.mhMaterialTexture.IsEmpty());
    }
    // A registration left on the texture would later call into an instance that no longer shows
    // it.
    EXPECT_EQ(diffuse.mTexture.mReleaseCallbacks.Count(), 0u);
    // Comparing the whole list shows that block 7 was released once and nothing else was.
    EXPECT_EQ(mServices.mReleasedBlocks, std::vector<int16_t>{7});
    EXPECT_EQ(mInstance.mSharedBlock, -1);
    EXPECT_EQ(data->mInstanceCount, 0);
    EXPECT_EQ(data->mpInstanceHead, nullptr);
    EXPECT_EQ(data->mpInstanceTail, nullptr);
    EXPECT_FALSE(MaterialSet()->HasKeyCallback(Symbol("Tint")));
    // Callbacks sit in two sets, the material's and the owner's, and Reset has to clean up both.
    EXPECT_FALSE(mOwnerSet->HasKeyCallback(Symbol("Body - Material Override")));
    // The owner's bindings stay.
    EXPECT_EQ(mInstance.mpOwner, &mOwner);
    // These fields say what to set up, not what has been set up; keeping them allows another Setup
    // without binding again.
    EXPECT_EQ(mInstance.mhMaterial, mhMaterial);
    EXPECT_EQ(mInstance.mKeyPrefix, Symbol("Body"));
}

// Copying the set-up state would put two instances behind the same list links and callbacks. A
// copy therefore takes the bindings and has to run its own Setup.
TEST_F(MaterialInstances, ACopyTakesTheOwnersBindingsAndStartsReset) {
    ASSERT_NO_FATAL_FAILURE(SetUpMain());
    K7MaterialData* data = mInstance.mpMaterialData;
    {
        K7MaterialInstance copy(mInstance);
        EXPECT_EQ(copy.mpMaterialData, nullptr);
        EXPECT_EQ(copy.mpOwner, &mOwner);
        EXPECT_EQ(copy.mhMaterial, mhMaterial);
        EXPECT_EQ(copy.mpNextInstance, nullptr);
        K7MaterialInstanceParams params;
        params.mQuality = 1;
        ASSERT_TRUE(copy.Setup(params, mOverrides));
        EXPECT_EQ(data->mInstanceCount, 2);
        // New instances join at the head, which leaves the oldest at the tail.
        EXPECT_EQ(data->mpInstanceHead, &copy);
        EXPECT_EQ(data->mpInstanceTail, &mInstance);
    }
    // The copy's end unlinked only itself.
    EXPECT_EQ(data->mInstanceCount, 1);
    EXPECT_EQ(data->mpInstanceHead, &mInstance);
    EXPECT_EQ(data->mpInstanceTail, &mInstance);
    // With the copy gone the original is alone in the list again and must not keep a link to the
    // destroyed one.
    EXPECT_EQ(mInstance.mpPrevInstance, nullptr);
    // Both instances had callbacks on this key in the same set, so removal has to go by the
    // instance and not by the key.
    EXPECT_TRUE(MaterialSet()->HasKeyCallback(Symbol("Tint")));
}

TEST_F(MaterialInstances, MarkInstanceOwnersDirtyWalksEveryInstanceFromTheOldest) {
    ASSERT_NO_FATAL_FAILURE(SetUpMain());
    // Declared before the instance that points to it, so the owner is destroyed after that
    // instance.
    StandInOwner second;
    K7MaterialInstance other;
    other.mpOwner = &second;
    other.mhOwnerProperties = mhOwnerSet;
    other.mhMaterial = mhMaterial;
    K7MaterialInstanceParams params;
    params.mQuality = 1;
    ASSERT_TRUE(other.Setup(params, mOverrides));
    // Has no owner set. The walk meets it last and has to pass over it without following a null
    // pointer.
    K7MaterialInstance ownerless;
    ownerless.mhOwnerProperties = mhOwnerSet;
    ownerless.mhMaterial = mhMaterial;
    ASSERT_TRUE(ownerless.Setup(params, mOverrides));
    mOwner.ClearAllRenderDirty();
    second.ClearAllRenderDirty();
    // Starts at the tail and follows the previous links towards the head, here mInstance, other,
    // ownerless.
    mInstance.mpMaterialData->MarkInstanceOwnersDirty(0x40);
    EXPECT_EQ(mOwner.mRenderDirty, 0x40u);
    EXPECT_EQ(second.mRenderDirty, 0x40u);
    EXPECT_EQ(mInstance.mpMaterialData->mpInstanceTail, &mInstance);
    EXPECT_EQ(mInstance.mpPrevInstance, &other);
    EXPECT_EQ(other.mpPrevInstance, &ownerless);
}

// Compiled data is checked against the block sizes and the slot count before use; whatever does
// not fit is left out and the rest of the material still works.
TEST_F(MaterialInstances, StoredOffsetsAndSlotsThatDoNotFitAreSkippedAndLoggedOnce) {
    Handle<PropertySet> material = Material(
        OneCompiled(R"("quality": 1, "flags": 3, "parameterBufferSizes": [4, 4], "preShaderBufferSize": 2,
                       "parameters": [{"name": "Past", "valueType": "float4", "scalarOffset": 2},
                                      {"name": "Far", "valueType": "float", "scalarOffset": 100}],
                       "textures": [{"name": "Slot Sixteen", "texture": "x.d3dtx", "slot": 16},
                                    {"name": "Run", "texture": "y.d3dtx", "slot": 0, "firstParam": 1, "paramCount": 4}],
                       "textureParams": [{"valueType": "float", "scalarOffset": 0}],
                       "preShaders": [{"valueType": "float", "scalarOffset": 3, "program": ["input4 0"]},
                                      {"valueType": "float", "scalarOffset": 2, "program": ["neg"]}])",
                    R"({"Past": [1, 2, 3, 4], "Far": 1})"),
        "faults.prop");
    // Both blocks hold 4 scalars. Past would need scalars 2 to 5 and Far scalar 100, so neither is
    // written, not even the part of Past that would fit.
    Bind(material);
    ASSERT_TRUE(SetUpAndAttach());
    for (float v : mMain) ASSERT_EQ(v, 0.0f);  // neither write fitted
    // The mask has one bit per texture slot from 115 on. Slot 16 is refused, so Run in slot 0 is
    // the single texture that gets its bit.
    for (int32_t s = 0; s < kMaterialTextureSlotCount; ++s) EXPECT_EQ(mInstance.mParameterMask.Test(115 + s), s == 0) << s;
    EXPECT_FALSE(material.GetObject()->HasKeyCallback(Symbol("Slot Sixteen")));
    CachedTexture run("run");
    // The index counts the data's texture entries, not slots: 1 is Run, which sits in slot 0. Its
    // run asks for parameters 1 to 4 while the data has only parameter 0.
    mInstance.SetTexture(1, run.mHandle);  // a run outside the texture parameters
    // Several faults, one message: the data is reported once, so a broken material cannot flood
    // the log.
    EXPECT_EQ(CountLog("K7MaterialInstance"), 1);

    // The two programs aim at scalars 3 and 2. A nonzero marker in both shows whether either of
    // them stored a result, even a zero.
    mMain[2] = mMain[3] = 9.0f;
    Frame();
    EXPECT_FLOAT_EQ(mMain[2], 9.0f);  // the malformed programs stored nothing
    EXPECT_FLOAT_EQ(mMain[3], 9.0f);
    EXPECT_EQ(CountLog("malformed pre-shader"), 1);
    // Without this bit the next frame would skip the programs, and the log count would stay at 1
    // for the wrong reason.
    mInstance.MarkDirty(eMaterialInstance_PreShaderDirty);
    Frame();
    EXPECT_EQ(CountLog("malformed pre-shader"), 1);  // once per compiled data
}

// The upload on the headless device: the two blocks reach the parameter
// buffer at their scalar offsets.
class MaterialInstanceUploads : public rendertest::BackendTest, public InstanceRig {
protected:
    // Device first, then the type registrations, then the handle table and the material tables,
    // and the rig last, because each step builds on those before it.
    void SetUp() override {
        BackendTest::SetUp();
        Meta::InstallAreaCatalogues();
        Meta::RegisterEngineTypes();
        mTable = std::make_unique<propset_test::HandleTableScope>();
        InitializeMaterialTables();
        Start(false);
    }
    // Takes things down in the opposite direction: the rig stops first, waiting callbacks run
    // while their sets still exist, and the resources are unloaded before the handle table and the
    // device go.
    void TearDown() override {
        Stop();
        PropertySet::FlushPendingCallbacks();
        testsupport::UnloadEverything();
        mTable.reset();
        BackendTest::TearDown();
    }
    // Held by pointer so that SetUp and TearDown decide when the table starts and ends, instead of
    // the fixture's own lifetime.
    std::unique_ptr<propset_test::HandleTableScope> mTable;
};

TEST_F(MaterialInstanceUploads, TheBlocksReachTheBufferAtTheirOffsets) {
    Handle<PropertySet> material = Material(kMaterial, "inst.prop");
    Bind(material);
    ASSERT_TRUE(SetUpAndAttach());
    Ptr<K7EffectParameterBuffer> buffer(new K7EffectParameterBuffer);
    ASSERT_TRUE(buffer->Configure(128, K7EffectParameterBuffer::eUsage_Deferred));
    // Each scalar gets a number of its own, with the main block 100 higher, so a shifted or
    // swapped block cannot pass. No dirty bit is set by hand; the ones left by set-up cause the
    // upload.
    for (int i = 0; i < 16; ++i) {
        mBase[i] = float(i);
        mMain[i] = 100.0f + float(i);
    }
    Frame(nullptr, buffer.get());
    EXPECT_EQ(mConstantUpdates, 2);
    const std::vector<float> back = renderframetest::ReadBack(buffer->GetPlatformBuffer(), 128 * 4);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(back[size_t(i)], mBase[i]) << i;
        // The main block starts at scalar 64, byte 256, and not right behind the 16 scalars of
        // base. The comparison uses the block as it stands after the frame, since the pre-shader
        // writes main scalar 12.
        EXPECT_EQ(back[size_t(64 + i)], mMain[i]) << i;
    }
}

// An update with no frame to upload into (the owner refreshing its
// materials while it is set up) leaves the blocks to the first frame.
TEST_F(MaterialInstanceUploads, AnUpdateWithoutAFrameLeavesTheBlocksToTheFirstFrame) {
    Handle<PropertySet> material = Material(kMaterial, "early.prop");
    Bind(material);
    ASSERT_TRUE(SetUpAndAttach());
    Ptr<K7EffectParameterBuffer> buffer(new K7EffectParameterBuffer);
    ASSERT_TRUE(buffer->Configure(128, K7EffectParameterBuffer::eUsage_Deferred));
    mBase[0] = 7.0f;
    mMain[0] = 0.42f;
    // The null first argument is the missing frame. The call must not clear the blocks' dirty bit,
    // or the values above would never reach the buffer.
    mInstance.Update(nullptr, buffer.get(), mFrameOverrides, nullptr);
    EXPECT_TRUE(mInstance.mFlags & eMaterialInstance_BlocksDirty);
    Frame(nullptr, buffer.get());
    // The second update has had no new change, so these two uploads are the ones carried over from
    // the call without a frame.
    EXPECT_EQ(mConstantUpdates, 2);
    EXPECT_FALSE(mInstance.mFlags & eMaterialInstance_BlocksDirty);
    const std::vector<float> back = renderframetest::ReadBack(buffer->GetPlatformBuffer(), 128 * 4);
    EXPECT_EQ(back[0], 7.0f);
    EXPECT_EQ(back[64], 0.42f);
}

}  // namespace materialinstance_test
