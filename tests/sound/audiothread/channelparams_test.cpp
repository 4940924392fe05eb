// The channel parameter block: layout, initial values and parameter codes.
#include <gtest/gtest.h>

#include <cstring>

#include "gameengine/sound/audiothread/audiomessages.h"
#include "gameengine/sound/audiothread/channelparams.h"
#include "platform/os/time.h"

namespace channelparams_test {

using namespace SoundSystemInternal;

TEST(ChannelParams, StartsWithTheDocumentedValuesAndZeroPadding) {
    // The clock is read on both sides of the constructor, so the sync time can be checked by range
    // without knowing its value.
    const int64_t before = os::QueryPerformanceCounter();
    ChannelParams p;
    const int64_t after = os::QueryPerformanceCounter();
    EXPECT_EQ(p.mChannelId, -1);
    EXPECT_EQ(p.mDirtyFlags, 0u);
    EXPECT_GE(p.mSyncTime, before);
    EXPECT_LE(p.mSyncTime, after);
    EXPECT_EQ(p.mfVolume, 1.0f);
    EXPECT_EQ(p.mfPitch, 1.0f);
    EXPECT_EQ(p.mfTailTime, 0.5f);
    EXPECT_EQ(p.mfUnscaledVolume, 1.0f);
    EXPECT_EQ(p.mfReverbLevel, 1.0f);
    EXPECT_EQ(p.mfMinDistance, -1.0f);
    EXPECT_EQ(p.mfMaxDistance, -1.0f);
    EXPECT_EQ(p.mfLowPassCutoff, -1.0f);
    EXPECT_EQ(p.mfHighPassCutoff, -1.0f);
    EXPECT_FALSE(p.mbStopRequested || p.mbPaused || p.mbLooping || p.mbReportStart || p.mb3D);
    EXPECT_TRUE(p.mBusName.IsEmpty() && p.mSnapshotName.IsEmpty());
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&p);
    // The bytes are joined with OR, so a single nonzero one makes the whole result nonzero.
    EXPECT_EQ(bytes[42] | bytes[43] | bytes[75] | bytes[116] | bytes[117] | bytes[118] | bytes[119], 0);
}

TEST(ChannelParams, CodesAndValuesFollowTheBitTable) {
    ChannelParams p;
    // These three fields leave their initial values so that their rows cannot pass on a default:
    // code 1 must give 2.5, code 5 must give -0.25 and code 13 must give 300.
    p.mfStartOffset = 2.5f;
    p.mfPan = -0.25f;
    p.mfHighPassCutoff = 300.0f;
    struct Row {
        uint32_t bit;
        int32_t code;
        float value;
    };
    // Codes do not follow bit order: 0x800000 has code 4 while 0x40 has code 5. The last four bits
    // have no parameter code and give 0 for both code and value.
    const Row rows[] = {
        {0x4, 1, 2.5f},        {0x8, 2, 1.0f},       {0x10, 3, 1.0f},    {0x800000, 4, 0.5f},
        {0x40, 5, -0.25f},     {0x40000, 6, 0.0f},   {0x80000, 7, 0.0f}, {0x100000, 8, 0.0f},
        {0x80, 9, 1.0f},       {0x100, 10, -1.0f},   {0x200, 11, -1.0f}, {0x8000, 12, -1.0f},
        {0x10000, 13, 300.0f}, {0x400000, 14, 1.0f}, {0x2, 0, 0.0f},     {0x800, 0, 0.0f},
        {0x20, 0, 0.0f},       {0x400, 0, 0.0f},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(ChannelParams::CodeForBit(r.bit), r.code) << std::hex << r.bit;
        EXPECT_EQ(p.ValueForBit(r.bit), r.value) << std::hex << r.bit;
    }
}

TEST(ChannelParams, TravelsWholeInsideTheCreateMessages) {
    ChannelParams p;
    p.mfVolume = 0.3f;
    // A nonzero pattern in the padding shows that the copy into a message carries these bytes too.
    std::memset(p.mPadding1, 0xAB, 4);
    CreateEventChannelMsg event;
    event.mParams = p;
    CreateLowLevelChannelMsg low;
    low.mParams = p;
    CreateAmbienceChannelMsg ambience;
    ambience.mParams = p;
    CreateStreamChannelMsg stream;
    stream.mParams = p;
    // The comparisons fix where the 120-byte block sits in each message: at byte 16, 32, 8 and 8.
    // A field added ahead of mParams that moves the block would break them.
    EXPECT_EQ(std::memcmp(reinterpret_cast<uint8_t*>(&event) + 16, &p, 120), 0);
    EXPECT_EQ(std::memcmp(reinterpret_cast<uint8_t*>(&low) + 32, &p, 120), 0);
    EXPECT_EQ(std::memcmp(reinterpret_cast<uint8_t*>(&ambience) + 8, &p, 120), 0);
    EXPECT_EQ(std::memcmp(reinterpret_cast<uint8_t*>(&stream) + 8, &p, 120), 0);
}

}  // namespace channelparams_test
