// Graphics tier: the vendor and known-part tables and the classification of
// adapter descriptions.
#include "gameengine/app/graphics/graphicstier.h"

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Turns an adapter's description text into a device class and a vendor, both kept in two file-wide
// variables. ClassifyGpuFromDescription first looks for a known part's name anywhere in the text,
// and failing that splits the text into words and grades an Intel, GeForce or Radeon model number.
// Both paths end in Store, which replaces the class but keeps a vendor that is already set. The
// name functions read the stored values back through the same tables, and the GraphicsTier setters
// write them directly.
enum : int32_t {
    eVendor_None = 0,
    eVendor_AMD = 1,
    eVendor_NVIDIA = 2,
    eVendor_ARM = 3,
    eVendor_Imagination = 4,
    eVendor_Intel = 5,
    eVendor_Vivante = 6,
    eVendor_Qualcomm = 7,
    eVendor_Apple = 8,
};

struct VendorName {
    int32_t mId;
    const char* mpName;
};

// The ids are all different, so the row order has no effect. eVendor_None has no row, which is how
// GetVendorName comes to its fallback.
constexpr VendorName kVendorNames[] = {
    {eVendor_Vivante, "Vivante"}, {eVendor_Qualcomm, "Qualcomm"},
    {eVendor_NVIDIA, "NVIDIA"},   {eVendor_Imagination, "Imagination"},
    {eVendor_AMD, "AMD"},         {eVendor_ARM, "ARM"},
    {eVendor_Intel, "Intel"},     {eVendor_Apple, "Apple"},
};

// The name is matched as a case-sensitive part of the description. Rows may share a class, and the
// first of them then names it: class 2 is reported as "Tegra 3" even when "ULP GeForce" was
// matched.
struct KnownGpu {
    const char* mpName;
    int32_t mVendor;
    int32_t mClass;
};

