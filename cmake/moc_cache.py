"""moc with a result cache: the AUTOMOC step of every target runs this in place
of moc (see CMakeLists.txt), so that a fresh clone of sources an earlier build
has seen gets its meta-object code without running moc again. moc reads some
eight hundred headers (Qt's, the standard library's, Boost's) for each class
it is given, and the compiler cache cannot serve its outputs.

Usage: moc_cache.py <moc> <moc arguments...>  (the arguments AUTOMOC passes:
-I, -D, --include, -o <output>, --output-dep-file, the header).

An output is stored under a key made of the moc program (path, size, time),
the working folder and the arguments; the entry lists every file moc read (its
dep file) with a hash of its content, and the names in every folder where an
included name could have been found instead (each include folder joined with
the folder part of each name read, and the folders of the files read), so that
a header that appears earlier on the search path counts as a change. An entry
is used only when all of that still holds; otherwise moc runs and its result
is stored. Paths below the source and build trees (LX_MOC_CACHE_TREES, joined
by newlines) are stored relative to them, so another clone shares the entries.

The cache is outside input: an entry that does not read, is larger than its
bounds or does not match its key counts as absent, and any failure of the
cache itself falls back to running moc. Entries are written to a temporary
file and renamed. A result is not stored when a file it was made from changed
after moc started. LX_MOC_CACHE=0 turns the cache off; LX_MOC_CACHE=<folder>
names its folder (default: $XDG_CACHE_HOME/lx-moc or ~/.cache/lx-moc).
"""
import hashlib
import os
import re
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from lx_result_cache import (  # noqa: E402
    Trees, cache_folder, file_digest, folder_listing,
    is_pair_list, read_entry, write_entry)

FORMAT = "lx-moc-cache 1"
MAX_ENTRY_BYTES = 4 << 20
MAX_ENTRY_TEXT = 32 << 20
# File times come from a coarser clock than time.time_ns() (a tick of the
# kernel's, a few milliseconds).
CLOCK_SLACK_NS = 100 * 1000 * 1000


def content_hash(path):
    found = file_digest(path)
    return found[0] if found else None


def parse(argv):
    """(output, dep file, include roots) of moc's arguments, or None when they are not the plain kind."""
    output = depfile = None
    wants_dep = False
    roots = []
    i = 0
    while i < len(argv):
        a = argv[i]
        if a == "-o" and i + 1 < len(argv):
            output = argv[i + 1]
            i += 2
            continue
        if a == "--dep-file-path" and i + 1 < len(argv):
            depfile = argv[i + 1]
            i += 2
            continue
        if a == "--output-dep-file":
            wants_dep = True
        elif a.startswith("-I"):
            roots.append(os.path.abspath(a[2:]))
        elif a in ("-E", "--collect-json", "--output-json", "-F") or a.startswith("-F") or a.startswith("@"):
            return None
        i += 1
    if not output or not wants_dep:
        return None
    return output, depfile or output + ".d", roots


def read_depfile(path):
    """The files a dep file names after its rule, or None."""
    try:
        text = open(path, encoding="utf-8", errors="surrogateescape").read()
    except OSError:
        return None
    head, colon, rest = text.partition(": ")
    if not colon:
        return None
    files = []
    for word in re.split(r"(?<!\\)\s+", rest.replace("\\\n", " ")):
        if not word:
            continue
        word = word.replace("\\ ", " ")
        if "\\" in word or "$" in word or not os.path.isabs(word):
            return None
        files.append(word)
    return files or None


def places(roots, deps):
    """Every folder where an included name could have been found instead of a file read."""
    bases = set(roots) | {os.path.dirname(p) for p in deps}
    parts = set()
    for p in deps:
        for base in bases:
            if p.startswith(base + "/"):
                parts.add(os.path.dirname(p[len(base) + 1:]))
    return sorted({os.path.join(b, part) if part else b for b in bases for part in parts})


