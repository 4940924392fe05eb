// PropertySet: the walk guard that keeps a set's walks over its parents from
// running round a cycle; for the property-set files only.
#pragma once

#include "gameengine/meta/properties/propertyset.h"

// Marks a set as being on one kind of walk for the guard's lifetime; false
// when it already was.
class PropertySet::WalkGuard {
public:
    WalkGuard(PropertySet* set, uint8_t walk) : mpSet(set), mWalk(walk), mbEntered(!(set->mWalks & walk)) {
        if (mbEntered) mpSet->mWalks |= walk;
    }
    ~WalkGuard() {
        if (mbEntered) mpSet->mWalks &= uint8_t(~mWalk);
    }
    WalkGuard(const WalkGuard&) = delete;
    WalkGuard& operator=(const WalkGuard&) = delete;
    explicit operator bool() const { return mbEntered; }

private:
    PropertySet* mpSet;
    uint8_t mWalk;
    bool mbEntered;
};
