// Descriptions of the intrinsic types and the operations their getters install.
#include "gameengine/meta/system/types/metaintrinsics.h"

#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/stream/metastream.h"

namespace {

// The fixed-name numbers assign their flags, so a getter that runs again
// after a release starts from the listed word.
template <class T>
void FillPlain(MetaClassDescription* d, uint32_t flags) {
    d->AssignFlags(flags);
    // The table depends on the width alone: int32_t, uint32_t and float share the one for 4 bytes.
    d->mTypeFunctions = &MetaPlainTypeFunctions<sizeof(T)>::kTable;
}

// Compares the symbols themselves, with no text involved; mpOther must point to a Symbol.
int32_t SymbolEquivalence(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    auto* request = static_cast<EquivalenceRequest*>(userData);
    request->mbEqual = *static_cast<const Symbol*>(object) == *static_cast<const Symbol*>(request->mpOther);
    return eMetaOp_Succeed;
}

int32_t SymbolConvertFrom(void* object, MetaClassDescription* d, MetaMemberDescription* m, void* userData) {
    auto* request = static_cast<ConvertFromRequest*>(userData);
    // Descriptions are compared by address to recognise a String source, whose text is made into a
    // symbol. Any other source is left to the default conversion.
    if (request->mpSourceType == GetMetaClassDescription<String>()) {
        *static_cast<Symbol*>(object) = Symbol(*static_cast<const String*>(request->mpSource));
        return eMetaOp_Succeed;
    }
    return Meta::DefaultConvertFrom(object, d, m, userData);
}

// A symbol keeps no text.
int32_t SymbolToString(void*, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    auto* out = static_cast<String*>(userData);
    // String::EmptyString is a shared object that a caller may pass as the output, so it is never
    // written to. The call succeeds with empty text, which means FromString cannot bring the
    // symbol back from it.
    if (out != &String::EmptyString) out->clear();
    return eMetaOp_Succeed;
}

// Builds the symbol from the text; a null text resets it to EmptySymbol and still succeeds.
int32_t SymbolFromString(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    const auto* text = static_cast<const String*>(userData);
    *static_cast<Symbol*>(object) = text ? Symbol(*text) : Symbol::EmptySymbol;
    return eMetaOp_Succeed;
}

// The value and, in newer streams, its (empty) text entry.
int32_t SymbolSerialize(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    auto* stream = static_cast<MetaStream*>(userData);
    if (!stream) return eMetaOp_Fail;
    return stream->serialize_Symbol(*static_cast<Symbol*>(object)) ? eMetaOp_Succeed : eMetaOp_Fail;
}

// The text is not persisted: a writer stores an empty String, a reader
// consumes one and keeps its own text.
int32_t DebugStringSerialize(void*, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    auto* stream = static_cast<MetaStream*>(userData);
    if (!stream) return eMetaOp_Fail;
    // A reader's text lands in this local and is dropped, but the entry has been consumed, so the
    // next value is read from the right place.
    String empty;
    stream->serialize_String(empty);
    return eMetaOp_Succeed;
}

int32_t DebugStringObjectCrc(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    const auto* text = static_cast<const String*>(object);
    auto* state = static_cast<ObjectCrcState*>(userData);
    // Continues from the checksum so far, so the result depends on the order in which objects are
    // added. The text counts here although it is not stored: two objects that write the same empty
    // entry can still differ in checksum.
    state->mCrc = ComputeCRC32(state->mCrc, text->data(), uint32_t(text->size()));
    return eMetaOp_Succeed;
}

}  // namespace

// The object is written through a String pointer, so a type that installs this operation must be
// laid out as a String from its first byte. A String description with a null source also goes to
// the default conversion.
int32_t Meta::ConvertIntoString(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                void* userData) {
    auto* request = static_cast<ConvertFromRequest*>(userData);
    if (request && request->mpSourceType == GetMetaClassDescription<String>() && request->mpSource) {
        *static_cast<String*>(object) = *static_cast<const String*>(request->mpSource);
        return eMetaOp_Succeed;
    }
    return Meta::DefaultConvertFrom(object, d, m, userData);
}

