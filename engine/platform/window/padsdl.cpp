// Window layer pads over SDL2: game controllers by place, the one joystick
// that is not a game controller with its haptic constant forces, and the
// virtual devices tests use in place of hardware.
#include <SDL.h>

#include <cstdio>
#include <vector>

#include "platform/window/pads.h"

namespace window {

namespace {

// Keeps SDL's devices behind one shared state, gPads, and turns their readings into the pad and
// joystick shapes of the header. InitializePads starts SDL and fills the pad places; after that
// UpdatePads, meant to run regularly, polls, frees the places of unplugged pads, fills them again
// and keeps rumble going. Joysticks that are not game controllers go another way: OpenJoystick
// picks one and ReadJoystick polls it, finding it again by GUID and name when it was unplugged.
// Virtual devices are attached to SDL itself, so their input comes back through the same calls as
// that of hardware.
constexpr uint32_t kRumbleMs = 1000;
// Half of kRumbleMs, so a renewal may come up to 500 ms late before the motors fall silent. If
// UpdatePads is not called for a whole second, rumble stops by itself.
constexpr uint32_t kRumbleRenewMs = 500;
constexpr int32_t kReopenAttempts = 3;

// One of the kMaxPads places. A null mpController marks the place as free, and mLow and mHigh hold
// the speeds UpdatePads asks for again.
struct Pad {
    SDL_GameController* mpController = nullptr;
    SDL_JoystickID mInstance = -1;
    uint16_t mLow = 0;
    uint16_t mHigh = 0;
    uint64_t mRumbleAt = 0;
};

// The record behind a virtual device. SDL holds its address as the rumble callback's userdata, so
// it lives on the heap and must not move while the device is attached.
struct VirtualDevice {
    int32_t mId = 0;
    SDL_JoystickID mInstance = -1;
    SDL_Joystick* mpJoystick = nullptr;
    bool mbPad = false;
    int32_t mForceAxes = 0;
    uint16_t mLow = 0;
    uint16_t mHigh = 0;
    bool mbRumbled = false;
};

struct PadLayer {
    bool mbStarted = false;
    Pad mPads[kMaxPads];
    // The chosen joystick, and how to find it again.
    SDL_Joystick* mpJoystick = nullptr;
    SDL_JoystickGUID mJoystickGuid{};
    // GUID and name are copied at opening because ReadJoystick needs them to recognise the device
    // after it is gone.
    std::string mJoystickName;
    SDL_Haptic* mpHaptic = nullptr;
    // Effect ids by axis, -1 while none has been uploaded. They belong to the open haptic device
    // and mean nothing on another, so CloseHaptic resets them.
    int32_t mHapticEffects[2] = {-1, -1};
    int32_t mForceAxes = 0;
    bool mbRecordForce = false;
    std::string mForceRecord;
    std::vector<VirtualDevice*> mVirtual;
    // Counts up and is not handed back on detach, so an old id cannot reach a newer device until
    // ShutdownPads resets the layer.
    int32_t mNextId = 1;
};

PadLayer gPads;

struct Bit {
    SDL_GameControllerButton mButton;
    uint16_t mBit;
};
// The one mapping between SDL's buttons and the PadButton bits. GetPadState, PadHasButton and the
// button mask of virtual pads all walk it, so a new button needs its entry here.
constexpr Bit kBits[] = {
    {SDL_CONTROLLER_BUTTON_DPAD_UP, ePad_DPadUp},
    {SDL_CONTROLLER_BUTTON_DPAD_DOWN, ePad_DPadDown},
    {SDL_CONTROLLER_BUTTON_DPAD_LEFT, ePad_DPadLeft},
    {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, ePad_DPadRight},
    {SDL_CONTROLLER_BUTTON_START, ePad_Start},
    {SDL_CONTROLLER_BUTTON_BACK, ePad_Back},
    {SDL_CONTROLLER_BUTTON_LEFTSTICK, ePad_LeftThumb},
    {SDL_CONTROLLER_BUTTON_RIGHTSTICK, ePad_RightThumb},
    {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, ePad_LeftShoulder},
    {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, ePad_RightShoulder},
    {SDL_CONTROLLER_BUTTON_A, ePad_A},
    {SDL_CONTROLLER_BUTTON_B, ePad_B},
    {SDL_CONTROLLER_BUTTON_X, ePad_X},
    {SDL_CONTROLLER_BUTTON_Y, ePad_Y},
};

SDL_GameController* OpenPadAt(int32_t index) {
    return index < 0 || index >= kMaxPads ? nullptr : gPads.mPads[index].mpController;
}

// The detail follows the text directly, so the caller's text brings its own ": " separator.
void Log(const char* text, const char* detail) {
    std::fprintf(stderr, "window: %s%s\n", text, detail ? detail : "");
}

// SDL's vertical axes grow downwards while PadState counts up as positive. -32768 has no positive
// twin in 16 bits and becomes 32767; a plain negation would wrap back to -32768.
int16_t Negated(int16_t value) { return value == -32768 ? int16_t(32767) : int16_t(-value); }

// Scales 0..32767 to 0..255, rounding down: 16384 * 255 / 32767 gives 127, and 32767 gives 255.
// The product needs 32 bits, and negative values count as released.
uint8_t TriggerByte(int16_t value) { return value <= 0 ? 0 : uint8_t(int32_t(value) * 255 / 32767); }

bool IsOpenPad(SDL_JoystickID instance) {
    for (const Pad& pad : gPads.mPads)
        if (pad.mpController && pad.mInstance == instance) return true;
    return false;
}

// Gives each unopened game controller the lowest free place. Open pads keep theirs: with places 0,
// 1 and 2 taken and 1 unplugged, the next controller lands at 1 while 0 and 2 stay put.
void OpenNewPads() {
    const int count = SDL_NumJoysticks();
    for (int i = 0; i < count; ++i) {
        // Compared by instance id, since device indices shift as devices come and go. Without this
        // check a pad would take a second place at the next update.
        if (!SDL_IsGameController(i) || IsOpenPad(SDL_JoystickGetDeviceInstanceID(i))) continue;
        Pad* free = nullptr;
        for (Pad& pad : gPads.mPads)
            if (!pad.mpController) {
                free = &pad;
                break;
            }
        // With all places taken, further controllers stay unopened; a later call picks them up
        // once a place is free.
        if (!free) return;
        free->mpController = SDL_GameControllerOpen(i);
        if (!free->mpController) {
            Log("a game controller does not open: ", SDL_GetError());
            continue;
        }
        free->mInstance = SDL_JoystickGetDeviceInstanceID(i);
        free->mLow = free->mHigh = 0;
    }
}

// Resetting the whole place also drops the stored rumble, so the next pad there does not inherit
// it.
void ClosePad(Pad& pad) {
    if (pad.mpController) SDL_GameControllerClose(pad.mpController);
    pad = Pad();
}

VirtualDevice* FindVirtual(int32_t id) {
    for (VirtualDevice* device : gPads.mVirtual)
        if (device->mId == id) return device;
    return nullptr;
}

VirtualDevice* FindVirtualByInstance(SDL_JoystickID instance) {
    for (VirtualDevice* device : gPads.mVirtual)
        if (device->mInstance == instance) return device;
    return nullptr;
}

int SDLCALL VirtualRumble(void* userdata, Uint16 low, Uint16 high) {
    auto* device = static_cast<VirtualDevice*>(userdata);
    device->mLow = low;
    device->mHigh = high;
    device->mbRumbled = true;
    return 0;
}

// Shared by pads and joysticks; starts the layer if needed and returns the new id or -1. A virtual
// pad gets its place at the next UpdatePads, so GetPadState does not see it before that.
int32_t Attach(const char* name, bool pad, int32_t forceAxes, const VirtualPadDesc* padDesc) {
    if (!gPads.mbStarted && !InitializePads()) return -1;
    SDL_VirtualJoystickDesc desc;
    SDL_zero(desc);
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = Uint16(pad ? SDL_JOYSTICK_TYPE_GAMECONTROLLER : SDL_JOYSTICK_TYPE_UNKNOWN);
    desc.naxes = pad ? SDL_CONTROLLER_AXIS_MAX : 6;
    desc.nbuttons = pad ? SDL_CONTROLLER_BUTTON_MAX : 32;
    desc.nhats = pad ? 0 : 1;
    desc.name = name;
    auto* device = new VirtualDevice();
    desc.userdata = device;
    desc.Rumble = &VirtualRumble;
    if (padDesc) {
        desc.vendor_id = padDesc->vendor;
        desc.product_id = padDesc->product;
        // SDL's mask has one bit per SDL button number: ePad_A | ePad_X becomes 1 << 0 | 1 << 2 =
        // 5. Zero buttons leave the mask at zero, which stands for all of them.
        for (const Bit& bit : kBits)
            if (padDesc->buttons & bit.mBit) desc.button_mask |= Uint32(1) << bit.mButton;
        // Without the callback mbRumbled stays false, so GetVirtualRumble reports nothing for this
        // device.
        if (!padDesc->rumble) desc.Rumble = nullptr;
    }
    const int index = SDL_JoystickAttachVirtualEx(&desc);
    if (index < 0) {
        Log("a virtual device does not attach: ", SDL_GetError());
        delete device;
        return -1;
    }
    device->mId = gPads.mNextId++;
    device->mbPad = pad;
    device->mForceAxes = forceAxes;
    // The index is good just until the device list changes, so the lasting instance id is taken
    // now; detaching and OpenJoystick find the device by it.
    device->mInstance = SDL_JoystickGetDeviceInstanceID(index);
    // The SetVirtual calls need an open joystick handle. It is separate from the one a pad place
    // or OpenJoystick holds, and is closed on its own.
    device->mpJoystick = SDL_JoystickOpen(index);
    gPads.mVirtual.push_back(device);
    return device->mId;
}

}  // namespace

// May be called again at no cost: once started it returns true without touching SDL.
bool InitializePads() {
    if (gPads.mbStarted) return true;
    // Lets the devices report input while the window does not have the focus.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    if (SDL_InitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER) != 0) {
        Log("the pads do not start: ", SDL_GetError());
        return false;
    }
    // Force feedback is optional: a system without it still has pads.
    SDL_InitSubSystem(SDL_INIT_HAPTIC);
    gPads.mbStarted = true;
    OpenNewPads();
    return true;
}

