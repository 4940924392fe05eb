// DependencyLoader<N>: the owned list of resource names a chore or dialog
// loads with it, stored with the list's own type.
#pragma once

#include "gameengine/meta/system/containers/dcarray.h"
#include "gameengine/meta/system/types/metaintrinsics.h"

template <int N>
class DependencyLoader {
public:
    DependencyLoader() = default;
    // The description's copy: a list of its own. Holders are only ever
    // copy-constructed, never assigned.
    DependencyLoader(const DependencyLoader& other)
        : mpResNames(other.mpResNames ? new DCArray<String>(*other.mpResNames) : nullptr) {}
    DependencyLoader& operator=(const DependencyLoader&) = delete;
    ~DependencyLoader() { Reset(nullptr); }

    // Takes ownership of the list (null empties the holder).
    void Reset(DCArray<String>* names) {
        DCArray<String>* old = mpResNames;
        mpResNames = names;
        delete old;
    }
    // Test double's entry: the engine never calls this; tests read the loader's names through it.
    DCArray<String>* GetResNames() const { return mpResNames; }

    // A bool "present", then the list's type Symbol and the list; reading
    // never fails: a list of an unknown or wrong type leaves the holder empty.
    static int32_t MetaOperation_Serialize(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                           void* userData);
    // Deletes the list.
    static int32_t MetaOperation_ReleaseDependencies(void* object, MetaClassDescription* d,
                                                     MetaMemberDescription* m, void* userData);

private:
    DCArray<String>* mpResNames = nullptr;
};

template <int N>
struct MetaTypeName<DependencyLoader<N>> : MetaTemplateTypeName<"class DependencyLoader", MetaValueArg<N>> {};

template <int N>
struct MetaType<DependencyLoader<N>> {
    static void RegisterMetaClass(MetaClassDescription* description);
};

// Instantiated in dependencyloader.cpp.
extern template class DependencyLoader<1>;
extern template struct MetaType<DependencyLoader<1>>;
