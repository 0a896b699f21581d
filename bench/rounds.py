"""What time_rounds (common.sh) measured: the hyperfine JSON files of its
interleaved rounds, one run of every command a round, read back."""
import glob
import json
import os
import statistics


def read_rounds(folder):
    """Each command's wall times and CPU times (user and system of its one
    run a round), in rounds, keyed by the command as hyperfine ran it."""
    times, cpu = {}, {}
    for path in sorted(glob.glob(os.path.join(folder, "*.json"))):
        with open(path) as results:
            for r in json.load(results)["results"]:
                times.setdefault(r["command"], []).extend(r["times"])
                cpu.setdefault(r["command"], []).append(r["user"] + r["system"])
    return times, cpu


def medians(values):
    """The median of each command's list."""
    return {c: statistics.median(v) for c, v in values.items()}
