// The input-code vocabulary: display names of the generic and the platform
// codes, and the mapping between virtual-key codes and input codes.
#include <cstdio>

#include "gameengine/app/shell/input/inputmapper.h"

namespace {

// Turns input codes into display names and converts between virtual keys and input codes. Generic
// names are computed for the regular ranges and otherwise looked up in a table; platform names
// come from a few single codes and eight pad families of sixteen slots. GetInputCodeName joins
// both, adding the platform sources that the remap table currently sends to a generic code. The
// two key conversions share IsKeptKey, so a key number that passes unchanged one way mostly passes
// back the same.
constexpr const char* kUnknown = " - UNKNOWN - ";

struct CodeName {
    int32_t mCode;
    const char* mpName;
};

// Digits, letters, number-pad digits, F1 to F12 and the numbered buttons have no entry, as
// GenericName computes them before it searches here. The search is linear and takes the first
// match, so the order is free but a code should appear once.
constexpr CodeName kGenericNames[] = {
    {0, "None"},
    {8, "Backspace"},
    {9, "Tab"},
    {12, "Clear"},
    {13, "Return"},
    {16, "Shift"},
    {17, "Control"},
    {18, "Alt"},
    {19, "Pause"},
    {20, "Caps Lock"},
    {27, "Escape"},
    {32, "Space Bar"},
    {33, "Page Up"},
    {34, "Page Down"},
    {35, "End"},
    {36, "Home"},
    {37, "Left"},
    {38, "Up"},
    {39, "Right"},
    {40, "Down"},
    {42, "Print Screen"},
    {44, "Snapshot"},
    {45, "Insert"},
    {46, "Delete"},
    {47, "Delp"},
    {91, "Left Windows"},
    {92, "Right Windows"},
    {93, "Application"},
    {106, "NumberPad *"},
    {107, "NumberPad +"},
    {109, "NumberPad -"},
    {110, "NumberPad ."},
    {111, "NumberPad /"},
    {144, "Num Lock"},
    {145, "Scroll Lock"},
    {146, "Android Back"},
    {160, "Left Shift"},
    {161, "Right Shift"},
    {162, "Left Control"},
    {163, "Right Control"},
    {164, "Left Menu"},
    {165, "Right Menu"},
    {186, "Colon"},
    {187, "Equals"},
    {188, "Comma"},
    {189, "Minus"},
    {190, "Period"},
    {191, "Slash"},
    {192, "Tilde"},
    {219, "Left Bracket"},
    {220, "Backslash"},
    {221, "Right Bracket"},
    {222, "Quote"},
    {256, "Enter"},
    {524, "D-Pad Up"},
    {525, "D-Pad Down"},
    {526, "D-Pad Right"},
    {527, "D-Pad Left"},
    {768, "Abstract Confirm"},
    {769, "Abstract Cancel"},
    {770, "Mouse Middle Button"},
    {771, "Mouse X Button"},
    {772, "Mouse Double Left Button"},
    {784, "Mouse Move"},
    {800, "Mouse Rollover"},
    {801, "Mouse Wheel Up"},
    {802, "Mouse Wheel Down"},
    {816, "Mouse Left Button"},
    {817, "Mouse Right Button"},
    {1024, "Left stick move"},
    {1025, "Right stick move"},
    {1026, "Trigger move"},
    {1027, "Left trigger move"},
    {1028, "Right trigger move"},
    {1280, "Gesture 2-Touch Single Tap"},
    {1281, "Gesture 2-Touch Double Tap"},
    {1296, "Gesture 1-Touch Swipe Left"},
    {1297, "Gesture 1-Touch Swipe Up"},
    {1298, "Gesture 1-Touch Swipe Right"},
    {1299, "Gesture 1-Touch Swipe Down"},
    {1300, "Gesture 2-Touches Swipe Left"},
    {1301, "Gesture 2-Touches Swipe Up"},
    {1302, "Gesture 2-Touches Swipe Right"},
    {1303, "Gesture 2-Touches Swipe Down"},
    {1304, "2-Touches Down"},
    {1305, "3-Touches Down"},
};

// The sixteen buttons of each pad family, by offset; null where the family
// has none.
constexpr const char* kFamilyNames[8][16] = {
    {"Xbox A", "Xbox B", "Xbox X", "Xbox Y", "Xbox L", "Xbox R", "Xbox Left Trigger", "Xbox Right Trigger",
     "Xbox Start", "Xbox Back", "Xbox Left Stick", "Xbox Right Stick", "Xbox Left", "Xbox Right", "Xbox Up",
     "Xbox Down"},
    {"WiiU A", "WiiU B", "WiiU X", "WiiU Y", "WiiU L", "WiiU R", "WiiU ZL", "WiiU ZR", "WiiU +", "WiiU -",
     "WiiU Left Stick", "WiiU Right Stick", "WiiU Left", "WiiU Right", "WiiU Up", "WiiU Down"},
    {"PS3 Square", "PS3 Triangle", "PS3 Circle", "PS3 Cross", "PS3 L1", "PS3 L2", "PS3 L3", "PS3 R1",
     "PS3 R2", "PS3 R3", "PS3 Start", "PS3 Select", "PS3 Left", "PS3 Right", "PS3 Up", "PS3 Down"},
    {"Vita Square", "Vita Triangle", "Vita Circle", "Vita Cross", "Vita L1", "Vita L2", nullptr, "Vita R1",
     "Vita R2", nullptr, "Vita Start", "Vita Select", "Vita Left", "Vita Right", "Vita Up", "Vita Down"},
    {"Apple Gamepad A", "Apple Gamepad B", "Apple Gamepad X", "Apple Gamepad Y", "Apple Gamepad L",
     "Apple Gamepad R", "Apple Gamepad Left", "Apple Gamepad Right", "Apple Gamepad Up", "Apple Gamepad Down",
     nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"PS4 Square", "PS4 Triangle", "PS4 Circle", "PS4 Cross", "PS4 L1", "PS4 L2", "PS4 L3", "PS4 R1",
     "PS4 R2", "PS4 R3", "PS4 Options", "PS4 Touchpad Button", "PS4 Left", "PS4 Right", "PS4 Up", "PS4 Down"},
    {"Xbox One A", "Xbox One B", "Xbox One X", "Xbox One Y", "Xbox One Left Shoulder",
     "Xbox One Right Shoulder", "Xbox One Left Trigger", "Xbox One Right Trigger", "Xbox One View",
     "Xbox One Menu", "Xbox One Left Stick", "Xbox One Right Stick", "Xbox One Left", "Xbox One Right",
     "Xbox One Up", "Xbox One Down"},
    {"NX A", "NX B", "NX X", "NX Y", "NX L", "NX R", "NX ZL", "NX ZR", "NX Plus", "NX Minus", "NX LStick",
     "NX RStick", "NX Left", "NX Right", "NX Up", "NX Down"},
};
// The family bases in the order of kFamilyNames (0x1400 has one name only).
constexpr int32_t kFamilyBases[8] = {0x1100, 0x1200, 0x1300, 0x1500, 0x1600, 0x1700, 0x1800, 0x1900};

// The virtual keys whose input code is the same number.
bool IsKeptKey(int32_t v) {
    // Numbers in the gaps, such as 41 and 108, are refused and convert to 0. Being kept does not
    // mean having a name: 166 passes here, yet GenericName returns the unknown text for it.
    return v == 8 || v == 9 || v == 12 || v == 13 || (v >= 16 && v <= 20) || v == 27 ||
           (v >= 32 && v <= 40) || v == 42 || (v >= 44 && v <= 57) || (v >= 65 && v <= 93) ||
           (v >= 96 && v <= 107) || (v >= 109 && v <= 123) || v == 144 || v == 145 ||
           (v >= 160 && v <= 183) || (v >= 186 && v <= 192) || (v >= 219 && v <= 222);
}

String GenericName(int32_t code) {
    char text[24];
    // Digit and letter codes equal their character values, so 65 becomes "A".
    if (code >= 48 && code <= 57) return String(size_t(1), char(code));
    if (code >= 65 && code <= 90) return String(size_t(1), char(code));
    if (code >= 96 && code <= 105) {
        // 96 gives "NumberPad 0" and 105 gives "NumberPad 9", which fits the 24-byte buffer with
        // room to spare.
        std::snprintf(text, sizeof text, "NumberPad %d", code - 96);
        return String(text);
    }
    if (code >= 112 && code <= 123) {
        // Counts from 1, unlike the other ranges: 112 gives "F1" and 123 gives "F12".
        std::snprintf(text, sizeof text, "F%d", code - 111);
        return String(text);
    }
    if (code >= 512 && code <= 523) {
        // Counts from 0: 512 gives "Button 0" and 523 gives "Button 11".
        std::snprintf(text, sizeof text, "Button %d", code - 512);
        return String(text);
    }
    for (const CodeName& entry : kGenericNames)
        if (entry.mCode == code) return String(entry.mpName);
    return String(kUnknown);
}

}  // namespace

