// DateStamp conversions through the C library's local-time functions.
#include "gameengine/core/data/datestamp.h"

#include <cstring>

namespace {

// Seconds from 1601-01-01 to 1970-01-01.
constexpr int64_t kFileTimeEpochOffset = 11644473600ll;

}  // namespace

// When localtime_r fails the members keep their defaults and the stamp counts as unset. The
// setters assign a stamp built here, so a failed conversion clears the old value.
DateStamp::DateStamp(const time_t& t) {
    tm local;
    if (localtime_r(&t, &local)) Pack(local);
}

void DateStamp::Pack(const tm& t) {
    mSec = uint8_t(t.tm_sec);
    mMin = uint8_t(t.tm_min);
    mHour = uint8_t(t.tm_hour);
    mMday = uint8_t(t.tm_mday);
    mMon = uint8_t(t.tm_mon);
    // One byte of years since 1900 reaches 2155; 2024 is stored as 124.
    mYear = uint8_t(t.tm_year);
    mWday = uint8_t(t.tm_wday);
    mYday = uint16_t(t.tm_yday);
    mIsdst = uint8_t(t.tm_isdst);
}

void DateStamp::SetFromTimeT(int32_t seconds) {
    if (seconds > 0) *this = DateStamp(time_t(seconds));
}

void DateStamp::SetFromFileTime(const FILETIME& fileTime) {
    // Ten million units make a second, and the fraction is dropped. 116444736000000000 units give
    // 11644473600 seconds, which the offset turns into 0. The subtraction is signed, so earlier
    // times become negative.
    const uint64_t units = (uint64_t(fileTime.dwHighDateTime) << 32) | fileTime.dwLowDateTime;
    *this = DateStamp(time_t(int64_t(units / 10000000ull) - kFileTimeEpochOffset));
}

void DateStamp::SetToNow() { *this = DateStamp(std::time(nullptr)); }

int DateStamp::ToTm(tm& out) const {
    // The C library's tm may have fields beyond the nine set here; they must not hold stack
    // garbage.
    std::memset(&out, 0, sizeof(out));
    out.tm_sec = mSec;
    out.tm_min = mMin;
    out.tm_hour = mHour;
    out.tm_mday = mMday;
    out.tm_mon = mMon;
    out.tm_year = mYear;
    out.tm_wday = mWday;
    out.tm_yday = mYday;
    out.tm_isdst = mIsdst;
    return mIsdst;
}

time_t DateStamp::ToTimeT() const {
    tm t;
    ToTm(t);
    // mktime normalises its argument in place, so it works on the local record and the stamp stays
    // as it is.
    return std::mktime(&t);
}

time_t DateStamp::ToTimeTChecked() const { return mYear == 0 ? 0 : ToTimeT(); }

double DateStamp::SecondsBetween(const DateStamp& other) const {
    return std::difftime(ToTimeT(), other.ToTimeT());
}

bool DateStamp::operator==(const DateStamp& o) const {
    return mSec == o.mSec && mMin == o.mMin && mHour == o.mHour && mMday == o.mMday && mMon == o.mMon &&
           mYear == o.mYear && mWday == o.mWday && mYday == o.mYday && mIsdst == o.mIsdst;
}

bool DateStamp::IsEarlierFieldwise(const DateStamp& o) const {
    return mYear < o.mYear && mMon < o.mMon && mMday < o.mMday && mHour < o.mHour && mMin < o.mMin &&
           mSec < o.mSec && mYday < o.mYday && mWday < o.mWday && mIsdst < o.mIsdst;
}

String DateStamp::ToString(const char* format) const {
    if (mYear == 0) return String();
    tm t;
    ToTm(t);
    char buffer[64];
    String text;
    if (format) {
        // strftime returns 0 when the result and its terminator do not fit in the buffer, and the
        // text is then empty.
        const size_t n = std::strftime(buffer, sizeof(buffer), format, &t);
        text.assign(buffer, n);
    } else if (asctime_r(&t, buffer)) {
        // The asctime text ends in a newline, one reason for the Trim below.
        text.assign(buffer);
    }
    text.Trim();
    return text;
}
