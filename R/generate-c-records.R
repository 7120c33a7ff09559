# The binding generator's back end for records and constants: an S4 class per record, with a
# constructor, a copy and `$` / `$<-` field accessors for complete records; byte buffers that
# R owns; and the #define and enumeration constants as R values.

gen_emit_record <- function(rec, model, opts) {
  st <- opts$st
  pkg <- opts$package
  cls_name <- gen_class_name(pkg, rec$name)
  id <- gen_c_ident(rec$name)
  st$classes <- c(st$classes, cls_name)
  st$r <- c(st$r, sprintf("# %s %s", if (rec$union) "union" else "struct", rec$name),
            sprintf("setClass(\"%s\", contains = \"RNativeReference\")", cls_name))
  if (!isTRUE(rec$complete) || isTRUE(rec$system)) {
    st$r <- c(st$r, "")
    gen_emit_record_rd(rec, cls_name, character(), character(), opts, accessors = FALSE)
    opts$cover("record", rec$name, "bound", if (isTRUE(rec$system))
      sprintf("handle only: declared in %s, a header not bound", rec$file) else "opaque handle")
    return(character())
  }
  q <- function(s) paste0("\"", s, "\"")
  ctype <- rec$spell %||% rec$name
  # The anonymous type of a field is reached through its parent: no constructor of its own.
  # A counted type's objects are the library's to make: a block of R's would be freed by the
  # library's release.
  constructors <- !isTRUE(rec$member) && is.null(rec$release)
  tag <- rec$tag
  # A digit after the package's prefix: no C function's entry point (prefix and C name) can
  # have these names.
  prefix <- paste0(gen_c_ident(pkg), "_0")
  newf <- paste0(prefix, "new_", id)
  copyf <- paste0(prefix, "copy_", id)
  getf <- paste0(prefix, "get_", id)
  setf <- paste0(prefix, "set_", id)
  namesf <- paste0(prefix, "names_", id)
  klass <- gen_class_call(rec$name, opts)
  lines <- c(sprintf("// %s %s (%s:%s)", if (rec$union) "union" else "struct", rec$name, rec$file,
                     rec$line))
  if (constructors) lines <- c(lines,
             sprintf("SEXP %s(void) { return qv_new_block(sizeof(%s), %s, %s); }", newf, ctype,
                     klass, q(tag)), "",
             sprintf("SEXP %s(SEXP r_x) {", copyf),
             sprintf("    %s *from = static_cast<%s *>(qv_ref(r_x, \"x\", %s, 0));", ctype, ctype,
                     q(tag)),
             sprintf("    SEXP copy = PROTECT(qv_new_block(sizeof(%s), %s, %s));", ctype, klass,
                     q(tag)),
             "    memcpy(qv_block_data(copy, NULL), from, sizeof *from);",
             "    qv_keep(copy, \"copied from\", r_x);",
             "    UNPROTECT(1); /* copy */", "    return copy;", "}", "")
  if (constructors) {
    opts$routine(newf, 0L)
    opts$routine(copyf, 1L)
  }
  get <- character()
  set <- character()
  fields <- character()
  lengths <- rec$lengths %||% character()
  for (f in rec$fields) {
    cls <- gen_classify(f$type, model, "field")
    acc <- paste0("p->", f$name)
    g <- NULL
    s <- NULL
    if (f$name %in% rec$strings && cls$class == "any_ptr") {
      # Text the library owns, read as a string (Strings: annotation); never set from R.
      fields <- c(fields, f$name)
      get <- c(get, sprintf("if (strcmp(name, \"%s\") == 0) {", f$name),
               sprintf("    return qv_string_to_r(reinterpret_cast<const char *>(%s));", acc), "}")
      opts$cover("field", paste0(rec$name, "$", f$name), "bound", "read only: a string")
      next
    }
    if (cls$class %in% c("int", "int64", "uint64", "double", "bool", "enum", "record_ptr",
                         "any_ptr", "funptr", "string")) {
      g <- sprintf("return %s;", gen_out_expr(f$type, cls, acc, opts))
    }
    if (cls$class %in% c("int", "int64", "uint64", "double", "bool", "enum")) {
      e <- gen_in_expr(f$type, cls, "r_value", f$name, opts)
      s <- sprintf("%s = %s;", acc, e)
      len_of <- names(lengths)[lengths == f$name]
      if (length(len_of) == 1 && is.na(f$bits)) {
        s <- c(sprintf("%s v = %s;", gen_spell(f$type), e),
               sprintf("qv_check_length(r_x, \"%s\", (const void *)p->%s, static_cast<double>(v));",
                       len_of, len_of),
               sprintf("%s = v;", acc))
      }
    } else if (cls$class == "string") {
      s <- c("SEXP copy = R_NilValue;",
             "const char *text = qv_string(r_value, \"value\");",
             "if (text) {",
             "    copy = PROTECT(Rf_allocVector(RAWSXP, (R_xlen_t)strlen(text) + 1));",
             "    memcpy(RAW(copy), text, (size_t)XLENGTH(copy));",
             "    UNPROTECT(1); /* copy, kept below before any allocation */",
             "}",
             sprintf("qv_keep(r_x, \"%s\", copy);", f$name),
             sprintf("%s = copy == R_NilValue ? nullptr : reinterpret_cast<%s>(RAW(copy));", acc,
                     gen_spell(gen_strip(f$type))))
    } else if (cls$class == "record_ptr") {
      s <- c(sprintf("%s = %s;", acc, gen_in_expr(f$type, cls, "r_value", f$name, opts)),
             sprintf("qv_keep(r_x, \"%s\", r_value);", f$name))
    } else if (cls$class == "any_ptr") {
      s <- c("if (TYPEOF(r_value) == RAWSXP || TYPEOF(r_value) == STRSXP) {",
             sprintf("    r_value = qv_buffer_from_r(r_value, %s);", gen_class_call("buffer", opts)),
             "}",
             "PROTECT(r_value);",
             sprintf("%s = %s;", acc, gen_in_expr(f$type, cls, "r_value", f$name, opts)),
             sprintf("qv_keep(r_x, \"%s\", r_value);", f$name))
      if (f$name %in% names(lengths)) {
        lf <- lengths[[f$name]]
        lfield <- Filter(function(x) x$name == lf, rec$fields)
        if (length(lfield)) {
          s <- c(s, "size_t size = 0;",
                 "if (r_value != R_NilValue) {",
                 "    qv_owned_bytes(r_value, &size);", "}",
                 sprintf("p->%s = static_cast<%s>(size);", lf, gen_spell(lfield[[1]]$type)))
        }
      }
      s <- c(s, "UNPROTECT(1); /* r_value */")
    } else if (cls$class == "funptr") {
      s <- c("if (r_value != R_NilValue && TYPEOF(r_value) != EXTPTRSXP) {",
             sprintf("    qv_fail(\"field '%s' takes NULL or a native routine's external pointer\");",
                     f$name),
             "}",
             sprintf("%s = reinterpret_cast<%s>(r_value == R_NilValue ? nullptr : R_ExternalPtrAddr(r_value));",
                     acc, gen_spell(f$type)))
    } else if (cls$class == "record_value") {
      g <- c(sprintf("SEXP v = PROTECT(qv_wrap(&%s, %s, \"%s\"));", acc,
                     gen_class_call(cls$record$name, opts), cls$record$tag),
             "qv_keep(v, \"parent\", r_x);", "UNPROTECT(1); /* v */", "return v;")
      # memmove: a nested assignment (x$a$b <- v) sets a record from its own memory.
      s <- sprintf("memmove(&%s, qv_ref(r_value, \"value\", \"%s\", 0), sizeof %s);", acc,
                   cls$record$tag, acc)
    } else if (cls$class == "array" && !is.na(cls$length)) {
      et <- gen_strip(cls$elem)
      if (et$kind == "builtin" && et$name %in% c("char", "signed char")) {
        g <- sprintf("return qv_char_array_to_r(%s, sizeof %s);", acc, acc)
        s <- sprintf("qv_char_array_from_r(%s, sizeof %s, r_value, \"%s\");", acc, acc, f$name)
      } else if (cls$of$class %in% c("int", "double", "int64", "uint64", "enum", "bool")) {
        conv <- gen_out_expr(cls$elem, cls$of, paste0(acc, "[i]"), opts)
        g <- c(sprintf("SEXP v = PROTECT(Rf_allocVector(VECSXP, %d));", cls$length),
               sprintf("for (int i = 0; i < %d; i++) {", cls$length),
               sprintf("    SET_VECTOR_ELT(v, i, %s);", conv), "}",
               "SEXP flat = PROTECT(qv_flatten(v));", "UNPROTECT(2); /* flat, v */",
               "return flat;")
        s <- c(sprintf("if (Rf_length(r_value) != %d) {", cls$length),
               sprintf("    qv_fail(\"field '%s' takes %d values, not %%d\", Rf_length(r_value));",
                       f$name, cls$length), "}",
               sprintf("for (int i = 0; i < %d; i++) {", cls$length),
               "    SEXP e = PROTECT(qv_elt(r_value, i));",
               sprintf("    %s[i] = %s;", acc, gen_in_expr(cls$elem, cls$of, "e", f$name, opts)),
               "    UNPROTECT(1); /* e */", "}")
      }
    }
    if (is.null(g)) {
      opts$cover("field", paste0(rec$name, "$", f$name), "skipped",
                 cls$reason %||% paste("no conversion for", gen_spell(f$type)))
      next
    }
    fields <- c(fields, f$name)
    get <- c(get, sprintf("if (strcmp(name, \"%s\") == 0) {", f$name), paste0("    ", g), "}")
    if (!is.null(s)) {
      set <- c(set, sprintf("if (strcmp(name, \"%s\") == 0) {", f$name), paste0("    ", s),
               "    return r_x;", "}")
      opts$cover("field", paste0(rec$name, "$", f$name), "bound", "")
    } else {
      opts$cover("field", paste0(rec$name, "$", f$name), "bound", "read only")
    }
  }
  resolve <- sprintf("    %s *p = static_cast<%s *>(qv_ref(r_x, \"x\", %s, 0));", ctype, ctype,
                     q(tag))
  name_line <- "    const char *name = qv_string(r_name, \"name\");"
  lines <- c(lines,
             sprintf("SEXP %s(SEXP r_x, SEXP r_name) {", getf), resolve, name_line,
             "    if (!name) {", "        qv_fail(\"%s\", \"a field name must not be NA\");", "    }",
             if (!length(get)) "    (void)p;", paste0("    ", get),
             sprintf("    qv_fail(\"a %s has no field '%%s'\", name);", rec$name), "}", "",
             sprintf("SEXP %s(SEXP r_x, SEXP r_name, SEXP r_value) {", setf), resolve, name_line,
             "    if (!name) {", "        qv_fail(\"%s\", \"a field name must not be NA\");", "    }",
             if (!length(set)) "    (void)p;", paste0("    ", set),
             sprintf("    qv_fail(\"a %s has no field '%%s' that R can set\", name);", rec$name),
             "}", "",
             sprintf("SEXP %s(void) {", namesf),
             sprintf("    const char *names[] = {%s};",
                     if (length(fields)) paste0("\"", fields, "\"", collapse = ", ") else "\"\""),
             sprintf("    return R_makeNames(names, %d);", length(fields)), "}", "")
  st$accessors <- TRUE
  opts$routine(getf, 2L)
  opts$routine(setf, 3L)
  opts$routine(namesf, 0L)
  # A helper whose name a bound function has (a C function new_foo beside struct foo) takes
  # the suffix _record.
  helper_name <- function(what) {
    n <- gen_r_export_name(paste0(what, "_", gsub("::", "_", rec$name, fixed = TRUE)))
    if (n %in% opts$function_names) {
      renamed <- paste0(n, "_record")
      opts$rename(sprintf("the %s of %s", what, rec$name), renamed, "a bound function has its name")
      n <- renamed
    }
    n
  }
  rnew <- helper_name("new")
  rcopy <- helper_name("copy")
  if (!constructors) {
    rnew <- character()
    rcopy <- character()
  }
  st$r <- c(st$r,
            if (constructors) c(sprintf("%s <- function() .Call(C_%s)", rnew, newf),
                                sprintf("%s <- function(x) .Call(C_%s, x)", rcopy, copyf)),
            sprintf("setMethod(\"$\", \"%s\", function(x, name) .Call(C_%s, x, name))", cls_name, getf),
            sprintf("setMethod(\"$<-\", \"%s\", function(x, name, value) .Call(C_%s, x, name, value))",
                    cls_name, setf),
            sprintf("setMethod(\"names\", \"%s\", function(x) .Call(C_%s))", cls_name, namesf),
            "")
  st$exports <- c(st$exports, rnew, rcopy)
  gen_emit_record_rd(rec, cls_name, c(rnew, rcopy), fields, opts)
  opts$cover("record", rec$name, "bound", sprintf("%d of %d fields", length(fields),
                                                  length(rec$fields)))
  lines
}

