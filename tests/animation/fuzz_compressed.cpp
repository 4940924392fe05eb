// Compressed tracks: libFuzzer target for the stored forms of the compressed
// value classes as animation files frame them (streams and blocks into a key
// buffer), each evaluated before, inside and after its keys, forward and
// rewound, plain and mirrored, then written back; and the four vertex
// stream decoders over raw bits. Built and run by scripts/fuzz.sh; the seeds
// in tests/data/animation/fuzzcompressed are made by compressedseeds_test.cpp.
//
// An input is one byte choosing the class or decoder (0 to 13 and 18, 19
// the classes, 14 to 17 the decoders), two bytes (little
// endian) giving the key buffer's size or the decoder's vertex count, then
// one stream file whose default section is the stored form (for a decoder:
// the raw bits, no stream file).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "gameengine/animation/chore/animorchore.h"
#include "gameengine/animation/values/compresseddeltakeys.h"
#include "gameengine/animation/values/compressedkeysimpl.h"
#include "gameengine/animation/values/compressedphonemekeys.h"
#include "gameengine/animation/skeleton/compressedskeletonpose.h"
#include "gameengine/animation/mixer/playbackcontroller.h"
#include "gameengine/animation/skeleton/skeletonpose.h"
#include "gameengine/animation/values/vertexdecoders.h"
#include "gameengine/app/shell/input/inputstandins.h"
#include "gameengine/core/handles/handleobjecttable.h"
#include "gameengine/core/base/thread.h"
#include "gameengine/meta/system/registration/metacatalogue.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/meta/system/stream/metastream.h"
#include "gameengine/stream/datastream.h"
#include "gameengine/stream/datastreamfactory.h"

