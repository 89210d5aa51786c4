// velmorin._velmorin: the run library for the Python package, a thin layer over it. Decks go in
// as their text; a fatal stop comes out as the exception Stop holding the console lines the
// binary would show.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <memory>
#include <string>
#include <vector>

#include "python/batch.h"
#include "python/job.h"
#include "python/lines_bindings.h"
#include "python/physics_bindings.h"
#include "records/fatal.h"
#include "records/output_file.h"
#include "records/physics_model.h"
#include "records/record_format.h"
#include "run/deck_advice.h"
#include "run/deck_check.h"
#include "run/deck_rules.h"
#include "run/readinfo.h"
#include "run/results.h"

namespace py = pybind11;
using namespace velmorin;

namespace {

PyObject* stopType = nullptr;

// The console lines of a stop that nothing was written before.
std::vector<std::string> stopLines(const FatalStop& stop) {
    std::string text;
    Console console(text);
    for (const FreeRecord& r : stop.records()) console.free(r);
    console.stop();
    return python::consoleLines(text);
}

[[noreturn]] void raiseStop(const std::vector<std::string>& lines) {
    py::list l;
    for (const std::string& s : lines) l.append(py::str(s));
    PyErr_SetObject(stopType, l.ptr());
    throw py::error_already_set();
}

// The fields of the deck, record by record: (record, name, kind, first column, last column,
// decimals, unit), kind 'A', 'I' or 'F'.
// The rules a deck's values must obey, in the order the run tests them: (field, the words of
// --check, the console lines the run stops with).
py::list deckRuleTable() {
    py::list out;
    for (const DeckRule& rule : deckRules()) {
        py::list lines;
        for (const char* line : rule.lines) lines.append(py::str(line));
        out.append(py::make_tuple(py::str(rule.field), py::str(rule.text), lines));
    }
    return out;
}

py::list deckFields() {
    RunParams run;
    int control = 0;
    py::list out;
    const std::vector<DeckRecord> records = deckRecords(run, control);
    for (std::size_t n = 0; n < records.size(); ++n) {
        const Layout layout(records[n].layout);
        auto field = records[n].fields.begin();
        int col = 0;
        for (const Descriptor& d : layout.items()) {
            if (d.kind == Descriptor::Kind::Skip) col += d.w;
            if (d.kind == Descriptor::Kind::Skip || d.kind == Descriptor::Kind::Literal) continue;
            const char* kind = d.kind == Descriptor::Kind::Text ? "A" : d.kind == Descriptor::Kind::Int ? "I" : "F";
            out.append(py::make_tuple(n + 1, field->name, kind, col + 1, col + d.w, d.d, field->unit));
            col += d.w;
            ++field;
        }
    }
    return out;
}

std::vector<py::bytes> asBytes(const std::vector<std::string>& records) {
    std::vector<py::bytes> out;
    for (const std::string& r : records) out.emplace_back(r);
    return out;
}

// Python's own signal handlers while a deck file is read: Ctrl-C in a read that waits (a FIFO,
// a terminal) is KeyboardInterrupt.
void pythonSignals() {
    py::gil_scoped_acquire gil;
    if (PyErr_CheckSignals() != 0) throw py::error_already_set();
}

py::list readRecords(const std::string& path) {
    try {
        return py::cast(asBytes(readDeckRecords(path, pythonSignals)));
    } catch (const FatalStop& stop) {
        raiseStop(stopLines(stop));
    }
}

py::list splitRecords(const py::bytes& text, const std::string& name) {
    try {
        return py::cast(asBytes(splitDeckRecords(std::string(text), name)));
    } catch (const FatalStop& stop) {
        raiseStop(stopLines(stop));
    }
}

// The values of the sixteen records as the reader reads them (before the run's checks): texts as
// bytes, integers, reals as the single-precision values widened.
py::dict parseRecords(const std::vector<std::string>& records, const std::string& name) {
    int control = 0;
    RunParams run;
    try {
        run = parseDeck(records, control, name);
    } catch (const FatalStop& stop) {
        raiseStop(stopLines(stop));
    }
    py::dict values;
    for (const DeckRecord& r : deckRecords(run, control))
        for (const DeckField& f : r.fields)
            std::visit(
                [&](auto* target) {
                    using T = std::remove_pointer_t<decltype(target)>;
                    if constexpr (std::is_same_v<T, std::string>) values[f.name] = py::bytes(*target);
                    else values[f.name] = *target;
                },
                f.target);
    return values;
}

py::dict remarkDict(const Remark& r) {
    static const char* const kKinds[] = {"reading", "refused", "unusual", "note"};
    py::dict d;
    d["kind"] = kKinds[static_cast<int>(r.kind)];
    d["text"] = r.text;
    d["line"] = remarkLine(r);
    return d;
}

py::dict reportDict(const CheckReport& report) {
    py::list records;
    for (std::size_t n = 0; n < report.records.size(); ++n) {
        const RecordReport& rec = report.records[n];
        py::list fields, remarks;
        for (const FieldReport& f : rec.fields) {
            py::list fr;
            for (const Remark& r : f.remarks) fr.append(remarkDict(r));
            py::dict d;
            d["name"] = f.name;
            d["unit"] = f.unit;
            d["columns"] = py::make_tuple(f.first, f.last);
            d["text"] = py::bytes(f.text);
            d["readable"] = f.readable;
            d["value"] = f.isText ? py::object(py::bytes(f.text)) : py::object(py::str(f.value));
            d["remarks"] = fr;
            fields.append(d);
        }
        for (const Remark& r : rec.remarks) remarks.append(remarkDict(r));
        py::dict d;
        d["record"] = n + 1;
        d["layout"] = rec.layout;
        d["meaning"] = rec.meaning;
        d["fields"] = fields;
        d["remarks"] = remarks;
        records.append(d);
    }
    static const char* const kVerdicts[] = {"runs", "stops", "stops in tables"};
    py::dict out;
    out["records"] = records;
    out["run"] = report.run;
    out["warnings"] = report.warnings;
    out["notes"] = report.notes;
    out["verdict"] = kVerdicts[static_cast<int>(report.verdict)];
    out["console"] = python::consoleLines(report.console);
    out["text"] = py::bytes(report.text);
    return out;
}

py::dict check(const py::bytes& text, const std::string& name, const std::string& physics) {
    const Physics ph = python::physicsNamed(physics);
    const std::string deck(text);
    CheckReport report;
    {
        py::gil_scoped_release release;
        report = checkDeckText(deck, name, ph);
    }
    return reportDict(report);
}

py::dict checkFile(const std::string& path, const std::string& physics) {
    const Physics ph = python::physicsNamed(physics);
    CheckReport report;
    {
        py::gil_scoped_release release;
        report = checkDeckFile(path, ph, nullptr, pythonSignals);
    }
    return reportDict(report);
}

// What the binary's run says on standard error about a deck: its warnings, or why it is refused.
std::vector<std::string> advice(const py::bytes& text, const std::string& name, const std::string& physics) {
    const Physics ph = python::physicsNamed(physics);
    const std::string deck(text);
    py::gil_scoped_release release;
    return deckAdvice(deck, name, ph);
}

// results.dat of a spectrum: the header of the deck as the run takes it, then the rows. An output
// error is OSError.
void writeResults(const py::bytes& text, const std::string& physics, const std::string& path,
                  py::array_t<float, py::array::c_style | py::array::forcecast> nu,
                  py::array_t<float, py::array::c_style | py::array::forcecast> beta,
                  py::array_t<float, py::array::c_style | py::array::forcecast> intensity) {
    const Physics ph = python::physicsNamed(physics);
    const std::string deck(text);
    if (nu.size() != beta.size() || nu.size() != intensity.size())
        throw py::value_error("nu, beta and intensity must have the same length");
    std::string console;
    RunParams run;
    try {
        Console c(console);
        run = readinfo(c, splitDeckRecords(deck, kDeckName), kDeckName, ph);
    } catch (const FatalStop& stop) {
        raiseStop(stopLines(stop));
    }
    try {
        Console c(console);
        OutputFile out(path);
        out.open();
        EchoDeck(run, out, c);
        for (py::ssize_t i = 0; i < nu.size(); ++i)
            writeResultsRow(out, spectrumPoint(static_cast<int>(i) + 1, nu.at(i), beta.at(i), intensity.at(i)));
        out.close();
    } catch (const FatalStop& stop) {
        const std::vector<std::string> lines = stopLines(stop);
        std::string message = lines.empty() ? std::string("cannot write ") + path : lines.front();
        message.erase(0, message.find_first_not_of(' '));
        PyErr_SetString(PyExc_OSError, message.c_str());
        throw py::error_already_set();
    }
}

py::array_t<float> floats(const std::vector<float>& v) { return py::array_t<float>(py::ssize_t(v.size()), v.data()); }

py::dict resultDict(const python::JobResult& r) {
    py::dict d;
    d["wavenumber"] = floats(r.wavenumber);
    d["wavelength"] = floats(r.wavelength);
    d["beta"] = floats(r.beta);
    d["intensity"] = floats(r.intensity);
    const py::ssize_t points = py::ssize_t(r.wavenumber.size()), angles = py::ssize_t(r.angles.size());
    py::array_t<float> dist({points, angles});
    if (points * angles > 0) std::copy(r.distribution.begin(), r.distribution.end(), dist.mutable_data());
    d["distribution"] = dist;
    d["angles"] = floats(r.angles);
    d["stop"] = r.stop;
    d["bad_fit"] = r.badFit;
    d["interrupted"] = r.interrupted;
    d["seconds"] = r.seconds;
    return d;
}

py::dict jobResult(const python::Job& job) { return resultDict(job.result()); }

RunOptions runOptions(const std::string& engine, int threads, const std::string& physics) {
    RunOptions options;
    if (engine == "fast") options.engine = Engine::fast;
    else if (engine == "reference") options.engine = Engine::reference;
    else if (engine == "closed") options.engine = Engine::closed;
    else if (engine != "") throw py::value_error("engine must be 'closed', 'fast' or 'reference', not '" + engine + "'");
    if (threads < 0) throw py::value_error("threads must be 0 (all cores) or more");
    options.threads = threads;
    options.physics = python::physicsNamed(physics);
    if (options.engine == Engine::closed && !physicsModel(options.physics).closedEngine)
        throw py::value_error(closedEngineRefusal("engine 'closed'", "physics='", "'"));
    return options;
}

std::unique_ptr<python::Job> startJob(const py::bytes& text, const std::string& engine, int threads,
                                      const std::string& physics, std::optional<std::vector<float>> wavenumbers,
                                      bool badFitNaN) {
    return std::make_unique<python::Job>(std::string(text), runOptions(engine, threads, physics),
                                         std::move(wavenumbers), badFitNaN);
}

std::unique_ptr<python::Batch> startBatch(const std::vector<py::bytes>& texts, const std::string& engine, int threads,
                                          const std::string& physics, std::optional<std::vector<float>> wavenumbers,
                                          bool badFitNaN, bool stopAtFailure) {
    RunOptions options = runOptions(engine, threads, physics);
    std::vector<std::string> decks;
    decks.reserve(texts.size());
    for (const py::bytes& t : texts) decks.emplace_back(t);
    return std::make_unique<python::Batch>(std::move(decks), std::move(options), std::move(wavenumbers), badFitNaN,
                                           stopAtFailure);
}

// Deck i's run as Job.result has it, or None for a deck not started.
py::object batchResult(const python::Batch& batch, int i) {
    if (i < 0 || i >= batch.count()) throw py::index_error("no deck " + std::to_string(i) + " in the batch");
    if (!batch.ran(i)) return py::none();
    return resultDict(batch.result(i));
}

}  // namespace

