# C++ classes: their R classes, constructors, methods and fields.
methods::setClass("geobind.geo.Counted", contains = "RNativeReference")
methods::setClass("geobind.geo.GeometryError", contains = "RNativeReference")
methods::setClass("geobind.geo.Point", contains = "RNativeReference")
methods::setClass("geobind.geo.Polygon", contains = "RNativeReference")
methods::setClass("geobind.geo.Visitor", contains = "RNativeReference")
methods::setClass("geobind.geo.Visitor.R", contains = "geobind.geo.Visitor")

# How well an R value fits a C++ parameter: 0 not at all, up to 3 for the type made for it.
# An R double goes to double first (then float), an integer to int, an integer64 to a
# 64-bit integer, a string to std::string, const char * or a string-view class, a logical
# to bool; a C++ char takes only a one-byte string.
.qcpp_score <- function(x, code) {
  kind <- sub(":.*", "", code)
  one <- length(x) == 1L
  i64 <- inherits(x, "integer64")
  dbl <- is.double(x) && !i64
  whole <- function() dbl && one && !is.na(x) && x == round(x)
  switch(kind,
    bool = if (is.logical(x) && one && !is.na(x)) 3L else 0L,
    enum = if (inherits(x, sub("^[^:]*:", "", code)) && one) 3L
           else if ((is.integer(x) || whole()) && one) 1L else 0L,
    int = if (is.integer(x) && one) (if (is.object(x)) 2L else 3L)
          else if ((i64 && one) || whole()) 1L else 0L,
    int64 = if (i64 && one) 3L else if (is.integer(x) && one) 2L else if (whole()) 1L else 0L,
    double = if (dbl && one) 3L else if ((is.integer(x) || i64) && one) 1L else 0L,
    float = if (dbl && one) 2L else if (is.integer(x) && one) 1L else 0L,
    char = if (is.character(x) && one && !is.na(x) && nchar(x, type = "bytes") == 1L) 3L else 0L,
    cstring = if (is.character(x) && one) 3L else if (is.null(x)) 1L else 0L,
    string = if (is.character(x) && one && !is.na(x)) 3L else if (is.raw(x)) 2L else 0L,
    string_or_null = if (is.null(x)) 1L else .qcpp_score(x, "string"),
    vector = if (is.atomic(x)) 1L else 0L,
    objects = if ((is.list(x) && !is.object(x)) || is.null(x)) 1L else 0L,
    view = if (methods::is(x, sub("^[^:]*:", "", code))) 3L
           else if ((is.character(x) && one && !is.na(x)) || is.raw(x)) 2L else 0L,
    object = if (methods::is(x, sub("^[^:]*:", "", code))) 3L else 0L,
    object_or_null = if (is.null(x)) 1L
                     else if (methods::is(x, sub("^[^:]*:", "", code))) 3L else 0L,
    0L)
}

# A method's result, invisibly when it is the object itself (a builder's *this).
.qcpp_visible <- function(self, value) if (identical(value, self)) invisible(value) else value

# The overload whose parameters the arguments fit best (the first of equals), or an error
# that lists the overloads.
.qcpp_pick <- function(args, sigs, what, labels) {
  best <- 0L
  best_score <- -1L
  for (i in seq_along(sigs)) {
    s <- sigs[[i]]
    if (length(s) != length(args)) next
    scores <- vapply(seq_along(s), function(j) .qcpp_score(args[[j]], s[[j]]), 0L)
    if (any(scores == 0L)) next
    if (sum(scores) > best_score) {
      best <- i
      best_score <- sum(scores)
    }
  }
  if (!best) {
    given <- if (length(args)) paste(vapply(args, function(a) class(a)[1L], ""), collapse = ", ")
             else "no arguments"
    stop(sprintf("no overload of %s takes (%s); the overloads are:\n  %s", what, given,
                 paste(labels, collapse = "\n  ")), call. = FALSE)
  }
  best
}

