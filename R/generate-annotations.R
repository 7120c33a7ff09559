# The annotation file of a binding package: what the headers cannot say (variadic functions,
# buffer/length pairs, ownership, error codes, out-parameters, callbacks). It is a DCF file
# (read with read.dcf(), like DESCRIPTION), one stanza per subject; lines starting with # are
# comments. The generator works without one. Stanzas and their fields:
#
#   Function: names or globs (comma-separated)
#     Out: parameters returned as results instead of taken as arguments
#     Free: param = function        frees an out string (or "return = function"); refused for
#                                   a const char * (the library keeps those)
#     Buffer: param = length        memory the library reads or writes, and the parameter
#                                   that gives its length (checked against what R passed),
#                                   or an array of strings and how many the library reads
#     Null: parameters              pointer parameters that may be NULL (a string: NA)
#     Values: parameters            integers after a pointer that are values, not its length
#     Const: parameters             pointers the library only reads, though the header does
#                                   not declare them const (char *path): converted as const
#     Owns: param = destroy         after the call R owns what param (or "return") refers to,
#                                   and runs destroy on it once, when its last reference is
#                                   collected; without it a returned record is lent
#     Gives: param [= owner], ...   the call takes ownership of what param refers to: R no
#                                   longer ends it; it becomes a lent child of the handle
#                                   parameter owner, or, without an owner, R's references are
#                                   ended (a counted object keeps a count of R's instead)
#     Keep: param = handle          the library keeps param (a buffer, a header) in handle (or
#                                   in the result, "param = return"): it stays alive with it
#     Callback: param               a function pointer taken as an R function
#     CallbackLengths: i = j, ...   callback argument i has argument j elements (strings or bytes)
#     CallbackData: i               callback argument i receives the user data (needed when the
#                                   callback has several void * arguments)
#     Size: p = N, ...              pointer parameter p points to N elements (an array)
#     OnError: value                what the callback gives the library after an R error
#     Variadic: declarations        fixed parameters bound in place of "..."
#     Fixed: param = C expression   the parameter is no R argument: the glue passes this value
#     Skip: reason                  leave the functions out, with this reason
#     Deprecated: bind              bind the functions though the header deprecates them
#     Invalidates: self, params     (C++) the objects whose storage the call may change: the
#                                   references returned into them end; "none" for no change
#   Type: record names
#     Destroy: functions            end a handle of the type by hand: after any of them
#                                   succeeds, every reference to the object is ended and the
#                                   finalizer has nothing left to do (which results R owns is
#                                   said by Owns:, per function)
#     Retain: function              the type is reference counted: function takes one more
#     Release: function             count, and function gives one back; R holds a count of
#                                   each object it refers to (see Owns: and Gives:)
#     Lengths: pointer = length     a pointer field and the field that holds its length
#     Strings: fields               byte pointer fields holding zero-terminated text that the
#                                   library owns: read as strings, never set from R
#     Skip: reason                  leave the records out (and what uses them), with this reason
#     Deprecated: bind              bind the records though the header deprecates them
#   Errors: function names or globs
#     Ok: values or comparisons     the results that are no error ("0, 100" or ">= 0"), or
#                                   a C predicate of $code ("!isError($code)")
#     Class: condition class
#     Message: C expression         the message; $1..$n are the arguments, $code the result
#   Enum: names
#     Flags: yes                    values combine as bit masks
#   Template: C++ function or method templates (qualified names)
#     Types: types                  instantiate each for these template arguments: one type
#                                   per instance ("int, std::string"), or a list of types in
#                                   parentheses per instance of a variadic template or one of
#                                   several parameters ("(int, double), (std::string), ()")

gen_annotation_fields <- list(
  Function = c("Out", "Free", "Buffer", "Null", "Values", "Const", "Owns", "Gives", "Keep",
               "Callback", "CallbackLengths", "CallbackData", "OnError", "Variadic", "Fixed",
               "Size", "Skip", "Deprecated", "Invalidates"),
  Type = c("Destroy", "Retain", "Release", "Lengths", "Strings", "Skip", "Deprecated"),
  Errors = c("Ok", "Class", "Message"),
  Enum = c("Flags"),
  Template = c("Types"))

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

