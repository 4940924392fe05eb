// Resource addresses: ResourceAddress, its textual twin ResourceAddressString,
// the address parser and printer, and the process-wide interned addresses.
#pragma once

#include <cstdint>

#include "gameengine/core/base/string.h"
#include "gameengine/core/text/symbol.h"

// The schemes; the number is what addresses store.
enum ResourceAddressKind : int32_t {
    eResourceAddress_None = 0,
    eResourceAddress_Locator = 1,   // "locator": searched by name through the root
    eResourceAddress_File = 2,      // "file": a folder, or a file inside one
    eResourceAddress_Http = 3,      // "http"
    eResourceAddress_Logical = 4,   // "logical": a location by its name, or a resource inside it
    eResourceAddress_Cache = 5,     // "qvcache": an object-cache entry
    eResourceAddress_Archive = 6,   // "qvarch"
    eResourceAddress_Bundle = 7,    // "bundle"
    eResourceAddress_WinExe = 8,    // "winexe"
    eResourceAddress_SaveSlot = 9,  // "ps3save"
    eResourceAddress_Memory = 10,   // "memory": an object that exists only in memory
    eResourceAddress_KindCount = 11,
};

class ResourceAddressString;

// Kind, name and the interned address of the containing place. Two addresses
// of one place carry the same parent pointer, so they compare by pointer.
class ResourceAddress {
public:
    // Orders name keys as unsigned 64-bit values.
    struct CompareCRC {
        bool operator()(Symbol a, Symbol b) const { return a.GetCRC() < b.GetCRC(); }
    };

    // The shared empty address {0, empty, null}.
    static const ResourceAddress EmptyAddress;

    constexpr ResourceAddress() = default;
    // Parses the text; text after an unconsumed '!' is dropped.
    ResourceAddress(const String& text, int32_t defaultKind = eResourceAddress_Locator);
    ResourceAddress(const char* text, int32_t defaultKind = eResourceAddress_Locator);
    // A locator address of the name.
    explicit ResourceAddress(Symbol name) : mKind(eResourceAddress_Locator), mName(name) {}
    ResourceAddress(Symbol name, int32_t kind) : mKind(kind), mName(name) {}
    constexpr ResourceAddress(int32_t kind, Symbol name, const ResourceAddress* parent)
        : mKind(kind), mName(name), mpParent(parent) {}
    explicit ResourceAddress(const ResourceAddressString& address);

    void Assign(const ResourceAddressString& address);
    // Specified with no engine user named.
    void Clear() { *this = ResourceAddress(); }

    int32_t GetKind() const { return mKind; }
    Symbol GetNameSymbol() const { return mName; }
    const ResourceAddress* GetParent() const { return mpParent; }
    bool IsEmpty() const { return mKind == eResourceAddress_None; }

    // The resource name: set for name-only kinds and addresses with a parent;
    // a location address has none.
    Symbol GetName() const;
    bool IsLocationAddress() const;
    // False when neither this address nor an ancestor is a locator or logical one.
    bool NeedsResolve() const;

    // {kind, name, intern(this)} on a location address; otherwise empty.
    ResourceAddress MakeChild(Symbol name) const;
    ResourceAddressString MakeChildString(const String& name) const;
    // {kind, empty name, intern(this)} unless this address is empty.
    ResourceAddress MakeSubLocation(int32_t kind) const;

    // Search and logical addresses turned into the address inside the
    // concrete location that holds them; empty when nothing holds them.
    ResourceAddress Resolve() const;
    // The interned address of the location that holds the resolved address;
    // the shared empty address for kinds without a location.
    const ResourceAddress& GetLocationAddress() const;
    // The text form; names print as their symbol's decimal text.
    String ToString() const;
    // The form for log lines: as ToString, with each name whose text the
    // debug name table knows printed as "name" (value).
    String ToDebugString() const;

    // Kind 0 parses unchanged (default kind 1); another kind parses
    // "<scheme>:" + text and keeps the result only when it has that kind.
    // Specified with no engine user named.
    static ResourceAddress FromText(const String& text, int32_t kind, bool resolve);
    // The scheme word of a kind ("" outside 1 to 10).
    static const char* GetSchemeWord(int32_t kind);
    static bool IsNameOnlyKind(int32_t kind);

    // The element of the interned set equal to the address (inserted when
    // absent); it stays valid while the process runs.
    static const ResourceAddress* Intern(const ResourceAddress& address);

    bool operator==(const ResourceAddress& other) const {
        return mKind == other.mKind && mName == other.mName && mpParent == other.mpParent;
    }
    // Kind, then the name as unsigned, then the parent pointer.
    bool operator<(const ResourceAddress& other) const;

private:
    String Print(bool knownNames) const;

    int32_t mKind = eResourceAddress_None;
    Symbol mName;
    const ResourceAddress* mpParent = nullptr;
};

// The same three fields with the name kept as text.
class ResourceAddressString {
public:
    ResourceAddressString() = default;
    ResourceAddressString(const String& text, int32_t defaultKind = eResourceAddress_Locator) {
        Parse(text, defaultKind);
    }
    // Specified with no engine user named.
    ResourceAddressString(const char* text, int32_t defaultKind = eResourceAddress_Locator)
        : ResourceAddressString(String(text), defaultKind) {}
    ResourceAddressString(int32_t kind, const String& name, const ResourceAddress* parent)
        : mKind(kind), mName(name), mpParent(parent) {}

    // Fills kind, name and parent; returns the text after a '!' that the
    // address did not consume (empty in most cases).
    String Parse(String text, int32_t defaultKind);

    int32_t GetKind() const { return mKind; }
    const String& GetNameText() const { return mName; }
    const ResourceAddress* GetParent() const { return mpParent; }
    bool IsEmpty() const { return mKind == eResourceAddress_None; }

    // The name for name-only kinds and addresses with a parent; else empty.
    String GetName() const;
    // The interned address of the place that contains it (its parent), or
    // the shared empty address; nothing is resolved.
    // Specified with no engine user named.
    const ResourceAddress& ToResourceAddress() const {
        return mpParent ? *mpParent : ResourceAddress::EmptyAddress;
    }
    const ResourceAddress& GetLocationAddress() const;
    // Specified with no engine user named.
    String ToString() const;
    void Clear() { *this = ResourceAddressString(); }

    // Specified with no engine user named.
    bool operator==(const ResourceAddressString& other) const {
        return mKind == other.mKind && mName == other.mName && mpParent == other.mpParent;
    }
    // Specified with no engine user named.
    bool operator<(const ResourceAddressString& other) const;

private:
    int32_t mKind = eResourceAddress_None;
    String mName;
    const ResourceAddress* mpParent = nullptr;
};

// Engine start-up and shutdown. Shutdown clears the parent of every interned
// address (they then compare by value but lead nowhere); addresses interned
// afterwards go to a fresh set.
void InitializeAddressInterning();
void ShutdownAddressInterning();
