// GPU layer: the cache that hands out one state object per distinct description.
#pragma once

#include <cstdint>
#include <unordered_map>

#include "platform/gpu/device.h"
#include "platform/os/sync.h"

namespace gpu {

// A state description packed into a few words; equal descriptions (as far as
// the device would tell them apart) give equal keys.
struct StateKey {
    ObjectKind kind = ObjectKind::BlendState;
    uint32_t count = 0;
    uint32_t words[10] = {};
    bool operator==(const StateKey& o) const;
};
StateKey MakeStateKey(const BlendDesc& d);
StateKey MakeStateKey(const DepthStencilDesc& d);
StateKey MakeStateKey(const RasterizerDesc& d);
StateKey MakeStateKey(const SamplerDesc& d);

struct StateKeyHash {
    size_t operator()(const StateKey& k) const;
};

class StateCache {
public:
    // The live object of the key with one more reference, or a new one from
    // create(user) (null when that fails). One lock covers lookup and creation,
    // so a description never has two live objects.
    using CreateFn = Object* (*)(void* user);
    Object* FindOrCreate(const StateKey& key, CreateFn create, void* user);
    // Drops the entry when it still names `object`; called when its count reaches 0.
    void Forget(const StateKey& key, Object* object);
    // The same for any object: state objects leave the cache, others are ignored.
    void ForgetObject(Object* object);

private:
    os::CriticalSection lock_{4000};
    std::unordered_map<StateKey, Object*, StateKeyHash> map_;
};

}  // namespace gpu
