// The profiling counters: the global list, the report walk and the child-call
// map, the described Map<PerfCounter*, ChildCallInfo>.
#include "gameengine/meta/system/types/perfcounter.h"

#include <gtest/gtest.h>

#include <vector>

#include "gameengine/meta/system/containers/containerinterface.h"
#include "gameengine/meta/system/types/perfcountermeta.h"

// A counter leaving the list from its head, its middle or its tail joins
// its neighbours; once the counters made here are all gone the list is as
// it was.
TEST(PerfCounter, ACounterLeavesTheListFromAnyPlace) {
    const struct {
        const char* order;  // the counters destroyed first, by index (0 newest, at the head)
        int first;
    } cases[] = {{"head", 0}, {"middle", 1}, {"tail", 2}};
    for (const auto& c : cases) {
        const int32_t before = PerfCounter::GetCount();
        PerfCounter* const previousFirst = PerfCounter::GetFirst();
        auto* oldest = new PerfCounter("oldest");
        auto* middle = new PerfCounter("middle");
        auto* newest = new PerfCounter("newest");
        PerfCounter* made[3] = {newest, middle, oldest};
        delete made[c.first];
        made[c.first] = nullptr;
        EXPECT_EQ(PerfCounter::GetCount(), before + 2) << c.order;
        std::vector<PerfCounter*> walk;
        for (PerfCounter* p = PerfCounter::GetFirst(); p && p != previousFirst; p = p->GetNext()) walk.push_back(p);
        std::vector<PerfCounter*> left;
        for (PerfCounter* p : made)
            if (p) left.push_back(p);
        EXPECT_EQ(walk, left) << c.order;
        EXPECT_EQ(left.back()->GetNext(), previousFirst) << c.order;
        for (PerfCounter*& p : made) {
            delete p;
            p = nullptr;
        }
        EXPECT_EQ(PerfCounter::GetCount(), before) << c.order;
        EXPECT_EQ(PerfCounter::GetFirst(), previousFirst) << c.order;
    }
}

TEST(PerfCounter, GlobalListAndReportWalk) {
    const int32_t before = PerfCounter::GetCount();
    EXPECT_EQ(PerfCounter::GetTop().GetName(), String("top"));
    {
        PerfCounter loop("GameEngine::Loop");
        PerfCounter rendering("Rendering");
        EXPECT_EQ(PerfCounter::GetCount(), before + 2);
        EXPECT_EQ(PerfCounter::GetFirst(), &rendering);  // linked at the head
        EXPECT_EQ(rendering.GetNext(), &loop);
        loop.GetChildCall(&rendering).mTime += 2;
        EXPECT_EQ(loop.GetChildCall(&rendering).mTime, 2u);
        rendering.GetChildCall(&loop);  // a loop in the call tree
        loop.Report();                  // ends all the same
    }
    EXPECT_EQ(PerfCounter::GetCount(), before);
    bool foundTop = false;
    for (PerfCounter* c = PerfCounter::GetFirst(); c; c = c->GetNext())
        foundTop = foundTop || c == &PerfCounter::GetTop();
    EXPECT_TRUE(foundTop);
}

// The calls into children are kept in the described map, by the child.
TEST(PerfCounter, ChildCallsAreKeptInTheDescribedMap) {
    PerfCounter parent("parent"), first("first"), second("second");
    EXPECT_EQ(parent.GetChildCalls(), nullptr);
    parent.GetChildCall(&second).mTime = 5;
    parent.GetChildCall(&first).mTime = 7;
    parent.GetChildCall(&second).mTime += 1;
    const auto* calls = parent.GetChildCalls();
    ASSERT_NE(calls, nullptr);
    auto* container = const_cast<ContainerInterface*>(static_cast<const ContainerInterface*>(calls));
    EXPECT_EQ(container->GetContainerClassDescription(),
              (GetMetaClassDescription<Map<PerfCounter*, PerfCounter::ChildCallInfo>>()));
    EXPECT_EQ(container->GetNumElements(), 2);
    EXPECT_EQ(calls->at(&second).mTime, 6u);
    EXPECT_EQ(calls->at(&first).mTime, 7u);
}
