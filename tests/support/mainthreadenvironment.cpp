// Every test program's process thread is the engine's main thread from the
// start: the thread bookkeeping makes the first thread that asks the main
// one, and in some orders of the tests a worker of an earlier test would ask
// first.
#include <gtest/gtest.h>

#include "gameengine/core/base/thread.h"

namespace {

class MainThreadEnvironment final : public ::testing::Environment {
public:
    void SetUp() override { Thread::InitMainThread(); }
};

const ::testing::Environment* const kMainThread =
    ::testing::AddGlobalTestEnvironment(new MainThreadEnvironment);

}  // namespace
