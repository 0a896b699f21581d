/*
 * Inflates one gzip file (BGZF excluded) in pieces that can run in parallel. GzipPlan cuts the
 * deflate bytes after the first member's header into equal byte ranges. GzipPieceLocator searches
 * from each cut for a bit where a trial inflation succeeds, yielding a start bit and the window of
 * text before it. GzipPieces::settle turns the found starts into each piece's end bit.
 * GzipPieceInflater inflates a piece from its start to its end, recording CRC and length per
 * member segment, then inflates on past the end as unowned text while the sink asks for more.
 * verdict chains the segments of all inflated pieces in order and checks them against each
 * member's trailer.
 */
#include "io/GzipPieces.h"

#include <isa-l/igzip_lib.h>

#include <algorithm>
#include <cstring>

#include "io/BgzfDecoder.h"
#include "io/Crc32.h"
#include "io/DeflateBlocks.h"

namespace gcwindow {
namespace {

constexpr std::size_t WINDOW_BYTES = MarkerInflater::WINDOW_BYTES;
// The gzip trailer is the member's CRC-32 and its length, four little-endian bytes each; they are
// read at the `trailer` offsets 0 and 4 below.
constexpr std::size_t TRAILER_BYTES = 8;
// A member header past this size is not read here: the file is read whole.
constexpr std::size_t MAX_HEADER_BYTES = 4096;

// Gzip header flags.
constexpr unsigned FLAG_HCRC = 2;
constexpr unsigned FLAG_EXTRA = 4;
constexpr unsigned FLAG_NAME = 8;
constexpr unsigned FLAG_COMMENT = 16;
constexpr unsigned FLAGS_RESERVED = 0xe0;

// The top byte is widened to 32 bits before its shift, so that a byte of 0x80 or more never shifts
// into an int's sign bit.
std::uint32_t littleEndian32(const unsigned char* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t{p[3]} << 24);
}

// Reads up to `size` bytes at `offset`, retrying short reads; how many.
std::size_t readFully(const ByteSource& source, std::uint64_t offset,
                      unsigned char* buffer, std::size_t size) {
  std::size_t got = 0;
  while (got < size) {
    const ssize_t n = source.readAt(offset + got, buffer + got, size - got);
    // Zero or a negative count ends the loop, whether at the end of the file or on a failed read.
    // Callers compare the count returned with the count they asked for.
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  return got;
}

}  // namespace

// Returns the header's length in bytes, or 0 when the bytes given hold no whole, acceptable
// header. After the fixed ten bytes come the optional extra field (two-byte length plus data), the
// zero-terminated name and comment, and the header CRC. For flags FLAG_NAME with name "a", the
// result is 10 + 2 = 12.
std::size_t gzipHeaderSize(const unsigned char* data, std::size_t size) {
  if (size < 10 || data[0] != 0x1f || data[1] != 0x8b || data[2] != 8) return 0;
  const unsigned flags = data[3];
  if ((flags & FLAGS_RESERVED) != 0) return 0;
  std::size_t at = 10;
  if ((flags & FLAG_EXTRA) != 0) {
    if (size < at + 2) return 0;
    at += 2 + (data[at] | (data[at + 1] << 8));
    if (at > size) return 0;
  }
  for (const unsigned field : {FLAG_NAME, FLAG_COMMENT}) {
    if ((flags & field) == 0) continue;
    // Here `at` <= `size`, because an extra field running past `size` has already returned 0. At
    // `at == size` memchr searches nothing and the result is 0.
    const void* end = std::memchr(data + at, 0, size - at);
    if (end == nullptr) return 0;
    at = static_cast<std::size_t>(static_cast<const unsigned char*>(end) -
                                  data) +
         1;
  }
  if ((flags & FLAG_HCRC) != 0) {
    if (size < at + 2) return 0;
    // The header CRC holds the low 16 bits of the CRC-32 of every header byte before it.
    const std::uint32_t crc = crc32Update(0, data, at);
    if ((crc & 0xffff) !=
        static_cast<unsigned>(data[at] | (data[at + 1] << 8))) {
      return 0;
    }
    at += 2;
  }
  return at;
}

// Fails for BGZF, for a header that can't be read whole from HEAD_BYTES, and when fewer than two
// pieces would result. For example, with settings.pieceBytes = 30 and 100 deflate bytes: pieces =
// 3 (if maxPieces allows), pieceBytes_ becomes 33, and the cuts fall at firstByte_ + 0, 33 and 66.
bool GzipPlan::make(const ByteSource& source, std::uint64_t fileSize,
                    unsigned threads, std::size_t maxPieces,
                    const GzipPieceSettings& settings) {
  pieces_ = 0;
  settings_ = settings;
  fileSize_ = fileSize;
  unsigned char head[HEAD_BYTES];
  const std::size_t got = readFully(
      source, 0, head,
      static_cast<std::size_t>(std::min<std::uint64_t>(fileSize, HEAD_BYTES)));
  if (startsBgzf(head, got)) return false;
  firstByte_ = gzipHeaderSize(head, got);
  if (firstByte_ == 0) return false;
  // This can't underflow: `firstByte_` <= `got` <= `fileSize`.
  const std::uint64_t deflateBytes = fileSize - firstByte_;
  pieceBytes_ = settings.pieceBytes;
  if (pieceBytes_ == 0) {
    pieceBytes_ = std::max<std::uint64_t>(
        MIN_PIECE_BYTES,
        deflateBytes / (PIECES_PER_THREAD * std::max(threads, 1u)));
  }
  const std::uint64_t pieces =
      std::min<std::uint64_t>(deflateBytes / pieceBytes_, maxPieces);
  if (pieces < 2) return false;
  pieces_ = static_cast<std::size_t>(pieces);
  // Spreading the bytes evenly over the pieces leaves a remainder under one piece, which the last
  // piece covers because it runs to the end of the file.
  pieceBytes_ = deflateBytes / pieces;
  return true;
}

std::uint64_t GzipPlan::cut(std::size_t k) const {
  return firstByte_ + k * pieceBytes_;
}

GzipPieceLocator::GzipPieceLocator() : buffer_(new unsigned char[READ_BYTES]) {}

// Makes the buffer hold the bytes from `byte` on: all that is left of the
// file, or at least MarkerInflater::NEED_BYTES more. False when a read
// fails or there is nothing from `byte` on.
bool GzipPieceLocator::load(const ByteSource& source, std::uint64_t fileSize,
                            std::uint64_t byte) {
  // The buffer is reused only when it already holds `byte`, and either reaches the end of the file
  // or has at least twice NEED_BYTES past `byte`; otherwise it is reread starting at `byte`.
  const std::uint64_t end = bufferStart_ + bufferSize_;
  if (byte >= bufferStart_ &&
      (end == fileSize || byte + MarkerInflater::NEED_BYTES * 2 <= end)) {
    return byte < end;
  }
  bufferStart_ = byte;
  const std::size_t want = static_cast<std::size_t>(
      std::min<std::uint64_t>(READ_BYTES, fileSize - std::min(byte, fileSize)));
  bufferSize_ = readFully(source, byte, buffer_.get(), want);
  // `want` never exceeds what the file holds, so a short count means a failed read.
  if (bufferSize_ < want) {
    bufferSize_ = 0;  // a refused read: nothing found here
    return false;
  }
  return bufferSize_ > 0;
}

void GzipPieceLocator::locate(const ByteSource& source, const GzipPlan& plan,
                              std::size_t k, GzipPieceStart* start) {
  const std::uint64_t fileSize = plan.fileSize();
  const GzipPieceSettings& settings = plan.settings();
  start->state = GzipPieceStart::State::kNotFound;
  start->falseStarts = 0;
  start->markerText = 0;
  start->markersStayed = false;
  // The buffer is emptied, so the first load reads afresh from this piece's cut.
  bufferStart_ = 0;
  bufferSize_ = 0;
  const std::uint64_t from = plan.cut(k);
  // Bit bounds of the search. For example, from = 1000 and searchBytes = 64 give bits 8000 up to
  // 8512, clipped to the end of the file.
  const std::uint64_t searchEnd =
      std::min(fileSize, from + settings.searchBytes) * 8;
  MarkerInflater::Limits limits;
  limits.maxText = settings.maxMarkerText;
  std::uint64_t bit = from * 8;
  while (bit < searchEnd) {
    if (!load(source, fileSize, bit >> 3)) return;
    const bool atEnd = bufferStart_ + bufferSize_ == fileSize;
    // Headers are judged whole within the buffer: near its end, only once
    // it holds the end of the file.
    const std::uint64_t bufferBits =
        (bufferStart_ + bufferSize_ -
         (atEnd ? 0 : MarkerInflater::NEED_BYTES)) *
        8;
    const std::uint64_t to = std::min(searchEnd, bufferBits);
    // findDeflateBlock takes and returns bit offsets counted from the buffer's start.
    const std::uint64_t found =
        findDeflateBlock(buffer_.get(), bufferSize_, bit - bufferStart_ * 8,
                         to - bufferStart_ * 8);
    if (found == NO_BLOCK) {
      // With no candidate before `to`, the search goes on from `to`. Since `to` lies within
      // NEED_BYTES of the buffer's end, the next load rereads from there. At the end of the file
      // the start stays kNotFound.
      bit = to;
      if (atEnd) return;
      continue;
    }
    const std::uint64_t candidate = bufferStart_ * 8 + found;
    inflater_.start(candidate, limits);
    MarkerInflater::Status status;
    for (;;) {
      // The trial inflation asks for bytes through bytesNeeded(), and a failed load counts as the
      // data ending.
      if (!load(source, fileSize, inflater_.bytesNeeded())) {
        status = MarkerInflater::Status::kTruncated;
        break;
      }
      status = inflater_.inflate(buffer_.get(), bufferStart_, bufferSize_,
                                 bufferStart_ + bufferSize_ == fileSize);
      if (status != MarkerInflater::Status::kNeedInput) break;
    }
    // This sums the text of every candidate tried, false ones included.
    start->markerText += inflater_.textLength();
    if (status == MarkerInflater::Status::kClean) {
      start->state = GzipPieceStart::State::kFound;
      start->bit = inflater_.bit();
      inflater_.window(start->window);
      return;
    }
    // A start that inflated to the member's end, or past the bound, was
    // most likely real: those after it would fare no better.
    if (status == MarkerInflater::Status::kFinal ||
        status == MarkerInflater::Status::kTooLong) {
      start->markersStayed = true;
      return;
    }
    // A rejected candidate is counted, and the search resumes one bit after it.
    ++start->falseStarts;
    bit = candidate + 1;
  }
}

// `text_` holds up to WINDOW_BYTES of earlier text followed by TEXT_BYTES of output room. Each
// output therefore follows its window, which back-references need and which seeds the dictionary
// at the piece's end.
GzipPieceInflater::GzipPieceInflater()
    : state_(new inflate_state),
      input_(new unsigned char[READ_BYTES]),
      text_(new unsigned char[WINDOW_BYTES + TEXT_BYTES]) {
  isal_inflate_init(state_.get());
}

GzipPieceInflater::~GzipPieceInflater() = default;

// Makes the input buffer start at `byte`, holding up to READ_BYTES of the
// file; false when nothing could be read there.
bool GzipPieceInflater::load(const ByteSource& source, std::uint64_t fileSize,
                             std::uint64_t byte) {
  // Unlike the locator's load, this always rereads. `inputSize_` may be short of `want`.
  inputStart_ = byte;
  const std::size_t want = static_cast<std::size_t>(
      std::min<std::uint64_t>(READ_BYTES, fileSize - std::min(byte, fileSize)));
  inputSize_ = readFully(source, byte, input_.get(), want);
  return inputSize_ > 0;
}

// Text from `startBit` up to `endBit` is owned: it feeds the segments and goes to the sink with
// true. After a clean stop exactly at `endBit`, inflation restarts there and the following text
// goes to the sink with false, until the sink declines or the data or deflate stream stops. Any
// fault while owned returns with `doubt` set.
GzipPieceOutcome GzipPieceInflater::inflate(
    const ByteSource& source, std::uint64_t fileSize, std::uint64_t startBit,
    const unsigned char* window, std::uint64_t endBit, const Sink& sink) {
  GzipPieceOutcome outcome;
  outcome.done = true;
  inflate_state& state = *state_;
  bool owned = true;
  bool wantsMore = true;
  std::uint32_t crc = 0;
  std::uint64_t length = 0;
  // The piece's own text ends once the input is read up to this byte.
  std::uint64_t capByte = endBit == TO_END ? fileSize : (endBit + 7) / 8;
  std::size_t history = 0;  // text kept before the output, up to a window

  const auto doubt = [&outcome](const char* why) {
    outcome.doubt = why;
    return outcome;
  };
  // Closes the running CRC and length into a segment and restarts them. Returns false when
  // MAX_SEGMENTS are already used.
  const auto endSegment = [&](bool endsMember, const unsigned char* trailer) {
    if (outcome.segmentCount == GzipPieceOutcome::MAX_SEGMENTS) return false;
    GzipSegment& segment = outcome.segments[outcome.segmentCount++];
    segment.crc = crc;
    segment.length = length;
    segment.endsMember = endsMember;
    if (endsMember) {
      segment.trailerCrc = littleEndian32(trailer);
      segment.trailerSize = littleEndian32(trailer + 4);
    }
    crc = 0;
    length = 0;
    return true;
  };
  // Starts inflating raw deflate at `bit` of the file, with `dict` (a
  // window of text) or none.
  std::uint64_t next = 0;  // the file's next byte not given to ISA-L
  // For a bit inside a byte, that byte's remaining high bits are handed to ISA-L through read_in.
  // For example, bit 8003 reads byte 1000, stores byte >> 3 as 5 bits, and sets `next` to 1001.
  const auto begin = [&](std::uint64_t bit, const unsigned char* dict,
                         std::size_t dictBytes) {
    isal_inflate_reset(&state);
    state.crc_flag = ISAL_DEFLATE;
    if (dictBytes > 0) {
      isal_inflate_set_dict(&state, const_cast<unsigned char*>(dict),
                            static_cast<std::uint32_t>(dictBytes));
      std::memmove(text_.get(), dict, dictBytes);
    }
    history = dictBytes;
    next = bit >> 3;
    const unsigned shift = bit & 7;
    if (shift != 0) {
      unsigned char byte;
      if (readFully(source, next, &byte, 1) != 1) return false;
      state.read_in = byte >> shift;
      state.read_in_length = static_cast<int>(8 - shift);
      ++next;
    }
    return true;
  };
  // Piece 0 gets no window; every other piece gets the window its start was found with.
  if (!begin(startBit, window, window != nullptr ? WINDOW_BYTES : 0))
    return doubt("truncated at the piece's start");
  inputStart_ = 0;
  inputSize_ = 0;

  for (;;) {
    if (next < inputStart_ || next >= inputStart_ + inputSize_) {
      if (next >= fileSize || !load(source, fileSize, next)) {
        if (owned) return doubt("the data ends inside a member");
        break;
      }
    }
    const std::uint64_t limit = std::min(inputStart_ + inputSize_, capByte);
    if (next > limit) return doubt("the piece's end is not a block start");
    state.next_in = input_.get() + (next - inputStart_);
    state.avail_in = static_cast<std::uint32_t>(limit - next);
    unsigned char* const out = text_.get() + history;
    state.next_out = out;
    state.avail_out = static_cast<std::uint32_t>(TEXT_BYTES);
    const std::uint64_t before = next;
    // The bits of the last byte from the end on are hidden behind the
    // first bits of a dynamic block's header, which ISA-L can't read on
    // from: it stops exactly at the end, whatever block follows there.
    const unsigned endShift = endBit & 7;
    // For endShift 3, bits 0–2 of the last byte are kept, bits 3–4 cleared and bits 5–7 set. The
    // bits from the end on then read as a non-final dynamic block whose header needs more input,
    // so ISA-L stops at `endBit`. The byte is restored right after the call.
    const bool hideEnd = owned && endBit != TO_END && endShift != 0 &&
                         limit == capByte && capByte > next;
    unsigned char* const lastByte =
        hideEnd ? input_.get() + (capByte - 1 - inputStart_) : nullptr;
    const unsigned char lastValue = hideEnd ? *lastByte : 0;
    if (hideEnd) {
      *lastByte = static_cast<unsigned char>(
          (lastValue & ((1u << endShift) - 1)) | (0xffu << (endShift + 2)));
    }
    const int status = isal_inflate(&state);
    if (hideEnd) *lastByte = lastValue;
    // `next` advances by the whole bytes ISA-L took from the buffer.
    next =
        inputStart_ + static_cast<std::uint64_t>(state.next_in - input_.get());
    const std::size_t produced = static_cast<std::size_t>(state.next_out - out);
    if (produced > 0) {
      if (owned) {
        crc = crc32Update(crc, out, produced);
        length += produced;
        outcome.textBytes += produced;
        // A sink that declines owned text leaves the piece unfinished, hence a doubt.
        if (!sink(reinterpret_cast<const char*>(out), produced, true)) {
          return doubt("the reader stopped");
        }
      } else {
        wantsMore = sink(reinterpret_cast<const char*>(out), produced, false);
        if (!wantsMore) break;
      }
      // Keep the last window of text before the next output.
      const std::size_t total = history + produced;
      // Only the last window of text is kept, moved to the front of `text_`, for the next output's
      // back-references.
      const std::size_t keep = std::min(total, WINDOW_BYTES);
      std::memmove(text_.get(), text_.get() + total - keep, keep);
      history = keep;
    }
    if (status < 0) {
      if (owned) return doubt("the deflate data is not valid");
      break;
    }
    // ISA-L may hold unread bits of bytes it has taken, so the exact position is the byte count
    // minus them.
    const std::uint64_t bitAt =
        next * 8 - static_cast<std::uint64_t>(state.read_in_length);
    if (state.block_state == ISAL_BLOCK_FINISH) {
      // The member ends: its trailer, then another member or the end.
      const std::uint64_t trailerAt = (bitAt + 7) / 8;
      unsigned char trailer[TRAILER_BYTES];
      if (readFully(source, trailerAt, trailer, TRAILER_BYTES) !=
          TRAILER_BYTES) {
        if (owned) return doubt("the data ends inside a member's trailer");
        break;
      }
      if (owned && !endSegment(true, trailer)) {
        return doubt("too many members in a piece");
      }
      const std::uint64_t after = trailerAt + TRAILER_BYTES;
      // A member ending at the end of the file fits only a piece that runs to the end. Otherwise
      // the next piece's start would lie in no member.
      if (after == fileSize) {
        if (owned && endBit != TO_END) {
          return doubt("the file ends before the piece's end");
        }
        outcome.reachedEnd = owned;
        break;
      }
      unsigned char header[MAX_HEADER_BYTES];
      const std::size_t got =
          readFully(source, after, header,
                    static_cast<std::size_t>(std::min<std::uint64_t>(
                        MAX_HEADER_BYTES, fileSize - after)));
      const std::size_t headerBytes = gzipHeaderSize(header, got);
      if (headerBytes == 0) {
        if (owned) return doubt("bytes after a member are not a gzip member");
        break;
      }
      // Each member is inflated with no dictionary, as its back-references never reach the
      // previous member.
      begin((after + headerBytes) * 8, nullptr, 0);
      continue;
    }
    // `avail_out > 0` means ISA-L stopped for want of input rather than room.
    if (owned && endBit != TO_END && next == capByte && state.avail_in == 0 &&
        state.avail_out > 0) {
      // Every byte up to the end was given, and ISA-L stopped for want of
      // input: it must be between blocks, exactly at the end.
      if (bitAt != endBit ||
          (state.block_state != ISAL_BLOCK_NEW_HDR &&
           state.block_state != ISAL_BLOCK_HDR) ||
          state.tmp_in_size != 0) {
        return doubt("the piece does not end at the next piece's start");
      }
      if (!endSegment(false, nullptr)) {
        return doubt("too many members in a piece");
      }
      // From here on, text is unowned and the input is no longer capped.
      owned = false;
      capByte = fileSize;
      // The text after the piece's own is inflated afresh from the end,
      // with the window before it, the end's bits no longer hidden.
      if (!begin(endBit, text_.get(), history)) break;
      // An empty call marks the boundary between the piece's own text and what follows; its answer
      // decides whether to go on.
      wantsMore = sink(nullptr, 0, false);
      if (!wantsMore) break;
      continue;
    }
    // This guards against ISA-L taking no input and giving no output while input remains.
    if (produced == 0 && next == before && state.avail_in > 0) {
      if (owned) return doubt("inflating makes no progress");
      break;
    }
  }
  // Leaving the loop while still owned with an end bit means the end was never reached.
  if (owned && endBit != TO_END) {
    return doubt("the piece does not reach the next piece's start");
  }
  return outcome;
}

// At least two slots exist, since a plan needs two pieces.
GzipPieces::GzipPieces(std::size_t maxPieces)
    : maxPieces_(std::max<std::size_t>(maxPieces, 2)),
      starts_(new GzipPieceStart[maxPieces_]),
      outcomes_(new GzipPieceOutcome[maxPieces_]),
      ends_(new std::uint64_t[maxPieces_]) {}

bool GzipPieces::plan(const ByteSource& source, std::uint64_t fileSize,
                      unsigned threads, const GzipPieceSettings& settings) {
  if (!plan_.make(source, fileSize, threads, maxPieces_, settings))
    return false;
  for (std::size_t k = 0; k < plan_.pieces(); ++k) {
    starts_[k].state = GzipPieceStart::State::kPending;
    outcomes_[k] = GzipPieceOutcome();
    ends_[k] = NOT_INFLATED;
  }
  // Piece 0 starts at the first deflate bit; the others wait for the locator.
  starts_[0].state = GzipPieceStart::State::kFound;
  starts_[0].bit = plan_.firstBit();
  return true;
}

// Each found start beyond the last one kept ends that piece. Other pieces get NOT_INFLATED, and
// the last piece kept runs TO_END. With starts at bits 0, 900, none and 2500 for pieces 0–3, the
// ends are 900, 2500, NOT_INFLATED and TO_END.
void GzipPieces::settle() {
  std::size_t last = 0;
  for (std::size_t k = 1; k < plan_.pieces(); ++k) {
    ends_[k] = NOT_INFLATED;
    if (starts_[k].state != GzipPieceStart::State::kFound ||
        starts_[k].bit <= starts_[last].bit) {
      continue;
    }
    ends_[last] = starts_[k].bit;
    last = k;
  }
  ends_[last] = GzipPieceInflater::TO_END;
}

void GzipPieces::inflate(std::size_t k, const ByteSource& source,
                         GzipPieceInflater& inflater,
                         const GzipPieceInflater::Sink& sink) {
  outcomes_[k] =
      inflater.inflate(source, plan_.fileSize(), starts_[k].bit,
                       k == 0 ? nullptr : starts_[k].window, ends_[k], sink);
}

// CRCs are combined across segments in piece order, so a member split over pieces is checked whole
// against its trailer. The length is compared modulo 2^32, as the trailer stores it. `ended` comes
// from the last inflated piece.
const char* GzipPieces::verdict() const {
  std::uint32_t crc = 0;
  std::uint64_t length = 0;
  bool ended = false;
  for (std::size_t k = 0; k < plan_.pieces(); ++k) {
    if (!inflated(k)) continue;
    const GzipPieceOutcome& outcome = outcomes_[k];
    if (!outcome.done) return "a piece was not inflated";
    if (outcome.doubt != nullptr) return outcome.doubt;
    for (std::size_t s = 0; s < outcome.segmentCount; ++s) {
      const GzipSegment& segment = outcome.segments[s];
      crc = crc32Combine(crc, segment.crc, segment.length);
      length += segment.length;
      if (!segment.endsMember) continue;
      if (crc != segment.trailerCrc ||
          static_cast<std::uint32_t>(length) != segment.trailerSize) {
        return "a member's CRC or length differs from its trailer";
      }
      crc = 0;
      length = 0;
    }
    ended = outcome.reachedEnd;
  }
  return ended ? nullptr : "the pieces do not reach the end of the file";
}

}  // namespace gcwindow
