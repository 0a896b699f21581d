#!/usr/bin/env python3
"""Writes FASTQ reads drawn from a FASTA genome, from both strands, with
perfect qualities: the same reads for the same seed.

    simulate_reads.py GENOME.fa READS READ_LENGTH SEED > reads.fq
"""
import random
import sys

COMPLEMENT = str.maketrans("ACGTNacgtn", "TGCANtgcan")


def main():
    genome_path, count, length, seed = sys.argv[1:5]
    count, length = int(count), int(length)
    with open(genome_path) as genome:
        sequence = "".join(
            line.strip() for line in genome if not line.startswith(">")
        ).upper()
    if len(sequence) < length:
        sys.exit(f"{genome_path} is shorter than a read")
    rng = random.Random(int(seed))
    out = sys.stdout
    for n in range(count):
        start = rng.randrange(len(sequence) - length + 1)
        read = sequence[start : start + length]
        if rng.random() < 0.5:
            read = read.translate(COMPLEMENT)[::-1]
        out.write(f"@read{n} {start}\n{read}\n+\n{'I' * length}\n")


if __name__ == "__main__":
    main()
