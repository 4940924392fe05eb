// Controllers and animated values against plain references of the same
// arithmetic: UpdateAll over 1,000 controllers against a std::list of
// structs; a 64-key keyframed float against std::upper_bound and a lerp over
// a std::vector; AnimationMixer<float> with 8 entries in 3 layers against
// the children blended by hand. Each pair alternates within one iteration;
// the counters give the ratios (wall and thread CPU time; the latter is the
// steadier on a loaded machine) and the heap blocks taken per pass (0).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <list>
#include <vector>

#include "animation/animationbench.h"
#include "benchclock.h"
#include "gameengine/animation/mixer/animationmixertyped.h"
#include "gameengine/animation/mixer/playbackcontroller.h"
#include "gameengine/core/base/memory.h"
#include "gameengine/meta/system/animated/keyframedvalue.h"
#include "gameengine/meta/system/registration/metaregistration.h"

namespace animation_bench {

using animationbench::Environment;

// The reference controller: the same advance, loop and linear fade.
struct PlainController {
    // mFadeStep is the change of the contribution per unit of time, and 0 means that no fade is
    // running. mLength must be above 0 on a looping entry, because AdvancePlain wraps by
    // subtracting it.
    float mTime = 0.0f, mLength = 1.0f, mScale = 1.0f, mContribution = 1.0f, mFadeStep = 0.0f;
    bool mLooping = false, mPlaying = true;
    int32_t mLoops = 0;
};

// Entries that are not playing keep their time, contribution and loop count. A negative delta is
// not wrapped: a time below 0 is stored as it comes out.
void AdvancePlain(std::list<PlainController>& list, float delta) {
    for (PlainController& c : list) {
        if (!c.mPlaying) continue;
        float t = c.mTime + delta * c.mScale;
        // The fade moves with the plain delta, while the time above is scaled by mScale. The clamp
        // stops it at 0 or 1, and the step stays set afterwards.
        if (c.mFadeStep != 0.0f)
            c.mContribution = std::clamp(c.mContribution + c.mFadeStep * delta, 0.0f, 1.0f);
        // Strictly greater: a time equal to the length stays at the end and wraps on the next
        // advance.
        if (t > c.mLength) {
            if (c.mLooping) {
                // Subtracting in a loop counts each wrap when one delta spans several lengths: a
                // length of 1 and t = 2.5 end at 0.5 with two loops added.
                while (t > c.mLength) {
                    t -= c.mLength;
                    ++c.mLoops;
                }
            } else {
                t = c.mLength;
            }
        }
        c.mTime = t;
    }
}

// Goal: UpdateAll within 2x of the plain list, allocating nothing.
void BM_UpdateAllVsList(benchmark::State& state) {
    Environment();
    // UpdateAll is static and takes no list of controllers, so these references are what the
    // benchmark keeps on them while it runs. They are dropped after the last pass.
    std::vector<Ptr<PlaybackController>> held;
    std::list<PlainController> plain;
    for (int i = 0; i < 1000; ++i) {
        held.emplace_back(new PlaybackController());
        PlaybackController* c = held.back().get();
        // Lengths run from 1 to 5 by i % 5 and fades are chosen by i % 4, so each of the 20
        // pairings occurs 50 times. The plain entry below must get the same length, looping and
        // fade.
        c->SetLength(1.0f + float(i % 5));
        c->SetLooping(true);
        c->Play();
        if (i % 4 == 0) c->FadeIn(1000.0f, 0);
        PlainController p;
        p.mLength = 1.0f + float(i % 5);
        p.mLooping = true;
        // 0.001 is 1 / 1000, the rate that matches the fade time of 1000 given to FadeIn above.
        p.mFadeStep = i % 4 == 0 ? 0.001f : 0.0f;
        plain.push_back(p);
    }
    // One pass outside the timing and the block count, so that work done on a first update does
    // not show in either.
    PlaybackController::UpdateAll(0.016f, 0.016f);
    benchclock::Timing controllers, reference;
    uint64_t blocks = 0;
    for (auto _ : state) {
        // The count is read outside Measure, and the difference is taken before the reference
        // runs, so the blocks belong to UpdateAll alone.
        const uint64_t before = Memory::GetThreadAllocationCount();
        controllers.Measure([&] { PlaybackController::UpdateAll(0.033f, 0.033f); });
        blocks += Memory::GetThreadAllocationCount() - before;
        reference.Measure([&] { AdvancePlain(plain, 0.033f); });
        benchmark::DoNotOptimize(plain.front().mTime);
    }
    // The references go first, as the sweep in the next line is for controllers that nobody holds
    // any more.
    held.clear();
    PlaybackController::DeleteUnreferenced();
    // The summed seconds become microseconds per pass here. The ratios below need no such
    // division, since both sums cover the same iterations.
    state.counters["controllers_us"] = 1e6 * controllers.wall / double(state.iterations());
    state.counters["list_us"] = 1e6 * reference.wall / double(state.iterations());
    state.counters["controllers_vs_list"] = controllers.wall / reference.wall;
    state.counters["controllers_vs_list_cpu"] = controllers.cpu / reference.cpu;
    // A sum over the whole run, not divided by the iterations, so a single block taken in any pass
    // is visible.
    state.counters["heap_blocks"] = double(blocks);
}
BENCHMARK(BM_UpdateAllVsList)->Unit(benchmark::kMicrosecond);

// Filled from a braced pair further down, so the order of the two fields matters: time, then
// value.
struct PlainKey {
    float mTime, mValue;
};

// Goal: keyframed evaluation within 1.5x of upper_bound and a lerp (the
// typed call; the call through the value interface is shown beside it).
void BM_KeyframedVsUpperBound(benchmark::State& state) {
    Environment();
    KeyframedValue<float> value;
    std::vector<PlainKey> keys;
    for (int i = 0; i < 64; ++i) {
        KeyframedValue<float>::Sample s;
        s.mTime = float(i) * 0.1f;
        // Neighbouring keys never have equal values, as 37 is no multiple of 11: the values start
        // 0, 4, 8, 1, 5. Each segment therefore has a slope to interpolate.
        s.mValue = float((i * 37) % 11);
        s.mTangentMode = eTangentKnot;
        value.mSamples.PushBack(s);
        keys.push_back({s.mTime, s.mValue});
    }
    // Samples went straight into mSamples, so this comes once after the last push and before the
    // first evaluation.
    value.RecomputeKeys();
    std::vector<float> times;
    // Each time lies 1.619 after the one before, modulo 6.3: 0, 1.619, 3.238, 4.857, 0.176.
    // Lookups thus jump about instead of walking forward. The largest possible time is 6.299,
    // below the last key at 6.3.
    for (int i = 0; i < 1024; ++i)
        times.push_back(float((i * 7919) % 6300) * 0.001f);
    benchclock::Timing keyframed, through, reference;
    float sum = 0.0f;
    uint64_t blocks = 0;
    const float full = 1.0f;
    AnimationValueInterfaceBase* base = &value;
    // Handing the pointer to DoNotOptimize hides which object it points to, so the calls through
    // base are not resolved at compile time.
    benchmark::DoNotOptimize(base);
    for (auto _ : state) {
        const uint64_t before = Memory::GetThreadAllocationCount();
        keyframed.Measure([&] {
            for (float t : times) {
                AnimatedValueResult<float> r;
                value.Evaluate(&r, t, &full);
                sum += r.mValue;
            }
        });
        // The same through the value interface, as a mixer asks.
        through.Measure([&] {
            for (float t : times) {
                AnimatedValueResult<float> r;
                base->ComputeValue(&r, nullptr, t, &full);
                sum += r.mValue;
            }
        });
        // Covers the typed and the interface passes together; the reference is not counted.
        blocks += Memory::GetThreadAllocationCount() - before;
        reference.Measure([&] {
            for (float t : times) {
                // The first key later than t. For t = 0.25 that is key 3 at 0.3, so lo is key 2 at
                // 0.2, and the values 8 and 1 give 8 + 0.5 * (1 - 8) = 4.5.
                auto hi = std::upper_bound(keys.begin(), keys.end(), t,
                                           [](float x, const PlainKey& k) { return x < k.mTime; });
                // Handled before hi - 1 is formed, which would otherwise step in front of the
                // array. The key list must not be empty, or hi would be the end iterator here.
                if (hi == keys.begin()) {
                    sum += hi->mValue;
                } else if (hi == keys.end()) {
                    sum += keys.back().mValue;
                } else {
                    const PlainKey& lo = *(hi - 1);
                    sum += lo.mValue + (t - lo.mTime) / (hi->mTime - lo.mTime) * (hi->mValue - lo.mValue);
                }
            }
        });
    }
    benchmark::DoNotOptimize(sum);
    const double n = double(state.iterations()) * double(times.size());
    state.counters["keyframed_ns"] = 1e9 * keyframed.wall / n;
    state.counters["upper_bound_ns"] = 1e9 * reference.wall / n;
    state.counters["keyframed_vs_upper_bound"] = keyframed.wall / reference.wall;
    state.counters["keyframed_vs_upper_bound_cpu"] = keyframed.cpu / reference.cpu;
    state.counters["through_interface_ns"] = 1e9 * through.wall / n;
    state.counters["through_interface_vs_upper_bound"] = through.wall / reference.wall;
    state.counters["heap_blocks"] = double(blocks);
}
BENCHMARK(BM_KeyframedVsUpperBound)->Unit(benchmark::kMicrosecond);

// A constant float child.
class Child final : public AnimatedValueInterface<float> {
public:
    // The flag marks the value as owned by its holder, and the benchmark does not delete the
    // children it creates.
    explicit Child(float v) : mValue(v) { mFlags = eAnimValue_OwnedByHolder; }
    // The controller and the time are ignored. out must point to an AnimatedValueResult<float>, as
    // the cast is unchecked, and c must point to a weight.
    void ComputeValue(void* out, PlaybackController*, float, const float* c) override {
        auto* r = static_cast<AnimatedValueResult<float>*>(out);
        r->mValue = mValue;
        // The weight comes back unchanged, so both hand blends read their weights from the
        // results.
        r->mContribution = *c;
    }
    float mValue;
};

// The hand blend of the mixer's children called through the value
// interface, as a mixer calls its entries: evaluated, blended per layer,
// layers combined.
float BlendByHand(const std::vector<Ptr<PlaybackController>>& held,
                  const std::vector<AnimationValueInterfaceBase*>& values, const int32_t* priorities) {
    // Sized for exactly eight children and the priorities 1 to 3. The index 3 - priority puts the
    // highest priority in slot 0 and the lowest in slot 2.
    float layerValue[3] = {}, layerC[3] = {}, total[3] = {};
    float v8[8], weights[8];
    for (int i = 0; i < 8; ++i) {
        AnimatedValueResult<float> child;
        float w = held[i]->GetActiveContribution();
        values[i]->ComputeValue(&child, held[i].get(), 0.0f, &w);
        v8[i] = child.mValue;
        weights[i] = child.mContribution;
        total[3 - priorities[i]] += weights[i];
    }
    // A second loop, because the division needs the complete total of the layer. With weights 0.2,
    // 0.1, 0.1 and values 0, 1, 2, layer 0 has the total 0.4, the value 0.75 and the contribution
    // 0.2. A layer whose weights are all 0 would divide by 0.
    for (int i = 0; i < 8; ++i) {
        const int l = 3 - priorities[i];
        layerValue[l] += v8[i] * weights[i] / total[l];
        layerC[l] = std::max(layerC[l], weights[i]);
    }
    const float m = std::max({layerC[0], layerC[1], layerC[2]});
    // Blending starts from the lowest priority and moves towards the higher ones. Layer values
    // 0.75, 3.667 and 6.5 with contributions 0.2, 0.3 and 0.5 give 6.5, then 4.8 at a factor of
    // 0.6, then 3.18 at 0.4.
    float v = layerValue[2];
    for (int l = 1; l >= 0; --l)
        v += (layerValue[l] - v) * (layerC[l] / m);
    return v;
}

// Goal: AnimationMixer<float> within 1.5x of the same blend by hand. Two
// hand blends are measured: with the children inlined, and with them
// called through the value interface as the mixer calls its entries.
void BM_MixerVsHandBlend(benchmark::State& state) {
    Environment();
    const int32_t priorities[8] = {3, 3, 3, 2, 2, 2, 1, 1};
    const float contributions[8] = {0.2f, 0.1f, 0.1f, 0.3f, 0.2f, 0.1f, 0.5f, 0.5f};
    std::vector<Ptr<PlaybackController>> held;
    std::vector<Child*> children;
    std::vector<AnimationValueInterfaceBase*> interfaces;
    AnimationMixer<float> mixer;
    for (int i = 0; i < 8; ++i) {
        held.emplace_back(new PlaybackController());
        PlaybackController* c = held.back().get();
        // No update runs in this benchmark, so the controllers do not advance and every pass
        // blends the same inputs.
        c->SetLength(10.0f);
        c->SetPriority(priorities[i]);
        c->SetContribution(contributions[i]);
        c->Play();
        auto* child = new Child(float(i));
        children.push_back(child);
        interfaces.push_back(child);
        // AddValue wants the address of a base pointer, and a Child** does not convert to that,
        // hence the extra variable.
        AnimationValueInterfaceBase* handed = child;
        mixer.AddValue(c, &handed, HandleBase(), nullptr, 0);
    }
    // Makes the stored pointers opaque to the compiler, so BlendByHand keeps real interface calls.
    benchmark::DoNotOptimize(interfaces.data());
    // Done once after the last AddValue, which keeps the sorting out of the timed passes.
    mixer.SortValues();
    benchclock::Timing mixed, reference, throughInterface;
    float sum = 0.0f;
    uint64_t blocks = 0;
    const float full = 1.0f;
    for (auto _ : state) {
        const uint64_t before = Memory::GetThreadAllocationCount();
        mixed.Measure([&] {
            // A single blend is very short, so 256 of them share one pair of clock reads.
            for (int r = 0; r < 256; ++r) {
                AnimatedValueResult<float> result;
                mixer.ComputeValue(&result, nullptr, 0.0f, &full);
                sum += result.mValue;
            }
        });
        blocks += Memory::GetThreadAllocationCount() - before;
        reference.Measure([&] {
            for (int r = 0; r < 256; ++r) {
                // The children evaluated, blended per layer, layers combined.
                float layerValue[3] = {}, layerC[3] = {}, total[3] = {};
                // The same arithmetic as in BlendByHand. A change to one must be made in the
                // other, or the two references stop being comparable.
                float values[8], weights[8];
                for (int i = 0; i < 8; ++i) {
                    AnimatedValueResult<float> child;
                    float w = held[i]->GetActiveContribution();
                    // Called through Child*, and Child is final, so the compiler may inline it;
                    // this is the difference from BlendByHand.
                    children[i]->ComputeValue(&child, held[i].get(), 0.0f, &w);
                    values[i] = child.mValue;
                    weights[i] = child.mContribution;
                    total[3 - priorities[i]] += weights[i];
                }
                for (int i = 0; i < 8; ++i) {
                    const int l = 3 - priorities[i];
                    layerValue[l] += values[i] * weights[i] / total[l];
                    layerC[l] = std::max(layerC[l], weights[i]);
                }
                const float m = std::max({layerC[0], layerC[1], layerC[2]});
                float v = layerValue[2];
                for (int l = 1; l >= 0; --l)
                    v += (layerValue[l] - v) * (layerC[l] / m);
                sum += v;
            }
        });
        throughInterface.Measure([&] {
            for (int r = 0; r < 256; ++r)
                sum += BlendByHand(held, interfaces, priorities);
        });
    }
    benchmark::DoNotOptimize(sum);
    held.clear();
    const double n = double(state.iterations()) * 256.0;
    state.counters["mixer_ns"] = 1e9 * mixed.wall / n;
    state.counters["by_hand_ns"] = 1e9 * reference.wall / n;
    state.counters["mixer_vs_by_hand"] = mixed.wall / reference.wall;
    state.counters["mixer_vs_by_hand_cpu"] = mixed.cpu / reference.cpu;
    state.counters["by_hand_through_interface_ns"] = 1e9 * throughInterface.wall / n;
    state.counters["mixer_vs_by_hand_through_interface"] = mixed.wall / throughInterface.wall;
    state.counters["mixer_vs_by_hand_through_interface_cpu"] = mixed.cpu / throughInterface.cpu;
    state.counters["heap_blocks"] = double(blocks);
}
BENCHMARK(BM_MixerVsHandBlend)->Unit(benchmark::kMicrosecond);

}  // namespace animation_bench
