"""What each kind of problem raises, in the tool's words, and what
errors="warn" does instead: warn and go on, counting what the tool counts."""

import errno
import os
import re
import shutil
import subprocess
import sys
import tempfile
import warnings

import numpy as np
import pytest

import gcwindow
from conftest import EXAMPLE, SOURCE_DIR, report_counts

CRLF = os.path.join(SOURCE_DIR, "tests", "data", "crlf.fa")


@pytest.fixture(scope="module")
def bad(tmp_path_factory):
    """Inputs with something wrong, by name."""
    folder = tmp_path_factory.mktemp("bad")
    with open(EXAMPLE, "rb") as f:
        text = f.read()
    paths = {}

    def write(name, data):
        path = str(folder / name)
        with open(path, "wb") as f:
            f.write(data)
        paths[name] = path

    gz = subprocess.run(["gzip", "-c", EXAMPLE], capture_output=True,
                        check=True).stdout
    write("cut.fa.gz", gz[:3000])
    write("lambda.fa.xz", subprocess.run(["xz", "-c", EXAMPLE],
                                         capture_output=True).stdout)
    write("reads.fq", b"@r1\nACGT\n+\nIIII\n")
    write("short.bed", b"chr1\t5\n")
    write("backwards.bed", b"chr1\t50\t10\n")
    bed = b"".join(b"chr1\t%d\t%d\n" % (k * 7919 % 40000, k * 7919 % 40000 + 9)
                   for k in range(5000))
    write("cut.bed.gz", subprocess.run(["gzip", "-c"], input=bed,
                                       capture_output=True).stdout[:2000])
    write("elsewhere.bed", b"chrZ\t5\t10\nchrY\t1\t2\n")
    write("report.tsv", b"Fragment Length=2\tFragment Count\n0.000000\t1\n")
    paths["folder"] = str(folder)
    paths["missing"] = str(folder / "nothere.fa")
    return paths


# (name of the input, exception, the words it says, after the path).
READ_FAULTS = [
    ("cut.fa.gz", "truncated gzip data: the file ends inside a member"),
    ("lambda.fa.xz", "it is xz-compressed, and only gzip compression is "
                     "supported"),
    ("reads.fq", "it is FASTQ, and only FASTA and 2bit are read"),
    ("folder", "Is a directory"),
]

CALLS = {
    "survey": lambda paths, **k: gcwindow.survey(paths, 20, **k),
    "lengths": lambda paths, **k: gcwindow.lengths(paths, [20, 4], **k),
    "by_file": lambda paths, **k: gcwindow.by_file(paths, 20, **k),
    "by_record": lambda paths, **k: gcwindow.by_record(paths, 20, **k),
}


@pytest.mark.parametrize("call", list(CALLS))
def test_a_file_that_cannot_be_opened_raises_the_oserror_of_its_errno(
        bad, call):
    with pytest.raises(FileNotFoundError) as caught:
        CALLS[call]([EXAMPLE, bad["missing"]])
    assert caught.value.errno == errno.ENOENT
    assert caught.value.filename == bad["missing"]
    under_a_file = os.path.join(EXAMPLE, "x.fa")
    with pytest.raises(NotADirectoryError) as caught:
        CALLS[call](under_a_file)
    assert caught.value.filename == under_a_file


def test_a_file_without_read_permission_raises_permission_error(tmp_path):
    path = tmp_path / "locked.fa"
    path.write_bytes(b">a\nACGT\n")
    path.chmod(0)
    script = ("import gcwindow\n"
              "try:\n"
              "    gcwindow.survey(%r, 2)\n"
              "except PermissionError as error:\n"
              "    print(error.filename)\n" % str(path))
    if os.geteuid() != 0:
        done = subprocess.run([sys.executable, "-c", script],
                              capture_output=True)
    else:
        # Root opens any file: the call is made as nobody then, importing a
        # copy of the package from a folder that user can read, wherever the
        # build folder lies.
        readable = tempfile.mkdtemp()
        try:
            os.chmod(readable, 0o755)
            shutil.copytree(os.path.dirname(gcwindow.__file__),
                            os.path.join(readable, "gcwindow"))
            done = subprocess.run([sys.executable, "-c", script],
                                  capture_output=True, user=65534,
                                  env=dict(os.environ, PYTHONPATH=readable))
        finally:
            shutil.rmtree(readable)
    assert done.stdout.decode() == str(path) + "\n", done.stderr.decode()


@pytest.mark.parametrize("call", list(CALLS))
def test_a_damaged_or_unsupported_file_raises_input_error_in_the_tools_words(
        bad, call):
    for name, words in READ_FAULTS:
        with pytest.raises(gcwindow.InputError) as caught:
            CALLS[call]([EXAMPLE, bad[name]])
        assert str(caught.value) == "Could not read %s: %s" % (bad[name], words)
        assert caught.value.path == bad[name]
        assert isinstance(caught.value, OSError)


def test_warn_goes_on_and_counts_what_the_tool_counts(bad, tool):
    files = [bad["cut.fa.gz"], bad["missing"], EXAMPLE, bad["lambda.fa.xz"]]
    with warnings.catch_warnings(record=True) as seen:
        warnings.simplefilter("always")
        counts = gcwindow.survey(files, 20, errors="warn")
    np.testing.assert_array_equal(counts, report_counts(tool("20", *files)))
    assert [str(w.message) for w in seen] == [
        "Could not read %s: truncated gzip data: the file ends inside a member"
        % bad["cut.fa.gz"],
        "Could not open %s: No such file or directory" % bad["missing"],
        "Could not read %s: it is xz-compressed, and only gzip compression is "
        "supported" % bad["lambda.fa.xz"],
    ]
    assert all(w.category is gcwindow.InputWarning for w in seen)
    # Each warning names the caller's line, not the package's.
    assert all(w.filename == __file__ for w in seen)


