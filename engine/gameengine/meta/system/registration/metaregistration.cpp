// Start-up registration: the steps in their order over the registration
// lists and the installed type catalogues.
#include "gameengine/meta/system/registration/metaregistration.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "gameengine/meta/system/registration/metacatalogue.h"
#include "gameengine/meta/system/types/metaintrinsics.h"
#include "gameengine/meta/system/description/stringmembersearch.h"

namespace {

// The returned descriptions are dropped on purpose: asking for one is what registers it. Running
// this before the installers puts these types ahead of whatever the installers' own getters
// register.
void DescribeBuiltinIntegers() {
    GetMetaClassDescription<MetaBuiltin<char>>();
    GetMetaClassDescription<MetaBuiltin<unsigned char>>();
    GetMetaClassDescription<MetaBuiltin<short>>();
    GetMetaClassDescription<MetaBuiltin<unsigned short>>();
    GetMetaClassDescription<MetaBuiltin<int>>();
    GetMetaClassDescription<MetaBuiltin<unsigned int>>();
    GetMetaClassDescription<MetaBuiltin<MetaLong32>>();
    GetMetaClassDescription<MetaBuiltin<MetaULong32>>();
    GetMetaClassDescription<MetaBuiltin<long long>>();
    GetMetaClassDescription<MetaBuiltin<unsigned long long>>();
}

// Every installed catalogue entry by the Symbol of its clean name.
class CatalogueIndex {
public:
    // Walks the catalogues once, so a catalogue installed after construction is not found through
    // this index.
    CatalogueIndex() {
        for (MetaTypeCatalogue* c = Meta::GetFirstCatalogue(); c; c = c->mNext)
            for (size_t i = 0; i < c->mCount; ++i) {
                // Cleaning rewrites the string in place, so it works on a copy and the catalogue
                // keeps its raw name.
                String name(c->mEntries[i].mRawName);
                Meta::CleanTypeName(name);
                mEntries.push_back({Symbol(name).GetCRC(), &c->mEntries[i]});
            }
        // Stable: where two areas name one type the first catalogue's entry serves.
        std::stable_sort(mEntries.begin(), mEntries.end(),
                         [](const Item& a, const Item& b) { return a.mSymbol < b.mSymbol; });
    }

    // A keyframe sample (KeyframedValue<T>::Sample): its description
    // registers on first use, when an array or a keyframed value asks for it.
    static bool IsKeyframeSample(const MetaCatalogueEntry& entry) {
        // For example, KeyframedValue<float>::Sample matches, while KeyframedValue<float> fails
        // the suffix test and an array of such samples fails the prefix test.
        String name(entry.mRawName);
        Meta::CleanTypeName(name);
        const std::string_view clean(name.c_str(), name.length());
        return clean.starts_with("KeyframedValue<") && clean.ends_with(">::Sample");
    }

    const MetaCatalogueEntry* Find(const char* cleanName) const {
        const uint64_t symbol = Symbol(cleanName).GetCRC();
        // lower_bound lands on the first of several equal symbols, which the stable sort left as
        // the earliest catalogue's entry. It may also land on a larger symbol or the end, hence
        // both checks before the entry is returned.
        auto at = std::lower_bound(mEntries.begin(), mEntries.end(), symbol,
                                   [](const Item& item, uint64_t s) { return item.mSymbol < s; });
        return at != mEntries.end() && at->mSymbol == symbol ? at->mpEntry : nullptr;
    }

private:
    // Points into the catalogue's own static array, so an entry found here has the same address as
    // the one met when walking the catalogues.
    struct Item {
        uint64_t mSymbol;
        const MetaCatalogueEntry* mpEntry;
    };
    std::vector<Item> mEntries;
};

// A null list, as for a step without one, registers nothing.
void RegisterList(const CatalogueIndex& index, int32_t step) {
    const char* const* names = Meta::GetRegistrationList(step);
    for (; names && *names; ++names)
        if (const MetaCatalogueEntry* entry = index.Find(*names)) entry->mGetter();
}

void RegisterResources(const CatalogueIndex& index) {
    const char* const* names = Meta::GetRegistrationList(5);
    for (; names && *names; ++names) {
        const MetaCatalogueEntry* entry = index.Find(*names);
        if (!entry) continue;
        entry->mGetter();
        // Both handle pointers may be null, as for a type that is not a resource class, and each
        // is tested on its own.
        if (entry->mHandleGetter) entry->mHandleGetter();
        if (entry->mInstallHandleMixer) entry->mInstallHandleMixer();
    }
}

// What files can name though no list does: every catalogue entry but the
// animated value classes of the last step, which it registers in its own
// order, and the keyframe samples. Getters that ran already change nothing.
void RegisterUnlisted(const CatalogueIndex& index) {
    std::vector<const MetaCatalogueEntry*> last;
    for (const char* const* names = Meta::GetRegistrationList(8); names && *names; ++names)
        if (const MetaCatalogueEntry* entry = index.Find(*names)) last.push_back(entry);
    // binary_search below needs this order. Entries are compared by address, not by name.
    std::sort(last.begin(), last.end());
    for (MetaTypeCatalogue* c = Meta::GetFirstCatalogue(); c; c = c->mNext)
        for (size_t i = 0; i < c->mCount; ++i) {
            const MetaCatalogueEntry& entry = c->mEntries[i];
            if (std::binary_search(last.begin(), last.end(), &entry) || CatalogueIndex::IsKeyframeSample(entry))
                continue;
            entry.mGetter();
            if (entry.mHandleGetter) entry.mHandleGetter();
        }
}

}  // namespace

namespace Meta {

void RegisterAnimatedValueTypes(const CatalogueIndex& index, std::vector<String>* called);

// The order matters: an operation id already on a type keeps its first function, so an earlier
// installer wins over a later one. The listed steps run before the catch-all walk so that their
// types register in list order.
void RegisterEngineTypes() {
    DescribeBuiltinIntegers();
    InstallPrimitiveSerializers();
    InstallToStringOps();
    InstallFromStringOps();
    InstallOp14Markers();
    InstallObjectCrcOps();
    InstallCreateAnimMixerOps();
    InstallEquivalenceOps();
    InstallLerpOps();
    InstallConvertFromOps();
    InstallComparisonOps();
    InstallArithmeticOps();
    InstallCreateComputedValueOps();
    InstallStringSearchOps();
    const CatalogueIndex index;
    RegisterList(index, 3);
    RegisterEngineTypes2();
    RegisterList(index, 6);
    RegisterEngineTypes3();
    RegisterUnlisted(index);
    RegisterAnimatedValueTypes(index, nullptr);
}

// Names without a catalogue entry are left out of `called`: for a list A, B, C where B is not
// found, it receives A, C.
void RegisterAnimatedValueTypes(const CatalogueIndex& index, std::vector<String>* called) {
    const char* const* names = GetRegistrationList(8);
    for (; names && *names; ++names)
        if (const MetaCatalogueEntry* entry = index.Find(*names)) {
            entry->mGetter();
            if (called) called->push_back(String(*names));
        }
}

void RegisterAnimatedValueTypes(std::vector<String>* called) {
    // The temporary index lives until the call returns, so passing it by reference is enough. The
    // second argument selects the overload above.
    RegisterAnimatedValueTypes(CatalogueIndex(), called);
}

// Builds its own index because the public signature takes none, so it can also run apart from
// RegisterEngineTypes.
void RegisterEngineTypes2() { RegisterResources(CatalogueIndex()); }

void RegisterEngineTypes3() { RegisterList(CatalogueIndex(), 7); }

}  // namespace Meta
