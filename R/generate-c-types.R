# How each C type crosses the boundary: the binding generator classifies a model type into one
# of a few conversions, and writes the C expressions that convert an R argument into the C
# value and a C value into an R result.

gen_int_ranges <- list(
  "char" = c(-128, 127), "signed char" = c(-128, 127), "unsigned char" = c(0, 255),
  "short int" = c(-32768, 32767), "short unsigned int" = c(0, 65535),
  "int" = c(-2147483648, 2147483647), "unsigned int" = c(0, 4294967295))
gen_int64_names <- c("long int", "long long int", "__int64")
gen_uint64_names <- c("long unsigned int", "long long unsigned int")
gen_double_names <- c("float", "double", "long double")

# The R reserved words, which no generated R name may be.
gen_reserved <- c("if", "else", "repeat", "while", "function", "for", "next", "break", "TRUE",
                  "FALSE", "NULL", "Inf", "NaN", "NA", "NA_integer_", "NA_real_",
                  "NA_character_", "NA_complex_", "in", "T", "F")

# A syntactic R name for a C name: leading underscores dropped (_start is start), X before a
# leading digit, and a reserved word followed by an underscore (repeat_).
gen_r_name <- function(name) {
  out <- gsub("[^A-Za-z0-9_.]", "_", name)
  out <- sub("^_+", "", out)
  out <- ifelse(!nzchar(out) | grepl("^([0-9]|[.][0-9])", out), paste0("X", out), out)
  ifelse(out %in% gen_reserved, paste0(out, "_"), out)
}

# The names of what R attaches by default (base, stats, utils, methods, graphics, grDevices
# and datasets): a binding's exported object of one of these names would mask it for the
# whole session once the binding is attached.
gen_attached_names <- local({
  cache <- NULL
  function() {
    if (is.null(cache)) {
      pkgs <- c("stats", "utils", "methods", "graphics", "grDevices")
      data <- tryCatch(ls(getNamespaceInfo("datasets", "lazydata")), error = function(e) character())
      cache <<- unique(c(ls(baseenv(), all.names = TRUE),
                         unlist(lapply(pkgs, function(p) {
                           tryCatch(getNamespaceExports(p), error = function(e) character())
                         })), data))
    }
    cache
  }
})

# The R name of an exported object for a C name: gen_r_name(), then an underscore after a
# name that R attaches by default (length_, c_, print_), the rule of the reserved words.
gen_r_export_name <- function(name) {
  out <- gen_r_name(name)
  ifelse(out %in% gen_attached_names(), paste0(out, "_"), out)
}

# A C identifier derived from a C++ or C name.
gen_c_ident <- function(name) gsub("[^A-Za-z0-9_]", "_", name)

# The type tag of references to a record, and of untyped pointers to a type.
gen_tag <- function(type) {
  t <- gen_strip(type)
  switch(t$kind,
         record = t$tag,
         builtin = paste0(gsub(" ", "_", t$name), "Ptr"),
         paste0(gsub("[^A-Za-z0-9_]", "_", gen_spell(gen_strip(type))), "Ptr"))
}

# The conversion class of a type: a list with `class` and what the conversion needs.
gen_classify <- function(type, model, context = "param") {
  if (gen_is_va_list(type)) return(list(class = "unsupported", reason = "a va_list"))
  t <- gen_strip(type)
  if (t$kind == "unknown") return(list(class = "unsupported", reason = t$reason))
  if (t$kind == "builtin") {
    n <- t$name
    if (n == "void") return(list(class = "void"))
    if (n == "bool" || n == "_Bool") return(list(class = "bool"))
    if (n %in% names(gen_int_ranges)) {
      r <- gen_int_ranges[[n]]
      return(list(class = "int", lo = r[1], hi = r[2], to_double = n == "unsigned int"))
    }
    # 64-bit integers: explicit 64-bit value types (int64_t, long long) exact as integer64;
    # sizes and counts (size_t, long, ...) as doubles, exact to 2^53.
    if (n %in% gen_int64_names) return(list(class = "int64", size = gen_is_size(type, n)))
    if (n %in% gen_uint64_names) return(list(class = "uint64", size = gen_is_size(type, n)))
    if (n %in% gen_double_names) return(list(class = "double"))
    if (n %in% c("wchar_t", "char16_t", "char32_t")) {
      return(list(class = "int", lo = 0, hi = if (n == "char16_t") 65535 else 2147483647,
                  to_double = FALSE))
    }
    return(list(class = "unsupported", reason = paste("the type", n, "has no R counterpart")))
  }
  if (t$kind == "enum") {
    e <- model$enums[[t$id]]
    # A wide enumeration crosses as its underlying integer type: exact, unnamed numbers. Its
    # values are values, never sizes, so a 64-bit one stays exact as an integer64.
    if (isTRUE(e$wide)) return(utils::modifyList(gen_classify(e$underlying, model, context),
                                                 list(enum = e, size = FALSE)))
    return(list(class = "enum", enum = e))
  }
  if (t$kind == "record") {
    rec <- model$records[[t$id]]
    if (!is.null(rec$skip)) return(gen_skipped_record(rec))
    if (!isTRUE(rec$complete)) {
      return(list(class = "unsupported", reason = paste("the incomplete type", t$name,
                                                         "passed by value")))
    }
    return(list(class = "record_value", record = rec))
  }
  if (t$kind == "array") {
    if (context == "field") return(list(class = "array", of = gen_classify(t$type, model),
                                        elem = t$type, length = t$length))
    return(gen_classify(gen_pointer(t$type), model, context))
  }
  if (t$kind == "pointer") {
    out <- gen_classify_pointer(t, model, context)
    out$context <- context
    return(out)
  }
  if (t$kind == "function") return(list(class = "unsupported", reason = "a function type"))
  list(class = "unsupported", reason = paste("a", t$kind, "type"))
}

