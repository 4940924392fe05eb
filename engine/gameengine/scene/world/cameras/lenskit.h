// LensKitApplier: turns a camera agent's lens kit (focal and f-number
// ranges, focus ranges, depth-of-field shaping at both zoom ends) and its
// lens position (zoom, focus, aperture) into the camera's ordinary keys:
// field of view, depth-of-field distances, ramps and maximum blur.
#pragma once

#include <map>

#include "gameengine/core/handles/handle.h"
#include "gameengine/core/text/symbol.h"
#include "gameengine/meta/system/types/trange.h"

class Camera;
class PropertySet;

// The shared range rules; a first bound of -9999999 or a second of 9999999
// is no limit on that side.
float ClampToRange(float value, const TRange<float>& range);
float RangePosition(float value, const TRange<float>& range);

// Made on the stack for one application; main thread only.
class LensKitApplier {
public:
    static constexpr Symbol kApertureKey = Symbol(uint64_t(0xAA7E5D28E9733D5Dull));
    static constexpr Symbol kZoomKey = Symbol(uint64_t(0x47BE503339DEA319ull));
    static constexpr Symbol kFocusByDistanceKey = Symbol(uint64_t(0x576DB801674367C6ull));
    static constexpr Symbol kFocusDistanceKey = Symbol(uint64_t(0x8CC1E4DB671BED7Eull));
    static constexpr Symbol kFocusPositionKey = Symbol(uint64_t(0xAFECC6C537078747ull));
    static constexpr Symbol kFocalLengthKey = Symbol(uint64_t(0xD6C1CEB1414BA8FEull));
    static constexpr Symbol kFocalRangeKey = Symbol(uint64_t(0xE50327656679F572ull));
    static constexpr Symbol kShortEndKey = Symbol(uint64_t(0x594D45E43070F9FCull));
    static constexpr Symbol kLongEndKey = Symbol(uint64_t(0x4AEBC76D8D6095EFull));
    static constexpr Symbol kFNumberRangeKey = Symbol(uint64_t(0xB2DA387C86AD2C10ull));
    static constexpr Symbol kFNumberKey = Symbol(uint64_t(0x107757D3A3A66C8Dull));
    static constexpr Symbol kFocusRangeKey = Symbol(uint64_t(0x8C87DE3B3075ADC8ull));
    static constexpr Symbol kLongEndFocusRangeKey = Symbol(uint64_t(0x9F215CB28D65C1DBull));
    static constexpr Symbol kFocusMarginKey = Symbol(uint64_t(0x21C887DDADF41465ull));
    // The property file whose heirs get no lens kit.
    static constexpr Symbol kOptOutFile = Symbol(uint64_t(0x7A9745660C3EA1CAull));

    explicit LensKitApplier(Camera* camera) : mpCamera(camera) {}

    bool Apply(const Handle<PropertySet>& agentProps);
    void UpdateZoom();
    void InterpolateLensValue(Symbol key, PropertySet* shortEnd, PropertySet* longEnd);
    void UpdateAperture(TRange<float>& outRange, float& outPosition);
    void UpdateFocus(const TRange<float>& fNumberRange, float aperturePosition);
    void ApplyDepthOfField(float focalLengthMm, float focusDistance, float fNumber, float margin);
    bool GetKitRange(Symbol key, TRange<float>& out);
    bool GetCameraFloat(Symbol key, float& out);

    // Test double's entry: the engine never calls this; tests read the applier's state through it.
    float GetFocalLength() const { return mFocalLength; }
    // Test double's entry: the engine never calls this; tests read the applier's state through it.
    float GetZoom() const { return mZoom; }
    // Test double's entry: the engine never calls this; tests read the applier's state through it.
    bool IsFixedFocalLength() const { return mbFixedFocalLength; }

    // The camera module's applier (Camera::SetLensKitApplier).
    static bool ApplyToCamera(Camera* camera, PropertySet* agentProps);

private:
    PropertySet* AgentProps() const;
    PropertySet* Transient() const;
    float KitFloat(Symbol key, float fallback);
    void WriteCamera(Symbol key, float value);

    Camera* mpCamera = nullptr;
    Handle<PropertySet> mhLensKit;
    float mFocalLength = 0.0f;
    float mZoom = -1.0f;
    bool mbFixedFocalLength = false;
    std::map<Symbol, float> mLensValues;
};
