// The descriptions of the performance counter's child-call map: the counter
// pointer key, the call record and the map (tools/metagen/tables/meta).
#pragma once

#include "gameengine/meta/system/types/perfcounter.h"
#include "gameengine/meta/system/containers/map.h"
#include "gameengine/meta/system/types/metaintrinsics.h"
#include "gameengine/meta/base/metatypename.h"

QV_META_TYPE_NAME(PerfCounter, "class PerfCounter");
template <>
struct MetaTypeName<PerfCounter::ChildCallInfo> : MetaNestedTypeName<"struct", PerfCounter, "ChildCallInfo"> {};
QV_META_DECLARE_TYPE(PerfCounter);
QV_META_DECLARE_TYPE(PerfCounter*);
QV_META_DECLARE_TYPE(PerfCounter::ChildCallInfo);
QV_DECLARE_CONTAINER(Map<PerfCounter*, PerfCounter::ChildCallInfo>);
