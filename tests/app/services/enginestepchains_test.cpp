// Chained engine-step slots: each function runs what the slot held before it,
// and installing one the chain already runs changes nothing.
#include <gtest/gtest.h>

#include <string>

#include "gameengine/app/services/enginesteps.h"

namespace enginestepchains_test {
namespace {

std::string gRan;
EngineStepFunction gBeforeA = nullptr;
EngineStepFunction gBeforeB = nullptr;
EngineStepFunction gBeforeC = nullptr;

void StepA() {
    if (gBeforeA) gBeforeA();
    gRan += "a";
}
void StepB() {
    if (gBeforeB) gBeforeB();
    gRan += "b";
}
void StepC() {
    if (gBeforeC) gBeforeC();
    gRan += "c";
}

// The shutdown slot "6" is chained by several areas; the test uses it alone.
class EngineStepChains : public ::testing::Test {
protected:
    void SetUp() override {
        mSaved = EngineSteps::GetSlot(ePhase_Shutdown, "6");
        EngineSteps::SetSlot(ePhase_Shutdown, "6", nullptr);
        gRan.clear();
    }
    void TearDown() override { EngineSteps::SetSlot(ePhase_Shutdown, "6", mSaved); }
    static std::string Run() {
        gRan.clear();
        EngineSteps::CallSlot(ePhase_Shutdown, "6");
        return gRan;
    }
    EngineStepFunction mSaved = nullptr;
};

TEST_F(EngineStepChains, InstallingAFunctionTheChainRunsAgainChangesNothing) {
    const struct {
        const char* installs;  // in order
        const char* runs;
    } cases[] = {
        {"a", "a"},
        {"ab", "ab"},
        {"aa", "a"},
        {"aba", "ab"},   // a second set-up of a: it would call itself through b
        {"abcb", "abc"},
        {"abca", "abc"},
    };
    for (const auto& c : cases) {
        EngineSteps::SetSlot(ePhase_Shutdown, "6", nullptr);
        for (const char* p = c.installs; *p; ++p) {
            if (*p == 'a') EngineSteps::ChainSlot(ePhase_Shutdown, "6", &StepA, &gBeforeA);
            if (*p == 'b') EngineSteps::ChainSlot(ePhase_Shutdown, "6", &StepB, &gBeforeB);
            if (*p == 'c') EngineSteps::ChainSlot(ePhase_Shutdown, "6", &StepC, &gBeforeC);
        }
        EXPECT_EQ(Run(), c.runs) << c.installs;
    }
}

}  // namespace
}  // namespace enginestepchains_test
