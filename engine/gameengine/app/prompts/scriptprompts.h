// Script prompts: the credentials prompt (PasswordDlg) and the one-line text
// prompt (GenericDlg) scripts request and poll, opened after the next
// rendered frame as modeless windows of a prompt back end.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gameengine/core/base/string.h"

namespace window {
struct Message;
class Window;
}

// One control of a prompt, in pixels of the prompt's client area.
struct PromptControl {
    enum Kind : int32_t { eDefaultButton, eButton, eEdit, ePasswordEdit, eStatic };
    int32_t mId = 0;
    Kind mKind = eStatic;
    String mText;
    int32_t mX = 0, mY = 0, mWidth = 0, mHeight = 0;
};

struct PromptLayout {
    int32_t mResource = 0;  // 130 credentials, 368 text
    int32_t mWidth = 0, mHeight = 0;
    std::vector<PromptControl> mControls;
    // The background image (1016) of the game data, drawn to cover the
    // credentials prompt and stretched over the text prompt.
    bool mbCoverBackground = false;
    // The window the prompt is centred over and kept above (the game
    // window); hidden, minimised or none: the work area of its display.
    window::Window* mpOwner = nullptr;
};

// One open prompt's window.
class PromptWindow {
public:
    virtual ~PromptWindow() = default;
    virtual void SetText(int32_t id, const String& text) = 0;
    virtual void RemoveControl(int32_t id) = 0;
    virtual void Focus(int32_t id) = 0;
    // The field's text as UTF-16; false when it yields fewer characters than
    // it reports holding.
    virtual bool ReadField(int32_t id, std::u16string* text) = 0;
    virtual void Beep() = 0;
    // The prompt's own keyboard handling (Tab, typing, Enter, Escape, the
    // caret's keys): the command the key gave (1 OK, 2 Cancel, 0 none).
    virtual int32_t HandleKey(const window::Message& key) = 0;
    // Characters typed (UTF-8) while the prompt is open, at the caret.
    virtual void HandleText(const char*) {}
    // Whether a message is of the prompt's own window (its pointer, its close).
    virtual bool OwnsMessage(const window::Message&) const { return false; }
    // The pointer over the prompt: a press and release on a button gives its
    // command; a press in a field focuses it with the caret at the press.
    virtual int32_t HandlePointer(const window::Message&) { return 0; }
};

// Makes the prompts' windows: the SDL2 renderer over the game window, or a
// test's scripted one.
class PromptBackEnd {
public:
    virtual ~PromptBackEnd() = default;
    // Null when the window cannot be made.
    virtual std::unique_ptr<PromptWindow> Create(const PromptLayout& layout) = 0;
};

namespace ScriptPrompts {

constexpr int32_t kIdOk = 1, kIdCancel = 2;
constexpr int32_t kIdUserName = 1014, kIdPassword = 1015, kIdConfirm = 1280;
constexpr int32_t kIdUserLabel = 1300, kIdPasswordLabel = 1301, kIdConfirmLabel = 1281,
                  kIdCredentialsMessage = 1282;
constexpr int32_t kIdText = 1283, kIdTextMessage = 1284;

// Null: prompts that open are cancelled at once (logged).
void SetBackEnd(PromptBackEnd* backEnd);
// The layouts in pixels: dialog units at the base units of the 8-point
// prompt font.
PromptLayout MakeLayout(int32_t resource, int32_t baseX, int32_t baseY);
// The 8-point font's dialog base units (DejaVu Sans; 6 x 13 when it is absent).
void GetBaseUnits(int32_t* baseX, int32_t* baseY);
// The prompt font's file (DejaVu Sans of fonts-dejavu-core); empty when absent.
const std::string& GetFontFile();

// The engine's render step, after the frame: opens the requested prompt.
void OpenRequested(int32_t request);
// The shell's keyboard filter while a prompt is open: its keys never reach
// the game.
bool PreTranslateMessage(const window::Message& message);
bool IsOpen();
// Engine shutdown: closes any prompt and wipes the password results.
void Shutdown();

// The engine's right-to-left preparation of a prompt's message, before the
// request is stored: the dialog area registers it (the characters reversed
// for a game language written right to left); without one the text stays.
using ReadingDirectionHook = void (*)(String& text);
void SetReadingDirectionHook(ReadingDirectionHook hook);
void PrepareTextForReadingDirection(String& text);

}  // namespace ScriptPrompts

namespace PasswordDlg {
void Request(const String& firstText, const String& message, const String& okCaption,
             const String& cancelCaption, const String& userLabel, const String& passwordLabel,
             const String& confirmLabel, bool confirmation);
// 0 pending, 1 accepted (with the results), 2 cancelled or closed.
int32_t GetResults(String* userName, String* password, String* confirmation);
// Specified with no engine user named.
void Close();
// The OK and Cancel commands (the window's buttons).
void Command(int32_t id);
}  // namespace PasswordDlg

namespace GenericDlg {
void Request(const String& firstText, const String& message, const String& okCaption,
             const String& cancelCaption);
int32_t GetResults(String* text);
// Specified with no engine user named.
void Close();
void Command(int32_t id);
}  // namespace GenericDlg
