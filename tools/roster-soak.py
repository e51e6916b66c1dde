#!/usr/bin/env python3
"""Several desks against one PostgreSQL server under faults, for a few minutes.

Three desk processes (bench/roster/soak/SoakDesk.cpp) photograph a roster of examinees while this
script kills desks at random and starts them again, stops the server (5 to 90 s, fast and
immediate), freezes it (SIGSTOP of every process of the cluster) and gives two desks clocks hours
off. At the end it checks the roster against the photo files and prints the figures.

Run it from the repository after building build/ (it starts its own throw-away server through
pg_virtualenv):  python3 tools/roster-soak.py [--build build] [--examinees 300] [--seed 1]
"""

import argparse
import collections
import hashlib
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import time


def psql(sql):
    out = subprocess.run(["psql", "-X", "-A", "-t", "-F", "\t", "-c", sql],
                         capture_output=True, text=True, check=True)
    return [line.split("\t") for line in out.stdout.splitlines() if line]


def cluster(*action):
    # A start right after a stop may find the old server still going away: try again.
    for attempt in range(10):
        done = subprocess.run(["pg_ctlcluster", os.environ["PGVERSION"], "regress", *action],
                              capture_output=True, text=True)
        if done.returncode == 0:
            return
        print(f"pg_ctlcluster {' '.join(action)}: {done.stderr.strip()}", flush=True)
        time.sleep(2)
    raise RuntimeError("pg_ctlcluster " + " ".join(action) + " keeps failing")


def cluster_pids():
    fields = subprocess.run(["pg_lsclusters", "-h"], capture_output=True, text=True,
                            check=True).stdout.split()
    with open(os.path.join(fields[5], "postmaster.pid")) as f:
        postmaster = int(f.readline())
    pids = [postmaster]
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as f:
                    stat = f.read()
            except OSError:
                continue
            if int(stat[stat.rindex(")") + 2:].split()[1]) == postmaster:
                pids.append(int(entry))
    return pids


def signal_cluster(sig):
    for pid in cluster_pids():
        try:
            os.kill(pid, sig)
        except ProcessLookupError:
            pass


