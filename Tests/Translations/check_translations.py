#!/usr/bin/env python3
"""Checks the translation catalogues against the sources.

catalogue: lupdate over the tree, run on a copy of Translations/Vistrel_en.ts,
adds no text (every translatable text of the sources is in the catalogue).
complete: every other catalogue holds the same texts as the English one, each
translated (no unfinished, vanished or empty entry), with the same %n
arguments.
"""
import re
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET
from pathlib import Path


def messages(ts):
    found = {}
    for context in ET.parse(ts).getroot().iter('context'):
        name = context.findtext('name')
        for message in context.iter('message'):
            key = (name, message.findtext('source'), message.findtext('comment') or '')
            found[key] = message.find('translation')
    return found


def catalogue(root, lupdate):
    source = root / 'Translations' / 'Vistrel_en.ts'
    with tempfile.TemporaryDirectory() as tmp:
        copy = Path(tmp) / 'Vistrel_en.ts'
        shutil.copy(source, copy)
        subprocess.run([lupdate, '-silent', '-recursive', '-locations', 'none', '-no-obsolete',
                        '-extensions', 'cpp,h', '-I', '.', '-I', 'Source/Vistrel/SourceFiles',
                        'base', 'Libraries', 'Source', '-ts', str(copy)],
                       cwd=root, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        before, after = set(messages(source)), set(messages(copy))
    added, gone = sorted(after - before), sorted(before - after)
    for key in added:
        print('not in the catalogue: %s: %r' % (key[0], key[1]))
    for key in gone:
        print('no longer in the sources: %s: %r' % (key[0], key[1]))
    return not added and not gone and len(before) > 0


def complete(root):
    english = messages(root / 'Translations' / 'Vistrel_en.ts')
    ok = len(english) > 0
    others = sorted(p for p in (root / 'Translations').glob('Vistrel_*.ts') if p.name != 'Vistrel_en.ts')
    ok = ok and len(others) > 0
    for ts in others:
        translated = messages(ts)
        if set(translated) != set(english):
            print('%s: texts differ from the English catalogue: %s' % (ts.name, sorted(set(translated) ^ set(english))))
            ok = False
        for key, translation in translated.items():
            text = translation.text if translation is not None else None
            if translation is None or translation.get('type') or not text:
                print('%s: not translated: %s: %r' % (ts.name, key[0], key[1]))
                ok = False
            elif sorted(re.findall(r'%\d', key[1])) != sorted(re.findall(r'%\d', text)):
                print('%s: arguments differ: %s: %r -> %r' % (ts.name, key[0], key[1], text))
                ok = False
    return ok


if __name__ == '__main__':
    mode, root = sys.argv[1], Path(sys.argv[2])
    passed = catalogue(root, sys.argv[3]) if mode == 'catalogue' else complete(root)
    print('passed' if passed else 'FAILED')
    sys.exit(0 if passed else 1)
