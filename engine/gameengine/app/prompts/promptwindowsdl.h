// The prompts' drawing back end: each prompt a window of its own, its
// controls and text drawn in DejaVu Sans (stb_truetype) into pixels the
// window layer's canvas shows, over the optional background image.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gameengine/app/prompts/scriptprompts.h"

class PromptBackEnd_SDL final : public PromptBackEnd {
public:
    // A display and the prompt font are there (headless runs have no one to
    // answer a prompt).
    static bool IsAvailable();
    // The background image's file bytes (any format stb_image reads); empty
    // or undecodable: the plain dialog colour. Without a call the first
    // prompt reads "1016.png" of the game data.
    void SetBackgroundImage(const std::string& bytes);
    std::unique_ptr<PromptWindow> Create(const PromptLayout& layout) override;

private:
    std::vector<uint8_t> mBackground;  // RGBA
    int32_t mBackgroundWidth = 0, mBackgroundHeight = 0;
    bool mbReadGameImage = true;
};

// The start-up's registration: the drawing back end when available; else
// the back end stays as it was (none: prompts are cancelled, logged).
void InstallPromptBackEnd();

namespace PromptWindowSDL {
// Where a prompt of the size opens: centred over its owner's window
// rectangle while the owner is shown and not minimised, else over the work
// area of the owner's display, and kept inside that work area.
void PlaceOver(window::Window* owner, int32_t width, int32_t height, int32_t* x, int32_t* y);

// The window's drawn pixels and its fields, for tests.
// Test double's entry: the engine never calls this; tests read a prompt window's pixels.
const std::vector<uint8_t>* GetPixels(PromptWindow* window, int32_t* width, int32_t* height);
// Test double's entry: the engine never calls this; tests read the focused field.
int32_t GetFocus(PromptWindow* window);
// The caret's place in the focused field's text.
// Test double's entry: the engine never calls this; tests read the caret.
size_t GetCaret(PromptWindow* window);
// Test double's entry: the engine never calls this; tests read the prompt's placement through it.
window::Window* GetWindow(PromptWindow* window);
}  // namespace PromptWindowSDL
