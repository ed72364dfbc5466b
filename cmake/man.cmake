# Writes the manual page SORTIE from `PROGRAMME --help` and `--version`:
#   cmake -DPROGRAMME=path/to/parentage -DSORTIE=parentage.1 -P man.cmake
# The page is the help itself, preformatted, with its section titles in bold,
# so that the two cannot differ. No date is written: the same build gives
# the same page.
execute_process(COMMAND ${PROGRAMME} --version OUTPUT_VARIABLE version
                RESULT_VARIABLE statut OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT statut EQUAL 0)
  message(FATAL_ERROR "${PROGRAMME} --version failed: ${statut}")
endif()
execute_process(COMMAND ${PROGRAMME} --help OUTPUT_VARIABLE aide RESULT_VARIABLE statut)
if(NOT statut EQUAL 0)
  message(FATAL_ERROR "${PROGRAMME} --help failed: ${statut}")
endif()

# The usage line becomes the synopsis; the rest is the description.
string(REGEX REPLACE "^Usage: [^\n]*\n" "" texte "${aide}")
# roff: a backslash is \e, a minus is \- (a plain one may print as a hyphen,
# which a copied option would not match), and a line may not start with a
# control character.
string(REPLACE "\\" "\\e" texte "${texte}")
string(REPLACE "-" "\\-" texte "${texte}")
string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" texte "${texte}")
# Section titles: unindented lines ending with ':'.
string(REGEX REPLACE "\n([A-Z][^\n]*:)\n" "\n.B \\1\n" texte "${texte}")

file(WRITE ${SORTIE}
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
  "${texte}"
  ".fi\n")
