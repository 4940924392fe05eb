// K7OverlayData, the overlay resource ("overlay"): a screen drawn over the
// game (the loading screen, the saving indicator, a script's overlay) made
// of an optional full-screen background texture, animated sprites and texts,
// with the chore that animates them, a minimum display time and a fade
// time; and the records of its sprite and text objects. Stored member by
// member (tools/metagen/tables/render/overlay.table).
#pragma once

#include <cstdint>

#include "gameengine/render/particles/particlesprite.h"
#include "gameengine/app/shell/input/inputstandins.h"
#include "gameengine/app/tunables/overlaystandins.h"
#include "gameengine/core/handles/handle.h"
#include "gameengine/core/base/string.h"
#include "gameengine/core/text/symbol.h"
#include "gameengine/core/math/vector.h"
#include "gameengine/meta/system/containers/dcarray.h"
#include "gameengine/meta/system/types/flags.h"
#include "gameengine/meta/base/metainstance.h"
#include "gameengine/render/mesh/dlgstandins.h"

class Chore;
class Font;

struct K7OverlayParams {
    Handle<K7Texture> mhBackgroundTexture;
    Handle<Chore> mhChore;
    float mMinDisplayTime = 0.0f;  // seconds
    float mFadeTime = 0.5f;        // seconds
};

struct K7OverlaySpriteParams {
    enum : uint32_t { eOverlaySprite_AnimationLoop = 0x1 };

    Handle<ParticleSprite> mhSprite;
    Vector2 mInitialPosition;  // fractions of the screen
    Vector2 mSize{1.0f, 1.0f};
    Symbol mAnimation;             // one of the sprite's animations
    float mAnimationSpeed = 1.0f;  // frames per second
    Flags mFlags;
};

struct K7OverlayObjectData_Sprite {
    Symbol mName;
    K7OverlaySpriteParams mParams;
};

struct K7OverlayTextParams {
    Handle<Font> mhFont;
    Handle<Dlg> mhDlg;
    Symbol mDlgNodeName;  // a text node of mhDlg whose line is shown when mText is empty
    String mText;
    Vector2 mInitialPosition;
};

struct K7OverlayObjectData_Text {
    Symbol mName;
    K7OverlayTextParams mParams;
};

class K7OverlayData {
public:
    // The resource's name becomes mName.
    static int32_t MetaOperation_SetObjectName(void* object, MetaClassDescription* d,
                                               MetaMemberDescription* m, void* userData);

    String mName;
    DCArray<K7OverlayObjectData_Sprite> mSpriteObjects;
    DCArray<K7OverlayObjectData_Text> mTextObjects;
    K7OverlayParams mParams;
};

QV_META_TYPE_NAME(K7OverlayParams, "struct K7OverlayParams");
QV_META_TYPE_NAME(K7OverlaySpriteParams, "struct K7OverlaySpriteParams");
QV_META_TYPE_NAME(K7OverlayObjectData_Sprite, "struct K7OverlayObjectData_Sprite");
QV_META_TYPE_NAME(K7OverlayTextParams, "struct K7OverlayTextParams");
QV_META_TYPE_NAME(K7OverlayObjectData_Text, "struct K7OverlayObjectData_Text");
QV_META_DECLARE_TYPE(K7OverlayParams);
QV_META_DECLARE_TYPE(K7OverlaySpriteParams);
QV_META_DECLARE_TYPE(K7OverlayObjectData_Sprite);
QV_META_DECLARE_TYPE(K7OverlayTextParams);
QV_META_DECLARE_TYPE(K7OverlayObjectData_Text);
QV_DECLARE_CONTAINER(DCArray<K7OverlayObjectData_Sprite>);
QV_DECLARE_CONTAINER(DCArray<K7OverlayObjectData_Text>);
