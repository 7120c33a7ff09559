/*
 * Tracks three kinds of heap objects, with file-level counters that rise on creation and fall when
 * the memory goes. Boxes are chained through their own next field, so a box can sit in just one
 * bag or the pool at a time; both push at the head and release their boxes through free_chain. The
 * rc and vc objects instead carry a count that starts at 1 for the creator and frees the object
 * when it reaches 0.
 */
#include "counted.h"

#include <stdlib.h>

struct counted_box {
    int value;
    counted_box *next;
};

static int boxes = 0;

counted_box *box_new(int value) {
    counted_box *b = calloc(1, sizeof *b);
    b->value = value;
    boxes++;
    return b;
}

void box_free(counted_box *b) {
    if (b) {
        free(b);
        boxes--;
    }
}

int box_value(const counted_box *b) { return b->value; }
int box_live(void) { return boxes; }

struct counted_bag {
    counted_box *boxes;
};

counted_bag *bag_new(void) { return calloc(1, sizeof(counted_bag)); }

static void free_chain(counted_box *b) {
    while (b) {
        /* Read next first, because box_free ends the life of b. */
        counted_box *next = b->next;
        box_free(b);
        b = next;
    }
}

void bag_free(counted_bag *g) {
    if (g) {
        free_chain(g->boxes);
        free(g);
    }
}

void bag_take(counted_bag *g, counted_box *b) {
    /* Overwrites the box's old link, so b must not be in another chain. Taking A and then B gives
       B -> A, and bag_pop returns B first. */
    b->next = g->boxes;
    g->boxes = b;
}

int bag_sum(const counted_bag *g) {
    int sum = 0;
    for (const counted_box *b = g->boxes; b; b = b->next) {
        sum += b->value;
    }
    return sum;
}

counted_box *bag_pop(counted_bag *g) {
    counted_box *b = g->boxes;
    if (b) {
        g->boxes = b->next;
        /* Cuts the popped box off from those still owned by the bag. */
        b->next = NULL;
    }
    return b;
}

int bag_scan(const counted_options *o, counted_bag *g, unsigned char *data) {
    return o->level + bag_sum(g) + data[0];
}

int options_apply(const counted_options *o, unsigned char *scratch) {
    scratch[0] = (unsigned char)o->level;
    return 0;
}

struct counted_state {
    int value;
};

counted_state *counted_createState(void) { return calloc(1, sizeof(counted_state)); }

int counted_freeState(counted_state *s) {
    free(s);
    return 0;
}

int counted_state_get(const counted_state *s) { return s->value; }

static counted_state default_state = {7};

/* The result is static storage, so it must not be passed to counted_freeState. */
const counted_state *counted_default_state(void) { return &default_state; }

static counted_box *pool = NULL;

void pool_take(counted_box *b) {
    b->next = pool;
    pool = b;
}

void pool_clear(void) {
    free_chain(pool);
    /* Without this reset, the next pool_take would link its box to freed ones. */
    pool = NULL;
}

void plain_take(counted_plain *p) { free(p); }

struct rc {
    int count;
    int value;
    rc *child;
};

static int rcs = 0;

rc *rc_new(int value) {
    rc *r = calloc(1, sizeof *r);
    r->count = 1;
    r->value = value;
    rcs++;
    return r;
}

rc *rc_ref(rc *r) {
    r->count++;
    return r;
}

void rc_unref(rc *r) {
    /* A null r ends the walk down the children. A count of 2 merely drops to 1; the child's count
       is given back when r itself goes. */
    if (r && --r->count == 0) {
        rc_unref(r->child);
        free(r);
        rcs--;
    }
}

int rc_count(const rc *r) { return r->count; }
int rc_value(const rc *r) { return r->value; }

void rc_set_new(rc *r, rc *child) {
    rc_unref(r->child);
    /* The caller's count moves into r, so no rc_ref is made here. */
    r->child = child;
}

rc *rc_child(rc *r) { return r->child; }

/* The caller has a count to give back even on failure: value -3 returns -1, yet *out is an object
   holding -3. */
int rc_open(int value, rc **out) {
    *out = rc_new(value);
    return value < 0 ? -1 : 0;
}

int rc_live(void) { return rcs; }

static int vcs = 0;

vc *vc_new(void) {
    vc *v = calloc(1, sizeof *v);
    v->count = 1;
    vcs++;
    return v;
}

void vc_retain(vc *v) { v->count++; }

void vc_release(vc *v) {
    /* Unlike rc_unref, this needs a non-null object. */
    if (--v->count == 0) {
        free(v);
        vcs--;
    }
}

int vc_count(const vc *v) { return v->count; }
int vc_live(void) { return vcs; }
