// The stored descriptions of cameras and physics objects: the camera's 39
// members in their stored order (the agent never stored), its round trip and
// equivalence over those members alone; the physics object's four members
// with their value names, and that nothing is made through its description.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "gameengine/meta/system/description/metaclassdescription.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/scene/world/cameras/camera.h"
#include "gameengine/scene/physics/physicsobject.h"
#include "scene/scenetest.h"

namespace cameraphysicsmeta_test {

// Follows the description's linked list from its first member, so the result keeps the list's own
// order.
std::vector<std::string> MemberNames(MetaClassDescription* d) {
    std::vector<std::string> out;
    for (MetaMemberDescription* m = d->mFirstMember; m; m = m->mNextMember)
        out.push_back(m->mName);
    return out;
}

// Distinct values in every stored member.
void FillStored(Camera& c) {
    // The value is raised before each assignment, so mHFOV gets 2.25, mHFOVScale 3.5 and the last
    // of the 28 floats 36. Steps of 1.25 are exact in binary, and since no two fields match, a
    // swapped pair would show. A new stored member has to be added here as well, or the round trip
    // would not test it.
    float f = 1.0f;
    for (float* field : {&c.mHFOV,
                         &c.mHFOVScale,
                         &c.mNearClip,
                         &c.mFarClip,
                         &c.mDOFNear,
                         &c.mDOFFar,
                         &c.mDOFNearRamp,
                         &c.mDOFFarRamp,
                         &c.mDOFNearMax,
                         &c.mDOFFarMax,
                         &c.mDOFDebug,
                         &c.mDOFCoverageBoost,
                         &c.mBokehBrightnessDeltaThreshold,
                         &c.mBokehBrightnessThreshold,
                         &c.mBokehBlurThreshold,
                         &c.mBokehMinSize,
                         &c.mBokehMaxSize,
                         &c.mBokehFalloff,
                         &c.mMaxBokehBufferVertexAmount,
                         &c.mFXColorOpacity,
                         &c.mFXLevelsBlack,
                         &c.mFXLevelsWhite,
                         &c.mFXLevelsIntensity,
                         &c.mFXRadialBlurInnerRadius,
                         &c.mFXRadialBlurOuterRadius,
                         &c.mFXRadialBlurIntensity,
                         &c.mFXRadialBlurTintIntensity,
                         &c.mFXRadialBlurScale})
        *field = (f += 1.25f);
    c.mbDOFEnabled = true;
    // The one flag set to false, so that a read which turned every flag on would be noticed.
    c.mUseHQDOF = false;
    c.mUseBokeh = true;
    c.mFXColorActive = true;
    c.mFXLevelsActive = true;
    c.mFXRadialBlurActive = true;
    c.mBokehAberrationOffsetsX = Vector3(1.0f, 2.0f, 3.0f);
    c.mBokehAberrationOffsetsY = Vector3(-1.0f, -2.0f, -3.0f);
    c.mFXColor = Color{0.1f, 0.2f, 0.3f, 0.4f};
    c.mFXRadialBlurTint = Color{0.5f, 0.6f, 0.7f, 0.8f};
}

// The default equivalence answers the comparison itself.
bool Equivalent(Camera& a, Camera& b) {
    // The request carries the second camera in and the result out. mbEqual starts false, so an
    // operation that never ran could not pass for equality, and the returned answer must agree
    // with it.
    EquivalenceRequest request{false, &b};
    const int32_t answer = Meta::PerformOperation(&a, GetMetaClassDescription<Camera>(), nullptr,
                                                  MetaOperation_Equivalence, &request);
    EXPECT_EQ(answer != 0, request.mbEqual);
    return request.mbEqual;
}

// A stand-in agent the cameras only hold, never reach.
Agent* const kHeldAgent = reinterpret_cast<Agent*>(uintptr_t(0x10000));

}  // namespace cameraphysicsmeta_test

using namespace cameraphysicsmeta_test;

class StoredDescriptions : public SceneTest {};

TEST_F(StoredDescriptions, TheCameraListsItsMembersInTheStoredOrder) {
    MetaClassDescription* d = GetMetaClassDescription<Camera>();
    const std::vector<std::string> expected = {
        "mpAgent",
        "mHFOV",
        "mHFOVScale",
        "mNearClip",
        "mFarClip",
        "mDOFNear",
        "mDOFFar",
        "mDOFNearRamp",
        "mDOFFarRamp",
        "mDOFNearMax",
        "mDOFFarMax",
        "mDOFDebug",
        "mDOFCoverageBoost",
        "mbDOFEnabled",
        "mUseHQDOF",
        "mUseBokeh",
        "mBokehBrightnessDeltaThreshold",
        "mBokehBrightnessThreshold",
        "mBokehBlurThreshold",
        "mBokehMinSize",
        "mBokehMaxSize",
        "mBokehFalloff",
        "mBokehAberrationOffsetsX",
        "mBokehAberrationOffsetsY",
        "mMaxBokehBufferVertexAmount",
        "mFXColorActive",
        "mFXColor",
        "mFXColorOpacity",
        "mFXLevelsActive",
        "mFXLevelsBlack",
        "mFXLevelsWhite",
        "mFXLevelsIntensity",
        "mFXRadialBlurActive",
        "mFXRadialBlurInnerRadius",
        "mFXRadialBlurOuterRadius",
        "mFXRadialBlurIntensity",
        "mFXRadialBlurTint",
        "mFXRadialBlurTintIntensity",
        "mFXRadialBlurScale",
    };
    // Comparing the whole list catches a member that is missing, added or moved. The order matters
    // because it is the order in which the members are stored.
    EXPECT_EQ(MemberNames(d), expected);
    for (MetaMemberDescription* m = d->mFirstMember; m; m = m->mNextMember)
        EXPECT_EQ(m->mFlags, 0u) << m->mName;
    // The agent is listed first but not written. What keeps it out is the flag on its type, as the
    // loop above requires every member's own flags to be 0.
    EXPECT_TRUE(d->mFirstMember->mMemberType->mFlags.load() & MetaFlag_NotSerialized);
    EXPECT_EQ(d->mExtension, nullptr);
    ASSERT_NE(d->mTypeFunctions, nullptr);
    EXPECT_NE(d->mTypeFunctions->New, nullptr);
    EXPECT_NE(d->mTypeFunctions->CopyConstruct, nullptr);
}

