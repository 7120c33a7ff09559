# GC torture for a generated binding's tests, switched on by BINDING_GCTORTURE=1 (the
# bindings script's gctorture stage): every .Call of the binding's R functions then runs under
# gctorture(TRUE), so that an R object its glue leaves unprotected is collected while still in
# use. Arguments are evaluated first, and R code between calls runs as usual. A call of an
# entry point with arguments of the same kinds as before (type, class, length, and for
# references whether they are null) takes the glue's path that earlier calls took: it is
# tortured only its first BINDING_GCTORTURE_REPEATS times (default 3; 0 tortures every call),
# so that loops of the same call in a test do not cost minutes and test nothing new.
if (identical(Sys.getenv("BINDING_GCTORTURE"), "1") && nzchar(Sys.getenv("BINDING_PACKAGE"))) {
  local({
    call_primitive <- base::.Call
    repeats <- suppressWarnings(as.integer(Sys.getenv("BINDING_GCTORTURE_REPEATS", "3")))
    if (is.na(repeats) || repeats < 0L) repeats <- 3L
    made <- new.env(hash = TRUE, parent = emptyenv())
    kind <- function(x) {
      null <- if (isS4(x) && methods::.hasSlot(x, "ref") && typeof(x@ref) == "externalptr") {
        identical(x@ref, new("externalptr"))
      } else NA
      paste(typeof(x), paste(class(x), collapse = "/"), min(length(x), 65L), null)
    }
    tortured_call <- function(.NAME, ...) {
      args <- list(...)
      if (repeats > 0L) {
        name <- if (is.character(.NAME)) .NAME else if (is.list(.NAME)) .NAME$name else ""
        key <- substr(paste(c(name, vapply(args, kind, "")), collapse = "|"), 1L, 9000L)
        times <- made[[key]]
        if (is.null(times)) times <- 0L
        if (times >= repeats) return(call_primitive(.NAME, ...))
        assign(key, times + 1L, envir = made)
      }
      old <- gctorture2(0L)
      on.exit(gctorture2(old))
      withCallingHandlers({
        gctorture2(1L)
        call_primitive(.NAME, ...)
      }, condition = function(cnd) gctorture2(0L))
    }
    pkg <- Sys.getenv("BINDING_PACKAGE")
    ns <- asNamespace(pkg)
    shim <- new.env(parent = ns)
    assign(".Call", tortured_call, envir = shim)
    attached <- if (paste0("package:", pkg) %in% search()) as.environment(paste0("package:", pkg))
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
  })
}
