#!/usr/bin/env python3
"""run_timed.py OUT CMD...: runs CMD with its stdout to OUT and prints "WALL_NS PEAK_KB", the wall
time on the monotonic clock and the child's own peak resident memory (wait4, not the running maximum
of every child)."""
import os
import subprocess
import sys
import time

out, cmd = sys.argv[1], sys.argv[2:]
with open(out, "wb") as f:
    start = time.perf_counter_ns()
    child = subprocess.Popen(cmd, stdout=f, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(child.pid, 0)
    wall = time.perf_counter_ns() - start
if os.waitstatus_to_exitcode(status) != 0:
    sys.exit(f"run_timed: {cmd[0]} exited with {os.waitstatus_to_exitcode(status)}")
print(wall, usage.ru_maxrss)
