/*
 * Reads one sample. htslib's format detection decides whether the file holds alignments, read a
 * record at a time through the Hts handles, or a fragments text, read in blocks through InputFile
 * and split into lines; next() dispatches on the kind found. Both paths share the tally, the
 * record names and the fault. fail() stores the fault, after which next() returns false until the
 * next open(). open() resets all of this, so one reader serves many samples in turn, while close()
 * only drops the file handles.
 */
#include "io/SampleReader.h"

#include <htslib/hts.h>
#include <htslib/sam.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "io/HtsLibrary.h"

namespace gcwindow {

// Owns htslib's file, header and record and releases them through the library in reverse order of
// making. A null member is skipped, so a partly filled Hts left by a failed open() is released as
// well.
struct SampleReader::Hts {
  explicit Hts(const HtsLibrary* library) : lib(library) {}
  const HtsLibrary* lib;
  htsFile* file = nullptr;
  sam_hdr_t* header = nullptr;
  bam1_t* record = nullptr;
  bool cram = false;

  ~Hts() {
    if (record != nullptr) lib->destroy1(record);
    if (header != nullptr) lib->hdrDestroy(header);
    if (file != nullptr) lib->close(file);
  }
};

namespace {

// Larger values are refused: a coordinate past any genome, and the sums of
// two stay far from overflow.
constexpr std::uint64_t MAX_COORDINATE = std::uint64_t{1} << 62;

// Accepts only ASCII digits: an empty text, a sign or a space is refused. *value is left untouched
// when the text is refused.
bool parseCoordinate(std::string_view text, std::uint64_t* value) {
  if (text.empty()) return false;
  std::uint64_t v = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
    if (v >= MAX_COORDINATE) return false;
  }
  *value = v;
  return true;
}

// Any path stat() succeeds on counts, a directory included; the empty path is refused before the
// call.
bool fileExists(const std::string& path) {
  struct stat info;
  return !path.empty() && stat(path.c_str(), &info) == 0;
}

// The file a REF_PATH or REF_CACHE template names for MD5 sum `md5`: "%s"
// is the sum (or what is left of it), "%Ns" its next N characters.
std::string expandTemplate(std::string_view pattern, const std::string& md5) {
  std::string path;
  std::size_t used = 0;
  // "/cache/%2s/%s" with sum "abcdef" gives "/cache/ab/cdef". A width is clipped to what is left
  // of the sum. A '%' at the end, or one not followed by digits and 's', is copied as it is, along
  // with the characters after it.
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != '%' || i + 1 == pattern.size()) {
      path += pattern[i];
      continue;
    }
    std::size_t j = i + 1;
    std::size_t width = 0;
    while (j < pattern.size() && pattern[j] >= '0' && pattern[j] <= '9') {
      width = width * 10 + static_cast<std::size_t>(pattern[j] - '0');
      ++j;
    }
    if (j < pattern.size() && pattern[j] == 's') {
      const std::size_t take =
          width == 0 ? md5.size() - used : std::min(width, md5.size() - used);
      path += md5.substr(used, take);
      used += take;
      i = j;
    } else {
      path += pattern[i];
    }
  }
  return path;
}

// Whether a local file that htslib would read holds the reference of a
// record with MD5 sum `md5` (may be empty) and UR `ur` (may be empty).
bool referenceFindable(const std::string& md5, const std::string& ur) {
  std::string local = ur;
  if (local.rfind("file://", 0) == 0) local = local.substr(7);
  if (fileExists(local)) return true;
  if (md5.empty()) return false;
  for (const char* variable : {"REF_CACHE", "REF_PATH"}) {
    const char* value = std::getenv(variable);
    if (value == nullptr) continue;
    std::string_view list(value);
    while (!list.empty()) {
      // Entries are separated by ':', except inside a URL's "://".
      std::size_t colon = 0;
      while (colon < list.size() &&
             (list[colon] != ':' || list.substr(colon, 3) == "://")) {
        colon += list[colon] == ':' ? 3 : 1;
      }
      const std::string_view entry = list.substr(0, colon);
      list.remove_prefix(std::min(list.size(), colon + 1));
      if (entry.find("://") != std::string_view::npos) continue;
      std::string pattern(entry);
      // An entry without '%' is a directory: "/refs" names "/refs/<sum>".
      if (pattern.find('%') == std::string::npos) pattern += "/%s";
      if (fileExists(expandTemplate(pattern, md5))) return true;
    }
  }
  return false;
}

