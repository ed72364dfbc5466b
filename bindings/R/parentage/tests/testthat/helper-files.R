# The command line and the bundled example, named by the environment
# (bindings/R/check.sh sets them); the tests that compare with the command
# line are skipped without them.
cli_bin <- Sys.getenv("PARENTAGE_BIN")
examples <- Sys.getenv("PARENTAGE_EXAMPLES")

need_cli <- function() {
  if (!nzchar(cli_bin) || !file.exists(cli_bin) || !nzchar(examples))
    skip("PARENTAGE_BIN and PARENTAGE_EXAMPLES name no command line and example")
}

run_cli <- function(where, args = character(0)) {
  old <- setwd(where)
  on.exit(setwd(old))
  status <- system2(cli_bin, c("-q", "-t", "2", args), stdout = FALSE, stderr = FALSE)
  expect_equal(status, 0L)
}

# A frame's value against the file's text for it (4 significant digits in
# the files for reals; -1 an unknown date).
same_value <- function(v, token, date) {
  if (is.na(v)) return(token %in% c("NA", "unknown") || (date && token == "-1"))
  if (is.double(v)) {
    if (is.infinite(v)) return(token == if (v > 0) "Inf" else "-Inf")
    x <- as.numeric(token)
    return(abs(v - x) <= 6e-4 * abs(x) + 1e-300)
  }
  as.character(v) == token
}

# Every row and field of a frame against its file: TAB separated with a
# header, or padded fields without one.
check_frame <- function(frame, path) {
  lines <- readLines(path)
  header <- grepl("\\.tsv$", path)
  if (header) {
    expect_equal(strsplit(lines[1], "\t")[[1]], names(frame), info = path)
    rows <- strsplit(lines[-1], "\t")
  } else {
    rows <- strsplit(trimws(lines), "[ \t]+")
  }
  expect_equal(length(rows), nrow(frame), info = path)
  dates <- grepl("_(birth|death)$", names(frame))
  for (k in seq_along(rows)) {
    tokens <- rows[[k]]
    expect_equal(length(tokens), ncol(frame), info = paste(path, k))
    ok <- vapply(seq_along(tokens), function(c) same_value(frame[[c]][k], tokens[c], dates[c]),
                 logical(1))
    if (!all(ok))
      fail(sprintf("%s row %d column %s: %s against %s", basename(path), k,
                   names(frame)[!ok][1], format(frame[[which(!ok)[1]]][k]), tokens[!ok][1]))
  }
  succeed()
}

files <- c(pairs = "pair.txt", mothers = "mother.txt", fathers = "father.txt",
           without = "without.txt", assignments = "assignments.tsv", loci = "loci.tsv",
           pedigree = "pedigree.tsv", rates = "rates.tsv")
asked <- list(assignments = "assignments.tsv", loci = "loci.tsv", pedigree = "pedigree.tsv")
cli_asked <- c("--assignments", "assignments.tsv", "--loci", "loci.tsv",
               "--pedigree", "pedigree.tsv")

same_answers <- function(r, where) {
  out <- file.path(where, "from_r")
  write_results(r, out)
  expect_setequal(list.files(out), unname(files))
  for (f in files)
    expect_identical(readBin(file.path(out, f), "raw", 1e7),
                     readBin(file.path(where, f), "raw", 1e7), info = f)
  for (n in names(files)) check_frame(r[[n]], file.path(where, files[[n]]))
}

# A population of founders and their offspring at SNPs, held as the R
# pedigree packages hold it: 0/1/2 with -9 missing, ID/Sex/BirthYear.
simulated <- function(founders = 60, offspring = 80, snps = 120, seed = 7) {
  set.seed(seed)
  p <- runif(snps, 0.2, 0.8)
  hap <- function(n) matrix(rbinom(n * snps, 1, rep(p, each = n)), n, snps)
  f1 <- hap(founders)
  f2 <- hap(founders)
  sex <- rep(1:2, founders / 2)
  m <- sample(which(sex == 1), offspring, replace = TRUE)
  d <- sample(which(sex == 2), offspring, replace = TRUE)
  pick <- function(a, b, who) {
    k <- matrix(runif(offspring * snps) < 0.5, offspring, snps)
    ifelse(k, a[who, ], b[who, ])
  }
  kids <- pick(f1, f2, m) + pick(f1, f2, d)
  g <- rbind(f1 + f2, kids)
  g[runif(length(g)) < 0.02] <- -9
  ids <- sprintf("S%03d", seq_len(nrow(g)))
  rownames(g) <- ids
  birth <- c(rep(2000, founders), rep(2004, offspring))
  birth[runif(length(birth)) < 0.1] <- -9
  life <- data.frame(ID = ids, Sex = c(sex, sample(1:4, offspring, TRUE, c(.45, .45, .05, .05))),
                     BirthYear = birth)
  list(g = g, life = life)
}

# The same population as the command line's input table.
write_table <- function(path, g, life) {
  allele <- c("1\t1", "1\t2", "2\t2")
  body <- apply(g, 1, function(x) paste(ifelse(x < 0, "?\t?", allele[pmax(x, 0) + 1]),
                                       collapse = "\t"))
  sex <- ifelse(life$Sex == 1, "F", ifelse(life$Sex == 2, "M", "?"))
  birth <- ifelse(life$BirthYear < 0, "?", life$BirthYear)
  writeLines(paste(life$ID, sex, birth, body, sep = "\t"), path)
}

simulated_param <- c("#input=input.txt", "#missing_data=?", "#header=0", "#separator=tab",
                     "#sexe_col=2", "#birth_col=3", "#death_col=0", "#mother_col=0",
                     "#father_col=0", "#nb_other_col=0", "#nb_loci=120", "#age_dif_F=1",
                     "#age_dif_M=1", "#max_incomp=3", "#max_missing=20", "#cal_prob=1",
                     "#simulate=500")
