// Resource addresses: ResourceAddress, its textual twin ResourceAddressString,
// the address parser and printer, and the process-wide interned addresses.
#include "gameengine/core/handles/resourceaddress.h"

#include <atomic>
#include <set>
#include <string_view>

#include "gameengine/core/text/debugnametable.h"
#include "gameengine/core/handles/resourcelookup.h"
#include "platform/os/sync.h"

// Turns address text into a kind, a name and a pointer to the containing place, and works on that
// triple. Parse picks a rule by scheme, and the rules intern each containing place, so equal
// places share one pointer and addresses can be compared field by field. Resolve then replaces
// search and logical addresses with concrete ones by asking the installed lookup table, and
// GetLocationAddress climbs from the result to the place that holds it. The interned sets are
// shared by the whole process and guarded by one lock. A lookup table has to be installed before
// anything can be resolved.
const ResourceAddress ResourceAddress::EmptyAddress;

namespace {

using std::string_view;
constexpr size_t npos = string_view::npos;

// Indexed by kind, so the order must match the enum. A kind added there without a word here would
// leave a null entry that LookupScheme cannot compare.
constexpr const char* kSchemeWords[eResourceAddress_KindCount] = {
    "", "locator", "file", "http", "logical", "qvcache", "qvarch", "bundle", "winexe", "ps3save", "memory",
};

// ---------------------------------------------------------------------------
// Interning

struct InternedSet {
    // A std::set never moves its elements as it grows, which is what lets Intern hand out lasting
    // pointers into it.
    std::set<ResourceAddress> addresses;
    InternedSet* pRetired = nullptr;  // sets of earlier runs, kept for the pointers into them
};

// The innermost lock of the resource system: taken while location locks are
// held, never the other way round.
constinit os::CriticalSection gInternLock{4000};
// Null before the first use and again after shutdown; gInternLock guards this and the retired
// list.
InternedSet* gpInterned = nullptr;
InternedSet* gpRetired = nullptr;

// ---------------------------------------------------------------------------
// Parsing

bool IsValidName(string_view s) { return s.find_first_of("/<>*?!") == npos; }

// Matches exactly, case included, and starts at 1 because entry 0 is the empty word. An unknown
// word such as "C" gives None, which Parse takes as a possible drive letter.
int32_t LookupScheme(string_view word) {
    for (int32_t k = 1; k < eResourceAddress_KindCount; ++k)
        if (word == kSchemeWords[k]) return k;
    return eResourceAddress_None;
}

String Str(string_view s) { return String(s.data(), s.size()); }

// Interns a parent place from its text. The text is recorded first because the address itself
// keeps only the symbol, and ToDebugString needs the table to print the name.
const ResourceAddress* InternText(int32_t kind, string_view name, const ResourceAddress* parent) {
    const Symbol symbol(name);
    DebugNameTable::Remember(symbol, name);
    return ResourceAddress::Intern(ResourceAddress(kind, symbol, parent));
}

// "//" (or "///" for a text starting with '/') followed by the runs between
// slashes, each ended by one '/' except a last run the text did not end with.
String NormalizeFolder(string_view in) {
    // Examples: "data//levels/" becomes "//data/levels/", "/data/" becomes "///data/", and an
    // empty text or one of slashes alone becomes "///". Different spellings of a folder thus
    // intern to one address.
    String out(!in.empty() && in[0] == '/' ? "///" : "//");
    bool appended = false;
    size_t i = 0;
    while (i < in.size()) {
        while (i < in.size() && in[i] == '/')
            ++i;
        size_t j = i;
        while (j < in.size() && in[j] != '/')
            ++j;
        if (j > i) {
            out.append(in.data() + i, j - i);
            // The slash is added only if the input had one here, so a last run without a slash
            // stays open.
            if (j < in.size()) out += '/';
            appended = true;
        }
        i = j;
    }
    if (!appended) out = "///";
    return out;
}

// Kind None is how a rule reports failure; Parse assigns it like any other result, which leaves
// the address empty.
ResourceAddressString Nothing() { return ResourceAddressString(); }

// A trailing slash means the folder itself, stored whole as the name with no parent. Otherwise the
// text is cut at the last slash: "data/a.scene" gives the name "a.scene" with the interned parent
// "//data/".
ResourceAddressString PathRule(string_view text) {
    if (!text.empty() && text.back() == '/')
        return ResourceAddressString(eResourceAddress_File, NormalizeFolder(text), nullptr);
    const size_t slash = text.rfind('/');
    const string_view folder = slash == npos ? string_view() : text.substr(0, slash + 1);
    const string_view name = slash == npos ? text : text.substr(slash + 1);
    if (!IsValidName(name)) return Nothing();
    const String folderName = NormalizeFolder(folder);
    return ResourceAddressString(eResourceAddress_File, Str(name),
                                 InternText(eResourceAddress_File, folderName, nullptr));
}

// A drive path ("C:/Game/x.scene") or a host path with one '/' before the ':'.
ResourceAddressString DriveRule(string_view text) {
    // "C:/Game/x.scene" has the prefix "C", so the lead becomes "///C:" and the result is
    // "x.scene" inside "///C:/Game/". "//host/C:/x" has the prefix "host/C" once stripped and is
    // placed under "//host/C:/".
    const size_t colon = text.find(':');
    string_view prefix = text.substr(0, colon);
    String lead;
    if (prefix.find('/') == npos) {
        lead = "///";
    } else {
        while (!prefix.empty() && prefix[0] == '/')
            prefix.remove_prefix(1);
        if (prefix.empty()) return Nothing();
        // One inner slash with text after it is a host and a drive; a second slash, or nothing
        // after the first, is refused.
        const size_t first = prefix.find('/');
        if (first == npos)
            lead = "///";
        else if (prefix.find('/', first + 1) == npos && first + 1 < prefix.size())
            lead = "//";
        else
            return Nothing();
    }
    lead.append(prefix);
    lead += ':';
    const string_view rest = text.substr(colon + 1);
    if (!rest.empty() && rest.back() == '/')
        return ResourceAddressString(eResourceAddress_File, lead + Str(rest), nullptr);
    const size_t slash = rest.rfind('/');
    const string_view folder = slash == npos ? string_view() : rest.substr(0, slash + 1);
    const string_view name = slash == npos ? rest : rest.substr(slash + 1);
    // Doubled slashes in the folder are refused here, not collapsed as in NormalizeFolder.
    if (!IsValidName(name) || folder.find("//") != npos) return Nothing();
    return ResourceAddressString(eResourceAddress_File, Str(name),
                                 InternText(eResourceAddress_File, lead + Str(folder), nullptr));
}

// Without a colon the text must start with '/' and is a plain path. With one, the colon must have
// text before it and a '/' right after it, which makes it a drive or host path.
ResourceAddressString FileRule(string_view rest) {
    const size_t colon = rest.find(':');
    if (colon == npos) return !rest.empty() && rest[0] == '/' ? PathRule(rest) : Nothing();
    if (colon != 0 && colon + 1 < rest.size() && rest[colon + 1] == '/') return DriveRule(rest);
    return Nothing();
}

ResourceAddressString LogicalRule(string_view rest) {
    while (!rest.empty() && rest[0] == '/')
        rest.remove_prefix(1);
    // "<Levels>/a.scene" has its first slash at 8 and '>' at 7, so it passes and becomes "a.scene"
    // inside the logical place "<Levels>/". Leading slashes are already gone and '<' is tested
    // first, so firstSlash - 1 cannot wrap below zero.
    const size_t firstSlash = rest.find('/');
    if (rest.size() <= 3 || rest[0] != '<' || firstSlash == npos || rest[firstSlash - 1] != '>')
        return Nothing();
    // A trailing slash names the location itself, so there is no parent; Resolve later looks such
    // an address up as a location, not as a resource.
    if (rest.back() == '/') return ResourceAddressString(eResourceAddress_Logical, Str(rest), nullptr);
    const size_t slash = rest.rfind('/');
    const string_view folder = rest.substr(0, slash + 1);
    const string_view name = rest.substr(slash + 1);
    if (!IsValidName(name) || folder.find("//") != npos) return Nothing();
    return ResourceAddressString(eResourceAddress_Logical, Str(name),
                                 InternText(eResourceAddress_Logical, folder, nullptr));
}

// The text is kept whole, leading "//" included, and is not split into folder and name, so the
// address has no parent.
ResourceAddressString HttpRule(string_view rest) {
    if (rest.size() > 2 && rest.substr(0, 2) == "//")
        return ResourceAddressString(eResourceAddress_Http, Str(rest), nullptr);
    return Nothing();
}

// The resource name inside an archive, bundle or executable: the text up to
// the next '!'; what follows it is left over.
void SplitInnerName(string_view inner, String* name, String* remainder) {
    const size_t bang = inner.find('!');
    // A leading '!' gives an empty name and drops whatever follows it. Otherwise "a!b!c" gives the
    // name "a" and leaves "b!c" for the caller.
    if (bang == 0) {
        *name = String();
        *remainder = String();
    } else if (bang == npos) {
        *name = Str(inner);
        *remainder = String();
    } else {
        *name = Str(inner.substr(0, bang));
        *remainder = Str(inner.substr(bang + 1));
    }
}

// The schemes that stand alone take the text after the ':' without its
// leading slashes.
ResourceAddressString NameOnlyRule(int32_t kind, string_view rest) {
    while (!rest.empty() && rest[0] == '/')
        rest.remove_prefix(1);
    if (rest.empty() || !IsValidName(rest)) return Nothing();
    return ResourceAddressString(kind, Str(rest), nullptr);
}

}  // namespace

