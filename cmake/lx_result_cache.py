"""What the build's result caches share (cmake/moc_cache.py, the header
budgets' Tests/HeaderCheck/header_cache.py): paths below the source and build
trees kept relative to them, so that another clone shares the entries; file
hashes and folder listings to check an entry against; and entries read as the
outside input they are (bounded, zlib-compressed JSON of a known format and
key, anything else absent) and written atomically.
"""
import hashlib
import json
import os
import re
import stat
import tempfile
import zlib


def cache_folder(variable, name):
    """The folder of a cache: the one the environment variable names ("0": the
    cache is off, None), else <name> in $XDG_CACHE_HOME or ~/.cache."""
    value = os.environ.get(variable, "")
    if value == "0":
        return None
    if value:
        return os.path.abspath(value)
    base = os.environ.get("XDG_CACHE_HOME", "")
    if not os.path.isabs(base):
        base = os.path.join(os.path.expanduser("~"), ".cache")
    return os.path.join(base, name) if os.path.isabs(base) else None


def under(path, root):
    return path == root or path.startswith(root + "/")


class Trees:
    """Paths below the trees written relative to them, and back."""

    def __init__(self, trees):
        # Named by their place in the list, tried longest first: the build
        # tree usually lies inside the source tree.
        named = [("@@tree%d@@" % i, os.path.abspath(t)) for i, t in enumerate(trees) if t and "\n" not in t]
        self.trees = sorted(named, key=lambda nt: len(nt[1]), reverse=True)

    def short(self, path):
        for token, tree in self.trees:
            if under(path, tree):
                return token + path[len(tree):]
        return path

    def expand(self, path):
        for token, tree in self.trees:
            if path.startswith(token):
                return tree + path[len(token):]
        return path

    def short_text(self, text):
        for token, tree in self.trees:
            text = re.sub(re.escape(tree) + r"(?=[/\s'\"]|$)", token, text, flags=re.M)
        return text

    def expand_text(self, text):
        for token, tree in self.trees:
            text = text.replace(token, tree)
        return text

    def inside(self, path):
        return any(under(path, tree) for _, tree in self.trees)


def file_digest(path, marker=None):
    """(hash of a regular file's bytes, whether the marker occurs in them), or None."""
    try:
        fd = os.open(path, os.O_RDONLY | os.O_NONBLOCK)
    except (OSError, ValueError):
        return None
    try:
        if not stat.S_ISREG(os.fstat(fd).st_mode):
            return None
        digest, seen, tail = hashlib.sha256(), False, b""
        while True:
            block = os.read(fd, 1 << 20)
            if not block:
                break
            digest.update(block)
            if marker is not None:
                seen = seen or marker in tail + block
                tail = block[-len(marker):]
        return digest.hexdigest(), seen
    except OSError:
        return None
    finally:
        os.close(fd)


def folder_listing(path):
    """(names, modification time) of a folder; ("\\1absent", 0) when there is none,
    (None, 0) when it cannot be read."""
    try:
        return "\0".join(sorted(os.listdir(path))), os.stat(path).st_mtime_ns
    except (FileNotFoundError, NotADirectoryError):
        return "\1absent", 0
    except OSError:
        return None, 0


def read_entry(path, form, key, max_bytes, max_text):
    """The entry (a dict) stored at path for the format and key, or None when it
    does not read, is larger than its bounds or is another's."""
    try:
        with open(path, "rb") as f:
            raw = f.read(max_bytes + 1)
        if len(raw) > max_bytes:
            return None
        unpack = zlib.decompressobj()
        text = unpack.decompress(raw, max_text)
        if not unpack.eof or unpack.unconsumed_tail or unpack.unused_data:
            return None
        entry = json.loads(text.decode("utf-8"))
        if not isinstance(entry, dict) or entry.get("format") != form or entry.get("key") != key:
            return None
        return entry
    except Exception:  # any damage: the entry is absent
        return None


def write_entry(path, entry):
    """Writes the entry through a temporary file renamed into place; False when that fails."""
    data = zlib.compress(json.dumps(entry, separators=(",", ":")).encode("utf-8"), 6)
    folder = os.path.dirname(path)
    temporary = None
    try:
        os.makedirs(folder, exist_ok=True)
        fd, temporary = tempfile.mkstemp(dir=folder, prefix=".new-")
        with os.fdopen(fd, "wb") as f:
            f.write(data)
        os.replace(temporary, path)
        return True
    except OSError:
        if temporary:
            try:
                os.unlink(temporary)
            except OSError:
                pass
        return False


def is_pair_list(items):
    """Whether items is a non-empty list of [text, text]."""
    return (isinstance(items, list) and bool(items)
            and all(isinstance(i, list) and len(i) == 2 and all(isinstance(x, str) for x in i) for i in items))