// Closes every handle before the subsystems quit, the haptic device before the joystick it was
// opened from. Does nothing when the layer is not started.
void ShutdownPads() {
    if (!gPads.mbStarted) return;
    for (Pad& pad : gPads.mPads)
        ClosePad(pad);
    if (gPads.mpHaptic) SDL_HapticClose(gPads.mpHaptic);
    if (gPads.mpJoystick) SDL_JoystickClose(gPads.mpJoystick);
    gPads.mpHaptic = nullptr;
    gPads.mpJoystick = nullptr;
    for (VirtualDevice* device : gPads.mVirtual) {
        if (device->mpJoystick) SDL_JoystickClose(device->mpJoystick);
        // Freed after its joystick is closed, since SDL keeps this pointer for the rumble
        // callback.
        delete device;
    }
    gPads.mVirtual.clear();
    SDL_QuitSubSystem(SDL_INIT_HAPTIC);
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER);
    // Back to the initial state, with ids starting at 1 again, so InitializePads can start afresh.
    gPads = PadLayer();
}

// The order matters: polling first tells which pads are gone, closing those frees their places,
// and opening can then reuse them in the same call.
void UpdatePads() {
    if (!gPads.mbStarted) return;
    SDL_GameControllerUpdate();
    for (Pad& pad : gPads.mPads)
        if (pad.mpController && !SDL_GameControllerGetAttached(pad.mpController)) ClosePad(pad);
    OpenNewPads();
    const uint64_t now = SDL_GetTicks64();
    for (Pad& pad : gPads.mPads) {
        if (!pad.mpController || (pad.mLow == 0 && pad.mHigh == 0)) continue;
        // Rumble ends by itself after its duration; it is asked again in time.
        if (now - pad.mRumbleAt >= kRumbleRenewMs) {
            SDL_GameControllerRumble(pad.mpController, pad.mLow, pad.mHigh, kRumbleMs);
            pad.mRumbleAt = now;
        }
    }
}

