# The uuid binding, generated from uuid/uuid.h with the annotations beside this folder: uuid_t
# is a fixed-size array typedef (unsigned char[16]), checked against what R passes, and the
# arrays the library fills come back as raw vectors or, for text, as strings.

test_that("a generated uuid unparses to 36 characters and parses back identical", {
  for (generate in list(uuid_generate, uuid_generate_random, uuid_generate_time)) {
    u <- generate()
    expect_type(u, "raw")
    expect_length(u, 16L)
    text <- uuid_unparse(u)
    expect_identical(nchar(text), 36L)
    expect_match(text, "^[0-9a-f]{8}(-[0-9a-f]{4}){3}-[0-9a-f]{12}$")
    back <- uuid_parse(text)
    expect_identical(back$result, 0L)
    expect_identical(back$uu, u)
    expect_identical(uuid_compare(u, back$uu), 0L)
  }
  expect_identical(uuid_unparse_upper(uuid_parse("0123abcd-0000-4000-8000-00000000ffff")$uu),
                   "0123ABCD-0000-4000-8000-00000000FFFF")
  expect_identical(uuid_is_null(raw(16)), 1L)
  expect_false(identical(uuid_generate(), uuid_generate()))
  # A name-based uuid is the same for the same namespace and name.
  ns <- uuid_parse("6ba7b810-9dad-11d1-80b4-00c04fd430c8")$uu
  expect_identical(uuid_generate_md5(ns, "quorvel"), uuid_generate_md5(ns, "quorvel"))
  expect_identical(uuid_type(uuid_generate_sha1(ns, "quorvel")), UUID_TYPE_DCE_SHA1)
})

test_that("text that is no uuid is the library's failure", {
  expect_identical(uuid_parse("not a uuid")$result, -1L)
})

test_that("a 4-byte raw vector is refused where 16 bytes are needed", {
  for (f in list(uuid_unparse, uuid_is_null, function(u) uuid_compare(u, raw(16)))) {
    expect_error(f(as.raw(1:4)), "'uu1?'.*16")
  }
  expect_error(uuid_copy(as.raw(1:4)), "'src'.*16")
})

test_that("the annotations leave no unchecked length and no pointer written with no length", {
  cov <- read.csv(system.file("binding-coverage.csv", package = "qvuuid"))
  expect_identical(grep("unchecked length|unbounded write", cov$detail, value = TRUE), character())
})
