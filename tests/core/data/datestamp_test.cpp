// Tests of DateStamp packing, conversions, comparison and text, in UTC.
#include "gameengine/core/data/datestamp.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// Every test runs with TZ=UTC so local time is UTC.
class DateStampTest : public ::testing::Test {
protected:
    // The C library reads TZ when tzset is called, so the call must follow each change. The old
    // value is copied into a string because setenv may invalidate the pointer from getenv.
    void SetUp() override {
        const char* tz = std::getenv("TZ");
        hadTz_ = tz != nullptr;
        if (tz) savedTz_ = tz;
        setenv("TZ", "UTC", 1);
        tzset();
    }
    void TearDown() override {
        // A TZ that was not set must be removed again. Setting it to an empty string would be a
        // different state, which is why the flag is kept beside the saved text.
        if (hadTz_)
            setenv("TZ", savedTz_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    bool hadTz_ = false;
    std::string savedTz_;
};

DateStamp FromTime(time_t t) { return DateStamp(t); }

}  // namespace

TEST_F(DateStampTest, NewStampIsUnset) {
    const DateStamp stamp;
    // A new stamp equals one packed from an all-zero tm. Day of month 0 is no real date, and such
    // a stamp converts to time 0 and to empty text, with or without a format.
    EXPECT_EQ(stamp, DateStamp(tm{}));
    EXPECT_EQ(stamp.ToTimeTChecked(), 0);
    EXPECT_EQ(stamp.ToString(), "");
    EXPECT_EQ(stamp.ToString("%Y"), "");
}

TEST_F(DateStampTest, PacksTheEpoch) {
    const DateStamp stamp = FromTime(0);
    // The fields count as in tm: years from 1900 and months from 0, so January 1970 is 70 and 0,
    // while the day of the month starts at 1.
    EXPECT_EQ(stamp.mYear, 70);
    EXPECT_EQ(stamp.mMon, 0);
    EXPECT_EQ(stamp.mMday, 1);
    EXPECT_EQ(stamp.mWday, 4);  // Thursday
    EXPECT_EQ(stamp.mYday, 0);
    EXPECT_EQ(stamp.mHour, 0);
    EXPECT_EQ(stamp.mIsdst, 0);
    EXPECT_EQ(stamp.ToTimeT(), 0);
}

TEST_F(DateStampTest, PackingKeepsLowBitsAndTmRoundTrips) {
    tm t{};
    t.tm_sec = 59;
    t.tm_min = 30;
    t.tm_hour = 23;
    t.tm_mday = 31;
    t.tm_mon = 11;
    t.tm_year = 300;  // low byte 44
    t.tm_wday = 6;
    t.tm_yday = 364;  // needs more than a byte
    t.tm_isdst = 1;
    const DateStamp stamp(t);
    // The year keeps one byte: 300 - 256 = 44, and ToTm gives back 44, not 300. The day of the
    // year has a wider field, so 364 survives.
    EXPECT_EQ(stamp.mYear, 44);
    EXPECT_EQ(stamp.mYday, 364);
    tm back;
    EXPECT_EQ(stamp.ToTm(back), 1);
    EXPECT_EQ(back.tm_sec, 59);
    EXPECT_EQ(back.tm_mday, 31);
    EXPECT_EQ(back.tm_year, 44);
    EXPECT_EQ(back.tm_yday, 364);
    EXPECT_EQ(back.tm_isdst, 1);
}

TEST_F(DateStampTest, TimeConversions) {
    const time_t t = 1700000000;  // 2023-11-14 22:13:20 UTC
    const DateStamp stamp = FromTime(t);
    EXPECT_EQ(stamp.ToTimeT(), t);
    EXPECT_EQ(stamp.ToTimeTChecked(), t);

    DateStamp kept = stamp;
    // Zero and negative times leave the stamp as it was, so this setter can't produce the epoch,
    // though the constructor can. One day, 86400, is taken.
    kept.SetFromTimeT(0);
    EXPECT_EQ(kept, stamp);
    kept.SetFromTimeT(-5);
    EXPECT_EQ(kept, stamp);
    kept.SetFromTimeT(86400);
    EXPECT_EQ(kept, FromTime(86400));

    DateStamp fromFile;
    // FILETIME counts 100-nanosecond units from 1601, and this constant is its count at the start
    // of 1970. The low 32 bits come first, then the high ones.
    fromFile.SetFromFileTime(
        FILETIME{uint32_t(116444736000000000ull), uint32_t(116444736000000000ull >> 32)});
    EXPECT_EQ(fromFile.ToTimeT(), 0);
    // A second has 10000000 units. The added 9999999 stay one short of the next second and must be
    // dropped, giving the same stamp as t.
    const uint64_t later = 116444736000000000ull + uint64_t(t) * 10000000ull + 9999999ull;  // rounds down
    fromFile.SetFromFileTime(FILETIME{uint32_t(later), uint32_t(later >> 32)});
    EXPECT_EQ(fromFile, stamp);

    DateStamp now;
    now.SetToNow();
    // 123 stands for 2023.
    EXPECT_GE(now.mYear, 123);
    now.Clear();
    EXPECT_EQ(now, DateStamp());
}

TEST_F(DateStampTest, Text) {
    const DateStamp stamp = FromTime(1700000000);
    EXPECT_EQ(stamp.ToString(), "Tue Nov 14 22:13:20 2023");  // asctime without its line feed
    EXPECT_EQ(stamp.ToString().size(), 24u);
    EXPECT_EQ(stamp.ToString("%Y-%m-%d %H:%M:%S"), "2023-11-14 22:13:20");
    // Blanks, tabs and line ends are trimmed from both ends of the formatted text, so a format
    // can't add outer spacing.
    EXPECT_EQ(stamp.ToString(" \t%d\r\n "), "14");  // trimmed
    EXPECT_EQ(FromTime(0).ToString(), "Thu Jan  1 00:00:00 1970");
}

TEST_F(DateStampTest, SecondsBetween) {
    const DateStamp early = FromTime(1700000000);
    const DateStamp late = FromTime(1700000000 + 3600);
    // The result is this stamp minus the argument, so it is negative when the argument is later.
    EXPECT_DOUBLE_EQ(late.SecondsBetween(early), 3600.0);
    EXPECT_DOUBLE_EQ(early.SecondsBetween(late), -3600.0);
}

TEST_F(DateStampTest, Comparison) {
    const DateStamp a = FromTime(1700000000);
    DateStamp b = a;
    EXPECT_TRUE(a == b);
    b.mYear = uint8_t(a.mYear + 1);
    EXPECT_FALSE(a == b);
    // This is not an order in time: a stamp one year earlier with all other fields equal does not
    // count as earlier. Don't sort by it.
    EXPECT_FALSE(a.IsEarlierFieldwise(b));  // only the year is smaller

    DateStamp small;
    small.mYear = 1;
    DateStamp large;
    // Here all nine fields of one stamp are below those of the other, which does count as earlier.
    // Equal stamps do not.
    large.mSec = large.mMin = large.mHour = large.mMday = large.mMon = large.mWday = large.mIsdst = 2;
    large.mYear = 2;
    large.mYday = 2;
    small.mSec = small.mMin = small.mHour = small.mMday = small.mMon = small.mWday = small.mIsdst = 1;
    small.mYday = 1;
    EXPECT_TRUE(small.IsEarlierFieldwise(large));
    EXPECT_FALSE(large.IsEarlierFieldwise(small));
    EXPECT_FALSE(small.IsEarlierFieldwise(small));
}
