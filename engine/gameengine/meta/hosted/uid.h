// Unique ids within one owner: UID::Generator hands out positive int ids,
// UID::Owner holds one. Both are identity bases of classes in several areas
// (languages, acting, notes, dialogs), so they live with the descriptions.
#pragma once

#include <cstdint>

#include "gameengine/meta/system/types/metaintrinsics.h"

namespace UID {

inline constexpr int32_t kInvalidID = -1;
inline int32_t GetInvalidID() { return kInvalidID; }

// The three-slot identity interface of these classes: destructor, the
// description of the class that implements it, the start of the concrete
// object. Derived classes that do not replace the last two answer the base's.
class Generator {
public:
    // The counter never hands out this value: it restarts at 1 there.
    static constexpr int32_t kWrap = 0x7FFFFFFF;

    Generator() = default;
    Generator(const Generator&) = default;
    Generator& operator=(const Generator&) = default;
    virtual ~Generator();
    virtual MetaClassDescription* GetOwnDescription() const;
    virtual void* GetMostDerivedObject() { return this; }

    // The next id; with advance the counter moves past it, without it (a peek)
    // only the restart is stored. A stored counter below 1 (a hand-edited or
    // corrupt file) restarts at 1 as well, so ids stay positive.
    int32_t GetNextUniqueID(bool advance);
    void Reset() { miNextUniqueID = 1; }
    // At least 1 and below the next id.
    // Specified with no engine user named.
    bool IsValidID(int32_t id) const { return id >= 1 && id < miNextUniqueID; }

    int32_t miNextUniqueID = 1;
};

class Owner {
public:
    Owner() = default;
    // Takes an id from the generator as an advancing request does.
    explicit Owner(Generator& generator) : miUniqueID(generator.GetNextUniqueID(true)) {}
    Owner(const Owner&) = default;
    Owner& operator=(const Owner&) = default;
    virtual ~Owner();
    virtual MetaClassDescription* GetOwnDescription() const;
    virtual void* GetMostDerivedObject() { return this; }

    int32_t miUniqueID = kInvalidID;
};

}  // namespace UID

QV_META_TYPE_NAME(UID::Generator, "class UID::Generator");
QV_META_TYPE_NAME(UID::Owner, "class UID::Owner");
QV_META_DECLARE_TYPE(UID::Generator);
QV_META_DECLARE_TYPE(UID::Owner);
