// Run-time type descriptions: the class, member, operation and named-value
// records, the process-wide registry and its lookups, base casts, the member
// walk and the release of everything at shutdown.
#pragma once

#include <typeinfo>

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "gameengine/core/base/string.h"
#include "gameengine/core/text/symbol.h"

class MetaClassDescription;
struct MetaMemberDescription;
class AnimationMixerBase;
class LinearHeap;
struct SerializedVersionInfo;
struct MetaSerializeAccelerator;

// Class flag bits (MetaClassDescription::mFlags).
inline constexpr uint32_t MetaFlag_NotSerialized = 0x1;
inline constexpr uint32_t MetaFlag_NotBlocked = 0x2;
inline constexpr uint32_t MetaFlag_Bit4 = 0x4;
inline constexpr uint32_t MetaFlag_Bit8 = 0x8;
inline constexpr uint32_t MetaFlag_Bit20 = 0x20;
inline constexpr uint32_t MetaFlag_Container = 0x100;
inline constexpr uint32_t MetaFlag_ScriptEnum = 0x200;
inline constexpr uint32_t MetaFlag_RuntimeAllocated = 0x400;
inline constexpr uint32_t MetaFlag_Rule = 0x800;
inline constexpr uint32_t MetaFlag_NoObjectCrc = 0x2000;
inline constexpr uint32_t MetaFlag_EnumWrapper = 0x8000;
inline constexpr uint32_t MetaFlag_Handle = 0x20000;
inline constexpr uint32_t MetaFlag_Bit100000 = 0x100000;
inline constexpr uint32_t MetaFlag_Bit200000 = 0x200000;
inline constexpr uint32_t MetaFlag_Bit400000 = 0x400000;
inline constexpr uint32_t MetaFlag_Bit1000000 = 0x1000000;
inline constexpr uint32_t MetaFlag_Bit2000000 = 0x2000000;
inline constexpr uint32_t MetaFlag_Bit4000000 = 0x4000000;
inline constexpr uint32_t MetaFlag_Registered = 0x20000000;

// Member flag bits (MetaMemberDescription::mFlags); 0x1, 0x2, 0x20, 0x400 and
// 0x2000 mean for a member what the class bits of the same value mean.
inline constexpr uint32_t MetaFlag_BaseClass = 0x10;
inline constexpr uint32_t MetaFlag_EnumInt = 0x40;
inline constexpr uint32_t MetaFlag_EnumString = 0x80;
inline constexpr uint32_t MetaFlag_Bit1000 = 0x1000;
inline constexpr uint32_t MetaFlag_FlagBits = 0x40000;
inline constexpr uint32_t MetaFlag_EmbeddedResource = 0x800000;

// Results of every meta operation. Callers that combine results count only 0
// as failure.
enum MetaOpResult : int32_t {
    eMetaOp_Fail = 0,
    eMetaOp_Succeed = 1,
    eMetaOp_Invalid = 2,      // not applicable to this type
    eMetaOp_OutOfMemory = 3,  // a reader could not allocate its data block
};

// (object, its description, the member it was reached through or null, the
// operation's user-data record) -> MetaOpResult.
using MetaOperation = int32_t (*)(void* object, MetaClassDescription* description,
                                  MetaMemberDescription* member, void* userData);

// One installed operation. Static records belong to the code that installs
// them and are never copied; a record sits in one description's list.
struct MetaOperationDescription {
    int32_t mId = 0;
    bool mbRuntimeAllocated = false;  // a heap record, freed by Meta::ReleaseAll
    MetaOperation mFunction = nullptr;
    MetaOperationDescription* mNext = nullptr;

    constexpr MetaOperationDescription() = default;
    constexpr MetaOperationDescription(int32_t id, MetaOperation function) : mId(id), mFunction(function) {}
};

