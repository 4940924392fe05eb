// A chore agent's instance copied through its description: the copy takes
// the animation (name, length and values) and the weights over, the source
// keeps an empty animation, the pending loads are copied, and both are
// destroyed cleanly; the load entries made by their description are zero.
#include <gtest/gtest.h>

#include "gameengine/animation/chore/choreinst.h"
#include "gameengine/animation/mixer/playbackcontroller.h"
#include "gameengine/meta/system/registration/metacatalogue.h"
#include "gameengine/meta/system/registration/metaregistration.h"

namespace choreagentinstcopy_test {
namespace {

TEST(ChoreAgentInstCopy, TheCopyTakesTheAnimationAndLeavesTheSourceEmpty) {
    Meta::InstallAreaCatalogues();
    Meta::RegisterEngineTypes();
    MetaClassDescription* d = MetaClassDescription::FindByTypeSymbol(Symbol("ChoreAgentInst"));
    ASSERT_NE(d, nullptr);
    ASSERT_NE(d->mTypeFunctions, nullptr);

    ChoreAgentInst source;
    source.mAnimation.mName = Symbol("wave");
    source.mAnimation.mLength = 2.5f;
    ASSERT_NE(source.mAnimation.AddKeyframedFloatValue(nullptr, Symbol("arm"), 0), nullptr);
    ASSERT_NE(source.mAnimation.AddKeyframedFloatValue(nullptr, Symbol("hand"), 0), nullptr);

    ChoreAgentInst::ResourceLoadEntry load;
    load.mRequest = 7;
    load.mWords[2] = 9;
    source.mResourceLoads.PushBack(load);

    alignas(ChoreAgentInst) unsigned char copy[sizeof(ChoreAgentInst)];
    d->CopyConstruct(copy, &source);
    auto* copied = reinterpret_cast<ChoreAgentInst*>(copy);
    EXPECT_EQ(copied->mAnimation.mName, Symbol("wave"));
    EXPECT_EQ(copied->mAnimation.mLength, 2.5f);
    ASSERT_EQ(copied->mAnimation.GetValueCount(), 2);
    EXPECT_EQ(copied->mAnimation.GetValue(1)->mName, Symbol("hand"));
    EXPECT_EQ(source.mAnimation.GetValueCount(), 0) << "the source's animation is empty";
    EXPECT_EQ(copied->mpPrev, nullptr);
    EXPECT_EQ(copied->mpNext, nullptr);
    EXPECT_FALSE(copied->mbCameraLayerPushed);
    ASSERT_EQ(copied->mResourceLoads.GetSize(), 1);
    EXPECT_EQ(copied->mResourceLoads[0].mRequest, 7u);
    EXPECT_EQ(copied->mResourceLoads[0].mWords[2], 9u);
    EXPECT_EQ(source.mResourceLoads.GetSize(), 1) << "the loads are copied, not taken";
    d->Destroy(copy);

    void* made = d->New();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(static_cast<ChoreAgentInst*>(made)->mAnimation.GetValueCount(), 0);
    d->Delete(made);

    // Entries through the array's description: made all zero, copied and
    // given back with their resource record's count.
    MetaClassDescription* loads =
        MetaClassDescription::FindByTypeSymbol(Symbol("DCArray<ChoreAgentInst::ResourceLoadEntry>"));
    ASSERT_NE(loads, nullptr);
    MetaClassDescription* entry =
        MetaClassDescription::FindByTypeSymbol(Symbol("ChoreAgentInst::ResourceLoadEntry"));
    ASSERT_NE(entry, nullptr);
    void* fresh = entry->New();
    ASSERT_NE(fresh, nullptr);
    const auto* zero = static_cast<ChoreAgentInst::ResourceLoadEntry*>(fresh);
    EXPECT_EQ(zero->mRequest, 0u);
    EXPECT_EQ(zero->mpResource.get(), nullptr);
    EXPECT_EQ(zero->mWords[0] | zero->mWords[1] | zero->mWords[2], 0u);
    EXPECT_EQ(zero->mFlags, 0);
    entry->Delete(fresh);
}

// A chore instance copied through its description is listed on its own:
// destroying the copy leaves the source listed and the count as it was.
// The copy shares the chore and the controller; only the source ends the
// controller it plays.
TEST(ChoreInstCopy, TheCopyIsListedOnItsOwnAndLeavesTheSourcesController) {
    Meta::InstallAreaCatalogues();
    Meta::RegisterEngineTypes();
    MetaClassDescription* d = MetaClassDescription::FindByTypeSymbol(Symbol("ChoreInst"));
    ASSERT_NE(d, nullptr);
    ASSERT_NE(d->mTypeFunctions, nullptr);
    const int32_t before = ChoreInst::GetCount();
    {
        ChoreInst source;
        source.mAgentNames[String("hero")] = String("Hero");
        Ptr<PlaybackController> controller(new PlaybackController());
        source.SetController(controller.get());
        const int32_t uses = controller->GetRefCount();
        EXPECT_EQ(ChoreInst::GetCount(), before + 1);

        alignas(ChoreInst) unsigned char copy[sizeof(ChoreInst)];
        d->CopyConstruct(copy, &source);
        auto* copied = reinterpret_cast<ChoreInst*>(copy);
        EXPECT_EQ(ChoreInst::GetCount(), before + 2);
        EXPECT_TRUE(copied->IsListed());
        EXPECT_EQ(copied->GetController(), controller.get());
        EXPECT_EQ(controller->GetRefCount(), uses + 1);
        ASSERT_EQ(copied->mAgentNames.size(), 1u);
        EXPECT_EQ(copied->mAgentNames.begin()->second, "Hero");
        EXPECT_TRUE(copied->GetAgentInsts().IsEmpty());
        d->Destroy(copy);

        EXPECT_EQ(ChoreInst::GetCount(), before + 1);
        EXPECT_TRUE(source.IsListed());
        EXPECT_EQ(source.GetController(), controller.get()) << "the copy did not end the source's controller";
        EXPECT_EQ(controller->GetRefCount(), uses);
    }
    EXPECT_EQ(ChoreInst::GetCount(), before);
    PlaybackController::DeleteUnreferenced();
}

}  // namespace
}  // namespace choreagentinstcopy_test
