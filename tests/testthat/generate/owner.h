/* A small C library for the binding generator's ownership tests: a record that points into
 * two buffers, a handle with two end functions, aliases and lent children, a parser that keeps
 * its input, a pointer into an argument, strings of unknown ownership and a failing call
 * whose out-parameter R would own. */
#ifndef OWNER_H
#define OWNER_H

#include <stddef.h>

typedef struct owner_pair {
    unsigned char *first;
    unsigned char *second;
    int first_len;
    int second_len;
} owner_pair;

/* The sum of the bytes of both buffers. */
int owner_pair_sum(const owner_pair *p);

typedef struct owner_doc owner_doc;
typedef struct owner_node owner_node;

/* A document of n nodes; ended by owner_doc_free or owner_doc_release. */
owner_doc *owner_doc_new(int n);
void owner_doc_free(owner_doc *d);
void owner_doc_release(owner_doc *d);
/* The same document again (an alias). */
owner_doc *owner_doc_self(owner_doc *d);
/* Node i, which the document owns (lent). */
owner_node *owner_doc_node(owner_doc *d, int i);
int owner_node_value(const owner_node *n);
int owner_doc_size(const owner_doc *d);
/* How many documents were ended, and how many are alive. */
int owner_ends(void);
int owner_live(void);

/* A document through an out-parameter; fails (nonzero) for n < 0 after setting *out. */
int owner_doc_open(int n, owner_doc **out);

/* A parser that keeps the address of its input for later calls. */
typedef struct owner_parser owner_parser;
owner_parser *owner_parser_new(void);
void owner_parser_free(owner_parser *p);
void owner_parser_input(owner_parser *p, unsigned char *text);
/* Takes scratch space for this call only (no annotation says it is kept). */
void owner_parser_scratch(owner_parser *p, unsigned char *scratch);
/* The sum of the first n bytes of the input. */
int owner_parser_sum(const owner_parser *p, int n);

/* A handler the parser keeps (no user data) and calls for each of the first n bytes of its
 * input during owner_parser_run; a nonzero result stops the run, which then gives -1. */
typedef int (*owner_handler)(int value);
void owner_parser_on_byte(owner_parser *p, owner_handler handler);
int owner_parser_run(owner_parser *p, int n);
/* Calls f for 1..n during the call only; gives the sum of its results. */
int owner_each(int n, owner_handler f);

/* A pointer n bytes into buf, and the byte it points to. */
unsigned char *owner_skip(unsigned char *buf, int n);
int owner_byte(const unsigned char *at);

/* A new string the caller frees with owner_string_free, a string the library keeps, and a
 * non-const string whose ownership the header does not say. */
char *owner_string_new(const char *s);
void owner_string_free(char *s);
const char *owner_string_kept(void);
char *owner_string_mystery(void);

#endif
