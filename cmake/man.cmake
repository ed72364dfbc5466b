# Writes the manual page OUTPUT from `PROGRAM --help` and `--version`:
#   cmake -DPROGRAM=path/to/parentage -DOUTPUT=parentage.1 -P man.cmake
# The page is the help itself, preformatted, with its section titles in bold,
# so that the two cannot differ. No date is written: the same build gives
# the same page.
execute_process(COMMAND ${PROGRAM} --version OUTPUT_VARIABLE version
                RESULT_VARIABLE status OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} --version failed: ${status}")
endif()
execute_process(COMMAND ${PROGRAM} --help OUTPUT_VARIABLE help RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} --help failed: ${status}")
endif()

# The usage line becomes the synopsis; the rest is the description.
string(REGEX REPLACE "^Usage: [^\n]*\n" "" text "${help}")
# roff: a backslash is \e, a minus is \- (a plain one may print as a hyphen,
# which a copied option would not match), and a line may not start with a
# control character.
string(REPLACE "\\" "\\e" text "${text}")
string(REPLACE "-" "\\-" text "${text}")
string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" text "${text}")
# Section titles: unindented lines ending with ':'.
string(REGEX REPLACE "\n([A-Z][^\n]*:)\n" "\n.B \\1\n" text "${text}")

file(WRITE ${OUTPUT}
  ".TH PARENTAGE 1 \"\" \"${version}\" \"User Commands\"\n"
  ".SH NAME\n"
  "parentage \\- parentage analysis of a sampled population genotyped at codominant loci\n"
  ".SH SYNOPSIS\n"
  ".B parentage\n"
  "[\\fIOPTION\\fR]...\n"
  ".SH DESCRIPTION\n"
  ".\\\" The help is up to 79 columns wide: almost no indent keeps it within 80.\n"
  ".in 1\n"
  ".nf\n"
  "${text}"
  ".fi\n")
