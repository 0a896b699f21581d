/*
 * Lists the kernels of this build fastest first, each row gated by its CPU test, and picks one by
 * walking that list in order. setUpCounters gives a scan the counters the chosen kernel adds into.
 * foldCounters must then run after the scan, to add those counters into gcHistogram and zero them
 * for the next file.
 */
#include "scan/KernelTable.h"

#include <cstring>
#include <string>

namespace gcwindow {
namespace {

bool always() { return true; }

#if GCWINDOW_X86_KERNELS
// A row is skipped when any one of these features is missing, so every instruction the row's
// kernel uses must be in this list.
bool hasAvx2() {
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("pclmul") &&
         __builtin_cpu_supports("popcnt") && __builtin_cpu_supports("bmi") &&
         __builtin_cpu_supports("bmi2");
}

bool hasAvx512() {
  return __builtin_cpu_supports("avx512f") &&
         __builtin_cpu_supports("avx512bw") &&
         __builtin_cpu_supports("avx512dq") &&
         __builtin_cpu_supports("avx512vbmi") &&
         __builtin_cpu_supports("avx512vpopcntdq") &&
         __builtin_cpu_supports("gfni") && __builtin_cpu_supports("bmi2") &&
         __builtin_cpu_supports("popcnt");
}
#endif

}  // namespace

// Order is the preference: fastestKernel takes the first row whose test passes, and the portable
// row comes last with the always test.
const ScanKernel kScanKernels[] = {
#if GCWINDOW_X86_KERNELS
    {"avx512", hasAvx512, scan::scanAvx512Text, scan::scanAvx512Bits,
     scan::classifyAvx512Text, scan::scanAvx512Many, scan::finishAvx512Many,
     true, true, true},
    {"avx2", hasAvx2, scan::scanAvx2Text, scan::scanAvx2Bits,
     scan::classifyAvx2Text, scan::scanAvx2Many, scan::finishAvx2Many, true,
     false, false},
#endif
#if GCWINDOW_NEON_KERNEL
    // Every AArch64 CPU has NEON.
    {"neon", always, scan::scanNeonText, scan::scanNeonBits,
     scan::classifyNeonText, scan::scanNeonMany, scan::finishNeonMany, true,
     false, false},
#endif
    {"portable", always, scan::scanPortableText, scan::scanPortableBits,
     scan::classifyPortableText, scan::scanPortableMany,
     scan::finishPortableMany, false, false, false},
};
const std::size_t kScanKernelCount =
    sizeof kScanKernels / sizeof kScanKernels[0];

const ScanKernel& fastestKernel() {
  for (const ScanKernel& kernel : kScanKernels) {
    if (kernel.available()) return kernel;
  }
  // Not reached while the last row's test is always; it still returns the portable row.
  return kScanKernels[kScanKernelCount - 1];
}

void setUpCounters(const ScanKernel& kernel, scan::ScanState& state,
                   std::unique_ptr<std::uint64_t[]>& storage,
                   unsigned bandCopies) {
  const std::uint64_t f = state.fragLen;
  storage.reset();
  state.counters = state.gcHistogram;
  state.copies = 1;
  state.padded = false;
  state.bandStride = 0;
  // Above this length the kernel adds straight into gcHistogram with one copy and storage left
  // empty.
  if (f > scan::MAX_FRAGLEN_FOR_COPIES) return;
  if (!kernel.countsByLevel) {
    // Interleaved layout: counter c belongs to G/C level c / copies, which foldCounters relies on.
    storage.reset(new std::uint64_t[scan::HISTOGRAM_COPIES * (f + 1)]());
    state.counters = storage.get();
    state.copies = scan::HISTOGRAM_COPIES;
  } else if (kernel.paddedCounters) {
    // Each copy starts a cache line; the padding above one copy is the
    // padding below the next.
    const std::uint64_t stride =
        (f + 1 + scan::BAND_PADDING + 7) & ~std::uint64_t{7};
    // The 8 extra words leave room to move first forward by up to 7 words to a 64-byte boundary.
    storage.reset(
        new std::uint64_t[scan::BAND_PADDING + bandCopies * stride + 8]());
    std::uint64_t* first = storage.get() + scan::BAND_PADDING;
    while (reinterpret_cast<std::uintptr_t>(first) % 64 != 0) ++first;
    state.counters = first;
    state.padded = true;
    // A stride of 0 tells foldCounters there are no band copies to add.
    if (bandCopies > 1) state.bandStride = stride;
  }
}

void foldCounters(scan::ScanState& state) {
  const unsigned copies = state.copies;
  // With 4 copies and fragLen 2 this is 12 counters, and counter 5 adds to level 1.
  const std::uint64_t counters = copies * (state.fragLen + 1);
  for (std::uint64_t c = 0; c < counters; ++c) {
    state.gcHistogram[c / copies] += state.counters[c];
    state.counters[c] = 0;
  }
  // In the padded case copies is 1, so the loop above folded band copy 0; the others lie a stride
  // apart.
  if (state.bandStride == 0) return;
  for (unsigned k = 1; k < scan::BAND_COPIES; ++k) {
    std::uint64_t* const copy = state.counters + k * state.bandStride;
    for (std::uint64_t v = 0; v <= state.fragLen; ++v) {
      state.gcHistogram[v] += copy[v];
      copy[v] = 0;
    }
  }
}

const ScanKernel* findKernel(const char* name) {
  for (const ScanKernel& kernel : kScanKernels) {
    if (std::strcmp(kernel.name, name) == 0) return &kernel;
  }
  return nullptr;
}

const ScanKernel* chooseKernel(const char* name, std::string* why) {
  // Null or empty picks the fastest row without naming it.
  if (name == nullptr || *name == '\0') return &fastestKernel();
  const ScanKernel* kernel = findKernel(name);
  if (kernel == nullptr) {
    *why = " names no scan kernel: the kernels are ";
    for (std::size_t k = 0; k < kScanKernelCount; ++k) {
      *why += (k == 0 ? "" : ", ") + std::string(kScanKernels[k].name);
    }
    return nullptr;
  }
  if (!kernel->available()) {
    *why = std::string(": this CPU can't run the ") + kernel->name + " kernel";
    return nullptr;
  }
  return kernel;
}

}  // namespace gcwindow
