// The own operations of the plain records: the conversion of the acting
// status, the text alignment's reading of its names and the key arithmetic
// of path keys.
#include "gameengine/meta/records/recordcatalogue.h"

#include <cstring>

#include "gameengine/meta/system/animated/keyframedvalueimpl.h"
#include "gameengine/meta/system/description/metaoperations.h"

// Holds the hand-written operations of records that are otherwise plain data. The conversion and
// string operations get the object as an untyped pointer and their input through userData, and
// return an eMetaOp code. The Enlighten lookups turn an enumeration's number into a quality level
// or a table row. Path keys are unpacked into four floats by NumbersOf, worked on number by number
// and repacked by WithNumbers; curves first turn four control keys into coefficient keys and then
// evaluate those. No state is kept between calls.
int32_t AutoActStatus::MetaOperation_ConvertFrom(void* object, MetaClassDescription* d,
                                                 MetaMemberDescription* m, void* userData) {
    const auto* request = static_cast<const ConvertFromRequest*>(userData);
    // Types are matched by comparing description pointers, so only an int32_t source takes the
    // short way. A null request or source goes to the default conversion as well.
    if (request && request->mpSource && request->mpSourceType == GetMetaClassDescription<int32_t>()) {
        // The source pointer is untyped; copying bytes asks nothing of its alignment.
        std::memcpy(&static_cast<AutoActStatus*>(object)->m_Status, request->mpSource, sizeof(int32_t));
        return eMetaOp_Succeed;
    }
    return Meta::DefaultConvertFrom(object, d, m, userData);
}

// The short way writes all three fields, so nothing of the object's earlier contents survives.
int32_t EnlightenSignature::MetaOperation_ConvertFrom(void* object, MetaClassDescription* d,
                                                      MetaMemberDescription* m, void* userData) {
    const auto* request = static_cast<const ConvertFromRequest*>(userData);
    if (request && request->mpSource && request->mpSourceType == GetMetaClassDescription<uint64_t>()) {
        auto* signature = static_cast<EnlightenSignature*>(object);
        std::memcpy(&signature->mSignature, request->mpSource, sizeof(uint64_t));
        signature->mMagicNumber = kMagic;
        signature->mVersion = 0;
        return eMetaOp_Succeed;
    }
    return Meta::DefaultConvertFrom(object, d, m, userData);
}

namespace EnlightenModuleRecords {

// Returns a reference into this object, which must outlive its use.
const EnlightenSettings::Quality& EnlightenSettings::QualityLevels::GetQuality(
    EnlightenModuleEnums::EnumeQuality level) const {
    switch (level.mVal) {
        case 0:
            return mBackground;
        case 1:
            return mLow;
        case 2:
            return mMedium;
        default:
            return mHigh;
    }
}

namespace {

struct SampleRate {
    int32_t mCount;
    int32_t mFactor;
};

// Specified with no engine user named (the precompute's lookups by sample rate).
SampleRate SampleRateOf(int32_t rate) {
    static constexpr SampleRate kRates[4] = {{2048, 4}, {8192, 4}, {32768, 16}, {131072, 64}};
    // The range test comes before the indexing. Rate 2 gives {32768, 16}; -1 or 4 gives the same
    // pair as rate 1.
    return rate >= 0 && rate < 4 ? kRates[rate] : SampleRate{8192, 4};
}

}  // namespace

int32_t EnlightenSettings::GetRadiositySampleCount() const { return SampleRateOf(mRadiositySampleRate.mVal).mCount; }
int32_t EnlightenSettings::GetRadiositySampleFactor() const {
    return SampleRateOf(mRadiositySampleRate.mVal).mFactor;
}

}  // namespace EnlightenModuleRecords

int32_t TextAlignmentType::MetaOperation_FromString(void* object, MetaClassDescription*,
                                                    MetaMemberDescription*, void* userData) {
    static constexpr struct {
        const char* name;
        int32_t value;
    } kNames[] = {{"Centered", 2}, {"Left Justified", 1}, {"Right Justified", 4},
                  {"Top", 8},      {"Middle", 16},        {"Bottom", 32},
                  {"None", 0}};
    const auto* text = static_cast<const String*>(userData);
    // No text counts as success and leaves the object alone.
    if (!text) return eMetaOp_Succeed;
    for (const auto& n : kNames) {
        // Lengths are compared first, so memcmp stays inside both strings and a mere prefix does
        // not match. Case matters.
        if (text->size() == std::strlen(n.name) && std::memcmp(text->c_str(), n.name, text->size()) == 0) {
            // Assigns and does not combine bits: with 8 ("Top") stored, "Centered" leaves 2, not
            // 10.
            static_cast<TextAlignmentType*>(object)->mAlignmentType = n.value;
            break;
        }
    }
    return eMetaOp_Succeed;
}

// ---------------------------------------------------------------------------
// Path keys: the offset's three floats and the damping factor are the
// numbers of a key.