# The Retain: and Release: fields of a Type stanza: both or neither, each naming a function of
# the headers.
gen_counted_fields <- function(s, model) {
  given <- intersect(c("Retain", "Release"), names(s)[!is.na(s)])
  if (!length(given)) return(character())
  if (length(given) == 1) {
    stop(sprintf("annotation Type: %s: %s needs %s as well (a counted type has both)",
                 s[["Type"]], given, setdiff(c("Retain", "Release"), given)), call. = FALSE)
  }
  fns <- c(Retain = trimws(s[["Retain"]]), Release = trimws(s[["Release"]]))
  for (f in names(fns)) {
    if (!fns[[f]] %in% names(model$functions)) {
      stop(sprintf("annotation Type: %s: %s: %s names no function of the headers", s[["Type"]],
                   f, fns[[f]]), call. = FALSE)
    }
  }
  fns
}

gen_deprecated_reason <- function(message) {
  paste0("deprecated in the header", if (nzchar(message)) paste0(" (", message, ")"),
         ": annotate Deprecated: bind to bind it")
}

# A yes/no field: "bind", "yes" or "true" are yes.
gen_yes <- function(s, key) tolower(trimws(s[[key]])) %in% c("bind", "yes", "true")

# Free: on a pointer to const characters: the library keeps those, freeing them is a fault.
gen_free_refused <- function(type) {
  s <- gen_strip(type, keep_const = TRUE)
  while (identical(s$kind, "const")) s <- gen_strip(s$type, keep_const = TRUE)
  identical(s$kind, "pointer") && identical(gen_strip(s$type, keep_const = TRUE)$kind, "const")
}

gen_field_of <- function(s, key) if (key %in% names(s)) s[[key]] else NA_character_

gen_split_list <- function(x) {
  if (is.null(x) || is.na(x)) return(character())
  x <- trimws(strsplit(x, ",", fixed = TRUE)[[1]])
  x[nzchar(x)]
}

