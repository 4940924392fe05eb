// Script prompts: the request record, each kind's status and results, the
// layouts, opening, the OK and Cancel rules and the keyboard filter.
#include "gameengine/app/prompts/scriptprompts.h"

#include <cstring>
#include <fstream>
#include <iterator>

#include "gameengine/app/shell/application.h"
#include "gameengine/app/base/applog.h"
#include "gameengine/app/shell/gameengine.h"
#include "gameengine/app/shell/window/gamewindow.h"
#include "gameengine/app/base/textconversion.h"
#include "platform/window/window.h"

#include <stb/stb_truetype.h>

namespace {

// Turns a script's stored request into a modeless prompt window, and the user's answer into a
// status and results that the script polls. Request in PasswordDlg or GenericDlg fills the one
// gRequest and gives the kind to GameEngine; OpenRequested later builds the layout, has the back
// end make the window and fills in its texts. While a window exists the message filter routes
// input to it, and the command that comes back ends in Accept or Cancel, which set the status and
// close the window. Both kinds share gRequest, the back end and the filter.
enum PromptKind : int32_t { eKind_None = 0, eKind_Credentials = 1, eKind_Text = 2 };

// Both Request functions fill this by position, so the order of the members must match their
// initialiser lists. An empty caption, label or message leaves the layout's own text in place.
struct Request {
    String mFirstText, mMessage, mOkCaption, mCancelCaption;
    String mUserLabel, mPasswordLabel, mConfirmLabel;
    bool mbConfirmation = false;
};

// Overwrites a secret's bytes before it is let go.
void Wipe(String& secret) {
    if (!secret.empty()) std::memset(secret.data(), 0, secret.size());
    secret = String();
}

struct KindState {
    int32_t mStatus = 0;  // 0 open or never opened, 1 accepted, 2 cancelled or closed
    // In the order of the field ids handed to Accept: user name, password and confirmation for the
    // credentials prompt; the text prompt uses the first entry only.
    String mResults[3];
    std::unique_ptr<PromptWindow> mpWindow;
    void WipeResults() {
        for (String& r : mResults)
            Wipe(r);
    }
};

Request gRequest;
KindState gCredentials;
KindState gText;
PromptBackEnd* gpBackEnd = nullptr;

// The prompts' owner: the game window.
window::Window* OwnerWindow() {
    GameWindow_WTL* gameWindow = GameEngine::GetGameWindow();
    return gameWindow ? gameWindow->GetWindow() : nullptr;
}
int32_t gClosingKey = 0;  // the key whose press answered a prompt, until released

class PromptKeyFilter final : public Application_PC::MessageFilter {
public:
    bool PreTranslateMessage(const window::Message& message) override {
        return ScriptPrompts::PreTranslateMessage(message);
    }
};
PromptKeyFilter gFilter;
bool gbFilterInstalled = false;

// Compares whether a prompt is open with what was last installed, so repeated calls neither add
// the filter twice nor remove it twice.
void UpdateFilter() {
    const bool open = ScriptPrompts::IsOpen();
    if (open && !gbFilterInstalled) Application_PC::AddMessageFilter(&gFilter);
    if (!open && gbFilterInstalled) Application_PC::RemoveMessageFilter(&gFilter);
    gbFilterInstalled = open;
}

void CloseWindow(KindState& state) {
    // The window has to go first: UpdateFilter asks IsOpen, which would otherwise still count this
    // prompt and keep the filter in place.
    state.mpWindow.reset();
    UpdateFilter();
}

// The credentials prompt's message when the request brings none.
constexpr const char* kDefaultCredentialsMessage = "Please sign in with your e-mail address and password.";

// Places and sizes are in dialog units, not pixels; MakeLayout scales them by the font's base
// units.
struct ControlRow {
    int32_t mId;
    PromptControl::Kind mKind;
    const char* mText;
    int32_t mX, mY, mW, mH;
};

// The confirmation label and field are part of every credentials layout; OpenCredentials takes
// them out again when the request asks for no confirmation.
constexpr ControlRow kCredentialsRows[] = {
    {ScriptPrompts::kIdOk, PromptControl::eDefaultButton, "&OK", 226, 127, 50, 14},
    {ScriptPrompts::kIdCancel, PromptControl::eButton, "&Cancel", 226, 144, 50, 14},
    {ScriptPrompts::kIdUserName, PromptControl::eEdit, "", 105, 128, 117, 12},
    {ScriptPrompts::kIdPassword, PromptControl::ePasswordEdit, "", 105, 145, 117, 12},
    {ScriptPrompts::kIdConfirm, PromptControl::ePasswordEdit, "", 105, 160, 117, 12},
    {ScriptPrompts::kIdUserLabel, PromptControl::eStatic, "&Email:", 8, 130, 55, 8},
    {ScriptPrompts::kIdPasswordLabel, PromptControl::eStatic, "&Password:", 8, 145, 55, 8},
    {ScriptPrompts::kIdConfirmLabel, PromptControl::eStatic, "&Confirm Password:", 8, 160, 105, 8},
    {ScriptPrompts::kIdCredentialsMessage, PromptControl::eStatic, kDefaultCredentialsMessage, 8, 106, 267,
     16},
};

constexpr ControlRow kTextRows[] = {
    {ScriptPrompts::kIdOk, PromptControl::eDefaultButton, "&OK", 226, 127, 50, 14},
    {ScriptPrompts::kIdCancel, PromptControl::eButton, "&Cancel", 226, 144, 50, 14},
    {ScriptPrompts::kIdText, PromptControl::eEdit, "", 12, 128, 195, 12},
    {ScriptPrompts::kIdTextMessage, PromptControl::eStatic, "Please enter text!", 12, 106, 267, 16},
};

String ToUtf8(const std::u16string& text) { return StringFromWide(text.c_str(), false); }

void SetIfGiven(PromptWindow& w, int32_t id, const String& text) {
    if (!text.empty()) w.SetText(id, text);
}

// OK: status 1 only once every field was read; a failed read keeps the
// prompt open with the focus on that field.
void Accept(KindState& state, const int32_t* fields, int32_t count) {
    // Command is callable from outside with no prompt open; an OK then changes neither the status
    // nor the results.
    if (!state.mpWindow) return;
    // Three is the longest field list a caller passes. A longer one needs more room here and in
    // KindState::mResults.
    std::u16string texts[3];
    for (int32_t i = 0; i < count; ++i) {
        // Every field is read into the local texts before a result is touched, so a failure
        // halfway stores nothing and the status stays 0, which the script sees as still pending.
        if (!state.mpWindow->ReadField(fields[i], &texts[i])) {
            state.mpWindow->Beep();
            state.mpWindow->Focus(fields[i]);
            // A text read before the failure may be a password, so its characters are overwritten
            // before the buffers are let go.
            for (std::u16string& t : texts)
                t.assign(t.size(), u'\0');
            return;
        }
    }
    // Needed even though the loop assigns new values: with two fields the third result would
    // otherwise keep what it held before.
    state.WipeResults();
    for (int32_t i = 0; i < count; ++i) {
        state.mResults[i] = ToUtf8(texts[i]);
        // Assigning the same length reuses the string's buffer, so the zeros land on the
        // characters just converted.
        texts[i].assign(texts[i].size(), u'\0');
    }
    state.mStatus = 1;
    CloseWindow(state);
}

// The results need no attention here, because GetResults hands them out only at status 1.
void Cancel(KindState& state) {
    state.mStatus = 2;
    CloseWindow(state);
}

// The order fixes the index of each result, which PasswordDlg::GetResults relies on. The
// confirmation must stay last, since a count of 2 leaves it out.
constexpr int32_t kCredentialFields[] = {ScriptPrompts::kIdUserName, ScriptPrompts::kIdPassword,
                                         ScriptPrompts::kIdConfirm};

int32_t CredentialFieldCount() { return gRequest.mbConfirmation ? 3 : 2; }

void OpenCredentials() {
    KindState& s = gCredentials;
    s.mpWindow.reset();
    s.WipeResults();  // the last prompt's secrets go before a new one opens
    s.mStatus = 0;
    int32_t bx = 0, by = 0;
    ScriptPrompts::GetBaseUnits(&bx, &by);
    PromptLayout layout = ScriptPrompts::MakeLayout(130, bx, by);
    layout.mpOwner = OwnerWindow();
    // Having no back end and a back end that fails to make the window end the same way, with a
    // null window.
    s.mpWindow = gpBackEnd ? gpBackEnd->Create(layout) : nullptr;
    if (!s.mpWindow) {
        AppLog("prompts: the credentials prompt cannot be shown");
        // A polling script then gets 2, as after a cancel, instead of waiting on 0 for an answer
        // nobody can give.
        s.mStatus = 2;
        return;
    }
    PromptWindow& w = *s.mpWindow;
    // Set even when empty, unlike the captions below, because the field has no text of its own to
    // fall back on.
    w.SetText(ScriptPrompts::kIdUserName, gRequest.mFirstText);
    w.Focus(ScriptPrompts::kIdUserName);
    SetIfGiven(w, ScriptPrompts::kIdCredentialsMessage, gRequest.mMessage);
    SetIfGiven(w, ScriptPrompts::kIdOk, gRequest.mOkCaption);
    SetIfGiven(w, ScriptPrompts::kIdCancel, gRequest.mCancelCaption);
    SetIfGiven(w, ScriptPrompts::kIdUserLabel, gRequest.mUserLabel);
    SetIfGiven(w, ScriptPrompts::kIdPasswordLabel, gRequest.mPasswordLabel);
    if (!gRequest.mbConfirmation) {
        w.RemoveControl(ScriptPrompts::kIdConfirmLabel);
        w.RemoveControl(ScriptPrompts::kIdConfirm);
    } else {
        SetIfGiven(w, ScriptPrompts::kIdConfirmLabel, gRequest.mConfirmLabel);
    }
    Application_PC::ShowCursor(true);
    UpdateFilter();
}

// Follows the steps of OpenCredentials with layout 368 and a single field; a change to the order
// of steps in one most likely belongs in the other.
void OpenText() {
    KindState& s = gText;
    s.mpWindow.reset();
    s.WipeResults();
    s.mStatus = 0;
    int32_t bx = 0, by = 0;
    ScriptPrompts::GetBaseUnits(&bx, &by);
    PromptLayout layout = ScriptPrompts::MakeLayout(368, bx, by);
    layout.mpOwner = OwnerWindow();
    s.mpWindow = gpBackEnd ? gpBackEnd->Create(layout) : nullptr;
    if (!s.mpWindow) {
        AppLog("prompts: the text prompt cannot be shown");
        s.mStatus = 2;
        return;
    }
    PromptWindow& w = *s.mpWindow;
    w.SetText(ScriptPrompts::kIdText, gRequest.mFirstText);
    w.Focus(ScriptPrompts::kIdText);
    SetIfGiven(w, ScriptPrompts::kIdTextMessage, gRequest.mMessage);
    SetIfGiven(w, ScriptPrompts::kIdOk, gRequest.mOkCaption);
    SetIfGiven(w, ScriptPrompts::kIdCancel, gRequest.mCancelCaption);
    Application_PC::ShowCursor(true);
    UpdateFilter();
}

bool IsKey(const window::Message& m) {
    return m.kind == window::eMessage_KeyDown || m.kind == window::eMessage_KeyUp ||
           m.kind == window::eMessage_SysKeyDown || m.kind == window::eMessage_SysKeyUp;
}

// If both windows exist, the credentials prompt gets the input and the text prompt waits until it
// is closed.
KindState* OpenState() { return gCredentials.mpWindow ? &gCredentials : gText.mpWindow ? &gText : nullptr; }

void RunCommand(KindState* state, int32_t command) {
    // A key or pointer event that answers nothing gives 0 and stops here.
    if (command != ScriptPrompts::kIdOk && command != ScriptPrompts::kIdCancel) return;
    (state == &gCredentials ? PasswordDlg::Command : GenericDlg::Command)(command);
}

// The pointer over the prompt's own window and its close button; the game's
// window keeps its messages.
bool HandlePromptWindowMessage(const window::Message& message) {
    KindState* state = OpenState();
    if (!state || !state->mpWindow->OwnsMessage(message)) return false;
    // Closing the window counts as Cancel, so the script gets status 2 and not an endless 0.
    if (message.kind == window::eMessage_Close)
        RunCommand(state, ScriptPrompts::kIdCancel);
    else
        RunCommand(state, state->mpWindow->HandlePointer(message));
    return true;
}

}  // namespace

