// ComputedValueBase: its destructor.
#include "gameengine/meta/computedvalue.h"

ComputedValueBase::~ComputedValueBase() = default;
