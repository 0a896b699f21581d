"""GC backgrounds of genomes, and the GC bias of sequencing samples.

gcwindow slides a window of a fragment length along the sequence of every
genome file it is given, one position at a time, and counts each window
made only of A, C, G and T (in either case) by its number of G/C bases. A
window holding an N, an ambiguity code or any other character is not a
fragment; soft-masked (lower-case) bases count like upper-case ones. Files
may be plain, gzip or BGZF FASTA, or 2bit genomes, told apart by their
content. This package runs the gcwindow tool's own code: every count is the
tool's, to the last fragment. From the repository's folder:

    >>> import gcwindow
    >>> counts = gcwindow.survey("examples/example.fa", 50)
    >>> counts.dtype, counts.shape
    (dtype('uint64'), (51,))
    >>> int(counts.sum()), int(counts.argmax())
    (48452, 27)

``counts[g]`` is the number of windows with ``g`` G/C bases, for ``g`` from 0
to the fragment length: the report of ``gcwindow 50 examples/example.fa``.

Functions
---------
survey      one distribution over every file
lengths     several fragment lengths from one read: {length: counts}
by_file     one distribution per file: [(file, None, counts), ...]
by_record   one distribution per record: [(file, record, counts), ...]
by_region   one distribution per region name of a BED file:
            [(region, counts), ...]
to_dataframe  any of these as the tool's tidy table, a pandas DataFrame
read_report, merge  the counts of reports the tool wrote, and their sum
observed    the GC bias of samples (BAM, CRAM, fragments files) against a
            genome: its table as a DataFrame, its summary as a dict
kernel, available_cpus  the scan kernel in use; the CPUs a run may use

Threads: every function that reads genome files takes ``threads``: 0 (the
default) uses every CPU this process may run on, N at most N. The results
are the same for any number. The interpreter's lock is released while the
files are read, so other Python threads run meanwhile; a call can't be
interrupted with Ctrl-C before it ends.

Errors: a file that can't be opened raises the OSError of its errno
(FileNotFoundError, PermissionError, ...); a file damaged or of a kind not
read (a truncated gzip file, xz, FASTQ, BAM given as a genome) raises
InputError, and so do inputs that don't fit together (a sample aligned to
another genome, a record name in two genome files) and a sample that
counted no fragment; a refused argument, a malformed BED file or report
raises ValueError. With ``errors="warn"`` a file that can't be opened or
read whole, or a sample that counted nothing, gives an InputWarning instead
and the call goes on, as the tool does without --strict: what was read
before a fault still counts. Windows line ends (CR LF), regions naming no
record read, and samples that fit their genome badly (most fragments on
records no genome file holds, more than 1 in 100 reaching beyond their
record) always give an InputWarning only.

Paths are str, bytes or os.PathLike; "-" reads standard input.
"""

import operator
import os
import sys
import warnings

import numpy as np

from . import _gcwindow

__version__ = _gcwindow.__version__

__all__ = [
    "InputError",
    "InputWarning",
    "available_cpus",
    "by_file",
    "by_record",
    "by_region",
    "kernel",
    "lengths",
    "merge",
    "observed",
    "read_report",
    "survey",
    "to_dataframe",
]

_MAX_FRAGMENT_LENGTH = 2**31 - 1
_MAX_SAMPLE_LENGTH = 2**30


class InputError(OSError):
    """An input that could not be read whole.

    Raised for a file that opened but is damaged (a truncated or corrupt
    gzip or 2bit file, a read error such as a folder given as a file) or of
    a kind that is not read (xz, zstd or bzip2 compression, FASTQ, BAM or
    CRAM given as a genome); for a sample aligned to another genome, genome
    files holding a record twice, and a sample that counted no fragment.
    ``str(error)`` is the tool's line, for instance "Could not read
    x.fa.gz: truncated gzip data: the file ends inside a member"; ``path``
    is the file's path (the sample's, or the second genome file's).
    """

    def __init__(self, message, path=None):
        super().__init__(message)
        self.path = path