// The number getters from here to bool differ only in width and flags: int32_t, float and bool
// also carry MetaFlag_Bit4, the others do not.
void MetaType<int8_t>::RegisterMetaClass(MetaClassDescription* d) {
    FillPlain<int8_t>(d, MetaFlag_NotBlocked);
}
void MetaType<uint8_t>::RegisterMetaClass(MetaClassDescription* d) {
    FillPlain<uint8_t>(d, MetaFlag_NotBlocked);
}
void MetaType<int16_t>::RegisterMetaClass(MetaClassDescription* d) {
    FillPlain<int16_t>(d, MetaFlag_NotBlocked);
}
void MetaType<uint16_t>::RegisterMetaClass(MetaClassDescription* d) {
    FillPlain<uint16_t>(d, MetaFlag_NotBlocked);
}
void MetaType<int32_t>::RegisterMetaClass(MetaClassDescription* d) {
    FillPlain<int32_t>(d, MetaFlag_NotBlocked | MetaFlag_Bit4);
}
void MetaType<uint32_t>::RegisterMetaClass(MetaClassDescription* d) {
    FillPlain<uint32_t>(d, MetaFlag_NotBlocked);
}
void MetaType<int64_t>::RegisterMetaClass(MetaClassDescription* d) {
    FillPlain<int64_t>(d, MetaFlag_NotBlocked);
}
void MetaType<uint64_t>::RegisterMetaClass(MetaClassDescription* d) {
    FillPlain<uint64_t>(d, MetaFlag_NotBlocked);
}
void MetaType<float>::RegisterMetaClass(MetaClassDescription* d) {
    FillPlain<float>(d, MetaFlag_NotBlocked | MetaFlag_Bit4);
}
void MetaType<double>::RegisterMetaClass(MetaClassDescription* d) {
    FillPlain<double>(d, MetaFlag_NotBlocked);
}
void MetaType<bool>::RegisterMetaClass(MetaClassDescription* d) {
    FillPlain<bool>(d, MetaFlag_NotBlocked | MetaFlag_Bit4);
}

void MetaType<String>::RegisterMetaClass(MetaClassDescription* d) {
    d->AssignFlags(MetaFlag_Bit4);
    // The functions are made for the real String and not for the 40 bytes its description gives,
    // so that size must not be taken as the size of the object.
    d->mTypeFunctions = &MetaTypeFunctionsOf<String>::kTable;
}

// Its own Serialize keeps the text out of streams, while the conversion and the checksum do work
// on the text.
void MetaType<DebugString>::RegisterMetaClass(MetaClassDescription* d) {
    static MetaOperationDescription sOperations[] = {
        {MetaOperation_Serialize, &DebugStringSerialize},
        {MetaOperation_ConvertFrom, &Meta::ConvertIntoString},
        {MetaOperation_ObjectCrc, &DebugStringObjectCrc},
    };
    d->mTypeFunctions = &MetaTypeFunctionsOf<DebugString>::kTable;
    d->InstallOperations(sOperations);
}

void MetaType<Symbol>::RegisterMetaClass(MetaClassDescription* d) {
    // Conversion and FromString both make a symbol from text, while ToString gives none back; only
    // Serialize carries the value through a stream.
    static MetaOperationDescription sOperations[] = {
        {MetaOperation_Equivalence, &SymbolEquivalence}, {MetaOperation_ConvertFrom, &SymbolConvertFrom},
        {MetaOperation_ToString, &SymbolToString},       {MetaOperation_FromString, &SymbolFromString},
        {MetaOperation_Serialize, &SymbolSerialize},
    };
    static MetaMemberDescription sCrc64;
    static_assert(sizeof(Symbol) == sizeof(uint64_t), "the value is the whole symbol");
    d->AddFlags(MetaFlag_NotBlocked | MetaFlag_Bit400000);
    d->mTypeFunctions = &MetaTypeFunctionsOf<Symbol>::kTable;
    d->InstallOperations(sOperations);
    // Describes the value as one uint64 at offset 0, which the assert above makes the whole
    // object.
    d->AddMember(&sCrc64, "mCrc64", 0, 0, GetMetaClassDescription<uint64_t>());
}
