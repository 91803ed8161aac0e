#!/usr/bin/env python3
"""Shows that header_budget.py's result cache cannot hide a change.

    header_cache_test.py <compiler> <work-folder> [<case>...]

Each case (all of them unless some are named) builds a small tree of its own in <work-folder>/<case>: a build
folder with one header-check unit and its compile command, the headers it
includes, a budget file and a cache folder. The header is counted once (the
count is stored) and once more (the count comes from the cache); then one
thing the count depends on changes and the check must measure again and fail
on the header's new size. The sizes are checked against the compiler's own
`-E -P` output, run here without the check's help.

Every file and folder the fixture makes gets the same modification time, an
hour back, so that the cache stores what it reads (it does not store what
changed during its run) and a change shows only in content or in which files
exist, never in a time stamp.
"""
import contextlib
import io
import json
import os
import shutil
import stat
import subprocess
import sys
import tempfile
import time
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import header_budget  # noqa: E402
import header_cache  # noqa: E402

BUDGET = 20
BACK = time.time() - 3600


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)
    os.utime(path, (BACK, BACK))


def declarations(prefix, count):
    """Text that preprocesses to exactly `count` lines."""
    return "".join("int %s%d;\n" % (prefix, i) for i in range(count))


class Fixture:
    def __init__(self, compiler, root):
        shutil.rmtree(root, ignore_errors=True)
        self.compiler, self.root = compiler, root
        self.build = os.path.join(root, "build")
        self.cache = os.path.join(root, "cache")
        self.budgets = os.path.join(root, "budgets.txt")
        self.unit = os.path.join(self.build, "Tests", "HeaderCheck", "Lib", "fix", "Top.h.cpp")
        # Without the system's include folders: the fixture needs none, and
        # each run would walk all of them.
        self.argv = [compiler, "-std=c++17", "-nostdinc"]
        write(self.unit, "#include <fix/Top.h>\n")
        write(self.budgets, "Lib/fix/Top.h %d\n" % BUDGET)

    def include_folders(self, *flags_and_folders):
        self.argv += list(flags_and_folders)

    def header(self, *parts, text):
        write(os.path.join(self.root, *parts), text)

    def commit(self):
        command = " ".join(self.argv + ["-o", "Top.h.cpp.o", "-c", self.unit])
        write(os.path.join(self.build, "compile_commands.json"),
              json.dumps([{"directory": self.build, "command": command, "file": self.unit}]))
        for here, _, _ in os.walk(self.root):
            os.utime(here, (BACK, BACK))

    def lines(self):
        """The unit's size by the compiler alone."""
        out = subprocess.run(self.argv + ["-E", "-P", self.unit], cwd=self.build,
                             capture_output=True, text=True, check=True)
        return out.stdout.count("\n")

    def check(self):
        """(exit code, output) of the check run on the fixture, as its test runs it."""
        os.environ["LX_HEADER_BUDGET_CACHE"] = self.cache
        sys.argv = [header_budget.__file__, self.build, self.budgets]
        out = io.StringIO()
        with contextlib.redirect_stdout(out):
            code = header_budget.main()
        sys.stdout.write(out.getvalue())
        return code, out.getvalue()

    def entries(self):
        return [os.path.join(self.cache, n) for n in os.listdir(self.cache) if n.endswith(".entry")]


failures = []


def expect(condition, what):
    print(("ok: " if condition else "FAILED: ") + what)
    if not condition:
        failures.append(what)


def counted(f, cached):
    """Checks a run of the fixture's header at its size within the budget."""
    code, out = f.check()
    expect(code == 0, "the header within its budget passes")
    source = "1 counts from the result cache" if cached else "0 counts from the result cache"
    expect(source in out, "the count %s the cache" % ("comes from" if cached else "does not come from"))


def grown(f):
    """After the change: measured again, and over its budget."""
    size = f.lines()
    expect(size > BUDGET, "the change takes the header to %d lines, over its budget %d" % (size, BUDGET))
    code, out = f.check()
    expect(code == 1, "the check fails")
    expect("Lib/fix/Top.h: %d lines, budget %d" % (size, BUDGET) in out,
           "it names the header with its new size")
    expect("0 counts from the result cache" in out, "nothing comes from the cache")


def fixture_with_inner(compiler, root):
    f = Fixture(compiler, root)
    f.include_folders("-I" + os.path.join(f.build, "include", "Lib"), "-I" + os.path.join(f.build, "include", "Low"))
    f.header("build", "include", "Lib", "fix", "Top.h", text="#pragma once\n#include <fix/Inner.h>\nint top;\n")
    f.header("build", "include", "Low", "fix", "Inner.h", text="#pragma once\n" + declarations("inner", 5))
    f.commit()
    counted(f, cached=False)
    counted(f, cached=True)
    return f


def case_included_file_grows(compiler, root):
    """A file the header includes grows past the budget: same name, same time, other bytes."""
    f = fixture_with_inner(compiler, root)
    f.header("build", "include", "Low", "fix", "Inner.h", text="#pragma once\n" + declarations("inner", 40))
    grown(f)


def case_include_found_earlier(compiler, root):
    """A header of the same name appears in a folder searched before the one it was found in."""
    f = fixture_with_inner(compiler, root)
    f.header("build", "include", "Lib", "fix", "Inner.h", text="#pragma once\n" + declarations("shadow", 40))
    grown(f)


