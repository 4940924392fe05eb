// Periodic: the base of engine objects updated once per engine frame, kept
// in one global list that runs from the newest object to the oldest.
#pragma once

#include <cstdint>

#include "gameengine/core/containers/linkedlist.h"

class Periodic : public ListNode<Periodic, 0> {
public:
    // Linked at the head of the list.
    Periodic();
    // Unlinked; safe during the frame's pass, whichever object it removes.
    virtual ~Periodic();
    // A derived copy constructor builds its Periodic part afresh: the copy is
    // a new member of the list.
    Periodic(const Periodic&) = delete;
    Periodic& operator=(const Periodic&) = delete;

    virtual void Update() = 0;

    // The frame's pass: every object from the head; objects made during the
    // pass wait for the next frame.
    static void UpdateAll();
    // Test double's entry: the engine never calls this; tests read the list's length.
    static int32_t GetCount();
    // The newest and the oldest object on the list.
    // Test double's entry: the engine never calls this; tests read the list's order.
    static Periodic* GetHead();
    // Test double's entry: the engine never calls this; tests read the list's order.
    static Periodic* GetTail();
};
