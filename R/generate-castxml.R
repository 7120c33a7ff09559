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
    # Headers that C reads but C++ does not cannot be bound: the glue includes them in C++.
    # Saying so spares the user a hunt through castxml's C++ errors.
    c_args <- c("--castxml-cc-gnu-c", "gcc", "-DNDEBUG", cflags, "--castxml-output=1",
                "-o", paste0(output, ".c.xml"), input)
    c_log <- suppressWarnings(system2(castxml, shQuote(c_args), stdout = TRUE, stderr = TRUE))
    why <- if (is.null(attr(c_log, "status")) && file.exists(paste0(output, ".c.xml"))) {
      paste0("castxml could not parse the headers as C++, though they are valid C. The ",
             "generated glue is C++, so the headers must be valid C++ as well (a C++ keyword ",
             "used as a name, such as new, class or template, is the usual cause):\n")
    } else {
      "castxml could not parse the headers:\n"
    }
    stop(why, paste(utils::tail(log, 20), collapse = "\n"), call. = FALSE)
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
  in_scope_file <- in_scope_file | gen_library_own_files(file_names, headers) |
    gen_umbrella_folder_files(file_names, headers)
  scope_files <- names(file_names)[in_scope_file]
  in_scope <- function(node) isTRUE(xml2::xml_attr(node, "file") %in% scope_files)
  node_file <- function(node) {
    f <- file_names[xml2::xml_attr(node, "file")]
    if (is.na(f)) NA_character_ else basename(f)
  }
  node_line <- function(node) as.integer(xml2::xml_attr(node, "line"))
  # The documentation comment right above a declaration, read from its header (castxml keeps
  # no comments).
  sources <- new.env()
  node_doc <- function(node) {
    path <- file_names[xml2::xml_attr(node, "file")]
    if (is.na(path) || !file.exists(path)) return(NULL)
    if (is.null(sources[[path]])) sources[[path]] <- readLines(path, warn = FALSE)
    gen_doc_comment(sources[[path]], node_line(node))
  }
  # A deprecation castxml reports: NULL for none, else its message ("" when it gives none).
  node_deprecated <- function(node) {
    if (!grepl("\\bdeprecated\\b", xml2::xml_attr(node, "attributes") %||% "")) return(NULL)
    xml2::xml_attr(node, "deprecation") %||% ""
  }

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
      if (is.na(outer) || !nzchar(outer)) {
        outer <- state$anon_names[[xml2::xml_attr(ctx, "id")]]$name
      }
      if (is.null(outer)) return(NA_character_)
      name <- paste0(outer, "::", name)
      ctx <- get_node(xml2::xml_attr(ctx, "context"))
    }
    name
  }

  record_kinds <- c("Struct", "Union")
  is_anonymous <- function(node) !nzchar(xml2::xml_attr(node, "name") %||% "")

  # The anonymous record a field's type leads to, through qualifiers, pointers and arrays, and
  # how C++ spells that record from the field's decltype(): list(id, spell), or NULL.
  anonymous_target <- function(type_id, spell) {
    repeat {
      t <- get_node(type_id)
      if (is.null(t)) return(NULL)
      k <- xml2::xml_name(t)
      if (k == "ElaboratedType") {
        type_id <- xml2::xml_attr(t, "type")
      } else if (k == "CvQualifiedType") {
        spell <- sprintf("std::remove_cv_t<%s>", spell)
        type_id <- xml2::xml_attr(t, "type")
      } else if (k == "PointerType") {
        spell <- sprintf("std::remove_pointer_t<%s>", spell)
        type_id <- xml2::xml_attr(t, "type")
      } else if (k == "ArrayType") {
        spell <- sprintf("std::remove_extent_t<%s>", spell)
        type_id <- xml2::xml_attr(t, "type")
      } else if (k %in% record_kinds && is_anonymous(t)) {
        return(list(id = type_id, spell = spell))
      } else {
        return(NULL)
      }
    }
  }

  # A record's model name (enclosing records' names joined by ::, a typedef's name for an
  # anonymous one, outer::field for the anonymous type of a field) and how C++ spells it: with
  # its struct or union keyword when it has a tag of its own (a function of the same name
  # hides a bare tag), through decltype() when it has no name at all.
  read_record <- function(node, id) {
    ctx_id <- xml2::xml_attr(node, "context")
    ctx <- get_node(ctx_id)
    in_record <- !is.null(ctx) && xml2::xml_name(ctx) %in% record_kinds
    # The enclosing record names what it holds: read it first.
    if (in_record && is.null(state$types[[ctx_id]])) convert(ctx_id)
    if (!is.null(state$types[[id]])) return(state$types[[id]])
    union <- xml2::xml_name(node) == "Union"
    keyword <- if (union) "union" else "struct"
    own <- xml2::xml_attr(node, "name") %||% ""
    # An instance of a C++ class template (a trait such as is_numeric<int>) is no C record:
    # its name is no tag, and the C++ reader binds only classes it can name.
    if (grepl("<", own, fixed = TRUE)) {
      return(gen_unknown(own, "an instance of a class template"))
    }
    if (nzchar(own)) {
      outer <- if (in_record) state$records[[ctx_id]] else NULL
      if (in_record && is.null(outer)) {
        return(gen_unknown(own, "a record nested in one the generator cannot name"))
      }
      name <- if (is.null(outer)) own else paste0(outer$name, "::", own)
      path <- if (is.null(outer)) own else paste0(outer$path, "::", own)
      spell <- paste(keyword, path)
      # C has one namespace of struct tags: a record nested in another (as C++ sees it) is the
      # same type as the global one of its tag, so the type tag is the unqualified name.
      tag <- own
    } else {
      anon <- state$anon_names[[id]]
      if (is.null(anon)) return(gen_unknown("<anonymous record>", "an anonymous record"))
      name <- anon$name
      path <- anon$spell
      spell <- anon$spell
      tag <- gsub("::", ".", name, fixed = TRUE)
    }
    complete <- !identical(xml2::xml_attr(node, "incomplete"), "1")
    type <- gen_record_type(name, id = id, tag = tag, union = union, complete = complete,
                            spell = spell)
    state$types[[id]] <- type
    rec <- gen_record(name, id = id, tag = tag, union = union, complete = complete,
                      file = node_file(node), line = node_line(node))
    rec$spell <- spell
    rec$path <- path
    # The type of a field, not a declaration of its own: no constructor.
    rec$member <- !nzchar(own) && isTRUE(anon$member)
    # A record of the system's headers (FILE, struct stat) is bound as a handle only.
    rec$system <- !in_scope(node)
    if (!rec$system) rec$doc <- node_doc(node)
    dep <- node_deprecated(node)
    if (!is.null(dep)) rec$deprecated <- dep
    state$records[[id]] <- rec
    # Only the fields of the library's own records are followed.
    if (!rec$system) state$records[[id]]$fields <- read_fields(node, rec)
    type
  }

  # The fields of a record; those of an anonymous member without a field name (C11's
  # anonymous unions and structs) are reached as the record's own, as C reaches them.
  read_fields <- function(node, rec) {
    members <- strsplit(xml2::xml_attr(node, "members") %||% "", " ", fixed = TRUE)[[1]]
    fields <- list()
    for (m in members[nzchar(members)]) {
      mn <- get_node(m)
      if (is.null(mn) || xml2::xml_name(mn) != "Field") next
      fname <- xml2::xml_attr(mn, "name") %||% ""
      type_id <- xml2::xml_attr(mn, "type")
      if (!nzchar(fname)) {
        inner <- get_node(type_id)
        if (!is.null(inner) && xml2::xml_name(inner) %in% record_kinds) {
          fields <- c(fields, read_fields(inner, rec))
        }
        next
      }
      anon <- anonymous_target(type_id, sprintf("decltype(%s::%s)", rec$path, fname))
      if (!is.null(anon) && is.null(state$anon_names[[anon$id]])) {
        state$anon_names[[anon$id]] <- list(name = paste0(rec$name, "::", fname),
                                            spell = anon$spell, member = TRUE)
      }
      fields[[length(fields) + 1L]] <- gen_field(fname, convert(type_id),
                                                 as.integer(xml2::xml_attr(mn, "bits")))
    }
    fields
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
          if (is.null(state$anon_names[[target_id]])) {
            state$anon_names[[target_id]] <- list(name = name, spell = name, member = FALSE)
          }
        }
        gen_typedef(name, convert(target_id))
      },
      Struct = , Union = read_record(node, id),
      Enumeration = {
        name <- qualified(node)
        if (is.na(name) || !nzchar(name)) name <- state$anon_names[[id]]$name %||% NA_character_
        if (is.na(name)) {
          gen_builtin("int", 32L)
        } else {
          if (is.null(state$enums[[id]])) {
            values <- xml2::xml_find_all(node, "EnumValue")
            under <- xml2::xml_attr(node, "type")
            state$enums[[id]] <- gen_enum(name, xml2::xml_attr(values, "name"),
                                          xml2::xml_attr(values, "init"), id = id,
                                          file = node_file(node), line = node_line(node),
                                          underlying = if (is.na(under)) gen_builtin("int", 32L)
                                                       else convert(under))
          }
          own <- xml2::xml_attr(node, "name") %||% ""
          gen_enum_type(name, id, spell = if (nzchar(own)) paste("enum", name) else name)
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
      type <- convert(xml2::xml_attr(args[[i]], "type"))
      # An array parameter keeps the size it was declared with (C adjusts it to a pointer),
      # so that the glue can check it.
      orig <- xml2::xml_attr(args[[i]], "original_type")
      if (!is.na(orig)) {
        declared <- convert(orig)
        if (gen_strip(declared)$kind == "array" && !is.na(gen_strip(declared)$length)) {
          type <- declared
        }
      }
      gen_param(pn, type)
    })
    fn <- gen_function(name, convert(xml2::xml_attr(node, "returns")), params,
                       length(xml2::xml_find_all(node, "Ellipsis")) > 0,
                       file = node_file(node), line = node_line(node))
    fn$inline <- identical(xml2::xml_attr(node, "inline"), "1") ||
      identical(xml2::xml_attr(node, "static"), "1")
    fn$doc <- node_doc(node)
    fn$deprecated <- node_deprecated(node)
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

