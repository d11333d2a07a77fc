"""What help() and editors see: a docstring on everything public, and a stub that matches the module."""

import ast
import os
import pathlib

import ripplesmith

STUB = pathlib.Path(os.path.dirname(ripplesmith.__file__)) / "__init__.pyi"


def public(names):
    return {name for name in names if not name.startswith("_")}


def test_the_stub_declares_what_the_module_has():
    tree = ast.parse(STUB.read_text())
    declared = {node.name for node in tree.body if isinstance(node, (ast.FunctionDef, ast.ClassDef))}
    assert declared == public(dir(ripplesmith)) - {"annotations"}
    stub_settings = next(node for node in tree.body if isinstance(node, ast.ClassDef) and node.name == "Settings")
    members = {node.name for node in stub_settings.body if isinstance(node, ast.FunctionDef)}
    members |= {node.target.id for node in stub_settings.body if isinstance(node, ast.AnnAssign)}
    assert public(members) == public(dir(ripplesmith.Settings))


def test_everything_public_has_a_docstring():
    for name in public(dir(ripplesmith)):
        assert getattr(ripplesmith, name).__doc__, name
    for name in public(dir(ripplesmith.Settings)):
        assert getattr(ripplesmith.Settings, name).__doc__, name
    assert issubclass(ripplesmith.SettingsError, ValueError)
    assert issubclass(ripplesmith.RenderFault, ArithmeticError)