// One named value of an enumerated member or of a flag word. Lists are built
// by pushing at the head, so they run from the last value registered.
struct MetaEnumDescription {
    const char* mName = nullptr;
    uint32_t mFlags = 0;  // MetaFlag_RuntimeAllocated: record and name are heap copies
    int32_t mValue = 0;
    MetaEnumDescription* mNext = nullptr;
};

struct MetaMemberDescription {
    const char* mName = nullptr;
    int64_t mOffset = 0;
    uint32_t mFlags = 0;
    MetaClassDescription* mHost = nullptr;
    MetaMemberDescription* mNextMember = nullptr;
    MetaEnumDescription* mValues = nullptr;
    MetaClassDescription* mMemberType = nullptr;
    // The member's own conversion of a stored value of another type (run
    // in place of its type's), or null.
    MetaOperation mpConvertFrom = nullptr;

    ~MetaMemberDescription() { ReleaseValues(); }

    // Pushes a named value at the head of the list.
    void AddValue(MetaEnumDescription* value, const char* name, int32_t number);
    // Frees the run-time named values and zeroes the others.
    void ReleaseValues();
    // Zeroes every field.
    void Clear();
};

// Creates, copies and destroys instances of a type whose layout the caller
// does not know. Any entry may be null.
struct MetaTypeFunctions {
    void* (*New)() = nullptr;
    void (*Delete)(void* object) = nullptr;
    void (*Construct)(void* address) = nullptr;
    void (*CopyConstruct)(void* destination, const void* source) = nullptr;
    void (*Destroy)(void* address) = nullptr;
    // Replaces the object pointer by the most-derived object and stores that
    // object's own description; polymorphic families only.
    void (*CastToConcreteObject)(void** object, MetaClassDescription** description) = nullptr;
};

// One record per described type: a static record reached through the type's
// getter (metatype.h), or a heap record for the descriptions made at run time.
class MetaClassDescription {
public:
    const char* mExtension = nullptr;  // resource file extension, no dot
    const char* mTypeName = nullptr;   // the raw name, not cleaned
    Symbol mTypeSymbol;                // Symbol of the clean name
    std::atomic<uint32_t> mFlags{0};   // MetaFlag_* class bits; MetaFlag_Registered set last
    uint32_t mSize = 0;
    std::atomic<SerializedVersionInfo*> mVersionInfo{nullptr};
    MetaMemberDescription* mFirstMember = nullptr;
    std::atomic<MetaOperationDescription*> mFirstOperation{nullptr};
    MetaClassDescription* mNext = nullptr;  // registry link
    const MetaTypeFunctions* mTypeFunctions = nullptr;
    void* mSerializeAccelerator = nullptr;  // engine-heap block, freed with the description
    std::atomic<int32_t> mInitGuard{0};
    // Set by the registration of a type whose stored form, through this
    // serializer, is exactly its own bytes (little-endian, no padding):
    // while it is still the type's serializer, the binary stream moves arrays
    // of the type as one block.
    std::atomic<MetaOperation> mpOwnBytesSerializer{nullptr};

    constexpr MetaClassDescription() = default;
    MetaClassDescription(const MetaClassDescription&) = delete;
    MetaClassDescription& operator=(const MetaClassDescription&) = delete;
    ~MetaClassDescription();

    // The getter's fast path: one acquire load and a bit test.
    bool IsRegistered() const { return mFlags.load(std::memory_order_acquire) & MetaFlag_Registered; }
    uint32_t GetFlags() const { return mFlags.load(std::memory_order_relaxed); }
    bool HasFlags(uint32_t bits) const { return (GetFlags() & bits) != 0; }
    void AddFlags(uint32_t bits) { mFlags.fetch_or(bits, std::memory_order_relaxed); }
    // Assigns the flag word (the primitive getters); keeps the registered bit.
    void AssignFlags(uint32_t bits);

