# The cases, one function per family. Each takes the fixture's symbols (fx), the sizes of
# the mode (sz) and returns a list of pairs (bq_pair). The R objects a case needs are made
# here, outside the clock, and captured by its blocks.

# The sizes of the cases in each mode.
bench_sizes <- function(quick) {
  if (quick) {
    list(gather = 1e5, array = 1e5, strings = c(1e3, 1e4), lists = c(1e2, 1e3),
         preserved = c(1e2, 1e3))
  } else {
    list(gather = 1e6, array = 1e6, strings = c(1e4, 1e5), lists = c(1e3, 1e4, 1e5),
         preserved = c(1e2, 1e4, 1e5))
  }
}

# A block that runs fixture loop name on ctx.
bq_loop <- function(fx, name, ctx) {
  force(ctx)
  function(n) .Call(fx$bq_time, name, ctx, n)
}

# A block that evaluates expr (quoted) in env n times.
bq_eval_block <- function(fx, expr, env) {
  ctx <- list(expr, env)
  function(n) .Call(fx$bq_time, "eval", ctx, n)
}

bq_stopifnot <- function(ok, what) {
  if (!isTRUE(ok)) stop("check failed: ", what, call. = FALSE)
}

cases_references <- function(fx, sz) {
  cell <- .Call(fx$bq_address, .Call(fx$bq_extptr, NULL))
  obj_tag <- new("intPtr", ref = .Call(fx$bq_extptr, "intPtr"))
  obj_cls <- new("intPtr", ref = .Call(fx$bq_extptr, "doublePtr"),
                 classes = c("long_intPtr", "intPtr"))
  inner <- new("intPtr", ref = .Call(fx$bq_extptr, "intPtrRef"))
  obj_var <- new("VariableReference", ref = inner)
  resolves_to_cell <- function(obj, type) {
    function() bq_stopifnot(.Call(fx$bq_resolve, obj, type) == cell,
                            sprintf("%s resolves against %s", class(obj), type))
  }
  list(
    bq_pair("resolve_tag", "references", "R_getNativeReference, tag match",
            bq_loop(fx, "resolve", list(obj_tag, "intPtr")),
            bq_loop(fx, "is_test", list(list(obj_tag), "VariableReference")),
            "one is() call", check = resolves_to_cell(obj_tag, "intPtr")),
    bq_pair("resolve_classes", "references", "R_getNativeReference, \"classes\" match",
            bq_loop(fx, "resolve", list(obj_cls, "intPtr")),
            bq_loop(fx, "is_test", list(list(obj_cls), "VariableReference")),
            "one is() call", check = resolves_to_cell(obj_cls, "intPtr")),
    bq_pair("resolve_var", "references", "R_getNativeReference, variable reference",
            bq_loop(fx, "resolve", list(obj_var, "intPtr")),
            bq_loop(fx, "is_test", list(list(obj_var, inner), "VariableReference")),
            "two is() calls", check = resolves_to_cell(obj_var, "intPtr")),
    bq_pair("is_s4_plain", "references", "IS_S4_INSTANCE, non-S4 value",
            bq_loop(fx, "is_s4_instance", list(1.5, "intPtr")),
            bq_loop(fx, "empty_call", list(1.5, "intPtr")),
            "an empty call"),
    bq_pair("is_s4_plain_api", "references", "IS_S4_INSTANCE, non-S4 value",
            bq_loop(fx, "is_s4_instance", list(1.5, "intPtr")),
            bq_loop(fx, "s4_call", list(1.5, "intPtr")),
            "an empty call that calls Rf_isS4"),
    bq_pair("is_s4_object", "references", "IS_S4_INSTANCE, S4 object",
            bq_loop(fx, "is_s4_instance", list(obj_tag, "intPtr")),
            bq_loop(fx, "is_test", list(list(obj_tag), "intPtr")),
            "one is() call"),
    bq_pair("create_ref", "references", "R_createNativeReference",
            bq_loop(fx, "create_ref", list("intPtr", "intPtr")),
            bq_loop(fx, "create_ref_floor", list("intPtr", "intPtr")),
            "class lookup + R_do_new_object + R_MakeExternalPtr + slot",
            check = function() {
              r <- .Call(fx$bq_create_ref, "intPtr", "intPtr")
              bq_stopifnot(is(r, "intPtr") && typeof(r@ref) == "externalptr",
                           "R_createNativeReference makes an intPtr")
            }),
    bq_pair("create_ref_held", "references", "R_createNativeReference",
            bq_loop(fx, "create_ref", list("intPtr", "intPtr")),
            bq_loop(fx, "create_ref_held_class", list("intPtr", "intPtr")),
            "R_do_new_object + R_MakeExternalPtr + slot, class held",
            kind = "prescribed",
            note = "each call must look the class up (getClass() evaluated)")
  )
}

