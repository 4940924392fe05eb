// Records made fresh: a walk graph's motion record before any sampling.
#include <gtest/gtest.h>

#include "gameengine/animation/blend/blendgraphmanagerinst.h"

namespace recorddefaults_test {

TEST(RecordDefaults, AMotionRecordStartsWithZeroTimesAndUnitOffsets) {
    const WindowTrackingData r;
    for (float v : {r.mfStartDistance, r.mfEndDistance, r.mfWindowDistance, r.mfBlendEndDistance, r.mfStartTime,
                    r.mfEndTime, r.mfBlendEndTime, r.mfWindowTime})
        EXPECT_EQ(v, 0.0f);
    for (const Vector3& v : {r.mStartOffset, r.mEndOffset, r.mBlendEndOffset, r.mWindowOffset})
        EXPECT_EQ(v, Vector3(1.0f, 1.0f, 1.0f));
    // So does an entry a map of them makes.
    Map<int, WindowTrackingData> records;
    EXPECT_EQ(records[7].mWindowOffset, Vector3(1.0f, 1.0f, 1.0f));
}

}  // namespace recorddefaults_test
