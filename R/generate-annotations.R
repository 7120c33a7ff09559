# The annotation file of a binding package: what the headers cannot say (variadic functions,
# buffer/length pairs, ownership, error codes, out-parameters, callbacks). It is a DCF file
# (read with read.dcf(), like DESCRIPTION), one stanza per subject; lines starting with # are
# comments. The generator works without one. Stanzas and their fields:
#
#   Function: names or globs (comma-separated)
#     Out: parameters returned as results instead of taken as arguments
#     Free: param = function        frees an out string (or "return = function")
#     Buffer: param = length        memory the library reads or writes, and the parameter
#                                   that gives its length (checked against what R passed)
#     Null: parameters              pointer parameters that may be NULL (a string: NA)
#     Values: parameters            integers after a pointer that are values, not its length
#     Owns: param = destroy         after the call R owns what param (or "return") refers to,
#                                   and runs destroy on it before it is collected
#     Callback: param               a function pointer taken as an R function
#     CallbackLengths: i = j, ...   callback argument i is an array of argument j elements
#     OnError: value                what the callback gives the library after an R error
#     Variadic: declarations        fixed parameters bound in place of "..."
#     Fixed: param = C expression   the parameter is no R argument: the glue passes this value
#     Skip: reason                  leave the functions out, with this reason
#   Type: record names
#     Destroy: functions            end a handle of the type; T ** results are owned by R and
#                                   ended by the first; after any of them succeeds by hand,
#                                   the finalizer has nothing left to do
#     Lengths: pointer = length     a pointer field and the field that holds its length
#   Errors: function names or globs
#     Ok: values or comparisons     the results that are no error ("0, 100" or ">= 0"), or
#                                   a C predicate of $code ("!isError($code)")
#     Class: condition class
#     Message: C expression         the message; $1..$n are the arguments, $code the result
#   Enum: names
#     Flags: yes                    values combine as bit masks

gen_annotation_fields <- list(
  Function = c("Out", "Free", "Buffer", "Null", "Values", "Owns", "Callback", "CallbackLengths",
               "OnError", "Variadic", "Fixed", "Skip"),
  Type = c("Destroy", "Lengths"),
  Errors = c("Ok", "Class", "Message"),
  Enum = c("Flags"))

# Reads an annotation file into a list of stanzas (named character vectors), checking each
# field against its stanza's kind.
gen_read_annotations <- function(path) {
  if (is.null(path) || is.na(path) || !nzchar(path) || !file.exists(path)) return(list())
  lines <- readLines(path, warn = FALSE)
  lines <- lines[!grepl("^\\s*#", lines)]
  con <- textConnection(lines)
  on.exit(close(con))
  rows <- read.dcf(con, keep.white = character())
  stanzas <- list()
  for (i in seq_len(nrow(rows))) {
    row <- rows[i, ]
    row <- row[!is.na(row)]
    kind <- intersect(names(row), names(gen_annotation_fields))
    if (length(kind) != 1) {
      stop(sprintf("annotation stanza %d must have exactly one of the fields %s", i,
                   paste(names(gen_annotation_fields), collapse = ", ")), call. = FALSE)
    }
    unknown <- setdiff(names(row), c(kind, gen_annotation_fields[[kind]]))
    if (length(unknown)) {
      stop(sprintf("annotation stanza %d (%s: %s): unknown field %s", i, kind, row[[kind]],
                   paste(unknown, collapse = ", ")), call. = FALSE)
    }
    stanzas[[length(stanzas) + 1L]] <- structure(row, kind = kind)
  }
  stanzas
}

gen_field_of <- function(s, key) if (key %in% names(s)) s[[key]] else NA_character_

gen_split_list <- function(x) {
  if (is.null(x) || is.na(x)) return(character())
  x <- trimws(strsplit(x, ",", fixed = TRUE)[[1]])
  x[nzchar(x)]
}

# "a = b, c = d" as c(a = "b", c = "d").
gen_split_pairs <- function(x) {
  items <- gen_split_list(x)
  if (!length(items)) return(character())
  parts <- strsplit(items, "=", fixed = TRUE)
  bad <- lengths(parts) != 2
  if (any(bad)) stop("annotation pairs must be written 'a = b': ", items[bad][1], call. = FALSE)
  stats::setNames(trimws(vapply(parts, `[`, "", 2)), trimws(vapply(parts, `[`, "", 1)))
}

gen_matches <- function(name, patterns) {
  any(vapply(patterns, function(p) grepl(utils::glob2rx(p), name), TRUE))
}

# The stanzas of one kind whose subject list matches name.
gen_stanzas_for <- function(annotations, kind, name) {
  Filter(function(s) identical(attr(s, "kind"), kind) &&
           gen_matches(name, gen_split_list(s[[kind]])), annotations)
}

