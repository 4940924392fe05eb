// RenderObjectMaterial: the one material instance a decal or a post material
// owns, with the constant buffer, CPU parameter memory and runtime parents it
// brings: built when the object's material changed, updated once per frame,
// released on every material change and at destruction.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "gameengine/core/data/bytebuffer.h"
#include "gameengine/core/handles/handle.h"
#include "gameengine/core/handles/ptr.h"
#include "gameengine/meta/system/containers/set.h"
#include "gameengine/render/gfx/k7effectparameterbuffer.h"
#include "gameengine/render/materials/k7materialinstance.h"

class PropertySet;
class RenderFrame;
class RenderObjectInterface;

class RenderObjectMaterial {
public:
    RenderObjectMaterial() = default;
    RenderObjectMaterial(const RenderObjectMaterial&) = delete;
    RenderObjectMaterial& operator=(const RenderObjectMaterial&) = delete;
    ~RenderObjectMaterial();

    // Sets the instance up for `material` in the domain at the current
    // quality (made on first use, bound to the owner's set), then the buffer
    // of its two constant sections, its parameter memory and group, the
    // override and the material's runtime sets as parents of the agent's
    // runtime set; the owner set's pending callbacks run for the instance.
    // False, nothing else changed, when the set-up fails.
    bool Build(RenderObjectInterface* owner, const Handle<PropertySet>& ownerProps,
               const Handle<PropertySet>& runtimeProps, const Handle<PropertySet>& material, int32_t domain);
    // The instance reset and deleted, the added parents removed from the
    // runtime set. The buffer and memory stay until the next build.
    void Release(const Handle<PropertySet>& runtimeProps);
    // The frame's update with the owners' fixed overrides (outline (0, 0, 0,
    // 1), line falloffs (25, 12.5, 0)).
    void Update(RenderFrame* frame, float materialTime);

    K7MaterialInstance* GetInstance() const { return mpInstance.get(); }
    // Test double's entry: the engine never asks; tests read the material's parameter buffer.
    K7EffectParameterBuffer* GetBuffer() const { return mpBuffer.get(); }
    // Test double's entry: the engine never asks; tests read the parents the material added.
    const Set<Handle<PropertySet>>& GetAddedParents() const { return mAddedParents; }

private:
    std::unique_ptr<K7MaterialInstance> mpInstance;
    std::vector<float> mScalars;  // base section, then main at its 64-word offset
    ByteBuffer mGroupMemory;
    Ptr<K7EffectParameterBuffer> mpBuffer;
    Set<Handle<PropertySet>> mAddedParents;
};
