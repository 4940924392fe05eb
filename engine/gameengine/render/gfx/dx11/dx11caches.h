// The described arrays of the device layer's caches: a texture's four view
// caches, a buffer's two, and the context's render-state and sampler-state
// caches. The records are memberless to the meta system (a stream carries
// an array's count and one empty object a record, read back as empty
// records); a copy of a view record adds one reference to its view and a
// destroyed one releases it. The owners keep their own storage; these
// describe values made through the type functions.
#pragma once

#include "gameengine/meta/system/containers/dcarray.h"
#include "gameengine/meta/base/metainstance.h"
#include "gameengine/meta/system/types/metaintrinsics.h"
#include "gameengine/render/gfx/dx11/gfxplatformbuffer_dx11.h"
#include "gameengine/render/gfx/dx11/gfxplatformcontext_dx11.h"
#include "gameengine/render/gfx/dx11/k7texture_dx11.h"

QV_META_TYPE_NAME(K7Texture_DX11::SRView, "struct K7Texture_DX11::SRView");
QV_META_TYPE_NAME(K7Texture_DX11::UAView, "struct K7Texture_DX11::UAView");
QV_META_TYPE_NAME(K7Texture_DX11::RTView, "struct K7Texture_DX11::RTView");
QV_META_TYPE_NAME(K7Texture_DX11::DSView, "struct K7Texture_DX11::DSView");
QV_META_TYPE_NAME(GFXPlatformBuffer_DX11::SRView, "struct GFXPlatformBuffer_DX11::SRView");
QV_META_TYPE_NAME(GFXPlatformBuffer_DX11::UAView, "struct GFXPlatformBuffer_DX11::UAView");
QV_META_TYPE_NAME(GFXPlatformContext_DX11::RenderState, "struct GFXPlatformContext_DX11::RenderState");
QV_META_TYPE_NAME(GFXPlatformContext_DX11::SamplerState, "struct GFXPlatformContext_DX11::SamplerState");
QV_META_DECLARE_TYPE(K7Texture_DX11::SRView);
QV_META_DECLARE_TYPE(K7Texture_DX11::UAView);
QV_META_DECLARE_TYPE(K7Texture_DX11::RTView);
QV_META_DECLARE_TYPE(K7Texture_DX11::DSView);
QV_META_DECLARE_TYPE(GFXPlatformBuffer_DX11::SRView);
QV_META_DECLARE_TYPE(GFXPlatformBuffer_DX11::UAView);
QV_META_DECLARE_TYPE(GFXPlatformContext_DX11::RenderState);
QV_META_DECLARE_TYPE(GFXPlatformContext_DX11::SamplerState);

QV_DECLARE_CONTAINER(DCArray<K7Texture_DX11::SRView>);
QV_DECLARE_CONTAINER(DCArray<K7Texture_DX11::UAView>);
QV_DECLARE_CONTAINER(DCArray<K7Texture_DX11::RTView>);
QV_DECLARE_CONTAINER(DCArray<K7Texture_DX11::DSView>);
QV_DECLARE_CONTAINER(DCArray<GFXPlatformBuffer_DX11::SRView>);
QV_DECLARE_CONTAINER(DCArray<GFXPlatformBuffer_DX11::UAView>);
QV_DECLARE_CONTAINER(DCArray<GFXPlatformContext_DX11::RenderState>);
QV_DECLARE_CONTAINER(DCArray<GFXPlatformContext_DX11::SamplerState>);
