// The object that follows a chore track's keys (the track's resource
// properties): the look-at's keys link, through which a look-at and its
// copies reach the keys its key handlers are bound to. It records itself on
// the track it binds (ChoreResource::SetKeysBinder) and the track tells it
// before the keys go, so nothing is left pointing at a gone property set.
#pragma once

class PropertySet;

class ChoreResourceKeysBinder {
public:
    // The keys are going: let go of them when they are the ones followed.
    virtual void ForgetBoundKeys(const PropertySet* keys) = 0;

protected:
    ChoreResourceKeysBinder() = default;
    ChoreResourceKeysBinder(const ChoreResourceKeysBinder&) = default;
    ChoreResourceKeysBinder& operator=(const ChoreResourceKeysBinder&) = default;
    ~ChoreResourceKeysBinder() = default;
};
