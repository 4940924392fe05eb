// The per-type getter GetMetaClassDescription<T>, its static record, and the
// type-function tables the descriptions carry.
#pragma once

#include <cstring>
#include <new>
#include <type_traits>

#include "gameengine/core/base/memory.h"
#include "gameengine/meta/system/description/metaclassdescription.h"
#include "gameengine/meta/base/metatypename.h"

// Every described type specialises MetaType<T> with
//   static void RegisterMetaClass(MetaClassDescription* description);
// which fills flags, extension, type functions, operations and members after
// the getter has set the name and size. A type whose description is named by
// a fixed text rather than its type name ("int32") also gives
//   static constexpr const char* kDescriptionName = "...";
// A type whose description records another size than its C++ object's (the
// size the data's layout files record for it) gives
//   static constexpr uint32_t kDescriptionSize = ...;
// never below the object's: values are allocated by the description's size.
// The specialisation is declared where the type's getter is used and defined
// in one .cpp, so nothing registers itself from a static initializer.
template <class T>
struct MetaType;

// The static record of T: zero until the getter first runs.
template <class T>
inline constinit MetaClassDescription gMetaClassDescription{};

namespace meta_type_detail {

template <class T>
constexpr const char* DescriptionName() {
    if constexpr (requires { MetaType<T>::kDescriptionName; })
        return MetaType<T>::kDescriptionName;
    else
        return GetMetaTypeName<T>();
}

template <class T>
constexpr uint32_t DescriptionSize() {
    if constexpr (requires { MetaType<T>::kDescriptionSize; }) {
        static_assert(MetaType<T>::kDescriptionSize >= sizeof(T), "a description is never smaller than its object");
        return MetaType<T>::kDescriptionSize;
    } else {
        return uint32_t(sizeof(T));
    }
}

template <class T>
void Fill(MetaClassDescription* description) {
    MetaType<T>::RegisterMetaClass(description);
}

}  // namespace meta_type_detail

// The description of T, filled and registered on the first call from any
// thread; afterwards one acquire load and a bit test.
template <class T>
inline MetaClassDescription* GetMetaClassDescription() {
    MetaClassDescription* description = &gMetaClassDescription<T>;
    if (description->IsRegistered()) [[likely]]
        return description;
    return description->FillAndRegister(typeid(T), meta_type_detail::DescriptionName<T>(),
                                        meta_type_detail::DescriptionSize<T>(), &meta_type_detail::Fill<T>);
}

// The ordinary type functions: New and Delete on the engine heap (alignment 16
// or the type's own when larger), the others in place.
template <class T>
struct MetaTypeFunctionsOf {
    static constexpr size_t kAlignment = alignof(T) > 16 ? alignof(T) : 16;

    // Null, nothing constructed, when the heap refuses; a constructor that
    // throws gives the block back before the exception leaves.
    static void* New() {
        void* block = Memory::Alloc(sizeof(T), kAlignment);
        if (!block) return nullptr;
        if constexpr (std::is_nothrow_default_constructible_v<T>) {
            return new (block) T();
        } else {
            try {
                return new (block) T();
            } catch (...) {
                Memory::Free(block);
                throw;
            }
        }
    }
    static void Delete(void* object) {
        if (!object) return;
        static_cast<T*>(object)->~T();
        Memory::Free(object);
    }
    static void Construct(void* address) { new (address) T(); }
    static void CopyConstruct(void* destination, const void* source) {
        new (destination) T(*static_cast<const T*>(source));
    }
    static void Destroy(void* address) { static_cast<T*>(address)->~T(); }

    static constexpr MetaTypeFunctions kTable{&New, &Delete, &Construct, &CopyConstruct, &Destroy, nullptr};
};

// Plain values: New and Construct zero the bytes, CopyConstruct copies them,
// Destroy does nothing.
template <size_t kSize>
struct MetaPlainTypeFunctions {
    static void* New() {
        void* block = Memory::Alloc(kSize, 16);
        if (block) std::memset(block, 0, kSize);
        return block;
    }
    static void Delete(void* object) {
        if (object) Memory::Free(object);
    }
    static void Construct(void* address) { std::memset(address, 0, kSize); }
    static void CopyConstruct(void* destination, const void* source) {
        std::memcpy(destination, source, kSize);
    }
    static void Destroy(void*) {}

    static constexpr MetaTypeFunctions kTable{&New, &Delete, &Construct, &CopyConstruct, &Destroy, nullptr};
};

