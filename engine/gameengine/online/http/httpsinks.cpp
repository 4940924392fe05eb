// The HTTP transfer records: body text, resource sink and source, headers.
#include "gameengine/online/http/httpsinks.h"

#include <openssl/evp.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>

#include "gameengine/core/text/stringutil.h"
#include "gameengine/core/text/symbol.h"
#include "gameengine/stream/resourcestreams.h"
#include "platform/os/heap.h"

namespace {

// The resumed read and every write go in blocks of this size at most.
constexpr uint32_t kResumeBlockBytes = 32768;
// A resumed download needs both: the bytes already there are read for the digest, then new ones
// are written behind them through the same stream.
constexpr int32_t kResumeMode = kResourceStreamRead | kResourceStreamWrite;

EVP_MD_CTX* Context(void* context) { return static_cast<EVP_MD_CTX*>(context); }

}  // namespace

// If no context can be made, the other methods do nothing and FinishHex formats zero bytes, so a
// transfer still runs but has no digest.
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
    // A finalised context takes no more data until it is initialised again, so the object is left
    // ready for a new digest.
    Restart();
    return BytesToHexString(digest, length);
}

// ---- HttpStringSink ------------------------------------------------------------

namespace {

std::atomic<HttpStringSink::BlockSource> gBlockSource{nullptr};

// Blocks are given back with os::PagesFree wherever they came from, so an installed source must
// return memory which that call accepts.
void* TakePages(size_t bytes) {
    const HttpStringSink::BlockSource source = gBlockSource.load(std::memory_order_acquire);
    return source ? source(bytes) : os::PagesAlloc(bytes);
}

constexpr size_t kPageBytes = 4096;

}  // namespace

void HttpStringSink::SetBlockSource(BlockSource source) { gBlockSource.store(source, std::memory_order_release); }

size_t HttpStringSink::Write(const char* data, size_t size, size_t count, void* sink) {
    // Taking fewer bytes than offered makes libcurl end the transfer with a write error; the
    // refusals in the Write methods rely on this.
    if (!sink) return 0;
    return static_cast<HttpStringSink*>(sink)->Write(data, size * count);
}

// Only sets the flag, which makes the next Write refuse its data; no memory is reserved for the
// announced size.
void HttpStringSink::Announce(uint64_t bytes) {
    if (bytes > mLimit) mbTooLarge = true;
}

bool HttpStringSink::AddBlock(size_t atLeast) {
    // About what the blocks hold so far: the room doubles with each block.
    const size_t wanted = std::clamp(std::max(mBlockBytes, atLeast), kFirstBlockBytes, kMaxBlockBytes);
    // Rounded up to whole pages: 5000 wanted bytes become 2 pages, 8192 bytes.
    const size_t pages = (wanted + kPageBytes - 1) / kPageBytes * kPageBytes;
    auto* block = static_cast<Block*>(TakePages(pages));
    if (!block) return false;
    block->mpNext = nullptr;
    block->mPages = pages;
    block->mSize = 0;
    // The header sits at the front of the pages, so a block may hold slightly less than atLeast;
    // the loop in Write then adds another.
    block->mCapacity = pages - sizeof(Block);
    (mpLast ? mpLast->mpNext : mpFirst) = block;
    mpLast = block;
    ++mBlockCount;
    mBlockBytes += block->mCapacity;
    return true;
}

