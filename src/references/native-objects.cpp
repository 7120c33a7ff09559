// Shared native objects: one state per native object (address and type tag), whatever number
// of R references point to it. A table keyed by address and tag finds the state of an object
// R already holds, so that a second reference (a library function that gives back a pointer R
// has) joins it instead of starting an owner of its own. The state records who ends the object
// (R, through an end function run once when the last reference is collected, or the library),
// whether it was ended by hand (every reference then reads as ended, with a clear message),
// the values kept alive with it (a pairlist shared as the protected value of each reference's
// external pointer, so that R's collector sees them through any reference) and its parent and
// children (a child lent by a function of its parent ends with the parent; a parent waits for
// its children before it is ended).
//
// A library function that gives back an address R holds gets the reference R already has
// (R_heldNativeReference): each state remembers one of its reference objects, as the value of
// the weak reference that finalizes that reference's pointer, so that R keeps the object as
// long as the pointer lives and until its finalizer has run. Given out again after the
// collector found it unreachable but before its finalizer ran, the reference lives again: the
// finalizer then ends nothing and the pointer is watched again by a new weak reference. That
// one is made later (at the next reference made or looked up), since R drops the weak
// references made while it runs finalizers; meanwhile the reference is preserved.
#include "../frame.h"

// The class definition of a class prepared by R_prepareReferenceClass, or null.
SEXP fast_prepared_class_def(SEXP prepared);

