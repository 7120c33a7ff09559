# The generator's front end: runs castxml on a package's headers and reads its XML into the
# model (generate-model.R). Only declarations from the configured headers are bound; the
# types they use are followed wherever they are declared. C headers are parsed as C++, so
# that records nested in records keep their nesting and the glue can name them.

# Runs castxml on the headers; gives the path of the XML it wrote.
gen_run_castxml <- function(headers, cflags = character(), dir = tempfile("castxml"),
                            extra = character()) {
  castxml <- Sys.which("castxml")
  if (!nzchar(castxml)) {
    stop("castxml is needed to generate bindings: install it (Debian and Ubuntu: ",
         "apt-get install castxml; macOS: brew install castxml)", call. = FALSE)
  }
  dir.create(dir, showWarnings = FALSE, recursive = TRUE)
  input <- file.path(dir, "input.h")
  writeLines(c(sprintf("#include <%s>", headers), extra), input)
  output <- file.path(dir, "input.xml")
  args <- c("--castxml-cc-gnu", "g++", "-x", "c++", "-fsized-deallocation", "-DNDEBUG",
            cflags, "--castxml-output=1", "-o", output, input)
  log <- suppressWarnings(system2(castxml, shQuote(args), stdout = TRUE, stderr = TRUE))
  if (!file.exists(output) || !is.null(attr(log, "status"))) {
    stop("castxml could not parse the headers:\n", paste(utils::tail(log, 20), collapse = "\n"),
         call. = FALSE)
  }
  output
}

gen_need_xml2 <- function() {
  if (!requireNamespace("xml2", quietly = TRUE)) {
    stop("the package 'xml2' is needed to generate bindings: install.packages(\"xml2\")",
         call. = FALSE)
  }
}

