// The event logs in the booted demo: the session log's store, made at
// start-up in the user folder under the boot time, holds its "Time On Boot"
// event and the demo dialog's "Executing Dialog Node" events.
#include <gtest/gtest.h>

#include "demoboot.h"
#include "gameengine/online/eventlog/eventlogger.h"
#include "gameengine/online/eventlog/eventlogstore.h"
#include "gameengine/online/eventlog/sessioneventlog.h"

namespace demobooteventlog_test {
namespace {

class DemoBootEventLog : public demoboot::DemoBootTest {};

TEST_F(DemoBootEventLog, TheSessionLogKeepsTheBootAndTheDialogNodes) {
    demoboot::DemoBoot boot;
    boot.OnTheFixedStep();
    bool found = false, booted = false;
    int32_t nodes = 0;
    const int code = boot.Run([&](int32_t frame) {
        EventLog_Store* store = EventLog_Store::Find(SessionEventLog::GetLogName("session"));
        found = found || store;
        if (!store || !store->GetStorage()) return frame >= 600;
        booted = false;
        nodes = 0;
        for (EventStorage::Iterator it = store->GetStorage()->Begin(); it.IsValid(); it.Next()) {
            booted = booted || it.Get()->FindKey(Symbol("Time On Boot"));
            if (it.Get()->FindKey(Symbol("Executing Dialog Node"))) ++nodes;
        }
        return (booted && nodes >= 2) || frame >= 600;
    });
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(found) << "no session log";
    EXPECT_TRUE(booted) << "no \"Time On Boot\" event";
    EXPECT_GE(nodes, 2) << "the dialog's nodes were not logged";
}

}  // namespace
}  // namespace demobooteventlog_test
