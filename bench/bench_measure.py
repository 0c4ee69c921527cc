"""Text measurement against its Python peers, measured side by side in one run.

    PYTHONPATH=build/<dir> python bench/bench_measure.py [--fonts build/<dir>/fonts]

Prints each ratio with its target and PASS or FAIL. Ratios, not absolute times, are the
result: both sides run on the same machine at the same moment.
"""
import subprocess
import sys

from PIL import ImageFont

from common import duration, fonts_dir, report, side_by_side, summary, verdict
from tessary import FontFamily, FontSystem

SIZE = 12.0
# A 40-character chat line in three spans, with its codes.
SPANS = ["Welcome to ", "the Server, ", "have fun playing!"]
CODED = "\u00a76" + SPANS[0] + "\u00a7l" + SPANS[1] + "\u00a7r\u00a7b" + SPANS[2]
PLAIN = "".join(SPANS)
assert len(PLAIN) == 40

FIRST_MEASURE = """
import time
t0 = time.perf_counter()
{setup}
t1 = time.perf_counter()
print((t1 - t0) * 1e3)
"""
TESSARY_FIRST = "import tessary\nt0 = time.perf_counter()\ntessary.FontSystem.modern().measure('Hello', 12.0)"
PILLOW_FIRST = (
    "from PIL import ImageFont\nt0 = time.perf_counter()\n"
    "ImageFont.truetype({path!r}, 12).getlength('Hello')"
)

def first_call_ms(setup):
    """Milliseconds of the first call in a fresh interpreter; the best of five processes."""
    code = FIRST_MEASURE.format(setup=setup)
    times = []
    for _ in range(5):
        out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, check=True)
        times.append(float(out.stdout))
    return min(times)


def advance_table(measure):
    """A dict of per-character widths, as a pure-Python measurer would keep it."""
    return {ch: measure(ch) for ch in set(PLAIN)}


def main():
    font_dir = fonts_dir()
    regular = font_dir / "modern-regular.ttf"
    illager = font_dir / "illager.ttf"

    ours_ms = first_call_ms(TESSARY_FIRST)
    pillow_ms = first_call_ms(PILLOW_FIRST.format(path=str(regular)))
    verdict("first measure in a fresh process", ours_ms <= 5.0,
            f"tessary {duration(ours_ms / 1e3)}  Pillow truetype+getlength "
            f"{duration(pillow_ms / 1e3)}  target <= 5 ms")

    fonts = FontSystem.modern()
    pil_regular = ImageFont.truetype(str(regular), int(SIZE))
    pil_illager = ImageFont.truetype(str(illager), int(SIZE))

    table = advance_table(lambda ch: fonts.measure(ch, SIZE))
    names = dict(fonts=fonts, coded=CODED, plain=PLAIN, size=SIZE, table=table, spans=SPANS,
                 font=pil_regular)
    ours_sum = "fonts.measure(coded, size)"
    dict_sum = "sum(table[c] for c in plain)"
    pillow = "sum(font.getlength(s) for s in spans)"
    report("measure, 40 chars vs dict sum", *side_by_side(ours_sum, dict_sum, 20000, **names), 10)
    report("measure, 40 chars vs Pillow getlength/span",
           *side_by_side(ours_sum, pillow, 20000, 2000, **names), 50)

    family = FontFamily.Illager
    table = advance_table(lambda ch: fonts.measure_family(ch, SIZE, family))
    names.update(table=table, family=family, font=pil_illager)
    ours_sum = "fonts.measure_family(plain, size, family)"
    report("measure_family, 40 chars vs dict sum",
           *side_by_side(ours_sum, dict_sum, 20000, **names), 10)
    report("measure_family, 40 chars vs Pillow getlength/span",
           *side_by_side(ours_sum, pillow, 20000, 2000, **names), 50)

    summary()


if __name__ == "__main__":
    main()
