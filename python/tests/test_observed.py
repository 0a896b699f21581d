"""observed against the tool's --observed table and --summary file, on a
fragments file and on BAM, and what its problems raise."""

import io
import os
import subprocess
import warnings

import numpy as np
import pytest

import gcwindow
from conftest import run_tool

pandas = pytest.importorskip("pandas")

# How the tool writes each column (its table, then its summary).
PRINTED = {"expected_fragments": "%.3f", "ratio": "%.4f", "ratio_low": "%.4f",
           "ratio_high": "%.4f", "mean_length": "%.2f",
           "median_length": "%.1f", "observed_mean_gc": "%.3f",
           "expected_mean_gc": "%.3f", "at_dropout": "%.3f",
           "gc_dropout": "%.3f", "total_variation": "%.5f"}


def printed(column, value):
    """`value` as the tool prints it in `column`."""
    if value is None or (isinstance(value, float) and np.isnan(value)):
        return "NA"
    return PRINTED.get(column, "%d") % value


@pytest.fixture(scope="module")
def samples(tmp_path_factory, genome):
    """A fragments file over the genome's records (some past a record's end,
    on an unknown record, too long, across N), and a BAM of single-end reads,
    whole and cut short."""
    folder = tmp_path_factory.mktemp("samples")
    rng = np.random.default_rng(3)
    lines = []
    for record, size in ((b"chr1", 20000), (b"chr2", 7777), (b"chr3", 501)):
        for _ in range(400 if size > 1000 else 40):
            length = int(rng.integers(30, 420))
            start = int(rng.integers(0, size - 20))
            lines.append(b"%s\t%d\t%d\n" % (record, start, start + length))
    lines += [b"chrQ\t5\t100\n", b"chr1\t0\t5000\n", b"# a comment\n"]
    fragments = folder / "frags.tsv"
    fragments.write_bytes(b"".join(lines))
    sam = [b"@HD\tVN:1.6\tSO:coordinate\n",
           b"@SQ\tSN:chr1\tLN:20000\n", b"@SQ\tSN:chr2\tLN:7777\n"]
    for k in range(3000):
        record = b"chr1" if k % 3 else b"chr2"
        sam.append(b"r%d\t%d\t%s\t%d\t%d\t50M\t*\t0\t0\t*\t*\n" % (
            k, 16 if k % 2 else 0, record, 1 + (k * 37) % 7000,
            10 if k % 5 == 0 else 60))
    sam_path = folder / "reads.sam"
    sam_path.write_bytes(b"".join(sam))
    bam = folder / "reads.bam"
    subprocess.run(["samtools", "sort", "-o", str(bam), str(sam_path)],
                   check=True, capture_output=True)
    cut = folder / "cut.bam"
    cut.write_bytes(bam.read_bytes()[:-2000])
    malformed = folder / "malformed.tsv"
    malformed.write_bytes(b"chr1\t5\t100\nchr1\t7\n")
    return {"fragments": str(fragments), "bam": str(bam), "cut": str(cut),
            "malformed": str(malformed), "folder": folder}


def tool_bias(options, samples_, genome_paths, folder, status=0):
    """The tool's table and summary, read as text."""
    summary = folder / "summary.tsv"
    args = list(options) + ["--summary", str(summary)]
    for sample in samples_:
        args += ["--observed", sample]
    table = run_tool(*args, *genome_paths, status=status)
    read = lambda text: pandas.read_csv(io.BytesIO(text), sep="\t", dtype=str,
                                        keep_default_na=False)
    return read(table), read(summary.read_bytes())


def assert_same_bias(got, want):
    table, summary = got
    want_table, want_summary = want
    assert list(table.columns) == list(want_table.columns)
    assert len(table) == len(want_table)
    for column in table.columns:
        if table[column].dtype == object:
            shown = table[column].tolist()
        else:
            shown = [printed(column, v) for v in table[column].tolist()]
        assert shown == want_table[column].tolist(), column
    assert list(summary) == want_summary["sample"].tolist()
    for row, (_, want_row) in zip(summary.values(), want_summary.iterrows()):
        assert list(row) == list(want_summary.columns[1:])
        for column, value in row.items():
            assert printed(column, value) == want_row[column], column


CASES = {
    "fragments": ({}, [], ["fragments"]),
    "by record, regions": ({"by_record": True, "exclude": "{regions}"},
                           ["--by", "record", "--exclude", "{regions}"],
                           ["fragments"]),
    "by region": ({"by": "region", "include": "{labels}"},
                  ["--by", "region", "--include", "{labels}"], ["fragments"]),
    "bam and fragments": ({"fragment_length": 150, "min_mapq": 30,
                           "max_fragment": 300},
                          ["--fragment-length", "150", "--min-mapq", "30",
                           "--max-fragment", "300"], ["bam", "fragments"]),
}