# The members of a C++ object, its bases' included, for $ and $<-.
.qcpp_find <- function(cls, what, name) {
  m <- .qcpp_members[[cls]]
  if (is.null(m)) return(NULL)
  if (!is.null(m[[what]][[name]])) return(m[[what]][[name]])
  for (b in m$bases) {
    f <- .qcpp_find(b, what, name)
    if (!is.null(f)) return(f)
  }
  NULL
}
.qcpp_dollar <- function(x, name, cls) {
  getter <- .qcpp_find(cls, "fields", name)
  if (!is.null(getter)) return(getter(x))
  method <- .qcpp_find(cls, "methods", name)
  if (!is.null(method)) return(function(...) method(x, ...))
  stop(sprintf("a %s has no field or method '%s'", cls, name), call. = FALSE)
}
.qcpp_assign <- function(x, name, value, cls) {
  setter <- .qcpp_find(cls, "setters", name)
  if (is.null(setter)) stop(sprintf("a %s has no field '%s' that can be set", cls, name), call. = FALSE)
  setter(x, value)
  invisible(x)
}

methods::setMethod("$", "geobind.geo.Counted", function(x, name) .qcpp_dollar(x, name, "geobind.geo.Counted"))
methods::setMethod("$", "geobind.geo.GeometryError", function(x, name) .qcpp_dollar(x, name, "geobind.geo.GeometryError"))
methods::setMethod("$", "geobind.geo.Point", function(x, name) .qcpp_dollar(x, name, "geobind.geo.Point"))
methods::setMethod("$", "geobind.geo.Polygon", function(x, name) .qcpp_dollar(x, name, "geobind.geo.Polygon"))
methods::setMethod("$", "geobind.geo.Visitor", function(x, name) .qcpp_dollar(x, name, "geobind.geo.Visitor"))
methods::setMethod("$<-", "geobind.geo.Counted", function(x, name, value) .qcpp_assign(x, name, value, "geobind.geo.Counted"))
methods::setMethod("$<-", "geobind.geo.GeometryError", function(x, name, value) .qcpp_assign(x, name, value, "geobind.geo.GeometryError"))
methods::setMethod("$<-", "geobind.geo.Point", function(x, name, value) .qcpp_assign(x, name, value, "geobind.geo.Point"))
methods::setMethod("$<-", "geobind.geo.Polygon", function(x, name, value) .qcpp_assign(x, name, value, "geobind.geo.Polygon"))
methods::setMethod("$<-", "geobind.geo.Visitor", function(x, name, value) .qcpp_assign(x, name, value, "geobind.geo.Visitor"))

# geo::Counted::Counted(int v)
geo_Counted <- function(v) {
  .Call(C_geobind_cpp_geo_Counted_Counted_1, v)
}

# int geo::Counted::live()
geo_Counted_live <- function() {
  .Call(C_geobind_cpp_geo_Counted_live_1)
}

# geo::GeometryError::GeometryError(const std::string &what)
geo_GeometryError <- function(what) {
  .Call(C_geobind_cpp_geo_GeometryError_GeometryError_1, what)
}

# geo::Point::Point(); geo::Point::Point(double x_, double y_); geo::Point::Point(int both)
geo_Point <- function(...) {
  args <- list(...)
  switch(.qcpp_pick(args, list(character(), c("double", "double"), c("int")), "geo::Point::Point",
                     c("geo::Point::Point()", "geo::Point::Point(double x_, double y_)", "geo::Point::Point(int both)")),
         .Call(C_geobind_cpp_geo_Point_Point_1),
         .Call(C_geobind_cpp_geo_Point_Point_2, args[[1L]], args[[2L]]),
         .Call(C_geobind_cpp_geo_Point_Point_3, args[[1L]]))
}

# double geo::Point::norm2() const
geo_Point_norm2 <- function(self) {
  .Call(C_geobind_cpp_geo_Point_norm2_1, self)
}

# void geo::Point::scale(double by); void geo::Point::scale(double bx, double by)
geo_Point_scale <- function(self, ...) {
  args <- list(...)
  invisible(switch(.qcpp_pick(args, list(c("double"), c("double", "double")), "geo::Point::scale",
                     c("void geo::Point::scale(double by)", "void geo::Point::scale(double bx, double by)")),
         .Call(C_geobind_cpp_geo_Point_scale_1, self, args[[1L]]),
         .Call(C_geobind_cpp_geo_Point_scale_2, self, args[[1L]], args[[2L]])))
}

# geo::Point geo::Point::plus(const geo::Point &other) const
geo_Point_plus <- function(self, other) {
  .Call(C_geobind_cpp_geo_Point_plus_1, self, other)
}

# geo::Point::Quadrant geo::Point::quadrant() const
geo_Point_quadrant <- function(self) {
  .Call(C_geobind_cpp_geo_Point_quadrant_1, self)
}

