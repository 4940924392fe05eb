// The post-material render object: the frame builder's choice per view, its
// keys, the material build and the post entry, what a release gives back, and its description.
#include <gtest/gtest.h>

#include <cstring>

#include "gameengine/app/tunables/tunables.h"
#include "render/renderobjectstest.h"

namespace renderpostmaterial_test {

using namespace renderobjectstest;

// Drives two post-material objects through their agents' property keys and checks both what they
// hand to a frame and the state they keep. A test changes a key with Set, which runs the pending
// callbacks, so the object has reacted before the next line. Prepare then opens a new frame and
// asks the object for its entry, while SelectPostMaterial is asked without a frame. Materials are
// built as text, and some tests edit that text before loading it.
const Symbol kMaterialKey("Post - Material");
const Symbol kLayerKey("Post - Render Layer");
const Symbol kTimeKey("Post - Material Time");
const Symbol kVisibleKey("Runtime: Visible");

class PostMaterials : public RenderObjectsTest {
protected:
    void SetUp() override {
        RenderObjectsTest::SetUp();
        // A fatal assertion in the base SetUp only leaves that function, so without this check the
        // lookups would go on with a scene that may not exist.
        if (HasFatalFailure()) return;
        mpA = ObjectOf<RenderObject_PostMaterial>("post_a");
        mpB = ObjectOf<RenderObject_PostMaterial>("post_b");
        ASSERT_NE(mpA, nullptr);
        ASSERT_NE(mpB, nullptr);
    }
    void TearDown() override {
        // One test switches the render setting off. The setting outlives the fixture, so it is put
        // back here for the tests that follow.
        Tunables::gRenderFlagCopied.RestoreDefault();
        Tunables::gRenderFlagCopy = true;
        RenderObjectsTest::TearDown();
    }
    // By the time this returns, the object has seen the new material. The check is an EXPECT
    // because ASSERT cannot be used in a function that returns a value.
    Handle<PropertySet> UseMaterial(const char* agent, const char* name, const std::string& description) {
        Handle<PropertySet> m = Material(description, name);
        EXPECT_TRUE(m.GetObject());
        Set(agent, kMaterialKey, m);
        return m;
    }
    // Ends the previous frame before beginning the next, so anything an earlier call placed on the
    // rig's heap is gone. The frame number is raised first: the first call in a test uses 1, the
    // second 2.
    bool Prepare(RenderObject_PostMaterial* post, PostMaterialDesc* desc) {
        mRig.End();
        mRig.Begin(++mFrame);
        return post->PreparePostMaterial(mRig.mpFrame.get(), desc);
    }

