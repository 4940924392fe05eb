// The prompts' drawing back end: layout controls painted into RGBA pixels
// (stb_truetype glyphs, stb_image background) and shown on a canvas window.
#include "gameengine/app/prompts/promptwindowsdl.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "gameengine/app/base/applog.h"
#include "gameengine/core/text/symbol.h"
#include "gameengine/resource/tree/resourcelocation.h"
#include "gameengine/stream/datastream.h"
#include "gameengine/stream/resourcestreams.h"
#include "platform/window/canvas.h"
#include "platform/window/window.h"

#include <stb/stb_image.h>
#include <stb/stb_truetype.h>

namespace {

// Image 1016 of the game data; the prompts do without it.
constexpr const char* kBackgroundFile = "1016.png";
// This is 16 MiB, or 16777216 bytes. The cap bounds the allocation made from the stream's own size
// and also keeps that size within the 32-bit count of the read operation.
constexpr uint64_t kMaxBackgroundBytes = 16u << 20;

// Every failure gives the empty string, which SetBackgroundImage takes as no background. An
// absent, empty or oversized file is passed over silently; a short read is logged.
std::string ReadBackgroundFile() {
    const Symbol name(kBackgroundFile);
    Ptr<ResourceConcreteLocation> location = ResourceFindConcreteLocation(name);
    if (!location) return std::string();
    Ptr<DataStream> stream = location->OpenStream(name, kResourceStreamRead, 0);
    if (!stream) return std::string();
    const uint64_t size = stream->GetSize();
    if (size == 0 || size > kMaxBackgroundBytes) return std::string();
    std::string bytes(size_t(size), '\0');
    DataStreamOp op;
    op.mpBuffer = reinterpret_cast<uint8_t*>(bytes.data());
    op.mSize = uint32_t(size);
    // Both the result and the byte count are checked, so a partly filled buffer never reaches the
    // image decoder.
    if (!stream->Read(op) || op.mDone != size) {
        AppLog("prompts: \"%s\" reads short", kBackgroundFile);
        return std::string();
    }
    return bytes;
}

// Colours are packed as 0xRRGGBBAA, the order Put unpacks them in: kFocus becomes the bytes 00 78
// D7 FF.
constexpr uint32_t kFace = 0xF0F0F0FFu, kButton = 0xE1E1E1FFu, kBorder = 0x7A7A7AFFu, kFocus = 0x0078D7FFu,
                   kField = 0xFFFFFFFFu, kInk = 0x000000FFu;

// Turns UTF-8 into one element per code point, so that carets and deletions can count whole
// characters. Null reads as empty text, and malformed sequences are dropped without ending the
// decoding.
std::u32string DecodeUtf8(const char* text) {
    std::u32string out;
    const auto* p = reinterpret_cast<const unsigned char*>(text ? text : "");
    while (*p) {
        const unsigned char c = *p;
        // The lead byte tells how many continuation bytes follow. A continuation byte in lead
        // position, or a byte from 0xF8 up, gives -1.
        const int extra = c < 0x80             ? 0
                          : (c & 0xE0) == 0xC0 ? 1
                          : (c & 0xF0) == 0xE0 ? 2
                          : (c & 0xF8) == 0xF0 ? 3
                                               : -1;
        if (extra < 0) {
            ++p;
            continue;  // a stray byte is dropped, never read past
        }
        // The mask keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for one, two or
        // three further bytes. For C3 A9 the lead gives 3, and 3 << 6 | 0x29 is 0xE9.
        char32_t cp = extra == 0 ? c : c & (0x3F >> extra);
        int i = 1;
        // The terminating zero is not a continuation byte, so a sequence cut off by the end of the
        // string stops here and is not read beyond it.
        for (; i <= extra && (p[i] & 0xC0) == 0x80; ++i)
            cp = (cp << 6) | (p[i] & 0x3F);
        // On a cut sequence, i counts the bytes that did belong to it, and decoding resumes at the
        // byte that broke it. For E2 82 41, i stops at 2 and the 41 is still read as "A".
        // Surrogates and values above 0x10FFFF are dropped too.
        if (i <= extra || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            p += i;
            continue;
        }
        out.push_back(cp);
        p += extra + 1;
    }
    return out;
}

std::u16string ToUtf16(const std::u32string& text) {
    std::u16string out;
    for (char32_t cp : text) {
        if (cp < 0x10000) {
            out.push_back(char16_t(cp));
        } else {
            // Code points above 0xFFFF become a surrogate pair. U+1F600 less 0x10000 is 0xF600;
            // its upper bits 0x3D give D83D and its lower ten bits 0x200 give DE00. The arithmetic
            // needs input of at most 0x10FFFF, which DecodeUtf8 ensures.
            cp -= 0x10000;
            out.push_back(char16_t(0xD800 + (cp >> 10)));
            out.push_back(char16_t(0xDC00 + (cp & 0x3FF)));
        }
    }
    return out;
}

// One drawn character: a coverage byte per pixel, row by row, and mAdvance, the whole pixels the
// pen moves on. mX and mY lead from the pen on the baseline to the bitmap's top left corner, so mY
// is usually negative.
struct Glyph {
    std::vector<uint8_t> mAlpha;
    int mWidth = 0, mHeight = 0, mX = 0, mY = 0, mAdvance = 0;
};

// The 8-point prompt font at 96 pixels an inch, its glyphs kept once drawn.
class PromptFont {
public:
    // Must succeed before any other method is used. stb_truetype keeps the pointer to the font
    // bytes and does not copy them, so the string from GetFontFile has to stay alive and unchanged
    // as long as this font is in use.
    bool Load() {
        const std::string& file = ScriptPrompts::GetFontFile();
        const auto* data = reinterpret_cast<const unsigned char*>(file.data());
        if (file.empty() || !stbtt_InitFont(&mInfo, data, stbtt_GetFontOffsetForIndex(data, 0))) return false;
        // Eight points at 96 pixels an inch are 8 * 96 / 72, about 10.67 pixels to the em.
        mScale = stbtt_ScaleForMappingEmToPixels(&mInfo, 8.0f * 96.0f / 72.0f);
        int descent = 0, gap = 0;
        stbtt_GetFontVMetrics(&mInfo, &mAscent, &descent, &gap);
        // The descent is negative in stb_truetype, so subtracting it adds the part below the
        // baseline. The added 0.5 rounds to the nearest pixel.
        mLineHeight = int(float(mAscent - descent + gap) * mScale + 0.5f);
        mAscentPixels = int(float(mAscent) * mScale + 0.5f);
        return true;
    }
    // Draws a character on its first use and answers from the map afterwards. The returned
    // reference survives later calls, because inserting into a std::map does not move its
    // elements.
    const Glyph& Get(char32_t cp) {
        auto it = mGlyphs.find(cp);
        if (it != mGlyphs.end()) return it->second;
        Glyph& g = mGlyphs[cp];
        int advance = 0, bearing = 0;
        stbtt_GetCodepointHMetrics(&mInfo, int(cp), &advance, &bearing);
        g.mAdvance = int(float(advance) * mScale + 0.5f);
        unsigned char* bitmap =
            stbtt_GetCodepointBitmap(&mInfo, mScale, mScale, int(cp), &g.mWidth, &g.mHeight, &g.mX, &g.mY);
        // A character without ink, such as a space, has no bitmap. Its alpha stays empty and just
        // its advance counts.
        if (bitmap) g.mAlpha.assign(bitmap, bitmap + size_t(g.mWidth) * size_t(g.mHeight));
        stbtt_FreeBitmap(bitmap, nullptr);
        return g;
    }
    // Adds up the same rounded advances that Painter::Text steps by, without kerning. Caret places
    // and centred captions line up with the drawn text because the two agree.
    int Width(const std::u32string& text) {
        int w = 0;
        for (char32_t c : text)
            w += Get(c).mAdvance;
        return w;
    }
    int LineHeight() const { return mLineHeight; }
    int Ascent() const { return mAscentPixels; }

private:
    stbtt_fontinfo mInfo{};
    float mScale = 1.0f;
    int mAscent = 0, mAscentPixels = 0, mLineHeight = 0;
    std::map<char32_t, Glyph> mGlyphs;
};

// An RGBA surface of four bytes a pixel, rows from the top without padding. Fill clips to the
// surface before it calls Put, which does no check of its own; Blend tests each pixel, since glyph
// bitmaps may reach past the edges.
class Painter {
public:
    Painter(int32_t w, int32_t h) : mWidth(w), mHeight(h), mPixels(size_t(w) * size_t(h) * 4, 0) {}
    void Fill(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t rgba) {
        const int32_t x0 = std::max(x, 0), y0 = std::max(y, 0);
        const int32_t x1 = std::min(x + w, mWidth), y1 = std::min(y + h, mHeight);
        for (int32_t yy = y0; yy < y1; ++yy)
            for (int32_t xx = x0; xx < x1; ++xx)
                Put(xx, yy, rgba);
    }
    void Frame(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t rgba, int32_t thickness) {
        Fill(x, y, w, thickness, rgba);
        Fill(x, y + h - thickness, w, thickness, rgba);
        Fill(x, y, thickness, h, rgba);
        Fill(x + w - thickness, y, thickness, h, rgba);
    }
    // The image scaled over the whole surface: to cover it (kept in
    // proportion, centred, cut) or stretched.
    void Image(const std::vector<uint8_t>& rgba, int32_t iw, int32_t ih, bool cover) {
        if (rgba.empty() || iw <= 0 || ih <= 0) return;
        // The scales count image pixels per surface pixel. Covering takes the smaller one for both
        // axes, so the image fills the surface and its excess is cut evenly on both sides. A
        // 200x100 image on a 100x100 surface has scales 2 and 1; with 1 for both, ox is 50 and
        // columns 50 to 149 are shown.
        double sx = double(iw) / mWidth, sy = double(ih) / mHeight, ox = 0, oy = 0;
        if (cover) {
            const double s = std::min(sx, sy);
            ox = (iw - s * mWidth) / 2;
            oy = (ih - s * mHeight) / 2;
            sx = sy = s;
        }
        for (int32_t y = 0; y < mHeight; ++y)
            for (int32_t x = 0; x < mWidth; ++x) {
                // The added 0.5 samples at the centre of the surface pixel, and the clamp keeps
                // rounding at the edges inside the image. The nearest pixel is copied as it is,
                // its alpha included, without blending.
                const int32_t px = std::clamp(int32_t(ox + (x + 0.5) * sx), 0, iw - 1);
                const int32_t py = std::clamp(int32_t(oy + (y + 0.5) * sy), 0, ih - 1);
                std::memcpy(&mPixels[(size_t(y) * mWidth + x) * 4], &rgba[(size_t(py) * iw + px) * 4], 4);
            }
    }
    // One line from (x, baseline), cut at the right edge `limit`.
    int32_t Text(PromptFont& font, const std::u32string& text, int32_t x, int32_t baseline, int32_t limit) {
        for (char32_t c : text) {
            const Glyph& g = font.Get(c);
            // The cut falls between characters: one whose advance would pass the limit is left
            // out, and so is everything after it. The result is the pen position after the last
            // character drawn.
            if (x + g.mAdvance > limit) break;
            for (int gy = 0; gy < g.mHeight; ++gy)
                for (int gx = 0; gx < g.mWidth; ++gx)
                    Blend(x + g.mX + gx, baseline + g.mY + gy, g.mAlpha[size_t(gy) * g.mWidth + gx]);
            x += g.mAdvance;
        }
        return x;
    }
    std::vector<uint8_t>& Pixels() { return mPixels; }

private:
    void Put(int32_t x, int32_t y, uint32_t rgba) {
        uint8_t* p = &mPixels[(size_t(y) * mWidth + x) * 4];
        p[0] = uint8_t(rgba >> 24);
        p[1] = uint8_t(rgba >> 16);
        p[2] = uint8_t(rgba >> 8);
        p[3] = uint8_t(rgba);
    }
    // Darkens towards black by the glyph's coverage, so text is black whatever lies beneath. A
    // channel of 225 under coverage 128 becomes 225 * 127 / 255, which is 112. The pixel's own
    // alpha is left alone.
    void Blend(int32_t x, int32_t y, uint8_t alpha) {
        if (x < 0 || y < 0 || x >= mWidth || y >= mHeight || !alpha) return;
        uint8_t* p = &mPixels[(size_t(y) * mWidth + x) * 4];
        for (int i = 0; i < 3; ++i)
            p[i] = uint8_t(p[i] * (255 - alpha) / 255);
    }
    int32_t mWidth, mHeight;
    std::vector<uint8_t> mPixels;
};

// A caption without its mnemonic marks ("&&" keeps one).
std::u32string Caption(const std::u32string& text) {
    std::u32string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // The mark is skipped and the character after it is kept unread, so "&OK" gives "OK" and
        // "A && B" gives "A & B". A lone "&" at the very end stays.
        if (text[i] == U'&' && i + 1 < text.size()) ++i;
        out.push_back(text[i]);
    }
    return out;
}

