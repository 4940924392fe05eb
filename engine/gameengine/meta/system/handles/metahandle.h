// Descriptions of the handle types: HandleBase, Handle<T> and HandleLock<T>,
// which serialize as their resource's name and convert from text and from
// other handles, and the computed value of a handle.
#pragma once

#include <cstdint>

#include "gameengine/core/handles/handle.h"
#include "gameengine/meta/system/animated/computedvalue.h"
#include "gameengine/meta/system/types/metaintrinsics.h"

QV_META_TYPE_NAME(HandleBase, "class HandleBase");
template <class T>
struct MetaTypeName<Handle<T>> : MetaTemplateTypeName<"class Handle", T> {};
template <class T>
struct MetaTypeName<HandleLock<T>> : MetaTemplateTypeName<"class HandleLock", T> {};

QV_META_DECLARE_TYPE(HandleBase);

// The bodies are in metahandleimpl.h; a resource type's .cpp instantiates
// its handles with QV_INSTANTIATE_HANDLES(T).
template <class T>
struct MetaType<Handle<T>> {
    static void RegisterMetaClass(MetaClassDescription* description);
};
template <class T>
struct MetaType<HandleLock<T>> {
    static void RegisterMetaClass(MetaClassDescription* description);
};

#define QV_DECLARE_HANDLES(T)                   \
    extern template struct MetaType<Handle<T>>; \
    extern template struct MetaType<HandleLock<T>>

#define QV_INSTANTIATE_HANDLES(T)                       \
    template struct MetaType<Handle<T>>;                \
    template struct MetaType<HandleLock<T>>;            \
    template Handle<T>::Handle(const Symbol&);          \
    template Handle<T>::Handle(const String&);          \
    template Handle<T>::Handle(const ResourceAddress&); \
    template Handle<T>& Handle<T>::operator=(const Symbol&)

// The operations every handle type shares, on the HandleBase part.
namespace HandleMeta {

// Name and, when the handle has a name and a type, the type Symbol; streams
// before version 5 hold the file name as a String instead.
int32_t BaseSerialize(void* object, MetaClassDescription* d, MetaMemberDescription* m, void* userData);
// From another handle type: its record; otherwise the default conversion.
int32_t BaseConvertFrom(void* object, MetaClassDescription* d, MetaMemberDescription* m, void* userData);
// The name's 8 bytes, for a handle that has one.
int32_t ObjectCrc(void* object, MetaClassDescription* d, MetaMemberDescription* m, void* userData);
// Loads the record, then runs the object's own operation under a lock.
int32_t LoadDependentResources(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                               void* userData);
// The decimal text of the name; an empty handle leaves the String alone.
int32_t GetObjectName(void* object, MetaClassDescription* d, MetaMemberDescription* m, void* userData);
int32_t Equivalence(void* object, MetaClassDescription* d, MetaMemberDescription* m, void* userData);
// " (empty)" is the empty handle; otherwise the type comes from the text's
// extension (0 when none names one) and the handle takes the table's record;
// a name the table holds as another type leaves the handle empty and fails.
int32_t BaseFromString(void* object, MetaClassDescription* d, MetaMemberDescription* m, void* userData);
// 1 for a handle with a record, 0 for the empty handle.
int32_t PreloadDependentResources(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                  void* userData);

// The typed forms' shared steps, given T's description.
int32_t TypedSerialize(HandleBase& handle, MetaClassDescription* type, void* userData);
int32_t TypedConvertFrom(HandleBase& handle, MetaClassDescription* type, MetaClassDescription* d,
                         MetaMemberDescription* m, void* userData);
int32_t TypedFromString(HandleBase& handle, MetaClassDescription* type, void* userData);
// The record a text names, for T's description (a temporary handle on it).
HandleBase HandleForText(const String& text, MetaClassDescription* type);

}  // namespace HandleMeta
