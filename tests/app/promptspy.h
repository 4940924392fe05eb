// A prompt back end that makes SDL prompt windows and keeps the last one it
// made, for the tests to look at its pixels, focus and caret.
#pragma once

#include <memory>

#include "gameengine/app/prompts/promptwindowsdl.h"
#include "gameengine/app/prompts/scriptprompts.h"
#include "gameengine/app/shell/gameengine.h"

namespace apptest {

// A test's prompts go to the back end given, with no prompt open or
// requested; PromptsReset puts them back to none.
inline void PromptsUse(PromptBackEnd* backEnd) {
    ScriptPrompts::Shutdown();
    ScriptPrompts::SetBackEnd(backEnd);
    GameEngine::SetPromptRequest(0);
}
inline void PromptsReset() {
    ScriptPrompts::Shutdown();
    ScriptPrompts::SetBackEnd(nullptr);
    GameEngine::SetPromptRequest(0);
}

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
