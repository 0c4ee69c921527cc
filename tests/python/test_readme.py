import ast
import re
from pathlib import Path

README = Path(__file__).resolve().parents[2] / "README.md"
# A line of an example that shows a value: an expression, then "# " and a Python literal.
CLAIM = re.compile(r"^(?P<expr>.+?)\s\s+#\s+(?P<value>'[^']*'|-?[\d.]+|\(.*\)|\{.*\})")


def is_expression(text):
    try:
        ast.parse(text, mode="eval")
    except SyntaxError:
        return False
    return True


BLOCKS = re.findall(r"```python\n(.*?)```", README.read_text(encoding="utf-8"), re.S)


def run_and_check(block):
    """Runs a block of the README and checks every value a comment shows; gives its names."""
    namespace: dict = {}
    exec(compile(block, "README.md", "exec"), namespace)
    claims = [m for m in map(CLAIM.match, block.splitlines()) if m and is_expression(m["expr"])]
    for claim in claims:
        shown = ast.literal_eval(claim["value"])
        assert eval(claim["expr"], namespace) == shown, claim.group(0)
    return namespace, claims


def test_usage_example_runs_and_shows_true_values(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    _, claims = run_and_check(BLOCKS[0])
    assert (tmp_path / "motd.png").is_file()
    assert len(claims) >= 8


def test_every_other_example_runs_and_shows_true_values(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    assert len(BLOCKS) >= 2
    for block in BLOCKS[1:]:
        _, claims = run_and_check(block)
        assert claims