String InputMapper::GetExtendedInputCodeName(int32_t code) {
    // Single codes that no family slot covers. 0x1910, for one, lies 16 past the base 0x1900, just
    // beyond that family's last slot.
    switch (code) {
        case 0x1080:
            return String("Left Click");
        case 0x1081:
            return String("Right Click");
        case 0x1400:
            return String("IPhone Double Tap");
        case 0x1910:
            return String("NX Left SL");
        case 0x1911:
            return String("NX Left SR");
        case 0x1912:
            return String("NX Right SL");
        case 0x1913:
            return String("NX Right SR");
        default:
            break;
    }
    for (int32_t family = 0; family < 8; ++family) {
        // 0x1302 minus the base 0x1300 is 2, which names "PS3 Circle". The blocks do not overlap,
        // so at most one family can match. A null slot, such as 0x1506, falls through to the
        // unknown text.
        const int32_t offset = code - kFamilyBases[family];
        if (offset >= 0 && offset < 16 && kFamilyNames[family][offset])
            return String(kFamilyNames[family][offset]);
    }
    return String(kUnknown);
}

// With the default remap table, 768 has two sources and reads "Abstract Confirm (Left Click, Xbox
// A)". A code without sources, or with no remap table at all, gets its bare generic name.
String InputMapper::GetInputCodeName(int32_t code) {
    String suffix;
    DCArray<int32_t> sources;
    GetRemappedSources(code, sources);
    for (int32_t i = 0; i < sources.GetSize(); ++i) {
        suffix += i == 0 ? " (" : ", ";
        suffix += GetExtendedInputCodeName(sources[i]);
    }
    if (!suffix.empty()) suffix += ")";
    return GenericName(code) + suffix;
}

int32_t InputMapper::InputCodeFromVKey(int32_t vkey) {
    switch (vkey) {
        // The left and right buttons become platform codes, which the default remap table turns
        // into generic ones. The middle button becomes 770 directly, which is no source in that
        // table.
        case 1:
            return 0x1080;
        case 2:
            return 0x1081;
        case 4:
            return 770;
        // Shares 192 with key 192 itself, so the way back cannot tell them apart and
        // VKeyFromInputCode returns 192 for both.
        case 223:
            return 192;
        default:
            // 0 is the code named "None" and serves as the answer for a key with no input code.
            return IsKeptKey(vkey) ? vkey : 0;
    }
}

int32_t InputMapper::VKeyFromInputCode(int32_t code) {
    switch (code) {
        case 0x1080:
            return 1;
        case 0x1081:
            return 2;
        case 770:
            return 4;
        // These three pass unchanged from key to code but not back: key 91 gives code 91, and code
        // 91 gives 0.
        case 91:
        case 92:
        case 93:
            return 0;
        default:
            return IsKeptKey(code) ? code : 0;
    }
}
