"""Timing and reporting shared by the benchmark scripts.

Both sides of a comparison are timed in alternating rounds, so that a machine shared with
other work loads them alike; the best round of each side is kept.
"""
import timeit

ROUNDS = 7

_verdicts = []


def side_by_side(ours, theirs, number, their_number=None, **namespace):
    """Seconds per call of each side: the best of several rounds that alternate the two.

    Each side is a callable or a statement run with `namespace` as its globals; a slow peer
    may take a smaller `their_number` of calls per round.
    """
    our_timer = timeit.Timer(ours, globals=namespace)
    their_timer = timeit.Timer(theirs, globals=namespace)
    their_number = their_number or number
    t_ours = t_theirs = float("inf")
    for _ in range(ROUNDS):
        t_ours = min(t_ours, our_timer.timeit(number) / number)
        t_theirs = min(t_theirs, their_timer.timeit(their_number) / their_number)
    return t_ours, t_theirs


def duration(seconds):
    """A time in the unit that suits it, nine characters wide."""
    if seconds < 1e-6:
        return f"{seconds * 1e9:6.0f} ns"
    if seconds < 1e-3:
        return f"{seconds * 1e6:6.2f} us"
    return f"{seconds * 1e3:6.2f} ms"


def verdict(name, passed, detail):
    """Print one result line that ends in PASS or FAIL, and keep the verdict for `summary`."""
    _verdicts.append(passed)
    print(f"{name:<50} {detail}  {'PASS' if passed else 'FAIL'}")
    return passed


def report(name, ours, theirs, target):
    """A speed-up of at least `target` times over the peer passes."""
    ratio = theirs / ours
    return verdict(
        name,
        ratio >= target,
        f"tessary {duration(ours)}  peer {duration(theirs)}  ratio {ratio:6.1f}x  "
        f"target >= {target:g}x",
    )


def report_time(name, ours, theirs, limit, labels=("tessary", "peer")):
    """Our time at most `limit` times the other side's passes; `labels` name the two sides."""
    ratio = ours / theirs
    return verdict(
        name,
        ratio <= limit,
        f"{labels[0]} {duration(ours)}  {labels[1]} {duration(theirs)}  time ratio {ratio:5.2f}  "
        f"target <= {limit:g}",
    )


def summary():
    """Print the overall result; true when every target was met."""
    passed = all(_verdicts)
    print("ALL PASS" if passed else "SOME FAIL")
    return passed


def fonts_dir():
    """The directory of the generated .ttf files that Pillow loads: `--fonts`, or the `fonts`
    folder beside the module (a CMake build directory holds both)."""
    import argparse
    import pathlib

    import tessary

    parser = argparse.ArgumentParser()
    parser.add_argument("--fonts", type=pathlib.Path,
                        default=pathlib.Path(tessary.__file__).resolve().parent / "fonts",
                        help="the directory of the generated .ttf files")
    return parser.parse_args().fonts
