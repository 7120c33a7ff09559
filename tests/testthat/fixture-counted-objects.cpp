// Glue fixture for counted native objects and objects given to the library: counted cells
// (a count and an id) whose release frees the cell at zero and logs its id, and plain cells
// that a "library" list takes over and frees by itself.
#include <Quorvel.h>

#include <cstdlib>

namespace {

struct fx_cnt_cell {
    int count;
    int id;
};

int fx_cnt_freed[64];
int fx_cnt_nfreed = 0;
// The counts (of counted cells) and the plain cells that the library was given.
void *fx_cnt_taken[64];
bool fx_cnt_taken_counted[64];
int fx_cnt_ntaken = 0;

void fx_cnt_retain(void *address) { static_cast<fx_cnt_cell *>(address)->count++; }

void fx_cnt_release(void *address) {
    fx_cnt_cell *c = static_cast<fx_cnt_cell *>(address);
    if (--c->count == 0) {
        if (fx_cnt_nfreed < 64) {
            fx_cnt_freed[fx_cnt_nfreed] = c->id;
        }
        fx_cnt_nfreed++;
        free(c);
    }
}

void fx_cnt_free_plain(void *address) { free(address); }

void *fx_cnt_address(SEXP x) {
    R_checkNativeObject(x, "x");
    void *address = R_getNativeReference(x, "x", NULL);
    if (!address) {
        Rf_error("%s", "x has no address");
    }
    return address;
}

}  // namespace

extern "C" {

SEXP fx_cnt_register(void) {
    R_countNativeType("fx_counted", fx_cnt_retain, fx_cnt_release);
    return R_NilValue;
}

// A reference to a new counted cell: its count handed to R (given TRUE) or kept by the
// library (a borrowed address: R takes a count of its own; the library's stays taken).
SEXP fx_cnt_new(SEXP id, SEXP given) {
    if (fx_cnt_ntaken >= 64) {
        Rf_error("%s", "fx_cnt_new: too many cells");
    }
    SEXP object = PROTECT(R_createNativeReference(NULL, "intPtr", "fx_counted"));
    fx_cnt_cell *c = static_cast<fx_cnt_cell *>(malloc(sizeof(fx_cnt_cell)));
    if (!c) {
        Rf_error("%s", "fx_cnt_new: out of memory");
    }
    c->count = 1;
    c->id = Rf_asInteger(id);
    R_SetExternalPtrAddr(R_do_slot(object, Rf_install("ref")), c);
    if (Rf_asLogical(given)) {
        R_shareCountedNativeObject(object);
    } else {
        fx_cnt_taken_counted[fx_cnt_ntaken] = true;
        fx_cnt_taken[fx_cnt_ntaken++] = c;
        R_shareNativeObject(object);
    }
    UNPROTECT(1); /* object */
    return object;
}

// Another reference to the object of x, as a function giving the address back would make
// (handing over a new count when given is TRUE).
SEXP fx_cnt_alias(SEXP x, SEXP given) {
    fx_cnt_cell *c = static_cast<fx_cnt_cell *>(fx_cnt_address(x));
    SEXP object = PROTECT(R_createNativeReference(c, "intPtr", "fx_counted"));
    if (Rf_asLogical(given)) {
        c->count++;
        R_shareCountedNativeObject(object);
    } else {
        R_shareNativeObject(object);
    }
    UNPROTECT(1); /* object */
    return object;
}

// The cell's count and the counts R holds of it.
SEXP fx_cnt_counts(SEXP x) {
    fx_cnt_cell *c = static_cast<fx_cnt_cell *>(fx_cnt_address(x));
    SEXP out = PROTECT(Rf_allocVector(INTSXP, 2));
    INTEGER(out)[0] = c->count;
    INTEGER(out)[1] = R_nativeObjectCounts(x);
    UNPROTECT(1); /* out */
    return out;
}

// The release function called by hand on x.
SEXP fx_cnt_unref(SEXP x) {
    fx_cnt_release(fx_cnt_address(x));
    R_releaseNativeCount(x, "fx_cnt_unref()");
    return R_NilValue;
}

// A call that takes x over (owner: its new owner, or R NULL): a counted cell's count, or a
// plain cell (R_createNativeReference's cells of the shared-objects fixture) itself.
SEXP fx_cnt_give(SEXP x, SEXP owner) {
    void *address = fx_cnt_address(x);
    if (fx_cnt_ntaken >= 64) {
        Rf_error("%s", "fx_cnt_give: too many taken");
    }
    R_prepareToGiveNativeObject(x);
    fx_cnt_taken_counted[fx_cnt_ntaken] = R_nativeObjectCounts(x) > 0;
    fx_cnt_taken[fx_cnt_ntaken++] = address;
    R_giveNativeObject(x, owner, "fx_cnt_give()");
    return R_NilValue;
}

// The library gives up what it was given (and the counts of borrowed cells).
SEXP fx_cnt_drop_taken(void) {
    while (fx_cnt_ntaken > 0) {
        fx_cnt_ntaken--;
        if (fx_cnt_taken_counted[fx_cnt_ntaken]) {
            fx_cnt_release(fx_cnt_taken[fx_cnt_ntaken]);
        } else {
            fx_cnt_free_plain(fx_cnt_taken[fx_cnt_ntaken]);
        }
    }
    return R_NilValue;
}

// The ids of the counted cells freed since the last call.
SEXP fx_cnt_freed_ids(void) {
    int n = fx_cnt_nfreed < 64 ? fx_cnt_nfreed : 64;
    SEXP out = PROTECT(Rf_allocVector(INTSXP, n));
    for (int i = 0; i < n; i++) {
        INTEGER(out)[i] = fx_cnt_freed[i];
    }
    fx_cnt_nfreed = 0;
    UNPROTECT(1); /* out */
    return out;
}

}  // extern "C"
