# The generator's C++ emitter: from the classes and namespaces that the C++ reader put into the
# model (generate-cpp-read.R), the C++ glue, the R functions, classes and help pages of a
# binding. Every call into the library runs inside try/catch; a C++ exception becomes an R
# condition of the exception's classes once the C++ frames are gone, and an R error met while
# C++ objects are alive unwinds them first (cpp-support.h). Classes with virtual methods get a
# derived class on RDerivedClass whose overrides call R functions of a method list.

# How a type crosses the boundary, as one of a few conversion classes.
gen_cpp_classify <- function(type, model) {
  cls_of <- function(t) {
    e <- model$classes[[t$name]]
    if (is.null(e) || !identical(e$kind, "class")) NULL else e
  }
  t <- gen_strip(type)
  k <- t$kind
  if (k == "builtin") {
    n <- t$name
    if (n == "void") return(list(class = "void"))
    if (n == "bool") return(list(class = "bool"))
    # A plain char is a character: it takes and gives a one-byte string, never an R integer.
    if (n == "char") return(list(class = "char"))
    if (n %in% names(gen_cpp_int_ranges)) {
      r <- gen_cpp_int_ranges[[n]]
      return(list(class = "int", lo = r[1], hi = r[2], real = n == "unsigned int"))
    }
    # 64-bit integers by the rule of the C glue (gen_is_size): sizes and counts as doubles,
    # explicit 64-bit values as integer64.
    if (n %in% c("long int", "long long int")) return(list(class = "int64", size = gen_is_size(type, n)))
    if (n %in% c("long unsigned int", "long long unsigned int")) {
      return(list(class = "uint64", size = gen_is_size(type, n)))
    }
    if (n %in% c("float", "double")) return(list(class = "double", float = n == "float"))
    return(list(class = "unsupported", reason = paste("the type", n, "has no R counterpart")))
  }
  if (k == "enum") {
    e <- gen_cpp_find_enum(model, t$name)
    if (is.null(e)) return(list(class = "int", lo = -2147483648, hi = 2147483647, real = FALSE))
    return(list(class = "enum", enum = e))
  }
  if (k == "string") return(list(class = "string"))
  if (k == "vector") {
    inner <- gen_cpp_classify(t$type, model)
    if (inner$class %in% c("bool", "int", "int64", "uint64", "double", "string", "enum")) {
      return(list(class = "vector", of = inner, elem = t$type))
    }
    return(gen_cpp_classify_object_vector(t, inner))
  }
  if (k == "class") {
    e <- cls_of(t)
    if (is.null(e)) return(list(class = "unsupported", reason = paste("the class", t$name, "is not bound")))
    if (!e$copyable) return(list(class = "unsupported", reason = paste("the class", t$name, "passed by value cannot be copied")))
    vc <- gen_cpp_view_ctor(e)
    return(list(class = "object_value", cls = e, view = !is.null(vc), view_ctor = vc))
  }
  if (k %in% c("pointer", "reference")) {
    by_value <- gen_cpp_classify_by_reference(t, model)
    if (!is.null(by_value)) return(by_value)
    made <- gen_cpp_classify_object_out(t, model)
    if (!is.null(made)) return(made)
    # Strings the library only reads, with no count (const char **, const char *const *): a
    # character vector passed as a NULL-terminated array, as in the C glue.
    if (k == "pointer" && gen_strip(t$type)$kind == "pointer" &&
        identical(gen_strip(gen_strip(t$type)$type, keep_const = TRUE)$kind, "const") &&
        identical(gen_strip(gen_strip(t$type)$type)$name, "char")) {
      return(list(class = "strings"))
    }
    pointee <- gen_strip(t$type, keep_const = TRUE)
    is_const <- pointee$kind == "const"
    target <- gen_strip(t$type)
    if (target$kind == "class") {
      e <- cls_of(target)
      if (is.null(e)) return(list(class = "unsupported", reason = paste("the class", target$name, "is not bound")))
      vc <- if (k == "reference" && is_const && isTRUE(e$copyable)) gen_cpp_view_ctor(e)
      return(list(class = if (k == "pointer") "object_ptr" else "object_ref", cls = e, const = is_const,
                  view = !is.null(vc), view_ctor = vc))
    }
    if (target$kind == "string") {
      if (is_const && k == "reference") return(list(class = "string"))
      if (!is_const) return(list(class = "string_out", pointer = k == "pointer"))
    }
    if (target$kind == "vector" && k == "reference" && is_const) {
      return(gen_cpp_classify(target, model))
    }
    if (k == "pointer" && target$kind == "builtin" && target$name %in% c("char", "signed char") &&
        is_const) {
      return(list(class = "cstring"))
    }
    if (target$kind == "builtin" && !is_const && target$name != "void") {
      inner <- gen_cpp_classify(target, model)
      if (inner$class %in% c("bool", "int", "int64", "uint64", "double")) {
        return(list(class = "scalar_out", of = inner, type = target, pointer = k == "pointer"))
      }
    }
    if (target$kind == "unknown") return(list(class = "unsupported", reason = target$reason))
    return(list(class = "unsupported", reason = paste("a", k, "to", gen_cpp_spell(t$type))))
  }
  if (k == "unknown") return(list(class = "unsupported", reason = t$reason))
  list(class = "unsupported", reason = paste("a", k, "type"))
}

# A reference taken as a value, or NULL for the other references: a const reference to a
# scalar or an enumeration converts as the value itself (the same checks, the same overload
# rank); a std::ostream & is an output the call writes (its text comes back as a result),
# a std::istream & an input read from an R string. Other streams cannot be made from R.
gen_cpp_classify_by_reference <- function(t, model) {
  target <- gen_strip(t$type)
  is_const <- identical(gen_strip(t$type, keep_const = TRUE)$kind, "const")
  if (t$kind == "reference" && is_const && target$kind %in% c("builtin", "enum")) {
    # An enumeration the binding does not know (a class's private one) cannot be named.
    if (target$kind == "enum" && is.null(gen_cpp_find_enum(model, target$name))) {
      return(list(class = "unsupported", reason = sprintf("a reference to the enumeration %s, which is not bound", target$name)))
    }
    inner <- gen_cpp_classify(t$type, model)
    if (inner$class %in% c("bool", "char", "int", "int64", "uint64", "double", "enum")) {
      return(c(inner, list(by_reference = TRUE)))
    }
    return(NULL)
  }
  if (target$kind != "unknown" || !grepl("^std::basic_(i|o|io|if|of|f|istring|ostring|string)stream<", target$name %||% "")) {
    return(NULL)
  }
  if (!is_const) {
    ptr <- t$kind == "pointer"
    if (grepl("^std::basic_ostream<char(,|>)", target$name)) return(list(class = "ostream", pointer = ptr))
    if (grepl("^std::basic_istream<char(,|>)", target$name)) return(list(class = "istream", pointer = ptr))
  }
  list(class = "unsupported",
       reason = sprintf("a stream parameter (%s %s): only std::ostream and std::istream are bound",
                        sub(",.*", ">", target$name), if (t$kind == "pointer") "*" else "&"))
}

# A pointer the call sets to an object of a bound class (T **out, T *&out): an out-parameter,
# whose object R owns when an Owns: annotation names the parameter, and otherwise is lent.
gen_cpp_classify_object_out <- function(t, model) {
  inner <- gen_strip(t$type, keep_const = TRUE)
  if (inner$kind != "pointer") return(NULL)
  cls <- gen_strip(inner$type)
  if (cls$kind != "class") return(NULL)
  e <- model$classes[[cls$name]]
  if (is.null(e) || !identical(e$kind, "class")) return(NULL)
  list(class = "object_out", cls = e, pointer = t$kind == "pointer",
       const = identical(gen_strip(inner$type, keep_const = TRUE)$kind, "const"))
}

# A std::vector of bound objects: by value (vector_object, a list of owned copies as a result),
# of pointers (vector_pointer, a list of references); anything else is left out, with why.
gen_cpp_classify_object_vector <- function(t, inner) {
  if (inner$class == "object_value") {
    if (!isTRUE(inner$cls$destructible)) {
      return(list(class = "unsupported", reason = sprintf("a std::vector of %s, whose destructor is not public", inner$cls$name)))
    }
    return(list(class = "vector_object", cls = inner$cls, elem = t$type))
  }
  if (inner$class == "object_ptr") return(list(class = "vector_pointer", cls = inner$cls, const = inner$const, elem = t$type))
  why <- if (inner$class == "unsupported") inner$reason else paste("elements of the kind", inner$class)
  list(class = "unsupported", reason = sprintf("a std::vector of %s: %s", gen_cpp_spell(t$type), why))
}

# The constructor that makes a string-view class (one that keeps a pointer to characters)
# from a string: (const char *) or (const char *, length); NULL for other classes.
gen_cpp_view_ctor <- function(e) {
  if (!isTRUE(e$holds_chars)) return(NULL)
  is_chars <- function(t) {
    t <- gen_strip(t)
    t$kind == "pointer" && identical(gen_strip(t$type, keep_const = TRUE)$kind, "const") &&
      identical(gen_strip(t$type)$name, "char")
  }
  best <- NULL
  for (k in e$constructors) {
    ps <- k$params
    if (!isTRUE(k$public) || !length(ps) || !is_chars(ps[[1]]$type)) next
    if (length(ps) == 1) best <- best %||% k
    if (length(ps) == 2 && gen_strip(ps[[2]]$type)$kind == "typedef" || length(ps) == 2 &&
        gen_strip(ps[[2]]$type)$kind == "builtin") best <- k
  }
  best
}

gen_cpp_int_ranges <- list(
  "char" = c(-128, 127), "signed char" = c(-128, 127), "unsigned char" = c(0, 255),
  "short int" = c(-32768, 32767), "short unsigned int" = c(0, 65535),
  "int" = c(-2147483648, 2147483647), "unsigned int" = c(0, 4294967295))

gen_cpp_find_enum <- function(model, name) {
  for (e in model$classes) {
    for (en in e$enums) if (identical(en$name, name)) return(en)
  }
  NULL
}

# How C++ spells a type, with the C++ kinds added to the model's.
gen_cpp_spell <- function(type, name = "") {
  sep <- if (nzchar(name)) paste0(" ", name) else ""
  switch(type$kind,
         class = paste0(type$name, sep),
         string = paste0("std::string", sep),
         vector = paste0("std::vector<", gen_cpp_spell(type$type), ">", sep),
         const = {
           inner <- type$type
           if (inner$kind %in% c("pointer", "reference")) gen_cpp_spell(inner, paste0("const", sep))
           else paste0("const ", gen_cpp_spell(inner, name))
         },
         pointer = {
           inner <- gen_strip(type$type, keep_const = TRUE)
           n <- paste0("*", name)
           if (inner$kind %in% c("function", "array")) n <- paste0("(", n, ")")
           gen_cpp_spell(type$type, n)
         },
         reference = gen_cpp_spell(type$type, paste0("&", name)),
         gen_spell(type, name))
}

gen_cpp_ident <- function(name) gsub("[^A-Za-z0-9_]", "_", gsub("::", "_", name, fixed = TRUE))

# Whether a parameter name reads as a length or a count ("n", "len", "size", "nbytes",
# "count", "n_items"...): only such a parameter is taken for the size of the pointer before it,
# so that Set(const char *name, int value) keeps two arguments.
gen_cpp_is_length_name <- function(name) {
  grepl("^n([A-Z_0-9]|$)", name) ||
    grepl("(^|_)(len|length|size|sz|count|cnt|num|bytes|nbytes|capacity)$", name, ignore.case = TRUE) ||
    grepl("[a-z](Len|Length|Size|Count|Bytes)$", name)
}

# Parameters paired into one R argument: a byte pointer followed by its length, or by the
# pointer to its end (buffer); with arrays, a pointer to numbers followed by their count
# (array: an R vector in, and back out when the pointer is writable; array_out, for an Out:
# annotation: R gives the count, and gets the elements). Annotations (Buffer, Out, Fixed)
# come first. Returns a list parallel to params with role "in", "buffer", "length", "end",
# "array", "array_out", "out", "fixed" and the partner's position.
gen_cpp_param_roles <- function(params, model, arrays = FALSE) {
  n <- length(params)
  roles <- rep("in", n)
  partner <- rep(NA_integer_, n)
  pnames <- vapply(params, `[[`, "", "name")
  for (i in seq_len(n)) {
    r <- params[[i]]$role %||% "in"
    if (r == "buffer") {
      j <- match(params[[i]]$with, pnames)
      if (is.na(j)) next  # the length lies beyond the arity bound here
      roles[i] <- "buffer"; roles[j] <- "length"; partner[i] <- j; partner[j] <- i
    } else if (r %in% c("out", "fixed")) {
      roles[i] <- r
    }
  }
  pointee <- function(t) {
    t <- gen_strip(t)
    if (t$kind != "pointer") return(NULL)
    gen_strip(t$type, keep_const = TRUE)
  }
  is_bytes <- function(t) {
    p <- pointee(t)
    !is.null(p) && p$kind == "const" && gen_strip(p)$kind == "builtin" &&
      gen_strip(p)$name %in% c("char", "signed char", "unsigned char", "void")
  }
  is_numbers <- function(t) {
    p <- pointee(t)
    if (is.null(p)) return(FALSE)
    b <- gen_strip(p)
    b$kind == "builtin" && !b$name %in% c("char", "void", "bool") &&
      gen_cpp_classify(b, model)$class %in% c("int", "double")
  }
  is_strings <- function(t) {
    p <- pointee(t)
    if (is.null(p) || gen_strip(p)$kind != "pointer") return(FALSE)
    ch <- gen_strip(gen_strip(p)$type, keep_const = TRUE)
    ch$kind == "const" && identical(gen_strip(ch)$name, "char")
  }
  is_size <- function(p) {
    gen_cpp_classify(p$type, model)$class %in% c("int", "uint64", "int64") &&
      gen_cpp_is_length_name(p$name) && (p$role %||% "in") == "in"
  }
  i <- 1L
  while (i < n) {
    if (!roles[i] %in% c("in", "out") || roles[i + 1L] != "in") { i <- i + 1L; next }
    nxt <- params[[i + 1L]]
    pair <- function(a, b) {
      roles[i] <<- a; roles[i + 1L] <<- b
      partner[i] <<- i + 1L; partner[i + 1L] <<- i
    }
    if (roles[i] == "in" && is_bytes(params[[i]]$type) && is_size(nxt)) {
      pair("buffer", "length"); i <- i + 2L; next
    }
    if (roles[i] == "in" && is_bytes(params[[i]]$type) && is_bytes(nxt$type) &&
        grepl("end", nxt$name, ignore.case = TRUE)) {
      pair("buffer", "end"); i <- i + 2L; next
    }
    if (arrays && roles[i] == "in" && is_strings(params[[i]]$type) && is_size(nxt)) {
      pair("strings", "length"); i <- i + 2L; next
    }
    if (arrays && is_numbers(params[[i]]$type) && is_size(nxt)) {
      pair(if (roles[i] == "out") "array_out" else "array", "length"); i <- i + 2L; next
    }
    i <- i + 1L
  }
  list(roles = roles, partner = partner)
}

# A C++ expression converting the SEXP x to a number of conversion class c (bool and strings
# aside), named in messages by what (a quoted C++ string: an argument's name, or a
# description). 64-bit integers take every form, as the C glue's arguments do: an integer64
# exactly (for an unsigned type, a negative one as its 64 bits), an integer, a whole double
# up to 2^53.
gen_cpp_in_number <- function(c, x, what) {
  if (c$class == "int64") return(sprintf("qc_int64(%s, %s)", x, what))
  if (c$class == "uint64") return(sprintf("qc_uint64(%s, %s, 18446744073709551615ULL)", x, what))
  lim <- switch(c$class, int = c(c$lo, c$hi), enum = c(-2147483648, 2147483647), c(0, 0))
  sprintf("qc_number(%s, %s, %d, %s.0L, %s.0L)", x, what, if (c$class == "double") 0L else 1L,
          format(lim[1], scientific = FALSE), format(lim[2], scientific = FALSE))
}

