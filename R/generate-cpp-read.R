# The generator's C++ reader: from castxml's XML, the classes, namespaces' functions, enums and
# constants of C++ headers, into the model's `classes` (see generate-model.R). Each entry is a
# plain list that the C++ emitter (generate-cpp-emit.R) writes glue from:
#
#   class  list(kind = "class", name (qualified C++ name), id, bases (qualified names of the
#          public bases, in order), abstract, polymorphic (has a virtual method), incomplete,
#          exception (derives from std::exception), copyable, destructible (public destructor),
#          constructors, methods, fields, enums, constants, file, line)
#   scope  list(kind = "scope", name (the namespace), functions, enums, constants)
#
# Methods and functions are lists: name, returns (type), params (gen_param()s, with `default`
# TRUE for those with a default argument), const, static, virtual, pure, file, line. Fields:
# name, type, static, const. Enums: gen_enum() entries with their qualified name. Constants:
# gen_constant(). Types are the model's, plus three kinds the C++ side adds:
#   class   list(kind = "class", name, id)     a class bound here (by value, pointer, reference)
#   string  list(kind = "string")              std::string
#   vector  list(kind = "vector", type)        std::vector of type

gen_cpp_class_type <- function(name, id = name) list(kind = "class", name = name, id = id)
gen_cpp_string_type <- function() list(kind = "string")
gen_cpp_vector_type <- function(type) list(kind = "vector", type = type)

gen_cpp_method <- function(name, returns, params = list(), const = FALSE, static = FALSE,
                           virtual = FALSE, pure = FALSE, file = NA_character_,
                           line = NA_integer_) {
  list(name = name, returns = returns, params = params, const = const, static = static,
       virtual = virtual, pure = pure, file = file, line = line)
}