// The value of tag `key` on the @SQ line whose SN is `name`, or "" when there is none. The
// kstring's buffer is freed in every case; free() of a null pointer does nothing.
std::string headerTag(const HtsLibrary& lib, sam_hdr_t* header,
                      const char* name, const char* key) {
  kstring_t value = {0, 0, nullptr};
  std::string result;
  if (lib.hdrFindTagId(header, "SQ", "SN", name, key, &value) == 0) {
    result.assign(value.s, value.l);
  }
  free(value.s);
  return result;
}

}  // namespace

SampleReader::SampleReader() : text_(std::make_unique<InputFile>()) {}

SampleReader::~SampleReader() { close(); }

// Stores the fault and its words and returns false, so callers can return fail(...) directly.
bool SampleReader::fail(SampleFault fault, std::string text) {
  fault_ = fault;
  faultText_ = std::move(text);
  return false;
}

bool SampleReader::open(const char* path, const SampleOptions& options) {
  // Everything next() and the accessors read is reset before the first step that can fail. A
  // failed open() therefore leaves a fault set, and next() returns false at once, even when kind_
  // was already set.
  close();
  options_ = options;
  kind_ = Kind::kNone;
  ids_.clear();
  names_.clear();
  lengths_.clear();
  tally_ = FragmentTally();
  fragments_ = 0;
  fault_ = SampleFault::kNone;
  faultText_.clear();
  sortOrder_.clear();
  lineNo_ = 0;
  line_.clear();

  std::string why;
  const HtsLibrary* const lib = htsLibrary(&why);
  if (lib == nullptr) return fail(SampleFault::kOpen, why);
  auto hts = std::make_unique<Hts>(lib);
  // Cleared so that a null return that sets no errno is reported as ENOENT rather than as a stale
  // errno.
  errno = 0;
  hts->file = lib->open(path, "r");
  if (hts->file == nullptr) {
    return fail(SampleFault::kOpen, std::strerror(errno != 0 ? errno : ENOENT));
  }
  const htsFormat* format = lib->getFormat(hts->file);
  const bool alignments =
      format->format == bam || format->format == cram ||
      (format->format == sam && format->category == sequence_data);
  if (!alignments) {
    // The htslib handle is dropped before the same path is opened as text, so the file is not held
    // open twice.
    hts.reset();
    if (!text_->open(path)) {
      return fail(SampleFault::kOpen, std::strerror(errno));
    }
    kind_ = Kind::kFragments;
    textEnded_ = false;
    blockLeft_ = 0;
    return true;
  }
  kind_ = Kind::kAlignments;
  hts->cram = format->format == cram;
  if (hts->cram) {
    if (options_.reference != nullptr) {
      lib->setFaiFilename(hts->file, options_.reference);
    }
    // Sequences and qualities are never looked at: CRAM need not decode
    // them.
    lib->setOpt(hts->file, CRAM_OPT_REQUIRED_FIELDS,
                SAM_QNAME | SAM_FLAG | SAM_RNAME | SAM_POS | SAM_MAPQ |
                    SAM_CIGAR | SAM_RNEXT | SAM_PNEXT | SAM_TLEN);
  }
  // The end is checked before htslib's threads start: asked of a truncated
  // file with its threads running, the check can wait forever on them.
  if (format->format != sam && lib->checkEof(hts->file) == 0) {
    return fail(SampleFault::kTruncated,
                "truncated: the file lacks the end-of-file block it ends with");
  }
  if (options_.htsThreads > 0) lib->setThreads(hts->file, options_.htsThreads);
  hts->header = lib->hdrRead(hts->file);
  if (hts->header == nullptr) {
    return fail(SampleFault::kCorrupt, "its header could not be read");
  }
  hts->record = lib->init1();
  if (hts->record == nullptr) throw std::bad_alloc();
  const int refs = lib->hdrNref(hts->header);
  // names_ and lengths_ are indexed by tid, so a fragment's record from an alignment file is the
  // header's tid.
  for (int tid = 0; tid < refs; ++tid) {
    names_.emplace_back(lib->hdrTid2name(hts->header, tid));
    lengths_.push_back(lib->hdrTid2len(hts->header, tid));
  }
  kstring_t order = {0, 0, nullptr};
  if (lib->hdrFindTagId(hts->header, "HD", nullptr, nullptr, "SO", &order) ==
      0) {
    sortOrder_.assign(order.s, order.l);
  }
  free(order.s);
  // Only a fully opened handle set is kept. Each early return destroys the local hts, whose
  // destructor closes what was opened.
  hts_ = std::move(hts);
  return true;
}

