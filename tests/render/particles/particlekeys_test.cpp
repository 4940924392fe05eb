// The particle value types (names and numbers, the level-of-detail key's
// text form, the connection's modifier names) and the emitter's key table:
// the three module files it writes, and what each kind of key callback
// stores, clamps and leaves.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "gameengine/core/base/string.h"
#include "gameengine/meta/system/callbacks/delegate.h"
#include "gameengine/meta/system/description/metaclassdescription.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/meta/system/registration/metacatalogue.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/render/particles/particlebucket.h"
#include "gameengine/render/particles/particleemitter.h"
#include "gameengine/render/particles/particletypes.h"

namespace particlekeys_test {

// Walks the member's linked list of enum values and keeps them in list order. A member name that
// is not found, or a member without values, gives an empty vector rather than a failure, so a
// misspelt name shows only in what the caller then compares.
std::vector<std::pair<std::string, int32_t>> ValuesOf(MetaClassDescription* type, const char* member) {
    std::vector<std::pair<std::string, int32_t>> out;
    for (MetaMemberDescription* m = type->mFirstMember; m; m = m->mNextMember) {
        if (std::string(m->mName) != member) continue;
        for (MetaEnumDescription* v = m->mValues; v; v = v->mNext)
            out.emplace_back(v->mName, v->mValue);
    }
    return out;
}

// The text is first copied into a String, because the operation reads its input through an untyped
// pointer to one. Any result other than eMetaOp_Succeed becomes false, so a type with no text form
// and a text that cannot be read look the same to the caller.
bool FromText(MetaClassDescription* type, void* object, const char* text) {
    String s(text);
    return Meta::PerformOperation(object, type, nullptr, MetaOperation_FromString, &s) == eMetaOp_Succeed;
}

// A linear search that returns the first row with this key, or -1 when the table has none. The
// result is used as an array index, so it has to be checked before kRows is read with it.
int32_t RowOf(uint64_t key) {
    for (int32_t i = 0; i < ParticleEmitterKeys::kRowCount; ++i)
        if (ParticleEmitterKeys::kRows[i].mKey == key) return i;
    return -1;
}

// T is deduced from the argument and must be exactly the row's value type, which is why callers
// pass EnumParticleSortMode(2) and not a plain 2. The type is compared first because mpApply takes
// an untyped pointer and could not notice a mismatch. A failed ASSERT here returns from Apply
// only; the calling test runs on.
template <class T>
void Apply(ParticleEmitter& e, uint64_t key, const T& value) {
    const int32_t row = RowOf(key);
    ASSERT_GE(row, 0) << std::hex << key;
    ASSERT_EQ(ParticleEmitterKeys::kRows[row].mpType(), GetMetaClassDescription<T>());
    ParticleEmitterKeys::kRows[row].mpApply(e, &value);
}

// An emitter with a state and a stand-in bucket, so that leaving it shows.
struct Rig {
    // Members are destroyed in reverse order, so the bucket goes before the emitter that points at
    // it. The destructor body therefore has to unhook the emitter while both still exist.
    ParticleEmitter emitter;
    ParticleBucketImpl<0> bucket{Ptr<Scene>(), ParticleBucketKey()};
    Rig() {
        emitter.mpState = new ParticleEmitterState();
        Attach();
    }
    ~Rig() {
        emitter.mpBucket = nullptr;
        emitter.mpState = nullptr;
    }
    // Puts the emitter back after a key made it leave, so that one Rig can check several keys in a
    // row. The count is set to 1 and not raised, so attaching an emitter that never left does not
    // count it twice.
    void Attach() {
        emitter.mpBucket = &bucket;
        bucket.mEmitterCount = 1;
    }
    // Leaving is judged by the emitter's own pointer alone; the bucket's emitter count is not
    // looked at.
    bool Left() const { return emitter.mpBucket == nullptr; }
};

// Feature takes no argument, so a test chooses its answer through this variable. It keeps its
// value between tests and has to be set before the query is installed or used.
bool gFeature = false;
bool Feature() { return gFeature; }

}  // namespace particlekeys_test

using namespace particlekeys_test;

class ParticleKeys : public ::testing::Test {
protected:
    // Runs before each test of the fixture, so both calls are repeated within one process. The
    // tests need the descriptions filled in, since they look up members, enum values and text
    // operations through them.
    void SetUp() override {
        Meta::InstallAreaCatalogues();
        Meta::RegisterEngineTypes();
    }
    // The query is set on the class and not on one emitter, so it would outlive the test that
    // installed it. Clearing it here keeps a later test from being answered by Feature.
    void TearDown() override { ParticleEmitter::SetFeatureQuery(nullptr); }
};

