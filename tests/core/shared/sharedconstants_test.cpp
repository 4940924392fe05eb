// Tests of the shared constants, build labels and shared small functions.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "gameengine/core/shared/buildlabels.h"
#include "gameengine/core/shared/sharedcallbacks.h"
#include "gameengine/core/shared/sharedconstants.h"

// Compares shared tables and small functions with fixed expected values, and takes the build label
// list through its limits. The label list and the quality switch are state shared by the whole
// process, so the tests that change them set them back: labels are cleared before and after use,
// and the switch is turned off again. The callback test works on local memory only.
TEST(SharedConstants, NodeClassNamesAndCubemap) {
    EXPECT_EQ(gDlgNodeClassNames[0], "eNodeClassStart");
    EXPECT_EQ(gDlgNodeClassNames[12], "eNodeText");
    EXPECT_EQ(gDlgNodeClassNames[19], "eNodeStats");
    EXPECT_EQ(gDlgNodeClassNames[21], "eNodeClassInvalid");
    EXPECT_EQ(gDlgNodeClassNames[24], "eChildConditional");
    EXPECT_EQ(gCubemapName, "Cubemap");
}

TEST(SharedConstants, SwitchesAndFlags) {
    EXPECT_FALSE(GetLowQualityPreload());
    SetLowQualityPreload(true);
    EXPECT_TRUE(GetLowQualityPreload());
    SetLowQualityPreload(false);
    EXPECT_FALSE(EngineFlagBit12());
}

TEST(BuildLabels, AddsUniqueLabelsWithinTheLimits) {
    ClearBuildVersionInfo();
    AddBuildVersionInfo("alpha");
    AddBuildVersionInfo("alpha");  // duplicate
    AddBuildVersionInfo("");
    AddBuildVersionInfo(nullptr);
    AddBuildVersionInfo("beta");
    int count = -1;
    const char* const* labels = GetBuildVersionInfo(&count);
    // The repeated, empty and null additions leave no trace, so two of the five calls count.
    ASSERT_EQ(count, 2);
    EXPECT_STREQ(labels[0], "alpha");
    EXPECT_STREQ(labels[1], "beta");
    EXPECT_EQ(labels[2], nullptr);
    // The count argument may be left out; the same array comes back.
    EXPECT_EQ(GetBuildVersionInfo(), labels);

    // 1,024 bytes of text: "alpha", "beta" and 1,011 more fill it exactly.
    const std::string filler(1024 - 6 - 5 - 1, 'x');
    // Each label takes its length plus a terminator: 6 for "alpha", 5 for "beta" and 1012 + 1 for
    // the filler make 1024, so not even "y" fits after it.
    AddBuildVersionInfo(filler.c_str());
    AddBuildVersionInfo("y");  // no room
    GetBuildVersionInfo(&count);
    EXPECT_EQ(count, 3);

    ClearBuildVersionInfo();
    // These short labels stay far below the text limit, so the limit on the number of labels stops
    // the list: "0" to "63" stay, and a null follows them.
    for (int i = 0; i < 70; ++i)
        AddBuildVersionInfo(std::to_string(i).c_str());
    labels = GetBuildVersionInfo(&count);
    EXPECT_EQ(count, 64);
    EXPECT_STREQ(labels[63], "63");
    EXPECT_EQ(labels[64], nullptr);
    ClearBuildVersionInfo();
}

TEST(SharedCallbacks, TrivialFunctionsAndListHolder) {
    EXPECT_EQ(ReturnZero(), 0);
    EXPECT_TRUE(ReturnOne());
    int x = 0;
    EXPECT_EQ(ReturnArgument(&x), &x);
    DoNothing(&x);
    EmptyCallback2(&x, &x);
    EmptyCallback0();
    unsigned char record[64];
    // The 0xAB pattern shows where clearing ends: byte 55 is the last one zeroed and byte 56 must
    // survive.
    std::memset(record, 0xAB, sizeof(record));
    EXPECT_EQ(ZeroInit56(record), record);
    EXPECT_EQ(record[55], 0);
    EXPECT_EQ(record[56], 0xAB);
    ZeroInit48(record + 8);
    EXPECT_EQ(record[8 + 47], 0);

    // A new holder already has a header, but one with no items allocated.
    SmallListHolder holder(&x);
    EXPECT_EQ(holder.GetOwnerData(), &x);
    ASSERT_NE(holder.GetHeader(), nullptr);
    EXPECT_EQ(holder.GetHeader()->mCount, 0);
    EXPECT_EQ(holder.GetHeader()->mItems, nullptr);
}
