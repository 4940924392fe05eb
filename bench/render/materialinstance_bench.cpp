// Material instances: RunPreShader on a 24-instruction program (input loads,
// arithmetic, a swizzle, saturate, the external input) against the same
// expression written in C++; and K7MaterialInstance::Update after one
// parameter change (64-scalar base and main blocks, uploaded through the
// frame's resource updates) against LinearHeap::Alloc and memcpy of the same
// bytes. Each batch runs on a frame heap reset before it.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "gameengine/core/handles/handleobjectinfo.h"
#include "gameengine/core/handles/handleobjecttable.h"
#include "gameengine/core/base/linearheap.h"
#include "gameengine/core/base/memory.h"
#include "gameengine/core/base/thread.h"
#include "gameengine/meta/system/registration/metacatalogue.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/render/gfx/k7effectparameterbuffer.h"
#include "gameengine/render/gfx/k7gfxbufferpool.h"
#include "gameengine/render/gfx/k7gfxresource.h"
#include "gameengine/render/gfx/effects/k7materialkeys.h"
#include "gameengine/render/materials/k7materialdata.h"
#include "gameengine/render/materials/k7materialinstance.h"
#include "gameengine/render/materials/k7materialpreshader.h"
#include "gameengine/render/materials/k7materialpreshadercode.h"
#include "gameengine/render/materials/k7materialtables.h"
#include "gameengine/render/gfx/renderframe.h"