// One open prompt. Input handlers change the text, caret or focus of the controls and then repaint
// the whole surface through Paint. HandleKey and HandlePointer return the id of the button that
// was chosen, or 0 while the prompt goes on. A focus of 0 means that no field has it.
class PromptWindow_SDL final : public PromptWindow {
public:
    struct Control {
        PromptControl mLayout;
        std::u32string mText;
        size_t mCaret = 0;  // edits: the caret's place in the text
    };

    // The layout is copied but the background is held by reference, so the vector passed in must
    // outlive the window. Captions and field texts are decoded once here; later edits change mText
    // and not the layout's copy.
    PromptWindow_SDL(const PromptLayout& layout, const std::vector<uint8_t>& background, int32_t bw,
                     int32_t bh)
        : mLayout(layout), mBackground(background), mBackgroundWidth(bw), mBackgroundHeight(bh) {
        for (const PromptControl& c : layout.mControls)
            mControls.push_back({c, DecodeUtf8(c.mText.c_str())});
    }
    // This also runs after Open has failed, when the canvas or both pointers may still be null.
    // The canvas was made from the window and so goes first.
    ~PromptWindow_SDL() override {
        window::StopTextInput();
        window::DestroyCanvas(mpCanvas);
        window::DestroyWindow(mpWindow);
    }
    bool Open() {
        // The font comes first, so a missing or unusable one fails before any window appears on
        // screen.
        if (!mFont.Load()) return false;
        window::WindowDesc desc;
        desc.title = mLayout.mResource == 130 ? "Sign in" : "Enter text";
        desc.width = mLayout.mWidth;
        desc.height = mLayout.mHeight;
        desc.popup = true;
        PromptWindowSDL::PlaceOver(mLayout.mpOwner, desc.width, desc.height, &desc.x, &desc.y);
        mpWindow = window::CreateWindow(desc);
        if (!mpWindow) return false;
        window::SetOwner(mpWindow, mLayout.mpOwner);
        mpCanvas = window::CreateCanvas(mpWindow);
        if (!mpCanvas) return false;
        window::Show(mpWindow);
        window::StartTextInput();
        Paint();
        return true;
    }