    // Zero-fills the record before it is filled.
    void Clear();
    // Stores `name` (the pointer) and the Symbol of its clean form.
    void Initialize(const char* name);
    // Initialize with the readable name of a type: the name the engine's
    // type-name table holds for its run-time type information (the spelling
    // the engine's files use; the compiler's own run-time names are mangled
    // and are never used). A type the table lacks is logged and named "".
    void InitializeFromTypeInfo(const std::type_info& type);
    // The type-name table, filled by the description getters: the readable
    // name of a type by its run-time type information; null when unknown.
    static void AddTypeName(const std::type_info& type, const char* name);
    static const char* FindTypeName(const std::type_info& type);
    // Under the registry lock links the record at the head of the registry
    // unless it is linked already, then sets MetaFlag_Registered.
    void Insert();

    // The getters' slow path: takes the guard, enters `name` in the type-name
    // table under `type`, fills the record once (InitializeFromTypeInfo,
    // `size`, `fill`), inserts it and releases the guard.
    using FillFunction = void (*)(MetaClassDescription* description);
    __attribute__((cold, noinline)) MetaClassDescription* FillAndRegister(const std::type_info& type,
                                                                          const char* name, uint32_t size,
                                                                          FillFunction fill);
    // The same for a description named at run time (one C++ type serving
    // several described types): Initialize with `name` itself.
    __attribute__((cold, noinline)) MetaClassDescription* FillAndRegister(const char* name, uint32_t size,
                                                                          FillFunction fill);
    // Both: `type` null names the record with `name` itself.
    MetaClassDescription* FillOnce(const std::type_info* type, const char* name, uint32_t size,
                                   FillFunction fill);

    // The first installation of an id wins: an id already present returns
    // that record and changes nothing; otherwise null.
    MetaOperationDescription* InstallOperation(MetaOperationDescription* record);
    template <size_t N>
    void InstallOperations(MetaOperationDescription (&records)[N]) {
        for (MetaOperationDescription& r : records)
            InstallOperation(&r);
    }
    MetaOperation FindOperation(int32_t id) const;
    void SetOwnBytesSerializer(MetaOperation serializer) {
        mpOwnBytesSerializer.store(serializer, std::memory_order_relaxed);
    }
    MetaOperation GetOwnBytesSerializer() const {
        return mpOwnBytesSerializer.load(std::memory_order_relaxed);
    }

    // Links a static member record behind the last member, filling it.
    MetaMemberDescription* AddMember(MetaMemberDescription* member, const char* name, int64_t offset,
                                     uint32_t flags, MetaClassDescription* memberType);
    // The base-class part "Baseclass_<clean name of base>", flagged MetaFlag_BaseClass.
    MetaMemberDescription* AddBaseClass(MetaMemberDescription* member, const char* name, int64_t offset,
                                        MetaClassDescription* baseType);

    // Lookups. Both move a hit to the head of the registry.
    static MetaClassDescription* FindByTypeSymbol(uint64_t symbol);
    static MetaClassDescription* FindByTypeSymbol(const Symbol& symbol) {
        return FindByTypeSymbol(symbol.GetCRC());
    }
    static MetaClassDescription* FindByExtension(const char* extension);
    // Whether a stored version record's type Symbol is this type's.
    bool MatchesTypeSymbol(uint64_t symbol) const { return mTypeSymbol.GetCRC() == symbol; }
    // Specified with no engine user named.
    MetaMemberDescription* GetMemberDescription(const char* name) const;
    MetaMemberDescription* GetMemberDescription(const String& name) const;
    String GetCleanTypeName() const;
    Symbol GetCleanTypeSymbol() const { return mTypeSymbol; }

    // A new mixer for values of the type `valueType` (its mixer operation with
    // no object and the flag; every caller passes 0), or null: without a
    // type, or when the type makes none.
    static AnimationMixerBase* CreateAnimMixer(MetaClassDescription* valueType, int32_t flag = 0);