gen_cpp_read <- function(ctx) {
  `%|%` <- function(a, b) if (is.null(a) || length(a) == 0 || is.na(a)) b else a
  nodes <- ctx$nodes
  get_node <- function(id) if (is.na(id %|% NA)) NULL else get0(id, envir = nodes, inherits = FALSE)
  attr_of <- function(node, name) xml2::xml_attr(node, name)
  flag <- function(node, name) identical(attr_of(node, name), "1")
  kind_of <- function(node) xml2::xml_name(node)
  root <- xml2::xml_root(ctx$xml)
  all <- xml2::xml_children(root)
  files <- all[xml2::xml_name(all) == "File"]
  file_names <- stats::setNames(basename(xml2::xml_attr(files, "name")), xml2::xml_attr(files, "id"))
  where <- function(node) {
    list(file = unname(file_names[attr_of(node, "file")]) %|% NA_character_,
         line = as.integer(attr_of(node, "line")))
  }

  skipped <- list()
  skip <- function(name, kind, reason) {
    skipped[[length(skipped) + 1L]] <<- gen_skip(name, kind, reason)
  }

  # The qualified C++ name of a declaration, or NA inside an anonymous scope.
  qualified <- function(node) {
    parts <- attr_of(node, "name")
    ctx_node <- get_node(attr_of(node, "context"))
    while (!is.null(ctx_node) && attr_of(ctx_node, "id") != "_1") {
      n <- attr_of(ctx_node, "name")
      if (is.na(n) || !nzchar(n)) return(NA_character_)
      if (!flag(ctx_node, "inline")) parts <- c(n, parts)
      ctx_node <- get_node(attr_of(ctx_node, "context"))
    }
    paste(parts, collapse = "::")
  }
  in_std <- function(node) {
    repeat {
      ctx_node <- get_node(attr_of(node, "context"))
      if (is.null(ctx_node) || attr_of(ctx_node, "id") == "_1") return(FALSE)
      if (kind_of(ctx_node) == "Namespace" && attr_of(ctx_node, "name") %in% c("std", "__gnu_cxx")) {
        return(TRUE)
      }
      node <- ctx_node
    }
  }
  # Whether a declaration sits in a namespace or a C++ class (records nested in C structs do
  # not: they stay with the C reader).
  in_cpp_scope <- function(node) {
    repeat {
      p <- get_node(attr_of(node, "context"))
      if (is.null(p) || attr_of(p, "id") == "_1") return(FALSE)
      if (kind_of(p) %in% c("Namespace", "Class")) return(TRUE)
      node <- p
    }
  }
  public <- function(node) (attr_of(node, "access") %|% "public") == "public"
  members_of <- function(node) {
    ids <- strsplit(attr_of(node, "members") %|% "", " ", fixed = TRUE)[[1]]
    Filter(Negate(is.null), lapply(ids[nzchar(ids)], get_node))
  }
  record_kinds <- c("Class", "Struct", "Union")

  # Which records are classes of the C++ side: in a namespace or a class, or with C++ members
  # (bases, methods, constructors of their own). Plain C structs stay with the C reader.
  is_cpp_record <- function(node) {
    if (!kind_of(node) %in% record_kinds || in_std(node)) return(FALSE)
    n <- attr_of(node, "name")
    if (is.na(n) || !nzchar(n) || grepl("<", n, fixed = TRUE)) return(FALSE)
    if (kind_of(node) == "Class" || in_cpp_scope(node)) return(TRUE)
    if (length(xml2::xml_find_all(node, "Base"))) return(TRUE)
    any(vapply(members_of(node), function(m) {
      kind_of(m) %in% c("Method", "OperatorMethod", "Constructor", "Destructor") &&
        !flag(m, "artificial")
    }, TRUE))
  }

  types <- new.env(hash = TRUE)
  class_ids <- character()

  convert <- function(id) {
    cached <- get0(id, envir = types, inherits = FALSE)
    if (!is.null(cached)) return(cached)
    node <- get_node(id)
    if (is.null(node)) return(gen_unknown(id, "a type castxml did not describe"))
    kind <- kind_of(node)
    type <- switch(kind,
      PointerType = gen_pointer(convert(attr_of(node, "type"))),
      ReferenceType = gen_reference(convert(attr_of(node, "type"))),
      RValueReferenceType = gen_unknown("&&", "an rvalue reference"),
      CvQualifiedType = {
        inner <- convert(attr_of(node, "type"))
        if (flag(node, "const")) gen_const(inner) else inner
      },
      ElaboratedType = convert(attr_of(node, "type")),
      Typedef = {
        target <- convert(attr_of(node, "type"))
        if (target$kind %in% c("string", "vector", "class")) target
        else gen_typedef(qualified(node), target)
      },
      Class = , Struct = , Union = {
        n <- attr_of(node, "name")
        if (in_std(node) && grepl("^basic_string<char(,|>)", n)) {
          gen_cpp_string_type()
        } else if (in_std(node) && startsWith(n, "vector<")) {
          vt <- Filter(function(m) kind_of(m) == "Typedef" && attr_of(m, "name") == "value_type",
                       members_of(node))
          et <- if (length(vt)) convert(attr_of(vt[[1]], "type")) else element_by_name(n)
          if (!is.null(et)) gen_cpp_vector_type(et)
          else gen_unknown(n, "a std::vector whose element type castxml did not give")
        } else if (is_cpp_record(node)) {
          class_ids <<- union(class_ids, id)
          gen_cpp_class_type(qualified(node), id)
        } else if (in_std(node)) {
          gen_unknown(paste0("std::", n), paste0("the library type std::", n, " has no R counterpart"))
        } else {
          ctx$type(id)
        }
      },
      Enumeration = {
        if (!in_cpp_scope(node)) ctx$type(id)
        else gen_enum_type(qualified(node), id)
      },
      FunctionType = gen_function_type(convert(attr_of(node, "returns")),
                                       lapply(xml2::xml_attr(xml2::xml_find_all(node, "Argument"),
                                                             "type"), convert),
                                       length(xml2::xml_find_all(node, "Ellipsis")) > 0),
      ArrayType = {
        max <- attr_of(node, "max")
        gen_array(convert(attr_of(node, "type")),
                  if (is.na(max) || !nzchar(max)) NA_integer_ else as.integer(max) + 1L)
      },
      ctx$type(id))
    assign(id, type, envir = types)
    type
  }

  # The element type of a std::vector that castxml names but does not describe (a result of
  # a function the headers only declare): the first template argument of its name, when that
  # is a class, a fundamental type or std::string that castxml describes, or a pointer to one.
  by_name <- NULL
  element_by_name <- function(n) {
    chars <- strsplit(sub("^vector<", "", n), "")[[1]]
    depth <- 0L
    end <- length(chars) + 1L
    for (k in seq_along(chars)) {
      if (chars[k] == "<") depth <- depth + 1L
      if (chars[k] == ">" || chars[k] == ",") {
        if (depth == 0L) { end <- k; break }
        if (chars[k] == ">") depth <- depth - 1L
      }
    }
    arg <- trimws(paste(chars[seq_len(end - 1L)], collapse = ""))
    pointer <- grepl("\\*$", arg)
    arg <- trimws(sub("\\*$", "", arg))
    constant <- grepl("^const ", arg) || grepl(" const$", arg)
    arg <- trimws(sub("^const | const$", "", arg))
    if (grepl("^std::(__cxx11::)?basic_string<char(,|>)", arg)) return(gen_cpp_string_type())
    if (is.null(by_name)) {
      known <- all[xml2::xml_name(all) %in% c(record_kinds, "FundamentalType")]
      names_of <- vapply(known, function(k) {
        if (kind_of(k) == "FundamentalType") attr_of(k, "name") else qualified(k) %|% NA_character_
      }, "")
      by_name <<- stats::setNames(xml2::xml_attr(known, "id"), names_of)
    }
    id <- by_name[arg]
    if (is.na(id)) return(NULL)
    et <- convert(unname(id))
    if (identical(et$kind, "unknown")) return(NULL)
    if (constant) et <- gen_const(et)
    if (pointer) gen_pointer(et) else et
  }

  read_params <- function(node) {
    args <- xml2::xml_find_all(node, "Argument")
    lapply(seq_along(args), function(i) {
      pn <- attr_of(args[[i]], "name")
      if (is.na(pn) || !nzchar(pn)) pn <- paste0("arg", i)
      p <- gen_param(pn, convert(attr_of(args[[i]], "type")))
      p$default <- !is.na(attr_of(args[[i]], "default"))
      # A pointer defaulted to a null pointer may be null: R NULL passes one.
      p$null_default <- p$default && attr_of(args[[i]], "default") %in% c("nullptr", "NULL", "0", "__null", "0L")
      p
    })
  }
  read_function <- function(node, static = FALSE) {
    w <- where(node)
    m <- gen_cpp_method(attr_of(node, "name"),
                        if (kind_of(node) == "Constructor") gen_builtin("void")
                        else convert(attr_of(node, "returns")),
                        read_params(node), const = flag(node, "const"),
                        static = static || flag(node, "static"), virtual = flag(node, "virtual"),
                        pure = flag(node, "pure_virtual"), file = w$file, line = w$line)
    m$variadic <- length(xml2::xml_find_all(node, "Ellipsis")) > 0
    m$deprecated <- !is.na(attr_of(node, "deprecation")) ||
      grepl("deprecated", attr_of(node, "attributes") %|% "")
    m$mangled <- attr_of(node, "mangled")
    # An instance of a member template: its mangled name has template arguments after the name.
    nm <- paste0(nchar(m$name), m$name)
    at <- regexpr(nm, m$mangled %|% "", fixed = TRUE)
    m$template <- at > 0 && substr(m$mangled, at + nchar(nm), at + nchar(nm)) == "I"
    m$inline <- flag(node, "inline")
    m
  }
  read_enum <- function(node) {
    values <- xml2::xml_find_all(node, "EnumValue")
    w <- where(node)
    gen_enum(qualified(node), xml2::xml_attr(values, "name"),
             as.numeric(xml2::xml_attr(values, "init")), id = attr_of(node, "id"),
             file = w$file, line = w$line)
  }
  # A constant's value when its initialiser is a literal or a shift of known constants.
  known <- list()
  constant_value <- function(init) {
    init <- trimws(gsub("[()]", "", init %|% ""))
    if (grepl("^-?[0-9]+[uUlL]*$", init)) return(as.numeric(sub("[uUlL]+$", "", init)))
    if (grepl("^-?[0-9]*\\.[0-9]+([eE][-+]?[0-9]+)?[fFlL]?$", init)) {
      return(as.numeric(sub("[fFlL]$", "", init)))
    }
    if (grepl("^\".*\"$", init)) return(substring(init, 2, nchar(init) - 1))
    if (!is.null(known[[init]])) return(known[[init]])
    parts <- strsplit(init, "<<", fixed = TRUE)[[1]]
    if (length(parts) == 2) {
      a <- constant_value(parts[1])
      b <- constant_value(parts[2])
      if (is.numeric(a) && is.numeric(b)) return(a * 2^b)
    }
    NULL
  }
  read_constant <- function(node) {
    type <- convert(attr_of(node, "type"))
    if (!identical(type$kind, "const")) return(NULL)
    value <- constant_value(attr_of(node, "init"))
    name <- qualified(node)
    if (is.null(value)) {
      skip(name, "constant", "its initialiser is not a literal the generator can evaluate")
      return(NULL)
    }
    known[[attr_of(node, "name")]] <<- value
    known[[name]] <<- value
    w <- where(node)
    ctype <- if (is.character(value)) "string"
             else if (abs(value) > .Machine$integer.max || value != round(value)) "double"
             else "int"
    if (ctype == "int") value <- as.integer(value)
    gen_constant(name, value, ctype, file = w$file, line = w$line)
  }

  read_class <- function(node, id) {
    name <- qualified(node)
    w <- where(node)
    bases <- xml2::xml_find_all(node, "Base")
    base_ids <- xml2::xml_attr(bases, "type")[xml2::xml_attr(bases, "access") %in% "public"]
    derives_exception <- function(n) {
      for (b in xml2::xml_attr(xml2::xml_find_all(n, "Base"), "type")) {
        bn <- get_node(b)
        if (is.null(bn)) next
        if (in_std(bn) && attr_of(bn, "name") == "exception") return(TRUE)
        if (derives_exception(bn)) return(TRUE)
      }
      FALSE
    }
    cls <- list(kind = "class", name = name, id = id, bases = character(),
                abstract = flag(node, "abstract"), polymorphic = FALSE,
                incomplete = flag(node, "incomplete"), exception = derives_exception(node),
                copyable = FALSE, destructible = TRUE, constructors = list(), methods = list(),
                fields = list(), enums = list(), constants = list(), file = w$file,
                line = w$line)
    for (b in base_ids) {
      bt <- convert(b)
      if (identical(bt$kind, "class")) cls$bases <- c(cls$bases, bt$name)
    }
    has_ctor <- FALSE
    for (m in members_of(node)) {
      k <- kind_of(m)
      mname <- attr_of(m, "name")
      if (flag(m, "virtual")) cls$polymorphic <- TRUE
      if (k == "Destructor") {
        cls$destructible <- public(m) && !flag(m, "deleted")
        cls$virtual_destructor <- flag(m, "virtual")
        next
      }
      if (k == "Constructor") {
        has_ctor <- TRUE
        params <- xml2::xml_find_all(m, "Argument")
        is_copy <- length(params) == 1 && {
          pt <- convert(attr_of(params[[1]], "type"))
          pt$kind == "reference" && identical(gen_strip(pt$type)$id, id) &&
            identical(gen_strip(pt$type, keep_const = TRUE)$kind, "const")
        }
        if (is_copy) {
          cls$copyable <- public(m) && !flag(m, "deleted")
          next
        }
        if (flag(m, "deleted") || identical(attr_of(m, "access"), "private")) next
        ctor <- read_function(m)
        ctor$public <- public(m)
        cls$constructors[[length(cls$constructors) + 1L]] <- ctor
        next
      }
      if (k == "Field") {
        # A class that keeps a pointer to characters may be a view of a string (string-piece).
        ft <- gen_strip(convert(attr_of(m, "type")))
        if (ft$kind == "pointer" && identical(gen_strip(ft$type)$kind, "builtin") &&
            gen_strip(ft$type)$name %in% c("char", "signed char", "unsigned char")) {
          cls$holds_chars <- TRUE
        }
      }
      if (!public(m)) next
      if (k == "OperatorMethod" && mname %in% c(gen_cpp_comparisons, "[]") && !flag(m, "artificial") &&
          length(xml2::xml_find_all(m, "Argument")) == 1) {
        # Comparisons and indexing become R's ==, !=, <, <=, >, >= and [[.
        fn <- gen_cpp_operator_instance(read_function(m), mname, paste0(name, "::operator", mname),
                                        ctx$annotations)
        cls$operators[[length(cls$operators) + 1L]] <- fn
        next
      }
      nargs <- length(xml2::xml_find_all(m, "Argument"))
      unary <- (k == "OperatorMethod" && mname %in% c("!", "-") && nargs == 0) ||
        (k == "Converter" && identical(gen_strip(convert(attr_of(m, "returns")))$name, "bool"))
      if (unary && !flag(m, "artificial")) {
        # !x, -x and as.logical(x) (a conversion to bool: is the object valid, set, true).
        fn <- read_function(m)
        fn$op <- if (k == "Converter") "bool" else paste0("unary", mname)
        fn$name <- if (k == "Converter") "operator bool" else paste0("operator", mname)
        cls$operators[[length(cls$operators) + 1L]] <- fn
        next
      }
      if (k == "OperatorMethod" && mname == "=" && !flag(m, "artificial") &&
          length(xml2::xml_find_all(m, "Argument")) == 1) {
        # Assignments the class declares itself: what a result of the class (a handle, a
        # proxy) can be assigned, for x[[i]] <- value.
        fn <- gen_cpp_operator_instance(read_function(m), mname, paste0(name, "::operator="),
                                        ctx$annotations)
        cls$assigns[[length(cls$assigns) + 1L]] <- fn
        next
      }
      if (k %in% c("OperatorMethod", "Converter")) {
        if (flag(m, "artificial")) next
        # A conversion has no name of its own: it is named by the type it gives.
        if (k == "Converter") mname <- paste0(" ", gen_cpp_spell(convert(attr_of(m, "returns"))))
        skip(paste0(name, "::operator", mname), "method", "operators are not bound")
        next
      }
      if (k == "Method") {
        if (grepl("<", mname, fixed = TRUE)) next
        fn <- read_function(m)
        if (fn$template) {
          args <- if (gen_cpp_wanted_template(ctx$annotations, paste0(name, "::", mname)))
                    gen_cpp_template_args(fn$mangled, mname) else NA_character_
          if (is.na(args)) {
            skip(paste0(name, "::", mname), "method", "an instance of a member template (Template: instantiates one)")
            next
          }
          fn <- gen_cpp_instance(fn, args)
        }
        cls$methods[[length(cls$methods) + 1L]] <- fn
      } else if (k == "Field") {
        cls$fields[[length(cls$fields) + 1L]] <-
          list(name = mname, type = convert(attr_of(m, "type")), static = FALSE,
               bits = as.integer(attr_of(m, "bits")))
      } else if (k == "Variable") {
        cst <- read_constant(m)
        if (!is.null(cst)) cls$constants[[length(cls$constants) + 1L]] <- cst
      } else if (k == "Enumeration" && !is.na(attr_of(m, "name")) && nzchar(attr_of(m, "name"))) {
        cls$enums[[length(cls$enums) + 1L]] <- read_enum(m)
      }
    }
    cls$final <- flag(node, "final")
    cls
  }

  scopes <- list()
  add_to_scope <- function(scope_name, what, item) {
    if (is.null(scopes[[scope_name]])) {
      scopes[[scope_name]] <<- list(kind = "scope", name = scope_name, functions = list(),
                                    enums = list(), constants = list())
    }
    scopes[[scope_name]][[what]][[length(scopes[[scope_name]][[what]]) + 1L]] <<- item
  }

  classes <- list()
  claimed <- character()
  streamed <- character()
  free_ops <- list()
  for (node in all) {
    k <- kind_of(node)
    if (!ctx$in_scope(node)) next
    id <- attr_of(node, "id")
    ctx_id <- attr_of(node, "context")
    ctx_node <- get_node(ctx_id)
    in_namespace <- !is.null(ctx_node) && kind_of(ctx_node) == "Namespace" && ctx_id != "_1"
    if (k %in% record_kinds && is_cpp_record(node) && !flag(node, "artificial")) {
      if (!public(node)) next
      claimed <- c(claimed, id)
      convert(id)
      cls <- read_class(node, id)
      if (is.na(cls$name)) next
      if (!is.null(classes[[cls$name]]) && classes[[cls$name]]$incomplete == FALSE) next
      classes[[cls$name]] <- cls
    } else if (k == "Function" && in_namespace) {
      name <- qualified(node)
      if (is.na(name) || grepl("<", name, fixed = TRUE)) next
      fn <- read_function(node)
      if (fn$template) {
        args <- if (gen_cpp_wanted_template(ctx$annotations, name))
                  gen_cpp_template_args(fn$mangled, fn$name) else NA_character_
        if (is.na(args)) {
          skip(name, "function", "an instance of a function template (Template: instantiates one)")
          next
        }
        fn <- gen_cpp_instance(fn, args)
      }
      add_to_scope(qualified(ctx_node), "functions", fn)
    } else if (k == "Variable" && in_namespace) {
      cst <- read_constant(node)
      if (!is.null(cst)) add_to_scope(qualified(ctx_node), "constants", cst)
    } else if (k == "Enumeration" && in_namespace) {
      claimed <- c(claimed, id)
      if (!is.na(attr_of(node, "name")) && nzchar(attr_of(node, "name"))) {
        add_to_scope(qualified(ctx_node), "enums", read_enum(node))
      }
    } else if (k == "Enumeration" && in_cpp_scope(node)) {
      claimed <- c(claimed, id)
    } else if (k == "OperatorFunction" && in_namespace) {
      # A stream output operator (std::ostream &operator<<(std::ostream &, const T &)) gives
      # the class T format() and show() methods.
      args <- xml2::xml_find_all(node, "Argument")
      shown <- if (attr_of(node, "name") == "<<" && length(args) == 2) {
        referred <- function(t) {
          t <- gen_strip(t)
          if (identical(t$kind, "reference")) gen_strip(t$type) else t
        }
        a1 <- referred(convert(attr_of(args[[1]], "type")))
        a2 <- referred(convert(attr_of(args[[2]], "type")))
        if (identical(a1$kind, "unknown") && grepl("basic_ostream", a1$name %|% "") &&
            identical(a2$kind, "class")) a2$name
      }
      compared <- if (attr_of(node, "name") %in% gen_cpp_comparisons && length(args) == 2) {
        a1 <- gen_strip(convert(attr_of(args[[1]], "type")))
        if (identical(a1$kind, "reference")) a1 <- gen_strip(a1$type)
        if (identical(a1$kind, "class")) a1$name
      }
      if (!is.null(shown)) streamed <- c(streamed, shown)
      else if (!is.null(compared)) {
        # A comparison outside the class (a function of its namespace, or a friend defined
        # in it) whose first operand is the class: R's operator on the class, as a member's.
        fn <- read_function(node)
        fn$op <- attr_of(node, "name")
        fn$name <- paste0("operator", fn$op)
        fn$free <- TRUE
        fn$scope <- qualified(ctx_node)
        free_ops[[compared]] <- c(free_ops[[compared]], list(fn))
      } else skip(qualified(node), "function", "operators are not bound")
    }
  }
  # Records and enumerations inside namespaces or C++ classes, wherever they are declared, are
  # the C++ side's: bound here as classes, or not at all (std's among them).
  for (node in all[xml2::xml_name(all) %in% c(record_kinds, "Enumeration")]) {
    if (in_cpp_scope(node)) claimed <- c(claimed, attr_of(node, "id"))
  }
  # Classes seen only as declarations: known from a friend declaration, or incomplete (declared,
  # never defined). R could neither make one nor delete one, so they are left out.
  befriended <- xml2::xml_attr(all[xml2::xml_name(all) %in% record_kinds], "befriending")
  befriended <- unlist(strsplit(befriended[!is.na(befriended)], " ", fixed = TRUE))
  # A befriended class is named through its elaborated type ("friend class X").
  befriended <- c(befriended, unlist(lapply(befriended, function(b) {
    n <- get_node(b)
    if (!is.null(n) && kind_of(n) == "ElaboratedType") attr_of(n, "type") else NULL
  })))
  for (n in names(classes)) {
    if (!isTRUE(classes[[n]]$incomplete)) next
    skip(n, "class", if (classes[[n]]$id %in% befriended) "known only from a friend declaration"
                     else "an incomplete type (declared, never defined here)")
    classes[[n]] <- NULL
  }
  for (n in intersect(streamed, names(classes))) classes[[n]]$streamable <- TRUE
  for (n in names(free_ops)) {
    if (is.null(classes[[n]])) {
      for (fn in free_ops[[n]]) skip(paste0("operator", fn$op, "(", n, ")"), "function", paste("the class", n, "is not bound"))
      next
    }
    # A member operator of the same symbol is the class's own: the outside one is left out.
    own <- vapply(classes[[n]]$operators, `[[`, "", "op")
    for (fn in free_ops[[n]]) {
      if (fn$op %in% own) {
        skip(paste0("operator", fn$op, "(", n, ")"), "function", "the class has a member operator of the same symbol")
      } else {
        classes[[n]]$operators[[length(classes[[n]]$operators) + 1L]] <- fn
      }
    }
  }
  if (length(scopes)) names(scopes) <- paste("namespace", names(scopes))
  entries <- gen_cpp_annotate(c(classes, scopes), ctx$annotations)
  if (length(entries)) {
    gen_cpp_check_subjects(ctx$annotations, gen_cpp_declared_names(entries, ctx$model$functions))
  }
  out <- list(classes = if (length(classes) || length(scopes)) entries else list(),
              skipped = if (length(skipped)) do.call(rbind, skipped) else NULL,
              claimed = unique(claimed))
  out
}

