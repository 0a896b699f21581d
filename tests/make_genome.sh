#!/usr/bin/env bash
# Prints FASTA text of RECORDS records of BASES bases each, made from SEED:
# stretches of 5,000 bases of their own GC richness, lower case and N runs,
# 60 bases a line. The same arguments always give the same text.
#
#   tests/make_genome.sh SEED RECORDS BASES
set -euo pipefail

awk -v seed="$1" -v records="$2" -v bases="$3" 'BEGIN {
  srand(seed)
  for (r = 1; r <= records; r++) {
    print ">chr" r " made from seed " seed
    line = ""
    rich = rand()
    for (i = 0; i < bases; i++) {
      if (i % 5000 == 0) rich = rand()
      x = rand()
      b = x < 0.002 ? "N" : (rand() < rich ? substr("GC", 1 + int(2 * rand()), 1) : substr("AT", 1 + int(2 * rand()), 1))
      if (rand() < 0.1) b = tolower(b)
      line = line b
      if (length(line) == 60) { print line; line = "" }
    }
    if (line != "") print line
  }
}'
