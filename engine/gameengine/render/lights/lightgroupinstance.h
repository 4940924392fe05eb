// LightGroupInstance: the lights of one light group chosen for one drawn
// object: up to four per-pixel slots with weights, the lights folded into
// spherical harmonics, and the nearest local-ambient and lightmap-specular
// lights and the group's shadow light; entries keep their refresh state
// while their light stays chosen.
#pragma once

#include <cfloat>
#include <cstdint>
#include <vector>

#include "gameengine/core/text/symbol.h"
#include "gameengine/core/math/transform.h"
#include "gameengine/core/math/vector.h"
#include "gameengine/scene/world/settings/scenerender.h"

class K7GFXResource;
class LightInstance;

class LightGroupInstance : public LightGroupListener {
public:
    static constexpr int32_t kPixelLights = 4;

    struct PixelLight {
        LightInstance* light = nullptr;
        float weight = 0.0f;  // 0..1, the light's colour scale
        float refresh = 0.0f;
        bool suppressed = false;
    };
    // Made all zeros (as its description and its arrays make it); the
    // selection gives an entry of a newly chosen light its refresh of 2.
    struct SHLightEntry {
        LightInstance* light = nullptr;
        float refresh = 0.0f;
        bool suppressed = false;
    };

    LightGroupInstance() = default;
    // A copy takes the owner's settings (group name, bounds, sorting), never
    // the attachment or the chosen lights.
    LightGroupInstance(const LightGroupInstance& other);
    LightGroupInstance& operator=(const LightGroupInstance& other);
    // Detaches and releases the two GPU resources.
    ~LightGroupInstance() override;

    // Leaves the current group (cleared), then joins `group` when not null.
    // Specified with no engine user named.
    void SetLightScene(LightGroup* group);
    void Detach();
    // Leaves the group; no slot, list entry or single light stays; dirty.
    // Specified with no engine user named.
    void Clear();
    // The same, the group kept (the mesh's light-group reset key).
    void Reset();
    // Dirty; the light's first entry (slots, then the two lists) raises its
    // refresh to 5 and a suppressed entry is cleared with `changed`. A null
    // light: every entry.
    void OnLightChanged(int32_t kind, SceneLight* light) override;
    void RefreshAll() override;
    // The selection from the group's lights for the object at `world`, its
    // local sphere scaled by radiusScale.
    // Specified with no engine user named.
    void UpdateForObject(LightGroup* group, const Transform& world, float radiusScale);

    // The group's calls.
    void OnLightRemoved(SceneLight* light) override;
    void OnGroupDestroyed() override;

    K7GFXResource* mpGPUResources[2] = {nullptr, nullptr};
    uint64_t owner = 0;
    PixelLight pixelLights[kPixelLights];
    std::vector<SHLightEntry> shLights;
    std::vector<SHLightEntry> shDirectionalLights;
    LightInstance* ambientLight = nullptr;
    LightInstance* shadowLight = nullptr;
    LightInstance* lightmapSpecularLight = nullptr;
    Symbol groupName{"default"};
    Vector3 localCenter;
    float localRadius = 0.0f;
    Vector3 localBoundsMin{FLT_MAX, FLT_MAX, FLT_MAX};
    Vector3 localBoundsMax{-FLT_MAX, -FLT_MAX, -FLT_MAX};
    uint32_t ownerFlags = 0;
    bool changed = false;
    bool dirty = true;
    bool sortAllLights = false;

private:
    void ClearLights();
};
