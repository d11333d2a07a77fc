"""Runs pytest inside Blender: blender -b --factory-startup --python-exit-code 1 --python run_pytest.py -- ARGS"""

import os
import sys

import pytest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
arguments = sys.argv[sys.argv.index("--") + 1 :] if "--" in sys.argv else []
sys.exit(pytest.main([*arguments, "-p", "no:cacheprovider", "-v"]))