// The full type functions of a concrete class of a polymorphic family, with
// the cast to the most-derived object through `Interface`'s two virtual
// accessors: GetOwnDescription and GetMostDerivedObject, or (the dialog
// objects' names) GetMetaClassDescription and GetConcreteObject, or
// GetMetaClassDescription and GetObject.
template <class T, class Interface>
struct MetaCastingTypeFunctions {
    static void Cast(void** object, MetaClassDescription** description) {
        Interface* part = static_cast<Interface*>(static_cast<T*>(*object));
        if constexpr (requires(Interface * p) { p->GetOwnDescription(); }) {
            *description = part->GetOwnDescription();
            *object = part->GetMostDerivedObject();
        } else if constexpr (requires(Interface * p) { p->GetConcreteObject(); }) {
            *description = part->GetMetaClassDescription();
            *object = part->GetConcreteObject();
        } else {
            *description = part->GetMetaClassDescription();
            *object = part->GetObject();
        }
    }
    static constexpr MetaTypeFunctions kTable{
        &MetaTypeFunctionsOf<T>::New,       &MetaTypeFunctionsOf<T>::Delete,
        &MetaTypeFunctionsOf<T>::Construct, &MetaTypeFunctionsOf<T>::CopyConstruct,
        &MetaTypeFunctionsOf<T>::Destroy,   &Cast};
};

// The type functions of classes that are made and destroyed but never copied.
template <class T>
struct MetaUncopiedTypeFunctions {
    static constexpr MetaTypeFunctions kTable{
        &MetaTypeFunctionsOf<T>::New,       &MetaTypeFunctionsOf<T>::Delete,
        &MetaTypeFunctionsOf<T>::Construct, nullptr,
        &MetaTypeFunctionsOf<T>::Destroy,   nullptr};
};

// A concrete class of a polymorphic family that is made and destroyed but
// never copied through its description (a copy does nothing), with the cast
// to the most-derived object.
template <class T, class Interface>
struct MetaUncopiedCastingTypeFunctions {
    static constexpr MetaTypeFunctions kTable{
        &MetaTypeFunctionsOf<T>::New,       &MetaTypeFunctionsOf<T>::Delete,
        &MetaTypeFunctionsOf<T>::Construct, nullptr,
        &MetaTypeFunctionsOf<T>::Destroy,   &MetaCastingTypeFunctions<T, Interface>::Cast};
};

// Classes never made through their description (abstract or owned by their
// system): no New, Construct or CopyConstruct; Delete and Destroy through the
// destructor, virtual where the class has one.
template <class T>
struct MetaAbstractTypeFunctions {
    static void Delete(void* object) { delete static_cast<T*>(object); }
    static void Destroy(void* address) { static_cast<T*>(address)->~T(); }

    static constexpr MetaTypeFunctions kTable{nullptr, &Delete, nullptr, nullptr, &Destroy, nullptr};
};

// Abstract bases of a polymorphic family: never made (no New, Construct or
// CopyConstruct), deleted and destroyed through the virtual destructor, and
// cast to the concrete object through `Interface` as the concrete classes are.
template <class T, class Interface>
struct MetaAbstractCastingTypeFunctions {
    static constexpr MetaTypeFunctions kTable{nullptr,
                                              &MetaAbstractTypeFunctions<T>::Delete,
                                              nullptr,
                                              nullptr,
                                              &MetaAbstractTypeFunctions<T>::Destroy,
                                              &MetaCastingTypeFunctions<T, Interface>::Cast};
};

// Classes with pooled allocation (QV_POOLED_ALLOCATION): New takes a block
// from the class's pool and constructs in it (the block goes back when the
// constructor throws), Delete goes through the (virtual) destructor back to
// the pool; a class that cannot be copied has no CopyConstruct.
template <class T>
struct MetaPooledTypeFunctions {
    static void* New() { return new T(); }
    static void Delete(void* object) { delete static_cast<T*>(object); }
    static void Construct(void* address) { ::new (address) T(); }
    static void CopyConstruct(void* destination, const void* source) {
        if constexpr (std::is_copy_constructible_v<T>) ::new (destination) T(*static_cast<const T*>(source));
    }
    static void Destroy(void* address) { static_cast<T*>(address)->~T(); }

    static constexpr MetaTypeFunctions kTable{
        &New,     &Delete, &Construct, std::is_copy_constructible_v<T> ? &CopyConstruct : nullptr,
        &Destroy, nullptr};
};

// Raw pointers held as container elements: the size of a pointer, no
// members, no operations and no type functions, so a stream carries nothing
// of the pointee and a stored element reads back null.
template <class T>
struct MetaType<T*> {
    static void RegisterMetaClass(MetaClassDescription*) {}
};