TEST_F(ParticleKeys, EnumerationsNameTheirNumbers) {
    struct Case {
        MetaClassDescription* type;
        const char* name;
        int32_t number;
    };
    const Case cases[] = {
        {GetMetaClassDescription<EnumParticleGeometryType>(), "eParticleGeometry_Quad", 2},
        {GetMetaClassDescription<EnumParticleGeometryType>(), "eParticleGeometry_None", 6},
        {GetMetaClassDescription<EnumEmitterSpawnShape>(), "eEmitterSpawn_BoneBoxes", 8},
        {GetMetaClassDescription<EnumEmitterColorType>(), "eEmitterColorType_KeyControl01", 6},
        {GetMetaClassDescription<EnumEmitterConstraintType>(), "eEmitterConstraintType_0Point", 2},
        {GetMetaClassDescription<EnumEmitterTriggerEnable>(), "eEmitterTriggerEnable_AgentVisInvert", 3},
        {GetMetaClassDescription<EnumParticleSortMode>(), "eParticleSortMode_OldestFirst", 4},
        {GetMetaClassDescription<EnumParticleAffectorType>(), "eParticleAffector_CollisionCylinder", 8},
        {GetMetaClassDescription<EnumEmittersEnableType>(), "eEmittersEnableType_Sequential", 3},
    };
    for (const Case& c : cases) {
        // A bare int32_t is handed over as the enum object, which works as long as the enum types
        // hold just their number at the start. No case expects 0, so a conversion that reports
        // success without writing anything still fails the comparison.
        int32_t value = 0;
        EXPECT_TRUE(FromText(c.type, &value, c.name)) << c.name;
        EXPECT_EQ(value, c.number) << c.name;
    }
    // 7 is no geometry.
    int32_t seven = 7;
    String text;
    EXPECT_NE(Meta::PerformOperation(&seven, GetMetaClassDescription<EnumParticleGeometryType>(), nullptr,
                                     MetaOperation_ToString, &text),
              eMetaOp_Succeed);
}

TEST_F(ParticleKeys, ModifierFiveIsNamedOnlyThroughTheConnection) {
    // The same modifiers are read from two places: the enum type's own mVal member, and the
    // mModType member of the connection, which carries a value list of its own. Only the second
    // list may name number 5.
    const auto own = ValuesOf(GetMetaClassDescription<EnumParticlePropModifier>(), "mVal");
    const auto connect = ValuesOf(GetMetaClassDescription<ParticlePropConnect>(), "mModType");
    // Returns the first name listed for number 5, or an empty string if there is none, so
    // comparing with "" checks that the number is absent.
    const auto named5 = [](const std::vector<std::pair<std::string, int32_t>>& v) {
        for (const auto& [name, number] : v)
            if (number == 5) return name;
        return std::string();
    };
    EXPECT_EQ(named5(own), "");
    EXPECT_EQ(named5(connect), "ePartPropModifier_Max_Particles");
    // The count includes number 5. Adding or removing a modifier in the connection's list has to
    // be matched here.
    EXPECT_EQ(connect.size(), 29u);
    EXPECT_EQ(ValuesOf(GetMetaClassDescription<ParticlePropConnect>(), "mDriveType").size(), 9u);
    // The stored order differs from the field order.
    std::vector<std::string> members;
    for (MetaMemberDescription* m = GetMetaClassDescription<ParticlePropConnect>()->mFirstMember; m; m = m->mNextMember)
        members.emplace_back(m->mName);
    EXPECT_EQ(members, (std::vector<std::string>{"mDriveType", "mDriveMin", "mDriveMax", "mModType", "mModMin",
                                                 "mModMax", "mInvert"}));
    // No text form either way.
    ParticlePropConnect c;
    EXPECT_FALSE(FromText(GetMetaClassDescription<ParticlePropConnect>(), &c, "1"));
}

