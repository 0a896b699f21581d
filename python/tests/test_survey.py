"""survey, lengths, by_file, by_record, by_region and to_dataframe against
the tool's
own report and tables on the same inputs: plain, gzip, BGZF and 2bit,
whole or with records kept apart and regions masked."""

import numpy as np
import pytest

import gcwindow
from conftest import EXAMPLE, TWO_RECORDS, read_table, report_counts

FORMATS = ["plain", "gzip", "bgzf", "2bit"]
LENGTHS = [0, 1, 7, 64, 200]

# Options of the tool, and the same as keyword arguments.
VARIANTS = {
    "whole": ([], {}),
    "within records": (["--within-records"], {"within_records": True}),
    "exclude": (["--exclude", "{regions}"], {"exclude": "{regions}"}),
    "include": (["--include", "{keep}"], {"include": "{keep}"}),
    "both, within records": (
        ["--within-records", "--exclude", "{regions}", "--include", "{keep}"],
        {"within_records": True, "exclude": "{regions}", "include": "{keep}"}),
}


def variant(genome, name):
    options, keywords = VARIANTS[name]
    return ([o.format(**genome) for o in options],
            {k: v.format(**genome) if isinstance(v, str) else v
             for k, v in keywords.items()})


@pytest.mark.parametrize("fmt", FORMATS)
def test_survey_is_the_tools_report_at_every_length(genome, tool, fmt):
    for length in LENGTHS:
        counts = gcwindow.survey(genome[fmt], length)
        assert counts.dtype == np.uint64
        np.testing.assert_array_equal(
            counts, report_counts(tool(str(length), genome[fmt])),
            err_msg="length %d" % length)


@pytest.mark.parametrize("name", list(VARIANTS))
@pytest.mark.parametrize("fmt", FORMATS)
def test_survey_keeps_records_apart_and_masks_regions_as_the_tool(
        genome, tool, fmt, name):
    options, keywords = variant(genome, name)
    for length in (5, 150):
        np.testing.assert_array_equal(
            gcwindow.survey(genome[fmt], length, **keywords),
            report_counts(tool(*options, str(length), genome[fmt])),
            err_msg="length %d" % length)


def test_survey_of_several_files_adds_them_up_in_one_report(genome, tool):
    files = [genome["plain"], EXAMPLE, genome["2bit"], genome["gzip"]]
    np.testing.assert_array_equal(gcwindow.survey(files, 50),
                                  report_counts(tool("50", *files)))


def test_survey_of_no_file_counts_nothing():
    np.testing.assert_array_equal(gcwindow.survey([], 4), np.zeros(5))


def test_survey_reads_paths_as_str_bytes_or_path_like(genome, tmp_path):
    import pathlib
    want = gcwindow.survey(genome["plain"], 9)
    for path in (genome["plain"].encode(), pathlib.Path(genome["plain"])):
        np.testing.assert_array_equal(gcwindow.survey(path, 9), want)


def test_lengths_are_the_tools_lengths_table(genome, tool):
    for fmt in FORMATS:
        for name in ("whole", "both, within records"):
            options, keywords = variant(genome, name)
            asked = [150, 3, 64, 0]
            found = gcwindow.lengths(genome[fmt], asked, **keywords)
            assert list(found) == asked
            table = read_table(tool(*options, "--lengths", "150,3,64,0",
                                    genome[fmt]))
            for length, counts in found.items():
                rows = table[table.fragment_length == length]
                np.testing.assert_array_equal(counts, rows.fragments,
                                              err_msg="%s %s" % (fmt, name))


def test_each_length_of_lengths_equals_a_survey_of_it_alone(genome):
    found = gcwindow.lengths(genome["gzip"], range(30, 36), within_records=True)
    for length, counts in found.items():
        np.testing.assert_array_equal(
            counts, gcwindow.survey(genome["gzip"], length, within_records=True))


@pytest.mark.parametrize("name", ["whole", "within records", "exclude"])
def test_by_file_is_the_tools_by_file_table(genome, tool, name):
    options, keywords = variant(genome, name)
    files = [genome["plain"], genome["2bit"], TWO_RECORDS, genome["bgzf"]]
    found = gcwindow.by_file(files, [20, 3], **keywords)
    table = read_table(tool(*options, "--by", "file", "--lengths", "20,3",
                            *files))
    assert [(f, r, c.size - 1) for f, r, c in found] == [
        (f, None, length) for f in files for length in (20, 3)]
    for file, _, counts in found:
        rows = table[(table.file == file)
                     & (table.fragment_length == counts.size - 1)]
        np.testing.assert_array_equal(counts, rows.fragments)


