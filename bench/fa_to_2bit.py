#!/usr/bin/env python3
"""Writes the 2bit copy of a FASTA file, for benchmarks.

Each record is named by the first word of its header; its bases (A, C, G, T
in either case) are packed four to a byte, every other character becomes
part of an N block, and runs of lower case become mask blocks. Version 0
(32-bit offsets) unless --version 1; little-endian. Memory holds one record
at a time, so the file is read twice: once for the names and sizes that the
index needs, once for the records.
"""

import argparse
import re
import sys

# Base codes: T 0, C 1, A 2, G 3; anything else is stored as T.
CODE = bytearray(256)
for letters, code in ((b"Cc", 1), (b"Aa", 2), (b"Gg", 3)):
    for letter in letters:
        CODE[letter] = code
CODE = bytes(CODE)
NOT_BASE = re.compile(rb"[^ACGTacgt]+")
LOWER = re.compile(rb"[a-z]+")


def records(path):
    """Yields (name, sequence) for each record of the FASTA file."""
    name, parts = None, []
    with open(path, "rb") as f:
        for line in f:
            if line.startswith(b">"):
                if name is not None:
                    yield name, b"".join(parts)
                words = line[1:].split()
                name, parts = (words[0] if words else b""), []
            else:
                parts.append(line.rstrip(b"\n"))
    if name is not None:
        yield name, b"".join(parts)


def blocks(pattern, seq):
    starts, sizes = [], []
    for m in pattern.finditer(seq):
        starts.append(m.start())
        sizes.append(m.end() - m.start())
    return starts, sizes


def packed(seq):
    """Four codes a byte, the first in the top bits."""
    codes = seq.translate(CODE)
    codes += b"\0" * (-len(codes) % 4)
    # The four strided slices as big integers: shifting the whole number by
    # two bits moves every byte's codes up within the byte (no byte is above
    # 63 before a shift), so this builds ((a*4 + b)*4 + c)*4 + d per byte.
    value = 0
    for k in range(4):
        value = (value << 2) | int.from_bytes(codes[k::4], "big")
    return value.to_bytes(len(codes) // 4, "big")


def record_bytes(seq):
    n_starts, n_sizes = blocks(NOT_BASE, seq)
    m_starts, m_sizes = blocks(LOWER, seq)

    def words(values):
        return b"".join(v.to_bytes(4, "little") for v in values)

    return (len(seq).to_bytes(4, "little") +
            len(n_starts).to_bytes(4, "little") + words(n_starts) +
            words(n_sizes) + len(m_starts).to_bytes(4, "little") +
            words(m_starts) + words(m_sizes) + b"\0\0\0\0" + packed(seq))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("fasta")
    parser.add_argument("output")
    parser.add_argument("--version", type=int, choices=(0, 1), default=0)
    args = parser.parse_args()
    offset_size = 4 if args.version == 0 else 8

    # First pass: names and record sizes, for the index.
    names, sizes = [], []
    for name, seq in records(args.fasta):
        names.append(name)
        n_blocks = len(blocks(NOT_BASE, seq)[0])
        m_blocks = len(blocks(LOWER, seq)[0])
        sizes.append(16 + 8 * n_blocks + 8 * m_blocks + (len(seq) + 3) // 4)
    offset = 16 + sum(1 + len(n) + offset_size for n in names)
    with open(args.output, "wb") as out:
        out.write((0x1A412743).to_bytes(4, "little"))
        out.write(args.version.to_bytes(4, "little"))
        out.write(len(names).to_bytes(4, "little"))
        out.write(b"\0\0\0\0")
        for name, size in zip(names, sizes):
            out.write(bytes([len(name)]) + name)
            out.write(offset.to_bytes(offset_size, "little"))
            offset += size
        for _, seq in records(args.fasta):
            out.write(record_bytes(seq))
    return 0


if __name__ == "__main__":
    sys.exit(main())
