// EventLogger and its sinks: merges, delivery by severity, ids of nested
// events, held and suppressed events, the sink list and combined results.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "gameengine/core/base/linearheap.h"
#include "gameengine/core/base/thread.h"
#include "gameengine/online/eventlog/eventlogger.h"

namespace {

// A value copied out of an event, with mData left as the raw 64 bits. A double has to go through
// AsDouble and a signed integer needs a cast before it is compared.
struct SeenValue {
    uint8_t mType;
    int8_t mSeverity;
    uint64_t mData;
};

struct SeenKey {
    Symbol mKey;
    std::vector<SeenValue> mValues;
};

// A copy of a received event that owns all its data, so a test can still read it after the event
// has ended. The parent is kept as an id, with 0 for an event that has none.
struct SeenEvent {
    uint32_t mId;
    uint32_t mParentId;
    int32_t mMaxSeverity;
    std::vector<SeenKey> mKeys;
};

// Walks the event's linked lists of keys and values from the front and copies them in that order,
// so the checks on key and value order see the logger's own order.
SeenEvent Capture(const EventLoggerEvent& e) {
    SeenEvent out{e.mEventID, e.mpParent ? e.mpParent->mEventID : 0, e.mMaxSeverity, {}};
    for (const EventLoggerEvent::KeyEntry* k = e.mpFirstKey; k; k = k->mpNext) {
        SeenKey key{k->mKey, {}};
        for (const EventLoggerEvent::Value* v = k->mpFirstValue; v; v = v->mpNext)
            key.mValues.push_back({v->mType, v->mSeverity, v->mData});
        out.mKeys.push_back(key);
    }
    return out;
}

// A sink that records what it is given. Constructing one while a logger exists is enough to list
// it, and destroying it takes it off the list, so the tests make no call to register it.
class RecordingLog : public EventLog {
public:
    explicit RecordingLog(int32_t answer = 1) : mAnswer(answer) {}
    int32_t ReceiveEvent(EventLoggerEvent& e) override {
        // The copy is taken before the nested logging below, so it shows the event as it was
        // delivered.
        mEvents.push_back(Capture(e));
        // Anything a sink logs while it receives is dropped.
        EventLogger::BeginEvent("sink", 1);
        EventLogger::AddInteger("inside", 1, 10, 0);
        EventLogger::EndEvent();
        return mAnswer;
    }
    // Reached while the event is still open, for a value severe enough to be passed on at once.
    // The whole event comes later through ReceiveEvent.
    int32_t ReceiveValue(EventLoggerEvent&, EventLoggerEvent::Value& v) override {
        mValues.push_back({v.mType, v.mSeverity, v.mData});
        return mAnswer;
    }
    void Flush() override { ++mFlushes; }

