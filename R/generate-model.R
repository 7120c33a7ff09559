# The neutral description of a library's declarations that the binding generator reads C
# headers into and writes glue from (the model). Nothing that writes glue reads castxml's XML:
# the reader (generate-castxml.R) fills a model, and the emitters (generate-c-*.R for C,
# generate-cpp-*.R for C++) take only the model, so a test can build one by hand with the
# constructors below.
#
# Types are recursive lists with a `kind` and, for the kinds that wrap another type, that type
# in `type`:
#
#   builtin    list(kind, name, size)        a C fundamental type: name as C spells it
#                                            ("int", "unsigned char", "long long int",
#                                            "double", "void", "bool", ...), size in bits
#                                            (NA for void)
#   pointer    list(kind, type)              a pointer to type
#   const      list(kind, type)              type qualified const
#   volatile   list(kind, type)              type qualified volatile
#   record     list(kind, name, id, tag,     a struct or union: name is the name R knows it by
#                   union, complete, spell)  (its tag, with those of the records it is nested
#                                            in joined by ::; a typedef's name for an anonymous
#                                            one; outer::field for the anonymous type of a
#                                            field); spell is how C++ spells it ("struct tag",
#                                            a typedef's name, a decltype() of the field; name
#                                            when absent); id keys model$records; complete is
#                                            FALSE for a declared-only (opaque) record
#   enum       list(kind, name, id)          an enumeration; id keys model$enums
#   typedef    list(kind, name, type)        a typedef name and what it stands for
#   array      list(kind, type, length)      a fixed array; length NA when unsized
#   function   list(kind, returns, params,   a function type (what a function pointer points
#                   variadic)                to); params is a list of types, in order
#   reference  list(kind, type)              a C++ lvalue reference (the C++ reader's)
#   unknown    list(kind, name, reason)      anything the reader cannot describe (a vector
#                                            type, a 128-bit integer, ...): never bound
#
# The model is a list:
#
#   package     the generated package's name
#   headers     the headers read (as the configuration names them)
#   functions   named list, C name -> function entry (gen_function()):
#                 name, returns (type), params (list of gen_param()), variadic, file, line,
#                 exported (the library's dynamic symbols have it), and what annotations added:
#                 errors (an error rule, see gen_error_rule()), result_free (the name of the
#                 function that frees a returned string, or NA)
#               each parameter: name (C name, "argN" when unnamed), type, role and, for some
#               roles, the parameter it pairs with (`with`):
#                 "in"        converted from the R argument
#                 "out"       a T ** or scalar pointer passed as the address of a local, whose
#                             value after the call is returned
#                 "buffer"    a byte pointer filled from a raw vector or a character string;
#                             `with` names its length parameter
#                 "length"    the length of the buffer named in `with`: not an R argument
#                 "callback"  a function pointer taken as an R function; `with` names its
#                             user-data parameter (NA for none); `lengths` maps the callback's
#                             array arguments to their count arguments (1-based positions)
#                 "userdata"  the user-data parameter of the callback named in `with`
#               and `free`: the function that frees an out string (NA for none)
#   records     named list, id -> record entry (gen_record()): name, tag, union, complete, fields
#               (list of gen_field(): name, type, bits), file, line, destroy (the function that
#               ends a record that R owns or receives, NA for none), opaque (TRUE when
#               only handles of it are bound), spell (as in the type), member (TRUE for the
#               anonymous type of a field: fields but no constructor), system (TRUE for a
#               record declared outside the headers bound, such as FILE: a handle only), and
#               skip (a Type: annotation's reason to leave it out, NULL for none)
#   enums       named list, id -> enum entry (gen_enum()): name, constants (character), values
#               (integer, parallel; NA for a wide one), text (the values as exact decimal
#               texts), wide (TRUE when a value is no R integer), underlying (its integer
#               type), flags (TRUE when annotated as a bit mask), file, line
#   constants   list of gen_constant(): name, value (R value: integer, double or character),
#               ctype ("int", "double", "string", "int64"), file, line
#   skipped     data frame of gen_skip() rows: name, kind, reason
#   classes     what the C++ reader returns (gen_cpp_read()), empty for C headers
#
# Hooks for the C++ half. The C++ reader and emitter live in R/generate-cpp-*.R and are called
# only when they exist:
#
#   gen_cpp_read(ctx) is called after the C declarations have been read, with ctx a list:
#     xml        the parsed castxml document (an xml2 document)
#     nodes      environment: castxml id -> its xml2 node
#     type       function(id) giving the model type of a castxml type id (as above)
#     in_scope   function(node) TRUE for a declaration from the headers being bound
#     annotations the annotation stanzas (list of named character vectors, see
#                generate-annotations.R)
#     model      the model of the C declarations read so far
#   It returns list(classes = <list, stored as model$classes>, skipped = <data frame of
#   gen_skip() rows, may be NULL>).
#
#   gen_cpp_emit(model, ctx) is called when model$classes is not empty, with ctx a list:
#     package     the package name
#     class_name  function(type name) -> the R class name of a reference object of that type
#     type_tag    function(type name) -> the type tag of that type's references
#     arg_in      function(type, r_name, c_name) -> C lines that declare c_name from the SEXP
#                 r_name (NULL when the type cannot be converted)
#     value_out   function(type, expr) -> a C expression making a SEXP of expr (NULL when the
#                 type cannot be converted)
#     r_name      function(C name) -> a syntactic R name that is no reserved word
#   It returns a list whose elements are all optional:
#     glue        character lines of C++ appended to the package's glue file
#     routines    data frame (name, nargs) of .Call entry points the glue defines, registered
#                 with R beside the C ones
#     r           character lines appended to the package's R file
#     rd          named list: file name (without man/) -> character lines of an Rd page
#     namespace   character lines added to NAMESPACE (export(), exportClasses(), ...)
#     coverage    data frame (kind, name, status, detail) of rows for the coverage report

