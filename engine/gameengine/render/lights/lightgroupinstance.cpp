// LightGroupInstance: attachment, change notifications and the per-object
// light selection.
#include "gameengine/render/lights/lightgroupinstance.h"

#include <algorithm>
#include <cmath>

#include "gameengine/app/tunables/tunables.h"
#include "gameengine/render/gfx/k7gfxresource.h"
#include "gameengine/render/lights/lightinstance.h"

namespace {

// Keeps the set of lights that applies to one object and reacts when the lights of its group
// change. UpdateForObject rebuilds the whole set: it splits the group's lights by type into
// candidate lists, ranks them, fills the pixel slots with the best point lights and passes the
// rest to shLights and shDirectionalLights. The listener calls edit that set in place and set
// dirty, while changed is set when a suppressed entry is touched, removed or not selected again.
constexpr float kNewRefresh = 2.0f;
constexpr float kChangedRefresh = 5.0f;
constexpr float kMinWeight = 0.000001f;

struct Candidate {
    LightInstance* light;
    float key;
    bool keyLight;
};

// Key lights first, then the larger key; equal candidates keep their order.
// Specified with no engine user named.
void SortBestFirst(std::vector<Candidate>& set) {
    std::stable_sort(set.begin(), set.end(), [](const Candidate& a, const Candidate& b) {
        if (a.keyLight != b.keyLight) return a.keyLight;
        return a.key > b.key;
    });
}

// Specified with no engine user named.
bool SameCandidate(const Candidate& a, const Candidate& b) {
    return a.keyLight == b.keyLight && a.key == b.key;
}

// The selection's working sets, kept per thread so that a selection
// allocates nothing once they have grown.
struct Scratch {
    std::vector<Candidate> point, directional, simple;
    std::vector<LightGroupInstance::SHLightEntry> oldSH, oldDirectional;
};
// Specified with no engine user named.
Scratch& GetScratch() {
    // There is one set per thread, so a second selection must not start on the same thread while
    // this one is in use.
    thread_local Scratch scratch;
    return scratch;
}

template <class Entry>
void Touch(Entry& entry, bool& changed) {
    // The maximum leaves a longer pending refresh alone: 2 becomes 5, but 7 stays 7.
    entry.refresh = std::max(entry.refresh, kChangedRefresh);
    if (entry.suppressed) {
        entry.suppressed = false;
        changed = true;
    }
}

// The light's entry of the old list (taken out of it), or a new one.
// Specified with no engine user named.
LightGroupInstance::SHLightEntry Reuse(std::vector<LightGroupInstance::SHLightEntry>& old,
                                       LightInstance* light) {
    for (LightGroupInstance::SHLightEntry& entry : old)
        if (entry.light == light) {
            LightGroupInstance::SHLightEntry kept = entry;
            // Blanking the pointer marks the entry as taken; entries still holding a light after
            // the rebuild belong to lights that left the list.
            entry.light = nullptr;
            return kept;
        }
    return {light, kNewRefresh, false};
}

// Specified with no engine user named.
float Luminance(const LightInstance& l) {
    return (0.3f * l.color.r + 0.59f * l.color.g + 0.11f * l.color.b) * l.intensity * l.dimmer;
}

}  // namespace

LightGroupInstance::LightGroupInstance(const LightGroupInstance& other) : LightGroupListener() {
    *this = other;
}

// Copies only the group name, the local bounds and the sorting choice. The target keeps its own
// attachment, selected lights and GPU resources, so no listener registration or reference is
// shared.
LightGroupInstance& LightGroupInstance::operator=(const LightGroupInstance& other) {
    if (this == &other) return *this;
    groupName = other.groupName;
    localCenter = other.localCenter;
    localRadius = other.localRadius;
    localBoundsMin = other.localBoundsMin;
    localBoundsMax = other.localBoundsMax;
    sortAllLights = other.sortAllLights;
    return *this;
}