    // The caret goes to the end of the new text. An old caret could lie beyond a shorter text,
    // where the next insertion would be out of range.
    void SetText(int32_t id, const String& text) override {
        if (Control* c = Find(id)) {
            c->mText = DecodeUtf8(text.c_str());
            c->mCaret = c->mText.size();
        }
        Paint();
    }
    // Erasing shifts the controls that follow, so a Control pointer taken before this call must
    // not be used after it. Focus on the removed control is dropped.
    void RemoveControl(int32_t id) override {
        mControls.erase(std::remove_if(mControls.begin(), mControls.end(),
                                       [id](const Control& c) { return c.mLayout.mId == id; }),
                        mControls.end());
        if (mFocus == id) mFocus = 0;
        Paint();
    }
    // An id that is absent or not an edit field leaves the focus where it was.
    void Focus(int32_t id) override {
        if (Control* c = Find(id); IsEdit(c)) {
            mFocus = id;
            c->mCaret = c->mText.size();
        }
        Paint();
    }
    // Returns false and leaves `text` alone when the id is not an edit field. For a password it
    // gives the real characters, not the bullets.
    bool ReadField(int32_t id, std::u16string* text) override {
        const Control* c = Find(id);
        if (!IsEdit(c)) return false;
        *text = ToUtf16(c->mText);
        return true;
    }
    void Beep() override {}
    int32_t HandleKey(const window::Message& key) override {
        if (key.kind != window::eMessage_KeyDown) return 0;
        Control* c = Find(mFocus);
        // With no focused edit the editing keys do nothing, while Return, Escape and Tab still
        // work.
        if (!IsEdit(c)) c = nullptr;
        switch (key.key) {
            case window::eKey_Return:
                return ScriptPrompts::kIdOk;
            case window::eKey_Escape:
                return ScriptPrompts::kIdCancel;
            case window::eKey_Tab:
                NextField();
                // NextField has painted already, so this leaves without the Paint below the
                // switch.
                return 0;
            case window::eKey_Back:
                // The caret is moved back first and then names the character to erase: with the
                // caret at 3, the character at index 2 goes and the caret ends at 2.
                if (c && c->mCaret > 0) c->mText.erase(--c->mCaret, 1);
                break;
            case window::eKey_Delete:
                if (c && c->mCaret < c->mText.size()) c->mText.erase(c->mCaret, 1);
                break;
            case window::eKey_Left:
                if (c && c->mCaret > 0) --c->mCaret;
                break;
            case window::eKey_Right:
                if (c && c->mCaret < c->mText.size()) ++c->mCaret;
                break;
            case window::eKey_Home:
                if (c) c->mCaret = 0;
                break;
            case window::eKey_End:
                if (c) c->mCaret = c->mText.size();
                break;
            default:
                return 0;
        }
        Paint();
        return 0;
    }
    void HandleText(const char* utf8) override {
        Control* c = Find(mFocus);
        if (!IsEdit(c)) return;
        // Control characters and delete are filtered out, so keys such as Return or Backspace
        // cannot enter the text when they also arrive as text input. The caret moves past each
        // inserted character, which keeps longer input in order.
        for (char32_t cp : DecodeUtf8(utf8))
            if (cp >= 0x20 && cp != 0x7F) c->mText.insert(c->mCaret++, 1, cp);
        Paint();
    }
    bool OwnsMessage(const window::Message& message) const override {
        return mpWindow && message.window == mpWindow;
    }
    int32_t HandlePointer(const window::Message& message) override {
        const bool down = message.kind == window::eMessage_ButtonDown;
        if ((!down && message.kind != window::eMessage_ButtonUp) || message.code != 1) return 0;
        Control* c = At(message.x, message.y);
        if (down) {
            // A press anywhere but on a button clears the memory of an earlier press, so a later
            // release on a button counts for nothing. Clicking a button leaves the field focus
            // alone.
            mPressed = c && IsButton(c) ? c->mLayout.mId : 0;
            if (IsEdit(c)) {
                mFocus = c->mLayout.mId;
                c->mCaret = CaretAt(*c, message.x);
                Paint();
            }
            return 0;
        }
        // A click is a press and a release on the same button.
        const int32_t pressed = mPressed;
        // Cleared before the answer is given, so one press can yield at most one click. Releasing
        // elsewhere gives 0, which lets the user cancel by dragging off the button.
        mPressed = 0;
        return c && IsButton(c) && c->mLayout.mId == pressed ? pressed : 0;
    }

