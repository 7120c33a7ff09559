# What castxml does not give the binding generator: the headers' #define constants, taken from
# the preprocessor's output and evaluated by a probe program that R's own C compiler builds;
# and the library's dynamic symbols, so that functions a header declares but the library does
# not export are skipped instead of failing when the package loads.

gen_r_config <- function(var) {
  r <- file.path(R.home("bin"), "R")
  out <- suppressWarnings(system2(r, c("CMD", "config", var), stdout = TRUE, stderr = FALSE))
  paste(out, collapse = " ")
}

gen_run <- function(command, args, ...) {
  out <- suppressWarnings(system2(command, args, stdout = TRUE, stderr = TRUE, ...))
  list(status = attr(out, "status") %||% 0L, output = out)
}

# The object-like macros defined in the headers (and in files, the paths of the library's own
# headers that they include): a data frame of name, body, file, line.
gen_macros <- function(headers, cflags = character(), dir = tempfile("macros"),
                       files = character()) {
  dir.create(dir, showWarnings = FALSE, recursive = TRUE)
  input <- file.path(dir, "macros.c")
  writeLines(sprintf("#include <%s>", headers), input)
  cc <- strsplit(gen_r_config("CC"), " ", fixed = TRUE)[[1]]
  res <- gen_run(cc[1], c(cc[-1], "-E", "-dD", "-DNDEBUG", gen_r_config("CPPFLAGS"), cflags,
                          shQuote(input)))
  cxx <- FALSE
  if (res$status != 0) {
    # C++ headers: preprocessed, and later probed, by R's C++ compiler.
    cc <- strsplit(gen_r_config("CXX"), " ", fixed = TRUE)[[1]]
    res <- gen_run(cc[1], c(cc[-1], "-x", "c++", "-E", "-dD", "-DNDEBUG",
                            gen_r_config("CPPFLAGS"), cflags, shQuote(input)))
    cxx <- TRUE
  }
  if (res$status != 0) {
    stop("the C preprocessor could not read the headers:\n",
         paste(utils::tail(res$output, 10), collapse = "\n"), call. = FALSE)
  }
  suffixes <- paste0("/", sub("^/+", "", headers))
  files <- normalizePath(files, mustWork = FALSE)
  file <- ""
  line <- 0L
  wanted <- FALSE
  rows <- list()
  for (l in res$output) {
    if (startsWith(l, "# ")) {
      m <- regmatches(l, regexec("^# ([0-9]+) \"([^\"]*)\"", l))[[1]]
      if (length(m) == 3) {
        if (m[3] != file) {
          file <- m[3]
          wanted <- any(endsWith(file, suffixes)) ||
            (length(files) && normalizePath(file, mustWork = FALSE) %in% files)
        }
        line <- as.integer(m[2]) - 1L
      }
      next
    }
    line <- line + 1L
    if (!wanted || !startsWith(l, "#define ")) next
    m <- regmatches(l, regexec("^#define ([A-Za-z_][A-Za-z0-9_]*)(\\(?)(.*)$", l))[[1]]
    if (length(m) != 4) next
    rows[[length(rows) + 1L]] <- data.frame(name = m[2], function_like = nzchar(m[3]),
                                            body = trimws(m[4]), file = basename(file),
                                            line = line, stringsAsFactors = FALSE)
  }
  if (!length(rows)) {
    return(data.frame(name = character(), function_like = logical(), body = character(),
                      file = character(), line = integer(), stringsAsFactors = FALSE))
  }
  out <- do.call(rbind, rows)
  out <- out[!duplicated(out$name, fromLast = TRUE), ]
  attr(out, "cxx") <- cxx
  out
}