# The R-side check of an argument for overload resolution: a code the dispatcher reads.
gen_cpp_sig_code <- function(c, opts) {
  switch(c$class,
         bool = "bool", int = "int", int64 = , uint64 = "int64",
         double = if (isTRUE(c$float)) "float" else "double", char = "char",
         enum = paste0("enum:", opts$r_prefix(c$enum$name)),
         cstring = "cstring", string = "string", vector = "vector",
         object_ptr = paste0(if (isFALSE(c$nullok)) "object:" else "object_or_null:", opts$class_name(c$cls$name)),
         object_ref = , object_value = paste0(if (isTRUE(c$view)) "view:" else "object:",
                                              opts$class_name(c$cls$name)),
         "any")
}

# The glue of one bound call (a function, method, static method or constructor) with the
# first `nargs` of its parameters. Returns list(lines, entry, nargs (R arguments), rnames,
# sig) or list(reason) when a type cannot be converted.
gen_cpp_call_glue <- function(fn, owner, kind, nargs, entry, opts, model) {
  params <- fn$params[seq_len(nargs)]
  roles <- gen_cpp_param_roles(params, model, arrays = TRUE)
  q <- function(s) paste0("\"", gsub("\"", "\\\\\"", s), "\"")
  pre <- character()    # before the try: R values to plain C values (may raise)
  build <- character()  # inside the try: C++ argument objects
  call_args <- character()
  formals <- character()
  rnames <- character()
  sig <- character()
  outs <- list()        # out-parameters: list(name, expr, class)
  after <- character()  # inside the try, after the call: what the results are made of
  adopt <- character()  # after the results are made: objects given to their R references
  param_fin <- character()  # finalizers of objects that out-parameters give R
  # A constructor keeps what its string arguments point to with the object it makes (a class
  # may keep the pointer: a string-piece): the object owns a copy no R code can change.
  kept <- character()
  keep_arg <- function(rn) {
    if (kind != "constructor") return(paste0("r_", rn))
    kept <<- c(kept, rn)
    pre <<- c(pre, sprintf("    SEXP q_k_%s = PROTECT(qc_keepable(r_%s));", rn, rn))
    nprot <<- nprot + 1L
    prot <<- c(prot, paste0("q_k_", rn))
    paste0("q_k_", rn)
  }
  nprot <- 0L
  prot <- character()
  nulls <- character()    # R arguments where NULL passes a null pointer
  objargs <- list()       # parameter name -> the C++ pointer of a non-const object argument
  refused <- character()  # pointer arguments that refuse NULL
  if (kind == "director") {
    formals <- "SEXP methods"
    pre <- c(pre, sprintf("    qc_check_methods(methods, %s, qc_required_%s, %d);", q(owner$name),
                          gen_cpp_ident(owner$name), max(length(owner$required), 0L)),
             "    RDerivedClass *made = NULL;")
  }
  if (kind %in% c("method", "index_set")) {
    formals <- "SEXP self"
    pre <- c(pre, sprintf("    %s *obj = qc_as_%s(self, \"self\", 0);", owner$name,
                          gen_cpp_ident(owner$name)))
  }
  for (i in seq_along(params)) {
    p <- params[[i]]
    rn <- gen_cpp_r_name(p$name)
    if (rn %in% c("self", "methods", "args")) rn <- paste0(rn, "_")
    cn <- paste0("q_a", i)
    role <- roles$roles[i]
    if (role == "length") {
      call_args[i] <- sprintf("static_cast<%s>(q_n%d)", gen_cpp_spell(p$type), roles$partner[i])
      next
    }
    if (role == "fixed") {
      # Cast to the parameter's type: a literal 0 forwarded to a constructor would stay an int.
      call_args[i] <- sprintf("static_cast<%s>(%s)", gen_cpp_spell(p$type), p$with)
      next
    }
    if (role == "strings") {
      g <- gen_cpp_strings_arg(p, i, rn)
      formals <- c(formals, paste0("SEXP r_", rn))
      rnames <- c(rnames, rn)
      sig <- c(sig, "vector")
      pre <- c(pre, g$pre)
      nprot <- nprot + 1L; prot <- c(prot, sprintf("q_v%d", i))
      call_args[i] <- g$call
      next
    }
    if (role %in% c("array", "array_out")) {
      # A pointer to n numbers: an R vector copied into memory of the call's own (never R's
      # own vector), and copied back out when the library may write it.
      target <- gen_strip(gen_strip(p$type)$type, keep_const = TRUE)
      writable <- target$kind != "const"
      et <- gen_cpp_spell(gen_strip(target))
      ec <- gen_cpp_classify(gen_strip(target), model)
      lc <- gen_cpp_classify(params[[roles$partner[i]]]$type, model)
      whole <- if (ec$class == "double") 0L else 1L
      lim <- if (ec$class == "double") c(0, 0) else c(ec$lo, ec$hi)
      sexptype <- if (ec$class == "double" || isTRUE(ec$real)) "REALSXP" else "INTSXP"
      lo <- format(lim[1], scientific = FALSE)
      hi <- format(lim[2], scientific = FALSE)
      if (role == "array") {
        formals <- c(formals, paste0("SEXP r_", rn))
        rnames <- c(rnames, rn)
        sig <- c(sig, "vector")
        pre <- c(pre, sprintf("    R_xlen_t q_n%d = qc_array_length(r_%s, %s, %s.0L);", i, rn, q(rn),
                              format(min(lc$hi %||% 4503599627370496, 4503599627370496), scientific = FALSE)),
                 sprintf("    %s *q_a%d = static_cast<%s *>(qc_array_alloc(q_n%d, sizeof(%s)));", et, i, et, i, et),
                 sprintf("    qc_fill_array(r_%s, %s, %d, %s.0L, %s.0L, q_a%d, q_n%d);", rn, q(rn), whole, lo, hi, i, i))
      } else {
        # Out: the R argument is the count, named as the length parameter.
        if (!writable) return(list(reason = sprintf("parameter '%s': Out: on a pointer to const", p$name)))
        ln <- gen_cpp_r_name(params[[roles$partner[i]]]$name)
        formals <- c(formals, paste0("SEXP r_", ln))
        rnames <- c(rnames, ln)
        sig <- c(sig, "int")
        pre <- c(pre, sprintf("    R_xlen_t q_n%d = static_cast<R_xlen_t>(qc_number(r_%s, %s, 1, 0.0L, %s.0L));", i, ln, q(ln),
                              format(min(lc$hi %||% 4503599627370496, 4503599627370496), scientific = FALSE)),
                 sprintf("    %s *q_a%d = static_cast<%s *>(qc_array_alloc(q_n%d, sizeof(%s)));", et, i, et, i, et))
      }
      call_args[i] <- sprintf("q_a%d", i)
      if (writable) {
        outs[[length(outs) + 1L]] <- list(name = rn, expr = sprintf("qc_array_to_r(q_a%d, q_n%d, %s)", i, i, sexptype),
                                          trivial = TRUE)
      }
      next
    }
    if (role == "end") {
      call_args[i] <- sprintf("reinterpret_cast<%s>(q_b%d + q_n%d)", gen_cpp_spell(p$type),
                              roles$partner[i], roles$partner[i])
      next
    }
    if (role == "buffer") {
      formals <- c(formals, paste0("SEXP r_", rn))
      rnames <- c(rnames, rn)
      sig <- c(sig, "string")
      src <- keep_arg(rn)
      pre <- c(pre, sprintf("    size_t q_n%d;", i),
               sprintf("    const char *q_b%d = qc_bytes(%s, %s, &q_n%d);", i, src, q(rn), i))
      call_args[i] <- sprintf("reinterpret_cast<%s>(q_b%d)", gen_cpp_spell(p$type), i)
      next
    }
    c <- gen_cpp_classify(p$type, model)
    if (c$class == "unsupported") return(list(reason = sprintf("parameter '%s': %s", p$name, c$reason)))
    if (c$class == "object_out") {
      # The pointer the call sets. An owned object's reference exists before the call (with
      # its finalizer), and is given the object once the call has returned.
      cls <- c$cls
      tname <- paste0(if (isTRUE(c$const)) "const " else "", cls$name, " *")
      pre <- c(pre, sprintf("    %sq_o%d = NULL;", tname, i))
      call_args[i] <- if (c$pointer) sprintf("&q_o%d", i) else sprintf("q_o%d", i)
      owns <- p$owns
      if (is.null(owns)) {
        outs[[length(outs) + 1L]] <- list(name = rn, trivial = TRUE,
          expr = sprintf("qc_ref_to_r(q_o%d, \"%s\", \"%s\", R_NilValue)", i, opts$class_name(cls$name), opts$type_tag(cls$name)))
        next
      }
      if (identical(owns, "delete")) {
        if (!isTRUE(cls$destructible)) return(list(reason = sprintf("parameter '%s' is owned, but its destructor is not public", p$name)))
        fin <- paste0("qc_delete_", gen_cpp_ident(cls$name))
      } else {
        fin <- sprintf("qc_free_%s_%d", entry, i)
        param_fin <- c(param_fin, sprintf("// Ends what %s gives through %s, when R owns it, with %s.", fn$name, p$name, owns),
                       sprintf("inline void %s(SEXP ptr) {", fin),
                       "    void *address = R_ExternalPtrAddr(ptr);",
                       "    if (!address) {", "        return;", "    }",
                       "    R_ClearExternalPtr(ptr);",
                       "    try {", sprintf("        %s(static_cast<%s *>(address));", owns, cls$name),
                       "    } catch (...) {", "    }", "}")
      }
      pre <- c(pre, sprintf("    SEXP q_h%d = PROTECT(qc_wrap(NULL, \"%s\", \"%s\", R_NilValue, %s));", i,
                            opts$class_name(cls$name), opts$type_tag(cls$name), fin))
      nprot <- nprot + 1L; prot <- c(prot, sprintf("q_h%d", i))
      after <- c(after, sprintf("        qc_adopt(q_h%d, const_cast<%s *>(q_o%d));", i, cls$name, i))
      outs[[length(outs) + 1L]] <- list(name = rn, trivial = TRUE, expr = sprintf("(q_o%d ? q_h%d : R_NilValue)", i, i))
      next
    }
    if (c$class == "strings") {
      g <- gen_cpp_strings_arg(p, i, rn, terminated = TRUE)
      formals <- c(formals, paste0("SEXP r_", rn))
      rnames <- c(rnames, rn)
      sig <- c(sig, "vector")
      pre <- c(pre, g$pre)
      nprot <- nprot + 1L; prot <- c(prot, sprintf("q_v%d", i))
      call_args[i] <- g$call
      next
    }
    if (c$class %in% c("ostream", "istream", "vector_object", "vector_pointer")) {
      if (c$class %in% c("ostream", "istream") && kind %in% c("constructor", "director")) {
        return(list(reason = sprintf("parameter '%s': an object may keep its stream, which lives only while the call runs", p$name)))
      }
      g <- gen_cpp_extra_arg(c, p, i, rn)
      if (!is.null(g$formal)) {
        formals <- c(formals, paste0("SEXP r_", rn))
        rnames <- c(rnames, rn)
        sig <- c(sig, g$sig)
      }
      pre <- c(pre, g$pre)
      build <- c(build, g$build)
      after <- c(after, g$after)
      call_args[i] <- g$call
      if (!is.null(g$out)) outs[[length(outs) + 1L]] <- g$out
      next
    }
    # Out: names a parameter of every overload of the name; where the library does not write
    # through it, it stays an argument.
    if (role == "out" && !c$class %in% c("string_out", "scalar_out")) role <- "in"
    if (c$class == "string_out" && role != "out" && c$pointer && gen_cpp_null_allowed(p)) {
      g <- gen_cpp_inout_string_nullable(i, rn, q)
      formals <- c(formals, paste0("SEXP r_", rn))
      rnames <- c(rnames, rn)
      nulls <- c(nulls, rn)
      sig <- c(sig, "string_or_null")
      pre <- c(pre, g$pre)
      build <- c(build, g$build)
      call_args[i] <- g$arg
      outs[[length(outs) + 1L]] <- list(name = rn, expr = g$expr, trivial = FALSE)
      next
    }
    if (c$class == "string_out" && role != "out") {
      # A writable string is read and written: an argument, and a result.
      formals <- c(formals, paste0("SEXP r_", rn))
      rnames <- c(rnames, rn)
      if (c$pointer) refused <- c(refused, rn)
      sig <- c(sig, "string")
      pre <- c(pre, sprintf("    size_t q_n%d;", i),
               sprintf("    const char *q_b%d = qc_bytes(%s, %s, &q_n%d);", i, paste0("r_", rn), q(rn), i))
      build <- c(build, sprintf("        std::string q_o%d(q_b%d, q_n%d);", i, i, i))
      call_args[i] <- if (c$pointer) sprintf("&q_o%d", i) else sprintf("q_o%d", i)
      outs[[length(outs) + 1L]] <- list(name = rn, expr = sprintf("qc_string_to_r(q_o%d.data(), q_o%d.size())", i, i), trivial = FALSE)
      next
    }
    if (c$class == "string_out") {
      build <- c(build, sprintf("        std::string q_o%d;", i))
      call_args[i] <- if (c$pointer) sprintf("&q_o%d", i) else sprintf("q_o%d", i)
      outs[[length(outs) + 1L]] <- list(name = rn, expr = sprintf("qc_string_to_r(q_o%d.data(), q_o%d.size())", i, i), trivial = FALSE)
      next
    }
    if (c$class == "scalar_out") {
      pre <- c(pre, sprintf("    %s q_o%d = 0;", gen_cpp_spell(c$type), i))
      call_args[i] <- if (c$pointer) sprintf("&q_o%d", i) else sprintf("q_o%d", i)
      outs[[length(outs) + 1L]] <- list(name = rn, expr = gen_cpp_out_expr(c$of, sprintf("q_o%d", i), "R_NilValue", opts), trivial = TRUE)
      next
    }
    formals <- c(formals, paste0("SEXP r_", rn))
    rnames <- c(rnames, rn)
    if (c$class == "object_ptr") {
      c$nullok <- gen_cpp_null_allowed(p)
      if (c$nullok) nulls <- c(nulls, rn) else refused <- c(refused, rn)
    }
    sig <- c(sig, gen_cpp_sig_code(c, opts))
    switch(c$class,
      bool = { pre <- c(pre, sprintf("    bool %s = qc_logical(%s, %s) != 0;", cn, paste0("r_", rn), q(rn))); call_args[i] <- cn },
      char = { pre <- c(pre, sprintf("    char %s = qc_char(%s, %s);", cn, paste0("r_", rn), q(rn))); call_args[i] <- cn },
      int = , enum = , int64 = , uint64 = , double = {
        pre <- c(pre, sprintf("    %s %s = static_cast<%s>(%s);",
                              gen_cpp_value_spell(p$type), cn, gen_cpp_value_spell(p$type),
                              gen_cpp_in_number(c, paste0("r_", rn), q(rn))))
        call_args[i] <- cn
      },
      cstring = { if (gen_cpp_null_allowed(p)) nulls <- c(nulls, rn); src <- keep_arg(rn); pre <- c(pre, sprintf("    const char *%s = qc_cstring(%s, %s, %d);", cn, src, q(rn), as.integer(gen_cpp_null_allowed(p)))); call_args[i] <- cn },
      string = {
        pre <- c(pre, sprintf("    size_t q_n%d;", i),
                 sprintf("    const char *q_b%d = qc_bytes(%s, %s, &q_n%d);", i, paste0("r_", rn), q(rn), i))
        build <- c(build, sprintf("        std::string %s(q_b%d, q_n%d);", cn, i, i))
        call_args[i] <- cn
      },
      vector = if (c$of$class %in% c("int", "enum", "int64", "uint64", "double")) {
        # Numbers are checked one by one as a single one would be (whole, in range, no NA;
        # an integer64's 64 bits), into memory of the call's own, then made a std::vector.
        et <- gen_cpp_spell(c$elem)
        lim <- switch(c$of$class, int = c(c$of$lo, c$of$hi), enum = c(-2147483648, 2147483647),
                      int64 = c(-9223372036854775807, 9223372036854775807),
                      uint64 = c(0, 18446744073709551615), double = c(0, 0))
        pre <- c(pre, sprintf("    R_xlen_t q_n%d = qc_array_length(r_%s, %s, 4503599627370496.0L);", i, rn, q(rn)),
                 sprintf("    %s *q_e%d = static_cast<%s *>(qc_array_alloc(q_n%d, sizeof(%s)));", et, i, et, i, et),
                 sprintf("    qc_fill_array(r_%s, %s, %d, %s.0L, %s.0L, q_e%d, q_n%d);", rn, q(rn),
                         if (c$of$class == "double") 0L else 1L, format(lim[1], scientific = FALSE),
                         format(lim[2], scientific = FALSE), i, i))
        build <- c(build, sprintf("        std::vector<%s> %s(q_e%d, q_e%d + q_n%d);", et, cn, i, i, i))
        call_args[i] <- cn
      } else {
        sexptype <- switch(c$of$class, bool = "LGLSXP", int = , enum = "INTSXP", string = "STRSXP", "REALSXP")
        pre <- c(pre, sprintf("    SEXP q_v%d = PROTECT(qc_vector(%s, %s, %s));", i, paste0("r_", rn), q(rn), sexptype))
        nprot <- nprot + 1L; prot <- c(prot, sprintf("q_v%d", i))
        if (c$of$class == "string") {
          # The texts in UTF-8 (qv_text), made before any C++ object exists: a translation
          # allocates, and may raise.
          pre <- c(pre, sprintf("    const char **q_t%d = static_cast<const char **>(qc_array_alloc(XLENGTH(q_v%d), sizeof(const char *)));", i, i),
                   sprintf("    for (R_xlen_t k = 0; k < XLENGTH(q_v%d); k++) {", i),
                   sprintf("        if (STRING_ELT(q_v%d, k) == NA_STRING) qc_fail(\"argument '%%s' must hold no NA\", %s);", i, q(rn)),
                   sprintf("        q_t%d[k] = qv_text(STRING_ELT(q_v%d, k));", i, i),
                   "    }")
        }
        if (c$of$class == "bool") {
          pre <- c(pre, sprintf("    for (R_xlen_t k = 0; k < XLENGTH(q_v%d); k++) {", i),
                   sprintf("        if (LOGICAL(q_v%d)[k] == NA_LOGICAL) qc_fail(\"argument '%%s' must hold no NA\", %s);", i, q(rn)),
                   "    }")
        }
        et <- gen_cpp_spell(c$elem)
        accessor <- switch(sexptype, LGLSXP = "LOGICAL", INTSXP = "INTEGER", STRSXP = NULL, "REAL")
        build <- c(build, sprintf("        std::vector<%s> %s;", et, cn),
                   sprintf("        %s.reserve(static_cast<size_t>(XLENGTH(q_v%d)));", cn, i),
                   sprintf("        for (R_xlen_t k = 0; k < XLENGTH(q_v%d); k++) {", i),
                   if (is.null(accessor)) sprintf("            %s.push_back(std::string(q_t%d[k]));", cn, i)
                   else sprintf("            %s.push_back(static_cast<%s>(%s(q_v%d)[k]));", cn, et, accessor, i),
                   "        }")
        call_args[i] <- cn
      },
      object_ptr = {
        pre <- c(pre, sprintf("    %s *%s = qc_as_%s(%s, %s, %d);", c$cls$name, cn, gen_cpp_ident(c$cls$name), paste0("r_", rn), q(rn),
                              as.integer(c$nullok)))
        if (!isTRUE(c$const)) objargs[[p$name]] <- cn
        call_args[i] <- cn
      },
      object_ref = , object_value = {
        if (isTRUE(c$view)) {
          # A string-view class: an object of the class, or an R string the view is made of for
          # the call (its bytes are R's, alive while the call runs).
          vc <- c$view_ctor
          pre <- c(pre, sprintf("    %s *%s = NULL;", c$cls$name, cn), sprintf("    const char *q_s%d = NULL;", i),
                   sprintf("    size_t q_l%d = 0;", i),
                   sprintf("    if (TYPEOF(r_%s) == STRSXP || TYPEOF(r_%s) == RAWSXP) {", rn, rn),
                   sprintf("        q_s%d = qc_bytes(r_%s, %s, &q_l%d);", i, rn, q(rn), i),
                   "    } else {",
                   sprintf("        %s = qc_as_%s(r_%s, %s, 0);", cn, gen_cpp_ident(c$cls$name), rn, q(rn)),
                   "    }")
          make <- if (length(vc$params) == 2) sprintf("%s(q_s%d, static_cast<%s>(q_l%d))", c$cls$name, i, gen_cpp_spell(gen_strip(vc$params[[2]]$type)), i)
                  else sprintf("%s(q_s%d)", c$cls$name, i)
          build <- c(build, sprintf("        %s q_v%d = %s ? %s(*%s) : %s;", c$cls$name, i, cn, c$cls$name, cn, make))
          call_args[i] <- sprintf("q_v%d", i)
        } else {
          pre <- c(pre, sprintf("    %s *%s = qc_as_%s(%s, %s, 0);", c$cls$name, cn, gen_cpp_ident(c$cls$name), paste0("r_", rn), q(rn)))
          if (!isTRUE(c$const) && c$class == "object_ref") objargs[[p$name]] <- cn
          call_args[i] <- paste0("*", cn)
        }
      },
      return(list(reason = sprintf("parameter '%s' cannot be converted", p$name))))
  }
  # The call itself and its result: a writable reference to a value is read as the value.
  args_text <- paste(call_args, collapse = ", ")
  if (!is.null(wt <- gen_cpp_writable_target(fn$returns, model))) fn$returns <- wt
  ret <- if (kind %in% c("constructor", "director")) list(class = "constructed")
         else gen_cpp_classify(fn$returns, model)
  # A stream returned for chaining (std::ostream &print(std::ostream &) const) is the stream
  # the call was given: the call's result is what was written to it.
  if (ret$class %in% c("ostream", "istream")) {
    streams <- vapply(params, function(p) gen_cpp_classify(p$type, model)$class %in% c("ostream", "istream"), TRUE)
    if (!any(streams)) return(list(reason = "the result: a stream, which R cannot hold"))
    ret <- list(class = "void")
  }
  if (ret$class %in% c("unsupported", "string_out", "scalar_out")) {
    return(list(reason = paste("the result:", ret$reason %||%
                                 paste("a pointer to", gen_cpp_spell(gen_strip(fn$returns)$type),
                                       "whose size and owner are unknown"))))
  }
  callee <- switch(kind, method = sprintf("obj->%s(%s)", fn$name, args_text),
                   index_set = sprintf("obj->%s(%s) = %s", fn$name, paste(utils::head(call_args, -1), collapse = ", "),
                                       call_args[length(call_args)]),
                   binary_op = sprintf("(%s) %s (%s)", call_args[1], fn$op, call_args[2]),
                   static = sprintf("%s::%s(%s)", owner$name, fn$name, args_text),
                   func = sprintf("%s::%s(%s)", owner$name, fn$name, args_text),
                   constructor = sprintf("new %s(%s)", owner$name, args_text),
                   director = sprintf("new qc_R_%s(%s)", gen_cpp_ident(owner$name),
                                      paste(c("methods", call_args), collapse = ", ")))
  body <- character()
  post <- character()
  fin_lines <- character()
  self_result <- FALSE
  lends <- FALSE
  shell <- FALSE
  ret_trivial <- ret$class %in% c("void", "bool", "char", "int", "int64", "uint64", "double", "enum", "cstring",
                                  "object_ptr", "object_ref")
  owner_expr <- if (kind == "method") "self" else "R_NilValue"
  if (ret$class == "constructed" || ret$class == "object_value") {
    cls <- if (ret$class == "constructed") owner else ret$cls
    tname <- if (kind == "director") paste0(cls$name, "::R") else cls$name
    fin <- if (kind == "director") paste0("R_", gen_cpp_ident(cls$name)) else gen_cpp_ident(cls$name)
    keeps <- if (!length(kept)) "R_NilValue" else if (length(kept) == 1) paste0("q_k_", kept)
             else "q_keep"
    if (length(kept) > 1) {
      pre <- c(pre, sprintf("    SEXP q_keep = PROTECT(Rf_allocVector(VECSXP, %d));", length(kept)),
               sprintf("    SET_VECTOR_ELT(q_keep, %d, q_k_%s);", seq_along(kept) - 1L, kept))
      nprot <- nprot + 1L; prot <- c(prot, "q_keep")
    }
    pre <- c(pre, sprintf("    SEXP shell = PROTECT(qc_wrap(NULL, %s, %s, %s, qc_delete_%s));",
                          q(opts$class_name(tname)), q(opts$type_tag(tname)),
                          if (ret$class == "constructed") keeps else "R_NilValue", fin))
    nprot <- nprot + 1L; prot <- c(prot, "shell")
    shell <- TRUE
    body <- if (kind == "director") {
              c(sprintf("        made = %s;", callee), "        qc_adopt(shell, made);")
            } else if (ret$class == "constructed") sprintf("        qc_adopt(shell, %s);", callee)
            else sprintf("        qc_adopt(shell, new %s(%s));", cls$name, callee)
    value_expr <- "shell"
  } else if (ret$class == "object_ptr" && !is.null(fn$result_owns)) {
    # An annotated owned pointer: R's object exists before the call, and adopts the result.
    cls <- ret$cls
    rt <- paste0(if (isTRUE(ret$const)) "const " else "", cls$name, " *")
    if (identical(fn$result_owns, "delete")) {
      if (!isTRUE(cls$destructible)) return(list(reason = "the result is owned, but its destructor is not public"))
      fin <- paste0("qc_delete_", gen_cpp_ident(cls$name))
    } else {
      fin <- paste0("qc_free_", entry)
      fin_lines <- c(sprintf("// Ends a result of %s that R owns, with %s.", fn$name, fn$result_owns),
                     sprintf("inline void %s(SEXP ptr) {", fin),
                     "    void *address = R_ExternalPtrAddr(ptr);",
                     "    if (!address) {", "        return;", "    }",
                     "    R_ClearExternalPtr(ptr);",
                     "    try {", sprintf("        %s(static_cast<%s *>(address));", fn$result_owns, cls$name),
                     "    } catch (...) {", "    }", "}")
    }
    pre <- c(pre, sprintf("    SEXP shell = PROTECT(qc_wrap(NULL, %s, %s, R_NilValue, %s));",
                          q(opts$class_name(cls$name)), q(opts$type_tag(cls$name)), fin),
             sprintf("    %s r = NULL;", rt))
    nprot <- nprot + 1L; prot <- c(prot, "shell")
    body <- c(sprintf("        r = %s;", callee),
              sprintf("        qc_adopt(shell, const_cast<%s *>(r));", cls$name))
    value_expr <- "r ? shell : R_NilValue"
  } else if (ret$class %in% c("vector_object", "vector_pointer")) {
    # A list of the elements: owned copies of a vector returned by value, references into
    # one returned by reference (kept alive by the object) or to the objects pointed to.
    body <- sprintf("        %s r = %s;", gen_cpp_spell(gen_strip(fn$returns)), callee)
    cls <- ret$cls
    if (ret$class == "vector_object" && gen_strip(fn$returns)$kind != "reference") {
      pre <- c(pre, "    SEXP q_shells = R_NilValue;")
      value_expr <- sprintf("(q_shells = qc_shells(r.size(), %s, %s, qc_delete_%s))", q(opts$class_name(cls$name)),
                            q(opts$type_tag(cls$name)), gen_cpp_ident(cls$name))
      adopt <- c(adopt, "        for (size_t k = 0; k < r.size(); k++) {",
                 sprintf("            qc_adopt(VECTOR_ELT(q_shells, static_cast<R_xlen_t>(k)), new %s(r[k]));", cls$name),
                 "        }")
    } else {
      value_expr <- sprintf("qc_refs_to_r(r, %s, %s, %s)", q(opts$class_name(cls$name)), q(opts$type_tag(cls$name)),
                            owner_expr)
    }
  } else if (ret$class == "void") {
    body <- sprintf("        %s;", callee)
    value_expr <- "R_NilValue"
  } else if (ret_trivial) {
    rt <- switch(ret$class, object_ref = paste0(if (isTRUE(ret$const)) "const " else "", ret$cls$name, " *"),
                 cstring = "const char *", gen_cpp_value_spell(fn$returns))
    if (ret$class == "object_ptr") rt <- paste0(if (isTRUE(ret$const)) "const " else "", ret$cls$name, " *")
    pre <- c(pre, sprintf("    %s r = %s;", rt, if (ret$class %in% c("object_ptr", "object_ref", "cstring")) "NULL" else "{}"))
    body <- sprintf("        r = %s%s;", if (ret$class == "object_ref") "&" else "", callee)
    value_expr <- gen_cpp_out_expr(ret, "r", owner_expr, opts)
    if (kind == "method" && ret$class %in% c("object_ref", "object_ptr")) {
      # A reference into the method's own object (an element of a container): its child.
      value_expr <- gen_cpp_child_expr(ret, "r", opts)
      lends <- TRUE
    }
    if (kind == "method" && ret$class %in% c("object_ref", "object_ptr") &&
        ret$cls$name %in% c(owner$name, gen_cpp_ancestors(owner, model))) {
      # A method that returns its own object (*this: a builder, an emitter) gives self back.
      value_expr <- sprintf("(static_cast<const void *>(r) == static_cast<const void *>(static_cast<const %s *>(obj)) ? self : %s)",
                            ret$cls$name, value_expr)
      self_result <- TRUE
    }
  } else {
    rt <- gen_cpp_spell(gen_strip(fn$returns))
    body <- sprintf("        %s r = %s;", rt, callee)
    value_expr <- gen_cpp_out_expr(ret, "r", owner_expr, opts)
  }
  chg <- gen_cpp_changes(fn, owner, kind, objargs, call_args)
  pre <- c(pre, chg$pre)
  body <- c(body, chg$body)
  nprot <- nprot + any(grepl("q_chg", chg$pre)); prot <- c(prot, if (any(grepl("q_chg", chg$pre))) "q_chg")
  fail <- gen_cpp_failure(fn, owner, kind, ret, call_args, outs, opts)
  if (!is.null(fail$stop)) stop(fail$stop, call. = FALSE)
  pre <- c(pre, fail$pre)
  body <- c(body, fail$test)
  nontrivial_out <- (!ret_trivial && !shell) || any(!vapply(outs, `[[`, TRUE, "trivial"))
  result_lines <- function(indent) {
    if (!length(outs)) return(sprintf("%sSEXP out = %s;", indent, value_expr))
    if (isTRUE(fail$drop_value) && length(outs) == 1) {
      return(sprintf("%sSEXP out = %s;", indent, outs[[1]]$expr))
    }
    shown <- ret$class != "void" && !isTRUE(fail$drop_value)
    n <- length(outs) + shown
    nm <- vapply(outs, `[[`, "", "name")
    if (shown) nm <- c("value", ifelse(nm == "value", "value_", nm))
    ex <- c(if (shown) value_expr, vapply(outs, `[[`, "", "expr"))
    c(sprintf("%sSEXP out = PROTECT(Rf_allocVector(VECSXP, %d));", indent, n),
      sprintf("%sSEXP names = PROTECT(Rf_allocVector(STRSXP, %d));", indent, n),
      sprintf("%sSET_STRING_ELT(names, %d, Rf_mkChar(\"%s\"));", indent, seq_len(n) - 1L, nm),
      sprintf("%sSET_VECTOR_ELT(out, %d, %s);", indent, seq_len(n) - 1L, ex),
      sprintf("%sRf_setAttrib(out, R_NamesSymbol, names);", indent),
      sprintf("%sUNPROTECT(2); /* names, out */", indent))
  }
  lines <- c(param_fin, fin_lines, sprintf("extern \"C\" SEXP %s(%s) {", entry, if (length(formals)) paste(formals, collapse = ", ") else "void"), pre)
  if (nontrivial_out) {
    lines <- c(lines, "    SEXP token = PROTECT(R_MakeUnwindCont());", "    SEXP out = R_NilValue;")
    nprot <- nprot + 1L; prot <- c(prot, "token")
  }
  lines <- c(lines, "    qc_exception exc;", "    exc.caught = 0;",
             if (nontrivial_out) "    int unwound = 0;", "    try {", build, body, after)
  if (nontrivial_out) {
    lines <- c(lines, "        auto convert = [&]() -> SEXP {", result_lines("            "),
               "            return out;", "        };",
               if (length(fail$test)) "        if (q_ok) {",
               paste0(if (length(fail$test)) "    ", "        out = qc_protect(convert, token);"),
               if (length(fail$test)) "        }", adopt,
               "    } catch (const qc_unwind &) {", "        unwound = 1;")
  }
  lines <- c(lines, "    } catch (...) {", "        qc_catch_current(&exc);", "    }")
  lines <- c(lines, chg$post)
  if (nontrivial_out) lines <- c(lines, "    if (unwound) {", "        R_ContinueUnwind(token);", "    }")
  if (nontrivial_out) {
    lines <- c(lines, "    PROTECT(out);")
    nprot <- nprot + 1L; prot <- c(prot, "out")
  }
  lines <- c(lines, "    qc_raise_pending();", "    if (exc.caught) {", "        qc_raise_exception(&exc);", "    }",
             fail$raise)
  if (!nontrivial_out) lines <- c(lines, result_lines("    "))
  if (nprot) lines <- c(lines, sprintf("    UNPROTECT(%d); /* %s */", nprot, paste(rev(prot), collapse = ", ")))
  lines <- c(lines, "    return out;", "}")
  list(lines = lines, entry = entry, nargs = length(formals), rnames = rnames, sig = sig,
       void = ret$class == "void" && !length(outs), self_result = self_result && !length(outs),
       nulls = nulls, refused = refused, fail_doc = fail$doc, lends = lends, assumed = chg$assumed)
}