LightGroupInstance::~LightGroupInstance() {
    // Leaves the group first, so that it is not left with a destroyed listener; then one reference
    // is given back for each resource held.
    Detach();
    for (K7GFXResource*& resource : mpGPUResources) {
        if (resource) resource->ModifyRefCount(-1);
        resource = nullptr;
    }
}

void LightGroupInstance::SetLightScene(LightGroup* newGroup) {
    Detach();
    if (newGroup) newGroup->AddInstance(this);
}

void LightGroupInstance::Detach() {
    if (!group) return;
    group->RemoveInstance(this);
    ClearLights();
}

void LightGroupInstance::Clear() {
    // Unlike Detach, this empties the selection even when no group is attached.
    if (group) group->RemoveInstance(this);
    ClearLights();
}

void LightGroupInstance::Reset() { ClearLights(); }

void LightGroupInstance::ClearLights() {
    for (PixelLight& slot : pixelLights)
        slot = PixelLight();
    shLights.clear();
    shDirectionalLights.clear();
    ambientLight = shadowLight = lightmapSpecularLight = nullptr;
    dirty = true;
}

// The group is going away, so RemoveInstance is not called on it.
void LightGroupInstance::OnGroupDestroyed() { ClearLights(); }

void LightGroupInstance::OnLightChanged(int32_t, SceneLight* light) {
    // Set even for a light not selected here, since the change may bring it into the set.
    dirty = true;
    if (!light) {
        RefreshAll();
        return;
    }
    for (PixelLight& slot : pixelLights)
        if (slot.light && slot.light == light) return Touch(slot, changed);
    for (SHLightEntry& entry : shLights)
        if (entry.light == light) return Touch(entry, changed);
    for (SHLightEntry& entry : shDirectionalLights)
        if (entry.light == light) return Touch(entry, changed);
}

void LightGroupInstance::RefreshAll() {
    dirty = true;
    for (PixelLight& slot : pixelLights)
        if (slot.light) Touch(slot, changed);
    for (SHLightEntry& entry : shLights)
        Touch(entry, changed);
    for (SHLightEntry& entry : shDirectionalLights)
        Touch(entry, changed);
}

void LightGroupInstance::OnLightRemoved(SceneLight* light) {
    if (!light) return;
    bool removedSuppressed = false;
    int32_t filled = 0;
    for (int32_t i = 0; i < kPixelLights; ++i) {
        if (pixelLights[i].light == light) {
            removedSuppressed |= pixelLights[i].suppressed;
            continue;
        }
        // Surviving slots move down so that the used ones stay contiguous from slot 0; they keep
        // their weights until the next selection.
        if (pixelLights[i].light) pixelLights[filled++] = pixelLights[i];
    }
    for (int32_t i = filled; i < kPixelLights; ++i)
        pixelLights[i] = PixelLight();
    for (std::vector<SHLightEntry>* list : {&shLights, &shDirectionalLights}) {
        auto end = std::remove_if(list->begin(), list->end(), [&](const SHLightEntry& e) {
            if (e.light != light) return false;
            removedSuppressed |= e.suppressed;
            return true;
        });
        list->erase(end, list->end());
    }
    for (LightInstance** single : {&ambientLight, &shadowLight, &lightmapSpecularLight})
        if (*single == light) *single = nullptr;
    dirty = true;
    if (removedSuppressed) changed = true;
}