class InputWarning(UserWarning):
    """A problem with an input that does not stop the call.

    Windows line ends (CR LF), regions that name no record of the files
    read, samples that fit their genome badly, and with ``errors="warn"``
    the files that could not be opened or read whole and the samples that
    counted nothing.
    """


def kernel():
    """The name of the scan kernel runs use ("avx512", "avx2", "neon",
    "portable"): the one the environment variable GCWINDOW_KERNEL names, or
    the fastest this CPU can run."""
    return _gcwindow.kernel()


def available_cpus():
    """The number of CPUs this process may run on (its affinity mask): the
    threads a call with ``threads=0`` uses."""
    return _gcwindow.available_cpus()


def survey(paths, fragment_length, *, threads=0, within_records=False,
           include=None, exclude=None, errors="raise"):
    """The GC distribution of the windows of ``fragment_length`` in ``paths``.

    Returns a numpy uint64 array of ``fragment_length + 1`` counts: element
    ``g`` is the number of windows with ``g`` G/C bases over every file,
    equal to the tool's report (``gcwindow fragment_length paths...``).

    Parameters
    ----------
    paths : path or list of paths
        Genome files (FASTA plain, gzip or BGZF; 2bit), read in order.
    fragment_length : int
        The window's length, 0 to 2147483647.
    threads : int
        At most this many threads; 0 for every CPU this process may use.
    within_records : bool
        Keep windows inside records, each record scanned as its own text.
    include, exclude : path or None
        BED files (plain or gzip): every position inside a region of
        ``exclude``, and outside all regions of ``include``, counts as N.
    errors : "raise" or "warn"
        What a file that can't be opened or read whole does: raise, or
        warn (InputWarning) and count the rest.

    >>> counts = survey("examples/example.fa", 3)
    >>> counts.tolist()
    [6898, 17054, 18157, 6390]
    >>> survey(["examples/example.fa", "examples/example.fa"], 3).tolist()
    [13796, 34108, 36314, 12780]
    >>> survey("tests/data/two_records.fa", 3, within_records=True).tolist()
    [0, 3, 5, 1]
    """
    names = _paths(paths)
    length = _fragment_length(fragment_length)
    result = _gcwindow.count(names, [length], "total", bool(within_records),
                             _bed(exclude), _bed(include), _threads(threads))
    _settle(result, names, _errors(errors))
    return result["totals"][0]


def lengths(paths, fragment_lengths, *, threads=0, within_records=False,
            include=None, exclude=None, errors="raise"):
    """The GC distributions of several fragment lengths, from one read.

    Returns a dict from each length of ``fragment_lengths``, in the order
    given, to its counts, as ``survey`` gives them: each equal to a survey
    of that length alone, while each file is read and classified once.
    The other arguments are ``survey``'s.

    >>> found = lengths("examples/example.fa", [2, 3])
    >>> {length: counts.tolist() for length, counts in found.items()}
    {2: [12544, 23552, 12404], 3: [6898, 17054, 18157, 6390]}
    >>> list(lengths("examples/example.fa", range(100, 103)))
    [100, 101, 102]
    """
    names = _paths(paths)
    wanted = _length_list(fragment_lengths)
    result = _gcwindow.count(names, wanted, "total", bool(within_records),
                             _bed(exclude), _bed(include), _threads(threads))
    _settle(result, names, _errors(errors))
    return dict(zip(wanted, result["totals"]))


