import pytest

from conftest import load_cases, span_tuples
from tessary import Tessary, named_colors

DEFAULT_STYLE = "Style(bold=false, italic=false, underlined=false, strikethrough=false, obfuscated=false)"


def built(*steps):
    """Applies (method, *args) steps to Tessary().span("a") and builds."""
    builder = Tessary().span("a")
    for name, *args in steps:
        builder = getattr(builder, name)(*args)
    return span_tuples(builder.build())


def color_of(name):
    """A Color object for a builder color string (colors have no constructor)."""
    return Tessary().span("x").color(name).build().spans()[0].color


class TestTessary:
    def test_empty(self):
        text = Tessary()
        assert text.spans() == []
        assert text.plain_text() == str(text) == ""
        assert text.is_empty() and len(text) == 0 and not text
        assert repr(text) == "Tessary('')"

    def test_only_empty_spans_is_empty(self):
        text = Tessary().span("").build()
        assert len(text.spans()) == 1
        assert text.is_empty() and len(text) == 0

    @pytest.mark.parametrize(
        "source,length",
        [("é😀", 2), ("§cab§lcd", 4), ("a§", 2), ("", 0), ("\n\t", 2)],
    )
    def test_length_counts_code_points_of_plain_text(self, source, length):
        assert len(Tessary.parse(source)) == length

    def test_repr_and_str_are_the_plain_text_verbatim(self):
        text = Tessary.parse("§cit's §l\\n")
        assert repr(text) == "Tessary('it's \\n')"
        assert str(text) == text.plain_text() == "it's \\n"

    def test_concat(self):
        text = Tessary.parse("§ca§lb")
        both = text.concat(text)
        assert span_tuples(both) == span_tuples(text) * 2
        assert span_tuples(text) == [("a", "red", ""), ("b", "red", "b")]
        with pytest.raises(TypeError, match="'other'"):
            text.concat("text")

    def test_spans_are_fresh_copies(self):
        text = Tessary.parse("§cab")
        first, second = text.spans(), text.spans()
        assert first is not second and first[0] is not second[0]
        assert repr(first[0]) == repr(second[0])


class TestSpanAndStyle:
    def test_span_repr_with_color(self):
        span = Tessary.parse("§c§lHi").spans()[0]
        assert repr(span) == (
            "Span(text='Hi', color=Some(\"Color(name='red')\"), style=\"Style(bold=true, "
            'italic=false, underlined=false, strikethrough=false, obfuscated=false)")'
        )

    def test_span_repr_without_color_keeps_text_verbatim(self):
        span = Tessary.parse_json('{"text":"it\'s\\\\\\n"}').spans()[0]
        assert repr(span) == f"Span(text='it's\\\n', color=None, style=\"{DEFAULT_STYLE}\")"
        assert span.color is None

    def test_style_flags(self):
        style = Tessary.parse("§ox").spans()[0].style
        flags = (style.bold, style.italic, style.underlined, style.strikethrough, style.obfuscated)
        assert flags == (False, True, False, False, False)
        assert repr(style) == DEFAULT_STYLE.replace("italic=false", "italic=true")
        assert "True" not in repr(style) and "False" not in repr(style)

    def test_attribute_reads_make_new_objects(self):
        span = Tessary.parse("§cx").spans()[0]
        assert span.style is not span.style
        assert span.color is not span.color and span.color != span.color
        assert span.color.to_hex() == span.color.to_hex()


class TestColor:
    def test_named(self):
        white = color_of("white")
        assert (white.r, white.g, white.b, white.rgb) == (255, 255, 255, (255, 255, 255))
        assert (white.name, white.code, white.is_named) == ("white", "f", True)
        assert repr(color_of("dark_red")) == "Color(name='dark_red')"
        assert color_of("gold").to_hex() == "#FFAA00"

    def test_rgb(self):
        color = color_of("#0080fF")
        assert color.rgb == (0, 128, 255)
        assert (color.name, color.code, color.is_named) == (None, None, False)
        assert repr(color) == "Color(r=0, g=128, b=255)"
        assert color_of("#010203").to_hex() == "#010203"

    @pytest.mark.parametrize("case", load_cases("colors"), ids=lambda c: c["input"])
    def test_color_strings(self, case):
        color = Tessary().span("x").color(case["input"]).build().spans()[0].color
        if case["color"] is None:
            assert color is None
        else:
            assert (color.name if color.is_named else color.to_hex()) == case["color"]

    def test_named_colors_table(self):
        table = named_colors()
        assert len(table) == 16
        assert table[0] == ("black", "0", (0, 0, 0))
        assert table[6] == ("gold", "6", (255, 170, 0))
        assert table[15] == ("white", "f", (255, 255, 255))
        assert "".join(code for _, code, _ in table) == "0123456789abcdef"
        assert named_colors() is not table


class TestSpanBuilder:
    @pytest.mark.parametrize(
        "steps,expected",
        [
            ([], [("a", None, "")]),
            ([("bold",), ("italic",), ("underlined",), ("strikethrough",), ("obfuscated",)],
             [("a", None, "biusk")]),
            ([("bold",), ("bold",)], [("a", None, "b")]),
            ([("color", "gold"), ("bold",), ("then", "b")], [("a", "gold", "b"), ("b", None, "")]),
            ([("then", ""), ("then", "b")], [("a", None, ""), ("", None, ""), ("b", None, "")]),
            ([("color", "RED")], [("a", "red", "")]),
            ([("color", "#00ff00")], [("a", (0, 255, 0), "")]),
            ([("color", "red"), ("color", "nope")], [("a", "red", "")]),
            ([("color", "red"), ("color", "")], [("a", "red", "")]),
            ([("color", "red"), ("color", "blue")], [("a", "blue", "")]),
        ],
    )
    def test_chains(self, steps, expected):
        assert built(*steps) == expected

    def test_starts_from_a_copy(self):
        base = Tessary.parse("§cx")
        assert span_tuples(base.span("y").build()) == [("x", "red", ""), ("y", None, "")]
        assert span_tuples(base) == [("x", "red", "")]

    def test_chain_cannot_be_forked(self):
        first = Tessary().span("a")
        second = first.bold()
        spent = first.italic()
        assert first.build().spans() == []
        assert spent.then("z").build().spans() == []
        assert span_tuples(second.build()) == [("a", None, "b")]
        assert second.build().spans() == []

    @pytest.mark.parametrize(
        "method,arg,param",
        [("color", Tessary.parse("§cx").spans()[0].color, "color"), ("color", 5, "color"),
         ("then", None, "text")],
    )
    def test_bad_argument_keeps_the_state(self, method, arg, param):
        builder = Tessary().span("a")
        with pytest.raises(TypeError, match=f"'{param}'"):
            getattr(builder, method)(arg)
        assert span_tuples(builder.build()) == [("a", None, "")]


class TestTextResults:
    # Results below U+0100 take a path of their own; runs longer and shorter than sixteen bytes,
    # both edges of Latin-1 and the first character past it.
    @pytest.mark.parametrize("text", [
        "§",
        "a§",
        "\x80",
        "ÿ",
        "Ā",
        "x" * 15 + "é" + "y" * 17,
        "x" * 16 + "§" * 16 + "é",
        "".join(map(chr, range(1, 256))),
        "§aÀ bold ÿ" * 9 + "😀",
    ])
    def test_text_comes_back_unchanged(self, text):
        rich = Tessary().span(text).build()
        assert rich.plain_text() == text
        assert rich.to_legacy() == text
        assert rich.spans()[0].text == text
