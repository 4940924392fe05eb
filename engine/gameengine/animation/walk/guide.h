// Guide: a time marker of a chore's acting with an auto-acting role, and the
// run-time identity every guide takes from one process-wide counter. Lists
// of guides are DCArray<Guide> values.
#pragma once

#include <cstdint>

#include "gameengine/meta/system/containers/dcarray.h"
#include "gameengine/meta/system/types/metaintrinsics.h"

class Guide {
public:
    // The roles run 0, 1, 2; their names are the acting code's.
    static constexpr int32_t kRoleCount = 3;

    // Both take the next id of the counter.
    Guide();
    // Specified with no engine user named.
    explicit Guide(float time);
    // Copies keep the source's id.
    Guide(const Guide&) = default;
    Guide& operator=(const Guide&) = default;

    // Specified with no engine user named.
    void SetTime(float time) { m_Time = time; }
    // Specified with no engine user named.
    void OffsetTime(float delta) { m_Time += delta; }
    // Specified with no engine user named.
    int32_t GetRole() const { return m_AutoActRole; }
    // Specified with no engine user named.
    void SetRole(int32_t role) { m_AutoActRole = role; }
    // The next role, back to 0 after the last.
    // Specified with no engine user named.
    void CycleRole() { m_AutoActRole = (m_AutoActRole + 1) % kRoleCount; }
    // Specified with no engine user named.
    int32_t GetID() const { return mUniqueID; }
    // Specified with no engine user named.
    bool HasSameID(const Guide& other) const { return mUniqueID == other.mUniqueID; }
    // The counter's value, which then counts on by one.
    static int32_t NextID();

    // The same time and role; the bits and the id are not compared.
    // Specified with no engine user named.
    friend bool operator==(const Guide& a, const Guide& b) {
        return a.m_Time == b.m_Time && a.m_AutoActRole == b.m_AutoActRole;
    }
    // Specified with no engine user named.
    friend bool operator!=(const Guide& a, const Guide& b) { return !(a == b); }

    // From a float: the time; otherwise the default conversion.
    static int32_t MetaOperation_ConvertFrom(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                             void* userData);
    // The role's own conversion of a stored value of another type: a float's
    // 32 bits are taken as they are (not converted as a number); anything
    // else goes to the int's conversion.
    static int32_t MetaOperation_ConvertRoleFrom(void* object, MetaClassDescription* d,
                                                 MetaMemberDescription* m, void* userData);

    float m_Time = 0.0f;
    int32_t m_Bitfield = 0;  // stored and copied; nothing reads it
    int32_t m_AutoActRole = 0;

private:
    int32_t mUniqueID;  // never stored
};
static_assert(sizeof(Guide) == 16, "the description's size");

QV_META_TYPE_NAME(Guide, "class Guide");
QV_META_DECLARE_TYPE(Guide);
QV_DECLARE_CONTAINER(DCArray<Guide>);