# The fast paths against the same work written directly: a tag match resolved without the
# is() call, and a reference made from a class definition held by the caller.
cases_fast <- function(fx, sz) {
  cell <- .Call(fx$bq_address, .Call(fx$bq_extptr, NULL))
  obj_tag <- new("intPtr", ref = .Call(fx$bq_extptr, "intPtr"))
  def <- .Call(fx$bq_find_class, "intPtr", "Quorvel")
  prepared <- .Call(fx$bq_prepare_class, def)
  list(
    bq_pair("resolve_fast_tag", "fast", "R_getNativeReferenceFast, tag match",
            bq_loop(fx, "fast_resolve", list(obj_tag, "intPtr")),
            bq_loop(fx, "fast_resolve_floor", list(obj_tag, "intPtr")),
            "R_do_slot + tag test + R_ExternalPtrAddr",
            check = function() bq_stopifnot(.Call(fx$bq_fast_resolve, obj_tag, "intPtr") == cell,
                                            "R_getNativeReferenceFast resolves a tag match")),
    bq_pair("create_ref_from_class", "fast", "R_createNativeReferenceFromClass",
            bq_loop(fx, "fast_create", list(def, "intPtr")),
            bq_loop(fx, "create_ref_held_class", list("intPtr", "intPtr")),
            "R_do_new_object + R_MakeExternalPtr + slot, class held",
            check = function() bq_stopifnot(identical(as.vector(def@className), "intPtr") &&
                                              identical(def@package, "Quorvel"),
                                            "R_findPackageClass finds intPtr in Quorvel"))
,
    bq_pair("create_ref_prepared", "fast", "R_createNativeReferenceFromPrepared",
            bq_loop(fx, "fast_create_prepared", list(prepared, "intPtr")),
            bq_loop(fx, "fast_create_prepared_floor", list(new("intPtr"), "intPtr")),
            "R_allocS4Object + Rf_copyMostAttrib + R_MakeExternalPtr + slot, instance held",
            check = function() {
              by_name <- .Call(fx$bq_create_ref, "intPtr", "intPtr")
              bq_stopifnot(identical(.Call(fx$bq_create_prepared, prepared, "intPtr", by_name),
                                     by_name),
                           "a prepared class makes the object R_createNativeReference makes")
            })
  )
}

