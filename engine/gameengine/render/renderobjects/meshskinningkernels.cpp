// The processor skinning kernels (see meshskinningkernels.h).
//
// One loop body, a template over the formats and the half conversion, is
// inlined into each member. The F16C members carry the F16C target on the
// member alone, so this file builds for the plain x86-64 baseline and the
// instructions run only when the processor has them.
#include "gameengine/render/renderobjects/meshskinningkernels.h"

#include <cpuid.h>
#include <immintrin.h>

#include <bit>
#include <cstring>

#include "gameengine/core/math/compactencoding.h"

// Skins vertices on the processor. SkinLoop blends up to four palette matrices per vertex,
// transforms the position and up to three vectors with the result, and writes them in the output
// formats. KernelScalarHalf and KernelF16C instantiate that loop with one of two half-conversion
// policies, and kRows pairs the two kernels with the formats they serve. A caller gets a row
// number from FindRow, reads its byte sizes through Row and its function through Kernel, which
// consults HasF16C before handing out the F16C form. The decode, blend and encode steps carry no
// state from one vertex to the next apart from the two output pointers.
#define QV_SKIN_INLINE inline __attribute__((always_inline))

namespace K7MeshSkinningKernels {

// NaNs are handled here, so that both half paths write the same bytes; other values go to the
// engine's conversion. Float bits 0x7F802000, a signalling NaN with mantissa bit 13 set, become
// 0x7E01: 0x7C00 for the exponent, 0x0200 for the quiet bit and 1 from the kept mantissa.
uint16_t FloatToHalfLikeF16C(float value) {
    const uint32_t bits = std::bit_cast<uint32_t>(value);
    // Masking off the sign lets one unsigned compare catch NaNs of both signs. Infinity equals
    // 0x7F800000 exactly, so it fails the test and takes the ordinary path.
    if ((bits & 0x7FFFFFFFu) > 0x7F800000u) {
        // NaN: quieted, the top ten mantissa bits kept.
        return uint16_t(((bits >> 16) & 0x8000u) | 0x7E00u | ((bits >> 13) & 0x3FFu));
    }
    return FloatToHalf(value);
}

// The inverse for NaN halves: the ten mantissa bits move up by 13 and the quiet bit is set, so
// 0x7C01 becomes 0x7FC02000. A zero mantissa under the full exponent is infinity, which is left to
// HalfToFloat.
float HalfToFloatLikeF16C(uint16_t half) {
    if ((half & 0x7C00u) == 0x7C00u && (half & 0x3FFu) != 0) {
        return std::bit_cast<float>(((uint32_t(half) & 0x8000u) << 16) | 0x7FC00000u | ((uint32_t(half) & 0x3FFu) << 13));
    }
    return HalfToFloat(half);
}

namespace {

// Half policy for the baseline target. Load and Store move four halves, 8 bytes, through memcpy,
// so the record and output pointers need no alignment. SkinLoop reaches the policy through these
// two names, so HalfF16C must keep the same signatures and byte results.
struct HalfScalar {
    static QV_SKIN_INLINE __m128 Load(const uint8_t* p) {
        uint16_t h[4];
        std::memcpy(h, p, 8);
        return _mm_setr_ps(HalfToFloatLikeF16C(h[0]), HalfToFloatLikeF16C(h[1]), HalfToFloatLikeF16C(h[2]),
                           HalfToFloatLikeF16C(h[3]));
    }
    static QV_SKIN_INLINE void Store(uint8_t* p, __m128 v) {
        alignas(16) float f[4];
        _mm_store_ps(f, v);
        const uint16_t h[4] = {FloatToHalfLikeF16C(f[0]), FloatToHalfLikeF16C(f[1]), FloatToHalfLikeF16C(f[2]),
                               FloatToHalfLikeF16C(f[3])};
        std::memcpy(p, h, 8);
    }
};

// Half policy over the conversion instructions. Its members are plain inline rather than
// QV_SKIN_INLINE, because forcing a function with the f16c target into a caller without it is a
// compile error; they are inlined once SkinLoop itself is flattened into KernelF16C.
struct HalfF16C {
    __attribute__((target("f16c"))) static inline __m128 Load(const uint8_t* p) {
        return _mm_cvtph_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
    }
    __attribute__((target("f16c"))) static inline void Store(uint8_t* p, __m128 v) {
        // The rounding mode is given in the instruction, so the result does not depend on the
        // thread's current SSE rounding setting and stays equal to the scalar form's.
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_cvtps_ph(v, _MM_FROUND_TO_NEAREST_INT));
    }
};

template <int Lane>
QV_SKIN_INLINE __m128 Splat(__m128 v) {
    return _mm_shuffle_ps(v, v, _MM_SHUFFLE(Lane, Lane, Lane, Lane));
}

QV_SKIN_INLINE __m128 Clamp(__m128 v, __m128 lo, __m128 hi) {
    // maxps answers its second operand for a NaN, so a NaN becomes the low bound.
    return _mm_min_ps(_mm_max_ps(v, lo), hi);
}

QV_SKIN_INLINE void Store4(uint8_t* p, __m128i v) {
    const int32_t word = _mm_cvtsi128_si32(v);
    std::memcpy(p, &word, 4);
}

// Expands four stored bytes to floats around -1..1. Format 38 maps 0 to -1 and 255 to 1, so no
// byte gives exactly 0: 127 and 128 land just either side of it. Format 37 divides by 127.5, so
// 127 gives about 0.996 and -128 about -1.004.
template <int Format>
QV_SKIN_INLINE __m128 DecodeVector(const uint8_t* p) {
    int32_t word;
    std::memcpy(&word, p, 4);
    const __m128i bytes = _mm_cvtsi32_si128(word);
    if constexpr (Format == 38) {
        const __m128i zero = _mm_setzero_si128();
        const __m128i ints = _mm_unpacklo_epi16(_mm_unpacklo_epi8(bytes, zero), zero);
        const __m128 c = _mm_mul_ps(_mm_mul_ps(_mm_cvtepi32_ps(ints), _mm_set1_ps(1.0f / 255.0f)), _mm_set1_ps(2.0f));
        return _mm_sub_ps(c, _mm_set1_ps(1.0f));
    } else {
        static_assert(Format == 37);
        // Interleaving the bytes with themselves twice puts four copies of a byte in its 32-bit
        // lane, and the arithmetic shift by 24 then leaves it sign-extended: 0x80 becomes
        // 0x80808080 and then -128.
        const __m128i wide = _mm_unpacklo_epi8(bytes, bytes);
        const __m128i ints = _mm_srai_epi32(_mm_unpacklo_epi16(wide, wide), 24);
        return _mm_div_ps(_mm_cvtepi32_ps(ints), _mm_set1_ps(127.5f));
    }
}

template <int Format>
QV_SKIN_INLINE void EncodeVector(uint8_t* p, __m128 t) {
    if constexpr (Format == 25) {
        // The clamp has to come before the conversion: a float beyond the int32 range converts to
        // 0x80000000, which would turn a huge positive component into the most negative one.
        const __m128 v = Clamp(_mm_mul_ps(t, _mm_set1_ps(32767.0f)), _mm_set1_ps(-32768.0f), _mm_set1_ps(32767.0f));
        const __m128i i = _mm_cvttps_epi32(v);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_packs_epi32(i, i));
    } else if constexpr (Format == 37) {
        const __m128 v = Clamp(_mm_mul_ps(t, _mm_set1_ps(127.5f)), _mm_set1_ps(-128.0f), _mm_set1_ps(127.0f));
        const __m128i i = _mm_cvttps_epi32(v);
        const __m128i w = _mm_packs_epi32(i, i);
        Store4(p, _mm_packs_epi16(w, w));
    } else {
        static_assert(Format == 38);
        const __m128 u = _mm_mul_ps(_mm_add_ps(_mm_mul_ps(t, _mm_set1_ps(0.5f)), _mm_set1_ps(0.5f)), _mm_set1_ps(255.0f));
        const __m128i i = _mm_cvttps_epi32(Clamp(u, _mm_setzero_ps(), _mm_set1_ps(255.0f)));
        const __m128i w = _mm_packs_epi32(i, i);
        Store4(p, _mm_packus_epi16(w, w));
    }
}

