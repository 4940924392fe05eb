// The stored shape of the resource, scene, acting and animated-value classes
// as start-up leaves them: found by clean name, with their class flags,
// extension, members (names, flags and member types) in stored order, the
// operations in install order, and a concrete-object cast on the classes
// reached through a virtual interface.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gameengine/meta/system/registration/metacatalogue.h"
#include "gameengine/meta/system/description/metaclassdescription.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "support/goldennames.h"
#include "support/goldenstream.h"

namespace storedshapes_test {

// Compares class descriptions with tables of expected shapes, one record for each class.
// ExpectShapes takes such a table, finds each description by its name and checks flags, extension,
// members, operations and type functions against the record. One test writes its table out in
// full, another builds part of its table from a list of value types before handing it over. The
// last test leaves the tables and streams two objects whose serialize operation stores nothing.
// The fixture installs the catalogues and registers the engine types first, since the lookups
// depend on them.
struct StoredShape {
    // A borrowed pointer: the text must live until ExpectShapes has returned. Generated rows hold
    // null here until their names are filled in.
    const char* mName;
    // The expected class flags without MetaFlag_Registered, which the comparison masks out.
    uint32_t mFlags;
    // Null means that the class must have no extension at all, not an empty one.
    const char* mExtension;
    // The names, flags and types are parallel lists: entry i of each describes the i-th member in
    // stored order.
    std::vector<std::string> mMembers;
    std::vector<uint32_t> mMemberFlags;
    std::vector<std::string> mMemberTypes;
    // Operation ids in install order; the same ids in another order would fail.
    std::vector<int32_t> mOperations;
    // True when the type functions must carry a CastToConcreteObject entry, false when that entry
    // must be null.
    bool mPolymorphic;
};

// Walks the linked member list from its head. A member without a type adds an empty text instead
// of being left out, so the positions stay in step with the name and flag lists.
std::vector<std::string> StoredShapeMemberTypes(const MetaClassDescription* d) {
    std::vector<std::string> types;
    for (const MetaMemberDescription* m = d->mFirstMember; m; m = m->mNextMember)
        types.push_back(m->mMemberType ? m->mMemberType->GetCleanTypeName().c_str() : "");
    return types;
}

class StoredShapes : public ::testing::Test {
protected:
    void SetUp() override {
        Meta::InstallAreaCatalogues();
        Meta::RegisterEngineTypes();
    }

