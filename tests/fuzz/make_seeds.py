"""Writes the fuzz targets' seed inputs from the chat corpus, one directory per target.

    python tests/fuzz/make_seeds.py CHAT_SAMPLES_JSONL OUT_DIR

The corpus lines are JSON objects with the text under "input". The two render targets read a
few option bytes before the text (see their sources); each sample gets a different mix.
"""

import hashlib
import json
import sys
from pathlib import Path

# Size bytes of the render targets: the first twelve values are special sizes, then quarter
# points from zero, so these are 8, 12 and 16.5 points.
SIZES = (12 + 32, 12 + 48, 12 + 66)

# Nesting right at the reader's limit and one past it, and numbers that are valid but large.
EXTRA_JSON = [
    "[" * 127 + "]" * 127,
    "[" * 128 + "]" * 128,
    '{"extra":' * 126 + '"x"' + "}" * 126,
    '{"text":"a","x":[1e999,-0.0e-0,123456789012345678901234567890]}',
    '"\\ud83d\\ude00 \\u00a7c red"',
]


def write(directory, data):
    directory.mkdir(parents=True, exist_ok=True)
    (directory / hashlib.sha1(data).hexdigest()).write_bytes(data)


def main(corpus, out):
    with open(corpus, encoding="utf-8") as lines:
        samples = [(entry["kind"], entry["input"].encode()) for entry in map(json.loads, lines)]
    for i, (kind, text) in enumerate(samples):
        write(out / "json", text)
        write(out / "legacy", text)
        is_json = kind == "json"
        flags = (i % 3) | (i % 2) << 2 | is_json << 3 | (i % 5 == 0) << 4
        max_width = 0 if i % 4 == 0 else 128 + 40 + i % 60
        options = bytes([SIZES[i % 3], max_width, 0 if i % 2 else 128 + 12, flags, 47, 31])
        write(out / "render_text", options + text)
        if not is_json:
            write(out / "render_family", bytes([SIZES[i % 3], i % 3 | (i % 2) << 2, 47, 31]) + text)
    for document in EXTRA_JSON:
        write(out / "json", document.encode())


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    main(sys.argv[1], Path(sys.argv[2]))
