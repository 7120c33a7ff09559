# The C reference of the interface, read from the installed Quorvel.h itself: its families,
# declarations and contract comments, so that the reference vignette and the header never
# disagree. The reader knows just enough C and C++ for this one header: comments, preprocessor
# lines, `extern "C"` blocks, one class with inline members, typedefs and declarations.

#' The C interface, read from the installed header
#'
#' Reads `Quorvel.h` and gives one entry per declared name, with the contract
#' comment that the header puts right above it. The vignette
#' `vignette("c-interface", package = "Quorvel")` is made from this, so the
#' reference always describes the header that is installed.
#'
#' The header's comment conventions: a family of declarations starts after a
#' blank line with a comment whose first phrase, up to the first colon or full
#' stop, names the family; the rest of that comment describes the family. A
#' comment directly above a declaration (no blank line between) is that
#' declaration's contract. Inside the class, the comment above each member is
#' that member's contract.
#'
#' @param header The header to read; by default the installed `Quorvel.h`.
#' @param format `"data.frame"` for the entries, or `"markdown"` for the text
#'   of the reference (a character vector of lines).
#' @return For `"data.frame"`, one row per declared name, in header order, with
#'   the columns `family` (the family's title), `family_text` (the rest of the
#'   family's comment), `name` (members qualified as `Class::member`), `kind`
#'   (`"function"`, `"member"`, `"class"`, `"variable"`, `"type"` or
#'   `"macro"`), `linkage` (`"C"` or `"C++"`), `declaration` (the declaration
#'   as written, without inline bodies), `contract` (its comment, or `""`),
#'   `call_entry` (`TRUE` for the functions that R code reaches through
#'   `.Call`) and `inline` (`TRUE` for members defined in the header). For
#'   `"markdown"`, the reference as lines of R Markdown.
#' @examples
#' ref <- quorvelReference()
#' ref[ref$family == "Reference objects", c("name", "linkage")]
#' cat(head(quorvelReference(format = "markdown"), 20), sep = "\n")
#' @export
quorvelReference <- function(header = system.file("include", "Quorvel.h", package = "Quorvel"),
                             format = c("data.frame", "markdown")) {
  if (!is.character(format) || !length(format) || !format[1] %in% c("data.frame", "markdown")) {
    stop("'format' must be \"data.frame\" or \"markdown\"", call. = FALSE)
  }
  format <- format[1]
  if (!is.character(header) || length(header) != 1 || is.na(header) || !file.exists(header) ||
      dir.exists(header)) {
    stop("'header' must be the path of a header file that exists", call. = FALSE)
  }
  entries <- ref_entries(ref_scan(paste(readLines(header, warn = FALSE), collapse = "\n")))
  if (format == "markdown") ref_markdown(entries) else entries
}

