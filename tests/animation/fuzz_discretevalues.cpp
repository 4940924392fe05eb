// Discrete animated values: libFuzzer target for the stored forms of the
// tracks that cannot blend or blend their own way: handle tracks, string
// tracks (plain and stepped), boolean tracks, vertex-normal tracks, path-key
// tracks, the path-blocking value, and the packed single vector and
// rotation. Built and run by scripts/fuzz.sh; the seeds in
// tests/data/animation/fuzzdiscrete are made by discreteseeds_test.cpp.
//
// An input is one byte choosing the value class, then one stream file whose
// default section is read as that class. Whatever is read is evaluated and
// differentiated at times before, at, between and after its keys, its keys
// are counted and copied out, and it is written back.
#include <cstddef>
#include <cstdint>

#include "animation/fuzzwriteback.h"
#include "gameengine/animation/walk/compressedpathblockingvalue.h"
#include "gameengine/animation/values/handletracks.h"
#include "gameengine/animation/values/singlevalue.h"
#include "gameengine/animation/values/vertexnormalkeys.h"
#include "gameengine/core/handles/handleobjecttable.h"
#include "gameengine/core/base/thread.h"
#include "gameengine/meta/system/registration/metacatalogue.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/meta/system/stream/metastream.h"
#include "gameengine/stream/datastream.h"
#include "gameengine/stream/datastreamfactory.h"

namespace {

using PathKey = CompressedPathBlockingValue::CompressedPathInfoKey;

using fuzzwriteback::WriteBack;

template <class V, class T>
void ReadAndEvaluate(MetaStream& stream) {
    V value;
    Meta::PerformOperation(&value, GetMetaClassDescription<V>(), nullptr, MetaOperation_Serialize, &stream);
    if (stream.GetPos() > stream.GetSize()) __builtin_trap();
    const float start = value.GetStartTime(), end = value.GetEndTime();
    for (float t : {-1.0f, start, 0.5f * (start + end), 0.999f * end, end, end + 1.0f}) {
        for (float contribution : {1.0f, 0.25f}) {
            AnimatedValueResult<T> result;
            value.ComputeValue(&result, nullptr, t, &contribution);
            AnimatedValueResult<T> slope;
            value.ComputeDerivative(&slope, nullptr, t, &contribution);
        }
    }
    const int32_t count = value.GetKeys(nullptr, nullptr, nullptr);
    if (count < 0) __builtin_trap();
    if (count > 0 && count <= 64) {
        float times[64];
        int32_t modes[64];
        T values[64];
        if (value.GetKeys(times, modes, values) != count) __builtin_trap();
    }
    if (AnimationValueInterfaceBase* clone = value.Clone()) delete clone;
    WriteBack(value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool registered = [] {
        Meta::InstallAreaCatalogues();
        Meta::RegisterEngineTypes();
        Thread::InitMainThread();
        HandleObjectTable::Initialize();
        HandleObjectInfo::CreateEmptyInfo();
        return true;
    }();
    (void)registered;
    if (size < 1) return 0;
    const uint8_t pick = data[0] % 9;
    Ptr<DataStream> source = DataStreamFactory::CreateMemoryBufferStream(
        Symbol("fuzz.bin"), const_cast<uint8_t*>(data + 1), size - 1);
    MetaStream stream;
    bool compress = false;
    if (!source || !stream.Attach(source, MetaStream::eMode_Read, &compress)) return 0;
    switch (pick) {
        case 0:
            ReadAndEvaluate<KeyframedValue<Handle<PropertySet>>, Handle<PropertySet>>(stream);
            break;
        case 1:
            ReadAndEvaluate<KeyframedValue<String>, String>(stream);
            break;
        case 2:
            ReadAndEvaluate<KeyframedValueSteppedString, String>(stream);
            break;
        case 3:
            ReadAndEvaluate<KeyframedValue<bool>, bool>(stream);
            break;
        case 4:
            ReadAndEvaluate<KeyframedValue<K7NormalSample>, K7NormalSample>(stream);
            break;
        case 5:
            ReadAndEvaluate<KeyframedValue<PathKey>, PathKey>(stream);
            break;
        case 6:
            ReadAndEvaluate<CompressedPathBlockingValue, Transform>(stream);
            break;
        case 7:
            ReadAndEvaluate<SingleVector3Value, Vector3>(stream);
            break;
        default:
            ReadAndEvaluate<SingleQuaternionValue, Quaternion>(stream);
            break;
    }
    stream.Close();
    return 0;
}