    RenderObject_PostMaterial* mpA = nullptr;
    RenderObject_PostMaterial* mpB = nullptr;
    uint32_t mFrame = 0;
};

TEST_F(PostMaterials, TheLargestLayerWinsTiesGoToTheFirstAndTheSettingOffPicksNone) {
    EXPECT_EQ(mpA->mRenderCategory & 0xFF, uint32_t(eRenderCategory_PostMaterial));
    // Each row gives the two layers, whether post_a is hidden, and the expected winner. In the
    // last row post_a has the larger layer, 9 against 1, and still loses because it is hidden.
    const struct {
        int32_t a, b;
        bool hideA;
        const char* winner;
    } cases[] = {
        {3, 5, false, "post_b"}, {5, 3, false, "post_a"}, {4, 4, false, "post_a"}, {9, 1, true, "post_b"}};
    for (const auto& c : cases) {
        Set("post_a", kLayerKey, c.a);
        Set("post_b", kLayerKey, c.b);
        // Written in every row, so the visibility of one row cannot carry over into the next.
        Set("post_a", kVisibleKey, !c.hideA);
        RenderObjectInterface* chosen = SelectPostMaterial(mpScene, eRenderCategory_Visible, 0);
        ASSERT_NE(chosen, nullptr);
        EXPECT_EQ(chosen->mName, Symbol(c.winner)) << c.a << " " << c.b;
    }
    // The last row left post_a hidden. With both objects visible again, the null answers below can
    // only come from the filter and the setting.
    Set("post_a", kVisibleKey, true);
    // A filter no post material passes, and the render setting off.
    EXPECT_EQ(SelectPostMaterial(mpScene, eRenderCategory_Visible, eRenderCategory_Mesh), nullptr);
    // OnKeyChanged takes the address of the new value, hence the named variable.
    const bool off = false;
    Tunables::gRenderFlagCopied.OnKeyChanged(&off);
    EXPECT_EQ(SelectPostMaterial(mpScene, eRenderCategory_Visible, 0), nullptr);
}

// A compiled data that lists the post pass twice: the first one's program
// key is taken.
TEST_F(PostMaterials, TheFirstPostPassOfTheMaterialGivesTheFeatures) {
    std::string material = PostMaterial("post_twice.prop", 17);
    // Must match, character for character, what PostMaterial writes for 17; the assertion below
    // stops the test if the two drift apart.
    const std::string one = R"([{"pass": "Post", "crc": "17"}])";
    const size_t at = material.find(one);
    ASSERT_NE(at, std::string::npos);
    // The values tell the outcomes apart: the first pass gives 17, the last would give 34, and
    // adding or combining the bits would give 51.
    material.replace(at, one.size(), R"([{"pass": "Post", "crc": "17"}, {"pass": "Post", "crc": "34"}])");
    UseMaterial("post_a", "post_twice.prop", material);
    PostMaterialDesc d;
    ASSERT_TRUE(Prepare(mpA, &d));
    EXPECT_EQ(d.mPostPassFeatures, 17u);
    EXPECT_EQ(mpA->mPostPassFeatures, 17u);
}

TEST_F(PostMaterials, PreparingMergesTheParametersAndThePostPassFeatures) {
    PostMaterialDesc desc;
    EXPECT_FALSE(Prepare(mpA, &desc)) << "no material";
    // Both materials go onto the same object in turn. The second has no post pass, so its 0 also
    // shows that the features of the first do not linger.
    const struct {
        const char* file;
        uint64_t crc;
    } materials[] = {{"post_crc.prop", 0x1234ABCDull}, {"post_plain.prop", 0}};
    for (const auto& m : materials) {
        UseMaterial("post_a", m.file, PostMaterial(m.file, m.crc));
        PostMaterialDesc d;
        // A filler that neither material uses, so the entry passes only if preparing writes the
        // field, even when the value is 0.
        d.mPostPassFeatures = 77;
        ASSERT_TRUE(Prepare(mpA, &d)) << m.file;
        EXPECT_EQ(d.mPostPassFeatures, m.crc) << m.file;
        EXPECT_EQ(mpA->mPostPassFeatures, m.crc);
        EXPECT_FALSE(d.mParameters.IsEmpty()) << m.file;
        EXPECT_TRUE(d.mParameters.mMask.Test(kMaterialMainParameter));
        EXPECT_FALSE(mpA->mRenderDirty & RenderObject_PostMaterial::kMaterialDirty);
        ASSERT_NE(mpA->mMaterial.GetBuffer(), nullptr);
        EXPECT_EQ(mpA->mMaterial.GetBuffer()->GetSize(), 128u) << "two sections of 64 words";
    }
}

TEST_F(PostMaterials, AnInstanceWithoutBothReadyBitsOrAFailedSetupAnswersFalse) {
    std::string hidden = PostMaterial("post_hidden.prop", 0);
    // 26 is the length of the text being replaced. If that text were not found, replace would
    // throw on the npos position.
    hidden.replace(hidden.find(R"("Material - Visible": true)"), 26, R"("Material - Visible": false)");
    UseMaterial("post_a", "post_hidden.prop", hidden);
    PostMaterialDesc desc;
    EXPECT_FALSE(Prepare(mpA, &desc));
    // The instance exists, so the false answer comes from its flags and not from a failed set-up.
    ASSERT_NE(mpA->mMaterial.GetInstance(), nullptr);
    // Holds when either bit is missing: 0x100 alone or 0x001 alone is not enough.
    EXPECT_NE(mpA->mMaterial.GetInstance()->mFlags & 0x101u, 0x101u);
    EXPECT_TRUE(desc.mParameters.IsEmpty());

    // A decal material is no post material: the set-up fails and is tried again.
    UseMaterial("post_b", "post_decal.prop", PostMaterial("post_decal.prop", 0, "Decal"));
    EXPECT_FALSE(Prepare(mpB, &desc));
    EXPECT_TRUE(mpB->mRenderDirty & RenderObject_PostMaterial::kMaterialDirty);
    EXPECT_FALSE(Prepare(mpB, &desc));
    EXPECT_TRUE(mpB->mRenderDirty & RenderObject_PostMaterial::kMaterialDirty);
}

TEST_F(PostMaterials, MaterialTimeMarksTheInstanceOnlyWhenItChanges) {
    UseMaterial("post_a", "post_crc.prop", PostMaterial("post_crc.prop", 5));
    PostMaterialDesc desc;
    ASSERT_TRUE(Prepare(mpA, &desc));
    K7MaterialInstance* instance = mpA->mMaterial.GetInstance();
    // Building may leave change bits set, so they are cleared to let the checks below see only
    // what the time key does.
    instance->mFlags &= ~eMaterialInstance_ChangeBits;
    Set("post_a", kTimeKey, 0.0f);
    EXPECT_EQ(instance->mFlags & eMaterialInstance_ChangeBits, 0u);
    // The comparison is exact: the pre-shader bit must be set and no other change bit with it.
    Set("post_a", kTimeKey, 2.0f);
    EXPECT_EQ(instance->mFlags & eMaterialInstance_ChangeBits, uint32_t(eMaterialInstance_PreShaderDirty));
}

TEST_F(PostMaterials, ReleasingRemovesTheAddedParentsAndZeroesTheFeatures) {
    Handle<PropertySet> m = UseMaterial("post_a", "post_crc.prop", PostMaterial("post_crc.prop", 9));
    PostMaterialDesc desc;
    ASSERT_TRUE(Prepare(mpA, &desc));
    PropertySet* runtime = scenetest::Find("post_a")->mhRuntimeProps.GetObject();
    ASSERT_NE(runtime, nullptr);
    ASSERT_EQ(mpA->mMaterial.GetAddedParents().size(), 1u);
    // Copied out of the list, because the release below empties it and the handle is still needed
    // to ask about the parent.
    const Handle<PropertySet> added = *mpA->mMaterial.GetAddedParents().begin();
    EXPECT_TRUE(runtime->IsMyParent(added, false));
    // The same material again changes nothing.
    mpA->ClearAllRenderDirty();
    Set("post_a", kMaterialKey, m);
    EXPECT_EQ(mpA->mRenderDirty, 0u);

    // An empty handle is the release: instance, added parent and features go, and the dirty bit is
    // set again. The next prepare therefore tries once more and fails for want of a material.
    Set("post_a", kMaterialKey, Handle<PropertySet>());
    EXPECT_EQ(mpA->mMaterial.GetInstance(), nullptr);
    EXPECT_TRUE(mpA->mMaterial.GetAddedParents().empty());
    EXPECT_FALSE(runtime->IsMyParent(added, false));
    EXPECT_EQ(mpA->mPostPassFeatures, 0u);
    EXPECT_TRUE(mpA->mRenderDirty & RenderObject_PostMaterial::kMaterialDirty);
    EXPECT_FALSE(Prepare(mpA, &desc));
}

// The description names the render-object base only and makes no object: New
// answers nothing, constructing or copying in place leaves the bytes alone,
// and the cast reaches the post material itself with its own description.
TEST_F(PostMaterials, TheDescriptionMakesNoObjectAndCastsToThePostMaterial) {
    MetaClassDescription* d = GetMetaClassDescription<RenderObject_PostMaterial>();
    ASSERT_NE(d->mFirstMember, nullptr);
    EXPECT_STREQ(d->mFirstMember->mName, "Baseclass_RenderObjectInterface");
    EXPECT_EQ(d->mFirstMember->mFlags & 0x10u, 0x10u);
    EXPECT_EQ(d->mFirstMember->mNextMember, nullptr);

    ASSERT_NE(d->mTypeFunctions, nullptr);
    const MetaTypeFunctions& f = *d->mTypeFunctions;
    EXPECT_EQ(f.New, nullptr);
    ASSERT_NE(f.Construct, nullptr);
    ASSERT_NE(f.CopyConstruct, nullptr);
    unsigned char bytes[32];
    // A known filler, so that a write into the buffer shows up in the loop below.
    std::memset(bytes, 0x5A, sizeof bytes);
    f.Construct(bytes);
    f.CopyConstruct(bytes, mpA);
    for (unsigned char b : bytes)
        ASSERT_EQ(b, 0x5A);

    ASSERT_NE(f.CastToConcreteObject, nullptr);
    void* object = mpA;
    // Starts as null, so the comparison with the description holds only if the cast fills it in.
    MetaClassDescription* type = nullptr;
    f.CastToConcreteObject(&object, &type);
    EXPECT_EQ(object, static_cast<void*>(mpA));
    EXPECT_EQ(type, d);
}

}  // namespace renderpostmaterial_test
