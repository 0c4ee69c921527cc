import ast
import re
from pathlib import Path

README = Path(__file__).resolve().parents[2] / "README.md"
# A line of the example that shows a value: an expression, then "# " and a Python literal.
CLAIM = re.compile(r"^(?P<expr>[^#=]+?)\s+#\s+(?P<value>'.*'|-?[\d.]+|\(.*\))")


def test_usage_example_runs_and_shows_true_values(tmp_path, monkeypatch):
    block = re.search(r"```python\n(.*?)```", README.read_text(encoding="utf-8"), re.S).group(1)
    monkeypatch.chdir(tmp_path)
    namespace: dict = {}
    exec(compile(block, "README.md", "exec"), namespace)
    assert (tmp_path / "motd.png").is_file()

    claims = [m for m in map(CLAIM.match, block.splitlines()) if m]
    assert len(claims) >= 8
    for claim in claims:
        shown = ast.literal_eval(claim["value"])
        assert eval(claim["expr"], namespace) == shown, claim.group(0)