// Not forced inline itself: each member below is flattened, so the loop and
// the half policy (with its own target) are inlined into the member.
template <uint32_t N, int PositionIn, int VectorIn, int PositionOut, int VectorOut, class Half>
inline void SkinLoop(uint8_t* positionOut, uint8_t* vectorOut, const uint8_t* vertices,
                             const uint8_t* weights, uint32_t count, const float* scale, const float* offset,
                             const float* palette) {
    // A source record is the position, four bone bytes, then N vectors of 4 bytes. With float32
    // positions and N = 2 the bones sit at 12, the vectors at 16 and the stride is 24. MakeRow
    // works out the same sizes separately for callers, so a layout change must be made in both
    // places.
    constexpr uint32_t kBoneOffset = PositionIn == 3 ? 12 : 8;
    constexpr uint32_t kVectorOffset = kBoneOffset + 4;
    constexpr uint32_t kSourceStride = kVectorOffset + 4 * N;
    constexpr uint32_t kPositionSize = PositionOut == 3 ? 12 : 8;
    constexpr uint32_t kVectorSize = VectorOut == 25 ? 8 : 4;

    // The zero fourth lanes make the fourth component of a float16 or unorm16 output position 0,
    // whatever the matrices hold there.
    const __m128 outScale = _mm_setr_ps(scale[0], scale[1], scale[2], 0.0f);
    const __m128 outOffset = _mm_setr_ps(offset[0], offset[1], offset[2], 0.0f);
    // This is 1/65535, so a stored weight of 65535 becomes 1.
    const __m128 weightScale = _mm_set1_ps(1.5259022e-05f);
    const __m128 wMask = _mm_castsi128_ps(_mm_setr_epi32(0, 0, 0, -1));

    for (uint32_t v = 0; v < count; ++v) {
        const uint8_t* src = vertices + size_t(v) * kSourceStride;
        const uint8_t* bones = src + kBoneOffset;

        // The first bone is loaded without a test for 255, which is why the palette needs an entry
        // for that index too. The aligned loads fault if the palette is not 16-byte aligned.
        const float* m0 = palette + size_t(bones[0]) * 16;
        __m128 r0 = _mm_load_ps(m0);
        __m128 r1 = _mm_load_ps(m0 + 4);
        __m128 r2 = _mm_load_ps(m0 + 8);
        __m128 r3 = _mm_load_ps(m0 + 12);
        // 255 ends the bone list, so the slots after it are ignored. A vertex with one bone takes
        // its matrix whole: its weight record is not read, and a stored weight below 65535 has no
        // effect.
        if (bones[1] != 255) {
            const __m128i raw = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(weights + size_t(v) * 8));
            // Interleaving with zero widens the weights as unsigned. They are used as stored,
            // without normalising: 49151 and 16384 give about 0.75 and 0.25, and a sum short of
            // 65535 shrinks the blended matrix.
            const __m128 w = _mm_mul_ps(_mm_cvtepi32_ps(_mm_unpacklo_epi16(raw, _mm_setzero_si128())), weightScale);
            const __m128 w0 = Splat<0>(w);
            const __m128 w1 = Splat<1>(w);
            const float* m1 = palette + size_t(bones[1]) * 16;
            r0 = _mm_add_ps(_mm_mul_ps(w0, r0), _mm_mul_ps(w1, _mm_load_ps(m1)));
            r1 = _mm_add_ps(_mm_mul_ps(w0, r1), _mm_mul_ps(w1, _mm_load_ps(m1 + 4)));
            r2 = _mm_add_ps(_mm_mul_ps(w0, r2), _mm_mul_ps(w1, _mm_load_ps(m1 + 8)));
            r3 = _mm_add_ps(_mm_mul_ps(w0, r3), _mm_mul_ps(w1, _mm_load_ps(m1 + 12)));
            if (bones[2] != 255) {
                const __m128 w2 = Splat<2>(w);
                const float* m2 = palette + size_t(bones[2]) * 16;
                r0 = _mm_add_ps(r0, _mm_mul_ps(w2, _mm_load_ps(m2)));
                r1 = _mm_add_ps(r1, _mm_mul_ps(w2, _mm_load_ps(m2 + 4)));
                r2 = _mm_add_ps(r2, _mm_mul_ps(w2, _mm_load_ps(m2 + 8)));
                r3 = _mm_add_ps(r3, _mm_mul_ps(w2, _mm_load_ps(m2 + 12)));
                if (bones[3] != 255) {
                    const __m128 w3 = Splat<3>(w);
                    const float* m3 = palette + size_t(bones[3]) * 16;
                    r0 = _mm_add_ps(r0, _mm_mul_ps(w3, _mm_load_ps(m3)));
                    r1 = _mm_add_ps(r1, _mm_mul_ps(w3, _mm_load_ps(m3 + 4)));
                    r2 = _mm_add_ps(r2, _mm_mul_ps(w3, _mm_load_ps(m3 + 8)));
                    r3 = _mm_add_ps(r3, _mm_mul_ps(w3, _mm_load_ps(m3 + 12)));
                }
            }
        }

        // Position: the record's first 16 bytes (float32) or 8 (float16).
        __m128 p;
        if constexpr (PositionIn == 3) {
            // The 16-byte load also picks up the four bone bytes as a fourth float. That lane goes
            // unused below, and the read stays inside the record because the shortest float32
            // record is 16 bytes.
            p = _mm_loadu_ps(reinterpret_cast<const float*>(src));
        } else {
            p = Half::Load(src);
        }
        // Row vector times matrix, with the position's w taken as 1: the translation row r3 is
        // added unscaled.
        __m128 q = _mm_add_ps(_mm_mul_ps(Splat<0>(p), r0), _mm_mul_ps(Splat<1>(p), r1));
        q = _mm_add_ps(_mm_add_ps(q, _mm_mul_ps(Splat<2>(p), r2)), r3);
        const __m128 o = _mm_add_ps(_mm_mul_ps(q, outScale), outOffset);
        if constexpr (PositionOut == 3) {
            // Two stores, of 8 and 4 bytes, write exactly 12. A full 16-byte store would run past
            // the end of the output on the last vertex.
            _mm_storel_pi(reinterpret_cast<__m64*>(positionOut), o);
            _mm_store_ss(reinterpret_cast<float*>(positionOut + 8), _mm_movehl_ps(o, o));
        } else if constexpr (PositionOut == 26) {
            // The low 16 bits of each truncated value: positions outside 0..1 wrap.
            const __m128i i = _mm_cvttps_epi32(_mm_mul_ps(o, _mm_set1_ps(65535.0f)));
            // The shift pair sign-extends the low 16 bits so that the signed pack passes them
            // through unchanged. 65535 becomes -1 and packs to 0xFFFF; without the shifts it would
            // saturate to 0x7FFF. A position of 1.5 gives 98302, which wraps to 32766.
            const __m128i low = _mm_srai_epi32(_mm_slli_epi32(i, 16), 16);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(positionOut), _mm_packs_epi32(low, low));
        } else {
            static_assert(PositionOut == 6);
            Half::Store(positionOut, o);
        }
        positionOut += kPositionSize;

        // The constexpr test also keeps DecodeVector and EncodeVector from being instantiated for
        // rows without vectors, whose format 0 would fail their static asserts.
        if constexpr (N > 0) {
            for (uint32_t n = 0; n < N; ++n) {
                const __m128 c = DecodeVector<VectorIn>(src + kVectorOffset + 4 * n);
                __m128 t = _mm_add_ps(_mm_mul_ps(Splat<0>(c), r0), _mm_mul_ps(Splat<1>(c), r1));
                // Directions take no translation, so r3 is left out. The source's own w is added
                // instead, and passes through unchanged when the matrices' fourth column is zero
                // in the first three rows.
                t = _mm_add_ps(_mm_add_ps(t, _mm_mul_ps(Splat<2>(c), r2)), _mm_and_ps(c, wMask));
                EncodeVector<VectorOut>(vectorOut, t);
                vectorOut += kVectorSize;
            }
        }
    }
}

