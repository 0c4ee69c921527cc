"""Legacy-code text operations: tessary against the usual pure-Python ways, side by side.

Run with the module on the path, e.g. ``PYTHONPATH=build/core python bench/bench_text.py``.
Absolute times vary with the machine; the ratios are measured in one run and are what counts.
"""

import re
import timeit

import tessary

SECTION = "\u00a7"
CODE_RE = re.compile(SECTION + ".?", re.S)

COLORS = {c: i for i, c in enumerate("0123456789abcdef")}
STYLE_BITS = {"l": 1, "o": 2, "n": 4, "m": 8, "k": 16}


def python_parse(text):
    """One pass over the text: a list of (text, color index or None, style bits)."""
    spans = []
    color = None
    style = 0
    start = 0
    find = text.find
    end = len(text)
    at = find(SECTION)
    while at != -1 and at + 1 < end:
        if at > start:
            spans.append((text[start:at], color, style))
        code = text[at + 1].lower()
        if code in COLORS:
            color = COLORS[code]
            style = 0
        elif code in STYLE_BITS:
            style |= STYLE_BITS[code]
        elif code == "r":
            color = None
            style = 0
        start = at + 2
        at = find(SECTION, start)
    if start < end:
        spans.append((text[start:], color, style))
    return spans


def motd_text():
    line = (
        "§6§lMy§e§lServer §7» §a§oSurvival §8| §bSkyBlock §8| §dCreative §r§7- "
        "§c§nNew§r §fmap, §e§kxx§r §2quests §3and §9events! §7(§a1.8§7-§a1.21§7)\n"
    )
    text = ""
    while len(text) < 2048:
        text += line
    return text[:2048]


CHAT_LINE = "§7[§aVIP§7] §bSteve§f: hi everyone §e:)!"


def compare(label, ours, theirs, target, number):
    # Alternate the two so that both see the same load; keep the best of each.
    t_ours = t_theirs = float("inf")
    for _ in range(7):
        t_ours = min(t_ours, timeit.timeit(ours, number=number) / number)
        t_theirs = min(t_theirs, timeit.timeit(theirs, number=number) / number)
    ratio = t_theirs / t_ours
    verdict = "PASS" if ratio >= target else "FAIL"
    print(
        f"{label:<44} tessary {t_ours * 1e6:9.2f} us   python {t_theirs * 1e6:9.2f} us"
        f"   x{ratio:6.1f}  (target x{target:g})  {verdict}"
    )
    return ratio >= target


def main():
    motd = motd_text()
    line = CHAT_LINE
    assert len(line) == 40
    assert tessary.strip_codes(motd) == CODE_RE.sub("", motd)
    assert tessary.count_visible_chars(motd) == len(CODE_RE.sub("", motd))
    assert [s.text for s in tessary.Tessary.parse(motd).spans()] == [
        s[0] for s in python_parse(motd)
    ]

    strip = tessary.strip_codes
    count = tessary.count_visible_chars
    parse = tessary.Tessary.parse
    sub = CODE_RE.sub
    results = [
        compare("strip_codes, 2 KB MOTD", lambda: strip(motd), lambda: sub("", motd), 3, 2000),
        compare("strip_codes, 40-char line", lambda: strip(line), lambda: sub("", line), 2, 100000),
        compare(
            "count_visible_chars, 2 KB MOTD",
            lambda: count(motd),
            lambda: len(sub("", motd)),
            5,
            2000,
        ),
        compare(
            "count_visible_chars, 40-char line",
            lambda: count(line),
            lambda: len(sub("", line)),
            5,
            100000,
        ),
        compare("Tessary.parse, 2 KB MOTD", lambda: parse(motd), lambda: python_parse(motd), 20, 1000),
        compare(
            "Tessary.parse(...).spans(), 2 KB MOTD",
            lambda: parse(motd).spans(),
            lambda: python_parse(motd),
            3,
            1000,
        ),
    ]
    print("all targets met" if all(results) else "some targets missed")


if __name__ == "__main__":
    main()