# Applies the annotation file's Function stanzas to methods, constructors and namespace
# functions, matched by qualified name ("ns::Class::method", "ns::Class::Class" for the
# constructors, "ns::function"), every overload of the name:
#   Skip: reason          leaves them out, with the reason in the coverage report
#   Out: params           returned as results instead of taken as arguments (an array
#                         parameter (T *p, int n): R gives n, and gets the n elements back)
#   Buffer: p = n         a byte pointer and its length, taken as one raw vector or string
#   Null: params          a pointer that may be null (a bound class, a const char *, a
#                         std::string *): R NULL (NA for a string) passes a null pointer
#   Fixed: p = expr       the parameter is no R argument: the glue passes the C++ expression
#   Owns: return = f      R owns a returned pointer: its finalizer runs f on it ("delete")
#   Invalidates: names    the objects whose storage a call may change ("self", parameters, or
#                         "none"): references returned into them end after the call
# Errors stanzas ("Errors: ns::f", Ok:, Class:, Message:) say which results are failures (for
# a bool result Ok: true); a failed call converts none of its out-parameters and raises.
# A parameter name that no matched overload has, and a field that C++ declarations cannot
# take, are errors.
gen_cpp_annotate <- function(entries, annotations) {
  if (!length(annotations)) return(entries)
  not_cpp <- c("Free", "Keep", "Gives", "Callback", "CallbackLengths", "CallbackData",
               "OnError", "Variadic", "Const")
  found <- list()  # stanza index -> parameter names seen in some matched overload
  null_refs <- list()  # stanza index -> Null: names that were references in some overload
  null_ptrs <- list()  # ... and that were pointers in some overload
  apply_one <- function(fn, qname) {
    pnames <- vapply(fn$params, `[[`, "", "name")
    for (k in seq_along(annotations)) {
      s <- annotations[[k]]
      if (!identical(attr(s, "kind"), "Function") ||
          !gen_matches(qname, gen_split_list(s[["Function"]]))) next
      bad <- intersect(names(s), not_cpp)
      if (length(bad)) {
        stop(sprintf("annotation for %s: %s cannot apply to a C++ declaration", qname,
                     paste(bad, collapse = ", ")), call. = FALSE)
      }
      key <- as.character(k)
      seen <- function(p) {
        found[[key]] <<- union(found[[key]], intersect(p, pnames))
        match(p, pnames)
      }
      found[[key]] <<- union(found[[key]], character())
      if (!is.na(s["Skip"])) fn$skip <- s[["Skip"]]
      for (p in gen_split_list(s["Out"])) {
        i <- seen(p)
        if (!is.na(i)) fn$params[[i]]$role <- "out"
      }
      buffers <- gen_split_pairs(s["Buffer"])
      for (p in names(buffers)) {
        i <- seen(p)
        j <- seen(buffers[[p]])
        if (is.na(i) || is.na(j)) next
        fn$params[[i]]$role <- "buffer"
        fn$params[[i]]$with <- buffers[[p]]
        fn$params[[j]]$role <- "length"
        fn$params[[j]]$with <- p
      }
      for (p in gen_split_list(s["Null"])) {
        i <- seen(p)
        if (is.na(i)) next
        # A reference never takes NULL: in an overload set the pointer overloads take it.
        if (gen_strip(fn$params[[i]]$type)$kind == "reference") {
          null_refs[[key]] <<- union(null_refs[[key]], p)
          next
        }
        null_ptrs[[key]] <<- union(null_ptrs[[key]], p)
        fn$params[[i]]$nullable <- TRUE
      }
      fixed <- gen_split_pairs(s["Fixed"])
      for (p in names(fixed)) {
        i <- seen(p)
        if (is.na(i)) next
        fn$params[[i]]$role <- "fixed"
        fn$params[[i]]$with <- fixed[[p]]
      }
      inv <- gen_split_list(s["Invalidates"])
      if (length(inv)) {
        if ("none" %in% inv && length(inv) > 1) {
          stop(sprintf("annotation for %s: Invalidates: none cannot go with other names", qname), call. = FALSE)
        }
        for (p in setdiff(inv, c("none", "self"))) seen(p)
        fn$invalidates <- inv
      }
      owns <- gen_split_pairs(s["Owns"])
      for (p in names(owns)) {
        if (p == "return") fn$result_owns <- owns[[p]]
        else if (!is.na(i <- seen(p)) && gen_cpp_sets_pointer(fn$params[[i]]$type)) fn$params[[i]]$owns <- owns[[p]]
        else if (!is.na(i)) stop(sprintf("annotation for %s: Owns applies to the result (return) of a C++ declaration, or to a parameter it sets to an object (T **), not to '%s'",
                          qname, p), call. = FALSE)
      }
    }
    fn
  }
  apply_errors <- function(fn, qname) {
    for (s in gen_stanzas_for(annotations, "Errors", qname)) {
      fn$errors <- gen_error_rule(gen_split_list(s["Ok"]), gen_field_of(s, "Class") %||% "error",
                                  gen_field_of(s, "Message"))
    }
    fn
  }
  for (e in names(entries)) {
    ent <- entries[[e]]
    what <- if (identical(ent$kind, "scope")) "functions" else c("methods", "constructors", "operators")
    for (w in what) {
      for (k in seq_along(ent[[w]])) {
        fn <- ent[[w]][[k]]
        short <- if (w == "constructors") sub(".*::", "", ent$name) else fn$name
        ent[[w]][[k]] <- apply_errors(apply_one(fn, paste0(ent$name, "::", short)), paste0(ent$name, "::", short))
      }
    }
    entries[[e]] <- ent
  }
  # Parameters named by a stanza that none of its declarations has.
  for (key in names(found)) {
    s <- annotations[[as.integer(key)]]
    named <- c(gen_split_list(s["Out"]), gen_split_list(s["Null"]), names(gen_split_pairs(s["Buffer"])),
               unname(gen_split_pairs(s["Buffer"])), names(gen_split_pairs(s["Fixed"])),
               setdiff(gen_split_list(s["Invalidates"]), c("none", "self")))
    refs_only <- setdiff(null_refs[[key]], null_ptrs[[key]])
    if (length(refs_only)) {
      stop(sprintf("annotation for %s: Null: %s names a reference parameter, which never takes NULL",
                   s[["Function"]], refs_only[1]), call. = FALSE)
    }
    missing <- setdiff(named, found[[key]])
    if (length(missing)) {
      stop(sprintf("annotation for %s names no parameter '%s' of its declarations", s[["Function"]],
                   missing[1]), call. = FALSE)
    }
  }
  entries
}

