#!/usr/bin/env python3
"""Recounts the GC bias of one sample against a FASTA genome, independently
of gcwindow: pysam reads the BAM, numpy counts every window of the genome.

    recount.py GENOME.fa SAMPLE.bam MAX_FRAGMENT [FRAGMENT_LENGTH]
        [--regions BED] > table.tsv

Prints the bias table (sample, gc_percent, expected_fragments,
observed_fragments) with the expected fragments to nine decimals; with
--regions, the table of each name of BED (its fourth column, or
"record:start-end" for a line without one) instead (sample, region,
gc_percent, expected_fragments, observed_fragments), of the fragments and
windows wholly inside one of the name's regions (each name's regions merged
where they overlap or touch), names in the order of their first line. Pairs: one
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


def read_regions(path):
    """{name: {record: [(start, end), ...] merged}}, names in file order."""
    regions = {}
    with open(path) as f:
        for line in f:
            line = line.rstrip("\n")
            if not line or line.startswith(("#", "track", "browser")):
                continue
            cells = line.split("\t")
            start, end = int(cells[1]), int(cells[2])
            name = cells[3] if len(cells) > 3 and cells[3] else (
                "%s:%d-%d" % (cells[0], start, end))
            spans = regions.setdefault(name, {}).setdefault(cells[0], [])
            if end > start:
                spans.append((start, end))
    for by_record in regions.values():
        for record, spans in by_record.items():
            merged = []
            for start, end in sorted(spans):
                if merged and start <= merged[-1][1]:
                    merged[-1] = (merged[-1][0], max(merged[-1][1], end))
                else:
                    merged.append((start, end))
            by_record[record] = merged
    return regions


def main():
    args = sys.argv[1:]
    regions = None
    if "--regions" in args:
        at = args.index("--regions")
        regions = read_regions(args[at + 1])
        del args[at:at + 2]
    genome_path, bam_path, max_fragment = args[0], args[1], int(args[2])
    extend = int(args[3]) if len(args) > 3 else 0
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
    fragments = []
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
            fragments.append((name, start, end, percent(g, length)))

    if regions is not None:
        for region, by_record in regions.items():
            observed = [0] * 101
            lengths = {}
            for name, start, end, p in fragments:
                if any(s <= start and end <= e
                       for s, e in by_record.get(name, [])):
                    observed[p] += 1
                    lengths[end - start] = lengths.get(end - start, 0) + 1
            expected = expected_of(lengths, [
                (gc[record][s:min(e, len(gc[record]) - 1) + 1],
                 bad[record][s:min(e, len(gc[record]) - 1) + 1])
                for record, spans in by_record.items() if record in genome
                for s, e in spans if s < len(gc[record]) - 1])
            for p in range(101):
                print(f"{bam_path}\t{region}\t{p}\t{expected[p]:.9f}"
                      f"\t{observed[p]}")
        return

    expected = expected_of(lengths, [(gc[name], bad[name]) for name in genome])
    for p in range(101):
        print(f"{bam_path}\t{p}\t{expected[p]:.9f}\t{observed[p]}")


def expected_of(lengths, spans):
    """The fragments expected by GC percent from n(l) = `lengths` and the
    windows of the stretches `spans` ((G/C, non-base) prefix sums each)."""
    expected = [0.0] * 101
    for length, n in lengths.items():
        bins = np.zeros(101)
        for p, b in spans:
            if len(p) - 1 < length:
                continue
            g = p[length:] - p[:-length]
            clean = (b[length:] - b[:-length]) == 0
            g = g[clean]
            np.add.at(bins, percent(g, length), 1)
        if bins.sum() > 0:
            expected = [e + n * x / bins.sum() for e, x in zip(expected, bins)]
    return expected


main()
