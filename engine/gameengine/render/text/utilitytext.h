// The render utility's text: the default font ("default.font", loaded by
// name on first use and held in the utility's slot, which ReleaseTextures
// lets go) and strings drawn in a font as the utility's glyph draws
// (RenderUtility::DrawGlyphs).
#pragma once

#include <cstdint>
#include <vector>

#include "gameengine/core/math/vector.h"
#include "gameengine/render/draw/renderutility.h"

class Font;
class RenderFrame;
class RenderPass;

namespace RenderUtility {

// The file of the default font.
inline constexpr const char* kDefaultFontFile = "default.font";
// Points the locked default-font handle at "default.font" and caches its
// object, loading it when the handle needs it; main thread.
void LoadDefaultFont();
// The cached font, or on the main thread the handle's object (loaded on the
// first call); marked used in the frame. Null off the main thread until the
// font is cached, and when "default.font" does not load.
Font* GetDefaultFont(RenderFrame* frame);
// A font to use in place of "default.font" (not owned; null returns to the
// file's), for tools and tests without game data.
// Test double's entry: the engine never calls this; tests without game data inject a font.
void SetDefaultFont(Font* font);

// False when nothing was recorded (no font, program or text); the params'
// font, or the default font.
bool DrawString(RenderPass* pass, const RenderUtilityDrawParams& params, const Vector2& position,
                const char* text, uint32_t length);
// The glyphs of a string in the font at scale 1, placed in pages usable in
// `frame` (runtime fonts rasterize them, which the main thread alone may
// do); missing glyphs are left out. A string drawn later from them, on any
// thread, does not touch the font: its glyph pages stay while the font does.
void ResolveGlyphs(Font* font, RenderFrame* frame, const char* text, uint32_t length,
                   std::vector<RenderUtilityGlyph>* out);

}  // namespace RenderUtility