def by_file(paths, fragment_length, *, threads=0, within_records=False,
            include=None, exclude=None, errors="raise"):
    """One GC distribution per file.

    Returns a list of ``(file, None, counts)``, one for every file that
    opened, in the order given (with several lengths, one per length of
    each file, lengths in the order given): the rows of the tool's
    ``--by file`` table. ``file`` is the path as a str; ``counts`` is the
    array ``survey`` gives for that file alone. ``fragment_length`` is an
    int, or a list of them to count several from one read. The other
    arguments are ``survey``'s.

    >>> for file, record, counts in by_file(
    ...         ["examples/example.fa", "tests/data/two_records.fa"], 3):
    ...     print(file, record, counts.tolist())
    examples/example.fa None [6898, 17054, 18157, 6390]
    tests/data/two_records.fa None [0, 3, 5, 1]
    """
    names = _paths(paths)
    wanted = _one_or_more(fragment_length)
    result = _gcwindow.count(names, wanted, "file", bool(within_records),
                             _bed(exclude), _bed(include), _threads(threads))
    _settle(result, names, _errors(errors))
    return [(os.fsdecode(names[index]), None, counts)
            for index, _, counts in result["parts"]]


def by_record(paths, fragment_length, *, threads=0, include=None,
              exclude=None, errors="raise"):
    """One GC distribution per record, windows kept inside each record.

    Returns a list of ``(file, record, counts)``: every record of every file
    that opened, in file order (with several lengths, one per length of
    each record), as the tool's ``--by record`` table lists them. A record
    starts at each header line and is named by the header's text after '>'
    up to the first blank or tab; sequence before the first header is a
    record named "". A 2bit file's records are those of its index. The
    other arguments are ``by_file``'s.

    >>> for file, record, counts in by_record("tests/data/two_records.fa", 3):
    ...     print(record, counts.tolist())
    chr1 [0, 2, 3, 1]
    chr2 [0, 1, 2, 0]
    """
    names = _paths(paths)
    wanted = _one_or_more(fragment_length)
    result = _gcwindow.count(names, wanted, "record", True, _bed(exclude),
                             _bed(include), _threads(threads))
    _settle(result, names, _errors(errors))
    return [(os.fsdecode(names[index]), _name(record), counts)
            for index, record, counts in result["parts"]]


def by_region(paths, fragment_length, include, *, threads=0, exclude=None,
              errors="raise"):
    """One GC distribution per region name of the BED file ``include``.

    Each name of ``include`` (its fourth column; a line without one is a
    region of its own, named "record:start-end") gets the distribution of
    the windows wholly inside one of its regions, each region scanned as a
    text of its own, over every file: the rows of the tool's ``--include
    BED --by region`` table. Returns a list of ``(region, counts)``, names
    in the order of their first line (with several lengths, one per length
    of each name, lengths in the order given). Every position outside all
    regions of ``include``, and inside a region of ``exclude``, counts as
    N. The other arguments are ``by_file``'s.

    >>> import tempfile
    >>> bed = tempfile.NamedTemporaryFile("w", suffix=".bed")
    >>> _ = bed.write("chr1\\t0\\t5\\tfirst\\nchr2\\t0\\t4\\tsecond\\n"
    ...               "chr1\\t6\\t9\\tfirst\\n")
    >>> bed.flush()
    >>> for region, counts in by_region("tests/data/two_records.fa", 3,
    ...                                 bed.name):
    ...     print(region, counts.tolist())
    first [0, 1, 2, 0]
    second [0, 0, 2, 0]
    """
    names = _paths(paths)
    wanted = _one_or_more(fragment_length)
    if include is None:
        raise ValueError("by_region needs include: its regions' names are the "
                         "groups")
    result = _gcwindow.count(names, wanted, "region", True, _bed(exclude),
                             _bed(include), _threads(threads))
    _settle(result, names, _errors(errors))
    return [(_name(region), counts) for _, region, counts in result["parts"]]


