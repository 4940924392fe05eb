// System messages: the pending queue's flush order and the collection's
// one-shown rule.
#include <gtest/gtest.h>

#include <vector>

#include "gameengine/app/prompts/systemmessages.h"
#include "stream/resourcetest.h"

namespace systemmessages_test {

// Checks the order in which queued callbacks run and which message a collection counts as shown.
// The callbacks take no arguments, so they report through this shared list, each with its own
// number; the queue is shared as well, so its fixture empties both before each test. Messages made
// by the test collection instead write the ids of dismissals to that collection's own list,
// through a pointer given when they are created.
std::vector<int> gRan;

void First() { gRan.push_back(1); }
void Second() { gRan.push_back(2); }
void Late() { gRan.push_back(3); }
void AddsLate() {
    gRan.push_back(4);
    PendingSystemMessages::Get().Add(&Late);
}

class PendingSystemMessagesTest : public ::testing::Test {
protected:
    void SetUp() override {
        restest::InitializeMemory();
        gRan.clear();
        // Callbacks left by an earlier test run here and may write to the list, hence the second
        // clear.
        PendingSystemMessages::Get().Flush();
        gRan.clear();
    }
};

TEST_F(PendingSystemMessagesTest, CallbacksRunOnceInOrderAndTheNextFlushRunsNone) {
    PendingSystemMessages& queue = PendingSystemMessages::Get();
    queue.Flush();  // empty: nothing
    EXPECT_TRUE(gRan.empty());
    const int32_t a = queue.Add(&First);
    const int32_t b = queue.Add(&Second);
    EXPECT_GT(b, a);
    EXPECT_TRUE(queue.IsPending(a));
    queue.Flush();
    EXPECT_EQ(gRan, (std::vector<int>{1, 2}));
    EXPECT_FALSE(queue.IsPending(a));
    queue.Flush();
    EXPECT_EQ(gRan, (std::vector<int>{1, 2}));
}

TEST_F(PendingSystemMessagesTest, ACallbackAddedDuringTheFlushRunsInIt) {
    PendingSystemMessages& queue = PendingSystemMessages::Get();
    queue.Add(&AddsLate);
    queue.Add(&First);
    queue.Flush();
    // AddsLate writes 4 and queues Late behind First, so 1 comes next and 3 last, all in the one
    // flush.
    EXPECT_EQ(gRan, (std::vector<int>{4, 1, 3}));
    EXPECT_EQ(queue.GetPendingCount(), 0);
}

class TestMessage final : public SystemMessageBase {
public:
    // The list is borrowed, so it must still exist whenever a dismissal is reported.
    explicit TestMessage(std::vector<int>* dismissed) : mpDismissed(dismissed) {}
    void Show() override {}
    void Hide() override {}
    void OnDismissed(int32_t id) override { mpDismissed->push_back(id); }
    void Update() override {}
    std::vector<int>* mpDismissed;
};

class TestCollection final : public SystemMessageCollectionBase {
public:
    void Initialize() override {}
    void Shutdown() override {}
    void Update() override {}
    SystemMessageBase* CreateMessage() override { return new TestMessage(&mDismissed); }
    void LoadTexts() override {}
    void UnloadTexts() override {}
    std::vector<int> mDismissed;
};

TEST(SystemMessageCollectionTest, ShowingDismissesTheShownOneButNeverItself) {
    restest::InitializeMemory();
    TestCollection collection;
    EXPECT_EQ(collection.GetShownMessage(), -1);
    // Finding doesn't create: it gives null for an unknown id, while GetOrCreateMessage makes the
    // message once and then returns the same one.
    EXPECT_EQ(collection.FindMessage(5), nullptr);
    SystemMessageBase* five = collection.GetOrCreateMessage(5);
    ASSERT_NE(five, nullptr);
    EXPECT_EQ(five->GetId(), 5);
    EXPECT_EQ(collection.GetOrCreateMessage(5), five);
    collection.GetOrCreateMessage(7);

    collection.ShowMessage(5);
    collection.ShowMessage(5);  // already shown: no dismissal
    EXPECT_TRUE(collection.mDismissed.empty());
    collection.ShowMessage(7);
    // Showing 7 dismissed 5, the one it replaced.
    EXPECT_EQ(collection.mDismissed, (std::vector<int>{5}));
    EXPECT_EQ(collection.GetShownMessage(), 7);
    collection.HideMessage(7);
    EXPECT_EQ(collection.GetShownMessage(), -1);
}

TEST(SystemMessageCollectionTest, DefaultTextIsACopyTheMessageOwns) {
    restest::InitializeMemory();
    std::vector<int> dismissed;
    TestMessage message(&dismissed);
    EXPECT_EQ(message.GetValue(), 1);
    EXPECT_FLOAT_EQ(message.GetDuration(), 5.0f);
    // No id until a collection gives one, as it did for 5 above.
    EXPECT_EQ(message.GetId(), -1);
    // A writable array, changed after the call: a message that kept the pointer would now read
    // Xontroller disconnected.
    char text[] = "Controller disconnected";
    message.SetDefaultText(text);
    text[0] = 'X';
    EXPECT_STREQ(message.GetDefaultText(), "Controller disconnected");
    EXPECT_STREQ(message.GetText(SystemMessageBase::kDefaultTextKey), "Controller disconnected");
    static const char kOther[] = "other";
    message.SetText(3, kOther);
    // Compares addresses: under another key the caller's own pointer is stored, so that text must
    // last as long as it is used.
    EXPECT_EQ(message.GetText(3), kOther);
    message.ClearDefaultText();
    EXPECT_EQ(message.GetDefaultText(), nullptr);
    // The default key always holds an owned copy, so clearing it never
    // frees a caller's text.
    char caller[] = "Saving...";
    message.SetText(SystemMessageBase::kDefaultTextKey, caller);
    EXPECT_NE(message.GetDefaultText(), caller);
    EXPECT_STREQ(message.GetDefaultText(), "Saving...");
    EXPECT_EQ(message.GetText(4), nullptr);
}

}  // namespace systemmessages_test