namespace {

const unsigned int NOBJ_MAGIC = 0x4e4f424au;

struct nobj {
    unsigned int magic;
    void *address;
    SEXP tag;
    void (*end)(void *);  // run once on the address when R owns the object
    size_t size;          // of a block R allocated
    bool block;           // the address is a block R allocated (freed after end)
    bool ended;           // ended by hand, or with its parent
    bool in_table;
    bool pending;  // no reference is left; waits for its children before it ends
    char how[160];
    int refs;
    SEXP head;        // the shared pairlist (valid while refs > 0)
    SEXP state;       // its first element: an external pointer to this record
    SEXP *ptrs;       // the references' external pointers, unprotected (each has a finalizer)
    SEXP object;      // the reference given out again, or null: the weak reference value of
    SEXP object_ptr;  // the finalizer of its external pointer, object_ptr (both unprotected)
    bool handed;      // object was given out again since object_ptr's finalizer was set
    bool reused;      // given out again at least once: R held it before
    int nptrs, cap;
    SEXP first[2];  // ptrs' storage until a third reference joins (no allocation for most)
    nobj *parent, *children, *sibling;
    nobj *next;              // hash chain
    void (*retain)(void *);  // of a counted type: takes one more count (end releases one)
    int counts;              // the counts R holds of a counted object (end runs that often)
};

void nobj_count_made(nobj *e);

nobj **nobj_buckets = NULL;
size_t nobj_nbuckets = 0;
size_t nobj_count = 0;  // in the table
int nobj_live = 0;      // records not yet freed

SEXP nobj_mark(void) {
    static SEXP sym = NULL;
    if (!sym) {
        sym = Rf_install(".quorvel_native_object");
    }
    return sym;
}

// The references given out again after the collector found them unreachable, waiting to be
// watched again: a preserved pairlist whose cells hold the reference object (CAR) and its
// external pointer (TAG) after a head cell.
SEXP nobj_revived = NULL;

SEXP nobj_ref_symbol(void) {
    static SEXP sym = NULL;
    if (!sym) {
        sym = Rf_install("ref");
    }
    return sym;
}

size_t nobj_hash(void *address, SEXP tag, size_t n) {
    uintptr_t h = ((uintptr_t)address >> 3) ^ ((uintptr_t)tag >> 4);
    h *= (uintptr_t)0x9E3779B97F4A7C15ULL;
    return (size_t)(h >> 11) & (n - 1);
}

bool nobj_grow(void) {
    if (nobj_count < nobj_nbuckets) {
        return true;
    }
    size_t n = nobj_nbuckets ? nobj_nbuckets * 2 : 64;
    nobj **buckets = static_cast<nobj **>(calloc(n, sizeof(nobj *)));
    if (!buckets) {
        return false;
    }
    for (size_t i = 0; i < nobj_nbuckets; i++) {
        nobj *e = nobj_buckets[i];
        while (e) {
            nobj *next = e->next;
            size_t h = nobj_hash(e->address, e->tag, n);
            e->next = buckets[h];
            buckets[h] = e;
            e = next;
        }
    }
    free(nobj_buckets);
    nobj_buckets = buckets;
    nobj_nbuckets = n;
    return true;
}

nobj *nobj_find(void *address, SEXP tag) {
    if (!nobj_nbuckets) {
        return NULL;
    }
    for (nobj *e = nobj_buckets[nobj_hash(address, tag, nobj_nbuckets)]; e; e = e->next) {
        if (e->address == address && e->tag == tag) {
            return e;
        }
    }
    return NULL;
}

void nobj_unlist(nobj *e) {
    if (!e->in_table) {
        return;
    }
    nobj **slot = &nobj_buckets[nobj_hash(e->address, e->tag, nobj_nbuckets)];
    while (*slot && *slot != e) {
        slot = &(*slot)->next;
    }
    if (*slot) {
        *slot = e->next;
    }
    e->in_table = false;
    nobj_count--;
}

// The external pointer of a reference object (or the pointer itself); null when there is none.
SEXP nobj_pointer(SEXP object) {
    if (TYPEOF(object) == EXTPTRSXP) {
        return object;
    }
    if (!Rf_isS4(object)) {
        return NULL;
    }
    // The slot as an attribute (what R_do_slot reads, without its checks); R_do_slot itself
    // for an object without one, so that its error stays R's.
    SEXP ptr = Rf_getAttrib(object, nobj_ref_symbol());
    if (ptr == R_NilValue) {
        ptr = R_do_slot(object, nobj_ref_symbol());
    }
    return TYPEOF(ptr) == EXTPTRSXP ? ptr : NULL;
}

// The state behind an external pointer, or null. A pointer whose address is not the object's
// (a copy of the protected value on another block) has none.
nobj *nobj_of_pointer(SEXP ptr) {
    if (!ptr) {
        return NULL;
    }
    SEXP head = R_ExternalPtrProtected(ptr);
    if (TYPEOF(head) != LISTSXP || TAG(head) != nobj_mark() || TYPEOF(CAR(head)) != EXTPTRSXP) {
        return NULL;
    }
    nobj *e = static_cast<nobj *>(R_ExternalPtrAddr(CAR(head)));
    if (!e || e->magic != NOBJ_MAGIC) {
        return NULL;
    }
    void *address = R_ExternalPtrAddr(ptr);
    if (address && address != e->address) {
        return NULL;
    }
    return e;
}

// Ends a record with no reference left, once it has no child: the end function, the block,
// then the parent, when it was waiting for this last child. Calls no R.
void nobj_finish(nobj *e) {
    while (e) {
        if (!e->ended && e->end) {
            for (int n = e->counts > 1 ? e->counts : 1; n > 0; n--) {
                e->end(e->address);
            }
        }
        if (e->block) {
            free(e->address);
        }
        nobj *parent = e->parent;
        if (parent) {
            nobj **slot = &parent->children;
            while (*slot && *slot != e) {
                slot = &(*slot)->sibling;
            }
            if (*slot) {
                *slot = e->sibling;
            }
        }
        e->magic = 0;
        if (e->ptrs != e->first) {
            free(e->ptrs);
        }
        free(e);
        nobj_live--;
        e = parent && parent->pending && !parent->children ? parent : NULL;
    }
}

// The finalizer of every reference's pointer: the last one collected ends the object.
void nobj_finalize(SEXP ptr) {
    nobj *e = nobj_of_pointer(ptr);
    if (!e) {
        return;
    }
    if (ptr == e->object_ptr) {
        if (e->handed) {
            // Given out again, perhaps after the collector found it: it may be in use. Kept
            // until it is watched again (the cell first: an allocation error changes nothing).
            // R no longer holds the object as the weak reference's value: protected here.
            SEXP object = PROTECT(e->object);
            if (!nobj_revived) {
                nobj_revived = Rf_cons(R_NilValue, R_NilValue);
                R_PreserveObject(nobj_revived);
            }
            SEXP cell = Rf_cons(object, CDR(nobj_revived));
            SET_TAG(cell, ptr);
            SETCDR(nobj_revived, cell);
            UNPROTECT(1); /* object, now in the preserved list */
            e->handed = false;
            return;
        }
        e->object = e->object_ptr = NULL;
    }
    // From the newest: R runs the finalizers of the references it collects at once newest
    // first, so that the one sought is nearly always the last.
    for (int i = e->nptrs - 1; i >= 0; i--) {
        if (e->ptrs[i] == ptr) {
            e->ptrs[i] = e->ptrs[--e->nptrs];
            break;
        }
    }
    R_ClearExternalPtr(ptr);
    if (--e->refs > 0) {
        return;
    }
    R_SetExternalPtrAddr(e->state, NULL);
    e->head = e->state = NULL;
    nobj_unlist(e);
    if (e->children) {
        e->pending = true;
    } else {
        nobj_finish(e);
    }
}

// Sets the finalizer of ptr. When object is its reference object, object is the weak
// reference's value, which R keeps while ptr lives: it can then be given out again. Returns
// whether it was.
bool nobj_watch(SEXP ptr, SEXP object) {
    if (object && Rf_isS4(object) && Rf_getAttrib(object, nobj_ref_symbol()) == ptr) {
        R_MakeWeakRefC(ptr, object, nobj_finalize, FALSE);
        return true;
    }
    R_RegisterCFinalizer(ptr, nobj_finalize);
    return false;
}

// Watches again the references given out after the collector found them: weak references
// are made here, outside R's run of finalizers.
void nobj_rewatch(void) {
    if (!nobj_revived) {
        return;
    }
    while (CDR(nobj_revived) != R_NilValue) {
        SEXP cell = CDR(nobj_revived);
        R_MakeWeakRefC(TAG(cell), CAR(cell), nobj_finalize, FALSE);
        SETCDR(nobj_revived, CDR(cell));
        nobj *e = nobj_of_pointer(TAG(cell));
        if (e && e->object_ptr == TAG(cell)) {
            e->handed = false;
        }
    }
}

// Adds ptr (of the reference object, or null) to the references of e. Raises (before anything
// changes) when memory runs out.
void nobj_add_pointer(nobj *e, SEXP ptr, SEXP object) {
    if (e->nptrs == e->cap) {
        int cap = e->cap * 2;
        SEXP *ptrs =
            static_cast<SEXP *>(e->ptrs == e->first ? malloc((size_t)cap * sizeof(SEXP))
                                                    : realloc(e->ptrs, (size_t)cap * sizeof(SEXP)));
        if (!ptrs) {
            frame_raise("cannot allocate the record of a native object's references");
        }
        if (e->ptrs == e->first) {
            memcpy(ptrs, e->first, sizeof e->first);
        }
        e->ptrs = ptrs;
        e->cap = cap;
    }
    if (nobj_watch(ptr, e->object ? NULL : object)) {
        e->object = object;
        e->object_ptr = ptr;
        e->handed = false;
    }
    e->ptrs[e->nptrs++] = ptr;
    e->refs++;
    R_SetExternalPtrProtected(ptr, e->head);
}

// The state of ptr, made or joined. block_size > 0 (or as_block) gives ptr a new zeroed block
// that R owns. *made tells whether the state is new. R objects first, then malloc: a failure
// leaves nothing behind. object is ptr's reference object, or null.
nobj *nobj_share(SEXP ptr, SEXP object, bool as_block, size_t block_size, int *made) {
    if (made) {
        *made = 0;
    }
    nobj *e = nobj_of_pointer(ptr);
    if (e) {
        return e;
    }
    if (R_ExternalPtrProtected(ptr) != R_NilValue) {
        frame_raise("the reference's pointer keeps a value of its own and cannot be shared");
    }
    void *address = R_ExternalPtrAddr(ptr);
    SEXP tag = R_ExternalPtrTag(ptr);
    if (!as_block) {
        if (!address) {
            frame_raise("a null address has no native object to share");
        }
        e = nobj_find(address, tag);
        if (e) {
            nobj_add_pointer(e, ptr, object);
            return e;
        }
    }
    SEXP state = PROTECT(R_MakeExternalPtr(NULL, R_NilValue, R_NilValue));
    SEXP head = PROTECT(Rf_cons(state, R_NilValue));
    SET_TAG(head, nobj_mark());
    // The finalizer before the record: until ptr's protected value is set it finds nothing.
    bool watched = nobj_watch(ptr, object);
    void *block = as_block ? calloc(1, block_size + 1) : NULL;
    e = static_cast<nobj *>(calloc(1, sizeof(nobj)));
    if ((as_block && !block) || !e || !nobj_grow()) {
        free(block);
        free(e);
        if (as_block) {
            frame_raisef("cannot allocate %.0f bytes for a %s", (double)block_size,
                         TYPEOF(tag) == SYMSXP ? R_CHAR(PRINTNAME(tag)) : "native object");
        }
        frame_raise("cannot allocate the record of a native object");
    }
    e->magic = NOBJ_MAGIC;
    e->address = as_block ? block : address;
    e->tag = tag;
    e->block = as_block;
    e->size = block_size;
    e->head = head;
    e->state = state;
    e->ptrs = e->first;
    e->cap = 2;
    if (watched) {
        e->object = object;
        e->object_ptr = ptr;
    }
    e->ptrs[e->nptrs++] = ptr;
    e->refs = 1;
    size_t h = nobj_hash(e->address, tag, nobj_nbuckets);
    e->next = nobj_buckets[h];
    nobj_buckets[h] = e;
    e->in_table = true;
    nobj_count++;
    nobj_live++;
    R_SetExternalPtrAddr(state, e);
    if (as_block) {
        R_SetExternalPtrAddr(ptr, block);
    }
    R_SetExternalPtrProtected(ptr, head);
    UNPROTECT(2); /* head, state */
    if (!as_block) {
        nobj_count_made(e);
    }
    if (made) {
        *made = 1;
    }
    return e;
}

// Keeps value (protected by the caller) with e under the symbol sym, replacing the value kept
// before under it.
void nobj_keep(nobj *e, SEXP sym, SEXP value) {
    SEXP head = e->head;
    for (SEXP cell = CDR(head); cell != R_NilValue; cell = CDR(cell)) {
        if (TAG(cell) == sym) {
            SETCAR(cell, value);
            return;
        }
    }
    SEXP cell = PROTECT(Rf_cons(value, CDR(head)));
    SET_TAG(cell, sym);
    SETCDR(head, cell);
    UNPROTECT(1); /* cell */
}

SEXP nobj_need_pointer(SEXP object, const char *what) {
    SEXP ptr = nobj_pointer(object);
    if (!ptr) {
        frame_raisef("%s must be a reference object, not an object of type %s", what,
                     frame_type_name(object));
    }
    return ptr;
}

// Marks e ended (how says by what), clears every reference's address and ends its lent
// children the same way; a child that R owns itself is let go of, still usable.
void nobj_end(nobj *e, const char *how) {
    if (!e->block) {
        e->ended = true;
        snprintf(e->how, sizeof e->how, "%s", how);
        nobj_unlist(e);
        for (int i = 0; i < e->nptrs; i++) {
            R_ClearExternalPtr(e->ptrs[i]);
        }
    } else {
        e->end = NULL;  // the block itself stays R's, readable
    }
    nobj *c = e->children;
    e->children = NULL;
    while (c) {
        nobj *next = c->sibling;
        c->parent = NULL;
        c->sibling = NULL;
        if (!c->ended && !c->end && !c->block) {
            char text[sizeof e->how];
            const char *name = TYPEOF(e->tag) == SYMSXP ? R_CHAR(PRINTNAME(e->tag)) : "object";
            snprintf(text, sizeof text, "the end of its parent %s (%s)", name, how);
            nobj_end(c, text);
        }
        if (c->pending && !c->children) {
            c->pending = false;
            nobj_finish(c);
        }
        c = next;
    }
}

// Whether object is of the class classDef defines (a class definition or a prepared class;
// R NULL: any class): the same name, and the same package when both say one.
bool nobj_class_is(SEXP object, SEXP classDef) {
    if (classDef == R_NilValue) {
        return true;
    }
    if (TYPEOF(classDef) == EXTPTRSXP) {
        classDef = fast_prepared_class_def(classDef);
        if (!classDef) {
            return false;
        }
    }
    if (!Rf_isS4(classDef)) {
        return false;
    }
    static SEXP class_name = NULL;
    if (!class_name) {
        class_name = Rf_install("className");
    }
    SEXP want = Rf_getAttrib(classDef, class_name);
    SEXP have = Rf_getAttrib(object, R_ClassSymbol);
    if (TYPEOF(want) != STRSXP || TYPEOF(have) != STRSXP || !LENGTH(want) || !LENGTH(have) ||
        strcmp(R_CHAR(STRING_ELT(want, 0)), R_CHAR(STRING_ELT(have, 0)))) {
        return false;
    }
    SEXP want_pkg = Rf_getAttrib(want, R_PackageSymbol);
    SEXP have_pkg = Rf_getAttrib(have, R_PackageSymbol);
    return TYPEOF(want_pkg) != STRSXP || TYPEOF(have_pkg) != STRSXP || !LENGTH(want_pkg) ||
           !LENGTH(have_pkg) ||
           !strcmp(R_CHAR(STRING_ELT(want_pkg, 0)), R_CHAR(STRING_ELT(have_pkg, 0)));
}

}  // namespace