# The fast paths against the peers, in the same repetitions: resolution of a tag match
# (checked) against each peer's pointer read back from an external pointer (unchecked get());
# creation from a held class against each peer's pointer made; and a tiny C function with one
# handle argument, called from R through Quorvel glue on the fast paths (and on the
# prescribed ones, shown) against the same function bound with each peer.
cases_fast_peers <- function(fx, pkg, lo, peer_block, dll) {
  ptr <- .Call(fx$bq_extptr, NULL)
  obj_tag <- new("intPtr", ref = .Call(fx$bq_extptr, "intPtr"))
  def <- .Call(fx$bq_find_class, "intPtr", "Quorvel")
  prepared <- .Call(fx$bq_prepare_class, def)
  env <- new.env(parent = globalenv())
  env$h <- .Call(fx$bq_tiny_handle)
  env$hp <- .Call(getNativeSymbolInfo(sprintf("bq_%s_handle", lo), dll))
  peer_call <- bquote(.Call(.(getNativeSymbolInfo(sprintf("bq_%s_changes", lo), dll)), hp))
  fast_call <- bquote(.Call(.(fx$bq_glue_changes_fast), h))
  prescribed_call <- bquote(.Call(.(fx$bq_glue_changes), h))
  calls_agree <- function() {
    bq_stopifnot(identical(eval(fast_call, env), 42L) && identical(eval(peer_call, env), 42L) &&
                   identical(eval(prescribed_call, env), 42L),
                 sprintf("the tiny function gives 42 through Quorvel's glue and %s's", pkg))
  }
  list(
    bq_pair(paste0("resolve_fast_vs_", lo), "peers",
            sprintf("R_getNativeReferenceFast, tag match, against %s", pkg),
            bq_loop(fx, "fast_resolve", list(obj_tag, "intPtr")),
            peer_block(if (pkg == "Rcpp") "get" else "deref", list(ptr)),
            sprintf("%s pointer from an external pointer, unchecked get()", pkg),
            target = 1.00),
    bq_pair(paste0("create_fast_vs_", lo), "peers",
            sprintf("R_createNativeReferenceFromPrepared, against %s", pkg),
            bq_loop(fx, "fast_create_prepared", list(prepared, "intPtr")),
            peer_block("make", list()), sprintf("%s pointer made", pkg), target = 1.50),
    bq_pair(paste0("create_nodes_vs_", lo), "peers",
            "the 5 R nodes of a reference object, allocated, nothing else",
            bq_loop(fx, "fast_nodes", list()), peer_block("make", list()),
            sprintf("%s pointer made", pkg), kind = "lower bound",
            note = "what any way of making the object costs at the least"),
    bq_pair(paste0("create_class_vs_", lo), "peers",
            sprintf("R_createNativeReferenceFromClass, against %s", pkg),
            bq_loop(fx, "fast_create", list(def, "intPtr")), peer_block("make", list()),
            sprintf("%s pointer made", pkg), kind = "prescribed",
            note = "each object is a new instance of the class's prototype"),
    bq_pair(paste0("call_fast_vs_", lo), "peers",
            "tiny function, one handle, called from R: Quorvel glue, fast paths",
            bq_eval_block(fx, fast_call, env), bq_eval_block(fx, peer_call, env),
            sprintf("the same function bound with %s", pkg), target = 1.20,
            check = calls_agree),
    bq_pair(paste0("call_prescribed_vs_", lo), "peers",
            "tiny function, one handle, called from R: Quorvel glue, prescribed paths",
            bq_eval_block(fx, prescribed_call, env), bq_eval_block(fx, peer_call, env),
            sprintf("the same function bound with %s", pkg), kind = "prescribed",
            note = "each call evaluates one is() call")
  )
}

# An R function called from native code, and a C++ virtual method implemented in R, through
# the library against each peer: cpp11::function and Rcpp::Function for the callback, an
# Rcpp class holding an Rcpp::Function for the override (cpp11 has no such class).
cases_callback_peers <- function(fx, pkg, lo, peer_block) {
  f <- function(i) i
  out <- list(
    bq_pair(paste0("callback_vs_", lo), "peers", "R_callbackRun, f(i) built, evaluated, converted",
            bq_loop(fx, "callback", list(f)), peer_block("callback", list(f)),
            sprintf("%s::function called", pkg), target = 1.00))
  if (pkg == "Rcpp") {
    out <- c(out, list(
      bq_pair("override_vs_rcpp", "peers", "a virtual method implemented in R (director)",
              bq_loop(fx, "override", list(list(visit = f))), peer_block("override", list(f)),
              "an Rcpp class holding an Rcpp::Function", target = 1.50)))
  }
  out
}

