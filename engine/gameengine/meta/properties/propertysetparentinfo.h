// The description of a property set's parent record and of the list that
// holds such records. The record has no members to the meta system, so a
// stored list carries its count and reads back default records (no parent,
// not linked); sets keep their parents in their own list.
#pragma once

#include "gameengine/meta/system/containers/list.h"
#include "gameengine/meta/base/metainstance.h"
#include "gameengine/meta/system/types/metaintrinsics.h"
#include "gameengine/meta/properties/propertyset.h"

QV_META_TYPE_NAME(PropertySet::ParentInfo, "struct PropertySet::ParentInfo");
QV_META_DECLARE_TYPE(PropertySet::ParentInfo);
QV_DECLARE_CONTAINER(List<PropertySet::ParentInfo>);
