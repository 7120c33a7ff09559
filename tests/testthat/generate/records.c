/*
 * Fills and reads records, some with unions whose valid member depends on a field beside them, and
 * passes file work to the C library.
 */
#include "records.h"

#include <string.h>

int rec_stat(const char *path, struct rec_stat *out) {
    out->size = (long)strlen(path);
    out->mode = 0644;
    return 0;
}

void rec_event_scalar(rec_event *ev, int value) {
    /* Set together with the scalar member, so kind tells which part of data is valid. */
    ev->kind = REC_SCALAR;
    ev->data.scalar.value = value;
    ev->data.scalar.tag = "scalar";
}

int rec_event_value(const rec_event *ev) { return ev->data.scalar.value; }

/* Does not look at kind: the event must already hold a pair. */
double rec_event_sum(const rec_event *ev) { return ev->data.pair.first + ev->data.pair.second; }

double rec_value_get(const rec_value *v) { return v->which ? v->d : (double)v->i; }

FILE *rec_open_null(void) { return fopen("/dev/null", "r"); }

int rec_close(FILE *f) { return fclose(f); }

int rec_file_size(const char *path, struct stat *st) { return stat(path, st); }

int rec_hidden_secret(const struct rec_hidden *h) { return h->secret; }
