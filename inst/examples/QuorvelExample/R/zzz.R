# The fallback method list of chunk sinks goes to the glue once the library is loaded.
.onLoad <- function(libname, pkgname) {
  .Call(C_zq_sink_set_defaults, sink_default_methods)
}