size_t HttpStringSink::Write(const char* data, size_t bytes) {
    if (mbOutOfMemory) return 0;
    // Subtracting from the limit avoids the overflow that adding to the count could cause. With a
    // limit of 100 and 90 bytes held, a piece of 10 is taken and one of 11 is refused whole.
    if (mbTooLarge || bytes > mLimit - mByteCount) {
        mbTooLarge = true;
        return 0;
    }
    size_t taken = 0;
    while (taken < bytes) {
        if ((!mpLast || mpLast->mSize == mpLast->mCapacity) && !AddBlock(bytes - taken)) {
            // No memory: what came so far stays, the transfer ends with a write error.
            mbOutOfMemory = true;
            // The part of this piece that was stored is counted, so the total still tells how much
            // arrived.
            mByteCount += taken;
            return 0;
        }
        const size_t take = std::min(bytes - taken, mpLast->mCapacity - mpLast->mSize);
        // The text begins right behind the block's header, at mpLast + 1.
        std::memcpy(reinterpret_cast<char*>(mpLast + 1) + mpLast->mSize, data + taken, take);
        mpLast->mSize += take;
        taken += take;
    }
    mByteCount += bytes;
    return bytes;
}

bool HttpStringSink::Finish() {
    // A body cut short by a lack of memory is not kept.
    if (mbOutOfMemory) {
        ReleaseBlocks();
        mBody = String();
        return false;
    }
    if (!mpFirst) return true;
    // Text already in mBody is kept, and the blocks go behind it.
    size_t total = mBody.size();
    for (const Block* block = mpFirst; block; block = block->mpNext)
        total += block->mSize;
    String whole;
    // The full size is reserved at once, so lack of memory shows here, while the blocks are still
    // intact, and not halfway through the copying.
    if (!whole.TryReserve(total)) {
        mbOutOfMemory = true;
        // Recurses once only: with the flag now set, the call takes the first branch, frees the
        // blocks and returns false.
        return Finish();
    }
    whole.append(mBody.data(), mBody.size());
    mBody = String();
    while (Block* block = mpFirst) {
        whole.append(reinterpret_cast<const char*>(block + 1), block->mSize);
        mpFirst = block->mpNext;
        mBlockBytes -= block->mCapacity;
        --mBlockCount;
        // Each block is freed as soon as it is copied, so the doubled memory use shrinks as the
        // copy goes on. Its next pointer was read before this.
        os::PagesFree(block, block->mPages);
    }
    mpLast = nullptr;
    mBody = std::move(whole);
    return true;
}

size_t HttpStringSink::GetHeldBytes() const {
    // A short text lives inside the String itself and holds no heap memory; a longer one also
    // needs its terminator.
    size_t held = mBody.capacity() > String::kInlineCapacity ? mBody.capacity() + 1 : 0;
    for (const Block* block = mpFirst; block; block = block->mpNext)
        held += block->mPages;
    return held;
}

HttpStringSink::~HttpStringSink() { ReleaseBlocks(); }

// mByteCount is left alone, so the number of bytes received can still be read after the blocks are
// gone.
void HttpStringSink::ReleaseBlocks() {
    while (Block* block = mpFirst) {
        mpFirst = block->mpNext;
        os::PagesFree(block, block->mPages);
    }
    mpLast = nullptr;
    mBlockCount = 0;
    mBlockBytes = 0;
}

// ---- HttpResourceSink -----------------------------------------------------------

HttpResourceSink::HttpResourceSink(Ptr<ResourceConcreteLocation>& location, const String& name,
                                   String* mirror)
    : mpLocation(std::move(location)), mName(name), mpMirror(mirror) {
    location.Clear();
    if (mpMirror) mpMirror->clear();
}

HttpResourceSink::~HttpResourceSink() {
    // A stream still open is committed here; a caller that does not want that calls Discard first.
    Close();
    mpLocation.Clear();
}

size_t HttpResourceSink::Write(const char* data, size_t size, size_t count, void* sink) {
    if (!sink) return 0;
    return static_cast<HttpResourceSink*>(sink)->Write(data, size * count);
}

void HttpResourceSink::Mirror(const char* data, size_t bytes) {
    // Keeps just the first kMirrorBytes of the content, however it is split into pieces.
    if (!mpMirror || mpMirror->size() >= kMirrorBytes) return;
    mpMirror->append(data, std::min(kMirrorBytes - mpMirror->size(), bytes));
}

