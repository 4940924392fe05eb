// Descriptions of the math value types, their text and comparison operations
// and their array instances.
#include "gameengine/meta/system/types/metamath.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>

#include "gameengine/meta/system/containers/dcarrayimpl.h"
#include "gameengine/meta/system/stream/memberserializer.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/stream/metastream.h"

namespace {

// Components are printed as the C library's "%f" prints doubles.
void FormatFloats(String& out, const float* values, int count) {
    // Four floats fit easily: the longest has a sign, 39 digits, a point and 6 decimals, 47
    // characters, so four with their commas take 191.
    char text[512];
    size_t used = 0;
    for (int i = 0; i < count && used < sizeof(text); ++i) {
        // The values 1, 0.5 and -2 give "1.000000,0.500000,-2.000000". Six decimals are all that
        // is kept, so 0.0000001 prints as zero and does not survive a trip through text.
        const int n = std::snprintf(text + used, sizeof(text) - used, i ? ",%f" : "%f", double(values[i]));
        if (n < 0) break;
        used += size_t(n);
    }
    // snprintf returns the length it wanted, not what it wrote, so used can run past the buffer.
    // The text is then cut to the 511 characters before the terminator.
    out.assign(text, used < sizeof(text) ? used : sizeof(text) - 1);
}

// The stored form of a type made of `kCount` floats: the components in
// order, nothing around them.
template <int kCount>
int32_t FloatsSerialize(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    auto* stream = static_cast<MetaStream*>(userData);
    if (!stream) return eMetaOp_Fail;
    // The object must begin with kCount floats without gaps; FillFloatRecord asserts this for the
    // types that use it.
    auto* values = reinterpret_cast<float*>(object);
    bool whole = true;
    // As the call comes before the &&, the remaining components still go through the stream after
    // one fails.
    for (int i = 0; i < kCount; ++i)
        whole = stream->serialize_float(values[i]) && whole;
    return whole ? eMetaOp_Succeed : eMetaOp_Fail;
}

// The text operations of a type made of `kCount` floats.
template <int kCount>
int32_t FloatsToString(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    FormatFloats(*static_cast<String*>(userData), reinterpret_cast<const float*>(object), kCount);
    return eMetaOp_Succeed;
}

template <int kCount>
int32_t FloatsFromString(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    float values[kCount];
    // kCount may be smaller than the record: ColorHDR reads three, and its fourth float keeps its
    // value.
    Meta::ReadCommaSeparatedFloats(*static_cast<const String*>(userData), values, kCount);
    auto* out = reinterpret_cast<float*>(object);
    for (int i = 0; i < kCount; ++i)
        out[i] = values[i];
    return eMetaOp_Succeed;
}

// Equal when the squared distance is below the threshold; a distance that is
// not a number counts as below it.
template <class T>
int32_t VectorEquivalence(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    // Squared limits: 1e-6 is a distance of 0.001 for Vector2, and 1e-8 is 0.0001 for the larger
    // type. Vectors 0.0002 apart have a squared distance of 4e-8, so they are equal as Vector2 and
    // different as Vector3.
    constexpr float kThreshold = sizeof(T) == sizeof(Vector2) ? 1e-6f : 1e-8f;
    auto* request = static_cast<EquivalenceRequest*>(userData);
    const T d = *static_cast<const T*>(object) - *static_cast<const T*>(request->mpOther);
    request->mbEqual = !(Dot(d, d) >= kThreshold);
    return eMetaOp_Succeed;
}

// Equal unless some component pair is ordered one way or the other: no
// tolerance, +0 equals -0, and a pair holding a NaN counts as equal.
template <int kCount>
int32_t ComponentEquivalence(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    auto* request = static_cast<EquivalenceRequest*>(userData);
    const auto* a = reinterpret_cast<const float*>(object);
    const auto* b = static_cast<const float*>(request->mpOther);
    bool equal = true;
    // Two ordered comparisons instead of !=, which would be true for a NaN. The test is on
    // components, so a quaternion and its negation differ here although they stand for the same
    // rotation.
    for (int i = 0; i < kCount; ++i)
        if (a[i] < b[i] || a[i] > b[i]) equal = false;
    request->mbEqual = equal;
    return eMetaOp_Succeed;
}

// Runs the operation that the part's own description installs, so a transform's text follows
// whatever Quaternion and Vector3 do. Fails when the type has no such operation.
int32_t RunOnPart(MetaClassDescription* type, int32_t id, void* part, void* userData) {
    MetaOperation op = type->FindOperation(id);
    return op ? op(part, type, nullptr, userData) : eMetaOp_Fail;
}

// "<rotation text>|<translation text>".
int32_t TransformToString(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    auto* t = static_cast<Transform*>(object);
    String rotation, translation;
    // No rotation with a translation of 1, 2, 3 gives
    // "0.000000,0.000000,0.000000,1.000000|1.000000,2.000000,3.000000".
    RunOnPart(GetMetaClassDescription<Quaternion>(), MetaOperation_ToString, &t->mRot, &rotation);
    RunOnPart(GetMetaClassDescription<Vector3>(), MetaOperation_ToString, &t->mTrans, &translation);
    *static_cast<String*>(userData) = rotation + "|" + translation;
    return eMetaOp_Succeed;
}

// Text without a '|' leaves the transform as it was.
int32_t TransformFromString(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    auto* t = static_cast<Transform*>(object);
    const String text(*static_cast<const String*>(userData));
    const size_t bar = text.find('|');
    if (bar == String::npos) return eMetaOp_Succeed;
    // Splits at the first bar, with the rotation before it and the translation after. Short parts
    // follow the rule of ReadCommaSeparatedFloats, so "0,0,0,1|5" sets all three translation
    // components to 5.
    String rotation = text.substr(0, bar), translation = text.substr(bar + 1);
    RunOnPart(GetMetaClassDescription<Quaternion>(), MetaOperation_FromString, &t->mRot, &rotation);
    RunOnPart(GetMetaClassDescription<Vector3>(), MetaOperation_FromString, &t->mTrans, &translation);
    return eMetaOp_Succeed;
}

// Colours start opaque (alpha or intensity 1), unlike the bare records.
template <class T>
struct ColorTypeFunctions {
    // A failed allocation returns null without constructing. The block is later freed by the plain
    // table's Delete, so it has to come from an allocator that Delete matches.
    static void* New() {
        void* block = Memory::Alloc(sizeof(T), 16);
        if (block) Construct(block);
        return block;
    }
    static void Construct(void* address) { new (address) T{0.0f, 0.0f, 0.0f, 1.0f}; }
    // Only New and Construct differ from the plain table; copying, destroying and freeing do not
    // depend on the starting colour.
    static constexpr MetaTypeFunctions kTable{&New,
                                              &MetaPlainTypeFunctions<sizeof(T)>::Delete,
                                              &Construct,
                                              &MetaPlainTypeFunctions<sizeof(T)>::CopyConstruct,
                                              &MetaPlainTypeFunctions<sizeof(T)>::Destroy,
                                              nullptr};
};

// Fills the description of a record of N packed floats named `names`.
template <class T, size_t N, size_t K>
void FillFloatRecord(MetaClassDescription* d, uint32_t flags, const MetaTypeFunctions* functions,
                     MetaOperationDescription (&operations)[K], MetaMemberDescription (&members)[N],
                     const char* const (&names)[N]) {
    // N comes from the list of names, so a missing or extra name, or padding in the record, stops
    // the build here.
    static_assert(sizeof(T) == N * sizeof(float), "the components are the whole record");
    d->AddFlags(flags);
    d->mTypeFunctions = functions;
    d->InstallOperations(operations);
    // Stored as the packed components, by its own serializer or the default one.
    MetaOperation serializer = &Meta::DefaultSerialize;
    // Vector3, Vector4 and Quaternion bring their own Serialize; Vector2, Color and ColorHDR have
    // none and keep the default one.
    for (const MetaOperationDescription& op : operations)
        if (op.mId == MetaOperation_Serialize) serializer = op.mFunction;
    d->SetOwnBytesSerializer(serializer);
    MetaClassDescription* type = GetMetaClassDescription<float>();
    // Offsets follow from the position in the list, so the names must be in memory order: the
    // third lands at byte 8.
    for (size_t i = 0; i < N; ++i)
        d->AddMember(&members[i], names[i], int64_t(i * sizeof(float)), 0, type);
}

}  // namespace

