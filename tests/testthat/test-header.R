# Quorvel.h compiles on its own, as C99 and as C++11, with every warning an error: generated
# glue comes in both languages.

compile_header <- function(compiler, std, ext) {
  dir <- tempfile("quorvel-header-")
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE))
  src <- file.path(dir, paste0("glue", ext))
  writeLines(c("#include <Quorvel.h>", "int glue_uses_quorvel(void);",
               "int glue_uses_quorvel(void) { return (int)sizeof(RPointerList); }"), src)
  rinc <- R.home("include")
  args <- c(paste0("-std=", std), "-Wall", "-Wextra", "-pedantic", "-Werror",
            paste0("-I", shQuote(quorvel_paths()$include)), paste0("-I", shQuote(rinc)),
            "-c", shQuote(src), "-o", shQuote(file.path(dir, "glue.o")))
  out <- suppressWarnings(system2(compiler, args, stdout = TRUE, stderr = TRUE))
  list(status = attr(out, "status") %||% 0L, output = out)
}

`%||%` <- function(a, b) if (is.null(a)) b else a

compilers <- data.frame(
  language = c("C99", "C++11", "C++17"),
  compiler = c("CC", "CXX", "CXX"),
  std = c("c99", "c++11", "c++17"),
  ext = c(".c", ".cpp", ".cpp")
)

for (i in seq_len(nrow(compilers))) {
  local({
    row <- compilers[i, ]
    test_that(paste("the header compiles alone as", row$language, "with -Werror"), {
      cc <- strsplit(system2(r_cmd(), c("CMD", "config", row$compiler), stdout = TRUE),
                     " ")[[1]][1]
      res <- compile_header(cc, row$std, row$ext)
      expect_identical(res$output, character())
      expect_identical(res$status, 0L)
    })
  })
}