gen_classify_pointer <- function(t, model, context) {
  {
    pointee <- gen_strip(t$type, keep_const = TRUE)
    is_const <- pointee$kind == "const"
    target <- gen_strip(t$type)
    if (target$kind == "function") return(list(class = "funptr", fn = target))
    if (target$kind == "builtin" && target$name %in% c("char", "signed char")) {
      return(list(class = "string", const = is_const))
    }
    if (target$kind == "builtin" && target$name == "unsigned char" && is_const &&
        context == "return") {
      return(list(class = "string", const = TRUE))
    }
    if (target$kind == "record") {
      rec <- model$records[[target$id]]
      if (!is.null(rec$skip)) return(gen_skipped_record(rec))
      return(list(class = "record_ptr", record = rec, const = is_const))
    }
    if (target$kind == "pointer") {
      inner <- gen_strip(target$type)
      if (inner$kind == "record") {
        if (!is.null(model$records[[inner$id]]$skip)) {
          return(gen_skipped_record(model$records[[inner$id]]))
        }
        return(list(class = "record_ptr_ptr", record = model$records[[inner$id]],
                    pointee = t$type))
      }
      if (inner$kind == "builtin" && inner$name %in% c("char", "signed char")) {
        # const char ** (or const char *const *): a NULL-terminated array of strings.
        return(list(class = "string_ptr", pointee = t$type,
                    const = gen_strip(target$type, keep_const = TRUE)$kind == "const"))
      }
    }
    if (target$kind == "unknown") return(list(class = "unsupported", reason = target$reason))
    return(list(class = "any_ptr", const = is_const, pointee = t$type))
  }
}

# Whether a 64-bit integer type is a size or count (passed to R as a double, exact to 2^53)
# rather than an explicit 64-bit value (an integer64): a typedef on the way to the builtin
# whose name says 64 bits (int64_t, sqlite3_uint64, gint64) makes it a value, and so does
# long long itself; long and its typedefs (size_t, ssize_t, off_t, uLong) are sizes.
gen_is_size <- function(type, builtin) {
  repeat {
    if (type$kind == "typedef" && grepl("64", type$name)) return(FALSE)
    if (!type$kind %in% c("typedef", "const", "volatile")) break
    type <- type$type
  }
  !grepl("long long", builtin, fixed = TRUE)
}

gen_skipped_record <- function(rec) {
  list(class = "unsupported", reason = sprintf("the record %s is skipped (%s)", rec$name,
                                               rec$skip))
}

# Whether a type is (or points to) the compiler's va_list, or another compiler-internal record.
gen_is_va_list <- function(type) {
  repeat {
    if (type$kind %in% c("typedef") && type$name %in% c("va_list", "__gnuc_va_list",
                                                      "__builtin_va_list")) return(TRUE)
    if (type$kind == "record") return(startsWith(type$name, "__"))
    if (!type$kind %in% c("typedef", "const", "pointer", "array")) return(FALSE)
    type <- type$type
  }
}

# The R class name of references to a record, and of untyped pointers.
gen_class_name <- function(package, name) paste0(package, ".", gsub("::", ".", name, fixed = TRUE))

