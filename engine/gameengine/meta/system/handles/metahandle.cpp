// The HandleBase description and the handle operations every handle type shares.
#include "gameengine/meta/system/handles/metahandle.h"

#include "gameengine/core/text/debugnametable.h"
#include "gameengine/core/handles/handleobjecttable.h"
#include "gameengine/meta/base/metalog.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/stream/metastream.h"

namespace {

// Implements what handles do as described types: streaming, conversion, checksum, comparison, text
// and loading of the resource behind them. Each operation gets the handle as a plain pointer, and
// its user data is a stream, a request, a checksum state or a String, depending on the operation.
// The Base functions serve the untyped handle and must find the type themselves, from a stored
// type symbol or the name's extension; the Typed ones are given it by the caller.
// RegisterMetaClass installs the untyped set on the HandleBase description.
constexpr const char kEmptyText[] = " (empty)";

// Streams from version 5 on, and JSON streams, hold names as Symbols.
bool HoldsSymbolNames(MetaStream* stream) {
    // A version 4 stream that is not JSON therefore takes the text branch of both serializers.
    return stream->GetVersion() >= 5 || stream->GetStreamType() == 1;
}

MetaClassDescription* TypeOfExtension(const String& name) {
    const String extension = name.Extension();
    // Null stands both for a name without an extension and for an extension that finds no type.
    // BaseFromString fails on it, while BaseSerialize passes it on with the name.
    return extension.empty() ? nullptr : MetaClassDescription::FindByExtension(extension.c_str());
}

// The operations' empty handle is the one without a record; a handle on the
// shared empty record (a lookup that found nothing) is that record's.
HandleBase& AsHandle(void* object) { return *static_cast<HandleBase*>(object); }

}  // namespace