# Applies the annotations to a model read from the headers.
gen_annotate <- function(model, annotations) {
  for (s in Filter(function(s) attr(s, "kind") == "Type", annotations)) {
    for (id in names(model$records)) {
      rec <- model$records[[id]]
      if (!gen_matches(rec$name, gen_split_list(s[["Type"]]))) next
      if (!is.na(s["Destroy"])) {
        rec$destroyers <- gen_split_list(s[["Destroy"]])
        rec$destroy <- rec$destroyers[1]
      }
      if (!is.na(s["Lengths"])) rec$lengths <- gen_split_pairs(s[["Lengths"]])
      model$records[[id]] <- rec
    }
  }
  for (s in Filter(function(s) attr(s, "kind") == "Enum", annotations)) {
    for (id in names(model$enums)) {
      if (gen_matches(model$enums[[id]]$name, gen_split_list(s[["Enum"]])) &&
          tolower(gen_field_of(s, "Flags") %||% "no") %in% c("yes", "true")) {
        model$enums[[id]]$flags <- TRUE
      }
    }
  }
  for (name in names(model$functions)) {
    fn <- model$functions[[name]]
    pnames <- vapply(fn$params, `[[`, "", "name")
    param_index <- function(p) {
      i <- match(p, pnames)
      if (is.na(i)) {
        stop(sprintf("annotation for %s names no parameter '%s' (it has %s)", name, p,
                     paste(pnames, collapse = ", ")), call. = FALSE)
      }
      i
    }
    for (s in gen_stanzas_for(annotations, "Function", name)) {
      if (!is.na(s["Skip"])) fn$skip <- s[["Skip"]]
      for (p in gen_split_list(s["Out"])) {
        fn$params[[param_index(p)]]$role <- "out"
        fn$params[[param_index(p)]]$out <- TRUE
      }
      for (p in gen_split_list(s["Null"])) fn$params[[param_index(p)]]$nullable <- TRUE
      for (p in gen_split_list(s["Values"])) fn$params[[param_index(p)]]$value <- TRUE
      frees <- gen_split_pairs(s["Free"])
      for (p in names(frees)) {
        if (p == "return") fn$result_free <- frees[[p]]
        else fn$params[[param_index(p)]]$free <- frees[[p]]
      }
      buffers <- gen_split_pairs(s["Buffer"])
      for (p in names(buffers)) {
        i <- param_index(p)
        j <- param_index(buffers[[p]])
        fn$params[[i]]$role <- "buffer"
        fn$params[[i]]$with <- buffers[[p]]
        fn$params[[j]]$role <- "length"
        fn$params[[j]]$with <- p
        fn$params[[j]]$inout <- gen_strip(fn$params[[j]]$type)$kind == "pointer"
      }
      owns <- gen_split_pairs(s["Owns"])
      for (p in names(owns)) {
        if (p == "return") fn$result_owns <- owns[[p]]
        else fn$params[[param_index(p)]]$owns <- owns[[p]]
      }
      for (p in gen_split_list(s["Callback"])) fn$params[[param_index(p)]]$role <- "callback"
      fixed <- gen_split_pairs(s["Fixed"])
      for (p in names(fixed)) {
        fn$params[[param_index(p)]]$role <- "fixed"
        fn$params[[param_index(p)]]$with <- fixed[[p]]
      }
      lens <- gen_split_pairs(s["CallbackLengths"])
      if (length(lens)) fn$callback_lengths <- stats::setNames(as.integer(lens),
                                                               as.integer(names(lens)))
      if (!is.na(s["OnError"])) fn$callback_on_error <- s[["OnError"]]
      if (!is.na(s["Variadic"])) fn$variadic_params <- s[["Variadic"]]
    }
    for (s in gen_stanzas_for(annotations, "Errors", name)) {
      # Error codes are integer results: a stanza on anything else cannot be applied.
      rc <- gen_classify(fn$returns, model, "return")$class
      if (!rc %in% c("int", "int64", "uint64", "enum")) {
        stop(sprintf("the Errors annotation cannot apply to %s: its result (%s) is no integer",
                     name, gen_spell(fn$returns)), call. = FALSE)
      }
      fn$errors <- gen_error_rule(gen_split_list(s["Ok"]), gen_field_of(s, "Class") %||% "error",
                                  gen_field_of(s, "Message"))
    }
    model$functions[[name]] <- fn
  }
  # An Errors stanza that names no function of the headers is a mistake, never ignored.
  if (!length(model$classes)) {
    for (s in Filter(function(s) attr(s, "kind") == "Errors", annotations)) {
      for (pat in gen_split_list(s[["Errors"]])) {
        if (!any(vapply(names(model$functions), gen_matches, TRUE, patterns = pat))) {
          stop(sprintf("the Errors annotation names no function of the headers: %s", pat),
               call. = FALSE)
        }
      }
    }
  }
  model
}