# The help page of a record's class: its constructors (functions: new, copy; none for the
# anonymous type of a field), its fields (accessors FALSE for a handle).
gen_emit_record_rd <- function(rec, cls_name, functions, fields, opts, accessors = TRUE) {
  kind <- if (rec$union) "union" else "struct"
  where <- sprintf("declared in %s, line %s", rec$file, rec$line)
  desc <- if (!accessors) {
    sprintf("References to the C %s %s (%s), %s.", kind, rec$name, where,
            if (isTRUE(rec$system)) "a handle: its fields belong to the system's headers"
            else "an opaque handle")
  } else {
    c(sprintf("References to the C %s %s (%s).", kind, rec$name, where),
      if (length(functions)) sprintf(paste("%s() makes one that R owns, zeroed; %s() makes an",
                                           "R-owned byte copy of one."), functions[1], functions[2])
      else if (!is.null(rec$release))
        sprintf("Its objects are reference counted and made by its library (%s, %s).",
                rec$retain, rec$release)
      else sprintf("One is reached as a field of the %s that holds it.",
                   sub("::[^:]*$", "", rec$name)),
      sprintf("Fields are read with x$name and set with x$name <- value: %s.",
              if (length(fields)) paste(fields, collapse = ", ") else "none"))
  }
  aliases <- c(paste0(cls_name, "-class"), functions,
               if (accessors) paste0(c("$", "$<-", "names"), ",", cls_name, "-method"))
  usage <- if (length(functions)) gen_rd_escape(c(sprintf("%s()", functions[1]),
                                                  sprintf("%s(x)", functions[2])))
           else character()
  desc <- gen_rd_escape(paste(desc, collapse = " "))
  if (nzchar(rec$doc$description %||% "")) {
    desc <- c(gen_rd_escape(rec$doc$description), "", desc)
  }
  opts$st$rd[[paste0(gen_rd_file(cls_name), "-class.Rd")]] <- gen_rd_page(
    paste0(cls_name, "-class"), aliases, paste("The C", kind, rec$name), usage,
    if (length(functions)) c(x = sprintf("A reference to a %s.", gen_rd_escape(rec$name)))
    else character(),
    desc, if (length(functions)) sprintf("A reference object of class %s.", cls_name)
          else "No function makes these objects directly: bound functions return them.")
}