# std::string geo::Point::label(const std::string &prefix) const, with its first 0 arguments; std::string geo::Point::label(const std::string &prefix) const
geo_Point_label <- function(self, ...) {
  args <- list(...)
  switch(.qcpp_pick(args, list(character(), c("string")), "geo::Point::label",
                     c("std::string geo::Point::label(const std::string &prefix) const, with its first 0 arguments", "std::string geo::Point::label(const std::string &prefix) const")),
         .Call(C_geobind_cpp_geo_Point_label_1, self),
         .Call(C_geobind_cpp_geo_Point_label_2, self, args[[1L]]))
}

# geo::Point geo::Point::origin()
geo_Point_origin <- function() {
  .Call(C_geobind_cpp_geo_Point_origin_1)
}

# enum geo::Point::Quadrant
geo_Point_Quadrant <- list(First = structure(1L, names = "First", class = "geo_Point_Quadrant"),
  Second = structure(2L, names = "Second", class = "geo_Point_Quadrant"),
  Third = structure(3L, names = "Third", class = "geo_Point_Quadrant"),
  Fourth = structure(4L, names = "Fourth", class = "geo_Point_Quadrant"))

# geo::Point::kDimensions
geo_Point_kDimensions <- 2L

# geo::Polygon::Polygon(const std::string &name_)
geo_Polygon <- function(name_) {
  .Call(C_geobind_cpp_geo_Polygon_Polygon_1, name_)
}

# void geo::Polygon::add(const geo::Point &p)
geo_Polygon_add <- function(self, p) {
  invisible(.Call(C_geobind_cpp_geo_Polygon_add_1, self, p))
}

# void geo::Polygon::addAll(const std::vector<double> &xs, const std::vector<double> &ys)
geo_Polygon_addAll <- function(self, xs, ys) {
  invisible(.Call(C_geobind_cpp_geo_Polygon_addAll_1, self, xs, ys))
}

# size_t geo::Polygon::size() const
geo_Polygon_size <- function(self) {
  .Call(C_geobind_cpp_geo_Polygon_size_1, self)
}

# geo::Point & geo::Polygon::at(size_t i)
geo_Polygon_at <- function(self, i) {
  .Call(C_geobind_cpp_geo_Polygon_at_1, self, i)
}

methods::setMethod("[[", "geobind.geo.Polygon", function(x, i, ...) geo_Polygon_at(x, i))

# void geo::Polygon::at(size_t i, const geo::Point &value)
geo_Polygon_at_assign <- function(self, i, value) {
  invisible(.Call(C_geobind_cpp_geo_Polygon_at_2, self, i, value))
}

methods::setMethod("[[<-", "geobind.geo.Polygon", function(x, i, ..., value) {
  geo_Polygon_at_assign(x, i, value)
  x
})

# std::vector<double> geo::Polygon::xs() const
geo_Polygon_xs <- function(self) {
  .Call(C_geobind_cpp_geo_Polygon_xs_1, self)
}

# std::vector<std::string> geo::Polygon::labels() const
geo_Polygon_labels <- function(self) {
  .Call(C_geobind_cpp_geo_Polygon_labels_1, self)
}

# long long int geo::Polygon::area2x() const
geo_Polygon_area2x <- function(self) {
  .Call(C_geobind_cpp_geo_Polygon_area2x_1, self)
}

# bool geo::Polygon::describe(std::string *out) const
geo_Polygon_describe <- function(self) {
  .Call(C_geobind_cpp_geo_Polygon_describe_1, self)
}

# geo::Visitor::Visitor()
geo_Visitor_R <- function(methods) {
  .Call(C_geobind_cpp_geo_Visitor_Visitor_1, methods)
}

# bool geo::Visitor::visit(double x, double y)
geo_Visitor_visit <- function(self, x, y) {
  .Call(C_geobind_cpp_geo_Visitor_visit_1, self, x, y)
}

# void geo::Visitor::bytes(const char *data, size_t n)
geo_Visitor_bytes <- function(self, data) {
  invisible(.Call(C_geobind_cpp_geo_Visitor_bytes_1, self, data))
}

# std::string geo::Visitor::name() const
geo_Visitor_name <- function(self) {
  .Call(C_geobind_cpp_geo_Visitor_name_1, self)
}

