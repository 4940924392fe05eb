// The type functions of the legacy dialog descriptions. Only dialogs and
// lines can be made through their descriptions; the other element kinds are
// made by their resource or their parents, so New, Construct and
// CopyConstruct are absent for them. Of the two, only a line is copied
// through its description (the line's copy: the source's resource, its base
// part, then its language resource). A resource is never copied through its
// description.
#pragma once

#include <new>

#include "gameengine/dialog/legacy/dialogresource.h"
#include "gameengine/meta/system/description/metatype.h"

template <class T, bool kCreatable, bool kCopyable = false>
struct DialogElementTypeFunctions {
    static void Delete(void* object) { delete static_cast<T*>(object); }
    static void Destroy(void* address) { static_cast<T*>(address)->~T(); }
    // Null when no memory is to be had.
    static void* New() { return new (std::nothrow) T(); }
    static void Construct(void* address) { new (address) T(); }
    static void CopyConstruct(void* destination, const void* source) {
        if constexpr (kCopyable) new (destination) T(*static_cast<const T*>(source));
    }
    static void Cast(void** object, MetaClassDescription** description) {
        DialogBase* element = static_cast<DialogBase*>(static_cast<T*>(*object));
        *description = element->GetMetaClassDescription();
        *object = element->GetObject();
    }
    static constexpr MetaTypeFunctions kTable{
        kCreatable ? &New : nullptr, &Delete, kCreatable ? &Construct : nullptr,
        kCopyable ? &CopyConstruct : nullptr, &Destroy, &Cast};
};

struct DialogResourceTypeFunctions {
    static constexpr MetaTypeFunctions kTable{
        &MetaTypeFunctionsOf<DialogResource>::New,       &MetaTypeFunctionsOf<DialogResource>::Delete,
        &MetaTypeFunctionsOf<DialogResource>::Construct, nullptr,
        &MetaTypeFunctionsOf<DialogResource>::Destroy,   nullptr};
};