def read_report(path):
    """The counts of a report the tool wrote (plain or gzip; "-" for
    standard input), as a numpy uint64 array.

    Raises ValueError, naming the line, for a text that is not a whole
    report, and InputError for a file that can't be read whole.

    >>> import subprocess, tempfile
    >>> report = tempfile.NamedTemporaryFile(suffix=".tsv")
    >>> _ = report.write(b"Fragment Length=2\\tFragment Count\\n"
    ...                  b"0.000000\\t1\\n0.500000\\t5\\n1.000000\\t2\\n")
    >>> report.flush()
    >>> read_report(report.name).tolist()
    [1, 5, 2]
    """
    return _merged([path])


def merge(paths):
    """The counts of several reports added up: the distribution of one run
    over every file the reports came from, as ``gcwindow --merge`` gives
    it. All must have the same fragment length; raises as ``read_report``
    does, and ValueError for reports of different lengths.
    """
    return _merged(_paths(paths))


def to_dataframe(result, *, nonzero=False):
    """The tool's tidy table of ``result``, as a pandas DataFrame.

    ``result`` is what ``survey`` (an array), ``lengths`` (a dict),
    ``by_file``, ``by_record`` or ``by_region`` (a list) gave. The columns
    are the tool's (``--lengths``, ``--by file``, ``--by record``, ``--by
    region``):

        [file, [record,] | region,] fragment_length, gc_count, gc_fraction,
        fragments

    one row for every G/C count from 0 to the fragment length of every
    distribution, zeros included (``nonzero=True`` keeps only the rows with
    fragments). gc_fraction is the value the tool prints (six decimals of
    the single-precision quotient; NaN for fragment length 0), so that the
    frame equals ``pandas.read_csv`` of the tool's table. Needs pandas
    (Debian's python3-pandas).

    >>> frame = to_dataframe(by_record("tests/data/two_records.fa", 3))
    >>> print(frame.to_string(index=False))
                         file record  fragment_length  gc_count  gc_fraction  fragments
    tests/data/two_records.fa   chr1                3         0     0.000000          0
    tests/data/two_records.fa   chr1                3         1     0.333333          2
    tests/data/two_records.fa   chr1                3         2     0.666667          3
    tests/data/two_records.fa   chr1                3         3     1.000000          1
    tests/data/two_records.fa   chr2                3         0     0.000000          0
    tests/data/two_records.fa   chr2                3         1     0.333333          1
    tests/data/two_records.fa   chr2                3         2     0.666667          2
    tests/data/two_records.fa   chr2                3         3     1.000000          0
    """
    pandas = _pandas("to_dataframe")
    if isinstance(result, np.ndarray):
        series = [(None, None, result)]
        keys = ()
    elif isinstance(result, dict):
        series = [(None, None, counts) for counts in result.values()]
        keys = ()
    elif isinstance(result, (list, tuple)):
        series = list(result)
        regions = bool(series) and all(
            isinstance(item, tuple) and len(item) == 2 for item in series)
        if regions:
            series = [(None, region, counts) for region, counts in series]
        for item in series:
            if not (isinstance(item, tuple) and len(item) == 3):
                raise TypeError("to_dataframe takes what survey, lengths, "
                                "by_file, by_record or by_region gave")
        by_record_ = any(record is not None for _, record, _ in series)
        keys = (("region",) if regions
                else ("file", "record") if by_record_ else ("file",))
    else:
        raise TypeError("to_dataframe takes what survey, lengths, by_file or "
                        "by_record gave, not %s" % type(result).__name__)
    columns = {key: [] for key in keys}
    columns.update(fragment_length=[], gc_count=[], gc_fraction=[],
                   fragments=[])
    fractions = {}
    for file, record, counts in series:
        counts = np.asarray(counts, dtype=np.uint64)
        if counts.ndim != 1 or counts.size == 0:
            raise ValueError("to_dataframe takes arrays of fragment_length "
                             "+ 1 counts")
        length = counts.size - 1
        gc = np.arange(length + 1, dtype=np.int64)
        if nonzero:
            gc = gc[counts != 0]
        if length not in fractions:
            fractions[length] = _printed_fractions(length)
        if "file" in columns:
            columns["file"].append(np.full(gc.size, file, dtype=object))
        if "record" in columns:
            columns["record"].append(np.full(gc.size, record, dtype=object))
        if "region" in columns:
            columns["region"].append(np.full(gc.size, record, dtype=object))
        columns["fragment_length"].append(np.full(gc.size, length,
                                                  dtype=np.int64))
        columns["gc_count"].append(gc)
        columns["gc_fraction"].append(fractions[length][gc])
        columns["fragments"].append(counts[gc])
    empty = {"file": object, "record": object, "region": object,
             "fragment_length": np.int64,
             "gc_count": np.int64, "gc_fraction": np.float64,
             "fragments": np.uint64}
    return pandas.DataFrame({
        name: np.concatenate(parts) if parts else np.array([], empty[name])
        for name, parts in columns.items()})