// Reads what SDL last polled and does not poll itself, so UpdatePads must run first for fresh
// values. A null `out` just asks whether a pad is there.
bool GetPadState(int32_t index, PadState* out) {
    if (index < 0 || index >= kMaxPads || !gPads.mPads[index].mpController) return false;
    SDL_GameController* c = gPads.mPads[index].mpController;
    PadState state;
    for (const Bit& bit : kBits)
        if (SDL_GameControllerGetButton(c, bit.mButton)) state.buttons |= bit.mBit;
    state.thumbLX = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTX);
    state.thumbLY = Negated(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTY));
    state.thumbRX = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_RIGHTX);
    state.thumbRY = Negated(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_RIGHTY));
    state.leftTrigger = TriggerByte(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_TRIGGERLEFT));
    state.rightTrigger = TriggerByte(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_TRIGGERRIGHT));
    if (out) *out = state;
    return true;
}

bool SetPadRumble(int32_t index, uint16_t low, uint16_t high) {
    if (index < 0 || index >= kMaxPads || !gPads.mPads[index].mpController) return false;
    Pad& pad = gPads.mPads[index];
    pad.mLow = low;
    pad.mHigh = high;
    // Restarts the renewal clock, since the request below runs for a full kRumbleMs. With speeds 0
    // and 0 it stops the motors, and UpdatePads then skips the pad.
    pad.mRumbleAt = SDL_GetTicks64();
    return SDL_GameControllerRumble(pad.mpController, low, high, low || high ? kRumbleMs : 0) == 0;
}

