// A chore agent's instance copied through its description: the copy takes
// the animation (name, length and values) and the weights over, the source
// keeps an empty animation, and both are destroyed cleanly.
#include <gtest/gtest.h>

#include "gameengine/animation/choreinst.h"
#include "gameengine/meta/metacatalogue.h"
#include "gameengine/meta/metaregistration.h"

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
    d->Destroy(copy);

    void* made = d->New();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(static_cast<ChoreAgentInst*>(made)->mAnimation.GetValueCount(), 0);
    d->Delete(made);
}

}  // namespace
}  // namespace choreagentinstcopy_test
