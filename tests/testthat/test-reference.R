# The C reference is read from the installed header's comments (quorvelReference(), the
# vignette "c-interface"): every name that Quorvel.so exports has an entry there, with the
# linkage under which it is exported, and the reader gets families, contracts, linkage and
# class members right on a header written for the test.

skip_under_checker("the reference is read and knitted by R code only")

# The table of exported names, read from test-exports.R without running its tests.
exported_names <- local({
  env <- new.env()
  for (e in parse(test_path("test-exports.R"), keep.source = FALSE)) {
    if (is.call(e) && identical(e[[1]], as.name("<-")) &&
        identical(e[[2]], as.name("expected_exports"))) {
      eval(e, env)
    }
  }
  unlist(env$expected_exports, use.names = FALSE)
})

# The reference entry that stands for an exported symbol: a class for its vtable and type
# information, Class::member for a member, the plain name for everything else. C++ names
# carry their signature; C names do not.
reference_entry <- function(symbol) {
  if (grepl("^(vtable|typeinfo|typeinfo name) for ", symbol)) {
    return(list(name = sub("^.* for ", "", symbol), linkage = "C++"))
  }
  if (grepl("(", symbol, fixed = TRUE)) {
    return(list(name = sub("\\(.*$", "", symbol), linkage = "C++"))
  }
  list(name = symbol, linkage = "C")
}

reference <- quorvelReference()
reference_md <- quorvelReference(format = "markdown")
headings <- grep("^### `", reference_md, value = TRUE)

test_that("the table of exported names was read", {
  expect_gt(length(exported_names), 40)
  expect_true("R_getNativeReference" %in% exported_names)
})

test_that("every exported name has an entry in the reference, with its linkage", {
  missing <- character()
  wrong_linkage <- character()
  for (symbol in exported_names) {
    want <- reference_entry(symbol)
    rows <- reference[reference$name == want$name, ]
    if (!nrow(rows) || !any(headings == paste0("### `", want$name, "`"))) {
      missing <- c(missing, symbol)
    } else if (!want$linkage %in% rows$linkage) {
      wrong_linkage <- c(wrong_linkage, symbol)
    }
  }
  expect_identical(missing, character())
  expect_identical(wrong_linkage, character())
})

test_that("the reference marks exactly the package's .Call entry points", {
  expect_setequal(reference$name[reference$call_entry], Quorvel:::.entry_points)
})

test_that("the built vignette holds every exported name", {
  skip_if_not_installed("knitr")
  rmd <- c(test_path("..", "..", "vignettes", "c-interface.Rmd"),
           system.file("doc", "c-interface.Rmd", package = "Quorvel"))
  rmd <- rmd[nzchar(rmd) & file.exists(rmd)]
  skip_if(!length(rmd), "the vignette's source is neither in the source tree nor installed")
  out <- tempfile(fileext = ".md")
  on.exit(unlink(out))
  suppressMessages(knitr::knit(rmd[1], out, quiet = TRUE, envir = new.env()))
  text <- readLines(out)
  names <- unique(vapply(exported_names, function(s) reference_entry(s)$name, ""))
  expect_identical(names[!paste0("### `", names, "`") %in% text], character())
})

# A small header in the layout of Quorvel.h, with the constructs the reader must handle.
sample_header <- c(
  "/* sample.h: the introduction.",
  " *",
  " * Its second paragraph. */",
  "#ifndef SAMPLE_H",
  "#define SAMPLE_H",
  "",
  "/* Marks exports. */",
  "#define API attribute_visible",
  "",
  "/* A record; freed by nobody. */",
  "typedef struct rec {",
  "    int n; /* a count */",
  "} rec;",
  "",
  "#ifdef __cplusplus",
  "extern \"C\" {",
  "#endif",
  "",
  "/* First family: what it is about. */",
  "API SEXP first_make(void *address, const char *name);",
  "/* Raises for a null address.",
  " * Caller frees. */",
  "API void *first_get(SEXP x, void (*destroy)(void *), const int dims[]);",
  "API int first_plain(SEXP x); /* not read: at the end of a line */",
  "",
  "/* Second family. Described on two",
  " * lines. */",
  "API SEXP second_entry(SEXP x);",
  "// A line comment contract.",
  "API extern SEXP second_global;",
  "/* The largest count. */",
  "#define SECOND_MAX 4",
  "",
  "/* Handles: with code in the comment,",
  " *",
  " *     static int k = 0;",
  " *     k++;",
  " *",
  " * and text after it. */",
  "typedef struct handle handle;",
  "",
  "/* What a call gives: codes. */",
  "enum {",
  "    H_OK = 0, /* fine */",
  "    H_FAIL = 1",
  "};",
  "",
  "/* A first phrase that runs well past eight words is no family title. */",
  "NORET API void handle_fail(handle *h, SEXP (*body)(handle *, void *), void *data);",
  "",
  "#ifdef __cplusplus",
  "} /* extern \"C\" */",
  "",
  "/* Third family (C++ linkage): the class. */",
  "class API Thing {",
  "  public:",
  "    /* Preserves x. */",
  "    Thing(SEXP x);",
  "    /* Inline, with braces in a string. */",
  "    virtual SEXP get() { return Rf_mkString(\"}{\"); }",
  "    Thing &operator=(const Thing &other) {",
  "        return *this;",
  "    }",
  "    [[noreturn]] void fail(SEXP call);",
  "",
  "  protected:",
  "    SEXP held;",
  "};",
  "API void third_raise(const char *cls, const char *message, ...);",
  "#endif",
  "#endif"
)

