#!/usr/bin/python3
"""Explores every crash state and every failing call of a few recorded runs of
vorlimb over real segments, and checks one invariant in each: no recording
lost, no output name on a short file, no success line for an output that is
not whole, a source set aside never renamed, deleted or changed, and after a
failing call one line naming it and a second run that finishes the work
without joining anything twice.

Each scenario is run once with the recorder preloaded (tool and ffmpeg); the
crash states are built from its log under the weakest persistence rules (a
file's data durable up to its last fsync, later writes any prefix or garbage;
a folder's name changes durable up to its last fsync, later ones any subset
in their order), and the tool is run again from each of them (each distinct
tree once, with the data written before the crash). Then the scenario is run
again once per call the tool made, that call failing once with each error it
can see. A few scenarios run on a file system without the flags of rename
(no replace, exchange), and two of them without hard links either, so that
the tool takes its fallbacks. Two hold a segment cut by a power loss, rebuilt
and joined: its file is never lost. After every
crash state, failing call and the next run, no recording may be in the
outputs twice.
"""
import argparse
import concurrent.futures
import hashlib
import itertools
import os
import shutil
import subprocess
import sys
import tempfile
import time

MP4 = ".mp4"
GROUP_LINE = "=> 初次合并，目标路径："
SUCCESS_LINES = ("- 合并成功！", "- 二次合并完成！")
# The stop that every failure to create the working file ends with.
PROBE_STOP = "- 错误：创建文件权限被拒绝！"
REFUSAL = "- 错误："

# The errors each kind of call is made to fail with.
ERRORS = {
    "open": ["EIO", "EACCES", "EINTR", "EMFILE", "ENOSPC"],
    "write": ["EIO", "ENOSPC", "EINTR"],
    "ftruncate": ["EIO", "EINTR"],
    "fsync": ["EIO", "ENOSPC"],
    # EINVAL as a rename that knows no flag answers, EPERM as a share that
    # refuses it.
    "rename": ["EIO", "ENOSPC", "EACCES", "EINVAL", "EPERM"],
    "unlink": ["EIO", "EACCES"],
    "mkdir": ["EIO", "ENOSPC", "EACCES"],
    "link": ["EIO", "ENOSPC", "EACCES", "EPERM"],
    "close": ["EIO", "EINTR"],
}
KIND_OF_CALL = {"open": "open", "write": "write", "ftruncate": "ftruncate", "fsync": "fsync",
                "fdatasync": "fsync", "rename": "rename", "unlink": "unlink", "rmdir": "unlink",
                "mkdir": "mkdir", "link": "link", "symlink": "link", "close": "close"}
ERRNO = {"EIO": 5, "EACCES": 13, "EINTR": 4, "EMFILE": 24, "ENOSPC": 28, "EINVAL": 22, "ENOSYS": 38, "EPERM": 1}


# --- segments and what a file holds --------------------------------------

def make_segment(path, index, audio="aac"):
    """A 2-second segment whose pictures no other segment has."""
    args = ["ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
            f"testsrc=r=10:s=160x120:d={2 * index + 2}"]
    if audio:
        args += ["-f", "lavfi", "-i", f"sine=f={300 + 50 * index}:d={2 * index + 2}"]
    args += ["-ss", str(2 * index), "-t", "2", "-c:v", "libx264", "-g", "10", "-pix_fmt", "yuv420p"]
    args += ["-c:a", audio] if audio else []
    subprocess.run(args + [path], check=True)


