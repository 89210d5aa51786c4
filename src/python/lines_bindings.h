// The bindings of the line list, levels and partition function.
#pragma once

#include <pybind11/pybind11.h>

namespace velmorin::python {

void bindLines(pybind11::module_& m);

}  // namespace velmorin::python
