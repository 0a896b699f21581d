#!/usr/bin/env python3
"""Draws every kind of gcwindow chart from the built tool and checks it.

    tests/charts_test.py xml GCWINDOW      every chart is well-formed XML
                                           (xmllint), and each name shows as
                                           its bytes decoded with U+FFFD
    tests/charts_test.py colours GCWINDOW  lines of one dash stay apart under
                                           simulated colour-vision deficiencies
    tests/charts_test.py render GCWINDOW   in headless Chromium, the title and
                                           every legend entry lie inside the
                                           canvas and overlap nothing

The charts: the bar chart of a plain run (--plot), the GC bias chart of
--observed, and the line charts of
--by file, --by record and --lengths, from inputs under a long absolute
path, with 13 files or records (the chart draws 12), record names holding
invalid UTF-8, markup characters and control bytes, and titles too long for
one line. Chromium measures the text it draws: a page embeds the charts and
a script writes each text's box into the page, which --dump-dom prints.
"""

import html
import itertools
import json
import math
import os
import re
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

SVG = "{http://www.w3.org/2000/svg}"


def fail(message):
    print(f"charts test: FAILED: {message}", file=sys.stderr)
    sys.exit(1)


def genome(seed, records, bases, names=None):
    """FASTA bytes: `records` records of `bases` bases with GC richness of
    their own, named from `names` (bytes) or seq1, seq2, ..."""
    state = seed * 7919 + 17
    out = bytearray()
    for r in range(records):
        name = names[r] if names else b"seq%d" % (r + 1)
        out += b">" + name + b" a description\n"
        rich = ((seed * 31 + r * 17) % 97) / 97.0
        line = bytearray()
        for _ in range(bases):
            state = (state * 1103515245 + 12345) % (1 << 31)
            x = state / float(1 << 31)
            state = (state * 1103515245 + 12345) % (1 << 31)
            pick = state >> 29
            line.append(b"GC"[pick & 1] if x < rich else b"AT"[pick & 1])
            if len(line) == 60:
                out += line + b"\n"
                line = bytearray()
        if line:
            out += line + b"\n"
    return bytes(out)


# Record names no chart may write raw: bytes that are not UTF-8, markup and
# control bytes (a header's name ends at its first blank or tab).
HOSTILE = [
    b"chr\xff1",
    b"\x80stray",
    b"cut\xe2\x82",
    b"\xe2\x82\xacuro<&>",
    b'quote"and\'apostrophe',
    b"ctrl\x01\x1b[31mred\x7f",
    b"overlong\xc0\xaf",
    b"surrogate\xed\xa0\x80",
    b"&amp;entity",
    b"]]>cdata",
    b"ok_\xc3\xa9",
    b"\xf4\x90\x80\x80big",
    b"thirteenth",
]


def shown(name):
    """How a chart shows the bytes `name`: decoded with U+FFFD for each
    maximal ill-formed part, controls as spaces, U+FFFE and U+FFFF as
    U+FFFD."""
    text = name.decode("utf-8", "replace")
    out = []
    for c in text:
        code = ord(c)
        if code < 0x20 or 0x7F <= code <= 0x9F:
            out.append(" ")
        elif code in (0xFFFE, 0xFFFF):
            out.append("\ufffd")
        else:
            out.append(c)
    return "".join(out)


