// ScriptEnum: the value of a script-defined enumeration ("ScriptEnum:" and
// its name), one String, and the holders its animated values are made in.
#pragma once

#include "gameengine/core/base/string.h"
#include "gameengine/meta/system/animated/computedvalue.h"
#include "gameengine/meta/system/animated/keyframedvalue.h"
#include "gameengine/meta/system/types/metaintrinsics.h"

struct ScriptEnum {
    String mCurValue;
};

// Animated, an enumeration value switches between keys at the middle of a
// segment, on curves too.
template <>
struct KeyframedArithmetic<ScriptEnum> : SwitchingKeyArithmetic<ScriptEnum> {};

QV_META_TYPE_NAME(ScriptEnum, "class ScriptEnum");
QV_META_DECLARE_TYPE(ScriptEnum);

// Its computed value is the template's (meta/system/animated/computedvalue.h): the value and
// the additive value (both empty at first), the contribution (0) and the
// scale (1.0); it replaces its target from half the weighted contribution on.