# The R code of an enumeration constant's value: an integer, or for a wide enumeration a
# double (exact to 2^53) or beyond that an integer64 of the same 64 bits.
gen_enum_value_code <- function(e, k) {
  if (!isTRUE(e$wide)) return(paste0(e$values[k], "L"))
  text <- e$text[k]
  if (abs(as.numeric(text)) < 2^53) return(text)
  sprintf("structure(readBin(as.raw(c(%s)), \"double\", size = 8L, endian = \"little\"), class = \"integer64\")",
          paste0("0x", gen_int64_bytes(text), collapse = ", "))
}

# Constants: #define values found by the probe and enumeration constants.
gen_emit_constants <- function(model, opts) {
  st <- opts$st
  taken <- st$exports
  names_done <- character()
  out <- character()
  rows <- list()
  add <- function(name, value_code, kind, detail) {
    rname <- gen_r_export_name(name)
    if (rname %in% c(taken, names_done)) {
      opts$cover(kind, name, "skipped", "its name is taken by a bound function or constant")
      return()
    }
    names_done <<- c(names_done, rname)
    out <<- c(out, sprintf("%s <- %s", rname, value_code))
    rows[[length(rows) + 1L]] <<- c(rname, detail)
    opts$cover(kind, name, "bound", detail)
  }
  for (e in model$enums[order(vapply(model$enums, `[[`, "", "name"))]) {
    for (k in seq_along(e$constants)) {
      add(e$constants[k], gen_enum_value_code(e, k), "enum constant",
          sprintf("%s, enumeration %s", e$text[k] %||% e$values[k], e$name))
    }
  }
  for (cst in model$constants[order(vapply(model$constants, `[[`, "", "name"))]) {
    code <- switch(cst$ctype,
                   int = paste0(cst$value, "L"),
                   double = format(cst$value, digits = 17),
                   string = deparse(cst$value),
                   int64 = sprintf("structure(readBin(as.raw(c(%s)), \"double\", size = 8L, endian = \"little\"), class = \"integer64\")",
                                   paste0("0x", cst$bytes, collapse = ", ")))
    add(cst$name, code, "constant", sprintf("%s %s", cst$ctype, if (cst$ctype == "int64")
      cst$text else format(cst$value, digits = 17)))
  }
  if (!length(rows)) return(invisible())
  st$r <- c(st$r, "# Constants of the headers: #define values and enumeration constants.", out, "")
  st$exports <- c(st$exports, names_done)
  items <- vapply(rows, function(r) sprintf("\\item{\\code{%s}}{%s}", gen_rd_escape(r[1]),
                                           gen_rd_escape(r[2])), "")
  st$rd[["constants.Rd"]] <- c(
    "% Generated by Quorvel::generateBindings(): do not edit by hand.",
    "\\name{constants}", sprintf("\\alias{%s}", gen_rd_escape(names_done)),
    "\\docType{data}", "\\title{Constants of the C headers}",
    "\\description{", "The object-like #define macros whose values are numbers or strings, and the",
    "constants of the enumerations, as R values (integers when they fit in an R integer,",
    "integer64 for other 64-bit integers).", "\\describe{", items, "}", "}",
    "\\keyword{datasets}")
}
