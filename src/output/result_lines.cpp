/*
 * Turns the search result of each offspring into text and writes it out in two stages. `add` has
 * `format_result` append lines to one OutputBuffer and changes nothing in the writer; `commit`
 * then sends the buffer to the four streams and numbers its console lines. Positions 0 to 3 stand
 * for pair, without, mother and father in both `files` and `streams_`, so the two orders must stay
 * equal. The line functions ask for room once, write through a bare pointer and hand the end back
 * to Text::end. The totals move only in `commit`, so chunks have to be committed in the order
 * their offspring should appear.
 */
#include "output/result_lines.h"

#include <charconv>
#include <cstring>

#include "search/assign.h"

namespace parentage {

namespace {

// ---- pieces of a line, written at p (the room asked for beforehand) ----

// A written form, 16 bytes at a time: the forms have room after them, and
// the line's room counts 16 more per form.
char* form(char* p, std::string_view w) {
    // Whole blocks are copied, so up to 15 bytes past the form are read and written: a form of 20
    // bytes copies 32 and returns p + 20, and the next piece overwrites the 12 spare ones. Use it
    // only for views with that much readable room behind them; other text goes through `word`.
    for (std::size_t k = 0; k < w.size(); k += 16) std::memcpy(p + k, w.data() + k, 16);
    return p + w.size();
}

char* word(char* p, std::string_view s) {
    // An empty view may have no data at all, which memcpy must not be given.
    if (!s.empty()) std::memcpy(p, s.data(), s.size());
    return p + s.size();
}

char* whole_number(char* p, long long v) {
    if (v >= 0 && v < 10) {
        *p = static_cast<char>('0' + v);
        return p + 1;
    }
    // 24 bytes hold any long long (at most 20 characters with its sign), so the error code needs
    // no check.
    return std::to_chars(p, p + 24, v).ptr;
}

// A probability as the streams write it with precision 4 (general notation,
// at most 4 significant digits), right-aligned in `width`.
char* probability(char* p, double v, std::size_t width) {
    char b[32];
    std::size_t n;
    // A shortcut for a common value: to_chars would give the same "0". Negative zero is left to
    // to_chars, which writes "-0".
    if (v == 0.0 && !std::signbit(v)) {
        b[0] = '0';
        n = 1;
    } else {
        n = static_cast<std::size_t>(
            std::to_chars(b, b + sizeof b, v, std::chars_format::general, 4).ptr - b);
    }
    // Pads on the left only and never cuts: with width 6, "1" gets five spaces before it and
    // "0.1235" none. Width 0 turns padding off.
    if (n < width) {
        std::memset(p, ' ', width - n);
        p += width - n;
    }
    std::memcpy(p, b, n);
    return p + n;
}

// Room for a line naming individuals of these written forms: the forms with
// their copy margin, four numbers, a probability, separators.
constexpr std::size_t line_rest = 4 * 24 + 40 + 16;

void pair_file_line(const LineContext& ctx, const OffspringResult& r, const PairLine& l, Text& t) {
    const std::string_view o = ctx.forms.form(r.i), m = ctx.forms.form(l.m),
                           f = ctx.forms.form(l.f);
    // One margin for each of the three forms, since each may be copied past its end. All the room
    // must be asked for before the first write, because nothing below checks the bounds.
    char* p = t.room(o.size() + m.size() + f.size() + 3 * WrittenForms::margin + line_rest);
    p = form(p, o);
    p = form(p, m);
    p = whole_number(p, l.e1m);
    *p++ = '\t';
    p = whole_number(p, l.gm);
    *p++ = '\t';
    p = form(p, f);
    p = whole_number(p, l.e1f);
    *p++ = '\t';
    p = whole_number(p, l.gf);
    *p++ = '\t';
    p = whole_number(p, l.e2);
    // Without likelihoods the column is left out whole, its tab included, so the lines of one run
    // all have the same number of fields.
    if (ctx.likelihood) {
        *p++ = '\t';
        p = probability(p, l.p, 6);
    }
    *p++ = '\n';
    t.end(p);
}

// The console line after its running count: the offspring's own count,
// then the pair.
void pair_console_line(const LineContext& ctx, const OffspringResult& r, const PairLine& l,
                       long long count, Text& t) {
    const std::string_view o = ctx.forms.form(r.i), m = ctx.forms.form(l.m),
                           f = ctx.forms.form(l.f);
    char* p = t.room(o.size() + m.size() + f.size() + 3 * WrittenForms::margin + line_rest);
    p = whole_number(p, count);
    *p++ = ' ';
    p = form(p, o);
    p = form(p, m);
    p = whole_number(p, l.e1m);
    *p++ = ' ';
    p = whole_number(p, l.gm);
    *p++ = ' ';
    p = form(p, f);
    p = whole_number(p, l.e1f);
    *p++ = ' ';
    p = whole_number(p, l.gf);
    *p++ = ' ';
    p = whole_number(p, l.e2);
    if (ctx.likelihood) {
        *p++ = ' ';
        p = probability(p, l.p, 0);
    }
    *p++ = '\n';
    t.end(p);
}

void parent_file_line(const LineContext& ctx, const OffspringResult& r, const ParentLine& l,
                      Text& t) {
    const bool likelihood = ctx.likelihood;
    const std::string_view o = ctx.forms.form(r.i), x = ctx.forms.form(l.x);
    // What stands between the offspring and the candidate. The fixed words bring their own space,
    // while a declared parent's id does not and gets one below. An ordinary line has nothing here.
    const std::string_view between =
        l.form == ParentLine::unknown ? (likelihood ? "unknown " : "NA ")
        : l.form == ParentLine::declared
            ? std::string_view(ctx.pop[static_cast<std::size_t>(l.declared_by)].id)
            : std::string_view(""); // not a default view: memcpy may not take its null data
    char* p = t.room(o.size() + x.size() + between.size() + 2 * WrittenForms::margin + line_rest);
    p = form(p, o);
    p = word(p, between);
    if (l.form == ParentLine::declared) *p++ = ' ';
    p = form(p, x);
    p = whole_number(p, l.e);
    *p++ = '\t';
    p = whole_number(p, l.g);
    if (likelihood) {
        *p++ = '\t';
        p = probability(p, l.p, 8);
    }
    *p++ = '\n';
    t.end(p);
}

} // namespace

void OutputBuffer::clear() {
    // What a buffer keeps between chunks: enough for the usual chunk, not
    // the text of the largest offspring seen by each buffer of the window.
    constexpr std::size_t most = std::size_t{2} << 20;
    for (Text& f : files) f.clear(most);
    console.clear(most);
    // clear() alone would keep the capacity; swapping with an empty vector gives the memory back.
    // With 8-byte offsets this happens once there is room for more than 262144 line ends.
    if (ends.capacity() * sizeof(std::size_t) > most) std::vector<std::size_t>().swap(ends);
    ends.clear();
    pairs_per_offspring.clear();
    pair_lines = with_candidate = with_pair = 0;
    decisions.clear();
}

// Counts what the buffer holds now, not the capacity it has reserved.
std::size_t OutputBuffer::bytes() const {
    std::size_t size = console.size() + ends.size() * sizeof(std::size_t) +
                       pairs_per_offspring.size() * sizeof(int) +
                       decisions.size() * sizeof(Assignment);
    for (const Text& f : files) size += f.size();
    return size;
}

void format_result(const LineContext& ctx, const OffspringResult& r, OutputBuffer& t) {
    long long count = 0;
    for (const PairLine& p : r.pairs) {
        pair_file_line(ctx, r, p, t.files[0]);
        if (ctx.settings.quiet == 0) {
            pair_console_line(ctx, r, p, ++count, t.console);
            // The offset just past this line in the whole console text, not its length. `commit`
            // cuts the text at these offsets to put a running count before each line.
            t.ends.push_back(t.console.size());
        }
    }
    for (const ParentLine& l : r.mothers) parent_file_line(ctx, r, l, t.files[2]);
    for (const ParentLine& l : r.fathers) parent_file_line(ctx, r, l, t.files[3]);
    if (r.without()) {
        t.files[1] += ctx.pop[static_cast<std::size_t>(r.i)].id;
        t.files[1] += '\n';
    } else {
        ++t.with_candidate;
    }
    t.pair_lines += static_cast<long long>(r.pairs.size());
    // One entry per offspring, also when it is 0: `commit` takes the length of this vector as the
    // number of offspring in the chunk.
    t.pairs_per_offspring.push_back(static_cast<int>(r.pairs.size()));
    if (!r.pairs.empty()) ++t.with_pair;
}

ResultWriter::ResultWriter(const SearchContext& ctx, const LineContext& lines, ResultFiles& files,
                           Messages& messages, long long offspring_total)
    : ctx_(ctx), lines_(lines), messages_(messages), streams_{&files.pair(), &files.without(),
                                                              &files.mother(), &files.father()},
      console_(ctx.settings.quiet == 0), offspring_total_(offspring_total) {}

std::unique_ptr<OffspringConsumer::Chunk> ResultWriter::new_chunk() const {
    return std::make_unique<OutputBuffer>();
}

void ResultWriter::add(const OffspringResult& r, Chunk& chunk) const {
    // The cast is unchecked, so the chunk has to be one that `new_chunk` made.
    OutputBuffer& t = static_cast<OutputBuffer&>(chunk);
    format_result(lines_, r, t);
    if (ctx_.make_assignments) t.decisions.push_back(assign(ctx_, r));
}

void ResultWriter::commit(const Chunk& chunk) {
    const OutputBuffer& t = static_cast<const OutputBuffer&>(chunk);
    const Settings& settings = ctx_.settings;
    if (!warned_ && total_ + t.pair_lines > pair_warning_threshold) {
        // The offspring whose lines pass the mark, whatever the chunks.
        long long lines = total_, offspring = done_;
        // Finds the offspring that crosses the mark inside the chunk. With 999990 lines before it
        // and offspring of 4, 5 and 6 pairs, the sums are 999994, 999999 and 1000005, so the third
        // is named.
        for (const int p : t.pairs_per_offspring) {
            ++offspring;
            lines += p;
            if (lines > pair_warning_threshold) break;
        }
        warned_ = true;
        const std::string begin = "\nMore than " + std::to_string(pair_warning_threshold) +
                                  " pair lines after " + std::to_string(offspring) + " of " +
                                  std::to_string(offspring_total_) + " offspring: ";
        if (settings.locus_count > 0)
            messages_.warn(begin + "max_incomp=" + std::to_string(settings.max_incompatible) +
                           " may be too loose for this panel of " +
                           std::to_string(settings.locus_count) +
                           (settings.locus_count == 1 ? " locus" : " loci") +
                           ", so that most candidates pass. The run goes on; a lower "
                           "#max_incomp gives fewer, likelier pairs\n");
        else
            messages_.warn(begin + "with no loci, every pair the dates allow is listed. The run "
                                   "goes on\n");
    }
    // Must come after the warning, which counts on from the offspring of the earlier chunks.
    done_ += static_cast<long long>(t.pairs_per_offspring.size());
    for (std::size_t f = 0; f < 4; ++f)
        streams_[f]->write(t.files[f].data(), static_cast<std::streamsize>(t.files[f].size()));
    decisions_.insert(decisions_.end(), t.decisions.begin(), t.decisions.end());
    if (console_) {
        console_text_.clear();
        std::size_t begin = 0;
        // Each line runs from the end of the one before to its own end. With ends 30 and 62 and 7
        // pairs so far, bytes 0 to 29 are numbered 8 and bytes 30 to 61 are numbered 9.
        for (const std::size_t end : t.ends) {
            char line[32];
            char* p = whole_number(line, ++total_);
            *p++ = ' ';
            console_text_.append(line, static_cast<std::size_t>(p - line));
            console_text_.append(t.console.data() + begin, end - begin);
            begin = end;
        }
        if (!console_text_.empty()) messages_.console(console_text_);
        // The loop has already counted each numbered line, so only pair lines without a console
        // line are added here; the total is thus the same as in the quiet branch.
        total_ += t.pair_lines - static_cast<long long>(t.ends.size());
    } else {
        total_ += t.pair_lines;
    }
    with_candidate_ += t.with_candidate;
    with_pair_ += t.with_pair;
}

void ResultWriter::finish() {
    // Reads the running total, so it belongs after the last commit.
    messages_.console(std::to_string(total_) + " pairs have been found\n", true);
}

} // namespace parentage