@pytest.mark.parametrize("case", list(CASES))
@pytest.mark.parametrize("fmt", ["plain", "2bit"])
def test_observed_is_the_tools_table_and_summary(genome, samples, case, fmt):
    keywords, options, names = CASES[case]
    keywords = {k: v.format(**genome) if isinstance(v, str) else v
                for k, v in keywords.items()}
    options = [o.format(**genome) for o in options]
    sample_paths = [samples[name] for name in names]
    got = gcwindow.observed(sample_paths, genome[fmt], **keywords)
    assert got[0]["observed_fragments"].sum() > 0
    assert_same_bias(got, tool_bias(options, sample_paths, [genome[fmt]],
                                    samples["folder"]))


def test_observed_gives_equal_results_on_any_threads(genome, samples):
    one = gcwindow.observed(samples["fragments"], genome["gzip"], threads=1,
                            by_record=True)
    for threads in (2, 5):
        again = gcwindow.observed(samples["fragments"], genome["gzip"],
                                  threads=threads, by_record=True)
        pandas.testing.assert_frame_equal(again[0], one[0])
        assert again[1] == one[1]


def test_observed_refuses_what_the_tool_refuses(genome, samples):
    with pytest.raises(ValueError) as caught:
        gcwindow.observed(samples["bam"], genome["plain"])
    assert str(caught.value).startswith(
        "Could not read %s: it holds single-end reads" % samples["bam"])
    with pytest.raises(ValueError) as caught:
        gcwindow.observed(samples["malformed"], genome["plain"])
    assert str(caught.value).startswith(
        "Could not read %s: line 2: fewer than three" % samples["malformed"])
    for keywords, words in [
            ({"min_mapq": 256}, "min_mapq takes a mapping quality from 0 to 255"),
            ({"fragment_length": 0}, "fragment_length takes a fragment length"),
            ({"max_fragment": 0}, "max_fragment takes a fragment length")]:
        with pytest.raises(ValueError, match=words):
            gcwindow.observed(samples["fragments"], genome["plain"], **keywords)
    with pytest.raises(ValueError, match="given twice"):
        gcwindow.observed([samples["fragments"]] * 2, genome["plain"])
    with pytest.raises(ValueError, match="No genome file"):
        gcwindow.observed(samples["fragments"], [])


def test_a_sample_that_cannot_be_read_raises_or_warns(genome, samples):
    missing = os.path.join(str(samples["folder"]), "none.bam")
    with pytest.raises(FileNotFoundError) as caught:
        gcwindow.observed([samples["fragments"], missing], genome["plain"])
    assert caught.value.filename == missing
    with pytest.raises(gcwindow.InputError) as caught:
        gcwindow.observed(samples["cut"], genome["plain"], fragment_length=100)
    assert str(caught.value).startswith("Could not read %s: " % samples["cut"])
    with warnings.catch_warnings(record=True) as seen:
        warnings.simplefilter("always")
        got = gcwindow.observed([samples["cut"], samples["fragments"]],
                                genome["plain"], fragment_length=100,
                                errors="warn")
    assert [str(w.message).split(":")[0] for w in seen] == [
        "Could not read %s" % samples["cut"],
        "25 of the 840 fragments on the genome's records in %s reach beyond "
        "their record, more than 1 in 100" % samples["fragments"]]
    assert_same_bias(got, tool_bias(
        ["--fragment-length", "100"], [samples["cut"], samples["fragments"]],
        [genome["plain"]], samples["folder"], status=1))


def test_without_any_genome_read_the_table_has_no_rows(genome, samples):
    missing = os.path.join(str(samples["folder"]), "none.fa")
    with pytest.warns(gcwindow.InputWarning, match="Could not open"):
        got = gcwindow.observed(samples["fragments"], missing, by_record=True,
                                errors="warn")
    assert len(got[0]) == 0
    assert_same_bias(got, tool_bias(["--by", "record"], [samples["fragments"]],
                                    [missing], samples["folder"], status=1))


@pytest.mark.parametrize("name, options", [
    ("table", []), ("picard", ["--format", "picard"]),
    ("deeptools", ["--format", "deeptools"])])
def test_observed_writes_each_output_as_the_tool_does(genome, samples, tmp_path,
                                                      name, options):
    written = {name: tmp_path / (name + ".txt"),
               "summary" if name != "picard" else "picard-summary":
               tmp_path / "summary.txt",
               "plot": tmp_path / "plot.svg"}
    gcwindow.observed(samples["fragments"], genome["plain"],
                      outputs={k: str(v) for k, v in written.items()})
    summary, plot = tmp_path / "tool-summary.txt", tmp_path / "tool-plot.svg"
    stdout = run_tool(*options, "--summary", str(summary), "--plot", str(plot),
                      "--observed", samples["fragments"], genome["plain"])
    assert written[name].read_bytes() == stdout
    assert (tmp_path / "summary.txt").read_bytes() == summary.read_bytes()
    assert (tmp_path / "plot.svg").read_bytes() == plot.read_bytes()


