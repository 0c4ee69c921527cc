"""Renders many messages to PNG files with a pool of processes, and says how fast it went.

Usage: python examples/batch_render.py [--out DIR] [--processes N] [--corpus FILE]

By default it renders every message of the chat corpus kept beside the checkout
(../shared/corpus/chat-samples.jsonl): legacy text with "§" and "&" codes, JSON components as
the game reads them. Each worker process makes its own FontSystem once; the options travel to
it pickled, as every value of the module does, which is also how Dask, Ray or Spark would ship
the same work across machines.
"""

import argparse
import json
import os
import time
from concurrent.futures import ProcessPoolExecutor
from pathlib import Path

from tqdm import tqdm

from tessary import FontSystem, LayoutOptions, Tessary, render

CORPUS = Path(__file__).resolve().parents[2] / "shared" / "corpus" / "chat-samples.jsonl"
WIDTH, HEIGHT = 640, 128

_fonts = None  # one per worker process


def read(kind, source):
    """The rich text of one message; a document that does not parse is shown as its text."""
    try:
        if kind == "json":
            return Tessary.from_json(source)
        return Tessary.from_legacy(source, code_chars="§&")
    except ValueError:
        return Tessary().span(source).build()


def render_one(job):
    """Renders message `index` to `out_dir`, giving the PNG's size in bytes."""
    global _fonts
    index, kind, source, options, out_dir = job
    if _fonts is None:
        _fonts = FontSystem.modern()
    result = render(_fonts, read(kind, source), WIDTH, HEIGHT, options)
    png = result.to_png()
    (Path(out_dir) / f"{index:04d}.png").write_bytes(png)
    return len(png)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", type=Path, default=Path("out") / "batch")
    parser.add_argument("--processes", type=int, default=os.cpu_count())
    parser.add_argument("--corpus", type=Path, default=CORPUS)
    parser.add_argument("--repeat", type=int, default=1, help="render the corpus this many times")
    args = parser.parse_args()

    with args.corpus.open(encoding="utf-8") as lines:
        samples = [(entry["kind"], entry["input"]) for entry in map(json.loads, lines)]
    samples *= args.repeat
    args.out.mkdir(parents=True, exist_ok=True)
    # Two image pixels per font pixel: crisp, like the game at GUI scale 2.
    options = (LayoutOptions(24).with_shadow(True).with_max_width(WIDTH - 8)
               .with_decorations(True).with_origin(4, 4).with_background((32, 32, 32, 255)))
    jobs = [(i, kind, source, options, str(args.out)) for i, (kind, source) in enumerate(samples)]

    start = time.perf_counter()
    with ProcessPoolExecutor(args.processes) as pool:
        sizes = list(tqdm(pool.map(render_one, jobs, chunksize=16), total=len(jobs), unit="image"))
    seconds = time.perf_counter() - start
    print(f"{len(jobs)} images, {sum(sizes) / 1024:.0f} KiB of PNG in {args.out}")
    print(f"{len(jobs) / seconds:.0f} renders per second with {args.processes} processes")


if __name__ == "__main__":
    main()
