// Animated values: libFuzzer target for the readers of animation files'
// values: the keyframed values' direct reader of the running layout (for
// float, Vector3, Quaternion and Transform samples), the packed words of
// SingleVector3Value and SingleQuaternionValue, and the held value of every
// SingleValue<T> class, each in its type's own stored form. Built and run by
// scripts/fuzz.sh; the seeds in tests/data/animation/fuzz are made by
// animvalueseeds_test.cpp.
//
// An input is one byte choosing the value class (kReaders below, in order),
// then one stream file whose default section is read as that class.
// Whatever is read is then evaluated at a few times, before, inside and
// after its keys, plain and additive; a constant is written back.
#include <cstddef>
#include <cstdint>
#include <iterator>

#include "animation/fuzzwriteback.h"
#include "gameengine/animation/chore/animorchore.h"
#include "gameengine/animation/values/phonemekey.h"
#include "gameengine/animation/lipsync/phonemetable.h"
#include "gameengine/animation/values/singlevalue.h"
#include "gameengine/animation/values/soundeventname.h"
#include "gameengine/animation/values/vertexsample.h"
#include "gameengine/app/shell/input/inputstandins.h"
#include "gameengine/core/handles/handleobjecttable.h"
#include "gameengine/core/base/thread.h"
#include "gameengine/dialog/engine/dlganimatedvalues.h"
#include "gameengine/meta/system/animated/keyframedvalue.h"
#include "gameengine/meta/system/registration/metacatalogue.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/meta/system/stream/metastream.h"
#include "gameengine/meta/records/recordcatalogue.h"
#include "gameengine/render/text/font.h"
#include "gameengine/scene/world/scenes/scene.h"
#include "gameengine/scene/world/walk/walkboxes.h"
#include "gameengine/script/runtime/objects/locationinfo.h"
#include "gameengine/script/runtime/objects/scriptenum.h"
#include "gameengine/sound/engine/soundanimatedvalues.h"
#include "gameengine/stream/datastream.h"
#include "gameengine/stream/datastreamfactory.h"

