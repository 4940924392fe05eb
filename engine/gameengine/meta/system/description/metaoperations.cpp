// Meta operations: the default implementations, their table by id and the
// reported-message sets of the comparison and arithmetic defaults.
#include "gameengine/meta/system/description/metaoperations.h"

#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>

#include "gameengine/meta/system/handles/asyncsave.h"
#include "gameengine/meta/system/containers/containerinterface.h"
#include "gameengine/meta/system/types/enumbase.h"
#include "gameengine/meta/system/stream/memberserializer.h"
#include "gameengine/meta/system/handles/metaembedded.h"
#include "gameengine/meta/system/types/metaintrinsics.h"
#include "gameengine/meta/system/types/metamath.h"
#include "gameengine/meta/system/containers/set.h"
#include "gameengine/meta/system/description/stringmembersearch.h"
#include "platform/os/sync.h"

namespace {

// One process-wide set of messages per operation; each distinct type without
// an implementation is recorded once.
class ReportedMessages {
public:
    void Record(const char* operation, MetaClassDescription* type) {
        char text[1024];
        const String name = type ? type->GetCleanTypeName() : String();
        std::snprintf(text, sizeof(text), "Need to implement %s for \"%s\"", operation, name.c_str());
        os::ScopedLock lock(mLock);
        mMessages.insert(String(text));
    }
    // Test double's entry: the engine never calls this; tests count the reported messages through it.
    int32_t Count() {
        os::ScopedLock lock(mLock);
        return int32_t(mMessages.size());
    }

private:
    os::CriticalSection mLock{4000};
    Set<String> mMessages;
};

ReportedMessages& ComparisonMessages() {
    static ReportedMessages messages;
    return messages;
}

ReportedMessages& ArithmeticMessages() {
    static ReportedMessages messages;
    return messages;
}

// Runs `id` of `type` on the object, or `fallback`.
int32_t Run(void* object, MetaClassDescription* type, MetaMemberDescription* member, int32_t id,
            MetaOperation fallback, void* userData) {
    MetaOperation op = type ? type->FindOperation(id) : nullptr;
    if (!op) op = fallback;
    return op ? op(object, type, member, userData) : eMetaOp_Fail;
}

bool Is(const MetaClassDescription* d, Symbol name) { return d && d->mTypeSymbol == name; }

template <class T>
bool Is(const MetaClassDescription* d) {
    return d == GetMetaClassDescription<T>();
}

// A temporary of `type` converted from (value, valueType), or null when the
// types are the same (the value is used as it is).
void* ConvertedTemporary(MetaClassDescription* type, const void* value, MetaClassDescription* valueType,
                         bool* failed) {
    *failed = false;
    if (type == valueType) return nullptr;
    void* temporary = type ? type->New() : nullptr;
    if (!temporary) {
        *failed = true;
        return nullptr;
    }
    ConvertFromRequest request{value, valueType};
    Run(temporary, type, nullptr, MetaOperation_ConvertFrom, &Meta::DefaultConvertFrom, &request);
    return temporary;
}

// Element by element from one container into another, keys converted where
// their types differ and indices turned into keys for a keyed target.
bool ConvertContainer(void* object, MetaClassDescription* d, const ConvertFromRequest& request) {
    MetaClassDescription* base = GetMetaClassDescription<ContainerInterface>();
    auto* source = static_cast<ContainerInterface*>(request.mpSourceType->CastToBase(request.mpSource, base));
    auto* target = static_cast<ContainerInterface*>(d->CastToBase(object, base));
    if (!source || !target) return false;
    // The walk rereads the source's count after every added element: a
    // container converted from itself would grow without end.
    if (source == target) return true;
    MetaClassDescription* targetKeyType = target->GetKeyClassDescription();
    MetaClassDescription* targetValueType = target->GetValueClassDescription();
    const bool targetKeyed = target->IsKeyed();
    const bool sourceKeyed = source->IsKeyed();
    for (int32_t i = 0; i < source->GetNumElements(); ++i) {
        bool failed = false;
        int32_t index = i;
        const void* key = sourceKeyed ? source->GetKey(i) : nullptr;
        void* keyTemporary = nullptr;
        if (sourceKeyed && targetKeyed) {
            keyTemporary = ConvertedTemporary(targetKeyType, key, source->GetKeyClassDescription(), &failed);
        } else if (targetKeyed) {
            key = &index;
            keyTemporary =
                ConvertedTemporary(targetKeyType, key, GetMetaClassDescription<int32_t>(), &failed);
        }
        if (keyTemporary) key = keyTemporary;
        const void* value = source->GetElement(i);
        void* valueTemporary =
            ConvertedTemporary(targetValueType, value, source->GetValueClassDescription(), &failed);
        if (valueTemporary) value = valueTemporary;
        if (!failed) target->AddElementAndNotify(i, key, value, targetValueType);
        if (keyTemporary) targetKeyType->Delete(keyTemporary);
        if (valueTemporary) targetValueType->Delete(valueTemporary);
    }
    return true;
}

int32_t ReadInt32(const void* p) {
    int32_t v;
    std::memcpy(&v, p, sizeof(v));
    return v;
}

// TextAlignmentType's combined flag value as one of the split enumerations.
int32_t AlignmentFor(int32_t value, bool horizontal) {
    if (horizontal) return value == 1 ? 1 : value == 2 ? 2 : value == 4 ? 3 : 0;
    return value == 8 ? 1 : value == 16 ? 2 : value == 32 ? 3 : 0;
}

template <class V>
void SplatFloat(void* object, float value) {
    float* out = reinterpret_cast<float*>(object);
    for (size_t i = 0; i < sizeof(V) / sizeof(float); ++i)
        out[i] = value;
}

// Ids without an entry have no default of the meta core.
constexpr std::array<MetaOperation, kMetaOperationIdLimit> MakeDefaults() {
    std::array<MetaOperation, kMetaOperationIdLimit> t{};
    t[MetaOperation_ConvertFrom] = &Meta::DefaultConvertFrom;
    t[MetaOperation_CreateAnimMixer] = &Meta::DefaultCreateAnimMixer;
    t[MetaOperation_CreateAttachmentValue] = &Meta::DefaultCreateAttachmentValue;
    t[MetaOperation_Equivalence] = &Meta::DefaultEquivalence;
    t[MetaOperation_FromString] = &Meta::DefaultFromString;
    t[MetaOperation_GetLength] = &Meta::DefaultGetLength;
    t[MetaOperation_LoadDependentResources] = &Meta::DefaultLoadDependentResources;
    t[MetaOperation_ObjectCrc] = &Meta::DefaultObjectCrc;
    t[MetaOperation_ScriptLock] = &Meta::DefaultScriptLock;
    t[MetaOperation_ScriptUnlock] = &Meta::DefaultScriptUnlock;
    t[MetaOperation_GetVersionCrc] = &MetaClassDescription::ComputeVersionCrc;
    t[MetaOperation_SetObjectName] = &Meta::DefaultSetObjectName;
    t[MetaOperation_ToString] = &Meta::DefaultToString;
    t[MetaOperation_GetObjectName] = &Meta::DefaultGetObjectName;
    t[MetaOperation_CollectObjectsOfType] = &Meta::CollectObjectsOfTypeDefault;
    t[MetaOperation_RenewDlgObjIDs] = &Meta::DefaultRenewDlgObjIDs;
    t[MetaOperation_GetDlgObjID] = &Meta::DefaultOperation36;
    t[MetaOperation_Comparison] = &Meta::DefaultComparison;
    t[MetaOperation_Arithmetic] = &Meta::DefaultArithmetic;
    t[MetaOperation_StringSearch] = &Meta::DefaultStringSearch;
    t[MetaOperation_CreateComputedValue] = &Meta::DefaultCreateComputedValue;
    t[MetaOperation_PreloadDependentResources] = &Meta::DefaultPreloadDependentResources;
    t[MetaOperation_CollectHandles] = &Meta::DefaultCollectHandles;
    t[MetaOperation_AddToCache] = &Meta::RegisterEmbeddedResources;
    t[MetaOperation_RemoveFromCache] = &Meta::UnregisterEmbeddedResources;
    t[MetaOperation_Serialize] = &Meta::DefaultSerialize;
    t[MetaOperation_SerializeFinish] = &Meta::DefaultSerializeFinish;
    t[MetaOperation_Destroy] = &Meta::DeleteObjectOp;
    t[MetaOperation_GetSize] = &Meta::DefaultGetSize;
    t[MetaOperation_DeleteObject] = &Meta::DeleteObjectOp;
    t[MetaOperation_PropertyValueLoaded] = &Meta::ReturnSuccess;
    t[MetaOperation_PropertyValueSaving] = &Meta::ReturnSuccess;
    t[MetaOperation_ChoreDlgNotify] = &Meta::DefaultSucceed;
    return t;
}
constexpr std::array<MetaOperation, kMetaOperationIdLimit> kDefaults = MakeDefaults();

// Defaults given by later layers; they take precedence over the table.
std::atomic<MetaOperation> gDefaultOverrides[kMetaOperationIdLimit];

}  // namespace

