/* A small C library for the binding generator's tests of ownership given to the library and
 * of reference counting: bags that take the boxes put into them, a pool that takes boxes
 * without R knowing where, and reference-counted objects, one kind of which holds a child
 * whose count it takes. */
#ifndef COUNTED_H
#define COUNTED_H

typedef struct counted_box counted_box;
counted_box *box_new(int value);
void box_free(counted_box *b);
int box_value(const counted_box *b);
/* Boxes not yet freed. */
int box_live(void);

/* A bag owns the boxes put into it and frees them with itself. */
typedef struct counted_bag counted_bag;
counted_bag *bag_new(void);
void bag_free(counted_bag *g);
void bag_take(counted_bag *g, counted_box *b);
int bag_sum(const counted_bag *g);
/* Takes the box put in last out of the bag: the caller owns it (NULL when empty). */
counted_box *bag_pop(counted_bag *g);

/* The pool owns the boxes given to it until pool_clear(). */
void pool_take(counted_box *b);
void pool_clear(void);

/* A record R can allocate: the library cannot own it. */
typedef struct counted_plain {
    int value;
} counted_plain;
void plain_take(counted_plain *p);

/* A record of options the library only reads, and functions that take it beside a handle
 * or alone; a state made and freed by functions no annotation names. */
typedef struct counted_options {
    int level;
} counted_options;
int bag_scan(const counted_options *o, counted_bag *g, unsigned char *data);
int options_apply(const counted_options *o, unsigned char *scratch);
typedef struct counted_state counted_state;
counted_state *counted_createState(void);
int counted_freeState(counted_state *s);
int counted_state_get(const counted_state *s);
/* A state the library keeps (read only). */
const counted_state *counted_default_state(void);

/* Reference counted: rc_new gives the caller a count, rc_ref takes one more and gives the
 * same object back, rc_unref gives one back (the last frees the object and its child). */
typedef struct rc rc;
rc *rc_new(int value);
rc *rc_ref(rc *r);
void rc_unref(rc *r);
int rc_count(const rc *r);
int rc_value(const rc *r);
/* Takes the caller's count of child (steals it), releasing the child held before. */
void rc_set_new(rc *r, rc *child);
/* The child, borrowed (no count for the caller), or NULL. */
rc *rc_child(rc *r);
/* A new object through an out-parameter; fails (nonzero) for value < 0 after setting *out. */
int rc_open(int value, rc **out);
/* Objects not yet freed. */
int rc_live(void);

/* Counted, with a retain function that returns nothing; its fields are public. */
typedef struct vc {
    int count;
} vc;
vc *vc_new(void);
void vc_retain(vc *v);
void vc_release(vc *v);
int vc_count(const vc *v);
int vc_live(void);

#endif