void SampleReader::close() {
  // block_ points into InputFile's buffer, so it is cleared together with the input. Names, tally
  // and fault stay.
  hts_.reset();
  text_->close();
  block_ = nullptr;
  blockLeft_ = 0;
}

bool SampleReader::next(Fragment* fragment) {
  if (fault_ != SampleFault::kNone) return false;
  if (kind_ == Kind::kAlignments) return nextAlignment(fragment);
  if (kind_ == Kind::kFragments) return nextLine(fragment);
  return false;
}

// Reads records until one makes a fragment. read1 returning -1 is the end; anything lower is a
// failure, which describeReadFailure() explains. Each record counts in tally_.records before its
// filters. Each record that makes no fragment is then counted once, by a skip reason or as a mate,
// except the single-end read that stops the read for want of a length.
bool SampleReader::nextAlignment(Fragment* fragment) {
  bam1_t* const b = hts_->record;
  for (;;) {
    const int got = hts_->lib->read1(hts_->file, hts_->header, b);
    if (got == -1) return false;
    if (got < -1) {
      describeReadFailure();
      return false;
    }
    ++tally_.records;
    const bam1_core_t& core = b->core;
    const std::uint16_t flag = core.flag;
    if (flag & BAM_FSECONDARY) {
      tally_.skip(SkipReason::kSecondary);
      continue;
    }
    if (flag & BAM_FSUPPLEMENTARY) {
      tally_.skip(SkipReason::kSupplementary);
      continue;
    }
    const bool paired = (flag & BAM_FPAIRED) != 0;
    // Without a length, a single-end read has no fragment: any of them, not
    // only a first one (a file merged from paired and single-end runs),
    // stops the read rather than making a fragment of no length.
    if (!paired && options_.fragmentLength <= 0) {
      return fail(SampleFault::kNeedsFragmentLength,
                  std::string("it holds single-end reads (the first is ") +
                      bam_get_qname(b) +
                      "): give --fragment-length, the length each read "
                      "is extended to from its 5' end");
    }
    std::int64_t tlen = core.isize;
    if (paired) {
      // One record of each pair stands for the fragment.
      const bool sameStart = core.tid == core.mtid && core.pos == core.mpos;
      const bool first = (flag & BAM_FREAD2) == 0;
      // With mates at 100 and 250 and TLEN +150 and -150, the first stands and the second counts
      // as a mate. When both mates start at one position with a nonzero TLEN, the first in the
      // pair stands whatever the signs; with TLEN 0, the first stands too.
      const bool stands = sameStart && tlen != 0 ? first
                          : tlen > 0             ? true
                          : tlen < 0             ? false
                                                 : first;
      if (!stands) {
        ++tally_.mates;
        continue;
      }
      // Only the standing record reaches this check; the other was already counted as a mate.
      if (flag & (BAM_FUNMAP | BAM_FMUNMAP)) {
        tally_.skip(SkipReason::kUnmapped);
        continue;
      }
    } else if (flag & BAM_FUNMAP) {
      tally_.skip(SkipReason::kUnmapped);
      continue;
    }
    if (flag & BAM_FQCFAIL) {
      tally_.skip(SkipReason::kQcFail);
      continue;
    }
    if ((flag & BAM_FDUP) && !options_.keepDuplicates) {
      tally_.skip(SkipReason::kDuplicate);
      continue;
    }
    if (core.qual < options_.minMapq) {
      tally_.skip(SkipReason::kLowMapq);
      continue;
    }
    // A record not flagged unmapped but placed on no reference is still skipped as unmapped.
    if (core.tid < 0) {
      tally_.skip(SkipReason::kUnmapped);
      continue;
    }
    std::int64_t start = core.pos;
    std::int64_t end = 0;
    if (paired) {
      // TLEN is made positive so that the standing mate's own pos always starts the fragment: with
      // both mates at 100 and the first's TLEN -150, the fragment is [100, 250).
      if (core.tid != core.mtid || !(flag & BAM_FPROPER_PAIR) || tlen == 0) {
        tally_.skip(SkipReason::kNotProperPair);
        continue;
      }
      if (tlen < 0) tlen = -tlen;
      if (tlen > options_.maxFragment) {
        tally_.skip(SkipReason::kTooLong);
        continue;
      }
      end = start + tlen;
    } else if (flag & BAM_FREVERSE) {
      // The fragment ends where the alignment ends and reaches back fragmentLength: endpos 500 and
      // length 200 give [300, 500). Endpos 120 gives start -80, which is skipped below as past the
      // record.
      end = hts_->lib->endpos(b);
      start = end - options_.fragmentLength;
    } else {
      end = start + options_.fragmentLength;
    }
    if (start < 0) {
      tally_.skip(SkipReason::kPastRecord);
      continue;
    }
    // Both casts are safe from sign trouble: tid was checked non-negative and start was checked
    // just above.
    fragment->record = static_cast<std::uint32_t>(core.tid);
    fragment->start = static_cast<std::uint64_t>(start);
    fragment->end = static_cast<std::uint64_t>(end);
    ++fragments_;
    return true;
  }
}

