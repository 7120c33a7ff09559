/* Object-like macros that a probe program evaluates; two of them cannot be printed: a null
 * string pointer, and an expression that traps when it is evaluated. */
#ifndef PROBE_H
#define PROBE_H

#define PR_ONE 1
#define PR_TEXT "text"
#define PR_NOSTR ((const char *)0)
#define PR_TRAP (*(volatile int *)0)
#define PR_LAST 42

#endif
