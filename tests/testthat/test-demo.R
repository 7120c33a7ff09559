# make demo (tools/example.R demo) from the source tree: its own output is one line, where it
# installed the example binding, before the demo's. Not run outside the source tree.

skip_on_cran()  # installs the example binding (CI runs it)

example_script <- normalizePath(test_path("..", "..", "tools", "example.R"), mustWork = FALSE)

if (file.exists(example_script)) {
  test_that("make demo prints where it installed the example, then only the demo", {
    lib <- tempfile("quorvel-demo-lib-")
    dir.create(lib)
    on.exit(unlink(lib, recursive = TRUE))
    libs <- paste(c(lib, .libPaths()), collapse = .Platform$path.sep)
    owd <- setwd(dirname(dirname(example_script)))
    on.exit(setwd(owd), add = TRUE)
    out <- suppressWarnings(system2(file.path(R.home("bin"), "Rscript"),
                                    c(shQuote(example_script), "demo"), stdout = TRUE,
                                    stderr = FALSE, env = paste0("R_LIBS=", shQuote(libs))))
    expect_null(attr(out, "status"))
    banner <- grep("^\tdemo\\(quorvel\\)$", out)
    expect_length(banner, 1)
    before <- out[seq_len(banner[1] - 1)]
    expect_identical(before[nzchar(trimws(before))],
                     paste("QuorvelExample installed in", normalizePath(lib), ""))
  })
}