// When a given reference file exists, the loop does not run and the failure is reported as corrupt
// data. Otherwise the first @SQ record whose reference can't be found locally is named, and if
// every record's reference can be found, the failure is again reported as corrupt.
void SampleReader::describeReadFailure() {
  if (hts_->cram) {
    // A CRAM record can't be decoded without its reference: name the
    // first record whose reference no file htslib reads holds.
    const bool given =
        options_.reference != nullptr && fileExists(options_.reference);
    for (std::size_t tid = 0; tid < names_.size() && !given; ++tid) {
      const char* name = names_[tid].c_str();
      const std::string md5 = headerTag(*hts_->lib, hts_->header, name, "M5");
      const std::string ur = headerTag(*hts_->lib, hts_->header, name, "UR");
      if (referenceFindable(md5, ur)) continue;
      std::string text = "the CRAM reference of record " + names_[tid];
      if (!md5.empty()) text += " (M5 " + md5 + ")";
      text +=
          " was not found: htslib looks in REF_PATH and REF_CACHE by the M5 "
          "sum and at the file of the @SQ line's UR";
      if (!ur.empty()) text += " (" + ur + ")";
      fail(SampleFault::kCramReferenceMissing, text);
      return;
    }
  }
  fail(SampleFault::kCorrupt, "its data could not be decoded after record " +
                                  std::to_string(tally_.records) +
                                  ": it is truncated or damaged");
}