    bool IsDerivedFrom(const MetaClassDescription* base) const;
    // Runs the type's MetaOperation_Equivalence (the default one when it has
    // none) on `a` with `b` as the other operand and answers its verdict.
    bool IsEquivalent(const void* a, const void* b);
    void* CastToBase(const void* object, const MetaClassDescription* base) const;

    // False for a class never made on its own (an abstract base, or one only
    // its owner makes): it destroys an object, but its Construct entry is
    // missing or is DoNothing (sharedcallbacks.h), so zero bytes or that
    // construct would leave no object for Destroy. Readers that make a value
    // of a type named by their input refuse such a type.
    bool CanBeMadeInPlace() const;

    // Type functions; each does nothing (New: null) without the entry.
    void* New() const;
    void Delete(void* object) const;
    void Construct(void* address) const;
    void CopyConstruct(void* destination, const void* source) const;
    void Destroy(void* address) const;
    void CastToConcreteObject(void** object, MetaClassDescription** description) const;

    // Publishes a layout record unless one is there: the first writer wins and
    // the published record is returned.
    SerializedVersionInfo* PublishVersionInfo(SerializedVersionInfo* info);
    // The running layout of the class and its version CRC, computed on the
    // first call (through the class's MetaOperation_GetVersionCrc when it has
    // one) and kept for the life of the description.
    SerializedVersionInfo* GetVersionInfo();
    // The default of MetaOperation_GetVersionCrc: fills the layout record
    // `info` (a SerializedVersionInfo) from the class's own member list and
    // continues its CRC; 2 for a class or member flagged not serialized.
    static int32_t ComputeVersionCrc(void* object, MetaClassDescription* description,
                                     MetaMemberDescription* member, void* info);
    // The serialized members with their serialize and finish functions, built
    // on first use; null for a class without such members.
    const MetaSerializeAccelerator* GetSerializeAccelerator();

    // Frees the layout record and releases each member (freed when made at
    // run time, zeroed otherwise).
    void ReleaseRuntimeData();

    // Run-time descriptions (script enums): heap records owned by the
    // registry and freed by Meta::ReleaseAll. The name is copied.
    static MetaClassDescription* CreateRuntime(const char* rawName);
    MetaMemberDescription* AddRuntimeMember(const char* name, int64_t offset, uint32_t flags,
                                            MetaClassDescription* memberType);
    static void AddRuntimeValue(MetaMemberDescription* member, const char* name, int32_t number);
    void InstallRuntimeOperation(int32_t id, MetaOperation function);

    // The registry's first description (for walks; the order changes with lookups).
    static MetaClassDescription* GetFirstRegistered();
    static int32_t CountRegistered();
};

namespace Meta {

// The typed-read rule: a value described by `stored` reads as `wanted` when
// the two are one type, or when both carry MetaFlag_ScriptEnum (a family of
// one layout). Typed key reads and free-function key callbacks keep to it.
inline bool IsReadableAs(const MetaClassDescription* stored, const MetaClassDescription* wanted) {
    if (!stored || !wanted) return false;
    return stored == wanted ||
           (stored->HasFlags(MetaFlag_ScriptEnum) && wanted->HasFlags(MetaFlag_ScriptEnum));
}

// Removes every "class ", then "struct ", then "enum ", then "std::"; nothing else.
void CleanTypeName(String& name);
// Maps the type names of older files to current ones.
String UpgradeLegacyTypeName(const String& name);

// Runs operation `id` on every member (the member type's own function, else
// `fallback`, else counts 2); false when some member answered 0.
bool CallOperationOnMembers(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                            int32_t id, MetaOperation fallback, void* userData);

// Releases every description at engine shutdown; the next getter or installer
// fills its description again.
void ReleaseAll();

// Frees a layout record; installed by the layout code (null: records leak).
using VersionInfoDeleter = void (*)(SerializedVersionInfo* info);
void SetVersionInfoDeleter(VersionInfoDeleter deleter);

}  // namespace Meta
