"""Placeholder generator: writes ten tiny fonts until the real generator lands."""
import argparse
import pathlib

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen

NAMES = ["legacy-regular", "legacy-bold", "legacy-italic", "legacy-bold-italic",
         "modern-regular", "modern-bold", "modern-italic", "modern-bold-italic",
         "enchanting", "illager"]


def main() -> None:
    parser = argparse.ArgumentParser()
    parser.add_argument("--unifont", required=True)
    parser.add_argument("--out", required=True)
    args = parser.parse_args()
    out = pathlib.Path(args.out)
    out.mkdir(parents=True, exist_ok=True)
    for name in NAMES:
        fb = FontBuilder(1200, isTTF=True)
        fb.setupGlyphOrder([".notdef", "A"])
        fb.setupCharacterMap({0x41: "A"})
        pen = TTGlyphPen(None)
        pen.moveTo((0, 0)); pen.lineTo((0, 700)); pen.lineTo((500, 700)); pen.lineTo((500, 0)); pen.closePath()
        glyph = pen.glyph()
        fb.setupGlyf({".notdef": glyph, "A": glyph})
        fb.setupHorizontalMetrics({".notdef": (600, 0), "A": (600, 0)})
        fb.setupHorizontalHeader(ascent=900, descent=-200)
        fb.setupNameTable({"familyName": "Placeholder", "styleName": "Regular"})
        fb.setupOS2(sTypoAscender=900, sTypoDescender=-200, usWinAscent=900, usWinDescent=200)
        fb.setupPost()
        fb.save(str(out / f"{name}.ttf"))


if __name__ == "__main__":
    main()
