// Periodic: objects join the per-frame list at its head, leave it from any
// place, and the frame's pass runs from the newest to the oldest.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "gameengine/core/shared/periodic.h"

namespace periodic_test {
namespace {

std::string gUpdateOrder;

class Ticker : public Periodic {
public:
    explicit Ticker(char name) : mName(name) {}
    Ticker(const Ticker& other) : Periodic(), mName(char(other.mName + 1)) {}
    void Update() override { gUpdateOrder += mName; }
    char mName;
};

// The names from the head up to (not including) the first object that is
// not one of ours.
std::string WalkFromHead(const std::vector<std::unique_ptr<Ticker>>& ours) {
    std::string names;
    for (Periodic* p = Periodic::GetHead(); p; p = p->mpNext) {
        bool mine = false;
        for (const auto& t : ours)
            mine = mine || t.get() == p;
        if (!mine) break;
        names += static_cast<Ticker*>(p)->mName;
    }
    return names;
}

TEST(PeriodicList, TheNewestObjectIsFirstAndRemovalKeepsTheOthersInOrder) {
    struct Case {
        const char* what;
        int removed;  // index into A, B, C (construction order)
        const char* walk;
    };
    const Case cases[] = {
        {"the head", 2, "BA"},
        {"a middle object", 1, "CA"},
        {"the tail of ours", 0, "CB"},
    };
    for (const Case& c : cases) {
        const int32_t before = Periodic::GetCount();
        std::vector<std::unique_ptr<Ticker>> ours;
        for (char name : {'A', 'B', 'C'})
            ours.push_back(std::make_unique<Ticker>(name));
        EXPECT_EQ(Periodic::GetCount(), before + 3) << c.what;
        EXPECT_EQ(WalkFromHead(ours), "CBA") << c.what;
        ours[size_t(c.removed)].reset();
        EXPECT_EQ(Periodic::GetCount(), before + 2) << c.what;
        EXPECT_EQ(WalkFromHead(ours), c.walk) << c.what;
        ours.clear();
        EXPECT_EQ(Periodic::GetCount(), before) << c.what;
    }
}

TEST(PeriodicList, TheOnlyObjectLeavesAnEmptyList) {
    if (Periodic::GetCount() != 0) GTEST_SKIP() << "other periodic objects are alive";
    {
        Ticker only('A');
        EXPECT_EQ(Periodic::GetHead(), &only);
        EXPECT_EQ(Periodic::GetTail(), &only);
        EXPECT_EQ(Periodic::GetCount(), 1);
    }
    EXPECT_EQ(Periodic::GetHead(), nullptr);
    EXPECT_EQ(Periodic::GetTail(), nullptr);
    EXPECT_EQ(Periodic::GetCount(), 0);
}

TEST(PeriodicList, ACopyIsANewMemberAndThePassUpdatesNewestFirst) {
    const int32_t before = Periodic::GetCount();
    std::vector<std::unique_ptr<Ticker>> ours;
    ours.push_back(std::make_unique<Ticker>('A'));
    ours.push_back(std::make_unique<Ticker>(*ours[0]));  // 'B', a copy
    ours.push_back(std::make_unique<Ticker>('X'));
    EXPECT_EQ(Periodic::GetCount(), before + 3);
    EXPECT_EQ(WalkFromHead(ours), "XBA");
    gUpdateOrder.clear();
    Periodic::UpdateAll();
    EXPECT_EQ(gUpdateOrder.substr(0, 3), "XBA");
    ours.clear();
    EXPECT_EQ(Periodic::GetCount(), before);
}

// An update that destroys the object after it, or itself, or makes a new one:
// the pass goes on with the object that followed the destroyed one, and a new
// object waits for the next pass.
class Worker : public Periodic {
public:
    explicit Worker(char name) : mName(name) {}
    void Update() override {
        gUpdateOrder += mName;
        if (mpVictim) {
            Worker* victim = mpVictim;
            mpVictim = nullptr;
            delete victim;  // may be this object: nothing of it is used after
            return;
        }
        if (mpMade && !*mpMade) *mpMade = new Worker('N');
    }
    char mName;
    Worker* mpVictim = nullptr;
    Worker** mpMade = nullptr;
};

TEST(PeriodicList, ThePassGoesOnPastObjectsItsUpdatesDestroyAndSkipsTheNewOnes) {
    const int32_t before = Periodic::GetCount();
    auto* a = new Worker('A');
    auto* b = new Worker('B');
    auto* c = new Worker('C');
    auto* d = new Worker('D');  // the head: D, C, B, A
    Worker* made = nullptr;
    d->mpVictim = c;  // the next object goes
    b->mpVictim = b;  // an object ends itself
    a->mpMade = &made;
    gUpdateOrder.clear();
    Periodic::UpdateAll();
    EXPECT_EQ(gUpdateOrder.substr(0, 3), "DBA");
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(Periodic::GetHead(), made);
    EXPECT_EQ(Periodic::GetCount(), before + 3);
    gUpdateOrder.clear();
    Periodic::UpdateAll();
    EXPECT_EQ(gUpdateOrder.substr(0, 3), "NDA");
    delete made;
    delete d;
    delete a;
    EXPECT_EQ(Periodic::GetCount(), before);
}

}  // namespace
}  // namespace periodic_test
