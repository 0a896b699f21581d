"""The examples of the docstrings and of docs/python.md give the output
they show, and help(gcwindow) reads."""

import doctest
import os
import pydoc

import gcwindow
from conftest import SOURCE_DIR, run_tool


def test_the_docstrings_examples_give_what_they_show(monkeypatch):
    monkeypatch.chdir(SOURCE_DIR)
    failed, tried = doctest.testmod(gcwindow, optionflags=doctest.ELLIPSIS)
    assert tried >= 20
    assert failed == 0


def test_the_guides_examples_give_what_they_show(monkeypatch, tmp_path):
    # Run where the guide's paths lead to the repository's files, so that
    # what it writes (a chart, a BED file, samples) lands here, beside the
    # report it reads, which the tool writes first.
    for folder in ("examples", "tests"):
        os.symlink(os.path.join(SOURCE_DIR, folder), tmp_path / folder)
    (tmp_path / "docs").mkdir()
    (tmp_path / "lambda50.tsv").write_bytes(
        run_tool("50", os.path.join("examples", "example.fa")))
    monkeypatch.chdir(tmp_path)
    failed, tried = doctest.testfile(
        os.path.join(SOURCE_DIR, "docs", "python.md"), module_relative=False,
        optionflags=doctest.ELLIPSIS | doctest.NORMALIZE_WHITESPACE)
    assert tried >= 10
    assert failed == 0
    assert (tmp_path / "docs" / "python-background.png").stat().st_size > 10000


def test_help_shows_every_function_with_its_example():
    text = pydoc.render_doc(gcwindow, renderer=pydoc.plaintext)
    for name in gcwindow.__all__:
        thing = getattr(gcwindow, name)
        assert thing.__doc__ and thing.__doc__.strip(), name
        assert name in text
    assert ">>> counts = gcwindow.survey(" in text