    // Returned by both receive methods; tests set it to see how the answers of several sinks
    // combine.
    int32_t mAnswer;
    std::vector<SeenEvent> mEvents;
    std::vector<SeenValue> mValues;
    int32_t mFlushes = 0;
};

// Gives each test a logger of its own. Sinks have to be made in the test body, after SetUp, to be
// listed; those that are locals there are gone before TearDown destroys the logger.
class EventLoggerTest : public ::testing::Test {
protected:
    void SetUp() override {
        Thread::InitMainThread();
        EventLogger::Create();
    }
    void TearDown() override { EventLogger::Destroy(); }
};

// Puts the raw bits back into a Value and lets GetDouble read them. The type is not carried over,
// so the caller must know that the value is a double.
double AsDouble(const SeenValue& v) {
    EventLoggerEvent::Value value;
    value.mData = v.mData;
    return value.GetDouble();
}

TEST_F(EventLoggerTest, OneEventPerCaseOfTheMergeAndDeliveryRules) {
    RecordingLog log;
    const Symbol k("k");
    // Both members are plain function pointers, so the lambdas cannot capture anything: the log is
    // passed in and the key is written out in each case.
    struct Case {
        const char* mName;
        void (*mpLog)();
        void (*mpCheck)(const RecordingLog& log, int32_t result);
    };
    const Case cases[] = {
        {"add mode sums doubles",
         [] {
             // 1.5 + 2.0 = 3.5 is exact in binary, so the check can compare without a tolerance.
             EventLogger::AddNumber("k", 1.5, 10, eEventMerge_Add);
             EventLogger::AddNumber("k", 2.0, 10, eEventMerge_Add);
         },
         [](const RecordingLog& l, int32_t) {
             ASSERT_EQ(l.mEvents.back().mKeys.size(), 1u);
             ASSERT_EQ(l.mEvents.back().mKeys[0].mValues.size(), 1u);
             EXPECT_EQ(AsDouble(l.mEvents.back().mKeys[0].mValues[0]), 3.5);
         }},
        {"append mode keeps both",
         [] {
             EventLogger::AddNumber("k", 1.5, 10, eEventMerge_Append);
             EventLogger::AddNumber("k", 2.0, 10, eEventMerge_Append);
         },
         [](const RecordingLog& l, int32_t) {
             ASSERT_EQ(l.mEvents.back().mKeys[0].mValues.size(), 2u);
             EXPECT_EQ(AsDouble(l.mEvents.back().mKeys[0].mValues[0]), 1.5);
             EXPECT_EQ(AsDouble(l.mEvents.back().mKeys[0].mValues[1]), 2.0);
         }},
        {"one Symbol twice keeps the higher severity",
         [] {
             // Even in append mode an equal Symbol adds no second value. The severities 5, 12 and
             // 7 leave 12, as the later, lower one does not pull it down.
             EventLogger::AddSymbol("k", Symbol("v"), 5, eEventMerge_Append);
             EventLogger::AddSymbol("k", Symbol("v"), 12, eEventMerge_Append);
             EventLogger::AddSymbol("k", Symbol("v"), 7, eEventMerge_Append);
         },
         [](const RecordingLog& l, int32_t) {
             ASSERT_EQ(l.mEvents.back().mKeys[0].mValues.size(), 1u);
             EXPECT_EQ(l.mEvents.back().mKeys[0].mValues[0].mSeverity, 12);
             EXPECT_EQ(l.mEvents.back().mMaxSeverity, 12);
         }},
        {"an integer added to a double only raises its severity",
         [] {
             // The types differ, so the 4 is not added: the value stays the double 0.25 while its
             // severity goes from 3 to 9.
             EventLogger::AddNumber("k", 0.25, 3, eEventMerge_Add);
             EventLogger::AddInteger("k", 4, 9, eEventMerge_Add);
         },
         [](const RecordingLog& l, int32_t) {
             const SeenValue& v = l.mEvents.back().mKeys[0].mValues.at(0);
             EXPECT_EQ(v.mType, EventLoggerEvent::eEventValue_Double);
             EXPECT_EQ(AsDouble(v), 0.25);
             EXPECT_EQ(v.mSeverity, 9);
         }},
        {"max mode on integers", [] {
             // The negative numbers come first to show a signed comparison. Compared as unsigned
             // bits, -3 would be a huge number and would beat 2.
             EventLogger::AddInteger("k", -3, 10, eEventMerge_Max);
             EventLogger::AddInteger("k", -7, 10, eEventMerge_Max);
             EventLogger::AddInteger("k", 2, 10, eEventMerge_Max);
         },
         [](const RecordingLog& l, int32_t) {
             EXPECT_EQ(int64_t(l.mEvents.back().mKeys[0].mValues.at(0).mData), 2);
         }},
        {"keys newest first, values in order",
         [] {
             // Key "a" is logged again after "b" but keeps its place, since a key's position comes
             // from its first use. The order is therefore c, b, a, with 1 and 3 under "a".
             EventLogger::AddInteger("a", 1, 10, eEventMerge_Append);
             EventLogger::AddInteger("b", 2, 10, eEventMerge_Append);
             EventLogger::AddInteger("a", 3, 10, eEventMerge_Append);
             EventLogger::AddInteger("c", 4, 10, eEventMerge_Append);
         },
         [](const RecordingLog& l, int32_t) {
             const SeenEvent& e = l.mEvents.back();
             ASSERT_EQ(e.mKeys.size(), 3u);
             EXPECT_EQ(e.mKeys[0].mKey, Symbol("c"));
             EXPECT_EQ(e.mKeys[1].mKey, Symbol("b"));
             EXPECT_EQ(e.mKeys[2].mKey, Symbol("a"));
             ASSERT_EQ(e.mKeys[2].mValues.size(), 2u);
             EXPECT_EQ(e.mKeys[2].mValues[0].mData, 1u);
             EXPECT_EQ(e.mKeys[2].mValues[1].mData, 3u);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        EventLogger::BeginEvent(__FILE__, __LINE__);
        c.mpLog();
        // The log is shared by all cases, so the count is taken just before the end. A growth of
        // exactly one also shows that the event the sink begins while receiving was not delivered.
        const size_t before = log.mEvents.size();
        const int32_t result = EventLogger::EndEvent();
        ASSERT_EQ(log.mEvents.size(), before + 1);
        c.mpCheck(log, result);
    }
    (void)k;
    // Nothing the sink logged while receiving reached it.
    for (const SeenEvent& e : log.mEvents)
        for (const SeenKey& key : e.mKeys)
            EXPECT_NE(key.mKey, Symbol("inside"));
}

TEST_F(EventLoggerTest, SeverityDecidesDeliveryAndNestedEventsGetIdsParentsFirst) {
    RecordingLog log;
    // Severity 0 only, or nothing at all: never delivered.
    EventLogger::BeginEvent(__FILE__, __LINE__);
    EventLogger::AddSymbol("trace", Symbol("x"), 0, eEventMerge_Append);
    EXPECT_EQ(EventLogger::GetCurrentMaxSeverity(), 0);
    EXPECT_EQ(EventLogger::EndEvent(), 1);
    EventLogger::BeginEvent(__FILE__, __LINE__);
    // An open event without values reports -1, which sets it apart from one holding only severity
    // 0. With no event open the answer is -10, as checked below.
    EXPECT_EQ(EventLogger::GetCurrentMaxSeverity(), -1);
    EXPECT_EQ(EventLogger::EndEvent(), 1);
    EXPECT_TRUE(log.mEvents.empty());
    EXPECT_EQ(EventLogger::GetCurrentMaxSeverity(), -10);
    EXPECT_EQ(EventLogger::EndEvent(), 1);  // none open

    // A child delivered inside an undelivered parent: parent n, child n + 1.
    const uint32_t n = EventLogger::GetLastEventID() + 1;
    EventLogger::BeginEvent(__FILE__, __LINE__);
    EventLogger::BeginEvent(__FILE__, __LINE__);
    EventLogger::AddInteger("child", 1, 10, eEventMerge_Add);
    EventLogger::EndEvent();
    ASSERT_EQ(log.mEvents.size(), 1u);
    // The child ends first and is the only one delivered, yet its id follows the parent's. The
    // parent must have its id by then, or mParentId would have nothing to refer to.
    EXPECT_EQ(log.mEvents[0].mId, n + 1);
    EXPECT_EQ(log.mEvents[0].mParentId, n);
    EXPECT_TRUE(EventLogger::HasCurrentEvent());
    // The child's severity of 10 does not count towards the parent, which would otherwise be
    // delivered here.
    EXPECT_EQ(EventLogger::EndEvent(), 1);  // the parent, severity -1, stays undelivered
    EXPECT_FALSE(EventLogger::HasCurrentEvent());

    // Severity 20: to the sinks at once, and again with its event.
    EventLogger::BeginEvent(__FILE__, __LINE__);
    EventLogger::AddInteger("severe", 7, 20, eEventMerge_Add);
    ASSERT_EQ(log.mValues.size(), 1u);
    EXPECT_EQ(log.mValues[0].mData, 7u);
    EXPECT_EQ(log.mValues[0].mSeverity, 20);
    // Merging gives 7 + 1 = 8, and the sinks are told again because this addition is itself of
    // severity 20.
    EventLogger::AddInteger("severe", 1, 20, eEventMerge_Add);
    ASSERT_EQ(log.mValues.size(), 2u);
    EXPECT_EQ(log.mValues[1].mData, 8u);  // the merged value is the one passed
    // 19 is just below the limit: the value goes into the event, but the sinks are not told ahead
    // of it.
    EventLogger::AddInteger("mild", 1, 19, eEventMerge_Add);
    EXPECT_EQ(log.mValues.size(), 2u);
    EventLogger::EndEvent();
    ASSERT_EQ(log.mEvents.size(), 2u);
    EXPECT_EQ(log.mEvents[1].mMaxSeverity, 20);
}

TEST_F(EventLoggerTest, HeldAndSuppressedEventsTakeNothing) {
    RecordingLog log;
    EventLogger::BeginEvent(__FILE__, __LINE__);
    EventLogger::AddInteger("before", 1, 10, eEventMerge_Add);
    {
        // While this pointer refers to the open event, additions to it are refused, even one of
        // severity 30. The end of the block lets go of the event and additions work again.
        EventLoggerEventPtr held;
        EventLogger::GetCurrentEvent(held);
        ASSERT_NE(held.Get(), nullptr);
        EXPECT_EQ(EventLogger::AddInteger("while held", 1, 30, eEventMerge_Add), 1);
        EXPECT_TRUE(log.mValues.empty());
    }
    EventLogger::AddInteger("after", 1, 10, eEventMerge_Add);
    EventLogger::EndEvent();
    ASSERT_EQ(log.mEvents.size(), 1u);
    // Two keys, not three: what was logged while the event was held is dropped, not kept for
    // later.
    ASSERT_EQ(log.mEvents[0].mKeys.size(), 2u);
    EXPECT_EQ(log.mEvents[0].mKeys[0].mKey, Symbol("after"));
    EXPECT_EQ(log.mEvents[0].mKeys[1].mKey, Symbol("before"));

    // Suppressed: neither the begin nor the end counts, so nesting stays balanced.
    EventLogger::BeginEvent(__FILE__, __LINE__);
    EventLogger::AddInteger("outer", 1, 10, eEventMerge_Add);
    {
        // Suppression lasts until the end of this block. If only one of the begin and end inside
        // it counted, the outer event would be closed too early or a stray one left open.
        EventLoggerSuppressScope quiet;
        EXPECT_TRUE(EventLogger::IsSuppressed());
        EventLogger::BeginEvent(__FILE__, __LINE__);
        EventLogger::AddInteger("quiet", 1, 10, eEventMerge_Add);
        EXPECT_EQ(EventLogger::EndEvent(), 1);
    }
    EXPECT_FALSE(EventLogger::IsSuppressed());
    EventLogger::EndEvent();
    ASSERT_EQ(log.mEvents.size(), 2u);
    // "quiet" did not slip into the outer event, which was still open while its own begin was
    // ignored.
    ASSERT_EQ(log.mEvents[1].mKeys.size(), 1u);
    EXPECT_EQ(log.mEvents[1].mKeys[0].mKey, Symbol("outer"));
    EventLogger::FlushAll();
    EXPECT_EQ(log.mFlushes, 1);
}

// Sinks are listed in the order they were made. The answers 1, 5 and 0 combine to 5, so the 0 that
// comes last does not replace a higher answer.
TEST_F(EventLoggerTest, SinksListInOrderAndTheirResultsCombine) {
    auto first = std::make_unique<RecordingLog>();
    auto second = std::make_unique<RecordingLog>(5);
    auto third = std::make_unique<RecordingLog>(0);
    EXPECT_EQ(EventLogger::GetLogs(), (std::vector<EventLog*>{first.get(), second.get(), third.get()}));
    EventLogger::BeginEvent(__FILE__, __LINE__);
    EventLogger::AddInteger("k", 1, 10, eEventMerge_Add);
    EXPECT_EQ(EventLogger::EndEvent(), 5);
    // Destroying a sink unlists it at once, and the remaining ones keep their order.
    second.reset();
    EXPECT_EQ(EventLogger::GetLogs(), (std::vector<EventLog*>{first.get(), third.get()}));
    EventLogger::BeginEvent(__FILE__, __LINE__);
    EventLogger::AddInteger("k", 1, 10, eEventMerge_Add);
    EXPECT_EQ(EventLogger::EndEvent(), 1);  // 0 from the third leaves it at 1
    EXPECT_EQ(first->mEvents.size(), 2u);
    EXPECT_EQ(third->mEvents.size(), 2u);
    // Two deliveries have left no extra reference behind, so the unique_ptr can delete the sink.
    EXPECT_EQ(first->GetRefCount(), 1);

    // Made while no logger exists: never listed, never told.
    EventLogger::Destroy();
    RecordingLog early;
    EventLogger::Create();
    // This covers first and third as well: they are still alive, but sinks of the destroyed logger
    // are not carried over to the new one.
    EXPECT_TRUE(EventLogger::GetLogs().empty());
    EventLogger::BeginEvent(__FILE__, __LINE__);
    EventLogger::AddInteger("k", 1, 10, eEventMerge_Add);
    EventLogger::EndEvent();
    EXPECT_TRUE(early.mEvents.empty());
}

TEST(EventLoggerValues, ConversionsAndEquality) {
    using V = EventLoggerEvent::Value;
    EXPECT_EQ(V::MakeInteger(3, 0).ToSymbol(), Symbol("3"));
    EXPECT_EQ(V::MakeDouble(0.5, 0).ToSymbol(), Symbol("0.5"));
    // Conversion cuts towards zero, so 2.75 gives 2 and -2.75 gives -2, not -3.
    EXPECT_EQ(V::MakeDouble(2.75, 0).ToInteger(), 2);
    EXPECT_EQ(V::MakeDouble(-2.75, 0).ToInteger(), -2);
    EXPECT_EQ(V::MakeInteger(-4, 0).ToDouble(), -4.0);
    EXPECT_EQ(V::MakeSymbol(Symbol("s"), 0).ToDouble(), 0.0);
    EXPECT_EQ(V::MakeSymbol(Symbol("s"), 0).ToSymbol(), Symbol("s"));
    V other;
    // A type the conversions do not know: it turns into an empty Symbol or 0 and is not equal even
    // to itself.
    other.mType = 7;
    other.mData = 1;
    EXPECT_EQ(other.ToSymbol(), Symbol());
    EXPECT_EQ(other.ToInteger(), 0);
    EXPECT_FALSE(other.Equals(other));
    // Equality looks at type and data but not severity: 1.0 at severity 0 equals 1.0 at 9, while
    // the integer 1 is a different value.
    EXPECT_TRUE(V::MakeDouble(1.0, 0).Equals(V::MakeDouble(1.0, 9)));
    EXPECT_FALSE(V::MakeDouble(1.0, 0).Equals(V::MakeInteger(1, 0)));
    // A huge double saturates rather than overflow.
    EXPECT_EQ(V::MakeDouble(1e300, 0).ToInteger(), INT64_MAX);
}

// Events live in their thread's heap and are made only by the logger and
// the pages: the description makes none, and its Delete and Destroy only
// let go of the parent, never free an event out of a heap (freeing one
// would hand the heap's memory to the allocator).
TEST(EventLoggerValues, TheDescriptionMakesNoEventAndLetsGoOfTheParentOnly) {
    const MetaTypeFunctions* functions = GetMetaClassDescription<EventLoggerEvent>()->mTypeFunctions;
    ASSERT_NE(functions, nullptr);
    EXPECT_EQ(functions->New(), nullptr);
    LinearHeap heap(4096);
    EventLoggerEvent* parent = EventLoggerEvent::New(&heap);
    ASSERT_NE(parent, nullptr);
    // Both functions must behave alike here, so each gets a fresh event and goes through the same
    // checks.
    for (auto release : {functions->Destroy, functions->Delete}) {
        EventLoggerEvent* event = EventLoggerEvent::New(&heap);
        ASSERT_NE(event, nullptr);
        // mpParent is a plain pointer that takes no reference itself, so one is added by hand. The
        // release gives it back, and the parent's count goes from 0 to 1 and back to 0.
        parent->AddRef();
        event->mpParent = parent;
        // A marker: reading 7 again after the release shows that the event's memory was left
        // alone.
        event->mEventID = 7;
        release(event);
        EXPECT_EQ(event->mpParent, nullptr);
        EXPECT_EQ(parent->mRefCount.load(), 0);
        EXPECT_EQ(event->mEventID, 7u) << "the event's memory is the heap's still";
    }
}

}  // namespace
