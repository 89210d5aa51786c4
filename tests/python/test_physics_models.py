"""The physical models come from the one record of the run library: their names, the model's
own engine, and the messages that list them."""

from __future__ import annotations

import typing

import pytest

import velmorin
from velmorin import _velmorin
from velmorin.arguments import PHYSICS, PHYSICS_NAMES, Physics, model_engine


def test_the_package_takes_the_names_from_the_library():
    assert PHYSICS == tuple(_velmorin.physics_models()) == ("faithful", "textbook")
    # The type checker's list is the same.
    assert typing.get_args(Physics) == PHYSICS
    assert PHYSICS_NAMES == "'faithful' or 'textbook'"


@pytest.mark.parametrize("physics, engine, closed", [("faithful", "fast", False), ("textbook", "closed", True)])
def test_each_model_has_its_own_engine(physics, engine, closed):
    model = _velmorin.physics_model(physics)
    assert (model["name"], model["default_engine"], model["closed_engine"]) == (physics, engine, closed)
    assert model_engine(None, physics) == engine


def test_an_unknown_model_is_refused_with_the_names():
    with pytest.raises(ValueError, match=r"^physics must be 'faithful' or 'textbook', not 'exact'$"):
        _velmorin.physics_model("exact")
    with pytest.raises(ValueError, match="physics"):
        velmorin.run(velmorin.Deck(), physics="exact")  # type: ignore[arg-type]
