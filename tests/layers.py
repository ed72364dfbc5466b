#!/usr/bin/env python3
"""The layers of src/ include only the layers above them (docs/ARCHITECTURE.md).

    python3 tests/layers.py SOURCE_DIR
"""

import os
import re
import sys

ORDER = ["common", "settings", "input", "population", "genotypes", "kernels", "search",
         "output", "run", "cli"]


def main():
    src = os.path.join(sys.argv[1], "src")
    rank = {layer: i for i, layer in enumerate(ORDER)}
    wrong = []
    for root, _, names in os.walk(src):
        for name in sorted(names):
            path = os.path.join(root, name)
            layer = os.path.relpath(path, src).split(os.sep)[0]
            if layer not in rank:
                wrong.append("%s: a folder of no layer" % path)
                continue
            with open(path, encoding="utf-8") as f:
                for number, line in enumerate(f, 1):
                    m = re.match(r'\s*#\s*include\s+"([a-z_]+)/', line)
                    if m and rank.get(m.group(1), -1) > rank[layer]:
                        wrong.append("%s:%d: %s includes the layer %s below it"
                                     % (path, number, layer, m.group(1)))
    for w in wrong:
        print(w)
    print("%d includes against the layers" % len(wrong))
    return 1 if wrong else 0


if __name__ == "__main__":
    sys.exit(main())