# The peers: an Rcpp XPtr and a cpp11 external_pointer, made and dereferenced, against a
# bare external pointer made and read back with a type and null test; and, when the fast
# family is built, the fast paths against each peer. peers is a named list of loaded DLLs
# (or texts saying why a peer is skipped).
cases_peers <- function(fx, peers, families = character()) {
  ptr <- .Call(fx$bq_extptr, NULL)
  out <- list()

  for (pkg in names(peers)) {
    dll <- peers[[pkg]]
    if (is.character(dll)) next
    lo <- tolower(pkg)
    time_sym <- getNativeSymbolInfo(sprintf("bq_%s_time", lo), dll)
    make_sym <- getNativeSymbolInfo(sprintf("bq_%s_make", lo), dll)
    deref_sym <- getNativeSymbolInfo(sprintf("bq_%s_deref", lo), dll)
    # The block keeps this peer's symbol: time_sym itself is rebound by the next iteration,
    # so a block that looked it up when run would time the last peer instead.
    peer_block <- local({
      sym <- time_sym
      function(what, ctx) {
        force(what)
        force(ctx)
        function(n) .Call(sym, what, ctx, n)
      }
    })
    made <- .Call(make_sym)
    bq_stopifnot(typeof(made) == "externalptr", paste(pkg, "makes an external pointer"))
    bq_stopifnot(.Call(deref_sym, ptr) == .Call(fx$bq_address, ptr),
                 paste(pkg, "dereferences an external pointer"))
    out <- c(out, list(
      bq_pair(paste0("peer_", lo, "_make"), "peers", sprintf("%s pointer made", pkg),
              peer_block("make", list()), bq_loop(fx, "extptr_make", list()),
              "R_MakeExternalPtr", kind = "peer", group = "create_ref"),
      bq_pair(paste0("peer_", lo, "_deref"), "peers", sprintf("%s pointer dereferenced", pkg),
              peer_block("deref", list(ptr)), bq_loop(fx, "extptr_deref", list(ptr)),
              "TYPEOF test + R_ExternalPtrAddr", kind = "peer", group = "resolve_tag")
    ))
    if ("fast" %in% families) out <- c(out, cases_fast_peers(fx, pkg, lo, peer_block, dll))
    if ("routines" %in% families) out <- c(out, cases_callback_peers(fx, pkg, lo, peer_block))
  }
  out
}