// Searched in order: a longer name stands before a shorter one it contains
// where the shorter one must not win.
constexpr KnownGpu kKnownGpus[] = {
    {"PowerVR SGX 544MP", eVendor_Imagination, 15},
    {"PowerVR SGX 543MP", eVendor_Imagination, 14},
    {"Tegra 3", eVendor_NVIDIA, 2},
    {"ULP GeForce", eVendor_NVIDIA, 2},
    {"Adreno 2", eVendor_Qualcomm, 3},
    {"Adreno (TM) 2", eVendor_Qualcomm, 3},
    {"Adreno 305", eVendor_Qualcomm, 4},
    {"Adreno (TM) 305", eVendor_Qualcomm, 4},
    {"Adreno 306", eVendor_Qualcomm, 5},
    {"Adreno (TM) 306", eVendor_Qualcomm, 5},
    {"Adreno 30", eVendor_Qualcomm, 19},
    {"Adreno (TM) 30", eVendor_Qualcomm, 19},
    {"Adreno 320", eVendor_Qualcomm, 18},
    {"Adreno (TM) 320", eVendor_Qualcomm, 18},
    {"Adreno 330", eVendor_Qualcomm, 20},
    {"Adreno (TM) 330", eVendor_Qualcomm, 20},
    {"Adreno 405", eVendor_Qualcomm, 22},
    {"Adreno (TM) 405", eVendor_Qualcomm, 22},
    {"Adreno 418", eVendor_Qualcomm, 21},
    {"Adreno (TM) 418", eVendor_Qualcomm, 21},
    {"Adreno 420", eVendor_Qualcomm, 39},
    {"Adreno (TM) 420", eVendor_Qualcomm, 39},
    {"Adreno 430", eVendor_Qualcomm, 40},
    {"Adreno (TM) 430", eVendor_Qualcomm, 40},
    {"Adreno 505", eVendor_Qualcomm, 36},
    {"Adreno (TM) 505", eVendor_Qualcomm, 36},
    {"Adreno 506", eVendor_Qualcomm, 37},
    {"Adreno (TM) 506", eVendor_Qualcomm, 37},
    {"Adreno 510", eVendor_Qualcomm, 41},
    {"Adreno (TM) 510", eVendor_Qualcomm, 41},
    {"Adreno 530", eVendor_Qualcomm, 46},
    {"Adreno (TM) 530", eVendor_Qualcomm, 46},
    {"Adreno 540", eVendor_Qualcomm, 47},
    {"Adreno (TM) 540", eVendor_Qualcomm, 47},
    {"Mali-400", eVendor_ARM, 6},
    {"Mali-450", eVendor_ARM, 7},
    {"Mali-450 MP", eVendor_ARM, 7},
    {"Mali-T604", eVendor_ARM, 8},
    {"Mali-T628", eVendor_ARM, 23},
    {"Mali-T720", eVendor_ARM, 9},
    {"Mali-T720 MP2", eVendor_ARM, 9},
    {"Mali-T760", eVendor_ARM, 24},
    {"Mali-T880", eVendor_ARM, 42},
    {"Mali-G51", eVendor_ARM, 48},
    {"Mali-G71", eVendor_ARM, 49},
    {"Mali-G71 MP", eVendor_ARM, 49},
    {"PowerVR SGX 544", eVendor_Imagination, 16},
    {"PowerVR SGX 543", eVendor_Imagination, 13},
    {"PowerVR SGX 542", eVendor_Imagination, 12},
    {"PowerVR SGX 541", eVendor_Imagination, 11},
    {"PowerVR SGX 540", eVendor_Imagination, 10},
    {"PowerVR Rogue G6100", eVendor_Imagination, 25},
    {"PowerVR Rogue G6200", eVendor_Imagination, 26},
    {"PowerVR Rogue G6230", eVendor_Imagination, 27},
    {"PowerVR Rogue G6400", eVendor_Imagination, 28},
    {"PowerVR Rogue G6430", eVendor_Imagination, 29},
    {"PowerVR Rogue G6630", eVendor_Imagination, 30},
    {"PowerVR Rogue GX6240", eVendor_Imagination, 31},
    {"PowerVR Rogue GX6250", eVendor_Imagination, 32},
    {"PowerVR Rogue GX6450", eVendor_Imagination, 33},
    {"PowerVR Rogue GX6650", eVendor_Imagination, 34},
    {"GC1000", eVendor_Vivante, 1},
    {"NVIDIA X1", eVendor_NVIDIA, 53},
    {"Apple A7", eVendor_Apple, 35},
    {"Apple A8", eVendor_Apple, 43},
    {"Apple A8X", eVendor_Apple, 44},
    {"Apple A9", eVendor_Apple, 51},
    {"Apple A9X", eVendor_Apple, 54},
    {"Apple A10", eVendor_Apple, 55},
    {"NVIDIA GeForce GTX 970M", eVendor_NVIDIA, 59},
    {"NVIDIA GeForce GTX 980M", eVendor_NVIDIA, 60},
    {"PS4", eVendor_AMD, 61},
    {"PS4 NEO", eVendor_AMD, 62},
    {"Scorpio", eVendor_AMD, 63},
};
// Adding or removing a row must change this number too, or the build stops.
static_assert(sizeof(kKnownGpus) / sizeof(kKnownGpus[0]) == 74);

int32_t gVendor = eVendor_None;
int32_t gDeviceClass = eGpuClass_None;

std::vector<std::string> SplitWords(const char* text) {
    std::vector<std::string> words;
    std::string word;
    for (const char* c = text; *c; ++c) {
        if (*c == ' ' || *c == '\t' || *c == '\r' || *c == '\n') {
            // The test for an empty word makes a run of blanks count as one separator, which keeps
            // the word positions used by the classifier steady.
            if (!word.empty()) words.push_back(word);
            word.clear();
        } else {
            word += *c;
        }
    }
    if (!word.empty()) words.push_back(word);
    return words;
}

// The value of the leading digits (0 when there are none); large runs stop
// growing rather than overflow.
int32_t LeadingNumber(const std::string& word) {
    int64_t n = 0;
    for (char c : word) {
        if (!std::isdigit(static_cast<unsigned char>(c))) break;
        // Below 100,000,000 one more digit gives at most 999,999,999, which fits the int32_t
        // result. Later digits are passed over: "1234567890" yields 123456789.
        if (n < 100000000) n = n * 10 + (c - '0');
    }
    return int32_t(n);
}