// Lines lying wholly in one block are handed to takeLine as views into the block, without copying;
// a line split across blocks is gathered in line_. At the input's end, an input fault wins over a
// leftover line. Otherwise the leftover line is taken as a last line that lacks its line feed.
bool SampleReader::nextLine(Fragment* fragment) {
  for (;;) {
    if (blockLeft_ == 0) {
      if (textEnded_) return false;
      if (!text_->nextBlock(&block_, &blockLeft_)) {
        textEnded_ = true;
        if (text_->fault() != InputFault::kNone) {
          return fail(SampleFault::kInput, text_->faultText());
        }
        if (!line_.empty()) {
          // The last line may lack its line feed.
          std::string last;
          last.swap(line_);
          if (takeLine(last, fragment)) return true;
          if (fault_ != SampleFault::kNone) return false;
        }
        return false;
      }
    }
    const char* eol =
        static_cast<const char*>(std::memchr(block_, '\n', blockLeft_));
    const std::size_t size =
        eol != nullptr ? static_cast<std::size_t>(eol - block_) : blockLeft_;
    // The +1 leaves room for a carriage return, which takeLine strips before applying the exact
    // limit, so a line of 4096 bytes plus CR passes here. The check runs for each block, which
    // bounds how much line_ can hold.
    if (line_.size() + size > MAX_LINE_BYTES + 1) {
      ++lineNo_;
      return fail(SampleFault::kLineTooLong,
                  "line " + std::to_string(lineNo_) + " is longer than " +
                      std::to_string(MAX_LINE_BYTES) + " bytes");
    }
    if (eol == nullptr) {
      line_.append(block_, size);
      blockLeft_ = 0;
      continue;
    }
    std::string_view line(block_, size);
    if (!line_.empty()) {
      line_.append(block_, size);
      // The view into line_ lives only until line_ is cleared below, so takeLine copies the name
      // before keeping it.
      line = line_;
    }
    // The block is advanced past the line feed before takeLine runs, so a returned fragment leaves
    // block_ at the start of the next line.
    block_ += size + 1;
    blockLeft_ -= size + 1;
    const bool taken = takeLine(line, fragment);
    line_.clear();
    if (taken) return true;
    if (fault_ != SampleFault::kNone) return false;
  }
}

bool SampleReader::takeLine(std::string_view line, Fragment* fragment) {
  ++lineNo_;
  // Editors on some systems start a UTF-8 file with a byte-order mark; it is
  // no part of the first record's name.
  constexpr std::string_view BYTE_ORDER_MARK = "\xEF\xBB\xBF";
  if (lineNo_ == 1 && line.substr(0, 3) == BYTE_ORDER_MARK) {
    line.remove_prefix(BYTE_ORDER_MARK.size());
  }
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (line.size() > MAX_LINE_BYTES) {
    return fail(SampleFault::kLineTooLong,
                "line " + std::to_string(lineNo_) + " is longer than " +
                    std::to_string(MAX_LINE_BYTES) + " bytes");
  }
  // Empty and '#' lines are not counted as records. lineNo_ still counts them, so fault messages
  // give the line's number in the file.
  if (line.empty() || line[0] == '#') return false;
  ++tally_.records;
  std::string_view columns[3];
  std::size_t found = 0;
  std::string_view rest = line;
  // Takes at most three columns; anything after the third tab stays unread. "chr1\t10\t" gives
  // three columns, the last one empty, which then fails as a number.
  while (found < 3) {
    const std::size_t tab = rest.find('\t');
    columns[found++] = rest.substr(0, tab);
    if (tab == std::string_view::npos) {
      rest = std::string_view();
      break;
    }
    rest.remove_prefix(tab + 1);
  }
  const std::string where = "line " + std::to_string(lineNo_) + ": ";
  if (found < 3) {
    return fail(SampleFault::kMalformedLine,
                where + "fewer than three tab-separated columns");
  }
  if (columns[0].empty()) {
    return fail(SampleFault::kMalformedLine, where + "an empty record name");
  }
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  if (!parseCoordinate(columns[1], &start)) {
    return fail(SampleFault::kMalformedLine,
                where + "the start is not a whole number below 2^62");
  }
  if (!parseCoordinate(columns[2], &end)) {
    return fail(SampleFault::kMalformedLine,
                where + "the end is not a whole number below 2^62");
  }
  if (end <= start) {
    return fail(SampleFault::kMalformedLine,
                where + "the end is not after the start");
  }
  // With maxFragment 1000, "c\t100\t1101" is skipped as too long, while "c\t100\t1100" is kept.
  if (end - start > static_cast<std::uint64_t>(options_.maxFragment)) {
    tally_.skip(SkipReason::kTooLong);
    return false;
  }
  const std::string name(columns[0]);
  auto it = ids_.find(name);
  if (it == ids_.end()) {
    // A new name gets the next id in order of first appearance, so ids_ and names_ always agree.
    // If "chr2" comes before "chr1", "chr2" is record 0 and "chr1" is record 1.
    it = ids_.emplace(name, static_cast<std::uint32_t>(names_.size())).first;
    names_.push_back(name);
  }
  fragment->record = it->second;
  fragment->start = start;
  fragment->end = end;
  ++fragments_;
  return true;
}

}  // namespace gcwindow