namespace Meta {

void ReadCommaSeparatedFloats(const String& text, float* out, int count) {
    // A working copy, because each number is cut off the front once it has been read.
    String rest(text);
    for (int i = 0; i < count; ++i) {
        // strtod stops at the comma and gives 0 when no number is there, so "1,,3" reads as 1, 0,
        // 3.
        out[i] = float(std::strtod(rest.c_str(), nullptr));
        const size_t comma = rest.find(',');
        // Without a further comma the text stays, and its number fills the remaining places: "1,2"
        // read as three floats gives 1, 2, 2, and "5" gives 5, 5, 5.
        if (comma != String::npos) rest.erase(0, comma + 1);
    }
}

}  // namespace Meta

// Has no Serialize of its own, so FillFloatRecord gives it the default one.
void MetaType<Vector2>::RegisterMetaClass(MetaClassDescription* d) {
    static MetaOperationDescription sOperations[] = {
        {MetaOperation_ToString, &FloatsToString<2>},
        {MetaOperation_FromString, &FloatsFromString<2>},
        {MetaOperation_Equivalence, &VectorEquivalence<Vector2>},
    };
    static MetaMemberDescription sMembers[2];
    FillFloatRecord<Vector2>(d, MetaFlag_NotBlocked | MetaFlag_Bit4, &MetaTypeFunctionsOf<Vector2>::kTable,
                             sOperations, sMembers, {"x", "y"});
}