namespace materialinstancebench {

// Evaluations or updates made inside one benchmark iteration. The item count is iterations times
// this in each loop below, so the per-item rates of a benchmark and its baseline compare directly.
constexpr int kRuns = 1000;

// Postfix code for a stack: loads push, operators take their operands from the top. The highest
// scalar read is index 17 (`input2 16`), within the 32 that FillInputs writes.
// BM_PreShaderExpressionInCpp spells out the same steps by hand, so a change here needs the same
// change there or the two times stop being comparable.
const std::vector<std::string> kProgram = {
    "input4 0", "input4 4", "mul",  "const 0.5",       "add",   "input 8",   "mul",        "swizzle y x w z",
    "input4 12", "const4 1 2 3 4", "mul", "add",      "saturate", "input 9", "oneminus",  "mul",
    "external", "mul",      "input2 16", "add",       "const 0.25", "max",   "sqrt",       "end",
};

// The array must have room for 32 floats. The values rise evenly: p[0] is 0.1, p[8] is 0.34, p[9]
// is 0.37 and p[31] is 1.03. With p[9] at 0.37 the program's `oneminus` gives a factor of 0.63, so
// that product does not collapse to zero.
void FillInputs(float* p) {
    for (int i = 0; i < 32; ++i) p[i] = 0.1f + 0.03f * float(i);
}

void BM_RunPreShader(benchmark::State& state) {
    // Assembly happens once, ahead of the loop, so its cost stays out of the measurement.
    std::vector<uint8_t> code;
    std::string error;
    if (!AssemblePreShader(kProgram, &code, &error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    float inputs[32];
    FillInputs(inputs);
    PreShaderStack stack;
    stack.Clear();
    // The stack holds a pointer to the local array, which has to stay alive as long as the runs
    // do; the count must match the array's length.
    stack.mpInputs = inputs;
    stack.mInputCount = 32;
    float time = 0.0f;
    for (auto _ : state) {
        for (int i = 0; i < kRuns; ++i) {
            // The external input moves on each run, so the result cannot be computed once and
            // reused.
            time += 0.001f;
            // Each run starts from an empty stack; without this the last run's result would stay
            // below the new operands. The input pointer and count set above are kept.
            stack.mCount = 0;
            Vector4 result;
            RunPreShader(&result, &stack, &time, code.data(), code.size(), 0);
            benchmark::DoNotOptimize(result);
        }
    }
    state.SetItemsProcessed(state.iterations() * kRuns);
}
BENCHMARK(BM_RunPreShader)->Unit(benchmark::kMicrosecond);

// The baseline: the program's expression in C++.
void BM_PreShaderExpressionInCpp(benchmark::State& state) {
    float p[32];
    FillInputs(p);
    float time = 0.0f;
    // Makes the compiler treat the array's contents as unknown, so it cannot fold the expression
    // over FillInputs' constants.
    benchmark::DoNotOptimize(p);
    for (auto _ : state) {
        for (int i = 0; i < kRuns; ++i) {
            time += 0.001f;
            float v[4], w[4];
            // The program up to its third `mul`. For k = 0: (0.1 * 0.22 + 0.5) * 0.34 = 0.17748.
            for (int k = 0; k < 4; ++k) v[k] = (p[k] * p[4 + k] + 0.5f) * p[8];
            // The `swizzle y x w z` step. It writes to a second array because v[0] is still needed
            // after w[0] has been set.
            w[0] = v[1], w[1] = v[0], w[2] = v[3], w[3] = v[2];
            for (int k = 0; k < 4; ++k) {
                // float(k + 1) stands for `const4 1 2 3 4`.
                float x = w[k] + p[12 + k] * float(k + 1);
                // With the next line this is `saturate`. The order of the comparison matters for
                // NaN: it fails the test and becomes 0.
                x = x > 0.0f ? x : 0.0f;
                x = x < 1.0f ? x : 1.0f;
                x = x * (1.0f - p[9]) * time;
                // `input2` loads two scalars, so just the first two lanes get an addend: 0.58 and
                // 0.61.
                if (k < 2) x += p[16 + k];
                // The `max` with 0.25, chosen by the sign of the difference: x = 0.2 gives 0.05
                // and picks 0.25, x = 0.4 gives -0.15 and keeps x.
                x = 0.25f - x >= 0.0f ? 0.25f : x;
                v[k] = std::sqrt(std::fabs(x));
            }
            benchmark::DoNotOptimize(v);
        }
    }
    state.SetItemsProcessed(state.iterations() * kRuns);
}
BENCHMARK(BM_PreShaderExpressionInCpp)->Unit(benchmark::kMicrosecond);

// A decal material (no owner set needed) of one compiled data: 64-scalar
// base and main blocks and one parameter in the main block.
struct Material {
    // Filled by the last step of Make; the benchmark uses it as both the base material and the
    // material.
    Handle<PropertySet> mhSet;
    // Brings up the engine's process-wide state before building the material, so it is meant to
    // run once per process. Returns false if the handle table cannot be initialized, and then
    // mhSet is left unset.
    bool Make() {
        Thread::InitMainThread();
        Memory::InitializeAllocators();
        Meta::InstallAreaCatalogues();
        Meta::RegisterEngineTypes();
        if (!HandleObjectTable::Initialize()) return false;
        HandleObjectInfo::CreateEmptyInfo();
        InitializeMaterialTables();
        K7MaterialData data;
        data.mDomain = eMaterialDomain_Decal;
        K7MaterialCompiledData* c = data.mCompiledData2.AddDefault();
        c->mMaterialQuality = 1;
        c->mFlags.mFlags = 3 | kMaterialCompiledVariantFlag;
        c->mParameterBufferScalarSize[0] = 64;
        c->mParameterBufferScalarSize[1] = 64;
        K7MaterialParameter* p = c->mParameters.AddDefault();
        // The same name is the key of the value 1.0 put in the property set below, which ties the
        // parameter to its starting value.
        p->mName = Symbol("Scale");
        p->mValueType = 0;
        p->mScalarOffset = 0;
        // Called once the parameter's fields are filled in, so the tables are rebuilt over the
        // finished list.
        c->RebuildLookupTables();
        auto* set = new PropertySet();
        set->SetKeyValue(Symbol("Scale"), 1.0f);
        set->SetKeyValue(kMaterialPropMaterialData, data);
        const Symbol name("bench_decal.prop");
        HandleObjectTable::AddCacheObject(mhSet, set, GetMetaClassDescription<PropertySet>(), true, &name);
        return true;
    }
};

void BM_InstanceUpdateAfterOneChange(benchmark::State& state) {
    static Material material;
    // The library may call this function several times while it settles on an iteration count. The
    // static keeps Make to one call, and a failure is remembered as well.
    static const bool made = material.Make();
    if (!made) {
        state.SkipWithError("no material");
        return;
    }
    K7GFXResourceManager::Initialize();
    LinearHeap heap(0x100000);
    K7GFXBufferPoolContext pool;
    K7EffectParameterBuffer buffer;
    // 128 covers both blocks: base at 0 to 63, main at 64 to 127, which is why the main block's
    // scalar offset below is 64.
    buffer.Configure(128, K7EffectParameterBuffer::eUsage_Deferred);
    static float base[64], main[64];
    {
        K7MaterialInstance instance;
        instance.mhBaseMaterial = material.mhSet;
        instance.mhMaterial = material.mhSet;
        K7MaterialInstanceParams params;
        params.mQuality = 1;
        params.mDomain = eMaterialDomain_Decal;
        K7MaterialTextureOverrides overrides;
        if (!instance.Setup(params, overrides)) {
            state.SkipWithError("no set-up");
            return;
        }
        // The blocks point at the static arrays, which outlive the instance.
        instance.mBaseBlock.mpData = base;
        instance.mMainBlock.mpData = main;
        instance.mMainBlock.mScalarOffset = 64;
        const K7MaterialFrameOverrides frameOverrides;
        float value = 1.0f, time = 0.0f;
        for (auto _ : state) {
            // The previous frame ended with its scope, so nothing still in use lies in the heap
            // when it is reset.
            heap.Reset();
            {
                RenderFrame frame(&heap, &pool, 2, 0);
                for (int i = 0; i < kRuns; ++i) {
                    // Gives SetParameter a new value, starting at 2.0 against the 1.0 in the set,
                    // so Update has a change to carry out. Time stays at 0, leaving the parameter
                    // as the one input that moves.
                    value += 1.0f;
                    instance.SetParameter(0, &value);
                    instance.Update(&frame, &buffer, frameOverrides, &time);
                }
                benchmark::DoNotOptimize(frame.GetConstantBytes());
            }
            // Runs after the frame that was using the pool context has been destroyed.
            K7GFXBufferPool::ReturnToPool(&pool);
        }
    }
    state.SetItemsProcessed(state.iterations() * kRuns);
    K7GFXResourceManager::Shutdown();
}
BENCHMARK(BM_InstanceUpdateAfterOneChange)->Unit(benchmark::kMicrosecond);

// The baseline: the two blocks' bytes taken from the heap and copied.
void BM_HeapAllocCopyTwoBlocks(benchmark::State& state) {
    // One batch asks for 1000 * 2 * 256 = 512,000 bytes, less than the 1,048,576 given here.
    LinearHeap heap(0x100000);
    static float base[64], main[64];
    // The arrays are zero and never written, so without these two calls the copies could be turned
    // into plain clears.
    benchmark::DoNotOptimize(base);
    benchmark::DoNotOptimize(main);
    for (auto _ : state) {
        heap.Reset();
        for (int i = 0; i < kRuns; ++i) {
            void* a = heap.Alloc(sizeof(base), 16);
            std::memcpy(a, base, sizeof(base));
            void* b = heap.Alloc(sizeof(main), 16);
            std::memcpy(b, main, sizeof(main));
            // Letting the pointers escape keeps the copies from being removed as dead stores.
            benchmark::DoNotOptimize(a);
            benchmark::DoNotOptimize(b);
        }
    }
    state.SetItemsProcessed(state.iterations() * kRuns);
}
BENCHMARK(BM_HeapAllocCopyTwoBlocks)->Unit(benchmark::kMicrosecond);

}  // namespace materialinstancebench
