// The shader package format: header, table reader and package writer.
#include "gameengine/render/gfx/effects/k7shaderpackageformat.h"

#include "gameengine/render/gfx/effects/k7effectcache.h"
#include "gameengine/render/gfx/effects/k7effecttypes.h"
#include "gameengine/stream/datastream.h"
#include "gameengine/stream/datastreamfactory.h"

namespace {

uint32_t LoadU32(const uint8_t* p) {
    // Each byte is widened before its shift, so the result depends neither on the host's byte
    // order nor on the alignment of `p`: bytes 14 00 00 00 (hex) read as 20.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
// The low word comes first, the order in which WriteShaderPackage splits mUserValue.
uint64_t LoadU64(const uint8_t* p) { return uint64_t(LoadU32(p)) | uint64_t(LoadU32(p + 4)) << 32; }

void PutU32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}

// Decides between the two pass layouts, so reader and writer must get the same answer for a type.
// Both compare the type with kEffectTypeCount before they call this.
bool IsComputeType(uint32_t type) {
    // The category table is filled at start-up; the pack builder runs it too.
    return GetEffectDescription(int32_t(type)).mCategory == eEffectCategory_Compute;
}

}  // namespace

bool ReadShaderPackageHeader(const uint8_t header[kShaderPackageHeaderBytes], uint32_t* platformCode,
                             uint32_t* programCount, uint32_t* shaderCount, uint32_t* tableEnd) {
    // On a wrong magic the outputs stay untouched. On a match they are raw values that the caller
    // still has to check against the package.
    if (LoadU32(header) != K7EffectCache::kPackageMagic) return false;
    *platformCode = LoadU32(header + 4);
    *programCount = LoadU32(header + 8);
    *shaderCount = LoadU32(header + 12);
    *tableEnd = LoadU32(header + 16);
    return true;
}

