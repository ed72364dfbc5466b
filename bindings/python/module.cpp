// The engine inside Python: parentage._core, which the package `parentage`
// (parentage/__init__.py) turns into data frames. A run reads its settings
// and inputs here, goes on without the interpreter lock on threads of its
// own, and is stopped by Ctrl-C (KeyboardInterrupt) at the next offspring,
// having written nothing.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <parentage/parentage.h>

namespace py = pybind11;

namespace {

// The text of an Error without the blank lines that frame it on the
// console.
std::string trimmed(std::string t) {
    const auto b = t.find_first_not_of("\n");
    // With nothing but newlines (or an empty text) there is no first character to keep. Without
    // this return, substr would be given npos as its start and throw std::out_of_range.
    if (b == std::string::npos) return "";
    const auto e = t.find_last_not_of("\n");
    // Both ends are inclusive, hence the + 1: "\nab\n" gives b = 1 and e = 2, so two characters
    // are kept. Newlines inside the text and spaces at its ends stay.
    return t.substr(b, e - b + 1);
}

// What a run holds once it is over: its results, the warnings and notes it
// gave, and the result file names the caller's settings named (the
// bindings also ask for the assignments, which a
// write must not add).
struct Run {
    // table, counts and ids read from here long after the run. write_files changes the settings in
    // it for the length of a write and then puts them back.
    parentage::Results results;
    std::vector<std::string> warnings, notes;
    // Copied from the genotype arrays, which end with the call to run, because the pair, mother
    // and father tables need these names whenever Python asks for them. Empty when the run had no
    // matrix.
    std::vector<std::string> other_names;
    std::string assignments_file, loci_file, thresholds_file;
    // Whether the caller's own settings asked for assignments, a report, a pedigree or the
    // simulation alone. It is taken before run adds an assignments file of its own, and
    // write_files clears the thresholds file name when it is false.
    bool simulation_asked = false;
};

// Maps a NumPy dtype to the library's element type by its kind letter and its size in bytes, so
// the matrix can be read in place without conversion. A size not listed, such as a 2-byte float,
// falls through the branches to the same ValueError as booleans, complex numbers, strings and
// objects.
parentage::MatrixElement element_of(const py::dtype& d) {
    const char kind = d.kind();
    const auto size = d.itemsize();
    if (kind == 'f') {
        if (size == 4) return parentage::MatrixElement::float32;
        if (size == 8) return parentage::MatrixElement::float64;
    } else if (kind == 'i') {
        if (size == 1) return parentage::MatrixElement::int8;
        if (size == 2) return parentage::MatrixElement::int16;
        if (size == 4) return parentage::MatrixElement::int32;
        if (size == 8) return parentage::MatrixElement::int64;
    } else if (kind == 'u') {
        if (size == 1) return parentage::MatrixElement::uint8;
        if (size == 2) return parentage::MatrixElement::uint16;
        if (size == 4) return parentage::MatrixElement::uint32;
        if (size == 8) return parentage::MatrixElement::uint64;
    }
    throw py::value_error("the genotype matrix holds values of type " +
                          py::str(static_cast<py::object>(d)).cast<std::string>() +
                          ": it must hold numbers (integers or floats), -9 or NaN where missing");
}

// A life-history column from Python: (name, numbers) with a float64 array,
// or (name, texts) with a list of str or None.
parentage::LifeColumn life_column(const py::tuple& entry) {
    // A column is either numeric, filling numbers, or text, filling texts and perhaps missing.
    // Only a NumPy array counts as numeric: a plain Python list of numbers goes down the text path
    // and each number becomes its str.
    parentage::LifeColumn c;
    c.name = entry[0].cast<std::string>();
    const py::object values = entry[1];
    if (py::isinstance<py::array>(values)) {
        c.numeric = true;
        // Converts other element types to double and lays the values out contiguously, which the
        // pointer range in assign below relies on: a strided slice would otherwise be read with
        // the wrong elements. When no conversion is possible, ensure gives an empty object instead
        // of raising, so it is tested before ndim.
        const auto a =
            py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(values);
        if (!a || a.ndim() != 1)
            throw py::value_error("the life-history column " + c.name + " is not one column");
        c.numbers.assign(a.data(), a.data() + a.size());
    } else {
        const py::list list = values.cast<py::list>();
        c.texts.reserve(list.size());
        for (const py::handle v : list) {
            if (v.is_none()) {
                // The mask is made only at the first None, with a 0 for each text already read,
                // and from then on grows by one with every entry. ["a", None, "b"] gives texts
                // "a", "", "b" and missing 0, 1, 0; a column without None keeps an empty mask,
                // meaning that nothing is missing.
                if (c.missing.empty()) c.missing.assign(c.texts.size(), 0);
                c.missing.push_back(1);
                // The empty text holds the place of the missing one, so that texts and missing
                // keep the same positions.
                c.texts.emplace_back();
            } else {
                if (!c.missing.empty()) c.missing.push_back(0);
                c.texts.push_back(py::str(v).cast<std::string>());
            }
        }
    }
    return c;
}

// A table as Python values: a list of (name, kind, values, missing) where
// kind is "integer" (int64 array and a bool mask, or None when the column
// cannot be missing), "real" (float64 array), "text" (list of str or
// None) or "individual" (int32 population positions, -1 where missing).
py::list table_columns(const parentage::Table& t) {
    py::list out;
    for (const parentage::Column& c : t.columns) {
        using T = parentage::Column::Type;
        switch (c.type) {
        case T::integer: {
            py::array_t<long long> values(static_cast<py::ssize_t>(c.integers.size()));
            py::array_t<bool> mask(static_cast<py::ssize_t>(c.integers.size()));
            auto v = values.mutable_unchecked<1>();
            auto m = mask.mutable_unchecked<1>();
            // The missing marker never reaches Python as a number: its cell becomes 0 and only the
            // mask tells it from a true 0.
            for (std::size_t k = 0; k < c.integers.size(); ++k) {
                const bool missing = c.integers[k] == parentage::Column::missing_integer;
                v(k) = missing ? 0 : c.integers[k];
                m(k) = missing;
            }
            out.append(py::make_tuple(c.name, "integer", values,
                                      c.nullable ? py::object(mask) : py::object(py::none())));
            break;
        }
        case T::real: {
            py::array_t<double> values(static_cast<py::ssize_t>(c.reals.size()));
            // An empty vector's data() may be null, which memcpy must not be given even for zero
            // bytes.
            if (!c.reals.empty())
                std::memcpy(values.mutable_data(), c.reals.data(), c.reals.size() * sizeof(double));
            out.append(py::make_tuple(c.name, "real", values, py::none()));
            break;
        }
        case T::text: {
            // The list is made at its full length with unset slots, so the loop has to fill every
            // one of them.
            py::list values(c.texts.size());
            for (std::size_t k = 0; k < c.texts.size(); ++k)
                values[k] = !c.missing.empty() && c.missing[k] != 0
                                ? py::object(py::none())
                                : py::object(py::str(c.texts[k]));
            out.append(py::make_tuple(c.name, "text", values, py::none()));
            break;
        }
        case T::individual: {
            // Positions are passed on as they are and index the list that ids returns, so Python
            // looks the names up there instead of receiving a string for each cell.
            py::array_t<int> values(static_cast<py::ssize_t>(c.individuals.size()));
            if (!c.individuals.empty())
                std::memcpy(values.mutable_data(), c.individuals.data(),
                            c.individuals.size() * sizeof(int));
            out.append(py::make_tuple(c.name, "individual", values, py::none()));
            break;
        }
        }
    }
    return out;
}

// Runs `job` on a thread of its own without the interpreter lock, looking
// for Ctrl-C (Python's pending signals) meanwhile; raises the exception the
// signal handler set (KeyboardInterrupt) once the run has stopped.
template <typename Job> void run_released(Job job) {
    // Kept outside the block below because the exception may be raised only after release has
    // ended and this thread holds the interpreter lock again: error_already_set takes over
    // Python's pending error.
    bool interrupted = false;
    {
        const py::gil_scoped_release release;
        const bool ended = parentage::run_in_background(job, [&] {
            // Signal handlers are Python code, so the lock is taken back for each look and given
            // up again when the lambda returns. A nonzero result means a handler raised, and its
            // exception stays pending until the throw below.
            const py::gil_scoped_acquire acquire;
            return PyErr_CheckSignals() != 0;
        });
        interrupted = !ended;
    }
    if (interrupted) throw py::error_already_set();
}

// Runs in three stages: settings, then the matrix and life history, both with the interpreter lock
// held, then the reading and the search on a background thread without it. Errors of the library
// become ValueError, and a Run is returned only when the last stage succeeded.
std::unique_ptr<Run> run(const std::optional<std::string>& param,
                         const std::vector<std::pair<std::string, std::string>>& entries,
                         const std::optional<py::array>& matrix,
                         const std::vector<std::string>& ids,
                         const std::vector<std::string>& column_names, const std::string& coding,
                         const std::optional<py::list>& life, int threads, bool assignments) {
    auto r = std::make_unique<Run>();
    parentage::CollectedMessages sink;
    parentage::Settings s;
    std::unique_ptr<parentage::GenotypeArrays> arrays;
    try {
        // The parameter file is read first, then the entries are applied in the order given, then
        // threads. A threads argument of 0 leaves the settings' own value alone.
        if (param) parentage::read_parameter_file(s, *param, sink);
        for (const auto& [keyword, value] : entries) parentage::set_value(s, keyword, value);
        if (threads != 0) parentage::set_value(s, "threads", std::to_string(threads));
    } catch (const parentage::Error& e) {
        throw py::value_error(trimmed(e.what()));
    }
    // These names, and simulation_asked after them, must be taken before the assignments file is
    // filled in below. Otherwise a caller who asked only for pairs would look like one who named
    // "assignments.tsv", and a later write would treat that file as asked for.
    r->assignments_file = s.assignments_file;
    r->loci_file = s.loci_file;
    r->thresholds_file = s.thresholds_file;
    r->simulation_asked = !s.assignments_file.empty() || !s.report_file.empty() ||
                          !s.pedigree_file.empty() || s.simulation_only;
    // The frames hold the assignments (when asked) whatever the settings
    // name; a write puts back the caller's names. (The marker summary is
    // made by loci_table when the run did not make it.)
    if (assignments && s.likelihoods != 0 && s.assignments_file.empty() && s.report_file.empty() &&
        s.pedigree_file.empty())
        s.assignments_file = "assignments.tsv";

    parentage::GenotypeMatrix m;
    std::vector<parentage::LifeColumn> columns;
    // Without a matrix, the ids, column names, coding and life history passed in are not looked
    // at.
    if (matrix) {
        const py::array& a = *matrix;
        if (a.ndim() != 2)
            throw py::value_error("the genotype matrix has " + std::to_string(a.ndim()) +
                                  " dimensions: it must have two (individuals by columns)");
        // Comes before the stride arithmetic: it refuses every type but numbers of 1, 2, 4 or 8
        // bytes, so size cannot be 0 in the divisions below.
        m.type = element_of(a.dtype());
        const auto size = a.itemsize();
        if (a.strides(0) % size != 0 || a.strides(1) % size != 0)
            throw py::value_error("the genotype matrix's strides are not whole elements");
        // Points into the caller's array, not a copy. The matrix argument holds a reference to
        // that array until run returns, which covers the background thread's reading.
        m.data = a.data();
        m.rows = a.shape(0);
        m.columns = a.shape(1);
        // NumPy counts strides in bytes, GenotypeMatrix in elements. A 3 by 5 int32 matrix stored
        // by rows has strides 20 and 4, giving steps 5 and 1; stored by columns it has 4 and 12,
        // giving 1 and 3. Slices and transposed views thus need no copy.
        m.row_step = a.strides(0) / size;
        m.column_step = a.strides(1) / size;
        if (coding == "counts")
            m.coding = parentage::GenotypeCoding::allele_counts;
        else if (coding == "alleles")
            m.coding = parentage::GenotypeCoding::allele_pairs;
        else
            throw py::value_error("coding=\"" + coding +
                                  "\": the coding is \"counts\" (0/1/2 copies of each SNP's "
                                  "second allele) or \"alleles\" (two allele codes per locus)");
        m.ids = ids;
        m.column_names = column_names;
        if (life)
            for (const py::handle entry : *life)
                columns.push_back(life_column(entry.cast<py::tuple>()));
    }

    std::string failure;
    int status = 0;
    // Captures this function's locals by reference, so the thread must be over before run returns.
    // It holds no interpreter lock and must not touch Python objects: an Error is therefore kept
    // as text and status, and raised by the calling thread.
    const auto job = [&](const std::atomic<bool>& cancel) {
        try {
            if (matrix) {
                // An empty life list still passes a pointer, to no columns, while None passes a
                // null one, so the two cases stay distinct for the library.
                arrays =
                    std::make_unique<parentage::GenotypeArrays>(parentage::read_genotype_matrix(
                        m, life ? &columns : nullptr, s, sink, &cancel));
                r->other_names = arrays->other_column_names;
            }
            parentage::RunOptions o;
            o.cancel = &cancel;
            // Null when there was no matrix. Otherwise the pointer is to arrays, declared outside
            // the job so that it outlives the run.
            o.arrays_taken = arrays.get();
            r->results = parentage::run(s, sink, o);
        } catch (const parentage::Error& e) {
            failure = e.what();
            status = e.status();
        }
    };
    run_released(job);
    r->warnings = sink.warnings();
    r->notes = sink.notes();
    // 130 is the customary exit status of a program ended by Ctrl-C (128 + signal 2). A run that
    // reports it raises KeyboardInterrupt like an interrupt seen by run_released, not ValueError.
    if (status == 130) {
        PyErr_SetNone(PyExc_KeyboardInterrupt);
        throw py::error_already_set();
    }
    if (status != 0) throw py::value_error(trimmed(failure));
    for (std::string& w : r->warnings) w = trimmed(w);
    for (std::string& w : r->notes) w = trimmed(w);
    return r;
}

// Writes the files the caller's settings name, as a run of the command
// line with them would.
void write_files(Run& r, const std::string& folder) {
    parentage::Settings& s = r.results.settings;
    const std::string assignments = s.assignments_file, loci = s.loci_file,
                      thresholds = s.thresholds_file;
    // The settings within the results are changed in place for write_result_files, so the names
    // that run left there were saved first.
    s.assignments_file = r.assignments_file;
    s.loci_file = r.loci_file;
    if (!r.simulation_asked) s.thresholds_file.clear();
    std::string failure;
    {
        const py::gil_scoped_release release;
        try {
            // Warnings and notes given during the write end with this sink; the Run keeps only
            // those of the run itself.
            parentage::CollectedMessages sink;
            parentage::write_result_files(r.results, folder, sink);
        } catch (const parentage::Error& e) {
            failure = e.what();
        }
    }
    // Reached after an Error too, since the catch only stores its text. has_assignments reads
    // these settings, so leaving the caller's empty name in place would make it answer false after
    // a write although the assignments are there.
    s.assignments_file = assignments;
    s.loci_file = loci;
    s.thresholds_file = thresholds;
    if (!failure.empty()) throw py::value_error(trimmed(failure));
}

// Builds the table afresh from the results at each call; nothing is cached. An unknown name raises
// ValueError.
py::list table(const Run& r, const std::string& name) {
    const parentage::Results& x = r.results;
    if (name == "pairs") return table_columns(parentage::pair_table(x, r.other_names));
    if (name == "mothers") return table_columns(parentage::mother_table(x, r.other_names));
    if (name == "fathers") return table_columns(parentage::father_table(x, r.other_names));
    if (name == "without") return table_columns(parentage::without_table(x));
    if (name == "assignments") return table_columns(parentage::assignment_table(x));
    if (name == "loci") return table_columns(parentage::loci_table(x));
    if (name == "rates") return table_columns(parentage::thresholds_table(x));
    if (name == "pedigree") return table_columns(parentage::pedigree_table(x));
    throw py::value_error("no table " + name);
}

py::dict counts(const Run& r) {
    const parentage::RunSummary& s = r.results.summary;
    py::dict d;
    d["females"] = s.females;
    d["males"] = s.males;
    d["unknown_sex"] = s.unknown_sex;
    d["loci"] = s.loci;
    d["offspring"] = r.results.offspring.size();
    d["pairs"] = s.pairs;
    d["with_candidate"] = s.with_candidate;
    d["with_pair"] = s.with_pair;
    d["loops_dropped"] = r.results.loops_dropped;
    d["warnings"] = s.warnings;
    d["threads"] = s.threads;
    return d;
}

// The order is a contract with the "individual" columns: with 10 in the population and 2 dropped,
// position 9 is the last of the population and 11 the second dropped. The dropped must stay behind
// the population, in their own order.
std::vector<std::string> ids(const Run& r) {
    std::vector<std::string> v;
    v.reserve(r.results.population.size() + r.results.dropped.size());
    for (const parentage::Individual& i : r.results.population) v.push_back(i.id);
    // The individuals left out by max_missing, which the tables name past
    // the population.
    for (const parentage::DroppedIndividual& d : r.results.dropped) v.push_back(d.id);
    return v;
}

} // namespace

