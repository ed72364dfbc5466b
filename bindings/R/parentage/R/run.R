
setting_text <- function(keyword, value) {
  if (length(value) != 1L || !(is.numeric(value) || is.character(value) || is.logical(value)))
    stop("setting ", keyword, ": give one number or one text")
  if (is.logical(value)) return(if (isTRUE(value)) "1" else "0")
  if (is.numeric(value)) return(format(value, scientific = FALSE, trim = TRUE, digits = 15))
  as.character(value)
}

genotype_matrix <- function(genotypes) {
  if (is.data.frame(genotypes)) {
    numeric <- vapply(genotypes, function(x) is.numeric(x) || all(is.na(x)), logical(1))
    if (!all(numeric))
      stop("the genotype matrix must hold numbers (0/1/2 allele counts or allele codes, ",
           "-9 or NA where missing); these columns do not: ",
           paste(utils::head(names(genotypes)[!numeric], 5), collapse = ", "))
    ids <- rownames(genotypes)
    genotypes <- as.matrix(genotypes)
    rownames(genotypes) <- ids
  }
  if (!is.matrix(genotypes))
    stop("the genotypes must be a matrix (individuals by columns) or a data.frame")
  if (!is.numeric(genotypes))
    stop("the genotype matrix must hold numbers (0/1/2 allele counts or allele codes, ",
         "-9 or NA where missing), not values of type ", typeof(genotypes))
  if (is.null(rownames(genotypes)))
    stop("the genotype matrix needs the ids of the individuals as its row names")
  genotypes
}

life_table <- function(life) {
  if (!is.data.frame(life)) stop("life must be a file name or a data.frame")
  columns <- lapply(life, function(x) if (is.factor(x)) as.character(x) else x)
  names(columns) <- names(life)
  columns
}

run <- function(param = NULL, table = NULL, vcf = NULL, bed = NULL, life = NULL,
                genotypes = NULL, settings = list(), threads = 0, coding = "counts",
                assignments = TRUE) {
  if (!is.null(genotypes)) {
    files <- c(if (!is.null(table)) "table", if (!is.null(vcf)) "vcf", if (!is.null(bed)) "bed",
               if (is.character(life)) "life (a file name)")
    if (length(files) > 0L)
      stop("the genotypes are given in memory (genotypes = ) and in files (",
           paste(files, collapse = ", "), "): give one of them; with a matrix, life is a ",
           "data.frame")
  }
  keywords <- character(0)
  values <- character(0)
  add <- function(k, v) {
    keywords <<- c(keywords, k)
    values <<- c(values, v)
  }
  for (k in c("table", "vcf", "bed")) {
    v <- get(k)
    if (!is.null(v)) {
      if (!is.character(v) || length(v) != 1L) stop(k, " must be a file name")
      add(if (k == "table") "input" else k, path.expand(v))
    }
  }
  life_columns <- NULL
  if (!is.null(life)) {
    if (is.character(life) && length(life) == 1L) {
      add("life", path.expand(life))
    } else if (is.null(genotypes)) {
      stop("a life-history data.frame goes with a genotype matrix (genotypes = ); ",
           "give a file name to read it with a file")
    } else {
      life_columns <- life_table(life)
    }
  }
  if (!is.list(settings) && !is.character(settings) && !is.numeric(settings))
    stop("settings must be a list of keyword = value")
  if (length(settings) > 0L && (is.null(names(settings)) || any(names(settings) == "")))
    stop("settings must name every keyword: list(keyword = value, ...)")
  for (k in names(settings)) add(k, setting_text(k, settings[[k]]))
  if (!is.numeric(threads) || length(threads) != 1L || is.na(threads) || threads < 0 ||
      threads != round(threads))
    stop("threads must be a number of threads, 0 for every core")
  ids <- NULL
  if (!is.null(genotypes)) {
    genotypes <- genotype_matrix(genotypes)
    ids <- as.character(rownames(genotypes))
  }
  if (!is.null(param)) param <- path.expand(param)
  .Call(parentage_run, param, keywords, values, genotypes, ids, as.character(coding),
        life_columns, as.integer(threads), isTRUE(assignments))
}

write_results <- function(results, folder = ".") {
  if (!inherits(results, "parentage_results")) stop("results must come from parentage::run")
  dir.create(folder, showWarnings = FALSE, recursive = TRUE)
  .Call(parentage_write, attr(results, "run"), path.expand(folder))
  invisible(results)
}

parentage_version <- function() .Call(parentage_version_)

print.parentage_results <- function(x, ...) {
  c <- x$counts
  cat(sprintf("parentage results: %d females, %d males, %d of unknown sex, %d loci, %s pairs\n",
              c$females, c$males, c$unknown_sex, c$loci, format(c$pairs)))
  cat("data frames: assignments, pairs, mothers, fathers, without, loci, rates, pedigree\n")
  invisible(x)
}
