// The particle sprite class, owned by the render area above: a stand-in
// under its stored name, so that Handle<ParticleSprite> and its mixer exist
// with the render class's own names. The render area replaces it, name
// unchanged; until then such handles load nothing.
#pragma once

#include "gameengine/meta/metahandle.h"
#include "gameengine/meta/metaintrinsics.h"
#include "gameengine/meta/metatypename.h"

namespace StandIns {
class ParticleSprite {};
}  // namespace StandIns

QV_META_TYPE_NAME(StandIns::ParticleSprite, "class ParticleSprite");
QV_META_DECLARE_TYPE(StandIns::ParticleSprite);
QV_DECLARE_HANDLES(StandIns::ParticleSprite);