test_that("the reader finds families, contracts, linkage and members", {
  path <- tempfile(fileext = ".h")
  on.exit(unlink(path))
  writeLines(sample_header, path)
  ref <- quorvelReference(path)
  expected <- data.frame(
    name = c("API", "rec", "first_make", "first_get", "first_plain", "second_entry",
             "second_global", "SECOND_MAX", "handle", "H_OK, H_FAIL", "handle_fail", "Thing",
             "Thing::Thing", "Thing::get", "Thing::operator=", "Thing::fail", "Thing::held",
             "third_raise"),
    kind = c("macro", "type", "function", "function", "function", "function", "variable",
             "macro", "type", "type", "function", "class", "member", "member", "member", "member",
             "variable", "function"),
    linkage = c("C++", "C++", "C", "C", "C", "C", "C", "C", "C", "C", "C", "C++", "C++", "C++",
                "C++", "C++", "C++", "C++"),
    family = c("Types and macros", "Types and macros", "First family", "First family",
               "First family", "Second family", "Second family", "Second family", "Handles",
               "Handles",
               "Handles",
               "Third family (C++ linkage)", "Third family (C++ linkage)",
               "Third family (C++ linkage)", "Third family (C++ linkage)",
               "Third family (C++ linkage)", "Third family (C++ linkage)",
               "Third family (C++ linkage)"),
    contract = c("Marks exports.", "A record; freed by nobody.", "",
                 "Raises for a null address. Caller frees.", "", "",
                 "A line comment contract.", "The largest count.", "",
                 "What a call gives: codes.",
                 "A first phrase that runs well past eight words is no family title.", "",
                 "Preserves x.", "Inline, with braces in a string.", "", "", "", ""),
    inline = c(FALSE, FALSE, FALSE, FALSE, FALSE, FALSE, FALSE, FALSE, FALSE, FALSE, FALSE,
               FALSE, FALSE, TRUE, TRUE, FALSE, FALSE, FALSE),
    stringsAsFactors = FALSE)
  expect_identical(ref[, names(expected)], expected)
  expect_identical(unique(ref$family_text[ref$family == "Second family"]),
                   "Described on two lines.")
  expect_identical(attr(ref, "introduction"), "sample.h: the introduction.\n\nIts second paragraph.")
  expect_identical(ref$declaration[ref$name == "Thing::get"], "virtual SEXP get() { ... }")
  expect_identical(ref$declaration[ref$name == "rec"],
                   "typedef struct rec {\n    int n; /* a count */\n} rec;")
  expect_identical(unique(ref$family_text[ref$family == "Handles"]),
                   "with code in the comment,\n\n    static int k = 0;\n    k++;\n\nand text after it.")
  md <- quorvelReference(path, format = "markdown")
  expect_true(any(grepl("```cpp\nstatic int k = 0;\nk++;\n```", md, fixed = TRUE)))
  expect_true(all(paste0("### `", expected$name, "`") %in% md))
  expect_true("Raises for a null address. Caller frees." %in% md)
})

test_that("a header that does not exist is refused", {
  expect_error(quorvelReference(tempfile()),
               "'header' must be the path of a header file that exists", fixed = TRUE)
  expect_error(quorvelReference(NA_character_),
               "'header' must be the path of a header file that exists", fixed = TRUE)
  expect_error(quorvelReference(tempdir()),
               "'header' must be the path of a header file that exists", fixed = TRUE)
  expect_error(quorvelReference(format = "html"),
               "'format' must be \"data.frame\" or \"markdown\"", fixed = TRUE)
})
