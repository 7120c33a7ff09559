# The JsonCpp binding, generated from json/value.h, json/reader.h and json/writer.h: a class
# with many overloaded constructors and methods, std::string and std::vector results, enums
# in a namespace, and the library's exceptions as classed R conditions.

test_that("constructors are chosen by the R types of their arguments", {
  cases <- list(
    list(Json_Value(42L), "intValue"),
    list(Json_Value(2.5), "realValue"),
    list(Json_Value("text"), "stringValue"),
    list(Json_Value(TRUE), "booleanValue"),
    list(Json_Value(Json_ValueType$objectValue), "objectValue"),
    list(Json_Value(), "nullValue"))
  for (case in cases) {
    expect_identical(names(case[[1]]$type()), case[[2]])
  }
  expect_identical(Json_Value(42L)$asInt(), 42L)
  expect_identical(Json_Value(2.5)$asDouble(), 2.5)
  expect_identical(Json_Value("text")$asString(), "text")
  expect_error(Json_Value(list(1)), "no overload of Json::Value::Value takes (list)", fixed = TRUE)
})

test_that("a document is parsed, read and written back", {
  reader <- Json_Reader()
  root <- Json_Value()
  expect_true(reader$parse('{"a": [1, 2, 3], "b": "text", "c": {"d": true}}', root))
  expect_identical(root$getMemberNames(), c("a", "b", "c"))
  expect_true(root$isMember("a"))
  a <- root$get("a", Json_Value())
  expect_true(a$isArray())
  expect_identical(a$size(), 3)
  expect_identical(root$get("b", Json_Value("none"))$asString(), "text")
  expect_identical(root$get("z", Json_Value("none"))$asString(), "none")
  expect_identical(Json_FastWriter()$write(root),
                   "{\"a\":[1,2,3],\"b\":\"text\",\"c\":{\"d\":true}}\n")
  bad <- Json_Value()
  expect_false(reader$parse("{bad json", bad))
  expect_match(reader$getFormattedErrorMessages(), "Missing '}' or object member name",
               fixed = TRUE)
})

test_that("values are built and changed in place through their methods", {
  v <- Json_Value(Json_ValueType$arrayValue)
  for (i in 1:3) v$append(Json_Value(i * 10L))
  expect_identical(v$size(), 3)
  expect_identical(Json_FastWriter()$write(v), "[10,20,30]\n")
  v$clear()
  expect_identical(v$size(), 0)
})

test_that("references into a value end when a call frees what the value holds", {
  v <- Json_Value(Json_ValueType$arrayValue)
  a <- v$append(Json_Value(1L))
  b <- v$append(Json_Value(2L))
  # Adding elements leaves the others in place.
  expect_identical(c(a$asInt(), b$asInt()), c(1L, 2L))
  v$clear()
  e <- tryCatch(a$asInt(), error = function(e) e)
  expect_s3_class(e, "endedReferenceError")
  expect_identical(conditionMessage(e),
                   "argument 'self' refers to a Json::Value inside an object that Json::Value::clear() changed: it can no longer be used")
  expect_error(Json_Value_asInt(b), "refers to a Json::Value inside an object", fixed = TRUE)
  expect_identical(v$size(), 0)
  # Members by key; a nested member ends with its parent member; assigning a member ends the
  # references into its old value, not the other members.
  o <- Json_Value(Json_ValueType$objectValue)
  o[["x"]] <- Json_Value(Json_ValueType$arrayValue)
  o[["y"]] <- Json_Value("kept")
  inner <- o[["x"]]$append(Json_Value(5L))
  y <- o[["y"]]
  o[["x"]] <- Json_Value(0L)
  expect_error(inner$asInt(), class = "endedReferenceError")
  expect_identical(y$asString(), "kept")
  cases <- list(
    list("removeMember", function(o) o$removeMember("y")),
    list("swap", function(o) o$swap(Json_Value())),
    list("parse into it", function(o) Json_Reader()$parse("[1]", o)))
  for (case in cases) {
    o <- Json_Value(Json_ValueType$objectValue)
    o[["y"]] <- Json_Value("gone")
    y <- o[["y"]]
    case[[2]](o)
    expect_error(y$asString(), class = "endedReferenceError", label = case[[1]])
  }
  # NULL where the library takes a null pointer; refused where it would be read.
  o <- Json_Value(Json_ValueType$objectValue)
  o[["k"]] <- Json_Value(1L)
  expect_true(o$removeMember("k", NULL))
  expect_false(o$isMember("k"))
  expect_error(Json_Value(1L)$swap(NULL), "must be a Json::Value object, not NULL", fixed = TRUE)
  # Through a swap, the other value's references end as well.
  w <- Json_Value(Json_ValueType$arrayValue)
  wa <- w$append(Json_Value(3L))
  Json_Value()$swap(w)
  expect_error(wa$asInt(), class = "endedReferenceError")
})

