#!/usr/bin/env python3
"""Writes the code of Markdown documents into a folder, one file per piece, so that a test can run or read it
as the document gives it: each fenced block, each indented block (four spaces or more, also inside a list
item), and with --spans each code span of one line. A piece is written only when it matches --matching (a
regular expression, searched in the whole piece). Prints the files written, one a line."""

import argparse
import pathlib
import re


def blocks(text):
    lines = text.split("\n")
    i = 0
    previous_blank = True
    while i < len(lines):
        line = lines[i]
        fence = re.match(r"^(\s*)(```+)", line)
        if fence:
            end = i + 1
            while end < len(lines) and not lines[end].strip().startswith(fence.group(2)):
                end += 1
            yield dedented(lines[i + 1:end])
            i = end + 1
            previous_blank = False
            continue
        if previous_blank and re.match(r"^ {4,}\S", line):
            end = i
            while end < len(lines) and (re.match(r"^ {4,}\S", lines[end]) or
                                        (not lines[end].strip() and end + 1 < len(lines) and
                                         re.match(r"^ {4,}\S", lines[end + 1]))):
                end += 1
            yield dedented(lines[i:end])
            i = end
            previous_blank = False
            continue
        previous_blank = not line.strip()
        i += 1


def dedented(lines):
    indent = min((len(line) - len(line.lstrip(" ")) for line in lines if line.strip()), default=0)
    return "\n".join(line[indent:] for line in lines) + "\n"


def spans(text):
    for block_free in re.split(r"```.*?```", text, flags=re.DOTALL):
        for span in re.findall(r"`([^`\n]+)`", block_free):
            yield span + "\n"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("folder", type=pathlib.Path)
    parser.add_argument("documents", nargs="+", type=pathlib.Path)
    parser.add_argument("--matching", default="")
    parser.add_argument("--spans", action="store_true")
    arguments = parser.parse_args()
    arguments.folder.mkdir(parents=True, exist_ok=True)
    count = 0
    for document in arguments.documents:
        text = document.read_text(encoding="utf-8")
        pieces = list(blocks(text)) + (list(spans(text)) if arguments.spans else [])
        for piece in pieces:
            if re.search(arguments.matching, piece, re.MULTILINE):
                count += 1
                path = arguments.folder / f"{count:03}-{document.stem}"
                path.write_text(piece, encoding="utf-8")
                print(path)


main()