class Charts:
    """Makes the inputs under a long absolute path and draws each chart."""

    def __init__(self, gcwindow, work):
        self.gcwindow = gcwindow
        self.work = work
        folder = os.path.join(
            work.encode(),
            b"a-rather-long-folder-name-for-the-assemblies",
            b"release-2024-with-a-long-name",
            b"genomes",
        )
        os.makedirs(folder)
        self.folder = folder
        self.files = []
        for i in range(13):
            path = os.path.join(folder, b"sample_%02d_assembly_genomic.fa" % i)
            with open(path, "wb") as f:
                f.write(genome(i + 1, 1, 4000))
            self.files.append(path)
        self.hostile = os.path.join(folder, b"hostile_names.fa")
        with open(self.hostile, "wb") as f:
            f.write(genome(40, len(HOSTILE), 1500, HOSTILE))
        # A file whose own name is hostile, for a title that holds it.
        self.odd = os.path.join(folder, b"odd<&\xff\x80\xe2\x82\x01name.fa")
        with open(self.odd, "wb") as f:
            f.write(genome(41, 3, 3000))
        # Fragments of two samples on the first genome, for the bias chart:
        # hostile names, and one long.
        self.samples = []
        for i, name in enumerate([b"sample<&\xff\x80\xe2\x82-1.tsv",
                                  b"a-sample-with-a-rather-long-name-that-"
                                  b"goes-on-and-on.fragments.tsv"]):
            path = os.path.join(folder, name)
            with open(path, "wb") as f:
                for k in range(3000):
                    start = (k * 37 + i * 11) % 3600
                    f.write(b"seq1\t%d\t%d\n" % (start, start + 120 + k % 200))
            self.samples.append(path)
        deep = os.path.join(folder, *([b"a-very-deep-folder-name"] * 8))
        os.makedirs(deep)
        self.deep = os.path.join(deep, b"genome.fa")
        shutil.copy(self.files[0], self.deep)

    def draw(self, name, args):
        svg = os.path.join(self.work, name + ".svg")
        command = [self.gcwindow.encode(), b"--plot", svg.encode()] + args
        run = subprocess.run(command, stdout=subprocess.DEVNULL,
                             stderr=subprocess.PIPE)
        if run.returncode != 0:
            fail(f"{command!r} exited {run.returncode}: "
                 f"{run.stderr.decode(errors='replace')}")
        return svg

    def all(self):
        """Chart name -> SVG path."""
        return {
            "plain": self.draw("plain", [b"50"] + self.files),
            "by-file": self.draw("by-file", [b"--by", b"file", b"50"]
                                 + self.files),
            "by-record": self.draw("by-record", [b"--by", b"record", b"50",
                                                 self.hostile]),
            "by-record-files": self.draw(
                "by-record-files",
                [b"--by", b"record", b"40", self.files[0], self.hostile]),
            "lengths": self.draw("lengths", [b"--lengths",
                                             b"50,100,150,300,1000",
                                             self.odd]),
            "lengths-by-file": self.draw(
                "lengths-by-file",
                [b"--by", b"file", b"--lengths", b"30,60"] + self.files[:7]),
            "deep-title": self.draw("deep-title", [b"--lengths",
                                                   b"50,100,150,300,1000,2000",
                                                   self.deep]),
            "bias": self.draw("bias", [b"--observed", self.samples[0],
                                       b"--observed", self.samples[1],
                                       self.files[0]]),
        }


def legend_texts(svg_path):
    root = ET.parse(svg_path).getroot()
    for group in root.iter(SVG + "g"):
        if group.get("class") == "legend":
            return ["".join(t.itertext()) for t in group.iter(SVG + "text")]
    return []


def check_xml(charts):
    for name, svg in charts.all().items():
        run = subprocess.run(["xmllint", "--noout", svg],
                             capture_output=True, text=True)
        if run.returncode != 0:
            fail(f"xmllint finds the {name} chart ill-formed:\n{run.stderr}")
        with open(svg, "rb") as f:
            data = f.read()
        try:
            data.decode("utf-8")
        except UnicodeDecodeError as e:
            fail(f"the {name} chart is not UTF-8: {e}")
        if re.search(rb"[\x00-\x08\x0b\x0c\x0e-\x1f\x7f]", data):
            fail(f"the {name} chart holds a control byte")
    svgs = charts.all()
    # One file's records: the legend shows each name, decoded, whole.
    want = [shown(n) for n in HOSTILE[:12]]
    got = legend_texts(svgs["by-record"])
    if got != want:
        fail(f"the legend of hostile names reads {got!r}, not {want!r}")
    # Two files' records: the folders they share are gone, the file names
    # stay.
    want = ["sample_00_assembly_genomic.fa seq1"] + [
        "hostile_names.fa " + shown(n) for n in HOSTILE[:11]]
    got = legend_texts(svgs["by-record-files"])
    for g, w in zip(got, want):
        if g != w and not elided_from(g, w):
            fail(f"the legend entry {g!r} is not {w!r} or its middle elided")
    title = "".join(ET.parse(svgs["lengths"]).getroot().find(SVG + "title")
                    .itertext())
    if shown(charts.odd) not in title:
        fail(f"the title {title!r} does not name {shown(charts.odd)!r}")
    print("charts test: every chart is well-formed XML and shows every name")