// Clears the address first, so a failed parse leaves it empty and not with its old value. Text
// before the first '!' chooses the rule; text after it is returned unless the scheme uses it.
String ResourceAddressString::Parse(String text, int32_t defaultKind) {
    Clear();
    if (text.empty()) return String();
    const string_view original = text.view();
    const size_t bang = original.find('!');
    const size_t colon = original.find(':');
    const bool hadSlash = original.find('/') != npos;
    // A bare word needs no rule: it becomes the name under the default kind, with no parent and no
    // character check.
    if (bang == npos && colon == npos && !hadSlash && original[0] != '\\') {
        *this = ResourceAddressString(defaultKind, text, nullptr);
        return String();
    }

    // The position of '!' found above is used again on the changed text, so this replacement must
    // keep every character in its place.
    text.ReplaceBackslashes();
    const string_view all = text.view();
    const string_view head = all.substr(0, bang);
    String remainder = bang == npos ? String() : Str(all.substr(bang + 1));

    const size_t hc = head.find(':');
    if (hc == npos) {
        if ((!head.empty() && head[0] == '/') || hadSlash)
            *this = PathRule(head);
        else if (IsValidName(head))
            *this = ResourceAddressString(defaultKind, Str(head), nullptr);
        return remainder;
    }
    // A colon at either end leaves the address empty. It also ensures that rest holds at least one
    // character, which the rest[0] test below relies on.
    if (hc == 0 || hc + 1 == head.size()) return remainder;

    const int32_t kind = LookupScheme(head.substr(0, hc));
    const string_view rest = head.substr(hc + 1);
    switch (kind) {
        case eResourceAddress_None:
            if (rest[0] == '/') {
                // The drive rule reads the '!' parts too, so nothing is left over.
                *this = DriveRule(all);
                return String();
            }
            *this = ResourceAddressString(defaultKind, Str(head), nullptr);
            // A word that is neither a scheme nor a drive belongs to the name, so "foo:bar" is
            // kept whole under the default kind.
            return remainder;
        case eResourceAddress_Locator:
        case eResourceAddress_Cache:
        case eResourceAddress_SaveSlot:
        case eResourceAddress_Memory:
            *this = NameOnlyRule(kind, rest);
            return remainder;
        case eResourceAddress_File:
            *this = FileRule(rest);
            return remainder;
        case eResourceAddress_Http:
            *this = HttpRule(rest);
            return remainder;
        case eResourceAddress_Logical:
            *this = LogicalRule(rest);
            return remainder;
        case eResourceAddress_Archive:
        case eResourceAddress_Bundle: {
            // The container is an address of its own, parsed with its '!' parts. For
            // "qvarch:/data/a.zip!b" the inner parse gives the file "a.zip" in "///data/" and
            // returns "b"; the result is "b" inside {archive, empty name, that file}.
            ResourceAddressString inner;
            const String innerRemainder = inner.Parse(Str(all.substr(hc + 1)), eResourceAddress_Locator);
            if (inner.IsEmpty()) return String();
            const ResourceAddress* file = ResourceAddress::Intern(ResourceAddress(inner));
            // Without an inner name the result is the container itself: an empty name whose parent
            // is the file, the form IsLocationAddress accepts.
            if (innerRemainder.empty()) {
                *this = ResourceAddressString(kind, String(), file);
                return String();
            }
            String name;
            SplitInnerName(innerRemainder.view(), &name, &remainder);
            *this = ResourceAddressString(kind, name,
                                          ResourceAddress::Intern(ResourceAddress(kind, Symbol(), file)));
            return remainder;
        }
        case eResourceAddress_WinExe: {
            // With no '!' the executable is the location and its path is the name.
            if (remainder.empty()) {
                *this = ResourceAddressString(kind, Str(rest), nullptr);
                return String();
            }
            ResourceAddressString exe;
            // The head holds no '!', so this nested call takes the branch above and ends there;
            // its result becomes the parent.
            exe.Parse(Str(head), eResourceAddress_Locator);
            String name;
            // A copy, because the split writes to remainder while it still reads a view of this
            // text.
            const String outer = remainder;
            SplitInnerName(outer.view(), &name, &remainder);
            *this = ResourceAddressString(kind, name, ResourceAddress::Intern(ResourceAddress(exe)));
            return remainder;
        }
        default:
            return remainder;
    }
}

