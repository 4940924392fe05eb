// The descriptions of the performance counter's child-call map: the counter
// pointer key, the call record and the map (tools/metagen/tables/meta).
#pragma once

#include "gameengine/core/perfcounter.h"
#include "gameengine/meta/map.h"
#include "gameengine/meta/metaintrinsics.h"
#include "gameengine/meta/metatypename.h"

QV_META_TYPE_NAME(PerfCounter, "class PerfCounter");
template <>
struct MetaTypeName<PerfCounter::ChildCallInfo> : MetaNestedTypeName<"struct", PerfCounter, "ChildCallInfo"> {};
QV_META_DECLARE_TYPE(PerfCounter);
QV_META_DECLARE_TYPE(PerfCounter*);
QV_META_DECLARE_TYPE(PerfCounter::ChildCallInfo);
QV_DECLARE_CONTAINER(Map<PerfCounter*, PerfCounter::ChildCallInfo>);
