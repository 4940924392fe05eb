// Storefront layer, local back end: achievements and statistics of one
// adapter kept in a JSON file under the user's data folder,
// "<data>/Quorvane Games/storefront/<kind>.json", replaced whole on every
// store. Requests are answered at the next pump, as a client library would.
//
// The file is one object: "achievements" maps names to booleans, "stats"
// maps names to numbers (an integer statistic is written without a
// fraction, a float one with), "user" is the user id (1 when absent) and
// "language" the game language (none when absent). Other keys are ignored.
// A file that cannot be read is reported, the client starts empty, and the
// file is kept beside the next one as "<kind>.json.corrupt".
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "platform/storefront/storefront.h"

namespace storefront {

struct LocalStat {
    bool mbFloat = false;
    int32_t mInt = 0;
    double mFloat = 0.0;
    bool operator==(const LocalStat&) const = default;
};

struct LocalRecord {
    std::map<std::string, bool> mAchievements;
    std::map<std::string, LocalStat> mStats;
    uint64_t mUserID = 1;
    std::string mLanguage;
    bool operator==(const LocalRecord&) const = default;
};

// The application id the local callback client reports.
constexpr uint32_t kLocalAppID = 1;

// False (and `out` empty) for text that is not such an object; `error` says
// what was wrong.
bool ParseLocalRecord(const char* text, size_t length, LocalRecord* out, std::string* error);
std::string FormatLocalRecord(const LocalRecord& record);
std::string GetLocalRecordPath(ClientKind kind);

CallbackClient* CreateLocalCallbackClient();
ListenerClient* CreateLocalListenerClient();
EventClient* CreateLocalEventClient();

}  // namespace storefront
