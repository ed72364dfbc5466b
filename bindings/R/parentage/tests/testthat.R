library(testthat)
library(parentage)
test_check("parentage")
