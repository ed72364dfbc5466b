\name{run}
\alias{run}
\alias{write_results}
\alias{parentage_version}
\alias{print.parentage_results}
\title{Parentage analysis: candidate parents and assignments as data frames}
\description{
Runs the parentage analysis of a sampled population (every offspring's
candidate mothers, fathers and parent pairs, by exclusion and likelihood,
and its assignment with simulated confidence levels) and returns the
results as data frames. No file is written unless \code{write_results} is
called.
}
\usage{
run(param = NULL, table = NULL, vcf = NULL, bed = NULL, life = NULL,
    genotypes = NULL, settings = list(), threads = 0, coding = "counts",
    assignments = TRUE)
write_results(results, folder = ".")
parentage_version()
}
\arguments{
\item{param}{a parameter file, read as the command line reads it (the file
  names in it are taken from the working directory).}
\item{table}{the input table (the keyword \code{input}).}
\item{vcf}{a VCF or BCF file.}
\item{bed}{the prefix of a PLINK \code{.bed}/\code{.bim}/\code{.fam} set.}
\item{life}{the life-history table: a file name, or, with \code{genotypes},
  a data.frame with columns \code{id}, \code{sex} (F or M), \code{birth},
  \code{death}, \code{mother}, \code{father}, or as the R pedigree packages
  name them: \code{ID}, \code{Sex} (1 female, 2 male, 3 unknown, 4
  hermaphrodite, which may be either parent), \code{BirthYear} (negative:
  unknown), optional \code{BY.min}, \code{BY.max} and \code{YearLast} (the
  last year of reproduction). Other columns are kept in the results.}
\item{genotypes}{a matrix (or a data.frame of numbers) of individuals by
  columns with the ids as row names: 0/1/2 copies of each SNP's second
  allele (\code{coding = "counts"}), or two allele codes per locus
  (\code{coding = "alleles"}); negative (-9) or \code{NA} where missing.}
\item{settings}{a named list of keyword = value, applied after
  \code{param}, with the checks of the command line's \code{--set}.}
\item{threads}{the threads of the search; 0: those of the settings (every
  core by default).}
\item{coding}{how the matrix holds the loci: \code{"counts"} or
  \code{"alleles"}.}
\item{assignments}{make the assignments and the pedigree (with the
  likelihood search), and so simulate their confidence levels, as a run
  with the \code{assignments} setting does, even when the settings name no
  such file; \code{FALSE}: only what the settings ask, as the command line
  would do (\code{assignments}, \code{pedigree} and, without the
  \code{loci} setting, \code{loci} are then \code{NULL}).}
\item{results}{the value of \code{run}.}
\item{folder}{where to write the files the settings name.}
}
\value{
A list of class \code{parentage_results} with the data.frames
\code{assignments}, \code{pairs}, \code{mothers}, \code{fathers},
\code{without}, \code{loci}, \code{rates} and \code{pedigree} (the columns
of the result files of the same names; identifiers unpadded, values at full
precision, \code{NA} where the files write NA or an unknown date), the list
\code{counts} and the character vectors \code{warnings} and \code{notes}.
\code{write_results} writes the files the settings name, byte for byte
those of the command line with the same settings. The run can be stopped
with Ctrl-C (or Esc); nothing is then returned or written.
}
\examples{
# 20 parents at 200 SNPs (0/1/2) and an offspring of each pair of them.
set.seed(1)
p <- matrix(sample(0:2, 20 * 200, TRUE), 20, 200)
kid <- function(m, f) rbinom(200, 1, p[m, ] / 2) + rbinom(200, 1, p[f, ] / 2)
g <- rbind(p, t(sapply(1:10, function(k) kid(2 * k - 1, 2 * k))))
rownames(g) <- sprintf("A\%02d", 1:30)
lh <- data.frame(ID = rownames(g), Sex = c(rep(1:2, 10), rep(3, 10)),
                 BirthYear = rep(c(2000, 2003), c(20, 10)))
r <- run(genotypes = g, life = lh, settings = list(simulate = 200), threads = 2)
r
tail(r$assignments[, c("offspring", "mother", "father", "pair_prob")])
}