# A reference a method returns into its own object: kept alive by self, and a child of the
# object at obj's address, ended when a later call changes that object's storage.
gen_cpp_child_expr <- function(c, v, opts) {
  sprintf("qc_child_to_r(%s, \"%s\", \"%s\", self, static_cast<const void *>(obj))", v,
          opts$class_name(c$cls$name), opts$type_tag(c$cls$name))
}

# The objects whose storage a call may change, whose children (references returned into
# them) end after the call, whether it returned or threw: an Invalidates annotation names
# them ("self", parameters, "none"); without one, a non-const method changes its object, and
# any call changes its non-const object arguments. index_set (x[[i]] <- v) changes its
# object, or, when its operator is annotated to change none (a map's, whose elements stay in
# place), the element assigned: references into that element's old value end. pre makes the
# ending's marker before the call (only when there are children to end), post ends them;
# assumed tells that the rule, not an annotation, chose self.
gen_cpp_changes <- function(fn, owner, kind, objargs, call_args) {
  method <- kind %in% c("method", "index_set")
  inv <- fn$invalidates
  how <- sprintf("%s::%s()", owner$name, fn$name)
  if (kind == "index_set" && identical(inv, "none")) {
    el <- sprintf("&obj->%s(%s)", fn$name, paste(utils::head(call_args, -1), collapse = ", "))
    return(list(pre = c("    const void *q_el = NULL;",
                        sprintf("    SEXP q_chg = PROTECT(qc_has_children(NULL) ? qc_change_marker(\"%s\") : R_NilValue);", how)),
                body = sprintf("        q_el = static_cast<const void *>(%s);", el),
                post = "    qc_end_children(q_el, q_chg);", assumed = FALSE))
  }
  if (is.null(inv)) {
    targets <- c(if (method && (!isTRUE(fn$const) || kind == "index_set")) "obj", unlist(objargs))
  } else {
    targets <- c(if (method && ("self" %in% inv || kind == "index_set")) "obj",
                 unlist(objargs[intersect(setdiff(inv, c("none", "self")), names(objargs))]))
  }
  targets <- unique(targets)
  if (!length(targets)) return(list(assumed = FALSE))
  any_child <- paste(sprintf("qc_has_children(%s)", targets), collapse = " || ")
  list(pre = sprintf("    SEXP q_chg = PROTECT(%s ? qc_change_marker(\"%s\") : R_NilValue);", any_child, how),
       post = sprintf("    qc_end_children(%s, q_chg);", targets),
       assumed = is.null(inv) && "obj" %in% targets && kind == "method")
}

