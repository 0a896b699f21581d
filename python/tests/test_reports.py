"""read_report and merge against the tool's reports and its --merge."""

import subprocess

import numpy as np
import pytest

import gcwindow
from conftest import EXAMPLE, TWO_RECORDS, report_counts


@pytest.fixture(scope="module")
def reports(tmp_path_factory, genome):
    """The tool's reports of the genome and of the example at length 30,
    plain and gzip, and one at another length."""
    from conftest import run_tool
    folder = tmp_path_factory.mktemp("reports")
    paths = {}
    for name, args in (("genome", ["30", genome["bgzf"]]),
                       ("example", ["30", EXAMPLE]),
                       ("zero", ["0", TWO_RECORDS]),
                       ("other", ["12", EXAMPLE])):
        path = folder / (name + ".tsv")
        path.write_bytes(run_tool(*args))
        paths[name] = str(path)
    gz = folder / "example.tsv.gz"
    gz.write_bytes(subprocess.run(["gzip", "-c", paths["example"]],
                                  capture_output=True, check=True).stdout)
    paths["gzip"] = str(gz)
    paths["folder"] = folder
    return paths


def test_read_report_gives_back_the_counts_the_tool_wrote(reports, genome):
    cases = [("genome", gcwindow.survey(genome["bgzf"], 30)),
             ("example", gcwindow.survey(EXAMPLE, 30)),
             ("gzip", gcwindow.survey(EXAMPLE, 30)),
             ("zero", gcwindow.survey(TWO_RECORDS, 0))]
    for name, want in cases:
        got = gcwindow.read_report(reports[name])
        assert got.dtype == np.uint64
        np.testing.assert_array_equal(got, want, err_msg=name)


def test_merge_is_the_tools_merge_and_one_survey_of_every_file(
        reports, genome, tool):
    names = [reports["genome"], reports["gzip"], reports["example"]]
    merged = gcwindow.merge(names)
    np.testing.assert_array_equal(merged,
                                  report_counts(tool("--merge", *names)))
    np.testing.assert_array_equal(
        merged, gcwindow.survey([genome["plain"], EXAMPLE, EXAMPLE], 30))


def test_a_report_that_cannot_be_added_refuses_the_merge(reports):
    folder = reports["folder"]
    (folder / "short.tsv").write_bytes(
        b"Fragment Length=2\tFragment Count\n0.000000\t1\n")
    (folder / "cut.tsv.gz").write_bytes(
        (folder / "example.tsv.gz").read_bytes()[:100])
    (folder / "big.tsv").write_bytes(
        b"Fragment Length=1\tFragment Count\n0.000000\t18446744073709551615\n"
        b"1.000000\t0\n")
    short, cut, big = (str(folder / n) for n in
                       ("short.tsv", "cut.tsv.gz", "big.tsv"))
    cases = [
        ([reports["example"], reports["other"]], ValueError,
         "Reports of different fragment lengths: %s has 30, %s has 12"
         % (reports["example"], reports["other"])),
        ([short], ValueError,
         "Could not merge %s: not a gcwindow report at line 3: " % short),
        ([EXAMPLE], ValueError,
         "Could not merge %s: not a gcwindow report at line 1: " % EXAMPLE),
        ([cut], gcwindow.InputError,
         "Could not merge %s: truncated gzip data: the file ends inside a "
         "member" % cut),
        ([big, big], ValueError,
         "Could not merge %s: the fragments with 0 G/C bases would add up "
         "past 2^64 - 1" % big),
    ]
    for names, error, words in cases:
        with pytest.raises(error) as caught:
            gcwindow.merge(names)
        assert str(caught.value).startswith(words), str(caught.value)
    with pytest.raises(FileNotFoundError) as caught:
        gcwindow.read_report(str(folder / "nothere.tsv"))
    assert caught.value.filename == str(folder / "nothere.tsv")
    with pytest.raises(ValueError, match="No report to merge"):
        gcwindow.merge([])