MetaObjectList::~MetaObjectList() { Memory::Free(mpStorage); }

bool MetaObjectList::Add(void* object) {
    if (mSize == mCapacity) {
        const int32_t capacity = mCapacity + (mCapacity ? mCapacity : 8);
        auto* storage = static_cast<void**>(Memory::Alloc(sizeof(void*) * size_t(capacity), 16));
        if (!storage) return false;
        if (mSize) std::memcpy(storage, mpStorage, sizeof(void*) * size_t(mSize));
        Memory::Free(mpStorage);
        mpStorage = storage;
        mCapacity = capacity;
    }
    mpStorage[mSize++] = object;
    return true;
}

namespace Meta {

MetaOperation GetDefaultOperation(int32_t id) {
    if (id < 0 || id >= kMetaOperationIdLimit) return nullptr;
    if (MetaOperation op = gDefaultOverrides[id].load(std::memory_order_acquire)) return op;
    return kDefaults[id];
}

void SetDefaultOperation(int32_t id, MetaOperation function) {
    if (id < 0 || id >= kMetaOperationIdLimit) return;
    gDefaultOverrides[id].store(function, std::memory_order_release);
}

namespace {
std::atomic<AsyncSaveFunction> gAsyncSave{nullptr};
}  // namespace

void SetAsyncSave(AsyncSaveFunction save) { gAsyncSave.store(save, std::memory_order_release); }

AsyncSaveFunction GetAsyncSave() { return gAsyncSave.load(std::memory_order_acquire); }

namespace {
AnimMixerMaker gAnimMixerMaker = nullptr;
}  // namespace

void SetAnimMixerMaker(AnimMixerMaker maker) { gAnimMixerMaker = maker; }

AnimMixerMaker GetAnimMixerMaker() { return gAnimMixerMaker; }

int32_t CreateAnimMixerThroughMaker(void*, MetaClassDescription* description, MetaMemberDescription*,
                                    void* userData) {
    auto* request = static_cast<CreateAnimMixerRequest*>(userData);
    if (!request) return eMetaOp_Fail;
    request->mpMixer = request->mFlag == 0 && gAnimMixerMaker ? gAnimMixerMaker(description) : nullptr;
    return eMetaOp_Succeed;
}

int32_t PerformOperation(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                         int32_t id, void* userData) {
    return Run(object, description, member, id, GetDefaultOperation(id), userData);
}

int32_t SerializeObject(MetaStream* stream, void* object, MetaClassDescription* description) {
    const int32_t result = PerformOperation(object, description, nullptr, MetaOperation_Serialize, stream);
    if (result != eMetaOp_Succeed) return result;
    return PerformOperation(object, description, nullptr, MetaOperation_SerializeFinish, stream);
}

int32_t GetObjectSize(void* object, MetaClassDescription* description) {
    uint32_t size = 0;
    PerformOperation(object, description, nullptr, MetaOperation_GetSize, &size);
    return int32_t(size);
}

int32_t DefaultComparison(void*, MetaClassDescription* d, MetaMemberDescription*, void*) {
    ComparisonMessages().Record("MetaOperation_Comparison", d);
    return eMetaOp_Fail;
}

int32_t DefaultArithmetic(void*, MetaClassDescription* d, MetaMemberDescription*, void*) {
    ArithmeticMessages().Record("MetaOperation_Arithmetic", d);
    return eMetaOp_Fail;
}

int32_t CountReportedMessages(int32_t id) {
    if (id == MetaOperation_Comparison) return ComparisonMessages().Count();
    if (id == MetaOperation_Arithmetic) return ArithmeticMessages().Count();
    return 0;
}

int32_t DefaultConvertFrom(void* object, MetaClassDescription* d, MetaMemberDescription*, void* userData) {
    const auto* request = static_cast<const ConvertFromRequest*>(userData);
    if (!object || !d || !request || !request->mpSource || !request->mpSourceType) return eMetaOp_Fail;
    MetaClassDescription* s = request->mpSourceType;
    const void* source = request->mpSource;

    if (ConvertContainer(object, d, *request)) return eMetaOp_Succeed;
    if (Is<bool>(d) && Is<int32_t>(s)) {
        *static_cast<bool*>(object) = ReadInt32(source) != 0;
        return eMetaOp_Succeed;
    }
    if (Is<int32_t>(d)) {
        if (const void* part = s->CastToBase(source, GetMetaClassDescription<EnumBase>())) {
            *static_cast<int32_t*>(object) = ReadInt32(part);
            return eMetaOp_Succeed;
        }
    }
    if (Is<uint32_t>(d) && Is<uint64_t>(s)) {
        *static_cast<uint32_t*>(object) = uint32_t(*static_cast<const uint64_t*>(source));
        return eMetaOp_Succeed;
    }
    if (Is<int16_t>(d) && Is<int32_t>(s)) {
        *static_cast<int16_t*>(object) = int16_t(ReadInt32(source));
        return eMetaOp_Succeed;
    }
    if (Is<int32_t>(d) && Is<int32_t>(s)) {
        *static_cast<int32_t*>(object) = ReadInt32(source);
        return eMetaOp_Succeed;
    }
    if (Is(s, "TextAlignmentType"_sym)) {
        const int32_t value = ReadInt32(source);
        if (Is(d, "EnumHTextAlignmentType"_sym))
            *static_cast<int32_t*>(object) = AlignmentFor(value, true);
        else if (Is(d, "EnumVTextAlignmentType"_sym))
            *static_cast<int32_t*>(object) = AlignmentFor(value, false);
        return eMetaOp_Succeed;
    }
    if (Is<float>(s)) {
        const float value = *static_cast<const float*>(source);
        if (Is<Vector2>(d)) {
            SplatFloat<Vector2>(object, value);
            return eMetaOp_Succeed;
        }
        if (Is<Vector3>(d)) {
            SplatFloat<Vector3>(object, value);
            return eMetaOp_Succeed;
        }
        if (Is<Vector4>(d)) {
            SplatFloat<Vector4>(object, value);
            return eMetaOp_Succeed;
        }
    }
    if (Is<ColorHDR>(d) && Is<Color>(s)) {
        const auto& c = *static_cast<const Color*>(source);
        *static_cast<ColorHDR*>(object) = ColorHDR{c.r, c.g, c.b, 1.0f};
        return eMetaOp_Succeed;
    }
    if (Is<Color>(d) && Is<ColorHDR>(s)) {
        const auto& c = *static_cast<const ColorHDR*>(source);
        *static_cast<Color*>(object) = Color{c.r * c.intensity, c.g * c.intensity, c.b * c.intensity, 1.0f};
        return eMetaOp_Succeed;
    }
    const bool fromInt = Is(s, "int"_sym);
    if (fromInt && d->HasFlags(MetaFlag_EnumWrapper) && d->mSize == 4) {
        *static_cast<int32_t*>(object) = ReadInt32(source);
        return eMetaOp_Succeed;
    }
    if (fromInt && Is<bool>(d)) {
        *static_cast<bool*>(object) = ReadInt32(source) == 1;
        return eMetaOp_Succeed;
    }
    if (Is(d, "EnumK7LightEnvBakeOnStatic"_sym) && Is<bool>(s)) {
        *static_cast<int32_t*>(object) = *static_cast<const bool*>(source) ? 1 : 0;
        return eMetaOp_Succeed;
    }
    return eMetaOp_Fail;
}

int32_t DefaultObjectCrc(void* object, MetaClassDescription* d, MetaMemberDescription* member,
                         void* userData) {
    if (!d || d->HasFlags(MetaFlag_NoObjectCrc) || (member && (member->mFlags & MetaFlag_NoObjectCrc)))
        return eMetaOp_Succeed;
    bool ok = true;
    for (MetaMemberDescription* m = d->mFirstMember; m; m = m->mNextMember) {
        MetaClassDescription* type = m->mMemberType;
        if ((m->mFlags & MetaFlag_NoObjectCrc) || !type || type->HasFlags(MetaFlag_NoObjectCrc)) continue;
        void* part = static_cast<char*>(object) + m->mOffset;
        if (Run(part, type, m, MetaOperation_ObjectCrc, &DefaultObjectCrc, userData) == eMetaOp_Fail)
            ok = false;
    }
    return ok ? eMetaOp_Succeed : eMetaOp_Fail;
}

int32_t CollectObjectsOfTypeDefault(void* object, MetaClassDescription* d, MetaMemberDescription*,
                                    void* userData) {
    auto* collection = static_cast<ObjectCollection*>(userData);
    if (!d || !collection || !collection->mpList) return eMetaOp_Fail;
    MetaClassDescription* wanted = collection->mpWantedType;
    if (d == wanted) return collection->mpList->Add(object) ? eMetaOp_Succeed : eMetaOp_Fail;
    if ((collection->mFlags & eCollect_Derived) && d->IsDerivedFrom(wanted))
        return collection->mpList->Add(d->CastToBase(object, wanted)) ? eMetaOp_Succeed : eMetaOp_Fail;
    bool ok = true;
    for (MetaMemberDescription* m = d->mFirstMember; m; m = m->mNextMember) {
        void* part = static_cast<char*>(object) + m->mOffset;
        if (Run(part, m->mMemberType, m, MetaOperation_CollectObjectsOfType, &CollectObjectsOfTypeDefault,
                userData) == eMetaOp_Fail)
            ok = false;
    }
    return ok ? eMetaOp_Succeed : eMetaOp_Fail;
}

int32_t DefaultGetObjectName(void*, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    if (userData) *static_cast<String*>(userData) = "K7 Object";
    return eMetaOp_Fail;
}

int32_t DefaultSetObjectName(void*, MetaClassDescription*, MetaMemberDescription*, void*) {
    return eMetaOp_Succeed;
}

int32_t DefaultLoadDependentResources(void*, MetaClassDescription*, MetaMemberDescription*, void*) {
    return eMetaOp_Invalid;
}

int32_t DefaultPreloadDependentResources(void*, MetaClassDescription*, MetaMemberDescription*, void*) {
    return eMetaOp_Invalid;
}

int32_t DefaultGetLength(void*, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    if (userData) *static_cast<float*>(userData) = 0.0f;
    return eMetaOp_Fail;
}

int32_t DefaultGetSize(void*, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    if (userData) *static_cast<uint32_t*>(userData) = 0;
    return eMetaOp_Succeed;
}

int32_t DefaultToString(void*, MetaClassDescription*, MetaMemberDescription*, void*) { return eMetaOp_Fail; }

int32_t DefaultScriptLock(void*, MetaClassDescription*, MetaMemberDescription*, void*) {
    return eMetaOp_Invalid;
}

int32_t DefaultScriptUnlock(void*, MetaClassDescription*, MetaMemberDescription*, void*) {
    return eMetaOp_Invalid;
}

int32_t DefaultRenewDlgObjIDs(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                              void* userData) {
    return CallOperationOnMembers(object, d, m, MetaOperation_RenewDlgObjIDs, &DefaultRenewDlgObjIDs,
                                  userData)
               ? eMetaOp_Succeed
               : eMetaOp_Fail;
}

int32_t DefaultOperation36(void* object, MetaClassDescription* d, MetaMemberDescription* m, void* userData) {
    return CallOperationOnMembers(object, d, m, MetaOperation_GetDlgObjID, &DefaultOperation36, userData)
               ? eMetaOp_Succeed
               : eMetaOp_Fail;
}

int32_t DefaultCollectHandles(void*, MetaClassDescription*, MetaMemberDescription*, void*) {
    return eMetaOp_Succeed;
}

int32_t DeleteObjectOp(void* object, MetaClassDescription* d, MetaMemberDescription*, void*) {
    if (d) d->Delete(object);
    return eMetaOp_Succeed;
}

int32_t DefaultFromString(void*, MetaClassDescription*, MetaMemberDescription*, void*) {
    return eMetaOp_Fail;
}

int32_t DefaultEquivalence(void* object, MetaClassDescription* d, MetaMemberDescription*, void* userData) {
    auto* request = static_cast<EquivalenceRequest*>(userData);
    if (!request) return eMetaOp_Fail;
    if (!d || !object || !request->mpOther) {
        request->mbEqual = object == request->mpOther;
        return request->mbEqual;
    }
    if (!d->mFirstMember) {
        request->mbEqual = std::memcmp(object, request->mpOther, d->mSize) == 0;
        return request->mbEqual;
    }
    request->mbEqual = true;
    for (MetaMemberDescription* m = d->mFirstMember; m; m = m->mNextMember) {
        EquivalenceRequest part{false, static_cast<const char*>(request->mpOther) + m->mOffset};
        Run(static_cast<char*>(object) + m->mOffset, m->mMemberType, m, MetaOperation_Equivalence,
            &DefaultEquivalence, &part);
        if (!part.mbEqual) {
            request->mbEqual = false;
            break;
        }
    }
    return request->mbEqual;
}

int32_t DefaultCreateAnimMixer(void*, MetaClassDescription*, MetaMemberDescription*, void*) {
    return eMetaOp_Fail;
}

int32_t DefaultCreateComputedValue(void*, MetaClassDescription*, MetaMemberDescription*, void*) {
    return eMetaOp_Fail;
}

int32_t DefaultCreateAttachmentValue(void*, MetaClassDescription*, MetaMemberDescription*, void*) {
    return eMetaOp_Fail;
}

int32_t ReturnSuccess(void*, MetaClassDescription*, MetaMemberDescription*, void*) { return eMetaOp_Succeed; }

int32_t DefaultSucceed(void*, MetaClassDescription*, MetaMemberDescription*, void*) { return eMetaOp_Succeed; }

int32_t PropertyValueObjectCrc(void* value, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    constexpr uint32_t kInlineBytes = 40;
    if (!value) return eMetaOp_Invalid;
    MetaClassDescription* type;
    std::memcpy(&type, value, sizeof(type));
    if (!type) return eMetaOp_Invalid;
    char* storage = static_cast<char*>(value) + sizeof(MetaClassDescription*);
    void* object = storage;
    if (type->mSize > kInlineBytes) {
        std::memcpy(&object, storage, sizeof(object));
        if (!object) return eMetaOp_Invalid;
    }
    return Run(object, type, nullptr, MetaOperation_ObjectCrc, &DefaultObjectCrc, userData);
}

}  // namespace Meta

AnimationMixerBase* MetaClassDescription::CreateAnimMixer(MetaClassDescription* valueType, int32_t flag) {
    if (!valueType) return nullptr;
    CreateAnimMixerRequest request{flag, nullptr};
    Meta::PerformOperation(nullptr, valueType, nullptr, MetaOperation_CreateAnimMixer, &request);
    return request.mpMixer;
}
