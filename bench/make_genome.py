#!/usr/bin/env python3
"""Writes a deterministic genome-like FASTA file for benchmarks.

The genome is made of records of random bases (about 41% G/C), with the
features of real assemblies that matter to a window scan: soft-masked
(lower-case) stretches covering about half of the bases, runs of N of 10 to
50 kb at the ends of records and inside them, and a few ambiguity codes.
Lines are 60 columns, or one line per record with --one-line. --plain drops
the N runs, the ambiguity codes and the lower case.

The same arguments always give the same bytes.
"""

import argparse
import random
import sys

LINE = 60
# 256 byte values mapped to bases: 76 A, 76 T, 52 C, 52 G.
TO_BASE = bytes(b"A" * 76 + b"T" * 76 + b"C" * 52 + b"G" * 52)
AMBIGUOUS = b"RYKMSWBDHV"


def record_sequence(rng, length, plain):
    seq = bytearray(rng.randbytes(length).translate(TO_BASE))
    if plain:
        return seq
    # Soft-masked stretches: alternate upper and lower case in runs of a few
    # hundred to a few thousand bases.
    pos, lower = 0, False
    while pos < length:
        run = int(rng.expovariate(1 / 1500)) + 50
        if lower:
            seq[pos:pos + run] = seq[pos:pos + run].lower()
        pos += run
        lower = not lower
    # N runs: one at each end of the record and one per 20 Mb inside it.
    runs = [0, max(0, length - 30000)]
    runs += [rng.randrange(length) for _ in range(length // 20_000_000)]
    for start in runs:
        n = rng.randrange(10000, 50001)
        seq[start:start + n] = b"N" * len(seq[start:start + n])
    # A few ambiguity codes, about one per 100 kb.
    for _ in range(length // 100_000):
        seq[rng.randrange(length)] = AMBIGUOUS[rng.randrange(len(AMBIGUOUS))]
    return seq


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("output")
    parser.add_argument("--bases", type=float, default=1e9,
                        help="sequence characters in all (default 1e9)")
    parser.add_argument("--records", type=int, default=24)
    parser.add_argument("--one-line", action="store_true",
                        help="each record's sequence on a single line")
    parser.add_argument("--plain", action="store_true",
                        help="no N, no ambiguity codes, no lower case")
    parser.add_argument("--seed", type=int, default=2026)
    args = parser.parse_args()

    rng = random.Random(args.seed)
    per_record = int(args.bases) // args.records
    with open(args.output, "wb") as out:
        for r in range(args.records):
            out.write(b">chr%d synthetic record %d\n" % (r + 1, r + 1))
            seq = record_sequence(rng, per_record, args.plain)
            if args.one_line:
                out.write(seq)
                out.write(b"\n")
                continue
            view = memoryview(seq)
            # Write in slabs so that memory stays near one record.
            slab = LINE * 100_000
            for start in range(0, len(seq), slab):
                part = view[start:start + slab]
                out.write(b"\n".join(part[i:i + LINE]
                                     for i in range(0, len(part), LINE)))
                out.write(b"\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
