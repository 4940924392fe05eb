// The description of a property set's parent record and of the list that
// holds such records. The record has no members to the meta system, so a
// stored list carries its count and reads back default records (no parent,
// not linked); sets keep their parents in their own list.
#pragma once

#include "gameengine/meta/list.h"
#include "gameengine/meta/metainstance.h"
#include "gameengine/meta/metaintrinsics.h"
#include "gameengine/meta/propertyset.h"

QV_META_TYPE_NAME(PropertySet::ParentInfo, "struct PropertySet::ParentInfo");
QV_META_DECLARE_TYPE(PropertySet::ParentInfo);
QV_DECLARE_CONTAINER(List<PropertySet::ParentInfo>);