PadType GetPadType(int32_t index) {
    SDL_GameController* c = OpenPadAt(index);
    if (!c) return ePadType_None;
    switch (SDL_GameControllerGetType(c)) {
        case SDL_CONTROLLER_TYPE_XBOX360:
        case SDL_CONTROLLER_TYPE_XBOXONE:
            return ePadType_Xbox;
        case SDL_CONTROLLER_TYPE_PS3:
        case SDL_CONTROLLER_TYPE_PS4:
        case SDL_CONTROLLER_TYPE_PS5:
            return ePadType_PlayStation;
        case SDL_CONTROLLER_TYPE_NINTENDO_SWITCH_PRO:
        case SDL_CONTROLLER_TYPE_NINTENDO_SWITCH_JOYCON_LEFT:
        case SDL_CONTROLLER_TYPE_NINTENDO_SWITCH_JOYCON_RIGHT:
        case SDL_CONTROLLER_TYPE_NINTENDO_SWITCH_JOYCON_PAIR:
            return ePadType_Nintendo;
        case SDL_CONTROLLER_TYPE_UNKNOWN:
            return ePadType_Unknown;
        // Types SDL recognises but no family above covers; an unrecognised controller has its own
        // case.
        default:
            return ePadType_Other;
    }
}

// Expects a single bit. A combination such as ePad_A | ePad_B (0x3000) equals no entry of the
// table and gives false.
bool PadHasButton(int32_t index, uint16_t button) {
    SDL_GameController* c = OpenPadAt(index);
    if (!c) return false;
    for (const Bit& bit : kBits)
        if (bit.mBit == button) return SDL_GameControllerHasButton(c, bit.mButton) == SDL_TRUE;
    return false;
}