def observed(samples, genome_paths, *, fragment_length=None,
             max_fragment=_gcwindow.DEFAULT_MAX_FRAGMENT, min_mapq=0,
             keep_duplicates=False, by_record=False, by=None, include=None,
             exclude=None, expected=None, outputs=None, threads=0,
             errors="raise"):
    """The GC bias of sequencing samples against a genome.

    For each sample, its fragments by GC percent (observed) against the
    fragments expected there were every window of the genome as likely a
    fragment as any other of its length (expected), as ``gcwindow
    --observed`` counts them. A fragment counts when it lies inside a
    genome record and holds only A, C, G and T after masking; its GC
    percent is round(100 g / l), halves up. With n(l) the fragments of
    length l counted, H_l the genome's windows of length l and H_l(b) those
    of GC percent b, the fragments expected in b are the sum over l of
    n(l) H_l(b) / H_l, so that both sides add up alike.

    Returns ``(table, summary)``: the table as a pandas DataFrame with the
    tool's columns (sample, [record or region,] gc_percent, expected_fragments,
    observed_fragments, ratio, ratio_low, ratio_high; NaN where the tool
    writes NA), at full precision where the tool rounds; and the summary as
    a dict from each sample's path to a dict of the tool's --summary
    columns (records, fragments_read, counted, each skip reason,
    mean_length, median_length, observed_mean_gc, expected_mean_gc,
    at_dropout, gc_dropout, total_variation, steady_gc_low,
    steady_gc_high; None where the tool writes NA).

    Parameters
    ----------
    samples : path or list of paths
        BAM, CRAM or SAM files, or fragments files ("record start end"
        lines, plain or gzip); each at most once.
    genome_paths : path or list of paths
        The genome's files, as ``survey`` reads them.
    fragment_length : int or None
        The length single-end reads are extended to from their 5' end;
        needed for single-end reads.
    max_fragment : int
        Fragments longer than this are skipped (default 1000).
    min_mapq : int
        Reads of a lower mapping quality are skipped (0 to 255).
    keep_duplicates : bool
        Count reads marked as duplicates too.
    by_record : bool
        The table per sample and genome record (as ``by="record"``).
    by : None, "record" or "region"
        The table per sample and genome record, or per sample and region
        name of ``include`` (its fourth column; a line without one is a
        region of its own, named "record:start-end"), of the fragments and
        windows wholly inside one of the name's regions.
    include, exclude : path or None
        BED files masked on both sides, as ``survey`` masks them.
    expected : path or None
        A table of the genome's windows (``gcwindow --lengths ...
        --expected-table``) read in place of counting them.
    outputs : dict or None
        Files to write besides, each through the tool's own writer, keyed
        by the output's name: "table" (the tool's bias table), "summary",
        "plot" (the SVG chart), "picard" and "picard-summary" (Picard's GC
        bias detail and summary metrics), "deeptools" (deepTools'
        frequency file); picard and deeptools take one sample. Each file is
        written under a temporary name and renamed into place once whole; a
        file that can't be written raises the OSError of its errno.
    threads, errors
        As ``survey``'s; a sample read in part or not at all, or one that
        counted no fragment, is an input that failed. A sample holding
        single-end reads without ``fragment_length``, or a malformed
        fragments file, raises ValueError. A sample whose header gives a
        record of the genome another length (aligned to another genome),
        or genome files holding a record of one name twice, raise
        InputError before anything is counted. A sample most of whose
        fragments lie on records no genome file holds, or more than 1 in 100
        of whose fragments on the genome's records reach beyond their
        record, warns (InputWarning) and gives its table.
    """
    pandas = _pandas("observed")
    sample_names = _paths(samples)
    genome_names = _paths(genome_paths)
    if not sample_names:
        raise ValueError("observed needs a sample")
    if not genome_names:
        raise ValueError("No genome file: observed needs the genome's files")
    if len(set(sample_names)) != len(sample_names):
        raise ValueError("A sample is given twice: each sample at most once")
    extension = 0 if fragment_length is None else _bounded(
        fragment_length, 1, _MAX_SAMPLE_LENGTH, "fragment_length",
        "a fragment length of 1 or more")
    longest = _bounded(max_fragment, 1, _MAX_SAMPLE_LENGTH, "max_fragment",
                       "a fragment length of 1 or more")
    quality = _bounded(min_mapq, 0, 255, "min_mapq",
                       "a mapping quality from 0 to 255")
    how = _errors(errors)
    if by not in (None, "record", "region"):
        raise ValueError('by takes None, "record" or "region", not %r' % (by,))
    if by_record and by not in (None, "record"):
        raise ValueError("by_record and by=%r don't go together" % (by,))
    grouping = "record" if by_record else by or "total"
    if grouping == "region" and include is None:
        raise ValueError('by="region" needs include: its regions\' names are '
                         "the groups")
    written = _outputs(outputs, len(sample_names), grouping)
    result = _gcwindow.observed(
        sample_names, genome_names, extension, longest, quality,
        bool(keep_duplicates), grouping, _bed(exclude), _bed(include),
        None if expected is None else os.fsencode(expected),
        _threads(threads), written)
    if result["refusal"] is not None:
        _refuse(result["refusal"])
    for name, (status, _, words) in zip(sample_names, result["samples"]):
        if status == "refused":
            raise ValueError("Could not read %s: %s" % (_shown(name),
                                                        _words(words)))
    if result["expected_refusal"]:
        raise ValueError(_words(result["expected_refusal"]))
    _settle_inputs(genome_names, result["genomes"], how)
    for name, (status, error, words) in zip(sample_names, result["samples"]):
        if status == "open":
            _problem(how, _open_error(name, error, words),
                     "Could not open %s: %s" % (_shown(name), _words(words)))
        elif status == "fault":
            message = "Could not read %s: %s" % (_shown(name), _words(words))
            _problem(how, InputError(message, os.fsdecode(name)), message)
    _warn_unmet(result["unmet"])
    for index, failed, words in result["notices"]:
        message = _shown(words)
        if failed:
            _problem(how, InputError(message, os.fsdecode(sample_names[index])),
                     message)
        else:
            _warn(message)
    for _, path, error in result["written"]:
        if error:
            raise OSError(error, os.strerror(error), os.fsdecode(path))

    group_column = grouping if grouping != "total" else "record"
    parts = {key: [] for key in ("sample", group_column, "gc_percent",
                                 "expected_fragments", "observed_fragments",
                                 "ratio", "ratio_low", "ratio_high")}
    for index, record, group in result["groups"]:
        parts["sample"].append(np.full(101, os.fsdecode(sample_names[index]),
                                       dtype=object))
        parts[group_column].append(np.full(101, _name(record), dtype=object))
        parts["gc_percent"].append(np.arange(101, dtype=np.int64))
        for column in ("expected_fragments", "observed_fragments", "ratio",
                       "ratio_low", "ratio_high"):
            parts[column].append(group[column])
    if grouping == "total":
        del parts[group_column]
    empty = {"sample": object, "record": object, "region": object,
             "gc_percent": np.int64,
             "observed_fragments": np.uint64}
    table = pandas.DataFrame({
        name: np.concatenate(columns) if columns
        else np.array([], empty.get(name, np.float64))
        for name, columns in parts.items()})
    summary = {os.fsdecode(name): row
               for name, row in zip(sample_names, result["summaries"])}
    return table, summary