namespace {

constexpr float kTimes[] = {-1.0f, 0.0f, 0.02f, 0.05f, 0.5f, 0.1f, 1.0f, 0.03f, 3.0f, 100.0f};

struct Controllers {
    Ptr<PlaybackController> plain{new PlaybackController()};
    Ptr<PlaybackController> mirrored{new PlaybackController()};
    Controllers() { mirrored->SetFlags(PlaybackController::eMirrored); }
    // Controllers go in the sweep, with the contexts they hold as object data.
    ~Controllers() {
        plain = nullptr;
        mirrored = nullptr;
        PlaybackController::DeleteUnreferenced();
    }
};

// Reads the value; false when the stored form is refused.
bool Read(AnimationValueInterfaceBase& value, MetaStream& stream, uint8_t* keys, int32_t keyBytes) {
    AnimationValueSerializeContext context{&stream, keys, keyBytes, 0};
    const int32_t result = value.Serialize(&context, 0);
    // The buffer hands out whole words.
    if (stream.GetPos() > stream.GetSize() || context.mUsed > ((keyBytes + 3) & ~3)) __builtin_trap();
    return result == 1;
}

// What was read writes out again.
void WriteBack(AnimationValueInterfaceBase& value) {
    Ptr<DataStream> out = DataStreamFactory::CreateMemoryStream(Symbol("fuzz-out.bin"), nullptr);
    MetaStream writer;
    bool compress = false;
    if (!out || !writer.Attach(out, MetaStream::eMode_Write, &compress)) return;
    AnimationValueSerializeContext context{&writer, nullptr, 0, 0};
    value.Serialize(&context, 0);
    writer.Close();
}

template <class V, class T>
void Evaluate(MetaStream& stream, uint8_t* keys, int32_t keyBytes) {
    V value;
    if (!Read(value, stream, keys, keyBytes)) return;
    Controllers c;
    for (float t : kTimes) {
        for (PlaybackController* controller : {c.plain.get(), c.mirrored.get()}) {
            AnimatedValueResult<T> result;
            const float contribution = 0.5f;
            value.ComputeValue(&result, controller, t, &contribution);
        }
    }
    value.mFlags |= eAnimValue_Additive;
    AnimatedValueResult<T> additive;
    value.ComputeValue(&additive, nullptr, 0.5f, nullptr);
    WriteBack(value);
}

template <class V>
void EvaluatePose(MetaStream& stream, uint8_t* keys, int32_t keyBytes) {
    V value;
    if (!Read(value, stream, keys, keyBytes)) return;
    // Joints of the names the pose tests use, in mirrored pairs.
    static const Skeleton* skeleton = [] {
        auto* s = new Skeleton();
        const char* names[8] = {"j0", "j1", "j2", "j3", "arm_l", "arm_r", "root", "lonely"};
        for (int32_t i = 0; i < 8; ++i) {
            Skeleton::Entry e;
            e.mJointName = Symbol(names[i]);
            e.mParentIndex = i - 1;
            e.mMirrorBoneIndex = i < 6 ? (i ^ 1) : -1;
            s->mEntries.PushBack(e);
        }
        return s;
    }();
    Controllers c;
    Set<Symbol> nonHomogenous;
    value.Prepare(&nonHomogenous);
    for (float t : kTimes) {
        for (PlaybackController* controller : {c.plain.get(), c.mirrored.get()}) {
            PoseMemory memory;
            SkeletonPoseResult result;
            if (!result.Allocate(memory, skeleton, skeleton->mEntries.GetSize())) continue;
            value.ComputeValue(&result, controller, t, GetFullWeightTable());
        }
    }
    WriteBack(value);
}

void Phonemes(MetaStream& stream, uint8_t* keys, int32_t keyBytes) {
    CompressedPhonemeKeys value;
    if (!Read(value, stream, keys, keyBytes)) return;
    for (float t : kTimes) {
        AnimatedValueResult<PhonemeKey> result;
        value.ComputeValue(&result, nullptr, t, nullptr);
    }
    const int32_t n = value.GetKeys(nullptr, nullptr, nullptr);
    std::vector<float> times(size_t(n > 0 ? n : 0));
    std::vector<int32_t> modes(times.size());
    std::vector<PhonemeKey> values(times.size());
    value.GetKeys(times.data(), modes.data(), values.data());
    WriteBack(value);
}

void Decode(uint8_t pick, int32_t count, const uint8_t* bits, size_t size) {
    std::vector<uint8_t> bytes(bits, bits + size);
    BitBuffer buffer;
    buffer.Attach(bytes.data(), int32_t(bytes.size()));
    buffer.SetPosition(0);
    std::vector<Vector3> out(static_cast<size_t>(count)), base(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i)
        base[size_t(i)] = Vector3(float(i / 3), float(i % 5) * 0.5f, 1.0f);
    const int32_t stride = int32_t(sizeof(Vector3));
    switch (pick) {
        case 0:
            DecodeAbsoluteVertexPositions(out.data(), count, stride, buffer);
            break;
        case 1:
            DecodeRelativeVertexPositions(out.data(), base.data(), count, stride, stride, buffer);
            break;
        case 2:
            DecodeAngleVertexNormals(out.data(), count, stride, buffer);
            break;
        default:
            DecodeRelativeVertexNormals(out.data(), base.data(), count, stride, stride, buffer);
            break;
    }
    if (buffer.GetPosition() > int32_t(size * 8)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool registered = [] {
        Meta::InstallAreaCatalogues();
        Meta::RegisterEngineTypes();
        // Handle keys name their resources in the handle table.
        Thread::InitMainThread();
        HandleObjectTable::Initialize();
        HandleObjectInfo::CreateEmptyInfo();
        return true;
    }();
    (void)registered;
    if (size < 3) return 0;
    const uint8_t pick = data[0] % 20;
    const int32_t number = int32_t(data[1]) | int32_t(data[2]) << 8;
    if (pick >= 14 && pick < 18) {
        Decode(uint8_t(pick - 14), number % 2048, data + 3, size - 3);
        return 0;
    }
    Ptr<DataStream> source = DataStreamFactory::CreateMemoryBufferStream(
        Symbol("fuzz.bin"), const_cast<uint8_t*>(data + 3), size - 3);
    MetaStream stream;
    bool compress = false;
    if (!source || !stream.Attach(source, MetaStream::eMode_Read, &compress)) return 0;
    // The key buffer as an animation file sizes it.
    std::vector<uint8_t> keys(size_t(number) + 1);
    uint8_t* k = keys.data();
    switch (pick) {
        case 0:
            Evaluate<CompressedKeys<float>, float>(stream, k, number);
            break;
        case 1:
            Evaluate<CompressedKeys<Vector3>, Vector3>(stream, k, number);
            break;
        case 2:
            Evaluate<CompressedKeys<Quaternion>, Quaternion>(stream, k, number);
            break;
        case 3:
            Evaluate<CompressedKeys<Transform>, Transform>(stream, k, number);
            break;
        case 4:
            Evaluate<CompressedKeys<String>, String>(stream, k, number);
            break;
        case 5:
            Evaluate<CompressedKeys<Symbol>, Symbol>(stream, k, number);
            break;
        case 6:
            Evaluate<CompressedQuaternionKeys2, Quaternion>(stream, k, number);
            break;
        case 7:
            Evaluate<CompressedVector3Keys2, Vector3>(stream, k, number);
            break;
        case 8:
            Evaluate<CompressedTransformKeys, Transform>(stream, k, number);
            break;
        case 9:
            Phonemes(stream, k, number);
            break;
        case 10:
            Evaluate<CompressedVertexPositionKeys, K7PositionSample>(stream, k, number);
            break;
        case 11:
            Evaluate<CompressedVertexNormalKeys, K7NormalSample>(stream, k, number);
            break;
        case 12:
            EvaluatePose<CompressedSkeletonPoseKeys>(stream, k, number);
            break;
        case 13:
            EvaluatePose<CompressedSkeletonPoseKeys2>(stream, k, number);
            break;
        case 18:
            Evaluate<CompressedKeys<AnimOrChore>, AnimOrChore>(stream, k, number);
            break;
        default:
            Evaluate<CompressedKeys<Handle<K7Texture>>, Handle<K7Texture>>(stream, k, number);
            break;
    }
    stream.Close();
    return 0;
}