namespace ScriptPrompts {

// Only the pointer is kept, so the back end must outlive its use by later prompts.
void SetBackEnd(PromptBackEnd* backEnd) { gpBackEnd = backEnd; }

// Horizontal units are quarters of baseX and vertical ones eighths of baseY. With 6 x 13 the
// prompt is 284 * 6 / 4 = 426 wide and 178 * 13 / 8 = 289 high, and OK sits at 339, 206 with a
// size of 75 x 22. Multiplying before dividing matters: 13 / 8 alone would be cut to 1. A resource
// other than 130 gets the text layout.
PromptLayout MakeLayout(int32_t resource, int32_t baseX, int32_t baseY) {
    PromptLayout layout;
    layout.mResource = resource;
    layout.mWidth = 284 * baseX / 4;
    layout.mHeight = 178 * baseY / 8;
    layout.mbCoverBackground = resource == 130;
    const ControlRow* rows = resource == 130 ? kCredentialsRows : kTextRows;
    const size_t count = resource == 130 ? std::size(kCredentialsRows) : std::size(kTextRows);
    for (size_t i = 0; i < count; ++i) {
        PromptControl c;
        c.mId = rows[i].mId;
        c.mKind = rows[i].mKind;
        c.mText = String(rows[i].mText);
        c.mX = rows[i].mX * baseX / 4;
        c.mY = rows[i].mY * baseY / 8;
        c.mWidth = rows[i].mW * baseX / 4;
        c.mHeight = rows[i].mH * baseY / 8;
        layout.mControls.push_back(c);
    }
    return layout;
}

// The file is read once, at the first call, and the string lives until the program ends, so
// pointers into its bytes stay valid. A missing file gives an empty string, which is kept as well.
const std::string& GetFontFile() {
    static const std::string font = [] {
        std::ifstream file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    }();
    return font;
}

void GetBaseUnits(int32_t* baseX, int32_t* baseY) {
    static int32_t units[2] = {0, 0};
    // A zero width marks the units as not measured yet. The fallback is stored before the font is
    // tried, so an absent or unreadable font leaves 6 x 13 and is not tried again.
    if (!units[0]) {
        units[0] = 6;
        units[1] = 13;
        const std::string& font = GetFontFile();
        stbtt_fontinfo info;
        const auto* data = reinterpret_cast<const unsigned char*>(font.data());
        // The empty check must come first: stb_truetype reads the header straight from the pointer
        // and is never told how long the data is.
        if (!font.empty() && stbtt_InitFont(&info, data, stbtt_GetFontOffsetForIndex(data, 0))) {
            // 8 points at 96 pixels an inch; the average of the letters, as
            // dialog base units are measured.
            const float scale = stbtt_ScaleForMappingEmToPixels(&info, 8.0f * 96.0f / 72.0f);
            int ascent = 0, descent = 0, gap = 0;
            stbtt_GetFontVMetrics(&info, &ascent, &descent, &gap);
            int width = 0;
            for (const char* c = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"; *c; ++c) {
                int advance = 0, bearing = 0;
                stbtt_GetCodepointHMetrics(&info, *c, &advance, &bearing);
                width += advance;
            }
            // The sum covers 52 letters, so dividing by 26 gives twice the average width. The
            // added terms make the result the average plus one, cut to a whole number: a sum of
            // 300 pixels averages 5.77 and gives 6.
            units[0] = int32_t((float(width) * scale / 26.0f + 1.0f) / 2.0f + 0.5f);
            // stb_truetype reports the descent as negative, so the subtraction adds the part below
            // the baseline to the ascent.
            units[1] = int32_t(float(ascent - descent) * scale + 0.5f);
        }
    }
    *baseX = units[0];
    *baseY = units[1];
}

namespace {
ReadingDirectionHook gReadingDirection = nullptr;
}  // namespace

void SetReadingDirectionHook(ReadingDirectionHook hook) { gReadingDirection = hook; }

void PrepareTextForReadingDirection(String& text) {
    if (gReadingDirection) gReadingDirection(text);
}

// Any other value, eKind_None included, opens nothing.
void OpenRequested(int32_t request) {
    if (request == eKind_Credentials) OpenCredentials();
    if (request == eKind_Text) OpenText();
}

bool IsOpen() { return gCredentials.mpWindow || gText.mpWindow; }

bool PreTranslateMessage(const window::Message& message) {
    const bool text = message.kind == window::eMessage_Text;
    // Keys and typed text go to the open prompt without asking whose window they came from; other
    // messages must belong to the prompt's own window to be taken.
    if (!IsKey(message) && !text) return HandlePromptWindowMessage(message);
    const bool keyUp = message.kind == window::eMessage_KeyUp || message.kind == window::eMessage_SysKeyUp;
    if (keyUp && message.key == gClosingKey) {
        // The release of the key that answered belongs to the prompt too.
        gClosingKey = 0;
        return true;
    }
    KindState* state = OpenState();
    if (!state) return false;
    if (text) {
        state->mpWindow->HandleText(message.text);
        return true;
    }
    const int32_t command = state->mpWindow->HandleKey(message);
    if (command == kIdOk || command == kIdCancel) gClosingKey = message.key;
    // An accepted OK or a Cancel destroys the window inside this call, so state->mpWindow must not
    // be used after it.
    RunCommand(state, command);
    return true;  // the game never sees a key while a prompt is open
}

void Shutdown() {
    CloseWindow(gCredentials);
    CloseWindow(gText);
    gCredentials.WipeResults();
    gText.WipeResults();
    // Set after the windows are gone; unlike Close, which leaves 2, this makes GetResults return 0
    // again.
    gCredentials.mStatus = gText.mStatus = 0;
    Wipe(gRequest.mFirstText);
}

}  // namespace ScriptPrompts

