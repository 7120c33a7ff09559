# Reporting: the results table on the console, as Markdown and CSV, and the chart of ratios
# drawn with R's png device.

fmt_time <- function(ns) {
  ifelse(is.na(ns), "",
         ifelse(ns >= 1e6, sprintf("%.2f ms", ns / 1e6),
                ifelse(ns >= 1e3, sprintf("%.2f us", ns / 1e3), sprintf("%.1f ns", ns))))
}

fmt_ratio <- function(x) ifelse(is.na(x), "", sprintf("%.2f", x))

# The verdict of each row: met, MISSED, prescribed or peer.
verdict <- function(res) {
  ifelse(res$kind == "target", ifelse(res$met, "met", "MISSED"), res$kind)
}

# The rows as text columns for the console and for Markdown.
result_columns <- function(res) {
  data.frame(
    case = res$id, what = res$what, floor = res$floor_what,
    `floor time` = paste0(fmt_time(res$floor_ns), ifelse(res$unit == "call", "", paste0(
      "/", res$unit))),
    ratio = fmt_ratio(res$ratio),
    `middle half` = sprintf("%s-%s", fmt_ratio(res$ratio_q1), fmt_ratio(res$ratio_q3)),
    `min-max` = sprintf("%s-%s", fmt_ratio(res$ratio_lo), fmt_ratio(res$ratio_hi)),
    target = ifelse(res$kind == "target", sprintf("<= %.2f", res$target), ""),
    verdict = verdict(res), check.names = FALSE, stringsAsFactors = FALSE
  )
}

print_results <- function(res) {
  cols <- result_columns(res)
  cols$what <- NULL
  print(cols, row.names = FALSE, right = FALSE)
}

# Cost per element as a list grows: rows of one group, smallest size first.
growth_table <- function(res) {
  groups <- unique(res$group[!is.na(res$group) & !is.na(res$size)])
  do.call(rbind, lapply(groups, function(g) {
    rows <- res[!is.na(res$group) & res$group == g & !is.na(res$size), ]
    rows <- rows[order(rows$size), ]
    data.frame(group = g, size = format(rows$size, scientific = TRUE),
               case_ns = rows$case_ns, floor_ns = rows$floor_ns,
               growth = rows$case_ns / rows$case_ns[1], stringsAsFactors = FALSE)
  }))
}

# How the peers compare with Quorvel's corresponding case, from medians of this run.
peer_table <- function(res) {
  peers <- res[res$kind == "peer", ]
  if (!nrow(peers)) return(NULL)
  q <- res[match(peers$group, res$id), ]
  data.frame(peer = peers$what, `peer / its floor` = fmt_ratio(peers$ratio),
             `Quorvel case` = peers$group,
             `Quorvel / peer` = fmt_ratio(q$case_ns / peers$case_ns),
             check.names = FALSE, stringsAsFactors = FALSE)
}

md_table <- function(df) {
  esc <- function(x) gsub("|", "\\|", as.character(x), fixed = TRUE)
  c(paste0("| ", paste(esc(names(df)), collapse = " | "), " |"),
    paste0("|", paste(rep("---", ncol(df)), collapse = "|"), "|"),
    apply(df, 1, function(r) paste0("| ", paste(esc(r), collapse = " | "), " |")))
}

write_markdown <- function(res, path, header) {
  lines <- c(header, "", md_table(result_columns(res)))
  g <- growth_table(res)
  if (!is.null(g) && nrow(g)) {
    g$case_ns <- fmt_time(g$case_ns)
    g$floor_ns <- fmt_time(g$floor_ns)
    g$growth <- fmt_ratio(g$growth)
    names(g) <- c("group", "size", "case time per unit", "floor time per unit",
                  "case cost per unit vs smallest size")
    lines <- c(lines, "", md_table(g))
  }
  p <- peer_table(res)
  if (!is.null(p)) lines <- c(lines, "", md_table(p))
  writeLines(lines, path)
}

# One row per pair: the median ratio as a dot, the middle half of the repetitions as a thick
# bar and their whole range as a thin one, on a log scale, with lines at 1 and at 1.10.
write_chart <- function(res, path) {
  res <- res[rev(seq_len(nrow(res))), ]
  grDevices::png(path, width = 1000, height = 170 + 22 * nrow(res), res = 100)
  on.exit(grDevices::dev.off())
  op <- graphics::par(mar = c(7, 16, 3, 1))
  on.exit(graphics::par(op), add = TRUE, after = FALSE)
  col <- ifelse(res$kind == "target", ifelse(res$met, "#4a8f4a", "#c0392b"),
                ifelse(res$kind == "peer", "#7f7f7f", "#d98c1f"))
  lim <- range(c(res$ratio_lo, res$ratio_hi, 1, 1.1), na.rm = TRUE)
  lim <- c(min(lim[1], 0.5), max(lim[2], 2))
  y <- seq_len(nrow(res))
  graphics::plot(res$ratio, y, log = "x", xlim = lim, ylim = c(0.5, nrow(res) + 0.5),
                 yaxt = "n", type = "n", xlab = "", ylab = "",
                 main = "Quorvel: each case against its floor, in the same run")
  graphics::abline(v = 1, lty = 1, col = "grey40")
  graphics::abline(v = 1.1, lty = 2, col = "grey40")
  graphics::segments(res$ratio_lo, y, res$ratio_hi, y, col = col, lwd = 1)
  graphics::segments(res$ratio_q1, y, res$ratio_q3, y, col = col, lwd = 5)
  graphics::points(res$ratio, y, pch = 21, bg = "white", col = col, cex = 1.1)
  graphics::axis(2, at = y, labels = res$id, las = 1, cex.axis = 0.8)
  graphics::mtext("case time / floor time (log scale); dashed: the target 1.10", 1, line = 2.5)
  # The legend goes below the axis title, in the bottom margin.
  line_height <- diff(graphics::grconvertY(c(0, graphics::par("csi")), "inches", "user"))
  graphics::legend(x = 10^mean(graphics::par("usr")[1:2]),
                   y = graphics::par("usr")[3] - 3.6 * line_height, xjust = 0.5, yjust = 1,
                   xpd = NA, horiz = TRUE, bty = "n",
                   cex = 0.8, lwd = 5, col = c("#4a8f4a", "#c0392b", "#d98c1f", "#7f7f7f"),
                   legend = c("within target", "missed target", "prescribed extra work",
                              "peer vs bare pointer"))
}
