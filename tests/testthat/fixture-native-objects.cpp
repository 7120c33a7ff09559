// Glue fixture for shared native objects: cells holding an int id, made with malloc and ended
// by an end function that logs the id and frees the cell, so that a test sees which objects
// were ended, how often and in which order.
#include <Quorvel.h>

#include <cstdlib>

namespace {

int fx_nobj_log[64];
// The cells the "library" keeps (lent to R), freed by fx_nobj_free_lent.
int *fx_nobj_lent[64];
int fx_nobj_nlent = 0;
int fx_nobj_nlog = 0;

void fx_nobj_end_cell(void *address) {
    int *cell = static_cast<int *>(address);
    if (fx_nobj_nlog < 64) {
        fx_nobj_log[fx_nobj_nlog] = *cell;
    }
    fx_nobj_nlog++;
    free(cell);
}

}  // namespace

extern "C" {

// A reference of class intPtr to a new cell holding id, shared; R owns it when own is TRUE,
// the library when FALSE (freed by fx_nobj_free_lent); NA: lent, until R is given it.
SEXP fx_nobj_new(SEXP id, SEXP own) {
    SEXP object = PROTECT(R_createNativeReference(NULL, "intPtr", "fx_cell"));
    int *cell = static_cast<int *>(malloc(sizeof(int)));
    if (!cell) {
        Rf_error("%s", "fx_nobj_new: out of memory");
    }
    *cell = Rf_asInteger(id);
    R_SetExternalPtrAddr(R_do_slot(object, Rf_install("ref")), cell);
    R_shareNativeObject(object);
    int owned = Rf_asLogical(own);
    if (owned == TRUE) {
        R_ownNativeObject(object, fx_nobj_end_cell);
    } else if (owned == FALSE && fx_nobj_nlent < 64) {
        fx_nobj_lent[fx_nobj_nlent++] = cell;
    }
    UNPROTECT(1); /* object */
    return object;
}

// The library frees the cells it lent (R's references to them must be gone or ended).
SEXP fx_nobj_free_lent(void) {
    while (fx_nobj_nlent > 0) {
        free(fx_nobj_lent[--fx_nobj_nlent]);
    }
    return R_NilValue;
}

// A second reference to the object of x, as a library function giving it back would make;
// 1 in attribute "new" when it made a state.
SEXP fx_nobj_alias(SEXP x) {
    void *address = R_getNativeReference(x, "x", NULL);
    SEXP object = PROTECT(R_createNativeReference(address, "intPtr", "fx_cell"));
    int made = R_shareNativeObject(object);
    Rf_setAttrib(object, Rf_install("new"), Rf_ScalarLogical(made));
    UNPROTECT(1); /* object */
    return object;
}

// Ends the object of x by hand: the end function, then the run-time told.
SEXP fx_nobj_end(SEXP x) {
    R_checkNativeObject(x, "x");
    fx_nobj_end_cell(R_getNativeReference(x, "x", NULL));
    R_endNativeObject(x, "fx_nobj_end()");
    return R_NilValue;
}

// The id in the cell, through the check that names an ended object.
SEXP fx_nobj_value(SEXP x) {
    R_checkNativeObject(x, "x");
    return Rf_ScalarInteger(*static_cast<int *>(R_getNativeReference(x, "x", NULL)));
}

SEXP fx_nobj_parent(SEXP child, SEXP parent) {
    R_setNativeParent(child, parent);
    return R_NilValue;
}

SEXP fx_nobj_keep(SEXP x, SEXP key, SEXP value) {
    R_keepWithNativeObject(x, CHAR(STRING_ELT(key, 0)), value);
    return R_NilValue;
}

SEXP fx_nobj_kept(SEXP x, SEXP key) { return R_keptWithNativeObject(x, CHAR(STRING_ELT(key, 0))); }

// A reference to a new zeroed block of n bytes that R owns, ended (logging id) before it is
// freed when own is TRUE; the block's size as attribute "size".
SEXP fx_nobj_block(SEXP n, SEXP own) {
    SEXP object = PROTECT(R_createNativeReference(NULL, "intPtr", "fx_block"));
    R_newOwnedBlock(object, (size_t)Rf_asInteger(n));
    size_t size = 0;
    int *data = static_cast<int *>(R_ownedBlock(object, &size));
    if (size >= sizeof(int)) {
        data[0] = 99;
    }
    if (Rf_asLogical(own)) {
        R_ownNativeObject(object, [](void *address) {
            if (fx_nobj_nlog < 64) {
                fx_nobj_log[fx_nobj_nlog] = *static_cast<int *>(address);
            }
            fx_nobj_nlog++;
        });
    }
    Rf_setAttrib(object, Rf_install("size"), Rf_ScalarReal((double)size));
    UNPROTECT(1); /* object */
    return object;
}

// The reference R holds for the object of x, of class cls ("" for any), or NULL.
SEXP fx_nobj_held(SEXP x, SEXP cls) {
    void *address = R_getNativeReference(x, "x", NULL);
    const char *name = CHAR(STRING_ELT(cls, 0));
    SEXP def = PROTECT(*name ? R_do_MAKE_CLASS(name) : R_NilValue);
    SEXP held = R_heldNativeReference(address, "fx_cell", def);
    UNPROTECT(1); /* def */
    return held;
}

// Ends the object of x by hand, then asks for the reference R holds at its address.
SEXP fx_nobj_end_held(SEXP x) {
    void *address = R_getNativeReference(x, "x", NULL);
    fx_nobj_end(x);
    return R_heldNativeReference(address, "fx_cell", R_NilValue);
}

// What glue does with an address a library gives back (here x's): the reference R holds,
// else a new one sharing the object's state; R owns it when own is TRUE.
SEXP fx_nobj_take(SEXP x, SEXP own) {
    void *address = R_getNativeReference(x, "x", NULL);
    SEXP object = R_heldNativeReference(address, "fx_cell", R_NilValue);
    if (object == R_NilValue) {
        object = R_createNativeReference(address, "intPtr", "fx_cell");
    }
    PROTECT(object);
    R_shareNativeObject(object);
    if (Rf_asLogical(own) == TRUE) {
        R_ownNativeObject(object, fx_nobj_end_cell);
    }
    UNPROTECT(1); /* object */
    return object;
}

// Whether a and b are the same R object (not only identical()).
SEXP fx_nobj_same(SEXP a, SEXP b) { return Rf_ScalarLogical(a == b); }

// A reference asked for while R collects it: a cell R owns is dropped with a probe whose
// finalizer (run first, as the newer) asks for the cell's reference while the cell's own
// finalizer waits. Returns what the probe got.
SEXP fx_nobj_revived = NULL;
void *fx_nobj_revive_address = NULL;

void fx_nobj_probe(SEXP) {
    SET_VECTOR_ELT(fx_nobj_revived, 0,
                   R_heldNativeReference(fx_nobj_revive_address, "fx_cell", R_NilValue));
}

SEXP fx_nobj_revive(SEXP id) {
    if (!fx_nobj_revived) {
        fx_nobj_revived = Rf_allocVector(VECSXP, 1);
        R_PreserveObject(fx_nobj_revived);
    }
    SET_VECTOR_ELT(fx_nobj_revived, 0, R_NilValue);
    SEXP own = PROTECT(Rf_ScalarLogical(TRUE));
    SEXP x = PROTECT(fx_nobj_new(id, own));
    fx_nobj_revive_address = R_ExternalPtrAddr(R_do_slot(x, Rf_install("ref")));
    SEXP probe = PROTECT(R_MakeExternalPtr(NULL, R_NilValue, R_NilValue));
    R_RegisterCFinalizer(probe, fx_nobj_probe);
    UNPROTECT(3); /* probe, x, own */
    R_gc();
    SEXP out = VECTOR_ELT(fx_nobj_revived, 0);
    SET_VECTOR_ELT(fx_nobj_revived, 0, R_NilValue);
    return out;
}

SEXP fx_nobj_info(SEXP x) { return R_nativeObjectInfo(x); }

SEXP fx_nobj_live(void) { return Rf_ScalarInteger(R_liveNativeObjects()); }

// The ids ended so far, in order; and the log emptied.
SEXP fx_nobj_ended(void) {
    int n = fx_nobj_nlog < 64 ? fx_nobj_nlog : 64;
    SEXP out = PROTECT(Rf_allocVector(INTSXP, n));
    for (int i = 0; i < n; i++) {
        INTEGER(out)[i] = fx_nobj_log[i];
    }
    fx_nobj_nlog = 0;
    UNPROTECT(1); /* out */
    return out;
}

}  // extern "C"
