// The event-log script functions over storages of the object cache: what a
// log keeps (tags, pauses, merged values, timing keys), stored events read
// back and trimmed, session logs, the upload functions against a recording
// transport, and a log made again under its name.
#include <cinttypes>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "gameengine/app/shell/gameengine.h"
#include "gameengine/online/scriptapi/luaeventlog.h"
#include "gameengine/online/eventlog/sessioneventlog.h"
#include "online/eventlogtest.h"

namespace luaeventlog_test {
namespace {

using Results = std::vector<std::string>;

// Names of the Symbols the scripts use, for the stored events' summaries.
const char* const kNames[] = {"k", "a", "b", "x", "y", "score", "other", "n", "step", "s", "5"};
// Keys that a timed event adds by itself. The scripts do not spell them, so they are compared by
// value and shown as "time" and "delta".
constexpr Symbol kGameTime{0x4BD6A30FA6DCD355ull};
constexpr Symbol kMeanDelta{0x1E32EF593A270D86ull};

// A Symbol cannot be turned back into its text here, so the known names are tried one after
// another. Symbols ignore case: a script's 'X' is found as "x". A name missing from the table
// shows as "?", so a new one used by a script has to be added there.
std::string NameOf(Symbol symbol) {
    if (symbol == kGameTime) return "time";
    if (symbol == kMeanDelta) return "delta";
    for (const char* name : kNames)
        if (Symbol(String(name)) == symbol) return name;
    return "?";
}

// Symbols and numbers are not marked apart: the Symbol '5' and the integer 5 both print as 5. A
// test that needs the difference has to check it by a query.
std::string ValueText(const EventLoggerEvent::Value& v) {
    char text[32];
    switch (v.mType) {
        case EventLoggerEvent::eEventValue_Symbol:
            return NameOf(v.GetSymbol());
        case EventLoggerEvent::eEventValue_Integer:
            std::snprintf(text, sizeof text, "%" PRId64, v.GetInteger());
            return text;
        default:
            std::snprintf(text, sizeof text, "%g", v.GetDouble());
            return text;
    }
}

// The cache's storage of a script log made without one.
EventStorage* CachedStorage(const std::string& name) {
    HandleBase handle;
    ObjCacheMgr::FindCachedObject(handle, ResourceAddress(Symbol(String(name.c_str())), eResourceAddress_Cache));
    // The cast does not check the type, so the name passed in must be that of an event storage.
    // Null means that nothing is cached under it.
    return handle.IsEmpty() ? nullptr : static_cast<EventStorage*>(handle.GetObjectInfo()->GetLoadedObject());
}

// "id[key=value ...]" per stored event, oldest first.
std::string Stored(const std::string& storageName) {
    // A missing storage gives "(no storage)" and an empty one an empty text, so a test can tell
    // them apart. A key holding several values is printed once for each of them.
    EventStorage* storage = CachedStorage(storageName);
    if (!storage) return "(no storage)";
    std::string out;
    for (EventStorage::Iterator it = storage->Begin(); it.IsValid(); it.Next()) {
        if (!out.empty()) out += " ";
        out += std::to_string(it.Get()->mEventID) + "[";
        bool first = true;
        // Keys come out as the event links them, the latest added first: adding a and then b
        // prints as "b=y a=1".
        for (const EventLoggerEvent::KeyEntry* k = it.Get()->mpFirstKey; k; k = k->mpNext)
            for (const EventLoggerEvent::Value* v = k->mpFirstValue; v; v = v->mpNext) {
                out += (first ? "" : " ") + NameOf(k->mKey) + "=" + ValueText(*v);
                first = false;
            }
        out += "]";
    }
    return out;
}

// The ids QueryEventLog lists for the tag, as text.
constexpr const char* kPrelude =
    "function Ids(storage, tag) local out = {} "
    "for _, e in ipairs(QueryEventLog(storage, {{tag = tag}})) do out[#out + 1] = tostring(e.id) end "
    "return table.concat(out, ' ') end "
    "function Fill(name, key) EventLogCreate(name, {key}) "
    "for _, v in ipairs({1, 1, 1, 2, 2, 3}) do CreateEventLogEvent(key, v) end end ";

// Adds the script functions, the uploader and the log registry to the base fixture. Scripts run in
// one state per test, so globals set by one Run are there for the next.
class LuaEventLogTest : public EventLogTest {
protected:
    void SetUp() override {
        // Before the fixture's script state is made, which takes them.
        LuaEventLog::BindScriptFunctions();
        EventLogTest::SetUp();
        EventLogUploader::Create();
        EventLog_Store::InitializeRegistry();
        // Defines Ids and Fill as globals for the scripts that follow. The script returns nothing,
        // hence the empty answer.
        ASSERT_EQ(Run(kPrelude), Results{});
    }
    // Removes the logs one by one until the registry is empty. The loop asks for the first entry
    // again in each round, because removing an entry invalidates an iterator to it.
    static void RemoveEveryLog() {
        while (EventLog_Store::GetRegistry() && !EventLog_Store::GetRegistry()->empty()) {
            // A copy is needed, as the key itself lives in the entry that Remove takes out.
            const String name = EventLog_Store::GetRegistry()->begin()->first;
            EventLog_Store::Remove(name);
        }
    }
};

TEST_F(LuaEventLogTest, WhatLogsKeepAndWhatScriptsReadBack) {
    struct Case {
        const char* mWhat;
        const char* mScript;
        // What the script returns, each value as text: numbers like "2", booleans as "true" or
        // "false", and a missing value as "nil".
        Results mAnswer;
        // A log made without a storage argument gets one named after it with ".estore" added. The
        // query functions accept either name.
        const char* mStorage;  // the script's log storage, or null
        const char* mStored;
    };
    // The engine's clocks as they stand (other tests of the process may have run frames).
    char timing[96];
    // Uses the same number format as ValueText, so both sides round alike. The clocks are read
    // before the script runs, which holds as long as no frame passes in between.
    std::snprintf(timing, sizeof timing, "1[k=x delta=%g time=%g]", double(GameEngine::GetAverageDeltaTime()),
                  double(GameEngine::GetTotalTime()));
    // Some answers need working out. In the sum case 2 and the text '3' make 5. Deletion includes
    // both ends: 10 removes 10 to 12, then 3 and 5 remove 3 to 5, and 9 with -1 runs to the end,
    // leaving 1 2 6 7 8. Fill stores 1, 1, 1, 2, 2, 3 as ids 1 to 6, so the first 2 is id 4: it
    // stays by default, goes when the last argument is true, and a value not found deletes
    // nothing.
    const Case cases[] = {
        {"an empty tag table keeps every event with all its keys",
         "EventLogCreate('all', {}) CreateEventLogEvent('k', 'X') "
         "EventLogBeginEvent() EventLogAddData('a', 1) EventLogAddData('b', 'Y') EventLogEndEvent() "
         "local last = GetLastEventLogEvent('all.estore') "
         "return last.id, #last.data, last.data[1].tag == StringToSymbol('b'), last.data[1].data == "
         "StringToSymbol('Y'), last.data[2].data",
         {"2", "2", "true", "true", "1"},
         "all.estore",
         "1[k=x] 2[b=y a=1]"},
        {"no log under the name once its session log runs",
         "local made = CreateSessionEventLog('play', {}, {}) EventLogCreate('play', {}) "
         "return made, EventLogActive('play'), EventLogActive(GetSessionEventLogName('play'))",
         {"true", "false", "true"},
         nullptr,
         nullptr},
        {"a single tag keeps only events holding that key",
         "EventLogCreate('one', {'k'}) CreateEventLogEvent('k', 'X') CreateEventLogEvent('other', 'Y') "
         "return EventLogActive('one')",
         {"true"},
         "one.estore",
         "1[k=x]"},
        {"numbers summed, a Symbol held once",
         "EventLogCreate('sum', {}) EventLogBeginEvent() EventLogAddData('score', 2) "
         "EventLogAddData('score', '3') EventLogAddData('a', 'X') EventLogAddData('a', 'X') EventLogEndEvent()",
         {},
         "sum.estore",
         "1[a=x score=5]"},
        {"timing adds the game time and the mean frame delta",
         "EventLogCreate('timed', {}) CreateEventLogEvent('k', 'X', true)",
         {},
         "timed.estore",
         timing},
        {"queries by tag and data, in storage order",
         "EventLogCreate('q', {}) CreateEventLogEvent('k', 'X') CreateEventLogEvent('k', 'Y') "
         "CreateEventLogEvent('n', 2.5) "
         "local all = QueryEventLog('q', {{tag = 'k'}}) "
         "local b = QueryEventLog('q.estore', {{tag = 'k', data = 'Y', other = 1, [3] = 'x'}, 7}) "
         "local n = QueryEventLog('q', {{tag = 'n', data = 2.5}}) "
         "local none = QueryEventLog('q', {{tag = 'k', data = 'C'}}) "
         "return #all, all[1].id, all[2].id, all[1].data == StringToSymbol('X'), all[2].tag == "
         "StringToSymbol('k'), #b, b[1].id, n[1].data, #none, #QueryEventLog('nothing', {{tag = 'k'}})",
         {"2", "1", "2", "true", "true", "1", "2", "2.5", "0", "0"},
         "q.estore",
         "1[k=x] 2[k=y] 3[n=2.5]"},
        {"a numeric text filters a query by its Symbol, a number by number",
         "EventLogCreate('qs', {}) CreateEventLogEvent('s', StringToSymbol('5')) CreateEventLogEvent('s', 5) "
         "local text = QueryEventLog('qs', {{tag = 's', data = '5'}}) "
         "local number = QueryEventLog('qs', {{tag = 's', data = 5}}) "
         "return #text, text[1].id, #number, number[1].id",
         {"1", "1", "1", "2"},
         "qs.estore",
         "1[s=5] 2[s=5]"},
        {"an empty event stores nothing",
         "EventLogCreate('empty', {}) EventLogBeginEvent() EventLogEndEvent() "
         "return GetLastEventLogEvent('empty.estore'), GetLastEventLogEvent('nothing.estore')",
         {"nil", "nil"},
         "empty.estore",
         ""},
        {"ranges deleted from an id on, and between two",
         "EventLogCreate('del', {}) for i = 1, 12 do CreateEventLogEvent('n', i) end "
         "DeleteEventsInRange('del', 10) local first = Ids('del', 'n') "
         "DeleteEventsInRange('del', 3, 5) local second = Ids('del', 'n') "
         "DeleteEventsInRange('del', 9, -1) return first, second",
         {"1 2 3 4 5 6 7 8 9", "1 2 6 7 8 9"},
         "del.estore",
         "1[n=1] 2[n=2] 6[n=6] 7[n=7] 8[n=8]"},
        {"everything after the first event holding the value",
         "Fill('after', 'a') Fill('inclusive', 'b') Fill('unmarked', 'step') "
         "DeleteAllEventsAfterEvent('after', 'a', 2) DeleteAllEventsAfterEvent('inclusive', 'b', 2, true) "
         "DeleteAllEventsAfterEvent('unmarked', 'step', 9, true) "
         "return Ids('after', 'a'), Ids('inclusive', 'b'), Ids('unmarked', 'step')",
         {"1 2 3 4", "1 2 3", "1 2 3 4 5 6"},
         nullptr,
         nullptr},
        {"the session log's name",
         "local before = EventLogGetActiveSessionLogName() local made = CreateSessionEventLog('session', {}, {}) "
         "return tostring(before), made, GetSessionEventLogName('session') == EventLogGetActiveSessionLogName(), "
         "select('#', EventLogGetActiveSessionLogName('kept', 2)), (EventLogGetActiveSessionLogName('kept', 2))",
         {"nil", "true", "true", "3", "kept"},
         nullptr,
         nullptr},
        {"unknown names and disabled uploads",
         "return EventLogIsPaused('nobody'), EventLogActive('nobody'), RegisterEventLogForUpload('anything'), "
         "ProcessLogsForUpload(false), SessionLogProcess(true)",
         {"false", "false", "true", "false", "false"},
         nullptr,
         nullptr},
        {"a paused log stores nothing",
         "EventLogCreate('paused', {}) EventLogSetPaused('paused', true) CreateEventLogEvent('k', 'X') "
         "local paused = EventLogIsPaused('paused') EventLogSetPaused('paused', false) "
         "CreateEventLogEvent('k', 'Y') return paused, EventLogIsPaused('paused')",
         {"true", "false"},
         "paused.estore",
         "1[k=y]"},
        {"tags added later",
         "EventLogCreate('tags', {'k'}) CreateEventLogEvent('other', 'X') "
         "EventLogAddTags('tags', {'other'}, {'other'}) CreateEventLogEvent('other', 'Y') "
         "EventLogAddTags('nobody', {'a'}, {'a'})",
         {},
         "tags.estore",
         "1[other=y]"},
        {"a removed log stores nothing more",
         "EventLogCreate('gone', {}) CreateEventLogEvent('k', 'X') EventLogRemove('gone') "
         "CreateEventLogEvent('k', 'Y') EventLogRemove('nobody') return EventLogActive('gone')",
         {"false"},
         "gone.estore",
         "1[k=x]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mWhat);
        EXPECT_EQ(Run(c.mScript), c.mAnswer);
        // The storage is looked up after the script has ended, and it is still cached even where
        // the script removed its own log, as in the case "gone".
        if (c.mStorage) {
            EXPECT_EQ(Stored(c.mStorage), c.mStored);
        }
        // An event goes to every running log that takes its key, not to a named one. A log left
        // over with an empty tag table would go on storing the events of the following cases.
        RemoveEveryLog();
    }
}

// Follows the storage object itself, by comparing pointers, through the ways a log can come to it:
// made with the log, named by a second log, or left from an earlier log of the same name.
TEST_F(LuaEventLogTest, StorageArgumentsFlushedPagesAndALogMadeAgainUnderItsName) {
    // A second log over the first one's storage, with its page size.
    EXPECT_EQ(Run("EventLogCreate('base', {}) CreateEventLogEvent('k', 'X') "
                  "EventLogCreate('second', {'k'}, 'base.estore', 1024) "
                  "EventLogCreate('broken', {}, 'missing.estore') "
                  "return EventLogActive('second'), EventLogActive('broken')"),
              (Results{"true", "false"}));
    EventStorage* base = CachedStorage("base.estore");
    ASSERT_NE(base, nullptr);
    // The size was given when the second log was made and now applies to the storage both share.
    // The log 'broken' named a storage that does not exist and was not made at all.
    EXPECT_EQ(base->GetPageSize(), 1024);
    EXPECT_EQ(EventLog_Store::Find("second")->GetStorage(), base);

    // Made again while the other log holds the storage: the same one, emptied.
    Run("EventLogCreate('base', {}) CreateEventLogEvent('k', 'Y')");
    // The second log still holds the storage, so it must stay the same object; otherwise that log
    // would write to one that can no longer be found by name.
    EXPECT_EQ(CachedStorage("base.estore"), base);
    // Making the log again without a page size also takes back the 1024 set earlier.
    EXPECT_EQ(base->GetPageSize(), 0);
    // One call, two events: both 'base' and 'second' accept the key k. The ids go on from 2
    // although the storage was emptied, so an id is not used twice within one storage.
    EXPECT_EQ(Stored("base.estore"), "2[k=y] 3[k=y]") << "each log stores its own copy";

    // Made again with nothing else holding it: a new storage in the record.
    Run("EventLogCreate('solo', {}) CreateEventLogEvent('k', 'X') EventLogCreate('solo', {'n'}) "
        "CreateEventLogEvent('n', 1)");
    EventStorage* solo = CachedStorage("solo.estore");
    ASSERT_NE(solo, nullptr);
    // The log and the cache must agree on the new object. Its ids start at 1 again, which tells it
    // apart from a storage that was just emptied.
    EXPECT_EQ(EventLog_Store::Find("solo")->GetStorage(), solo);
    EXPECT_EQ(Stored("solo.estore"), "1[n=1]");

    // A session log's storage is a file of "<User>/": its page is written
    // beside it, and a log over it by name takes the page size.
    const std::string session = SessionEventLog::GetLogName("sess").c_str();
    EXPECT_EQ(Run("CreateSessionEventLog('sess', {}, {}) ForceEventLogFlushPage(GetSessionEventLogName('sess')) "
                  "EventLogCreate('reader', {'n'}, GetSessionEventLogName('sess') .. '.estore', 2048) "
                  "return EventLogActive('reader')"),
              Results{"true"});
    // Pages are numbered from 1, and the file name is the log's name followed by the page number.
    EXPECT_TRUE(UserHas(session + "_Page1.epage"));
    // Checked with an assertion because the lines below go through the returned pointer.
    ASSERT_NE(EventLog_Store::Find("reader"), nullptr);
    EXPECT_EQ(EventLog_Store::Find("reader")->GetStorage(), EventLog_Store::Find(session.c_str())->GetStorage());
    // A page size given with an existing storage replaces the one it had, for the session log as
    // well.
    EXPECT_EQ(EventLog_Store::Find("reader")->GetStorage()->GetPageSize(), 2048);

    // A log made in memory has nowhere to write a page: forcing one keeps its events.
    Run("ForceEventLogFlushPage('solo') ForceEventLogFlushPage('nobody') FlushPerformanceMonitor()");
    // Neither the forced page, the unknown log name nor the monitor flush may lose the event,
    // which stays readable with its id.
    EXPECT_EQ(Stored("solo.estore"), "1[n=1]");
}

// Uploads the same storage in two ways, through its log and directly by the storage's name, and
// then goes through the switch for processing stored files.
TEST_F(LuaEventLogTest, UploadsQueueEveryPageAsTheLogsDocument) {
    EXPECT_EQ(Run("EventLogCreate('up', {}) CreateEventLogEvent('k', 'X') UploadEventLog('up') "
                  "UploadEventLog('nobody') "
                  "return UploadEventLogResource('copy', 'up.estore'), UploadEventLogResource('copy', 'none')"),
              (Results{"true", "false"}));
    std::vector<std::string> names;
    // The queue is read in order. A log is uploaded under "elog_" and its own name, a storage
    // under "elog_" and the name given by the caller; the unknown log and the missing storage add
    // no entry.
    for (const eventlogtest::QueuedUpload& q : eventlogtest::Queue())
        names.push_back(q.mUploadName);
    EXPECT_EQ(names, (std::vector<std::string>{"elog_up", "elog_copy"}));
    EXPECT_EQ(eventlogtest::Sends(), 2) << "each sent at once";

    // Uploads on: the registered prefixes' stored files are processed.
    EXPECT_EQ(Run("SetEventLogUploadEnable(true) local on = ProcessLogsForUpload(true) "
                  "SessionLogUploadSetEnabled(false) return on, ProcessLogsForUpload(false)"),
              (Results{"false", "false"}));
    // The session function switches off the uploader as a whole, so it also undoes the enabling
    // done through the event-log function just before.
    EXPECT_FALSE(EventLogUploader::Get()->IsUploadEnabled());
}

}  // namespace
}  // namespace luaeventlog_test
