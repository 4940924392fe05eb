// Audio message queues: push limits, publish and swap, side buffers, unknown
// keys and queue order; side-buffer writers on four threads.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "gameengine/core/jobs/threadsync.h"
#include "gameengine/sound/audiothread/audiomessagequeue.h"

namespace audiomessagequeue_test {

// Dispatcher entries point at these symbols, so they live at namespace scope. The third one is
// never given a handler.
constexpr Symbol kOne("One"), kTwo("Two"), kUnknown("Unknown");

// Every key handled is recorded with its first payload byte.
struct Log {
    // Pairs of key CRC and payload byte, in the order the handlers ran.
    std::vector<std::pair<uint64_t, int>> seen;
};
// The owner is whatever SetOwner was given, here the fixture's log; the cast relies on that.
void RecordOne(void* owner, const uint8_t* p) {
    static_cast<Log*>(owner)->seen.push_back({kOne.GetCRC(), p[0]});
}
void RecordTwo(void* owner, const uint8_t* p) {
    static_cast<Log*>(owner)->seen.push_back({kTwo.GetCRC(), p[0]});
}

// Queue A (with its side buffer) and queue B, handled into one log as the
// audio thread does: B first, then A.
struct Fixture {
    // The flag gives a queue its side buffer, which only the first one has. The dispatcher keeps
    // the address of this object's log, so a copied fixture would still write into the log of the
    // first.
    explicit Fixture(uint64_t capacity = 256) : queue(capacity, true), queueB(capacity, false) {
        const AudioMessageDispatcher::Entry entries[] = {{&kOne, &RecordOne}, {&kTwo, &RecordTwo}};
        dispatcher.Fill(entries, 2);
        dispatcher.SetOwner(&log);
    }
    bool Push(Symbol key, uint8_t value, uint64_t size = 1) { return PushInto(queue, key, value, size); }
    bool PushB(Symbol key, uint8_t value) { return PushInto(queueB, key, value, 1); }
    // Fills the payload with one repeated value. The handlers read its first byte, so the size
    // must be at least 1.
    static bool PushInto(AudioMessageQueue& q, Symbol key, uint8_t value, uint64_t size) {
        std::vector<uint8_t> payload(size, value);
        return AudioMessageQueue::Push(q.GetWriteBuffer(), key, payload.data(), size);
    }
    // The side buffer may be touched only between lock and unlock, as other threads can write to
    // it too.
    void PushSide(Symbol key, uint8_t value) {
        AudioMessageBuffer* side = queue.LockSideBuffer();
        AudioMessageQueue::Push(side, key, &value, 1);
        queue.UnlockSideBuffer();
    }
    // Clears the log first, so the result holds just what this call handed over, and a second call
    // with nothing published gives an empty list.
    std::vector<int> Dispatch() {
        log.seen.clear();
        DispatchAudioMessages(queueB, dispatcher);
        DispatchAudioMessages(queue, dispatcher);
        std::vector<int> values;
        for (auto& [key, v] : log.seen)
            values.push_back(v);
        return values;
    }
    AudioMessageQueue queue, queueB;
    AudioMessageDispatcher dispatcher;
    Log log;
};

// The cases of pushing, publishing, swapping and dispatching, each a script
// of steps and what each Dispatch after it hands over.
struct Case {
    const char* name;
    void (*script)(Fixture& f);
    // One list for each Dispatch made after the script has run. The closing empty list shows that
    // nothing is delivered twice or left behind.
    std::vector<std::vector<int>> batches;
};

const Case kCases[] = {
    {"APushFitsExactlyAndOneByteMoreFails",
     [](Fixture& f) {
         ASSERT_TRUE(f.Push(kOne, 1, 10));
         const uint64_t used = f.queue.GetWriteBuffer()->used;
         // A message takes 16 bytes besides its payload. With 32 bytes used of 256, the room would
         // be 256 - 32 - 16 = 208, and 32 + 16 + 208 fills the buffer exactly.
         const uint64_t room = f.queue.GetWriteBuffer()->capacity - used - 16;
         EXPECT_FALSE(f.Push(kTwo, 2, room + 1));
         // A refused push leaves the buffer as it was, with no half-written message for the reader
         // to trip over.
         EXPECT_EQ(f.queue.GetWriteBuffer()->used, used);
         EXPECT_TRUE(f.Push(kTwo, 2, room));
         EXPECT_EQ(f.queue.GetWriteBuffer()->used, f.queue.GetWriteBuffer()->capacity);
         EXPECT_TRUE(f.queue.Publish());
     },
     {{1, 2}, {}}},
    {"EmptyPublishMovesTheSideBufferOnly",
     [](Fixture& f) {
         f.PushSide(kOne, 7);
         // The write buffer is empty, so nothing is handed to the reader. The call still succeeds
         // and moves the side message into the write buffer for the next publish.
         EXPECT_TRUE(f.queue.Publish());
         EXPECT_TRUE(f.queue.IsPublishedSlotFree());
         EXPECT_TRUE(f.queue.Publish());  // now the side messages are in the write buffer
     },
     {{7}, {}}},
    {"SecondPublishWithoutSwapKeepsTheMessages",
     [](Fixture& f) {
         f.Push(kOne, 1);
         EXPECT_TRUE(f.queue.Publish());
         f.Push(kOne, 2);
         // The reader has not taken the first batch, so the slot is occupied. The 2 stays in the
         // write buffer and goes out with the publish after the dispatch.
         EXPECT_FALSE(f.queue.Publish());
         EXPECT_EQ(f.Dispatch(), std::vector<int>{1});
         EXPECT_TRUE(f.queue.Publish());
     },
     {{2}, {}}},
    {"SideMessagesLeadTheBatchAfterThePublish",
     [](Fixture& f) {
         f.Push(kOne, 1);
         f.PushSide(kTwo, 9);
         // Only the 1 goes out now. The side message 9 moves into the emptied write buffer, ahead
         // of the 2 pushed next, which gives the batch 9, 2.
         EXPECT_TRUE(f.queue.Publish());
         f.Push(kOne, 2);
         EXPECT_EQ(f.Dispatch(), std::vector<int>{1});
         EXPECT_TRUE(f.queue.Publish());
     },
     {{9, 2}, {}}},
    {"AnUnknownKeyDropsTheRestOfItsBuffer",
     [](Fixture& f) {
         f.Push(kOne, 1);
         // Dispatch ends at the key without a handler, so the 3 behind it is lost although its own
         // key is known.
         f.Push(kUnknown, 5);
         f.Push(kTwo, 3);
         EXPECT_TRUE(f.queue.Publish());
     },
     {{1}, {}}},
    {"ABufferIsClearedOnlyOnItsWayBackToTheWriter",
     [](Fixture& f) {
         // The buffers come round again during these rounds; one that was not cleared would add an
         // older value to a later batch.
         for (int round = 0; round < 6; ++round) {
             f.Push(kOne, uint8_t(round));
             EXPECT_TRUE(f.queue.Publish());
             EXPECT_EQ(f.Dispatch(), std::vector<int>{round});
         }
         f.Push(kTwo, 42);
         EXPECT_TRUE(f.queue.Publish());
     },
     {{42}, {}}},
    {"QueueBPushedAfterQueueAIsHandledFirst",
     [](Fixture& f) {
         f.Push(kOne, 1);
         f.PushB(kTwo, 2);
         EXPECT_TRUE(f.queue.Publish());
         EXPECT_TRUE(f.queueB.Publish());
     },
     {{2, 1}, {}}},
};

class AudioMessageQueueCases : public ::testing::TestWithParam<Case> {};

TEST_P(AudioMessageQueueCases, HandsOverWhatTheScriptExpects) {
    Fixture f;
    // A failed ASSERT in a script leaves only the script; the batches below are still compared.
    GetParam().script(f);
    for (const std::vector<int>& batch : GetParam().batches)
        EXPECT_EQ(f.Dispatch(), batch);
}

INSTANTIATE_TEST_SUITE_P(Table, AudioMessageQueueCases, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AudioMessageQueue, FlushReturnsOnceTheReaderTookTheBuffer) {
    Fixture f;
    SyncEvent wake;
    std::atomic<bool> done{false};
    std::thread reader([&] {
        while (!wake.WaitTimeout(5)) {
        }
        wake.Reset();
        // The delay gives a Flush that does not wait time to return early, which the check of the
        // slot would then catch.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        f.Dispatch();
        done = true;
    });
    f.Push(kOne, 3);
    f.queue.Flush(wake);
    EXPECT_TRUE(f.queue.IsPublishedSlotFree());
    // Flush may return while the handlers are still running, so the flag is read only after the
    // join.
    reader.join();
    EXPECT_TRUE(done);
}

// Four threads write into the side buffer while the main thread publishes
// and a reader dispatches: every message arrives once, in each writer's order.
TEST(AudioMessageQueueThreads, SideBufferWritersOnFourThreads) {
    // The 8000 messages need at least 18 bytes each, 144000 in all, so the side buffer can fill up
    // and the writers must be ready for a refused push.
    Fixture f(81920);
    constexpr int kPerWriter = 2000;
    std::atomic<int> writing{4};
    std::vector<std::thread> writers;
    for (int w = 0; w < 4; ++w) {
        writers.emplace_back([&f, &writing, w] {
            for (int i = 0; i < kPerWriter;) {
                // The writer's number and its running count, reduced to fit a byte: message 250
                // carries 250 and message 251 carries 0.
                uint8_t payload[2] = {uint8_t(w), uint8_t(i % 251)};
                AudioMessageBuffer* side = f.queue.LockSideBuffer();
                const bool ok = AudioMessageQueue::Push(side, kOne, payload, 2);
                f.queue.UnlockSideBuffer();
                // The count moves on only after a successful push, so a refused message is tried
                // again and none is skipped. The yield comes after the unlock, letting the
                // publishing side empty the buffer.
                if (ok)
                    ++i;
                else
                    std::this_thread::yield();
            }
            --writing;
        });
    }
    int next[4] = {};
    int total = 0;
    bool ordered = true;
    // The handler is a plain function without captures, so it reaches the counters through the
    // owner pointer. Dispatch runs on this thread alone, so they need no lock.
    struct Seen {
        int* next;
        int* total;
        bool* ordered;
    } seen{next, &total, &ordered};
    const AudioMessageDispatcher::Entry entries[] = {{&kOne, [](void* owner, const uint8_t* p) {
                                                          auto* s = static_cast<Seen*>(owner);
                                                          if (p[1] != uint8_t(s->next[p[0]] % 251))
                                                              *s->ordered = false;
                                                          ++s->next[p[0]];
                                                          ++*s->total;
                                                      }}};
    AudioMessageDispatcher reader;
    reader.Fill(entries, 1);
    reader.SetOwner(&seen);
    // Goes on after the writers are done, because a side message needs one publish to reach the
    // write buffer and another to reach the reader.
    while (writing.load() > 0 || total < 4 * kPerWriter) {
        f.queue.Publish();
        DispatchAudioMessages(f.queue, reader);
        if (writing.load() == 0 && total >= 4 * kPerWriter) break;
    }
    for (std::thread& t : writers)
        t.join();
    EXPECT_EQ(total, 4 * kPerWriter);
    EXPECT_TRUE(ordered);
}

}  // namespace audiomessagequeue_test
