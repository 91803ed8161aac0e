#!/usr/bin/env python3
"""Shows that moc_cache.py gives moc's own result and cannot hide a change.

    moc_cache_test.py <moc> <work-folder>

Two clones of a small source tree (a class whose signal's argument type is a
macro of an included header, found through two include folders) run moc
through the cache with one cache folder, as two clones of the project share
theirs. moc itself runs behind a wrapper that counts its runs. Every result is
compared with moc's own output for the same clone, run without the cache.
Every file the fixture makes gets a time an hour back, so that the cache
stores what it reads (it does not store what changed while moc ran).
"""
import json
import os
import shutil
import subprocess
import sys
import time
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
BACK = time.time() - 3600


def write(path, text, mode=0o644):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)
    os.chmod(path, mode)
    os.utime(path, (BACK, BACK))


def age(tree):
    for here, folders, files in os.walk(tree):
        for name in folders + files:
            os.utime(os.path.join(here, name), (BACK, BACK))
    os.utime(tree, (BACK, BACK))


class Fixture:
    def __init__(self, work, moc):
        self.work = work
        shutil.rmtree(work, ignore_errors=True)
        self.cache = os.path.join(work, "cache")
        self.log = os.path.join(work, "moc-runs.log")
        self.moc = os.path.join(work, "moc")
        write(self.moc, "#!/bin/sh\necho run >> '%s'\nexec '%s' \"$@\"\n" % (self.log, moc), 0o755)
        self.real_moc = moc
        self.clones = [self.clone(name) for name in ("one", "two")]

    def clone(self, name):
        root = os.path.join(self.work, name)
        write(os.path.join(root, "src", "Counter.h"),
              "#pragma once\n#include <macros.h>\n"
              "class QObject {};\n"
              "class Counter : public QObject {\n    Q_OBJECT\npublic:\n"
              "signals:\n    void changed(COUNTER_VALUE value);\n};\n")
        write(os.path.join(root, "second", "macros.h"), "#define COUNTER_VALUE int\n")
        os.makedirs(os.path.join(root, "first"), exist_ok=True)
        os.makedirs(os.path.join(root, "build"), exist_ok=True)
        age(root)
        return root

    def arguments(self, root, output):
        return ["-I" + os.path.join(root, "first"), "-I" + os.path.join(root, "second"),
                "-o", output, "--output-dep-file", os.path.join(root, "src", "Counter.h")]

    def runs(self):
        try:
            return len(open(self.log).read().split())
        except FileNotFoundError:
            return 0

    def through_cache(self, root):
        """(moc ran, output, dep file) of one run through the cache in a clone."""
        output = os.path.join(root, "build", "moc_Counter.cpp")
        for path in (output, output + ".d"):
            if os.path.exists(path):
                os.unlink(path)
        before = self.runs()
        environment = dict(os.environ, LX_MOC_CACHE=self.cache,
                           LX_MOC_CACHE_TREES=os.path.join(root, "build") + "\n" + root)
        subprocess.run([sys.executable, os.path.join(HERE, "moc_cache.py"), self.moc]
                       + self.arguments(root, output), cwd=os.path.join(root, "build"), env=environment, check=True)
        return self.runs() > before, open(output).read(), open(output + ".d").read()

    def plain(self, root):
        """moc's own output and dep file for the clone, without the cache."""
        # Beside the build folder, so that the header's relative include is the same.
        output = os.path.join(root, "plain", "moc_Counter.cpp")
        os.makedirs(os.path.dirname(output), exist_ok=True)
        subprocess.run([self.real_moc] + self.arguments(root, output), cwd=os.path.join(root, "build"), check=True)
        text, deps = open(output).read(), open(output + ".d").read()
        # The plain run writes its own output path at the head of the dep file.
        return text, deps.replace(output, os.path.join(root, "build", "moc_Counter.cpp"))

    def entries(self):
        return [os.path.join(self.cache, n) for n in os.listdir(self.cache) if n.endswith(".entry")]


failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
        print("FAILED: " + message)


def expect(fixture, root, ran, what, argument_type):
    did_run, text, deps = fixture.through_cache(root)
    plain_text, plain_deps = fixture.plain(root)
    check(did_run == ran, "%s: moc %s" % (what, "should have run" if ran else "ran although nothing changed"))
    check(text == plain_text, "%s: the output differs from moc's own" % what)
    check(deps == plain_deps, "%s: the dep file differs from moc's own" % what)
    check(argument_type in text, "%s: the signal's argument is not %s" % (what, argument_type.rstrip(",")))


def main():
    moc, work = sys.argv[1], os.path.abspath(sys.argv[2])
    fixture = Fixture(work, moc)
    one, two = fixture.clones

    expect(fixture, one, True, "first run", "QMetaType::Int,")
    expect(fixture, one, False, "second run", "QMetaType::Int,")
    # Another clone in another folder shares the entry.
    expect(fixture, two, False, "another clone", "QMetaType::Int,")

    # The included header changes.
    write(os.path.join(one, "second", "macros.h"), "#define COUNTER_VALUE double\n")
    expect(fixture, one, True, "an included header changed", "QMetaType::Double,")
    expect(fixture, one, False, "after that change", "QMetaType::Double,")

    # A header of the same name appears in a folder searched first.
    write(os.path.join(one, "first", "macros.h"), "#define COUNTER_VALUE float\n")
    os.utime(os.path.join(one, "first"), (BACK, BACK))
    expect(fixture, one, True, "a header found earlier appeared", "QMetaType::Float,")

    # Damaged or foreign entries count as absent.
    damages = {
        "empty": b"",
        "not compressed": b"{\"format\": \"lx-moc-cache 1\"}",
        "cut short": None,
        "not JSON": zlib.compress(b"\x00\x01 not json"),
        "a list": zlib.compress(b"[1, 2, 3]"),
        "another format": None,
        "another key": None,
        "deps not a list": None,
        "a dep without a hash": None,
        "output not text": None,
        "too large": b"x" * ((4 << 20) + 1),
        "a bomb": zlib.compress(b" " * (40 << 20)),
    }
    entries = fixture.entries()
    check(len(entries) >= 1, "no entry was stored")
    stored = {path: open(path, "rb").read() for path in entries}
    for name, data in damages.items():
        for path, original in stored.items():
            entry = json.loads(zlib.decompress(original))
            if name == "cut short":
                data = original[: len(original) // 2]
            elif name == "another format":
                data = zlib.compress(json.dumps(dict(entry, format="lx-moc-cache 0")).encode())
            elif name == "another key":
                data = zlib.compress(json.dumps(dict(entry, key="0" * 64)).encode())
            elif name == "deps not a list":
                data = zlib.compress(json.dumps(dict(entry, deps="x")).encode())
            elif name == "a dep without a hash":
                data = zlib.compress(json.dumps(dict(entry, deps=[[d[0]] for d in entry["deps"]])).encode())
            elif name == "output not text":
                data = zlib.compress(json.dumps(dict(entry, output=7)).encode())
            with open(path, "wb") as f:
                f.write(data)
        expect(fixture, one, True, "damaged entry (%s)" % name, "QMetaType::Float,")
        for path, original in stored.items():
            with open(path, "wb") as f:
                f.write(original)

    if failures:
        print("moc_cache_test: %d failures" % len(failures))
        return 1
    print("moc_cache_test: every case passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
