// ComputedValueBase: its destructor.
#include "gameengine/meta/system/animated/computedvalue.h"

ComputedValueBase::~ComputedValueBase() = default;