# The failure rule of a call (an Errors annotation): pre declares the flag and the message,
# test (inside the try, right after the call) reads the result, raise (after the try, once
# no C++ object is alive) raises the condition. A failed call converts no out-parameter: the
# library may have filled them partly, or not at all. With one value alone meaning success,
# the result says nothing beside out-parameters and is left out (drop_value).
gen_cpp_failure <- function(fn, owner, kind, ret, call_args, outs, opts) {
  rule <- fn$errors
  if (is.null(rule) || kind %in% c("constructor", "director")) return(list())
  qname <- paste0(owner$name, "::", fn$name)
  if (!ret$class %in% c("bool", "int", "int64", "uint64", "enum")) {
    return(list(stop = sprintf("the Errors annotation cannot apply to %s: its result (%s) is no bool or integer",
                               qname, gen_cpp_spell(fn$returns))))
  }
  ok <- rule$ok
  if (!length(ok) && ret$class == "bool") ok <- "true"
  subst <- function(x) {
    x <- gsub("$code", "r", x, fixed = TRUE)
    for (k in rev(seq_along(call_args))) x <- gsub(paste0("$", k), call_args[k], x, fixed = TRUE)
    x
  }
  test <- subst(gen_ok_test(ok, "$code"))
  msg <- rule$message
  q <- function(s) paste0("\"", gsub("\"", "\\\\\"", s), "\"")
  code <- gen_cpp_out_expr(ret, "r", "R_NilValue", opts)
  list(pre = c("    int q_ok = 1;", if (!is.na(msg)) "    char q_msg[1024] = \"\";"),
       test = c(sprintf("        q_ok = (%s) ? 1 : 0;", test),
                if (!is.na(msg)) sprintf("        if (!q_ok) qc_copy_message(q_msg, sizeof q_msg, %s);", subst(msg))),
       raise = c("    if (!q_ok) {",
                 sprintf("        qc_raise_failed(%s, %s, %s, %s);", q(rule$class), q(qname), code,
                         if (is.na(msg)) "NULL" else "q_msg"),
                 "    }"),
       drop_value = length(outs) > 0 && gen_ok_single(ok),
       doc = sprintf(" A result that means failure raises a condition of class \\code{%s} (elements \\code{code}, \\code{function}, \\code{detail}); the out-parameters of a failed call are never returned.",
                     gen_cpp_rd_escape(rule$class)))
}

# Whether a pointer parameter takes R NULL as a null pointer: a Null: annotation names it, or
# its declaration defaults it to a null pointer. Any other pointer refuses NULL.
gen_cpp_null_allowed <- function(p) {
  isTRUE(p$nullable) || isTRUE(p$null_default)
}

# An in-out std::string * that may be null: R NULL passes a null pointer (and gives NULL
# back), a string or raw vector is copied in and comes back as the library left it.
gen_cpp_inout_string_nullable <- function(i, rn, q) {
  list(pre = c(sprintf("    size_t q_n%d = 0;", i), sprintf("    const char *q_b%d = \"\";", i),
               sprintf("    const int q_z%d = r_%s == R_NilValue;", i, rn),
               sprintf("    if (!q_z%d) {", i),
               sprintf("        q_b%d = qc_bytes(r_%s, %s, &q_n%d);", i, rn, q(rn), i),
               "    }"),
       build = sprintf("        std::string q_o%d(q_b%d, q_n%d);", i, i, i),
       arg = sprintf("q_z%d ? nullptr : &q_o%d", i, i),
       expr = sprintf("q_z%d ? R_NilValue : qc_string_to_r(q_o%d.data(), q_o%d.size())", i, i, i))
}

# How C++ spells the value a parameter or result converts through: a const reference to a
# scalar as the scalar itself (const int & as int), any other type as it is.
gen_cpp_value_spell <- function(type) {
  t <- gen_strip(type)
  if (t$kind == "reference") t <- gen_strip(t$type)
  gen_cpp_spell(t)
}

# The glue of a pointer to strings with its count (const char **items, int n), or ended by a
# null pointer (terminated: no count): one character vector, each element in UTF-8 (a
# "bytes" string as it is), NA refused; the pointers live in memory of the call's own and
# point into R's strings, alive while the call runs.
gen_cpp_strings_arg <- function(p, i, rn, terminated = FALSE) {
  q <- function(s) paste0("\"", s, "\"")
  list(pre = c(sprintf("    SEXP q_v%d = PROTECT(qc_vector(r_%s, %s, STRSXP));", i, rn, q(rn)),
               sprintf("    R_xlen_t q_n%d = XLENGTH(q_v%d);", i, i),
               sprintf("    const char **q_t%d = static_cast<const char **>(qc_array_alloc(q_n%d + %d, sizeof(const char *)));", i, i, as.integer(terminated)),
               if (terminated) sprintf("    q_t%d[q_n%d] = NULL;", i, i),
               sprintf("    for (R_xlen_t k = 0; k < q_n%d; k++) {", i),
               sprintf("        if (STRING_ELT(q_v%d, k) == NA_STRING) qc_fail(\"argument '%%s' must hold no NA\", %s);", i, q(rn)),
               sprintf("        q_t%d[k] = qv_text(STRING_ELT(q_v%d, k));", i, i),
               "    }"),
       call = sprintf("const_cast<%s>(q_t%d)", gen_cpp_spell(p$type), i))
}

# The glue of a parameter of the kinds that take no plain value: a std::ostream & (no R
# argument: an output stream whose text comes back under the parameter's name), a
# std::istream & (an R string read through a stream), a std::vector of objects (an R list of
# them; pointers may be NULL). Returns formal (non-NULL when R passes an argument), sig, pre,
# build, after, call and out.
gen_cpp_extra_arg <- function(c, p, i, rn) {
  q <- function(s) paste0("\"", s, "\"")
  switch(c$class,
    ostream = list(
      build = sprintf("        std::ostringstream q_s%d;", i),
      after = sprintf("        std::string q_w%d = q_s%d.str();", i, i),
      call = sprintf("%sq_s%d", if (isTRUE(c$pointer)) "&" else "", i),
      out = list(name = rn, expr = sprintf("qc_string_to_r(q_w%d.data(), q_w%d.size())", i, i), trivial = FALSE)),
    istream = list(
      formal = TRUE, sig = "string",
      pre = c(sprintf("    size_t q_n%d;", i), sprintf("    const char *q_b%d = qc_bytes(r_%s, %s, &q_n%d);", i, rn, q(rn), i)),
      build = sprintf("        std::istringstream q_s%d(std::string(q_b%d, q_n%d));", i, i, i),
      call = sprintf("%sq_s%d", if (isTRUE(c$pointer)) "&" else "", i)),
    {
      # Each element is resolved before any C++ object exists (a wrong one raises).
      cn <- c$cls$name
      ptr <- c$class == "vector_pointer"
      et <- gen_cpp_spell(c$elem)
      list(formal = TRUE, sig = "objects",
           pre = c(sprintf("    R_xlen_t q_n%d = qc_list_length(r_%s, %s);", i, rn, q(rn)),
                   sprintf("    %s **q_p%d = static_cast<%s **>(qc_array_alloc(q_n%d, sizeof(%s *)));", cn, i, cn, i, cn),
                   sprintf("    for (R_xlen_t k = 0; k < q_n%d; k++) {", i),
                   sprintf("        q_p%d[k] = qc_as_%s(VECTOR_ELT(r_%s, k), %s, %d);", i, gen_cpp_ident(cn), rn, q(rn), as.integer(ptr)),
                   "    }"),
           build = c(sprintf("        std::vector<%s> q_a%d;", et, i),
                     sprintf("        q_a%d.reserve(static_cast<size_t>(q_n%d));", i, i),
                     sprintf("        for (R_xlen_t k = 0; k < q_n%d; k++) {", i),
                     sprintf("            q_a%d.push_back(%sq_p%d[k]);", i, if (ptr) "" else "*", i),
                     "        }"),
           call = sprintf("q_a%d", i))
    })
}

# Of an operator's overloads, those R reads through: where a const and a non-const one take
# the same parameters, the const one, since reading has no side effect there (a map's
# non-const index adds the key it does not find, as yaml-cpp's and JsonCpp's do); the
# non-const one is what x[[i]] <- value assigns through. R could not tell the two apart.
gen_cpp_const_first <- function(os) {
  key <- function(m) paste(vapply(m$params, function(p) gen_cpp_spell(p$type), ""), collapse = ",")
  keys <- vapply(os, key, "")
  twin <- vapply(seq_along(os), function(k) {
    !isTRUE(os[[k]]$const) && any(keys[-k] == keys[k] & vapply(os[-k], function(m) isTRUE(m$const), TRUE))
  }, TRUE)
  structure(os[!twin], twins = os[twin])
}

# The value that a non-const reference result refers to, when it is a scalar, an enumeration
# or a std::string (read as a copy, and assigned through by gen_cpp_assign_values); NULL for
# other types.
gen_cpp_writable_target <- function(type, model) {
  t <- gen_strip(type)
  if (!identical(t$kind, "reference") || identical(gen_strip(t$type, keep_const = TRUE)$kind, "const")) return(NULL)
  target <- gen_strip(t$type)
  if (target$kind %in% c("string", "enum")) return(target)
  if (target$kind == "builtin" &&
      gen_cpp_classify(target, model)$class %in% c("bool", "char", "int", "int64", "uint64", "double")) {
    return(target)
  }
  NULL
}

# The types a member's result can be assigned, for x[[i]] <- value and f(x) <- value: a
# non-const reference to a scalar, an enumeration, a std::string or a copyable class is written
# through (a value of its type); a class returned by value and not const (a handle, a proxy)
# is assigned through the assignments the class declares itself (the types they take). An
# empty list when the result cannot be assigned.
gen_cpp_assign_values <- function(m, model) {
  if (isTRUE(m$const) || isTRUE(m$static)) return(list())
  rt <- gen_strip(m$returns)
  if (identical(rt$kind, "reference")) {
    if (identical(gen_strip(rt$type, keep_const = TRUE)$kind, "const")) return(list())
    target <- gen_strip(rt$type)
    if (target$kind == "class") {
      return(if (isTRUE(model$classes[[target$name]]$copyable)) list(gen_reference(gen_const(target))) else list())
    }
    if (target$kind == "string") return(list(gen_reference(gen_const(target))))
    return(if (is.null(gen_cpp_writable_target(m$returns, model))) list() else list(target))
  }
  if (identical(rt$kind, "class") && !identical(gen_strip(m$returns, keep_const = TRUE)$kind, "const")) {
    assigns <- Filter(function(a) is.null(a$skip) && !isTRUE(a$deprecated), model$classes[[rt$name]]$assigns)
    types <- lapply(assigns, function(a) a$params[[1]]$type)
    # A template's instance for the class itself takes what the copy assignment takes.
    return(types[!duplicated(vapply(types, gen_cpp_spell, ""))])
  }
  list()
}

# A C++ expression making a SEXP of the C++ value v (unprotected); owner is kept alive by
# references into it.
gen_cpp_out_expr <- function(c, v, owner, opts) {
  q <- function(s) paste0("\"", s, "\"")
  switch(c$class,
         void = "R_NilValue",
         bool = sprintf("Rf_ScalarLogical((%s) ? 1 : 0)", v),
         char = sprintf("qc_char_to_r(%s)", v),
         int = if (isTRUE(c$real)) sprintf("Rf_ScalarReal(static_cast<double>(%s))", v)
               else sprintf("Rf_ScalarInteger(static_cast<int>(%s))", v),
         int64 = sprintf("qc_%s_to_r(static_cast<long long>(%s))", if (isTRUE(c$size)) "ssize" else "int64", v),
         uint64 = sprintf("qc_%s_to_r(static_cast<unsigned long long>(%s))", if (isTRUE(c$size)) "size" else "uint64", v),
         double = sprintf("Rf_ScalarReal(static_cast<double>(%s))", v),
         enum = {
           e <- gen_cpp_ident(c$enum$name)
           sprintf("createREnumerationValue(static_cast<int>(%s), qc_enum_%s_names, qc_enum_%s_values, %d, %s)",
                   v, e, e, length(c$enum$values), q(opts$r_prefix(c$enum$name)))
         },
         cstring = sprintf("qc_cstring_to_r(%s)", v),
         string = sprintf("qc_string_to_r(%s.data(), %s.size())", v, v),
         vector = if (c$of$class %in% c("int64", "uint64")) sprintf("qc_vector64_to_r(%s, %d)", v, as.integer(isTRUE(c$of$size))) else {
           f <- switch(c$of$class, bool = "LGLSXP", int = , enum = "INTSXP", string = "STRSXP", "REALSXP")
           sprintf("qc_vector_to_r(%s, %s)", v, f)
         },
         object_ptr = , object_ref = sprintf(
           "qc_ref_to_r(%s, %s, %s, %s)", v,
           q(opts$class_name(c$cls$name)), q(opts$type_tag(c$cls$name)), owner),
         NULL)
}

