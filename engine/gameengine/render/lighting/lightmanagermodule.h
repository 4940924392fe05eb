// LightManagerModule: what the scene light manager sees of a module it
// lists (the detach it runs when it goes away), and the type functions of
// the modules kept in an agent's object list.
#pragma once

#include <new>

#include "gameengine/meta/system/description/metaclassdescription.h"

// The standard functions of a module type: New makes a detached module
// (null, nothing constructed, when the heap gives no block), CopyConstruct a
// detached copy of the source's values.
template <class T>
struct ModuleTypeFunctions {
    static void* New() { return new (std::nothrow) T(); }
    static void Delete(void* object) { delete static_cast<T*>(object); }
    static void Construct(void* address) { new (address) T(); }
    static void CopyConstruct(void* address, const void* source) {
        new (address) T(*static_cast<const T*>(source));
    }
    static void Destroy(void* object) { static_cast<T*>(object)->~T(); }
    static constexpr MetaTypeFunctions kTable{&New, &Delete, &Construct, &CopyConstruct, &Destroy, nullptr};
};

class LightManagerModule {
public:
    virtual ~LightManagerModule() = default;
    // The manager goes away: unlink (LightManager::Remove*) and forget it.
    virtual void DetachFromLightManager() = 0;
};
