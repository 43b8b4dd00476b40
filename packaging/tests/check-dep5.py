"""Reads a copyright file as the machine-readable format (DEP-5) and fails on any departure
from it: the Format line first, every Files paragraph with its Copyright and License, and
every license given in full either where it is used or in a paragraph of its own."""
import sys

import debian.copyright as dep5

FORMAT = "https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"

with open(sys.argv[1], encoding="utf-8") as f:
    first = f.readline().rstrip("\n")
    f.seek(0)
    try:
        copyright = dep5.Copyright(f, strict=True)
    except (dep5.Error, ValueError) as error:
        sys.exit(f"not machine-readable: {error}")

problems = []
if first != f"Format: {FORMAT}":
    problems.append(f"the first line is '{first}', not the Format line")
if not copyright.header.upstream_name:
    problems.append("the header has no Upstream-Name")
standalone = {p.license.synopsis for p in copyright.all_license_paragraphs()}
files = list(copyright.all_files_paragraphs())
if not files or files[0].files != ("*",):
    problems.append("the first Files paragraph is not 'Files: *'")
for paragraph in files:
    license = paragraph.license
    if not paragraph.copyright or not paragraph.copyright.strip():
        problems.append(f"{paragraph.files}: no Copyright")
    if not license.text and license.synopsis not in standalone:
        problems.append(f"{paragraph.files}: license {license.synopsis} is given nowhere in full")
for problem in problems:
    print(f"FAIL: {problem}")
if problems:
    sys.exit(1)
print(f"machine-readable: {len(files)} Files paragraph(s), licenses "
      + ", ".join(sorted({p.license.synopsis for p in files})))
