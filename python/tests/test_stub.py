"""The type stub declares what the extension has: the same module names, and
for each class the same public members, so the two cannot drift apart."""

import ast
import inspect
from pathlib import Path

import vorlan
from vorlan import _vorlan

STUB = Path(vorlan.__file__).with_name("_vorlan.pyi")


def stub_names():
    tree = ast.parse(STUB.read_text())
    module, classes = set(), {}
    for node in tree.body:
        if isinstance(node, ast.ClassDef):
            module.add(node.name)
            classes[node.name] = {
                n.name if isinstance(n, ast.FunctionDef) else n.target.id
                for n in node.body
                if isinstance(n, (ast.FunctionDef, ast.AnnAssign))
            }
        elif isinstance(node, ast.FunctionDef):
            module.add(node.name)
        elif isinstance(node, ast.AnnAssign):
            module.add(node.target.id)
        elif isinstance(node, ast.Assign):  # an alias: another name of a class
            module.update(t.id for t in node.targets if isinstance(t, ast.Name) and not t.id.startswith("_"))
    return module, classes


def public(names):
    return {n for n in names if not n.startswith("__")}


def test_stub_is_installed_beside_the_package():
    assert STUB.is_file()
    assert STUB.with_name("py.typed").is_file()


def test_module_names_match():
    module, _ = stub_names()
    runtime = {n for n in dir(_vorlan) if not n.startswith("__")}
    assert module == runtime


def test_class_members_match():
    _, classes = stub_names()
    for name, declared in classes.items():
        cls = getattr(_vorlan, name)
        own = {n for n, _ in inspect.getmembers(cls) if n in cls.__dict__}
        if issubclass(cls, BaseException):
            assert public(declared) == set(), name
            continue
        assert public(declared) == public(own), name
        # __buffer__ is how a stub spells the buffer protocol before Python 3.12.
        for dunder in declared - public(declared) - {"__buffer__"}:
            assert dunder in cls.__dict__, (name, dunder)
