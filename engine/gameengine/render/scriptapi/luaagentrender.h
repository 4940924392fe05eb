// The agent script functions that reach the modules on an agent's node (its
// animation manager, mesh render object, skeleton instance, mover and movie
// render object), and the two camera functions that drive render and
// animation objects: the camera user-input flag and the navigation camera's
// chore.
#pragma once

class Agent;

namespace LuaAgentRender {

// Binds the functions to the names the runtime published (once); the render
// area's Install calls it.
void BindScriptFunctions();

// What AgentEnableMover does to the agent's mover: gets it (made and bound
// to the agent when the node has none), then clears its disabled bit for
// true and sets it for false. The walking area registers it with its mover;
// until then AgentEnableMover does nothing.
using MoverEnabler = void (*)(Agent* agent, bool enable);
void SetMoverEnabler(MoverEnabler enabler);

}  // namespace LuaAgentRender