def cut_index(data):
    """The file as a power loss leaves it: cut at nine tenths of its media
    data, the media data's size 0 (never written), no index."""
    at = 0
    while at + 8 <= len(data):
        size = int.from_bytes(data[at:at + 4], "big")
        if data[at + 4:at + 8] == b"mdat":
            return data[:at] + bytes(4) + data[at + 4:at + 8 + (size - 8) * 9 // 10]
        at += size
    raise RuntimeError("no media data to cut")


def packets(path):
    """Per stream the hashes of its decoded pictures and of its sound packets
    (a copying join keeps those, while it may put parameter sets in front of a
    key frame), or None when nothing is readable."""
    run = subprocess.run(["ffmpeg", "-loglevel", "quiet", "-i", path, "-map", "0:v", "-map", "0:a?",
                          "-c:v", "rawvideo", "-c:a", "copy", "-f", "framemd5", "-"], capture_output=True)
    streams = {}
    for line in run.stdout.decode(errors="replace").splitlines():
        if line.startswith("#"):
            continue
        fields = [f.strip() for f in line.split(",")]
        if len(fields) >= 6:
            streams.setdefault(int(fields[0]), []).append(fields[5])
    return streams if run.returncode == 0 and streams else None


class Footage:
    """The recordings of the scenarios and which of them a file holds."""

    def __init__(self):
        self.recordings = {}  # name -> packets per stream
        self.by_first = {}  # first video packet -> names
        self.cache = {}  # content hash -> holding (list of names) or None

    def add(self, name, path):
        streams = packets(path)
        self.recordings[name] = streams
        self.by_first.setdefault(streams[0][0], []).append(name)

    def add_rebuilt(self, name, whole, day_file, before, after):
        """A source cut by a power loss counts as the part the tool rebuilds
        from it, learnt once from a day file of it between healthy
        recordings, and accepted only as a prefix of the uncut segment's
        pictures and sound: the bytes after the cut are lost by nature."""
        day, uncut = packets(day_file), packets(whole)
        part = {}
        for stream in (0, 1):
            got = day.get(stream, []) if day else []
            head = [p for n in before for p in self.recordings[n].get(stream, [])]
            tail = [p for n in after for p in self.recordings[n].get(stream, [])]
            middle = got[len(head):len(got) - len(tail)]
            if got[:len(head)] != head or got[len(got) - len(tail):] != tail or \
                    middle != uncut[stream][:len(middle)] or not middle:
                raise RuntimeError(f"recording {name}: the rebuilt part is not a prefix of the uncut segment")
            part[stream] = middle
        self.recordings[name] = part
        self.by_first.setdefault(part[0][0], []).append(name)

    def holding(self, path, digest=None):
        """The recordings the file holds in order, None when it is not a
        whole sequence of them (short, garbled, unreadable)."""
        if digest is not None and digest in self.cache:
            return self.cache[digest]
        found = self._parse(packets(path))
        if digest is not None:
            self.cache[digest] = found
        return found

    def _parse(self, streams):
        if not streams or 0 not in streams:
            return None
        video = streams[0]
        at, found = 0, []
        while at < len(video):
            match = None
            for name in self.by_first.get(video[at], []):
                want = self.recordings[name][0]
                if video[at:at + len(want)] == want:
                    match = name
                    break
            if match is None:
                return None
            found.append(match)
            at += len(self.recordings[match][0])
        # The sound must be the same recordings' sound in the same order.
        sound = [p for name in found for p in self.recordings[name].get(1, [])]
        if streams.get(1, []) != sound:
            return None
        return found


def digest_of(data):
    return hashlib.sha1(data).hexdigest()


# --- scenarios -------------------------------------------------------------

class Scenario:
    """A tree of segments (and outputs of an earlier run) and the tool's
    arguments over it."""

    def __init__(self, name, delete, days, earlier=(), set_aside=(), grow=None, rename_flags=None, links=None,
                 cut=()):
        self.name = name
        self.rename_flags = rename_flags  # the error every flagged rename fails with, or None
        self.links = links  # the error every hard link fails with, or None
        self.delete = delete
        self.days = days  # day -> segment indexes
        self.earlier = earlier  # (day, index): joined by a run before
        self.set_aside = set_aside  # indexes without sound, set aside in first place of a day with sound
        self.grow = grow  # index of a source a camera appends to at the first flush
        self.cut = cut  # indexes cut by a power loss (no index), rebuilt and joined

    def args(self, root):
        return (["-d"] if self.delete else []) + ["-o", root + "/out", root + "/in"]

    def segment_name(self, day, index):
        return f"202310{day}08{index:02d}00_202310{day}08{index:02d}00{MP4}"

    def set_aside_names(self):
        """The names, below in/, of the sources set aside."""
        return {self.segment_name(day, i) for day, ids in self.days.items() for i in ids if i in self.set_aside}

    def cut_names(self):
        return {self.segment_name(day, i) for day, ids in self.days.items() for i in ids if i in self.cut}


SCENARIOS = [
    Scenario("first-join", False, {"05": [0, 1]}),
    Scenario("first-join-delete", True, {"05": [0, 1]}),
    Scenario("second-join", True, {"05": [2, 3]}, earlier=[("05", 4)]),
    Scenario("two-groups", True, {"05": [0, 1], "06": [5]}),
    # The first of day 07's segments has no sound, the others have: it alone
    # is set aside, and the rest of its day joins.
    Scenario("set-aside-source", True, {"06": [5], "07": [6, 7, 8]}, set_aside=[6]),
    Scenario("source-changed", True, {"05": [0, 1]}, grow=1),
    # No RENAME_NOREPLACE: the day file takes its name by a link and an unlink.
    Scenario("first-join-without-rename-flags", False, {"05": [0, 1]}, rename_flags="ENOSYS"),
    # No RENAME_EXCHANGE: the append replaces the day file in one plain rename.
    Scenario("second-join-without-rename-flags", True, {"05": [2, 3]}, earlier=[("05", 4)], rename_flags="EINVAL"),
    # Nor hard links (some FUSE and network shares): a plain rename once the
    # destination is seen free, for the day file and the sources alike.
    Scenario("first-join-without-rename-flags-or-links", False, {"05": [0, 1]}, rename_flags="EINVAL",
             links="EPERM"),
    Scenario("second-join-without-rename-flags-or-links", True, {"05": [2, 3]}, earlier=[("05", 4)],
             rename_flags="EINVAL", links="EPERM"),
    # Day 08's middle segment lost its index to a power loss: rebuilt into a
    # working copy and joined, the original kept as ".old" (-d mode too).
    Scenario("rebuilt-source", False, {"08": [9, 10, 11]}, cut=[10]),
    Scenario("rebuilt-source-delete", True, {"08": [9, 10, 11]}, cut=[10]),
]


class Explorer:
    def __init__(self, tool, recorder, work, jobs):
        self.tool = tool
        self.recorder = recorder
        self.work = work
        self.jobs = jobs
        self.footage = Footage()
        self.segments = {}

    def env(self, root, log=None, fail=None, grow=None, rename_flags=None, links=None):
        env = {"PATH": "/usr/local/bin:/usr/bin:/bin", "TZ": "UTC", "LANG": "C.UTF-8", "LC_ALL": "C.UTF-8",
               "HOME": root, "TMPDIR": root + ".tmp"}
        if rename_flags is not None:
            # The recorder makes the file system; a run it need not log logs aside.
            log = log or root + ".flagless.log"
            env["VORLIMB_RENAME_FLAGS"] = rename_flags
            if links is not None:
                env["VORLIMB_LINKS"] = links
        if log is not None:
            env.update(LD_PRELOAD=self.recorder, VORLIMB_RECORD_ROOT=root, VORLIMB_RECORD_LOG=log)
        if fail is not None:
            env["VORLIMB_FAIL"] = fail
        if grow is not None:
            env["VORLIMB_GROW"] = grow
        return env

    def run_tool(self, scenario, root, log=None, fail=None, grow=None):
        os.makedirs(root + ".tmp", exist_ok=True)
        # Each run comes well after the camera's last write, as a nightly one
        # does: a segment written a moment ago would be left for a later run.
        settled = time.time() - 3600
        for folder, _, names in os.walk(root + "/in"):
            for name in names:
                if name.endswith(MP4):
                    os.utime(os.path.join(folder, name), (settled, settled))
        run = subprocess.run([self.tool] + scenario.args(root),
                             env=self.env(root, log, fail, grow, scenario.rename_flags, scenario.links),
                             stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
        return run.returncode, run.stdout.decode(errors="replace") + run.stderr.decode(errors="replace")

    def prepare_segments(self):
        wanted = {i for s in SCENARIOS for d in s.days.values() for i in d} | \
                 {i for s in SCENARIOS for _, i in s.earlier}
        os.makedirs(self.work + "/segments", exist_ok=True)

        def make(index):
            path = f"{self.work}/segments/{index}{MP4}"
            silent = any(index in s.set_aside for s in SCENARIOS)
            make_segment(path, index, audio=None if silent else "aac")
            return index, path

        cut = {i for s in SCENARIOS for i in s.cut}
        with concurrent.futures.ThreadPoolExecutor(self.jobs) as pool:
            for index, path in pool.map(make, sorted(wanted)):
                self.segments[index] = path
                if index in cut:
                    shutil.move(path, path + ".whole")
                    with open(path + ".whole", "rb") as f, open(path, "wb") as damaged:
                        damaged.write(cut_index(f.read()))
                else:
                    self.footage.add(str(index), path)
        for scenario in SCENARIOS:
            for day, ids in scenario.days.items():
                for index in ids:
                    if index in scenario.cut and str(index) not in self.footage.recordings:
                        self.learn_rebuilt(scenario, day, ids, index)

    def learn_rebuilt(self, scenario, day, ids, index):
        root = f"{self.work}/learn-{index}"
        os.makedirs(root + "/in")
        for i in ids:
            shutil.copy(self.segments[i], root + "/in/" + scenario.segment_name(day, i))
        learn = Scenario("learn", False, {day: ids})
        status, out = self.run_tool(learn, root)
        outputs = [os.path.join(folder, n) for folder, _, names in os.walk(root + "/out") for n in names]
        if status != 0 or len(outputs) != 1:
            raise RuntimeError(f"recording {index}: no day file to learn the rebuilt part from:\n{out}")
        at = ids.index(index)
        self.footage.add_rebuilt(str(index), self.segments[index] + ".whole", outputs[0],
                                 [str(i) for i in ids[:at]], [str(i) for i in ids[at + 1:]])

    def lay_out(self, scenario, root):
        """The scenario's tree at `root`, earlier outputs included (made once
        per scenario by a plain run, then copied)."""
        shutil.rmtree(root, ignore_errors=True)
        template = f"{self.work}/{scenario.name}/template"
        if not os.path.isdir(template):
            os.makedirs(template + "/in")
            for day, index in scenario.earlier:
                shutil.copy(self.segments[index], template + "/in/" + scenario.segment_name(day, index))
            if scenario.earlier:
                status, out = self.run_tool(scenario, template)
                if status != 0:
                    raise RuntimeError(f"{scenario.name}: the earlier run failed:\n{out}")
                shutil.rmtree(template + "/in")
                os.makedirs(template + "/in")
            for day, indexes in scenario.days.items():
                for index in indexes:
                    shutil.copy(self.segments[index], template + "/in/" + scenario.segment_name(day, index))
        shutil.copytree(template, root)

    def recording_of(self, scenario, name):
        """The segment index a source name holds (also with ".old")."""
        base = os.path.basename(name)
        for day, indexes in scenario.days.items():
            for index in indexes:
                if base.startswith(scenario.segment_name(day, index)):
                    return str(index)
        return None

    # --- the state of a real tree after a run ---

    def outcome(self, scenario, root):
        """What the tree holds: the recordings still in sources, those in
        each output (None for one that is not whole), the working files."""
        sources, outputs, working = set(), {}, []
        for folder, _, names in os.walk(root):
            for name in names:
                path = os.path.join(folder, name)
                rel = os.path.relpath(path, root)
                if rel.startswith("in/"):
                    rec = self.recording_of(scenario, name)
                    if rec is not None:
                        sources.add((rec, name.endswith(".old")))
                elif rel.endswith(".mkv"):
                    with open(path, "rb") as f:
                        outputs[rel] = self.footage.holding(path, digest_of(f.read()))
                else:
                    working.append(rel)
        return sources, outputs, working


# --- the recorded run ------------------------------------------------------

class Event:
    __slots__ = ("pid", "prog", "call", "f")

    def __init__(self, pid, prog, call, fields):
        self.pid, self.prog, self.call = pid, prog, call
        self.f = dict(x.split("=", 1) for x in fields.split(" ") if "=" in x)

    def path(self, key="path"):
        return bytes.fromhex(self.f[key]).decode(errors="surrogateescape")


def read_log(log):
    events, data = [], {}
    with open(log, encoding="utf-8", errors="surrogateescape") as f:
        for line in f:
            parts = line.rstrip("\n").split("\t")
            if len(parts) != 4:
                continue
            e = Event(*parts)
            if e.call == "start":
                with open(e.path("data"), "rb") as d:
                    data[e.pid] = d.read()
                continue
            if e.call == "say":
                e.f["text"] = bytes.fromhex(e.f["text"]).decode(errors="replace")
            events.append(e)
    return events, data


def tool_calls(events):
    """How many calls of each kind the tool made, as the recorder counts them."""
    counts = {}
    for e in events:
        if e.prog == "vorlimb" and e.call in KIND_OF_CALL:
            kind = KIND_OF_CALL[e.call]
            counts[kind] = counts.get(kind, 0) + 1
    return counts


class Snapshot:
    """The tree before the run: folder entries by inode, file contents."""

    def __init__(self, root):
        st = os.lstat(root)
        self.root = root
        self.top = f"{st.st_dev}:{st.st_ino}"
        self.entries = {}  # folder inode -> {name: inode}
        self.content = {}  # inode -> bytes
        self.dirs = {self.top}
        self.entries[self.top] = {}
        for folder, dirnames, names in os.walk(root):
            here = os.lstat(folder)
            key = f"{here.st_dev}:{here.st_ino}"
            for name in dirnames + names:
                st = os.lstat(os.path.join(folder, name))
                ino = f"{st.st_dev}:{st.st_ino}"
                self.entries.setdefault(key, {})[name] = ino
                if name in dirnames:
                    self.dirs.add(ino)
                    self.entries.setdefault(ino, {})
                else:
                    with open(os.path.join(folder, name), "rb") as f:
                        self.content[ino] = f.read()


class Model:
    """The recorded run as name changes per folder and data changes per file,
    with the flushes that make them durable."""

    def __init__(self, snapshot, events, data):
        self.snapshot = snapshot
        self.events = events
        self.data = data
        self.dirs = set(snapshot.dirs)
        self.name_ops = []  # (event index, folder inode, op)
        self.data_ops = []  # (event index, inode, op)
        self.folder_syncs = {}  # folder inode -> event indexes
        self.file_syncs = {}  # inode -> event indexes
        self.says = []  # (event index, text)
        self.faults = []  # ops that write into a recording
        self._build()

    def _folder_of(self, names, path):
        parent = os.path.dirname(path)
        return names.get(parent)

    def _build(self):
        root = self.snapshot.root
        names = {root: self.snapshot.top}  # folder path -> inode, as the run goes
        for folder, _, _ in os.walk(root):
            st = os.lstat(folder)
            names[folder] = f"{st.st_dev}:{st.st_ino}"
        # A freed inode number is given to a later new file: each creation of
        # a number seen before starts a new generation of it.
        seen = set(self.snapshot.content) | set(self.snapshot.dirs)
        generation = {}

        def key(ino):
            return f"{ino}#{generation[ino]}" if generation.get(ino) else ino

        for e in self.events:
            if "ino" in e.f:
                ino = e.f["ino"]
                if e.call == "mkdir" or (e.call == "open" and e.f.get("created") == "1"):
                    if ino in seen:
                        generation[ino] = generation.get(ino, 0) + 1
                seen.add(ino)
                e.f["ino"] = key(ino)
        for i, e in enumerate(self.events):
            c = e.call
            if c == "say":
                self.says.append((i, e.f["text"]))
            elif c == "mkdir":
                path = e.path()
                self.dirs.add(e.f["ino"])
                self.name_ops.append((i, self._folder_of(names, path), ("link", os.path.basename(path), e.f["ino"])))
                names[path] = e.f["ino"]
            elif c == "open":
                flags = int(e.f["flags"])
                path = e.path()
                if flags & 0o200000:  # O_DIRECTORY
                    self.dirs.add(e.f["ino"])
                    names.setdefault(path, e.f["ino"])
                if e.f["created"] == "1":
                    self.name_ops.append((i, self._folder_of(names, path), ("link", os.path.basename(path), e.f["ino"])))
                elif flags & 0o1000 and e.f["ino"] not in self.dirs:  # O_TRUNC
                    self.data_ops.append((i, e.f["ino"], ("truncate", 0)))
            elif c == "write":
                self.data_ops.append((i, e.f["ino"], ("write", int(e.f["off"]), e.pid, int(e.f["data"]),
                                                      int(e.f["len"]))))
            elif c == "ftruncate":
                self.data_ops.append((i, e.f["ino"], ("truncate", int(e.f["len"]))))
            elif c in ("fsync", "fdatasync"):
                if e.f.get("result") != "0":
                    continue
                ino = e.f["ino"]
                (self.folder_syncs if ino in self.dirs else self.file_syncs).setdefault(ino, []).append(i)
            elif c in ("unlink", "rmdir"):
                path = e.path()
                self.name_ops.append((i, self._folder_of(names, path), ("unlink", os.path.basename(path))))
            elif c == "rename":
                a, b = e.path("from"), e.path("to")
                fa, fb = self._folder_of(names, a), self._folder_of(names, b)
                # An exchange (RENAME_EXCHANGE) leaves the file it replaced
                # under the name it moved from.
                exchange = bool(int(e.f.get("flags", "0")) & 2)
                # Both ends of a move within a folder are one change of it.
                self.name_ops.append((i, fb, ("rename", fa, os.path.basename(a), os.path.basename(b), e.f["ino"],
                                              exchange)))
            elif c in ("link", "symlink"):
                path = e.path()
                self.name_ops.append((i, self._folder_of(names, path), ("link", os.path.basename(path), e.f["ino"])))
        for i, ino, op in self.data_ops:
            if ino in self.snapshot.content and self.events[i].prog in ("vorlimb", "ffmpeg"):
                self.faults.append(f"{self.events[i].prog} wrote into a file that was there before the run "
                                   f"(call {i}: {self.events[i].call})")

    def content(self, ino, ops):
        data = bytearray(self.snapshot.content.get(ino, b""))
        for op in ops:
            if op[0] == "truncate":
                del data[op[1]:]
            else:
                _, off, pid, at, n = op
                chunk = self.data[pid][at:at + n]
                if len(data) < off:
                    data.extend(b"\0" * (off - len(data)))
                data[off:off + n] = chunk
        return bytes(data)


def last_before(indexes, k):
    found = -1
    for i in indexes:
        if i < k:
            found = i
    return found


def apply_names(snapshot, ops):
    entries = {folder: dict(names) for folder, names in snapshot.entries.items()}
    for _, folder, op in ops:
        if folder is None:
            continue
        if op[0] == "link":
            entries.setdefault(folder, {})[op[1]] = op[2]
        elif op[0] == "unlink":
            entries.get(folder, {}).pop(op[1], None)
        else:
            _, source_folder, a, b, ino, exchange = op
            if entries.get(source_folder, {}).get(a) == ino:
                del entries[source_folder][a]
                there = entries.setdefault(folder, {}).get(b)
                if exchange and there is not None:
                    entries[source_folder][a] = there
                entries[folder][b] = ino
    return entries


def reachable(top, entries, dirs):
    """Path (relative) -> inode of every file reachable from the top folder."""
    found, stack = {}, [("", top)]
    while stack:
        prefix, folder = stack.pop()
        for name, ino in entries.get(folder, {}).items():
            rel = prefix + name
            if ino in dirs:
                stack.append((rel + "/", ino))
            else:
                found[rel] = ino
    return found


class Checker:
    """The invariant over one recorded run's states."""

    def __init__(self, explorer, scenario, model, targets, root):
        self.x = explorer
        self.s = scenario
        self.m = model
        self.targets = targets  # relative target paths
        self.root = root
        self.recordings = {}  # recording -> source inode
        for rel, ino in reachable(model.snapshot.top, model.snapshot.entries, model.snapshot.dirs).items():
            rec = explorer.recording_of(scenario, rel) if rel.startswith("in/") else None
            if rec is not None:
                self.recordings[rec] = ino
        self.holding = {}  # content digest -> recordings held, or None
        self.scratch = root + ".state"

    def held(self, data):
        d = digest_of(data)
        if d not in self.holding:
            if d in self.x.footage.cache:
                self.holding[d] = self.x.footage.cache[d]
            else:
                with open(self.scratch, "wb") as f:
                    f.write(data)
                self.holding[d] = self.x.footage.holding(self.scratch, d)
        return self.holding[d]

    def states(self, limit):
        """Every crash state (or an even sample of `limit` of them) as
        (crash point, name ops kept, data variant per file)."""
        m = self.m
        n = len(m.events)
        seen, states = set(), []
        for k in range(n + 1):
            durable, pending = [], {}
            for op in m.name_ops:
                i, folder, _ = op
                if i >= k:
                    break
                if i < last_before(m.folder_syncs.get(folder, []), k):
                    durable.append(op)
                else:
                    pending.setdefault(folder, []).append(op)
            groups = list(pending.values())
            choices = [range(1 << len(g)) for g in groups]
            data_now = {}
            for i, ino, op in m.data_ops:
                if i >= k:
                    break
                data_now.setdefault(ino, []).append((i, op))
            for pick in itertools.product(*choices):
                kept = list(durable)
                for g, bits in zip(groups, pick):
                    kept += [op for j, op in enumerate(g) if bits >> j & 1]
                kept.sort(key=lambda op: op[0])
                key = (tuple(op[0] for op in kept), tuple((ino, len(ops)) for ino, ops in sorted(data_now.items())))
                if key in seen:
                    continue
                seen.add(key)
                states.append((k, kept, data_now))
        total = len(states)
        if total > limit:
            step = total / limit
            states = [states[int(j * step)] for j in range(limit)]
        return total, states

    def check_state(self, k, kept, data_now):
        """Broken rules of one crash state (the data variants of the files
        under an output name are tried one by one)."""
        m = self.m
        entries = apply_names(m.snapshot, kept)
        files = reachable(m.snapshot.top, entries, m.dirs)
        broken, variants = [], 0
        present = set(files.values())
        lost = [rec for rec, ino in self.recordings.items() if ino not in present]
        outs = [(rel, ino) for rel, ino in files.items() if rel in self.targets]
        # Per output: its possible contents at this crash point.
        options = []
        for rel, ino in outs:
            ops = data_now.get(ino, [])
            synced = last_before(m.file_syncs.get(ino, []), k)
            fixed = [op for i, op in ops if i < synced]
            later = [op for i, op in ops if i >= synced]
            contents = [m.content(ino, fixed + later[:j]) for j in range(len(later) + 1)]
            if later:
                contents.append(None)  # garbage after the flushed part
            options.append((rel, contents))
        for combo in itertools.product(*[c for _, c in options]):
            variants += 1
            holds = set()
            for (rel, _), data in zip(options, combo):
                found = self.held(data) if data is not None else None
                if found is None:
                    broken.append(f"{rel} names a short or garbled file")
                else:
                    holds.update(found)
            for rec in lost:
                if rec not in holds:
                    broken.append(f"recording {rec} is gone from its source and from every output")
            if broken:
                break
        # A source cut by a power loss holds bytes its rebuilt part left
        # out: its file stays under its name or its ".old" name, whatever
        # the outputs hold (a write into it is a fault of the model).
        for name in self.s.cut_names():
            ino = self.recordings[self.x.recording_of(self.s, name)]
            if ino not in (files.get("in/" + name), files.get("in/" + name + ".old")):
                broken.append(f"{name}, cut by a power loss, is under neither its name nor its .old name")
        return variants, sorted(set(broken))

    def tree_of(self, k, kept, data_now):
        """The crash state as files: relative path -> (inode, bytes), each
        file with every write made before the crash; the folders apart."""
        m = self.m
        entries = apply_names(m.snapshot, kept)
        files, folders, stack = {}, [], [("", m.snapshot.top)]
        while stack:
            prefix, folder = stack.pop()
            for name, ino in entries.get(folder, {}).items():
                rel = prefix + name
                if ino in m.dirs:
                    folders.append(rel)
                    stack.append((rel + "/", ino))
                else:
                    files[rel] = (ino, m.content(ino, [op for _, op in data_now.get(ino, [])]))
        return files, folders

    def check_lines(self):
        """Every success line came after the join's output was whole."""
        m, broken = self.m, []
        last_output = None
        for i, e in enumerate(m.events):
            if e.prog == "ffmpeg" and e.call == "open" and int(e.f["flags"]) & 3:
                last_output = e.f["ino"]
            if e.call == "say" and any(line in e.f["text"] for line in SUCCESS_LINES):
                if last_output is None:
                    broken.append(f"success line before any output: {e.f['text'].strip()}")
                    continue
                ops = [op for j, ino, op in m.data_ops if ino == last_output and j < i]
                data = m.content(last_output, ops)
                if self.held(data) is None:
                    broken.append(f"success line for an output that is not whole: {e.f['text'].strip()}")
        return broken


# --- the exploration -------------------------------------------------------

def set_aside_touched(model, scenario):
    """Every call of the recorded run that renamed or removed a source set
    aside (writes into it are faults of the model already)."""
    names = scenario.set_aside_names()
    broken = []
    for i, _, op in model.name_ops:
        if (op[0] == "unlink" and op[1] in names) or (op[0] == "rename" and op[2] in names):
            broken.append(f"call {i} ({model.events[i].call}) moved or removed {op[1] if op[0] == 'unlink' else op[2]}, "
                          "a source set aside")
    return broken


def set_aside_changed(x, scenario, root):
    """The sources set aside that are no longer under their names as made."""
    changed = []
    for day, ids in scenario.days.items():
        for index in ids:
            if index not in scenario.set_aside:
                continue
            path = root + "/in/" + scenario.segment_name(day, index)
            with open(x.segments[index], "rb") as made:
                want = made.read()
            try:
                with open(path, "rb") as f:
                    same = f.read() == want
            except OSError:
                same = False
            if not same:
                changed.append(scenario.segment_name(day, index))
    return changed


def cut_changed(x, scenario, root):
    """The sources cut by a power loss found byte-identical under neither
    their name nor their ".old" name."""
    changed = []
    for name in sorted(scenario.cut_names()):
        with open(x.segments[int(x.recording_of(scenario, name))], "rb") as made:
            want = made.read()
        same = False
        for path in (f"{root}/in/{name}", f"{root}/in/{name}.old"):
            try:
                with open(path, "rb") as f:
                    same = same or f.read() == want
            except OSError:
                pass
        if not same:
            changed.append(name)
    return changed


def rebuilt_copies(root):
    return sorted(os.path.relpath(os.path.join(folder, n), root) for folder, _, names in os.walk(root)
                  for n in names if ".tmp.rebuilt" in n)


def healthy(scenario, summary):
    """The summary without the sources cut by a power loss: after a failure
    a later run may find no reference left for one and set it aside, so its
    rebuilt part need not reach an output; cut_changed keeps its file."""
    cut = {str(i) for i in scenario.cut}
    return {rec: places for rec, places in summary.items() if rec not in cut}


def groups_in(out):
    """Target (as printed) -> its listed sources, from the console text."""
    groups, current = {}, None
    for line in out.splitlines():
        if line.startswith(GROUP_LINE):
            current = line[len(GROUP_LINE):]
            groups[current] = []
        elif current is not None and line.startswith("  [") and "] " in line:
            groups[current].append(line.split("] ", 1)[1])
    return groups


def twice_in(outputs):
    """The recordings held more than once by the outputs, together."""
    count = {}
    for held in outputs.values():
        for rec in held or []:
            count[rec] = count.get(rec, 0) + 1
    return sorted(rec for rec, n in count.items() if n > 1)


def summary_of(sources, outputs):
    """What a finished tree means: per recording where it is. A source set
    aside (".old") beside an output that holds it is only kept more than
    asked, and left out."""
    where = {}
    for rel, held in outputs.items():
        for rec in held or []:
            where.setdefault(rec, []).append(rel)
    for rec, aside in sources:
        if not aside or rec not in where:
            where.setdefault(rec, []).append("source")
    return {rec: sorted(places) for rec, places in where.items()}


class Report:
    def __init__(self):
        self.crash_states = 0
        self.crash_total = 0
        self.failures = 0
        self.broken = []
        self.broken_count = 0
        self.twice = 0
        self.lines = []


def write_tree(files, folders, root):
    """Lays a crash state out at `root`; a file's other names are links."""
    os.makedirs(root)
    for rel in sorted(folders):
        os.makedirs(os.path.join(root, rel), exist_ok=True)
    first = {}
    for rel, (ino, data) in sorted(files.items()):
        path = os.path.join(root, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        if ino in first:
            os.link(first[ino], path)
            continue
        with open(path, "wb") as f:
            f.write(data)
        first[ino] = path


def rerun_crashes(x, scenario, checker, states, limit):
    """Runs the tool again from each distinct crash state (at most `limit`,
    an even sample): whatever the crash left, the next run loses nothing and
    joins nothing twice. Returns (trees run, recordings twice, breaks)."""
    trees, seen = [], set()
    for k, kept, data_now in states:
        files, folders = checker.tree_of(k, kept, data_now)
        key = (tuple(sorted((rel, digest_of(data)) for rel, (_, data) in files.items())), tuple(sorted(folders)))
        if key not in seen:
            seen.add(key)
            trees.append((k, files, folders))
    if len(trees) > limit:
        step = len(trees) / limit
        trees = [trees[int(j * step)] for j in range(limit)]

    def one(item):
        n, (k, files, folders) = item
        root = f"{x.work}/{scenario.name}/rerun-{n}"
        write_tree(files, folders, root)
        what = f"{scenario.name}: crash after call {k}, then a run"
        x.run_tool(scenario, root)
        sources, outputs, _ = x.outcome(scenario, root)
        broken, twice = [], twice_in(outputs)
        where = summary_of(sources, outputs)
        # The crash state held each recording in a source or an output.
        for rec in checker.recordings:
            if rec not in where:
                broken.append(f"{what}: recording {rec} lost")
        for rel, held in outputs.items():
            if held is None:
                broken.append(f"{what}: {rel} is not whole")
        if twice:
            broken.append(f"{what}: recordings {', '.join(twice)} twice in {describe(where)}")
        for name in cut_changed(x, scenario, root):
            broken.append(f"{what}: {name}, cut by a power loss, was removed or changed")
        for rel in rebuilt_copies(root):
            broken.append(f"{what}: the rebuilt copy {rel} is left")
        shutil.rmtree(root, ignore_errors=True)
        for path in (root + ".tmp", root + ".flagless.log"):
            if os.path.isdir(path):
                shutil.rmtree(path, ignore_errors=True)
            elif os.path.exists(path):
                os.remove(path)
        return len(twice), broken

    twice_count, broken = 0, []
    with concurrent.futures.ThreadPoolExecutor(x.jobs) as pool:
        for twice, found in pool.map(one, enumerate(trees)):
            twice_count += twice
            broken += found
    return len(trees), len(seen), twice_count, broken


def explore_crashes(x, scenario, report, limit, rerun_limit):
    root = f"{x.work}/{scenario.name}/recorded"
    x.lay_out(scenario, root)
    snapshot = Snapshot(root)
    log = root + ".log"
    for old in [log] + [f"{log}.{p}" for p in []]:
        if os.path.exists(old):
            os.remove(old)
    grow = None
    if scenario.grow is not None:
        day = next(d for d, ids in scenario.days.items() if scenario.grow in ids)
        grow = root + "/in/" + scenario.segment_name(day, scenario.grow)
    status, out = x.run_tool(scenario, root, log=log, grow=grow)
    events, data = read_log(log)
    model = Model(snapshot, events, data)
    targets = {os.path.relpath(t, root) for t in groups_in(out)}
    checker = Checker(x, scenario, model, targets, root)
    broken = [f"{scenario.name}: {f}" for f in model.faults]
    broken += [f"{scenario.name}: recorded run: {b}" for b in set_aside_touched(model, scenario)]
    broken += [f"{scenario.name}: recorded run: {b}" for b in checker.check_lines()]
    report.broken_count += len(broken)
    total, states = checker.states(limit)
    variants = 0
    for k, kept, data_now in states:
        n, found = checker.check_state(k, kept, data_now)
        variants += n
        if found:
            report.broken_count += 1
            where = events[k - 1].call if k > 0 else "start"
            broken.append(f"{scenario.name}: crash after call {k} ({where}): " + "; ".join(found))
    report.crash_states += variants
    report.crash_total += total
    reruns, distinct, twice, rerun_broken = rerun_crashes(x, scenario, checker, states, rerun_limit)
    report.twice += twice
    report.broken_count += len(rerun_broken)
    broken += rerun_broken
    sampled = f", sampled {len(states)} of {total} name states" if total > len(states) else ""
    rerun_sampled = f" (an even sample of {distinct})" if distinct > reruns else ""
    report.lines.append(f"{scenario.name}: {variants} crash states from {len(events)} calls{sampled}; "
                        f"the tool run again from {reruns} distinct trees{rerun_sampled}: {twice} recordings twice")
    report.broken += dedupe(broken)
    return status, out, events


def dedupe(lines, keep=6):
    """At most `keep` lines of each kind of break, with a count of the rest."""
    out, seen = [], {}
    for line in lines:
        kind = line.split(": ", 2)[-1]
        seen[kind] = seen.get(kind, 0) + 1
        if seen[kind] <= keep:
            out.append(line)
    return out


def failure_plan(events):
    plan = []
    for kind, count in sorted(tool_calls(events).items()):
        for n in range(1, count + 1):
            for error in ERRORS[kind]:
                plan.append((kind, n, error))
    return plan


def explore_failures(x, scenario, expected_first, expected, events, report, limit):
    expected_first, expected = healthy(scenario, expected_first), healthy(scenario, expected)
    plan = failure_plan(events)
    planned = len(plan)
    if len(plan) > limit:
        step = len(plan) / limit
        plan = [plan[int(j * step)] for j in range(limit)]

    def one(item):
        kind, n, error = item
        root = f"{x.work}/{scenario.name}/fail-{kind}-{n}-{error}"
        x.lay_out(scenario, root)
        log = root + ".log"
        grow = None
        if scenario.grow is not None:
            day = next(d for d, ids in scenario.days.items() if scenario.grow in ids)
            grow = root + "/in/" + scenario.segment_name(day, scenario.grow)
        _, out = x.run_tool(scenario, root, log=log, fail=f"{kind}:{n}:{error}", grow=grow)
        fired = any("\tfail\t" in line for line in open(log, errors="replace"))
        sources, outputs, working = x.outcome(scenario, root)
        broken = []
        what = f"{scenario.name}: {kind} #{n} failing with {error}"
        for rel, held in outputs.items():
            if held is None:
                broken.append(f"{what}: {rel} is not whole")
        first = healthy(scenario, summary_of(sources, outputs))
        twice = twice_in(outputs)
        for rec in x.footage.recordings:
            if rec in expected and rec not in first:
                broken.append(f"{what}: recording {rec} lost")
        if fired:
            message = os.strerror(ERRNO[error])
            # The error's text, or a refusal of the tool's own that says what
            # could not be done.
            naming = [line for line in out.splitlines()
                      if message in line or line == PROBE_STOP or line.startswith(REFUSAL)]
            if not naming and (first != expected_first or working):
                tail = " | ".join(out.strip().splitlines()[-3:])
                broken.append(f"{what}: no line names the failure ({message}); it ended: {tail}; "
                              f"{describe(first)} {working}")
        # The second run finishes the work, joining nothing twice, also where
        # the clean-up stopped at a source: the day file's record holds it.
        for name in set_aside_changed(x, scenario, root):
            broken.append(f"{what}: {name}, set aside, was moved, removed or changed")
        for name in cut_changed(x, scenario, root):
            broken.append(f"{what}: {name}, cut by a power loss, was removed or changed")
        x.run_tool(scenario, root)
        sources, outputs, working = x.outcome(scenario, root)
        second = healthy(scenario, summary_of(sources, outputs))
        twice = sorted(set(twice) | set(twice_in(outputs)))
        if twice:
            broken.append(f"{what}: recordings {', '.join(twice)} twice after it or after a second run")
        if second != expected:
            broken.append(f"{what}: after a second run {describe(second)} instead of {describe(expected)}")
        for name in set_aside_changed(x, scenario, root):
            broken.append(f"{what}: after a second run {name}, set aside, was moved, removed or changed")
        for name in cut_changed(x, scenario, root):
            broken.append(f"{what}: after a second run {name}, cut by a power loss, was removed or changed")
        # A working file the first run said it could not remove may stay.
        working = [rel for rel in working if os.path.join(root, rel) not in out]
        if working:
            broken.append(f"{what}: after a second run working files are left: {', '.join(sorted(working))}")
        shutil.rmtree(root, ignore_errors=True)
        for name in os.listdir(os.path.dirname(root)):
            if name.startswith(os.path.basename(root) + "."):
                path = os.path.join(os.path.dirname(root), name)
                shutil.rmtree(path) if os.path.isdir(path) else os.remove(path)
        return fired, len(twice), broken

    fired_count, twice_count, broken = 0, 0, []
    with concurrent.futures.ThreadPoolExecutor(x.jobs) as pool:
        for fired, twice, found in pool.map(one, plan):
            fired_count += fired
            twice_count += twice
            report.broken_count += 1 if found else 0
            broken += found
    report.failures += len(plan)
    report.twice += twice_count
    sampled = f", an even sample of the {planned} calls and errors" if planned > len(plan) else ""
    report.lines.append(f"{scenario.name}: {len(plan)} injected failures{sampled} ({fired_count} reached their call; "
                        f"{twice_count} recordings twice)")
    report.broken += dedupe(broken)


def describe(summary):
    return "{" + ", ".join(f"{rec}: {'+'.join(places)}" for rec, places in sorted(summary.items())) + "}"


def expected_end(x, scenario):
    """Where each recording is after a run and after a second one, no failure."""
    root = f"{x.work}/{scenario.name}/expected"
    x.lay_out(scenario, root)
    grow = None
    if scenario.grow is not None:
        day = next(d for d, ids in scenario.days.items() if scenario.grow in ids)
        grow = root + "/in/" + scenario.segment_name(day, scenario.grow)
    x.run_tool(scenario, root, log=root + ".log", grow=grow)
    first = summary_of(*x.outcome(scenario, root)[:2])
    x.run_tool(scenario, root)
    sources, outputs, working = x.outcome(scenario, root)
    return first, summary_of(sources, outputs), outputs, working


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--tool", required=True)
    parser.add_argument("--recorder", required=True)
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 2)
    parser.add_argument("--crash-limit", type=int, default=4000, help="name states per scenario at most")
    parser.add_argument("--rerun-limit", type=int, default=0,
                        help="distinct crash trees run again per scenario at most (0: sized by --jobs)")
    parser.add_argument("--failure-limit", type=int, default=0,
                        help="injected failures per scenario at most (0: sized by --jobs)")
    parser.add_argument("--only", help="run this scenario only")
    parser.add_argument("--keep", action="store_true", help="keep the scratch folder")
    a = parser.parse_args()
    # Some 50 failing runs per scenario (two tool runs each) fit a two-core
    # machine's five minutes.
    failure_limit = a.failure_limit or max(50, 25 * a.jobs)
    rerun_limit = a.rerun_limit or max(40, 20 * a.jobs)
    work = tempfile.mkdtemp(prefix="vorlimb-faults-")
    start = time.monotonic()
    report = Report()
    x = Explorer(os.path.abspath(a.tool), os.path.abspath(a.recorder), work, a.jobs)
    try:
        x.prepare_segments()
        for scenario in SCENARIOS:
            if a.only and scenario.name != a.only:
                continue
            os.makedirs(f"{work}/{scenario.name}")
            expected_first, expected, outputs, working = expected_end(x, scenario)
            bad = [rel for rel, held in outputs.items() if held is None]
            bad += set_aside_changed(x, scenario, f"{work}/{scenario.name}/expected")
            bad += cut_changed(x, scenario, f"{work}/{scenario.name}/expected")
            if bad or working:
                report.broken.append(f"{scenario.name}: two plain runs leave {bad + working}")
                report.broken_count += 1
            _, _, events = explore_crashes(x, scenario, report, a.crash_limit, rerun_limit)
            explore_failures(x, scenario, expected_first, expected, events, report, failure_limit)
    finally:
        if not a.keep:
            shutil.rmtree(work, ignore_errors=True)
    for line in report.lines:
        print(line)
    for line in report.broken:
        print("BROKEN " + line)
    seconds = time.monotonic() - start
    print(f"{len([s for s in SCENARIOS if not a.only or s.name == a.only])} scenarios in {seconds:.0f} s "
          f"with {a.jobs} jobs")
    ran = [s.name for s in SCENARIOS if not a.only or s.name == a.only]
    failed = len({line.split(":", 1)[0] for line in report.broken})
    print(f"faults: {len(ran) - failed} passed, {failed} failed")
    print(f"{report.crash_states} crash states, {report.failures} injected failures, "
          f"{report.broken_count} broke the invariant, {report.twice} recordings twice")
    return 1 if report.broken_count else 0


if __name__ == "__main__":
    sys.exit(main())
