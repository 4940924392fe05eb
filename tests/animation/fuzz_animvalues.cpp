// Animated values: libFuzzer target for the readers of animation files'
// values: the keyframed values' direct reader of the running layout (for
// float, Vector3, Quaternion and Transform samples) and the packed words of
// SingleVector3Value and SingleQuaternionValue. Built and run by
// scripts/fuzz.sh; the seeds in tests/data/animation/fuzz are made by
// animvalueseeds_test.cpp.
//
// An input is one byte choosing the value type, then one stream file whose
// default section is read as that value. Whatever is read is then evaluated
// at a few times, before, inside and after its keys.
#include <cstddef>
#include <cstdint>

#include "gameengine/animation/singlevalue.h"
#include "gameengine/meta/keyframedvalue.h"
#include "gameengine/meta/metaoperations.h"
#include "gameengine/meta/metaregistration.h"
#include "gameengine/meta/metastream.h"
#include "gameengine/stream/datastream.h"
#include "gameengine/stream/datastreamfactory.h"

namespace {

template <class V, class T>
void ReadAndEvaluate(MetaStream& stream) {
    V value;
    Meta::PerformOperation(&value, GetMetaClassDescription<V>(), nullptr, MetaOperation_Serialize, &stream);
    if (stream.GetPos() > stream.GetSize()) __builtin_trap();
    const float start = value.GetStartTime(), end = value.GetEndTime();
    for (float t : {-1.0f, start, 0.5f * (start + end), end, end + 1.0f}) {
        for (float contribution : {1.0f, 0.25f}) {
            AnimatedValueResult<T> result;
            value.ComputeValue(&result, nullptr, t, &contribution);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool registered = [] {
        Meta::RegisterEngineTypes();
        return true;
    }();
    (void)registered;
    if (size < 1) return 0;
    const uint8_t pick = data[0] % 6;
    Ptr<DataStream> source = DataStreamFactory::CreateMemoryBufferStream(
        Symbol("fuzz.bin"), const_cast<uint8_t*>(data + 1), size - 1);
    MetaStream stream;
    bool compress = false;
    if (!source || !stream.Attach(source, MetaStream::eMode_Read, &compress)) return 0;
    switch (pick) {
        case 0:
            ReadAndEvaluate<KeyframedValue<float>, float>(stream);
            break;
        case 1:
            ReadAndEvaluate<KeyframedValue<Vector3>, Vector3>(stream);
            break;
        case 2:
            ReadAndEvaluate<KeyframedValue<Quaternion>, Quaternion>(stream);
            break;
        case 3:
            ReadAndEvaluate<KeyframedValue<Transform>, Transform>(stream);
            break;
        case 4:
            ReadAndEvaluate<SingleVector3Value, Vector3>(stream);
            break;
        default:
            ReadAndEvaluate<SingleQuaternionValue, Quaternion>(stream);
            break;
    }
    stream.Close();
    return 0;
}
