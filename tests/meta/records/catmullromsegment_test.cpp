// The Catmull-Rom segment of path keys: four coefficient keys, number by
// number, named after the first control key.
#include <gtest/gtest.h>

#include "gameengine/meta/records/recordcatalogue.h"

namespace catmullromsegment_test {

using PathKey = CompressedPathBlockingValueRecords::CompressedPathInfoKey;

PathKey MakePathKey(float x, float y, float z, float damping, const char* name = "") {
    PathKey key;
    key.mFocusAgentName = Symbol(name);
    key.mFocusAgentBoneName = Symbol(name);
    key.mFocusAgentOffset = Vector3(x, y, z);
    key.mfDampingFactor = damping;
    return key;
}

}  // namespace catmullromsegment_test

using namespace catmullromsegment_test;

TEST(CatmullRomSegment, PathKeysGiveTheCoefficientsOfEachNumber) {
    struct Case {
        const char* what;
        float p[4];      // the x offsets of p0 to p3
        float want[4];   // out[0] to out[3]
    };
    const Case cases[] = {
        {"four equal keys", {2, 2, 2, 2}, {0, 0, 0, 2}},
        {"a straight line", {0, 1, 2, 3}, {0, 0, 1, 1}},
        {"one raised key", {0, 1, 0, 0}, {1.5f, -2.5f, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // y is the x offset doubled, z its negation, damping the x offset
        // plus 10: the coefficients follow each number alike.
        PathKey p[4];
        for (int32_t i = 0; i < 4; ++i)
            p[i] = MakePathKey(c.p[i], 2 * c.p[i], -c.p[i], c.p[i] + 10, i == 0 ? "first" : "other");
        PathKey out[4];
        CatmullRomSegment(out, p[0], p[1], p[2], p[3]);
        for (int32_t k = 0; k < 4; ++k) {
            SCOPED_TRACE(k);
            EXPECT_FLOAT_EQ(out[k].mFocusAgentOffset.x, c.want[k]);
            EXPECT_FLOAT_EQ(out[k].mFocusAgentOffset.y, 2 * c.want[k]);
            EXPECT_FLOAT_EQ(out[k].mFocusAgentOffset.z, -c.want[k]);
            // The constant term carries the +10; the others cancel it.
            EXPECT_FLOAT_EQ(out[k].mfDampingFactor, c.want[k] + (k == 3 ? 10.0f : 0.0f));
            EXPECT_EQ(out[k].mFocusAgentName, Symbol("first"));
            EXPECT_EQ(out[k].mFocusAgentBoneName, Symbol("first"));
        }
    }
}