# Splits the header into items: "comment", "pp" (preprocessor line), "blank" (one or more
# empty lines), "open" and "close" (of an extern "C" block or a class body), "access"
# (public:, protected:), and "stmt" (a declaration; inline bodies are cut off and flagged).
# A comment that follows other text on the same line is flagged "trailing".
ref_scan <- function(text) {
  ch <- strsplit(text, "")[[1]]
  n <- length(ch)
  items <- list()
  add <- function(type, text = "", ...) {
    items[[length(items) + 1L]] <<- list(type = type, text = text, ...)
  }
  at <- function(i, s) {
    k <- nchar(s)
    i + k - 1L <= n && paste(ch[i:(i + k - 1L)], collapse = "") == s
  }
  upto <- function(i, s) {  # the position of s at or after i, or n + 1
    while (i <= n && !at(i, s)) i <- i + 1L
    i
  }
  # Skips a string or character literal that starts at i; gives the position after it.
  skip_literal <- function(i) {
    q <- ch[i]
    i <- i + 1L
    while (i <= n && ch[i] != q) i <- i + if (ch[i] == "\\") 2L else 1L
    i + 1L
  }
  # Skips a balanced {...} that starts at i, comments and literals included.
  skip_body <- function(i) {
    depth <- 0L
    while (i <= n) {
      if (at(i, "/*")) {
        i <- upto(i + 2L, "*/") + 2L
        next
      }
      if (at(i, "//")) {
        i <- upto(i, "\n")
        next
      }
      c <- ch[i]
      if (c == "\"" || c == "'") {
        i <- skip_literal(i)
        next
      }
      if (c == "{") depth <- depth + 1L
      if (c == "}") {
        depth <- depth - 1L
        if (depth == 0L) return(i + 1L)
      }
      i <- i + 1L
    }
    i
  }
  newlines <- 0L
  i <- 1L
  while (i <= n) {
    c <- ch[i]
    if (c == "\n") {
      newlines <- newlines + 1L
      i <- i + 1L
      next
    }
    if (c %in% c(" ", "\t", "\r", "\f")) {
      i <- i + 1L
      next
    }
    if (newlines >= 2L && length(items)) add("blank")
    trailing <- newlines == 0L && length(items) > 0L
    newlines <- 0L
    if (at(i, "/*")) {
      j <- upto(i + 2L, "*/")
      add("comment", ref_comment_text(paste(ch[seq.int(i + 2L, length.out = j - i - 2L)],
                                            collapse = "")), trailing = trailing)
      i <- j + 2L
      next
    }
    if (at(i, "//")) {
      j <- upto(i, "\n")
      add("comment", trimws(paste(ch[seq.int(i + 2L, length.out = j - i - 2L)], collapse = "")),
          trailing = trailing)
      i <- j
      next
    }
    if (c == "#") {
      j <- i
      repeat {
        j <- upto(j, "\n")
        if (j > n || ch[j - 1L] != "\\") break
        j <- j + 1L
      }
      add("pp", paste(ch[i:(j - 1L)], collapse = ""))
      i <- j
      next
    }
    if (c == "}") {
      add("close")
      i <- i + 1L
      if (i <= n && ch[i] == ";") i <- i + 1L
      next
    }
    # A statement: up to a ";" outside parentheses, or up to a "{" that opens a block.
    j <- i
    depth <- 0L
    buf <- character()
    kind <- NULL
    while (j <= n) {
      if (at(j, "/*")) {
        j <- upto(j + 2L, "*/") + 2L
        buf <- c(buf, " ")
        next
      }
      if (at(j, "//")) {
        j <- upto(j, "\n")
        next
      }
      cj <- ch[j]
      if (cj == "\"" || cj == "'") {
        k <- skip_literal(j)
        buf <- c(buf, ch[j:(k - 1L)])
        j <- k
        next
      }
      if (cj == "(" || cj == "[") depth <- depth + 1L
      if (cj == ")" || cj == "]") depth <- depth - 1L
      so_far <- trimws(paste(buf, collapse = ""))
      if (depth == 0L && cj == ":" && !at(j, "::") && (j == 1L || ch[j - 1L] != ":") &&
          grepl("^(public|protected|private)$", so_far)) {
        kind <- "access"
        j <- j + 1L
        break
      }
      if (depth == 0L && cj == ";") {
        kind <- "stmt"
        j <- j + 1L
        break
      }
      if (depth == 0L && cj == "{") {
        if (grepl("^extern\\s+\"C\"$", so_far)) {
          kind <- "open"
          j <- j + 1L
        } else if (grepl("^(typedef|enum)\\b", so_far)) {
          k <- skip_body(j)
          e <- upto(k, ";")
          buf <- c(buf, ch[j:(e - 1L)], ";")
          kind <- "stmt"
          j <- e + 1L
        } else if (grepl("^(class|struct)\\b", so_far) && !grepl("\\(", so_far)) {
          kind <- "open"
          j <- j + 1L
        } else {
          kind <- "inline"
          j <- skip_body(j)
          if (j <= n && ch[j] == ";") j <- j + 1L
        }
        break
      }
      buf <- c(buf, cj)
      j <- j + 1L
    }
    text <- gsub("\\s+", " ", trimws(paste(buf, collapse = "")))
    if (is.null(kind)) kind <- "stmt"
    # The declaration as written, for display: up to its ";", or up to an inline body.
    last <- if (kind == "inline") upto(i, "{") - 1L else min(j - 1L, n)
    raw <- ref_unindent(paste(ch[i:last], collapse = ""), i - ref_line_start(ch, i))
    if (kind == "open") {
      add("open", text)
    } else if (kind == "access") {
      add("access", text)
    } else {
      add("stmt", text, inline = kind == "inline", raw = trimws(raw))
    }
    i <- j
  }
  items
}

