// The dialog graph class that overlay texts hold handles to, owned by the
// dialog area above: the dialog area's Dlg itself, declared here under its
// stored name with its handle type, which dialog/graph/dlg.h includes and the
// dialog area's graph table describes and instantiates, so a Handle<Dlg>
// held here loads the real graph.
#pragma once

#include "gameengine/meta/system/handles/metahandle.h"
#include "gameengine/meta/system/types/metaintrinsics.h"
#include "gameengine/meta/base/metatypename.h"

class Dlg;

QV_META_TYPE_NAME(Dlg, "class Dlg");
QV_META_DECLARE_TYPE(Dlg);
QV_DECLARE_HANDLES(Dlg);