std::string Lower(std::string text) {
    for (char& c : text)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Both ends are included.
bool In(int32_t n, int32_t low, int32_t high) { return n >= low && n <= high; }

// "630" gives medium; "530" and "4600" give low-end. A word that does not start with a digit reads
// as 0 and gives none.
int32_t ClassifyIntel(const std::string& model) {
    const int32_t n = LeadingNumber(model);
    if (In(n, 600, 699)) return eGpuClass_MediumStandard;
    if (In(n, 500, 599) || n == 2000 || n == 2500 || n == 3000 || n == 4000 || n >= 4200)
        return eGpuClass_LowEndStandard;
    return eGpuClass_None;
}

// The model is taken by value because its suffix letters are cut off here. The number would read
// the same with them; they are removed to learn whether the part is an M or an A part. M is tested
// before A, so a model ending in "AM" sets both flags.
int32_t ClassifyGeForce(std::string model, bool ti) {
    bool mobile = false, aPart = false;
    if (!model.empty() && (model.back() == 'M' || model.back() == 'm')) {
        model.pop_back();
        mobile = true;
    }
    if (!model.empty() && (model.back() == 'A' || model.back() == 'a')) {
        model.pop_back();
        aPart = true;
    }
    const int32_t n = LeadingNumber(model);
    constexpr int32_t kLow = eGpuClass_LowEndStandard, kMid = eGpuClass_MediumStandard,
                      kHigh = eGpuClass_HighEndStandard;
    // The 1000 range ignores every suffix, so "1060" and "1060M" are both high-end.
    if (In(n, 1000, 1099)) return kHigh;
    if (In(n, 900, 999)) {
        // "940M" gives medium and "930M" low-end. "970M" and "980M" in a full GeForce GTX name are
        // normally caught earlier as known parts.
        if (mobile) return n <= 939 ? kLow : n <= 969 ? kMid : kHigh;
        // The condition groups as (n < 950 || aPart), so "940" and "950A" give medium and "960"
        // gives high-end.
        return n < 950 || aPart ? kMid : kHigh;
    }
    if (In(n, 800, 899)) return n <= 849 ? kLow : n <= 869 ? kMid : kHigh;
    if (In(n, 700, 799)) {
        if (mobile) return n <= 764 ? kLow : n <= 779 ? kMid : kHigh;
        // The one range where Ti counts: "750 Ti" is high-end, while a plain "750" is medium and
        // "745" low-end.
        if (n >= 760 || ti) return kHigh;
        return n <= 749 ? kLow : kMid;
    }
    if (In(n, 600, 699)) {
        if (mobile) return n <= 679 ? kLow : kMid;
        return n <= 659 ? kLow : kMid;
    }
    // Groups as (mobile || n <= 579): "580" gives medium, but "580M" and "570" give low-end. The
    // 400 range below works the same way.
    if (In(n, 500, 599)) return mobile || n <= 579 ? kLow : kMid;
    if (In(n, 400, 499)) return mobile || n <= 479 ? kLow : kMid;
    if (In(n, 200, 399)) return kLow;
    return eGpuClass_None;
}

// Here the mobile mark is a leading M, unlike GeForce. It must be removed before the number is
// read, since "M290X" would otherwise read as 0. "M290X" gives low-end where "290X" gives medium.
int32_t ClassifyRadeon(std::string model) {
    bool mobile = false;
    if (!model.empty() && (model.front() == 'M' || model.front() == 'm')) {
        model.erase(0, 1);
        mobile = true;
    }
    const int32_t n = LeadingNumber(model);
    if (In(n, 200, 299)) return n < 270 || mobile ? eGpuClass_LowEndStandard : eGpuClass_MediumStandard;
    if (In(n, 300, 399)) {
        if (mobile) return n < 390 ? eGpuClass_LowEndStandard : eGpuClass_MediumStandard;
        // "390X" gives high-end, "380" medium and "360" low-end.
        if (n >= 390) return eGpuClass_HighEndStandard;
        return n >= 370 ? eGpuClass_MediumStandard : eGpuClass_LowEndStandard;
    }
    return eGpuClass_None;
}

void Store(int32_t deviceClass, int32_t vendor) {
    // The class is replaced even by none, so a later unrecognised description wipes an earlier
    // result. The vendor is written once: with Intel already set, a GeForce text changes the class
    // but the vendor stays Intel.
    gDeviceClass = deviceClass;
    if (vendor != eVendor_None && gVendor == eVendor_None) gVendor = vendor;
}

}  // namespace

