#!/usr/bin/env python3
"""Samples a program's window thread (its main thread) every millisecond from /proc and
prints every stretch over a bound in which it was not waiting in its loop's poll: what it
was doing (state, system call, kernel stack's top frames) and what the other threads were
doing meanwhile, and how the stretch splits into time on a CPU and time ready but waiting for
one (the thread's schedstat: a busy machine shows as the latter). Usage:
window_thread_sampler.py PID [BOUND_MS] (runs until the program ends or SIGINT)."""
import collections
import os
import signal
import sys
import time

POLL_CALLS = {"7", "271"}  # poll, ppoll: the window loop waiting for work


def read(path):
    try:
        with open(path) as f:
            return f.read()
    except OSError:
        return ""


def state_of(pid, tid):
    stat = read(f"/proc/{pid}/task/{tid}/stat")
    if not stat:
        return None
    state = stat[stat.rindex(")") + 2]
    call = read(f"/proc/{pid}/task/{tid}/syscall").split(" ")[0].strip()
    return state, call


def sched(pid, tid):
    """Nanoseconds on a CPU and waiting in the run queue, so far."""
    parts = read(f"/proc/{pid}/task/{tid}/schedstat").split()
    return (int(parts[0]), int(parts[1])) if len(parts) >= 2 else (0, 0)


def stack_top(pid, tid, n=4):
    lines = read(f"/proc/{pid}/task/{tid}/stack").splitlines()
    return " < ".join(l.split("] ", 1)[-1].split("+")[0] for l in lines[:n])


def main():
    pid = int(sys.argv[1])
    bound = float(sys.argv[2]) if len(sys.argv) > 2 else 30.0
    stop = []
    signal.signal(signal.SIGINT, lambda *_: stop.append(1))
    signal.signal(signal.SIGTERM, lambda *_: stop.append(1))
    held_since = None
    what = collections.Counter()
    others = collections.Counter()
    while not stop and os.path.exists(f"/proc/{pid}"):
        s = state_of(pid, pid)
        now = time.monotonic()
        if s is None:
            break
        waiting = s[0] == "S" and s[1] in POLL_CALLS
        if not waiting:
            if held_since is None:
                held_since = now
                sched_since = sched(pid, pid)
                what.clear()
                others.clear()
            what[(s[0], s[1], stack_top(pid, pid) if s[0] in "DS" else "")] += 1
            for tid in os.listdir(f"/proc/{pid}/task"):
                if int(tid) == pid:
                    continue
                t = state_of(pid, tid)
                if t and t[0] in "RD":
                    comm = read(f"/proc/{pid}/task/{tid}/comm").strip()
                    others[(comm, t[0], t[1], stack_top(pid, tid, 2) if t[0] == "D" else "")] += 1
        elif held_since is not None:
            ms = (now - held_since) * 1000
            if ms >= bound:
                ran, queued = (b - a for a, b in zip(sched_since, sched(pid, pid)))
                print(f"held {ms:.0f} ms at {time.strftime('%H:%M:%S')}.{int(time.time() * 1000) % 1000:03d} "
                      f"load {os.getloadavg()[0]:.1f}: on a CPU {ran / 1e6:.0f} ms, waiting for one {queued / 1e6:.0f} ms",
                      flush=True)
                for k, n in what.most_common(6):
                    print(f"  window thread {n}x state {k[0]} syscall {k[1]} {k[2]}", flush=True)
                for k, n in others.most_common(8):
                    print(f"  other {n}x {k[0]} state {k[1]} syscall {k[2]} {k[3]}", flush=True)
            held_since = None
        time.sleep(0.001)


main()
