"""The outputs against Python writers and Pillow, side by side in one run.

    PYTHONPATH=build/<dir> python bench/bench_outputs.py

to_html and to_ansi write the 2 KB MOTD; their peers are Python writers over its spans that
produce the same text. Prints each ratio with its target.
"""
from html import escape

from bench_text import motd_text
from common import report, side_by_side, summary
from tessary import Tessary

SGR_16 = {name: code for name, code in zip(
    ["black", "dark_blue", "dark_green", "dark_aqua", "dark_red", "dark_purple", "gold", "gray",
     "dark_gray", "blue", "green", "aqua", "red", "light_purple", "yellow", "white"],
    [30, 34, 32, 36, 31, 35, 33, 37, 90, 94, 92, 96, 91, 95, 93, 97])}


def spans_of(text):
    """(text, (r, g, b) or None, bold, italic, underlined, strikethrough, obfuscated)."""
    out = []
    for span in text.spans():
        s = span.style
        rgb = span.color.rgb if span.color is not None else None
        out.append((span.text, rgb, s.bold, s.italic, s.underlined, s.strikethrough, s.obfuscated))
    return out


def python_html(spans):
    out = []
    for text, rgb, bold, italic, under, strike, obf in spans:
        if not text:
            continue
        body = escape(text).replace("\n", "<br>")
        style = []
        if rgb is not None:
            style.append("color:#%02x%02x%02x" % rgb)
        if bold:
            style.append("font-weight:bold")
        if italic:
            style.append("font-style:italic")
        if under or strike:
            style.append("text-decoration:" + " ".join(
                name for name, on in (("underline", under), ("line-through", strike)) if on))
        if not style and not obf:
            out.append(body)
            continue
        attrs = ' class="mc-obfuscated"' if obf else ""
        if style:
            attrs += ' style="' + ";".join(style) + '"'
        out.append(f"<span{attrs}>{body}</span>")
    return "".join(out)


def python_ansi(spans):
    out = []
    current = ""
    for text, rgb, bold, italic, under, strike, _ in spans:
        if not text:
            continue
        codes = []
        if rgb is not None:
            codes.append("38;2;%d;%d;%d" % rgb)
        codes += [code for code, on in (("1", bold), ("3", italic), ("4", under), ("9", strike)) if on]
        wanted = ";".join(codes)
        if wanted != current:
            if current:
                out.append("\x1b[0m")
            if wanted:
                out.append(f"\x1b[{wanted}m")
            current = wanted
        out.append(text)
    if current:
        out.append("\x1b[0m")
    return "".join(out)


def main():
    motd = Tessary.parse(motd_text())
    spans = spans_of(motd)
    assert motd.to_html() == python_html(spans).replace("&#x27;", "&#39;")
    assert motd.to_ansi() == python_ansi(spans)
    report("to_html, 2 KB MOTD", *side_by_side(motd.to_html, lambda: python_html(spans), 2000), 10)
    report("to_ansi, 2 KB MOTD", *side_by_side(motd.to_ansi, lambda: python_ansi(spans), 2000), 10)
    summary()


if __name__ == "__main__":
    main()
