// The HTTP transfer records: body text, resource sink and source, headers.
#include "gameengine/online/http/httpsinks.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "gameengine/core/text/stringutil.h"
#include "gameengine/core/text/symbol.h"
#include "gameengine/stream/resourcestreams.h"
#include "platform/os/heap.h"

namespace {

// The resumed read and every write go in blocks of this size at most.
constexpr uint32_t kResumeBlockBytes = 32768;
constexpr int32_t kResumeMode = kResourceStreamRead | kResourceStreamWrite;

EVP_MD_CTX* Context(void* context) { return static_cast<EVP_MD_CTX*>(context); }

}  // namespace

HttpMd5::HttpMd5() : mpContext(EVP_MD_CTX_new()) { Restart(); }

HttpMd5::~HttpMd5() { EVP_MD_CTX_free(Context(mpContext)); }

void HttpMd5::Restart() {
    if (mpContext) EVP_DigestInit_ex(Context(mpContext), EVP_md5(), nullptr);
}

void HttpMd5::Update(const void* data, size_t size) {
    if (mpContext && size) EVP_DigestUpdate(Context(mpContext), data, size);
}

String HttpMd5::FinishHex() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!mpContext || EVP_DigestFinal_ex(Context(mpContext), digest, &length) != 1) length = 0;
    Restart();
    return BytesToHexString(digest, length);
}

// ---- HttpStringSink ------------------------------------------------------------

size_t HttpStringSink::Write(const char* data, size_t size, size_t count, void* sink) {
    if (!sink) return 0;
    return static_cast<HttpStringSink*>(sink)->Write(data, size * count);
}

size_t HttpStringSink::Write(const char* data, size_t bytes) {
    if (bytes > mLimit - mByteCount || mbTooLarge) {
        mbTooLarge = true;
        return 0;
    }
    mByteCount += bytes;
    // Within the text's room, or while the text is small, the text takes it.
    if (mBlocks.empty() && (mBody.size() + bytes <= mBody.capacity() || mBody.size() + bytes <= kSpillBytes)) {
        mBody.append(data, bytes);
        return bytes;
    }
    const size_t taken = bytes;
    while (bytes > 0) {
        if (mBlocks.empty() || mBlocks.back().mSize == mBlocks.back().mCapacity) {
            // Each block about half of what came so far, up to the largest
            // block: few blocks, and little held twice while they are joined.
            const size_t held = size_t(mByteCount - bytes);
            Block block;
            block.mCapacity = std::clamp(held / 2, kSpillBytes, kMaxBlockBytes);
            block.mpBytes = static_cast<char*>(os::PagesAlloc(block.mCapacity));
            if (!block.mpBytes) {
                mByteCount -= bytes;
                return 0;  // no memory: the transfer ends with a write error
            }
            mBlocks.push_back(block);
        }
        Block& last = mBlocks.back();
        const size_t take = std::min(bytes, last.mCapacity - last.mSize);
        std::memcpy(last.mpBytes + last.mSize, data, take);
        last.mSize += take;
        data += take;
        bytes -= take;
    }
    return taken;
}

void HttpStringSink::Finish() {
    if (mBlocks.empty()) return;
    size_t total = mBody.size();
    for (const Block& block : mBlocks)
        total += block.mSize;
    String whole;
    whole.reserve(total);
    whole.append(mBody.data(), mBody.size());
    mBody = String();
    for (Block& block : mBlocks) {
        whole.append(block.mpBytes, block.mSize);
        os::PagesFree(block.mpBytes, block.mCapacity);
        block.mpBytes = nullptr;
    }
    mBlocks.clear();
    mBody = std::move(whole);
}

HttpStringSink::~HttpStringSink() { ReleaseBlocks(); }

void HttpStringSink::ReleaseBlocks() {
    for (Block& block : mBlocks)
        os::PagesFree(block.mpBytes, block.mCapacity);
    mBlocks.clear();
}

void HttpStringSink::Reserve(uint64_t bytes) {
    if (bytes <= mLimit && bytes < uint64_t(String::kMaxSize)) mBody.reserve(size_t(bytes));
}

// ---- HttpResourceSink -----------------------------------------------------------

HttpResourceSink::HttpResourceSink(Ptr<ResourceConcreteLocation>& location, const String& name,
                                   String* mirror)
    : mpLocation(std::move(location)), mName(name), mpMirror(mirror) {
    location.Clear();
    if (mpMirror) mpMirror->clear();
}

HttpResourceSink::~HttpResourceSink() {
    Close();
    mpLocation.Clear();
}

size_t HttpResourceSink::Write(const char* data, size_t size, size_t count, void* sink) {
    if (!sink) return 0;
    return static_cast<HttpResourceSink*>(sink)->Write(data, size * count);
}

void HttpResourceSink::Mirror(const char* data, size_t bytes) {
    if (!mpMirror || mpMirror->size() >= kMirrorBytes) return;
    mpMirror->append(data, std::min(kMirrorBytes - mpMirror->size(), bytes));
}

