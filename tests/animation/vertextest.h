// Shared pieces of the vertex mixer tests and benchmarks: sample arrays
// made from float lists, and a vertex value that hands out a fixed array.
#pragma once

#include <cstring>
#include <vector>

#include "gameengine/animation/skeleton/vertexmixer.h"

namespace vertextest {

template <class S = K7PositionSample>
S Samples(const std::vector<float>& floats) {
    S s;
    K7VertexSampleDataBase* data = s.EnsureData();
    data->Resize(int32_t(floats.size() / 3));
    if (!floats.empty()) std::memcpy(data->mpData, floats.data(), floats.size() * sizeof(float));
    return s;
}

template <class S>
std::vector<float> Floats(const S& s) {
    if (!s.mpData || !s.mpData->mpData) return {};
    const float* f = s.mpData->GetSample(0);
    return std::vector<float>(f, f + size_t(s.mpData->mNumVerts) * 3);
}

// A vertex value of constant samples. Plain: the array as the value, with
// the weight given times mScale as contribution. Additive: the array as the
// additive part with contribution 0. Counts its evaluations.
template <class S = K7PositionSample>
class Constant final : public AnimatedValueInterface<S> {
public:
    explicit Constant(S value, bool additive = false, float scale = 1.0f) : mValue(value), mScale(scale) {
        this->mFlags = eAnimValue_OwnedByHolder | (additive ? eAnimValue_Additive : 0u);
    }
    void ComputeValue(void* out, PlaybackController*, float, const float* c) override {
        auto* r = static_cast<AnimatedValueResult<S>*>(out);
        ++mCalls;
        if (this->mFlags & eAnimValue_Additive) {
            r->mAdditiveValue = mValue;
            r->mContribution = 0.0f;
        } else {
            r->mValue = mValue;
            r->mContribution = *c * mScale;
        }
    }
    MetaClassDescription* GetOwnDescription() const override {
        return GetMetaClassDescription<AnimationValueInterfaceBase>();
    }
    S mValue;
    float mScale;
    int mCalls = 0;
};

}  // namespace vertextest