bool PadHasRumble(int32_t index) {
    SDL_GameController* c = OpenPadAt(index);
    return c && SDL_GameControllerHasRumble(c) == SDL_TRUE;
}

// ---- the joystick ----------------------------------------------------------------------

namespace {

// Device indices of the joysticks that are not game controllers, in order.
std::vector<int> PlainJoysticks() {
    // The public joystick index is a position in this list, not SDL's device index. With a pad at
    // 0, joysticks at 1 and 3 and a pad at 2, the list is {1, 3} and joystick 1 is SDL's device 3.
    // Positions shift when devices come or go.
    std::vector<int> out;
    if (!gPads.mbStarted) return out;
    const int count = SDL_NumJoysticks();
    for (int i = 0; i < count; ++i)
        if (!SDL_IsGameController(i)) out.push_back(i);
    return out;
}

void CloseHaptic() {
    if (gPads.mpHaptic) SDL_HapticClose(gPads.mpHaptic);
    gPads.mpHaptic = nullptr;
    gPads.mHapticEffects[0] = gPads.mHapticEffects[1] = -1;
}

}  // namespace

int32_t GetJoystickCount() { return int32_t(PlainJoysticks().size()); }

bool GetJoystickInfo(int32_t index, JoystickInfo* out) {
    const std::vector<int> devices = PlainJoysticks();
    if (index < 0 || index >= int32_t(devices.size()) || !out) return false;
    const char* name = SDL_JoystickNameForIndex(devices[size_t(index)]);
    out->name = name ? name : "";
    // Such a device can call itself a gamepad and still be listed here, when SDL has no controller
    // mapping for it.
    out->type =
        SDL_JoystickGetDeviceType(devices[size_t(index)]) == SDL_JOYSTICK_TYPE_GAMECONTROLLER ? 0x15 : 0;
    return true;
}

// Replaces the chosen joystick. A bad index leaves the current one open, but once past that check
// the old one is closed, so a failed opening leaves none.
bool OpenJoystick(int32_t index) {
    const std::vector<int> devices = PlainJoysticks();
    if (index < 0 || index >= int32_t(devices.size())) return false;
    CloseHaptic();
    if (gPads.mpJoystick) SDL_JoystickClose(gPads.mpJoystick);
    const int device = devices[size_t(index)];
    gPads.mpJoystick = SDL_JoystickOpen(device);
    if (!gPads.mpJoystick) {
        Log("the joystick does not open: ", SDL_GetError());
        return false;
    }
    gPads.mJoystickGuid = SDL_JoystickGetGUID(gPads.mpJoystick);
    const char* name = SDL_JoystickName(gPads.mpJoystick);
    gPads.mJoystickName = name ? name : "";
    gPads.mForceAxes = 0;
    gPads.mbRecordForce = false;
    // Virtual joysticks are handled first and do not try haptics; with force axes they write to
    // the record instead.
    if (VirtualDevice* v = FindVirtualByInstance(SDL_JoystickInstanceID(gPads.mpJoystick))) {
        gPads.mForceAxes = v->mForceAxes;
        gPads.mbRecordForce = v->mForceAxes > 0;
    } else if ((gPads.mpHaptic = SDL_HapticOpenFromJoystick(gPads.mpJoystick)) != nullptr) {
        if (SDL_HapticQuery(gPads.mpHaptic) & SDL_HAPTIC_CONSTANT) {
            const int axes = SDL_HapticNumAxes(gPads.mpHaptic);
            // At most two axes, as mHapticEffects has two slots and SetJoystickConstantForce
            // checks its index against this count. A negative answer from SDL counts as none.
            gPads.mForceAxes = axes < 0 ? 0 : axes > 2 ? 2 : axes;
        }
    }
    return true;
}

// Stays true while the device is unplugged, as the handle is kept until ReadJoystick finds a
// match.
bool HasJoystick() { return gPads.mpJoystick != nullptr; }

