// The limits of one look-at: degrees left-right and up-down, and fixed
// offsets (the last two names are the stored ones). The value of the
// look-at module's constraint keys (Procedural_LookAt::Constraint), which
// the walk animator's module file writes as its defaults too.
#pragma once

#include "gameengine/meta/system/containers/dcarray.h"
#include "gameengine/meta/base/metainstance.h"
#include "gameengine/meta/system/types/metaintrinsics.h"
#include "gameengine/meta/base/metatypename.h"

struct LookAtConstraint {
    float mMaxLeftRight = 30.0f;
    float mMinLeftRight = -30.0f;
    float mMaxUp = 35.0f;
    float mMinUp = -20.0f;
    float mLeftRightFixedOffsset = 0.0f;
    float mUpDownFixedOffsset = 0.0f;
};

QV_META_TYPE_NAME(LookAtConstraint, "struct Procedural_LookAt::Constraint");
QV_META_DECLARE_TYPE(LookAtConstraint);
QV_DECLARE_CONTAINER(DCArray<LookAtConstraint>);
