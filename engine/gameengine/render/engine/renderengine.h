// The render area's part of the engine's start-up, frame and shutdown: the
// step slots of graphics start-up and teardown and the engine's renderer
// (EngineServices::mpRenderer). A scene frame is what the frame recorder
// records (the scene pipeline's, installed at start-up; without one a view
// clearing the back buffer), executed on the render thread and presented.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/gpu/device.h"

class RenderFrameViews;
struct AsyncLoadServices;

namespace RenderEngine {

// Fills the slots and the renderer; once (InstallEngineAreas).
void Install();

// Whether graphics start-up brought a device up; without one nothing renders.
// Test double's entry: the engine never asks; tests check start-up brought a device up.
bool IsDeviceUp();

// The render side of what the asynchronous loads ask (the join of the areas
// installs the whole table): a texture's residency and streaming, marking
// it used in the frame being built, the render thread's flush and the
// render quality.
void FillAsyncLoadServices(AsyncLoadServices& services);

// What makes the headless device (tests: one that fails); null: the GL device.
using DeviceCreator = gpu::Result (*)(const gpu::DeviceParams& params, gpu::Device** device,
                                      gpu::FeatureLevel* level, gpu::Context** context);
// Test double's entry: the engine never calls this; tests inject a device creator that fails.
void SetHeadlessDeviceCreator(DeviceCreator creator);

// Before start-up: every frame is drawn on the null device, headless or in
// a window (the scene pipeline and the render thread run as ever, nothing
// reaches a picture and no back buffer can be read back): for runs that
// read no picture. Its call log is dropped after each frame.
void SetNullDevice(bool on);

// The sync interval of the window's presents: 1, the display's refresh,
// unless a run unpaces its frames with 0 (frame captures, benchmarks).
// Offscreen presents are never paced.
void SetPresentInterval(uint32_t interval);

// The frame recorder of scene frames: called with the frame's views after the
// frame slot was begun; it records and finishes them (tests and tools draw
// their own frames, RenderFirstLight::Record among them). Null: the cleared
// back buffer.
using FrameRecorder = void (*)(RenderFrameViews* views, void* user);
void SetFrameRecorder(FrameRecorder recorder, void* user);
// What a skipped frame does before the slot is handed over (the scene
// pipeline keeps meshes animated); null: nothing.
void SetSkippedFrameRecorder(void (*recorder)());
// The platform module's hook on a frame's render work: called once per scene
// frame on the main thread with the frame's views as the render context,
// after the frame slot was begun and before the frame recorder records it.
// Null: none. The online area installs the mail platform's.
using PlatformRenderHook = void (*)(void* renderContext);
void SetPlatformRenderHook(PlatformRenderHook hook);
// Test double's entry: the engine never reads it back; tests check the hook installed.
PlatformRenderHook GetPlatformRenderHook();
// The scene pipeline's start-up (ScenePipeline::Install), its
// ScenePipeline::RecordFrame as the frame recorder and RenderSkippedFrame as
// the skipped frame: Install does it once; tests and tools again after
// drawing frames of their own.
void UseScenePipeline();

// Graphics start-up outside the application shell (tools, tests): the
// area's start-up steps in the shell's order for the native window (null:
// headless, offscreen), then the shader packages of the mounted locations.
// The caller has made the job scheduler, registered the engine types and
// set the display preferences. False when nothing renders.
bool StartStandalone(void* nativeWindow);
// Its teardown: the device taken from the render thread, then the area's
// shutdown steps.
void StopStandalone();

// Main thread: the back buffer as RGBA8 rows from the top. The device is
// taken from the render thread for the read (the frames in flight drain)
// and given back, unless this thread holds it already. False, with a log
// line, without a device or for a back buffer of another format.
bool ReadBackBuffer(std::vector<uint8_t>* rgba, int32_t* width, int32_t* height);

// Each start-up and shutdown step this area runs, by name, in order (tests).
using StepTrace = void (*)(const char* step, void* user);
// Test double's entry: the engine never calls this; tests inject
// a recorder of the start-up and shutdown steps.
void SetStepTrace(StepTrace trace, void* user);

}  // namespace RenderEngine
