// Periodic: the global list and the frame's pass over it.
#include "gameengine/core/shared/periodic.h"

namespace {

LinkedList<Periodic, 0> gPeriodics;
// The object the running pass updates next; a destroyed one passes it on.
Periodic* gpNextToUpdate = nullptr;

}  // namespace

Periodic::Periodic() { gPeriodics.AddHead(this); }

Periodic::~Periodic() {
    if (gpNextToUpdate == this) gpNextToUpdate = mpNext;
    gPeriodics.Remove(this);
}

void Periodic::UpdateAll() {
    Periodic* object = gPeriodics.GetHead();
    while (object) {
        gpNextToUpdate = object->mpNext;
        object->Update();
        object = gpNextToUpdate;
    }
    gpNextToUpdate = nullptr;
}

int32_t Periodic::GetCount() { return gPeriodics.GetCount(); }

Periodic* Periodic::GetHead() { return gPeriodics.GetHead(); }

Periodic* Periodic::GetTail() { return gPeriodics.GetTail(); }