String ResourceAddressString::GetName() const {
    // A parentless file or http address holds its whole path in the name field, which is not a
    // resource name, so the result is empty.
    return ResourceAddress::IsNameOnlyKind(mKind) || mpParent ? mName : String();
}

const ResourceAddress& ResourceAddressString::GetLocationAddress() const {
    // The reference outlives this temporary because it points to an interned element or to the
    // shared empty address.
    return ResourceAddress(*this).GetLocationAddress();
}

// Goes through the symbol form, so names come out as numbers although the text is at hand.
String ResourceAddressString::ToString() const { return ResourceAddress(*this).ToString(); }

bool ResourceAddressString::operator<(const ResourceAddressString& other) const {
    if (mKind != other.mKind) return mKind < other.mKind;
    // Compares symbol values, not text, which gives the same order as ResourceAddress.
    const uint64_t a = Symbol(mName).GetCRC(), b = Symbol(other.mName).GetCRC();
    if (a != b) return a < b;
    return mpParent < other.mpParent;
}

// ---------------------------------------------------------------------------
// ResourceAddress

ResourceAddress::ResourceAddress(const String& text, int32_t defaultKind) {
    Assign(ResourceAddressString(text, defaultKind));
}

ResourceAddress::ResourceAddress(const char* text, int32_t defaultKind) {
    Assign(ResourceAddressString(String(text), defaultKind));
}

