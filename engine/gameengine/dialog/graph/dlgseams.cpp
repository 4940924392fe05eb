// The dialog graph's registered hooks.
#include "gameengine/dialog/graph/dlgseams.h"

namespace DlgGraphServices {

namespace {

DlgGraphHooks gHooks;

}  // namespace

void SetHooks(const DlgGraphHooks& hooks) { gHooks = hooks; }
const DlgGraphHooks& GetHooks() { return gHooks; }

}  // namespace DlgGraphServices
