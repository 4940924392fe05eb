// K7GFXVertexState: its deferred end.
#include "gameengine/render/k7gfxvertexstate.h"

#include "gameengine/render/dx11/gfxplatformcontext_dx11.h"
#include "gameengine/render/k7effectcache.h"

K7GFXVertexState::K7GFXVertexState() {
    for (GFXPlatformAttributeParams& a : mAttributes)
        a.mAttribute = -1;
}

K7GFXVertexState::~K7GFXVertexState() {
    K7EffectCache::ForgetVertexState(this);
    if (mpPlatformState) GFXPlatformContext_DX11::DestroyVertexState(mpPlatformState);
    mpPlatformState = nullptr;
    for (Ptr<K7GFXBuffer>& b : mpIndexBuffers)
        b.Clear();
    for (Ptr<K7GFXBuffer>& b : mpVertexBuffers)
        b.Clear();
}
