import random

import pytest

from conftest import case_spans, load_cases, span_tuples
from tessary import Tessary, count_visible_chars, strip_codes


def from_builder(*spans):
    """A rich text of (text, color string or None, flag methods) spans, made with the builder."""
    builder = None
    for text, color, flags in spans:
        builder = Tessary().span(text) if builder is None else builder.then(text)
        if color is not None:
            builder = builder.color(color)
        for flag in flags:
            builder = getattr(builder, flag)()
    return builder.build()


class TestLegacyReader:
    @pytest.mark.parametrize("case", load_cases("legacy_reading"), ids=lambda c: c["input"])
    def test_parse(self, case):
        assert case_spans(Tessary.parse(case["input"])) == case["spans"]

    @pytest.mark.parametrize("case", load_cases("legacy_stripping"), ids=lambda c: c["input"])
    def test_strip_and_count(self, case):
        assert strip_codes(case["input"]) == case["stripped"]
        assert count_visible_chars(case["input"]) == case["visible"]


class TestLegacyDialects:
    @pytest.mark.parametrize("case", load_cases("legacy_dialects"), ids=lambda c: c["input"])
    def test_from_legacy(self, case):
        text = Tessary.from_legacy(
            case["input"], code_chars=case["code_chars"], hex_colors=case["hex_colors"]
        )
        assert case_spans(text) == case["spans"]

    # Text without a hex form reads with the defaults as parse reads it.
    @pytest.mark.parametrize(
        "case",
        [c for c in load_cases("legacy_reading") if "§x" not in c["input"]],
        ids=lambda c: c["input"],
    )
    def test_defaults_read_like_parse(self, case):
        assert case_spans(Tessary.from_legacy(case["input"])) == case["spans"]

    @pytest.mark.parametrize(
        "kwargs,error,match",
        [
            ({"code_chars": ""}, ValueError, "code_chars"),
            ({"code_chars": 5}, TypeError, "'code_chars'"),
            ({"hex_colors": 1}, TypeError, "'hex_colors'"),
        ],
    )
    def test_bad_options(self, kwargs, error, match):
        with pytest.raises(error, match=match):
            Tessary.from_legacy("x", **kwargs)

    def test_options_are_keyword_only(self):
        with pytest.raises(TypeError, match="positional"):
            Tessary.from_legacy("x", "&")


class TestOneByteText:
    """A str below U+0100 is read from its own one-byte buffer, any other str as UTF-8: both
    roads give the same results."""

    def test_both_roads_agree(self):
        rng = random.Random(5)
        alphabet = ["§", "§", "c", "l", "r", "a", "é", "ÿ", "\x00", "\n", " ", "&", "#", "x", "1"]
        for _ in range(3000):
            # Lengths on both sides of the sixteen-byte blocks the one-byte reader scans.
            text = "".join(rng.choice(alphabet) for _ in range(rng.randrange(40)))
            wide = "\u0100" + text  # the same text after a character that needs two bytes
            assert strip_codes(wide) == "\u0100" + strip_codes(text), text
            assert count_visible_chars(wide) == 1 + count_visible_chars(text), text
            assert Tessary.parse(wide).to_legacy() == "\u0100" + Tessary.parse(text).to_legacy()
            assert len(Tessary.parse(wide)) == 1 + len(Tessary.parse(text)), text
            for chars in ("§", "&§"):
                narrow = Tessary.from_legacy(text, code_chars=chars).to_legacy_exact()
                wide_read = Tessary.from_legacy(wide, code_chars=chars).to_legacy_exact()
                assert wide_read == "\u0100" + narrow, (text, chars)


class TestLegacyWriter:
    @pytest.mark.parametrize(
        "spans,expected",
        [
            ([("A", "red", ["bold"]), ("B", None, [])], "§c§lAB"),
            ([("x", "#123456", ["italic"])], "§ox"),
            ([("t", "gold", ["obfuscated", "strikethrough", "underlined", "italic", "bold"])],
             "§6§l§o§n§m§kt"),
            ([("", "blue", ["bold"])], "§9§l"),
            ([("a§cb", None, [])], "a§cb"),
        ],
    )
    def test_to_legacy(self, spans, expected):
        assert from_builder(*spans).to_legacy() == expected

    def test_output_reads_back_with_carried_codes(self):
        written = from_builder(("A", "red", ["bold"]), ("B", None, [])).to_legacy()
        assert span_tuples(Tessary.parse(written)) == [("AB", "red", "b")]


