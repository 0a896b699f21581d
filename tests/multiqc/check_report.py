#!/usr/bin/env python3
"""Checks that a MultiQC report draws a theoretical GC curve: the dashed line
of its FastQC "Per Sequence GC Content" plot must hold exactly the 101 points
of the curve file, lie where the reads' own curve lies (the reads come from
the same genome), and the section must name the curve.

    check_report.py multiqc_report.html CURVE_FILE NAME

The plot data sits in the report as LZ-string text (python3-lzstring, which
MultiQC itself uses to write it).
"""
import json
import re
import sys

import lzstring


def fail(message):
    sys.exit(f"check_report: {message}")


def mean(points):
    """The mean percent of [percent, share] points."""
    return sum(x * y for x, y in points) / sum(y for _, y in points)


def main():
    report_path, curve_path, name = sys.argv[1:4]
    with open(report_path, encoding="utf-8") as report:
        html = report.read()
    packed = re.search(r'id="mqc_compressed_plotdata">([^<]*)<', html)
    if packed is None:
        fail(f"{report_path} holds no plot data")
    plots = json.loads(lzstring.LZString().decompressFromBase64(packed.group(1)))
    plot = plots.get("fastqc_per_sequence_gc_content_plot")
    if plot is None:
        fail("the report has no FastQC GC content plot")
    extra = plot["config"].get("extra_series")
    if not extra:
        fail("the GC content plot draws no theoretical curve")
    drawn = extra[0][0]["data"]

    with open(curve_path, encoding="utf-8") as curve:
        lines = curve.read().splitlines()
    header = "# FastQC theoretical GC content curve: " + name
    if lines[0] != header:
        fail(f"the curve starts {lines[0]!r}, not {header!r}")
    written = [[float(v) for v in line.split("\t")] for line in lines[1:]]
    if len(written) != 101:
        fail(f"the curve has {len(written)} points, not 101")
    if drawn != written:
        fail(f"MultiQC draws {drawn}, not the curve's {written}")
    if sum(v for _, v in written) < 99:
        fail("the curve's points do not add up to about 100%")
    # The reads come from the genome the curve is of, at its fragment
    # length: their GC curve must lie over the dashed one.
    reads = plot["datasets"][0][0]["data"]
    if abs(mean(reads) - mean(written)) > 1.5:
        fail(
            f"the reads' mean GC is {mean(reads):.2f}%, the curve's "
            f"{mean(written):.2f}%"
        )
    if f"theoretical GC content:</strong> <code>{name}</code>" not in html:
        fail(f"the GC content section does not name the curve {name!r}")
    print(f"check_report: {report_path} draws the 101 points of {curve_path}")


if __name__ == "__main__":
    main()