# The position of the first character of the line that holds position i.
ref_line_start <- function(ch, i) {
  while (i > 1L && ch[i - 1L] != "\n") i <- i - 1L
  i
}

# Removes up to indent leading blanks from every line of text but the first.
ref_unindent <- function(text, indent) {
  lines <- strsplit(text, "\n", fixed = TRUE)[[1]]
  if (length(lines) > 1L && indent > 0L) {
    pattern <- sprintf("^ {0,%d}", indent)
    lines[-1] <- sub(pattern, "", lines[-1])
  }
  paste(lines, collapse = "\n")
}

# The text of a /* */ comment without its frame: leading " * " of each line dropped, lines
# joined with blanks.
# A paragraph whose lines are all indented by four blanks or more is code, and keeps its
# lines and their indentation.
ref_comment_text <- function(body) {
  lines <- strsplit(body, "\n", fixed = TRUE)[[1]]
  lines <- sub("\\s+$", "", sub("^\\s*\\*( |$)", "", lines))
  if (length(lines)) lines[1] <- trimws(lines[1])
  breaks <- cumsum(!nzchar(lines))
  paras <- split(lines[nzchar(lines)], breaks[nzchar(lines)])
  paras <- vapply(paras, function(p) {
    if (all(grepl("^    ", p))) {
      paste(p, collapse = "\n")
    } else {
      paste(trimws(p), collapse = " ")
    }
  }, "")
  paste(unname(paras), collapse = "\n\n")
}

# Whether a comment after a blank line starts a family: its first phrase is a title (eight
# words at most), and it does not stand right above an enumeration, whose comment is its own.
# A longer first phrase makes the comment the contract of the declaration below it, within
# the family that is under way.
ref_is_title <- function(comment, next_item) {
  if (next_item$type == "stmt" && grepl("^enum\\b", next_item$text)) return(FALSE)
  title <- ref_family_title(comment)$title
  length(strsplit(title, "\\s+")[[1]]) <= 8L
}

# Splits a family comment into its title (up to the first colon or full stop that ends a
# word) and the rest.
ref_family_title <- function(comment) {
  m <- regexpr("[:.](\\s|$)", comment)
  if (m < 0) return(list(title = trimws(comment), text = ""))
  list(title = trimws(substr(comment, 1L, m - 1L)),
       text = trimws(substr(comment, m + 1L, nchar(comment))))
}

