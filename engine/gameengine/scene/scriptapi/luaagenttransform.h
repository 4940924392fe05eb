// The agent transform script functions: local and world positions and
// rotations of an agent's node or of a bone, directions, conversions between
// the agent's frame and the world, angles, distances and turning; and what
// they ask of the agents' movers.
#pragma once

class Agent;

namespace LuaAgentTransform {

// Binds the functions to the names the runtime published (once).
void BindScriptFunctions();

// What the functions ask of an agent's mover and of the frame's animated
// transforms (the walking system's); until set, no agent has a mover and
// no agent's transform is keyed.
struct MoverServices {
    // Sets (true) or clears the mover's accept mark, with which its next
    // update takes the node's transform as its own reference instead of an
    // outside move; nothing when the agent has no mover.
    void (*mpSetAcceptMark)(Agent* agent, bool accept) = nullptr;
    // True while animation keys drive the agent's position or rotation in
    // the current frame.
    bool (*mpIsTransformKeyed)(Agent* agent) = nullptr;
};
void SetMoverServices(const MoverServices& services);

}  // namespace LuaAgentTransform
