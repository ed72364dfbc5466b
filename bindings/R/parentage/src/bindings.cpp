// The engine inside R: the entry points that R/run.R calls. A run reads its
// settings and inputs here, goes on on a thread of its own while R's thread
// looks for the user's interrupt (through R_ToplevelExec, so that no long
// jump crosses these frames), and its results are held by an external
// pointer until R collects them.
#include <Rcpp.h>

#include <cmath>
#include <future>
#include <limits>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <parentage/parentage.h>

namespace {

std::string trimmed(std::string t) {
    const auto b = t.find_first_not_of('\n');
    if (b == std::string::npos) return "";
    const auto e = t.find_last_not_of('\n');
    return t.substr(b, e - b + 1);
}

// A run's results, with the result file names the caller's settings named
// (the package also asks for the assignments, which
// a write must not add).
struct Run {
    parentage::Results results;
    std::vector<std::string> other_names;
    std::string assignments_file, loci_file;
    bool simulation_asked = false;
};

void check_interrupt(void*) {
    R_CheckUserInterrupt();
}

// Whether the user pressed Ctrl-C (or Esc): R_CheckUserInterrupt jumps out
// of R_ToplevelExec, which then returns FALSE, rather than out of C++.
bool interrupted() {
    return R_ToplevelExec(check_interrupt, nullptr) == FALSE;
}

parentage::LifeColumn life_column(const std::string& name, SEXP v) {
    parentage::LifeColumn c;
    c.name = name;
    if (Rf_isFactor(v)) v = Rf_asCharacterFactor(v);
    Rcpp::Shield<SEXP> keep(v);
    const R_xlen_t n = Rf_xlength(v);
    switch (TYPEOF(v)) {
    case INTSXP:
    case LGLSXP: {
        c.numeric = true;
        const int* x = TYPEOF(v) == INTSXP ? INTEGER(v) : LOGICAL(v);
        c.numbers.resize(static_cast<std::size_t>(n));
        for (R_xlen_t k = 0; k < n; ++k)
            c.numbers[k] = x[k] == NA_INTEGER ? std::numeric_limits<double>::quiet_NaN() : x[k];
        break;
    }
    case REALSXP:
        c.numeric = true;
        c.numbers.assign(REAL(v), REAL(v) + n);
        break;
    case STRSXP:
        c.texts.resize(static_cast<std::size_t>(n));
        c.missing.assign(static_cast<std::size_t>(n), 0);
        for (R_xlen_t k = 0; k < n; ++k) {
            const SEXP s = STRING_ELT(v, k);
            if (s == NA_STRING)
                c.missing[k] = 1;
            else
                c.texts[k] = Rf_translateCharUTF8(s);
        }
        break;
    default:
        throw std::invalid_argument("the life-history column " + name +
                                    " holds neither numbers nor texts");
    }
    return c;
}

// A table as a data.frame: integers as integer vectors (doubles when a
// value is past R's integers), reals as doubles, texts and individuals as
// character vectors; NA where missing.
// The ids of the population, then of the individuals left out by
// max_missing (which the tables name past the population), as one
// character vector, so that each id's string is made once, not once per
// cell that names it.
Rcpp::CharacterVector id_strings(const parentage::Results& r) {
    const std::vector<parentage::Individual>& pop = r.population;
    Rcpp::CharacterVector ids(pop.size() + r.dropped.size());
    for (std::size_t k = 0; k < pop.size(); ++k)
        SET_STRING_ELT(ids, static_cast<R_xlen_t>(k), Rf_mkCharCE(pop[k].id.c_str(), CE_UTF8));
    for (std::size_t k = 0; k < r.dropped.size(); ++k)
        SET_STRING_ELT(ids, static_cast<R_xlen_t>(pop.size() + k),
                       Rf_mkCharCE(r.dropped[k].id.c_str(), CE_UTF8));
    return ids;
}

SEXP data_frame(const parentage::Table& t, const Rcpp::CharacterVector& ids) {
    using T = parentage::Column::Type;
    const R_xlen_t n = static_cast<R_xlen_t>(t.rows);
    Rcpp::List out(t.columns.size());
    Rcpp::CharacterVector names(t.columns.size());
    for (std::size_t k = 0; k < t.columns.size(); ++k) {
        const parentage::Column& c = t.columns[k];
        names[k] = c.name;
        switch (c.type) {
        case T::integer: {
            bool small = true;
            for (const long long v : c.integers)
                if (v != parentage::Column::missing_integer &&
                    (v > std::numeric_limits<int>::max() || v <= NA_INTEGER))
                    small = false;
            if (small) {
                Rcpp::IntegerVector v(n);
                for (R_xlen_t r = 0; r < n; ++r)
                    v[r] = c.integers[r] == parentage::Column::missing_integer
                               ? NA_INTEGER
                               : static_cast<int>(c.integers[r]);
                out[k] = v;
            } else {
                Rcpp::NumericVector v(n);
                for (R_xlen_t r = 0; r < n; ++r)
                    v[r] = c.integers[r] == parentage::Column::missing_integer
                               ? NA_REAL
                               : static_cast<double>(c.integers[r]);
                out[k] = v;
            }
            break;
        }
        case T::real: {
            Rcpp::NumericVector v(n);
            for (R_xlen_t r = 0; r < n; ++r) v[r] = std::isnan(c.reals[r]) ? NA_REAL : c.reals[r];
            out[k] = v;
            break;
        }
        case T::text: {
            // Few distinct texts (levels, relationships): each made once.
            Rcpp::CharacterVector v(n);
            std::unordered_map<std::string, SEXP> made;
            for (R_xlen_t r = 0; r < n; ++r) {
                if (!c.missing.empty() && c.missing[r] != 0) {
                    SET_STRING_ELT(v, r, NA_STRING);
                    continue;
                }
                const auto it = made.find(c.texts[r]);
                if (it != made.end()) {
                    SET_STRING_ELT(v, r, it->second);
                } else {
                    SET_STRING_ELT(v, r, Rf_mkCharCE(c.texts[r].c_str(), CE_UTF8));
                    made.emplace(c.texts[r], STRING_ELT(v, r)); // kept alive by v
                }
            }
            out[k] = v;
            break;
        }
        case T::individual: {
            Rcpp::CharacterVector v(n);
            for (R_xlen_t r = 0; r < n; ++r) {
                const int x = c.individuals[r];
                SET_STRING_ELT(v, r, x < 0 ? NA_STRING : STRING_ELT(ids, x));
            }
            out[k] = v;
            break;
        }
        }
    }
    out.attr("names") = names;
    out.attr("class") = "data.frame";
    out.attr("row.names") = Rcpp::IntegerVector::create(NA_INTEGER, -static_cast<int>(n));
    return out;
}

Rcpp::List counts(const parentage::Results& r) {
    const parentage::RunSummary& s = r.summary;
    return Rcpp::List::create(Rcpp::Named("females") = s.females, Rcpp::Named("males") = s.males,
                              Rcpp::Named("unknown_sex") = s.unknown_sex,
                              Rcpp::Named("loci") = s.loci,
                              Rcpp::Named("offspring") = static_cast<double>(r.offspring.size()),
                              Rcpp::Named("pairs") = static_cast<double>(s.pairs),
                              Rcpp::Named("with_candidate") = static_cast<double>(s.with_candidate),
                              Rcpp::Named("with_pair") = static_cast<double>(s.with_pair),
                              Rcpp::Named("loops_dropped") = static_cast<double>(r.loops_dropped),
                              Rcpp::Named("warnings") = static_cast<double>(s.warnings),
                              Rcpp::Named("threads") = s.threads);
}

Rcpp::CharacterVector texts(const std::vector<std::string>& v) {
    Rcpp::CharacterVector out(v.size());
    for (std::size_t k = 0; k < v.size(); ++k) out[k] = Rf_mkCharCE(trimmed(v[k]).c_str(), CE_UTF8);
    return out;
}

} // namespace

