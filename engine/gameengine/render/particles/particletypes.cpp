// The operations of the particle value types: the level-of-detail key's text
// form and comparison, and the driver connection's comparison.
#include "gameengine/render/particles/particletypes.h"

#include <cstdio>

#include "gameengine/core/base/string.h"
#include "gameengine/meta/system/description/metaoperations.h"

// Meta operations receive the object and its argument as untyped pointers, cast them to the types
// they expect, and report success or failure by return code. Text is parsed straight into a key,
// while both comparisons hand the work to the type's own operator== and leave the answer in the
// request.
int32_t ParticleLODKey::MetaOperation_FromString(void* object, MetaClassDescription*, MetaMemberDescription*,
                                                 void* userData) {
    auto* key = static_cast<ParticleLODKey*>(object);
    const auto* text = static_cast<const String*>(userData);
    if (!key || !text) return eMetaOp_Fail;
    float v[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    // Parsing goes to a local array, so a failure leaves the key untouched. One number is enough
    // to succeed, and values not given become 0 rather than the key's default of 1: "0.5 2" yields
    // 0.5, 2, 0, 0.
    if (std::sscanf(text->c_str(), "%f %f %f %f", &v[0], &v[1], &v[2], &v[3]) < 1) return eMetaOp_Fail;
    key->mCountScale = v[0];
    key->mStrideScale = v[1];
    key->mDivisionScale = v[2];
    key->mLifeScale = v[3];
    return eMetaOp_Succeed;
}

int32_t ParticleLODKey::MetaOperation_ToString(void*, MetaClassDescription*, MetaMemberDescription*, void*) {
    return eMetaOp_Fail;
}

int32_t ParticleLODKey::MetaOperation_Equivalence(void* object, MetaClassDescription*, MetaMemberDescription*,
                                                  void* userData) {
    auto* request = static_cast<EquivalenceRequest*>(userData);
    if (!object || !request || !request->mpOther) return eMetaOp_Fail;
    // The return code only tells whether the comparison ran; two unequal keys still return success
    // with mbEqual false.
    request->mbEqual = *static_cast<const ParticleLODKey*>(object) ==
                       *static_cast<const ParticleLODKey*>(request->mpOther);
    return eMetaOp_Succeed;
}

int32_t ParticlePropConnect::MetaOperation_NoText(void*, MetaClassDescription*, MetaMemberDescription*, void*) {
    return eMetaOp_Fail;
}

int32_t ParticlePropConnect::MetaOperation_Equivalence(void* object, MetaClassDescription*, MetaMemberDescription*,
                                                       void* userData) {
    auto* request = static_cast<EquivalenceRequest*>(userData);
    if (!object || !request || !request->mpOther) return eMetaOp_Fail;
    request->mbEqual = *static_cast<const ParticlePropConnect*>(object) ==
                       *static_cast<const ParticlePropConnect*>(request->mpOther);
    return eMetaOp_Succeed;
}
