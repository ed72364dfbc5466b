test_that("the bundled example held in R gives the command line's files and frames", {
  need_cli()
  where <- file.path(tempdir(), "example")
  dir.create(where, showWarnings = FALSE)
  file.copy(file.path(examples, c("input.txt", "param.txt")), where, overwrite = TRUE)
  run_cli(where, cli_asked)
  t <- read.delim(file.path(examples, "input.txt"), na.strings = "?",
                  colClasses = c(id = "character", sex = "character", mother = "character"))
  g <- as.matrix(t[, -(1:5)])
  rownames(g) <- t$id
  r <- run(param = file.path(examples, "param.txt"), genotypes = g, life = t[, 1:5],
           coding = "alleles", settings = asked, threads = 3)
  same_answers(r, where)
  expect_equal(unlist(r$counts[c("females", "males", "unknown_sex", "loci")]),
               c(females = 109, males = 98, unknown_sex = 10, loci = 12))
  expect_true(r$counts$loops_dropped > 0)
})

test_that("a 0/1/2 matrix with -9 and an ID/Sex/BirthYear frame give the table's files", {
  need_cli()
  s <- simulated()
  where <- file.path(tempdir(), "simulated")
  dir.create(where, showWarnings = FALSE)
  write_table(file.path(where, "input.txt"), s$g, s$life)
  writeLines(simulated_param, file.path(where, "param.txt"))
  run_cli(where, cli_asked)
  storage.mode(s$g) <- "integer"
  r <- run(param = file.path(where, "param.txt"), genotypes = s$g, life = s$life,
           settings = asked, threads = 2)
  same_answers(r, where)
  expect_equal(r$counts$unknown_sex, sum(s$life$Sex >= 3))
})

test_that("the frames hold the assignments when the settings name no file", {
  s <- simulated(seed = 3)
  r <- run(genotypes = s$g, life = s$life,
           settings = list(max_incomp = 3, max_missing = 40, simulate = 200), threads = 2)
  expect_equal(nrow(r$assignments), r$counts$offspring)
  expect_true(sum(!is.na(r$assignments$pair_prob)) > 40)
  expect_equal(nrow(r$pedigree), nrow(s$g))
  expect_type(r$pairs$offspring, "character")
  expect_type(r$pairs$mother_mismatches, "integer")
  out <- file.path(tempdir(), "plain")
  write_results(r, out)
  expect_setequal(list.files(out), c("pair.txt", "mother.txt", "father.txt", "without.txt"))
  plain <- run(genotypes = s$g, life = s$life, assignments = FALSE,
               settings = list(max_incomp = 3, max_missing = 40), threads = 2)
  expect_null(plain$assignments)
  expect_null(plain$pedigree)
  expect_null(plain$loci)
  expect_equal(nrow(r$loci), ncol(s$g) + 1)
  expect_equal(plain$pairs, r$pairs)
})

test_that("an interrupt stops a run, and R goes on", {
  skip_on_os("windows")
  s <- simulated(seed = 5)
  job <- parallel::mcparallel(tryCatch({
    run(genotypes = s$g, life = s$life, threads = 2,
        settings = list(max_incomp = 3, max_missing = 40, simulate = 10000000))
    "finished"
  }, interrupt = function(e) "interrupted"))
  Sys.sleep(1.5)
  tools::pskill(job$pid, tools::SIGINT)
  result <- parallel::mccollect(job, wait = TRUE, timeout = 60)
  expect_equal(unname(unlist(result)), "interrupted")
})

test_that("bad input stops with a clear message", {
  s <- simulated(founders = 10, offspring = 4, snps = 20)
  g <- s$g
  chars <- g
  storage.mode(chars) <- "character"
  twice <- g
  rownames(twice)[2] <- rownames(twice)[1]
  bad <- g
  bad[2, 3] <- 3
  cases <- list(
    list(list(genotypes = g[1, ]), "must be a matrix"),
    list(list(genotypes = chars), "must hold numbers"),
    list(list(genotypes = unname(g)), "row names"),
    list(list(genotypes = twice), "given twice"),
    list(list(genotypes = g, settings = list(no_such_keyword = 1)), "no_such_keyword"),
    list(list(genotypes = g, settings = list(max_incomp = "many")), "max_incomp"),
    list(list(genotypes = bad), "not an allele count"),
    list(list(genotypes = g[, -1], coding = "alleles"), "even number"),
    list(list(genotypes = g, life = rbind(s$life, s$life[1, ])), "given twice"),
    list(list(genotypes = g, life = data.frame(name = rownames(g))), "no id column"),
    list(list(table = file.path(tempdir(), "no-such-input.txt")), "no-such-input"),
    list(list(genotypes = g, table = "input.txt"), "in memory .* and in files"),
    list(list(genotypes = g, life = "life.tsv"), "in memory .* and in files"))
  for (case in cases) expect_error(do.call(run, case[[1]]), case[[2]])
})
