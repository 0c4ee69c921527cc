"""The dialect readers against their peers, side by side in one run.

    PYTHONPATH=build/<dir> python bench/bench_dialects.py

from_component reads the 20-component document as Python objects; its peers are the
parse_json given the same objects as JSON text (parse_json(json.dumps(obj))) and a pure
Python walk of the objects by the game's rules. from_legacy reads the 2 KB MOTD with the
default dialect, against parse on the same text. Prints each ratio with its target.
"""
import json

from bench_text import DOCUMENT, motd_text
from common import report, report_time, side_by_side, summary
from tessary import Tessary

SECTION = "\u00a7"
NAMES = ["black", "dark_blue", "dark_green", "dark_aqua", "dark_red", "dark_purple", "gold",
         "gray", "dark_gray", "blue", "green", "aqua", "red", "light_purple", "yellow", "white"]
CODE_COLORS = {code: name for code, name in zip("0123456789abcdef", NAMES)}
FLAGS = ("bold", "italic", "underlined", "strikethrough", "obfuscated")
STYLE_CODES = {"l": 1, "o": 2, "n": 4, "m": 8, "k": 16}
CONTENTS = ("text", "translate", "score", "selector", "keybind", "nbt")


def color_of(value, inherited):
    if type(value) is not str:
        return inherited
    if value[:1] == "#":
        try:
            return int(value[1:], 16) if len(value) == 7 else inherited
        except ValueError:
            return inherited
    name = value.lower().replace("grey", "gray")
    return name if name in NAMES else inherited


def add_text(out, text, color, style):
    """Codes applied as drawn: a color code sets the color and clears the flags, r resets."""
    if SECTION not in text:
        if text:
            out.append((text, color, style))
        return
    own_color, own_style = color, style
    parts = text.split(SECTION)
    if parts[0]:
        out.append((parts[0], color, style))
    for part in parts[1:]:
        if not part:
            continue
        code, rest = part[0].lower(), part[1:]
        if code in CODE_COLORS:
            color, style = CODE_COLORS[code], 0
        elif code == "r":
            color, style = own_color, own_style
        elif code in STYLE_CODES:
            style |= STYLE_CODES[code]
        if rest:
            out.append((rest, color, style))


def walk(node, color, style, out, translations):
    kind = type(node)
    if kind is str:
        add_text(out, node, color, style)
    elif kind is list:
        if node:
            first = walk(node[0], color, style, out, translations)
            for child in node[1:]:
                walk(child, *first, out, translations)
    elif kind is dict:
        get = node.get
        color = color_of(get("color"), color)
        for bit, key in enumerate(FLAGS):
            flag = get(key)
            if flag is True:
                style |= 1 << bit
            elif flag is False:
                style &= ~(1 << bit)
        content = next((key for key in CONTENTS if key in node), None)
        value = get(content)
        if content == "text" and type(value) is str:
            add_text(out, value, color, style)
        elif content == "translate" and type(value) is str:
            translate(out, node, value, color, style, translations)
        extra = get("extra")
        if type(extra) is list:
            for child in extra:
                walk(child, color, style, out, translations)
        return color, style
    return color, style


def translate(out, node, key, color, style, translations):
    """%s and %N$s filled in from "with"; a format that cannot be filled is shown whole."""
    fmt = translations.get(key, node.get("fallback", key))
    args = node.get("with", [])
    pieces, literal, next_arg, i = [], "", 0, 0
    while i < len(fmt):
        c = fmt[i]
        if c != "%":
            literal += c
            i += 1
            continue
        spec = fmt[i + 1:i + 2]
        if spec == "%":
            literal += "%"
            i += 2
            continue
        if spec == "s":
            index, i = next_arg, i + 2
            next_arg += 1
        else:
            end = i + 1
            while end < len(fmt) and fmt[end].isdigit():
                end += 1
            if end == i + 1 or fmt[end:end + 2] != "$s":
                pieces = None
                break
            index, i = int(fmt[i + 1:end]) - 1, end + 2
        if not 0 <= index < len(args):
            pieces = None
            break
        pieces.extend([literal, args[index]])
        literal = ""
    if pieces is None:
        out.append((fmt, color, style))
        return
    pieces.append(literal)
    for n, piece in enumerate(pieces):
        if n % 2 == 0:
            if piece:
                out.append((piece, color, style))
        else:
            walk(piece, color, style, out, translations)


def python_from_component(component, translations=None):
    out = []
    walk(component, None, 0, out, translations or {})
    return out


def as_tuples(text):
    out = []
    for span in text.spans():
        color = span.color
        if color is not None:
            color = color.name if color.is_named else int(color.to_hex()[1:], 16)
        s = span.style
        style = sum(1 << bit for bit, on in enumerate(
            (s.bold, s.italic, s.underlined, s.strikethrough, s.obfuscated)) if on)
        out.append((span.text, color, style))
    return out


def main():
    component = json.loads(DOCUMENT)
    assert as_tuples(Tessary.from_component(component)) == python_from_component(component)
    chat = {"translate": "chat.type.text", "color": "gray",
            "with": [{"text": "Steve", "color": "gold"}, "hello there §lfriend"]}
    table = {"chat.type.text": "<%s> %s"}
    assert as_tuples(Tessary.from_component(chat, translations=table)) == \
        python_from_component(chat, table)

    dumps = json.dumps
    parse_json = Tessary.parse_json
    from_component = Tessary.from_component
    report("from_component vs parse_json(json.dumps), 20 components",
           *side_by_side(lambda: from_component(component), lambda: parse_json(dumps(component)),
                         5000), 2)
    report("from_component vs Python walk, 20 components",
           *side_by_side(lambda: from_component(component),
                         lambda: python_from_component(component), 5000), 25)
    report("from_component vs Python walk, chat translation",
           *side_by_side(lambda: from_component(chat, translations=table),
                         lambda: python_from_component(chat, table), 20000), 10)

    motd = motd_text()
    ours, parse = side_by_side(lambda: Tessary.from_legacy(motd), lambda: Tessary.parse(motd), 2000)
    report_time("from_legacy vs parse, 2 KB MOTD", ours, parse, 1.5, ("from_legacy", "parse"))
    summary()


if __name__ == "__main__":
    main()
