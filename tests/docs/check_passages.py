#!/usr/bin/env python3
"""Fails when two documents of the tree hold the same passage.

A fact stands in one document and the others link to it. A passage counts as
copied when six sentences in a row (of 30 characters or more each, white
space and Markdown emphasis ignored) stand in two documents.
"""
import itertools
import pathlib
import re
import sys

RUN = 6
SHORTEST = 30
DOCUMENTS = ["README.md", "ARCHITECTURE.md", "CHANGELOG.md", "docs/*.md", "tests/README.md", "bench/README.md"]


def sentences(text):
    text = re.sub(r"```.*?```", " ", text, flags=re.S)  # examples may repeat
    text = re.sub(r"[*_`]", "", text)
    text = re.sub(r"\s+", " ", text)
    parts = re.split(r"(?<=[.!?:;])\s+", text)
    return [p.strip() for p in parts if len(p.strip()) >= SHORTEST]


def shared_runs(a, b):
    """Runs of RUN sentences of a that stand in b too, as (start in a, length)."""
    index = {}
    for i in range(len(b) - RUN + 1):
        index.setdefault(tuple(b[i:i + RUN]), []).append(i)
    runs, i = [], 0
    while i <= len(a) - RUN:
        if tuple(a[i:i + RUN]) in index:
            j = i + RUN
            while j < len(a) and a[j] in b:
                j += 1
            runs.append((i, j - i))
            i = j
        else:
            i += 1
    return runs


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".")
    files = sorted({p for pattern in DOCUMENTS for p in root.glob(pattern)})
    texts = {p: sentences(p.read_text(encoding="utf-8")) for p in files}
    copies = 0
    for a, b in itertools.combinations(files, 2):
        for start, length in shared_runs(texts[a], texts[b]):
            copies += 1
            print("%s and %s share %d sentences: \"%s ...\"" %
                  (a.relative_to(root), b.relative_to(root), length, texts[a][start][:80]))
    if copies:
        print("check_passages: say it in one document and link to it from the other")
        return 1
    print("check_passages: %d documents, no passage stands in two" % len(files))
    return 0


if __name__ == "__main__":
    sys.exit(main())