# Whether a parameter is one the call sets to an object (T **out, T *&out): what an Owns:
# annotation of a parameter can name.
gen_cpp_sets_pointer <- function(type) {
  t <- gen_strip(type)
  if (!t$kind %in% c("pointer", "reference")) return(FALSE)
  inner <- gen_strip(t$type, keep_const = TRUE)
  inner$kind == "pointer" && identical(gen_strip(inner$type)$kind, "class")
}

# The qualified names of the declarations a Function stanza can name: C functions, and the
# methods, constructors and functions of the C++ side.
gen_cpp_declared_names <- function(entries, c_functions) {
  out <- names(c_functions)
  for (ent in entries) {
    if (identical(ent$kind, "scope")) {
      out <- c(out, paste0(ent$name, "::", vapply(ent$functions, `[[`, "", "name")))
    } else {
      ops <- Filter(function(m) !is.null(m$instance_args), c(ent$operators, ent$assigns))
      out <- c(out, paste0(ent$name, "::", vapply(ops, function(m) paste0(m$name, "<", m$instance_args, ">"), "")))
      out <- c(out, paste0(ent$name, "::", vapply(ent$methods, `[[`, "", "name")),
               if (length(ent$constructors)) paste0(ent$name, "::", sub(".*::", "", ent$name)),
               if (length(ent$operators)) paste0(ent$name, "::", vapply(ent$operators, `[[`, "", "name")))
    }
  }
  unique(out)
}

