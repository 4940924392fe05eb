// The described maps of the system messages: the messages of a collection
// by id and a message's texts by key. The collection and the message keep
// their own maps; these describe values made through the type functions. A
// raw pointer carries nothing through a stream: a stored map keeps its count
// and keys, and a read value is null.
#pragma once

#include "gameengine/app/prompts/systemmessages.h"
#include "gameengine/meta/system/containers/map.h"
#include "gameengine/meta/base/metainstance.h"
#include "gameengine/meta/system/types/metaintrinsics.h"

QV_META_TYPE_NAME(SystemMessageBase, "class SystemMessageBase");

QV_DECLARE_CONTAINER(Map<int32_t, SystemMessageBase*>);
QV_DECLARE_CONTAINER(Map<int32_t, const char*>);
