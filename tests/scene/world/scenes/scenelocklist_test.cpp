// A list of scene locks: each element holds a reference and a lock on its
// scene's record, whether inserted by copy or read from a stream, and gives
// both up when it is removed or the list goes.
#include <gtest/gtest.h>

#include "gameengine/scene/world/scenes/scene.h"
#include "meta/propertysetfixture.h"
#include "support/describedobject.h"
#include "support/performoperation.h"

namespace scenelocklist_test {

using SceneLocks = List<HandleLock<Scene>>;

class SceneLockList : public ::testing::Test {
protected:
    propset_test::HandleTableScope mTable;
};

TEST_F(SceneLockList, EachElementLocksItsSceneUntilItGoes) {
    const Handle<Scene> town(Symbol("town.scene")), market(Symbol("market.scene"));
    HandleObjectInfo* townInfo = town.GetObjectInfo();
    HandleObjectInfo* marketInfo = market.GetObjectInfo();
    ASSERT_NE(townInfo, nullptr);
    ASSERT_NE(marketInfo, nullptr);
    const int32_t townRefs = townInfo->GetRefCount();

    golden::Bytes file;
    {
        SceneLocks written;
        for (const Handle<Scene>* scene : {&town, &town, &market})
            written.emplace_back(*scene);
        EXPECT_EQ(townInfo->GetLockCount(), 2);
        EXPECT_EQ(marketInfo->GetLockCount(), 1);
        file = testsupport::StoredFileOf(&written, GetMetaClassDescription<SceneLocks>());
    }
    EXPECT_EQ(townInfo->GetLockCount(), 0);
    EXPECT_EQ(marketInfo->GetLockCount(), 0);
    EXPECT_EQ(townInfo->GetRefCount(), townRefs);

    {
        SceneLocks read;
        EXPECT_EQ(testsupport::ReadStoredFile(file, &read, GetMetaClassDescription<SceneLocks>()),
                  eMetaOp_Succeed);
        ASSERT_EQ(read.size(), 3u);
        EXPECT_EQ(townInfo->GetLockCount(), 2);
        EXPECT_EQ(marketInfo->GetLockCount(), 1);
        EXPECT_EQ(townInfo->GetRefCount(), townRefs + 2);

        static_cast<ContainerInterface&>(read).RemoveElement(0);
        EXPECT_EQ(townInfo->GetLockCount(), 1);
        EXPECT_EQ(townInfo->GetRefCount(), townRefs + 1);
    }
    EXPECT_EQ(townInfo->GetLockCount(), 0);
    EXPECT_EQ(marketInfo->GetLockCount(), 0);
    EXPECT_EQ(townInfo->GetRefCount(), townRefs);
}

// The array form: growing moves the locks without taking or giving one;
// an element set without a value gives up its scene and is left empty.
TEST_F(SceneLockList, AnArrayMovesItsLocksWhenItGrows) {
    using ArrayLocks = DCArray<HandleLock<Scene>>;
    const Handle<Scene> town(Symbol("town.scene")), market(Symbol("market.scene"));
    HandleObjectInfo* townInfo = town.GetObjectInfo();
    HandleObjectInfo* marketInfo = market.GetObjectInfo();
    ASSERT_NE(townInfo, nullptr);
    ASSERT_NE(marketInfo, nullptr);
    const int32_t townRefs = townInfo->GetRefCount();
    {
        ArrayLocks locks;
        for (const Handle<Scene>* scene : {&town, &town, &market})
            locks.PushBack(HandleLock<Scene>(*scene));
        EXPECT_EQ(townInfo->GetLockCount(), 2);
        const int32_t capacity = locks.GetCapacity();
        ASSERT_TRUE(locks.Resize(16));
        EXPECT_GT(locks.GetCapacity(), capacity);
        EXPECT_EQ(townInfo->GetLockCount(), 2) << "growing takes no lock";
        EXPECT_EQ(marketInfo->GetLockCount(), 1);
        EXPECT_EQ(townInfo->GetRefCount(), townRefs + 2);

        ContainerInterface& container = locks;
        container.SetElement(1, nullptr, nullptr, container.GetValueClassDescription());
        EXPECT_TRUE(locks[1].IsEmpty());
        EXPECT_EQ(townInfo->GetLockCount(), 1);
        EXPECT_EQ(townInfo->GetRefCount(), townRefs + 1);
        EXPECT_EQ(locks.GetSize(), 3);
    }
    EXPECT_EQ(townInfo->GetLockCount(), 0);
    EXPECT_EQ(marketInfo->GetLockCount(), 0);
    EXPECT_EQ(townInfo->GetRefCount(), townRefs);
}

}  // namespace scenelocklist_test
