// GPU layer: the state-object cache and its packed keys.
#include "platform/gpu/statecache.h"

#include <cstring>

namespace gpu {

namespace {

// Packs state descriptions into small keys and uses them to share one live object among equal
// descriptions. Each MakeStateKey puts enumerations and flags into bit fields and floats into
// whole words; FindOrCreate looks the key up, and ForgetObject rebuilds it from the object's own
// description to remove the entry. The map holds plain pointers without a reference, so an entry
// has to leave it before its object's memory goes. One lock guards the map.
uint32_t FloatBits(float f) {
    if (f == 0) f = 0;  // -0 and +0 are one value to the device
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

// Blend factors take 5 bits (the largest is 19), operations 3 bits and the write mask 4, so the
// fields fill bits 0 to 30 without overlap. A larger enumeration value would spill into its
// neighbour.
uint32_t PackTarget(const RenderTargetBlendDesc& r) {
    return uint32_t(r.blendEnable) | uint32_t(r.srcBlend) << 1 | uint32_t(r.destBlend) << 6 |
           uint32_t(r.blendOp) << 11 | uint32_t(r.srcBlendAlpha) << 14 | uint32_t(r.destBlendAlpha) << 19 |
           uint32_t(r.blendOpAlpha) << 24 | uint32_t(r.renderTargetWriteMask & 0xF) << 27;
}

// Four fields of 4 bits, 16 in all, so two faces share a word. The default description gives
// 0x8111.
uint32_t PackStencil(const DepthStencilOpDesc& s) {
    return uint32_t(s.stencilFailOp) | uint32_t(s.stencilDepthFailOp) << 4 | uint32_t(s.stencilPassOp) << 8 |
           uint32_t(s.stencilFunc) << 12;
}

}  // namespace

bool StateKey::operator==(const StateKey& o) const {
    // Only the first count words take part, so count must match before the words are compared.
    return kind == o.kind && count == o.count && std::memcmp(words, o.words, count * 4) == 0;
}

// Reads the same fields as operator==, so equal keys hash alike. The shift folds the high half
// into the low bits, which a bucket index may depend on.
size_t StateKeyHash::operator()(const StateKey& k) const {
    uint64_t h = 0x9E3779B97F4A7C15ull ^ uint64_t(k.kind);
    for (uint32_t i = 0; i < k.count; ++i) {
        h ^= k.words[i];
        h *= 0xFF51AFD7ED558CCDull;
        h ^= h >> 32;
    }
    return size_t(h);
}

StateKey MakeStateKey(const BlendDesc& d) {
    StateKey k;
    k.kind = ObjectKind::BlendState;
    // Without independent blending only target 0 counts.
    uint32_t n = d.independentBlendEnable ? kMaxRenderTargets : 1;
    k.words[0] = uint32_t(d.alphaToCoverageEnable) | uint32_t(d.independentBlendEnable) << 1;
    for (uint32_t i = 0; i < n; ++i)
        k.words[1 + i] = PackTarget(d.renderTarget[i]);
    // Gives 2 words, or 9 with independent blending, within the key's 10.
    k.count = 1 + n;
    return k;
}

StateKey MakeStateKey(const DepthStencilDesc& d) {
    StateKey k;
    k.kind = ObjectKind::DepthStencilState;
    // The comparison needs 4 bits, as its largest value is 8. The defaults give 0xFFFF0B: both
    // masks 0xFF, Less, depth writes and depth test on.
    k.words[0] = uint32_t(d.depthEnable) | uint32_t(d.depthWriteMask) << 1 | uint32_t(d.depthFunc) << 2 |
                 uint32_t(d.stencilEnable) << 6 | uint32_t(d.stencilReadMask) << 8 |
                 uint32_t(d.stencilWriteMask) << 16;
    k.words[1] = PackStencil(d.frontFace) | PackStencil(d.backFace) << 16;
    k.count = 2;
    return k;
}

StateKey MakeStateKey(const RasterizerDesc& d) {
    StateKey k;
    k.kind = ObjectKind::RasterizerState;
    k.words[0] = uint32_t(d.fillMode) | uint32_t(d.cullMode) << 2 | uint32_t(d.frontCounterClockwise) << 4 |
                 uint32_t(d.depthClipEnable) << 5 | uint32_t(d.scissorEnable) << 6 |
                 uint32_t(d.multisampleEnable) << 7 | uint32_t(d.antialiasedLineEnable) << 8;
    // The cast keeps every bit, so a bias of -1 becomes 0xFFFFFFFF and stays distinct from other
    // values.
    k.words[1] = uint32_t(d.depthBias);
    k.words[2] = FloatBits(d.depthBiasClamp);
    k.words[3] = FloatBits(d.slopeScaledDepthBias);
    k.count = 4;
    return k;
}

StateKey MakeStateKey(const SamplerDesc& d) {
    StateKey k;
    k.kind = ObjectKind::SamplerState;
    // The mask holds maxAnisotropy to 5 bits, so it cannot run into the comparison at bit 22.
    k.words[0] = uint32_t(d.filter) | uint32_t(d.addressU) << 8 | uint32_t(d.addressV) << 11 |
                 uint32_t(d.addressW) << 14 | (d.maxAnisotropy & 0x1F) << 17 |
                 uint32_t(d.comparisonFunc) << 22;
    k.words[1] = FloatBits(d.mipLODBias);
    for (int i = 0; i < 4; ++i)
        k.words[2 + i] = FloatBits(d.borderColor[i]);
    k.words[6] = FloatBits(d.minLOD);
    k.words[7] = FloatBits(d.maxLOD);
    k.count = 8;
    return k;
}

Object* StateCache::FindOrCreate(const StateKey& key, CreateFn create, void* user) {
    os::ScopedLock lock(lock_);
    auto it = map_.find(key);
    // An entry whose count already reached 0 is dying; a new object replaces it.
    if (it != map_.end() && it->second->TryAddRef()) return it->second;
    Object* object = create(user);
    // A failed creation stores nothing, so the next request tries again. On success the assignment
    // also overwrites the entry of a dying object.
    if (object) map_[key] = object;
    return object;
}

void StateCache::Forget(const StateKey& key, Object* object) {
    os::ScopedLock lock(lock_);
    auto it = map_.find(key);
    // The pointer is compared because FindOrCreate may already have put a new object under this
    // key while the old one was dying; that entry must stay.
    if (it != map_.end() && it->second == object) map_.erase(it);
}

void StateCache::ForgetObject(Object* o) {
    // The kind picks the cast, and the key comes out the same as at creation only if the object's
    // description has not changed since.
    switch (o->GetKind()) {
        case ObjectKind::BlendState:
            Forget(MakeStateKey(static_cast<BlendState*>(o)->GetDesc()), o);
            break;
        case ObjectKind::DepthStencilState:
            Forget(MakeStateKey(static_cast<DepthStencilState*>(o)->GetDesc()), o);
            break;
        case ObjectKind::RasterizerState:
            Forget(MakeStateKey(static_cast<RasterizerState*>(o)->GetDesc()), o);
            break;
        case ObjectKind::SamplerState:
            Forget(MakeStateKey(static_cast<SamplerState*>(o)->GetDesc()), o);
            break;
        default:
            break;
    }
}

}  // namespace gpu