    // What tests read through the probes below.
    // Test double's entry: the engine never calls this; tests read the drawn pixels.
    const std::vector<uint8_t>& Pixels() const { return mPixels; }
    // Test double's entry: the engine never calls this; tests read the focused field.
    int32_t FocusId() const { return mFocus; }
    // Test double's entry: the engine never calls this; tests read the caret.
    size_t Caret() {
        const Control* c = Find(mFocus);
        return IsEdit(c) ? c->mCaret : 0;
    }
    // Test double's entry: the engine never calls this; tests read the window's size.
    int32_t Width() const { return mLayout.mWidth; }
    // Test double's entry: the engine never calls this; tests read the window's placement through it.
    window::Window* LayerWindow() const { return mpWindow; }
    // Test double's entry: the engine never calls this; tests read the window's size.
    int32_t Height() const { return mLayout.mHeight; }

private:
    static bool IsEdit(const Control* c) {
        return c &&
               (c->mLayout.mKind == PromptControl::eEdit || c->mLayout.mKind == PromptControl::ePasswordEdit);
    }
    static bool IsButton(const Control* c) {
        return c && (c->mLayout.mKind == PromptControl::eDefaultButton ||
                     c->mLayout.mKind == PromptControl::eButton);
    }
    // The control under a client pixel; the last drawn wins.
    Control* At(int32_t x, int32_t y) {
        Control* found = nullptr;
        for (Control& c : mControls) {
            const PromptControl& l = c.mLayout;
            // The right and bottom edges are exclusive, so two controls that touch do not both
            // claim the shared pixel.
            if (x >= l.mX && x < l.mX + l.mWidth && y >= l.mY && y < l.mY + l.mHeight) found = &c;
        }
        return found;
    }
    // What an edit shows: its text, or a bullet for each character of a password.
    static std::u32string Shown(const Control& c) {
        // One bullet for each character keeps indices the same in the shown and the real text, so
        // caret places measured on the bullets hold for the password itself.
        return c.mLayout.mKind == PromptControl::ePasswordEdit ? std::u32string(c.mText.size(), U'\u25CF')
                                                               : c.mText;
    }
    // The caret place nearest to a pixel column of the edit.
    size_t CaretAt(const Control& c, int32_t x) {
        const std::u32string shown = Shown(c);
        int32_t at = c.mLayout.mX + kEditMargin;
        for (size_t i = 0; i < shown.size(); ++i) {
            const int32_t advance = mFont.Get(shown[i]).mAdvance;
            // A click in the left half of a character puts the caret before it, one in the right
            // half after it. With advances of 6, a click 2 pixels into the text gives place 0 and
            // one at 3 gives place 1.
            if (x < at + advance / 2) return i;
            at += advance;
        }
        return shown.size();
    }
    Control* Find(int32_t id) {
        for (Control& c : mControls)
            if (c.mLayout.mId == id) return &c;
        return nullptr;
    }
    // Tab walks the edit fields in layout order, wrapping round.
    void NextField() {
        std::vector<int32_t> edits;
        for (const Control& c : mControls)
            if (IsEdit(&c)) edits.push_back(c.mLayout.mId);
        if (edits.empty()) return;
        auto it = std::find(edits.begin(), edits.end(), mFocus);
        // A focus that is not among the edits, such as 0, goes to the first field, and so does the
        // last field when it wraps round.
        mFocus = it == edits.end() || it + 1 == edits.end() ? edits.front() : *(it + 1);
        Paint();
    }
    // Redraws everything from the back to the front: face colour, image, border, then the controls
    // in layout order. At searches in the same order, so the control drawn on top is also the one
    // that takes the click. Before the canvas exists it does nothing.
    void Paint() {
        if (!mpCanvas) return;
        Painter p(mLayout.mWidth, mLayout.mHeight);
        p.Fill(0, 0, mLayout.mWidth, mLayout.mHeight, kFace);
        p.Image(mBackground, mBackgroundWidth, mBackgroundHeight, mLayout.mbCoverBackground);
        // A popup's thin border: the window manager draws none around it.
        p.Frame(0, 0, mLayout.mWidth, mLayout.mHeight, kBorder, 1);
        const int32_t line = mFont.LineHeight();
        for (const Control& c : mControls) {
            const PromptControl& l = c.mLayout;
            const int32_t right = l.mX + l.mWidth;
            switch (l.mKind) {
                case PromptControl::eDefaultButton:
                case PromptControl::eButton: {
                    p.Fill(l.mX, l.mY, l.mWidth, l.mHeight, kButton);
                    p.Frame(l.mX, l.mY, l.mWidth, l.mHeight,
                            l.mKind == PromptControl::eDefaultButton ? kFocus : kBorder, 1);
                    const std::u32string caption = Caption(c.mText);
                    // A caption wider than its button starts at the left edge and is cut on the
                    // right, instead of starting outside the button.
                    const int32_t x = l.mX + std::max(0, (l.mWidth - mFont.Width(caption)) / 2);
                    p.Text(mFont, caption, x, l.mY + (l.mHeight - line) / 2 + mFont.Ascent(), right);
                    break;
                }
                case PromptControl::eEdit:
                case PromptControl::ePasswordEdit: {
                    p.Fill(l.mX, l.mY, l.mWidth, l.mHeight, kField);
                    p.Frame(l.mX, l.mY, l.mWidth, l.mHeight, l.mId == mFocus ? kFocus : kBorder, 1);
                    const std::u32string shown = Shown(c);
                    const int32_t baseline = l.mY + (l.mHeight - line) / 2 + mFont.Ascent();
                    p.Text(mFont, shown, l.mX + kEditMargin, baseline, right - kEditMargin);
                    if (l.mId == mFocus) {
                        // Text too long for the field is cut and not scrolled, so the caret is
                        // held at the right margin instead of leaving the frame.
                        const int32_t caret = std::min(
                            l.mX + kEditMargin + mFont.Width(shown.substr(0, c.mCaret)), right - kEditMargin);
                        p.Fill(caret, l.mY + 2, 1, l.mHeight - 4, kInk);
                    }
                    break;
                }
                case PromptControl::eStatic: {
                    // Words wrap onto the control's further lines.
                    const std::u32string text = Caption(c.mText);
                    int32_t baseline = l.mY + mFont.Ascent();
                    size_t start = 0;
                    // A line is still drawn if no more than half of it hangs below the control.
                    // With lines of 13 pixels in a height of 30, the second ends at 26 and is
                    // drawn; the third would end at 39, past 30 + 6, and is not.
                    while (start < text.size() &&
                           baseline - mFont.Ascent() + line <= l.mY + l.mHeight + line / 2) {
                        size_t end = start, fit = start;
                        while (end < text.size()) {
                            size_t next = text.find(U' ', end + 1);
                            if (next == std::u32string::npos) next = text.size();
                            // Words are added while the line still fits. The test on `fit` accepts
                            // the first word even when it is too wide, because otherwise the loop
                            // would make no progress; Text then cuts it at the right edge.
                            if (mFont.Width(text.substr(start, next - start)) > l.mWidth && fit > start)
                                break;
                            fit = end = next;
                        }
                        p.Text(mFont, text.substr(start, fit - start), l.mX, baseline, right);
                        // Steps over the space at which the line was broken.
                        start = fit + 1;
                        baseline += line;
                    }
                    break;
                }
            }
        }
        // The pixels are kept after they are presented, because GetPixels hands them out.
        mPixels = std::move(p.Pixels());
        window::PresentPixels(mpCanvas, mPixels.data(), mLayout.mWidth, mLayout.mHeight);
    }