cases_conversion <- function(fx, sz) {
  m <- sz$array
  doubles <- .Call(fx$bq_native_doubles, m)
  pair_el <- function(id, what, case, floor, floor_what, k, ...) {
    p <- bq_pair(id, "conversion", what, case, floor, floor_what, ...)
    p$per <- k
    p$unit <- "element"
    p
  }
  out <- list(
    pair_el("double_array_to_r", sprintf("convertDoubleArrayToR, %g doubles", m),
            bq_loop(fx, "conv_doubles", list(doubles, m)),
            bq_loop(fx, "conv_doubles_floor", list(doubles, m)),
            "Rf_allocVector + memcpy", m,
            check = function() bq_stopifnot(identical(.Call(fx$bq_conv_doubles, doubles, m),
                                                      0.5 * (seq_len(m) - 1)),
                                            "convertDoubleArrayToR copies the doubles"))
  )
  # The string conversions at two sizes, so that their cost per string can be compared.
  for (k in sz$strings) {
    chars <- .Call(fx$bq_native_chars, k)
    strings <- .Call(fx$bq_native_strings, k)
    rstrings <- sprintf("s%06d", seq_len(k))
    out <- c(out, local({
      k <- k
      chars <- chars
      strings <- strings
      rstrings <- rstrings
      list(
        pair_el(sprintf("char_array_to_r_%g", k), sprintf("convertCharArrayToR, %g chars", k),
                bq_loop(fx, "conv_chars", list(chars, k)),
                bq_loop(fx, "conv_chars_floor", list(chars, k)),
                "Rf_allocVector + loop of Rf_mkChar", k, group = "char_array_to_r", size = k,
                check = function() bq_stopifnot(identical(
                  .Call(fx$bq_conv_chars, chars, k), letters[(seq_len(k) - 1) %% 26 + 1]),
                  "convertCharArrayToR")),
        pair_el(sprintf("string_array_to_r_%g", k),
                sprintf("convertStringArrayToR, %g strings", k),
                bq_loop(fx, "conv_strings", list(strings)),
                bq_loop(fx, "conv_strings_floor", list(strings)),
                "Rf_allocVector + loop of Rf_mkChar", k, group = "string_array_to_r", size = k,
                check = function() bq_stopifnot(identical(
                  .Call(fx$bq_conv_strings, strings, FALSE), rstrings),
                  "convertStringArrayToR")),
        pair_el(sprintf("make_names_%g", k), sprintf("R_makeNames, %g strings", k),
                bq_loop(fx, "conv_names", list(strings)),
                bq_loop(fx, "conv_strings_floor", list(strings)),
                "Rf_allocVector + loop of Rf_mkChar", k, group = "make_names", size = k,
                check = function() bq_stopifnot(identical(
                  .Call(fx$bq_conv_strings, strings, TRUE), rstrings), "R_makeNames")),
        pair_el(sprintf("get_r_string_array_%g", k),
                sprintf("getRStringArray, %g strings, freed", k),
                bq_loop(fx, "conv_get_strings", list(rstrings)),
                bq_loop(fx, "conv_get_strings_floor", list(rstrings)),
                "malloc + loop of strdup, freed", k, group = "get_r_string_array", size = k,
                check = function() bq_stopifnot(identical(
                  .Call(fx$bq_conv_get_strings, rstrings), rstrings), "getRStringArray"))
      )
    }))
  }
  c(out, list(
    bq_pair("int_to_r", "conversion", "convertIntToR",
            bq_loop(fx, "conv_int", list()), bq_loop(fx, "conv_int_floor", list()),
            "Rf_allocVector(INTSXP, 1) + store"),
    bq_pair("double_to_r", "conversion", "convertDoubleToR",
            bq_loop(fx, "conv_double", list()), bq_loop(fx, "conv_double_floor", list()),
            "Rf_allocVector(REALSXP, 1) + store"),
    bq_pair("enum_value", "conversion", "createREnumerationValue, 6th of 8 constants",
            bq_loop(fx, "conv_enum", list()), bq_loop(fx, "conv_enum_floor", list()),
            "vector + table search + names and class set directly",
            check = function() bq_stopifnot(identical(
              .Call(fx$bq_conv_enum), structure(5L, names = "Indigo", class = "Colour")),
              "createREnumerationValue"))
  ))
}

cases_routines <- function(fx, sz) {
  rref <- .Call(fx$bq_routine_ref)
  marked <- .Call(fx$bq_mark, function() NULL)
  env <- new.env(parent = globalenv())
  env$v <- 42L
  raise_expr <- bquote(tryCatch(.Call(.(fx$bq_raise), v), bqError = function(e) e$value))
  r_expr <- quote(tryCatch(
    stop(structure(list(message = "boom", call = NULL, value = v),
                   class = c("bqError", "error", "condition"))),
    bqError = function(e) e$value))
  f <- function(i) i
  list(
    bq_pair("callback", "routines", "R_callbackRun, f(i) built, evaluated, converted",
            bq_loop(fx, "callback", list(f)), bq_loop(fx, "callback_floor", list(f)),
            "the same under a bare R_UnwindProtect written by hand", target = 1.50),
    bq_pair("routine_ref", "routines", "createRRoutineReference, 2 parameters",
            bq_loop(fx, "routine_ref", list()), bq_loop(fx, "routine_ref_floor", list()),
            "class lookup + instance + pointer + 4 slots set directly",
            check = function() bq_stopifnot(
              is(rref, "CRoutineRef") && identical(rref@parameterTypes, c("int", "double")) &&
                identical(rref@numParameters, 2L), "createRRoutineReference")),
    bq_pair("from_callable", "routines", "Rfrom_Callbable, tagged pointer",
            bq_loop(fx, "from_callable", list(rref@ref)),
            bq_loop(fx, "from_callable_floor", list(rref@ref)),
            "TYPEOF + tag test + R_ExternalPtrAddr"),
    bq_pair("is_protected", "routines", "RDerivedClass_isProtectedNativeObject",
            bq_loop(fx, "is_protected", list(marked)),
            bq_loop(fx, "is_protected_floor", list(marked)),
            "Rf_getAttrib + type and value test",
            check = function() bq_stopifnot(isTRUE(attr(marked, "C++Protected")),
                                            "R_make_protected_callable marks")),
    bq_pair("raise_error", "routines", "raiseErrorWithValues caught by tryCatch",
            bq_eval_block(fx, raise_expr, env), bq_eval_block(fx, r_expr, env),
            "the same condition signalled from R code",
            check = function() bq_stopifnot(identical(eval(raise_expr, env), 42L) &&
                                              identical(eval(r_expr, env), 42L),
                                            "the condition carries its value"))
  )
}