def test_observed_refuses_an_output_it_has_not(genome, samples, tmp_path):
    with pytest.raises(ValueError, match="outputs takes"):
        gcwindow.observed(samples["fragments"], genome["plain"],
                          outputs={"pdf": str(tmp_path / "x.pdf")})
    with pytest.raises(ValueError, match="one sample"):
        gcwindow.observed([samples["fragments"], samples["bam"]],
                          genome["plain"], fragment_length=150,
                          outputs={"picard": str(tmp_path / "p.txt")})
    with pytest.raises(FileNotFoundError):
        gcwindow.observed(samples["fragments"], genome["plain"],
                          outputs={"plot": str(tmp_path / "no" / "p.svg")})


def pair(name, record, start, length):
    """SAM lines of a proper pair of 10-base reads making [start, start +
    length) of `record`."""
    second = start + length - 10
    return (b"%s\t99\t%s\t%d\t60\t10M\t=\t%d\t%d\t*\t*\n"
            b"%s\t147\t%s\t%d\t60\t10M\t=\t%d\t%d\t*\t*\n" % (
                name, record, start + 1, second + 1, length,
                name, record, second + 1, start + 1, -length))


def test_inputs_that_do_not_fit_together_raise_input_error(genome, tmp_path):
    other = tmp_path / "hg19.sam"
    other.write_bytes(b"@SQ\tSN:chr1\tLN:20000\n@SQ\tSN:chr2\tLN:7800\n"
                      + pair(b"p", b"chr1", 100, 200))
    fragments = tmp_path / "f.tsv"
    fragments.write_bytes(b"chr1\t5\t99\n")
    extra = tmp_path / "extra.fa"
    extra.write_bytes(b">chr3\nACGTACGT\n")
    for sample, genomes, words, path in [
            (other, [genome["plain"]],
             "Sample %s was aligned to another genome: its header gives chr2 "
             "7800 bases, and %s holds chr2 with 7777"
             % (other, genome["plain"]), other),
            (fragments, [genome["plain"], str(extra)],
             "Genome files %s and %s both hold a record named chr3: give "
             "each record in one file only" % (genome["plain"], extra), extra)]:
        # Not an input that failed: errors="warn" does not make it a warning.
        with pytest.raises(gcwindow.InputError) as caught:
            gcwindow.observed(str(sample), genomes, errors="warn")
        assert str(caught.value) == words
        assert caught.value.path == str(path)


def test_a_sample_that_counts_nothing_raises_or_warns(genome, tmp_path):
    elsewhere = tmp_path / "elsewhere.tsv"
    elsewhere.write_bytes(b"chrQ\t5\t100\nchrQ\t50\t300\nchr1\t0\t5000\n")
    words = ("No fragment of %s was counted: 2 of its 3 fragments were "
             "skipped as unknown_record (on records no genome file holds, the "
             "most on chrQ)" % elsewhere)
    with pytest.raises(gcwindow.InputError) as caught:
        gcwindow.observed(str(elsewhere), genome["plain"])
    assert str(caught.value) == words
    assert caught.value.path == str(elsewhere)
    with pytest.warns(gcwindow.InputWarning) as seen:
        got = gcwindow.observed(str(elsewhere), genome["plain"], errors="warn")
    assert [str(w.message) for w in seen] == [words]
    assert_same_bias(got, tool_bias([], [str(elsewhere)], [genome["plain"]],
                                    tmp_path, status=1))


def test_a_sample_that_fits_badly_warns_and_gives_its_table(genome, tmp_path):
    mostly = tmp_path / "mostly.tsv"
    mostly.write_bytes(b"1\t100\t300\n" * 3 + b"chr1\t100\t300\n" * 2)
    with pytest.warns(gcwindow.InputWarning) as seen:
        got = gcwindow.observed(str(mostly), genome["plain"])
    assert [str(w.message) for w in seen] == [
        "3 of the 5 fragments that passed the filters in %s lie on records "
        "no genome file holds, the most on 1: was it aligned to another "
        "genome, or does it name its records otherwise?" % mostly]
    assert_same_bias(got, tool_bias([], [str(mostly)], [genome["plain"]],
                                    tmp_path))


def test_a_single_end_read_among_pairs_needs_a_fragment_length(genome,
                                                                tmp_path):
    mixed = tmp_path / "mixed.sam"
    mixed.write_bytes(b"@SQ\tSN:chr1\tLN:20000\n" + pair(b"p", b"chr1", 100, 200)
                      + b"r2\t0\tchr1\t500\t60\t10M\t*\t0\t0\t*\t*\n")
    with pytest.raises(ValueError) as caught:
        gcwindow.observed(str(mixed), genome["plain"])
    assert str(caught.value).startswith(
        "Could not read %s: it holds single-end reads (the first is r2)"
        % mixed)
    table, summary = gcwindow.observed(str(mixed), genome["plain"],
                                       fragment_length=150)
    assert summary[str(mixed)]["fragments_read"] == 2