ResourceAddress::ResourceAddress(const ResourceAddressString& address) { Assign(address); }

void ResourceAddress::Assign(const ResourceAddressString& address) {
    mKind = address.GetKind();
    mName = Symbol(address.GetNameText());
    mpParent = address.GetParent();
    // Where a name becomes a Symbol its text is at hand: kept for log lines.
    DebugNameTable::Remember(mName, address.GetNameText().view());
}

bool ResourceAddress::IsNameOnlyKind(int32_t kind) {
    return kind == eResourceAddress_None || kind == eResourceAddress_Locator ||
           kind == eResourceAddress_Cache || kind == eResourceAddress_SaveSlot ||
           kind == eResourceAddress_Memory;
}

const char* ResourceAddress::GetSchemeWord(int32_t kind) {
    return kind > 0 && kind < eResourceAddress_KindCount ? kSchemeWords[kind] : "";
}

Symbol ResourceAddress::GetName() const { return IsNameOnlyKind(mKind) || mpParent ? mName : Symbol(); }

// Folders, executables and save slots are locations by their own name without a parent. Archives
// and bundles are the reverse: the parent is the container file and the name stays empty.
bool ResourceAddress::IsLocationAddress() const {
    switch (mKind) {
        case eResourceAddress_File:
        case eResourceAddress_WinExe:
        case eResourceAddress_SaveSlot:
            return !mName.IsEmpty() && !mpParent;
        case eResourceAddress_Archive:
        case eResourceAddress_Bundle:
            return mpParent && mName.IsEmpty();
        default:
            return false;
    }
}

