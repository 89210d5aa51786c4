// The physical models for the Python package, by the names the record of the models gives them.
#pragma once

#include <pybind11/pybind11.h>

#include <string>

#include "records/params.h"

namespace velmorin::python {

// The model of physics=name; ValueError naming the models otherwise.
Physics physicsNamed(const std::string& name);

// physics_models(): the names; physics_model(name): what the package asks of a model.
void bindPhysicsModels(pybind11::module_& m);

}  // namespace velmorin::python