bool ReadJoystick(JoystickState* out) {
    if (!gPads.mpJoystick) return false;
    SDL_JoystickUpdate();
    if (!SDL_JoystickGetAttached(gPads.mpJoystick)) {
        // Lost: look for the same device again, a bounded number of times.
        bool found = false;
        for (int32_t attempt = 0; attempt < kReopenAttempts && !found; ++attempt) {
            const std::vector<int> devices = PlainJoysticks();
            for (int device : devices) {
                const SDL_JoystickGUID guid = SDL_JoystickGetDeviceGUID(device);
                const char* name = SDL_JoystickNameForIndex(device);
                // Both GUID and name must match, so that another joystick plugged in meanwhile is
                // not taken for the lost one.
                if (SDL_memcmp(&guid, &gPads.mJoystickGuid, sizeof guid) != 0 || !name ||
                    gPads.mJoystickName != name)
                    continue;
                SDL_JoystickClose(gPads.mpJoystick);
                gPads.mpJoystick = SDL_JoystickOpen(device);
                found = gPads.mpJoystick != nullptr;
                break;
            }
        }
        if (!found) return false;
        // The frame of the re-opening gives no state.
        return false;
    }
    JoystickState state;
    // Shifts -32768..32767 to 0..65535, so a centred 0 reads 32768. Axes the device lacks keep the
    // centred default.
    const int axes = SDL_JoystickNumAxes(gPads.mpJoystick);
    for (int i = 0; i < 6 && i < axes; ++i)
        state.axes[i] = int32_t(SDL_JoystickGetAxis(gPads.mpJoystick, i)) + 32768;
    // Just the first hat counts; without one the view stays centred.
    if (SDL_JoystickNumHats(gPads.mpJoystick) > 0) {
        switch (SDL_JoystickGetHat(gPads.mpJoystick, 0)) {
            case SDL_HAT_UP:
                state.pov = 0;
                break;
            case SDL_HAT_RIGHTUP:
                state.pov = 4500;
                break;
            case SDL_HAT_RIGHT:
                state.pov = 9000;
                break;
            case SDL_HAT_RIGHTDOWN:
                state.pov = 13500;
                break;
            case SDL_HAT_DOWN:
                state.pov = 18000;
                break;
            case SDL_HAT_LEFTDOWN:
                state.pov = 22500;
                break;
            case SDL_HAT_LEFT:
                state.pov = 27000;
                break;
            case SDL_HAT_LEFTUP:
                state.pov = 31500;
                break;
            default:
                state.pov = 0xFFFFFFFFu;
                break;
        }
    }
    // Buttons past the 128th are dropped, and missing ones read as released.
    const int buttons = SDL_JoystickNumButtons(gPads.mpJoystick);
    for (int i = 0; i < 128 && i < buttons; ++i)
        state.buttons[i] = SDL_JoystickGetButton(gPads.mpJoystick, i) ? 0x80 : 0;
    if (out) *out = state;
    return true;
}

int32_t GetJoystickForceAxes() { return gPads.mpJoystick ? gPads.mForceAxes : 0; }