# Turns the items into entries: one per declared name, with its family, linkage and
# contract.
ref_entries <- function(items) {
  rows <- list()
  linkage <- "C++"
  stack <- character()  # "extern" or the class name, innermost last
  family <- list(title = "Types and macros", text = "")
  pending <- character()  # comments directly above the next declaration
  pending_family <- NULL  # a family comment above them, when one starts the run
  prev <- "start"         # the type of the item before the current one
  first_comment <- TRUE
  intro <- ""
  entry_points <- ref_call_entries()
  for (k in seq_along(items)) {
    it <- items[[k]]
    next_item <- if (k < length(items)) items[[k + 1L]] else list(type = "end", text = "")
    type <- it$type
    if (type == "comment") {
      if (isTRUE(it$trailing)) {
        prev <- "trailing"
        next
      }
      if (first_comment) {  # the header's own introduction
        first_comment <- FALSE
        intro <- it$text
        prev <- "intro"
        next
      }
      in_class <- length(stack) && stack[length(stack)] != "extern"
      if (!in_class && prev %in% c("blank", "open", "close", "pp", "start", "intro") &&
          ref_is_title(it$text, next_item)) {
        pending <- character()
        pending_family <- it$text
      } else {
        pending <- c(pending, it$text)
      }
      prev <- "comment"
      next
    }
    if (type %in% c("blank", "pp", "close", "open", "access")) {
      macro <- regmatches(it$text, regexec("^#\\s*define\\s+(\\w+)", it$text))[[1]]
      if (type == "pp" && length(macro) && length(c(pending_family, pending))) {
        # A macro belongs to the family under way (before the first, to the types).
        rows[[length(rows) + 1L]] <- ref_row(family, macro[2], "macro", linkage, it$text,
                                             c(pending_family, pending), FALSE, FALSE)
      }
      if (type == "open") {
        if (grepl("^extern", it$text)) {
          stack <- c(stack, "extern")
          linkage <- "C"
        } else {
          cls <- sub("^(class|struct)\\s+(\\w+\\s+)*?(\\w+)(\\s*:.*)?$", "\\3", it$text)
          if (!is.null(pending_family)) family <- ref_family_title(pending_family)
          rows[[length(rows) + 1L]] <- ref_row(family, cls, "class", linkage,
                                               paste0(it$text, " { ... };"), pending,
                                               FALSE, FALSE)
          stack <- c(stack, cls)
        }
      }
      if (type == "close" && length(stack)) {
        if (stack[length(stack)] == "extern") linkage <- "C++"
        stack <- stack[-length(stack)]
      }
      if (type != "access") {
        pending <- character()
        pending_family <- NULL
      }
      prev <- type
      next
    }
    # A declaration.
    decl <- it$text
    shown <- it$raw
    if (isTRUE(it$inline)) {
      shown <- paste(sub("\\)\\s*:\\s*\\w+\\([^{]*$", ")", shown), "{ ... }")
    }
    in_class <- length(stack) && stack[length(stack)] != "extern"
    if (!in_class && !is.null(pending_family)) {
      # Before the first family, a type's comment is its own; after, it starts a family.
      if (grepl("^(typedef|enum)\\b", decl) && family$title == "Types and macros") {
        pending <- c(pending_family, pending)
      } else {
        family <- ref_family_title(pending_family)
      }
    }
    parsed <- ref_parse_decl(decl)
    name <- parsed$name
    kind <- parsed$kind
    if (in_class) {
      name <- paste0(stack[length(stack)], "::", name)
      kind <- if (kind == "variable") "variable" else "member"
    }
    if (kind == "type") {
      rows[[length(rows) + 1L]] <- ref_row(family, name, kind, linkage, shown, pending, FALSE,
                                           FALSE)
    } else if (!is.na(name)) {
      entry <- !in_class && linkage == "C" && name %in% entry_points
      rows[[length(rows) + 1L]] <- ref_row(family, name, kind, linkage, shown, pending,
                                           entry, isTRUE(it$inline))
    }
    pending <- character()
    pending_family <- NULL
    prev <- "stmt"
  }
  out <- do.call(rbind, rows)
  rownames(out) <- NULL
  attr(out, "introduction") <- intro
  out
}

ref_row <- function(family, name, kind, linkage, declaration, contract, entry, inline) {
  data.frame(family = family$title, family_text = family$text, name = name, kind = kind,
             linkage = linkage, declaration = declaration,
             contract = paste(as.character(contract), collapse = "\n\n"), call_entry = entry,
             inline = inline, stringsAsFactors = FALSE)
}