cases_derived <- function(fx, sz) {
  fn_list <- function(prefix, k) {
    stats::setNames(lapply(seq_len(k), function(i) eval(bquote(function() .(i)))),
                    sprintf("%s%02d", prefix, seq_len(k)))
  }
  own <- fn_list("m", 16)
  defaults <- fn_list("d", 16)
  inst <- .Call(fx$bq_derived_new, own, defaults)
  lookup_check <- function(name, expected) {
    function() bq_stopifnot(identical(.Call(fx$bq_derived_lookup, inst, name), expected),
                            paste("lookupFunction of", name))
  }
  out <- list(
    bq_pair("lookup_hit", "derived", "lookupFunction, hit at 8 of 16",
            bq_loop(fx, "lookup", list(inst, "m08")),
            bq_loop(fx, "lookup_floor", list(inst, "m08", own)),
            "the same name search written directly",
            check = lookup_check("m08", own[["m08"]])),
    bq_pair("lookup_miss", "derived", "lookupFunction, miss in 16 + 16",
            bq_loop(fx, "lookup", list(inst, "zz")),
            bq_loop(fx, "lookup_floor", list(inst, "zz", own)),
            "both name searches written directly, fallback list by the vtable",
            check = lookup_check("zz", FALSE))
  )
  a <- fn_list("a", 4)
  b <- fn_list("b", 4)
  a2 <- fn_list("a", 4)
  b2 <- fn_list("b", 4)
  for (k in sz$preserved) {
    others <- lapply(seq_len(k), function(i) c(i, 0L))
    out <- c(out, list(bq_pair(
      sprintf("set_methods_%g", k), "derived",
      sprintf("R_setMethods, the list held behind %g preserved objects", k),
      bq_loop(fx, "set_methods_deep", list(inst, a, b, others)),
      bq_loop(fx, "set_methods_deep_floor", list(NULL, a2, b2, others)),
      "R_ReleaseObject + R_PreserveObject at the same depth",
      group = "set_methods (list held behind N others)", size = k,
      # Each timed call is followed by about 2k untimed preservations and releases.
      n_max = ceiling(2.5e6 / k))))
  }
  k <- max(sz$preserved)
  others <- lapply(seq_len(k), function(i) c(i, 0L))
  c(out, list(bq_pair(
    "set_methods_front", "derived",
    sprintf("R_setMethods, the list held in front of %g preserved objects", k),
    bq_loop(fx, "set_methods_front", list(inst, a, b, others)),
    bq_loop(fx, "set_methods_front_floor", list(NULL, a2, b2, others)),
    "R_ReleaseObject + R_PreserveObject at the front")))
}