# const char * geo::Visitor::chunk(size_t *length)
geo_Visitor_chunk <- function(self) {
  .Call(C_geobind_cpp_geo_Visitor_chunk_1, self)
}

# int geo::walk(const geo::Polygon &poly, geo::Visitor *visitor)
geo_walk <- function(poly, visitor) {
  .Call(C_geobind_cpp_geo_walk_1, poly, visitor)
}

# std::string geo::feed(geo::Visitor *visitor, const std::string &data)
geo_feed <- function(visitor, data) {
  .Call(C_geobind_cpp_geo_feed_1, visitor, data)
}

# std::string geo::drain(geo::Visitor *visitor)
geo_drain <- function(visitor) {
  .Call(C_geobind_cpp_geo_drain_1, visitor)
}

# std::string geo::join(const std::vector<std::string> &parts, const std::string &sep)
geo_join <- function(parts, sep) {
  .Call(C_geobind_cpp_geo_join_1, parts, sep)
}

# void geo::fail(int code)
geo_fail <- function(code) {
  invisible(.Call(C_geobind_cpp_geo_fail_1, code))
}

# geo::Counted * geo::make_counted(int v)
geo_make_counted <- function(v) {
  .Call(C_geobind_cpp_geo_make_counted_1, v)
}

# geo::Counted * geo::make_released(int v)
geo_make_released <- function(v) {
  .Call(C_geobind_cpp_geo_make_released_1, v)
}

# geo::Counted * geo::make_plain(int v)
geo_make_plain <- function(v) {
  .Call(C_geobind_cpp_geo_make_plain_1, v)
}

# void geo::release(geo::Counted *c)
geo_release <- function(c) {
  invisible(.Call(C_geobind_cpp_geo_release_1, c))
}

# int geo::walk_holding(const geo::Polygon &poly, geo::Visitor *visitor)
geo_walk_holding <- function(poly, visitor) {
  .Call(C_geobind_cpp_geo_walk_holding_1, poly, visitor)
}

# enum geo::Unit
geo_Unit <- list(Millimetre = structure(1L, names = "Millimetre", class = "geo_Unit"),
  Metre = structure(1000L, names = "Metre", class = "geo_Unit"))

# geo::kVersion
geo_kVersion <- 3L

# The fields and methods that $ reaches, by R class.
.qcpp_members <- list()
.qcpp_members[["geobind.geo.Counted"]] <- list(fields = list(value = function(x) .Call(C_geobind_cpp_geo_Counted_get_value_1, x)),
  setters = list(value = function(x, value) .Call(C_geobind_cpp_geo_Counted_set_value_1, x, value)),
  methods = list(),
  bases = character())
.qcpp_members[["geobind.geo.GeometryError"]] <- list(fields = list(),
  setters = list(),
  methods = list(),
  bases = character())
.qcpp_members[["geobind.geo.Point"]] <- list(fields = list(x = function(x) .Call(C_geobind_cpp_geo_Point_get_x_1, x),
    y = function(x) .Call(C_geobind_cpp_geo_Point_get_y_1, x)),
  setters = list(x = function(x, value) .Call(C_geobind_cpp_geo_Point_set_x_1, x, value),
    y = function(x, value) .Call(C_geobind_cpp_geo_Point_set_y_1, x, value)),
  methods = list(norm2 = geo_Point_norm2, scale = geo_Point_scale, plus = geo_Point_plus, quadrant = geo_Point_quadrant, label = geo_Point_label),
  bases = character())
.qcpp_members[["geobind.geo.Polygon"]] <- list(fields = list(name = function(x) .Call(C_geobind_cpp_geo_Polygon_get_name_1, x)),
  setters = list(name = function(x, value) .Call(C_geobind_cpp_geo_Polygon_set_name_1, x, value)),
  methods = list(add = geo_Polygon_add, addAll = geo_Polygon_addAll, size = geo_Polygon_size, at = geo_Polygon_at, xs = geo_Polygon_xs, labels = geo_Polygon_labels, area2x = geo_Polygon_area2x, describe = geo_Polygon_describe),
  bases = character())
.qcpp_members[["geobind.geo.Visitor"]] <- list(fields = list(),
  setters = list(),
  methods = list(visit = geo_Visitor_visit, bytes = geo_Visitor_bytes, name = geo_Visitor_name, chunk = geo_Visitor_chunk),
  bases = character())
