// The dialog area's resource types as animated values: the keyframed handle
// track of dialogs (the keyframed template's handle rule), the constant
// dialog handle value and the handle mixers of dialogs, language databases
// and language resources.
#pragma once

#include "gameengine/animation/values/singlevalue.h"
#include "gameengine/dialog/graph/dlg.h"
#include "gameengine/meta/system/animated/keyframedvalue.h"

namespace DlgAnimatedValues {
// Hands the dialog resource types' handle mixers to the animation area and
// registers the dialog handle track.
void Install();
}  // namespace DlgAnimatedValues

// Instantiated by the dialog area's layout table (animatedvalues.table).
QV_DECLARE_INSTANCE(AnimatedValueInterface<Handle<Dlg>>);
QV_DECLARE_INSTANCE(KeyframedValueSample<Handle<Dlg>>);
QV_DECLARE_CONTAINER(DCArray<KeyframedValueSample<Handle<Dlg>>>);
QV_DECLARE_INSTANCE(KeyframedValue<Handle<Dlg>>);
// Instantiated in dlganimatedvalues.cpp, described by animatedvalues.table.
QV_DECLARE_SINGLE_VALUE(Handle<Dlg>);
