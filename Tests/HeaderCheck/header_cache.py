"""The result cache of header_budget.py: each header's preprocessed line count,
kept for as long as nothing it was measured from has changed.

A count is stored under a key made of everything the compiler is given: the
compiler (its path, size and time, and the text `-v` prints: version, the
preprocessor it runs, the include search list it builds from the flags and
the environment), the working folder and the unit's full command. The entry
then lists every file the preprocessor read (its `-MD` output) with a hash of
its content, and a fingerprint of the folders where an included name could
have been found instead:
- every include folder outside the build and source trees (the system's and
  the libraries'), with all the names below it: a header installed later, or
  one that a `__has_include` looked for in vain, changes it;
- within the trees, each folder an included file's name could have been
  looked up in (every include folder of the trees and every folder that
  holds a file that was read, joined with the folder part of each name).
A unit whose files inside the trees use `__has_include` is never stored: the
names it asks for could be anywhere.

A count is used only when the key matches and every recorded file still has
its hash and every recorded folder still holds the same names; otherwise the
unit is preprocessed again. Paths below the build and source trees are stored
relative to them, so another clone of the same sources shares the entries.

The cache is outside input: an entry that does not read, does not match its
key or names files that are not regular files is treated as absent. Entries
are written to a temporary file and renamed, so that a reader never sees half
of one. A unit is not stored when one of its files changed after the run
began (its modification time), since the preprocessor may have read the file
before the change; nor when one of the folders did.
"""
import hashlib
import os
import re
import shutil
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "cmake"))
from lx_result_cache import (  # noqa: E402
    Trees, cache_folder, file_digest, folder_listing,
    is_pair_list, read_entry, under, write_entry)

FORMAT = "lx-header-budget-cache 1"
# Bounds for reading an entry: a few thousand paths with their hashes.
MAX_ENTRY_BYTES = 4 << 20
MAX_ENTRY_TEXT = 32 << 20
# A search folder outside the trees is walked once per run; one bigger than
# this (a search path such as "/") is not worth caching against.
MAX_TREE_NAMES = 2000000
# Files modified this long before the run began still count as changed during
# it: file times come from a coarser clock than time.time_ns().
CLOCK_SLACK_NS = 2 * 1000 * 1000 * 1000
# The environment the preprocessor reads besides its command.
ENVIRONMENT = ("CPATH", "C_INCLUDE_PATH", "CPLUS_INCLUDE_PATH", "GCC_EXEC_PREFIX", "COMPILER_PATH",
               "LANG", "LC_ALL", "LC_CTYPE")


def folder():
    """The cache folder, or None when the cache is off."""
    return cache_folder("LX_HEADER_BUDGET_CACHE", "lx-header-budgets")


class Memo:
    """A value per key computed once, however many threads ask at the same time."""

    def __init__(self, compute):
        self.compute = compute
        self.lock = threading.Lock()
        self.slots = {}

    def __call__(self, key):
        with self.lock:
            slot = self.slots.get(key)
            if slot is None:
                slot = self.slots[key] = [threading.Lock(), None, False]
        with slot[0]:
            if not slot[2]:
                slot[1] = self.compute(key)
                slot[2] = True
            return slot[1]


class Probe:
    """What the compiler makes of one set of flags: its identity and include search list."""

    def __init__(self, text, identity, roots):
        self.text, self.identity, self.roots = text, identity, roots