TEST_F(ParticleKeys, LodKeyReadsUpToFourNumbers) {
    struct Case {
        const char* text;
        bool ok;
        ParticleLODKey expected;
    };
    const Case cases[] = {
        {"0.5 2", true, {0.5f, 2.0f, 0.0f, 0.0f}},
        {"1 2 3 4", true, {1.0f, 2.0f, 3.0f, 4.0f}},
        {"", false, {7.0f, 7.0f, 7.0f, 7.0f}},
        {"x", false, {7.0f, 7.0f, 7.0f, 7.0f}},
    };
    for (const Case& c : cases) {
        // The sevens tell a written number from an untouched one. Reading "0.5 2" gives 0.5, 2, 0,
        // 0, so numbers missing at the end become zero and do not keep their seven. An empty text
        // or "x" fails and must leave all four sevens in place.
        ParticleLODKey key{7.0f, 7.0f, 7.0f, 7.0f};
        EXPECT_EQ(FromText(GetMetaClassDescription<ParticleLODKey>(), &key, c.text), c.ok) << c.text;
        EXPECT_EQ(key, c.expected) << c.text;
    }
    String out;
    ParticleLODKey key;
    EXPECT_NE(Meta::PerformOperation(&key, GetMetaClassDescription<ParticleLODKey>(), nullptr, MetaOperation_ToString,
                                     &out),
              eMetaOp_Succeed);
}

TEST_F(ParticleKeys, TheModuleFilesHoldEveryKeyOfTheirFile) {
    // The three counts below add up to the total, 181 + 11 + 1 = 193, so no row can name a fourth
    // file. A new key changes the total and the count of its file together.
    EXPECT_EQ(ParticleEmitterKeys::kRowCount, 193);
    std::map<int32_t, int32_t> perFile;
    for (int32_t i = 0; i < ParticleEmitterKeys::kRowCount; ++i)
        ++perFile[ParticleEmitterKeys::kRows[i].mFile];
    EXPECT_EQ(perFile[ParticleEmitterKeys::kFileBase], 181);
    EXPECT_EQ(perFile[ParticleEmitterKeys::kFileModule], 11);
    EXPECT_EQ(perFile[ParticleEmitterKeys::kFileMaterial], 1);
    EXPECT_STREQ(ParticleEmitterKeys::kFiles[0].mpName, "module_base_particleemitter.prop");
    EXPECT_STREQ(ParticleEmitterKeys::kFiles[1].mpName, "module_particleemitter.prop");
    EXPECT_STREQ(ParticleEmitterKeys::kFiles[2].mpName, "module_material_particleemitter.prop");
    EXPECT_EQ(ParticleEmitterKeys::kFiles[1].mParent, 0);
    EXPECT_EQ(ParticleEmitterKeys::kFiles[2].mParent, 0);

    PropertySet base, module, material;
    ParticleEmitter::BuildDefaultSets(&base, &module, &material);
    // Indexed by a row's mFile, so the order has to be base, module, material, as in kFiles.
    PropertySet* sets[] = {&base, &module, &material};
    for (int32_t i = 0; i < ParticleEmitterKeys::kRowCount; ++i) {
        // Every key is looked up in all three sets and must be found in its own and missing from
        // the other two. A base key that also turned up in the module set would fail here.
        const ParticleEmitterKeys::Row& row = ParticleEmitterKeys::kRows[i];
        for (int32_t f = 0; f < 3; ++f)
            EXPECT_EQ(sets[f]->ExistKey(Symbol(row.mKey), false), f == row.mFile) << std::hex << row.mKey;
    }
    // A few defaults as stored.
    float life = 0.0f;
    EXPECT_TRUE(base.GetKeyValue(Symbol(0x982BDE33AF640CB6ull), life, PropertySet::eSearch_Local));
    EXPECT_EQ(life, 1.0f);
    Vector3 clamp;
    EXPECT_TRUE(base.GetKeyValue(Symbol(0x81575CBC882777D2ull), clamp, PropertySet::eSearch_Local));
    EXPECT_EQ(clamp, (Vector3{-1.0f, -1.0f, -1.0f}));
    BlendMode blend;
    EXPECT_TRUE(module.GetKeyValue(Symbol(0x4F6CB1531E12A481ull), blend, PropertySet::eSearch_Local));
    EXPECT_EQ(blend.mVal, -1);
    EnumParticleSortMode sort;
    EXPECT_TRUE(base.GetKeyValue(Symbol(0x2AE50124065A534Eull), sort, PropertySet::eSearch_Local));
    // WhatLeavesTheBucket counts on this same number: it applies sort mode 2 to a fresh emitter
    // and expects no change. If the default moves, that check has to move with it.
    EXPECT_EQ(sort.mVal, 2);
}