# What follows turns arguments into what _gcwindow takes, and its outcomes
# into results, exceptions and warnings.

_BIAS_OUTPUTS = ("table", "summary", "plot", "picard", "picard-summary",
                 "deeptools")


def _outputs(outputs, samples, grouping):
    """The (name, path) pairs of observed's outputs, checked."""
    if outputs is None:
        return []
    if not isinstance(outputs, dict):
        raise TypeError("outputs must be a dict of output name to path, not %s"
                        % type(outputs).__name__)
    pairs = []
    for name, path in outputs.items():
        if name not in _BIAS_OUTPUTS:
            raise ValueError("outputs takes %s, not %r"
                             % (", ".join(_BIAS_OUTPUTS), name))
        if name in ("picard", "picard-summary", "deeptools"):
            if samples > 1:
                raise ValueError("The %s output takes one sample" % name)
            if grouping != "total":
                raise ValueError("The %s output is of whole samples, not by %s"
                                 % (name, grouping))
        pairs.append((name, os.fsencode(path)))
    return pairs

def _paths(paths):
    """A path, or an iterable of paths, as a list of bytes."""
    if isinstance(paths, (str, bytes, os.PathLike)):
        return [os.fsencode(paths)]
    try:
        items = list(paths)
    except TypeError:
        raise TypeError("paths must be a path or a list of paths, not %s"
                        % type(paths).__name__) from None
    return [os.fsencode(item) for item in items]


