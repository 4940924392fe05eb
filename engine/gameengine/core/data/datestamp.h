// DateStamp: a local calendar time packed from a C tm record into bytes.
#pragma once

#include <cstdint>
#include <ctime>

#include "gameengine/core/base/string.h"

// A count of 100-ns units since 1601-01-01 UTC, as file information stores it.
struct FILETIME {
    uint32_t dwLowDateTime = 0;
    uint32_t dwHighDateTime = 0;
};

// The members are the tm fields in tm order (low bytes; the day of the year
// keeps 16 bits). A stamp whose mYear is 0 is unset. Conversions follow the
// machine's time zone.
struct DateStamp {
    uint8_t mSec = 0;
    uint8_t mMin = 0;
    uint8_t mHour = 0;
    uint8_t mMday = 0;
    uint8_t mMon = 0;   // 0 to 11
    uint8_t mYear = 0;  // years since 1900
    uint8_t mWday = 0;
    uint16_t mYday = 0;
    uint8_t mIsdst = 0;

    DateStamp() = default;
    explicit DateStamp(const time_t& t);
    // Specified with no engine user named.
    explicit DateStamp(const tm& t) { Pack(t); }

    // Specified with no engine user named.
    void Clear() { *this = DateStamp(); }
    // Values of 0 and below leave the stamp unchanged.
    // Specified with no engine user named.
    void SetFromTimeT(int32_t seconds);
    // Specified with no engine user named.
    void SetFromFileTime(const FILETIME& fileTime);
    // Specified with no engine user named.
    void SetToNow();

    // Returns mIsdst.
    // Specified with no engine user named.
    int ToTm(tm& out) const;
    // Specified with no engine user named.
    time_t ToTimeT() const;
    // 0 for an unset stamp.
    // Specified with no engine user named.
    time_t ToTimeTChecked() const;
    // This stamp minus the other, in seconds.
    // Specified with no engine user named.
    double SecondsBetween(const DateStamp& other) const;

    // Specified with no engine user named.
    bool operator==(const DateStamp& other) const;
    // True only when every member is smaller than the other's.
    // Specified with no engine user named.
    bool IsEarlierFieldwise(const DateStamp& other) const;

    // strftime with `format`, or the asctime text when it is null, trimmed;
    // empty for an unset stamp.
    // Specified with no engine user named.
    String ToString(const char* format = nullptr) const;

private:
    void Pack(const tm& t);
};

static_assert(sizeof(DateStamp) == 12);