// Sets the force of one axis and leaves the other running, each having its own effect. Fails
// without a joystick or when the axis has no feedback.
bool SetJoystickConstantForce(int32_t axis, int32_t magnitude) {
    if (!gPads.mpJoystick || axis < 0 || axis >= gPads.mForceAxes) return false;
    if (gPads.mbRecordForce) {
        if (!gPads.mForceRecord.empty()) gPads.mForceRecord += ' ';
        // The magnitude is recorded as given, before any scaling: 5000 on X and then 0 on Y read
        // "0:5000 1:0".
        gPads.mForceRecord += std::to_string(axis) + ":" + std::to_string(magnitude);
        return true;
    }
    if (!gPads.mpHaptic) return false;
    SDL_HapticEffect effect;
    SDL_zero(effect);
    effect.type = SDL_HAPTIC_CONSTANT;
    effect.constant.direction.type = SDL_HAPTIC_CARTESIAN;
    effect.constant.direction.dir[0] = axis == 0 ? 1 : 0;
    effect.constant.direction.dir[1] = axis == 1 ? 1 : 0;
    // Runs until changed, so unlike rumble it needs no renewal; magnitude 0 is how a caller
    // silences it.
    effect.constant.length = SDL_HAPTIC_INFINITY;
    // Scales 0..10000 to SDL's 0..32767: 5000 gives 16383. Larger values are capped first, which
    // also keeps the product within 32 bits.
    effect.constant.level = int16_t(magnitude > 10000 ? 32767 : magnitude * 32767 / 10000);
    int32_t& slot = gPads.mHapticEffects[axis];
    // An effect is uploaded once per axis and then updated in place. A failed upload leaves the
    // slot negative, so the next call tries again.
    if (slot >= 0) {
        if (SDL_HapticUpdateEffect(gPads.mpHaptic, slot, &effect) != 0) return false;
    } else {
        slot = SDL_HapticNewEffect(gPads.mpHaptic, &effect);
        if (slot < 0) return false;
    }
    return SDL_HapticRunEffect(gPads.mpHaptic, slot, 1) == 0;
}

// ---- virtual devices ------------------------------------------------------------------------

int32_t AttachVirtualPad() { return Attach("Virtual Game Controller", true, 0, nullptr); }

int32_t AttachVirtualPad(const VirtualPadDesc& desc) {
    return Attach("Virtual Game Controller", true, 0, &desc);
}

int32_t AttachVirtualJoystick(const char* name, int32_t forceAxes) {
    return Attach(name ? name : "", false, forceAxes < 0 ? 0 : forceAxes > 2 ? 2 : forceAxes, nullptr);
}

// Unplugs the device as SDL sees it. A pad place that had it open is freed by the next UpdatePads.
bool DetachVirtualDevice(int32_t id) {
    VirtualDevice* device = FindVirtual(id);
    if (!device) return false;
    if (device->mpJoystick) SDL_JoystickClose(device->mpJoystick);
    const int count = SDL_NumJoysticks();
    for (int i = 0; i < count; ++i)
        if (SDL_JoystickGetDeviceInstanceID(i) == device->mInstance) {
            SDL_JoystickDetachVirtual(i);
            break;
        }
    for (size_t i = 0; i < gPads.mVirtual.size(); ++i)
        if (gPads.mVirtual[i] == device) gPads.mVirtual.erase(gPads.mVirtual.begin() + long(i));
    // Last, because the instance id is still needed to find the device, and SDL refers to the
    // record until it is detached.
    delete device;
    return true;
}

// SDL applies the new value at its next update, so it shows after UpdatePads or ReadJoystick. An
// unknown id gives false, as in the two setters below.
bool SetVirtualButton(int32_t id, int32_t button, bool down) {
    VirtualDevice* device = FindVirtual(id);
    return device && SDL_JoystickSetVirtualButton(device->mpJoystick, button, down ? 1 : 0) == 0;
}

bool SetVirtualAxis(int32_t id, int32_t axis, int16_t value) {
    VirtualDevice* device = FindVirtual(id);
    return device && SDL_JoystickSetVirtualAxis(device->mpJoystick, axis, value) == 0;
}

bool SetVirtualHat(int32_t id, int32_t hat, uint8_t value) {
    VirtualDevice* device = FindVirtual(id);
    return device && SDL_JoystickSetVirtualHat(device->mpJoystick, hat, value) == 0;
}

bool GetVirtualRumble(int32_t id, uint16_t* low, uint16_t* high) {
    VirtualDevice* device = FindVirtual(id);
    // False until the first request arrives; a stop with speeds 0 and 0 counts as a request too.
    if (!device || !device->mbRumbled) return false;
    if (low) *low = device->mLow;
    if (high) *high = device->mHigh;
    return true;
}

std::string TakeForceRecord() {
    std::string out;
    // Swapping with an empty string hands over the record and clears it in one step.
    out.swap(gPads.mForceRecord);
    return out;
}

}  // namespace window