bool ResourceAddress::NeedsResolve() const {
    // Ancestors count too: an archive entry is not concrete while its container file is still a
    // locator.
    for (const ResourceAddress* a = this; a; a = a->mpParent)
        if (a->mKind == eResourceAddress_Locator || a->mKind == eResourceAddress_Logical) return true;
    return false;
}

ResourceAddress ResourceAddress::MakeChild(Symbol name) const {
    if (!IsLocationAddress()) return ResourceAddress();
    // The parent is an interned copy, so the child does not depend on how long this object lives.
    return ResourceAddress(mKind, name, Intern(*this));
}

ResourceAddressString ResourceAddress::MakeChildString(const String& name) const {
    if (!IsLocationAddress()) return ResourceAddressString();
    return ResourceAddressString(mKind, name, Intern(*this));
}

// Makes a file act as a container: {file, "a.zip"} with the archive kind gives {archive, empty
// name, that file}, which MakeChild then accepts.
ResourceAddress ResourceAddress::MakeSubLocation(int32_t kind) const {
    if (mKind == eResourceAddress_None || (mName.IsEmpty() && !mpParent)) return ResourceAddress();
    return ResourceAddress(kind, Symbol(), Intern(*this));
}

ResourceAddress ResourceAddress::Resolve() const {
    if (!NeedsResolve()) return *this;
    if (mpParent) {
        // The containing place is resolved first, through as many levels as needed; if one fails,
        // the whole address becomes empty.
        const ResourceAddress parent = mpParent->Resolve();
        if (parent.mKind == eResourceAddress_None || (parent.mName.IsEmpty() && !parent.mpParent))
            return ResourceAddress();
        // A logical child takes the kind of the place found: "x" in "<Levels>/" becomes a file
        // when that location is a file folder. Other kinds keep their own, so an archive entry
        // remains one.
        const int32_t kind = mKind == eResourceAddress_Logical ? parent.mKind : mKind;
        return ResourceAddress(kind, mName, Intern(parent));
    }
    ResourceAddress location;
    // Only locator and logical addresses get here, since a parentless address of another kind
    // needs no resolving. A locator asks which location holds the name and becomes its child; a
    // logical address becomes the location itself.
    if (mKind == eResourceAddress_Locator) {
        if (!ResourceLocateConcreteAddress(mName, &location)) return ResourceAddress();
        return ResourceAddress(location.mKind, mName, Intern(location));
    }
    if (!ResourceFindConcreteAddress(mName, &location)) return ResourceAddress();
    return location;
}

const ResourceAddress& ResourceAddress::GetLocationAddress() const {
    ResourceAddress at = Resolve();
    // A failed Resolve gives kind None, so it ends here as well.
    if (IsNameOnlyKind(at.mKind)) return EmptyAddress;
    // Stops at a parentless place or at an empty name. An archive entry therefore gives its
    // archive, not the folder in which the archive file lies.
    while (at.mpParent && !at.mName.IsEmpty())
        at = *at.mpParent;
    return *Intern(at);
}

String ResourceAddress::ToString() const { return Print(false); }

String ResourceAddress::ToDebugString() const { return Print(true); }

// Prints the parent first and appends the name. With symbol values 12 for a folder, 34 for a file
// in it and 56 for an entry, the file prints as "file:1234" and the archive entry as
// "qvarch:file:1234!56".
String ResourceAddress::Print(bool knownNames) const {
    if (mKind <= eResourceAddress_None || mKind >= eResourceAddress_KindCount) return String();
    const String name =
        knownNames ? DebugNameTable::Describe(mName) : String((unsigned long long)mName.GetCRC());
    const String scheme = String(GetSchemeWord(mKind)) + ":";
    if (IsNameOnlyKind(mKind) || !mpParent) return scheme + name;
    String parent = mpParent->Print(knownNames);
    // A container adds its scheme in front of the file's text; its entries reuse that text and add
    // no scheme of their own.
    if (mName.IsEmpty()) return scheme + parent;
    const int32_t pk = mpParent->mKind;
    const bool joined =
        mKind == eResourceAddress_File || mKind == eResourceAddress_Http ||
        (mKind == eResourceAddress_Logical &&
         (pk == eResourceAddress_File || pk == eResourceAddress_Http || pk == eResourceAddress_Logical));
    if (!joined) parent += '!';
    return parent + name;
}

