// Tests of the keyed message log.
#include "gameengine/core/diag/messagelog.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

// Checks the process-wide keyed message log through its static interface. Reports go in through
// Printf or Add and are read back by walking the linked entries from the oldest to the newest. The
// fixture creates the log before a test and destroys it afterwards; the thread test does both for
// itself. Together the cases settle which report wins for a repeated key, what stands in for a
// zero key, how text is cut, and what becomes of reports made while there is no log.
class MessageLogTest : public ::testing::Test {
protected:
    void SetUp() override { MessageLog::Create(); }
    void TearDown() override { MessageLog::Destroy(); }

    // Copies by the stored length rather than up to the terminator, so a wrong length shows in the
    // comparison. A log must exist, as Get is dereferenced.
    static std::vector<std::string> Texts() {
        std::vector<std::string> out;
        for (const MessageLog::Entry* e = MessageLog::Get()->GetOldest(); e; e = e->mNewer)
            out.emplace_back(e->mText, e->mLength);
        return out;
    }
};

}  // namespace

TEST_F(MessageLogTest, OneMessagePerKey) {
    constexpr Symbol kOverflow("EnvLightOverflow");
    MessageLog::Printf(1, &kOverflow, "Scene '%s' has %d lights visible; only %d may be displayed per frame",
                       "adv_forest", 12, 8);
    // Same key, different text: the report is dropped and the first text stands.
    MessageLog::Printf(1, &kOverflow, "Scene '%s' has %d lights visible", "other", 20);
    constexpr Symbol kOther("Other");
    MessageLog::Printf(2, &kOther, "second key");
    EXPECT_EQ(MessageLog::Get()->GetCount(), 2);
    EXPECT_EQ(Texts(), (std::vector<std::string>{
                           "Scene 'adv_forest' has 12 lights visible; only 8 may be displayed per frame",
                           "second key"}));
    const MessageLog::Entry* first = MessageLog::Get()->GetOldest();
    EXPECT_EQ(first->mKey, kOverflow.GetCRC());
    EXPECT_EQ(first->mKind, 1);
    EXPECT_EQ(first->mOlder, nullptr);
    EXPECT_EQ(first->mNewer->mOlder, first);
}

TEST_F(MessageLogTest, KeyZeroComesFromTheText) {
    MessageLog::Printf(0, nullptr, "same text");
    MessageLog::Printf(0, nullptr, "same text");
    const Symbol empty;
    // An empty symbol counts as key zero just as a null pointer does, so these three reports make
    // one entry.
    MessageLog::Printf(0, &empty, "same text");
    MessageLog::Printf(0, nullptr, "Same text");  // the key is case-sensitive
    EXPECT_EQ(Texts(), (std::vector<std::string>{"same text", "Same text"}));
    EXPECT_EQ(MessageLog::Get()->GetOldest()->mKey, ComputeCRC64(0, "same text", 9));
}

TEST_F(MessageLogTest, AddTakesTheGivenLength) {
    MessageLog::Message m;
    m.mText = "abcdef";
    // Three of the six characters are taken. The entry ends in its own terminator at index 3,
    // where the source has 'd', so the text was copied.
    m.mLength = 3;
    m.mKind = 5;
    MessageLog::Add(m);
    EXPECT_EQ(Texts(), std::vector<std::string>{"abc"});
    EXPECT_EQ(MessageLog::Get()->GetOldest()->mText[3], '\0');
    m.mText = nullptr;
    MessageLog::Add(m);  // no text: ignored
    EXPECT_EQ(MessageLog::Get()->GetCount(), 1);
}

TEST_F(MessageLogTest, LongTextIsCut) {
    const std::string longText(3000, 'x');
    MessageLog::Printf(0, nullptr, "%s", longText.c_str());
    ASSERT_EQ(MessageLog::Get()->GetCount(), 1);
    EXPECT_EQ(MessageLog::Get()->GetOldest()->mLength, MessageLog::kMaxFormattedLength);
    // Of 3000 characters the last 953 are lost. The literal 2047 pins the limit itself, not just
    // agreement with the constant.
    EXPECT_EQ(Texts()[0], std::string(2047, 'x'));
}

TEST_F(MessageLogTest, ReportsWithoutALogAreIgnored) {
    MessageLog::Destroy();
    MessageLog::Printf(0, nullptr, "lost");
    EXPECT_EQ(MessageLog::Get(), nullptr);
    MessageLog::Create();
    // The report made without a log is not held back for the next one.
    EXPECT_EQ(MessageLog::Get()->GetCount(), 0);
    MessageLog::Printf(0, nullptr, "kept");
    MessageLog::Create();  // a second create keeps the log
    EXPECT_EQ(Texts(), std::vector<std::string>{"kept"});
}

TEST(MessageLogThreads, ConcurrentReportsKeepOnePerKey) {
    MessageLog::Create();
    constexpr int kThreads = 8;
    constexpr int kKeys = 50;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            for (int k = 0; k < kKeys; ++k) {
                // Keys start at 1 because key zero would be replaced by one made from the text,
                // which names the thread. Key 0 would then give 8 entries and the total would be
                // 57, not 50.
                const Symbol key(uint64_t(k + 1));
                MessageLog::Printf(t, &key, "key %d from thread %d", k, t);
            }
        });
    }
    // The entries are walked without a lock below, so the writers must have finished.
    for (std::thread& th : threads)
        th.join();
    // 8 threads times 50 keys is 400 reports, of which 50 are kept.
    EXPECT_EQ(MessageLog::Get()->GetCount(), kKeys);
    int walked = 0;
    for (const MessageLog::Entry* e = MessageLog::Get()->GetOldest(); e; e = e->mNewer)
        ++walked;
    // The walk must agree with the count, which it would not if a racing insert had lost a link.
    EXPECT_EQ(walked, kKeys);
    MessageLog::Destroy();
}