TEST_F(ParticleKeys, CallbacksClampWhatTheyStore) {
    struct Case {
        uint64_t key;
        float value;
        float stored;
        // Each case sets exactly one of the two member pointers, which says whether the clamped
        // value is kept in the emitter or in its state. A case with both null would dereference a
        // null member pointer in the read below.
        float ParticleEmitter::*member;
        float ParticleEmitterState::*stateMember;
    };
    // Most rows pass a value beyond a limit and expect the limit, such as 12 held at 10. Two kinds
    // differ: a state scale base of 0 or -4 becomes 1 and not a small positive number, and the
    // rotation offset is converted from degrees to radians, so 180 is stored as pi.
    const Case cases[] = {
        {0x412ED7AA59CD2AA4ull, 0.0005f, 0.001f, &ParticleEmitter::mfLifeMin, nullptr},
        {0x982BDE33AF640CB6ull, -3.0f, 0.001f, &ParticleEmitter::mfLifeMax, nullptr},
        {0xD41E63DBDBCD25B4ull, 0.001f, 0.01f, &ParticleEmitter::mfRadiusScale, nullptr},
        {0xDBED1B583904D4D1ull, -2.0f, 0.0f, nullptr, &ParticleEmitterState::mfCountScale},
        {0xBA3300670F02DED5ull, -1.0f, 0.0f, nullptr, &ParticleEmitterState::mfAgeRate},
        {0x86B70022E1BC7096ull, -1.0f, 0.0f, &ParticleEmitter::mfTimeScale, nullptr},
        {0xF8F1AA956C5EFBEDull, 0.0f, 0.01f, nullptr, &ParticleEmitterState::mfFlickerPeriod},
        {0x16EDE6123131A227ull, 0.001f, 0.01f, nullptr, &ParticleEmitterState::mfTurbulencePeriod},
        {0x6D8956ACBC1F543Full, 0.0f, 1.0f, &ParticleEmitter::mfStateScaleBase, nullptr},
        {0x6D8956ACBC1F543Full, -4.0f, 1.0f, &ParticleEmitter::mfStateScaleBase, nullptr},
        {0x95AF9AC0CBE84008ull, 2.0f, 0.99f, &ParticleEmitter::mfStateScaleRandom, nullptr},
        {0x95AF9AC0CBE84008ull, -1.0f, 0.0f, &ParticleEmitter::mfStateScaleRandom, nullptr},
        {0x41052E2F2DF057B4ull, 12.0f, 10.0f, nullptr, &ParticleEmitterState::mfDrag},
        {0xF75633055BF2F3EAull, 1.5f, 1.0f, nullptr, &ParticleEmitterState::mfLightBlend},
        {0x7D9E0760634CC6C5ull, 3.0f, 1.0f, nullptr, &ParticleEmitterState::mfColorFlicker},
        {0x5ECD9322AD18AC38ull, 0.0f, 0.001f, &ParticleEmitter::mfWindFrequency, nullptr},
        {0x8E8C99DFE85F3A13ull, 180.0f, 3.14159265f, nullptr, &ParticleEmitterState::mfRotationOffset},
    };
    for (const Case& c : cases) {
        // A new Rig for each case keeps one key's result from affecting the next, which matters
        // where two cases in a row write the same member.
        Rig rig;
        Apply(rig.emitter, c.key, c.value);
        const float got = c.member ? rig.emitter.*c.member : (*rig.emitter.mpState).*c.stateMember;
        EXPECT_NEAR(got, c.stored, 1e-6f) << std::hex << c.key;
    }
    // The time scale is mirrored into the state.
    Rig rig;
    Apply(rig.emitter, 0x86B70022E1BC7096ull, 2.5f);
    EXPECT_EQ(rig.emitter.mpState->mfTimeScale, 2.5f);
}