# ---- Overrides written in R ------------------------------------------------------------------

# The virtual methods of a class and of its bases, the most derived declaration of each.
gen_cpp_virtuals <- function(cls, model) {
  seen <- list()
  visit <- function(c) {
    for (m in c$methods) {
      if (!isTRUE(m$virtual) || isTRUE(m$static)) next
      key <- paste(m$name, paste(vapply(m$params, function(p) gen_cpp_spell(p$type), ""),
                                 collapse = ","), m$const)
      if (is.null(seen[[key]])) seen[[key]] <<- m
    }
    for (b in c$bases) if (!is.null(model$classes[[b]])) visit(model$classes[[b]])
  }
  visit(cls)
  unname(seen)
}

# How an override converts its C++ arguments for the R function and the R result back, or a
# reason why it cannot.
gen_cpp_override_plan <- function(m, model, opts) {
  roles <- gen_cpp_param_roles(m$params, model)
  ret <- gen_cpp_classify(m$returns, model)
  if (isTRUE(ret$by_reference)) return(list(reason = "its result is a reference, which an R value cannot back"))
  length_out <- NA_integer_
  if (ret$class == "cstring") {
    outs <- which(vapply(m$params, function(p) gen_cpp_classify(p$type, model)$class == "scalar_out", TRUE))
    if (length(outs) == 1) length_out <- outs
  }
  args <- character()
  rargs <- character()  # what the R method is called with, for its help page
  for (i in seq_along(m$params)) {
    p <- m$params[[i]]
    v <- sprintf("(*f->p%d)", i)
    if (identical(length_out, i) || roles$roles[i] %in% c("length", "end")) next
    rargs <- c(rargs, gen_cpp_r_name(p$name))
    if (roles$roles[i] == "buffer") {
      j <- roles$partner[i]
      len <- if (roles$roles[j] == "length") sprintf("static_cast<size_t>(*f->p%d)", j)
             else sprintf("static_cast<size_t>(reinterpret_cast<const char *>(*f->p%d) - reinterpret_cast<const char *>(*f->p%d))", j, i)
      args <- c(args, sprintf("qc_raw_to_r(reinterpret_cast<const char *>(%s), %s)", v, len))
      next
    }
    c <- gen_cpp_classify(p$type, model)
    if (c$class == "object_ref") v <- sprintf("f->p%d", i)
    ex <- if (c$class %in% c("unsupported", "string_out", "scalar_out", "object_value")) NULL
          else gen_cpp_out_expr(c, v, "R_NilValue", opts)
    if (is.null(ex)) return(list(reason = sprintf("parameter '%s' cannot be given to R", p$name)))
    args <- c(args, ex)
  }
  rt <- gen_cpp_spell(m$returns)
  what <- sprintf("\"the result of R method '%s'\"", m$name)
  conv <- switch(ret$class,
    void = character(),
    bool = sprintf("f->ret = qc_logical(value, %s) != 0;", what),
    int = , enum = , int64 = , uint64 = , double = {
      sprintf("f->ret = static_cast<%s>(%s);", rt, gen_cpp_in_number(ret, "value", what))
    },
    string = c("f->self->qc_keep(f->slot, value);", sprintf("f->bytes = qc_bytes(value, %s, &f->n);", what)),
    cstring = if (is.na(length_out)) {
      c("f->self->qc_keep(f->slot, value);", sprintf("f->ret = qc_cstring(value, %s, 0);", what))
    } else {
      c("f->self->qc_keep(f->slot, value);", sprintf("f->ret = qc_bytes(value, %s, &f->n);", what))
    },
    object_ptr = c("f->self->qc_keep(f->slot, value);",
                   sprintf("f->ret = qc_as_%s(value, %s, 1);", gen_cpp_ident(ret$cls$name), what)),
    NULL)
  if (is.null(conv) && ret$class != "void") {
    return(list(reason = "its result cannot come from R"))
  }
  list(args = args, conv = conv, ret = ret, length_out = length_out, rargs = rargs,
       buffers = any(roles$roles == "buffer"),
       keeps = ret$class %in% c("string", "cstring", "object_ptr"))
}

# The derived class on RDerivedClass for cls, or list(reason).
gen_cpp_director <- function(cls, model, opts) {
  if (!isTRUE(cls$polymorphic)) return(list(reason = "it has no virtual method"))
  if (isTRUE(cls$exception)) return(list(reason = "it is an exception class"))
  if (isTRUE(cls$final)) return(list(reason = "it is final"))
  ctors <- Filter(function(k) !isTRUE(k$artificial_copy), cls$constructors)
  if (!length(ctors)) return(list(reason = "it has no constructor a derived class can call"))
  virtuals <- gen_cpp_virtuals(cls, model)
  ident <- gen_cpp_ident(cls$name)
  dname <- paste0("qc_R_", ident)
  methods <- character()
  required <- character()
  overridden <- character()
  signatures <- character()
  buffers <- FALSE
  slot <- 0L
  for (m in virtuals) {
    plan <- gen_cpp_override_plan(m, model, opts)
    if (!is.null(plan$reason)) {
      if (isTRUE(m$pure)) {
        return(list(reason = sprintf("its pure virtual method %s: %s", m$name, plan$reason)))
      }
      next
    }
    if (isTRUE(m$pure)) required <- c(required, m$name)
    overridden <- c(overridden, m$name)
    signatures <- c(signatures, sprintf("%s(%s)", m$name, paste(plan$rargs, collapse = ", ")))
    buffers <- buffers || isTRUE(plan$buffers)
    pnames <- sprintf("x%d", seq_along(m$params))
    decl <- paste(vapply(seq_along(m$params), function(i) gen_cpp_spell(m$params[[i]]$type, pnames[i]), ""),
                  collapse = ", ")
    rt <- gen_cpp_spell(m$returns)
    cq <- if (isTRUE(m$const)) " const" else ""
    fallback <- if (isTRUE(m$pure)) NULL else sprintf("%s::%s(%s)", cls$name, m$name, paste(pnames, collapse = ", "))
    ret <- plan$ret
    void <- ret$class == "void"
    default <- if (void) "return;"
               else if (ret$class == "cstring" && !is.na(plan$length_out)) sprintf("*x%d = 0;\n            return \"\";", plan$length_out)
               else if (ret$class == "cstring") "return \"\";"
               else "return {};"
    frame <- c(sprintf("%s *self;", dname), "SEXP fn;", "int slot;",
               sprintf("typename std::add_pointer<decltype(x%d)>::type p%d;", seq_along(m$params), seq_along(m$params)),
               if (!void && ret$class != "string") sprintf("%s ret;", if (ret$class == "cstring") "const char *" else rt),
               if (ret$class %in% c("string", "cstring")) c("const char *bytes;", "size_t n;"))
    inits <- c(sprintf("f.self = const_cast<%s *>(this);", dname), "f.fn = fn;", sprintf("f.slot = %d;", slot),
               sprintf("f.p%d = &x%d;", seq_along(m$params), seq_along(m$params)))
    if (ret$class == "string") frame <- setdiff(frame, "size_t n;")
    if (ret$class == "string") frame <- c(frame, "size_t n;")
    nargs <- length(plan$args)
    body <- c(sprintf("            SEXP call = PROTECT(Rf_allocVector(LANGSXP, %d));", nargs + 1L),
              "            SETCAR(call, f->fn);",
              if (nargs) "            SEXP cell = CDR(call);",
              unlist(lapply(seq_len(nargs), function(k) c(sprintf("            SETCAR(cell, %s);", plan$args[k]),
                                                             if (k < nargs) "            cell = CDR(cell);"))),
              if (length(plan$conv)) "            SEXP value = PROTECT(f->self->callMethod(call));"
              else "            PROTECT(f->self->callMethod(call));",
              if (length(plan$conv)) paste0("            ", plan$conv),
              sprintf("            UNPROTECT(2); /* %s, call */", if (length(plan$conv)) "value" else "result"),
              "            return R_NilValue;")
    finish <- if (void) "return;"
              else if (ret$class == "string") "return std::string(f.bytes, f.n);"
              else if (ret$class == "cstring" && !is.na(plan$length_out)) sprintf("*x%d = f.n;\n        return f.ret;", plan$length_out)
              else "return f.ret;"
    methods <- c(methods,
      sprintf("    // Overrides %s::%s: calls the R method \"%s\"%s.", cls$name, m$name, m$name,
              if (is.null(fallback)) "" else ", or the library's own when the list has none"),
      sprintf("    %s %s(%s)%s noexcept(noexcept(std::declval<%s%s &>().%s(%s))) override {", rt, m$name,
              decl, cq, if (isTRUE(m$const)) "const " else "", cls$name, m$name,
              paste(vapply(m$params, function(p) sprintf("std::declval<%s>()", gen_cpp_spell(p$type)), ""),
                    collapse = ", ")),
      sprintf("        SEXP fn = lookupFunction(\"%s\");", m$name),
      "        if (!fn) {",
      if (is.null(fallback)) paste0("            ", default)
      else if (void) c(sprintf("            %s;", fallback), "            return;")
      else sprintf("            return %s;", fallback),
      "        }",
      "        struct Frame {", paste0("            ", frame), "        } f;",
      paste0("        ", inits),
      "        int failed = qc_guarded(",
      "            [](RCallback *, void *data) -> SEXP {",
      "                Frame *f = static_cast<Frame *>(data);",
      paste0("    ", body),
      "            },",
      "            &f);",
      "        if (failed) {",
      sprintf("            qc_stop_library<!noexcept(std::declval<%s%s &>().%s(%s))>::now();",
              if (isTRUE(m$const)) "const " else "", cls$name, m$name,
              paste(vapply(m$params, function(p) sprintf("std::declval<%s>()", gen_cpp_spell(p$type)), ""),
                    collapse = ", ")),
      paste0("            ", default), "        }",
      paste0("        ", finish),
      "    }")
    if (plan$keeps) slot <- slot + 1L
  }
  nslots <- max(slot, 1L)
  # One forwarding constructor: every base constructor, with the library's default arguments.
  ctor_lines <- c("    template <typename... A>",
                  sprintf("    explicit %s(SEXP methods, A &&...a) : %s(std::forward<A>(a)...), RDerivedClass(methods) {}",
                          dname, cls$name))
  class_lines <- c(
    sprintf("// %s implemented in R: each override calls the R function that the method list names.", cls$name),
    sprintf("class %s final : public %s, public RDerivedClass {", dname, cls$name),
    "  public:",
    ctor_lines,
    sprintf("    ~%s() {", dname),
    sprintf("        for (int i = 0; i < %d; i++) {", nslots),
    "            if (kept_[i]) {",
    "                R_ReleaseObject(kept_[i]);",
    "            }",
    "        }",
    "    }",
    "    SEXP R_getDefaultMethods() const override { return R_NilValue; }",
    "    // Keeps what an R method returned while the library reads it: until the next call.",
    "    void qc_keep(int slot, SEXP value) {",
    "        R_PreserveObject(value); /* released by the next qc_keep or the destructor */",
    "        if (kept_[slot]) {",
    "            R_ReleaseObject(kept_[slot]);",
    "        }",
    "        kept_[slot] = value;",
    "    }",
    methods,
    "",
    "  private:",
    sprintf("    SEXP kept_[%d] = {};", nslots),
    "};",
    "",
    sprintf("const char *const qc_required_%s[] = {%s};", ident,
            paste(c(sprintf("\"%s\"", unique(required)), if (!length(required)) "NULL"), collapse = ", ")),
    sprintf("inline void qc_delete_R_%s(SEXP ptr) {", ident),
    "    void *address = R_ExternalPtrAddr(ptr);",
    "    if (!address) {",
    "        return;",
    "    }",
    "    R_ClearExternalPtr(ptr);",
    sprintf("    %s *object = static_cast<%s *>(static_cast<RDerivedClass *>(address));", dname, dname),
    "    object->R_setMethods(R_NilValue);",
    "    try {",
    "        delete object;",
    "    } catch (...) {",
    "    }",
    "}")
  list(lines = class_lines, required = unique(required), overridden = unique(overridden),
       signatures = unique(signatures), buffers = buffers,
       ctors = ctors, name = dname)
}

# ---- The binding: glue, R code, help pages ---------------------------------------------------

gen_cpp_rd_escape <- function(x) gsub("([%{}\\\\])", "\\\\\\1", x)

# A C++ declaration as a reader would write it, for comments and help pages.
gen_cpp_signature <- function(fn, owner = NULL) {
  ps <- vapply(fn$params, function(p) gen_cpp_spell(p$type, p$name), "")
  paste0(if (!is.null(fn$returns) && !identical(fn$kind, "constructor")) paste0(gen_cpp_spell(fn$returns), " ") else "",
         if (!is.null(owner)) paste0(owner, "::") else "", fn$name, "(", paste(ps, collapse = ", "), ")",
         if (isTRUE(fn$const)) " const" else "")
}

