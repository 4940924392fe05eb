// DlgObjID: the 64-bit identifier of a dialog object, as dialog preload
// packages store it (one Symbol, "mID"); compared for equality only.
#pragma once

#include "gameengine/core/symbol.h"
#include "gameengine/meta/metaintrinsics.h"

class DlgObjID {
public:
    Symbol mID;

    bool operator==(const DlgObjID& other) const { return mID == other.mID; }
    bool operator!=(const DlgObjID& other) const { return !(mID == other.mID); }
};

QV_META_TYPE_NAME(DlgObjID, "class DlgObjID");
QV_META_DECLARE_TYPE(DlgObjID);
