// Typed file names and the voice bank set: FileNameBase holds a resource
// name (the only stored part) and the description of the resource type it
// names; FileName<SoundEventBankDummy> names a sound bank. The bank set a
// voice speaker holds, Set<FileName<SoundEventBankDummy>>, reads its stored
// elements with a guard of its own (a negative count, or one larger than the
// bytes left, is refused; reading stops at the first element that fails).
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "gameengine/core/text/symbol.h"
#include "gameengine/meta/system/containers/dcarray.h"
#include "gameengine/meta/system/description/metaclassdescription.h"
#include "gameengine/meta/system/types/metaintrinsics.h"
#include "gameengine/meta/system/containers/set.h"
#include "gameengine/sound/voice/soundbankmap.h"

class FileNameBase {
public:
    FileNameBase() : mpType(nullptr) {}
    explicit FileNameBase(Symbol name, MetaClassDescription* type = nullptr) : mFileName(name), mpType(type) {}
    FileNameBase(const FileNameBase&) = default;
    // Test double's entry: the engine never calls this; tests assign file names.
    FileNameBase& operator=(const FileNameBase& other) {
        mFileName = other.mFileName;  // the named type stays this value's own
        return *this;
    }

    Symbol GetFileName() const { return mFileName; }
    // Test double's entry: the engine never calls this; tests read the named type.
    MetaClassDescription* GetType() const { return mpType; }

    // Specified with no engine user named.
    friend bool operator==(const FileNameBase& a, const FileNameBase& b) { return a.mFileName == b.mFileName; }
    friend bool operator<(const FileNameBase& a, const FileNameBase& b) { return a.mFileName < b.mFileName; }

    Symbol mFileName;
    MetaClassDescription* mpType;  // not stored
};

// A name of a resource of class T; copies name T again.
template <class T>
class FileName : public FileNameBase {
public:
    FileName() : FileNameBase(Symbol(), GetMetaClassDescription<T>()) {}
    // Specified with no engine user named.
    explicit FileName(Symbol name) : FileNameBase(name, GetMetaClassDescription<T>()) {}
    FileName(const FileName& other) : FileNameBase(other.mFileName, GetMetaClassDescription<T>()) {}
    FileName& operator=(const FileName& other) {
        mFileName = other.mFileName;
        return *this;
    }
};

using SoundBankFileName = FileName<SoundEventBankDummy>;
using SoundBankSet = Set<SoundBankFileName>;

QV_META_TYPE_NAME(FileNameBase, "class FileNameBase");
QV_META_DECLARE_TYPE(FileNameBase);
template <class T>
struct MetaTypeName<FileName<T>> : MetaTemplateTypeName<"class FileName", T> {};
template <>
struct MetaType<SoundBankFileName> {
    static void RegisterMetaClass(MetaClassDescription* description);
};

// The bank set's own reading (see the top of the file).
template <>
int32_t Set<FileName<SoundEventBankDummy>>::MetaOperation_Serialize(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                              void* userData);

QV_DECLARE_CONTAINER(Set<FileName<SoundEventBankDummy>>);
QV_DECLARE_CONTAINER(DCArray<FileName<SoundEventBankDummy>>);

namespace SoundBankSets {

// The banks of `first` that `second` lacks, in ascending order.
std::vector<SoundBankFileName> Difference(const SoundBankSet& first, const SoundBankSet& second);

}  // namespace SoundBankSets
