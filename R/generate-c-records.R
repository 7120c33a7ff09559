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
  if (!isTRUE(rec$complete)) {
    st$r <- c(st$r, "")
    gen_emit_record_rd(rec, cls_name, character(), character(), opts)
    opts$cover("record", rec$name, "bound", "opaque handle")
    return(character())
  }
  q <- function(s) paste0("\"", s, "\"")
  ctype <- rec$name
  tag <- rec$tag
  prefix <- paste0(gen_c_ident(pkg), "_")
  newf <- paste0(prefix, "new_", id)
  copyf <- paste0(prefix, "copy_", id)
  getf <- paste0(prefix, "get_", id)
  setf <- paste0(prefix, "set_", id)
  namesf <- paste0(prefix, "names_", id)
  klass <- gen_class_call(rec$name, opts)
  lines <- c(sprintf("// %s %s (%s:%s)", if (rec$union) "union" else "struct", ctype, rec$file,
                     rec$line),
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
  opts$routine(newf, 0L)
  opts$routine(copyf, 1L)
  get <- character()
  set <- character()
  fields <- character()
  lengths <- rec$lengths %||% character()
  for (f in rec$fields) {
    cls <- gen_classify(f$type, model, "field")
    acc <- paste0("p->", f$name)
    g <- NULL
    s <- NULL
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
                 "if (r_value != R_NilValue && qv_owned_block(r_value)) {",
                 "    qv_block_data(r_value, &size);", "}",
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
      s <- sprintf("memcpy(&%s, qv_ref(r_value, \"value\", \"%s\", 0), sizeof %s);", acc,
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
             sprintf("    qv_fail(\"a %s has no field '%%s'\", name);", ctype), "}", "",
             sprintf("SEXP %s(SEXP r_x, SEXP r_name, SEXP r_value) {", setf), resolve, name_line,
             "    if (!name) {", "        qv_fail(\"%s\", \"a field name must not be NA\");", "    }",
             if (!length(set)) "    (void)p;", paste0("    ", set),
             sprintf("    qv_fail(\"a %s has no field '%%s' that R can set\", name);", ctype),
             "}", "",
             sprintf("SEXP %s(void) {", namesf),
             sprintf("    const char *names[] = {%s};",
                     if (length(fields)) paste0("\"", fields, "\"", collapse = ", ") else "\"\""),
             sprintf("    return R_makeNames(names, %d);", length(fields)), "}", "")
  opts$routine(getf, 2L)
  opts$routine(setf, 3L)
  opts$routine(namesf, 0L)
  rnew <- gen_r_name(paste0("new_", gsub("::", "_", rec$name, fixed = TRUE)))
  rcopy <- gen_r_name(paste0("copy_", gsub("::", "_", rec$name, fixed = TRUE)))
  st$r <- c(st$r,
            sprintf("%s <- function() .Call(C_%s)", rnew, newf),
            sprintf("%s <- function(x) .Call(C_%s, x)", rcopy, copyf),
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

gen_emit_record_rd <- function(rec, cls_name, functions, fields, opts) {
  kind <- if (rec$union) "union" else "struct"
  desc <- if (length(functions)) {
    sprintf(paste("References to the C %s %s (declared in %s, line %s). %s() makes one that R",
                  "owns, zeroed; %s() makes an R-owned byte copy of one. Fields are read with",
                  "x$name and set with x$name <- value: %s."), kind, rec$name, rec$file, rec$line,
            functions[1], functions[2], paste(fields, collapse = ", "))
  } else {
    sprintf("References to the C %s %s (declared in %s, line %s), an opaque handle.", kind,
            rec$name, rec$file, rec$line)
  }
  aliases <- c(paste0(cls_name, "-class"), functions,
               if (length(functions)) paste0(c("$", "$<-", "names"), ",", cls_name, "-method"))
  usage <- if (length(functions)) gen_rd_escape(c(sprintf("%s()", functions[1]),
                                                  sprintf("%s(x)", functions[2])))
           else character()
  opts$st$rd[[paste0(gen_rd_file(cls_name), "-class.Rd")]] <- gen_rd_page(
    paste0(cls_name, "-class"), aliases, paste("The C", kind, rec$name), usage,
    if (length(functions)) c(x = sprintf("A reference to a %s.", rec$name)) else character(),
    desc, if (length(functions)) sprintf("A reference object of class %s.", cls_name)
          else "No function makes these objects directly: bound functions return them.")
}

# Constants: #define values found by the probe and enumeration constants.
gen_emit_constants <- function(model, opts) {
  st <- opts$st
  taken <- st$exports
  names_done <- character()
  out <- character()
  rows <- list()
  add <- function(name, value_code, kind, detail) {
    rname <- gen_r_name(name)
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
      add(e$constants[k], paste0(e$values[k], "L"), "enum constant",
          sprintf("%s, enumeration %s", e$values[k], e$name))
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
