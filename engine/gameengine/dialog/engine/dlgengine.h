// What the dialog graph installs into the layers below it before the engine
// starts: its start-up and shutdown steps, the preference switch, the
// script callbacks' lookups and reset lists, the teardown of all scenes, the
// logic groups' node counter, the default module writer, the language
// hooks and the dialog graph's script functions.
#pragma once

namespace DlgEngine {

void Install();

}  // namespace DlgEngine
