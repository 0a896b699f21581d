#!/usr/bin/env python3
"""Recounts the GC bias of one sample against a FASTA genome, independently
of gcwindow: pysam reads the BAM, numpy counts every window of the genome.

    recount.py GENOME.fa SAMPLE.bam MAX_FRAGMENT [FRAGMENT_LENGTH] > table.tsv

Prints the bias table (sample, gc_percent, expected_fragments,
observed_fragments) with the expected fragments to nine decimals. Pairs: one
fragment per proper pair on one record, from the mate with TLEN > 0 (the
first mate when both start at one position), 0 < TLEN <= MAX_FRAGMENT;
single-end reads extended from their 5' end to FRAGMENT_LENGTH. Secondary,
supplementary, unmapped, QC-failed and duplicate reads are left out. A
fragment counts when it lies inside its record on A/C/G/T only; its bin is
round(100 g / l), halves up. Windows: every interval of a record, the one
ending at its last base included, on A/C/G/T only.
"""

import sys

import numpy as np
import pysam


def read_fasta(path):
    records, name, parts = {}, None, []
    with open(path) as f:
        for line in f:
            line = line.rstrip("\n")
            if line.startswith(">"):
                if name is not None:
                    records[name] = "".join(parts)
                name, parts = line[1:].split()[0] if len(line) > 1 else "", []
            else:
                parts.append(line)
    if name is not None:
        records[name] = "".join(parts)
    return records


def percent(g, length):
    return (200 * g + length) // (2 * length)


def main():
    genome_path, bam_path, max_fragment = sys.argv[1], sys.argv[2], int(sys.argv[3])
    extend = int(sys.argv[4]) if len(sys.argv) > 4 else 0
    genome = read_fasta(genome_path)
    gc = {}
    bad = {}
    for name, seq in genome.items():
        arr = np.frombuffer(seq.encode(), dtype=np.uint8)
        is_gc = np.isin(arr, np.frombuffer(b"CGcg", dtype=np.uint8))
        is_base = np.isin(arr, np.frombuffer(b"ACGTacgt", dtype=np.uint8))
        gc[name] = np.concatenate([[0], np.cumsum(is_gc)])
        bad[name] = np.concatenate([[0], np.cumsum(~is_base)])

    observed = [0] * 101
    lengths = {}
    with pysam.AlignmentFile(bam_path, "rb") as bam:
        for read in bam:
            if read.is_secondary or read.is_supplementary:
                continue
            if read.is_paired:
                tlen = read.template_length
                same = (read.reference_id == read.next_reference_id
                        and read.reference_start == read.next_reference_start)
                if same and tlen != 0:
                    if not read.is_read1:
                        continue
                elif tlen <= 0:
                    continue
                if read.is_unmapped or read.mate_is_unmapped:
                    continue
                if read.is_qcfail or read.is_duplicate:
                    continue
                if (read.reference_id != read.next_reference_id
                        or not read.is_proper_pair or abs(tlen) > max_fragment):
                    continue
                start, end = read.reference_start, read.reference_start + abs(tlen)
            else:
                if read.is_unmapped or read.is_qcfail or read.is_duplicate:
                    continue
                if read.is_reverse:
                    end = read.reference_end
                    start = end - extend
                else:
                    start = read.reference_start
                    end = start + extend
                if start < 0:
                    continue
            name = read.reference_name
            if name not in genome or end > len(genome[name]):
                continue
            if bad[name][end] != bad[name][start]:
                continue
            g = int(gc[name][end] - gc[name][start])
            length = end - start
            observed[percent(g, length)] += 1
            lengths[length] = lengths.get(length, 0) + 1

    expected = [0.0] * 101
    for length, n in lengths.items():
        bins = np.zeros(101)
        for name in genome:
            p, b = gc[name], bad[name]
            if len(p) - 1 < length:
                continue
            g = p[length:] - p[:-length]
            clean = (b[length:] - b[:-length]) == 0
            g = g[clean]
            np.add.at(bins, percent(g, length), 1)
        if bins.sum() > 0:
            expected = [e + n * x / bins.sum() for e, x in zip(expected, bins)]
    for p in range(101):
        print(f"{bam_path}\t{p}\t{expected[p]:.9f}\t{observed[p]}")


main()