PYBIND11_MODULE(_core, m) {
    m.doc() = "The parentage engine; use the package parentage, which gives data frames.";
    // No constructor is registered, so Python gets a Run only from run, whose unique_ptr hands
    // ownership to the Python object.
    py::class_<Run>(m, "Run")
        .def("table", &table, py::arg("name"))
        .def("counts", &counts)
        .def("ids", &ids)
        .def("write", &write_files, py::arg("folder"))
        .def("has_assignments",
             [](const Run& r) {
                 // The test runs on the settings the results hold, not on the caller's names kept
                 // in Run, so it also counts assignments that only the assignments argument asked
                 // for. With likelihoods 0 it is false whatever files are named.
                 const parentage::Settings& s = r.results.settings;
                 return s.likelihoods != 0 && !(s.assignments_file.empty() &&
                                                s.report_file.empty() && s.pedigree_file.empty());
             })
        .def_readonly("warnings", &Run::warnings)
        .def_readonly("notes", &Run::notes);
    m.def("run", &run, py::arg("param"), py::arg("settings"), py::arg("matrix"), py::arg("ids"),
          py::arg("column_names"), py::arg("coding"), py::arg("life"), py::arg("threads"),
          py::arg("assignments"));
    m.def("version", [] { return std::string(parentage::version()); });
    m.def("reads_vcf", [] { return parentage::reads_vcf(); });
    m.def("keywords", [] {
        std::vector<std::string> k;
        for (const parentage::Keyword& w : parentage::keywords()) k.push_back(std::string(w.name));
        return k;
    });
}
