#include "cli/convert.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "common/messages.h"
#include "common/parallel.h"
#include "input/genotype_files.h"
#include "input/plink.h"
#include "settings/settings.h"

namespace parentage {

namespace {
namespace fs = std::filesystem;

[[noreturn]] void refuse(const std::string& message) {
    throw Error("parentage convert: " + message +
                    "\nTry 'parentage convert --help' for more information.\n",
                2);
}

bool same_file(const std::string& a, const std::string& b) {
    std::error_code ec;
    if (fs::absolute(a, ec).lexically_normal() == fs::absolute(b, ec).lexically_normal())
        return true;
    return fs::equivalent(a, b, ec) && !ec;
}
} // namespace

std::string convert_help() {
    return "Usage: parentage convert (--vcf FILE | --bed PREFIX) [--life FILE] -o TABLE\n"
           "Writes the genotype files a run would read as the equivalent input table\n"
           "(TAB separated, a header line, \"?\" for a missing value, every individual\n"
           "and every locus), and prints on standard output the parameter-file lines\n"
           "that read it; for example:\n"
           "  parentage convert --vcf calls.vcf.gz --life life.tsv -o table.txt > layout.txt\n"
           "\nOptions:\n"
           "  --vcf FILE            a VCF or BCF file (plain or bgzipped)\n"
           "  --bed PREFIX          the PLINK set PREFIX.bed, PREFIX.bim, PREFIX.fam\n"
           "  --life FILE           the life-history table beside it\n"
           "  -o, --output TABLE    the table to write (replaced if it exists; never one\n"
           "                        of the files read)\n"
           "  --set KEY=VALUE       a parameter-file entry, such as missing_data=NA for\n"
           "                        the life table's code, or threads=N\n"
           "  -h, --help            print this help and exit\n";
}

int run_convert(const std::vector<std::string>& args) {
    std::string output;
    std::vector<std::pair<const Setting*, std::string>> entries;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string arg = args[i], value;
        bool joined = false;
        if (arg.rfind("--", 0) == 0 && arg.find('=') != std::string::npos) {
            value = arg.substr(arg.find('=') + 1);
            arg = arg.substr(0, arg.find('='));
            joined = true;
        }
        if (arg == "-h" || arg == "--help") {
            std::cout << convert_help() << std::flush;
            return 0;
        }
        const bool known = arg == "--vcf" || arg == "--bed" || arg == "--life" || arg == "-o" ||
                           arg == "--output" || arg == "--set";
        if (!known)
            refuse(
                (arg.size() > 1 && arg[0] == '-' ? "unknown option '" : "unexpected argument '") +
                arg + "'");
        if (!joined) {
            if (i + 1 == args.size()) refuse("option '" + arg + "' needs a value");
            value = args[++i];
        }
        if (value.empty()) refuse("option '" + arg + "' needs a value");
        if (arg == "-o" || arg == "--output") {
            output = value;
            continue;
        }
        std::string key = arg.substr(2);
        if (arg == "--set") {
            const std::size_t equal = value.find('=');
            if (equal == std::string::npos) refuse("--set " + value + ": an entry is KEY=VALUE");
            key = value.substr(0, equal);
            value = value.substr(equal + 1);
        }
        const Setting* r = find_setting(key);
        if (r == nullptr) refuse("--set " + value + ": unknown keyword '" + key + "'");
        const std::string reason = refused_value(*r, value);
        if (!reason.empty()) refuse(arg + " " + value + ": bad value for " + key + ": " + reason);
        entries.emplace_back(r, value);
    }
    for (const auto& [r, value] : entries) {
        std::istringstream s(value);
        if (read_value(*r, s)) note_given(*r);
    }
    if (settings.vcf_file.empty() && settings.bed_prefix.empty())
        refuse("give --vcf FILE or --bed PREFIX");
    if (output.empty()) refuse("give the table to write with -o TABLE");

    std::vector<std::string> read_count;
    if (!settings.vcf_file.empty()) read_count.push_back(settings.vcf_file);
    if (!settings.bed_prefix.empty())
        for (const char* end : {".bed", ".bim", ".fam"})
            read_count.push_back(plink_prefix(settings.bed_prefix) + end);
    if (!settings.life_file.empty()) read_count.push_back(settings.life_file);
    for (const std::string& l : read_count)
        if (same_file(output, l))
            throw Error("\nThe table to write, " + output + ", is the same file as " + l +
                        ", which is read\n");

    const FileReading l = read_genotype_files(thread_count());

    // Written beside its final name and renamed once complete, so that a
    // failed conversion leaves no half table (and an earlier one intact).
    const std::string provisional = output + ".parentage-tmp-" + std::to_string(::getpid());
    std::ostringstream param;
    {
        std::ofstream table(provisional, std::ios::binary | std::ios::trunc);
        if (!table.is_open())
            throw Error("\nCouldn't write " + output + ": " +
                        std::error_code(errno, std::generic_category()).message() + "\n");
        write_table(l, table, param, output);
        table.flush();
        if (!table) {
            table.close();
            std::remove(provisional.c_str());
            throw Error("\nCouldn't write " + output + " (disk full?)\n");
        }
    }
    std::error_code ec;
    fs::rename(provisional, output, ec);
    if (ec) {
        std::remove(provisional.c_str());
        throw Error("\nCouldn't write " + output + ": " + ec.message() + "\n");
    }
    std::cout << param.str() << std::flush;
    tell("Wrote " + std::to_string(l.individuals.size()) + " individuals and " +
         std::to_string(l.geno.locus_count()) + " loci to " + output + "\n");
    return 0;
}

} // namespace parentage