namespace HandleMeta {

// The result can be empty although the text is not, when the name is held as another type;
// ConvertedTo tells that case from an empty text.
HandleBase HandleForText(const String& text, MetaClassDescription* type) {
    HandleBase handle;
    handle.SetObjectAddress(ResourceAddress(text), type);
    return handle;
}

int32_t BaseSerialize(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    HandleBase& handle = AsHandle(object);
    auto* stream = static_cast<MetaStream*>(userData);
    if (!stream) return eMetaOp_Fail;
    if (stream->IsRead()) {
        if (HoldsSymbolNames(stream)) {
            Symbol name;
            if (!stream->serialize_Symbol(name)) return eMetaOp_Fail;
            // An empty name ends the record, with no type symbol after it. The write branch stops
            // at the same point, and the two must stay in step or the next read starts at the
            // wrong place.
            if (name.IsEmpty()) return eMetaOp_Succeed;
            uint64_t typeSymbol = 0;
            if (!stream->serialize_uint64(typeSymbol)) return eMetaOp_Fail;
            MetaClassDescription* type = MetaClassDescription::FindByTypeSymbol(typeSymbol);
            // An unknown type is logged but is no failure: both fields have been read, so the
            // stream is in the right place, and the name is kept with a null type.
            if (!type)
                MetaLog("Handle %s: its stored type %llu is not registered",
                        DebugNameTable::Describe(name).c_str(), (unsigned long long)typeSymbol);
            handle.SetObjectAddress(ResourceAddress(name), type);
            return eMetaOp_Succeed;
        }
        String name;
        if (!stream->serialize_String(name)) return eMetaOp_Fail;
        if (name.empty()) return eMetaOp_Succeed;
        HandleObjectTable::RetrieveHandle(handle, ResourceAddress(name), TypeOfExtension(name));
        return eMetaOp_Succeed;
    }
    // A handle without a type is written as the empty handle.
    MetaClassDescription* type = handle.GetTypeDescription();
    Symbol name = type ? handle.GetObjectName() : Symbol();
    if (!stream->serialize_Symbol(name)) return eMetaOp_Fail;
    // This return also guards the access to `type` below, since a null type always comes with an
    // empty name.
    if (name.IsEmpty()) return eMetaOp_Succeed;
    uint64_t typeSymbol = type->GetCleanTypeSymbol().GetCRC();
    return stream->serialize_uint64(typeSymbol) ? eMetaOp_Succeed : eMetaOp_Fail;
}

int32_t BaseConvertFrom(void* object, MetaClassDescription* d, MetaMemberDescription* m, void* userData) {
    const auto* request = static_cast<const ConvertFromRequest*>(userData);
    if (request && request->mpSource && request->mpSourceType &&
        request->mpSourceType->HasFlags(MetaFlag_Handle)) {
        // The cast relies on every type with the handle flag having HandleBase at its start. The
        // source's resource is taken over with the type it has, whereas TypedConvertFrom looks the
        // name up again under its own type.
        AsHandle(object) = *static_cast<const HandleBase*>(request->mpSource);
        return eMetaOp_Succeed;
    }
    return Meta::DefaultConvertFrom(object, d, m, userData);
}

int32_t ObjectCrc(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    const HandleBase& handle = AsHandle(object);
    auto* state = static_cast<ObjectCrcState*>(userData);
    // The checksum takes the 8 bytes of the name's value, not the record's address, so it does not
    // depend on where the record lies in memory. A handle without a record leaves it unchanged.
    if (state && handle.GetObjectInfo()) {
        const uint64_t name = handle.GetObjectName().GetCRC();
        state->mCrc = ComputeCRC32(state->mCrc, &name, sizeof(name));
    }
    return eMetaOp_Succeed;
}

int32_t LoadDependentResources(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    HandleObjectInfo* info = AsHandle(object).GetObjectInfo();
    if (!info || !info->Load()) return eMetaOp_Fail;
    // The lock count stays raised while the nested operation works on the loaded object. It is
    // lowered before the result is looked at, so success and failure both restore it.
    info->AdjustLockCount(1);
    const int32_t inner = Meta::PerformOperation(info->GetLoadedObject(), info->mpType, nullptr,
                                                 MetaOperation_LoadDependentResources, userData);
    info->AdjustLockCount(-1);
    // Invalid counts as success along with Succeed, because the resource itself has loaded by
    // then; another result of the nested operation makes this one fail.
    return inner == eMetaOp_Succeed || inner == eMetaOp_Invalid ? eMetaOp_Succeed : eMetaOp_Fail;
}

int32_t GetObjectName(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    const HandleBase& handle = AsHandle(object);
    // Success is returned even when nothing is written, so a caller that must notice a handle
    // without a record has to clear its String beforehand.
    if (userData && handle.GetObjectInfo())
        *static_cast<String*>(userData) = handle.GetObjectName().AsDebugString();
    return eMetaOp_Succeed;
}

int32_t Equivalence(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    auto* request = static_cast<EquivalenceRequest*>(userData);
    if (!request || !request->mpOther) return eMetaOp_Fail;
    // The return value says only that the comparison took place; the answer is in mbEqual. The
    // other object must be a handle too, as its type is not checked.
    request->mbEqual = AsHandle(object) == *static_cast<const HandleBase*>(request->mpOther);
    return eMetaOp_Succeed;
}

int32_t BaseFromString(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    HandleBase& handle = AsHandle(object);
    const auto* text = static_cast<const String*>(userData);
    if (!text) return eMetaOp_Fail;
    // The leading blank belongs to the marker: " (empty)" resets the handle, while "(empty)" goes
    // on as a name, has no extension and fails.
    if (*text == kEmptyText) {
        handle = HandleBase::kEmptyHandle;
        return eMetaOp_Succeed;
    }
    MetaClassDescription* type = nullptr;
    if (!text->empty()) {
        type = TypeOfExtension(*text);
        // The extension is the only source of a type here, so a text without a known one is
        // refused before the table is touched.
        if (!type) return eMetaOp_Fail;
    }
    handle.AdoptObjectInfo(HandleObjectTable::FindOrCreate(ResourceAddress(*text), type));
    if (!handle.IsEmpty()) return eMetaOp_Succeed;
    handle.Clear();
    // A name the table already holds as another type gives no handle: that
    // is a failed conversion, not an empty one.
    if (text->empty()) return eMetaOp_Succeed;
    MetaLog("Handle %s: the name is held as another type, not as %s", text->c_str(),
            type && type->mTypeName ? type->mTypeName : "(no type)");
    return eMetaOp_Fail;
}

int32_t PreloadDependentResources(void* object, MetaClassDescription*, MetaMemberDescription*, void*) {
    // Unlike LoadDependentResources, this asks for no load and reports only whether the handle has
    // a record.
    return AsHandle(object).GetObjectInfo() ? eMetaOp_Succeed : eMetaOp_Fail;
}

int32_t TypedSerialize(HandleBase& handle, MetaClassDescription* type, void* userData) {
    auto* stream = static_cast<MetaStream*>(userData);
    if (!stream) return eMetaOp_Fail;
    if (stream->IsWrite()) {
        Symbol name = handle.GetObjectName();
        // No type symbol follows the name, because the reader is told the type. BaseSerialize
        // cannot read this form: after a name that is not empty it expects a type symbol as well.
        return stream->serialize_Symbol(name) ? eMetaOp_Succeed : eMetaOp_Fail;
    }
    if (HoldsSymbolNames(stream)) {
        Symbol name;
        if (!stream->serialize_Symbol(name)) return eMetaOp_Fail;
        if (!name.IsEmpty()) handle.SetObjectAddress(ResourceAddress(name), type);
        return eMetaOp_Succeed;
    }
    // An older stream's text is an address, read as every address text is
    // (a scheme or location in front of the name stays out of the name).
    String text;
    if (!stream->serialize_String(text)) return eMetaOp_Fail;
    if (!text.empty()) handle.SetObjectAddress(ResourceAddress(text), type);
    return eMetaOp_Succeed;
}

int32_t ConvertedTo(HandleBase& handle, const HandleBase& converted, const String& name,
                    MetaClassDescription* type) {
    // Assigned before the test, so a failed conversion leaves the handle empty instead of with its
    // earlier resource. An empty handle from an empty name is a success.
    handle = converted;
    // A name the table already holds as another type gives no handle: that
    // is a failed conversion, not an empty one.
    if (handle.IsEmpty() && !name.empty()) {
        MetaLog("Handle %s: the name is held as another type, not as %s", name.c_str(),
                type && type->mTypeName ? type->mTypeName : "(no type)");
        return eMetaOp_Fail;
    }
    return eMetaOp_Succeed;
}

int32_t TypedConvertFrom(HandleBase& handle, MetaClassDescription* type, MetaClassDescription* d,
                         MetaMemberDescription* m, void* userData) {
    const auto* request = static_cast<const ConvertFromRequest*>(userData);
    if (request && request->mpSource && request->mpSourceType) {
        // The text's extension is not looked at on this path; the address is set with this
        // handle's type whatever the name ends in.
        if (request->mpSourceType == GetMetaClassDescription<String>()) {
            const String& text = *static_cast<const String*>(request->mpSource);
            return ConvertedTo(handle, HandleForText(text, type), text, type);
        }
        // The resource of the same name, typed as this handle's type.
        if (request->mpSourceType->HasFlags(MetaFlag_Handle)) {
            const Symbol& name = static_cast<const HandleBase*>(request->mpSource)->GetObjectName();
            HandleBase named;
            named.SetObjectAddress(ResourceAddress(name), type);
            // An empty source name is passed as an empty String whatever its debug text would be,
            // so converting from an empty handle succeeds. Otherwise the debug text serves only
            // the test and the log message in ConvertedTo.
            return ConvertedTo(handle, named, name.IsEmpty() ? String() : name.AsDebugString(), type);
        }
    }
    return Meta::DefaultConvertFrom(&handle, d, m, userData);
}

int32_t TypedFromString(HandleBase& handle, MetaClassDescription* type, void* userData) {
    auto* text = static_cast<String*>(userData);
    if (!text) return eMetaOp_Fail;
    // A bare name is a resource of this type: the caller's text gets the extension.
    if (type->mExtension && !text->empty() && text->Extension().empty() && *text != kEmptyText)
        text->SetExtension(type->mExtension);
    const int32_t result = BaseFromString(&handle, GetMetaClassDescription<HandleBase>(), nullptr, text);
    // BaseFromString chooses the type by the extension, so a text with another type's extension
    // gives a filled handle of the wrong type. It is cleared here, so a handle of this type does
    // not end up on a resource of another one.
    if (!handle.IsEmpty() && handle.GetTypeDescription() != type) {
        handle.Clear();
        return eMetaOp_Fail;
    }
    return result;
}

}  // namespace HandleMeta

void MetaType<HandleBase>::RegisterMetaClass(MetaClassDescription* d) {
    static MetaOperationDescription sOperations[] = {
        {MetaOperation_Serialize, &HandleMeta::BaseSerialize},
        {MetaOperation_ConvertFrom, &HandleMeta::BaseConvertFrom},
        {MetaOperation_ObjectCrc, &HandleMeta::ObjectCrc},
        {MetaOperation_LoadDependentResources, &HandleMeta::LoadDependentResources},
        {MetaOperation_GetObjectName, &HandleMeta::GetObjectName},
        {MetaOperation_Equivalence, &HandleMeta::Equivalence},
        {MetaOperation_FromString, &HandleMeta::BaseFromString},
        {MetaOperation_PreloadDependentResources, &HandleMeta::PreloadDependentResources},
    };
    // The functions above reach a handle through an untyped pointer and count on it being a single
    // pointer wide. A further field or a virtual function in HandleBase would stop the build here.
    static_assert(sizeof(HandleBase) == sizeof(void*));
    d->mTypeFunctions = &MetaTypeFunctionsOf<HandleBase>::kTable;
    d->InstallOperations(sOperations);
}
