/* A tag that a function of the same name hides, as C allows: C++ then names the type only
 * through its keyword. */
#ifndef TAGCLASH_H
#define TAGCLASH_H

enum tc_mode { TC_OFF, TC_ON, TC_AUTO };

/* The mode that a switch position stands for. */
enum tc_mode tc_mode(int position);

/* The position of a mode. */
int tc_position(enum tc_mode mode);

struct tc_pair {
    enum tc_mode mode;
    int count;
};

/* A record of the same name as its tag: the keyword names the type. */
int tc_pair(const struct tc_pair *p);

#endif