def _bed(path):
    return None if path is None else os.fsencode(path)


def _integer(value, what):
    if isinstance(value, bool):
        raise TypeError("%s must be an int, not bool" % what)
    try:
        return operator.index(value)
    except TypeError:
        raise TypeError("%s must be an int, not %s"
                        % (what, type(value).__name__)) from None


def _fragment_length(value):
    length = _integer(value, "fragment_length")
    if length < 0:
        raise ValueError("Fragment length %d is negative: it must be 0 or more"
                         % length)
    if length > _MAX_FRAGMENT_LENGTH:
        raise ValueError("Fragment length %d is too large: the largest is %d"
                         % (length, _MAX_FRAGMENT_LENGTH))
    return length


def _length_list(values):
    if isinstance(values, (str, bytes)):
        raise TypeError("fragment_lengths must be a list of ints")
    try:
        items = list(values)
    except TypeError:
        raise TypeError("fragment_lengths must be a list of ints, not %s"
                        % type(values).__name__) from None
    lengths = [_fragment_length(value) for value in items]
    if not lengths:
        raise ValueError("No fragment length: give one or more")
    seen = set()
    for length in lengths:
        if length in seen:
            raise ValueError("Fragment length %d is given twice" % length)
        seen.add(length)
    return lengths


def _one_or_more(value):
    if isinstance(value, (str, bytes)):
        raise TypeError("fragment_length must be an int or a list of ints")
    if hasattr(value, "__index__"):
        return [_fragment_length(value)]
    return _length_list(value)


def _bounded(value, low, high, what, words):
    number = _integer(value, what)
    if not low <= number <= high:
        raise ValueError("%s takes %s" % (what, words))
    return number


def _threads(threads):
    number = _integer(threads, "threads")
    if not 0 <= number <= _gcwindow.MAX_THREADS:
        raise ValueError("threads takes a number of threads from 1 to %d, "
                         "or 0 for every CPU" % _gcwindow.MAX_THREADS)
    return number


