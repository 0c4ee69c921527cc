"""Text outputs for other screens: HTML fragments and terminal escape sequences."""
import html
import random
import re

import pytest

from tessary import Tessary

SECTION = "\u00a7"
SGR = re.compile("\x1b\\[[0-9;]*m")
TAG = re.compile("<[^>]*>")


def random_text(rng):
    parts = []
    for _ in range(rng.randrange(8)):
        code = rng.choice("0123456789abcdefklmnor")
        parts.append(SECTION + code + rng.choice(["a", "<b>", " & ", '"q"', "'", "\n", "é😀", "x\ny"]))
    return Tessary.parse("".join(parts))


def html_text(fragment):
    """The text a browser shows for a fragment: tags dropped, <br> a line break."""
    return html.unescape(TAG.sub("", fragment.replace("<br>", "\n")))


class TestHtml:
    @pytest.mark.parametrize(
        "source,expected",
        [
            ("plain <b> & 'q'", "plain &lt;b&gt; &amp; &#39;q&#39;"),
            (SECTION + "6Gold" + SECTION + "r rest", '<span style="color:#ffaa00">Gold</span> rest'),
            (SECTION + "l" + SECTION + "nline\nnext",
             '<span style="font-weight:bold;text-decoration:underline">line<br>next</span>'),
            (SECTION + "kabc", '<span class="mc-obfuscated">abc</span>'),
        ],
    )
    def test_fragments(self, source, expected):
        assert Tessary.parse(source).to_html() == expected

    def test_rgb_colors_and_strikethrough(self):
        text = Tessary().span("x").color("#12ABEF").strikethrough().italic().build()
        assert text.to_html() == (
            '<span style="color:#12abef;font-style:italic;text-decoration:line-through">x</span>')

    def test_text_of_the_fragment_is_the_plain_text(self):
        rng = random.Random(4)
        for _ in range(500):
            text = random_text(rng)
            assert html_text(text.to_html()) == text.plain_text()


class TestAnsi:
    @pytest.mark.parametrize(
        "colors,expected",
        [
            ("truecolor", "\x1b[38;2;255;170;0;1mGold\x1b[0m \x1b[38;2;85;255;85mgreen\x1b[0m"),
            ("256", "\x1b[38;5;214;1mGold\x1b[0m \x1b[38;5;83mgreen\x1b[0m"),
            ("16", "\x1b[33;1mGold\x1b[0m \x1b[92mgreen\x1b[0m"),
        ],
    )
    def test_modes(self, colors, expected):
        text = Tessary.parse(SECTION + "6" + SECTION + "lGold" + SECTION + "r " + SECTION + "agreen")
        assert text.to_ansi(colors=colors) == expected

    def test_sixteen_colors_of_rgb_are_the_nearest_named(self):
        text = Tessary().span("x").color("#12ABEF").build()
        assert text.to_ansi(colors="16") == "\x1b[36mx\x1b[0m"  # dark aqua

    def test_plain_text_has_no_sequences(self):
        assert Tessary.parse("just text").to_ansi() == "just text"
        assert Tessary().to_ansi() == ""

    def test_without_sequences_it_is_the_plain_text(self):
        rng = random.Random(5)
        for _ in range(500):
            text = random_text(rng)
            for colors in ("truecolor", "256", "16"):
                out = text.to_ansi(colors=colors)
                assert SGR.sub("", out) == text.plain_text()
                # Anything set is reset at the end, so that the terminal goes on unstyled.
                assert SGR.findall(out)[-1:] in ([], ["\x1b[0m"])

    @pytest.mark.parametrize("colors,error", [("24bit", ValueError), ("", ValueError), (16, TypeError)])
    def test_other_modes(self, colors, error):
        with pytest.raises(error, match="colors"):
            Tessary.parse("x").to_ansi(colors=colors)
