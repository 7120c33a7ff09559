# The memory checkers (make valgrind, make asan) set QUORVEL_CHECKER. Test files that run no
# native code of their own under test (knitting a vignette, compiling snippets, binding a
# library whose generated glue the proof bindings' stage already runs under both checkers)
# skip themselves there, so that each checker's time goes to the library's own code.
checker_running <- function() Sys.getenv("QUORVEL_CHECKER")

skip_under_checker <- function(why) {
  checker <- checker_running()
  if (nzchar(checker)) skip(paste0("under ", checker, ": ", why))
}
