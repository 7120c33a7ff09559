/* Documentation comments above declarations, and deprecated declarations. */
#ifndef DOCS_H
#define DOCS_H

/**
 * Scales a number by 50% {exactly}.
 *
 * @param x the number to scale
 * @param times how many times, at
 *   least once
 * @return the scaled number
 */
int doc_scale(int x, int times);

/// Counts down from n.
/// \param n where to start
int doc_countdown(int n);

// A plain block of line comments
// describes this one.
void doc_nothing(void);

/* A plain comment is not documentation. */
int doc_plain(void);

/** A documented record. */
struct doc_rec {
    int a;
};

__attribute__((deprecated("use doc_scale"))) int doc_old(int x);
__attribute__((deprecated)) int doc_older(int x);

#endif