# Which of castxml's files sit in a folder named after a listed header, beside it: an
# umbrella header that only includes its library's headers from there (sodium.h and
# sodium/*.h in the same include folder).
gen_umbrella_folder_files <- function(file_names, headers) {
  paths <- unname(file_names)
  own <- rep(FALSE, length(paths))
  for (h in headers) {
    stem <- sub("\\.[^.]*$", "", basename(h))
    if (!nzchar(stem)) next
    marker <- paste0("/", stem, "/")
    for (i in which(!is.na(paths) & grepl(marker, paths, fixed = TRUE))) {
      # Each folder of that name on the file's path, with the header right beside it.
      at <- gregexpr(marker, paths[i], fixed = TRUE)[[1]]
      beside <- file.path(substring(paths[i], 1, at - 1L), basename(h))
      own[i] <- any(file.exists(beside))
    }
  }
  own
}

# The documentation comment that ends right above line (of the declaration's name) in a
# header's lines: a /** */ or /*! */ block, or a block of ///, //! or // lines, with at most
# the declaration's own earlier lines (its return type on a line of its own) in between.
# Gives NULL, or list(description, params = c(name = text), value) with the Doxygen commands
# @param / \param and @return / \return taken apart.
gen_doc_comment <- function(lines, line) {
  if (is.na(line) || line < 2 || line > length(lines) + 1) return(NULL)
  i <- line - 1L
  # The declaration's earlier lines: neither blank, nor a comment, nor the end of something.
  while (i >= 1 && i >= line - 3 && nzchar(trimws(lines[i])) &&
         !grepl("(;|\\{|\\}|\\*/)\\s*$|^\\s*(//|#)", lines[i])) {
    i <- i - 1L
  }
  # One blank line may part a /** */ comment from what it documents.
  if (i > 1 && !nzchar(trimws(lines[i])) && grepl("\\*/\\s*$", lines[i - 1L])) i <- i - 1L
  if (i < 1) return(NULL)
  end <- i
  text <- NULL
  if (grepl("\\*/\\s*$", lines[end])) {
    start <- end
    while (start >= 1 && !grepl("/\\*", lines[start])) start <- start - 1L
    if (start < 1 || !grepl("^\\s*/\\*[*!]([^*/]|$)", lines[start])) return(NULL)
    block <- lines[start:end]
    block[1] <- sub("^\\s*/\\*[*!]<?", "", block[1])
    block[length(block)] <- sub("\\*/\\s*$", "", block[length(block)])
    text <- sub("^\\s*\\*( |$)?", "", block)
  } else if (grepl("^\\s*//", lines[end])) {
    start <- end
    while (start > 1 && grepl("^\\s*//", lines[start - 1L])) start <- start - 1L
    text <- sub("^\\s*//[/!]?<? ?", "", lines[start:end])
  }
  if (is.null(text)) return(NULL)
  text <- trimws(text, "right")
  # Doxygen's inline commands (@c word, \\p word, @e, @b, @a): the word alone.
  text <- gsub("[@\\\\](c|p|e|b|a|em)\\s+", "", text)
  description <- character()
  value <- character()
  params <- character()
  current <- "description"
  for (t in text) {
    cmd <- regmatches(t, regexec("^\\s*[@\\\\](param|arg)(\\[[a-z, ]*\\])?\\s+([A-Za-z_][A-Za-z0-9_]*)\\s*(.*)$", t))[[1]]
    ret <- regmatches(t, regexec("^\\s*[@\\\\](returns?|retval|result)\\s*(.*)$", t))[[1]]
    if (length(cmd)) {
      current <- cmd[4]
      params[[current]] <- cmd[5]
    } else if (length(ret)) {
      current <- "value"
      value <- c(value, ret[3])
    } else if (!nzchar(trimws(t))) {
      if (current == "description") description <- c(description, "")
      current <- "description"
    } else {
      t <- sub("^\\s*[@\\\\](brief|short|details)\\s+", "", t)
      if (current == "description") description <- c(description, t)
      else if (current == "value") value <- c(value, t)
      else params[[current]] <- paste(params[[current]], trimws(t))
    }
  }
  squash <- function(x) trimws(gsub("\\s+", " ", paste(x, collapse = " ")))
  description <- squash(description)
  params <- vapply(params, squash, "")
  if (!nzchar(description) && !length(params) && !length(value)) return(NULL)
  list(description = description, params = params, value = squash(value))
}

`%||%` <- function(a, b) if (is.null(a) || (length(a) == 1 && is.na(a))) b else a
