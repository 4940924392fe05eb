// The job scheduler's thread groups as the containers know them: a plain
// pointer description (no members, no operations) and the per-queue list.
#pragma once

#include "gameengine/core/jobs/jobscheduler.h"
#include "gameengine/meta/system/containers/list.h"
#include "gameengine/meta/base/metainstance.h"
#include "gameengine/meta/system/types/metaintrinsics.h"
#include "gameengine/meta/base/metatypename.h"

QV_META_TYPE_NAME(JobThreadGroup, "class JobThreadGroup");
QV_META_DECLARE_TYPE(JobThreadGroup*);
QV_DECLARE_CONTAINER(List<JobThreadGroup*>);