template <uint32_t N, int PI, int VI, int PO, int VO>
__attribute__((flatten)) void KernelScalarHalf(uint8_t* positionOut, uint8_t* vectorOut, const uint8_t* vertices, const uint8_t* weights,
                      uint32_t count, const float* scale, const float* offset, const float* palette) {
    SkinLoop<N, PI, VI, PO, VO, HalfScalar>(positionOut, vectorOut, vertices, weights, count, scale, offset, palette);
}

template <uint32_t N, int PI, int VI, int PO, int VO>
__attribute__((target("f16c"), flatten)) void KernelF16C(uint8_t* positionOut, uint8_t* vectorOut, const uint8_t* vertices,
                                                         const uint8_t* weights, uint32_t count,
                                                         const float* scale, const float* offset,
                                                         const float* palette) {
    SkinLoop<N, PI, VI, PO, VO, HalfF16C>(positionOut, vectorOut, vertices, weights, count, scale, offset, palette);
}

struct RowEntry {
    K7MeshSkinningKernelRow mRow;
    K7MeshSkinningKernel mScalar;
    K7MeshSkinningKernel mF16C;
};

template <uint32_t N, int PI, int VI, int PO, int VO>
constexpr RowEntry MakeRow() {
    // Only float16 positions use the half policy, so other rows put the scalar kernel in both
    // slots and Kernel needs no special case for them.
    constexpr bool kHalf = PI == 6 || PO == 6;
    return RowEntry{{N, PI, VI, PO, VO, (PI == 3 ? 16u : 12u) + 4 * N, PO == 3 ? 12u : 8u, N * (VO == 25 ? 8u : 4u)},
                    &KernelScalarHalf<N, PI, VI, PO, VO>,
                    kHalf ? &KernelF16C<N, PI, VI, PO, VO> : &KernelScalarHalf<N, PI, VI, PO, VO>};
}

