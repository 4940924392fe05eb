// DependencyLoader's stored form, its release and its description.
#include "gameengine/meta/resources/dependencyloader.h"

#include "gameengine/meta/base/metalog.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/stream/metastream.h"

namespace {

int32_t SerializeSymbol(Symbol& symbol, MetaStream* stream) {
    return Meta::PerformOperation(&symbol, GetMetaClassDescription<Symbol>(), nullptr,
                                  ::MetaOperation_Serialize, stream);
}

// The list read into a new instance of the stored class; null when that
// class is unknown, cannot be made, does not read or is not a name list.
DCArray<String>* ReadList(MetaStream* stream) {
    Symbol type;
    SerializeSymbol(type, stream);
    MetaClassDescription* d = MetaClassDescription::FindByTypeSymbol(type);
    if (!d) {
        MetaLog("DependencyLoader: no class has the stored type %s", type.AsDebugString());
        return nullptr;
    }
    void* list = d->New();
    if (!list) return nullptr;
    void* names = nullptr;
    if (Meta::PerformOperation(list, d, nullptr, MetaOperation_Serialize, stream) == eMetaOp_Succeed)
        names = d->CastToBase(list, GetMetaClassDescription<DCArray<String>>());
    if (!names) {
        MetaLog("DependencyLoader: the stored %s is not a readable name list", d->GetCleanTypeName().c_str());
        d->Delete(list);
        return nullptr;
    }
    return static_cast<DCArray<String>*>(names);
}

}  // namespace

template <int N>
int32_t DependencyLoader<N>::MetaOperation_Serialize(void* object, MetaClassDescription*,
                                                     MetaMemberDescription*, void* userData) {
    auto* self = static_cast<DependencyLoader*>(object);
    auto* stream = static_cast<MetaStream*>(userData);
    if (!stream) return eMetaOp_Fail;
    bool present = self->mpResNames != nullptr;
    stream->serialize_bool(present);
    if (stream->IsRead()) {
        self->Reset(present ? ReadList(stream) : nullptr);
        return eMetaOp_Succeed;
    }
    if (!present) return eMetaOp_Succeed;
    MetaClassDescription* d = self->mpResNames->GetContainerClassDescription();
    Symbol type = d->GetCleanTypeSymbol();
    SerializeSymbol(type, stream);
    return Meta::PerformOperation(self->mpResNames->GetContainerObject(), d, nullptr,
                                  ::MetaOperation_Serialize, stream);
}

template <int N>
int32_t DependencyLoader<N>::MetaOperation_ReleaseDependencies(void* object, MetaClassDescription*,
                                                               MetaMemberDescription*, void*) {
    static_cast<DependencyLoader*>(object)->Reset(nullptr);
    return eMetaOp_Succeed;
}

template <int N>
void MetaType<DependencyLoader<N>>::RegisterMetaClass(MetaClassDescription* d) {
    using L = DependencyLoader<N>;
    static MetaOperationDescription sOperations[] = {
        {MetaOperation_Serialize, &L::MetaOperation_Serialize},
        {MetaOperation_ReleaseDependencies, &L::MetaOperation_ReleaseDependencies},
    };
    // The marker the dependency-list holders carry, with the path pieces.
    d->AddFlags(MetaFlag_Bit100000);
    d->mTypeFunctions = &MetaTypeFunctionsOf<L>::kTable;
    d->InstallOperations(sOperations);
}

template class DependencyLoader<1>;
template struct MetaType<DependencyLoader<1>>;
