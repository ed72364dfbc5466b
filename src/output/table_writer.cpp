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

    // Written beside its final name and renamed once complete, as a run's
    // result files are: a failed or interrupted conversion leaves no half
    // table (and an earlier one intact), and a read-only table is kept.
    std::ostringstream param;
    ResultFiles files(std::vector<std::string>{output});
    write_table(l, files.stream(0), param, output, settings);
    files.close_all();
    return {param.str(), l.individuals.size(), l.geno.locus_count()};
}

} // namespace parentage
