// Node: a scene node's name, flags and transforms, as far as the skeleton
// descriptions store it.
#pragma once

#include <cstdint>

#include "gameengine/core/symbol.h"
#include "gameengine/core/transform.h"
#include "gameengine/meta/metaintrinsics.h"

class Node {
public:
    Symbol mName;
    uint16_t mFlags = 0;
    Transform mLocalXform;
    Transform mGlobalXform;
};

QV_META_TYPE_NAME(Node, "class Node");
// Nodes belong to their scenes: the description neither makes nor copies one.
QV_META_DECLARE_TYPE(Node);
