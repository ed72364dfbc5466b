// VCF and BCF files (plain or bgzipped), read through htslib when the build
// has it.
#pragma once

#include <cstddef>
#include <string>

#include "common/messages.h"
#include "input/file_genotypes.h"
#include "input/input_text.h"

namespace parentage {

// Reads the VCF or BCF file `name`, decompressing on up to `threads` threads
// and decoding its variants there, a block of about `block` bytes a thread
// at a time (0: 4 MiB); the result and the messages are the same for every
// value of both. Each variant is a locus; a diploid GT call gives the two
// allele indices plus 1 (phase ignored), a missing allele 0, packed in
// as few bits as the locus needs (FileGenotypes::calls). A variant without GT, with a
// call that is not diploid, or with more than 255 alleles is skipped, each
// kind counted in one warning. Stops the run (`Error`) on a file that cannot
// be opened or read, is not a VCF or BCF, has no sample, no GT field in its
// header or a sample name given twice; a line of a text VCF with other
// columns than its samples', an allele index that is none of the site's
// alleles, GT values that are not whole numbers, a variant given twice; and
// in a build without htslib. A pipe is read once, into `copies`, and a file
// found there is read from its copy (the fuzz target's input).
FileGenotypes read_vcf(const std::string& name, int threads, InputCopies& copies,
                       Messages& messages, std::size_t block = 0);

} // namespace parentage
