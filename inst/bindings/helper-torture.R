# GC torture for a generated binding's tests, switched on by BINDING_GCTORTURE=1 (the
# bindings script's gctorture stage): every .Call of the binding's R functions then runs under
# gctorture(TRUE), so that an R object its glue leaves unprotected is collected while still in
# use. Arguments are evaluated first, and R code between calls runs as usual.
if (identical(Sys.getenv("BINDING_GCTORTURE"), "1") && nzchar(Sys.getenv("BINDING_PACKAGE"))) {
  local({
    call_primitive <- base::.Call
    tortured_call <- function(.NAME, ...) {
      list(...)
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