# An annotation subject that names no declaration is an error: a misspelt name would otherwise
# change nothing, silently.
gen_cpp_check_subjects <- function(annotations, names) {
  for (s in Filter(function(s) identical(attr(s, "kind"), "Template"), annotations)) {
    for (p in gen_split_list(s[["Template"]])) {
      if (!any(startsWith(names, paste0(p, "<")))) {
        stop(sprintf("annotation 'Template: %s' made no instance of a function or method template",
                     p), call. = FALSE)
      }
    }
  }
  for (s in Filter(function(s) attr(s, "kind") %in% c("Function", "Errors"), annotations)) {
    kind <- attr(s, "kind")
    for (p in gen_split_list(s[[kind]])) {
      if (!p %in% names && !any(grepl(utils::glob2rx(p), names))) {
        stop(sprintf("annotation '%s: %s' matches no function, method or constructor of the headers",
                     kind, p), call. = FALSE)
      }
    }
  }
  invisible(TRUE)
}

# The symbols the headers themselves define: their inline functions and methods, wherever the
# definition is (in the class, or in another header the first includes), compiled with every
# inline function kept, and the template instances that extra (gen_cpp_template_uses) asks for. NULL when the headers cannot be compiled so.
gen_cpp_header_symbols <- function(headers, cflags = character(), dir = tempfile("inline"),
                                   extra = character()) {
  nm <- Sys.which("nm")
  if (!nzchar(nm)) return(NULL)
  dir.create(dir, showWarnings = FALSE, recursive = TRUE)
  src <- file.path(dir, "inline.cpp")
  obj <- file.path(dir, "inline.o")
  writeLines(c(sprintf("#include <%s>", headers), extra), src)
  cxx <- strsplit(gen_r_config("CXX17"), " ", fixed = TRUE)[[1]]
  if (!length(cxx) || !nzchar(cxx[1])) cxx <- strsplit(gen_r_config("CXX"), " ", fixed = TRUE)[[1]]
  res <- gen_run(cxx[1], c(cxx[-1], "-std=gnu++17", "-fkeep-inline-functions", "-w", "-c",
                           gen_r_config("CPPFLAGS"), cflags, shQuote(src), "-o", shQuote(obj)))
  if (res$status != 0 || !file.exists(obj)) return(NULL)
  out <- gen_run(nm, c("--defined-only", shQuote(obj)))
  if (out$status != 0) return(NULL)
  vapply(strsplit(trimws(out$output), " +"), function(x) x[length(x)], "")
}

