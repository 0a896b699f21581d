// The genome the kernel benchmarks read: 32 MB of 60-column FASTA in four
// records, random bases, about half soft-masked in runs of hundreds to
// thousands, N runs of 10 to 50 kb and a few ambiguity codes; the same text
// on every run, made once.
#ifndef GCWINDOW_BENCH_BENCHGENOME_H_
#define GCWINDOW_BENCH_BENCHGENOME_H_

#include <cstddef>
#include <random>
#include <string>

namespace gcwindow {

inline const std::string& benchGenome() {
  static const std::string text = [] {
    std::mt19937_64 rng(2026);
    std::string seq;
    const std::size_t bases = 32u << 20;
    seq.reserve(bases);
    bool lower = false;
    while (seq.size() < bases) {
      const std::size_t run = 50 + rng() % 3000;
      const char* alphabet = lower ? "aaattcgaaattcg" : "AAATTCGAAATTCG";
      for (std::size_t i = 0; i < run; ++i) seq += alphabet[rng() % 14];
      lower = !lower;
      if (rng() % 400 == 0) seq.append(10000 + rng() % 40000, 'N');
      if (rng() % 50 == 0) seq += "RYKM"[rng() % 4];
    }
    std::string fasta;
    for (std::size_t at = 0; at < seq.size(); at += 60) {
      if (at % (8u << 20) == 0) fasta += ">chr" + std::to_string(at) + "\n";
      fasta.append(seq, at, 60);
      fasta += '\n';
    }
    return fasta;
  }();
  return text;
}

}  // namespace gcwindow

#endif  // GCWINDOW_BENCH_BENCHGENOME_H_
