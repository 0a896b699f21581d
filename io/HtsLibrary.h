// HtsLibrary gives the htslib functions the sample reader uses, from the
// shared library loaded the first time a sample is read (dlopen of
// libhts.so.3), so that a run that reads no sample neither loads htslib and
// what it links nor needs it installed: a run's start stays that of the
// survey alone.
//
// Thread-safe: the library is loaded once, whatever the number of threads
// asking at once; the functions are htslib's own.
#ifndef GCWINDOW_IO_HTSLIBRARY_H_
#define GCWINDOW_IO_HTSLIBRARY_H_

#include <htslib/hts.h>
#include <htslib/sam.h>

#include <string>

namespace gcwindow {

struct HtsLibrary {
  decltype(&::hts_open) open;
  decltype(&::hts_close) close;
  decltype(&::hts_get_format) getFormat;
  decltype(&::hts_set_fai_filename) setFaiFilename;
  decltype(&::hts_set_opt) setOpt;
  decltype(&::hts_set_threads) setThreads;
  decltype(&::hts_set_log_level) setLogLevel;
  decltype(&::hts_check_EOF) checkEof;
  decltype(&::sam_hdr_read) hdrRead;
  decltype(&::sam_hdr_destroy) hdrDestroy;
  decltype(&::sam_hdr_nref) hdrNref;
  decltype(&::sam_hdr_tid2name) hdrTid2name;
  decltype(&::sam_hdr_tid2len) hdrTid2len;
  decltype(&::sam_hdr_find_tag_id) hdrFindTagId;
  decltype(&::sam_read1) read1;
  decltype(&::bam_init1) init1;
  decltype(&::bam_destroy1) destroy1;
  decltype(&::bam_endpos) endpos;
};

// htslib's functions, its messages switched off, or null when the library
// can't be loaded; then `*why` (when not null) says why, naming the library.
const HtsLibrary* htsLibrary(std::string* why);

}  // namespace gcwindow

#endif  // GCWINDOW_IO_HTSLIBRARY_H_