@pytest.mark.parametrize("fmt", FORMATS)
def test_by_record_is_the_tools_by_record_table(genome, tool, fmt):
    options, keywords = variant(genome, "exclude")
    found = gcwindow.by_record([genome[fmt], TWO_RECORDS], 12, **keywords)
    table = read_table(tool(*options, "--by", "record", "12", genome[fmt],
                            TWO_RECORDS))
    keys = list(dict.fromkeys(zip(table.file, table.record)))
    assert [(f, r) for f, r, _ in found] == keys
    for file, record, counts in found:
        rows = table[(table.file == file) & (table.record == record)]
        np.testing.assert_array_equal(counts, rows.fragments)


@pytest.mark.parametrize("fmt", FORMATS)
def test_by_region_is_the_tools_by_region_table(genome, tool, fmt):
    found = gcwindow.by_region([genome[fmt], TWO_RECORDS], [12, 150],
                               genome["labels"], exclude=genome["regions"])
    table = read_table(tool("--include", genome["labels"], "--by", "region",
                            "--exclude", genome["regions"], "--lengths",
                            "12,150", genome[fmt], TWO_RECORDS))
    assert [(r, c.size - 1) for r, c in found] == [
        (r, length) for r in ("first", "second", "chr3:10-400")
        for length in (12, 150)]
    assert sum(c.sum() for _, c in found) > 0
    for region, counts in found:
        rows = table[(table.region == region)
                     & (table.fragment_length == counts.size - 1)]
        np.testing.assert_array_equal(counts, rows.fragments)


def test_by_region_needs_the_labelled_regions(genome):
    with pytest.raises(ValueError, match="needs include"):
        gcwindow.by_region(genome["plain"], 12, None)


@pytest.mark.parametrize("fmt", ["plain", "2bit"])
def test_to_dataframe_is_the_tools_table_row_for_row(genome, tool, fmt):
    path = genome[fmt]
    cases = [
        (gcwindow.survey(path, 10), ["--lengths", "10"]),
        (gcwindow.lengths(path, [7, 0, 25]), ["--lengths", "7,0,25"]),
        (gcwindow.by_file([path, TWO_RECORDS], 4),
         ["--by", "file", "4", path, TWO_RECORDS]),
        (gcwindow.by_record([path, TWO_RECORDS], [4, 9]),
         ["--by", "record", "--lengths", "4,9", path, TWO_RECORDS]),
        (gcwindow.by_region(path, [4, 9], genome["labels"]),
         ["--by", "region", "--include", genome["labels"], "--lengths", "4,9",
          path]),
    ]
    for nonzero in (False, True):
        for result, options in cases:
            args = options + ([] if "--by" in options else [path])
            if nonzero:
                args = ["--nonzero"] + args
            want = read_table(tool(*args))
            got = gcwindow.to_dataframe(result, nonzero=nonzero)
            assert list(got.columns) == list(want.columns), args
            for column in want.columns:
                np.testing.assert_array_equal(
                    got[column].to_numpy(), want[column].to_numpy(),
                    err_msg=" ".join(args + [column]))


def test_to_dataframe_refuses_what_no_function_gave():
    for value in (3, "x", [("a", None)], [1, 2]):
        with pytest.raises(TypeError):
            gcwindow.to_dataframe(value)


@pytest.mark.parametrize("fmt", FORMATS)
def test_threads_give_equal_arrays(big_genome, fmt):
    path = big_genome[fmt]
    want = gcwindow.survey(path, 100, threads=1)
    assert want.sum() > 0
    for threads in (2, 3, 8, 0):
        np.testing.assert_array_equal(
            gcwindow.survey(path, 100, threads=threads), want,
            err_msg="%d threads" % threads)
    records = gcwindow.by_record([path, path], [5, 100], threads=1)
    for threads in (2, 3):
        again = gcwindow.by_record([path, path], [5, 100], threads=threads)
        assert [(f, r) for f, r, _ in again] == [(f, r) for f, r, _ in records]
        for (_, _, a), (_, _, b) in zip(again, records):
            np.testing.assert_array_equal(a, b)


@pytest.fixture(scope="module")
def big_genome(tmp_path_factory):
    """A genome large enough to be cut: 32 MB of plain text (ranges), its
    gzip copy of 10 MB (pieces), BGZF copy (blocks) and 2bit copy (base
    ranges)."""
    from conftest import random_fasta, write_copies
    rng = np.random.default_rng(11)
    text = random_fasta(rng, [(b"big%d" % k, 4_000_000) for k in range(8)],
                        width=80)
    return write_copies(str(tmp_path_factory.mktemp("big")), "big.fa", text,
                        fast=True)
