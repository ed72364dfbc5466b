# Writes the manual page OUTPUT from `PROGRAM --help`, `--version` and the
# help of each command:
#   cmake -DPROGRAM=path/to/parentage -DOUTPUT=parentage.1 -P man.cmake
# The page is the help itself, preformatted, each section of the help (an
# unindented line ending with ':') a section of the page, then a section
# for each command, FILES and SEE ALSO, so that the help and the page cannot
# differ. No date is written: the same build gives the same page.
execute_process(COMMAND ${PROGRAM} --version OUTPUT_VARIABLE version
                RESULT_VARIABLE status OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} --version failed: ${status}")
endif()
# The first line: parentage X.Y.Z.
string(REGEX REPLACE "\n.*" "" version "${version}")

# roff: a backslash is \e, a minus is \- (a plain one may print as a hyphen,
# which a copied option would not match), and a line may not start with a
# control character. Each section title of the help becomes a section
# heading (upper case), the text between them preformatted.
function(to_roff help out)
  string(REGEX REPLACE "^Usage: [^\n]*\n" "" text "${help}")
  string(REPLACE "\\" "\\e" text "${text}")
  string(REPLACE "-" "\\-" text "${text}")
  string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" text "${text}")
  string(REGEX MATCHALL "\n[A-Z][^\n]*:\n" titles "${text}")
  foreach(t IN LISTS titles)
    string(STRIP "${t}" name)
    string(REGEX REPLACE ":$" "" name "${name}")
    string(REGEX REPLACE " \\(.*\\)$" "" name "${name}")
    string(TOUPPER "${name}" name)
    string(REPLACE "${t}" "\n.fi\n.SH ${name}\n.nf\n" text "${text}")
  endforeach()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

execute_process(COMMAND ${PROGRAM} --help OUTPUT_VARIABLE help RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} --help failed: ${status}")
endif()
to_roff("${help}" text)

set(commands "")
foreach(command simulate merge convert)
  execute_process(COMMAND ${PROGRAM} ${command} --help OUTPUT_VARIABLE h RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${PROGRAM} ${command} --help failed: ${status}")
  endif()
  string(REGEX MATCH "^Usage: [^\n]*" usage "${h}")
  string(REGEX REPLACE "^Usage: " "" usage "${usage}")
  string(REPLACE "-" "\\-" usage "${usage}")
  # A command's own sections are subsections of its section.
  to_roff("${h}" body)
  string(REPLACE ".SH " ".SS " body "${body}")
  string(TOUPPER "${command}" title)
  string(APPEND commands ".SH PARENTAGE ${title}\n.B ${usage}\n.in 1\n.nf\n${body}.fi\n")
endforeach()

file(WRITE ${OUTPUT}
  ".TH PARENTAGE 1 \"\" \"${version}\" \"User Commands\"\n"
  ".SH NAME\n"
  "parentage \\- parentage analysis of a sampled population genotyped at codominant loci\n"
  ".SH SYNOPSIS\n"
  ".B parentage\n"
  "[\\fIOPTION\\fR]...\n"
  ".br\n"
  ".B parentage\n"
  "\\fICOMMAND\\fR [\\fIOPTION\\fR]...\n"
  ".SH DESCRIPTION\n"
  ".\\\" The help is up to 79 columns wide: almost no indent keeps it within 80.\n"
  ".in 1\n"
  ".nf\n"
  "${text}"
  ".fi\n"
  "${commands}"
  ".SH FILES\n"
  ".TP\n.I param.txt\nthe parameter file, read when it is there (or the one \\-p names)\n"
  ".TP\n.I input.txt\nthe input table (#input, \\-\\-table)\n"
  ".TP\n.I pair.txt, mother.txt, father.txt, without.txt\nthe results of the search\n"
  ".TP\n.I PREFIX.log\nthe log of the run, with \\-\\-out PREFIX (or the file \\-\\-log names)\n"
  ".TP\n.I rates.tsv, rates.tsv.levels\nthe thresholds of the simulation and its levels, "
  "which the shards of a run with assignments read\n"
  ".TP\n.I NAME.K.ext, pair.K.txt.done\nthe files of shard K and its completion mark\n"
  ".SH SEE ALSO\n"
  "The README (installed with the documentation) explains every file, the assignments, "
  "the report and the workflows for Snakemake and Slurm.\n")
