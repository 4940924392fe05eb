// K7GFXVertexState: the engine's vertex input state, a GPU resource holding
// references to its index and vertex buffers and its attribute slots. Its
// building operations belong to the mesh layer; here it lives and dies as
// every GPU resource does.
#pragma once

#include <cstdint>

#include "gameengine/core/jobowner.h"
#include "gameengine/core/ptr.h"
#include "gameengine/render/gfxplatform.h"
#include "gameengine/render/k7gfxbuffer.h"

struct GFXPlatformVertexState_DX11;

class K7GFXVertexState : public K7GFXResource {
public:
    static constexpr uint32_t kMaxIndexBuffers = 4;

    K7GFXVertexState();
    // The effect cache forgets the programs bound to it, then the buffers go.
    ~K7GFXVertexState() override;

    JobOwnerBase& GetJobOwner() { return mJobOwner; }

    Ptr<K7GFXBuffer> mpIndexBuffers[kMaxIndexBuffers];
    Ptr<K7GFXBuffer> mpVertexBuffers[kGFXPlatformMaxVertexBuffers];
    GFXPlatformAttributeParams mAttributes[kGFXPlatformMaxAttributes];
    uint32_t mIndexBufferCount = 0;
    uint32_t mVertexBufferCount = 0;
    uint32_t mAttributeCount = 0;
    uint32_t mVertexCountPerInstance = 0;
    GFXPlatformVertexState_DX11* mpPlatformState = nullptr;

private:
    JobOwnerBase mJobOwner;
};