    static void ExpectShapes(const std::vector<StoredShape>& shapes) {
        for (const StoredShape& s : shapes) {
            // Names the class in each failure message below, as all rows share the same checks.
            SCOPED_TRACE(s.mName);
            MetaClassDescription* d = MetaClassDescription::FindByTypeSymbol(Symbol(s.mName));
            // A keyframe sample registers on first use, not at start-up.
            const std::string name(s.mName);
            // Only names ending in "::Sample" get this second chance, through the getter of their
            // catalogue entry. Any other class that is absent keeps a null description and fails
            // the next check.
            if (!d && name.ends_with("::Sample"))
                if (const MetaCatalogueEntry* entry = Meta::FindCatalogueEntry(s.mName)) d = entry->mGetter();
            // A failed ASSERT returns from ExpectShapes, so the rows after a class that was not
            // found are not checked in that run.
            ASSERT_NE(d, nullptr);
            // The registered bit describes the state of the description, not its stored shape, so
            // it is removed before comparing.
            EXPECT_EQ(d->GetFlags() & ~MetaFlag_Registered, s.mFlags);
            // EXPECT_STREQ compares the characters; the null case is kept apart so that an
            // expected null has to be met by a null pointer.
            if (s.mExtension)
                EXPECT_STREQ(d->mExtension, s.mExtension);
            else
                EXPECT_EQ(d->mExtension, nullptr);
            EXPECT_EQ(golden::MemberNames(d), s.mMembers);
            EXPECT_EQ(golden::MemberFlags(d), s.mMemberFlags);
            EXPECT_EQ(StoredShapeMemberTypes(d), s.mMemberTypes);
            EXPECT_EQ(golden::OperationIds(d), s.mOperations);
            // The table itself must exist before its cast entry can be looked at.
            ASSERT_NE(d->mTypeFunctions, nullptr);
            EXPECT_EQ(d->mTypeFunctions->CastToConcreteObject != nullptr, s.mPolymorphic);
        }
    }
};

TEST_F(StoredShapes, ResourceSceneAndActingClasses) {
    // Each row gives name, flags, extension, member names, member flags, member types, operations
    // and the cast. StyleIdleTransitionsRes, for example, must have the extension "trans", two
    // String members of which only the first carries 0x1, the operations 11, 2, 3 and no cast.
    // Base classes count as members in these lists: they are named "Baseclass_..." and flagged
    // 0x10.
    ExpectShapes({
        {"Meta::DependentResource", 0, nullptr,
         {"mResourceName", "mMetaClassDescriptionCrc", "mRenderQualities", "mVisible"},
         {0, 0, 0x20, 0},
         {"Symbol", "uint64", "BitSetBase<1>", "bool"},
         {},
         false},
        {"FootSteps::FootstepBank", 0, nullptr,
         {"mSounds", "mMaterialFootsteps"},
         {0, 0},
         {"DCArray<Handle<SoundData> >",
          "Map<SoundFootsteps::EnumMaterial,DCArray<Handle<SoundData> >,less<SoundFootsteps::EnumMaterial> >"},
         {},
         false},
        {"Footsteps2::FootstepBank", 0, nullptr,
         {"mEventName", "mMaterialMap"},
         {0, 0},
         {"SoundEventName<0>",
          "Map<SoundFootsteps::EnumMaterial,SoundEventName<0>,less<SoundFootsteps::EnumMaterial> >"},
         {},
         false},
        {"SoundEventName<0>", 0, nullptr, {"Baseclass_SoundEventNameBase"}, {0x10}, {"SoundEventNameBase"},
         {9}, false},
        {"K7LightEnvInternalData::QualityEntry", 0, nullptr,
         {"mShadowLayer", "mFlags"},
         {0, 0},
         {"uint32", "Flags"},
         {},
         false},
        {"K7RenderStateBlock", 0, nullptr, {"mData"}, {0}, {"SArray<unsigned int,3>"}, {}, false},
        {"K7SamplerStateBlock", 0, nullptr, {"mData"}, {0}, {"uint32"}, {}, false},
        {"BitSetBase<2>", 0, nullptr, {}, {}, {}, {74, 6}, false},
        {"DateStamp", 0, nullptr,
         {"mSec", "mMin", "mHour", "mMday", "mMon", "mYear", "mWday", "mYday", "mIsdst"},
         {0, 0, 0, 0, 0, 0, 0, 0, 0},
         {"uint8", "uint8", "uint8", "uint8", "uint8", "uint8", "uint8", "uint16", "uint8"},
         {},
         false},
        {"TetrahedralMeshData", 0, nullptr,
         {"mVersion", "mTetrahedraCount", "mVertexCount"},
         {0, 0, 0},
         {"int32", "int32", "int32"},
         {74},
         false},
        {"Scene::AgentInfo", 0, nullptr,
         {"mpAgent", "mAgentName", "mAgentSceneProps"},
         {0, 0, 0},
         {"Ptr<PtrBase>", "String", "PropertySet"},
         {74, 75},
         false},
        {"StyleIdleTransitionsRes", 0, "trans",
         {"mOwningAgent", "mGuideName"},
         {0x1, 0},
         {"String", "String"},
         {11, 2, 3},
         false},
        {"InverseKinematicsAttach", 0, nullptr,
         {"Baseclass_InverseKinematicsDerived"},
         {0x10},
         {"InverseKinematicsDerived"},
         {11, 3},
         true},
        {"ParticleInverseKinematics", 0, "ik",
         {"Baseclass_InverseKinematicsBase"},
         {0x10},
         {"InverseKinematicsBase"},
         {11, 3},
         true},
        {"ProceduralEyes", 0, "eyes", {"Baseclass_Animation"}, {0x10}, {"Animation"}, {74, 11, 2, 3}, true},
    });
}

TEST_F(StoredShapes, AnimatedValueClasses) {
    // These five members are the same for each generated sample class; only the type of mValue
    // changes with the value type.
    const std::vector<std::string> sampleMembers = {"mTime", "mbInterpolateToNextKey", "mTangentMode", "mValue",
                                                    "mRecipTimeToNextSample"};
    const std::vector<uint32_t> sampleFlags = {0, 0x2000, 0x40, 0, 0x2021};
    // Two of these names end in '>' and two do not, so both spellings of the closing bracket are
    // covered.
    const char* const valueTypes[] = {
        "CompressedPathBlockingValue::CompressedPathInfoKey",
        "Handle<Chore>",
        "K7VertexBufferSample<K7NormalSampleData,K7HeapAllocator>",
        "String",
    };
    std::vector<StoredShape> shapes;
    // Each value type adds three rows: the sample, the interface, then the keyframed value. The
    // name loop further down must push its texts in the same order.
    for (const char* t : valueTypes) {
        const std::string type = t;
        // A type that ends in '>' needs a space before the outer bracket: "Handle<Chore>" gives
        // "KeyframedValue<Handle<Chore> >", while "String" gives "KeyframedValue<String>".
        const std::string kv = "KeyframedValue<" + type + (type.back() == '>' ? " >" : ">");
        const std::string avi = "AnimatedValueInterface<" + type + (type.back() == '>' ? " >" : ">");
        shapes.push_back({nullptr, 0, nullptr, sampleMembers, sampleFlags,
                          {"float", "bool", "int32", type, "float"}, {}, false});
        shapes.push_back({nullptr, 0, nullptr, {"Baseclass_AnimationValueInterfaceBase"}, {0x10},
                          {"AnimationValueInterfaceBase"}, {}, true});
        // The first base member keeps the literal "<T>" in its name for each value type; only its
        // member type, avi, names the concrete interface.
        shapes.push_back({nullptr, 0, nullptr,
                          {"Baseclass_AnimatedValueInterface<T>", "Baseclass_KeyframedValueInterface", "mMinVal",
                           "mMaxVal", "mSamples"},
                          {0x10, 0x10, 0, 0, 0},
                          {avi, "KeyframedValueInterface", type, type, "DCArray<" + kv + "::Sample>"},
                          {74},
                          true});
    }
    // Owns the characters that the generated rows point to. Being static, the texts outlive the
    // rows that borrow them.
    static std::vector<std::string> sNames;
    // Starts from nothing when the test runs again in one process; otherwise old names would stand
    // before the new ones.
    sNames.clear();
    for (const char* t : valueTypes) {
        const std::string type = t;
        const std::string close = type.back() == '>' ? " >" : ">";
        sNames.push_back("KeyframedValue<" + type + close + "::Sample");
        sNames.push_back("AnimatedValueInterface<" + type + close);
        sNames.push_back("KeyframedValue<" + type + close);
    }
    // The pointers are taken only after the last name is pushed, because a growing vector moves
    // its strings and could leave earlier pointers dangling. It must also run before the rows
    // below are added: now there are 12 rows and 12 names, and a 13th row would index past the end
    // of sNames.
    for (size_t i = 0; i < shapes.size(); ++i)
        shapes[i].mName = sNames[i].c_str();

    const std::vector<std::string> base = {"Baseclass_AnimationValueInterfaceBase"};
    const std::vector<std::string> baseType = {"AnimationValueInterfaceBase"};
    shapes.push_back({"KeyframedValueSteppedString", 0, nullptr, {"Baseclass_KeyframedValue<String>"}, {0x10},
                      {"KeyframedValue<String>"}, {}, true});
    // The second member is typed by one of the keyframed classes generated above, and its key type
    // has a row of its own further down.
    shapes.push_back({"CompressedPathBlockingValue", 0, nullptr,
                      {"Baseclass_KeyframedValue<Transform>", "mCompressedPathInfoKeys", "mAgentName"},
                      {0x10, 0, 0},
                      {"KeyframedValue<Transform>",
                       "KeyframedValue<CompressedPathBlockingValue::CompressedPathInfoKey>", "Symbol"},
                      {},
                      true});
    shapes.push_back({"BGM_HeadTurn_Value", 0, nullptr, {"Baseclass_AnimatedValueInterface<Transform>"}, {0x10},
                      {"AnimatedValueInterface<Transform>"}, {74}, true});
    // These seven share one shape: a single base member, no operations of their own, and a cast.
    for (const char* name : {"CompressedPhonemeKeys", "CompressedQuaternionKeys2", "CompressedSkeletonPoseKeys2",
                             "CompressedTransformKeys", "CompressedVector3Keys2", "CompressedVertexNormalKeys",
                             "CompressedVertexPositionKeys"})
        shapes.push_back({name, 0, nullptr, base, {0x10}, baseType, {}, true});
    // Differs from the seven above by a stored mDataSize after the base.
    shapes.push_back({"CompressedSkeletonPoseKeys", 0, nullptr,
                      {"Baseclass_AnimationValueInterfaceBase", "mDataSize"},
                      {0x10, 0},
                      {"AnimationValueInterfaceBase", "int32"},
                      {},
                      true});
    // The two single-value classes have the same member as the compressed ones but also an
    // operation, 74.
    shapes.push_back({"SingleQuaternionValue", 0, nullptr, base, {0x10}, baseType, {74}, true});
    shapes.push_back({"SingleVector3Value", 0, nullptr, base, {0x10}, baseType, {74}, true});
    shapes.push_back({"SkeletonPoseValue", 0, nullptr,
                      {"Baseclass_AnimationValueInterfaceBase", "mBones", "mSamples"},
                      {0x10, 0, 0},
                      {"AnimationValueInterfaceBase", "DCArray<SkeletonPoseValue::BoneEntry>",
                       "DCArray<SkeletonPoseValue::Sample>"},
                      {},
                      true});
    shapes.push_back({"SkeletonPoseValue::BoneEntry", 0, nullptr, {"mName", "mFlags"}, {0, 0}, {"Symbol", "int32"},
                      {}, false});
    // This name ends in "::Sample" too, so the catalogue fallback applies to it, but its members
    // are not those of the generated samples: it holds arrays of values and tangents.
    shapes.push_back({"SkeletonPoseValue::Sample", 0, nullptr,
                      {"mTime", "mRecipTimeToNextSample", "mValues", "mTangents"},
                      {0, 0, 0, 0},
                      {"float", "float", "DCArray<Transform>", "DCArray<int>"},
                      {},
                      false});
    shapes.push_back({"CompressedPathBlockingValue::CompressedPathInfoKey", 0, nullptr,
                      {"mFocusAgentName", "mFocusAgentBoneName", "mFocusAgentOffset", "mfDampingFactor"},
                      {0, 0, 0, 0},
                      {"Symbol", "Symbol", "Vector3", "float"},
                      {},
                      false});
    shapes.push_back({"K7VertexBufferSample<K7NormalSampleData,K7HeapAllocator>", 0, nullptr, {}, {}, {}, {74, 7},
                      false});
    // Called once, when each row has its name; a row still holding null could not be looked up.
    ExpectShapes(shapes);
}

// Values whose serialize operation only reports success: nothing of them,
// not even a base, reaches the stream, and reading one consumes nothing.
TEST_F(StoredShapes, ValuesThatStoreNothing) {
    // Both have operations in their tables above and a base member, so empty output here is the
    // work of their own serialize, not of a class without content.
    for (const char* name : {"BGM_HeadTurn_Value", "ProceduralEyes"}) {
        SCOPED_TRACE(name);
        MetaClassDescription* d = MetaClassDescription::FindByTypeSymbol(Symbol(name));
        ASSERT_NE(d, nullptr);
        // The object is made and later destroyed through the same description, as the test knows
        // the class only by name.
        void* object = d->New();
        ASSERT_NE(object, nullptr);
        golden::Writer writer;
        EXPECT_EQ(Meta::PerformOperation(object, d, nullptr, MetaOperation_Serialize, &writer.Stream()),
                  eMetaOp_Succeed);
        EXPECT_TRUE(writer.Written().empty());
        // The reader has no bytes at all; success therefore means that reading asked for none.
        golden::Reader reader(golden::Bytes{});
        EXPECT_EQ(Meta::PerformOperation(object, d, nullptr, MetaOperation_Serialize, &reader.Stream()),
                  eMetaOp_Succeed);
        d->Delete(object);
    }
}

}  // namespace storedshapes_test
