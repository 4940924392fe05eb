// The executable's frame capture: `--frames N` ends the run once N engine
// frames have passed, `--screenshot DIR` writes the back buffer of each
// frame into DIR as "frame_0001.png", "frame_0002.png" and so on (the
// picture that frame drew: the capture runs at the end of the frame's timed
// steps, after its render). `--frame-times` writes,
// when the `--frames` count is reached, one line "capture: frame marks"
// with the monotonic clock's seconds at each frame's capture step (the
// demo benchmark reads it), and runs the engine's frame clock on the
// performance counter instead of whole milliseconds. `--fixed-step S` makes
// every frame advance the game's clock by S seconds however long it took,
// and what reads the frame's real time read S, and particle emitters and
// effect groups that name no seed take the process's seed sequence instead
// of the performance counter (two runs with the same inputs then see the
// same game times and the same pictures at the same frames). `--screenshot-frames 1,5,9` makes --screenshot write those
// frames only. `--pass-times N` (with a larger --frames count) times each
// render pass of the count's last N frames, waiting for the device around
// every pass, and writes at the end one line "capture: pass frames N,
// executed MS ms", a line "capture: pass MS RUNS DRAWS NAME" a pass name,
// costliest first (milliseconds, runs, and draws and dispatches a frame),
// lines "capture: memory MIB KIND" of the engine's memory accounting (the
// device's bytes by usage kind, then the engine heap's), and lines
// "capture: owner NOW PEAK OWNER" of the run's memory by owner (MiB at the
// end and the highest of every frame's sample): the device's owners, then
// the engine heap's large owners and the rest of the heap.
// `--null-device` draws every frame on the null device
// (RenderEngine::SetNullDevice): the game runs as ever, nothing is drawn
// and no screenshot can be written; for runs that read no picture.
// `--draw-shots-only N`, beside --screenshot-frames, draws only the frames
// listed and the N frames before each: the others are skipped frames (the
// engine's own after a resume: the scene is kept up to date, nothing is
// drawn; the overlays' fades step only at frames drawn), for runs that
// compare a few pictures of a long stretch.
// `--slow-frames S` holds every frame S seconds longer at its capture
// step, as a slow machine's frames are: for runs that check what keeps
// real time while the frames are slow (the movie's sound), at no cost.
#pragma once

#include <string>
#include <vector>

namespace FrameCapture {

// Takes the capture's flags out of the arguments; false, with the reason,
// for a flag without its value, a count that is not a whole number from 1
// to 1000000 (from 0 for --draw-shots-only), a step that is not a number
// of seconds above 0 and at most 0.1, a hold that is not a number of
// seconds above 0 and at most 1, a frame list that is not whole numbers
// from 1 to 1000000 apart by commas, a folder that cannot be made, or a
// --pass-times count that is not below the --frames count. `--null-device`
// takes no value.
bool TakeArguments(std::vector<std::string>& arguments, std::string* error);

// Starts the capture the flags asked for (nothing without them).
void Install();

}  // namespace FrameCapture
