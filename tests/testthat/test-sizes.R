# Sizes as base R uses them (doubles, exact to 2^53) and unsigned 64-bit values as the
# integer64 of their bits, so that error codes near 2^64 convert back exactly.

i64 <- function(text) {
  readBin(as.raw(strtoi(Quorvel:::gen_int64_bytes(text), 16L)), "double", size = 8L,
          endian = "little")
}
as_i64 <- function(text) structure(i64(text), class = "integer64")

test_that("sizes are doubles up to 2^53 and integer64 bits beyond", {
  cases <- list(c("0", "double", "0"), c("9007199254740992", "double", "9007199254740992"),
                c("9007199254740993", "integer64", "9007199254740993"),
                c("18446744073709551614", "integer64", "-2"))
  for (case in cases) {
    x <- fx("fx_size_to_r", case[1])
    expect_identical(if (inherits(x, "integer64")) "integer64" else typeof(x), case[2], info = case[1])
    expect_identical(unclass(x), if (case[2] == "double") as.numeric(case[3]) else i64(case[3]),
                     info = case[1])
  }
  expect_identical(fx("fx_signed_size_to_r", "-5"), -5)
  expect_identical(unclass(fx("fx_signed_size_to_r", "-9007199254740993")), i64("-9007199254740993"))
})

test_that("unsigned 64-bit values round-trip exactly through their bits", {
  for (text in c("0", "9223372036854775807", "9223372036854775809", "18446744073709551615")) {
    expect_identical(fx("fx_u64_bits_from_r", fx("fx_u64_bits_to_r", text)), text, info = text)
  }
  expect_identical(fx("fx_u64_bits_from_r", 7), "7")
  # 2^63 has the bits of integer64's NA: the one value that cannot come back.
  expect_identical(unclass(fx("fx_u64_bits_to_r", "9223372036854775808")),
                   i64("-9223372036854775808"))
  expect_identical(fx("fx_u64_bits_from_r", as_i64("-2")), "18446744073709551614")
  # Only the integer64 form stands for the high values: a negative number is an error.
  expect_error(fx("fx_u64_bits_from_r", -2L), "it is negative", fixed = TRUE)
  expect_error(fx("fx_u64_bits_from_r", -2), "it is negative", fixed = TRUE)
})