TEST_F(ParticleKeys, EachKeyFollowsThroughAMemberDelegateOfItsValueType) {
    Rig rig;
    // This emitter has no state. That is enough because the delegates bound to it are only
    // compared and never invoked.
    ParticleEmitter other;
    std::unique_ptr<FunctionBase> first(ParticleEmitterKeys::kRows[0].mpMakeCallback(&rig.emitter));
    ASSERT_TRUE(first);
    for (int32_t i = 0; i < ParticleEmitterKeys::kRowCount; ++i) {
        const ParticleEmitterKeys::Row& row = ParticleEmitterKeys::kRows[i];
        // Each call makes a new delegate that the caller owns. Equality must rest on the target
        // object and the method, not on the delegate's address: two made for the same emitter are
        // equal, while one bound to another emitter is not.
        std::unique_ptr<FunctionBase> a(row.mpMakeCallback(&rig.emitter));
        std::unique_ptr<FunctionBase> again(row.mpMakeCallback(&rig.emitter));
        std::unique_ptr<FunctionBase> elsewhere(row.mpMakeCallback(&other));
        ASSERT_TRUE(a && again && elsewhere) << i;
        EXPECT_EQ(a->GetObject(), &rig.emitter) << i;
        EXPECT_EQ(a->GetArgClassDescription(), row.mpType()) << i;
        EXPECT_TRUE(a->IsEqual(again.get())) << i;
        EXPECT_FALSE(a->IsEqual(elsewhere.get())) << i;
        // Only row 0 may equal the first delegate, so a later row wired to row 0's method is
        // caught. Two later rows sharing a method would not be noticed by this comparison.
        EXPECT_EQ(a->IsEqual(first.get()), i == 0) << i;
    }
    // The delegate classes: the key's type by const reference, the level-of-detail key by value.
    struct Case {
        uint64_t key;
        // The casts name the full delegate class, so the parameter's form counts as well as its
        // type: a method taking ParticleLODKey by const reference would give a different class and
        // fail the last case. The lambdas capture nothing, which lets them convert to this plain
        // function pointer.
        bool (*isOfItsClass)(FunctionBase*);
    };
    const Case cases[] = {
        {0x5A89B0753FB0203Dull,
         [](FunctionBase* f) {
             return dynamic_cast<MethodOptimizedImpl<ParticleEmitter, void(const EnumEmitterSpawnShape&)>*>(
                        f) != nullptr;
         }},
        {0x29F77E5886E6BD68ull,
         [](FunctionBase* f) {
             return dynamic_cast<MethodOptimizedImpl<ParticleEmitter, void(const Set<Color>&)>*>(f) !=
                    nullptr;
         }},
        {0x17A0A04F82E764F3ull,
         [](FunctionBase* f) {
             return dynamic_cast<
                        MethodOptimizedImpl<ParticleEmitter, void(const Handle<ParticleProperties>&)>*>(f) !=
                    nullptr;
         }},
        {0x8232616C29AE1A7Full,
         [](FunctionBase* f) {
             return dynamic_cast<MethodOptimizedImpl<ParticleEmitter, void(ParticleLODKey)>*>(f) != nullptr;
         }},
    };
    for (const Case& c : cases) {
        const int32_t row = RowOf(c.key);
        ASSERT_GE(row, 0) << std::hex << c.key;
        std::unique_ptr<FunctionBase> f(ParticleEmitterKeys::kRows[row].mpMakeCallback(&rig.emitter));
        EXPECT_TRUE(c.isOfItsClass(f.get())) << std::hex << c.key;
    }
    // The level-of-detail key goes through a copy into the state.
    std::unique_ptr<FunctionBase> lod(
        ParticleEmitterKeys::kRows[RowOf(0x7F6D2E9F9DD507EEull)].mpMakeCallback(&rig.emitter));
    ParticleLODKey key{0.5f, 2.0f, 3.0f, 4.0f};
    // Invoke1 gets the argument as an untyped pointer together with its description, so the two
    // must agree. This key fills the second entry of the state's array, index 1.
    lod->Invoke1(&key, GetMetaClassDescription<ParticleLODKey>());
    EXPECT_EQ(rig.emitter.mpState->mLODKeys[1], key);
}

TEST_F(ParticleKeys, FadeReciprocalsFollowBothEnds) {
    struct Case {
        float nearFull, nearZero, farZero, farEnd;
        float nearInv, farInv;
    };
    // Near is 1 / (1.0 - 0.5) = 2 and far is 1 / (300 - 299) = 1. Where the ends meet or cross,
    // the result is 1000, the reciprocal of 0.001, and neither infinite nor negative.
    const Case cases[] = {
        {1.0f, 0.5f, 299.0f, 300.0f, 2.0f, 1.0f},
        {2.0f, 2.0f, 50.0f, 50.0f, 1000.0f, 1000.0f},  // equal ends
        {0.0f, 1.0f, 10.0f, 5.0f, 1000.0f, 1000.0f},   // reversed ends
    };
    for (const Case& c : cases) {
        Rig rig;
        // The four ends arrive one key at a time, so a reciprocal is first worked out against an
        // end that is not yet set. Only the values after the last call are meaningful, and each
        // callback has to recompute from both ends.
        Apply(rig.emitter, 0x73A22B98C6971D10ull, c.nearFull);
        Apply(rig.emitter, 0x78463D708A6A408Eull, c.nearZero);
        Apply(rig.emitter, 0xEF49F7BFC95A7E66ull, c.farZero);
        Apply(rig.emitter, 0x7BBF444A8AAF8129ull, c.farEnd);
        EXPECT_NEAR(rig.emitter.mpState->mfNearFadeInv, c.nearInv, 1e-2f);
        EXPECT_NEAR(rig.emitter.mpState->mfFarFadeInv, c.farInv, 1e-2f);
    }
}

