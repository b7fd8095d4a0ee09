#!/usr/bin/env python3
"""The converter a user might write in Python instead of running quelt, for
the benchmark to measure quelt against: right on well-formed scripts
(comments, blank lines, request lines), with none of quelt's checks,
messages or reading in pieces.

    python3 bench/peer.py IN OUT
"""
import sys

RULE = "#" * 78 + "\n"
SIDE = "#" + " " * 76 + "#\n"
HEADER = (RULE + SIDE + "#" + " " * 26 + "This file converted with quelt"
          + " " * 20 + "#\n" + SIDE + RULE + "\n")

# The request kinds and their lines after the verb.
KINDS = {
    "GET": "",
    "GET_KEEP_ALIVE": "        KeepAlive = TRUE\n",
    "SSL_GET": "        SSL = TRUE\n",
    "SSL_GET_KEEP_ALIVE": "        SSL = TRUE\n        KeepAlive = TRUE\n",
}


def convert(source, target):
    target.write(HEADER)
    for number, line in enumerate(source, 1):
        # An empty line keeps its line feed and so comes out doubled, as
        # the old converter left it.
        text = line.rstrip("\r\n") or line
        fields = text.split()
        if not fields or fields[0].startswith("#"):
            target.write(text + "\n")
            continue
        flags = KINDS.get(fields[1].upper()) if len(fields) > 1 else None
        if flags is None:
            sys.exit(f"{source.name}:{number}: unknown request kind")
        head = (f"NEW TRANSACTION\n    classId = {int(fields[0])}\n"
                f"    NEW REQUEST HTTP\n        Verb = \"GET\"\n{flags}")
        for url in fields[2:102]:
            target.write(f"{head}        URL = \"{url}\"\n")


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: peer.py IN OUT")
    with open(sys.argv[1]) as source, open(sys.argv[2], "w") as target:
        convert(source, target)


if __name__ == "__main__":
    main()