size_t HttpResourceSink::Write(const char* data, size_t bytes) {
    // Testing bytes first keeps the subtraction from wrapping. With a limit of 100, position 95
    // and 10 bytes, 95 > 90 refuses the piece. The position includes resumed bytes, so the limit
    // covers the whole resource.
    if (mbTooLarge || bytes > mLimit || mPosition > mLimit - bytes) {
        mbTooLarge = true;
        return 0;
    }
    // Opened at the first write, so a transfer that delivers no body leaves an existing resource
    // untouched. After a successful ResumeFromExisting the stream is already open and writing goes
    // on behind the old bytes. A failed open is remembered and not tried again.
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
        // A piece of 70000 bytes goes out as 32768, 32768 and 4464.
        op.mSize = uint32_t(std::min<size_t>(bytes - written, kResumeBlockBytes));
        op.mOffset = mPosition;
        const bool ok = mpStream->Write(op);
        // Position and digest advance by what the stream took, even when the write failed, so both
        // match the stored bytes.
        mPosition += op.mDone;
        mMd5.Update(data + written, op.mDone);
        written += op.mDone;
        if (!ok || op.mDone < op.mSize) break;
    }
    return written;
}

// Returns the offset to resume from, or 0 to start over. It must run before the first Write,
// because the old bytes have to enter the digest ahead of the new ones.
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
            // Stopping at zero bytes keeps a stream that succeeds without giving data from looping
            // for ever.
            if (!mpStream->Read(op) || op.mDone == 0) break;
            Mirror(reinterpret_cast<const char*>(block), op.mDone);
            mMd5.Update(block, op.mDone);
            offset += op.mDone;
        }
    }
    // All or nothing: the old bytes count only if every one was read back, as a gap would spoil
    // the digest.
    if (length && offset == length) {
        mPosition = length;
        return length;
    }
    // Closing the stream makes the next Write open the resource anew, and the mirror and digest
    // must forget the bytes read so far.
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
    // Covers resumed and received bytes together. A second Close returns early and keeps this
    // value.
    mDigest = mMd5.FinishHex();
}

void HttpResourceSink::Discard() {
    // Closes without the commit; a later Close finds no stream and leaves mDigest as it was.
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
            // A result of 0 alone looks like the end of the data to libcurl, so the flag records
            // that the open failed.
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
    // The stream's size field has 32 bits, and libcurl accepts a read shorter than it asked for.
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
    // Unlike the body sinks, a missing sink reports everything as taken, so the headers are
    // ignored and the transfer goes on.
    if (!sink) return bytes;
    return static_cast<HttpHeaderSink*>(sink)->Write(data, bytes);
}

size_t HttpHeaderSink::Write(const char* data, size_t bytes) {
    if (bytes == 0) return 0;
    // libcurl passes one complete header line per call, and the first one is the status line.
    if (mStatusLine.empty()) {
        mStatusLine.assign(data, bytes);
        return bytes;
    }
    if ((bytes == 2 && data[0] == '\r' && data[1] == '\n') || (bytes == 1 && data[0] == '\n')) return bytes;
    String value;
    // A line starting with white space continues the header before it: mCurrentName stays and the
    // whole line is added to its value.
    if (!std::isspace(static_cast<unsigned char>(data[0]))) {
        const char* colon = static_cast<const char*>(std::memchr(data, ':', bytes));
        if (!colon) {
            mCurrentName.assign(data, bytes);
        } else {
            // "Content-Type: text/html" gives the name "Content-Type" and the value "text/html",
            // without the spaces after the colon and the closing CR LF.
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
    // Appending lets a continuation line extend the earlier value; a repeated name is joined
    // likewise, "a" then "b" giving "ab". A continuation with no header before it is dropped.
    if (!mCurrentName.empty()) (*mpHeaders)[mCurrentName].append(value);
    return bytes;
}