    PromptLayout mLayout;
    const std::vector<uint8_t>& mBackground;
    int32_t mBackgroundWidth, mBackgroundHeight;
    std::vector<Control> mControls;
    std::vector<uint8_t> mPixels;
    PromptFont mFont;
    static constexpr int32_t kEditMargin = 3;  // pixels between an edit's frame and its text
    int32_t mFocus = 0;
    int32_t mPressed = 0;  // the button the pointer went down on
    window::Window* mpWindow = nullptr;
    window::Canvas* mpCanvas = nullptr;
};

}  // namespace

// A prompt needs a real display and a font to draw with, so a headless run or an empty font file
// rules this back end out.
bool PromptBackEnd_SDL::IsAvailable() {
    return window::IsInitialized() && !window::IsHeadless() && !ScriptPrompts::GetFontFile().empty();
}

void PromptBackEnd_SDL::SetBackgroundImage(const std::string& bytes) {
    // An image set explicitly, even an empty one, replaces the game's own, so Create will no
    // longer read the file. The old image is dropped before decoding; a failure therefore leaves
    // the prompts with the plain face colour.
    mbReadGameImage = false;
    mBackground.clear();
    mBackgroundWidth = mBackgroundHeight = 0;
    if (bytes.empty() || bytes.size() > size_t(INT32_MAX)) return;
    int w = 0, h = 0, channels = 0;
    // The final 4 asks stb_image for RGBA whatever the file holds, which is the layout
    // Painter::Image copies. The library takes the length as an int, hence the size limit above.
    unsigned char* pixels = stbi_load_from_memory(reinterpret_cast<const unsigned char*>(bytes.data()),
                                                  int(bytes.size()), &w, &h, &channels, 4);
    if (!pixels) {
        AppLog("prompts: the background image cannot be read: %s", stbi_failure_reason());
        return;
    }
    mBackground.assign(pixels, pixels + size_t(w) * size_t(h) * 4);
    mBackgroundWidth = w;
    mBackgroundHeight = h;
    stbi_image_free(pixels);
}