gen_cpp_emit <- function(model, ctx) {
  `%||%` <- function(a, b) if (is.null(a)) b else a
  pkg <- ctx$package
  opts <- list(
    package = pkg,
    class_name = ctx$class_name %||% function(name) paste0(pkg, ".", gsub("::", ".", name, fixed = TRUE)),
    type_tag = ctx$type_tag %||% function(name) name,
    r_prefix = function(name) gen_cpp_r_name(gsub("::", "_", name, fixed = TRUE)))
  r_name <- ctx$r_name %||% gen_cpp_r_name
  entry_prefix <- paste0(gen_cpp_ident(pkg), "_cpp_")
  entries <- list()
  new_entry <- function(base) {
    e <- paste0(entry_prefix, gen_cpp_ident(base))
    n <- 1L
    while (!is.null(entries[[paste0(e, "_", n)]])) n <- n + 1L
    e <- paste0(e, "_", n)
    entries[[e]] <<- TRUE
    e
  }
  classes <- Filter(function(e) identical(e$kind, "class"), model$classes)
  scopes <- Filter(function(e) identical(e$kind, "scope"), model$classes)
  coverage <- list()
  lenders <- character()       # classes with methods that return references into their object
  assumed_changes <- list()    # c(class, method) of non-const methods taken to change storage
  cover <- function(kind, name, status, detail = "") {
    coverage[[length(coverage) + 1L]] <<- data.frame(kind = kind, name = name, status = status,
                                                     detail = detail, stringsAsFactors = FALSE)
  }
  routines <- list()
  glue_fns <- character()
  r_lines <- character()
  rd <- list()
  exports <- character()
  export_classes <- character()
  dollar_classes <- character()
  assign_classes <- character()
  s4_generics <- character()

  # The classes that derive from each class, so that a base's resolver accepts them.
  derived <- function(name) {
    out <- character()
    for (c in classes) {
      if (name %in% gen_cpp_ancestors(c, model)) out <- c(out, c$name)
    }
    out
  }
  directors <- list()
  for (c in classes) {
    d <- gen_cpp_director(c, model, opts)
    if (is.null(d$reason)) directors[[c$name]] <- d
    else if (isTRUE(c$polymorphic)) cover("class", paste0(c$name, " in R"), "skipped", d$reason)
  }

  # Enumerations: names and values for createREnumerationValue, and R vectors of constants.
  enum_lines <- character()
  all_enums <- unlist(lapply(model$classes, `[[`, "enums"), recursive = FALSE)
  for (e in all_enums) {
    if (!length(e$constants)) next
    id <- gen_cpp_ident(e$name)
    enum_lines <- c(enum_lines,
                    sprintf("const char *const qc_enum_%s_names[] = {%s};", id, paste0("\"", e$constants, "\"", collapse = ", ")),
                    sprintf("const int qc_enum_%s_values[] = {%s};", id, paste0(e$values, collapse = ", ")))
  }

  # Resolvers and finalizers of every class.
  proto <- character()
  resolvers <- character()
  for (c in classes) {
    id <- gen_cpp_ident(c$name)
    tags <- c(opts$type_tag(c$name))
    casts <- sprintf("        return static_cast<%s *>(address);", c$name)
    for (dn in derived(c$name)) {
      tags <- c(tags, opts$type_tag(dn))
      casts <- c(casts, sprintf("        return static_cast<%s *>(address);", dn))
    }
    for (dn in c(c$name, derived(c$name))) {
      if (!is.null(directors[[dn]])) {
        tags <- c(tags, opts$type_tag(paste0(dn, "::R")))
        casts <- c(casts, sprintf("        return static_cast<qc_R_%s *>(static_cast<RDerivedClass *>(address));", gen_cpp_ident(dn)))
      }
    }
    proto <- c(proto, sprintf("inline %s *qc_as_%s(SEXP x, const char *arg, int allow_null);", c$name, id))
    resolvers <- c(resolvers,
      sprintf("const char *const qc_tags_%s[] = {%s};", id, paste0("\"", tags, "\"", collapse = ", ")),
      sprintf("// The %s at the address of x: the class itself, a derived class or an R implementation.", c$name),
      sprintf("inline %s *qc_as_%s(SEXP x, const char *arg, int allow_null) {", c$name, id),
      "    int which = 0;",
      sprintf("    void *address = qc_object(x, arg, qc_tags_%s, %d, &which, allow_null);", id, length(tags)),
      "    switch (which) {",
      unlist(lapply(seq_along(casts)[-1], function(k) c(sprintf("    case %d:", k - 1L), casts[k]))),
      "    default:",
      casts[1],
      "    }",
      "}")
    if (c$destructible) {
      resolvers <- c(resolvers,
        sprintf("inline void qc_delete_%s(SEXP ptr) {", id),
        "    void *address = R_ExternalPtrAddr(ptr);",
        "    if (!address) {", "        return;", "    }",
        "    R_ClearExternalPtr(ptr);",
        "    try {", sprintf("        delete static_cast<%s *>(address);", c$name), "    } catch (...) {", "    }",
        "}")
    }
  }

  # One R function per overload set; its candidates are (function, arity) pairs.
  emit_set <- function(rname, what, candidates, kind, owner, doc) {
    made <- list()
    for (cand in candidates) {
      fn <- cand$fn
      if (isTRUE(fn$variadic)) { cover(kind, what, "skipped", "a variadic function"); next }
      if (isTRUE(fn$deprecated)) { cover(kind, paste0(what, "(", length(fn$params), ")"), "skipped", "deprecated"); next }
      if (!is.null(fn$skip)) { cover(kind, gen_cpp_signature(fn, owner$name), "skipped", fn$skip); next }
      if (isFALSE(fn$linkable)) {
        cover(kind, gen_cpp_signature(fn, owner$name), "skipped",
              "neither a library exports it nor a header defines it inline")
        next
      }
      np <- length(fn$params)
      ndef <- sum(vapply(fn$params, function(p) isTRUE(p$default), TRUE))
      for (nargs in seq(np - ndef, np)) {
        # Stopping before a fixed parameter takes the same R arguments as passing it: the
        # call passes it, as the annotation asks.
        if (nargs < np && identical(fn$params[[nargs + 1L]]$role, "fixed")) next
        # Nor does stopping before an output stream (out = std::cout): the call with the
        # stream gives its text to R.
        if (nargs < np && identical(gen_cpp_classify(fn$params[[nargs + 1L]]$type, model)$class, "ostream")) next
        entry <- new_entry(paste0(owner$name, "_", fn$name))
        owner$required <- directors[[owner$name]]$required
        g <- gen_cpp_call_glue(fn, owner, cand$kind, nargs, entry, opts, model)
        label <- gen_cpp_signature(fn, fn$scope %||% owner$name)
        if (!is.null(g$reason)) {
          if (nargs == np) {
            # Bound with fewer arguments already: the omitted defaults are what is left out.
            bound_short <- any(vapply(made, function(m) identical(m$fn_id, fn), TRUE))
            cover(kind, label, if (bound_short) "bound" else "skipped",
                  if (bound_short) paste0(rname, " without its defaulted arguments: ", g$reason) else g$reason)
          }
          entries[[entry]] <<- NULL
          next
        }
        glue_fns <<- c(glue_fns, sprintf("// %s%s", label, if (nargs < np) sprintf(", with its first %d arguments", nargs) else ""), g$lines, "")
        routines[[length(routines) + 1L]] <<- data.frame(name = entry, nargs = g$nargs, stringsAsFactors = FALSE)
        shown <- if (nargs < np) sprintf("%s, with its first %d argument%s", label, nargs, if (nargs == 1) "" else "s") else label
        made[[length(made) + 1L]] <- c(g, list(label = shown, kind = cand$kind, fn_id = fn))
        if (isTRUE(g$lends)) lenders <<- union(lenders, owner$name)
        if (isTRUE(g$assumed) && nargs == np) assumed_changes[[length(assumed_changes) + 1L]] <<- c(owner$name, label)
        if (nargs == np) cover(kind, label, "bound", rname)
      }
    }
    if (!length(made)) return(NULL)
    has_self <- made[[1]]$kind %in% c("method", "index_set")
    call_of <- function(g, args) {
      sprintf(".Call(C_%s%s)", g$entry, if (length(args)) paste0(", ", paste(args, collapse = ", ")) else "")
    }
    if (length(made) == 1) {
      g <- made[[1]]
      fml <- c(if (has_self) "self", g$rnames, if (g$kind == "director") "methods")
      fml <- c(if (g$kind == "director") "methods", if (has_self) "self", g$rnames)
      body <- call_of(g, fml)
      if (all(vapply(made, `[[`, TRUE, "void"))) body <- sprintf("invisible(%s)", body)
      if (isTRUE(g$self_result)) body <- sprintf(".qcpp_visible(self, %s)", body)
      usage <- sprintf("%s(%s)", rname, paste(fml, collapse = ", "))
      def <- sprintf("%s <- function(%s) {\n  %s\n}", rname, paste(fml, collapse = ", "), body)
      args_doc <- fml
    } else {
      lead <- c(if (made[[1]]$kind == "director") "methods", if (has_self) "self")
      sigs <- vapply(made, function(g) sprintf("c(%s)", paste0("\"", g$sig, "\"", collapse = ", ")), "")
      sigs[vapply(made, function(g) !length(g$sig), TRUE)] <- "character()"
      calls <- vapply(made, function(g) call_of(g, c(lead, if (length(g$rnames)) sprintf("args[[%dL]]", seq_along(g$rnames)))), "")
      labels <- vapply(made, function(g) paste0("\"", gsub("\"", "\\\\\"", g$label), "\""), "")
      def <- paste0(sprintf("%s <- function(%s) {\n", rname, paste(c(lead, "..."), collapse = ", ")),
                    "  args <- list(...)\n",
                    sprintf("  switch(.qcpp_pick(args, list(%s), \"%s\",\n                     c(%s)),\n", paste(sigs, collapse = ", "), what,
                            paste(labels, collapse = ", ")),
                    paste0("         ", calls, collapse = ",\n"), ")\n}")
      if (all(vapply(made, `[[`, TRUE, "void"))) {
        def <- sub("  switch(", "  invisible(switch(", def, fixed = TRUE)
        def <- sub(")\n}$", "))\n}", def)
      } else if (has_self && any(vapply(made, function(g) isTRUE(g$self_result), TRUE))) {
        def <- sub("  switch(", "  .qcpp_visible(self, switch(", def, fixed = TRUE)
        def <- sub(")\n}$", "))\n}", def)
      }
      # Overloads of one arity that take the same R types: the first always wins.
      for (dup in gen_cpp_indistinct(made)) {
        cover("overload", what, "ambiguous",
              sprintf("R cannot tell apart %s; the first is called", paste(dup, collapse = " and ")))
      }
      usage <- sprintf("%s(%s)", rname, paste(c(lead, "..."), collapse = ", "))
      args_doc <- c(lead, "...")
    }
    r_lines <<- c(r_lines, sprintf("# %s", paste(unique(vapply(made, `[[`, "", "label")), collapse = "; ")), def, "")
    exports <<- c(exports, rname)
    list(rname = rname, usage = usage, args = args_doc, labels = unique(vapply(made, `[[`, "", "label")),
         doc = doc, made = made)
  }

  # The assignment through members whose result can be assigned (x[[i]] <- value, or
  # f(x, ...) <- value): each member with each type its result takes, as one overload set
  # whose last argument is the value.
  # Only an index assigns classes: a method that gives a reference to an object (a builder's
  # *this) is no place to store one.
  emit_assign <- function(rname, what, members, owner, doc, classes = TRUE) {
    cands <- list()
    for (m in members) {
      if (!classes && is.null(gen_cpp_writable_target(m$returns, model))) next
      for (vt in gen_cpp_assign_values(m, model)) {
        a <- m
        a$params <- c(a$params, list(gen_param("value", vt)))
        a$returns <- gen_builtin("void")
        cands[[length(cands) + 1L]] <- list(fn = a, kind = "index_set")
      }
    }
    if (!length(cands)) return(NULL)
    emit_set(rname, what, cands, "method", owner, doc)
  }

  r_classes <- character()
  pages <- list()
  # The names of the classes' constructors: a method named as one (node::ref beside the class
  # node_ref) takes the suffix _method.
  ctor_names <- unlist(lapply(classes, function(k) paste0(opts$r_prefix(k$name), c("", "_R"))))
  # The names of the R functions (constructors, methods, namespace functions): a list of an
  # enumeration's constants, or a constant, named as one takes a suffix instead of replacing it
  # (t::node::kind() beside the enumeration t::node_kind).
  opts$function_names <- c(ctor_names, unlist(lapply(classes, function(k) {
    paste0(opts$r_prefix(k$name), "_", vapply(k$methods, function(m) m$rname %||% r_name(m$name), ""))
  })), unlist(lapply(scopes, function(sc) {
    vapply(sc$functions, function(f) if (!is.null(f$rname)) paste0(opts$r_prefix(sc$name), "_", f$rname)
                                      else opts$r_prefix(paste0(sc$name, "::", f$name)), "")
  })))
  renamed <- data.frame(name = character(), r_name = character(), reason = character(), stringsAsFactors = FALSE)
  opts$rename <- function(name, r_name, reason) renamed[nrow(renamed) + 1L, ] <<- list(name, r_name, reason)
  accessor_lines <- character()
  ordered <- gen_cpp_order(classes, model)
  for (c in ordered) {
    id <- gen_cpp_ident(c$name)
    rp <- opts$r_prefix(c$name)
    rc <- opts$class_name(c$name)
    bases <- vapply(intersect(c$bases, names(classes)), opts$class_name, "")
    r_classes <- c(r_classes, sprintf("methods::setClass(\"%s\", contains = %s)", rc,
                                      if (length(bases)) sprintf("c(%s)", paste0("\"", bases, "\"", collapse = ", ")) else "\"RNativeReference\""))
    export_classes <- c(export_classes, rc)
    page <- list(name = rp, title = sprintf("The C++ class %s", c$name), items = list(), objects = character(),
                 aliases = c(paste0(rc, "-class")), file = c$file, line = c$line, cname = c$name)
    # Constructors.
    if (!c$abstract && c$destructible && length(Filter(function(k) isTRUE(k$public), c$constructors))) {
      cands <- lapply(Filter(function(k) isTRUE(k$public), c$constructors), function(k) list(fn = c(k, list(kind = "constructor")), kind = "constructor"))
      it <- emit_set(rp, paste0(c$name, "::", sub(".*::", "", c$name)), cands, "constructor", c,
                     sprintf("makes a new %s, owned by R (deleted when R collects it)", c$name))
      if (!is.null(it)) page$items[[length(page$items) + 1L]] <- it
    } else if (!c$abstract && !c$destructible) {
      cover("constructor", c$name, "skipped", "its destructor is not public, so R cannot own one")
    }
    # The R implementation of a class with virtual methods.
    d <- directors[[c$name]]
    if (!is.null(d)) {
      rc_r <- opts$class_name(paste0(c$name, "::R"))
      r_classes <- c(r_classes, sprintf("methods::setClass(\"%s\", contains = \"%s\")", rc_r, rc))
      export_classes <- c(export_classes, rc_r)
      page$aliases <- c(page$aliases, paste0(rc_r, "-class"))
      cands <- lapply(d$ctors, function(k) list(fn = c(k, list(kind = "constructor")), kind = "director"))
      it <- emit_set(paste0(rp, "_R"), paste0(c$name, " in R"), cands, "class", c,
                     sprintf(paste("makes a %s whose virtual methods are the R functions of the named list",
                                   "\\code{methods} (%s; %s). A method the list does not name is the",
                                   "library's own. An error in an R method is raised once the library",
                                   "call that reached it has returned. Keep the object for as long as",
                                   "the library may call it."), c$name,
                             if (length(d$required)) paste("required:", paste0("\\code{", d$required, "}", collapse = ", ")) else "none required",
                             paste0("methods, each an R function called with the arguments shown and no \\code{self}",
                                    if (d$buffers) " (a pointer and its length as one raw vector)", ": ",
                                    paste0("\\code{", gen_cpp_rd_escape(d$signatures), "}", collapse = ", "))))
      if (!is.null(it)) page$items[[length(page$items) + 1L]] <- it
      cover("class", paste0(c$name, " in R"), "bound", paste0(rp, "_R"))
    }
    # Methods and static methods, one R function per name.
    member_fns <- list()
    mnames <- unique(vapply(c$methods, `[[`, "", "name"))
    for (mn in mnames) {
      ms <- Filter(function(m) m$name == mn, c$methods)
      statics <- Filter(function(m) isTRUE(m$static), ms)
      inst <- Filter(function(m) !isTRUE(m$static), ms)
      method_rname <- paste0(rp, "_", ms[[1]]$rname %||% r_name(mn))
      if (method_rname %in% ctor_names) method_rname <- paste0(method_rname, "_method")
      if (length(inst)) {
        it <- emit_set(method_rname, paste0(c$name, "::", mn),
                       lapply(inst, function(m) list(fn = m, kind = "method")), "method", c,
                       sprintf("calls %s on \\code{self}", paste0("\\code{", gen_cpp_rd_escape(mn), "}")))
        if (!is.null(it)) {
          page$items[[length(page$items) + 1L]] <- it
          member_fns[[ms[[1]]$rname %||% mn]] <- it$rname
        }
        # A method that gives a writable reference is assigned through: f(x, ...) <- value.
        it2 <- emit_assign(paste0(method_rname, "_assign"), paste0(c$name, "::", mn, " ="), inst, c,
                           sprintf("assigns through the reference that %s gives; also \\code{%s(self, ...) <- value}",
                                   paste0("\\code{", gen_cpp_rd_escape(mn), "}"), method_rname), classes = FALSE)
        if (!is.null(it2)) {
          page$items[[length(page$items) + 1L]] <- it2
          repl <- paste0(method_rname, "<-")
          r_lines <- c(r_lines, sprintf("`%s` <- function(self, ..., value) {\n  %s(self, ..., value)\n  self\n}", repl, it2$rname), "")
          exports <- c(exports, sprintf("\"%s\"", repl))
          page$items[[length(page$items) + 1L]] <- list(rname = repl, usage = sprintf("%s(self, ...) <- value", method_rname),
                                                        args = c("self", "...", "value"), labels = it2$labels,
                                                        doc = "assigns value through the reference, and gives the object back")
        }
        # A class without operator[] whose checked index at(i) is a method (as std::vector's
        # is) is indexed through it: x[[i]] and x[[i]] <- value.
        if (mn == "at" && !is.null(it) && !"[]" %in% vapply(c$operators, `[[`, "", "op") &&
            all(vapply(inst, function(m) length(m$params) == 1, TRUE))) {
          r_lines <- c(r_lines, sprintf("methods::setMethod(\"[[\", \"%s\", function(x, i, ...) %s(x, i))", rc, it$rname), "")
          page$aliases <- c(page$aliases, sprintf("[[,%s-method", rc), sprintf("[[,%s,ANY-method", rc))
          s4_generics <- c(s4_generics, "[[")
          if (is.null(it2)) {
            # As operator[], an index assigns copyable classes too.
            it2 <- emit_assign(paste0(method_rname, "_assign"), paste0(c$name, "::", mn, " ="), inst, c,
                               "assigns through the reference that \\code{at} gives; also R's \\code{[[<-}")
            if (!is.null(it2)) page$items[[length(page$items) + 1L]] <- it2
          }
          if (!is.null(it2)) {
            r_lines <- c(r_lines, sprintf("methods::setMethod(\"[[<-\", \"%s\", function(x, i, ..., value) {\n  %s(x, i, value)\n  x\n})",
                                          rc, it2$rname), "")
            page$aliases <- c(page$aliases, sprintf("[[<-,%s-method", rc), sprintf("[[<-,%s,ANY,ANY,ANY-method", rc))
            s4_generics <- c(s4_generics, "[[<-")
          }
        }
      }
      if (length(statics)) {
        it <- emit_set(paste0(method_rname, if (length(inst)) "_static" else ""), paste0(c$name, "::", mn),
                       lapply(statics, function(m) list(fn = m, kind = "static")), "method", c,
                       sprintf("calls the static %s", paste0("\\code{", gen_cpp_rd_escape(mn), "}")))
        if (!is.null(it)) page$items[[length(page$items) + 1L]] <- it
      }
    }
    # Operators as R's: comparisons, [[ (and [[<-), !, unary - and as.logical() call the C++
    # operators; a stream << gives format() and show().
    for (op in unique(vapply(c$operators, `[[`, "", "op"))) {
      all_os <- Filter(function(m) m$op == op, c$operators)
      os <- gen_cpp_const_first(all_os)
      suffix <- switch(op, "==" = "eq", "!=" = "ne", "<" = "lt", "<=" = "le", ">" = "gt", ">=" = "ge",
                       "[]" = "index", "unary!" = "not", "unary-" = "negate", "bool" = "bool")
      # R's generic of each operator, and how the method of that generic calls the binding.
      generic <- switch(op, "[]" = "[[", "unary!" = "!", "unary-" = "-", "bool" = "as.logical", op)
      # A comparison outside the class takes both operands as arguments.
      it <- emit_set(paste0(rp, "_operator_", suffix), paste0(c$name, "::", os[[1]]$name),
                     lapply(os, function(m) list(fn = m, kind = if (isTRUE(m$free)) "binary_op" else "method")), "method", c,
                     sprintf("calls \\code{%s} on \\code{self}; also R's \\code{%s}",
                             gen_cpp_rd_escape(os[[1]]$name), generic))
      if (is.null(it)) next
      page$items[[length(page$items) + 1L]] <- it
      # An index whose result can be assigned (gen_cpp_assign_values) is also assigned
      # through: x[[i]] <- value.
      it2 <- if (op == "[]") emit_assign(paste0(rp, "_operator_index_assign"), paste0(c$name, "::operator[] ="), all_os, c,
                                         "assigns through \\code{operator[]}; also R's \\code{[[<-}")
      for (m in attr(os, "twins")) {
        cover("method", gen_cpp_signature(m, c$name), if (is.null(it2)) "skipped" else "bound",
              paste0(if (!is.null(it2)) paste0(it2$rname, " (x[[i]] <- value); "), "reading calls its const overload"))
      }
      if (!is.null(it2)) {
        page$items[[length(page$items) + 1L]] <- it2
        r_lines <- c(r_lines, sprintf("methods::setMethod(\"[[<-\", \"%s\", function(x, i, ..., value) {\n  %s(x, i, value)\n  x\n})",
                                      rc, it2$rname), "")
        page$aliases <- c(page$aliases, sprintf("[[<-,%s-method", rc), sprintf("[[<-,%s,ANY,ANY,ANY-method", rc))
        s4_generics <- c(s4_generics, "[[<-")
      }
      r_lines <- c(r_lines, switch(op,
        "[]" = sprintf("methods::setMethod(\"[[\", \"%s\", function(x, i, ...) %s(x, i))", rc, it$rname),
        "unary!" = sprintf("methods::setMethod(\"!\", \"%s\", function(x) %s(x))", rc, it$rname),
        "bool" = sprintf("methods::setMethod(\"as.logical\", \"%s\", function(x, ...) %s(x))", rc, it$rname),
        "unary-" = sprintf("methods::setMethod(\"-\", methods::signature(e1 = \"%s\", e2 = \"missing\"), function(e1, e2) %s(e1))",
                           rc, it$rname),
        sprintf("methods::setMethod(\"%s\", methods::signature(e1 = \"%s\"), function(e1, e2) %s(e1, e2))",
                op, rc, it$rname)), "")
      page$aliases <- c(page$aliases, sprintf("%s,%s-method", generic, rc),
                        if (op == "unary-") sprintf("-,%s,missing-method", rc) else sprintf("%s,%s,ANY-method", generic, rc))
      s4_generics <- c(s4_generics, generic)
    }
    if (isTRUE(c$streamable)) {
      e <- new_entry(paste0(c$name, "_format"))
      glue_fns <- c(glue_fns, sprintf("// %s written to a stream with operator<<", c$name),
                    sprintf("extern \"C\" SEXP %s(SEXP self) {", e),
                    sprintf("    %s *obj = qc_as_%s(self, \"self\", 0);", c$name, id),
                    "    SEXP token = PROTECT(R_MakeUnwindCont());", "    SEXP out = R_NilValue;",
                    "    qc_exception exc;", "    exc.caught = 0;", "    int unwound = 0;", "    try {",
                    "        std::ostringstream os;", "        os << *obj;", "        std::string text = os.str();",
                    "        auto convert = [&]() -> SEXP { return qc_string_to_r(text.data(), text.size()); };",
                    "        out = qc_protect(convert, token);",
                    "    } catch (const qc_unwind &) {", "        unwound = 1;",
                    "    } catch (...) {", "        qc_catch_current(&exc);", "    }",
                    "    if (unwound) {", "        R_ContinueUnwind(token);", "    }",
                    "    PROTECT(out);", "    qc_raise_pending();",
                    "    if (exc.caught) {", "        qc_raise_exception(&exc);", "    }",
                    "    UNPROTECT(2); /* out, token */", "    return out;", "}", "")
      routines[[length(routines) + 1L]] <- data.frame(name = e, nargs = 1L, stringsAsFactors = FALSE)
      r_lines <- c(r_lines, sprintf("# operator<< of %s", c$name),
                   sprintf("methods::setMethod(\"format\", \"%s\", function(x, ...) .Call(C_%s, x))", rc, e),
                   sprintf("methods::setMethod(\"show\", \"%s\", function(object) cat(.Call(C_%s, object), \"\\n\", sep = \"\"))", rc, e), "")
      page$aliases <- c(page$aliases, sprintf("format,%s-method", rc), sprintf("show,%s-method", rc))
      s4_generics <- c(s4_generics, "format", "show")
      cover("method", paste0("operator<<(std::ostream &, const ", c$name, " &)"), "bound", "format, show")
    }
    # Fields, through $ and $<-.
    getters <- character()
    setters <- character()
    for (f in c$fields) {
      fc <- gen_cpp_classify(f$type, model)
      if (!is.na(f$bits %||% NA)) { cover("field", paste0(c$name, "::", f$name), "skipped", "a bit field"); next }
      get_expr <- switch(fc$class,
        # A child of the object: it ends with it, and when the field is assigned.
        object_value = {
          lenders <- union(lenders, c$name)
          sprintf("qc_child_to_r(&obj->%s, \"%s\", \"%s\", self, static_cast<const void *>(obj), 1)", f$name, opts$class_name(fc$cls$name), opts$type_tag(fc$cls$name))
        },
        string = sprintf("qc_string_to_r(obj->%s.data(), obj->%s.size())", f$name, f$name),
        vector = , unsupported = , string_out = , scalar_out = NULL,
        gen_cpp_out_expr(fc, paste0("obj->", f$name), "self", opts))
      if (is.null(get_expr)) { cover("field", paste0(c$name, "::", f$name), "skipped", fc$reason %||% "its type cannot be converted"); next }
      e <- new_entry(paste0(c$name, "_get_", f$name))
      glue_fns <- c(glue_fns, sprintf("// The field %s::%s", c$name, f$name),
                    sprintf("extern \"C\" SEXP %s(SEXP self) {", e),
                    sprintf("    %s *obj = qc_as_%s(self, \"self\", 0);", c$name, id),
                    sprintf("    return %s;", get_expr), "}", "")
      routines[[length(routines) + 1L]] <- data.frame(name = e, nargs = 1L, stringsAsFactors = FALSE)
      getters <- c(getters, sprintf("%s = function(x) .Call(C_%s, x)", f$name, e))
      const_field <- identical(gen_strip(f$type, keep_const = TRUE)$kind, "const")
      set_stmt <- if (const_field) NULL else switch(fc$class,
        bool = sprintf("obj->%s = qc_logical(value, \"value\") != 0;", f$name),
        int = , enum = , int64 = , uint64 = , double = sprintf("obj->%s = static_cast<%s>(%s);",
          f$name, gen_cpp_spell(gen_strip(f$type)), gen_cpp_in_number(fc, "value", "\"value\"")),
        string = "size_t n;\n    const char *b = qc_bytes(value, \"value\", &n);\n    qc_exception exc;\n    exc.caught = 0;\n    try {\n        obj->FIELD.assign(b, n);\n    } catch (...) {\n        qc_catch_current(&exc);\n    }\n    if (exc.caught) {\n        qc_raise_exception(&exc);\n    }",
        # Assigning an object field replaces what the field held: references into it end.
        object_value = "qc_exception exc;\n    exc.caught = 0;\n    VALUE_TYPE *v = qc_as_VALUE_ID(value, \"value\", 0);\n    SEXP q_chg = PROTECT(qc_has_children(&obj->FIELD) ? qc_change_marker(\"the assignment to OWNER::FIELD\") : R_NilValue);\n    try {\n        obj->FIELD = *v;\n    } catch (...) {\n        qc_catch_current(&exc);\n    }\n    qc_end_children(&obj->FIELD, q_chg);\n    UNPROTECT(1); /* q_chg */\n    if (exc.caught) {\n        qc_raise_exception(&exc);\n    }",
        NULL)
      if (!is.null(set_stmt)) {
        set_stmt <- gsub("FIELD", f$name, set_stmt, fixed = TRUE)
        if (fc$class == "object_value") {
          set_stmt <- gsub("OWNER", c$name, set_stmt, fixed = TRUE)
          set_stmt <- gsub("VALUE_TYPE", fc$cls$name, gsub("VALUE_ID", gen_cpp_ident(fc$cls$name), set_stmt, fixed = TRUE), fixed = TRUE)
        }
        e2 <- new_entry(paste0(c$name, "_set_", f$name))
        glue_fns <- c(glue_fns, sprintf("extern \"C\" SEXP %s(SEXP self, SEXP value) {", e2),
                      sprintf("    %s *obj = qc_as_%s(self, \"self\", 0);", c$name, id),
                      paste0("    ", strsplit(set_stmt, "\n", fixed = TRUE)[[1]]),
                      "    return R_NilValue;", "}", "")
        routines[[length(routines) + 1L]] <- data.frame(name = e2, nargs = 2L, stringsAsFactors = FALSE)
        setters <- c(setters, sprintf("%s = function(x, value) .Call(C_%s, x, value)", f$name, e2))
      }
      cover("field", paste0(c$name, "::", f$name), "bound", if (!is.null(set_stmt)) "$ and $<-" else "$")
    }
    accessor_lines <- c(accessor_lines,
      sprintf(".qcpp_members[[\"%s\"]] <- list(fields = list(%s),\n  setters = list(%s),\n  methods = list(%s),\n  bases = c(%s))",
              rc, paste(getters, collapse = ",\n    "), paste(setters, collapse = ",\n    "),
              paste(sprintf("%s = %s", names(member_fns), unlist(member_fns)), collapse = ", "),
              paste0("\"", bases, "\"", collapse = ", ")))
    if (!length(bases)) accessor_lines[length(accessor_lines)] <- sub("bases = c(\"\"))", "bases = character())", accessor_lines[length(accessor_lines)], fixed = TRUE)
    dollar_classes <- c(dollar_classes, rc)
    page$aliases <- c(page$aliases, sprintf("$,%s-method", rc), sprintf("$<-,%s-method", rc))
    # Enumerations and constants of the class.
    page <- gen_cpp_values(page, c, opts, function(x) r_lines <<- c(r_lines, x), function(x) exports <<- c(exports, x), cover)
    pages[[length(pages) + 1L]] <- page
  }
  for (s in scopes) {
    page <- list(name = opts$r_prefix(s$name), title = sprintf("The C++ namespace %s", s$name), items = list(),
                 objects = character(), aliases = character(), cname = s$name)
    fnames <- unique(vapply(s$functions, `[[`, "", "name"))
    for (fn in fnames) {
      fs <- Filter(function(f) f$name == fn, s$functions)
      rn_fn <- if (!is.null(fs[[1]]$rname)) paste0(opts$r_prefix(s$name), "_", fs[[1]]$rname)
               else opts$r_prefix(paste0(s$name, "::", fn))
      it <- emit_set(rn_fn, paste0(s$name, "::", fn),
                     lapply(fs, function(f) list(fn = f, kind = "func")), "function", list(name = s$name),
                     sprintf("calls \\code{%s::%s}", gen_cpp_rd_escape(s$name), gen_cpp_rd_escape(fn)))
      if (!is.null(it)) page$items[[length(page$items) + 1L]] <- it
    }
    page <- gen_cpp_values(page, s, opts, function(x) r_lines <<- c(r_lines, x), function(x) exports <<- c(exports, x), cover)
    if (length(page$items) || length(page$objects)) pages[[length(pages) + 1L]] <- page
  }

  # What the generator could not know: which methods of a class that lends references into
  # its objects change their storage. Without an Invalidates annotation, a non-const method
  # is taken to, and ends those references.
  for (a in assumed_changes) {
    if (a[1] %in% lenders) {
      cover("references", a[2], "assumed",
            "taken to change its object's storage: ends the references into it (Invalidates: none keeps them)")
    }
  }

  support <- readLines(system.file("generator", "cpp-support.h", package = "Quorvel"))
  glue <- c("// C++ classes, namespaces and R implementations of virtual methods.",
            support, "", "namespace {", "", enum_lines, "", proto, "",
            unlist(lapply(directors, `[[`, "lines")), "", resolvers, "",
            gen_cpp_exception_fields(classes, model, opts), "", "}  // namespace", "",
            glue_fns)
  r <- c("# C++ classes: their R classes, constructors, methods and fields.",
         r_classes, "",
         gen_cpp_r_runtime(), "",
         if (length(dollar_classes)) sprintf("methods::setMethod(\"$\", \"%s\", function(x, name) .qcpp_dollar(x, name, \"%s\"))", dollar_classes, dollar_classes),
         if (length(dollar_classes)) sprintf("methods::setMethod(\"$<-\", \"%s\", function(x, name, value) .qcpp_assign(x, name, value, \"%s\"))", dollar_classes, dollar_classes),
         "", r_lines,
         "# The fields and methods that $ reaches, by R class.",
         ".qcpp_members <- list()", accessor_lines)
  rd <- list()
  for (p in pages) rd[[paste0(p$name, ".Rd")]] <- gen_cpp_rd(p, pkg)
  ns <- c(sprintf("export(%s)", sort(unique(exports))),
          sprintf("exportClasses(\"%s\")", export_classes),
          if (length(s4_generics)) sprintf("exportMethods(%s)", paste0("\"", sort(unique(s4_generics)), "\"", collapse = ", ")))
  list(glue = glue, routines = if (length(routines)) do.call(rbind, routines) else NULL, r = r, rd = rd,
       namespace = ns, coverage = if (length(coverage)) do.call(rbind, coverage) else NULL,
       renamed = renamed)
}