extern "C" {

QUORVEL_API int R_shareNativeObject(SEXP object) {
    nobj_rewatch();
    SEXP ptr = nobj_pointer(object);
    if (!ptr || !R_ExternalPtrAddr(ptr)) {
        return 0;
    }
    int made;
    nobj_share(ptr, object, false, 0, &made);
    return made;
}

QUORVEL_API void *R_newOwnedBlock(SEXP object, size_t size) {
    SEXP ptr = nobj_need_pointer(object, "the owner of a block");
    if (R_ExternalPtrAddr(ptr) || R_ExternalPtrProtected(ptr) != R_NilValue) {
        frame_raise("a block is given only to a new reference whose address is null");
    }
    if (size > (size_t)PTRDIFF_MAX / 2) {
        frame_raisef("cannot allocate %.0f bytes", (double)size);
    }
    return nobj_share(ptr, object, true, size, NULL)->address;
}

QUORVEL_API void *R_ownedBlock(SEXP object, size_t *size) {
    nobj *e = nobj_of_pointer(nobj_pointer(object));
    if (!e || !e->block) {
        return NULL;
    }
    if (size) {
        *size = e->size;
    }
    return e->address;
}

QUORVEL_API void R_ownNativeObject(SEXP object, void (*end)(void *)) {
    SEXP ptr = nobj_need_pointer(object, "the object to own");
    if (!end) {
        frame_raise("the end function of a native object is a null routine");
    }
    nobj *e = nobj_of_pointer(ptr);
    if (!e) {
        if (!R_ExternalPtrAddr(ptr)) {
            frame_raise("attempting to own a NULL pointer");
        }
        e = nobj_share(ptr, object, false, 0, NULL);
    }
    if (e->ended) {
        frame_raisef("the %s was ended (by %s) and cannot be owned again",
                     TYPEOF(e->tag) == SYMSXP ? R_CHAR(PRINTNAME(e->tag)) : "object", e->how);
    }
    e->end = end;
}

QUORVEL_API void R_endNativeObject(SEXP object, const char *how) {
    SEXP ptr = nobj_pointer(object);
    if (!ptr) {
        return;
    }
    nobj *e = nobj_of_pointer(ptr);
    if (!e) {
        R_ClearExternalPtr(ptr);
        return;
    }
    if (!e->ended) {
        nobj_end(e, how ? how : "hand");
    }
}

QUORVEL_API void R_checkNativeObject(SEXP object, const char *arg) {
    SEXP ptr = nobj_pointer(object);
    if (!ptr || R_ExternalPtrAddr(ptr)) {
        return;
    }
    nobj *e = nobj_of_pointer(ptr);
    if (e && e->ended) {
        frame_raisef("argument '%s' refers to a %s that was ended by %s: it can no longer be used",
                     arg ? arg : "?",
                     TYPEOF(e->tag) == SYMSXP ? R_CHAR(PRINTNAME(e->tag)) : "native object",
                     e->how);
    }
}

QUORVEL_API int R_nativeObjectEnded(SEXP object) {
    nobj *e = nobj_of_pointer(nobj_pointer(object));
    return e && e->ended;
}

QUORVEL_API void R_keepWithNativeObject(SEXP object, const char *key, SEXP value) {
    SEXP ptr = nobj_need_pointer(object, "the object to keep a value with");
    PROTECT(value);
    nobj *e = nobj_of_pointer(ptr);
    if (!e) {
        if (!R_ExternalPtrAddr(ptr)) {
            frame_raise("a value cannot be kept with a NULL pointer");
        }
        e = nobj_share(ptr, object, false, 0, NULL);
    }
    nobj_keep(e, Rf_install(key), value);
    UNPROTECT(1); /* value */
}

QUORVEL_API SEXP R_keptWithNativeObject(SEXP object, const char *key) {
    nobj *e = nobj_of_pointer(nobj_pointer(object));
    if (!e || !e->head) {
        return R_NilValue;
    }
    // By name, so that nothing is allocated (a trampoline asks from inside a library).
    for (SEXP cell = CDR(e->head); cell != R_NilValue; cell = CDR(cell)) {
        if (TYPEOF(TAG(cell)) == SYMSXP && !strcmp(R_CHAR(PRINTNAME(TAG(cell))), key)) {
            return CAR(cell);
        }
    }
    return R_NilValue;
}

QUORVEL_API void R_setNativeParent(SEXP child, SEXP parent) {
    SEXP cptr = nobj_pointer(child);
    SEXP pptr = nobj_pointer(parent);
    if (!cptr || !pptr || !R_ExternalPtrAddr(cptr) || !R_ExternalPtrAddr(pptr)) {
        return;
    }
    nobj *c = nobj_share(cptr, child, false, 0, NULL);
    // Only an object new to R: one that R holds already (an alias) keeps its own relations.
    if (c->refs != 1 || c->reused || c->parent || c->ended) {
        return;
    }
    nobj *p = nobj_share(pptr, parent, false, 0, NULL);
    if (c == p || p->ended) {
        return;
    }
    for (nobj *a = p; a; a = a->parent) {
        if (a == c) {
            return; /* would be its own ancestor */
        }
    }
    static SEXP parent_sym = NULL;
    if (!parent_sym) {
        parent_sym = Rf_install("parent");
    }
    nobj_keep(c, parent_sym, parent);
    c->parent = p;
    c->sibling = p->children;
    p->children = c;
}

QUORVEL_API SEXP R_heldNativeReference(void *address, const char *typeName, SEXP classDef) {
    nobj_rewatch();
    if (!address || !typeName) {
        return R_NilValue;
    }
    nobj *e = nobj_find(address, Rf_install(typeName));
    // Not for a counted type: its references carry the counts handed over with them.
    if (!e || !e->object || e->ended || e->retain) {
        return R_NilValue;
    }
    SEXP object = e->object;
    if (Rf_getAttrib(object, nobj_ref_symbol()) != e->object_ptr ||
        R_ExternalPtrAddr(e->object_ptr) != address || !nobj_class_is(object, classDef)) {
        return R_NilValue;
    }
    e->handed = true;
    e->reused = true;
    return object;
}

QUORVEL_API int R_liveNativeObjects(void) {
    nobj_rewatch();
    return nobj_live;
}

QUORVEL_API SEXP R_nativeObjectInfo(SEXP object) {
    nobj *e = nobj_of_pointer(nobj_pointer(object));
    if (!e) {
        return R_NilValue;
    }
    int n = 0;
    for (nobj *c = e->children; c; c = c->sibling) {
        n++;
    }
    SEXP out = PROTECT(Rf_allocVector(INTSXP, 5));
    INTEGER(out)[0] = e->refs;
    INTEGER(out)[1] = e->end != NULL;
    INTEGER(out)[2] = e->ended;
    INTEGER(out)[3] = e->parent != NULL;
    INTEGER(out)[4] = n;
    const char *names[] = {"references", "owned", "ended", "parent", "children"};
    Rf_setAttrib(out, R_NamesSymbol, R_makeNames(names, 5));
    UNPROTECT(1); /* out */
    return out;
}

QUORVEL_API SEXP R_liveNativeObjectCount(void) { return Rf_ScalarInteger(R_liveNativeObjects()); }

}  // extern "C"