ResourceAddress ResourceAddress::FromText(const String& text, int32_t kind, bool resolve) {
    if (kind < eResourceAddress_None || kind >= eResourceAddress_KindCount) return ResourceAddress();
    ResourceAddress result;
    if (kind == eResourceAddress_None) {
        result = ResourceAddress(text, eResourceAddress_Locator);
    } else {
        result = ResourceAddress(String(GetSchemeWord(kind)) + ":" + text, eResourceAddress_Locator);
        // A failed parse has kind None and ends here too: for the file kind "/data/x" is kept, but
        // "data/x" is refused because FileRule wants a leading slash.
        if (result.mKind != kind) return ResourceAddress();
    }
    if (resolve && !result.IsEmpty() && result.NeedsResolve()) result = result.Resolve();
    return result;
}

// Must agree with operator==, since the interned set relies on it to find duplicates. The last
// step compares memory addresses, so the order can differ between runs and should not be stored.
bool ResourceAddress::operator<(const ResourceAddress& other) const {
    if (mKind != other.mKind) return mKind < other.mKind;
    if (mName != other.mName) return mName.GetCRC() < other.mName.GetCRC();
    return mpParent < other.mpParent;
}

const ResourceAddress* ResourceAddress::Intern(const ResourceAddress& address) {
    os::ScopedLock lock(gInternLock);
    // Created on demand, so interning also works before start-up and after shutdown.
    if (!gpInterned) gpInterned = new InternedSet;
    // An equal address already in the set is returned instead of a second copy. The parent must
    // itself be interned, or equal places would be kept apart by their pointers.
    return &*gpInterned->addresses.insert(address).first;
}

void InitializeAddressInterning() {
    os::ScopedLock lock(gInternLock);
    if (!gpInterned) gpInterned = new InternedSet;
}

void ShutdownAddressInterning() {
    os::ScopedLock lock(gInternLock);
    if (!gpInterned) return;
    // Clearing the parents breaks the set's order, so the set is retired
    // whole (its elements stay where held pointers find them).
    for (const ResourceAddress& a : gpInterned->addresses)
        const_cast<ResourceAddress&>(a) = ResourceAddress(a.GetKind(), a.GetNameSymbol(), nullptr);
    // Linking the old set into the list keeps it allocated; the next Intern call starts a new one,
    // so pointers from before and after shutdown differ even for equal places.
    gpInterned->pRetired = gpRetired;
    gpRetired = gpInterned;
    gpInterned = nullptr;
}

// ---------------------------------------------------------------------------
// The location tree's lookup

namespace {
// The release store and acquire loads pair up, so a thread that sees the pointer also sees the
// table as it was filled before installation.
std::atomic<const ResourceLookup*> gpLookup{nullptr};
}  // namespace

void InstallResourceLookup(const ResourceLookup& lookup) {
    // One table for the process: the installer's is static.
    gpLookup.store(&lookup, std::memory_order_release);
}

bool ResourceLocateConcreteAddress(Symbol name, ResourceAddress* locationAddress) {
    const ResourceLookup* lookup = gpLookup.load(std::memory_order_acquire);
    // A missing table or an unset entry counts as not found, and Resolve then returns an empty
    // address.
    return lookup && lookup->mpLocateConcrete && lookup->mpLocateConcrete(name, locationAddress);
}

bool ResourceFindConcreteAddress(Symbol locationName, ResourceAddress* locationAddress) {
    const ResourceLookup* lookup = gpLookup.load(std::memory_order_acquire);
    return lookup && lookup->mpFindConcrete && lookup->mpFindConcrete(locationName, locationAddress);
}

Ptr<HandleLocation> ResourceFindLocation(Symbol name) {
    const ResourceLookup* lookup = gpLookup.load(std::memory_order_acquire);
    return lookup && lookup->mpFindLocation ? lookup->mpFindLocation(name) : Ptr<HandleLocation>();
}

Ptr<HandleLocation> ResourceFindLocationByAddress(const ResourceAddress& address) {
    const ResourceLookup* lookup = gpLookup.load(std::memory_order_acquire);
    return lookup && lookup->mpFindLocationByAddress ? lookup->mpFindLocationByAddress(address)
                                                     : Ptr<HandleLocation>();
}