#define QV_SKIN_ROWS_N(N)                                                                                        \
    MakeRow<N, 3, 38, 3, 25>(), MakeRow<N, 3, 38, 3, 37>(), MakeRow<N, 3, 38, 3, 38>(),                          \
        MakeRow<N, 3, 38, 26, 25>(), MakeRow<N, 3, 38, 26, 37>(), MakeRow<N, 3, 38, 26, 38>(),                   \
        MakeRow<N, 6, 37, 6, 37>(), MakeRow<N, 6, 37, 26, 37>(), MakeRow<N, 6, 38, 26, 25>(),                    \
        MakeRow<N, 6, 38, 26, 37>(), MakeRow<N, 6, 38, 26, 38>()

// Four rows without vectors and eleven for each count of one to three make the 37 of kRowCount.
// Rows with N vectors start at 4 + 11 * (N - 1), so N = 2 starts at row 15. Adding a combination
// means raising kRowCount as well.
const RowEntry kRows[kRowCount] = {
    MakeRow<0, 3, 0, 3, 0>(), MakeRow<0, 3, 0, 26, 0>(), MakeRow<0, 6, 0, 6, 0>(), MakeRow<0, 6, 0, 26, 0>(),
    QV_SKIN_ROWS_N(1),        QV_SKIN_ROWS_N(2),         QV_SKIN_ROWS_N(3),
};

