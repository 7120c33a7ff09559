# Unloading Quorvel while native finalizers of its library are still registered: the library
# stays loaded, so the collector runs them later, each block is freed once, and Quorvel loads
# again in the same session.

unload_ways <- c(unloadNamespace = "unloadNamespace('Quorvel')",
                 detach = "detach('package:Quorvel', unload = TRUE)")

for (way in names(unload_ways)) {
  local({
    code <- unload_ways[[way]]
    test_that(paste("finalizers pending at", way, "run later, and Quorvel loads again"), {
      res <- run_child(c(
        "x <- addFinalizer(newInt())",
        "lst <- pointerList(list(x), finalize = TRUE)",
        "cat(addressOf(x), '\\n')",
        code,
        "stopifnot(!'Quorvel' %in% loadedNamespaces())",
        "rm(x, lst)",
        "invisible(gc())",
        "cat('collected\\n')",
        "suppressPackageStartupMessages(library(Quorvel))",
        "y <- addFinalizer(newInt())",
        "cat(isNilPointer(y), length(pointerList(list(y))), '\\n')",
        "cat(addressOf(y), '\\n')",
        "rm(y)",
        "invisible(gc())"
      ), fixture = FALSE)
      expect_identical(res$status, 0L, info = paste(res$stderr, collapse = "\n"))
      address <- trimws(res$stdout[1])
      again <- trimws(res$stdout[4])
      expect_identical(res$stdout[2:3], c("collected", "FALSE 1 "))
      finalized <- grep("^Finalizing ", res$stderr, value = TRUE)
      expect_length(finalized, 2)
      # The block made before the unload is freed once, the new one once; malloc may give the
      # new block the freed one's address.
      expect_identical(sum(finalized == paste("Finalizing", address)),
                       if (identical(again, address)) 2L else 1L)
      expect_identical(sum(finalized == paste("Finalizing", again)),
                       if (identical(again, address)) 2L else 1L)
    })
  })
}
