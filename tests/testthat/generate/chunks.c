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
