#include "scan/KernelTable.h"

#include <cstring>

namespace gcwindow {
namespace {

bool always() { return true; }

#if GCWINDOW_X86_KERNELS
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
  return kScanKernels[kScanKernelCount - 1];
}

const ScanKernel* findKernel(const char* name) {
  for (const ScanKernel& kernel : kScanKernels) {
    if (std::strcmp(kernel.name, name) == 0) return &kernel;
  }
  return nullptr;
}

}  // namespace gcwindow