size_t HttpResourceSink::Write(const char* data, size_t bytes) {
    if (mbTooLarge || bytes > mLimit || mPosition > mLimit - bytes) {
        mbTooLarge = true;
        return 0;
    }
    if (!mpStream) {
        if (mbFailed || !mpLocation) {
            mbFailed = true;
            return 0;
        }
        mpStream = ResourceConcreteLocation::OpenResource(mpLocation.get(), mName, kResourceStreamWrite);
        if (!mpStream) {
            mbFailed = true;
            return 0;
        }
    }
    Mirror(data, bytes);
    size_t written = 0;
    while (written < bytes) {
        DataStreamOp op;
        op.mpBuffer = reinterpret_cast<uint8_t*>(const_cast<char*>(data + written));
        op.mSize = uint32_t(std::min<size_t>(bytes - written, kResumeBlockBytes));
        op.mOffset = mPosition;
        const bool ok = mpStream->Write(op);
        mPosition += op.mDone;
        mMd5.Update(data + written, op.mDone);
        written += op.mDone;
        if (!ok || op.mDone < op.mSize) break;
    }
    return written;
}

uint64_t HttpResourceSink::ResumeFromExisting() {
    mpStream.Clear();
    if (mpLocation) mpStream = mpLocation->OpenStream(Symbol(mName), kResumeMode, 0);
    if (!mpStream) return 0;
    const uint64_t length = mpStream->GetSize();
    uint64_t offset = 0;
    if (length) {
        uint8_t block[kResumeBlockBytes];
        while (offset < length) {
            DataStreamOp op;
            op.mpBuffer = block;
            op.mSize = uint32_t(std::min<uint64_t>(length - offset, kResumeBlockBytes));
            op.mOffset = offset;
            if (!mpStream->Read(op) || op.mDone == 0) break;
            Mirror(reinterpret_cast<const char*>(block), op.mDone);
            mMd5.Update(block, op.mDone);
            offset += op.mDone;
        }
    }
    if (length && offset == length) {
        mPosition = length;
        return length;
    }
    mpStream.Clear();
    if (mpMirror) mpMirror->clear();
    mMd5.Restart();
    return 0;
}

void HttpResourceSink::Close() {
    if (!mpStream) return;
    // Bytes received stay (a later download resumes behind them); only a
    // replacement of the whole resource needs the commit.
    mpStream->Commit();
    mpStream.Clear();
    mDigest = mMd5.FinishHex();
}

void HttpResourceSink::Discard() {
    mpStream.Clear();
    mMd5.Restart();
}

// ---- HttpResourceSource ---------------------------------------------------------

HttpResourceSource::HttpResourceSource(Ptr<ResourceConcreteLocation>& location, const String& name)
    : mpLocation(std::move(location)), mName(name) {
    location.Clear();
}

HttpResourceSource::~HttpResourceSource() {
    Close();
    mpLocation.Clear();
}

size_t HttpResourceSource::Read(char* buffer, size_t size, size_t count, void* source) {
    if (!source) return 0;
    return static_cast<HttpResourceSource*>(source)->Read(buffer, size * count);
}

size_t HttpResourceSource::Read(char* buffer, size_t bytes) {
    if (!mpStream) {
        if (mbFailed || !mpLocation) {
            mbFailed = true;
            return 0;
        }
        mpStream = mpLocation->OpenStream(Symbol(mName), kResourceStreamRead, 0);
        if (!mpStream) {
            mbFailed = true;
            return 0;
        }
    }
    DataStreamOp op;
    op.mpBuffer = reinterpret_cast<uint8_t*>(buffer);
    op.mSize = uint32_t(std::min<size_t>(bytes, UINT32_MAX));
    op.mOffset = mPosition;
    if (!mpStream->Read(op)) return 0;
    mPosition += op.mDone;
    mMd5.Update(buffer, op.mDone);
    return op.mDone;
}

void HttpResourceSource::Close() {
    if (!mpStream) return;
    mpStream.Clear();
    mDigest = mMd5.FinishHex();
}

// ---- HttpHeaderSink -------------------------------------------------------------

size_t HttpHeaderSink::Write(const char* data, size_t size, size_t count, void* sink) {
    const size_t bytes = size * count;
    if (!sink) return bytes;
    return static_cast<HttpHeaderSink*>(sink)->Write(data, bytes);
}

size_t HttpHeaderSink::Write(const char* data, size_t bytes) {
    if (bytes == 0) return 0;
    if (mStatusLine.empty()) {
        mStatusLine.assign(data, bytes);
        return bytes;
    }
    if ((bytes == 2 && data[0] == '\r' && data[1] == '\n') || (bytes == 1 && data[0] == '\n')) return bytes;
    String value;
    if (!std::isspace(static_cast<unsigned char>(data[0]))) {
        const char* colon = static_cast<const char*>(std::memchr(data, ':', bytes));
        if (!colon) {
            mCurrentName.assign(data, bytes);
        } else {
            mCurrentName.assign(data, size_t(colon - data));
            const char* p = colon + 1;
            const char* end = data + bytes;
            while (p < end && *p == ' ')
                ++p;
            size_t length = size_t(end - p);
            if (length >= 2 && p[length - 2] == '\r' && p[length - 1] == '\n') length -= 2;
            value.assign(p, length);
        }
    } else {
        value.assign(data, bytes);
    }
    if (!mCurrentName.empty()) (*mpHeaders)[mCurrentName].append(value);
    return bytes;
}
