// Meta descriptions of the sound resource records: the reverb definition
// (the bus types declare theirs in soundbussystem.h), the handles of both
// resource types, and the sound area's type catalogue.
#pragma once

#include "gameengine/meta/system/handles/metahandle.h"
#include "gameengine/meta/system/description/metatype.h"
#include "gameengine/sound/common/soundbussystem.h"
#include "gameengine/sound/common/soundreverb.h"

QV_META_TYPE_NAME(SoundReverbDefinition, "class SoundReverbDefinition");
template <>
struct MetaType<SoundReverbDefinition> {
    static void RegisterMetaClass(MetaClassDescription* description);
};

QV_DECLARE_HANDLES(SoundBusSystem::BusHolder);
QV_DECLARE_HANDLES(SoundReverbDefinition);

struct MetaTypeCatalogue;
// The sound area's catalogue (generated from tools/metagen/tables/sound), for
// Meta::InstallTypeCatalogue.
MetaTypeCatalogue* MetaCatalogue_sound();