void LightGroupInstance::UpdateForObject(LightGroup* from, const Transform& world, float radiusScale) {
    const Vector3 center = localCenter * world.mRot + world.mTrans;
    // Only rotation and translation are taken from world, so any scaling of the sphere must arrive
    // through radiusScale.
    const float radius = localRadius * radiusScale;
    const bool preferNear = Tunables::gLightGroups.Get();
    Scratch& s = GetScratch();
    s.point.clear();
    s.directional.clear();
    s.simple.clear();
    LightInstance* ambient = nullptr;
    LightInstance* lightmapSpecular = nullptr;
    LightInstance* shadow = nullptr;
    float ambientD2 = 0.0f, lightmapD2 = 0.0f;

    const int32_t n = from ? int32_t(from->lights.size()) : 0;
    for (int32_t i = 0; i < n; ++i) {
        // Every light of a group is a light instance.
        auto* light = static_cast<LightInstance*>(from->lights[size_t(i)]);
        if (light->IsDark()) continue;
        const float lum = Luminance(*light);
        switch (light->type.mLightType) {
            case 0:
                s.directional.push_back({light, lum, light->keyLight});
                break;
            case 1:
            case 7:
            case 8: {
                const float d = (center - light->GetPosition()).Length();
                // Rejects a light only when its reach and the object's sphere do not touch: at
                // distance 11, a reach of 10 still passes for radius 2.
                if (d - radius > light->maxDistance) break;
                if (light->type.mLightType != 1) {
                    s.simple.push_back({light, lum, light->keyLight});
                    break;
                }
                if (preferNear) {
                    // Inside minDistance the key is positive and favours lights earlier in the
                    // group; beyond it the key falls with distance. With minDistance 2 and
                    // maxDistance 10, distance 5 gives -3 and distance 11 gives -10.
                    float key;
                    if (d > light->maxDistance)
                        key = -light->maxDistance;
                    else if (light->minDistance < d)
                        key = light->minDistance - d;
                    else
                        key = float(n - i);
                    s.point.push_back({light, key, false});
                } else {
                    // Falloff is sampled half a radius nearer and half a radius farther than the
                    // centre. At distance 6, radius 2, minDistance 2 and maxDistance 10 the
                    // samples are 0.625 and 0.375, and the mean of their squares, about 0.266,
                    // scales the light's strength.
                    const float h = radius * 0.5f;
                    const float range = std::max(light->maxDistance - light->minDistance, 0.01f);
                    const float near =
                        std::max(1.0f - std::max(d - h - light->minDistance, 0.0f) / range, 0.0f);
                    const float far =
                        std::max(1.0f - std::max(d + h - light->minDistance, 0.0f) / range, 0.0f);
                    const float base = light->wrapAround >= 0.0f ? lum + light->wrapAround : lum * 0.01f;
                    float key =
                        (near * near + far * far) * 0.5f * (base + (light->intensitySpecular + 1.0f) * 0.5f);
                    // Favours the light already in slot 0, so that lights of similar strength do
                    // not trade places from one update to the next.
                    if (pixelLights[0].light == light) key *= 10.0f;
                    s.point.push_back({light, key, light->keyLight});
                }
                break;
            }
            case 2: {
                const float d2 = (center - light->GetPosition()).LengthSquared();
                if (!ambient || d2 < ambientD2) {
                    ambient = light;
                    ambientD2 = d2;
                }
                break;
            }
            case 3:
            case 4:
            case 9:
                // The last such light in group order wins, whereas types 2 and 10 take the
                // nearest.
                shadow = light;
                break;
            case 10: {
                const float d2 = (center - light->GetPosition()).LengthSquared();
                if (!lightmapSpecular || d2 < lightmapD2) {
                    lightmapSpecular = light;
                    lightmapD2 = d2;
                }
                break;
            }
            default:
                break;
        }
    }
    SortBestFirst(s.point);
    SortBestFirst(s.directional);
    SortBestFirst(s.simple);
    if (preferNear) {
        // Cuts the list to three or fewer without splitting a tie: keys 5, 4, 3, 3 leave two
        // lights.
        while (s.point.size() > 3) {
            const Candidate last = s.point.back();
            while (!s.point.empty() && SameCandidate(s.point.back(), last))
                s.point.pop_back();
        }
        if (s.directional.size() > 1) s.directional.erase(s.directional.begin() + 1, s.directional.end());
        s.simple.clear();
    }

    // The old entries, from which the lights that stay take theirs.
    PixelLight oldSlots[kPixelLights];
    std::copy(std::begin(pixelLights), std::end(pixelLights), oldSlots);
    // The swap reuses storage but brings back what the last selection on this thread left in the
    // scratch lists, hence the clear that follows.
    s.oldSH.swap(shLights);
    s.oldDirectional.swap(shDirectionalLights);
    shLights.clear();
    shDirectionalLights.clear();

    PixelLight slots[kPixelLights];
    int32_t filled = 0;
    size_t next = 0;
    for (; next < s.point.size() && filled < kPixelLights; ++next) {
        const Candidate& c = s.point[next];
        float weight = 1.0f;
        // The fourth slot fades as its light nears the next one in rank, which softens the
        // handover between them. Keys 10, 6 and 2 for the previous, this and the next light give
        // (6 - 2) / (10 - 2) = 0.5.
        if (filled == 3 && next + 1 < s.point.size() && s.point[next + 1].keyLight == c.keyLight) {
            const float e = c.key;
            const float following = s.point[next + 1].key;
            const Candidate& before = s.point[next - 1];
            // Key lights rank first whatever their key, so a previous key from the other class is
            // not comparable; a point 0.1 above this key stands in for it.
            const float previous = before.keyLight != c.keyLight ? e + 0.1f : before.key;
            if (previous - following > 0.0f) {
                const float w = (e - following) / (previous - following);
                if (w <= weight) weight = w;
            }
        }
        // A weight near zero leaves the slot free for the next candidate and sends this light to
        // shLights.
        if (weight > kMinWeight) {
            PixelLight& slot = slots[filled++];
            slot.light = c.light;
            slot.weight = std::min(weight, 1.0f);
            slot.refresh = kNewRefresh;
            slot.suppressed = false;
            for (PixelLight& old : oldSlots)
                if (old.light == c.light) {
                    // These values carry over only from slot to slot; a light coming up from
                    // shLights starts with new ones.
                    slot.refresh = old.refresh;
                    slot.suppressed = old.suppressed;
                    old = PixelLight();
                    break;
                }
        } else {
            shLights.push_back(Reuse(s.oldSH, c.light));
        }
    }
    for (; next < s.point.size(); ++next)
        shLights.push_back(Reuse(s.oldSH, s.point[next].light));
    for (const Candidate& c : s.simple)
        shLights.push_back(Reuse(s.oldSH, c.light));
    for (const Candidate& c : s.directional)
        shDirectionalLights.push_back(Reuse(s.oldDirectional, c.light));

    // Ordering by name instead of key keeps the slots steady when the same lights merely change
    // rank; each weight moves with its light.
    const auto byName = [](const PixelLight& a, const PixelLight& b) {
        if (!a.light || !b.light) return a.light < b.light;
        return a.light->GetAgentName().GetCRC() < b.light->GetAgentName().GetCRC();
    };
    // Without sortAllLights, slot 0 stays out of the sort and keeps the best-ranked light, the one
    // whose key is boosted in the next selection.
    if (sortAllLights && filled > 1)
        std::sort(slots, slots + filled, byName);
    else if (filled > 2)
        std::sort(slots + 1, slots + filled, byName);

    // Entries not taken over have left their list. A suppressed light that moved from a slot to
    // shLights therefore counts as a change too.
    for (const PixelLight& old : oldSlots)
        if (old.light && old.suppressed) changed = true;
    for (const std::vector<SHLightEntry>* list : {&s.oldSH, &s.oldDirectional})
        for (const SHLightEntry& entry : *list)
            if (entry.light && entry.suppressed) changed = true;

    // Written last because the ranking above still reads the previous slot 0. The dirty flag is
    // not cleared here.
    std::copy(std::begin(slots), std::end(slots), pixelLights);
    ambientLight = ambient;
    shadowLight = shadow;
    lightmapSpecularLight = lightmapSpecular;
}