def case_asked_for_file_appears(compiler, root):
    """A system header's `__has_include` finds a file that was not there when counted."""
    f = Fixture(compiler, root)
    f.include_folders("-I" + os.path.join(f.build, "include", "Lib"), "-isystem", os.path.join(root, "system"))
    f.header("build", "include", "Lib", "fix", "Top.h", text="#pragma once\n#include <optional_part.h>\n")
    f.header("system", "optional_part.h",
             text="#pragma once\n#if __has_include(<extra/part.h>)\n#include <extra/part.h>\n#endif\nint base;\n")
    f.commit()
    counted(f, cached=False)
    counted(f, cached=True)
    f.header("system", "extra", "part.h", text="#pragma once\n" + declarations("extra", 40))
    grown(f)


def case_recent_change_not_stored(compiler, root):
    """A file changed just before or during the run: the preprocessor may have read it before
    the change, so its count is not stored."""
    f = fixture_with_inner(compiler, root)
    inner = os.path.join(f.build, "include", "Low", "fix", "Inner.h")
    with open(inner, "a") as out:
        out.write("int late;\n")
    code, out = f.check()
    expect(code == 0 and "0 counts from the result cache, 1 preprocessed, 0 stored" in out,
           "a header whose include just changed is measured and not stored")


def case_damaged_entries(compiler, root):
    """Damaged or foreign entries are absent: the header is measured again, its true size kept."""
    f = fixture_with_inner(compiler, root)
    (entry,) = f.entries()
    genuine = open(entry, "rb").read()
    text = json.loads(zlib.decompress(genuine))
    fifo = os.path.join(root, "fifo")
    os.mkfifo(fifo)

    def forged(**changes):
        return zlib.compress(json.dumps(dict(text, **changes)).encode())

    first = text["deps"][0]
    damaged = [
        ("empty", b""),
        ("random bytes", os.urandom(300)),
        ("cut short", genuine[: len(genuine) // 2]),
        ("not JSON", zlib.compress(b"{lines: 1")),
        ("deeply nested", zlib.compress(b"[" * 100000)),
        ("a list", zlib.compress(b"[1, 2]")),
        ("another key", forged(key="0" * 64, lines=1)),
        ("another format", forged(format="other", lines=1)),
        ("lines as text", forged(lines="1")),
        ("negative lines", forged(lines=-1)),
        ("files not a list", forged(deps="x", lines=1)),
        ("no files", forged(deps=[], lines=1)),
        ("a file's hash changed", forged(deps=[[first[0], "0" * 64]] + text["deps"][1:], lines=1)),
        ("a file named that is a pipe", forged(deps=[[fifo, first[1]]] + text["deps"][1:], lines=1)),
        ("a file that is gone", forged(deps=text["deps"] + [[os.path.join(root, "gone.h"), "0" * 64]], lines=1)),
        ("folders changed", forged(folders="0" * 64, lines=1)),
        ("a path with a NUL", forged(deps=[["a\0b", first[1]]] + text["deps"][1:], lines=1)),
    ]
    # The reader as the check uses it, on the fixture's one unit: each damaged
    # entry is refused, the genuine one taken.
    (unit,) = header_budget.units(f.build)
    _, directory, argv, source = unit
    with tempfile.TemporaryDirectory() as scratch:
        cache = header_cache.Cache(f.cache, [f.build], scratch)
        probe = cache.probe((directory,) + tuple(a for a in argv if a != source))
        key = cache.key(probe, directory, argv)
        expect(os.path.basename(entry) == key + ".entry", "the entry is found by its key")

        def taken():
            loaded = cache.load(entry, key)
            return loaded is not None and cache.still_holds(probe, loaded)

        expect(taken(), "the genuine entry is taken")
        for what, data in damaged:
            with open(entry, "wb") as out:
                out.write(data)
            expect(not taken(), "an entry with %s is refused" % what)
    # The check measures again and stores the header's own size over the
    # last of them.
    size = f.lines()
    code, out = f.check()
    expect(code == 0 and "0 counts from the result cache, 1 preprocessed, 1 stored" in out,
           "the check measures again and replaces the entry")
    # What was stored last is the header's own size, and the check takes it.
    write(f.budgets, "Lib/fix/Top.h %d\n" % (size - 1))
    code, out = f.check()
    expect(code == 1 and "Lib/fix/Top.h: %d lines, budget %d" % (size, size - 1) in out
           and "1 counts from the result cache" in out, "the entry stored again holds the header's size")
    # A cache folder that cannot be written: the check runs without it.
    shutil.rmtree(f.cache)
    write(f.cache, "not a folder\n")
    code, out = f.check()
    expect(code == 1 and "0 counts from the result cache, 1 preprocessed, 0 stored" in out,
           "a cache folder that is a file is passed over")
    expect(stat.S_ISREG(os.stat(f.cache).st_mode), "and left alone")


CASES = {
    "IncludedFileGrows": case_included_file_grows,
    "IncludeFoundEarlier": case_include_found_earlier,
    "AskedForFileAppears": case_asked_for_file_appears,
    "DamagedEntries": case_damaged_entries,
    "RecentChangeNotStored": case_recent_change_not_stored,
}


def main():
    compiler, work = sys.argv[1:3]
    for name in sys.argv[3:] or sorted(CASES):
        before = len(failures)
        CASES[name](compiler, os.path.join(os.path.abspath(work), name))
        print("%s: %s" % (name, "passed" if len(failures) == before else "failed"))
    print("header_cache_test: %s" % ("failed: " + "; ".join(failures) if failures else "every case passed"))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
