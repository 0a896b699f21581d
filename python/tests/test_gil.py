"""The interpreter's lock is released while files are read: other Python
threads run meanwhile, and calls on several threads at once give what each
gives alone."""

import threading
import time
from concurrent.futures import ThreadPoolExecutor

import numpy as np
import pytest

import gcwindow
from conftest import random_fasta


@pytest.fixture(scope="module")
def large(tmp_path_factory):
    """A genome of 6 million bases."""
    path = tmp_path_factory.mktemp("large") / "large.fa"
    path.write_bytes(random_fasta(np.random.default_rng(5),
                                  [(b"a", 3_000_000), (b"b", 3_000_000)]))
    return str(path)


class Ticker:
    """A Python thread that steps as fast as it can and notes the time of
    its steps at most once a millisecond."""

    def __init__(self):
        self.times = []
        self.stop = threading.Event()
        self.thread = threading.Thread(target=self.run)

    def run(self):
        last = 0.0
        while not self.stop.is_set():
            now = time.perf_counter()
            if now - last > 0.001:
                self.times.append(now)
                last = now

    def __enter__(self):
        self.thread.start()
        return self

    def __exit__(self, *exc):
        self.stop.set()
        self.thread.join()


CALLS = {
    "survey": lambda paths: gcwindow.survey(paths, 200, threads=1),
    "lengths": lambda paths: gcwindow.lengths(paths, range(1, 33), threads=1),
    "by_record": lambda paths: gcwindow.by_record(paths, [5, 100], threads=1),
}


@pytest.mark.parametrize("call", list(CALLS))
def test_a_python_thread_runs_while_a_long_scan_does(large, call):
    # Enough copies of the file for half a second of scanning on this
    # machine, whatever its speed.
    start = time.perf_counter()
    CALLS[call]([large])
    copies = int(0.5 / (time.perf_counter() - start)) + 1
    with Ticker() as ticker:
        time.sleep(0.05)
        start = time.perf_counter()
        CALLS[call]([large] * copies)
        end = time.perf_counter()
    assert end - start > 0.2, "the scan was too short to tell"
    # Steps during the scan's middle, away from its ends, when the lock is
    # only ever had by the ticker if the scan let it go. Held throughout, no
    # step at all would fall there.
    inside = [t for t in ticker.times
              if start + 0.05 < t < end - 0.05]
    assert len(inside) > 20, (len(inside), end - start)


def test_calls_on_several_threads_at_once_give_what_each_gives_alone(large):
    want = {length: gcwindow.survey(large, length, threads=1)
            for length in (3, 50, 400)}
    with ThreadPoolExecutor(max_workers=3) as pool:
        got = list(pool.map(lambda length: (length, gcwindow.survey(
            large, length, threads=2)), [3, 50, 400] * 3))
    for length, counts in got:
        np.testing.assert_array_equal(counts, want[length])
