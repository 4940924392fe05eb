// The lighting records: the light's described members and spot keys, its
// key delegates in both forms, its cached world transform; the baked scene
// record's stored form and references, a probe cell read without its
// matrix; the indirect-lighting signature stored as a bare value and the
// in-place binding of hand-made kit buffers; the frame-heap cameras and
// records, the group's keep-memory delete, the per-draw slot table; the
// modules' New on a heap that gives no block; and the small math and pointer
// routines of the render code.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>
#include <vector>

#include "gameengine/core/base/linearheap.h"
#include "gameengine/core/base/memoryhooks.h"
#include "gameengine/meta/system/callbacks/delegate.h"
#include "gameengine/meta/system/stream/memberserializer.h"
#include "gameengine/meta/system/types/metacommon.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/stream/serializedversioninfo.h"
#include "gameengine/render/gfx/k7gfxresource.h"
#include "gameengine/render/gfx/k7texture.h"
#include "gameengine/render/lighting/cinematiclight.h"
#include "gameengine/render/lighting/enlightendata.h"
#include "gameengine/render/lighting/enlightenmodules.h"
#include "gameengine/render/lighting/environmentlight.h"
#include "gameengine/render/lighting/environmentmodules.h"
#include "gameengine/render/lighting/lightclustering.h"
#include "gameengine/render/lighting/lightingrecords.h"
#include "gameengine/render/lighting/lightmanager.h"
#include "gameengine/render/lighting/lightprobe.h"
#include "gameengine/render/lighting/lightprobedata.h"
#include "gameengine/scene/world/cameras/camera.h"
#include "render/lighttest.h"
#include "support/describedobject.h"
#include "support/fuzzseeds.h"
#include "support/memorymetastream.h"
#include "support/performoperation.h"