PYBIND11_MODULE(_velmorin, m) {
    m.doc() = "The run library of velmorin; use the package velmorin, not this module.";
    stopType = PyErr_NewException("velmorin._velmorin.Stop", PyExc_Exception, nullptr);
    m.attr("Stop") = py::handle(stopType);
    m.attr("version") = VELMORIN_VERSION;

    m.def("deck_fields", &deckFields);
    m.def("deck_rules", &deckRuleTable);
    m.def("read_records", &readRecords, py::arg("path"));
    m.def("split_records", &splitRecords, py::arg("text"), py::arg("name"));
    m.def("parse_records", &parseRecords, py::arg("records"), py::arg("name"));
    m.def("check", &check, py::arg("text"), py::arg("name"), py::arg("physics"));
    m.def("check_file", &checkFile, py::arg("path"), py::arg("physics"));
    m.def("advice", &advice, py::arg("text"), py::arg("name"), py::arg("physics"));
    m.def("write_results", &writeResults, py::arg("text"), py::arg("physics"), py::arg("path"), py::arg("nu"),
          py::arg("beta"), py::arg("intensity"));

    py::class_<python::Job>(m, "Job")
        .def(py::init(&startJob), py::arg("text"), py::arg("engine"), py::arg("threads"), py::arg("physics"),
             py::arg("wavenumbers"), py::arg("bad_fit_nan"))
        .def("wait", &python::Job::wait, py::arg("seconds"), py::call_guard<py::gil_scoped_release>())
        .def("cancel", &python::Job::cancel)
        .def_property_readonly("done", &python::Job::done)
        .def_property_readonly("count", &python::Job::count)
        .def("result", &jobResult);

    py::class_<python::Batch>(m, "Batch")
        .def(py::init(&startBatch), py::arg("texts"), py::arg("engine"), py::arg("threads"), py::arg("physics"),
             py::arg("wavenumbers"), py::arg("bad_fit_nan"), py::arg("stop_at_failure"))
        .def("wait", &python::Batch::wait, py::arg("seconds"), py::call_guard<py::gil_scoped_release>())
        .def("cancel", &python::Batch::cancel)
        .def_property_readonly("done", &python::Batch::done)
        .def_property_readonly("count", &python::Batch::count)
        .def_property_readonly("interrupted", &python::Batch::interrupted)
        .def_property_readonly("error", &python::Batch::error)
        .def("result", &batchResult, py::arg("i"));

    python::bindLines(m);
    python::bindPhysicsModels(m);
}