// Counted types and objects given to the library. A counted type (registered with its retain
// and release functions) has every native object R holds hold counts of R's own: one taken
// when R first wraps it, or the count that the function which gave the address handed over;
// the last reference collected releases them all. A native object given to the library (a
// call that takes ownership of an argument) is no longer ended by R: it becomes a lent child
// of its new owner, or is ended when R does not know the owner. A counted object keeps a
// count of R's through the call instead, so that its references stay usable.

namespace {

struct nobj_counted_type {
    SEXP tag;  // a symbol: never collected
    void (*retain)(void *);
    void (*release)(void *);
};

nobj_counted_type *nobj_counted = NULL;
int nobj_ncounted = 0, nobj_counted_cap = 0;

const nobj_counted_type *nobj_counted_of(SEXP tag) {
    for (int i = 0; i < nobj_ncounted; i++) {
        if (nobj_counted[i].tag == tag) {
            return &nobj_counted[i];
        }
    }
    return NULL;
}

// A new state of a counted type takes R's count. Calls no R and raises nothing.
void nobj_count_made(nobj *e) {
    const nobj_counted_type *t = nobj_ncounted ? nobj_counted_of(e->tag) : NULL;
    if (!t) {
        return;
    }
    e->retain = t->retain;
    e->end = t->release;
    t->retain(e->address);
    e->counts = 1;
}

const char *nobj_type_name(nobj *e) {
    return TYPEOF(e->tag) == SYMSXP ? R_CHAR(PRINTNAME(e->tag)) : "native object";
}

// The state of a live reference (made when it has none), or null for R NULL, a reference
// without an address, or an object that is no reference.
nobj *nobj_state_of(SEXP object) {
    SEXP ptr = nobj_pointer(object);
    if (!ptr || !R_ExternalPtrAddr(ptr)) {
        return NULL;
    }
    return nobj_share(ptr, object, false, 0, NULL);
}

// Makes e a lent child of owner when that is a live reference to another object that is no
// descendant of e; false when it cannot be. Moves e from the parent it had before.
bool nobj_reparent(nobj *e, SEXP owner) {
    nobj *p = owner == R_NilValue ? NULL : nobj_state_of(owner);
    if (!p || p == e || p->ended) {
        return false;
    }
    for (nobj *a = p; a; a = a->parent) {
        if (a == e) {
            return false;
        }
    }
    static SEXP parent_sym = NULL;
    if (!parent_sym) {
        parent_sym = Rf_install("parent");
    }
    // The kept value first: it may raise, and nothing has changed yet.
    nobj_keep(e, parent_sym, owner);
    if (e->parent) {
        nobj **slot = &e->parent->children;
        while (*slot && *slot != e) {
            slot = &(*slot)->sibling;
        }
        if (*slot) {
            *slot = e->sibling;
        }
    }
    e->parent = p;
    e->sibling = p->children;
    p->children = e;
    return true;
}

}  // namespace