# The R type that suits a parameter's code best: overloads of one arity whose parameters all
# want the same R types cannot be told apart by R.
gen_cpp_preferred <- function(code) {
  kind <- sub(":.*", "", code)
  switch(kind, bool = "logical", int = "integer", int64 = "integer64", double = , float = "double",
         char = , cstring = , string = "character", vector = "vector", objects = "list", sub("^[^:]*:", "", code))
}
gen_cpp_indistinct <- function(made) {
  keys <- vapply(made, function(g) paste(c(length(g$sig), vapply(g$sig, gen_cpp_preferred, "")),
                                         collapse = ","), "")
  lapply(unique(keys[duplicated(keys)]), function(k) vapply(made[keys == k], `[[`, "", "label"))
}

# qc_exception_fields: for each bound exception class, most derived first, the values it
# exposes (public data members, const accessors without arguments) recorded for the condition:
# numbers, logicals and strings. An accessor that throws is left out.
gen_cpp_exception_fields <- function(classes, model, opts) {
  exc <- Filter(function(c) isTRUE(c$exception), rev(gen_cpp_order(classes, model)))
  clauses <- character()
  for (c in exc) {
    rows <- character()
    seen <- c("message", "call", "cppClass", "what")
    for (k in c(list(c), lapply(gen_cpp_ancestors(c, model), function(a) model$classes[[a]]))) {
      items <- c(lapply(Filter(function(f) !isTRUE(f$static) && is.na(f$bits %||% NA), k$fields),
                        function(f) list(name = f$name, type = f$type, expr = paste0("x.", f$name))),
                 lapply(Filter(function(m) isTRUE(m$const) && !isTRUE(m$static) && !length(m$params) &&
                                 !isFALSE(m$linkable) && is.null(m$skip), k$methods),
                        function(m) list(name = m$name, type = m$returns, expr = paste0("x.", m$name, "()"))))
      while (length(items)) {
        it <- items[[1]]
        items <- items[-1]
        if (it$name %in% seen) next
        fc <- gen_cpp_classify(it$type, model)
        # A member of a class with public fields (a position: line, column) gives those fields,
        # named after both (mark_line), one level deep.
        if (fc$class %in% c("object_value", "object_ref") && !isTRUE(it$nested)) {
          inner <- model$classes[[fc$cls$name]] %||% fc$cls
          inner <- Filter(function(f) !isTRUE(f$static) && is.na(f$bits %||% NA), inner$fields)
          items <- c(lapply(inner, function(f) {
            list(name = paste0(it$name, "_", f$name), type = f$type,
                 expr = paste0(it$expr, ".", f$name), nested = TRUE)
          }), items)
          next
        }
        set <- switch(fc$class,
          int = , enum = sprintf("qc_field_number(e, \"%s\", 2, static_cast<double>(%s));", it$name, it$expr),
          # 64-bit integers keep every bit: integer64, or a size (a double where exact).
          int64 = sprintf("qc_field_wide(e, \"%s\", %d, static_cast<unsigned long long>(static_cast<long long>(%s)));",
                          it$name, if (isTRUE(fc$size)) 9L else 6L, it$expr),
          uint64 = sprintf("qc_field_wide(e, \"%s\", %d, static_cast<unsigned long long>(%s));",
                           it$name, if (isTRUE(fc$size)) 8L else 7L, it$expr),
          double = sprintf("qc_field_number(e, \"%s\", 1, static_cast<double>(%s));", it$name, it$expr),
          bool = sprintf("qc_field_number(e, \"%s\", 3, (%s) ? 1.0 : 0.0);", it$name, it$expr),
          string = sprintf("{\n                const std::string &s = %s;\n                qc_field_text(e, \"%s\", s.data(), s.size());\n            }", it$expr, it$name),
          cstring = sprintf("{\n                const char *s = %s;\n                qc_field_text(e, \"%s\", s, s ? strlen(s) : 0);\n            }", it$expr, it$name),
          NULL)
        if (is.null(set)) next
        if (fc$class == "int" && isTRUE(fc$real)) set <- sub(", 2, ", ", 1, ", set, fixed = TRUE)
        seen <- c(seen, it$name)
        rows <- c(rows, "        try {", paste0("            ", set), "        } catch (...) {", "        }")
      }
    }
    if (length(rows)) clauses <- c(clauses, sprintf("    } catch (const %s &x) {", c$name), rows)
  }
  c("// The members of a caught exception that its class exposes, for the condition.",
    "void qc_exception_fields(qc_exception *e) noexcept {",
    if (length(clauses)) c("    try {", "        throw;", clauses, "    } catch (...) {", "    }")
    else "    (void)e;",
    "}")
}

