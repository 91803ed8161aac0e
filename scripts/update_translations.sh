#!/usr/bin/env bash
# Brings the translation catalogues up to date with the sources: every text
# marked for translation in the tree lands in Translations/Vistrel_en.ts (the
# English source catalogue) and, still to be translated, in every other
# catalogue. Contexts are the full class names, so the include roots are given.
set -euo pipefail
cd "$(dirname "$0")/.."
LUPDATE=${LUPDATE:-lupdate}
for ts in Translations/Vistrel_*.ts; do
  "$LUPDATE" -silent -recursive -locations none -no-obsolete -extensions cpp,h \
    -I . -I Source/Vistrel/SourceFiles base Libraries Source -ts "$ts"
done