namespace {

using PathKey = CompressedPathBlockingValueRecords::CompressedPathInfoKey;

template <class V, class T>
void Evaluate(V& value) {
    const float start = value.GetStartTime(), end = value.GetEndTime();
    for (const uint32_t additive : {0u, uint32_t(eAnimValue_Additive)}) {
        value.mFlags = (value.mFlags & ~eAnimValue_Additive) | additive;
        for (float t : {-1.0f, start, 0.5f * (start + end), end, end + 1.0f}) {
            for (float contribution : {1.0f, 0.25f}) {
                AnimatedValueResult<T> result;
                value.ComputeValue(&result, nullptr, t, &contribution);
            }
        }
    }
}

template <class V, class T>
void ReadAndEvaluate(MetaStream& stream) {
    V value;
    Meta::PerformOperation(&value, GetMetaClassDescription<V>(), nullptr, MetaOperation_Serialize, &stream);
    if (stream.GetPos() > stream.GetSize()) __builtin_trap();
    Evaluate<V, T>(value);
}

template <class T>
void ReadConstant(MetaStream& stream) {
    SingleValue<T> value;
    if (Meta::PerformOperation(&value, GetMetaClassDescription<SingleValue<T>>(), nullptr,
                               MetaOperation_Serialize, &stream) != eMetaOp_Succeed)
        __builtin_trap();  // a constant always answers success
    if (stream.GetPos() > stream.GetSize()) __builtin_trap();
    Evaluate<SingleValue<T>, T>(value);
    fuzzwriteback::WriteBack(value);
}

using Reader = void (*)(MetaStream&);

// The first six keep the seeds' type bytes of the keyed and packed values.
const Reader kReaders[] = {
    &ReadAndEvaluate<KeyframedValue<float>, float>,
    &ReadAndEvaluate<KeyframedValue<Vector3>, Vector3>,
    &ReadAndEvaluate<KeyframedValue<Quaternion>, Quaternion>,
    &ReadAndEvaluate<KeyframedValue<Transform>, Transform>,
    &ReadAndEvaluate<SingleVector3Value, Vector3>,
    &ReadAndEvaluate<SingleQuaternionValue, Quaternion>,
    &ReadConstant<int32_t>,
    &ReadConstant<float>,
    &ReadConstant<bool>,
    &ReadConstant<uint64_t>,
    &ReadConstant<Vector2>,
    &ReadConstant<Vector3>,
    &ReadConstant<Vector4>,
    &ReadConstant<Color>,
    &ReadConstant<Polar>,
    &ReadConstant<Quaternion>,
    &ReadConstant<Transform>,
    &ReadConstant<Symbol>,
    &ReadConstant<String>,
    &ReadConstant<ScriptEnum>,
    &ReadConstant<Handle<D3DMesh>>,
    &ReadConstant<Handle<Dlg>>,
    &ReadConstant<Handle<PropertySet>>,
    &ReadConstant<Handle<Scene>>,
    &ReadConstant<Handle<SoundData>>,
    &ReadConstant<Handle<SoundEventData>>,
    &ReadConstant<Handle<SoundEventSnapshotData>>,
    &ReadConstant<Handle<SoundReverbDefinition>>,
    &ReadConstant<Handle<SoundBusSnapshot::Snapshot>>,
    &ReadConstant<Handle<SoundBusSnapshot::SnapshotSuite>>,
    &ReadConstant<Handle<SoundAmbience::AmbienceDefinition>>,
    &ReadConstant<Handle<K7Texture>>,
    &ReadConstant<Handle<WalkBoxes>>,
    &ReadConstant<SoundEventName<0>>,
    &ReadConstant<SoundEventName<1>>,
    &ReadConstant<SoundEventName<2>>,
    &ReadConstant<K7PositionSample>,
    &ReadConstant<K7NormalSample>,
    &ReadConstant<AnimOrChore>,
    &ReadConstant<PhonemeKey>,
    &ReadConstant<LocationInfo>,
    &ReadConstant<PathKey>,
    &ReadAndEvaluate<KeyframedValue<ScriptEnum>, ScriptEnum>,
    &ReadAndEvaluate<KeyframedValue<SoundEventName<0>>, SoundEventName<0>>,
    &ReadAndEvaluate<KeyframedValue<SoundEventName<1>>, SoundEventName<1>>,
    &ReadAndEvaluate<KeyframedValue<SoundEventName<2>>, SoundEventName<2>>,
    &ReadAndEvaluate<KeyframedValue<K7PositionSample>, K7PositionSample>,
    &ReadAndEvaluate<KeyframedValue<AnimOrChore>, AnimOrChore>,
    &ReadAndEvaluate<KeyframedValue<PhonemeKey>, PhonemeKey>,
    &ReadAndEvaluate<KeyframedValue<Handle<D3DMesh>>, Handle<D3DMesh>>,
    &ReadAndEvaluate<KeyframedValue<Handle<Font>>, Handle<Font>>,
    &ReadAndEvaluate<KeyframedValue<Handle<PhonemeTable>>, Handle<PhonemeTable>>,
    &ReadAndEvaluate<KeyframedValue<Handle<SoundBusSnapshot::Snapshot>>, Handle<SoundBusSnapshot::Snapshot>>,
    &ReadAndEvaluate<KeyframedValue<Handle<SoundBusSnapshot::SnapshotSuite>>,
                     Handle<SoundBusSnapshot::SnapshotSuite>>,
    &ReadAndEvaluate<KeyframedValue<Handle<K7Texture>>, Handle<K7Texture>>,
    &ReadAndEvaluate<KeyframedValue<Handle<WalkBoxes>>, Handle<WalkBoxes>>,
};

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
    const size_t pick = data[0] % std::size(kReaders);
    Ptr<DataStream> source = DataStreamFactory::CreateMemoryBufferStream(
        Symbol("fuzz.bin"), const_cast<uint8_t*>(data + 1), size - 1);
    MetaStream stream;
    bool compress = false;
    if (!source || !stream.Attach(source, MetaStream::eMode_Read, &compress)) return 0;
    kReaders[pick](stream);
    stream.Close();
    return 0;
}
