# Conversions between C values and R vectors, through the glue fixture. Doubles and chars
# go to the fixture as raw bytes, so that what comes back can be compared bit for bit.

double_bytes <- function(x) writeBin(x, raw(), size = 8)
bits_of <- function(hex) rev(as.raw(strtoi(substring(hex, seq(1, 15, 2), seq(2, 16, 2)), 16L)))

test_that("an integer crosses both ways, NA included", {
  for (v in c(0L, -7L, .Machine$integer.max, -.Machine$integer.max, NA_integer_)) {
    expect_identical(fx("fx_int_from_r", c(v, 99L)), v)
    expect_identical(fx("fx_int_to_r", v), v)
  }
})

# Each pattern is the bit pattern of a double, most significant byte first.
double_patterns <- c(
  "one and a half" = "3FF8000000000000",
  "negative zero" = "8000000000000000",
  "R's NA" = "7FF00000000007A2",
  "a quiet NaN" = "7FF8000000000000",
  "a NaN with a payload" = "FFF8000000ABCDEF",
  "a signalling NaN" = "7FF0000000000001",
  "infinity" = "7FF0000000000000"
)

for (case in names(double_patterns)) {
  local({
    bits <- bits_of(double_patterns[[case]])
    test_that(paste("convertDoubleToR keeps the bits of", case), {
      x <- fx("fx_double_to_r", bits)
      expect_identical(typeof(x), "double")
      expect_length(x, 1)
      expect_identical(double_bytes(x), bits)
    })
  })
}

test_that("NA and NaN stay what they are", {
  expect_true(is.na(fx("fx_double_to_r", double_bytes(NA_real_))) &&
              !is.nan(fx("fx_double_to_r", double_bytes(NA_real_))))
  expect_true(is.nan(fx("fx_double_to_r", double_bytes(NaN))))
})

double_ranges <- list(
  list("a middle range", 1L, 2L, c(2.5, 3.5)),
  list("the whole array", 0L, 3L, c(1.5, 2.5, 3.5, 4.5)),
  list("one element", 3L, 3L, 4.5),
  list("an empty range (last = first - 1)", 2L, 1L, double())
)

for (case in double_ranges) {
  local({
    case <- case
    test_that(paste("convertDoubleArrayToR:", case[[1]]), {
      got <- fx("fx_double_array", double_bytes(c(1.5, 2.5, 3.5, 4.5)), case[[2]], case[[3]])
      expect_identical(got, case[[4]])
    })
  })
}

test_that("convertDoubleArrayToR copies NA and NaN payloads bit for bit", {
  bits <- c(double_bytes(1), bits_of("7FF00000000007A2"), bits_of("FFF8000000ABCDEF"))
  got <- fx("fx_double_array", bits, 0L, 2L)
  expect_identical(double_bytes(got), bits)
})

test_that("a range shorter than empty is rejected by R's allocator", {
  expect_error(fx("fx_double_array", double_bytes(1:4 + 0.5), 3L, 1L), "negative length")
  expect_error(fx("fx_char_array", charToRaw("abc"), 3L, 0L), "negative length")
})

char_ranges <- list(
  list("three characters", charToRaw("abc"), 0L, 2L, c("a", "b", "c")),
  list("a zero character gives an empty string", as.raw(c(0x61, 0x00, 0x63)), 0L, 2L,
       c("a", "", "c")),
  list("a middle range", charToRaw("hello"), 1L, 3L, c("e", "l", "l")),
  list("an empty range", charToRaw("abc"), 1L, 0L, character())
)

for (case in char_ranges) {
  local({
    case <- case
    test_that(paste("convertCharArrayToR:", case[[1]]), {
      expect_identical(fx("fx_char_array", case[[2]], case[[3]], case[[4]]), case[[5]])
    })
  })
}

string_arrays <- list(
  list("plain strings", c("a", "bc", "déf"), c("a", "bc", "déf")),
  list("a null string in the middle", c("a", NA, "c"), c("a", "", "c")),
  list("only null strings", c(NA_character_, NA_character_), c("", "")),
  list("a count of 0", character(), character())
)

for (names in c(FALSE, TRUE)) {
  for (case in string_arrays) {
    local({
      case <- case
      names <- names
      fun <- if (names) "R_makeNames" else "convertStringArrayToR"
      test_that(paste0(fun, ": ", case[[1]]), {
        got <- fx("fx_string_array", case[[2]], names)
        expect_identical(got, case[[3]])
        expect_null(attributes(got))
      })
    })
  }
}

marker <- as.raw(0xAB)