def fingerprint(trees, roots, deps, since_ns=None):
    digest = hashlib.sha256()
    for place in places(roots, deps):
        names, changed = folder_listing(place)
        if names is None or (since_ns is not None and changed >= since_ns):
            return None
        digest.update(("%s\0%s\n" % (trees.short(place), names)).encode("utf-8", "surrogateescape"))
    return digest.hexdigest()


def key_of(trees, moc, argv):
    st = os.stat(os.path.realpath(moc))
    parts = [FORMAT, "%s %d %d" % (os.path.realpath(moc), st.st_size, st.st_mtime_ns), trees.short(os.getcwd())]
    parts += [trees.short_text(a) for a in argv]
    return hashlib.sha256("\0\1".join(parts).encode("utf-8", "surrogateescape")).hexdigest()


def load(path, key):
    """The entry stored for the key when it is well formed, else None."""
    entry = read_entry(path, FORMAT, key, MAX_ENTRY_BYTES, MAX_ENTRY_TEXT)
    if entry is None or not is_pair_list(entry.get("deps")):
        return None
    if not all(isinstance(entry.get(field), str) for field in ("output", "depfile", "folders")):
        return None
    return entry


def write_text(path, text):
    """Writes a served file through a temporary file renamed into place."""
    temporary = path + ".lx-moc-new"
    with open(temporary, "wb") as f:
        f.write(text.encode("utf-8", "surrogateescape"))
    os.replace(temporary, path)


def serve(trees, entry, roots, output, depfile):
    """Writes the stored output and dep file when every recorded file and folder still holds."""
    deps = []
    for name, digest in entry["deps"]:
        path = trees.expand(name)
        if content_hash(path) != digest:
            return False
        deps.append(path)
    if fingerprint(trees, roots, deps) != entry["folders"]:
        return False
    write_text(output, trees.expand_text(entry["output"]))
    write_text(depfile, trees.expand_text(entry["depfile"]))
    return True


def record(trees, key, path, roots, output, depfile, started_ns):
    deps = read_depfile(depfile)
    if not deps:
        return
    files = []
    for dep in deps:
        # Hashed first, its time read after: a file unchanged since moc began
        # was hashed with the bytes moc read.
        digest = content_hash(dep)
        if digest is None or os.stat(dep).st_mtime_ns >= started_ns:
            return
        files.append([trees.short(dep), digest])
    folders = fingerprint(trees, roots, deps, since_ns=started_ns)
    if folders is None:
        return
    out_text = open(output, encoding="utf-8", errors="surrogateescape").read()
    dep_text = open(depfile, encoding="utf-8", errors="surrogateescape").read()
    entry = {"format": FORMAT, "key": key, "deps": files, "folders": folders,
             "output": trees.short_text(out_text), "depfile": trees.short_text(dep_text)}
    write_entry(path, entry)


def main():
    if len(sys.argv) < 2:
        sys.stderr.write("usage: moc_cache.py <moc> <arguments...>\n")
        return 2
    moc, argv = sys.argv[1], sys.argv[2:]
    folder = cache_folder("LX_MOC_CACHE", "lx-moc")
    parsed = parse(argv)
    trees = Trees([t for t in os.environ.get("LX_MOC_CACHE_TREES", "").split("\n") if t])
    key = path = None
    if folder and parsed:
        try:
            key = key_of(trees, moc, argv)
            path = os.path.join(folder, key + ".entry")
            entry = load(path, key)
            if entry is not None and serve(trees, entry, parsed[2], parsed[0], parsed[1]):
                return 0
        except Exception:  # the cache never stands in moc's way
            key = None
    started_ns = time.time_ns() - CLOCK_SLACK_NS
    status = subprocess.call([moc] + argv)
    if status == 0 and key:
        try:
            record(trees, key, path, parsed[2], parsed[0], parsed[1], started_ns)
        except Exception:
            pass
    return status


if __name__ == "__main__":
    sys.exit(main())