# The instances of a Types: field, each the text between a template's angle brackets: items
# split at the commas outside brackets, an item in parentheses being a list of types.
gen_split_types <- function(x) {
  if (is.null(x) || is.na(x)) return(character())
  chars <- strsplit(x, "")[[1]]
  depth <- cumsum(chars %in% c("<", "(", "[")) - cumsum(chars %in% c(">", ")", "]"))
  # A closing bracket belongs to its level: the depth before it.
  depth[chars %in% c(">", ")", "]")] <- depth[chars %in% c(">", ")", "]")] + 1L
  cut <- which(chars == "," & depth == 0)
  items <- trimws(substring(x, c(1L, cut + 1L), c(cut - 1L, nchar(x))))
  items <- items[nzchar(items)]
  bad <- items[grepl("^\\(", items) != grepl("\\)$", items)]
  if (length(bad)) stop("annotation Types: unbalanced parentheses in '", bad[1], "'", call. = FALSE)
  listed <- grepl("^\\(.*\\)$", items)
  items[listed] <- trimws(substring(items[listed], 2L, nchar(items[listed]) - 1L))
  # One space after each comma, as C++ spells template arguments.
  gsub("\\s*,\\s*", ", ", items)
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

# Whether name is one of patterns, or matches one as a glob (a name is first taken as it is:
# "operator[]" is no glob).
gen_matches <- function(name, patterns) {
  any(vapply(patterns, function(p) identical(p, name) || grepl(utils::glob2rx(p), name), TRUE))
}

# The stanzas of one kind whose subject list matches name.
gen_stanzas_for <- function(annotations, kind, name) {
  Filter(function(s) identical(attr(s, "kind"), kind) &&
           gen_matches(name, gen_split_list(s[[kind]])), annotations)
}

# Refuses an annotation whose subjects name nothing in the headers: a misspelt name would drop
# the annotation without a word. Globs must match at least one name.
gen_check_subjects <- function(model, annotations) {
  fns <- c(names(model$functions), model$skipped$name)
  known <- list(Function = fns, Errors = fns,
                Type = vapply(model$records, `[[`, "", "name"),
                Enum = vapply(model$enums, `[[`, "", "name"))
  for (s in annotations) {
    kind <- attr(s, "kind")
    for (subject in gen_split_list(s[[kind]])) {
      if (length(model$classes) && grepl("::", subject, fixed = TRUE)) next
      if (!any(grepl(utils::glob2rx(subject), known[[kind]]))) {
        stop(sprintf("annotation %s: %s names no %s of the headers", kind, subject,
                     switch(kind, Type = "record type", Enum = "enumeration", "function")),
             call. = FALSE)
      }
    }
  }
}

# Applies the annotations to a model read from the headers.
gen_annotate <- function(model, annotations) {
  gen_check_subjects(model, annotations)
  for (s in Filter(function(s) attr(s, "kind") == "Type", annotations)) {
    for (id in names(model$records)) {
      rec <- model$records[[id]]
      if (!gen_matches(rec$name, gen_split_list(s[["Type"]]))) next
      if (!is.na(s["Destroy"])) {
        rec$destroyers <- gen_split_list(s[["Destroy"]])
        rec$destroy <- rec$destroyers[1]
      }
      counted <- gen_counted_fields(s, model)
      if (length(counted)) {
        rec$retain <- counted[["Retain"]]
        rec$release <- counted[["Release"]]
      }
      if (!is.na(s["Lengths"])) rec$lengths <- gen_split_pairs(s[["Lengths"]])
      if (!is.na(s["Strings"])) rec$strings <- c(rec$strings, gen_split_list(s[["Strings"]]))
      if (!is.na(s["Skip"])) rec$skip <- s[["Skip"]]
      if (!is.na(s["Deprecated"])) rec$bind_deprecated <- gen_yes(s, "Deprecated")
      model$records[[id]] <- rec
    }
  }
  # Deprecated declarations are left out unless an annotation binds them: the glue that used
  # them would compile with the compiler's deprecation warnings.
  for (id in names(model$records)) {
    rec <- model$records[[id]]
    if (!is.null(rec$deprecated) && !isTRUE(rec$bind_deprecated) && is.null(rec$skip)) {
      model$records[[id]]$skip <- gen_deprecated_reason(rec$deprecated)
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
    # A parameter by name, or by position ($2 or 2): one stanza serves functions whose
    # parameters have other names.
    param_index <- function(p) {
      if (grepl("^\\$?[0-9]+$", p)) {
        i <- as.integer(sub("^\\$", "", p))
        if (i >= 1 && i <= length(pnames)) return(i)
        stop(sprintf("annotation for %s names parameter %s, but it has %d", name, p,
                     length(pnames)), call. = FALSE)
      }
      i <- match(p, pnames)
      if (is.na(i)) {
        stop(sprintf("annotation for %s names no parameter '%s' (it has %s)", name, p,
                     paste(pnames, collapse = ", ")), call. = FALSE)
      }
      i
    }
    for (s in gen_stanzas_for(annotations, "Function", name)) {
      if (!is.na(s["Invalidates"])) {
        stop(sprintf("annotation for %s: Invalidates applies to C++ declarations only", name),
             call. = FALSE)
      }
      if (!is.na(s["Skip"])) fn$skip <- s[["Skip"]]
      for (p in gen_split_list(s["Out"])) {
        fn$params[[param_index(p)]]$role <- "out"
        fn$params[[param_index(p)]]$out <- TRUE
      }
      # An annotation that cannot apply to its parameter is an error, never ignored.
      cannot <- function(field, p, what) {
        stop(sprintf("annotation for %s: %s: %s cannot apply: %s is %s", name, field, p, p, what),
             call. = FALSE)
      }
      for (p in gen_split_list(s["Null"])) {
        if (gen_strip(fn$params[[param_index(p)]]$type)$kind != "pointer") {
          cannot("Null", p, "no pointer")
        }
        fn$params[[param_index(p)]]$nullable <- TRUE
      }
      for (p in gen_split_list(s["Values"])) {
        if (!gen_is_count_type(fn$params[[param_index(p)]]$type, model)) {
          cannot("Values", p, "no integer")
        }
        fn$params[[param_index(p)]]$value <- TRUE
      }
      for (p in gen_split_list(s["Const"])) {
        i <- param_index(p)
        t <- gen_strip(fn$params[[i]]$type)
        if (t$kind != "pointer" || gen_strip(t$type)$kind %in% c("pointer", "function")) {
          cannot("Const", p, "no pointer to data")
        }
        if (gen_strip(t$type, keep_const = TRUE)$kind != "const") {
          fn$params[[i]]$declared_type <- fn$params[[i]]$type
          fn$params[[i]]$type <- gen_pointer(gen_const(t$type))
        }
      }
      frees <- gen_split_pairs(s["Free"])
      for (p in names(frees)) {
        type <- if (p == "return") fn$returns else gen_strip(fn$params[[param_index(p)]]$type)$type
        if (!is.null(type) && gen_free_refused(type)) {
          stop(sprintf("annotation for %s: Free: %s refused: a const char * belongs to the library",
                       name, p), call. = FALSE)
        }
        if (p == "return") fn$result_free <- frees[[p]]
        else fn$params[[param_index(p)]]$free <- frees[[p]]
      }
      keeps <- gen_split_pairs(s["Keep"])
      for (p in names(keeps)) {
        param_index(p)
        if (keeps[[p]] != "return") param_index(keeps[[p]])
      }
      if (length(keeps)) fn$keep <- c(fn$keep, keeps)
      buffers <- gen_split_pairs(s["Buffer"])
      for (p in names(buffers)) {
        i <- param_index(p)
        j <- param_index(buffers[[p]])
        strings <- gen_classify(fn$params[[i]]$type, model)$class == "string_ptr"
        if (!strings && is.null(gen_span_element(fn$params[[i]]$type, model))) {
          cannot("Buffer", p, "no pointer to bytes, characters or numbers")
        }
        lt <- gen_strip(fn$params[[j]]$type)
        if (!gen_is_count_type(fn$params[[j]]$type, model) &&
            (strings || !(lt$kind == "pointer" && gen_is_count_type(lt$type, model)))) {
          cannot("Buffer", buffers[[p]], "no integer (nor a pointer to one)")
        }
        # An array of strings keeps its conversion; its count is checked against it.
        if (strings) fn$params[[i]]$count <- pnames[j]
        else {
          fn$params[[i]]$role <- "buffer"
          fn$params[[i]]$with <- pnames[j]
        }
        fn$params[[j]]$role <- "length"
        fn$params[[j]]$with <- pnames[i]
        fn$params[[j]]$inout <- gen_strip(fn$params[[j]]$type)$kind == "pointer"
      }
      owns <- gen_split_pairs(s["Owns"])
      for (p in names(owns)) {
        if (p == "return") fn$result_owns <- owns[[p]]
        else fn$params[[param_index(p)]]$owns <- owns[[p]]
      }
      for (g in gen_split_list(s["Gives"])) {
        parts <- trimws(strsplit(g, "=", fixed = TRUE)[[1]])
        p <- parts[1]
        i <- param_index(p)
        if (gen_classify(fn$params[[i]]$type, model)$class != "record_ptr") {
          cannot("Gives", p, "no pointer to a record")
        }
        owner <- NA_character_
        if (length(parts) == 2) {
          owner <- pnames[param_index(parts[2])]
          if (owner == pnames[i] ||
              gen_classify(fn$params[[param_index(parts[2])]]$type, model)$class != "record_ptr") {
            cannot("Gives", g, sprintf("its owner %s is no other pointer to a record", parts[2]))
          }
        } else if (length(parts) != 1) {
          stop(sprintf("annotation for %s: Gives: %s must be written 'param' or 'param = owner'",
                       name, g), call. = FALSE)
        }
        fn$params[[i]]$gives <- owner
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
      if (!is.na(s["CallbackData"])) {
        at <- suppressWarnings(as.integer(s[["CallbackData"]]))
        if (is.na(at) || at < 1L || !grepl("^\\s*[0-9]+\\s*$", s[["CallbackData"]])) {
          stop(sprintf("annotation for %s: CallbackData: %s is no argument position of its callback",
                       name, s[["CallbackData"]]), call. = FALSE)
        }
        fn$callback_data <- at
      }
      if (!is.na(s["OnError"])) fn$callback_on_error <- s[["OnError"]]
      # A pointer to N elements that no parameter counts (uuid_unparse's 37-byte text): an
      # array of N, checked and allocated as a declared array is.
      sizes <- gen_split_pairs(s["Size"])
      for (p in names(sizes)) {
        i <- param_index(p)
        t <- gen_strip(fn$params[[i]]$type)
        n <- suppressWarnings(as.integer(sizes[[p]]))
        if (t$kind != "pointer" || is.na(n) || n < 1L || !grepl("^[0-9]+$", sizes[[p]])) {
          stop(sprintf("annotation for %s: Size: %s = %s needs a pointer parameter and a whole number of elements",
                       name, p, sizes[[p]]), call. = FALSE)
        }
        fn$params[[i]]$type <- gen_array(t$type, n)
      }
      if (!is.na(s["Variadic"])) fn$variadic_params <- s[["Variadic"]]
      if (!is.na(s["Deprecated"])) fn$bind_deprecated <- gen_yes(s, "Deprecated")
    }
    if (!is.null(fn$deprecated) && !isTRUE(fn$bind_deprecated) && is.null(fn$skip)) {
      fn$skip <- gen_deprecated_reason(fn$deprecated)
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
  model
}