first_chars <- list(
  list("capacity 5 with two strings writes two bytes", c("hello", "world"), 5L,
       c(charToRaw("hw"), rep(marker, 6))),
  list("capacity 1 writes one byte", c("hello", "world"), 1L,
       c(charToRaw("h"), rep(marker, 7))),
  list("capacity 0 writes nothing", c("hello", "world"), 0L, rep(marker, 8)),
  list("an empty string gives a zero byte", c("a", "", "c"), 8L,
       c(as.raw(c(0x61, 0x00, 0x63)), rep(marker, 5))),
  list("an empty vector writes nothing", character(), 8L, rep(marker, 8)),
  list("capacity equal to the length", c("x", "y", "z"), 3L,
       c(charToRaw("xyz"), rep(marker, 5)))
)

for (case in first_chars) {
  local({
    case <- case
    test_that(paste("convertRCharacterToCharArray:", case[[1]]), {
      expect_identical(fx("fx_first_chars", case[[2]], case[[3]], 8L, marker), case[[4]])
    })
  })
}

test_that("getRStringArray gives null for an empty vector and for NULL", {
  expect_null(fx("fx_string_copies", character()))
  expect_null(fx("fx_string_copies", NULL))
})

test_that("getRStringArray copies are equal, separate and independent of the R strings", {
  # count, equal, distinct, independent
  expect_identical(fx("fx_string_copies", c("a", "bc")), c(2L, 1L, 1L, 1L))
  x <- c("same", "same", "", "Zed", NA)
  expect_identical(fx("fx_string_copies", x), c(5L, 1L, 1L, 1L))
  expect_identical(x, c("same", "same", "", "Zed", NA))
})

test_that("getRStringArray on a vector of another type raises R's error, not a crash", {
  expect_error(fx("fx_string_copies", list("a")), "STRING_ELT")
  expect_error(fx("fx_string_copies", 1:3), "STRING_ELT")
})

# A stand-in for the C library, preloaded into a child R: its strdup refuses one marked
# string, and it counts which of the copies of other marked strings are freed.
failing_strdup <- '
#include <stddef.h>
#include <string.h>
extern void *__libc_malloc(size_t);
extern void __libc_free(void *);
static void *tracked[16];
static int ntracked, nfreed;
char *strdup(const char *s) {
    if (strcmp(s, "refuse this copy") == 0) return NULL;
    size_t n = strlen(s) + 1;
    char *p = __libc_malloc(n);
    if (p) {
        memcpy(p, s, n);
        if (strncmp(s, "track", 5) == 0 && ntracked < 16) tracked[ntracked++] = p;
    }
    return p;
}
void free(void *p) {
    for (int i = 0; p && i < ntracked; i++) {
        if (tracked[i] == p) { tracked[i] = NULL; nfreed++; }
    }
    __libc_free(p);
}
void strdup_counts(int *made, int *freed) { *made = ntracked; *freed = nfreed; }
'

test_that("getRStringArray frees its partial copies when strdup fails", {
  # Under make asan and make valgrind a preloaded runtime serves strdup or free itself, and
  # checks for the leak on its own.
  skip_if(grepl("libasan|vgpreload", Sys.getenv("LD_PRELOAD")),
          "a preloaded memory checker replaces strdup and free")
  dir <- tempfile("quorvel-strdup-")
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE))
  writeLines(failing_strdup, file.path(dir, "failing-strdup.c"))
  so <- file.path(dir, "failing-strdup.so")
  out <- suppressWarnings(system2(r_cmd(), c("CMD", "SHLIB", "-o", shQuote(so),
                                             shQuote(file.path(dir, "failing-strdup.c"))),
                                  stdout = TRUE, stderr = TRUE))
  skip_if(!file.exists(so), paste(out, collapse = "\n"))
  script <- file.path(dir, "child.R")
  writeLines(c(
    sprintf("fixture <- dyn.load(%s, local = TRUE)", deparse(fixture_path())),
    sprintf("shim <- dyn.load(%s)", deparse(so)),
    "x <- c('track 1', 'track 2', 'refuse this copy', 'track 3')",
    "msg <- tryCatch(.Call(getNativeSymbolInfo('fx_string_copies', fixture), x),",
    "                error = conditionMessage)",
    "n <- .C('strdup_counts', made = 0L, freed = 0L)",
    "writeLines(c(msg, n$made, n$freed))"), script)
  lines <- suppressWarnings(system2(
    file.path(R.home("bin"), "Rscript"), c("--vanilla", shQuote(script)), stdout = TRUE,
    stderr = TRUE, env = c(paste0("LD_PRELOAD=", shQuote(so)),
                           paste0("R_LIBS=", shQuote(paste(.libPaths(), collapse = ":"))))))
  expect_identical(lines, c("getRStringArray: cannot copy string 3 of 4", "2", "2"))
})