# Evaluates the object-like macros with a probe program. Gives list(constants = list of
# gen_constant(), skipped = data frame of gen_skip() rows).
gen_probe_constants <- function(headers, cflags = character(), libs = character(),
                                dir = tempfile("probe"), files = character()) {
  macros <- gen_macros(headers, cflags, dir, files)
  skipped <- gen_skip(character(), character(), character())
  fl <- macros[macros$function_like, ]
  if (nrow(fl)) skipped <- rbind(skipped, gen_skip(fl$name, "macro", "a function-like macro"))
  cand <- macros[!macros$function_like & nzchar(macros$body) & !startsWith(macros$name, "_"), ]
  empty <- macros[!macros$function_like & !nzchar(macros$body), ]
  if (nrow(empty)) skipped <- rbind(skipped, gen_skip(empty$name, "macro", "defined empty"))
  if (!nrow(cand)) return(list(constants = list(), skipped = skipped))
  dir.create(dir, showWarnings = FALSE, recursive = TRUE)
  src <- file.path(dir, "probe.c")
  exe <- file.path(dir, "probe")
  pre <- c("#include <stdio.h>", sprintf("#include <%s>", headers),
           "static void qv_hex(const char *s) { for (; *s; s++) printf(\"%02x\", (unsigned char)*s); }",
           "static void qv_s(const char *n, const char *v) { if (!v) { printf(\"%s\\tnull\\n\", n); fflush(stdout); return; } printf(\"%s\\tstring\\t\", n); qv_hex(v); printf(\"\\n\"); fflush(stdout); }",
           "static void qv_d(const char *n, long double v) { printf(\"%s\\tdouble\\t%.17Lg\\n\", n, v); fflush(stdout); }",
           "static void qv_u(const char *n, unsigned long long v) { printf(\"%s\\tunsigned\\t%llu\\n\", n, v); fflush(stdout); }",
           "static void qv_i(const char *n, long long v) { printf(\"%s\\tint\\t%lld\\n\", n, v); fflush(stdout); }",
           "#define QV_P(x) _Generic((x), char *: qv_s, const char *: qv_s, float: qv_d, double: qv_d, long double: qv_d, unsigned int: qv_u, unsigned long: qv_u, unsigned long long: qv_u, default: qv_i)",
           "int main(void) {")
  cc <- strsplit(gen_r_config("CC"), " ", fixed = TRUE)[[1]]
  std <- c("-std=gnu11", gen_r_config("CFLAGS"))
  if (isTRUE(attr(macros, "cxx"))) {
    # C++ overloads pick the printer that _Generic picks in C.
    src <- file.path(dir, "probe.cpp")
    at <- grep("^#define QV_P", pre)
    pre <- c(pre[seq_len(at - 1L)],
             "static void qv_p(const char *n, long double v) { qv_d(n, v); }",
             "static void qv_p(const char *n, double v) { qv_d(n, v); }",
             "static void qv_p(const char *n, float v) { qv_d(n, v); }",
             "static void qv_p(const char *n, unsigned int v) { qv_u(n, v); }",
             "static void qv_p(const char *n, unsigned long v) { qv_u(n, v); }",
             "static void qv_p(const char *n, unsigned long long v) { qv_u(n, v); }",
             "static void qv_p(const char *n, int v) { qv_i(n, v); }",
             "static void qv_p(const char *n, long v) { qv_i(n, v); }",
             "static void qv_p(const char *n, long long v) { qv_i(n, v); }",
             "static void qv_p(const char *n, const char *v) { qv_s(n, v); }",
             "#define QV_P(x) qv_p", pre[-seq_len(at)])
    cc <- strsplit(gen_r_config("CXX"), " ", fixed = TRUE)[[1]]
    std <- gen_r_config("CXXFLAGS")
  }
  keep <- rep(TRUE, nrow(cand))
  # Writes the probe of the candidates still kept and compiles it.
  build <- function() {
    body <- sprintf("    QV_P(%s)(\"%s\", %s);", cand$name, cand$name, cand$name)
    body[!keep] <- "    ;"
    writeLines(c(pre, body, "    return 0;", "}"), src)
    gen_run(cc[1], c(cc[-1], std[1], "-Werror", "-Wno-unused-function", "-DNDEBUG",
                     gen_r_config("CPPFLAGS"), std[-1], cflags, "-o", shQuote(exe),
                     shQuote(src)))
  }
  for (round in 1:8) {
    res <- build()
    if (res$status == 0) break
    hits <- regmatches(res$output, regexpr("probe\\.c(pp)?:[0-9]+", res$output))
    lines <- unique(as.integer(sub("probe\\.c(pp)?:", "", hits))) - length(pre)
    lines <- lines[lines >= 1 & lines <= nrow(cand) & keep[pmax(lines, 1)]]
    if (!length(lines)) {
      skipped <- rbind(skipped, gen_skip(cand$name[keep], "macro",
                                         "the constants probe did not compile"))
      return(list(constants = list(), skipped = skipped))
    }
    keep[lines] <- FALSE
  }
  gone <- cand[!keep, ]
  if (nrow(gone)) skipped <- rbind(skipped, gen_skip(gone$name, "macro",
                                                     "not a number or a string constant"))
  # Each line is flushed as it is printed: when the probe dies on a constant (a pointer that
  # is no string, an expression that traps), the constants before it are kept, that one is
  # skipped, and the probe is built again without it.
  crashed <- character()
  repeat {
    run <- gen_run(exe, character())
    if (run$status == 0) break
    done <- vapply(strsplit(run$output, "\t", fixed = TRUE), `[`, "", 1L)
    left <- which(keep & !cand$name %in% c(done, crashed))
    if (!length(left) || length(crashed) >= 20L) {
      stop("the constants probe failed to run", call. = FALSE)
    }
    crashed <- c(crashed, cand$name[left[1]])
    keep[left[1]] <- FALSE
    res <- build()
    if (res$status != 0) stop("the constants probe failed to build", call. = FALSE)
  }
  if (length(crashed)) {
    skipped <- rbind(skipped, gen_skip(crashed, "macro", "the constants probe crashed on it"))
  }
  nulls <- character()
  constants <- list()
  for (l in run$output) {
    p <- strsplit(l, "\t", fixed = TRUE)[[1]]
    if (length(p) < 2) next
    if (p[2] == "null") {
      nulls <- c(nulls, p[1])
      next
    }
    where <- cand[cand$name == p[1], ][1, ]
    value <- if (length(p) == 3) p[3] else ""
    cst <- switch(p[2],
      string = {
        bytes <- if (nzchar(value)) as.raw(strtoi(substring(value, seq(1, nchar(value), 2),
                                                            seq(2, nchar(value), 2)), 16L))
                 else raw()
        gen_constant(p[1], rawToChar(bytes), "string")
      },
      double = gen_constant(p[1], as.numeric(value), "double"),
      int = , unsigned = {
        # An unsigned value above 2^63 - 1 (an error code such as ((unsigned long long)-2))
        # keeps its 64 bits in the integer64, the form the glue takes back exactly.
        {
          num <- as.numeric(value)
          if (abs(num) <= 2147483647) {
            gen_constant(p[1], as.integer(value), "int")
          } else {
            c64 <- gen_constant(p[1], num, "int64")
            c64$text <- value
            c64$bytes <- gen_int64_bytes(value)
            c64
          }
        }
      })
    if (!is.null(cst)) {
      cst$file <- where$file
      cst$line <- where$line
      constants[[length(constants) + 1L]] <- cst
    }
  }
  if (length(nulls)) skipped <- rbind(skipped, gen_skip(nulls, "macro", "a null pointer"))
  list(constants = constants, skipped = skipped)
}