namespace PasswordDlg {

void Request(const String& firstText, const String& message, const String& okCaption,
             const String& cancelCaption, const String& userLabel, const String& passwordLabel,
             const String& confirmLabel, bool confirmation) {
    // The leading :: is needed because plain Request names this function inside the namespace, not
    // the struct.
    gRequest = ::Request{firstText, message,       okCaption,    cancelCaption,
                         userLabel, passwordLabel, confirmLabel, confirmation};
    GameEngine::SetPromptRequest(eKind_Credentials);
}

int32_t GetResults(String* userName, String* password, String* confirmation) {
    // The engine's pending kind is checked first, so a status left by an earlier prompt is not
    // taken for the answer to a request that has yet to open.
    if (GameEngine::GetPromptRequest() == eKind_Credentials || gCredentials.mStatus == 0) return 0;
    if (gCredentials.mStatus != 1) return 2;
    // Each pointer may be null when the caller has no use for that value. The confirmation is
    // empty when none was asked for.
    if (userName) *userName = gCredentials.mResults[0];
    if (password) *password = gCredentials.mResults[1];
    if (confirmation) *confirmation = gCredentials.mResults[2];
    return 1;
}

// Works without an open window too. Results accepted earlier can no longer be fetched afterwards,
// as the status is not 1 any more.
void Close() {
    gCredentials.mStatus = 2;
    CloseWindow(gCredentials);
}

void Command(int32_t id) {
    if (id == ScriptPrompts::kIdOk) Accept(gCredentials, kCredentialFields, CredentialFieldCount());
    if (id == ScriptPrompts::kIdCancel) Cancel(gCredentials);
}

}  // namespace PasswordDlg

namespace GenericDlg {

void Request(const String& firstText, const String& message, const String& okCaption,
             const String& cancelCaption) {
    // Replaces the whole shared record, so labels and the confirmation flag of an earlier
    // credentials request do not linger.
    gRequest = ::Request{firstText, message, okCaption, cancelCaption, String(), String(), String(), false};
    GameEngine::SetPromptRequest(eKind_Text);
}

int32_t GetResults(String* text) {
    // The same order of checks as in PasswordDlg::GetResults: a request still waiting to open
    // hides the previous prompt's status.
    if (GameEngine::GetPromptRequest() == eKind_Text || gText.mStatus == 0) return 0;
    if (gText.mStatus != 1) return 2;
    if (text) *text = gText.mResults[0];
    return 1;
}

void Close() {
    gText.mStatus = 2;
    CloseWindow(gText);
}

void Command(int32_t id) {
    // With one field, Accept fills only the first result, the one GetResults returns.
    static constexpr int32_t kFields[] = {ScriptPrompts::kIdText};
    if (id == ScriptPrompts::kIdOk) Accept(gText, kFields, 1);
    if (id == ScriptPrompts::kIdCancel) Cancel(gText);
}

}  // namespace GenericDlg