namespace {

using PathKey = CompressedPathBlockingValueRecords::CompressedPathInfoKey;
using PathArithmetic = KeyframedArithmetic<PathKey>;

// NumbersOf and WithNumbers must agree on this count and on the order x, y, z, damping.
constexpr int32_t kPathKeyNumbers = 4;

void NumbersOf(const PathKey& k, float* out) {
    out[0] = k.mFocusAgentOffset.x;
    out[1] = k.mFocusAgentOffset.y;
    out[2] = k.mFocusAgentOffset.z;
    out[3] = k.mfDampingFactor;
}

// Names cannot be blended, so they are copied whole from the key the caller chooses.
PathKey WithNumbers(const PathKey& names, const float* n) {
    PathKey out;
    out.mFocusAgentName = names.mFocusAgentName;
    out.mFocusAgentBoneName = names.mFocusAgentBoneName;
    out.mFocusAgentOffset = Vector3(n[0], n[1], n[2]);
    out.mfDampingFactor = n[3];
    return out;
}

}  // namespace

template <>
void CatmullRomSegment<PathKey>(PathKey* out, const PathKey& p0, const PathKey& p1, const PathKey& p2,
                                const PathKey& p3) {
    float a[kPathKeyNumbers], b[kPathKeyNumbers], c[kPathKeyNumbers], d[kPathKeyNumbers];
    NumbersOf(p0, a);
    NumbersOf(p1, b);
    NumbersOf(p2, c);
    NumbersOf(p3, d);
    float coefficients[4][kPathKeyNumbers];
    // Each number gets its own cubic, stored by power first. For control values 0, 1, 2, 3 the
    // coefficients are 0, 0, 1, 1, that is u + 1.
    for (int32_t i = 0; i < kPathKeyNumbers; ++i) {
        const keyframed_detail::Cubic cubic = keyframed_detail::CubicOf(a[i], b[i], c[i], d[i]);
        coefficients[0][i] = cubic.a;
        coefficients[1][i] = cubic.b;
        coefficients[2][i] = cubic.c;
        coefficients[3][i] = cubic.d;
    }
    // These four outputs are keys in form only: their offset and damping hold coefficients. The
    // caller provides room for four.
    for (int32_t k = 0; k < 4; ++k)
        out[k] = WithNumbers(p0, coefficients[k]);
}

namespace {

// The four control keys' cubic at the clamped u, its value or its slope.
template <bool kSlope>
PathKey PathCurve(const PathKey& p0, const PathKey& p1, const PathKey& p2, const PathKey& p3, float u) {
    PathKey segment[4];
    CatmullRomSegment(segment, p0, p1, p2, p3);
    float k[4][kPathKeyNumbers], out[kPathKeyNumbers];
    for (int32_t i = 0; i < 4; ++i)
        NumbersOf(segment[i], k[i]);
    // Past the ends the curve holds its end value: u = 1.2 is evaluated at 1.
    const float s = keyframed_detail::Clamp01(u);
    for (int32_t i = 0; i < kPathKeyNumbers; ++i) {
        const keyframed_detail::Cubic cubic{k[0][i], k[1][i], k[2][i], k[3][i]};
        out[i] = kSlope ? cubic.SlopeAt(s) : cubic.At(s);
    }
    return WithNumbers(p0, out);
}

}  // namespace

// u is not clamped here, and Extrapolated depends on that.
PathKey PathArithmetic::Linear(const PathKey& a, const PathKey& b, float u) {
    float x[kPathKeyNumbers], y[kPathKeyNumbers];
    NumbersOf(a, x);
    NumbersOf(b, y);
    for (int32_t i = 0; i < kPathKeyNumbers; ++i)
        x[i] += (y[i] - x[i]) * u;
    return WithNumbers(a, x);
}

// With from = 10 and to = 14 this gives 14 + (10 - 14) x 2 = 6. The names are those of `to`, the
// first argument passed to Linear.
PathKey PathArithmetic::Extrapolated(const PathKey& from, const PathKey& to) {
    return Linear(to, from, 2.0f);
}

PathKey PathArithmetic::Curve(const PathKey& p0, const PathKey& p1, const PathKey& p2, const PathKey& p3,
                              float u) {
    return PathCurve<false>(p0, p1, p2, p3, u);
}

// With lo = 2, hi = 5 and a gap of 2 (recip 0.5) the slope is 1.5.
PathKey PathArithmetic::LinearSlope(const PathKey& lo, const PathKey& hi, float recip) {
    float x[kPathKeyNumbers], y[kPathKeyNumbers];
    NumbersOf(lo, x);
    NumbersOf(hi, y);
    for (int32_t i = 0; i < kPathKeyNumbers; ++i)
        x[i] = (y[i] - x[i]) * recip;
    return WithNumbers(lo, x);
}

// The slope is per unit of u; unlike LinearSlope, no reciprocal gap is applied here.
PathKey PathArithmetic::CurveSlope(const PathKey& p0, const PathKey& p1, const PathKey& p2, const PathKey& p3,
                                   float u) {
    return PathCurve<true>(p0, p1, p2, p3, u);
}
