// Per-object light selection: LightGroupInstance::UpdateForObject over a
// group of 16 lights (12 point lights at growing distances, a simple point
// light, two directional lights, a local ambient light) for an object at
// the origin, under both rankings, against the same selection written with
// std::multiset candidate sets and freshly made std::vector lists. Goal: at
// most 1.0x the baseline.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

#include "gameengine/app/tunables/tunables.h"
#include "gameengine/core/base/memory.h"
#include "gameengine/core/base/thread.h"
#include "gameengine/meta/system/registration/metacatalogue.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/meta/hosted/node.h"
#include "gameengine/render/lights/lightgroupinstance.h"
#include "gameengine/render/lights/lightinstance.h"
#include "gameengine/scene/world/agents/agent.h"

namespace lightgroupinstancebench {

constexpr int kLights = 16;

struct World {
    LightGroup mGroup{nullptr, Symbol("default")};
    std::vector<LightInstance*> mLights;
    // The agents, nodes and lights are made with new and not deleted here. The group and mLights
    // hold plain pointers to the same lights, which stay valid because GetWorld keeps the World
    // until the process ends.
    World() {
        Thread::InitMainThread();
        Memory::InitializeAllocators();
        Meta::InstallAreaCatalogues();
        Meta::RegisterEngineTypes();
        for (int i = 0; i < kLights; ++i) {
            auto* agent = new Agent(false);
            // The names are distinct because the baseline orders slots 1 to 3 by the CRC of the
            // agent name.
            agent->mName = String(("light" + std::to_string(i)).c_str());
            agent->mNameSymbol = Symbol(agent->mName.c_str());
            agent->mpNode = new Node();
            agent->mpNode->SetAgent(agent);
            // The last point light, 11, is about 7.1 from the origin and the simple light 12 about
            // 7.7, so with an object radius of 1 the limit of 8 rejects neither.
            agent->mpNode->SetLocalTransform(Transform(Quaternion(), {0.5f + 0.6f * float(i), 0.3f, 0.0f}));
            auto* light = new LightInstance();
            light->agent = agent;
            // Lights 0 to 11 get type 1, light 12 type 7, lights 13 and 14 type 0, and light 15
            // type 2.
            light->type.mLightType = i < 12 ? 1 : i == 12 ? 7 : i < 15 ? 0 : 2;
            light->turnedOn = true;
            light->color = Color{1.0f, 0.9f - 0.02f * float(i), 0.8f, 1.0f};
            light->colorDark = Color{0, 0, 0, 1};
            light->intensity = 1.0f + 0.1f * float(i);
            light->dimmer = 1.0f;
            light->intensitySpecular = 1.0f;
            light->maxDistance = 8.0f;
            // Light 0 is about 0.58 from the origin, so its minimum of 1.0 puts the object inside
            // it and exercises the baseline's special near ranking.
            light->minDistance = i == 0 ? 1.0f : 0.01f;
            light->keyLight = i == 13;
            light->UpdateFinalColor();
            light->GetPosition();
            mLights.push_back(light);
            mGroup.lights.push_back(light);
        }
    }
};

World& GetWorld() {
    // Built on the first call and shared by both benchmarks, so the type registration in World
    // runs once.
    static World world;
    return world;
}

// ---- the baseline: the same selection over standard heap containers ------------------

struct Candidate {
    LightInstance* light;
    float key;
    bool keyLight;
};
// Key lights come before all others, then larger keys first. Equal candidates are all kept by the
// multiset, in the order they were inserted.
struct BestFirst {
    bool operator()(const Candidate& a, const Candidate& b) const {
        if (a.keyLight != b.keyLight) return a.keyLight;
        return a.key > b.key;
    }
};
// A null light marks an empty entry. The refresh value and the suppressed flag follow a light from
// one selection to the next, while slot weights are worked out again each time.
struct Entry {
    LightInstance* light = nullptr;
    float refresh = 2.0f;
    bool suppressed = false;
    float weight = 0.0f;
};
// What one BaselineSelect call leaves for the next. The changed flag is set there but not cleared.
struct BaselineState {
    Entry slots[4];
    std::vector<Entry> sh, directional;
    LightInstance *ambient = nullptr, *shadow = nullptr, *specular = nullptr;
    bool changed = false;
};

// Moves the light's entry out of the old list, or makes a fresh one. Clearing the light in the old
// list means that entries which still have one afterwards belong to lights that dropped out.
Entry Reuse(std::vector<Entry>& old, LightInstance* light) {
    for (Entry& e : old)
        if (e.light == light) {
            Entry kept = e;
            e.light = nullptr;
            return kept;
        }
    return {light, 2.0f, false, 0.0f};
}

// Sorts the group's lights into candidate sets, trims them when near lights are preferred, fills
// up to four slots and sends the remaining point and simple lights to sh. It reads the previous
// state throughout and replaces it only at the end.
void BaselineSelect(BaselineState& st, const LightGroup& group, const Vector3& center, float radius,
                    bool preferNear) {
    std::multiset<Candidate, BestFirst> point, directional, simple;
    LightInstance *ambient = nullptr, *specular = nullptr, *shadow = nullptr;
    float ambientD2 = 0.0f, specularD2 = 0.0f;
    const int n = int(group.lights.size());
    for (int i = 0; i < n; ++i) {
        auto* l = static_cast<LightInstance*>(group.lights[size_t(i)]);
        if (l->IsDark()) continue;
        const float lum =
            (0.3f * l->color.r + 0.59f * l->color.g + 0.11f * l->color.b) * l->intensity * l->dimmer;
        const int type = l->type.mLightType;
        if (type == 0) {
            directional.insert({l, lum, l->keyLight});
        } else if (type == 1 || type == 7 || type == 8) {
            const float d = (center - l->GetPosition()).Length();
            // The object counts as a sphere, so a light is kept if its range reaches the nearest
            // point of that sphere.
            if (d - radius > l->maxDistance) continue;
            if (type != 1) {
                simple.insert({l, lum, l->keyLight});
            } else if (preferNear) {
                // Beyond the maximum distance all lights tie at -maxDistance; between the limits,
                // nearer is better; inside the minimum the key is positive and earlier lights in
                // the group win. Light 0 gets 16 and light 1 about -1.13.
                const float key = d > l->maxDistance   ? -l->maxDistance
                                  : l->minDistance < d ? l->minDistance - d
                                                       : float(n - i);
                point.insert({l, key, false});
            } else {
                // Falloff is sampled half a radius nearer and half a radius farther than the
                // centre, and the squares are averaged. Light 5, at about 3.51, gives 0.62 and
                // 0.50, so about 0.32. The floor of 0.01 keeps the division valid when the two
                // distances meet.
                const float h = radius * 0.5f, range = std::max(l->maxDistance - l->minDistance, 0.01f);
                const float nr = std::max(1.0f - std::max(d - h - l->minDistance, 0.0f) / range, 0.0f);
                const float fr = std::max(1.0f - std::max(d + h - l->minDistance, 0.0f) / range, 0.0f);
                const float base = l->wrapAround >= 0.0f ? lum + l->wrapAround : lum * 0.01f;
                float key = (nr * nr + fr * fr) * 0.5f * (base + (l->intensitySpecular + 1.0f) * 0.5f);
                // The light already in slot 0 is favoured, so another light of the same key-light
                // standing needs more than ten times its plain key to replace it. The result
                // therefore depends on the previous call.
                if (st.slots[0].light == l) key *= 10.0f;
                point.insert({l, key, l->keyLight});
            }
        } else if (type == 2 || type == 10) {
            const float d2 = (center - l->GetPosition()).LengthSquared();
            // One nearest-light search serves both kinds through references. The strict comparison
            // keeps the earlier light on a tie.
            LightInstance*& nearest = type == 2 ? ambient : specular;
            float& nearestD2 = type == 2 ? ambientD2 : specularD2;
            if (!nearest || d2 < nearestD2) {
                nearest = l;
                nearestD2 = d2;
            }
        } else if (type == 3 || type == 4 || type == 9) {
            // With several of these, the last in the group wins.
            shadow = l;
        }
    }
    if (preferNear) {
        while (point.size() > 3) {
            // A copy, because its element is erased below. All candidates tied with the worst go
            // together, so fewer than three can remain: keys 5, 4, 1, 1, 1 leave two.
            const Candidate last = *std::prev(point.end());
            while (!point.empty()) {
                const Candidate& c = *std::prev(point.end());
                if (c.keyLight != last.keyLight || c.key != last.key) break;
                point.erase(std::prev(point.end()));
            }
        }
        // Only the best directional light stays. Light 13 beats the slightly brighter light 14
        // because it is the key light.
        while (directional.size() > 1)
            directional.erase(std::prev(directional.end()));
        simple.clear();
    }
    std::vector<Candidate> ordered(point.begin(), point.end());
    Entry old[4];
    std::copy(std::begin(st.slots), std::end(st.slots), old);
    std::vector<Entry> oldSH = st.sh, oldDirectional = st.directional;
    std::vector<Entry> sh, dir;
    Entry slots[4];
    int filled = 0;
    size_t next = 0;
    for (; next < ordered.size() && filled < 4; ++next) {
        const Candidate& c = ordered[next];
        float w = 1.0f;
        // Only the fourth slot is faded, by how far its key stands above the next candidate's.
        // Keys of 1.0, 0.6 and 0.5 give 0.1 / 0.5 = 0.2, so the light is almost faded out by the
        // time the next one catches up. With near lights preferred at most three points remain, so
        // this is not reached.
        if (filled == 3 && next + 1 < ordered.size() && ordered[next + 1].keyLight == c.keyLight) {
            const float following = ordered[next + 1].key;
            const float previous =
                ordered[next - 1].keyLight != c.keyLight ? c.key + 0.1f : ordered[next - 1].key;
            if (previous - following > 0.0f) w = std::min(w, (c.key - following) / (previous - following));
        }
        // A weight of zero, from a tie with the next candidate, leaves the slot open and sends
        // this light to sh.
        if (w > 0.000001f) {
            Entry& s = slots[filled++];
            s = {c.light, 2.0f, false, std::min(w, 1.0f)};
            // The old slot is emptied once matched, so that the check for dropped lights further
            // down skips it.
            for (Entry& o : old)
                if (o.light == c.light) {
                    s.refresh = o.refresh;
                    s.suppressed = o.suppressed;
                    o = Entry();
                    break;
                }
        } else {
            sh.push_back(Reuse(oldSH, c.light));
        }
    }
    for (; next < ordered.size(); ++next)
        sh.push_back(Reuse(oldSH, ordered[next].light));
    for (const Candidate& c : simple)
        sh.push_back(Reuse(oldSH, c.light));
    for (const Candidate& c : directional)
        dir.push_back(Reuse(oldDirectional, c.light));
    // Slot 0 keeps the best light and only the slots after it are put in this order, so lights
    // that merely swap rank there keep their places.
    const auto byName = [](const Entry& a, const Entry& b) {
        return a.light->GetAgentName().GetCRC() < b.light->GetAgentName().GetCRC();
    };
    // At most three entries: an insertion sort (std::sort's unrolled
    // threshold path draws a false array-bounds warning on a fixed array).
    for (int i = 2; i < filled; ++i)
        for (int j = i; j > 1 && byName(slots[j], slots[j - 1]); --j) std::swap(slots[j], slots[j - 1]);
    // Lights still present in the old entries were not selected for the same place again; losing a
    // suppressed one is what marks the state as changed.
    for (const Entry& o : old)
        if (o.light && o.suppressed) st.changed = true;
    for (const std::vector<Entry>* list : {&oldSH, &oldDirectional})
        for (const Entry& e : *list)
            if (e.light && e.suppressed) st.changed = true;
    std::copy(std::begin(slots), std::end(slots), st.slots);
    st.sh = std::move(sh);
    st.directional = std::move(dir);
    st.ambient = ambient;
    st.shadow = shadow;
    st.specular = specular;
}

void BM_LightGroupInstanceUpdateForObject(benchmark::State& state) {
    World& world = GetWorld();
    Tunables::gLightGroups.mValue = state.range(0) != 0;
    LightGroupInstance instance;
    instance.localRadius = 1.0f;
    const Transform at;
    instance.UpdateForObject(&world.mGroup, at, 1.0f);
    // The two agree on the slots.
    BaselineState check;
    // Both sides start from an empty state and run once, which matters because slot 0 influences
    // the next selection. Only the lights in the four slots are compared.
    BaselineSelect(check, world.mGroup, Vector3(), 1.0f, Tunables::gLightGroups.Get());
    for (int s = 0; s < 4; ++s)
        if (check.slots[s].light != instance.pixelLights[s].light)
            state.SkipWithError("the selections differ");
    for (auto _ : state) {
        instance.UpdateForObject(&world.mGroup, at, 1.0f);
        benchmark::DoNotOptimize(instance.pixelLights[0].light);
    }
    // The tunable is global, so its default is put back for whatever runs next.
    Tunables::gLightGroups.RestoreDefault();
}
BENCHMARK(BM_LightGroupInstanceUpdateForObject)->Arg(1)->Arg(0);

void BM_LightSelectionStdContainers(benchmark::State& state) {
    World& world = GetWorld();
    const bool preferNear = state.range(0) != 0;
    BaselineState st;
    // A first pass outside the timing fills the state, so the loop measures repeated selections,
    // as the other benchmark does.
    BaselineSelect(st, world.mGroup, Vector3(), 1.0f, preferNear);
    for (auto _ : state) {
        BaselineSelect(st, world.mGroup, Vector3(), 1.0f, preferNear);
        benchmark::DoNotOptimize(st.slots[0].light);
    }
}
BENCHMARK(BM_LightSelectionStdContainers)->Arg(1)->Arg(0);

}  // namespace lightgroupinstancebench
