/*
 * Simple stateless functions whose results depend on nothing but their arguments.
 */
#include "docs.h"

int doc_scale(int x, int times) { return x * times; }
int doc_countdown(int n) { return n - 1; }
void doc_nothing(void) {}
int doc_plain(void) { return 0; }
int doc_old(int x) { return x + 100; }
int doc_older(int x) { return x + 200; }
