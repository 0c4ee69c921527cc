"""Keyword arguments whose names are not the interned strings the interpreter usually passes."""

import sys

import pytest

import tessary
from tessary import Tessary, strip_codes


def built(name):
    """`name` as a new str object, equal to the interned one but not it."""
    return "".join(list(name))


class Name(str):
    pass


CALLS = [
    (lambda key: strip_codes(**{key("text"): "§ax"}), "x"),
    (lambda key: Tessary.parse(**{key("text"): "§cab"}).plain_text(), "ab"),
    (lambda key: Tessary().concat(**{key("other"): Tessary.parse("a")}).plain_text(), "a"),
    (lambda key: tessary.LayoutOptions(**{key("size"): 8.0}).with_shadow(True) is not None, True),
]


class TestKeywordNames:
    def test_names_are_other_objects(self):
        assert built("text") is not sys.intern("text")
        assert Name("text") is not sys.intern("text")

    @pytest.mark.parametrize("key", [built, Name], ids=["built", "str subclass"])
    @pytest.mark.parametrize("call,expected", CALLS)
    def test_equal_names_bind(self, call, expected, key):
        assert call(key) == expected

    @pytest.mark.parametrize(
        "call,message",
        [
            (lambda: strip_codes(**{built("txt"): "a"}), "unexpected keyword argument 'txt'"),
            (
                lambda: strip_codes("a", **{built("text"): "b"}),
                "multiple values for argument 'text'",
            ),
            (lambda: tessary.LayoutOptions(8.0, **{built("size"): 8.0}), "multiple values"),
        ],
    )
    def test_errors_with_built_names(self, call, message):
        with pytest.raises(TypeError, match=message):
            call()
