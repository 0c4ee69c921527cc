import pytest

from conftest import span_tuples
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
    @pytest.mark.parametrize(
        "source,expected",
        [
            ("", []),
            ("§c", []),
            ("§l§c", []),
            ("§", [("§", None, "")]),
            ("§c§", [("§", "red", "")]),
            ("§cHello §lWorld", [("Hello ", "red", ""), ("World", "red", "b")]),
            ("§lA§cB", [("A", None, "b"), ("B", "red", "")]),
            ("§cA§rB", [("A", "red", ""), ("B", None, "")]),
            ("§CA§LB", [("A", "red", ""), ("B", "red", "b")]),
            ("a§zb", [("a", None, ""), ("b", None, "")]),
            ("a§§b", [("a", None, ""), ("b", None, "")]),
            ("abc§", [("abc§", None, "")]),
            ("§x§f§f§0§0§0§0Hi", [("Hi", "black", "")]),
            ("§éa", [("a", None, "")]),
            ("§k§l§m§n§oX", [("X", None, "biusk")]),
            ("a§l§lb", [("a", None, ""), ("b", None, "b")]),
            ("§\nx", [("x", None, "")]),
            ("§a😀§😀b", [("😀", "green", ""), ("b", "green", "")]),
        ],
    )
    def test_parse(self, source, expected):
        assert span_tuples(Tessary.parse(source)) == expected

    @pytest.mark.parametrize(
        "source,stripped,visible",
        [
            ("§aHello §lWorld§r!", "Hello World!", 12),
            ("abc§", "abc", 3),
            ("a§", "a", 1),
            ("§§x", "x", 1),
            ("é§aé", "éé", 2),
            ("§z§\n", "", 0),
            ("plain\ttext\n", "plain\ttext\n", 11),
            ("", "", 0),
        ],
    )
    def test_strip_and_count(self, source, stripped, visible):
        assert strip_codes(source) == stripped
        assert count_visible_chars(source) == visible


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
    @pytest.mark.parametrize(
        "document,expected",
        [
            ('"hello"', [("hello", None, "")]),
            ('{"text":"Hi","color":"red","bold":true}', [("Hi", "red", "b")]),
            (
                '{"text":"A","color":"gold","extra":[{"text":"B"},'
                '{"text":"C","color":"#00FF00","bold":false}]}',
                [("A", "gold", ""), ("B", "gold", ""), ("C", (0, 255, 0), "")],
            ),
            ('{"text":"x","bold":true,"extra":[{"text":"y","bold":false}]}',
             [("x", None, "b"), ("y", None, "")]),
            ('{"text":"x","bold":"true"}', [("x", None, "")]),
            ('{"text":"x","color":"nonsense"}', [("x", None, "")]),
            ('{"text":"x","color":"#12345"}', [("x", None, "")]),
            ('{"text":"x","color":"GOLD"}', [("x", "gold", "")]),
            ('{"color":"red","extra":[{"text":"x","color":"nonsense"}]}', [("x", "red", "")]),
            ('["a",{"text":"b","color":"red"},"c"]',
             [("a", None, ""), ("b", "red", ""), ("c", None, "")]),
            ('{"translate":"demo.greeting","with":["x"]}', [("demo.greeting", None, "")]),
            ('{"text":"A","translate":"k"}', [("A", None, ""), ("k", None, "")]),
            ('{"translate":""}', [("", None, "")]),
            ('{"translate":"§ck"}', [("§ck", None, "")]),
            ('{"text":""}', []),
            ('{"text":"§cRed","bold":true}', [("Red", "red", "b")]),
            ('{"text":"A§cB","color":"gold"}', [("A", "gold", ""), ("B", "red", "")]),
            ('{"text":"§lBold"}', [("§lBold", None, "")]),
            ('{"text":"§c"}', [("§c", None, "")]),
            ('{"text":"§cA","extra":["B"]}', [("A", "red", ""), ("B", None, "")]),
            ('{"text":"§a§lX","italic":true}', [("X", "green", "bi")]),
            ("42", []),
            ("true", []),
            ("null", []),
            ("{}", []),
            ("[]", []),
            ('{"text":42}', []),
            ('{"text":"a","text":"b"}', [("b", None, "")]),
            ('{"extra":["x"],"color":"red"}', [("x", "red", "")]),
            (' \t\r\n{"text":"\\u00e9\\ud83d\\ude00"}\n ', [("é😀", None, "")]),
            ("[" * 127 + '"deep"' + "]" * 127, [("deep", None, "")]),
        ],
    )
    def test_parse_json(self, document, expected):
        assert span_tuples(Tessary.parse_json(document)) == expected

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
