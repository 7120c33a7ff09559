# How reference objects print their type tag: read from the pointer itself, as R stores the
# symbol's name, whatever the pointer's protected value holds.

setClass("showPtr", contains = "RNativeReference")

# The first line that show() prints for a reference object of class cls made by the fixture,
# whose pointer has tag and protected value prot.
first_line <- function(cls, tag, prot = NULL) {
  utils::capture.output(show(fx("fx_hostile_tagged", cls, tag, prot)))[1]
}

test_that("show() prints the tag's name as it is, whatever the protected value", {
  cafe <- enc2utf8("caf\u00e9")
  cases <- list(
    list(tag = as.name("long int"), prot = NULL, shown = "long int"),
    list(tag = as.name(cafe), prot = NULL, shown = cafe),
    list(tag = as.name("intPtr"), prot = list(1, "a"), shown = "intPtr"),
    list(tag = as.name("intPtr"), prot = new.env(), shown = "intPtr"),
    list(tag = NULL, prot = 1:3, shown = "NULL"),
    list(tag = "not a symbol", prot = NULL, shown = "<character>")
  )
  for (case in cases) {
    for (cls in c("showPtr", "RArrayReference", "CRoutineRef")) {
      expect_match(first_line(cls, case$tag, case$prot), paste0(" type ", case$shown, ","),
                   fixed = TRUE, label = paste(cls, "tagged", case$shown))
    }
    expect_identical(Quorvel:::ref_tag(fx("fx_hostile_tagged", "showPtr", case$tag,
                                          case$prot)@ref), case$shown)
  }
  # The name keeps its encoding: it prints as the same characters.
  expect_identical(Encoding(Quorvel:::ref_tag(fx("fx_hostile_tagged", "showPtr",
                                                   as.name(cafe), NULL)@ref)), "UTF-8")
})

test_that("show() takes no longer when the protected value is large", {
  small <- fx("fx_hostile_tagged", "showPtr", as.name("intPtr"), NULL)
  large <- fx("fx_hostile_tagged", "showPtr", as.name("intPtr"), as.double(seq_len(1e6)))
  time <- function(x) system.time(for (i in 1:20) utils::capture.output(show(x)))[["elapsed"]]
  time(small)
  # Serializing the vector at each show() took seconds; reading the tag takes as long as for
  # an empty pointer, up to noise.
  expect_lt(time(large), 5 * time(small) + 0.5)
})

test_that("the tag name needs an external pointer", {
  expect_error(.Call(Quorvel:::R_typeNameOfPointer, 1),
               "the argument must be an external pointer, not an object of type double",
               fixed = TRUE)
})