# All the bound ancestors of a class.
gen_cpp_ancestors <- function(cls, model) {
  out <- character()
  for (b in cls$bases) {
    bc <- model$classes[[b]]
    if (is.null(bc)) next
    out <- c(out, b, gen_cpp_ancestors(bc, model))
  }
  unique(out)
}

# Classes with their bases first, so that setClass sees each base before its subclasses.
gen_cpp_order <- function(classes, model) {
  done <- character()
  out <- list()
  visit <- function(c) {
    if (c$name %in% done) return()
    for (b in c$bases) if (!is.null(classes[[b]])) visit(classes[[b]])
    done <<- c(done, c$name)
    out[[length(out) + 1L]] <<- c
  }
  for (c in classes[order(as.character(names(classes)))]) visit(c)
  out
}

# Enumerations as named integer vectors and constants as R values, on a page.
gen_cpp_values <- function(page, scope, opts, add_r, add_export, cover) {
  # A name that an R function has takes a suffix (and is reported renamed).
  free_name <- function(rn, suffix, what) {
    if (!rn %in% opts$function_names) return(rn)
    opts$rename(what, paste0(rn, suffix), "an R function has its name")
    paste0(rn, suffix)
  }
  for (e in scope$enums) {
    # The values' class keeps the enumeration's name; only the list may take a suffix.
    cls <- opts$r_prefix(e$name)
    rn <- free_name(cls, "_values", paste("the constants of", e$name))
    add_r(c(sprintf("# enum %s", e$name),
            sprintf("%s <- list(%s)", rn, paste(sprintf("%s = structure(%dL, names = \"%s\", class = \"%s\")",
                                                       gen_cpp_r_name(e$constants), e$values, e$constants, cls),
                                               collapse = ",\n  ")), ""))
    add_export(rn)
    page$objects <- c(page$objects, rn)
    page$object_docs <- c(page$object_docs, sprintf("\\code{%s}: the constants of the enumeration \\code{%s}, a list of values by name (\\code{%s$NAME})", rn, gen_cpp_rd_escape(e$name), rn))
    cover("enum", e$name, "bound", rn)
  }
  for (k in scope$constants) {
    rn <- free_name(opts$r_prefix(k$name), "_value", k$name)
    val <- if (is.character(k$value)) deparse(k$value) else if (is.integer(k$value)) paste0(k$value, "L") else format(k$value, digits = 17)
    add_r(c(sprintf("# %s", k$name), sprintf("%s <- %s", rn, val), ""))
    add_export(rn)
    page$objects <- c(page$objects, rn)
    page$object_docs <- c(page$object_docs, sprintf("\\code{%s}: the constant \\code{%s}", rn, gen_cpp_rd_escape(k$name)))
    cover("constant", k$name, "bound", rn)
  }
  page
}

# The R helpers of the C++ side: overload resolution and member access with $.
gen_cpp_r_runtime <- function() {
  c("# How well an R value fits a C++ parameter: 0 not at all, up to 3 for the type made for it.",
    "# An R double goes to double first (then float), an integer to int, an integer64 to a",
    "# 64-bit integer, a string to std::string, const char * or a string-view class, a logical",
    "# to bool; a C++ char takes only a one-byte string.",
    ".qcpp_score <- function(x, code) {",
    "  kind <- sub(\":.*\", \"\", code)",
    "  one <- length(x) == 1L",
    "  i64 <- inherits(x, \"integer64\")",
    "  dbl <- is.double(x) && !i64",
    "  whole <- function() dbl && one && !is.na(x) && x == round(x)",
    "  switch(kind,",
    "    bool = if (is.logical(x) && one && !is.na(x)) 3L else 0L,",
    "    enum = if (inherits(x, sub(\"^[^:]*:\", \"\", code)) && one) 3L",
    "           else if ((is.integer(x) || whole()) && one) 1L else 0L,",
    "    int = if (is.integer(x) && one) (if (is.object(x)) 2L else 3L)",
    "          else if ((i64 && one) || whole()) 1L else 0L,",
    "    int64 = if (i64 && one) 3L else if (is.integer(x) && one) 2L else if (whole()) 1L else 0L,",
    "    double = if (dbl && one) 3L else if ((is.integer(x) || i64) && one) 1L else 0L,",
    "    float = if (dbl && one) 2L else if (is.integer(x) && one) 1L else 0L,",
    "    char = if (is.character(x) && one && !is.na(x) && nchar(x, type = \"bytes\") == 1L) 3L else 0L,",
    "    cstring = if (is.character(x) && one) 3L else if (is.null(x)) 1L else 0L,",
    "    string = if (is.character(x) && one && !is.na(x)) 3L else if (is.raw(x)) 2L else 0L,",
    "    string_or_null = if (is.null(x)) 1L else .qcpp_score(x, \"string\"),",
    "    vector = if (is.atomic(x)) 1L else 0L,",
    "    objects = if ((is.list(x) && !is.object(x)) || is.null(x)) 1L else 0L,",
    "    view = if (methods::is(x, sub(\"^[^:]*:\", \"\", code))) 3L",
    "           else if ((is.character(x) && one && !is.na(x)) || is.raw(x)) 2L else 0L,",
    "    object = if (methods::is(x, sub(\"^[^:]*:\", \"\", code))) 3L else 0L,",
    "    object_or_null = if (is.null(x)) 1L",
    "                     else if (methods::is(x, sub(\"^[^:]*:\", \"\", code))) 3L else 0L,",
    "    0L)",
    "}",
    "",
    "# A method's result, invisibly when it is the object itself (a builder's *this).",
    ".qcpp_visible <- function(self, value) if (identical(value, self)) invisible(value) else value",
    "",
    "# The overload whose parameters the arguments fit best (the first of equals), or an error",
    "# that lists the overloads.",
    ".qcpp_pick <- function(args, sigs, what, labels) {",
    "  best <- 0L",
    "  best_score <- -1L",
    "  for (i in seq_along(sigs)) {",
    "    s <- sigs[[i]]",
    "    if (length(s) != length(args)) next",
    "    scores <- vapply(seq_along(s), function(j) .qcpp_score(args[[j]], s[[j]]), 0L)",
    "    if (any(scores == 0L)) next",
    "    if (sum(scores) > best_score) {",
    "      best <- i",
    "      best_score <- sum(scores)",
    "    }",
    "  }",
    "  if (!best) {",
    "    given <- if (length(args)) paste(vapply(args, function(a) class(a)[1L], \"\"), collapse = \", \")",
    "             else \"no arguments\"",
    "    stop(sprintf(\"no overload of %s takes (%s); the overloads are:\\n  %s\", what, given,",
    "                 paste(labels, collapse = \"\\n  \")), call. = FALSE)",
    "  }",
    "  best",
    "}",
    "",
    "# The members of a C++ object, its bases' included, for $ and $<-.",
    ".qcpp_find <- function(cls, what, name) {",
    "  m <- .qcpp_members[[cls]]",
    "  if (is.null(m)) return(NULL)",
    "  if (!is.null(m[[what]][[name]])) return(m[[what]][[name]])",
    "  for (b in m$bases) {",
    "    f <- .qcpp_find(b, what, name)",
    "    if (!is.null(f)) return(f)",
    "  }",
    "  NULL",
    "}",
    ".qcpp_dollar <- function(x, name, cls) {",
    "  getter <- .qcpp_find(cls, \"fields\", name)",
    "  if (!is.null(getter)) return(getter(x))",
    "  method <- .qcpp_find(cls, \"methods\", name)",
    "  if (!is.null(method)) return(function(...) method(x, ...))",
    "  stop(sprintf(\"a %s has no field or method '%s'\", cls, name), call. = FALSE)",
    "}",
    ".qcpp_assign <- function(x, name, value, cls) {",
    "  setter <- .qcpp_find(cls, \"setters\", name)",
    "  if (is.null(setter)) stop(sprintf(\"a %s has no field '%s' that can be set\", cls, name), call. = FALSE)",
    "  setter(x, value)",
    "  invisible(x)",
    "}")
}

# The help page of a class or a namespace.
gen_cpp_rd <- function(page, pkg) {
  fns <- unlist(lapply(page$items, `[[`, "rname"))
  args <- unique(unlist(lapply(page$items, `[[`, "args")))
  arg_doc <- function(a) switch(a,
    self = "the object whose method is called",
    methods = "a named list of R functions, the methods of the R implementation",
    "..." = "the arguments of one of the overloads listed in Details, chosen by their types",
    "the C++ parameter of this name, converted (see Details for the declarations)")
  details <- unlist(lapply(page$items, function(it) {
    c(sprintf("\\item{\\code{%s}}{%s. Binds: %s.%s%s}", it$rname, it$doc,
              paste0("\\code{", gen_cpp_rd_escape(it$labels), "}", collapse = "; "),
              gen_cpp_rd_nulls(it$made), paste(unique(unlist(lapply(it$made, `[[`, "fail_doc"))), collapse = "")))
  }))
  c("% Generated by Quorvel's binding generator: do not edit by hand",
    sprintf("\\name{%s}", page$name),
    sprintf("\\alias{%s}", unique(c(page$name, fns, page$objects, page$aliases))),
    sprintf("\\title{%s}", gen_cpp_rd_escape(page$title)),
    "\\description{",
    sprintf("R bindings of the C++ %s \\code{%s}%s.", if (grepl("^The C\\+\\+ class", page$title)) "class" else "namespace",
            gen_cpp_rd_escape(page$cname),
            if (!is.null(page$file) && !is.na(page$file)) sprintf(" (declared in \\file{%s}, line %d)", page$file, page$line) else ""),
    "}",
    if (length(fns)) c("\\usage{", unlist(lapply(page$items, `[[`, "usage")), "}"),
    if (length(args)) c("\\arguments{", sprintf("\\item{%s}{%s}", args, vapply(args, arg_doc, "")), "}"),
    "\\details{",
    if (length(details)) c("\\describe{", details, "}"),
    if (length(page$objects)) c("\\itemize{", paste0("\\item ", page$object_docs), "}"),
    if (grepl("^The C\\+\\+ class", page$title)) "Fields and methods are also reached with \\code{$}: \\code{x$field}, \\code{x$field <- value}, \\code{x$method(...)}.",
    "A C++ exception becomes an R error of the classes of the exception (most derived first), \\code{\"cppException\"}, \\code{\"error\"} and \\code{\"condition\"}.",
    "}",
    if (length(fns)) c("\\value{", "The converted result of the C++ call; \\code{NULL} for \\code{void}. Out-parameters come back in a list with the result as \\code{value}.", "}"))
}

# What a help page says of NULL for the pointer arguments of one bound set.
gen_cpp_rd_nulls <- function(made) {
  nulls <- unique(unlist(lapply(made, `[[`, "nulls")))
  refused <- setdiff(unique(unlist(lapply(made, `[[`, "refused"))), nulls)
  code <- function(x) paste0("\\code{", gen_cpp_rd_escape(x), "}", collapse = ", ")
  paste0("", if (length(nulls)) sprintf(" \\code{NULL} passes a null pointer for %s.", code(nulls)),
         if (length(refused)) sprintf(" %s refuse%s \\code{NULL} (an R error).", code(refused),
                                      if (length(refused) == 1) "s" else ""))
}

# A syntactic R name for a C++ name that is no reserved word.
gen_cpp_r_name <- function(name) {
  out <- gsub("[^A-Za-z0-9_.]", "_", name)
  out <- ifelse(grepl("^[_0-9]", out), paste0("X", out), out)
  reserved <- c("if", "else", "repeat", "while", "function", "for", "next", "break", "TRUE",
                "FALSE", "NULL", "Inf", "NaN", "NA", "NA_integer_", "NA_real_", "NA_character_",
                "NA_complex_", "in", "T", "F")
  ifelse(out %in% reserved, paste0(out, "_"), out)
}