// The run: settings from the parameter file and the entries, the genotype
// matrix (or NULL) with its row ids and its life-history data.frame (or
// NULL). Returns the list of data.frames, the counts and the messages, with
// the results held by the attribute "run" for write_results.
extern "C" SEXP parentage_run(SEXP param_, SEXP keywords_, SEXP values_, SEXP matrix_, SEXP ids_,
                              SEXP coding_, SEXP life_, SEXP threads_, SEXP assignments_) {
    BEGIN_RCPP
    auto run = std::make_unique<Run>();
    parentage::CollectedMessages sink;
    parentage::Settings s;
    const Rcpp::CharacterVector keywords(keywords_), values(values_);
    try {
        if (!Rf_isNull(param_))
            parentage::read_parameter_file(s, Rcpp::as<std::string>(param_), sink);
        for (R_xlen_t k = 0; k < keywords.size(); ++k)
            parentage::set_value(s, Rcpp::as<std::string>(keywords[k]),
                                 Rcpp::as<std::string>(values[k]));
        const int threads = Rcpp::as<int>(threads_);
        if (threads != 0) parentage::set_value(s, "threads", std::to_string(threads));
    } catch (const parentage::Error& e) {
        Rcpp::stop(trimmed(e.what()));
    }
    run->assignments_file = s.assignments_file;
    run->loci_file = s.loci_file;
    run->simulation_asked = !s.assignments_file.empty() || !s.report_file.empty() ||
                            !s.pedigree_file.empty() || s.simulation_only;
    if (Rcpp::as<bool>(assignments_) && s.likelihoods != 0 && s.assignments_file.empty() &&
        s.report_file.empty() && s.pedigree_file.empty())
        s.assignments_file = "assignments.tsv";

    parentage::GenotypeMatrix m;
    std::vector<parentage::LifeColumn> columns;
    const bool with_matrix = !Rf_isNull(matrix_);
    if (with_matrix) {
        // R's matrices are by columns; NA_integer_ is negative and NA_real_
        // NaN: both read as missing.
        const SEXP dim = Rf_getAttrib(matrix_, R_DimSymbol);
        if (Rf_isNull(dim) || Rf_length(dim) != 2)
            Rcpp::stop("the genotype matrix must be a matrix (individuals by columns)");
        if (TYPEOF(matrix_) == INTSXP)
            m.type = parentage::MatrixElement::int32, m.data = INTEGER(matrix_);
        else if (TYPEOF(matrix_) == REALSXP)
            m.type = parentage::MatrixElement::float64, m.data = REAL(matrix_);
        else
            Rcpp::stop("the genotype matrix must hold numbers (0/1/2 allele counts or allele "
                       "codes, -9 or NA where missing), not values of type " +
                       std::string(Rf_type2char(TYPEOF(matrix_))));
        m.rows = INTEGER(dim)[0];
        m.columns = INTEGER(dim)[1];
        m.row_step = 1;
        m.column_step = m.rows;
        const std::string coding = Rcpp::as<std::string>(coding_);
        if (coding == "counts")
            m.coding = parentage::GenotypeCoding::allele_counts;
        else if (coding == "alleles")
            m.coding = parentage::GenotypeCoding::allele_pairs;
        else
            Rcpp::stop("coding = \"" + coding +
                       "\": the coding is \"counts\" (0/1/2 copies of each SNP's second allele) "
                       "or \"alleles\" (two allele codes per locus)");
        m.ids = Rcpp::as<std::vector<std::string>>(ids_);
        // The column names, when the matrix has them, name the loci.
        const SEXP dimnames = Rf_getAttrib(matrix_, R_DimNamesSymbol);
        if (!Rf_isNull(dimnames) && Rf_length(dimnames) == 2 &&
            TYPEOF(VECTOR_ELT(dimnames, 1)) == STRSXP)
            m.column_names = Rcpp::as<std::vector<std::string>>(VECTOR_ELT(dimnames, 1));
        if (!Rf_isNull(life_)) {
            const Rcpp::List life(life_);
            const Rcpp::CharacterVector names(life.names());
            for (R_xlen_t k = 0; k < life.size(); ++k)
                columns.push_back(life_column(Rcpp::as<std::string>(names[k]), life[k]));
        }
    }

    std::string failure;
    int status = 0;
    std::unique_ptr<parentage::GenotypeArrays> arrays;
    const bool ended = parentage::run_in_background(
        [&](const std::atomic<bool>& cancel) {
            try {
                if (with_matrix) {
                    arrays =
                        std::make_unique<parentage::GenotypeArrays>(parentage::read_genotype_matrix(
                            m, Rf_isNull(life_) ? nullptr : &columns, s, sink, &cancel));
                    run->other_names = arrays->other_column_names;
                }
                parentage::RunOptions o;
                o.cancel = &cancel;
                o.arrays_taken = arrays.get();
                run->results = parentage::run(s, sink, o);
            } catch (const parentage::Error& e) {
                failure = e.what();
                status = e.status();
            }
        },
        interrupted);
    if (!ended || status == 130) throw Rcpp::internal::InterruptedException();
    if (status != 0) Rcpp::stop(trimmed(failure));

    const parentage::Results& r = run->results;
    const Rcpp::CharacterVector pop = id_strings(r);
    // Without assignments (none asked, or the exclusion-only search) their
    // frames are NULL.
    const bool assigned = r.settings.likelihoods != 0 &&
                          !(r.settings.assignments_file.empty() && r.settings.report_file.empty() &&
                            r.settings.pedigree_file.empty());
    // The marker summary, made after the run when its settings named no loci
    // file; not with assignments = FALSE (only what the settings ask).
    const bool with_loci = Rcpp::as<bool>(assignments_) || !run->loci_file.empty();
    // The tables are made on threads of their own (the marker summary is one
    // pass over every genotype) while this one turns them into data.frames.
    const auto later = [](auto make) { return std::async(std::launch::async, make); };
    const auto none = [] { return parentage::Table(); };
    auto assignments =
        assigned ? later([&r] { return parentage::assignment_table(r); }) : later(none);
    auto pedigree = assigned ? later([&r] { return parentage::pedigree_table(r); }) : later(none);
    auto loci = with_loci ? later([&r] { return parentage::loci_table(r); }) : later(none);
    const std::vector<std::string>& names = run->other_names;
    auto pairs = later([&r, &names] { return parentage::pair_table(r, names); });
    auto mothers = later([&r, &names] { return parentage::mother_table(r, names); });
    auto fathers = later([&r, &names] { return parentage::father_table(r, names); });
    Rcpp::List out = Rcpp::List::create(
        Rcpp::Named("assignments") = assigned ? data_frame(assignments.get(), pop) : R_NilValue,
        Rcpp::Named("pairs") = data_frame(pairs.get(), pop),
        Rcpp::Named("mothers") = data_frame(mothers.get(), pop),
        Rcpp::Named("fathers") = data_frame(fathers.get(), pop),
        Rcpp::Named("without") = data_frame(parentage::without_table(r), pop),
        Rcpp::Named("loci") = with_loci ? data_frame(loci.get(), pop) : R_NilValue,
        Rcpp::Named("rates") = data_frame(parentage::thresholds_table(r), pop),
        Rcpp::Named("pedigree") = assigned ? data_frame(pedigree.get(), pop) : R_NilValue,
        Rcpp::Named("counts") = counts(r), Rcpp::Named("warnings") = texts(sink.warnings()),
        Rcpp::Named("notes") = texts(sink.notes()));
    out.attr("run") = Rcpp::XPtr<Run>(run.release(), true);
    out.attr("class") = "parentage_results";
    return out;
    END_RCPP
}