# The 8 little-endian bytes (as two-digit hex) of a decimal 64-bit integer, exactly.
gen_int64_bytes <- function(text) {
  neg <- startsWith(text, "-")
  digits <- as.integer(strsplit(sub("^-", "", text), "")[[1]])
  # Long division by 256, eight times.
  bytes <- integer(8)
  for (k in 1:8) {
    rem <- 0
    q <- integer(length(digits))
    for (i in seq_along(digits)) {
      cur <- rem * 10 + digits[i]
      q[i] <- cur %/% 256
      rem <- cur %% 256
    }
    bytes[k] <- rem
    digits <- q
  }
  if (neg) {
    # Two's complement: invert and add one.
    bytes <- 255L - bytes
    carry <- 1L
    for (k in 1:8) {
      s <- bytes[k] + carry
      bytes[k] <- s %% 256L
      carry <- s %/% 256L
    }
  }
  sprintf("%02x", as.integer(bytes))
}

# The dynamic symbols the libraries define, or NULL when they cannot be read (no nm, no
# libraries, or a file nm cannot read). A library that the linker would not find (neither in
# the -L folders of ldflags nor on the compiler's path) is an error that names it.
gen_library_symbols <- function(libs, ldflags = character()) {
  nm <- Sys.which("nm")
  if (!length(libs)) return(NULL)
  cc <- strsplit(gen_r_config("CC"), " ", fixed = TRUE)[[1]]
  dirs <- sub("^-L", "", grep("^-L", ldflags, value = TRUE))
  # The file -l would link: "-l:name" names it; "-lz" takes libz.so, else libz.a.
  find <- function(file) {
    local <- file.path(dirs, file)
    if (any(file.exists(local))) return(local[file.exists(local)][1])
    path <- gen_run(cc[1], paste0("-print-file-name=", file))$output[1]
    if (!is.na(path) && grepl("/", path) && file.exists(path)) path else NA_character_
  }
  paths <- character()
  for (lib in libs) {
    files <- if (startsWith(lib, ":")) substring(lib, 2) else paste0("lib", lib, c(".so", ".a"))
    found <- NA_character_
    for (f in files) if (is.na(found)) found <- find(f)
    if (is.na(found)) {
      stem <- if (startsWith(lib, ":")) sub("^lib", "", sub("[.].*$", "", substring(lib, 2)))
              else lib
      stop(sprintf(paste0("the library %s was not found: no %s %s. Install its ",
                          "development package (on Debian or Ubuntu: apt-get install ",
                          "lib%s-dev, or the -dev package that apt-file search %s names), or ",
                          "give its folder with -L in 'ldflags'"),
                   dQuote(lib, FALSE), paste(files, collapse = " or "),
                   if (length(dirs)) "in the -L folders of 'ldflags' or on the linker's path"
                   else "on the linker's path",
                   stem, files[1]), call. = FALSE)
    }
    paths <- c(paths, found)
  }
  if (!nzchar(nm)) return(NULL)
  syms <- character()
  for (path in paths) {
    out <- gen_library_nm(nm, path)
    if (is.null(out)) return(NULL)
    syms <- c(syms, out)
  }
  unique(syms)
}

# The defined dynamic symbols of one library file: a shared object, an archive, or a linker
# script (glibc's libm.so, libc.so) whose GROUP or INPUT names the files it stands for.
gen_library_nm <- function(nm, path, depth = 0L) {
  archive <- grepl("[.]a$", path)
  out <- gen_run(nm, c(if (archive) "-g" else "-D", "--defined-only", shQuote(path)))
  if (out$status == 0) {
    lines <- out$output[grepl(" [A-Za-z] ", out$output)]
    return(sub("@.*$", "", vapply(strsplit(lines, " +"), function(x) x[length(x)], "")))
  }
  if (depth > 2L) return(NULL)
  text <- tryCatch(readLines(path, n = 200L, warn = FALSE), error = function(e) NULL,
                   warning = function(w) NULL)
  members <- unlist(regmatches(text, gregexpr("/[^ ()]+", text)))
  members <- members[file.exists(members)]
  if (!length(text) || !any(grepl("GROUP|INPUT", text)) || !length(members)) return(NULL)
  syms <- character()
  for (m in members) {
    got <- gen_library_nm(nm, m, depth + 1L)
    if (!is.null(got)) syms <- c(syms, got)
  }
  syms
}
