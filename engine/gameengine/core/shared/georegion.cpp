// The user's geographic region, from the territory of the user's locale.
#include "gameengine/core/shared/georegion.h"

#include "platform/os/system.h"

String GetUserGeoRegion() {
    const std::string territory = os::GetUserTerritory();
    if (territory == "US" || territory == "CA" || territory == "MX") return String("NA");
    return String("OTHER");
}
