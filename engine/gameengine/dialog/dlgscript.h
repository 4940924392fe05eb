// The script functions of the dialog graph: starting, waiting on, stopping,
// pausing and observing runs, the run and node callbacks scripts register,
// the choices a run offers (listing, selecting, pre-selecting, where a
// choice leads) and the user properties of a graph's nodes and children. A
// run is known to scripts by its instance id.
#pragma once

namespace DlgScript {

// Gives the published names their functions; states made afterwards have
// them. Called by DlgEngine::Install.
void BindScriptFunctions();

}  // namespace DlgScript
