#include "python/physics_bindings.h"

#include <pybind11/stl.h>

#include <vector>

#include "records/physics_model.h"

namespace py = pybind11;

namespace velmorin::python {

namespace {

const char* engineName(Engine engine) {
    switch (engine) {
        case Engine::reference: return "reference";
        case Engine::fast: return "fast";
        case Engine::closed: return "closed";
        case Engine::automatic: break;
    }
    return "";
}

}  // namespace

Physics physicsNamed(const std::string& name) {
    if (const PhysicsModel* model = findPhysicsModel(name)) return model->id;
    throw py::value_error("physics must be " + physicsModelNames("'", "'") + ", not '" + name + "'");
}

void bindPhysicsModels(py::module_& m) {
    m.def("physics_models", [] {
        std::vector<std::string> names;
        for (const PhysicsModel& model : kPhysicsModels) names.emplace_back(model.name);
        return names;
    });
    m.def(
        "physics_model",
        [](const std::string& name) {
            const PhysicsModel& model = physicsModel(physicsNamed(name));
            py::dict d;
            d["name"] = std::string(model.name);
            d["default_engine"] = engineName(model.defaultEngine);
            d["closed_engine"] = model.closedEngine;
            d["largest_j"] = model.largestJ;
            return d;
        },
        py::arg("name"));
}

}  // namespace velmorin::python