extern "C" {

QUORVEL_API void R_countNativeType(const char *tag, void (*retain)(void *),
                                   void (*release)(void *)) {
    if (!tag || !retain || !release) {
        frame_raise("a counted type needs a tag, a retain and a release function");
    }
    SEXP sym = Rf_install(tag);
    for (int i = 0; i < nobj_ncounted; i++) {
        if (nobj_counted[i].tag == sym) {
            nobj_counted[i].retain = retain;
            nobj_counted[i].release = release;
            return;
        }
    }
    if (nobj_ncounted == nobj_counted_cap) {
        int cap = nobj_counted_cap ? nobj_counted_cap * 2 : 8;
        nobj_counted_type *t = static_cast<nobj_counted_type *>(
            realloc(nobj_counted, (size_t)cap * sizeof(nobj_counted_type)));
        if (!t) {
            frame_raise("cannot allocate the table of counted types");
        }
        nobj_counted = t;
        nobj_counted_cap = cap;
    }
    nobj_counted[nobj_ncounted].tag = sym;
    nobj_counted[nobj_ncounted].retain = retain;
    nobj_counted[nobj_ncounted].release = release;
    nobj_ncounted++;
}

QUORVEL_API int R_shareCountedNativeObject(SEXP object) {
    SEXP ptr = nobj_pointer(object);
    if (!ptr || !R_ExternalPtrAddr(ptr)) {
        return 0;
    }
    int made;
    nobj *e = nobj_share(ptr, object, false, 0, &made);
    if (!e->retain || e->ended) {
        return made;
    }
    if (made) {
        e->end(e->address); /* the count just taken: the one handed over stands for it */
    } else {
        e->counts++;
    }
    return made;
}

QUORVEL_API void R_releaseNativeCount(SEXP object, const char *how) {
    nobj *e = nobj_of_pointer(nobj_pointer(object));
    if (!e || e->ended) {
        return;
    }
    if (e->retain && e->counts > 1) {
        e->counts--;
        return;
    }
    e->counts = 0;
    nobj_end(e, how ? how : "hand");
}

QUORVEL_API int R_nativeObjectCounts(SEXP object) {
    nobj *e = nobj_of_pointer(nobj_pointer(object));
    return e && e->retain && !e->ended ? e->counts : 0;
}

QUORVEL_API void R_prepareToGiveNativeObject(SEXP object) {
    nobj *e = nobj_state_of(object);
    if (!e || e->ended) {
        return;
    }
    if (e->block) {
        frame_raisef("the %s is memory that R allocated: it cannot be given to the library",
                     nobj_type_name(e));
    }
    if (e->retain && e->counts == 1) {
        e->retain(e->address);
        e->counts = 2;
    }
}

QUORVEL_API void R_giveNativeObject(SEXP object, SEXP owner, const char *how) {
    nobj *e = nobj_state_of(object);
    if (!e || e->ended || e->block) {
        return;
    }
    if (e->retain) {
        if (e->counts > 1) {
            e->counts--;
            return;
        }
        e->counts = 0;
        nobj_end(e, how ? how : "the library");
        return;
    }
    e->end = NULL;
    if (!nobj_reparent(e, owner)) {
        nobj_end(e, how ? how : "the library");
    }
}

}  // extern "C"