# Reads castxml's XML into a model. headers: the header names as the configuration gives
# them; a declaration is in scope when its file's path ends with one of them.
gen_read_castxml <- function(xml_path, headers, package, annotations = list()) {
  gen_need_xml2()
  doc <- xml2::read_xml(xml_path)
  all <- xml2::xml_children(xml2::xml_root(doc))
  ids <- xml2::xml_attr(all, "id")
  nodes <- new.env(hash = TRUE, size = length(all) * 2L)
  for (i in seq_along(all)) if (!is.na(ids[i])) assign(ids[i], all[[i]], envir = nodes)

  files <- all[xml2::xml_name(all) == "File"]
  file_names <- stats::setNames(xml2::xml_attr(files, "name"), xml2::xml_attr(files, "id"))
  suffixes <- paste0("/", sub("^/+", "", headers))
  in_scope_file <- vapply(file_names, function(f) {
    any(endsWith(f, suffixes)) || f %in% headers
  }, TRUE)
  # With them, the library's own headers that they reach (an umbrella header's).
  in_scope_file <- in_scope_file | gen_library_own_files(file_names, headers)
  scope_files <- names(file_names)[in_scope_file]
  in_scope <- function(node) isTRUE(xml2::xml_attr(node, "file") %in% scope_files)
  node_file <- function(node) {
    f <- file_names[xml2::xml_attr(node, "file")]
    if (is.na(f)) NA_character_ else basename(f)
  }
  node_line <- function(node) as.integer(xml2::xml_attr(node, "line"))

  model <- gen_model(package, headers)
  model$scope_files <- unname(file_names[scope_files])
  state <- new.env()
  state$types <- list()
  state$records <- list()
  state$enums <- list()
  state$anon_names <- list()

  get_node <- function(id) get0(id, envir = nodes, inherits = FALSE)

  # The C++ name of a declaration: its name with those of enclosing records.
  qualified <- function(node) {
    name <- xml2::xml_attr(node, "name")
    ctx <- get_node(xml2::xml_attr(node, "context"))
    while (!is.null(ctx) && xml2::xml_name(ctx) %in% c("Struct", "Union", "Class")) {
      outer <- xml2::xml_attr(ctx, "name")
      if (is.na(outer) || !nzchar(outer)) outer <- state$anon_names[[xml2::xml_attr(ctx, "id")]]
      if (is.null(outer)) return(NA_character_)
      name <- paste0(outer, "::", name)
      ctx <- get_node(xml2::xml_attr(ctx, "context"))
    }
    name
  }

  read_record <- function(node, id) {
    name <- qualified(node)
    if (is.na(name) || !nzchar(name)) name <- state$anon_names[[id]]
    if (is.null(name)) return(gen_unknown("<anonymous record>", "an anonymous record"))
    union <- xml2::xml_name(node) == "Union"
    complete <- !identical(xml2::xml_attr(node, "incomplete"), "1")
    # C has one namespace of struct tags: a record nested in another (as C++ sees it) is the
    # same type as the global one of its tag, so the type tag is the unqualified name.
    tag <- sub("^.*::", "", name)
    type <- gen_record_type(name, id = id, tag = tag, union = union, complete = complete)
    state$types[[id]] <- type
    if (is.null(state$records[[id]])) {
      rec <- gen_record(name, id = id, tag = tag, union = union, complete = complete,
                        file = node_file(node), line = node_line(node))
      state$records[[id]] <- rec
      members <- strsplit(xml2::xml_attr(node, "members") %||% "", " ", fixed = TRUE)[[1]]
      fields <- list()
      for (m in members[nzchar(members)]) {
        mn <- get_node(m)
        if (is.null(mn) || xml2::xml_name(mn) != "Field") next
        fname <- xml2::xml_attr(mn, "name")
        bits <- as.integer(xml2::xml_attr(mn, "bits"))
        ftype <- convert(xml2::xml_attr(mn, "type"))
        if (is.na(fname) || !nzchar(fname)) {
          next
        }
        fields[[length(fields) + 1L]] <- gen_field(fname, ftype, bits)
      }
      rec <- state$records[[id]]
      rec$fields <- fields
      state$records[[id]] <- rec
    }
    type
  }

  convert <- function(id) {
    if (!is.null(state$types[[id]])) return(state$types[[id]])
    node <- get_node(id)
    if (is.null(node)) return(gen_unknown(id, "a type castxml did not describe"))
    kind <- xml2::xml_name(node)
    type <- switch(kind,
      FundamentalType = {
        name <- xml2::xml_attr(node, "name")
        size <- as.integer(xml2::xml_attr(node, "size"))
        if (grepl("int128|__float128|_Float16|__bf16", name)) {
          gen_unknown(name, paste("the type", name, "has no R counterpart"))
        } else {
          gen_builtin(name, size)
        }
      },
      PointerType = gen_pointer(convert(xml2::xml_attr(node, "type"))),
      ReferenceType = gen_reference(convert(xml2::xml_attr(node, "type"))),
      CvQualifiedType = {
        inner <- convert(xml2::xml_attr(node, "type"))
        if (identical(xml2::xml_attr(node, "volatile"), "1")) inner <- gen_volatile(inner)
        if (identical(xml2::xml_attr(node, "const"), "1")) gen_const(inner) else inner
      },
      ElaboratedType = convert(xml2::xml_attr(node, "type")),
      Typedef = {
        name <- qualified(node)
        target_id <- xml2::xml_attr(node, "type")
        target <- get_node(target_id)
        while (!is.null(target) && xml2::xml_name(target) == "ElaboratedType") {
          target_id <- xml2::xml_attr(target, "type")
          target <- get_node(target_id)
        }
        if (!is.null(target) && xml2::xml_name(target) %in% c("Struct", "Union", "Enumeration")
            && !nzchar(xml2::xml_attr(target, "name") %||% "")) {
          # typedef struct { ... } name: the record is known by the typedef's name.
          if (is.null(state$anon_names[[target_id]])) state$anon_names[[target_id]] <- name
        }
        gen_typedef(name, convert(target_id))
      },
      Struct = , Union = read_record(node, id),
      Enumeration = {
        name <- qualified(node)
        if (is.na(name) || !nzchar(name)) name <- state$anon_names[[id]] %||% NA_character_
        if (is.na(name)) {
          gen_builtin("int", 32L)
        } else {
          if (is.null(state$enums[[id]])) {
            values <- xml2::xml_find_all(node, "EnumValue")
            state$enums[[id]] <- gen_enum(name, xml2::xml_attr(values, "name"),
                                          as.numeric(xml2::xml_attr(values, "init")), id = id,
                                          file = node_file(node), line = node_line(node))
          }
          gen_enum_type(name, id)
        }
      },
      ArrayType = {
        max <- xml2::xml_attr(node, "max")
        len <- if (is.na(max) || !nzchar(max)) NA_integer_ else as.integer(max) + 1L
        gen_array(convert(xml2::xml_attr(node, "type")), len)
      },
      FunctionType = {
        args <- xml2::xml_find_all(node, "Argument")
        gen_function_type(convert(xml2::xml_attr(node, "returns")),
                          lapply(xml2::xml_attr(args, "type"), convert),
                          length(xml2::xml_find_all(node, "Ellipsis")) > 0)
      },
      gen_unknown(xml2::xml_attr(node, "name") %||% kind,
                  paste("a", kind, "has no C binding")))
    state$types[[id]] <- type
    type
  }

  # Functions declared at global scope in the headers.
  fnodes <- all[xml2::xml_name(all) == "Function"]
  for (node in fnodes) {
    if (!in_scope(node) || xml2::xml_attr(node, "context") != "_1") next
    name <- xml2::xml_attr(node, "name")
    if (startsWith(name, "__")) next
    args <- xml2::xml_find_all(node, "Argument")
    pnames <- xml2::xml_attr(args, "name")
    params <- lapply(seq_along(args), function(i) {
      pn <- pnames[i]
      if (is.na(pn) || !nzchar(pn)) pn <- paste0("arg", i)
      gen_param(pn, convert(xml2::xml_attr(args[[i]], "type")))
    })
    fn <- gen_function(name, convert(xml2::xml_attr(node, "returns")), params,
                       length(xml2::xml_find_all(node, "Ellipsis")) > 0,
                       file = node_file(node), line = node_line(node))
    fn$inline <- identical(xml2::xml_attr(node, "inline"), "1") ||
      identical(xml2::xml_attr(node, "static"), "1")
    model$functions[[name]] <- fn
  }
  # Records and enumerations declared in the headers, used or not.
  for (node in all[xml2::xml_name(all) %in% c("Struct", "Union", "Enumeration", "Typedef")]) {
    if (in_scope(node) && !identical(xml2::xml_attr(node, "artificial"), "1")) {
      if (xml2::xml_name(node) == "Typedef" || nzchar(xml2::xml_attr(node, "name") %||% "")) {
        convert(xml2::xml_attr(node, "id"))
      }
    }
  }
  model$records <- state$records
  model$enums <- state$enums

  if (exists("gen_cpp_read", mode = "function")) {
    ctx <- list(xml = doc, nodes = nodes, type = convert, in_scope = in_scope,
                annotations = annotations, model = model)
    cpp <- get("gen_cpp_read", mode = "function")(ctx)
    model$classes <- cpp$classes %||% list()
    if (!is.null(cpp$skipped)) model$skipped <- rbind(model$skipped, cpp$skipped)
    # Records the C++ reader found through the converter after ours were collected, less those
    # it binds itself as C++ classes and enumerations.
    model$records <- state$records
    model$enums <- state$enums
    model$records[intersect(names(model$records), cpp$claimed)] <- NULL
    model$enums[intersect(names(model$enums), cpp$claimed)] <- NULL
  }
  model
}

`%||%` <- function(a, b) if (is.null(a) || (length(a) == 1 && is.na(a))) b else a
