#!/usr/bin/env python3
"""Checks the relative links of Markdown files: every [text](path) and
[text](path#anchor) names a file that exists, and an anchor names a heading of
the Markdown file it points into, with the anchors GitHub makes for headings.
Links with a scheme (https:, mailto:) are not followed; code is skipped.
Prints one line per broken link and exits 1 if there is one.
    python3 scripts/doc-links.py FILE.md ..."""
import os
import re
import sys

LINK = re.compile(r"!?\[(?:[^\]\\]|\\.)*\]\(\s*<?([^)\s>]*)>?(?:\s+\"[^\"]*\")?\s*\)")
FENCE = re.compile(r"^\s*(```|~~~)")
CODE_SPAN = re.compile(r"(`+)(?:(?!\1).)+?\1")
HEADING = re.compile(r"^\s{0,3}(#{1,6})\s+(.*?)\s*#*\s*$")


def prose_lines(path):
    """The lines of a Markdown file outside fenced code: each as it is, and with
    its code spans blanked."""
    inside = False
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            if FENCE.match(line):
                inside = not inside
                continue
            if not inside:
                line = line.rstrip("\n")
                yield number, line, CODE_SPAN.sub("", line)


def anchor(heading):
    """GitHub's anchor of a heading: lower case, markup and punctuation dropped
    (hyphens and underscores kept), each space a hyphen."""
    text = re.sub(r"\[([^\]]*)\]\([^)]*\)", r"\1", heading)  # a link keeps its text
    text = text.replace("`", "").replace("*", "")
    text = re.sub(r"[^\w\- ]", "", text.lower())
    return text.replace(" ", "-")


def anchors(path, cache={}):
    if path not in cache:
        seen = {}
        found = set()
        for _, line, _ in prose_lines(path):
            m = HEADING.match(line)
            if not m:
                continue
            a = anchor(m.group(2))
            n = seen.get(a, 0)
            seen[a] = n + 1
            found.add(a if n == 0 else f"{a}-{n}")
        cache[path] = found
    return cache[path]


def broken_links(path):
    for number, _, line in prose_lines(path):
        for m in LINK.finditer(line):
            target = m.group(1)
            if not target or re.match(r"^[a-zA-Z][a-zA-Z0-9+.-]*:", target):
                continue
            name, _, fragment = target.partition("#")
            file = os.path.normpath(os.path.join(os.path.dirname(path), name)) if name else path
            if not os.path.exists(file):
                yield f"{path}:{number}: {target}: no file {file}"
            elif fragment and file.endswith(".md") and fragment not in anchors(file):
                yield f"{path}:{number}: {target}: no heading #{fragment} in {file}"


def main(paths):
    problems = [p for path in paths for p in broken_links(path)]
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