cases_memory <- function(fx, sz) {
  m <- sz$gather
  ref <- new("doublePtr", ref = .Call(fx$bq_native_doubles, m))
  set.seed(20261222)
  pos0 <- sample.int(m, m, replace = TRUE) - 1L
  v <- stats::runif(m)
  env <- new.env(parent = globalenv())
  env$x <- 0.5 * (seq_len(m) - 1)
  env$pos1 <- pos0 + 1L
  env$pos0 <- pos0
  env$v <- v
  env$ref <- ref
  els <- Quorvel:::R_getDoublePtr_els
  set_els <- Quorvel:::R_getDoublePtr_setEls
  gather <- bquote(.Call(.(els), ref, pos0))
  scatter <- bquote(.Call(.(set_els), ref, pos0, v))
  # The copy is 8 MB in both modes: a smaller one would measure the resolution that each
  # call must make (one is() call) more than the copy.
  bytes <- 8e6
  source_ref <- new("doublePtr", ref = .Call(fx$bq_native_doubles, bytes / 8))
  refs_list <- function(k) lapply(seq_len(k), function(i) .Call(fx$bq_create_ref, "intPtr",
                                                                "intPtr"))
  out <- list(
    bq_pair("gather", "memory", sprintf("R_getDoublePtr_els, %g random positions", m),
            bq_eval_block(fx, gather, env), bq_eval_block(fx, quote(x[pos1]), env),
            "R's x[i] on a double vector", target = 1.00, per = m, unit = "element",
            check = function() bq_stopifnot(identical(eval(gather, env), env$x[env$pos1]),
                                            "R_getDoublePtr_els gathers as x[i]")),
    bq_pair("scatter", "memory", sprintf("R_getDoublePtr_setEls, %g random positions", m),
            bq_eval_block(fx, scatter, env), bq_eval_block(fx, quote(x[pos1] <- v), env),
            "R's x[i] <- v on a double vector", target = 1.00, per = m, unit = "element",
            check = function() {
              eval(scatter, env)
              eval(quote(x[pos1] <- v), env)
              bq_stopifnot(identical(eval(gather, env), env$x[env$pos1]),
                           "R_getDoublePtr_setEls scatters as x[i] <- v")
            }),
    bq_pair("duplicate_array", "memory", sprintf("R_duplicateArray, %g bytes, freed", bytes),
            bq_loop(fx, "duplicate", list(source_ref, bytes)),
            bq_loop(fx, "duplicate_floor", list(source_ref, bytes)),
            "malloc + memcpy, freed",
            check = function() bq_stopifnot(.Call(fx$bq_duplicate_matches, source_ref, bytes),
                                            "R_duplicateArray copies the bytes"),
            # Each copy mapped afresh, so that the copy lands alike for case and floor.
            setup = function() .Call(fx$bq_mmap_threshold, bytes),
            teardown = function() .Call(fx$bq_mmap_threshold, 2^25),
            note = "each copy mapped afresh (mmap threshold set to the copy's size)"),
    bq_pair("new_int", "memory", "R_new_int, cell freed",
            bq_loop(fx, "new_int", list()), bq_loop(fx, "new_int_floor", list()),
            "malloc + class lookup + R_do_new_object + R_MakeExternalPtr + slot"),
    bq_pair("array_ref", "memory", "R_createArrayReference, 2 dimensions",
            bq_loop(fx, "array_ref", list()), bq_loop(fx, "array_ref_floor", list()),
            "class lookup + instance + pointer + 3 slots set directly",
            check = function() {
              a <- .Call(fx$bq_array_ref)
              bq_stopifnot(identical(a@length, c(3L, 4L)) && identical(a@elementSize, 8L),
                           "R_createArrayReference sets its slots")
            })
  )
  for (k in sz$lists) {
    lst <- refs_list(k)
    out <- c(out, list(bq_pair(
      sprintf("list_to_ref_array_%g", k), "memory",
      sprintf("R_listToRefArray, %g references, freed", k),
      bq_loop(fx, "list", list(lst)), bq_loop(fx, "list_floor", list(lst)),
      "as many resolutions", per = k, unit = "element",
      group = "list_to_ref_array", size = k,
      check = local({
        l <- lst
        function() bq_stopifnot(.Call(fx$bq_list_matches, l), "R_listToRefArray")
      }))))
  }
  out
}