class Cache:
    def __init__(self, folder_path, trees, scratch):
        self.folder = folder_path
        self.scratch = scratch
        self.trees = Trees(trees)
        self.started_ns = time.time_ns() - CLOCK_SLACK_NS
        self.lock = threading.Lock()
        self.hits = self.misses = self.stored = 0
        self.serial = 0
        self.probe = Memo(self._probe)
        self.content = Memo(self._content)
        self.listing = Memo(self._listing)
        self.tree_listing = Memo(self._tree_listing)

    # Paths below the trees, stored relative to them.
    def short(self, path):
        return self.trees.short(path)

    def expand(self, path):
        return self.trees.expand(path)

    def short_text(self, text):
        return self.trees.short_text(text)

    def inside_trees(self, path):
        return self.trees.inside(path)

    def _probe(self, command):
        directory, flags = command[0], list(command[1:])
        out = subprocess.run(flags + ["-E", "-v", "-x", "c++", os.devnull], cwd=directory,
                             capture_output=True, text=True)
        if out.returncode != 0:
            return None
        text = out.stderr
        roots, listing = [], False
        for line in text.splitlines():
            if line.startswith("#include ") and line.endswith("search starts here:"):
                listing = True
            elif line.startswith("End of search list."):
                listing = False
            elif listing and line.startswith(" "):
                roots.append(os.path.normpath(os.path.join(directory, line.strip())))
        # The compiler itself: the driver and the preprocessor it runs.
        programs = [shutil.which(flags[0], path=os.environ.get("PATH")) or flags[0]]
        found = re.search(r"^ (/\S+) -E ", text, flags=re.M)
        if found:
            programs.append(found.group(1))
        identity = []
        for program in programs:
            try:
                real = os.path.realpath(program)
                st = os.stat(real)
            except OSError:
                return None
            identity.append("%s %d %d" % (real, st.st_size, st.st_mtime_ns))
        return Probe(self.short_text(text), "\n".join(identity), roots)

    def _content(self, path):
        """(hash, asks __has_include) of a regular file's bytes, or None."""
        return file_digest(path, b"__has_include")

    def _listing(self, path):
        """(names, modification time) of a folder; (None, 0) when it cannot be read."""
        return folder_listing(path)

    def _tree_listing(self, root):
        """(hash of every name below a folder, latest time one of its folders changed),
        or (None, 0) when that cannot be had."""
        digest, count, latest = hashlib.sha256(), 0, 0
        failed = []
        for here, folders, files in os.walk(root, onerror=failed.append):
            folders.sort()
            count += len(folders) + len(files)
            if count > MAX_TREE_NAMES:
                return None, 0
            try:
                latest = max(latest, os.stat(here).st_mtime_ns)
            except OSError:
                return None, 0
            digest.update(("%s\0%s\0\1%s\2" % (os.path.relpath(here, root), "\0".join(folders),
                                                "\0".join(sorted(files)))).encode("utf-8", "surrogateescape"))
        if failed and not (len(failed) == 1 and isinstance(failed[0], FileNotFoundError)):
            return None, 0
        return digest.hexdigest(), latest

    def folders_fingerprint(self, probe, deps, settled=False):
        """The names in every folder where an included name could have been found, or None.
        With settled, also None when one of those folders changed after the run began (the
        preprocessor may have looked into it before the change)."""
        digest = hashlib.sha256()
        outside = [r for r in probe.roots if not self.inside_trees(r)]
        tops = [r for r in outside if not any(o != r and under(r, o) for o in outside)]
        for root in sorted(set(tops)):
            names, changed = self.tree_listing(root)
            if names is None or (settled and changed >= self.started_ns):
                return None
            digest.update(("%s\0%s\n" % (root, names)).encode("utf-8", "surrogateescape"))
        local = [p for p in deps if not any(under(p, t) for t in tops)]
        bases = {r for r in probe.roots if self.inside_trees(r)} | {os.path.dirname(p) for p in local}
        parts = set()
        for p in local:
            for base in bases:
                if p.startswith(base + "/"):
                    parts.add(os.path.dirname(p[len(base) + 1:]))
        for place in sorted({os.path.join(b, part) if part else b for b in bases for part in parts}):
            names, changed = self.listing(place)
            if names is None or (settled and changed >= self.started_ns):
                return None
            digest.update(("%s\0%s\n" % (self.short(place), names)).encode("utf-8", "surrogateescape"))
        return digest.hexdigest()

    def key(self, probe, directory, argv):
        # The -v text holds what the search path variables made of the search
        # list; the locale picks the input character set.
        environment = ["%s=%s" % (v, os.environ.get(v, "\1unset")) for v in ENVIRONMENT]
        parts = ([FORMAT, probe.identity, probe.text, self.short(directory)] + environment
                 + [self.short_text(a) for a in argv])
        return hashlib.sha256("\0\1".join(parts).encode("utf-8", "surrogateescape")).hexdigest()

    def load(self, path, key):
        """(lines, [(file, hash)], fingerprint) of a well-formed entry for the key, else None."""
        entry = read_entry(path, FORMAT, key, MAX_ENTRY_BYTES, MAX_ENTRY_TEXT)
        if entry is None:
            return None
        lines, deps, folders = entry.get("lines"), entry.get("deps"), entry.get("folders")
        if type(lines) is not int or lines < 0 or not isinstance(folders, str) or not is_pair_list(deps):
            return None
        return lines, [(name, digest) for name, digest in deps], folders

    def store(self, path, key, lines, files, folders):
        entry = {"format": FORMAT, "key": key, "lines": lines, "deps": files, "folders": folders}
        return write_entry(path, entry)

    def read_depfile(self, path, directory):
        """The files a `-MD -MT lx-unit` run read, or None when its text is not plain."""
        try:
            text = open(path, encoding="utf-8", errors="surrogateescape").read()
        except OSError:
            return None
        if not text.startswith("lx-unit:"):
            return None
        files = []
        for word in re.split(r"(?<!\\)\s+", text[len("lx-unit:"):].replace("\\\n", " ")):
            if not word:
                continue
            word = word.replace("\\ ", " ")
            if "\\" in word or "$" in word:
                return None
            files.append(os.path.join(directory, word))
        return files or None

    def lines(self, unit, preprocess):
        """(lines, errors) of a unit: from the cache when nothing changed, else preprocess(unit, depfile)."""
        _, directory, argv, source = unit
        directory = os.path.abspath(directory)
        flags = [a for a in argv if a != source]
        probe = self.probe((directory,) + tuple(flags)) if len(flags) == len(argv) - 1 else None
        key = self.key(probe, directory, argv) if probe else None
        path = os.path.join(self.folder, key + ".entry") if key else None
        entry = self.load(path, key) if key else None
        if entry is not None and self.still_holds(probe, entry):
            with self.lock:
                self.hits += 1
            return entry[0], None

        with self.lock:
            self.misses += 1
            self.serial += 1
            depfile = os.path.join(self.scratch, "%d.d" % self.serial)
        lines, errors = preprocess(unit, depfile)
        if lines is not None and key is not None:
            files = self.recordable(probe, self.read_depfile(depfile, directory))
            if files is not None and self.store(path, key, lines, files[0], files[1]):
                with self.lock:
                    self.stored += 1
        return lines, errors

    def still_holds(self, probe, entry):
        _, files, folders = entry
        deps = []
        for name, digest in files:
            path = self.expand(name)
            content = self.content(path)
            if content is None or content[0] != digest:
                return False
            if content[1] and not any(under(path, r) for r in probe.roots if not self.inside_trees(r)):
                return False
            deps.append(path)
        return self.folders_fingerprint(probe, deps) == folders

    def recordable(self, probe, deps):
        """([(file, hash)], fingerprint) to store for the files a run read, or None."""
        if not deps:
            return None
        outside = [r for r in probe.roots if not self.inside_trees(r)]
        files = []
        for path in deps:
            # Hashed first, its time read after: a file unchanged since the run
            # began was hashed with the bytes the preprocessor read.
            content = self.content(path)
            if content is None:
                return None
            try:
                if os.stat(path).st_mtime_ns >= self.started_ns:
                    return None
            except (OSError, ValueError):
                return None
            if content[1] and not any(under(path, r) for r in outside):
                return None
            files.append([self.short(path), content[0]])
        folders = self.folders_fingerprint(probe, deps, settled=True)
        return (files, folders) if folders is not None else None
