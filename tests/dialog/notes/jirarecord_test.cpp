// JiraRecordManager: the record names travel in the stream's debug section
// only; a read rebuilds empty records under them.
#include <gtest/gtest.h>

#include <vector>

#include "gameengine/dialog/notes/jirarecord.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "support/logcapture.h"
#include "support/memorymetastream.h"

namespace jirarecord_test {
namespace {

using golden::Join;
using golden::Text;
using golden::U32;

int32_t SerializeRecords(JiraRecordManager& manager, MetaStream& stream) {
    return JiraRecordManager::MetaOperation_Serialize(&manager, nullptr, nullptr, &stream);
}

TEST(JiraRecordManagerStream, WritesTheNamesInMapOrderToTheDebugSectionOnly) {
    Meta::RegisterEngineTypes();
    JiraRecordManager manager;
    for (const char* name : {"QA-9", "BUG-2", "BUG-10"})
        manager.mRecords[String(name)] = Ptr<JiraRecord>(new JiraRecord());
    MemoryMetaStream w;
    ASSERT_EQ(SerializeRecords(manager, w), eMetaOp_Succeed);
    EXPECT_TRUE(w.GetBytes().empty());
    const auto debug = w.GetBytes(MetaStream::eSection_Debug);
    EXPECT_EQ(debug, Join({U32(3), Text("BUG-10"), Text("BUG-2"), Text("QA-9")}));

    // Read back (a repeated name keeps one record); records already held stay.
    JiraRecordManager read;
    read.mRecords[String("OLD-1")] = Ptr<JiraRecord>(new JiraRecord());
    MemoryMetaStream r({}, Join({U32(3), Text("A-1"), Text("B-2"), Text("A-1")}));
    ASSERT_EQ(SerializeRecords(read, r), eMetaOp_Succeed);
    ASSERT_EQ(read.mRecords.size(), 3u);
    for (const char* name : {"A-1", "B-2", "OLD-1"}) {
        auto found = read.mRecords.find(String(name));
        ASSERT_NE(found, read.mRecords.end()) << name;
        EXPECT_TRUE(found->second) << name;
    }
}

TEST(JiraRecordManagerStream, AStreamWithoutADebugSectionLeavesTheRecordsAlone) {
    Meta::RegisterEngineTypes();
    JiraRecordManager manager;
    manager.mRecords[String("KEEP")] = Ptr<JiraRecord>(new JiraRecord());
    // A reader attached to a file has no debug section.
    MemoryMetaStream r(Join({U32(1), Text("LOST")}));
    EXPECT_EQ(SerializeRecords(manager, r), eMetaOp_Succeed);
    EXPECT_EQ(manager.mRecords.size(), 1u);
    EXPECT_NE(manager.mRecords.find(String("KEEP")), manager.mRecords.end());
    EXPECT_EQ(r.GetPos(), 0u);
}

// A damaged debug section is no success: a count the section cannot hold,
// a negative count or a name cut short fails the read with a log line, and
// no record past the damage is made.
TEST(JiraRecordManagerStream, ADamagedSectionFailsTheReadAndSaysSo) {
    Meta::RegisterEngineTypes();
    struct Case {
        const char* mpWhat;
        golden::Bytes mDebug;
        size_t mRecords;
        const char* mpLogged;
    };
    const Case cases[] = {
        {"more names than bytes", Join({U32(1000000), Text("A-1")}), 0, "bug-tracker records"},
        {"a negative count", Join({U32(0xFFFFFFFFu)}), 0, "bug-tracker records store -1 names"},
        {"a name cut short", Join({U32(2), Text("A-1"), U32(40), golden::Bytes{'B', '-'}}), 1, ""},
    };
    for (const Case& c : cases) {
        testsupport::LogCapture log;
        JiraRecordManager read;
        MemoryMetaStream r({}, c.mDebug);
        EXPECT_EQ(SerializeRecords(read, r), eMetaOp_Fail) << c.mpWhat;
        EXPECT_EQ(read.mRecords.size(), c.mRecords) << c.mpWhat;
        EXPECT_FALSE(log.mLines.empty()) << c.mpWhat;
        EXPECT_TRUE(log.Has(c.mpLogged)) << c.mpWhat;
    }
}

TEST(JiraRecordManagerStream, ACopySharesTheRecords) {
    JiraRecordManager manager;
    JiraRecord* record = new JiraRecord();
    manager.mRecords[String("BUG-1")] = Ptr<JiraRecord>(record);
    {
        JiraRecordManager copy(manager);
        ASSERT_EQ(copy.mRecords.size(), 1u);
        EXPECT_EQ(copy.mRecords.begin()->second.get(), record);
        EXPECT_EQ(record->mRefCount.load(), 2);
    }
    EXPECT_EQ(record->mRefCount.load(), 1);
}

}  // namespace
}  // namespace jirarecord_test