def elided_from(text, whole):
    head, dots, tail = text.partition("\u2026")
    return (dots != "" and whole.startswith(head) and whole.endswith(tail)
            and len(head) + len(tail) < len(whole))


# Colour vision: the simulation matrices of Machado, Oliveira and Fernandes
# (2009) at full severity, on linear RGB, and CIEDE2000 distances in CIELAB.
DEFICIENCIES = {
    "protanopia": ((0.152286, 1.052583, -0.204868),
                   (0.114503, 0.786281, 0.099216),
                   (-0.003882, -0.048116, 1.051998)),
    "deuteranopia": ((0.367322, 0.860646, -0.227968),
                     (0.280085, 0.672501, 0.047413),
                     (-0.011820, 0.042940, 0.968881)),
    "tritanopia": ((1.255528, -0.076749, -0.178779),
                   (-0.078411, 0.930809, 0.147602),
                   (0.004733, 0.691367, 0.303900)),
}


def linear_rgb(colour):
    channels = [int(colour[i:i + 2], 16) / 255 for i in (1, 3, 5)]
    return [c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4
            for c in channels]


def lab(rgb):
    r, g, b = [min(1.0, max(0.0, c)) for c in rgb]
    x = (0.4124 * r + 0.3576 * g + 0.1805 * b) / 0.95047
    y = 0.2126 * r + 0.7152 * g + 0.0722 * b
    z = (0.0193 * r + 0.1192 * g + 0.9505 * b) / 1.08883

    def f(t):
        return t ** (1 / 3) if t > 216 / 24389 else (24389 / 27 * t + 16) / 116
    return 116 * f(y) - 16, 500 * (f(x) - f(y)), 200 * (f(y) - f(z))


def ciede2000(one, two):
    l1, a1, b1 = one
    l2, a2, b2 = two
    cbar = (math.hypot(a1, b1) + math.hypot(a2, b2)) / 2
    g = 0.5 * (1 - math.sqrt(cbar ** 7 / (cbar ** 7 + 25 ** 7)))
    a1, a2 = (1 + g) * a1, (1 + g) * a2
    c1, c2 = math.hypot(a1, b1), math.hypot(a2, b2)
    h1 = math.degrees(math.atan2(b1, a1)) % 360
    h2 = math.degrees(math.atan2(b2, a2)) % 360
    dl, dc = l2 - l1, c2 - c1
    dh = 0.0
    if c1 * c2 != 0:
        dh = h2 - h1
        if dh > 180:
            dh -= 360
        elif dh < -180:
            dh += 360
    dhh = 2 * math.sqrt(c1 * c2) * math.sin(math.radians(dh / 2))
    lbar, cbarp = (l1 + l2) / 2, (c1 + c2) / 2
    hbar = h1 + h2
    if c1 * c2 != 0:
        hbar = (h1 + h2) / 2
        if abs(h1 - h2) > 180:
            hbar += 180 if hbar < 180 else -180
    t = (1 - 0.17 * math.cos(math.radians(hbar - 30))
         + 0.24 * math.cos(math.radians(2 * hbar))
         + 0.32 * math.cos(math.radians(3 * hbar + 6))
         - 0.20 * math.cos(math.radians(4 * hbar - 63)))
    dtheta = 30 * math.exp(-((hbar - 275) / 25) ** 2)
    rc = 2 * math.sqrt(cbarp ** 7 / (cbarp ** 7 + 25 ** 7))
    sl = 1 + 0.015 * (lbar - 50) ** 2 / math.sqrt(20 + (lbar - 50) ** 2)
    sc = 1 + 0.045 * cbarp
    sh = 1 + 0.015 * cbarp * t
    rt = -math.sin(math.radians(2 * dtheta)) * rc
    return math.sqrt((dl / sl) ** 2 + (dc / sc) ** 2 + (dhh / sh) ** 2
                     + rt * (dc / sc) * (dhh / sh))


