// The line list, the levels and the partition function for the Python package: columns as
// lists, computed with the interpreter's lock released.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <string>
#include <vector>

#include "python/job.h"
#include "python/lines_bindings.h"
#include "python/physics_bindings.h"
#include "records/fatal.h"
#include "run/lines.h"
#include "run/readinfo.h"

namespace py = pybind11;
using namespace velmorin;

namespace {

// The checked run parameters of a deck's text; a deck the run refuses raises Stop with the
// binary's console lines.
RunParams deckRun(const py::module_& m, const std::string& text, Physics physics) {
    std::string console;
    try {
        Console c(console);
        return readinfo(c, splitDeckRecords(text, kDeckName), kDeckName, physics);
    } catch (const FatalStop& stop) {
        std::string lines;
        Console c(lines);
        for (const FreeRecord& r : stop.records()) c.free(r);
        c.stop();
        py::list l;
        for (const std::string& s : python::consoleLines(lines)) l.append(py::str(s));
        PyErr_SetObject(m.attr("Stop").ptr(), l.ptr());
        throw py::error_already_set();
    }
}

const char* stateName(State s) { return s == State::initial ? "initial" : "final"; }

void levelColumns(py::dict& d, const std::vector<const Level*>& levels, const std::string& suffix, bool withState) {
    py::list state, J, p, ef, F, N, Omega, term;
    for (const Level* l : levels) {
        state.append(stateName(l->state));
        J.append(double(l->J));
        p.append(l->p < 0.0f ? -1 : 1);
        ef.append(std::string(1, l->ef));
        F.append(static_cast<int>(l->F));
        N.append(l->hasN ? py::object(py::float_(double(l->N))) : py::object(py::none()));
        Omega.append(double(l->Omega));
        term.append(double(l->term));
    }
    if (withState) d["state"] = state;
    d[("J" + suffix).c_str()] = J;
    d[("p" + suffix).c_str()] = p;
    d[("ef" + suffix).c_str()] = ef;
    d[("F" + suffix).c_str()] = F;
    d[("N" + suffix).c_str()] = N;
    if (withState) {
        d["Omega"] = Omega;
        d["term_value"] = term;
    }
}

}  // namespace

namespace velmorin::python {

void bindLines(py::module_& m) {
    m.def(
        "lines",
        [m](const py::bytes& text, const std::string& physics) {
            const Physics ph = physicsNamed(physics);
            const RunParams run = deckRun(m, std::string(text), ph);
            LineList list;
            {
                py::gil_scoped_release release;
                list = computeLines(run);
            }
            std::vector<const Level*> lo, up;
            py::list branch, sub, nb, label, nu, tlo, tup, S, pop, I, beta;
            for (const Line& l : list.lines) {
                lo.push_back(&l.lo);
                up.push_back(&l.up);
                branch.append(std::string(1, l.branch));
                sub.append(l.sub_branch);
                nb.append(l.N_branch);
                label.append(l.label);
                nu.append(l.wavenumber);
                tlo.append(double(l.lo.term));
                tup.append(double(l.up.term));
                S.append(l.strength);
                pop.append(l.population);
                I.append(l.intensity);
                beta.append(l.beta);
            }
            py::dict d;
            levelColumns(d, lo, "_lo", false);
            levelColumns(d, up, "_up", false);
            d["branch"] = branch;
            d["sub_branch"] = sub;
            d["N_branch"] = nb;
            d["label"] = label;
            d["wavenumber"] = nu;
            d["term_lo"] = tlo;
            d["term_up"] = tup;
            d["strength"] = S;
            d["population"] = pop;
            d["intensity"] = I;
            d["beta"] = beta;
            py::dict attrs;
            attrs["Q_run"] = list.Qrun;
            attrs["physics"] = physics;
            attrs["Temperature_K"] = double(run.broad.Temperature);
            attrs["Te_cm-1"] = double(run.spectra.Te);
            attrs["lower_state"] = stateSymbol(run, State::initial);
            attrs["upper_state"] = stateSymbol(run, State::final);
            return py::make_tuple(d, attrs);
        },
        py::arg("text"), py::arg("physics"));
    m.def(
        "write_lines",
        [m](const py::bytes& text, const std::string& physics, const std::string& format, const std::string& path) {
            const RunParams run = deckRun(m, std::string(text), physicsNamed(physics));
            if (format != "csv" && format != "exomol")
                throw py::value_error("format must be 'csv' or 'exomol', not '" + format + "'");
            try {
                py::gil_scoped_release release;
                writeLines(computeLines(run), format == "csv" ? LinesFormat::csv : LinesFormat::exomol, path);
            } catch (const FatalStop& stop) {
                std::string lines;
                Console c(lines);
                for (const FreeRecord& r : stop.records()) c.free(r);
                std::string message = lines;
                message.erase(0, message.find_first_not_of(" \n"));
                PyErr_SetString(PyExc_OSError, message.c_str());
                throw py::error_already_set();
            }
        },
        py::arg("text"), py::arg("physics"), py::arg("format"), py::arg("path"));
    m.def(
        "levels",
        [m](const py::bytes& text, const std::string& state, const std::string& physics) {
            if (state != "initial" && state != "final")
                throw py::value_error("state must be 'initial' or 'final', not '" + state + "'");
            const RunParams run = deckRun(m, std::string(text), physicsNamed(physics));
            const std::vector<Level> levels = stateLevels(run, state == "initial" ? State::initial : State::final);
            std::vector<const Level*> ptr;
            py::list pop, weight;
            for (const Level& l : levels) {
                ptr.push_back(&l);
                pop.append(double(l.population));
                weight.append(double(l.weight));
            }
            py::dict d;
            levelColumns(d, ptr, "", true);
            d["population"] = pop;
            d["weight"] = weight;
            return d;
        },
        py::arg("text"), py::arg("state"), py::arg("physics"));
    m.def(
        "partition_function",
        [m](const py::bytes& text, const std::string& physics, const std::vector<double>& temperatures) {
            RunParams run = deckRun(m, std::string(text), physicsNamed(physics));
            py::list T, Qrun, Qstate;
            for (double t : temperatures) {
                run.broad.Temperature = static_cast<float>(t);
                PartitionFunction q;
                {
                    py::gil_scoped_release release;
                    q = partitionFunction(run);
                }
                T.append(double(run.broad.Temperature));
                Qrun.append(q.Qrun);
                Qstate.append(q.Qstate);
            }
            py::dict d;
            d["Temperature"] = T;
            d["Q_run"] = Qrun;
            d["Q_state"] = Qstate;
            return d;
        },
        py::arg("text"), py::arg("physics"), py::arg("temperatures"));
}

}  // namespace velmorin::python
