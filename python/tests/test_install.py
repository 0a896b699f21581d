"""make install puts the package where the prefix's python3 finds it."""

import os
import subprocess
import sys

import gcwindow
from conftest import EXAMPLE

VERSION = "python%d.%d" % sys.version_info[:2]


def install(prefix, destdir=None):
    env = dict(os.environ)
    if destdir is not None:
        env["DESTDIR"] = str(destdir)
    subprocess.run(["cmake", "--install", os.environ["GCWINDOW_BUILD_DIR"],
                    "--prefix", str(prefix), "--component", "python"],
                   check=True, capture_output=True, env=env)


def test_under_usr_and_usr_local_it_lands_on_the_systems_python_path(
        tmp_path):
    for prefix, folder in (("/usr", "lib/python3/dist-packages"),
                           ("/usr/local", "lib/%s/dist-packages" % VERSION)):
        install(prefix, tmp_path)
        package = tmp_path / prefix.lstrip("/") / folder / "gcwindow"
        assert sorted(p.name.split(".")[0] for p in package.iterdir()) == [
            "__init__", "_gcwindow"]
        assert os.path.join(prefix, folder) in sys.path


def test_under_another_prefix_pythonpath_finds_it(tmp_path):
    prefix = tmp_path / "prefix"
    install(prefix)
    site = prefix / "lib" / VERSION / "site-packages"
    script = ("import gcwindow\n"
              "print(gcwindow.__file__)\n"
              "print(gcwindow.survey(%r, 50).sum())\n" % EXAMPLE)
    done = subprocess.run([sys.executable, "-c", script], cwd=str(tmp_path),
                          capture_output=True, check=True,
                          env=dict(os.environ, PYTHONPATH=str(site)))
    where, total = done.stdout.decode().splitlines()
    assert where == str(site / "gcwindow" / "__init__.py")
    assert int(total) == gcwindow.survey(EXAMPLE, 50).sum()
