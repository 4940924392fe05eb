// Procedural_LookAt: the procedural look-at resource chores embed. Its layout
// comes with procedural animation; until then this stand-in carries the
// description's name, so chore files that embed one load: a payload of the
// older layouts (an animation in its place, which the chore converts away)
// leaves a default object, and the stand-in's own stored form cannot be read
// or written (logged, result 0).
#pragma once

#include <cstdint>

#include "gameengine/meta/dcarray.h"
#include "gameengine/meta/metaintrinsics.h"

class Procedural_LookAt {
public:
    // The limits of one look-at: degrees left-right and up-down, and fixed
    // offsets (the last two names are the stored ones).
    struct Constraint {
        float mMaxLeftRight = 30.0f;
        float mMinLeftRight = -30.0f;
        float mMaxUp = 35.0f;
        float mMinUp = -20.0f;
        float mLeftRightFixedOffsset = 0.0f;
        float mUpDownFixedOffsset = 0.0f;
    };

    // Always 0, logged: the stored form is not known here.
    static int32_t MetaOperation_Serialize(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                           void* userData);
};

QV_META_TYPE_NAME(Procedural_LookAt, "class Procedural_LookAt");
QV_META_DECLARE_TYPE(Procedural_LookAt);
QV_META_TYPE_NAME(Procedural_LookAt::Constraint, "struct Procedural_LookAt::Constraint");
QV_META_DECLARE_TYPE(Procedural_LookAt::Constraint);
QV_DECLARE_CONTAINER(DCArray<Procedural_LookAt::Constraint>);