# A C expression converting the SEXP expression x into a C value of type, or NULL. arg names
# the argument in messages. A pointer takes NULL (and a string NA) only where cls$nullable
# says so (an annotation, for arguments) or for a field.
gen_in_expr <- function(type, cls, x, arg, opts) {
  spelled <- gen_spell(type)
  q <- function(s) paste0("\"", s, "\"")
  nullable <- as.integer(cls$nullable %||% identical(cls$context, "field"))
  switch(cls$class,
         int = sprintf("static_cast<%s>(qv_whole(%s, %s, %sLL, %sLL))", spelled, x, q(arg),
                       format(cls$lo, scientific = FALSE), format(cls$hi, scientific = FALSE)),
         int64 = sprintf("static_cast<%s>(qv_whole(%s, %s, INT64_MIN + 1, INT64_MAX))", spelled,
                         x, q(arg)),
         uint64 = sprintf("static_cast<%s>(qv_unsigned(%s, %s, UINT64_MAX))", spelled, x, q(arg)),
         double = sprintf("static_cast<%s>(qv_double(%s, %s))", spelled, x, q(arg)),
         bool = sprintf("qv_logical(%s, %s) != 0", x, q(arg)),
         enum = sprintf("static_cast<%s>(qv_whole(%s, %s, INT_MIN, INT_MAX))",
                        spelled, x, q(arg)),
         string = if (identical(cls$context, "field")) {
           sprintf("qv_string(%s, %s)", x, q(arg))
         } else if (isTRUE(cls$const)) {
           sprintf("qv_string_arg(%s, %s, %d)", x, q(arg), nullable)
         } else {
           sprintf("qv_string_copy(%s, %s, %d)", x, q(arg), nullable)
         },
         record_ptr = sprintf("static_cast<%s>(qv_ref(%s, %s, %s, %d))", spelled, x, q(arg),
                              q(cls$record$tag), nullable),
         record_value = sprintf("*static_cast<%s *>(qv_ref(%s, %s, %s, 0))",
                                cls$record$spell %||% cls$record$name, x, q(arg),
                                q(cls$record$tag)),
         any_ptr = sprintf("static_cast<%s>(qv_any_pointer(%s, %s, %d, %d))", spelled, x, q(arg),
                           as.integer(!isTRUE(cls$const) && !identical(cls$context, "field")),
                           nullable),
         string_ptr = if (isTRUE(cls$const)) {
           sprintf("const_cast<%s>(qv_strings_from_r(%s, %s))", spelled, x, q(arg))
         },
         NULL)
}

# A C expression making a SEXP (unprotected) of the C expression v of type, or NULL.
gen_out_expr <- function(type, cls, v, opts) {
  q <- function(s) paste0("\"", s, "\"")
  switch(cls$class,
         int = if (isTRUE(cls$to_double)) sprintf("Rf_ScalarReal(static_cast<double>(%s))", v)
               else sprintf("Rf_ScalarInteger(static_cast<int>(%s))", v),
         int64 = if (isTRUE(cls$size)) sprintf("qv_ssize_to_r(static_cast<long long>(%s))", v)
                 else sprintf("qv_int64_to_r(static_cast<long long>(%s))", v),
         uint64 = if (isTRUE(cls$size)) sprintf("qv_size_to_r(static_cast<unsigned long long>(%s))", v)
                  else sprintf("qv_uint64_to_r(static_cast<unsigned long long>(%s))", v),
         double = sprintf("Rf_ScalarReal(static_cast<double>(%s))", v),
         bool = sprintf("Rf_ScalarLogical((%s) ? 1 : 0)", v),
         enum = {
           e <- gen_c_ident(cls$enum$name)
           # An enum annotated as flags is a bit mask: its value names the constants it combines.
           sprintf("%s(static_cast<int>(%s), enum_%s_names, enum_%s_values, %d, %s)",
                   if (isTRUE(cls$enum$flags)) "createRFlagsValue" else "qv_enum_to_r",
                   v, e, e, length(cls$enum$values), q(cls$enum$name))
         },
         string = sprintf("qv_string_to_r(reinterpret_cast<const char *>(%s))", v),
         record_ptr = sprintf("qv_wrap((void *)(%s), %s, %s)", v,
                              gen_class_call(cls$record$name, opts), q(cls$record$tag)),
         any_ptr = sprintf("qv_wrap((void *)(%s), %s, %s)", v,
                           gen_class_call("pointer", opts), q(gen_tag(cls$pointee))),
         funptr = sprintf("qv_wrap((void *)(%s), %s, %s)", v, gen_class_call("pointer", opts),
                          q("CRoutine")),
         string_ptr = if (isTRUE(cls$const)) {
           sprintf("qv_null_terminated_to_r(%s)", v)
         },
         NULL)
}

# The C call that gives the class definition of a generated class.
gen_class_call <- function(name, opts) {
  sprintf("qv_class(\"%s\", \"%s\", &class_%s)", gen_class_name(opts$package, name),
          opts$package, gen_c_ident(name))
}