void MetaType<Vector3>::RegisterMetaClass(MetaClassDescription* d) {
    static MetaOperationDescription sOperations[] = {
        {MetaOperation_Serialize, &FloatsSerialize<3>},
        {MetaOperation_ToString, &FloatsToString<3>},
        {MetaOperation_FromString, &FloatsFromString<3>},
        {MetaOperation_Equivalence, &VectorEquivalence<Vector3>},
    };
    static MetaMemberDescription sMembers[3];
    FillFloatRecord<Vector3>(d, MetaFlag_NotBlocked | MetaFlag_Bit4, &MetaTypeFunctionsOf<Vector3>::kTable,
                             sOperations, sMembers, {"x", "y", "z"});
}

// Installs no Equivalence and leaves out MetaFlag_Bit4, unlike the other vectors.
void MetaType<Vector4>::RegisterMetaClass(MetaClassDescription* d) {
    static MetaOperationDescription sOperations[] = {
        {MetaOperation_Serialize, &FloatsSerialize<4>},
        {MetaOperation_ToString, &FloatsToString<4>},
        {MetaOperation_FromString, &FloatsFromString<4>},
    };
    static MetaMemberDescription sMembers[4];
    FillFloatRecord<Vector4>(d, MetaFlag_NotBlocked, &MetaTypeFunctionsOf<Vector4>::kTable, sOperations,
                             sMembers, {"x", "y", "z", "w"});
}

void MetaType<Quaternion>::RegisterMetaClass(MetaClassDescription* d) {
    static MetaOperationDescription sOperations[] = {
        {MetaOperation_Serialize, &FloatsSerialize<4>},
        {MetaOperation_ToString, &FloatsToString<4>},
        {MetaOperation_FromString, &FloatsFromString<4>},
        {MetaOperation_Equivalence, &ComponentEquivalence<4>},
    };
    // In the order x, y, z, w, which is also the order of the text and of the stored floats.
    static MetaMemberDescription sMembers[4];
    FillFloatRecord<Quaternion>(d, MetaFlag_NotBlocked | MetaFlag_Bit4,
                                &MetaTypeFunctionsOf<Quaternion>::kTable, sOperations, sMembers,
                                {"x", "y", "z", "w"});
}

void MetaType<Transform>::RegisterMetaClass(MetaClassDescription* d) {
    static MetaOperationDescription sOperations[] = {
        {MetaOperation_ToString, &TransformToString},
        {MetaOperation_FromString, &TransformFromString},
    };
    static MetaMemberDescription sRot, sTrans;
    d->mTypeFunctions = &MetaTypeFunctionsOf<Transform>::kTable;
    d->InstallOperations(sOperations);
    // The parts are records of their own, so FillFloatRecord does not apply. offsetof takes up any
    // gap the compiler leaves between them.
    d->AddMember(&sRot, "mRot", offsetof(Transform, mRot), 0, GetMetaClassDescription<Quaternion>());
    d->AddMember(&sTrans, "mTrans", offsetof(Transform, mTrans), 0, GetMetaClassDescription<Vector3>());
}

void MetaType<Color>::RegisterMetaClass(MetaClassDescription* d) {
    static MetaOperationDescription sOperations[] = {
        {MetaOperation_ToString, &FloatsToString<4>},
        {MetaOperation_FromString, &FloatsFromString<4>},
        {MetaOperation_Equivalence, &ComponentEquivalence<4>},
    };
    static MetaMemberDescription sMembers[4];
    // ColorTypeFunctions makes a new colour opaque black; the plain functions would not set alpha
    // to 1.
    FillFloatRecord<Color>(d, MetaFlag_NotBlocked | MetaFlag_Bit4, &ColorTypeFunctions<Color>::kTable,
                           sOperations, sMembers, {"r", "g", "b", "a"});
}

void MetaType<ColorHDR>::RegisterMetaClass(MetaClassDescription* d) {
    // The text covers r, g and b only, so FromString leaves intensity alone, while the comparison
    // uses all four: two colours with the same text can still be unequal.
    static MetaOperationDescription sOperations[] = {
        {MetaOperation_ToString, &FloatsToString<3>},
        {MetaOperation_FromString, &FloatsFromString<3>},
        {MetaOperation_Equivalence, &ComponentEquivalence<4>},
    };
    static MetaMemberDescription sMembers[4];
    FillFloatRecord<ColorHDR>(d, MetaFlag_NotBlocked, &ColorTypeFunctions<ColorHDR>::kTable, sOperations,
                              sMembers, {"r", "g", "b", "intensity"});
}

// The array code comes from dcarrayimpl.h and is instantiated here for these five types; Transform
// and ColorHDR get no array in this list.
QV_INSTANTIATE_CONTAINER(DCArray<Vector2>);
QV_INSTANTIATE_CONTAINER(DCArray<Vector3>);
QV_INSTANTIATE_CONTAINER(DCArray<Vector4>);
QV_INSTANTIATE_CONTAINER(DCArray<Quaternion>);
QV_INSTANTIATE_CONTAINER(DCArray<Color>);
