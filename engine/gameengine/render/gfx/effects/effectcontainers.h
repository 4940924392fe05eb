// The descriptions of the effect cache's and the preload recorder's records
// and of the containers that hold them. The records are memberless to the
// meta system: a stream carries a container's count and one empty object an
// element, which reads back as a default record. The cache and the recorder
// keep their own storage; these describe values made through the type
// functions.
#pragma once

#include "gameengine/meta/system/containers/dcarray.h"
#include "gameengine/meta/system/containers/map.h"
#include "gameengine/meta/base/metainstance.h"
#include "gameengine/meta/system/types/metaintrinsics.h"
#include "gameengine/meta/system/containers/set.h"
#include "gameengine/meta/system/containers/vector.h"
#include "gameengine/render/gfx/effects/effectpreload.h"
#include "gameengine/render/gfx/gfxplatform.h"
#include "gameengine/render/gfx/effects/k7effectcache.h"

QV_META_TYPE_NAME(K7EffectCacheVertexLayout, "struct K7EffectCacheVertexLayout");
QV_META_DECLARE_TYPE(K7EffectCacheVertexLayout);
QV_META_TYPE_NAME(K7EffectCacheVertexState, "struct K7EffectCacheVertexState");
QV_META_DECLARE_TYPE(K7EffectCacheVertexState);
QV_META_TYPE_NAME(K7EffectCacheZeroStrideBuffer, "struct K7EffectCacheZeroStrideBuffer");
QV_META_DECLARE_TYPE(K7EffectCacheZeroStrideBuffer);
QV_META_TYPE_NAME(K7EffectPreloadEntry, "struct K7EffectPreloadEntry");
QV_META_DECLARE_TYPE(K7EffectPreloadEntry);
QV_META_TYPE_NAME(K7EffectPreloadEntryLight, "struct K7EffectPreloadEntryLight");
QV_META_DECLARE_TYPE(K7EffectPreloadEntryLight);

// The preload recorder's interned layouts, ordered by address.
QV_META_TYPE_NAME(GFXPlatformVertexLayout, "struct GFXPlatformVertexLayout");

QV_DECLARE_CONTAINER(DCArray<K7EffectCacheVertexLayout>);
QV_DECLARE_CONTAINER(DCArray<K7EffectCacheVertexState>);
QV_DECLARE_CONTAINER(DCArray<K7EffectCacheZeroStrideBuffer>);
QV_DECLARE_CONTAINER(DCArray<K7EffectPreloadEntry>);
QV_DECLARE_CONTAINER(Map<Symbol, Vector<K7EffectPreloadEntryLight>>);
QV_DECLARE_CONTAINER(Set<const GFXPlatformVertexLayout*>);
