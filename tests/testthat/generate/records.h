/* Records the generator meets in real headers: anonymous structs and unions as members, an
 * anonymous union inside a typedef'd anonymous struct, a struct whose tag is also a
 * function's name, and records of the system's headers used by the library's functions. */
#ifndef RECORDS_H
#define RECORDS_H

#include <stdio.h>
#include <sys/stat.h>

typedef enum rec_kind { REC_SCALAR = 1, REC_PAIR = 2 } rec_kind;

/* An event: a kind and a union of what each kind carries. */
typedef struct rec_event {
    rec_kind kind;
    union {
        struct {
            int value;
            const char *tag;
        } scalar;
        struct {
            double first;
            double second;
        } pair;
    } data;
    struct {
        int line;
        int column;
    } mark;
} rec_event;

/* An anonymous union inside a typedef'd anonymous struct. */
typedef struct {
    int which;
    union {
        int i;
        double d;
    };
} rec_value;

/* A struct whose tag is also the name of a function. */
struct rec_stat {
    long size;
    int mode;
};
int rec_stat(const char *path, struct rec_stat *out);

void rec_event_scalar(rec_event *ev, int value);
int rec_event_value(const rec_event *ev);
double rec_event_sum(const rec_event *ev);
double rec_value_get(const rec_value *v);

/* System records: handles only. */
FILE *rec_open_null(void);
int rec_close(FILE *f);
int rec_file_size(const char *path, struct stat *st);

/* A record skipped by a Type: stanza. */
struct rec_hidden {
    int secret;
};
int rec_hidden_secret(const struct rec_hidden *h);

#endif