# Marks the C++ functions, methods and constructors that no symbol backs: neither defined by
# the headers (inline) nor exported by the libraries. Calling one would fail when the package
# loads ("undefined symbol"), so the emitter skips them. Virtual methods are called through
# the object and need no symbol. lib_syms is NULL when the libraries could not be read: then
# only a header-only library (no libraries) is checked.
gen_cpp_mark_linkable <- function(entries, header_syms, lib_syms, libs) {
  if (is.null(header_syms) || (length(libs) && is.null(lib_syms))) return(entries)
  known <- c(header_syms, lib_syms)
  backed <- function(fn) {
    m <- fn$mangled
    if (isTRUE(fn$inline) || isTRUE(fn$virtual) || is.null(m) || is.na(m)) return(TRUE)
    # A constructor is emitted as its complete-object and base-object variants (C1, C2).
    any(c(m, sub("C[12]E", "C1E", m), sub("C[12]E", "C2E", m)) %in% known)
  }
  for (e in names(entries)) {
    for (w in c("functions", "methods", "constructors")) {
      for (k in seq_along(entries[[e]][[w]])) {
        entries[[e]][[w]][[k]]$linkable <- backed(entries[[e]][[w]][[k]])
      }
    }
  }
  entries
}

# Which files of castxml's list are the library's own headers, reached from the listed ones
# (headers: as the configuration names them): those in a listed header's folder and below
# it, or, when that folder is a shared include folder (/usr/include, any ".../include"), the
# siblings named as the listed header with a suffix ("snappy.h" reaches "snappy-sinksource.h",
# "snappy-stubs-public.h"). An umbrella header that only includes others so binds them.
gen_library_own_files <- function(file_names, headers) {
  paths <- unname(file_names)
  own <- rep(FALSE, length(paths))
  # Folders to look for a listed header that declares nothing itself (castxml lists no file
  # without declarations): those of the files it reached, and their parents.
  roots <- unique(dirname(paths[!is.na(paths)]))
  roots <- unique(c(roots, dirname(roots), dirname(dirname(roots))))
  for (h in headers) {
    f <- paths[!is.na(paths) & endsWith(paths, paste0("/", sub("^/+", "", h)))][1]
    if (is.na(f)) {
      found <- file.path(roots, h)
      f <- found[file.exists(found)][1]
    }
    if (is.na(f)) next
    d <- dirname(f)
    if (basename(d) == "include") {
      stem <- sub("\\.[^.]*$", "", basename(f))
      own <- own | (dirname(paths) == d & (startsWith(basename(paths), paste0(stem, "-")) |
                                             startsWith(basename(paths), paste0(stem, "_"))))
    } else {
      own <- own | startsWith(paths, paste0(d, "/"))
    }
  }
  own & !is.na(paths)
}