TEST_F(ParticleKeys, WhatLeavesTheBucket) {
    // Blend "Add" is stored as "Alpha Add"; setting it again still leaves.
    {
        Rig rig;
        BlendMode add;
        add.mVal = 5;
        // The 5 goes into the bucket key as 8, so on the second call the stored mode still differs
        // from the incoming one, and the emitter leaves the bucket it was just put back into.
        Apply(rig.emitter, 0x4F6CB1531E12A481ull, add);
        EXPECT_EQ(rig.emitter.mKey.mBlendMode, 8);
        EXPECT_TRUE(rig.Left());
        rig.Attach();
        Apply(rig.emitter, 0x4F6CB1531E12A481ull, add);
        EXPECT_TRUE(rig.Left());
        BlendMode def;
        def.mVal = -1;
        rig.Attach();
        Apply(rig.emitter, 0x4F6CB1531E12A481ull, def);
        EXPECT_EQ(rig.emitter.mKey.mBlendMode, -1);
    }
    // A vector change below 1e-8 (squared) changes nothing and dirties nothing.
    {
        Rig rig;
        Apply(rig.emitter, 0x2E2F52AFE184B29Aull, Vector3{1.0f, 0.0f, 0.0f});
        // Cleared by hand so that only the next call can raise it. That call moves x by 0.00005,
        // which squared is 2.5e-9 and below the limit; the one after moves it by 0.001, which
        // squared is 1e-6 and above it.
        rig.emitter.mbTransformDirty = false;
        Apply(rig.emitter, 0x2E2F52AFE184B29Aull, Vector3{1.00005f, 0.0f, 0.0f});
        EXPECT_FALSE(rig.emitter.mbTransformDirty);
        EXPECT_EQ(rig.emitter.mLocalOffset.x, 1.0f);
        Apply(rig.emitter, 0x2E2F52AFE184B29Aull, Vector3{1.001f, 0.0f, 0.0f});
        EXPECT_TRUE(rig.emitter.mbTransformDirty);
    }
    // The second connection list leaves on every call; the sort mode only on a change.
    {
        Rig rig;
        Apply(rig.emitter, 0xC782B681DE4B589Eull, false);
        EXPECT_TRUE(rig.Left());
        rig.Attach();
        // 2 is the mode a fresh emitter already has, so nothing changes. The Attach before it is
        // needed because the previous key has already taken the emitter out.
        Apply(rig.emitter, 0x2AE50124065A534Eull, EnumParticleSortMode(2));
        EXPECT_FALSE(rig.Left());
        Apply(rig.emitter, 0x2AE50124065A534Eull, EnumParticleSortMode(3));
        EXPECT_TRUE(rig.Left());
    }
    // Local space and the attached-agent names leave only on a change, like
    // every key but the second connection list.
    {
        Rig rig;
        Apply(rig.emitter, 0x009B79EE3DB77FB8ull, false);
        EXPECT_FALSE(rig.Left()) << "local space, unchanged";
        Apply(rig.emitter, 0x009B79EE3DB77FB8ull, true);
        EXPECT_TRUE(rig.Left()) << "local space, changed";
        // With local space on, the bucket key holds the emitter's own state as its local space.
        // Setting it again must keep that pointer as well as the bucket.
        EXPECT_EQ(rig.emitter.mKey.mpLocalSpace.get(), rig.emitter.mpState.get());
        rig.Attach();
        Apply(rig.emitter, 0x009B79EE3DB77FB8ull, true);
        EXPECT_FALSE(rig.Left()) << "local space, set again";
        EXPECT_EQ(rig.emitter.mKey.mpLocalSpace.get(), rig.emitter.mpState.get());
    }
    {
        Rig rig;
        DCArray<Symbol> names;
        Apply(rig.emitter, 0xD1CB46146FBF84C8ull, names);
        EXPECT_FALSE(rig.Left()) << "no names, unchanged";
        names.PushBack(Symbol("spark_mesh"));
        Apply(rig.emitter, 0xD1CB46146FBF84C8ull, names);
        EXPECT_TRUE(rig.Left()) << "names changed";
        rig.Attach();
        Apply(rig.emitter, 0xD1CB46146FBF84C8ull, names);
        EXPECT_FALSE(rig.Left()) << "the same names again";
        // The list was applied twice with one name in it and still has one entry, so the callback
        // replaces the names and does not append them.
        EXPECT_EQ(rig.emitter.mAttachedAgentNames.GetSize(), 1);
    }
    // The feature-gated flag is ignored while render feature 4 is off.
    for (const bool feature : {false, true}) {
        // The Rig below is new on each pass, so the flag starts unset both times. With the feature
        // off, the key must change neither the flag nor the bucket, which is why both are compared
        // with the feature itself.
        gFeature = feature;
        ParticleEmitter::SetFeatureQuery(&Feature);
        Rig rig;
        Apply(rig.emitter, 0x73FC28B8DE76F97Cull, true);
        EXPECT_EQ(rig.emitter.mKey.mbShaderDepthTest, feature);
        EXPECT_EQ(rig.Left(), feature);
    }
    // Strip geometry and flicker make the bucket private; a wobble bound the
    // extra randoms.
    {
        Rig rig;
        Apply(rig.emitter, 0x5C5C9AED3827FBA1ull, EnumParticleGeometryType(4));
        EXPECT_TRUE(rig.emitter.mKey.mbPrivate);
        EXPECT_TRUE(rig.emitter.mKey.mbRotation3D);
        EXPECT_EQ(rig.emitter.mKey.mpPrivateOwner.get(), rig.emitter.mpState.get());
        // Going back to geometry 1 has to clear the owner together with the private flag. It also
        // resets the key for the next step, so that the flicker value alone accounts for the
        // bucket becoming private again.
        Apply(rig.emitter, 0x5C5C9AED3827FBA1ull, EnumParticleGeometryType(1));
        EXPECT_FALSE(rig.emitter.mKey.mbPrivate);
        EXPECT_EQ(rig.emitter.mKey.mpPrivateOwner.get(), nullptr);
        rig.Attach();
        Apply(rig.emitter, 0xEE5C563DA66CADB6ull, 0.5f);
        EXPECT_TRUE(rig.emitter.mKey.mbPrivate);
        EXPECT_TRUE(rig.Left());
        rig.Attach();
        Apply(rig.emitter, 0x694CCCB3B739C873ull, 0.2f);
        EXPECT_TRUE(rig.emitter.mKey.mbExtraRandoms);
        EXPECT_TRUE(rig.Left());
    }
}