class Desk:
    def __init__(self, program, name, home, offset_ms):
        self.program, self.name, self.home, self.offset_ms = program, name, home, offset_ms
        self.process = None
        self.kills = 0
        os.makedirs(home, exist_ok=True)

    def start(self):
        env = dict(os.environ, KAVREL_CLOCK_OFFSET_MS=str(self.offset_ms),
                   QT_QPA_PLATFORM="offscreen")
        log = open(os.path.join(self.home, "desk.log"), "a")
        self.process = subprocess.Popen(
            [self.program, self.name, self.name + "-identity", self.home, "1.0", "2.5"],
            stdout=log, stderr=open(os.path.join(self.home, "desk.err"), "a"), env=env)

    def kill(self):
        if self.process and self.process.poll() is None:
            self.process.send_signal(signal.SIGKILL)
            self.process.wait()
            self.kills += 1

    def running(self):
        return self.process is not None and self.process.poll() is None

    def log(self):
        with open(os.path.join(self.home, "desk.log")) as f:
            return [line.split() for line in f if line.strip()]

    def kept(self):
        path = os.path.join(self.home, "pending.json")
        if not os.path.exists(path):
            return 0
        with open(path) as f:
            return f.read().count('"number"')


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build")
    parser.add_argument("--examinees", type=int, default=300)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--limit", type=int, default=900, help="seconds before giving up")
    args = parser.parse_args()

    if "PGVERSION" not in os.environ:
        os.execvp("pg_virtualenv", ["pg_virtualenv", "-t", sys.executable, *sys.argv])

    rng = random.Random(args.seed)
    program = os.path.abspath(os.path.join(args.build, "kavrel_roster_soak_desk"))
    work = tempfile.mkdtemp(prefix="kavrel-soak-")
    psql("SET client_min_messages TO warning; "
         "DROP TABLE IF EXISTS examinee, kavrel_desk, kavrel_schema")
    subprocess.run([program, "--import", str(args.examinees)], check=True,
                   env=dict(os.environ, QT_QPA_PLATFORM="offscreen"))

    hours = 3600 * 1000
    desks = [Desk(program, "desk-1", os.path.join(work, "desk-1"), 0),
             Desk(program, "desk-2", os.path.join(work, "desk-2"), int(3.5 * hours)),
             Desk(program, "desk-3", os.path.join(work, "desk-3"), -2 * hours)]
    for desk in desks:
        desk.start()

    # The faults, by seconds from the start: (start, kind, length).
    faults = [(20, "freeze", 20), (55, "stop-fast", 5), (75, "stop-immediate", 90),
              (185, "stop-fast", 30)]
    returns = []  # wall ms at which the server answered again
    freezes = []  # (start, end) wall ms
    started = time.time()
    next_kill = started + rng.uniform(8, 20)
    restarts = []  # (when, desk)
    state = None   # the fault running: (kind, end time)
    while True:
        now = time.time()
        elapsed = now - started
        if state is None and faults and elapsed >= faults[0][0]:
            _, kind, length = faults.pop(0)
            print(f"[{elapsed:6.1f} s] {kind} for {length} s", flush=True)
            if kind == "freeze":
                signal_cluster(signal.SIGSTOP)
                freezes.append([int(now * 1000), None])
            else:
                cluster("stop", "-m", kind.split("-")[1])
            state = (kind, now + length)
        elif state is not None and now >= state[1]:
            kind = state[0]
            if kind == "freeze":
                signal_cluster(signal.SIGCONT)
                freezes[-1][1] = int(time.time() * 1000)
            else:
                cluster("start")
            returns.append(int(time.time() * 1000))
            print(f"[{time.time() - started:6.1f} s] server back", flush=True)
            state = None
        if now >= next_kill:
            desk = rng.choice([d for d in desks if d.running()] or desks)
            desk.kill()
            print(f"[{elapsed:6.1f} s] killed {desk.name}", flush=True)
            restarts.append((now + rng.uniform(1, 3), desk))
            next_kill = now + rng.uniform(10, 25)
        for when, desk in list(restarts):
            if now >= when:
                desk.start()
                restarts.remove((when, desk))
        if state is None and not faults and not restarts:
            taken = int(psql("SELECT count(*) FROM examinee WHERE status = 'taken'")[0][0])
            if taken == args.examinees and all(d.kept() == 0 for d in desks):
                break
        if elapsed > args.limit:
            print("giving up: the limit ran out", flush=True)
            break
        time.sleep(0.2)
    time.sleep(3)  # last writes and the unrecorded photos' look
    for desk in desks:
        if desk.running():
            desk.process.send_signal(signal.SIGTERM)
            desk.process.wait()

    # The figures.
    rows = psql("SELECT number, status, photo_file, photo_size, photo_sha256, taken_desk, "
                "taken_offline, taken_at FROM examinee ORDER BY seq")
    skipped = [r[0] for r in rows if r[1] != "taken"]
    mismatched = []
    for number, _, file, size, sha, desk, *_ in (r for r in rows if r[1] == "taken"):
        path = os.path.join(work, desk, "photos", file)
        try:
            data = open(path, "rb").read()
        except OSError:
            mismatched.append((number, "no file"))
            continue
        if len(data) != int(size) or hashlib.sha256(data).hexdigest() != sha:
            mismatched.append((number, "differs"))
    writes = collections.defaultdict(list)
    asked = set()
    photos = collections.defaultdict(list)
    stall_all = 0
    stall_frozen = 0
    unrecorded = 0
    for desk in desks:
        for line in desk.log():
            if line[0] == "W":
                writes[line[1]].append((int(line[2]), desk.name))
            elif line[0] == "C":
                asked.add(line[1])
            elif line[0] == "P":
                photos[line[1]].append(desk.name)
                if line[3] == "1":
                    asked.add(line[1])
            elif line[0] == "U":
                unrecorded += 1
            elif line[0] == "S":
                ms, wall = int(line[1]), int(line[2])
                stall_all = max(stall_all, ms)
                if any(start <= wall <= (end or wall) + 5000 for start, end in freezes):
                    stall_frozen = max(stall_frozen, ms)
    twice = [n for n, w in writes.items() if len(w) > 1 and n not in asked]
    photographed_twice = sum(1 for n, p in photos.items() if len(p) > 1)
    first_write = []
    all_writes = sorted(t for w in writes.values() for t, _ in w)
    for back in returns:
        later = [t for t in all_writes if t >= back]
        first_write.append(later[0] - back if later else None)
    offline = sum(1 for r in rows if r[6] == "1")
    now_ms = int(time.time() * 1000)
    outside = [(r[0], r[5], r[6], int(r[7]) - now_ms) for r in rows
               if r[1] == "taken" and not started * 1000 - 60000 <= int(r[7]) <= now_ms + 60000]
    print()
    print(f"examinees                               {args.examinees}")
    print(f"taken                                   {args.examinees - len(skipped)}")
    print(f"skipped (not taken at the end)          {len(skipped)} {skipped[:5]}")
    print(f"records whose file differs or is gone   {len(mismatched)} {mismatched[:5]}")
    print(f"recorded twice without a question       {len(twice)} {twice[:5]}")
    print(f"photographed more than once (asked)     {photographed_twice}")
    print(f"conflicts or retakes asked              {len(asked)}")
    print(f"records written offline (离线叫号)       {offline}")
    print(f"unrecorded photos recorded after a look {unrecorded}")
    print(f"desk kills                              {sum(d.kills for d in desks)}")
    print(f"photo times outside the run (db clock)  {len(outside)} {outside[:5]}")
    print(f"longest event-loop stall, whole run     {stall_all} ms")
    print(f"longest event-loop stall, frozen server {stall_frozen} ms")
    print(f"server back -> first record written     {first_write} ms")
    ok = not skipped and not mismatched and not twice and not outside
    print("soak:", "PASSED" if ok else "FAILED", f"(desks' folders in {work})")
    if ok:
        shutil.rmtree(work, ignore_errors=True)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