gen_builtin <- function(name, size = NA_integer_) list(kind = "builtin", name = name, size = size)
gen_pointer <- function(type) list(kind = "pointer", type = type)
gen_const <- function(type) list(kind = "const", type = type)
gen_volatile <- function(type) list(kind = "volatile", type = type)
gen_record_type <- function(name, id = name, tag = name, union = FALSE, complete = TRUE,
                            spell = name) {
  list(kind = "record", name = name, id = id, tag = tag, union = union, complete = complete,
       spell = spell)
}
# spell: how C++ spells it, with its enum keyword when it has a tag of its own (a function of
# the same name hides a bare tag).
gen_enum_type <- function(name, id = name, spell = name) {
  list(kind = "enum", name = name, id = id, spell = spell)
}
gen_typedef <- function(name, type) list(kind = "typedef", name = name, type = type)
gen_array <- function(type, length = NA_integer_) list(kind = "array", type = type, length = length)
gen_function_type <- function(returns, params = list(), variadic = FALSE) {
  list(kind = "function", returns = returns, params = params, variadic = variadic)
}
gen_reference <- function(type) list(kind = "reference", type = type)
gen_unknown <- function(name, reason) list(kind = "unknown", name = name, reason = reason)

gen_param <- function(name, type, role = "in", with = NA_character_) {
  list(name = name, type = type, role = role, with = with, free = NA_character_,
       lengths = integer())
}

gen_function <- function(name, returns, params = list(), variadic = FALSE, file = NA_character_,
                         line = NA_integer_) {
  list(name = name, returns = returns, params = params, variadic = variadic, file = file,
       line = line, exported = TRUE, errors = NULL, result_free = NA_character_)
}

gen_field <- function(name, type, bits = NA_integer_) list(name = name, type = type, bits = bits)

gen_record <- function(name, fields = list(), id = name, tag = name, union = FALSE,
                       complete = TRUE, file = NA_character_, line = NA_integer_) {
  list(name = name, id = id, tag = tag, union = union, complete = complete, fields = fields,
       file = file, line = line, destroy = NA_character_, opaque = !complete, spell = name,
       member = FALSE, system = FALSE)
}

# values: numbers, or the decimal texts castxml gives (exact beyond 2^53). An enumeration
# with a value outside R's integers (below or at INT_MIN, above INT_MAX) is wide: its values
# are kept as texts and it crosses as its underlying integer type (a builtin type).
gen_enum <- function(name, constants, values, id = name, file = NA_character_,
                     line = NA_integer_, underlying = gen_builtin("int", 32L)) {
  text <- if (is.character(values)) values else format(values, scientific = FALSE, trim = TRUE)
  num <- suppressWarnings(as.numeric(text))
  wide <- any(is.na(num) | num <= -2147483648 | num > 2147483647)
  list(name = name, id = id, constants = as.character(constants),
       values = if (wide) rep(NA_integer_, length(text)) else as.integer(num), text = text,
       wide = wide, underlying = underlying, flags = FALSE, file = file, line = line)
}

gen_constant <- function(name, value, ctype, file = NA_character_, line = NA_integer_) {
  list(name = name, value = value, ctype = ctype, file = file, line = line)
}

# An error rule, from the annotations: the return values that are no error (ok: a vector of
# values, or a one-sided comparison such as ">= 0"), the condition's class, and a C expression
# for the message in which $1..$n stand for the arguments and $code for the returned value.
gen_error_rule <- function(ok, class, message = NA_character_) {
  list(ok = ok, class = class, message = message)
}

gen_skip <- function(name, kind, reason) {
  data.frame(name = name, kind = kind, reason = reason, stringsAsFactors = FALSE)
}

gen_model <- function(package, headers = character()) {
  list(package = package, headers = headers, functions = list(), records = list(),
       enums = list(), constants = list(), skipped = gen_skip(character(), character(),
                                                              character()),
       classes = list())
}

# The type with typedefs and qualifiers taken off (keep = "const" keeps const on top).
gen_strip <- function(type, keep_const = FALSE) {
  repeat {
    if (type$kind %in% c("typedef", "volatile")) {
      type <- type$type
    } else if (identical(type$kind, "const") && !keep_const) {
      type <- type$type
    } else {
      return(type)
    }
  }
}

# How C spells a type in a declaration of name (name may be "" for an abstract declarator).
gen_spell <- function(type, name = "") {
  sep <- function(n) if (nzchar(n) && !startsWith(n, "[")) paste0(" ", n) else n
  switch(type$kind,
         record = , enum = paste0(type$spell %||% type$name, sep(name)),
         builtin = , typedef = paste0(type$name, sep(name)),
         const = , volatile = {
           inner <- type$type
           if (inner$kind %in% c("pointer")) {
             gen_spell(inner, paste0(type$kind, sep(name)))
           } else {
             paste0(type$kind, " ", gen_spell(inner, name))
           }
         },
         pointer = {
           inner <- type$type
           n <- paste0("*", name)
           if (inner$kind %in% c("function", "array")) n <- paste0("(", n, ")")
           gen_spell(inner, n)
         },
         reference = gen_spell(type$type, paste0("&", name)),
         array = gen_spell(type$type, paste0(name, "[", if (is.na(type$length)) ""
                                             else type$length, "]")),
         `function` = {
           ps <- vapply(type$params, gen_spell, "")
           if (type$variadic) ps <- c(ps, "...")
           if (!length(ps)) ps <- "void"
           gen_spell(type$returns, paste0(name, "(", paste(ps, collapse = ", "), ")"))
         },
         unknown = paste0(type$name, sep(name)))
}