TEST_F(ParticleKeys, BlendOverrideForcesNormalOrBringsBackTheKey) {
    struct Case {
        int32_t mode;
        int32_t before;
        int32_t after;
        bool left;
        bool keyMarked;
    };
    const Case cases[] = {
        {2, 8, 0, true, false},   // forced to "Normal"
        {1, -1, 0, true, false},  // the sprite's mode is forced too
        {0, 8, 8, false, true},   // no override: the key's callback restores
        {2, 0, 0, false, true},   // already "Normal": the key is marked
        {1, 0, 0, false, false},  // mode 1 on "Normal" does nothing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mode << " on " << c.before);
        Rig rig;
        PropertySet props;
        BlendMode stored;
        stored.mVal = 8;
        props.SetKeyValue(Symbol(ParticleEmitter::kBlendModeKey), stored);
        // Storing the key may itself mark the set as changed, so the mark is removed before the
        // override is applied. Otherwise the last column of the cases could not tell who set it.
        props.mRuntimeFlags &= ~uint32_t(PropertySet::eRuntime_KeyChanged);
        rig.emitter.mpModuleProps = &props;
        rig.emitter.mKey.mBlendMode = c.before;
        // Turning the override off does not write the old mode back here. It only marks the blend
        // key as changed in the module set, so in the third case the mode stays 8 and just the
        // mark appears.
        rig.emitter.SetBlendOverride(c.mode);
        EXPECT_EQ(rig.emitter.mKey.mBlendMode, c.after);
        EXPECT_EQ(rig.Left(), c.left);
        EXPECT_EQ((props.mRuntimeFlags & PropertySet::eRuntime_KeyChanged) != 0, c.keyMarked);
        // props is declared after rig and is destroyed first, so the emitter must let go of it
        // before the scope ends.
        rig.emitter.mpModuleProps = nullptr;
    }
    // Without a module set nothing is marked and nothing fails.
    Rig bare;
    bare.emitter.mKey.mBlendMode = 0;
    // Mode 0 is the path that would mark the key in the module set, so it is the one that has to
    // cope with a null set.
    bare.emitter.SetBlendOverride(0);
    EXPECT_FALSE(bare.Left());
}

