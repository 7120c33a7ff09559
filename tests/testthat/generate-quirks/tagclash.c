/*
 * Turns ints into modes, and modes or records into ints.
 */
#include "tagclash.h"

enum tc_mode tc_mode(int position) {
    /* Out-of-range positions clamp: -1 gives TC_OFF, 5 gives TC_AUTO. */
    return position > 1 ? TC_AUTO : position == 1 ? TC_ON : TC_OFF;
}

int tc_position(enum tc_mode mode) {
    return (int)mode;
}

int tc_pair(const struct tc_pair *p) {
    return (int)p->mode * 100 + p->count;
}
