// The overlay resource class that the overlay tunables hold handles to,
// owned by the render area above: the render area's K7OverlayData itself,
// declared here under its stored name with its handle type, which
// render/overlay/k7overlaydata.h includes and the render area's overlay table
// describes and instantiates, so a Handle<K7OverlayData> held here loads the
// real overlay.
#pragma once

#include "gameengine/meta/system/handles/metahandle.h"
#include "gameengine/meta/system/types/metaintrinsics.h"
#include "gameengine/meta/base/metatypename.h"

class K7OverlayData;

QV_META_TYPE_NAME(K7OverlayData, "class K7OverlayData");
QV_META_DECLARE_TYPE(K7OverlayData);
QV_DECLARE_HANDLES(K7OverlayData);