# The C++ that makes castxml instantiate the templates of the annotation file's Template
# stanzas ("Template: ns::Class::get" with "Types: int, std::string", or lists of types in
# parentheses, "(int, double), ()", for variadic templates): each instance is named, so that
# castxml describes it as a declaration of its own. The instance is passed to an overload
# set that takes a function, a member or a const member (preferring the non-const one), so
# that a member template overloaded const and non-const (an operator[]), which has no single
# address, is named too.
gen_cpp_template_uses <- function(annotations) {
  uses <- character()
  for (s in Filter(function(s) identical(attr(s, "kind"), "Template"), annotations)) {
    if (is.na(s["Types"]) || !nzchar(trimws(s["Types"]))) {
      stop(sprintf("annotation Template: %s needs Types:", s[["Template"]]), call. = FALSE)
    }
    for (t in gen_split_list(s[["Template"]])) {
      uses <- c(uses, sprintf("    quorvel_instance(&%s<%s>, 0);", t, gen_split_types(s["Types"])))
    }
  }
  if (!length(uses)) return(character())
  # Naming each instance in a function of its own makes the compiler instantiate it.
  c("// Instances that the annotation file asks for.",
    "template <typename R, typename... A>", "void quorvel_instance(R (*)(A...), int) {}",
    "template <typename R, typename C, typename... A>", "void quorvel_instance(R (C::*)(A...), int) {}",
    "template <typename R, typename C, typename... A>", "void quorvel_instance(R (C::*)(A...) const, long) {}",
    "void quorvel_instances() {", uses, "}")
}