TEST_F(ParticleKeys, TriggerVisibilityEnablesByTheTriggerMode) {
    using Trigger = EnumEmitterTriggerEnable;
    struct Case {
        int32_t mode;
        bool visible;
        bool before;
        bool after;
    };
    // In the first four cases the flag starts opposite to the expected result, so doing nothing
    // fails. The last two start opposite to the visibility, so a mode that wrongly followed it
    // like AgentVis would show.
    const Case cases[] = {
        {Trigger::eEmitterTriggerEnable_AgentVis, true, false, true},
        {Trigger::eEmitterTriggerEnable_AgentVis, false, true, false},
        {Trigger::eEmitterTriggerEnable_AgentVisInvert, true, true, false},
        {Trigger::eEmitterTriggerEnable_AgentVisInvert, false, false, true},
        {Trigger::eEmitterTriggerEnable_None, true, false, false},
        {Trigger::eEmitterTriggerEnable_Default, false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mode << (c.visible ? " shown" : " hidden"));
        Rig rig;
        rig.emitter.mTriggerEnable = c.mode;
        rig.emitter.mbEnabled = c.before;
        rig.emitter.ApplyTriggerVisibility(c.visible);
        EXPECT_EQ(rig.emitter.mbEnabled, c.after);
    }
}

TEST_F(ParticleKeys, ConeAngles) {
    struct Case {
        Vector2 angles;
        float scale;
        float cosine, ratioX, ratioY;
    };
    // The cosine is taken of half the larger angle after scaling: 30 degrees gives 15, or
    // 0.2617994 radians, and 20 at scale 0.5 gives 5, or 0.0872665. The ratios divide each angle
    // by the larger one, so 10 beside 30 gives a third. With both angles zero the ratios are 0 and
    // nothing is divided by zero.
    const Case cases[] = {
        {{0.0f, 0.0f}, 1.0f, 1.0f, 0.0f, 0.0f},
        {{30.0f, 10.0f}, 1.0f, std::cos(0.2617994f), 1.0f, 1.0f / 3.0f},
        {{10.0f, 30.0f}, 1.0f, std::cos(0.2617994f), 1.0f / 3.0f, 1.0f},
        {{20.0f, 20.0f}, 0.5f, std::cos(0.0872665f), 1.0f, 1.0f},
    };
    for (const Case& c : cases) {
        Rig rig;
        // The scale has to be in place before the key is applied, because the callback works out
        // the cosine from it. The angles are preset to 99 so that every case, the zero one
        // included, is a real change.
        rig.emitter.mfConeScale = c.scale;
        rig.emitter.mConeAngles = Vector2{99.0f, 99.0f};
        Apply(rig.emitter, 0xF71DE277DE518577ull, c.angles);
        EXPECT_NEAR(rig.emitter.mfConeCos, c.cosine, 1e-6f);
        EXPECT_NEAR(rig.emitter.mfConeRatioX, c.ratioX, 1e-6f);
        EXPECT_NEAR(rig.emitter.mfConeRatioY, c.ratioY, 1e-6f);
    }
}

TEST_F(ParticleKeys, GroupOverridesAndHandDowns) {
    Rig rig;
    // The three scales get different values, so two setters writing each other's member would be
    // noticed.
    rig.emitter.SetSpawnScaleA(2.0f);
    rig.emitter.SetSpawnScaleB(3.0f);
    rig.emitter.SetSpawnScaleC(4.0f);
    rig.emitter.SetSpawnColor(Color{0.5f, 0.5f, 0.5f, 1.0f});
    EXPECT_EQ(rig.emitter.mfEffectScale2, 2.0f);
    EXPECT_EQ(rig.emitter.mfParentSize, 3.0f);
    EXPECT_EQ(rig.emitter.mfSpeedScale, 4.0f);
    EXPECT_EQ(rig.emitter.mTint, (Color{0.5f, 0.5f, 0.5f, 1.0f}));
    // A sprite that cannot be unloaded (none) keeps the emitter in its bucket.
    rig.emitter.ReloadSprite();
    EXPECT_FALSE(rig.Left());
}