test_that("the library's exceptions are R conditions of their C++ classes", {
  e <- tryCatch(Json_Value("text")$asInt(), error = function(e) e)
  expect_s3_class(e, "Json::LogicError")
  expect_s3_class(e, "Json::Exception")
  expect_s3_class(e, "std::exception")
  expect_s3_class(e, "cppException")
  expect_identical(conditionMessage(e), "Value is not convertible to Int.")
  expect_identical(e$cppClass, "Json::LogicError")
  caught <- tryCatch(Json_Value(Json_ValueType$objectValue)$asInt(),
                     "Json::Exception" = function(e) "caught")
  expect_identical(caught, "caught")
})

test_that("wrong arguments are refused before the library runs", {
  expect_error(Json_Value_asInt(1), "must be a Json::Value object", fixed = TRUE)
  expect_error(Json_Reader()$parse(1, Json_Value()), "no overload of Json::Reader::parse", fixed = TRUE)
})

test_that("values made and dropped by the thousand are deleted by the collector", {
  # Too few objects fit in the slow runs for a count of cells to tell; valgrind and the
  # sanitizers look for leaks there themselves.
  skip_if(nzchar(Sys.getenv("BINDING_QUICK")), "counted in the plain run")
  n <- 10000
  invisible(gc())
  before <- gc()[1, 1]
  for (i in seq_len(n)) Json_Value("a string that the C++ object copies")
  expect_lt(gc()[1, 1] - before, n)
})

test_that("the typed accessor templates are bound for the annotated types", {
  v <- Json_Value(42L)
  expect_identical(list(v$as_int(), v$as_double(), v$is_int(), v$is_string(), v$as_bool()),
                   list(42L, 42, TRUE, FALSE, TRUE))
  expect_identical(Json_Value("text")$as_string(), "text")
  expect_error(Json_Value("text")$as_int(), class = "Json::Exception")
})

test_that("64-bit values are exact integer64s, an unsigned one above 2^63 - 1 as its 64 bits", {
  skip_if_not_installed("bit64")
  i64 <- bit64::as.integer64
  v <- Json_Value()
  expect_true(Json_Reader()$parse("18446744073709551614", v))
  expect_identical(v$asUInt64(), i64(-2))
  expect_true(Json_Reader()$parse("9007199254740993", v))
  expect_identical(v$asInt64(), i64("9007199254740993"))
  expect_identical(v$asLargestInt(), i64("9007199254740993"))
})

test_that("text goes in as UTF-8, and comes back marked for what it is", {
  reader <- Json_Reader()
  root <- Json_Value()
  expect_true(reader$parse('{"caf\u00e9": "\u00e9t\u00e9"}', root))
  name <- root$getMemberNames()
  expect_identical(name, "caf\u00e9")
  expect_identical(Encoding(name), "UTF-8")
  expect_identical(root$get(name, Json_Value())$asString(), "\u00e9t\u00e9")
  # A latin1 string is translated to UTF-8 on the way in.
  expect_true(root$isMember(iconv(name, "UTF-8", "latin1")))
  # Bytes that are no UTF-8 come back byte for byte, marked "bytes", and go back unchanged.
  doc <- rawToChar(as.raw(c(0x7b, 0x22, 0x63, 0xe9, 0x22, 0x3a, 0x31, 0x7d)))  # {"c\xe9":1}
  Encoding(doc) <- "bytes"
  odd <- Json_Value()
  expect_true(reader$parse(doc, odd))
  key <- odd$getMemberNames()
  expect_identical(Encoding(key), "bytes")
  expect_identical(charToRaw(key), as.raw(c(0x63, 0xe9)))
  expect_true(odd$isMember(key))
  # NA is no string: it never passes the text "NA".
  expect_error(Json_Value(NA_character_), "must not be NA")
})

test_that("parse errors come back as a list of structured errors; a writer writes to a stream", {
  reader <- Json_Reader()
  expect_false(reader$parse('{"a": }', Json_Value()))
  errs <- reader$getStructuredErrors()
  expect_length(errs, 1L)
  expect_identical(c(errs[[1]]$offset_start, errs[[1]]$offset_limit), c(6, 7))
  expect_identical(errs[[1]]$message, "Syntax error: value, object or array expected.")
  # Each error is R's own copy: it outlives the reader.
  rm(reader)
  invisible(gc())
  expect_identical(errs[[1]]$offset_start, 6)
  root <- Json_Value()
  expect_true(Json_Reader()$parse('{"a": [1, 2]}', root))
  expect_length(Json_Reader()$getStructuredErrors(), 0L)
  expect_identical(Json_StyledStreamWriter("  ")$write(root), list(out = "{\n  \"a\" : [ 1, 2 ]\n}\n"))
})
