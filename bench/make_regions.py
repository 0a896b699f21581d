#!/usr/bin/env python3
"""Writes a deterministic BED file of regions over make_genome.py's records.

The records are named chr1 to chrN and hold --record-length characters each,
as make_genome.py makes them. The regions are blacklist-like: lengths from 50
to a few thousand (exponential, mean about 1500), starts anywhere in their
record (some reach past its end), in shuffled order, with a few overlapping
their neighbours; a comment and a track line open the file.

The same arguments always give the same bytes.
"""

import argparse
import random
import sys


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("output")
    parser.add_argument("--regions", type=int, default=100_000)
    parser.add_argument("--records", type=int, default=24)
    parser.add_argument("--record-length", type=int, required=True)
    parser.add_argument("--seed", type=int, default=2026)
    args = parser.parse_args()

    rng = random.Random(args.seed)
    lines = []
    for _ in range(args.regions):
        record = rng.randrange(args.records) + 1
        start = rng.randrange(args.record_length)
        length = int(rng.expovariate(1 / 1500)) + 50
        lines.append(f"chr{record}\t{start}\t{start + length}\tregion\t0\t+\n")
    rng.shuffle(lines)
    with open(args.output, "w") as out:
        out.write("# blacklist-like regions made by make_regions.py\n")
        out.write("track name=regions\n")
        out.writelines(lines)
    return 0


if __name__ == "__main__":
    sys.exit(main())
