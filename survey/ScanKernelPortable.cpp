// The scan kernel for any CPU: bytes are classified one at a time through a
// table, and positions are packed run by run.
#include "survey/ScanKernelImpl.h"

namespace gcwindow {
namespace scan {
namespace {

constexpr unsigned char NL = 1, GT = 2, GC = 4, BASE = 8;

struct ByteClassTable {
  unsigned char of[256];
  constexpr ByteClassTable() : of() {
    of[static_cast<unsigned char>('\n')] = NL;
    of[static_cast<unsigned char>('>')] = GT;
    for (unsigned char c : "ATat") of[c] = BASE;
    for (unsigned char c : "CGcg") of[c] = BASE | GC;
    of[0] = 0;  // the literals' terminating NULs
  }
};
constexpr ByteClassTable kByteClass;

struct PortableOps : TableCount {
  static ByteMasks classify(const unsigned char* p) {
    ByteMasks m = {0, 0, 0, 0};
    for (unsigned i = 0; i < 64; ++i) {
      const std::uint64_t c = kByteClass.of[p[i]];
      m.nl |= (c & 1) << i;
      m.gt |= ((c >> 1) & 1) << i;
      m.gc |= ((c >> 2) & 1) << i;
      m.base |= ((c >> 3) & 1) << i;
    }
    return m;
  }

  static void compact(std::uint64_t keep, std::uint64_t& a, std::uint64_t& b) {
    compactRuns(keep, a, b);
  }
};

}  // namespace

void scanPortable(ScanState& state, const unsigned char* data,
                  std::size_t size) {
  scanBytes<PortableOps>(state, data, size);
}

}  // namespace scan
}  // namespace gcwindow
