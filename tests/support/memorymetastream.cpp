// MemoryMetaStream: sections as byte buffers with the stream's section rules.
#include "support/memorymetastream.h"

#include <cstring>

MemoryMetaStream::MemoryMetaStream() {
    mMode = eMode_Write;
    mStreamVersion = kWriteVersion;
    mSections[eSection_Default].mbPresent = true;
}

MemoryMetaStream::MemoryMetaStream(Bytes defaultSection, int32_t version) {
    mMode = eMode_Read;
    mStreamVersion = version;
    mSections[eSection_Default].mBytes = static_cast<Bytes&&>(defaultSection);
    mSections[eSection_Default].mbPresent = true;
}

MemoryMetaStream::MemoryMetaStream(Bytes defaultSection, Bytes debugSection, int32_t version)
    : MemoryMetaStream(static_cast<Bytes&&>(defaultSection), version) {
    mSections[eSection_Debug].mBytes = static_cast<Bytes&&>(debugSection);
    mSections[eSection_Debug].mbPresent = true;
}

uint32_t MemoryMetaStream::ReadData(void* buffer, uint32_t count) {
    if (mMode != eMode_Read) return 0;
    Section& s = mSections[mCurrent];
    const uint64_t left = s.mPos < s.mBytes.size() ? s.mBytes.size() - s.mPos : 0;
    const uint32_t n = count < left ? count : uint32_t(left);
    if (n) std::memcpy(buffer, s.mBytes.data() + s.mPos, n);
    s.mPos += n;
    return n;
}

uint32_t MemoryMetaStream::WriteData(const void* buffer, uint32_t count) {
    if (mMode != eMode_Write) return 0;
    Section& s = mSections[mCurrent];
    if (s.mPos + count > s.mBytes.size()) s.mBytes.resize(size_t(s.mPos + count));
    if (count) std::memcpy(s.mBytes.data() + s.mPos, buffer, count);
    s.mPos += count;
    return count;
}

// A writer makes a section on first use; a reader has only those it was given.
bool MemoryMetaStream::Enter(SectionType section) {
    Section& s = mSections[section];
    if (!s.mbPresent && mMode == eMode_Write) s.mbPresent = true;
    if (!s.mbPresent) return false;
    mCurrent = section;
    return true;
}

bool MemoryMetaStream::BeginAsyncSection() { return mCurrent == eSection_Default && Enter(eSection_Async); }

bool MemoryMetaStream::EndAsyncSection() { return mCurrent == eSection_Async && Enter(eSection_Default); }

bool MemoryMetaStream::HasAsyncSection() { return mSections[eSection_Async].mbPresent; }

bool MemoryMetaStream::BeginDebugSection() {
    if (mCurrent == eSection_Default && mDebugDepth == 0) {
        if (!Enter(eSection_Debug)) return false;
        mDebugDepth = 1;
        return true;
    }
    if (mCurrent == eSection_Debug && mDebugDepth > 0) {
        ++mDebugDepth;
        return true;
    }
    return false;
}

bool MemoryMetaStream::EndDebugSection() {
    if (mCurrent != eSection_Debug || mDebugDepth == 0) return false;
    if (--mDebugDepth == 0) Enter(eSection_Default);
    return true;
}

bool MemoryMetaStream::HasDebugSection() { return mSections[eSection_Debug].mbPresent; }

uint64_t MemoryMetaStream::GetSize() { return mSections[mCurrent].mBytes.size(); }

uint64_t MemoryMetaStream::GetPos() { return mSections[mCurrent].mPos; }

uint64_t MemoryMetaStream::SetPos(uint64_t pos) {
    Section& s = mSections[mCurrent];
    if (mMode == eMode_Write) {
        if (pos > s.mBytes.size()) s.mBytes.resize(size_t(pos));
        s.mPos = pos;
    } else {
        s.mPos = pos < s.mBytes.size() ? pos : s.mBytes.size();
    }
    return s.mPos;
}

namespace golden {

Bytes U32(uint32_t value) {
    return {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
}

Bytes U64(uint64_t value) {
    Bytes out;
    for (int i = 0; i < 8; ++i)
        out.push_back(uint8_t(value >> (8 * i)));
    return out;
}

Bytes F32(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return U32(bits);
}

Bytes Text(const char* text) {
    Bytes out = U32(uint32_t(std::strlen(text)));
    out.insert(out.end(), text, text + std::strlen(text));
    return out;
}

Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

}  // namespace golden
