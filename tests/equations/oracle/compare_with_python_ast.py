#!/usr/bin/python3
"""Compares the expression parser with Python's own parser on random token soups.

The expression language is the expression grammar of Python, so Python's ast
module tells which texts parse; the whitelist walk below applies the rules of the
language to its tree. Every text must get the same verdict: accepted, the same
rejection message, or a syntax error (positions of syntax errors may differ).
Usage: compare_with_python_ast.py PARSE_LINES_TOOL [COUNT]
"""
import ast
import random
import subprocess
import sys
import warnings
from collections import deque

FUNCTIONS = set(
    "abs sqrt exp ln log log10 sin cos tan asin acos atan atan2 hypot deg rad sign floor ceil "
    "round clip min max mean sum where ddt integ movavg movrms delay initial at".split())
BINARY = {ast.Add, ast.Sub, ast.Mult, ast.Div, ast.Pow, ast.Mod}
COMPARISON = {ast.Lt, ast.LtE, ast.Gt, ast.GtE, ast.Eq, ast.NotEq}

FRAGMENTS = [
    "a", "b", "x", "x1", "\u00c5", "\ufb01", "\u00d7", "sqrt", "max", "foo", "0", "00", "1", "0x1F", "0o7", "0b1",
    "1_0", "1.5", "1e3", "0.0e-3", ".5", "5.", "1j", "1E5j", "'s'", "rb'x'", "u'z'", "f'x'", "F'{a}'", "b'x'",
    "'''t'''", "True", "None", "...", "+", "-", "*", "/", "//", "%", "**", "^", "<", "<=", "==", "!=", "@", "&",
    "|", "~", "(", "(", ")", "[", "]", "{", "}", ",", ",", ":", ".", "=", ":=", "not", "and", "or", "in", "is",
    "if", "else", "for", "lambda", "lambda x:", "yield", "await", "async", "from", "del", "\n", "#c\n", "\\\n", " ",
]


def verdict(text):
    text = text.strip().replace("^", "**")
    if not text:
        return "Enter an expression"
    try:
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            tree = ast.parse(text, mode="eval")
    except (SyntaxError, ValueError, RecursionError, MemoryError):
        return "Syntax error"
    queue = deque([(tree, None)])
    while queue:
        node, parent = queue.popleft()
        if isinstance(node, ast.operator) and not isinstance(parent, ast.UnaryOp):
            if type(node) not in BINARY:
                return "Operator not supported: " + type(node).__name__
        elif isinstance(node, ast.cmpop):
            if type(node) not in COMPARISON:
                return "Operator not supported: " + type(node).__name__
        elif isinstance(node, ast.UnaryOp):
            if not isinstance(node.op, (ast.UAdd, ast.USub)):
                return "Only + and - are allowed in front of a value"
        elif isinstance(node, ast.Constant):
            if isinstance(node.value, bool) or not isinstance(node.value, (int, float)):
                return "Only numbers are allowed as literal values"
        elif isinstance(node, ast.Call):
            if not (isinstance(node.func, ast.Name) and node.func.id in FUNCTIONS):
                name = node.func.id if isinstance(node.func, ast.Name) else "?"
                return "Unknown function: " + name + "()"
            if node.keywords:
                return "Function arguments are positional only"
        elif not isinstance(node, (ast.Expression, ast.operator, ast.unaryop, ast.expr_context, ast.BinOp,
                                   ast.Compare, ast.Name)):
            return "Not allowed in an equation: " + type(node).__name__
        queue.extend((child, node) for child in ast.iter_child_nodes(node))
    return "OK"


def main():
    tool, count = sys.argv[1], int(sys.argv[2]) if len(sys.argv) > 2 else 5000
    rng = random.Random(20261217)
    texts = [" ".join(rng.choice(FRAGMENTS) for _ in range(rng.randint(1, 9))) for _ in range(count)]
    lines = "\n".join(t.replace("\\", "\\\\").replace("\n", "\\n") for t in texts) + "\n"
    answers = subprocess.run([tool], input=lines, capture_output=True, text=True, check=True).stdout.splitlines()
    mismatches = 0
    for text, got in zip(texts, answers):
        want = verdict(text)
        if want != got and not (want == "Syntax error" and got.startswith("Syntax error")):
            mismatches += 1
            print(f"{text!r}: Python's parser gives {want!r}, ours {got!r}")
    print(f"{mismatches} of {len(texts)} texts disagree")
    sys.exit(1 if mismatches or len(answers) != len(texts) else 0)


if __name__ == "__main__":
    main()