namespace lightingrecords_test {
namespace {

using lighttest::LightScene;
using Bytes = MemoryMetaStream::Bytes;

// Opens a scene holding the single agent "lamp" before each test. The fatal assertions matter: if
// the scene or the light is missing, gtest skips the test body, so the tests can use mpLamp
// without checking it.
class LightRecords : public LightScene {
protected:
    void SetUp() override {
        LightScene::SetUp();
        ASSERT_NE(OpenLamps({"lamp"}), nullptr);
        ASSERT_NE(mpLamp = Lamp("lamp"), nullptr);
    }
    // Borrowed from the scene. It dangles as soon as a test removes the light from its node, so
    // such a test must go through the scene and the property set afterwards.
    LightInstance* mpLamp = nullptr;
};

// Records on their own, with the handle table and types of a scene test.
class LightSceneRecords : public LightScene {};
// This fixture and the next add nothing to LightScene; they only give their tests a group name of
// their own in filters and reports.
class IndirectLightingRecords : public LightScene {};
class LightFrameHeap : public LightScene {};

// Walks the description's linked member list in step with the table, so a member that is added,
// dropped, renamed, retyped or moved makes a row fail. The nineteen rows must be changed together
// with the light's description.
TEST_F(LightRecords, TheLightDescribesItsNineteenMembersInOrder) {
    struct Row {
        const char* mName;
        MetaClassDescription* mType;
    };
    // Each row pairs the member name with the description of its declared type. Descriptions are
    // compared by address, which works because a type has one description object.
    const Row rows[] = {
        {"mpAgent", GetMetaClassDescription<Ptr<PtrBase>>()},
        {"mColor", GetMetaClassDescription<Color>()},
        {"mIntensity", GetMetaClassDescription<float>()},
        {"mDiffuseIntensity", GetMetaClassDescription<float>()},
        {"mSpecularIntensity", GetMetaClassDescription<float>()},
        {"mCellBand0Color", GetMetaClassDescription<Color>()},
        {"mCellBand1Color", GetMetaClassDescription<Color>()},
        {"mCellBand2Color", GetMetaClassDescription<Color>()},
        {"mCellBand3Color", GetMetaClassDescription<Color>()},
        {"mNPRSpecularIntensity", GetMetaClassDescription<float>()},
        {"mCellBlendMode", GetMetaClassDescription<EnumLightCellBlendMode>()},
        {"mCellBlendWeight", GetMetaClassDescription<float>()},
        {"mMaxDistance", GetMetaClassDescription<float>()},
        {"mDimmer", GetMetaClassDescription<float>()},
        {"mColorCorrection", GetMetaClassDescription<float>()},
        {"mLightType", GetMetaClassDescription<LightType>()},
        {"mGroups", GetMetaClassDescription<Set<Symbol>>()},
        {"mbDynamicOnLightMap", GetMetaClassDescription<bool>()},
        {"mLightBlendMask", GetMetaClassDescription<float>()},
    };
    MetaClassDescription* light = GetMetaClassDescription<LightInstance>();
    ASSERT_NE(light, nullptr);
    // The registered bit is masked out before the comparison; any other flag on the light's
    // description fails here.
    EXPECT_EQ(light->GetFlags() & ~uint32_t(MetaFlag_Registered), 0u);
    const MetaMemberDescription* m = light->mFirstMember;
    for (const Row& row : rows) {
        // Fatal, because the next lines read through the pointer; a list that ends early names the
        // first row it lacks.
        ASSERT_NE(m, nullptr) << row.mName;
        EXPECT_STREQ(m->mName, row.mName);
        EXPECT_EQ(m->mMemberType, row.mType) << row.mName;
        EXPECT_EQ(m->mFlags, 0u) << row.mName;
        m = m->mNextMember;
    }
    // The list must end right after the last row, which catches a member appended without a row in
    // the table.
    EXPECT_EQ(m, nullptr);

    // The cell blend names, each to its value and back.
    const std::pair<const char*, int32_t> modes[] = {
        {"Normal", 0}, {"Dodge", 1}, {"Multiply", 2}, {"Screen", 3}, {"Overlay", 4}};
    MetaClassDescription* blend = GetMetaClassDescription<EnumLightCellBlendMode>();
    // Comparing the masked flags with the mask itself demands both bits; a plain non-zero test
    // would pass with just one of them set.
    EXPECT_EQ(blend->GetFlags() & 0x8008u, 0x8008u);
    // Each name goes through text to value and back again, so "Overlay" must give 4 and 4 must
    // give "Overlay". A new mode needs a row here to be covered.
    for (const auto& [name, value] : modes) {
        EnumLightCellBlendMode mode;
        String text(name);
        ASSERT_EQ(Meta::PerformOperation(&mode, blend, nullptr, MetaOperation_FromString, &text), eMetaOp_Succeed)
            << name;
        EXPECT_EQ(mode.mVal, value) << name;
        String back;
        ASSERT_EQ(Meta::PerformOperation(&mode, blend, nullptr, MetaOperation_ToString, &back), eMetaOp_Succeed);
        EXPECT_STREQ(back.c_str(), name);
    }
}

// Sets each key on the agent's properties and reads the light's field directly, which shows that
// the key's callback ran and wrote to the right place.
TEST_F(LightRecords, EachSpotKeyStoresItsField) {
    struct VectorKey {
        const char* mKey;
        Vector2 LightInstance::*mField;
    };
    // Pairs a key with a pointer to the field it should reach, so one loop serves the five
    // two-component keys.
    const VectorKey vectors[] = {
        {"Light Spot Texture Translate", &LightInstance::spotTextureTranslate},
        {"Light Spot Texture Scale", &LightInstance::spotTextureScale},
        {"Light Spot Texture Shear", &LightInstance::spotTextureShear},
        {"Light Spot Texture Shear Origin", &LightInstance::spotTextureShearOrigin},
        {"Light Spot Texture Rotate Origin", &LightInstance::spotTextureRotateOrigin},
    };
    // Every key gets a different vector: (1, -2) for the first, (2, -4) for the second, up to (5,
    // -10) for the last. Two keys sharing one field, or swapped components, would therefore show.
    float n = 1.0f;
    for (const VectorKey& k : vectors) {
        const Vector2 value{n, -n * 2.0f};
        SetKey("lamp", k.mKey, value);
        EXPECT_TRUE(mpLamp->*k.mField == value) << k.mKey;
        n += 1.0f;
    }
    // A second pass once all five are set: a key that also overwrote an earlier field would have
    // passed the first loop. The loop variable is a reference into the array, so its address minus
    // the array start is the row number, and row 0 must still hold x = 1.
    for (const VectorKey& k : vectors)
        EXPECT_EQ((mpLamp->*k.mField).x, float(&k - vectors + 1)) << k.mKey << " kept its own value";
    SetKey("lamp", "Light Spot Texture Rotate", 33.0f);
    EXPECT_EQ(mpLamp->spotTextureRotate, 33.0f);
    SetKey("lamp", "Light Render Layer", int32_t(7));
    EXPECT_EQ(mpLamp->renderLayer, 7);
    BlendMode add;
    add.mVal = 5;
    SetKey("lamp", "Light Spot Alpha Mode", add);
    EXPECT_EQ(mpLamp->spotAlphaMode.mVal, 5);

    // A texture, then an empty handle: the light holds nothing and the
    // first texture's record has no reference of the light's left.
    Handle<K7Texture> cookie(String("cookie.d3dtx"));
    HandleObjectInfo* record = cookie.GetObjectInfo();
    ASSERT_NE(record, nullptr);
    // The baseline already counts the local handle, so the checks below depend only on the
    // references gained and lost, not on an absolute count.
    const int32_t before = record->GetRefCount();
    SetKey("lamp", "Light Spot Texture", cookie);
    EXPECT_EQ(mpLamp->spotTexture.GetObjectInfo(), record);
    EXPECT_EQ(record->GetRefCount(), before + 2) << "the key's value and the light";
    // Replacing the key's value has to release two references, the one in the property set and the
    // one in the light, which brings the count back to the baseline.
    SetKey("lamp", "Light Spot Texture", Handle<K7Texture>());
    EXPECT_TRUE(mpLamp->spotTexture.IsEmpty());
    EXPECT_EQ(mpLamp->spotTexture.GetObjectInfo(), nullptr);
    EXPECT_EQ(record->GetRefCount(), before);
}

// One argument type's delegates: the optimized form made for the light and
// the complex form over the same object and function compare equal both
// ways and answer the argument's description; another function differs.
template <class A, class Value>
void CheckDelegatePair(LightInstance* light, void (LightInstance::*set)(A), void (LightInstance::*other)(A),
                       MetaClassDescription* argument, Value value, const char* label) {
    // The helper runs for several argument types, and the label tells which of them a failure
    // belongs to.
    SCOPED_TRACE(label);
    FunctionBase* optimized = MakeMethodDelegate(light, set);
    ASSERT_NE(optimized, nullptr);
    // The shared base exposes the stored object pointer and method. The complex form below is
    // built from these same two values, so both delegates have an identical target and may differ
    // only in their form.
    auto* base = dynamic_cast<MethodImplBase<void(A)>*>(optimized);
    ASSERT_NE(base, nullptr);
    // The extra parentheses keep the comma inside the template argument list from being taken as a
    // separator of macro arguments.
    EXPECT_NE((dynamic_cast<MethodOptimizedImpl<LightInstance, void(A)>*>(optimized)), nullptr);
    FunctionBase* complex = new MethodComplexImpl<LightInstance, void(A)>(light, base->mpObject, base->mMethod);
    // A caller passes null when it has no second setter to compare with; the inequality check and
    // the deletion below then skip this delegate.
    FunctionBase* different = other ? MakeMethodDelegate(light, other) : nullptr;
    // Equality is asked in both directions because each form has to recognise the other one; one
    // form answering true would not prove the reverse.
    EXPECT_TRUE(optimized->IsEqual(complex));
    EXPECT_TRUE(complex->IsEqual(optimized));
    if (different) {
        EXPECT_FALSE(optimized->IsEqual(different));
    }
    EXPECT_EQ(optimized->GetArgClassDescription(), argument);
    EXPECT_EQ(complex->GetArgClassDescription(), argument);
    EXPECT_EQ(complex->GetObject(), static_cast<void*>(light));
    // The argument travels as an untyped pointer with its description. Only the complex form is
    // invoked, so the field that the caller checks after this helper was written through that
    // form.
    complex->Invoke1(&value, argument);
    // The delegates are raw allocations owned by this helper and nobody else releases them. The
    // null test covers the missing third one.
    for (FunctionBase* f : {optimized, complex, different})
        if (f) f->Delete(FunctionBase::kDelete_Free);
}

// Covers arguments passed by value (Vector2 and LightType) and by const reference (BlendMode),
// since the delegate has to unpack the untyped argument differently for each. Every call is
// followed by a look at the field the setter wrote.
TEST_F(LightRecords, KeyDelegatesCompareAcrossTheirTwoForms) {
    CheckDelegatePair<Vector2>(mpLamp, &LightInstance::SetSpotTextureTranslate, &LightInstance::SetSpotTextureShear,
                               GetMetaClassDescription<Vector2>(), Vector2{3, 4}, "Vector2");
    EXPECT_TRUE(mpLamp->spotTextureTranslate == (Vector2{3, 4})) << "the vector reaches the setter";
    LightType shadows;
    shadows.mLightType = 9;
    CheckDelegatePair<LightType>(mpLamp, &LightInstance::SetLightTypeValue, nullptr,
                                 GetMetaClassDescription<LightType>(), shadows, "LightType");
    EXPECT_EQ(mpLamp->type.mLightType, 9);
    BlendMode multiply;
    multiply.mVal = 6;
    CheckDelegatePair<const BlendMode&>(mpLamp, &LightInstance::SetSpotAlphaMode, nullptr,
                                        GetMetaClassDescription<BlendMode>(), multiply, "const BlendMode&");
    EXPECT_EQ(mpLamp->spotAlphaMode.mVal, 6);
}

// The light keeps a copy of its node's transform. A move only marks the copy as stale, and the
// next read refreshes it and clears the mark, so the order of move, check and read in this test
// matters.
TEST_F(LightRecords, TheWorldTransformIsCopiedOnceAfterEachMove) {
    Place("lamp", {1, 2, 3});
    EXPECT_TRUE(mpLamp->IsWorldTransformStale());
    EXPECT_TRUE(mpLamp->GetWorldTransform().mTrans == (Vector3{1, 2, 3}));
    EXPECT_FALSE(mpLamp->IsWorldTransformStale());
    // A second read without a move must give the same position from the copy that is no longer
    // stale.
    EXPECT_TRUE(mpLamp->GetWorldTransform().mTrans == (Vector3{1, 2, 3}));
    // A second move has to set the mark again; a copy refreshed only the first time would still
    // answer (1, 2, 3).
    Place("lamp", {-4, 0, 8});
    EXPECT_TRUE(mpLamp->IsWorldTransformStale());
    EXPECT_TRUE(mpLamp->GetWorldTransform().mTrans == (Vector3{-4, 0, 8}));
}

TEST_F(LightRecords, DestroyingALightLeavesNoneOfItsKeyCallbacks) {
    // The property set belongs to the agent, so it stays usable after the light has gone and can
    // be asked for leftover callbacks.
    PropertySet* props = scenetest::Find("lamp")->mhAgentProps.GetObject();
    const char* keys[] = {"Light Render Layer",
                          "Light Spot Alpha Mode",
                          "Light Spot Texture",
                          "Light Spot Texture Translate",
                          "Light Spot Texture Scale",
                          "Light Spot Texture Shear",
                          "Light Spot Texture Shear Origin",
                          "Light Spot Texture Rotate",
                          "Light Spot Texture Rotate Origin",
                          "Light Type",
                          "Light Groups"};
    // Establishes that each key starts with exactly one callback. Without this the zeros at the
    // end could also mean that the key was never connected.
    for (const char* key : keys)
        ASSERT_EQ(props->GetNumKeyCallbacks(Symbol(key)), 1) << key;
    // Cleared first, so that the removal below is the only thing that can have set the flag when
    // it is checked.
    mpScene->mRender.mbLightingDirty = false;
    // Removing the object data destroys the light, and mpLamp must not be used from here on. A
    // callback left behind in the property set would call into the destroyed light at the next key
    // change.
    ASSERT_TRUE(scenetest::Find("lamp")->GetNode()->RemoveObjData<LightInstance>(Symbol()));
    EXPECT_TRUE(mpScene->mRender.mbLightingDirty) << "the scene's light list is flagged";
    EXPECT_EQ(mpScene->mRender.mLights.GetCount(), 0);
    for (const char* key : keys)
        EXPECT_EQ(props->GetNumKeyCallbacks(Symbol(key)), 0) << key;
}

// The plain-store keys, the type and the cell blend mode call the light's
// own setters: each key's callback is the member delegate of its setter.
TEST_F(LightRecords, TheKeysCallTheLightsOwnSetters) {
    PropertySet* props = scenetest::Find("lamp")->mhAgentProps.GetObject();
    LightInstance* l = mpLamp;
    using L = LightInstance;
    // Each row makes a new delegate for the expected setter. The property set holds its own
    // delegates, so a match depends on the light and the function being equal, not on the
    // delegate's address.
    const struct {
        const char* key;
        FunctionBase* setter;
    } keys[] = {
        {"Light Render Layer", MakeMethodDelegate(l, &L::SetRenderLayer)},
        {"Light Spot Alpha Mode", MakeMethodDelegate(l, &L::SetSpotAlphaMode)},
        {"Light Spot Texture", MakeMethodDelegate(l, &L::SetSpotTexture)},
        {"Light Spot Texture Translate", MakeMethodDelegate(l, &L::SetSpotTextureTranslate)},
        {"Light Spot Texture Scale", MakeMethodDelegate(l, &L::SetSpotTextureScale)},
        {"Light Spot Texture Shear", MakeMethodDelegate(l, &L::SetSpotTextureShear)},
        {"Light Spot Texture Shear Origin", MakeMethodDelegate(l, &L::SetSpotTextureShearOrigin)},
        {"Light Spot Texture Rotate", MakeMethodDelegate(l, &L::SetSpotTextureRotate)},
        {"Light Spot Texture Rotate Origin", MakeMethodDelegate(l, &L::SetSpotTextureRotateOrigin)},
        {"Light Type", MakeMethodDelegate(l, &L::SetLightTypeValue)},
        {"Cell Blend Mode", MakeMethodDelegate(l, &L::SetCellBlendModeValue)},
    };
    for (const auto& k : keys) {
        ASSERT_NE(k.setter, nullptr) << k.key;
        EXPECT_TRUE(props->HasKeyCallback(Symbol(k.key), k.setter)) << k.key;
        // The row's delegate was only a pattern for the comparison and still belongs to the test,
        // so it is freed here.
        k.setter->Delete(FunctionBase::kDelete_Free);
    }
    // The type's setter compares first, then marks the scene's lighting.
    LightType gobo;
    gobo.mLightType = 5;
    // The flag is reset before each change, so its state afterwards tells what that one change
    // did.
    mpScene->mRender.mbLightingDirty = false;
    SetKey("lamp", "Light Type", gobo);
    EXPECT_EQ(l->type.mLightType, 5);
    EXPECT_TRUE(mpScene->mRender.mbLightingDirty);
    mpScene->mRender.mbLightingDirty = false;
    // Setting type 5 over type 5 leaves the flag clear, so a property set that reapplies the same
    // value does not cause the scene's lighting to be rebuilt.
    SetKey("lamp", "Light Type", gobo);
    EXPECT_FALSE(mpScene->mRender.mbLightingDirty) << "the same type changes nothing";
    EnumLightCellBlendMode screen;
    screen.mVal = 3;
    SetKey("lamp", "Cell Blend Mode", screen);
    EXPECT_EQ(l->cellBlendMode.mVal, 3);
}

// ---- Baked light-probe and light-scene records ----

Bytes Written(void* object, MetaClassDescription* type) {
    // Gives the bytes that the type's own serialize operation writes to a fresh memory stream. The
    // object is untyped, so the description must match its real type. A failure is reported
    // without stopping, and the bytes written so far are returned.
    MemoryMetaStream w;
    EXPECT_EQ(Meta::PerformOperation(object, type, nullptr, MetaOperation_Serialize, &w), eMetaOp_Succeed);
    return w.GetBytes();
}

// Takes the description from the static type of the argument, so object and description cannot
// disagree. The reference is not const because the operation takes a plain pointer for both
// reading and writing.
template <class T>
Bytes WrittenOf(T& value) {
    return Written(&value, GetMetaClassDescription<T>());
}

// The light's two enumerations are stored by value: the bytes of their int32.
TEST_F(LightRecords, TheLightEnumerationsAreStoredByTheirValues) {
    // Compared with the bytes of a plain int32 holding the same number, so a block, a name or any
    // other wrapping around the value would make the two differ.
    LightType gobo;
    gobo.mLightType = 5;
    int32_t five = 5;
    EXPECT_EQ(WrittenOf(gobo), WrittenOf(five));
    EnumLightCellBlendMode overlay;
    overlay.mVal = 4;
    int32_t four = 4;
    EXPECT_EQ(WrittenOf(overlay), WrittenOf(four));
}

// Pins both the description and the byte layout. The expected bytes are built by hand from smaller
// writes, so a change in the order or the nesting of the record's members shows as a difference.
TEST_F(LightSceneRecords, ADefaultSceneRecordWritesFourEmptyEntriesThenTwoZeros) {
    MetaClassDescription* scene = GetMetaClassDescription<K7LightSceneInternalData>();
    ASSERT_NE(scene, nullptr);
    EXPECT_TRUE(scene->HasFlags(0x20));
    // The index is part of the member name: the four elements of the array are described as four
    // separate members, not as one array member.
    const char* names[] = {"mEntryForQuality[0]", "mEntryForQuality[1]",   "mEntryForQuality[2]",
                           "mEntryForQuality[3]", "mStationaryLightCount", "mBakeVersion"};
    const MetaMemberDescription* m = scene->mFirstMember;
    for (const char* name : names) {
        ASSERT_NE(m, nullptr) << name;
        EXPECT_STREQ(m->mName, name);
        m = m->mNextMember;
    }
    EXPECT_EQ(m, nullptr);
    EXPECT_TRUE(GetMetaClassDescription<K7LightProbeInternalData>()->HasFlags(0x20));

    K7LightSceneInternalData record;
    const Bytes stored = WrittenOf(record);
    // The same bytes as four entries, each in its block holding an empty
    // page array and an empty handle in theirs, then the two bare counters.
    MemoryMetaStream expected;
    // The outer block belongs to the entry and the two inner ones to its members. Leaving out one
    // begin and end pair would change the bytes even though all the contents are empty.
    for (int i = 0; i < 4; ++i) {
        DCArray<K7LightSceneInternalData::LightmapPage> pages;
        Handle<K7Texture> none;
        expected.BeginBlock();
        expected.BeginBlock();
        ASSERT_EQ(Perform(pages, MetaOperation_Serialize, &expected), eMetaOp_Succeed);
        expected.EndBlock();
        expected.BeginBlock();
        ASSERT_EQ(Perform(none, MetaOperation_Serialize, &expected), eMetaOp_Succeed);
        expected.EndBlock();
        expected.EndBlock();
    }
    uint32_t zero = 0, zeroToo = 0;
    expected.serialize_uint32(zero);
    expected.serialize_uint32(zeroToo);
    // Compared separately so that a failure first reports how far apart the lengths are, which
    // helps when the full byte dump is long.
    EXPECT_EQ(stored.size(), expected.GetBytes().size());
    EXPECT_EQ(stored, expected.GetBytes());
}

TEST_F(LightSceneRecords, ACopyAddsOneReferencePerTextureAndItsEndReleasesThem) {
    Handle<K7Texture> atlasA(String("atlas_a.d3dtx"));
    Handle<K7Texture> atlasB(String("atlas_b.d3dtx"));
    Handle<K7Texture> volume(String("volume.d3dtx"));
    K7LightSceneInternalData source;
    K7LightSceneInternalData::LightmapPage page;
    page.mhTextureAtlas = atlasA;
    // The array stores its own copy of the page, so the same local page can be given another
    // texture and pushed again.
    source.mEntryForQuality[0].mLightmapPages.PushBack(page);
    page.mhTextureAtlas = atlasB;
    source.mEntryForQuality[0].mLightmapPages.PushBack(page);
    // The page still holds the second atlas, which puts that texture into the record twice, in
    // quality 0 and in quality 2.
    source.mEntryForQuality[2].mLightmapPages.PushBack(page);
    // Empties the local page so that only the record and the named handles hold the textures while
    // the counts are compared.
    page.mhTextureAtlas.Clear();
    source.mEntryForQuality[1].mhStaticShadowVolumeTexture = volume;
    source.mStationaryLightCount = 3;
    source.mBakeVersion = 9;
    // Taken after the source is filled, so the source's own references are part of the baseline. A
    // copy must then add 1 for the first atlas, 2 for the second (it is on two pages) and 1 for
    // the volume.
    const int32_t a = atlasA.GetObjectInfo()->GetRefCount();
    const int32_t b = atlasB.GetObjectInfo()->GetRefCount();
    const int32_t v = volume.GetObjectInfo()->GetRefCount();

    MetaClassDescription* type = GetMetaClassDescription<K7LightSceneInternalData>();
    void* copy = type->New();
    ASSERT_NE(copy, nullptr);
    type->CopyConstruct(copy, &source);
    EXPECT_EQ(atlasA.GetObjectInfo()->GetRefCount(), a + 1);
    EXPECT_EQ(atlasB.GetObjectInfo()->GetRefCount(), b + 2);
    EXPECT_EQ(volume.GetObjectInfo()->GetRefCount(), v + 1);
    EXPECT_EQ(static_cast<K7LightSceneInternalData*>(copy)->mBakeVersion, 9u);
    // The copy must also be equal in content; comparing the stored forms covers all described
    // members at once, including the page arrays.
    EXPECT_EQ(WrittenOf(*static_cast<K7LightSceneInternalData*>(copy)), WrittenOf(source));
    // Deleting through the description has to run the record's destructor; freeing only the memory
    // would leave all three counts raised.
    type->Delete(copy);
    EXPECT_EQ(atlasA.GetObjectInfo()->GetRefCount(), a);
    EXPECT_EQ(atlasB.GetObjectInfo()->GetRefCount(), b);
    EXPECT_EQ(volume.GetObjectInfo()->GetRefCount(), v);
}

// A stored layout naming only some members, read straight into an object.
SerializedVersionInfo LayoutOf(MetaClassDescription* type,
                               const std::vector<std::pair<const char*, MetaClassDescription*>>& members) {
    // Describes a file's layout as the reader would know it: the type's symbol, a version, and for
    // each member its name, type name, type symbol and size. The order of the list is the order in
    // which the values lie in the stream, so callers must write them in that order.
    SerializedVersionInfo layout;
    layout.mTypeSymbolCrc = type->GetCleanTypeSymbol().GetCRC();
    layout.mVersionCrc = 0x5151u;
    for (const auto& [name, memberType] : members)
        layout.mMembers.push_back(
            {name, memberType->GetCleanTypeName(), memberType->mTypeSymbol.GetCRC(), false, memberType->mSize, 0});
    return layout;
}

TEST_F(LightSceneRecords, ProbeCellsAndCoefficientsKeepTheirStoredForms) {
    // Nine floats in an "SArray" object with no count; a matrix as sixteen bare floats.
    SArray<float, 9> nine;
    for (int i = 0; i < 9; ++i)
        nine[i] = float(i) + 0.5f;
    // Nine floats of 4 bytes make 36; a stored element count would make the result larger.
    EXPECT_EQ(WrittenOf(nine).size(), 36u);
    Matrix4 matrix;
    // Sixteen floats of 4 bytes make 64, with no room for block lengths around the rows.
    EXPECT_EQ(WrittenOf(matrix).size(), 64u);
    EXPECT_TRUE(GetMetaClassDescription<Matrix4>()->HasFlags(0x2));

    LightProbeData::ProbeSH probe;
    // Three colour channels of nine 4-byte floats make 108 bytes, and a default probe has to be
    // zero in all of them.
    const uint8_t zeros[108] = {};
    EXPECT_EQ(std::memcmp(&probe, zeros, sizeof zeros), 0);
    probe.mGreen = nine;
    // Each channel costs 4 bytes for its block on top of its 36 bytes of floats, so the three come
    // to 120.
    EXPECT_EQ(WrittenOf(probe).size(), 3u * (4u + 36u)) << "each channel in its block";

    // A cell whose stream holds the indices but no matrix keeps the identity.
    MetaClassDescription* cell = GetMetaClassDescription<LightProbeData::Tetrahedra>();
    ASSERT_NE(cell, nullptr);
    MetaClassDescription* four = GetMetaClassDescription<SArray<int32_t, 4>>();
    // Leaves the cell's matrix out on purpose and names only the two index arrays; they are
    // written to the stream below in this same order.
    const SerializedVersionInfo layout = LayoutOf(cell, {{"mPointIndex", four}, {"mNeighbourIndex", four}});
    SArray<int32_t, 4> points, neighbours;
    // Gives the points 10 to 13 and the neighbours -1 to -4. All eight values differ, so a read
    // that swaps the arrays or shifts an element is noticed.
    for (int i = 0; i < 4; ++i) {
        points[i] = 10 + i;
        neighbours[i] = -1 - i;
    }
    MemoryMetaStream w;
    ASSERT_EQ(Perform(points, MetaOperation_Serialize, &w), eMetaOp_Succeed);
    ASSERT_EQ(Perform(neighbours, MetaOperation_Serialize, &w), eMetaOp_Succeed);
    DCArray<LightProbeData::Tetrahedra> cells;
    // The cell is constructed by the array before the read. The read touches only members that the
    // layout names, so whatever the matrix holds afterwards is what construction put there.
    LightProbeData::Tetrahedra* read = cells.AddDefault();
    ASSERT_NE(read, nullptr);
    MemoryMetaStream r(w.GetBytes());
    ASSERT_EQ(Meta::ReadStoredLayout(read, cell, &r, layout), eMetaOp_Succeed);
    // The last point and the first neighbour lie on the two sides of the boundary between the
    // arrays; both being right shows that the reader consumed exactly one array before the next.
    EXPECT_EQ(read->mPointIndex[3], 13);
    EXPECT_EQ(read->mNeighbourIndex[0], -1);
    EXPECT_TRUE(read->mMatrix.IsIdentity(1e-6f));
}

// Both internal-data records as property-set values come back whole; the
// set seeds the property-set fuzz target.
TEST_F(LightSceneRecords, InternalDataRecordsComeBackThroughAPropertySet) {
    // Only some quality entries are filled, at different indices in the two records, so an entry
    // that comes back in the wrong place is found.
    K7LightSceneInternalData scene;
    K7LightSceneInternalData::LightmapPage page;
    page.mhTextureAtlas = Handle<K7Texture>(String("town_lightmap_0.d3dtx"));
    page.mFlags.mFlags = 1;
    scene.mEntryForQuality[1].mLightmapPages.PushBack(page);
    scene.mEntryForQuality[3].mhStaticShadowVolumeTexture = Handle<K7Texture>(String("town_volume.d3dtx"));
    scene.mStationaryLightCount = 2;
    scene.mBakeVersion = 7;
    K7LightProbeInternalData probe;
    probe.mEntryForQuality[2].mShadowTextureScale = {0.5f, 0.25f, 2.0f};
    probe.mEntryForQuality[2].mShadowTextureBias = {-1.0f, 0.0f, 3.0f};
    PropertySet set;
    set.SetKeyValue(Symbol("LightEnv - Internal Data"), scene);
    set.SetKeyValue(Symbol("Probe Internal Data"), probe);
    MetaClassDescription* setType = GetMetaClassDescription<PropertySet>();
    // Goes through a complete stored file, not just a bare serialize call, so the types of the
    // values inside the set must be found again when it is read.
    const auto file = testsupport::StoredFileOf(&set, setType);
    PropertySet back;
    ASSERT_EQ(testsupport::ReadStoredFile(file, &back, setType), eMetaOp_Succeed);
    const auto* readScene = back.GetKeyValue<K7LightSceneInternalData>(Symbol("LightEnv - Internal Data"));
    ASSERT_NE(readScene, nullptr);
    ASSERT_EQ(readScene->mEntryForQuality[1].mLightmapPages.GetSize(), 1);
    // The handles are compared by object name, so the test does not depend on the textures
    // themselves being loaded.
    EXPECT_EQ(readScene->mEntryForQuality[1].mLightmapPages[0].mhTextureAtlas.GetObjectName(),
              Symbol("town_lightmap_0.d3dtx"));
    EXPECT_EQ(readScene->mEntryForQuality[1].mLightmapPages[0].mFlags.mFlags, 1u);
    EXPECT_EQ(readScene->mEntryForQuality[3].mhStaticShadowVolumeTexture.GetObjectName(),
              Symbol("town_volume.d3dtx"));
    EXPECT_EQ(readScene->mStationaryLightCount, 2u);
    EXPECT_EQ(readScene->mBakeVersion, 7u);
    const auto* readProbe = back.GetKeyValue<K7LightProbeInternalData>(Symbol("Probe Internal Data"));
    ASSERT_NE(readProbe, nullptr);
    EXPECT_TRUE(readProbe->mEntryForQuality[2].mShadowTextureScale == (Vector3{0.5f, 0.25f, 2.0f}));
    EXPECT_TRUE(readProbe->mEntryForQuality[2].mShadowTextureBias == (Vector3{-1.0f, 0.0f, 3.0f}));
    // An entry that was left alone must come back with its default scale and not with the values
    // of its neighbour.
    EXPECT_TRUE(readProbe->mEntryForQuality[0].mShadowTextureScale == Vector3());
    // The exact bytes are handed on as the seed named lightrecords.bin, so changing any value
    // above, or the stored form of the types involved, also changes that seed.
    ExpectCommittedSeed("meta/fuzzpropset", "lightrecords.bin", std::string(file.begin(), file.end()));
}

// ---- Indirect-lighting records ----

TEST_F(IndirectLightingRecords, ASignatureStoredAsABareValueLoadsOutOfDate) {
    MetaClassDescription* data = GetMetaClassDescription<EnlightenData>();
    ASSERT_NE(data, nullptr);
    EXPECT_TRUE(data->HasFlags(0x200000));
    const char* names[] = {"mSignature", "mName", "mSystemData", "mProbeData"};
    const MetaMemberDescription* m = data->mFirstMember;
    for (const char* name : names) {
        ASSERT_NE(m, nullptr);
        EXPECT_STREQ(m->mName, name);
        m = m->mNextMember;
    }
    // The layout states that the member was stored as a plain 64-bit integer, while the described
    // member is now a structure, so the reader has to convert it.
    const SerializedVersionInfo layout = LayoutOf(data, {{"mSignature", GetMetaClassDescription<uint64_t>()}});
    MemoryMetaStream w;
    uint64_t bare = 0x1234;
    w.serialize_uint64(bare);
    EnlightenData loaded;
    MemoryMetaStream r(w.GetBytes());
    ASSERT_EQ(Meta::ReadStoredLayout(&loaded, data, &r, layout), eMetaOp_Succeed);
    // The stored number lands in the signature field. The stream carries no version, and the
    // loaded one is 0, which differs from the version 2 that the seed test below writes; this is
    // how such data can be told apart.
    EXPECT_EQ(loaded.mSignature.mSignature, 0x1234u);
    EXPECT_EQ(loaded.mSignature.mMagicNumber, 0x29384756u);
    EXPECT_EQ(loaded.mSignature.mVersion, 0u);
}

// A hand-made kit buffer: a header of `header` bytes filled with a pattern,
// each descriptor's size at its slot + 8, the sections after it.
struct KitCase {
    const char* mLabel;
    // Also the index into kKitLayouts, so the numbering here and the order of that table must be
    // kept the same.
    int32_t mWhich;  // 0 probe set, 1 system core, 2 input workspace, 3 cluster materials
    // One size per descriptor, in slot order. A size below 1 stands for a section that takes no
    // room.
    std::vector<int32_t> mSizes;
    // The whole buffer in bytes, header included. It is chosen apart from the section sizes so
    // that the two can disagree.
    int32_t mBufferSize;
    bool mbBound;
};

// The header length and the offsets of the descriptors in it. A descriptor takes 16 bytes: 8 for
// the section's address, then 4 for its size, then 4 more that the tests leave as filler.
struct KitLayout {
    int32_t mHeader;
    std::vector<int32_t> mSlots;
};

// Every header ends right after its last descriptor, as in 192 + 16 = 208, 96 + 16 = 112, 64 + 16
// = 80 and 32 + 16 = 48. All four lengths are multiples of 16, so the first section needs no
// padding.
const KitLayout kKitLayouts[] = {
    {208, {128, 144, 160, 176, 192}},
    {112, {48, 64, 80, 96}},
    {80, {16, 32, 48, 64}},
    {48, {16, 32}},
};

std::vector<uint8_t> KitBuffer(const KitLayout& layout, const std::vector<int32_t>& sizes, int32_t total) {
    // A negative total gives an empty buffer, as the cast to size_t would otherwise ask for an
    // enormous one. The filler is not zero, so a header byte that binding changes by mistake
    // stands out.
    std::vector<uint8_t> bytes(size_t(total > 0 ? total : 0), 0xAB);
    for (size_t i = 0; i < layout.mSlots.size() && i < sizes.size(); ++i) {
        // A descriptor that would reach past the buffer ends the loop, so short buffers can be
        // made without writing outside them. In 207 bytes the slot at 192 needs 208 and is left
        // out.
        if (size_t(layout.mSlots[i]) + 16 > bytes.size()) break;
        // The address starts as zero, as in stored data, and only the size is filled in. Slots
        // without a given size keep the filler.
        std::memset(bytes.data() + layout.mSlots[i], 0, 8);
        std::memcpy(bytes.data() + layout.mSlots[i] + 8, &sizes[i], 4);
    }
    return bytes;
}

TEST_F(IndirectLightingRecords, HandMadeBuffersBindOnlyWhenTheirSectionsFit) {
    // Each section starts at the next multiple of 16, and the buffer must end where the last
    // section ends or at that end rounded up to 16. Sizes 16 and 8 after a 208-byte header end at
    // 232, so 240 binds and 248 does not. Four system-core sections of 8 start at 112, 128, 144
    // and 160 and end at 168, which is 112 + 48 + 8.
    const KitCase cases[] = {
        {"a probe set shorter than its header", 0, {}, 207, false},
        {"a probe set of exactly its header with no sections", 0, {0, 0, 0, 0, 0}, 208, true},
        {"sections ending at the size", 0, {16, 0, 32, 0, 0}, 208 + 16 + 32, true},
        {"sections 8 short, size their end rounded up", 0, {16, 8, 0, 0, 0}, 208 + 16 + 16, true},
        {"sections 8 short, size 8 past the rounding", 0, {16, 8, 0, 0, 0}, 208 + 16 + 16 + 8, false},
        {"a section past the buffer", 0, {64, 0, 0, 0, 0}, 208 + 32, false},
        {"zero and negative sizes take no room", 0, {0, -5, 16, -1, 0}, 208 + 16, true},
        {"the system core's four sections", 1, {8, 8, 8, 8}, 112 + 48 + 8, true},
        {"a system core one byte short", 1, {16, 16, 16, 16}, 112 + 63, false},
        {"the input workspace", 2, {32, 0, 16, 0}, 80 + 48, true},
        {"the cluster materials", 3, {4, 4}, 48 + 16 + 4, true},
        {"cluster materials with a negative total", 3, {4, 4}, -16, false},
    };
    for (const KitCase& c : cases) {
        SCOPED_TRACE(c.mLabel);
        const KitLayout& layout = kKitLayouts[c.mWhich];
        const std::vector<uint8_t> bytes = KitBuffer(layout, c.mSizes, c.mBufferSize);
        // Points at the buffer and the binding that the case is about, so the checks below are
        // written once for all four kinds. The owning objects are made anew for every case and
        // carry nothing over.
        BinaryBuffer* buffer = nullptr;
        void** binding = nullptr;
        EnlightenProbeData probe;
        EnlightenSystemData system;
        switch (c.mWhich) {
            case 0: buffer = &probe.mRadProbeSetCore, binding = &probe.mpRadProbeSetCore; break;
            case 1: buffer = &system.mRadSystemCore, binding = &system.mpRadSystemCore; break;
            case 2: buffer = &system.mInputWorkspace, binding = &system.mpInputWorkspace; break;
            default:
                buffer = &system.mClusterAlbedoWorkspaceMaterial, binding = &system.mpClusterAlbedoWorkspaceMaterial;
        }
        if (c.mBufferSize > 0) {
            // The local bytes stay as the untouched original, against which the header is compared
            // after binding.
            ASSERT_TRUE(buffer->Allocate(c.mBufferSize, bytes.data()));
        } else {
            buffer->mDataSize = c.mBufferSize;  // a stored size below 0 with no block
        }
        if (c.mWhich == 0)
            probe.BindKitBlocks();
        else
            system.BindKitBlocks();
        // Checks both directions: a fitting buffer has to be bound and any other must leave the
        // binding null. Fatal, because the code below reads through the bound block.
        ASSERT_EQ(*binding != nullptr, c.mbBound);
        if (!c.mbBound) {
            // Puts the size back to 0 before the owning object is destroyed, so that its clean-up
            // does not see a negative size.
            if (c.mBufferSize <= 0) buffer->mDataSize = 0;
            continue;
        }
        EXPECT_EQ(*binding, static_cast<void*>(buffer->mpData));
        // The sections are placed by absolute address. Only a block that starts on a multiple of
        // 16 makes that the same as rounding the offsets inside the buffer, which is how the case
        // sizes were worked out.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(buffer->mpData) % 16, 0u);
        // Each slot holds its section's address (null for a size below 1);
        // every byte of the header outside the slots is as it was.
        uintptr_t cursor = reinterpret_cast<uintptr_t>(buffer->mpData) + uintptr_t(layout.mHeader);
        for (size_t i = 0; i < layout.mSlots.size(); ++i) {
            uintptr_t slot;
            std::memcpy(&slot, buffer->mpData + layout.mSlots[i], sizeof slot);
            // An absent section neither advances the cursor nor aligns it, so the next present one
            // starts as if the absent one were not listed.
            if (c.mSizes[i] < 1) {
                EXPECT_EQ(slot, 0u) << i;
                continue;
            }
            // Rounds up to a multiple of 16 and leaves a multiple as it is: an offset of 120
            // becomes 128, while 128 stays 128.
            cursor = (cursor + 15) & ~uintptr_t(15);
            EXPECT_EQ(slot, cursor) << i;
            cursor += uintptr_t(c.mSizes[i]);
        }
        for (int32_t at = 0; at < layout.mHeader; ++at) {
            bool inSlot = false;
            // Only the 8 address bytes of a descriptor may change. Its size field at slot + 8
            // counts as outside and must keep its value.
            for (int32_t s : layout.mSlots)
                inSlot = inSlot || (at >= s && at < s + 8);
            if (!inSlot) {
                // Fatal, so that a damaged header reports its first wrong byte rather than up to
                // two hundred of them.
                ASSERT_EQ(buffer->mpData[at], bytes[size_t(at)]) << "byte " << at;
            }
        }
    }
}

TEST_F(IndirectLightingRecords, AnUnboundProbeSetStillLoads) {
    EnlightenProbeData probe;
    probe.mEnvTileName = Symbol("tile");
    // One byte below the 208 of the header, the largest size that is still too short to bind.
    const std::vector<uint8_t> bytes = KitBuffer(kKitLayouts[0], {}, 207);
    ASSERT_TRUE(probe.mRadProbeSetCore.Allocate(207, bytes.data()));
    MemoryMetaStream w;
    ASSERT_EQ(Perform(probe, MetaOperation_Serialize, &w), eMetaOp_Succeed);
    EnlightenProbeData read;
    MemoryMetaStream r(w.GetBytes());
    // The same description wrote these bytes a moment ago, and the flag tells the reading stream
    // that the versions agree.
    r.SetFlags(MetaStream::eFlag_VersionsMatch);
    EXPECT_EQ(Perform(read, MetaOperation_Serialize, &r), eMetaOp_Succeed);
    EXPECT_EQ(read.mEnvTileName, Symbol("tile"));
    // The data is kept as it was stored even though it cannot be bound. Users of the probe data
    // therefore have to test the binding pointer, since a filled buffer alone does not mean that
    // there is one.
    EXPECT_EQ(read.mRadProbeSetCore.mDataSize, 207);
    EXPECT_EQ(read.mpRadProbeSetCore, nullptr);
}

// The "enl" fuzz target's seed of hand-made blocks: a probe set shorter
// than its header and a system core whose sections run past its end, next to
// a probe set that binds with a zero and a negative section.
TEST_F(IndirectLightingRecords, HandMadeBlocksSeedTheDataFuzzTarget) {
    EnlightenData data;
    data.mSignature.mMagicNumber = EnlightenSignature::kMagic;
    data.mSignature.mVersion = 2;
    data.mName = "edges.enl";
    EnlightenProbeData shortSet;
    const std::vector<uint8_t> shortBytes = KitBuffer(kKitLayouts[0], {}, 207);
    ASSERT_TRUE(shortSet.mRadProbeSetCore.Allocate(207, shortBytes.data()));
    data.mProbeData.PushBack(shortSet);
    EnlightenProbeData fitting;
    // The present sections end at 208 + 16 + 8 = 232, which rounds up to the buffer's 240, so this
    // set binds in spite of its zero and negative entries.
    const std::vector<uint8_t> fitBytes = KitBuffer(kKitLayouts[0], {0, -5, 16, 0, 8}, 208 + 16 + 16);
    ASSERT_TRUE(fitting.mRadProbeSetCore.Allocate(240, fitBytes.data()));
    data.mProbeData.PushBack(fitting);
    EnlightenSystemData overrun;
    overrun.mName = Symbol("edges");
    // The sections would need 112 + 4 * 64 = 368 bytes, but the buffer has only 240.
    const std::vector<uint8_t> coreBytes = KitBuffer(kKitLayouts[1], {64, 64, 64, 64}, 112 + 128);
    ASSERT_TRUE(overrun.mRadSystemCore.Allocate(240, coreBytes.data()));
    data.mSystemData.PushBack(overrun);
    MemoryMetaStream w;
    ASSERT_EQ(Perform(data, MetaOperation_Serialize, &w), eMetaOp_Succeed);
    EnlightenData read;
    MemoryMetaStream r(w.GetBytes());
    r.SetFlags(MetaStream::eFlag_VersionsMatch);
    ASSERT_EQ(Perform(read, MetaOperation_Serialize, &r), eMetaOp_Succeed);
    ASSERT_EQ(read.mProbeData.GetSize(), 2);
    // One unbound set must not affect the others: the load as a whole succeeds, and each entry is
    // bound or left null on its own.
    EXPECT_EQ(read.mProbeData[0].mpRadProbeSetCore, nullptr);
    EXPECT_NE(read.mProbeData[1].mpRadProbeSetCore, nullptr);
    EXPECT_EQ(read.mSystemData[0].mpRadSystemCore, nullptr);
    // Wraps the bare bytes as a complete stream with its two other sections empty, the form in
    // which the seed is kept.
    const MemoryMetaStream::Bytes file = BuildStreamBytes(w.GetBytes(), {}, {});
    ExpectCommittedSeed("render/fuzzenlighten", "edges.bin", std::string(file.begin(), file.end()));
}

// ---- Frame-heap cameras and records ----

TEST_F(LightFrameHeap, ACameraGoesOnceAtThePopAndViewCamerasAreDropped) {
    LinearHeap heap(4096);
    heap.PushContext();
    Camera* camera = heap.New<Camera>();
    ASSERT_NE(camera, nullptr);
    // The weak pointer does not keep the camera alive, so it turns null exactly when the camera is
    // destroyed and lets the test watch the pop.
    WeakPtr<Camera> watch(camera);
    // The context lists the objects whose destructors the pop must run, and the camera is the
    // first of them.
    EXPECT_EQ(heap.GetTopContext()->mObjects.mCount, 1);
    LightViewCamera* views = heap.NewArray<LightViewCamera>(3);
    ASSERT_NE(views, nullptr);
    EXPECT_EQ(heap.GetTopContext()->mObjects.mCount, 1) << "view cameras need no wrapper";
    // Looks at every element, because an array allocation has to construct all three cameras and
    // not just the first.
    for (int i = 0; i < 3; ++i) {
        const LightViewCamera& v = views[i];
        EXPECT_TRUE(v.mView.IsIdentity(1e-6f));
        EXPECT_TRUE(v.mProjection.IsIdentity(1e-6f));
        EXPECT_TRUE(v.mViewProjection.IsIdentity(1e-6f));
        EXPECT_EQ(v.mPlaneCount, 6);
        for (const Plane& p : v.mPlanes)
            EXPECT_TRUE(p == Plane());
        EXPECT_EQ(v.mNear, 0.0f);
        EXPECT_EQ(v.mFar, 0.0f);
        EXPECT_EQ(v.mpNode, nullptr);
        for (void* slot : v.mViewSlots)
            EXPECT_EQ(slot, nullptr);
    }
    LightViewCamera copy = views[1];
    EXPECT_EQ(copy.mPlaneCount, 6);
    ShadowDrawRecord* draw = heap.New<ShadowDrawRecord>();
    ASSERT_NE(draw, nullptr);
    ShadowGridResult* grid = heap.New<ShadowGridResult>();
    ASSERT_NE(grid, nullptr);
    // The grid result added the second entry; the draw record in between added none, because it
    // has nothing to destroy.
    EXPECT_EQ(heap.GetTopContext()->mObjects.mCount, 2) << "the draw record is not registered";
    // Read while the grid result is alive, so one fewer afterwards means that its destructor ran.
    // Other live results, if there are any, do not disturb the comparison.
    const int32_t live = ShadowGridResult::GetLiveCount();
    EXPECT_NE(watch.Get(), nullptr);
    // Runs the destructors listed in the context and takes back its memory. The cameras, records
    // and view array above must not be touched after this.
    heap.PopContext();
    EXPECT_EQ(watch.Get(), nullptr);
    EXPECT_EQ(ShadowGridResult::GetLiveCount(), live - 1) << "the grid result and its lock went";
}

// Tells destroying a group apart from returning its block, by watching the pool's used bytes after
// each step.
TEST_F(LightFrameHeap, AGroupDeletedToKeepItsMemoryStaysOutOfThePool) {
    ObjectPool* pool = LightGroup::GetAllocationPool();
    ASSERT_NE(pool, nullptr);
    const int64_t used = pool->GetUsedBytes();
    auto* kept = new LightGroup(nullptr, Symbol("kept"));
    ASSERT_NE(kept, nullptr);
    const int64_t withOne = pool->GetUsedBytes();
    EXPECT_GT(withOne, used);
    // With the keep flag added the destructor runs but the block stays taken, so the caller now
    // has raw memory to hand back.
    LightGroup::Delete(kept, LightGroup::eDelete_Free | LightGroup::eDelete_KeepMemory);
    EXPECT_EQ(pool->GetUsedBytes(), withOne) << "destroyed, not returned";
    // Returns the block directly, without a second destructor call on the group that is already
    // destroyed.
    LightGroup::operator delete(kept, sizeof(LightGroup));
    EXPECT_EQ(pool->GetUsedBytes(), used);
    auto* freed = new LightGroup(nullptr, Symbol("freed"));
    // With the free flag alone, one call both destroys the group and returns its block.
    LightGroup::Delete(freed, LightGroup::eDelete_Free);
    EXPECT_EQ(pool->GetUsedBytes(), used);
}

// The lighting modules' descriptions make a detached module, and answer null
// (constructing nothing) when the heap gives no block instead of ending the
// program.
TEST(LightModuleTypes, NewAnswersNullWhenTheHeapGivesNoBlock) {
    MetaClassDescription* const modules[] = {
        GetMetaClassDescription<LightProbe>(),
        GetMetaClassDescription<CinematicLight>(),
        GetMetaClassDescription<CinematicLightRig>(),
        GetMetaClassDescription<EnvironmentTile>(),
        GetMetaClassDescription<Environment>(),
        GetMetaClassDescription<EnvironmentLightGroup>(),
        GetMetaClassDescription<EnvironmentLight>(),
        GetMetaClassDescription<EnlightenModule>(),
        GetMetaClassDescription<EnlightenSystem>(),
    };
    for (MetaClassDescription* d : modules) {
        ASSERT_NE(d, nullptr);
        // The refusal covers every allocation on this thread, so it lasts only for the one call.
        // It must be lifted before the expectation, which may itself allocate to build its
        // message.
        memory_hooks::SetThreadRefusesAllocations(true);
        void* refused = d->New();
        memory_hooks::SetThreadRefusesAllocations(false);
        EXPECT_EQ(refused, nullptr) << d->mTypeName;
        if (refused) d->Delete(refused);
        // The second attempt must succeed, which shows that the null came from the refusal and not
        // from a type that cannot be made at all.
        void* made = d->New();
        EXPECT_NE(made, nullptr) << d->mTypeName;
        if (made) d->Delete(made);
    }
    // A module made through its description belongs to no agent and no manager until it is
    // attached, so both pointers must start as null.
    auto* probe = static_cast<LightProbe*>(GetMetaClassDescription<LightProbe>()->New());
    ASSERT_NE(probe, nullptr);
    EXPECT_EQ(probe->lightManager, nullptr) << "detached";
    EXPECT_EQ(probe->agent.get(), nullptr);
    GetMetaClassDescription<LightProbe>()->Delete(probe);
}

TEST_F(LightFrameHeap, ClearEmptiesEveryOneOfTheEightyNineSlots) {
    ParameterSlotTable89 table;
    int marker = 0;
    // Gives all three fields of every slot a non-null value, so that a field which Clear skips is
    // seen in the count below.
    for (auto& slot : table.mSlots)
        slot = {3, &marker, &table};
    table.Clear();
    // Counting the clean slots gives one result for the whole table; if a single slot is missed,
    // the count is 88.
    int32_t cleared = 0;
    for (const auto& slot : table.mSlots)
        cleared += slot.mKind == 0 && !slot.mpResource && !slot.mpExtra;
    EXPECT_EQ(cleared, ParameterSlotTable89::kSlotCount);
    EXPECT_EQ(ParameterSlotTable89::kSlotCount, 89);
}

TEST_F(LightFrameHeap, ANewBindingTableStartsClearedAndClearEmptiesAFilledOne) {
    // A table made over used memory starts with every binding empty.
    alignas(SceneResourceTable) unsigned char memory[sizeof(SceneResourceTable)];
    // A field that the constructor forgets would keep the 0xAB pattern, whereas freshly obtained
    // memory might happen to be zero and hide it.
    std::memset(memory, 0xAB, sizeof(memory));
    auto* table = new (memory) SceneResourceTable();
    int texture = 0;
    for (const SceneResourceBinding& b : table->mBindings) {
        EXPECT_EQ(b.mKind, 0u);
        EXPECT_EQ(b.mpTexture, nullptr);
    }
    for (SceneResourceBinding& b : table->mBindings) {
        b.mKind = 4;
        // The address only has to be non-null. It is compared with null and not followed, so it
        // need not belong to a real texture.
        b.mpTexture = reinterpret_cast<K7Texture*>(&texture);
        b.mView.mFirstSlice = 7;
    }
    ParameterSlotTable89::Clear(*table);
    // The view is compared byte by byte with an all-zero one, which covers each of its fields
    // without naming them, including the first slice set to 7 above.
    const ResourceViewDesc zero = ZeroResourceView();
    int32_t cleared = 0;
    for (const SceneResourceBinding& b : table->mBindings)
        cleared += b.mKind == 0 && !b.mpTexture && std::memcmp(&b.mView, &zero, sizeof(zero)) == 0;
    EXPECT_EQ(cleared, ParameterSlotTable89::kSlotCount);
    // Asks the code that derives the parameter mask as well: with the table cleared it must not
    // report the first texture.
    K7EffectParameterMask mask;
    GetSceneResourceParameterMask(*table, &mask);
    EXPECT_FALSE(mask.Test(kK7EffectFirstTexture)) << "nothing left to bind";
}

// A camera at (0, 0, 10) looking at the origin, 1 to 100 units deep.
LightViewRecord LightingRecordsTestView() {
    LightViewRecord view;
    MatrixLookAtRH(view.mView, Vector3(0.0f, 0.0f, 10.0f), Vector3(0.0f, 0.0f, 0.0f), Vector3(0.0f, 1.0f, 0.0f));
    // A field of view of 1 radian and a square aspect, so half the view's width is about 0.55
    // times the depth. The near and far distances must match the clip fields set below.
    MatrixPerspectiveFovRH(view.mProjection, 1.0f, 1.0f, 1.0f, 100.0f);
    view.mNearClip = 1.0f;
    view.mFarClip = 100.0f;
    view.mWidth = 64;
    view.mHeight = 64;
    return view;
}

TEST_F(LightFrameHeap, TheClusteringJobIsAFrameHeapJobWithTheViewsCamera) {
    LinearHeap heap(1 << 20);
    heap.PushContext();
    // Counted before the job is made, so the check holds whatever the context already lists.
    const int32_t before = heap.GetTopContext()->mObjects.mCount;
    const LightViewRecord view = LightingRecordsTestView();
    // Needed only for the size of the grid, which depends on the view's 64 by 64 pixels. The job
    // writes into this memory, so the vector has to outlive its run.
    const LightClusterConstants constants =
        ComputeLightClusterConstants(int32_t(view.mWidth), int32_t(view.mHeight), 0.1f, 100.0f, false);
    // Filled with ones in every bit, so a word that reads zero afterwards must have been written
    // by the job.
    std::vector<uint32_t> grid(constants.GridElements(), 0xFFFFFFFFu);
    LightClusteringJob* job = NewLightClusteringJob(&heap, view, 0, nullptr, 0, grid.data());
    ASSERT_NE(job, nullptr);
    EXPECT_EQ(heap.GetTopContext()->mObjects.mCount, before + 1) << "wrapped, destroyed with the context";
    EXPECT_NE(job->GetFlags() & eJobFlag_NotRefCounted, 0) << "the heap owns it, not the references";
    EXPECT_EQ(job->GetResultData(), nullptr);

    // The camera copy: the matrices and their product, the clips, the eye
    // and six planes that hold what the view sees.
    const LightViewCamera& camera = job->mCamera;
    // The order is view first, then projection, and the bytes are compared, so the job has to form
    // the product in the same way.
    const Matrix4 product = view.mView * view.mProjection;
    EXPECT_EQ(std::memcmp(&camera.mViewProjection, &product, sizeof(product)), 0);
    EXPECT_EQ(std::memcmp(&camera.mView, &view.mView, sizeof(view.mView)), 0);
    EXPECT_EQ(camera.mNear, 1.0f);
    EXPECT_EQ(camera.mFar, 100.0f);
    // The view record is given no eye position, so the camera has to recover it from the view
    // matrix; the tolerance allows for the rounding in that step.
    EXPECT_NEAR(camera.mPosition.x, 0.0f, 1e-4f);
    EXPECT_NEAR(camera.mPosition.z, 10.0f, 1e-4f);
    EXPECT_EQ(camera.mPlaneCount, 6);
    struct Case {
        const char* what;
        Vector3 point;
        int32_t outside;  // the plane it is outside of; -1: inside all
    };
    // The eye is at z = 10 and looks towards smaller z. At the origin's depth of 10 the view
    // reaches about 5.5 units to each side, so 50 is well outside. z = 9.5 is only 0.5 deep,
    // before the near clip at 1, and z = -200 is 210 deep, past the far clip at 100.
    const Case cases[] = {
        {"the origin", Vector3(0.0f, 0.0f, 0.0f), -1},
        {"to the left", Vector3(-50.0f, 0.0f, 0.0f), 0},
        {"to the right", Vector3(50.0f, 0.0f, 0.0f), 1},
        {"below", Vector3(0.0f, -50.0f, 0.0f), 2},
        {"above", Vector3(0.0f, 50.0f, 0.0f), 3},
        {"nearer than the near clip", Vector3(0.0f, 0.0f, 9.5f), 4},
        {"beyond the far clip", Vector3(0.0f, 0.0f, -200.0f), 5},
    };
    for (const Case& c : cases) {
        // All six planes are tested for each point: it must be behind the named plane and in front
        // of the other five, which fixes the order of the planes as well as the direction they
        // face.
        for (int32_t i = 0; i < 6; ++i) {
            const Plane& p = camera.mPlanes[i];
            const float side = p.mNormal.x * c.point.x + p.mNormal.y * c.point.y + p.mNormal.z * c.point.z + p.mD;
            EXPECT_EQ(side < 0.0f, i == c.outside) << c.what << ", plane " << i;
        }
    }

    // Run through the scheduler's entry: the grid is filled (no lights:
    // zero) and the job finishes with result 0 and nothing to run next.
    EXPECT_EQ(job->Run(nullptr), nullptr);
    EXPECT_EQ(job->GetResult(), 0);
    for (uint32_t word : grid)
        ASSERT_EQ(word, 0u);
    // The job and the camera reference taken from it end here, while the grid belongs to the test
    // and remains valid.
    heap.PopContext();
    // Without a heap there is nowhere to place the job, and the answer is null instead of a crash.
    EXPECT_EQ(NewLightClusteringJob(nullptr, view, 0, nullptr, 0, grid.data()), nullptr);
}

// ---- Render math and pointer routines ----

TEST(RenderRoutines, ScaleVectorsAreKeptAwayFromZero) {
    struct Case {
        Vector3 mIn;
        Vector3 mOut;
    };
    // A vector that is zero in all components stays zero. Otherwise a component closer to zero
    // than 1e-6 is moved out to 1e-6 with its sign kept, so -2e-7 becomes -1e-6 and a plain 0
    // becomes +1e-6. A component already at the limit is unchanged.
    const Case cases[] = {
        {{0, 0, 0}, {0, 0, 0}},
        {{0, 2, 0}, {1e-6f, 2, 1e-6f}},
        {{-1e-9f, 1, 1}, {-1e-6f, 1, 1}},
        {{5e-7f, -3, -2e-7f}, {1e-6f, -3, -1e-6f}},
        {{1e-6f, -1e-6f, 4}, {1e-6f, -1e-6f, 4}},
    };
    for (const Case& c : cases) {
        // Starts from values that no case expects, so a component that is not written at all fails
        // the comparison.
        Vector3 out{9, 9, 9};
        Vector3::EnsureNonZeroComponents(out, c.mIn);
        EXPECT_TRUE(out == c.mOut) << c.mIn.x << " " << c.mIn.y << " " << c.mIn.z;
    }
}

TEST(RenderRoutines, MergingBoxesComparesBySignOfTheDifference) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const BoundingBox box{{-1, -2, -3}, {1, 2, 3}};
    struct Case {
        const char* mLabel;
        BoundingBox mOther;
        BoundingBox mExpected;
    };
    // The inverted infinite box must change nothing, which makes it usable as the start of a
    // merge. For the larger box each side is chosen by itself: the minimum x becomes -5 while the
    // minimum y stays -2.
    const Case cases[] = {
        {"an empty-looking box", {{inf, inf, inf}, {-inf, -inf, -inf}}, box},
        {"a larger box", {{-5, 0, 0}, {0, 9, 0}}, {{-5, -2, -3}, {1, 9, 3}}},
        {"a box inside", {{0, 0, 0}, {0.5f, 0.5f, 0.5f}}, box},
    };
    for (const Case& c : cases) {
        BoundingBox merged = box;
        // Merge changes the box in place and returns that same box, so calls can be chained.
        EXPECT_EQ(&merged.Merge(c.mOther), &merged);
        EXPECT_TRUE(merged == c.mExpected) << c.mLabel;
    }
    // Not a number on the other side: the minimum stays, the maximum takes it.
    BoundingBox merged = box;
    // The ordinary numbers mixed in show that each component is decided separately: y of the
    // minimum still becomes -7 and z of the maximum still becomes 8.
    merged.Merge({{nan, -7, nan}, {nan, nan, 8}});
    EXPECT_EQ(merged.mMin.x, -1.0f);
    EXPECT_EQ(merged.mMin.y, -7.0f);
    EXPECT_EQ(merged.mMin.z, -3.0f);
    // isnan is needed because a value that is not a number compares unequal even to itself.
    EXPECT_TRUE(std::isnan(merged.mMax.x));
    EXPECT_TRUE(std::isnan(merged.mMax.y));
    EXPECT_EQ(merged.mMax.z, 8.0f);
}

// A resource with no behaviour of its own, so that the reference counting of the base class can be
// tried without a texture or a device.
class CountedResource final : public K7GFXResource {};

TEST(RenderRoutines, ASelfAssignedResourcePointerKeepsItsCount) {
    auto* resource = new CountedResource();
    {
        Ptr<K7GFXResource> held(resource);
        EXPECT_EQ(resource->GetRefCount(), 1);
        Ptr<K7GFXResource>& same = held;
        // Releasing the old pointer before taking the new one would drop the count from 1 to 0
        // here and delete the resource that is about to be stored.
        held = same;
        EXPECT_EQ(resource->GetRefCount(), 1);
        Ptr<K7GFXResource> other(resource);
        // Two different pointers to one resource: the assignment takes one reference and releases
        // one, so the count remains 2.
        held = other;
        EXPECT_EQ(resource->GetRefCount(), 2);
    }
    // The last reference deleted the resource (no manager here).
}

TEST(RenderRoutines, TheShadowDrawAndPostEffectRecordsStartFromTheirDefaults) {
    // The shadow code's record as the frame heap gives it.
    LinearHeap heap(4096);
    heap.PushContext();
    const ShadowDrawRecord* record = heap.New<ShadowDrawRecord>();
    ASSERT_NE(record, nullptr);
    const ShadowDrawRecord& d = *record;
    EXPECT_EQ(d.mpPrev, nullptr);
    EXPECT_EQ(d.mpNext, nullptr);
    EXPECT_EQ(d.mKind, 0);
    EXPECT_EQ(d.mpShadowView, nullptr);
    EXPECT_EQ(d.mpApplyPass, nullptr);
    EXPECT_EQ(d.mpLight, nullptr);
    EXPECT_EQ(d.mTarget, -1);
    EXPECT_EQ(d.mOffsetX, 0.0f);
    EXPECT_EQ(d.mOffsetY, 0.0f);
    EXPECT_EQ(d.mScaleX, 1.0f);
    EXPECT_EQ(d.mScaleY, 1.0f);
    // The record's render state must equal the shared default state; all 12 bytes are compared, so
    // any changed bit is found.
    EXPECT_EQ(std::memcmp(d.mState.mData, K7RenderStateBlock::sDefault.mData, 12), 0);
    EXPECT_EQ(d.mSortKey, 1u);
    EXPECT_EQ(d.mpTexture, nullptr);
    EXPECT_TRUE(d.mViewToMap.IsIdentity(1e-6f));
    EXPECT_EQ(d.mpGrid, nullptr);
    EXPECT_EQ(d.mCasterCount, 0);
    EXPECT_EQ(d.mMaxDistanceDepth, -1.0f);
    EXPECT_EQ(d.mpCasters, nullptr);
    EXPECT_FALSE(d.mbClearMark);
    // Not registered with the heap: the pop has nothing of it to destroy.
    static_assert(std::is_trivially_destructible_v<ShadowDrawRecord>);
    // The destructor list is still empty after the allocation. Giving the record a member with a
    // destructor would break the assertion above and this count.
    EXPECT_EQ(heap.GetTopContext()->mObjects.mCount, 0);
    heap.PopContext();

    // The post code's settings as the bokeh and frame passes make them.
    const PostEffectSettings p;
    struct Value {
        const char* name;
        float got;
        float expected;
    };
    // Exact comparison of floats is right here, since a default is stored and not computed; the
    // frame time is written as the same division, 1 / 60, so it rounds to the same value.
    const Value values[] = {
        {"level white", p.mLevelWhite, 1.0f},
        {"level black", p.mLevelBlack, 0.0f},
        {"level intensity", p.mLevelIntensity, 1.0f},
        {"tone-map intensity", p.mTonemapIntensity, 1.0f},
        {"curve white point", p.mCurve.mWhitePoint, 1.0f},
        {"far curve white point", p.mFarCurve.mWhitePoint, 1.0f},
        {"bloom threshold", p.mBloomThreshold, 0.0f},
        {"bloom intensity", p.mBloomIntensity, 0.0f},
        {"near ramp", p.mDOFNearRamp, 1.0f},
        {"far ramp", p.mDOFFarRamp, 1.0f},
        {"far plane", p.mFarPlane, 100.0f},
        {"ramp scale", p.mRampScale, 1.0f},
        {"radial blur outer", p.mRadialBlurOuter, 1.0f},
        {"radial blur intensity", p.mRadialBlurIntensity, 0.0f},
        {"motion blur", p.mMotionBlurIntensity, 0.0f},
        {"frame time", p.mFrameTime, 1.0f / 60.0f},
    };
    for (const Value& v : values)
        EXPECT_EQ(v.got, v.expected) << v.name;
    for (uint32_t w : p.mDOFWords)
        EXPECT_EQ(w, 0u);
    for (uint32_t w : p.mFarWords)
        EXPECT_EQ(w, 0u);
    EXPECT_EQ(p.mbRampScaling, 0);
    EXPECT_EQ(p.mTargetWidth, 1);
    EXPECT_EQ(p.mTargetHeight, 1);
    EXPECT_EQ(p.mGameHeight, 1080);
}

TEST(RenderRoutines, AnAbandonedShadowJobCompletesWithOneUnrun) {
    JobHandleBase abandoned;
    {
        JobHandleBase gate = JobTrigger<void*>::Create(nullptr);
        // A second handle to the same job keeps it observable after the hold and the first handle
        // have gone out of scope.
        abandoned = gate;
        // The hold takes charge of completing the job: if it ends while still holding, it finishes
        // the job with result 1, so nothing that waits on the job is left hanging when the set-up
        // returns early.
        ShadowJobHold hold(gate);
        EXPECT_TRUE(hold.IsHeld());
    }  // the set-up leaves early, still holding its job
    EXPECT_TRUE(abandoned.IsComplete());
    EXPECT_EQ(abandoned.GetResult(), 1);
    // Handed over, the job is the taker's and stays as it was.
    JobHandleBase taken;
    {
        ShadowJobHold hold(JobTrigger<void*>::Create(nullptr));
        // Handing the job over empties the hold, so the end of the scope must not complete it.
        taken = hold.Hand();
        EXPECT_FALSE(hold.IsHeld());
    }
    EXPECT_FALSE(taken.IsComplete());
    // The job is still open and is completed by its new owner. Its result is 0, which sets it
    // apart from the 1 of an abandoned job.
    EXPECT_TRUE(JobTrigger<void*>::Trigger(taken));
    EXPECT_EQ(taken.GetResult(), 0);
}

TEST(RenderRoutines, TheLightManagersShadowRecordsStartFromTheirDefaults) {
    const LightShadowPassRecord pass;
    EXPECT_EQ(pass.mpOwner, nullptr);
    // Checks every matrix and every group of the record, so one that is left out of the
    // initialisation is found wherever it stands in its array.
    for (const Matrix4& m : pass.mMatrices)
        EXPECT_TRUE(m.IsIdentity(1e-6f));
    for (const LightShadowPassRecord::Group& g : pass.mGroups) {
        EXPECT_EQ(g.mFactor, 1.0f);
        EXPECT_EQ(g.mBias, 0.0f);
        EXPECT_EQ(g.mOffset, 0.0f);
        EXPECT_EQ(g.mSampleCount, 0);
    }
    EXPECT_EQ(pass.mPassCount, 0);
    EXPECT_EQ(pass.mTileIndex, 0);
    EXPECT_EQ(pass.mFlags, 0u);
    EXPECT_EQ(pass.mFrame, 0u);

    // The scales start at 1 and the biases at 0, values that leave a depth unchanged when they are
    // multiplied in or added.
    const LightShadowRenderParameters p;
    EXPECT_EQ(p.mDepthScale, 1.0f);
    EXPECT_EQ(p.mSlopeScale, 1.0f);
    EXPECT_EQ(p.mFilterScale, 1.0f);
    EXPECT_EQ(p.mCascadeCount, 2);
    EXPECT_EQ(p.mShadowDistance, 10.0f);
    EXPECT_EQ(p.mDepthBias, 0.0f);
    EXPECT_EQ(p.mSlopeBias, 0.0f);
    EXPECT_EQ(p.mFadeStart, 0.0f);
    EXPECT_EQ(p.mFlags, 0u);
}

}  // namespace
}  // namespace lightingrecords_test