def seen_as(colour, vision):
    rgb = linear_rgb(colour)
    if vision != "normal":
        m = DEFICIENCIES[vision]
        rgb = [sum(m[i][j] * rgb[j] for j in range(3)) for i in range(3)]
    return lab(rgb)


# Least CIEDE2000 distances: between lines of one dash under each vision,
# and between any two colours under normal vision.
SAME_DASH_APART = 15
ANY_TWO_APART = 20


def check_colours(charts):
    svg = charts.draw("colours", [b"--by", b"file", b"50"] + charts.files)
    root = ET.parse(svg).getroot()
    styles = [(p.get("stroke"), p.get("stroke-dasharray") or "")
              for p in root.iter(SVG + "polyline")]
    if len(styles) != 12:
        fail(f"the chart of 13 files draws {len(styles)} lines, not 12")
    if len(set(styles)) != len(styles):
        fail(f"two lines share a colour and a dash: {styles}")
    for (c1, d1), (c2, d2) in itertools.combinations(styles, 2):
        if c1 != c2:
            d = ciede2000(seen_as(c1, "normal"), seen_as(c2, "normal"))
            if d < ANY_TWO_APART:
                fail(f"{c1} and {c2} are {d:.1f} apart (CIEDE2000), "
                     f"less than {ANY_TWO_APART}")
        if d1 != d2:
            continue
        for vision in ["normal"] + list(DEFICIENCIES):
            d = ciede2000(seen_as(c1, vision), seen_as(c2, vision))
            if d < SAME_DASH_APART:
                fail(f"lines {c1} and {c2}, dash {d1!r}, are {d:.1f} apart "
                     f"under {vision}, less than {SAME_DASH_APART}")
    print("charts test: lines of one dash stay apart under protanopia, "
          "deuteranopia and tritanopia")


MEASURE = """
var found = [];
var svgs = document.getElementsByTagNameNS('http://www.w3.org/2000/svg', 'svg');
for (var s = 0; s < svgs.length; s++) {
  var svg = svgs[s], box = svg.getBoundingClientRect(), texts = [];
  var nodes = svg.getElementsByTagNameNS('http://www.w3.org/2000/svg', 'text');
  for (var i = 0; i < nodes.length; i++) {
    var t = nodes[i], r = t.getBoundingClientRect();
    var group = t.parentNode.getAttribute('class');
    texts.push({text: t.textContent, group: group,
                bold: t.getAttribute('font-weight') === 'bold',
                fill: t.getAttribute('fill'),
                left: r.left - box.left, top: r.top - box.top,
                right: r.right - box.left, bottom: r.bottom - box.top});
  }
  var axis = svg.querySelector('g.x-axis line');
  found.push({chart: svg.parentNode.getAttribute('id'),
              width: box.width, height: box.height, texts: texts,
              plotRight: axis ? Math.max(+axis.getAttribute('x1'),
                                         +axis.getAttribute('x2')) : 0});
}
var pre = document.createElementNS('http://www.w3.org/1999/xhtml', 'pre');
pre.setAttribute('id', 'measured');
pre.textContent = JSON.stringify(found);
document.body.appendChild(pre);
"""


def measure_in_chromium(charts_by_name, work):
    """Each chart's size and the box of each of its texts, as Chromium
    draws them."""
    parts = ['<?xml version="1.0" encoding="UTF-8"?>\n'
             '<html xmlns="http://www.w3.org/1999/xhtml"><head>'
             '<style>body { margin: 0 } div { line-height: 0 }</style>'
             '</head><body>\n']
    for name, svg in charts_by_name.items():
        with open(svg, "rb") as f:
            data = f.read()
        try:
            text = data.decode("utf-8")
        except UnicodeDecodeError as e:
            fail(f"the {name} chart is not UTF-8: {e}")
        text = re.sub(r"^<\?xml[^>]*\?>\s*", "", text)
        parts.append(f'<div id="{name}">{text}</div>\n')
    parts.append("<script>//<![CDATA[\n" + MEASURE + "//]]></script>\n"
                 "</body></html>\n")
    page = os.path.join(work, "charts.xhtml")
    with open(page, "w", encoding="utf-8") as f:
        f.write("".join(parts))
    chromium = shutil.which("chromium") or shutil.which("chromium-browser")
    if chromium is None:
        fail("chromium is not installed (Debian package chromium)")
    profile = tempfile.mkdtemp(prefix="chromium-profile-", dir=work)
    command = [chromium, "--headless", "--no-sandbox", "--disable-gpu",
               "--disable-quic", "--no-first-run",
               "--disable-background-networking", "--disable-component-update",
               "--disable-sync", f"--user-data-dir={profile}",
               "--window-size=1200,900", "--dump-dom", "file://" + page]
    try:
        run = subprocess.run(command, capture_output=True, timeout=120)
    except subprocess.TimeoutExpired:
        fail("chromium did not finish within 120 s")
    dom = run.stdout.decode("utf-8", "replace")
    found = re.search(r'<pre id="measured">(.*?)</pre>', dom, re.S)
    if run.returncode != 0 or not found:
        fail(f"chromium (status {run.returncode}) gave no measures:\n"
             f"{run.stderr.decode('utf-8', 'replace')[-2000:]}")
    return json.loads(html.unescape(found.group(1)))


