/*
 * Loads htslib at run time with dlopen and looks up, with dlsym, each function HtsLibrary holds.
 * htsLibrary keeps the result in a function-local static, so the first caller loads it and every
 * later caller, on any thread, gets the same table or the same reason it failed. Loading stops at
 * the first soname that opens, and resolving stops at the first function not found.
 */
#include "io/HtsLibrary.h"

#include <dlfcn.h>
#include <htslib/hts_log.h>

namespace gcwindow {
namespace {

// The sonames tried, the one Debian installs first.
const char* const kLibraries[] = {"libhts.so.3", "libhts.so"};

// One load's outcome: the table, whether every function resolved, and otherwise the words saying
// why.
struct Loaded {
  HtsLibrary functions{};
  bool ok = false;
  std::string why;
};

// Casts the dlsym address to the member's pointer type; a null sets `why` to name the function.
// Chained with &&, the first missing one skips the rest, so `why` names that one.
template <class Function>
bool resolve(void* handle, const char* name, Function* function,
             std::string* why) {
  *function = reinterpret_cast<Function>(::dlsym(handle, name));
  if (*function != nullptr) return true;
  *why = std::string("htslib lacks ") + name;
  return false;
}

Loaded load() {
  Loaded loaded;
  void* handle = nullptr;
  for (const char* name : kLibraries) {
    // RTLD_NOW resolves the library's symbols at once; RTLD_LOCAL keeps them out of the global
    // namespace.
    handle = ::dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (handle != nullptr) break;
  }
  if (handle == nullptr) {
    // dlerror tells of the last failed dlopen, that is of the last soname tried.
    const char* error = ::dlerror();
    loaded.why = std::string("htslib (libhts.so.3) can't be loaded: ") +
                 (error != nullptr ? error : "not found") + "; install libhts3";
    return loaded;
  }
  HtsLibrary& f = loaded.functions;
  std::string& why = loaded.why;
  loaded.ok =
      resolve(handle, "hts_open", &f.open, &why) &&
      resolve(handle, "hts_close", &f.close, &why) &&
      resolve(handle, "hts_get_format", &f.getFormat, &why) &&
      resolve(handle, "hts_set_fai_filename", &f.setFaiFilename, &why) &&
      resolve(handle, "hts_set_opt", &f.setOpt, &why) &&
      resolve(handle, "hts_set_threads", &f.setThreads, &why) &&
      resolve(handle, "hts_set_log_level", &f.setLogLevel, &why) &&
      resolve(handle, "hts_check_EOF", &f.checkEof, &why) &&
      resolve(handle, "sam_hdr_read", &f.hdrRead, &why) &&
      resolve(handle, "sam_hdr_destroy", &f.hdrDestroy, &why) &&
      resolve(handle, "sam_hdr_nref", &f.hdrNref, &why) &&
      resolve(handle, "sam_hdr_tid2name", &f.hdrTid2name, &why) &&
      resolve(handle, "sam_hdr_tid2len", &f.hdrTid2len, &why) &&
      resolve(handle, "sam_hdr_find_tag_id", &f.hdrFindTagId, &why) &&
      resolve(handle, "sam_read1", &f.read1, &why) &&
      resolve(handle, "bam_init1", &f.init1, &why) &&
      resolve(handle, "bam_destroy1", &f.destroy1, &why) &&
      resolve(handle, "bam_endpos", &f.endpos, &why);
  // The library never prints: every fault is returned as words.
  if (loaded.ok) f.setLogLevel(HTS_LOG_OFF);
  return loaded;
}

}  // namespace

const HtsLibrary* htsLibrary(std::string* why) {
  // A function-local static is initialised once, other threads waiting for it, so load runs at
  // most once per process.
  static const Loaded loaded = load();
  if (loaded.ok) return &loaded.functions;
  if (why != nullptr) *why = loaded.why;
  return nullptr;
}

}  // namespace gcwindow
