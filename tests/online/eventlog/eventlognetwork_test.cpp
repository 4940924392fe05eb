// The event-log uploader's transport over the network resource manager: a
// queued file goes to the "eventlog" service under its upload name and is
// gone once the service has it; one never sent is settled as failed at
// shutdown and stays on disk.
#include "gameengine/online/eventlog/eventloguploader.h"

#include "online/networktest.h"

namespace eventlognetwork_test {
namespace {

using networktest::BulkReply;

struct Outcome {
    int mCalls = 0;
    std::string mResult = "<none>";
    static void Record(const String& result, void* user) {
        auto* outcome = static_cast<Outcome*>(user);
        ++outcome->mCalls;
        outcome->mResult = result.c_str();
    }
};

class EventLogNetwork : public NetworkTest {};

TEST_F(EventLogNetwork, AQueuedFileGoesToTheEventLogServiceAndIsDeletedOnceSent) {
    plain.Route("/1/eventlog/", BulkReply({{"elog_session", ""}}));
    PutTemp("session_1_0.tmpevent", "[1,2]");
    Outcome outcome;
    ASSERT_TRUE(EventLogUploader::QueueFile(temp.get(), String("session_1_0.tmpevent"),
                                            String("elog_session"), &Outcome::Record, &outcome));
    EXPECT_EQ(plain.RequestCount(), 0u) << "queued, not sent";
    ASSERT_TRUE(EventLogUploader::SendQueuedFiles());
    ASSERT_TRUE(Until([&] { return outcome.mCalls == 1; }));
    EXPECT_EQ(outcome.mResult, "");
    ASSERT_EQ(RequestsTo("/1/eventlog/").size(), 1u);
    EXPECT_EQ(RequestsTo("/1/eventlog/")[0].mBody, "{\"elog_session\":[1,2]}");
    EXPECT_TRUE(Until([&] { return !tempFolder.Exists("session_1_0.tmpevent"); }));
    EXPECT_EQ(EventLogUploader::SettleOutstandingUploads("Shutdown"), 0) << "nothing left to settle";
}

TEST_F(EventLogNetwork, AFileNeverSentIsSettledAsFailedAtShutdownAndKept) {
    PutTemp("session_2_0.tmpevent", "[3]");
    Outcome outcome;
    ASSERT_TRUE(EventLogUploader::QueueFile(temp.get(), String("session_2_0.tmpevent"),
                                            String("elog_session"), &Outcome::Record, &outcome));
    EXPECT_FALSE(
        EventLogUploader::QueueFile(temp.get(), String(), String("elog_session"), &Outcome::Record, &outcome))
        << "no file name";
    EXPECT_EQ(EventLogUploader::SettleOutstandingUploads("Shutdown"), 1);
    EXPECT_EQ(outcome.mCalls, 1);
    EXPECT_EQ(outcome.mResult, "Shutdown");
    EXPECT_TRUE(tempFolder.Exists("session_2_0.tmpevent"));
    EXPECT_EQ(plain.RequestCount(), 0u);
}

}  // namespace
}  // namespace eventlognetwork_test
