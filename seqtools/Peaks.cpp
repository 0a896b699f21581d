#include "seqtools/Peaks.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// A fresh copy of `text` in an array of its length plus one byte, or null for
// a null `text`.
std::unique_ptr<char[]> copyText(const char* text) {
  if (text == nullptr) return nullptr;
  std::unique_ptr<char[]> copy(new char[std::strlen(text) + 1]);
  std::strcpy(copy.get(), text);
  return copy;
}

}  // namespace

Peak::Peak()
    : firstValue(-1),
      secondValue(-1),
      thirdValue(0),
      fourthValue(0),
      firstText(nullptr),
      secondText(nullptr) {}

Peak::Peak(char* firstString, char* secondString, int first, int second,
           int third)
    : firstValue(first),
      secondValue(second),
      thirdValue(third),
      fourthValue(0),
      firstText(nullptr),
      secondText(nullptr) {
  // Both copies stay with their holders until both exist, so a failed second
  // allocation releases the first: a constructor that throws has no
  // destructor to run.
  std::unique_ptr<char[]> firstCopy = copyText(firstString);
  std::unique_ptr<char[]> secondCopy = copyText(secondString);
  firstText = firstCopy.release();
  secondText = secondCopy.release();
}

Peak::~Peak() {
  delete[] firstText;
  delete[] secondText;
}

ChrPeaks::ChrPeaks() : peaks(nullptr), numPeaks(0), maxPeaks(0) {}

ChrPeaks::~ChrPeaks() {
  if (peaks == nullptr) return;
  for (int i = 0; i < numPeaks; ++i) delete peaks[i];
  delete[] peaks;
}

void ChrPeaks::addPeak(Peak* peak) {
  if (peaks == nullptr) {
    peaks = new Peak*[PEAK_SLOTS_STEP];
    maxPeaks = PEAK_SLOTS_STEP;
  } else if (numPeaks + 1 >= maxPeaks) {
    // Growing before the last slot fills keeps one slot free at all times.
    // The new array is made before any field changes, so a failed
    // allocation leaves the collection as it was.
    Peak** grown = new Peak*[maxPeaks + PEAK_SLOTS_STEP];
    maxPeaks += PEAK_SLOTS_STEP;
    std::copy(peaks, peaks + numPeaks, grown);
    delete[] peaks;
    peaks = grown;
  }
  peaks[numPeaks] = peak;
  ++numPeaks;
}

void ChrPeaks::sortPeaks() {
  // An empty collection may have no array, and qsort must not see a null one.
  if (numPeaks < 2) return;
  std::qsort(peaks, numPeaks, sizeof(Peak*), comparePeaks);
}

int comparePeaks(const void* a, const void* b) {
  const Peak* first = *static_cast<const Peak* const*>(a);
  const Peak* second = *static_cast<const Peak* const*>(b);
  if (first == nullptr || second == nullptr) {
    return (first == nullptr) - (second == nullptr);
  }
  // Compared, never subtracted, so the extreme values cannot overflow.
  if (first->firstValue < second->firstValue) return -1;
  if (first->firstValue > second->firstValue) return 1;
  return 0;
}