// Each size is proved before the bytes behind it are read: header, shader records, then programs
// one by one, since their length varies. A refusal can leave `out` partly filled, so use it only
// after a true return.
bool ParseShaderPackageTables(const uint8_t header[kShaderPackageHeaderBytes], const uint8_t* table,
                              size_t tableSize, uint64_t packageSize, K7ShaderPackageTables* out,
                              std::string* why) {
    const auto refuse = [why](const char* text) {
        if (why) *why = text;
        return false;
    };
    uint32_t programCount = 0, shaderCount = 0;
    if (!ReadShaderPackageHeader(header, &out->mPlatformCode, &programCount, &shaderCount, &out->mTableEnd))
        return refuse("not a shader package");
    // Computed in 64 bits because 0x08000000 records of 32 bytes would wrap to 0 in 32. Passing
    // this test also bounds the allocation of mShaders below.
    if (uint64_t(out->mTableEnd) <
        kShaderPackageHeaderBytes + uint64_t(kShaderPackageShaderBytes) * shaderCount)
        return refuse("its table ends before its shader records");
    if (out->mTableEnd > packageSize) return refuse("its table ends past the package");
    // The subtraction cannot wrap, as the table end is already known to be at least the header
    // size.
    if (tableSize != out->mTableEnd - kShaderPackageHeaderBytes)
        return refuse("its table cannot be read whole");
    // Parameter masks and feature sets are read through a cursor over the table.
    DataStreamCursor words(DataStreamFactory::CreateMemoryBufferStream(Symbol("<shader package table>"),
                                                                       const_cast<uint8_t*>(table), tableSize),
                           0, nullptr);
    out->mShaders.assign(shaderCount, K7ShaderPackageShader());
    for (uint32_t i = 0; i < shaderCount; ++i) {
        // A record holds the stage at byte 0, five mask words at 4 to 23, the byte code offset at
        // 24 and its size at 28.
        const uint8_t* r = table + size_t(i) * kShaderPackageShaderBytes;
        K7ShaderPackageShader& s = out->mShaders[i];
        s.mStage = LoadU32(r);
        words.SetPosition(size_t(i) * kShaderPackageShaderBytes + 4);
        if (!words.ReadU32Array(s.mMask.mWords)) return refuse("a shader record is cut short");
        s.mByteCodeOffset = LoadU32(r + 24);
        s.mByteCodeSize = LoadU32(r + 28);
        if (s.mStage > eEffectShader_Compute) return refuse("a shader has an unknown stage");
        // Bits 150 to 159 name no parameter: the binder would read past its table.
        if (s.mMask.mWords[4] & ~((1u << (kK7EffectParameterCount - 128)) - 1))
            return refuse("a shader names parameters the table does not have");
        // Summed in 64 bits: offset 0xFFFFFFF0 with size 0x20 would wrap to 0x10 in 32 bits and
        // pass.
        if (uint64_t(s.mByteCodeOffset) + s.mByteCodeSize > packageSize)
            return refuse("a shader's byte code lies past the package");
    }
    out->mPrograms.clear();
    size_t at = size_t(shaderCount) * kShaderPackageShaderBytes;
    for (uint32_t i = 0; i < programCount; ++i) {
        // `at` never exceeds tableSize, because each advance was checked against the bytes left,
        // so this unsigned subtraction cannot wrap.
        if (tableSize - at < kShaderPackageProgramFixedBytes) return refuse("a program record is cut short");
        // The fixed part holds the type at byte 0, three feature words at 4, the user value at 16,
        // the quality at 24, the pass and override counts at 28 and 32, then four bytes of
        // padding.
        const uint8_t* r = table + at;
        K7ShaderPackageProgram p;
        p.mType = LoadU32(r);
        words.SetPosition(at + 4);
        if (!words.ReadU32Array(p.mFeatures.mWords)) return refuse("a program record is cut short");
        p.mUserValue = LoadU64(r + 16);
        p.mQuality = LoadU32(r + 24);
        const uint32_t passes = LoadU32(r + 28);
        const uint32_t overrides = LoadU32(r + 32);
        // This has to come before IsComputeType, which looks the type up in the effect
        // descriptions.
        if (p.mType >= uint32_t(kEffectTypeCount)) return refuse("a program has an unknown effect type");
        if (passes > 0xFF || overrides > 0xFF)
            return refuse("a program has more passes or overrides than a byte holds");
        const bool compute = IsComputeType(p.mType);
        // Counts the 32-bit words after the fixed part. A graphics program with 2 passes and 1
        // override has 2 * 9 + 3 = 21 words, so its record takes 40 + 84 = 124 bytes.
        const uint64_t words = uint64_t(passes) * (compute ? 4 : 9) + 3ull * overrides;
        if (tableSize - at - kShaderPackageProgramFixedBytes < words * 4)
            return refuse("a program record is cut short");
        // `w` walks the variable part without further checks, relying on the size test above.
        // Overrides come first, then passes.
        const uint8_t* w = r + kShaderPackageProgramFixedBytes;
        p.mSamplerOverrides.resize(overrides);
        for (K7SamplerOverride& o : p.mSamplerOverrides) {
            o.mTextureIndex = LoadU32(w);
            o.mValue = LoadU32(w + 4);
            o.mMask = LoadU32(w + 8);
            w += 12;
        }
        p.mPasses.resize(passes);
        for (K7ShaderPackagePass& pass : p.mPasses) {
            if (compute) {
                // A compute pass is three group sizes and one shader index, 16 bytes. Its other
                // two indices keep kShaderPackageNoShader.
                for (int32_t k = 0; k < 3; ++k)
                    pass.mGroupSize[k] = LoadU32(w + 4 * k);
                pass.mShaders[0] = LoadU32(w + 12);
                w += 16;
            } else {
                // One loop fills three arrays that lie one after another: state values at byte 0,
                // state masks at 12, shader indices at 24.
                for (int32_t k = 0; k < 3; ++k) {
                    pass.mStateValue.mData[k] = LoadU32(w + 4 * k);
                    pass.mStateMask.mData[k] = LoadU32(w + 12 + 4 * k);
                    pass.mShaders[k] = LoadU32(w + 24 + 4 * k);
                }
                w += 36;
            }
        }
        at += kShaderPackageProgramFixedBytes + size_t(words) * 4;
        out->mPrograms.push_back(std::move(p));
    }
    return true;
}