// Writes the files the caller's settings named into `folder`.
extern "C" SEXP parentage_write(SEXP run_, SEXP folder_) {
    BEGIN_RCPP
    if (TYPEOF(run_) != EXTPTRSXP || R_ExternalPtrAddr(run_) == nullptr)
        Rcpp::stop("these results are no longer held in memory (a saved copy keeps the frames "
                   "only): run again to write the files");
    Run& run = *static_cast<Run*>(R_ExternalPtrAddr(run_));
    parentage::Settings& s = run.results.settings;
    const parentage::Settings kept = s;
    s.assignments_file = run.assignments_file;
    s.loci_file = run.loci_file;
    if (!run.simulation_asked) s.thresholds_file.clear();
    std::string failure;
    try {
        parentage::CollectedMessages sink;
        parentage::write_result_files(run.results, Rcpp::as<std::string>(folder_), sink);
    } catch (const parentage::Error& e) {
        failure = e.what();
    }
    s = kept;
    if (!failure.empty()) Rcpp::stop(trimmed(failure));
    return R_NilValue;
    END_RCPP
}

extern "C" SEXP parentage_version_() {
    BEGIN_RCPP
    return Rcpp::wrap(std::string(parentage::version()));
    END_RCPP
}

static const R_CallMethodDef call_methods[] = {
    {"parentage_run", reinterpret_cast<DL_FUNC>(&parentage_run), 9},
    {"parentage_write", reinterpret_cast<DL_FUNC>(&parentage_write), 2},
    {"parentage_version_", reinterpret_cast<DL_FUNC>(&parentage_version_), 0},
    {nullptr, nullptr, 0}};

extern "C" void R_init_parentage(DllInfo* dll) {
    R_registerRoutines(dll, nullptr, call_methods, nullptr, nullptr);
    R_useDynamicSymbols(dll, FALSE);
}
