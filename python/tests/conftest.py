"""Fixtures of the package's tests: the tool built beside the module (its
reports and tables are the oracle), and genomes written for each session.

CTest runs each test file from the source folder with PYTHONPATH naming the
built package and GCWINDOW_BIN the built tool (python/tests/CMakeLists.txt).
"""

import gzip
import io
import os
import shutil
import subprocess
import sys

import numpy as np
import pytest

SOURCE_DIR = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
EXAMPLE = os.path.join(SOURCE_DIR, "examples", "example.fa")
TWO_RECORDS = os.path.join(SOURCE_DIR, "tests", "data", "two_records.fa")
FA_TO_2BIT = os.path.join(SOURCE_DIR, "bench", "fa_to_2bit.py")


def tool_path():
    path = os.environ.get("GCWINDOW_BIN")
    if not path:
        pytest.fail("GCWINDOW_BIN names no gcwindow binary: run the tests "
                    "through ctest (make test)")
    return path


def run_tool(*args, status=0):
    """The tool's stdout for `args`, run quietly; fails on another status."""
    done = subprocess.run([tool_path(), "-q", *map(os.fsencode, args)],
                          capture_output=True)
    assert done.returncode == status, (args, done.stderr.decode())
    return done.stdout


def report_counts(text):
    """The counts of a report's text, as the tool's report writes them."""
    lines = text.decode().splitlines()
    assert lines[0].startswith("Fragment Length=")
    return np.array([int(line.split("\t")[1]) for line in lines[1:]],
                    dtype=np.uint64)


def read_table(text):
    """A tidy table of the tool, as pandas reads it."""
    import pandas
    return pandas.read_csv(io.BytesIO(text), sep="\t", keep_default_na=False,
                           na_values={"gc_fraction": ["-nan", "nan"],
                                      "ratio": ["NA"], "ratio_low": ["NA"],
                                      "ratio_high": ["NA"],
                                      "steady_gc_low": ["NA"],
                                      "steady_gc_high": ["NA"]},
                           dtype={"file": str, "record": str, "sample": str})


def random_fasta(rng, records, width=60):
    """FASTA text of `records` ((name, length) pairs) of random bases with
    lower-case runs, N runs and a few other letters."""
    out = []
    for name, length in records:
        if name is not None:
            out.append(b">" + name + b" a description\n")
        seq = rng.choice(np.frombuffer(b"ACGT", np.uint8), size=length,
                         p=[0.3, 0.2, 0.2, 0.3])
        if length == 0:
            continue
        for _ in range(length // 3000 + 1):
            start = int(rng.integers(0, length))
            seq[start:start + int(rng.integers(1, 300))] = ord("N")
        for _ in range(length // 2000 + 1):
            start = int(rng.integers(0, length))
            run = seq[start:start + int(rng.integers(1, 500))]
            run |= 0x20  # lower case
        for letter in b"RYKMnx":
            seq[rng.integers(0, length, size=2)] = letter
        text = seq.tobytes()
        out.extend(text[i:i + width] + b"\n" for i in range(0, len(text), width))
    return b"".join(out)


def write_copies(folder, name, text, fast=False):
    """Writes `name` (plain), `name`.gz (gzip, by igzip when `fast`),
    `name`.bgz (BGZF) and the 2bit copy `name`.2bit; returns the four paths
    by format."""
    plain = os.path.join(folder, name)
    with open(plain, "wb") as f:
        f.write(text)
    paths = {"plain": plain, "gzip": plain + ".gz", "bgzf": plain + ".bgz",
             "2bit": plain + ".2bit"}
    for path, command in (
            (paths["gzip"], ["igzip", "-c"] if fast else ["gzip", "-c"]),
            (paths["bgzf"], ["bgzip", "-c"] + (["-l", "1"] if fast else []))):
        with open(path, "wb") as f:
            subprocess.run(command + [plain], stdout=f, check=True)
    subprocess.run([sys.executable, FA_TO_2BIT, plain, paths["2bit"]],
                   check=True)
    return paths


@pytest.fixture(scope="session")
def genome(tmp_path_factory):
    """A small genome of five records (one empty, sequence before the first
    header) in each format, and BED files for it (labels.bed names its
    regions)."""
    folder = tmp_path_factory.mktemp("genome")
    rng = np.random.default_rng(7)
    text = b"ACGTTGCA\n" + random_fasta(rng, [
        (b"chr1", 20000), (b"chr2", 7777), (b"empty", 0), (b"chr3", 501)])
    paths = write_copies(str(folder), "genome.fa", text)
    regions = folder / "regions.bed"
    regions.write_text("chr1\t100\t2000\nchr2\t0\t50\n"
                       "chr1\t1500\t2500\nchr3\t400\t10000\n")
    keep = folder / "keep.bed"
    keep.write_text("chr1\t0\t15000\nchr2\t1000\t7000\n")
    labels = folder / "labels.bed"
    labels.write_text("chr1\t100\t2000\tfirst\nchr2\t0\t3000\tsecond\n"
                      "chr1\t1500\t9000\tfirst\nchr3\t10\t400\n"
                      "chr1\t12000\t19000\tsecond\n")
    paths["regions"] = str(regions)
    paths["keep"] = str(keep)
    paths["labels"] = str(labels)
    return paths


@pytest.fixture
def tool():
    return run_tool