TEST_F(StoredDescriptions, ACameraReadBackHasTheStoredValuesAndKeepsItsAgent) {
    Camera source;
    FillStored(source);
    // Exposure is not in the described list, so this 7 must not reach the camera that is read
    // back.
    source.mExposure = 7.0f;
    const containertest::Bytes bytes = scenetest::FileOfObject(&source, GetMetaClassDescription<Camera>());
    Ptr<DataStream> in = containertest::MemoryOf(bytes);
    MetaStream stream;
    ASSERT_TRUE(stream.Attach(in, MetaStream::eMode_Read, nullptr));
    Camera read;
    // Set before the read, so that a read which touched the agent would overwrite it and fail the
    // check below.
    read.mpAgent = kHeldAgent;
    ASSERT_EQ(Meta::PerformOperation(&read, GetMetaClassDescription<Camera>(), nullptr,
                                     MetaOperation_Serialize, &stream),
              eMetaOp_Succeed);
    EXPECT_EQ(read.GetAgent(), kHeldAgent);
    EXPECT_EQ(read.mExposure, 0.0f) << "not a stored member";
    // The agent is not stored but is still compared. The source has none, so the pointer must be
    // cleared or the two cameras would count as different.
    read.mpAgent = nullptr;
    EXPECT_TRUE(Equivalent(read, source));
    EXPECT_EQ(read.mFXRadialBlurScale, source.mFXRadialBlurScale);
    // These direct checks do not go through the equivalence operation, so they would still catch a
    // wrong value if that operation missed it.
    EXPECT_EQ(read.mBokehAberrationOffsetsY.z, -3.0f);
    EXPECT_EQ(read.mFXColor.a, 0.4f);
    EXPECT_FALSE(read.mUseHQDOF);
}

// Starts from two cameras filled alike that differ in exposure and culling, which the description
// does not list, and are still equal. Then one described member at a time is made to differ.
TEST_F(StoredDescriptions, CamerasCompareByTheirDescribedMembersAlone) {
    Camera a, b;
    FillStored(a);
    FillStored(b);
    a.mExposure = 1.0f;
    b.mExposure = 2.0f;
    b.mbCullObjects = true;
    EXPECT_TRUE(Equivalent(a, b));
    b.mFXRadialBlurTint.g = 0.0f;
    EXPECT_FALSE(Equivalent(a, b));
    // The tint is put back first, so that the agent is the only described difference left for the
    // next comparison.
    b.mFXRadialBlurTint = a.mFXRadialBlurTint;
    b.mpAgent = kHeldAgent;
    EXPECT_FALSE(Equivalent(a, b));
    EXPECT_EQ(a.GetAgent(), nullptr);
}

// Both members with value names carry the flag 0x40, and the other two have no flags and no names.
// The names and their numbers are checked as pairs, so renumbering a value fails as well as
// renaming it.
TEST_F(StoredDescriptions, ThePhysicsObjectsMembersAndValueNames) {
    MetaClassDescription* d = GetMetaClassDescription<PhysicsObject>();
    EXPECT_EQ(MemberNames(d),
              (std::vector<std::string>{"mbEnabledPropertyOn", "mCollisionType", "mBoundingVolumeType",
                                        "mfBoundingVolumeScalingFactor"}));
    struct Case {
        const char* member;
        uint32_t flags;
        std::vector<std::pair<std::string, int32_t>> values;
    } const cases[] = {
        {"mbEnabledPropertyOn", 0, {}},
        {"mCollisionType", 0x40, {{"InterAgent", 0}, {"Raycast", 1}}},
        {"mBoundingVolumeType", 0x40, {{"Cylinder", 0}, {"Box", 1}, {"Sphere", 2}}},
        {"mfBoundingVolumeScalingFactor", 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.member);
        MetaMemberDescription* m = d->GetMemberDescription(c.member);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->mFlags, c.flags);
        std::vector<std::pair<std::string, int32_t>> values;
        // The list of values runs from last to first, for example Sphere, Box, Cylinder. Inserting
        // each at the front turns it round to match the table, which counts up from 0.
        for (MetaEnumDescription* v = m->mValues; v; v = v->mNext)
            values.insert(values.begin(), {v->mName, v->mValue});
        EXPECT_EQ(values, c.values);
    }
    // The named values are held as a plain 32-bit integer, so the names come from the member's
    // description and not from an enum type.
    EXPECT_EQ(d->GetMemberDescription("mCollisionType")->mMemberType, GetMetaClassDescription<int32_t>());
    // Made only by the module: no New, nothing made in place.
    ASSERT_NE(d->mTypeFunctions, nullptr);
    // Unlike the camera, whose New and CopyConstruct are both set, this type offers no way to be
    // made through its description. Delete is still there, so an existing object can be destroyed
    // through it.
    EXPECT_EQ(d->mTypeFunctions->New, nullptr);
    EXPECT_EQ(d->mTypeFunctions->Construct, nullptr);
    EXPECT_EQ(d->mTypeFunctions->CopyConstruct, nullptr);
    EXPECT_NE(d->mTypeFunctions->Delete, nullptr);
}
