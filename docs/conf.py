"""The Velmorin manual, built by tools/docs with Sphinx from Debian's packages.

The reference pages (the deck's fields, the command line, the Python API) are generated at
build time from the built program and package, so the build needs them: tools/docs builds
them first and puts build/python on the path (VELMORIN_BUILD names another build directory).
Feature pages are docs/topics/*.rst, picked up by the index's glob; gallery scripts are
docs/examples/plot_*.py, run at every build.
"""

from __future__ import annotations

import os
import sys
from pathlib import Path

HERE = Path(__file__).resolve().parent
SOURCE = HERE.parent
BUILD = Path(os.environ.get("VELMORIN_BUILD", SOURCE / "build")).resolve()

sys.path.insert(0, str(BUILD / "python"))
sys.path.insert(0, str(HERE / "_ext"))
os.environ.setdefault("VELMORIN_BINARY", str(BUILD / "velmorin"))
os.environ.setdefault("MPLBACKEND", "Agg")

import velmorin  # noqa: E402  (the built package, found through BUILD)
from sphinx_gallery.sorting import FileNameSortKey  # noqa: E402

project = "Velmorin"
author = "the Velmorin developers"
copyright = "2026, the Velmorin developers"
version = release = velmorin.__version__

extensions = [
    "sphinx.ext.autodoc",
    "sphinx.ext.mathjax",
    "sphinx.ext.intersphinx",
    "numpydoc",
    "sphinx_gallery.gen_gallery",
    "myst_parser",
    "velmorin_reference",
]

source_suffix = {".rst": "restructuredtext", ".md": "markdown"}
root_doc = "index"
exclude_patterns = ["_build", "**.ipynb_checkpoints", "examples/README.rst", "gallery/*.py", "gallery/*.ipynb",
                    "gallery/*.zip", "gallery/*.md5", "gallery/*.pickle"]
templates_path: list[str] = []
nitpicky = True
smartquotes = False  # options stay "--check", not an en dash
# Types named in numpy-style docstrings that are not objects Sphinx can link.
nitpick_ignore_regex = [
    (r"py:.*", r"(numpy\.)?(ndarray|float32|dtype|typing\..*)"),
    (r"py:.*", r"(optional|default.*|or|of|None|array.*|sequence.*|mapping.*|path.*|callable.*)"),
    (r"py:.*", r"(str|int|float|bool|bytes|tuple|list|dict|object|os\.PathLike|Path|pathlib\..*)"),
    (r"py:.*", r"(matplotlib|lmfit|xarray|pandas|concurrent|dask)\..*"),
    (r"py:.*", r"(np|npt|numpy)\..*"),
    (r"py:.*", r"velmorin\.(deck|spectrum|check|fit|sweep|measurement|plotting|errors)\.\w+"),
    (r"py:.*", r"(Deck|Spectrum|Engine|Physics|BadFit|PathLike|Any|Optional|Union|Literal|Sequence|Mapping|Iterable|Callable).*"),
    (r"py:.*", r".*\..*Error"),
]

myst_enable_extensions = ["dollarmath"]
myst_heading_anchors = 3

autodoc_default_options = {"members": True, "undoc-members": False, "show-inheritance": True}
autodoc_typehints = "none"  # the numpydoc sections say the types
numpydoc_show_class_members = False
numpydoc_validation_checks: set[str] = set()
numpydoc_xref_param_type = False

intersphinx_mapping: dict[str, tuple[str, object]] = {}  # the build reads nothing from the network

sphinx_gallery_conf = {
    "examples_dirs": str(HERE / "examples"),
    "gallery_dirs": str(HERE / "gallery"),
    "filename_pattern": r"/plot_",
    "ignore_pattern": r"__init__\.py",
    "download_all_examples": False,
    "remove_config_comments": True,
    "abort_on_example_error": True,
    "only_warn_on_example_error": False,
    "min_reported_time": 1,
    "within_subsection_order": FileNameSortKey,
    "reset_modules": ("matplotlib",),
}

html_theme = "pydata_sphinx_theme"
html_title = "Velmorin manual"
html_static_path: list[str] = []
html_theme_options = {"navigation_depth": 2, "show_prev_next": True}
html_show_sourcelink = False


def _topics_or_nothing(app, docname: str, source: list[str]) -> None:
    """Leaves out the Topics toctree while docs/topics holds no page (an empty glob warns)."""
    if docname == "topics" and not any(p.suffix in (".rst", ".md") for p in (HERE / "topics").glob("*")):
        source[0] = source[0].replace("   topics/*\n", "")


def setup(app) -> None:
    app.connect("source-read", _topics_or_nothing)
