# The TinyXML-2 binding, generated from tinyxml2.h: documents parsed and built, a visitor
# (tinyxml2::XMLVisitor) implemented in R and driven by the library's Accept(), the printer,
# and the library's error codes.

xml_text <- paste0("<library city='Oslo'><book id='1' lang='en'>Dune</book>",
                   "<!-- shelved --><book id='2'/></library>")

parsed <- function(text = xml_text) {
  doc <- tinyxml2_XMLDocument()
  expect_identical(names(doc$Parse(text)), "XML_SUCCESS")
  doc
}

# A visitor whose methods record each node in order: every overload of VisitEnter, VisitExit
# and Visit reaches one R function, told apart by its arguments' classes.
recording_visitor <- function(log) {
  attrs <- function(a) {
    out <- character()
    while (!is.null(a)) {
      out <- c(out, paste0(a$Name(), "=", a$Value()))
      a <- a$Next()
    }
    out
  }
  tinyxml2_XMLVisitor_R(list(
    VisitEnter = function(node, attribute) {
      if (missing(attribute)) log$add("enter document")
      else log$add(paste(c(paste0("<", node$Name()), attrs(attribute)), collapse = " "))
      TRUE
    },
    VisitExit = function(node) {
      log$add(if (is(node, "qvtinyxml2.tinyxml2.XMLElement")) paste0("/", node$Name())
              else "exit document")
      TRUE
    },
    Visit = function(node) {
      kind <- if (is(node, "qvtinyxml2.tinyxml2.XMLText")) "text" else "comment"
      log$add(paste(kind, node$Value()))
      TRUE
    }))
}

new_log <- function() {
  entries <- character()
  list(add = function(x) entries <<- c(entries, x), get = function() entries)
}

test_that("a parsed document is read through its elements and attributes", {
  doc <- parsed()
  root <- doc$RootElement()
  expect_identical(root$Name(), "library")
  expect_identical(root$Attribute("city"), "Oslo")
  book <- root$FirstChildElement("book")
  expect_identical(book$GetText(), "Dune")
  expect_identical(book$IntAttribute("id"), 1L)
  second <- book$NextSiblingElement("book")
  expect_identical(second$IntAttribute("id"), 2L)
  expect_null(second$NextSiblingElement("book"))
  expect_identical(names(doc$ErrorID()), "XML_SUCCESS")
})

test_that("an R visitor walks the document in order through Accept", {
  doc <- parsed()
  log <- new_log()
  expect_true(doc$Accept(recording_visitor(log)))
  expect_identical(log$get(), c("enter document", "<library city=Oslo", "<book id=1 lang=en",
                                "text Dune", "/book", "comment  shelved ", "<book id=2", "/book",
                                "/library", "exit document"))
  # A visitor that answers FALSE skips an element's children, as the library says.
  log2 <- new_log()
  skipper <- tinyxml2_XMLVisitor_R(list(VisitEnter = function(node, attribute) {
    if (!missing(attribute)) log2$add(node$Name())
    missing(attribute) || node$Name() != "book"
  }, Visit = function(node) { log2$add(node$Value()); TRUE }))
  doc$Accept(skipper)
  expect_identical(log2$get(), c("library", "book", " shelved ", "book"))
})

test_that("an R error in a visitor method ends the walk and reaches the caller as itself", {
  doc <- parsed()
  calls <- 0L
  cnd <- structure(class = c("shelfError", "error", "condition"),
                   list(message = "no such shelf", call = NULL))
  failing <- tinyxml2_XMLVisitor_R(list(VisitEnter = function(node, attribute) {
    calls <<- calls + 1L
    if (!missing(attribute) && node$Name() == "book") stop(cnd)
    TRUE
  }))
  caught <- tryCatch(doc$Accept(failing), shelfError = function(e) e)
  expect_identical(caught, cnd)
  expect_identical(calls, 3L)  # the document, the library, the first book; nothing after
  # The document is unharmed and can be walked again.
  log <- new_log()
  expect_true(doc$Accept(recording_visitor(log)))
  expect_length(log$get(), 10L)
})

test_that("a document is built from R and printed", {
  doc <- tinyxml2_XMLDocument()
  doc$InsertEndChild(doc$NewDeclaration())
  root <- doc$NewElement("books")
  doc$InsertEndChild(root)
  for (title in c("Dune", "Emma")) {
    b <- doc$NewElement("book")
    b$SetAttribute("year", nchar(title) * 500L)
    b$SetText(title)
    root$InsertEndChild(b)
  }
  printer <- tinyxml2_XMLPrinter()
  doc$Print(printer)
  expected <- paste0("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<books>\n",
                     "    <book year=\"2000\">Dune</book>\n",
                     "    <book year=\"2000\">Emma</book>\n</books>\n")
  expect_identical(printer$CStr(), expected)
  # The printer is itself a visitor: Accept drives it as Print does.
  compact <- tinyxml2_XMLPrinter(TRUE)
  expect_true(doc$Accept(compact))
  expect_identical(compact$CStr(), gsub("\n *", "", expected))
  # What was printed parses back to the same titles.
  back <- parsed(printer$CStr())
  expect_identical(back$RootElement()$LastChildElement()$GetText(), "Emma")
})

test_that("nodes R holds end when their document deletes them; a null target is the node's document", {
  doc <- tinyxml2_XMLDocument()
  doc$Parse("<a><b>one</b></a>")
  b <- doc$RootElement()$FirstChildElement("b")
  # Building and moving nodes leaves the others in place.
  doc$RootElement()$InsertEndChild(doc$NewElement("c"))
  expect_identical(b$GetText(), "one")
  cases <- list(
    list("Parse", function(d) d$Parse("<z/>")),
    list("Clear", function(d) d$Clear()),
    list("DeepCopy into it", function(d) tinyxml2_XMLDocument()$DeepCopy(d)))
  for (case in cases) {
    d <- tinyxml2_XMLDocument()
    d$Parse("<a><b>one</b></a>")
    node <- d$RootElement()$FirstChildElement("b")
    case[[2]](d)
    e <- tryCatch(node$GetText(), error = function(e) e)
    expect_s3_class(e, "endedReferenceError")
    expect_match(conditionMessage(e), "inside an object that tinyxml2::XMLDocument::", fixed = TRUE,
                 label = case[[1]])
  }
  # NULL where the library documents a null pointer; refused where it would crash.
  copy <- b$DeepClone(NULL)
  expect_identical(copy$ToElement()$GetText(), "one")
  expect_error(doc$RootElement()$InsertEndChild(NULL), "must be a tinyxml2::XMLNode object, not NULL",
               fixed = TRUE)
})

test_that("malformed XML gives the library's error code, line and message", {
  doc <- tinyxml2_XMLDocument()
  err <- doc$Parse("<a>\n<b></a>")
  expect_identical(names(err), "XML_ERROR_MISMATCHED_ELEMENT")
  expect_true(doc$Error())
  expect_identical(doc$ErrorLineNum(), 2L)
  expect_match(doc$ErrorStr(), "XML_ERROR_MISMATCHED_ELEMENT", fixed = TRUE)
  expect_null(doc$RootElement())
})

test_that("a node keeps its document alive after the document's last reference goes", {
  el <- parsed()$RootElement()$FirstChildElement("book")
  gc()
  expect_identical(el$GetText(), "Dune")
  expect_identical(el$Parent()$ToElement()$Name(), "library")
})