# The template arguments of an instance, from its mangled name (c++filt demangles it), or NA.
gen_cpp_template_args <- function(mangled, name) {
  filt <- Sys.which("c++filt")
  if (!nzchar(filt) || is.na(mangled)) return(NA_character_)
  d <- suppressWarnings(system2(filt, mangled, stdout = TRUE, stderr = FALSE))[1]
  at <- regexpr(paste0("::", name, "<"), d, fixed = TRUE)
  if (is.na(d) || at < 0) return(NA_character_)
  start <- at + nchar(name) + 3L
  depth <- 1L
  chars <- strsplit(substring(d, start), "")[[1]]
  for (k in seq_along(chars)) {
    depth <- depth + (chars[k] == "<") - (chars[k] == ">")
    if (depth == 0L) {
      args <- paste(chars[seq_len(k - 1L)], collapse = "")
      # std::string as users write it.
      return(gsub("std::(__cxx11::)?basic_string<char, std::char_traits<char>, std::allocator<char> >",
                  "std::string", args))
    }
  }
  NA_character_
}

# Whether a Template stanza asks for qualified name's instances.
gen_cpp_wanted_template <- function(annotations, qname) {
  length(gen_stanzas_for(annotations, "Template", qname)) > 0
}

# The comparison operators bound as R's (Ops group members of the same symbols).
gen_cpp_comparisons <- c("==", "!=", "<", "<=", ">", ">=")

# An operator (op, as castxml names it) read as an operator entry. An instance of an operator
# template that a Template stanza (qname) asks for keeps its template arguments
# (instance_args), so that the stanza is known to have made it; the call lets C++ deduce them.
gen_cpp_operator_instance <- function(fn, op, qname, annotations) {
  fn$op <- op
  fn$name <- paste0("operator", op)
  if (gen_cpp_wanted_template(annotations, qname)) {
    args <- gen_cpp_template_args(fn$mangled, fn$name)
    if (!is.na(args)) fn$instance_args <- args
  }
  fn
}

# An instance as its own declaration: name<args> for the call, name_args for R. The
# parameters of a pack (Args... args) share one name in castxml's description: they are
# numbered (args1, args2, ...).
gen_cpp_instance <- function(fn, args) {
  pn <- vapply(fn$params, `[[`, "", "name")
  dup <- pn %in% pn[duplicated(pn)]
  for (i in which(dup)) fn$params[[i]]$name <- paste0(pn[i], sum(pn[seq_len(i)] == pn[i]))
  fn$rname <- sub("_+$", "", paste0(fn$name, "_", gsub("_+", "_", gsub("[^A-Za-z0-9]", "_",
                                                                     gsub("std::", "", args, fixed = TRUE)))))
  fn$name <- paste0(fn$name, "<", args, ">")
  fn$template <- FALSE
  fn
}
