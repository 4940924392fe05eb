// A prompt back end that makes SDL prompt windows and keeps the last one it
// made, for the tests to look at its pixels, focus and caret.
#pragma once

#include <memory>

#include "gameengine/app/prompts/promptwindowsdl.h"
#include "gameengine/app/prompts/scriptprompts.h"

namespace apptest {

class SpyBackEnd final : public PromptBackEnd {
public:
    std::unique_ptr<PromptWindow> Create(const PromptLayout& layout) override {
        std::unique_ptr<PromptWindow> w = mReal.Create(layout);
        mpLast = w.get();
        return w;
    }
    PromptBackEnd_SDL mReal;
    PromptWindow* mpLast = nullptr;
};

}  // namespace apptest
