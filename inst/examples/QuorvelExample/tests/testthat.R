library(testthat)
library(QuorvelExample)
test_check("QuorvelExample")