// `shaders` is taken by value because the offsets and sizes are filled into the copy. The field
// order here must mirror ParseShaderPackageTables exactly.
std::vector<uint8_t> WriteShaderPackage(uint32_t platformCode, std::vector<K7ShaderPackageShader> shaders,
                                        const std::vector<std::vector<uint8_t>>& byteCode,
                                        const std::vector<K7ShaderPackageProgram>& programs) {
    // Program records are built first, since their total size decides where the table ends and so
    // every byte code offset.
    std::vector<uint8_t> records;
    for (const K7ShaderPackageProgram& p : programs) {
        PutU32(records, p.mType);
        for (uint32_t w : p.mFeatures.mWords)
            PutU32(records, w);
        PutU32(records, uint32_t(p.mUserValue));
        PutU32(records, uint32_t(p.mUserValue >> 32));
        PutU32(records, p.mQuality);
        PutU32(records, uint32_t(p.mPasses.size()));
        PutU32(records, uint32_t(p.mSamplerOverrides.size()));
        PutU32(records, 0);  // the fixed part is padded to 8-byte alignment
        for (const K7SamplerOverride& o : p.mSamplerOverrides) {
            PutU32(records, o.mTextureIndex);
            PutU32(records, o.mValue);
            PutU32(records, o.mMask);
        }
        // The range test guards the lookup. A type out of range is written with the graphics
        // layout, and the reader refuses it by its type.
        const bool compute = p.mType < uint32_t(kEffectTypeCount) && IsComputeType(p.mType);
        for (const K7ShaderPackagePass& pass : p.mPasses) {
            if (compute) {
                for (uint32_t g : pass.mGroupSize)
                    PutU32(records, g);
                PutU32(records, pass.mShaders[0]);
            } else {
                for (uint32_t v : pass.mStateValue.mData)
                    PutU32(records, v);
                for (uint32_t v : pass.mStateMask.mData)
                    PutU32(records, v);
                for (uint32_t s : pass.mShaders)
                    PutU32(records, s);
            }
        }
    }
    const uint32_t tableEnd = kShaderPackageHeaderBytes +
                              uint32_t(shaders.size()) * kShaderPackageShaderBytes + uint32_t(records.size());
    // Byte code is laid end to end after the table. Two shaders and 124 bytes of records give a
    // table end of 20 + 64 + 124 = 208, so streams of 100 and 50 bytes start at 208 and 308.
    uint32_t offset = tableEnd;
    for (size_t i = 0; i < shaders.size(); ++i) {
        shaders[i].mByteCodeOffset = offset;
        // A shader without an entry in `byteCode` gets size 0 and does not move the offsets after
        // it.
        shaders[i].mByteCodeSize = i < byteCode.size() ? uint32_t(byteCode[i].size()) : 0;
        offset += shaders[i].mByteCodeSize;
    }
    std::vector<uint8_t> out;
    PutU32(out, K7EffectCache::kPackageMagic);
    PutU32(out, platformCode);
    PutU32(out, uint32_t(programs.size()));
    PutU32(out, uint32_t(shaders.size()));
    PutU32(out, tableEnd);
    for (const K7ShaderPackageShader& s : shaders) {
        PutU32(out, s.mStage);
        for (uint32_t w : s.mMask.mWords)
            PutU32(out, w);
        PutU32(out, s.mByteCodeOffset);
        PutU32(out, s.mByteCodeSize);
    }
    out.insert(out.end(), records.begin(), records.end());
    // Must append in the same order as the offsets were handed out, with nothing between the
    // streams.
    for (size_t i = 0; i < shaders.size() && i < byteCode.size(); ++i)
        out.insert(out.end(), byteCode[i].begin(), byteCode[i].end());
    return out;
}
