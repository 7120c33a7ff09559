# The expat binding, generated from expat.h with the annotations beside this folder: handlers
# set on a parser (no user-data argument) are called by the later XML_Parse calls on it.

# Parses text with element and character-data handlers that collect what expat reports.
collect <- function(text, chunks = 1L) {
  got <- new.env()
  got$events <- character()
  got$text <- character()
  parser <- XML_ParserCreate("UTF-8")
  XML_SetElementHandler(parser,
                        function(data, name, atts) {
                          got$events <- c(got$events, paste0("<", name))
                          got$atts <- c(got$atts, list(atts))
                        },
                        function(data, name) got$events <- c(got$events, paste0("/", name)))
  XML_SetCharacterDataHandler(parser, function(data, s, len) {
    stopifnot(nchar(s, "bytes") == len)
    got$text <- c(got$text, s)
  })
  bytes <- charToRaw(text)
  parts <- split(bytes, ceiling(seq_along(bytes) * chunks / length(bytes)))
  for (i in seq_along(parts)) XML_Parse(parser, parts[[i]], isFinal = i == length(parts))
  got$parser <- parser
  got
}

test_that("a document's elements and text reach the R handlers", {
  doc <- "<list id=\"7\" kind=\"a\">\n<item>one</item><item>two</item></list>"
  for (chunks in c(1L, 5L)) {
    got <- collect(doc, chunks)
    expect_identical(got$events, c("<list", "<item", "/item", "<item", "/item", "/list"))
    expect_identical(paste(got$text, collapse = ""), "\nonetwo")
    # Attributes arrive as the NULL-terminated name, value array of the handler.
    expect_identical(got$atts[[1]], c("id", "7", "kind", "a"))
  }
  # Its position in the input: a size, a plain number.
  expect_identical(XML_GetCurrentLineNumber(got$parser), 2)
})

test_that("an R error in a handler is the parse call's error", {
  parser <- XML_ParserCreate("UTF-8")
  seen <- 0L
  XML_SetElementHandler(parser, function(data, name, atts) {
    seen <<- seen + 1L
    if (name == "bad") stop("no element named bad, please")
  }, NULL)
  expect_error(XML_Parse(parser, "<a><bad/><c/><d/></a>", isFinal = TRUE), "no element named bad, please")
  # The failed handler is not called again after its error.
  expect_identical(seen, 2L)
})

test_that("a malformed document raises the library's error", {
  parser <- XML_ParserCreate("UTF-8")
  err <- tryCatch(XML_Parse(parser, "<a><b></a>", isFinal = TRUE), expatError = function(e) e)
  expect_s3_class(err, "expatError")
  expect_match(conditionMessage(err), "mismatched tag")
  code <- XML_GetErrorCode(parser)
  expect_identical(names(code), "XML_ERROR_TAG_MISMATCH")
  expect_identical(as.integer(code), XML_ERROR_TAG_MISMATCH)
  expect_identical(XML_ErrorString(XML_ERROR_SYNTAX), "syntax error")
  # The length of the text is checked against it before expat reads.
  expect_error(XML_Parse(XML_ParserCreate("UTF-8"), "<a/>", 100L, TRUE), "len")
})

test_that("a parser freed by hand is ended for every reference", {
  parser <- XML_ParserCreate("UTF-8")
  XML_ParserFree(parser)
  expect_error(XML_Parse(parser, "<a/>", isFinal = TRUE), "ended by XML_ParserFree")
})

test_that("the annotations leave no unchecked length and no pointer written with no length", {
  cov <- read.csv(system.file("binding-coverage.csv", package = "qvexpat"))
  expect_identical(grep("unchecked length|unbounded write", cov$detail, value = TRUE), character())
})