#undef QV_SKIN_ROWS_N

}  // namespace

// The row must be 0 to 36; test FindRow's -1 before passing it here or to Kernel.
const K7MeshSkinningKernelRow& Row(int row) { return kRows[row].mRow; }

// Linear search for an exact match on formats and count. Formats 3, 26, 38, count 1 and outputs
// 26, 25 give row 7: four rows without vectors, then the fourth row of the first group.
int FindRow(int32_t positionFormat, int32_t weightFormat, int32_t normalFormat, uint32_t normalCount,
            int32_t outputPositionFormat, int32_t outputNormalFormat) {
    if (weightFormat != 26 || normalCount > 3) return -1;
    for (int i = 0; i < kRowCount; ++i) {
        const K7MeshSkinningKernelRow& r = kRows[i].mRow;
        if (r.mNormalCount != normalCount || r.mPositionFormat != positionFormat ||
            r.mOutputPositionFormat != outputPositionFormat) {
            continue;
        }
        if (normalCount == 0 || (r.mNormalFormat == normalFormat && r.mOutputNormalFormat == outputNormalFormat)) {
            return i;
        }
    }
    return -1;
}

bool HasF16C() {
    // CPUID leaf 1: OSXSAVE (ecx bit 27), AVX (28), F16C (29); then the
    // operating system must save the SSE and AVX state (XCR0 bits 1 and 2).
    static const bool has = [] {
        unsigned a = 0, b = 0, c = 0, d = 0;
        if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
        constexpr unsigned kNeeded = (1u << 27) | (1u << 28) | (1u << 29);
        // This test must precede xgetbv, which raises an invalid-opcode fault when OSXSAVE is off.
        if ((c & kNeeded) != kNeeded) return false;
        unsigned lo = 0, hi = 0;
        __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
        return (lo & 6u) == 6u;
    }();
    return has;
}

// Automatic and F16C take the same route; Scalar is the one path that turns the instructions down
// on a processor that has them.
K7MeshSkinningKernel Kernel(int row, HalfPath path) {
    const RowEntry& e = kRows[row];
    if (path == HalfPath::Scalar || !HasF16C()) return e.mScalar;
    return e.mF16C;
}

}  // namespace K7MeshSkinningKernels
