# The yaml-cpp binding, generated from yaml-cpp/yaml.h and the library's headers it includes:
# documents loaded into nodes, values read through instances of Node::as<T>, and the
# library's exceptions (YAML::ParserException and the conversion errors) as classed R
# conditions.

skip_if_not_installed("bit64")
suppressPackageStartupMessages(library(bit64))

test_that("documents load into nodes of their kinds, read as R values", {
  cases <- list(
    list("2.5", "Scalar", function(n) n$as_double(), 2.5),
    list("42", "Scalar", function(n) n$as_int(), 42L),
    list("yes", "Scalar", function(n) n$as_bool(), TRUE),
    list("hi there", "Scalar", function(n) n$as_string(), "hi there"),
    list("[1, 2, 3]", "Sequence", function(n) as.integer(n$size()), 3L),
    list("a: 1\nb: [x, y]", "Map", function(n) as.integer(n$size()), 2L),
    list("~", "Null", function(n) n$IsNull(), TRUE))
  for (case in cases) {
    node <- YAML_Load(case[[1]])
    expect_identical(names(node$Type()), case[[2]], label = case[[1]])
    expect_identical(case[[3]](node), case[[4]], label = case[[1]])
  }
  expect_identical(YAML_Load("hi there")$Scalar(), "hi there")
})

test_that("nodes are built from R, printed and dumped as YAML that loads back", {
  seq <- YAML_Node(YAML_NodeType_value$Sequence)
  for (x in c("alpha", "beta gamma", "42")) seq$push_back(YAML_Node(x))
  expect_true(seq$IsSequence())
  expect_identical(as.integer(seq$size()), 3L)
  expect_identical(YAML_Dump(seq), "- alpha\n- beta gamma\n- 42")
  expect_identical(format(seq), YAML_Dump(seq))
  back <- YAML_Load(YAML_Dump(seq))
  expect_identical(YAML_Dump(back), YAML_Dump(seq))
  # A clone is a node of its own: growing it leaves the original as it was.
  copy <- YAML_Clone(back)
  copy$push_back(YAML_Node("delta"))
  expect_identical(c(as.integer(back$size()), as.integer(copy$size())), c(3L, 4L))
  doc <- "name: Ada\nyears: [1815, 1852]"
  expect_identical(YAML_Dump(YAML_Load(doc)), doc)
})

test_that("malformed YAML is a ParserException condition with the library's message", {
  e <- tryCatch(YAML_Load("a: [1, 2\nb: c"), error = function(e) e)
  expect_identical(class(e), c("YAML::ParserException", "YAML::Exception", "std::runtime_error",
                               "std::exception", "cppException", "error", "condition"))
  expect_identical(conditionMessage(e),
                   "yaml-cpp: error at line 2, column 2: end of sequence flow not found")
  expect_identical(e$msg, "end of sequence flow not found")
  expect_identical(e$cppClass, "YAML::ParserException")
  # The exception's mark (a YAML::Mark member): counted from 0, where the message counts from 1.
  expect_identical(c(e$mark_pos, e$mark_line, e$mark_column), c(10L, 1L, 1L))
  deeper <- tryCatch(YAML_Load("a: 1\nb: 2\nc: {x: 1\n"), `YAML::ParserException` = function(e) e)
  expect_identical(deeper$mark_line, 3L)
  expect_match(conditionMessage(deeper), sprintf("line %d, column %d", deeper$mark_line + 1L,
                                                 deeper$mark_column + 1L), fixed = TRUE)
})

test_that("a value that is not of the type asked for is a conversion condition", {
  e <- tryCatch(YAML_Load("abc")$as_int(), `YAML::BadConversion` = function(e) e)
  expect_s3_class(e, "YAML::RepresentationException")
  expect_identical(e$msg, "bad conversion")
  expect_match(conditionMessage(e), "line 1, column 1", fixed = TRUE)
  # The node is unharmed and reads as what it is.
  expect_identical(YAML_Load("abc")$as_string(), "abc")
})

test_that("a stream of documents loads into a list of nodes, each R's own", {
  docs <- YAML_LoadAll("---\nname: Ada\n---\n[1, 2, 3]\n---\nplain\n")
  expect_length(docs, 3L)
  expect_identical(vapply(docs, function(d) names(d$Type()), ""), c("Map", "Sequence", "Scalar"))
  expect_identical(vapply(docs, YAML_Dump, ""), c("name: Ada", "[1, 2, 3]", "plain"))
  # Each node outlives the call, and growing one leaves the others as they were.
  invisible(gc())
  docs[[2]]$push_back(YAML_Node("4"))
  expect_identical(c(as.integer(docs[[2]]$size()), as.integer(docs[[1]]$size())), c(4L, 1L))
  expect_length(YAML_LoadAll(""), 0L)
  e <- tryCatch(YAML_LoadAll("---\na: [1\n"), error = function(e) e)
  expect_s3_class(e, "YAML::ParserException")
  # What the library writes to a stream comes back under the stream's name (no input: none).
  expect_identical(YAML_Parser()$PrintTokens(), list(out = ""))
})

test_that("a sequence is indexed by position, counted from 0 as in C++", {
  seq <- YAML_Load("[a, b, c]")
  expect_identical(vapply(0:2, function(i) seq[[i]]$as_string(), ""), c("a", "b", "c"))
  # A position beyond the end is a node that is not defined, as the library gives it.
  expect_false(seq[[5L]]$IsDefined())
  expect_identical(YAML_Load("{x: 1}")[[0L]]$IsDefined(), FALSE)
})

test_that("a map is indexed by key, and its entries are assigned through the index", {
  doc <- YAML_Load("name: Ada\nborn: 1815\nworks: [notes, tables]\nplace: {city: London}")
  expect_identical(doc[["name"]]$as_string(), "Ada")
  expect_identical(doc[["born"]]$as_int(), 1815L)
  expect_identical(as.integer(doc[["works"]]$size()), 2L)
  expect_identical(doc[["place"]][["city"]]$as_string(), "London")
  # A missing key gives a node that is not defined; reading it is the library's error.
  expect_false(doc[["nosuch"]]$IsDefined())
  # A node tests as a logical as in C++ (operator bool, operator!): whether it is defined.
  expect_identical(c(as.logical(doc[["name"]]), as.logical(doc[["nosuch"]]), !doc[["nosuch"]]),
                   c(TRUE, FALSE, TRUE))
  expect_error(doc[["nosuch"]]$as_string(), class = "YAML::BadConversion")
  # Assigning writes into the document: a string, a node, and a new key.
  doc[["name"]] <- "Ada Lovelace"
  doc[["place"]][["city"]] <- "Marylebone"
  doc[["field"]] <- YAML_Load("[mathematics, computing]")
  expect_identical(YAML_Dump(doc), paste("name: Ada Lovelace", "born: 1815", "works: [notes, tables]",
                                         "place: {city: Marylebone}", "field: [mathematics, computing]",
                                         sep = "\n"))
  back <- YAML_Load(YAML_Dump(doc))
  expect_identical(back[["field"]]$size(), 2)
  expect_identical(back[["place"]][["city"]]$as_string(), "Marylebone")
  # Nodes compare as the library's operator== does: the same node, not an equal value.
  expect_true(doc[["name"]] == doc[["name"]])
  expect_false(YAML_Load("a") == YAML_Load("a"))
  expect_error(doc[["name"]] <- list(), "no overload")
  # Reading a key that is not there leaves the document as it was.
  before <- YAML_Dump(doc)
  invisible(doc[["absent"]]$IsDefined())
  expect_identical(c(YAML_Dump(doc), as.character(doc$size())), c(before, "5"))
})
