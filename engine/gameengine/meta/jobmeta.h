// The job scheduler's thread groups as the containers know them: a plain
// pointer description (no members, no operations) and the per-queue list.
#pragma once

#include "gameengine/core/jobscheduler.h"
#include "gameengine/meta/list.h"
#include "gameengine/meta/metainstance.h"
#include "gameengine/meta/metaintrinsics.h"
#include "gameengine/meta/metatypename.h"

QV_META_TYPE_NAME(JobThreadGroup, "class JobThreadGroup");
QV_META_DECLARE_TYPE(JobThreadGroup*);
QV_DECLARE_CONTAINER(List<JobThreadGroup*>);