# The name and kind of one declaration: "function" (a parameter list follows the name),
# "variable" or "type" (a typedef).
ref_parse_decl <- function(decl) {
  if (grepl("^enum\\b", decl)) {
    # A named enumeration by its tag, an anonymous one by its constants.
    tag <- regmatches(decl, regexec("^enum\\s+(\\w+)\\s*\\{", decl))[[1]]
    if (length(tag)) return(list(name = paste("enum", tag[2]), kind = "type"))
    body <- gsub("/\\*.*?\\*/|//[^\n]*", " ", decl, perl = TRUE)
    body <- sub("^enum\\s*\\{(.*)\\}.*$", "\\1", body)
    constants <- trimws(sub("=.*$", "", strsplit(body, ",")[[1]]))
    return(list(name = paste(constants[nzchar(constants)], collapse = ", "), kind = "type"))
  }
  if (grepl("^typedef\\b", decl)) {
    name <- sub("^.*?(\\w+)\\s*;?$", "\\1", decl)
    return(list(name = name, kind = "type"))
  }
  # Leading attributes and specifiers do not belong to the type.
  d <- gsub("\\[\\[[^]]*\\]\\]", " ", decl)
  d <- gsub("\\b(QUORVEL_API|extern|static|virtual|inline|explicit|NORET)\\b", " ", d)
  d <- trimws(gsub("\\s+", " ", d))
  paren <- regexpr("(operator\\s*\\S+?|~?\\w+)\\s*\\(", d, perl = TRUE)
  if (paren > 0) {
    name <- sub("\\s*\\($", "", regmatches(d, paren))
    return(list(name = gsub("\\s+", "", name), kind = "function"))
  }
  name <- sub("^.*?(\\w+)\\s*(\\[[^]]*\\])?\\s*(=.*)?;?$", "\\1", d)
  list(name = if (grepl("^\\w+$", name)) name else NA_character_, kind = "variable")
}

# The .Call entry points that the package's R code binds at load time.
ref_call_entries <- function() {
  ns <- topenv(environment(ref_call_entries))
  if (exists(".entry_points", envir = ns, inherits = FALSE)) get(".entry_points", envir = ns)
  else character()
}

# The reference as R Markdown: one section per family in header order (a family named again
# later, such as one continued after the extern "C" block, gets a section of its own), one
# entry per name with its declaration, its linkage and its contract.
ref_markdown <- function(entries) {
  out <- character()
  intro <- attr(entries, "introduction")
  if (length(intro) && nzchar(intro)) out <- c(ref_md_text(intro), "")
  family <- NULL
  for (k in seq_len(nrow(entries))) {
    e <- entries[k, ]
    if (!identical(e$family, family)) {
      family <- e$family
      out <- c(out, "", paste("##", family), "")
      if (nzchar(e$family_text)) {
        text <- e$family_text
        substr(text, 1L, 1L) <- toupper(substr(text, 1L, 1L))
        out <- c(out, ref_md_text(text), "")
      }
    }
    what <- switch(e$kind,
      "function" = if (e$call_entry) {
        paste(e$linkage, "linkage; R code reaches it through `.Call`")
      } else {
        paste(e$linkage, "linkage; called from glue")
      },
      member = if (e$inline) "member, defined in the header" else "member",
      class = paste(e$linkage, "class; its members follow"),
      variable = paste(e$linkage, "linkage; an exported variable"),
      type = if (grepl("^enum\\b", e$declaration)) "enumeration" else "type",
      e$kind)
    out <- c(out, paste0("### `", e$name, "`"), "", "```cpp", e$declaration, "```", "",
             paste0("*", what, ".*"), "")
    if (nzchar(e$contract)) out <- c(out, ref_md_text(e$contract), "")
  }
  out
}

# Header comment text as Markdown: paragraphs kept, and the characters that Markdown would
# read as emphasis left as they are inside names such as R_getNativeReference.
ref_md_text <- function(text) {
  paras <- strsplit(text, "\n\n", fixed = TRUE)[[1]]
  code <- grepl("^    ", paras)
  paras[!code] <- gsub("([*_<`])", "\\\\\\1", paras[!code])
  paras[code] <- paste0("```cpp\n", gsub("(^|\n)    ", "\\1", paras[code]), "\n```")
  paste(paras, collapse = "\n\n")
}