int32_t ClassifyGpuFromDescription(const char* description) {
    // strstr and SplitWords both read through the pointer, so a null has to be replaced before
    // either is reached.
    if (!description) description = "";
    // The longest name found wins, the earlier row among names of one
    // length: in table order "Apple A8X", "Apple A9X" and "PS4 NEO" would
    // never be reached behind "Apple A8", "Apple A9" and "PS4". For every
    // other row this is the table order.
    const KnownGpu* best = nullptr;
    size_t bestLength = 0;
    for (const KnownGpu& gpu : kKnownGpus) {
        const size_t length = std::strlen(gpu.mpName);
        // The strict comparison keeps the earlier row on equal length, and testing the length
        // first saves a search that could not win. "Adreno (TM) 306" contains both the
        // 14-character "Adreno (TM) 30" and its own 15-character name, so it gets class 5, not 19.
        if (length > bestLength && std::strstr(description, gpu.mpName)) {
            best = &gpu;
            bestLength = length;
        }
    }
    if (best) {
        Store(best->mClass, best->mVendor);
        return best->mClass;
    }
    const std::vector<std::string> words = SplitWords(description);
    int32_t deviceClass = eGpuClass_None;
    int32_t vendor = eVendor_None;
    // The model is read from the fourth word, so "NVIDIA GeForce GTX 960" is graded, while the
    // three-word "NVIDIA GeForce 940M" gives neither class nor vendor.
    if (words.size() >= 4) {
        if ((words[0] == "Intel(R)" || words[0] == "Intel") && words[1] == "HD" && words[2] == "Graphics") {
            vendor = eVendor_Intel;
            deviceClass = ClassifyIntel(words[3]);
        } else if (words[0] == "NVIDIA" && words[1] == "GeForce") {
            vendor = eVendor_NVIDIA;
            // Ti has to be a word of its own right after the number, in any letter case.
            deviceClass = ClassifyGeForce(words[3], words.size() >= 5 && Lower(words[4]) == "ti");
        } else if (words[0] == "AMD" && words[1] == "Radeon") {
            vendor = eVendor_AMD;
            deviceClass = ClassifyRadeon(words[3]);
        }
    }
    // The vendor is set before the model is graded, so a recognised brand with an unlisted number
    // still records its vendor, with class none.
    Store(deviceClass, vendor);
    return deviceClass;
}

const char* GetVendorName() {
    for (const VendorName& v : kVendorNames)
        if (v.mId == gVendor) return v.mpName;
    return "UnknownVendor";
}

const char* GetDeviceClassName() {
    // Known parts come before ranges, so 53 returns "NVIDIA X1" and not its range name. The ranges
    // below serve classes without a row, such as 17 or 45, which can get here through
    // SetDeviceClass.
    for (const KnownGpu& gpu : kKnownGpus)
        if (gpu.mClass == gDeviceClass) return gpu.mpName;
    const int32_t c = gDeviceClass;
    if (In(c, 53, 56)) return "UltraHighEndMobile";
    if (In(c, 46, 52)) return "HighEndMobile";
    if (In(c, 39, 45)) return "MediumMobile";
    if (In(c, 18, 38)) return "LowEndMobile";
    if (In(c, 1, 17)) return "UltraLowEndMobile";
    // Classes 59 to 63 have rows and have already returned, so in practice this answers for 64 and
    // above.
    if (c >= 59) return "HighEndStandard";
    if (c == 58) return "MediumStandard";
    if (c == 57) return "LowEndStandard";
    return "Unknown";
}

namespace GraphicsTier {

int32_t GetVendor() { return gVendor; }
int32_t GetDeviceClass() { return gDeviceClass; }
// Writes without the check in Store. A vendor set before classification is therefore kept, and
// setting 0 lets the next recognised description supply one.
void SetVendor(int32_t vendor) { gVendor = vendor; }
void SetDeviceClass(int32_t deviceClass) { gDeviceClass = deviceClass; }

}  // namespace GraphicsTier
