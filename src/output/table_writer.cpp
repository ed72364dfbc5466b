#include "output/table_writer.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>
#include <vector>

#include <parentage/error.h>

#include "common/parallel.h"
#include "input/genotype_files.h"
#include "input/plink.h"
#include "output/result_files.h"

namespace parentage {

ConvertedTable convert_to_table(Settings& settings, const std::string& output, Messages& messages) {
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

    InputCopies copies;
    const FileReading l =
        read_genotype_files(settings, thread_count(settings.threads), copies, messages);

    // Written beside its final name and renamed once complete, so that a
    // failed conversion leaves no half table (and an earlier one intact).
    const std::string provisional = output + ".parentage-tmp-" + std::to_string(::getpid());
    std::ostringstream param;
    {
        std::ofstream table(provisional, std::ios::binary | std::ios::trunc);
        if (!table.is_open())
            throw Error("\nCouldn't write " + output + ": " +
                        std::error_code(errno, std::generic_category()).message() + "\n");
        write_table(l, table, param, output, settings);
        table.flush();
        if (!table) {
            table.close();
            std::remove(provisional.c_str());
            throw Error("\nCouldn't write " + output + " (disk full?)\n");
        }
    }
    std::error_code ec;
    std::filesystem::rename(provisional, output, ec);
    if (ec) {
        std::remove(provisional.c_str());
        throw Error("\nCouldn't write " + output + ": " + ec.message() + "\n");
    }
    return {param.str(), l.individuals.size(), l.geno.locus_count()};
}

} // namespace parentage
