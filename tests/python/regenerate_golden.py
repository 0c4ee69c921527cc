"""Rewrites the golden images of test_golden.py from the module on the path.

    PYTHONPATH=build/dev python tests/python/regenerate_golden.py [--png DIR] [name ...]

Without names every golden is rewritten. --png DIR also writes each image enlarged eight
times, for looking at before the new text is committed.
"""

import argparse
import sys
from pathlib import Path

import numpy as np
from PIL import Image

sys.path.insert(0, str(Path(__file__).resolve().parent))
import test_golden  # noqa: E402

from tessary import FontSystem  # noqa: E402


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--png", type=Path, help="folder for enlarged PNG copies")
    parser.add_argument("names", nargs="*", help="goldens to rewrite (default: all)")
    args = parser.parse_args()
    cases = dict(test_golden.CASES)
    unknown = set(args.names) - cases.keys()
    if unknown:
        parser.error(f"no such golden: {', '.join(sorted(unknown))}")
    fs = FontSystem.modern()
    test_golden.GOLDEN.mkdir(exist_ok=True)
    for name in args.names or cases:
        image = test_golden.pixels(cases[name](fs))
        path = test_golden.GOLDEN / f"{name}.txt"
        path.write_text(test_golden.encode_golden(image), encoding="ascii")
        print(path)
        if args.png:
            args.png.mkdir(parents=True, exist_ok=True)
            big = np.kron(image, np.ones((8, 8, 1), dtype=np.uint8))
            Image.fromarray(big, "RGBA").save(args.png / f"{name}.png")


if __name__ == "__main__":
    main()
