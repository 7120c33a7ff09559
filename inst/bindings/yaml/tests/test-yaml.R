# The libyaml binding, generated from yaml.h with the annotations beside this folder: a
# document parsed into events, whose payloads are anonymous structs in a union
# (ev$data$scalar$value), and a parse error raised as a classed condition.

# The events of a YAML text: their types and, for scalars, their values.
yaml_events <- function(text) {
  input <- nativeBuffer(charToRaw(text))   # the parser reads it while it parses: kept here
  parser <- new_yaml_parser_s()
  yaml_parser_initialize(parser)
  yaml_parser_set_input_string(parser, input, length(input))
  types <- character()
  values <- character()
  repeat {
    ev <- new_yaml_event_s()
    yaml_parser_parse(parser, ev)
    type <- names(ev$type)
    types <- c(types, type)
    if (identical(type, "YAML_SCALAR_EVENT")) values <- c(values, ev$data$scalar$value)
    if (identical(type, "YAML_STREAM_END_EVENT")) break
  }
  list(types = types, values = values)
}

test_that("a document parses into its events, scalars read through the event's union", {
  got <- yaml_events("name: quorvel\nlist: [1, two]\n")
  expect_identical(got$values, c("name", "quorvel", "list", "1", "two"))
  expect_identical(got$types, c("YAML_STREAM_START_EVENT", "YAML_DOCUMENT_START_EVENT",
                                "YAML_MAPPING_START_EVENT", "YAML_SCALAR_EVENT",
                                "YAML_SCALAR_EVENT", "YAML_SCALAR_EVENT",
                                "YAML_SEQUENCE_START_EVENT", "YAML_SCALAR_EVENT",
                                "YAML_SCALAR_EVENT", "YAML_SEQUENCE_END_EVENT",
                                "YAML_MAPPING_END_EVENT", "YAML_DOCUMENT_END_EVENT",
                                "YAML_STREAM_END_EVENT"))
})

test_that("the members of the event's anonymous union are fields of their own", {
  ev <- new_yaml_event_s()
  expect_setequal(names(ev$data), c("stream_start", "document_start", "document_end", "alias",
                                    "scalar", "sequence_start", "mapping_start"))
  expect_true(all(c("value", "length", "anchor", "tag", "style") %in% names(ev$data$scalar)))
  # An anonymous type has no constructor of its own.
  expect_false(exists("new_yaml_event_s_data", where = asNamespace("qvyaml")))
  # Scalar values: plain and quoted, with anchors and tags read as strings.
  parser <- new_yaml_parser_s()
  yaml_parser_initialize(parser)
  input <- nativeBuffer(charToRaw("--- &a !t 'quoted text'\n"))
  yaml_parser_set_input_string(parser, input, length(input))
  ev <- new_yaml_event_s()
  repeat {
    yaml_parser_parse(parser, ev <- new_yaml_event_s())
    if (identical(names(ev$type), "YAML_SCALAR_EVENT")) break
  }
  expect_identical(list(ev$data$scalar$value, ev$data$scalar$anchor, ev$data$scalar$tag),
                   list("quoted text", "a", "!t"))
  expect_identical(names(ev$data$scalar$style), "YAML_SINGLE_QUOTED_SCALAR_STYLE")
  # Text that the library owns is never set from R.
  expect_error(ev$data$scalar$value <- "x", "no field 'value' that R can set")
})

test_that("a malformed document raises a yamlError with the parser's message", {
  err <- tryCatch(yaml_events("a: [1, 2\nb: }"), yamlError = function(e) e)
  expect_s3_class(err, "yamlError")
  expect_identical(err$code, 0L)
  expect_match(conditionMessage(err), "^yaml_parser_parse failed: did not find expected")
})

test_that("the library's version and help from its header comments", {
  expect_match(yaml_get_version_string(), "^[0-9]+[.][0-9]+[.][0-9]+$")
  v <- yaml_get_version()
  expect_identical(paste(v$major, v$minor, v$patch, sep = "."), yaml_get_version_string())
})

test_that("help pages carry the documentation comments of yaml.h", {
  rd <- tools::Rd_db("qvyaml")
  text <- function(page) paste(unlist(rd[[page]]), collapse = "")
  expect_match(text("yaml_parser_parse.Rd"), "Parse the input stream and produce the next parsing event.",
               fixed = TRUE)
  expect_match(text("yaml_parser_parse.Rd"), "A parser object.", fixed = TRUE)
})

test_that("the annotations leave no unchecked length and no pointer written with no length", {
  cov <- read.csv(system.file("binding-coverage.csv", package = "qvyaml"))
  expect_identical(grep("unchecked length|unbounded write", cov$detail, value = TRUE), character())
})
