// The render area's part of the engine's start-up, frame and shutdown: the
// step slots of graphics start-up and teardown and the engine's renderer
// (EngineServices::mpRenderer). Until the scene pipeline exists a scene
// frame is one view clearing the back buffer, executed on the render thread
// and presented.
#pragma once

#include <cstdint>

#include "platform/gpu/device.h"

class RenderFrameViews;

namespace RenderEngine {

// Fills the slots and the renderer; once (InstallEngineAreas).
void Install();

// Whether graphics start-up brought a device up; without one nothing renders.
bool IsDeviceUp();

// What makes the headless device (tests: one that fails); null: the GL device.
using DeviceCreator = gpu::Result (*)(const gpu::DeviceParams& params, gpu::Device** device,
                                      gpu::FeatureLevel* level, gpu::Context** context);
void SetHeadlessDeviceCreator(DeviceCreator creator);

// The frame recorder of scene frames: called with the frame's views after the
// frame slot was begun (tests and tools draw their own frames). Null: the
// cleared back buffer.
using FrameRecorder = void (*)(RenderFrameViews* views, void* user);
void SetFrameRecorder(FrameRecorder recorder, void* user);

// Each start-up and shutdown step this area runs, by name, in order (tests).
using StepTrace = void (*)(const char* step, void* user);
void SetStepTrace(StepTrace trace, void* user);

}  // namespace RenderEngine