// Returns null when the layout has no area or the window cannot be opened. While the flag is set,
// the game's image is read here, so that cost falls on the first prompt; a failed read is not
// tried again.
std::unique_ptr<PromptWindow> PromptBackEnd_SDL::Create(const PromptLayout& layout) {
    if (!window::IsInitialized() || layout.mWidth <= 0 || layout.mHeight <= 0) return nullptr;
    if (mbReadGameImage) {
        mbReadGameImage = false;
        SetBackgroundImage(ReadBackgroundFile());
    }
    auto w = std::make_unique<PromptWindow_SDL>(layout, mBackground, mBackgroundWidth, mBackgroundHeight);
    if (!w->Open()) return nullptr;
    return w;
}

void InstallPromptBackEnd() {
    // The back end is static because ScriptPrompts is given its address, which must stay valid
    // after this function returns. Availability is tested once per call, so the window layer and
    // the font have to be ready beforehand.
    static PromptBackEnd_SDL backEnd;
    if (PromptBackEnd_SDL::IsAvailable()) ScriptPrompts::SetBackEnd(&backEnd);
}

namespace PromptWindowSDL {

// Centres the prompt over its owner when that is visible and not minimized, else over the work
// area, else over the whole screen. An owner spanning 100 to 900 and a prompt 300 wide give a left
// edge of 100 + (800 - 300) / 2, which is 350.
void PlaceOver(window::Window* owner, int32_t width, int32_t height, int32_t* x, int32_t* y) {
    window::Rect area;
    const bool shown = owner && window::IsVisible(owner) && !window::IsMinimized(owner);
    window::Rect work;
    const bool haveWork = window::GetWorkArea(owner, &work);
    if (shown) {
        area = window::GetWindowRect(owner);
    } else if (haveWork) {
        area = work;
    } else {
        int32_t w = 0, h = 0;
        window::GetScreenSize(&w, &h);
        area.right = w;
        area.bottom = h;
    }
    int32_t left = area.left + (area.right - area.left - width) / 2;
    int32_t top = area.top + (area.bottom - area.top - height) / 2;
    // Kept on the display: a prompt never opens with its edges off the work area.
    if (haveWork) {
        // The max is applied last, so a prompt larger than the work area keeps its left and top
        // edges on it and overhangs on the right and bottom.
        left = std::max(work.left, std::min(left, work.right - width));
        top = std::max(work.top, std::min(top, work.bottom - height));
    }
    *x = left;
    *y = top;
}

// Null, with the sizes left unwritten, for a null window or one of another back end. The vector
// belongs to the window: it dies with it, and its content changes with the next paint.
const std::vector<uint8_t>* GetPixels(PromptWindow* window, int32_t* width, int32_t* height) {
    auto* w = dynamic_cast<PromptWindow_SDL*>(window);
    if (!w) return nullptr;
    *width = w->Width();
    *height = w->Height();
    return &w->Pixels();
}

int32_t GetFocus(PromptWindow* window) {
    auto* w = dynamic_cast<PromptWindow_SDL*>(window);
    return w ? w->FocusId() : 0;
}

window::Window* GetWindow(PromptWindow* window) {
    auto* w = dynamic_cast<PromptWindow_SDL*>(window);
    return w ? w->LayerWindow() : nullptr;
}

size_t GetCaret(PromptWindow* window) {
    auto* w = dynamic_cast<PromptWindow_SDL*>(window);
    return w ? w->Caret() : 0;
}

}  // namespace PromptWindowSDL