def overlap(a, b, slack=0.5):
    return (min(a["right"], b["right"]) - max(a["left"], b["left"]) > slack
            and min(a["bottom"], b["bottom"]) - max(a["top"], b["top"]) > slack)


# The legend entries of each chart: at most 12 lines.
LEGEND_ENTRIES = {"plain": 0, "by-file": 12, "by-record": 12,
                  "by-record-files": 12, "lengths": 5, "lengths-by-file": 12,
                  "deep-title": 6, "bias": 5}


def check_render(charts, work):
    svgs = charts.all()
    measured = measure_in_chromium(svgs, work)
    if len(measured) != len(svgs):
        fail(f"chromium drew {len(measured)} charts, not {len(svgs)}")
    for chart in measured:
        name, width, height = chart["chart"], chart["width"], chart["height"]
        texts = chart["texts"]
        if not texts:
            fail(f"the {name} chart has no text")
        for t in texts:
            if (t["left"] < -0.5 or t["top"] < -0.5 or
                    t["right"] > width + 0.5 or t["bottom"] > height + 0.5):
                fail(f"in the {name} chart ({width:g} x {height:g}), "
                     f"{t['text']!r} reaches out of the canvas: {t}")
        titles = [t for t in texts if t["bold"]]
        legend = [t for t in texts if t["group"] == "legend"]
        if not titles:
            fail(f"the {name} chart has no title")
        if len(legend) != LEGEND_ENTRIES[name]:
            fail(f"the {name} chart's legend has {len(legend)} entries, not "
                 f"{LEGEND_ENTRIES[name]}")
        subtitle = [t for t in texts if t["fill"] == "#555555"]
        if len(subtitle) != 1:
            fail(f"the {name} chart has {len(subtitle)} subtitles")
        mean = [t for t in texts if t["group"] == "mean"]
        for a, b in itertools.combinations(titles + subtitle + mean + legend,
                                           2):
            if overlap(a, b):
                fail(f"in the {name} chart {a['text']!r} overlaps "
                     f"{b['text']!r}")
        for t in legend:
            if t["left"] < chart["plotRight"]:
                fail(f"in the {name} chart the legend entry {t['text']!r} "
                     f"starts over the plot")
    by_name = {c["chart"]: c for c in measured}
    if len([t for t in by_name["lengths"]["texts"] if t["bold"]]) != 2:
        fail("the long title of the lengths chart is not on two lines")
    for t in by_name["by-file"]["texts"]:
        if t["group"] == "legend" and not t["text"].startswith("sample_"):
            fail(f"the legend entry {t['text']!r} keeps the shared folders")
    print("charts test: in Chromium every title and legend entry lies inside "
          "its canvas and overlaps nothing")


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in ("xml", "colours", "render"):
        fail("usage: charts_test.py xml|colours|render GCWINDOW")
    mode, gcwindow = sys.argv[1], os.path.abspath(sys.argv[2])
    work = tempfile.mkdtemp(prefix="gcwindow-charts-")
    try:
        charts = Charts(gcwindow, work)
        if mode == "xml":
            check_xml(charts)
        elif mode == "colours":
            check_colours(charts)
        else:
            check_render(charts, work)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