class TestJsonReader:
    @pytest.mark.parametrize("case", load_cases("json_reading"), ids=lambda c: c["input"][:30])
    def test_parse_json(self, case):
        assert case_spans(Tessary.parse_json(case["input"])) == case["spans"]

    def test_deep_nesting_within_the_limit(self):
        document = "[" * 127 + '"deep"' + "]" * 127
        assert span_tuples(Tessary.parse_json(document)) == [("deep", None, "")]

    @pytest.mark.parametrize(
        "document",
        [
            "{",
            "",
            "   ",
            '{"text":"a"} x',
            "[" * 128 + '"deep"' + "]" * 128,
            "[" * 100_000,
            '{"text":"a",}',
            "'a'",
            '"\\ud800"x',
            '{"text":"\\x"}',
            "[1,]",
            "NaN",
            '"' + "a" * 15 + '\x1fx"',
            '[1e400,--1,"hi"]',
            '"\\udc00"',
            '"\\udc00\\ud800"',
            '"\\ud800\\u0041"',
            "\ufeff{}",
        ],
        ids=lambda d: d[:20],
    )
    def test_malformed_documents(self, document):
        with pytest.raises(ValueError, match=r"^invalid JSON: .+"):
            Tessary.parse_json(document)

    def test_raw_control_characters_refused_at_every_offset(self):
        for offset in range(40):
            for control in ("\x00", "\x1f", "\n"):
                document = '["' + "é" * (offset % 3) + "a" * offset + control + 'x"]'
                with pytest.raises(ValueError, match="Unescaped control character"):
                    Tessary.parse_json(document)

    def test_numbers_of_any_magnitude_are_valid(self):
        document = '[0.' + "0" * 100_000 + '1e2147483648, -1e-999999, {"text":"a"}]'
        assert Tessary.parse_json(document).plain_text() == "a"

    def test_error_names_line_and_column(self):
        with pytest.raises(ValueError, match=r"line 2"):
            Tessary.parse_json('{\n "text": }')


class TestJsonWriter:
    @pytest.mark.parametrize(
        "spans,expected",
        [
            ([], '{"text":""}'),
            ([("", None, [])], '{"text":""}'),
            ([("Hi", "red", [])], '{"text":"Hi","color":"red"}'),
            (
                [("Hi", None, ["obfuscated", "strikethrough", "underlined", "italic", "bold"])],
                '{"text":"Hi","bold":true,"italic":true,"underlined":true,'
                '"strikethrough":true,"obfuscated":true}',
            ),
            (
                [("Hello ", "gold", ["bold"]), ("World", "#12ABEF", ["italic", "underlined"]),
                 ('say "hi"\n', None, [])],
                '[{"text":""},{"text":"Hello ","color":"gold","bold":true},'
                '{"text":"World","color":"#12abef","italic":true,"underlined":true},'
                '{"text":"say \\"hi\\"\\n"}]',
            ),
            ([("a\\nb", None, [])], '{"text":"a\\\\nb"}'),
            ([("\t\x00\x1f\x7f§é", None, [])], '{"text":"\\u0009\\u0000\\u001f\x7f§é"}'),
            ([("x", "#000000", [])], '{"text":"x","color":"#000000"}'),
            ([("x", "black", [])], '{"text":"x","color":"black"}'),
        ],
    )
    def test_to_json(self, spans, expected):
        text = from_builder(*spans) if spans else Tessary()
        assert text.to_json() == expected

    def test_round_trip(self):
        text = from_builder(
            ("a\\n\"q\"", "gold", ["bold"]), ("é😀\n\t", "#12abef", ["italic"]), ("z", None, [])
        )
        assert span_tuples(Tessary.parse_json(text.to_json())) == span_tuples(text)
