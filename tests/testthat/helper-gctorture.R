# GC torture, switched on by the environment variable QUORVEL_GCTORTURE=1 (make gctorture).
#
# Every .Call then runs under gctorture(TRUE): R's collector runs at each allocation made while
# Quorvel's or the fixture's native code is on the stack (R code that it evaluates, such as
# `is`, included), so an R object that a native frame leaves unprotected is collected while
# still in use and the fault shows in the call that made it. This covers .Call in test code,
# in fx(), and in Quorvel's own R functions, in this process and in every run_child child.
# Between calls R runs as usual, or with gctorture2(QUORVEL_GCTORTURE_STEP) when that is set:
# torturing testthat's own R code at every allocation would take hours and tests nothing of
# Quorvel's.

gctorture_on <- function() identical(Sys.getenv("QUORVEL_GCTORTURE"), "1")

# Installs the tortured .Call into env and into Quorvel's R functions; step is the torture
# between calls (0 for none). Self-contained, so that children can run a deparsed copy.
gctorture_install <- function(env, step) {
  call_primitive <- base::.Call
  # A call that repeats one made before in this process, the same entry point with equal
  # arguments, takes the path that the earlier calls took: it is tortured only while it has
  # been made fewer than QUORVEL_GCTORTURE_REPEATS times (default 2, so that a path that
  # fills a cache on the first call and reads it on the second is tortured both ways; 0
  # tortures every call). Arguments are equal when they are identical, but for the addresses
  # that external pointers hold (null or not counts) and which environment an environment
  # is: the bad-input sweep's children check their health after every case with the same
  # calls on new references, and torturing each of those thousands of times tests nothing
  # that the first times did not.
  repeats <- suppressWarnings(as.integer(Sys.getenv("QUORVEL_GCTORTURE_REPEATS", "2")))
  if (is.na(repeats) || repeats < 0L) repeats <- 2L
  made_keys <- character()
  made_times <- integer()
  null_ptr <- new("externalptr")
  # Read without dispatch (attributes are taken off before anything looks at the value), so
  # that no method or code an object holds runs; nesting deeper than 100 gives no key.
  shape <- function(x, depth = 0L) {
    if (depth > 100L) stop("too deep")
    a <- attributes(x)
    if (!is.null(a)) {
      a <- lapply(a, shape, depth = depth + 1L)
      if (typeof(x) != "S4") attributes(x) <- NULL
    }
    v <- switch(typeof(x),
      externalptr = if (identical(x, null_ptr)) "<null pointer>" else "<pointer>",
      environment = "<environment>",
      list = lapply(x, shape, depth = depth + 1L),
      closure = , builtin = , special = , language = , symbol = deparse(x),
      weakref = , bytecode = , promise = , S4 = typeof(x),
      if (is.atomic(x) && length(x) > 64L) list(typeof(x), length(x), x[1:64]) else x)
    list(v, a)
  }

  # The key of a call, or NULL (the call is then tortured) when its arguments cannot be
  # shaped; it signals nothing, since the caller's calling handlers see every condition.
  call_key <- function(.NAME, args) {
    tryCatch({
      name <- if (is.list(.NAME) && is.character(.NAME$name)) .NAME$name else
        if (is.character(.NAME)) .NAME else format(.NAME)
      paste(name, rawToChar(serialize(lapply(args, shape), NULL, ascii = TRUE)))
    }, condition = function(cnd) NULL)
  }
  tortured_call <- function(.NAME, ...) {
    # The arguments are evaluated first, untortured: the R code that builds them (and the
    # byte-code compiler, on a closure's first calls) would otherwise cost hours.
    args <- list(...)
    old <- gctorture2(0L)
    on.exit(gctorture2(old))
    # The key is made untortured too, even when the caller tortures its own code.
    key <- if (repeats > 0L) call_key(.NAME, args)
    if (!is.null(key)) {
      i <- match(key, made_keys)
      if (is.na(i)) {
        made_keys <<- c(made_keys, key)
        made_times <<- c(made_times, 1L)
      } else if (made_times[i] >= repeats) {
        gctorture2(old)
        return(call_primitive(.NAME, ...))
      } else {
        made_times[i] <<- made_times[i] + 1L
      }
    }
    # A condition signalled from the call (an R error raised by native code) switches the
    # torture off before testthat's own handlers run, for the same reason.
    withCallingHandlers({
      gctorture2(1L)
      call_primitive(.NAME, ...)
    }, condition = function(cnd) gctorture2(0L))
  }
  assign(".Call", tortured_call, envir = env)
  # Quorvel's functions are rebound to copies whose enclosure, a child of the namespace,
  # holds the tortured .Call; everything else they find is found as before.
  ns <- asNamespace("Quorvel")
  shim <- new.env(parent = ns)
  assign(".Call", tortured_call, envir = shim)
  attached <- if ("package:Quorvel" %in% search()) as.environment("package:Quorvel")
  for (name in ls(ns, all.names = TRUE)) {
    f <- get(name, envir = ns)
    if (!is.function(f) || is.primitive(f) || !identical(environment(f), ns) ||
        !(".Call" %in% all.names(body(f)))) {
      next
    }
    environment(f) <- shim
    for (where in list(ns, attached)) {
      if (!is.null(where) && exists(name, envir = where, inherits = FALSE)) {
        unlockBinding(name, where)
        assign(name, f, envir = where)
        lockBinding(name, where)
      }
    }
  }
  invisible(gctorture2(step))
}

if (gctorture_on()) {
  gctorture_step <- suppressWarnings(as.integer(Sys.getenv("QUORVEL_GCTORTURE_STEP", "0")))
  if (is.na(gctorture_step) || gctorture_step < 0L) gctorture_step <- 0L
  plain_run_child <- run_child
  # Children torture from their first line of test code on; their start-up runs as usual.
  run_child <- function(code, ...) {
    install <- paste(deparse(gctorture_install), collapse = "\n")
    plain_run_child(c(paste("gctorture_install <-", install),
                      sprintf("gctorture_install(globalenv(), %dL)", gctorture_step), code),
                    ...)
  }
  # The fixture is built and loaded before anything is tortured.
  fixture_dll()
  gctorture_install(environment(), gctorture_step)
}