def test_warn_leaves_out_of_by_file_the_files_that_did_not_open(bad):
    with pytest.warns(gcwindow.InputWarning):
        found = gcwindow.by_file([bad["missing"], EXAMPLE], 5, errors="warn")
    assert [file for file, _, _ in found] == [EXAMPLE]


def test_windows_line_ends_warn_whatever_errors_says(tool):
    for errors in ("raise", "warn"):
        with pytest.warns(gcwindow.InputWarning) as seen:
            counts = gcwindow.survey(CRLF, 5, errors=errors)
        assert [str(w.message) for w in seen] == [
            "%s has Windows line ends (CR LF): a CR is not a base, so no "
            "window across a line end counts; remove them with tr -d '\\r'"
            % CRLF]
        np.testing.assert_array_equal(counts, report_counts(tool("5", CRLF)))


def test_regions_of_records_no_file_holds_warn_after_the_count(bad, tool):
    with pytest.warns(gcwindow.InputWarning) as seen:
        counts = gcwindow.survey(EXAMPLE, 5, exclude=bad["elsewhere.bed"])
    assert [str(w.message) for w in seen] == [
        "Regions file %s names 2 records no file holds, the first chrZ"
        % bad["elsewhere.bed"]]
    np.testing.assert_array_equal(counts, report_counts(tool("5", EXAMPLE)))


def test_a_regions_file_that_is_wrong_refuses_the_call(bad):
    cases = [
        (FileNotFoundError, bad["missing"], None),
        (ValueError, bad["short.bed"],
         "Regions file %s, line 1: fewer than three columns"),
        (ValueError, bad["backwards.bed"],
         "Regions file %s, line 1: the end 10 is before the start 50"),
        (gcwindow.InputError, bad["cut.bed.gz"],
         "Could not read regions file %s: truncated gzip data: the file ends "
         "inside a member"),
    ]
    for error, path, words in cases:
        for keyword in ("exclude", "include"):
            with pytest.raises(error) as caught:
                gcwindow.survey(EXAMPLE, 5, errors="warn", **{keyword: path})
            if words is None:
                assert caught.value.filename == path
            else:
                assert str(caught.value) == words % path


@pytest.mark.parametrize("arguments, error, words", [
    (("x", -5), ValueError, "Fragment length -5 is negative: it must be 0 or more"),
    (("x", 2**31), ValueError,
     "Fragment length 2147483648 is too large: the largest is 2147483647"),
    (("x", 5.0), TypeError, "fragment_length must be an int, not float"),
    (("x", True), TypeError, "fragment_length must be an int, not bool"),
    (("x", 5, {"threads": -1}), ValueError, "threads takes a number of threads"),
    (("x", 5, {"threads": 1025}), ValueError, "threads takes a number of threads"),
    (("x", 5, {"errors": "ignore"}), ValueError, "errors takes \"raise\" or \"warn\""),
    ((5, 5), TypeError, "paths must be a path or a list of paths, not int"),
])
def test_a_refused_argument_raises_before_anything_is_read(arguments, error,
                                                           words):
    keywords = arguments[2] if len(arguments) > 2 else {}
    with pytest.raises(error, match=re.escape(words)):
        gcwindow.survey(arguments[0], arguments[1], **keywords)


def test_lengths_refuses_a_length_given_twice_or_none():
    with pytest.raises(ValueError, match="Fragment length 4 is given twice"):
        gcwindow.lengths(EXAMPLE, [4, 9, 4])
    with pytest.raises(ValueError, match="No fragment length"):
        gcwindow.lengths(EXAMPLE, [])


def test_a_kernel_the_environment_names_wrongly_is_refused(monkeypatch):
    monkeypatch.setenv("GCWINDOW_KERNEL", "bogus")
    with pytest.raises(ValueError, match="^GCWINDOW_KERNEL=bogus names no scan "
                                         "kernel: the kernels are "):
        gcwindow.survey(EXAMPLE, 5)
    monkeypatch.setenv("GCWINDOW_KERNEL", "portable")
    assert gcwindow.kernel() == "portable"
    monkeypatch.delenv("GCWINDOW_KERNEL")
    np.testing.assert_array_equal(gcwindow.survey(EXAMPLE, 5),
                                  gcwindow.survey(EXAMPLE, 5))


@pytest.mark.skipif("GCWINDOW_SANITIZED" in os.environ,
                    reason="AddressSanitizer's shadow needs more address "
                           "space than the limit, and aborts when short")
def test_a_length_that_needs_more_memory_than_there_is_raises_memory_error():
    # Under a 2 GiB address space, the 8 GiB histogram of a length of 2^30
    # can't be had.
    script = (
        "import resource, gcwindow\n"
        "resource.setrlimit(resource.RLIMIT_AS, (2 << 30, 2 << 30))\n"
        "try:\n"
        "    gcwindow.survey(%r, 2**30)\n"
        "except MemoryError as error:\n"
        "    print(error)\n" % EXAMPLE)
    done = subprocess.run([sys.executable, "-c", script], capture_output=True,
                          env=dict(os.environ, OPENBLAS_NUM_THREADS="1"))
    assert done.stdout.decode() == (
        "Fragment length 1073741824 needs more memory than is available\n"), \
        done.stderr.decode()