def _errors(errors):
    if errors not in ("raise", "warn"):
        raise ValueError('errors takes "raise" or "warn", not %r' % (errors,))
    return errors


def _pandas(function):
    try:
        import pandas
    except ImportError:
        raise ImportError("gcwindow.%s needs pandas (Debian's python3-pandas)"
                          % function) from None
    return pandas


def _name(record):
    """A record name's bytes as a str, bytes that are not UTF-8 kept as
    surrogates, as os.fsdecode keeps them."""
    if record is None:
        return None
    return record.decode("utf-8", "surrogateescape")


def _words(text):
    return text.decode("utf-8", "backslashreplace")


def _shown(path):
    """A path as a message shows it: bytes that are not UTF-8 as \\x
    escapes, and control characters escaped, so that it stays one line."""
    text = path.decode("utf-8", "backslashreplace")
    return "".join(c if c.isprintable() or c == " " else
                   c.encode("unicode_escape").decode("ascii") for c in text)


def _printed_fractions(length):
    """The GC fraction of each G/C count as the tool prints it: six
    decimals of the single-precision quotient."""
    if length == 0:
        return np.array([np.nan])
    quotients = (np.arange(length + 1, dtype=np.float32)
                 / np.float32(length))
    return np.array([float("%f" % q) for q in quotients.tolist()])


def _open_error(name, error, words=None):
    """The OSError of an input that could not be opened: FileNotFoundError,
    PermissionError, ... from its errno."""
    if error:
        return OSError(error, os.strerror(error), os.fsdecode(name))
    return InputError("Could not open %s: %s" % (_shown(name), _words(words)),
                      os.fsdecode(name))


def _warn(message):
    """Warns with InputWarning, naming the caller's line outside gcwindow."""
    frame = sys._getframe(0)
    level = 1
    while frame is not None and frame.f_globals.get("__name__") == __name__:
        frame = frame.f_back
        level += 1
    warnings.warn(message, InputWarning, stacklevel=level)


def _problem(how, error, message):
    if how == "raise":
        raise error
    _warn(message)


def _refuse(refusal):
    kind, error, words, path = refusal
    message = _words(words)
    if kind == "open":
        raise OSError(error, os.strerror(error), os.fsdecode(path))
    if kind in ("read", "misfit"):
        raise InputError(message, os.fsdecode(path))
    if kind == "memory":
        raise MemoryError(message)
    raise ValueError(message)


def _settle_inputs(names, outcomes, how):
    for name, (opened, error, fault, crlf) in zip(names, outcomes):
        shown = _shown(name)
        if crlf:
            _warn("%s has Windows line ends (CR LF): a CR is not a base, so "
                  "no window across a line end counts; remove them with "
                  "tr -d '\\r'" % shown)
        if not opened:
            _problem(how, _open_error(name, error),
                     "Could not open %s: %s" % (shown, os.strerror(error)))
        elif fault:
            message = "Could not read %s: %s" % (shown, _words(fault))
            _problem(how, InputError(message, os.fsdecode(name)), message)


def _warn_unmet(unmet):
    for path, names in unmet:
        if not names:
            continue
        if len(names) == 1:
            words = "names 1 record no file holds: %s" % _shown(names[0])
        else:
            words = "names %d records no file holds, the first %s" % (
                len(names), _shown(names[0]))
        _warn("Regions file %s %s" % (_shown(path), words))


def _settle(result, names, how):
    """Raises the refusal of a count, then raises or warns for each input as
    ``how`` says, then warns for regions that met no record."""
    if result["refusal"] is not None:
        _refuse(result["refusal"])
    _settle_inputs(names, result["outcomes"], how)
    _warn_unmet(result["unmet"])


def _merged(names):
    if not names:
        raise ValueError("No report to merge: give one or more")
    result = _gcwindow.merge(names)
    if result["refusal"] is not None:
        _refuse(result["refusal"])
    return result["counts"]
