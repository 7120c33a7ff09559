#include "chunks.h"

/* Pieces of one array, so that reading past a length reads the next piece. */
static const char text[] = "abcdefXYZ";
static const unsigned char bytes[] = {0, 1, 255, 7, 9};

int chunk_text_each(chunk_text visit, void *data) {
    visit(data, text, 3);
    visit(data, text + 3, 3);
    visit(data, text + 6, 0);
    return 3;
}

int chunk_bytes_each(chunk_bytes visit, void *data) {
    visit(data, bytes, 4);
    visit(data, bytes + 4, 0);
    return 2;
}

size_t chunk_fill_once(chunk_fill fill, void *data) {
    unsigned char buffer[16] = {1, 2, 3};
    return fill(buffer, sizeof buffer, data);
}

static int pair_token = 7;

/* The library's own memory comes first, the user data second. */
int chunk_pair_guess(chunk_pair visit, void *data) { return visit(&pair_token, data); }
int chunk_pair_named(chunk_pair visit, void *data) { return visit(&pair_token, data); }
