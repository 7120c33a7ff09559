/*
 * Models several ownership patterns: documents that own their nodes, a parser that borrows its
 * input, and strings that are either allocated or static. Every document starts in owner_doc_new
 * and ends in owner_doc_free, which keep the live and ended counts in step. A parser needs its
 * input and handler set before owner_parser_run has anything to do.
 */
#include "owner.h"

#include <stdlib.h>
#include <string.h>

int owner_pair_sum(const owner_pair *p) {
    int s = 0;
    for (int i = 0; i < p->first_len; i++) s += p->first[i];
    for (int i = 0; i < p->second_len; i++) s += p->second[i];
    return s;
}

struct owner_node {
    int value;
};

struct owner_doc {
    int n;
    owner_node *nodes;
};

static int ends = 0;
static int live = 0;

owner_doc *owner_doc_new(int n) {
    if (n < 0) return NULL;
    owner_doc *d = malloc(sizeof *d);
    d->n = n;
    /* Asks for at least one node, since malloc(0) may return NULL. The nodes then hold 10, 20, 30
       and so on. */
    d->nodes = malloc((size_t)(n ? n : 1) * sizeof(owner_node));
    for (int i = 0; i < n; i++) d->nodes[i].value = 10 * (i + 1);
    live++;
    return d;
}

void owner_doc_free(owner_doc *d) {
    if (!d) return;
    free(d->nodes);
    free(d);
    ends++;
    live--;
}

/* Shares owner_doc_free, so a document must be ended through one of the two, once. */
void owner_doc_release(owner_doc *d) { owner_doc_free(d); }

owner_doc *owner_doc_self(owner_doc *d) { return d; }

owner_node *owner_doc_node(owner_doc *d, int i) {
    /* The pointer leads into the document's array and dies with it. */
    return i >= 0 && i < d->n ? &d->nodes[i] : NULL;
}

int owner_node_value(const owner_node *n) { return n->value; }
int owner_doc_size(const owner_doc *d) { return d->n; }
int owner_ends(void) { return ends; }
int owner_live(void) { return live; }

/* For n = -2 the caller gets -1 and also an empty document that still has to be freed. */
int owner_doc_open(int n, owner_doc **out) {
    *out = owner_doc_new(n < 0 ? 0 : n);
    return n < 0 ? -1 : 0;
}

struct owner_parser {
    const unsigned char *input;
    owner_handler handler;
};

owner_parser *owner_parser_new(void) { return calloc(1, sizeof(owner_parser)); }
void owner_parser_free(owner_parser *p) { free(p); }
/* Stores the address without copying, so text must outlive later sum and run calls. */
void owner_parser_input(owner_parser *p, unsigned char *text) { p->input = text; }

void owner_parser_scratch(owner_parser *p, unsigned char *scratch) {
    (void)p;
    scratch[0] = 0;
}

int owner_parser_sum(const owner_parser *p, int n) {
    int s = 0;
    for (int i = 0; i < n && p->input; i++) s += p->input[i];
    return s;
}

void owner_parser_on_byte(owner_parser *p, owner_handler handler) { p->handler = handler; }

int owner_parser_run(owner_parser *p, int n) {
    int calls = 0;
    /* A missing input or handler ends the loop at once, giving 0 calls. */
    for (int i = 0; i < n && p->input && p->handler; i++) {
        /* Stopping early discards the number of calls already made. */
        if (p->handler(p->input[i])) return -1;
        calls++;
    }
    return calls;
}

int owner_each(int n, owner_handler f) {
    int s = 0;
    for (int i = 1; i <= n; i++) s += f(i);
    return s;
}

unsigned char *owner_skip(unsigned char *buf, int n) { return buf + n; }
int owner_byte(const unsigned char *at) { return *at; }

char *owner_string_new(const char *s) {
    /* One extra byte so that memcpy carries the terminator along. */
    size_t n = strlen(s) + 1;
    char *c = malloc(n);
    memcpy(c, s, n);
    return c;
}

void owner_string_free(char *s) { free(s); }
const char *owner_string_kept(void) { return "kept"; }
char *owner_string_mystery(void) {
    /* Static, so the pointer stays valid after return and must not go to owner_string_free. */
    static char text[] = "mystery";
    return text;
}
