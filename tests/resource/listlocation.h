// ListLocation: a test location holding a fixed set of names, which notes
// every name query in a shared log so tests see the search order; it opens
// nothing unless a subclass does.
#pragma once

#include <string>
#include <vector>

#include "gameengine/meta/system/containers/set.h"
#include "gameengine/resource/tree/resourcelocation.h"

// Answers lookups from names copied in at construction and fixed from then on. Names are kept as
// text and turned into a Symbol for each comparison, so a lookup scans the set until one matches.
// Only HasResource writes to the log, and GetResourceAccess goes through it.
class ListLocation : public ResourceConcreteLocation {
public:
    ListLocation(const char* name, std::vector<const char*> names, std::vector<std::string>* log = nullptr)
        : ResourceConcreteLocation(Symbol(name)), mLog(log), mLabel(name) {
        mAddress = ResourceAddress(String("/locations/") + name + "/");
        for (const char* n : names)
            mNames.insert(String(n));
    }

    // Matching names are added to what the set already holds; a null filter takes them all. The
    // result is mbEnumerates, not whether anything matched, and the set is filled even when it is
    // false.
    bool GetResourceSymbols(Set<Symbol>& set, const String* filter) override {
        for (const String& n : mNames)
            if (!filter || filter->WildcardMatch(n)) set.insert(Symbol(n));
        return mbEnumerates;
    }
    const ResourceAddress& GetAddress() override { return mAddress; }
    bool HasResource(Symbol name) override {
        if (mLog) mLog->push_back(mLabel);
        for (const String& n : mNames)
            if (Symbol(n) == name) return true;
        return false;
    }
    // Counts as a query too: one call adds one label to the log, found or not.
    int32_t GetResourceAccess(Symbol name) override { return HasResource(name) ? 1 : 0; }
    bool SetResourceAccess(Symbol, int32_t) override { return false; }
    bool MakeResourceWritable(Symbol) override { return false; }
    bool QueryResourceFlag(Symbol, int32_t, void*) override { return false; }
    bool GetResourceInfo(Symbol, ResourceInfo&) override { return false; }
    // An unknown name gives an empty String, and nothing is logged.
    String GetResourceName(Symbol name) override {
        for (const String& n : mNames)
            if (Symbol(n) == name) return n;
        return String();
    }
    Ptr<DataStream> OpenStream(Symbol, int32_t, int32_t) override { return Ptr<DataStream>(); }
    bool DeleteResource(Symbol) override { return false; }
    Ptr<DataStream> CreateStream(const String&, int32_t) override { return Ptr<DataStream>(); }
    void Activate() override {
        ++mActivations;
        ResourceConcreteLocation::Activate();
    }

    bool mbEnumerates = true;
    int mActivations = 0;

private:
    ResourceAddress mAddress;
    Set<String> mNames;
    // Not owned and may be null; a log passed in must outlive this location.
    std::vector<std::string>* mLog;
    std::string mLabel;
};
