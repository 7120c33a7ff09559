// Ownership without noise: a finalizer that frees a malloc block silently, and native
// destructors (deflateEnd, sqlite3_close_v2 wrapped by glue) run once when R collects a
// pointer. R hands a C finalizer only the pointer, so each pointer's destructor is kept in a
// small table keyed by the pointer, from registration until its finalizer runs.
#include "native-buffers.h"

namespace {

typedef void (*own_destroy_t)(void *);

struct own_entry {
    SEXP key;  // the external pointer; R keeps it alive until its finalizer has run
    own_destroy_t destroy;
    own_entry *next;
};

// Chained hash table from pointer to destructor; malloc memory, grown by doubling.
own_entry **own_buckets = NULL;
size_t own_nbuckets = 0;
size_t own_count = 0;

size_t own_hash(SEXP key, size_t nbuckets) {
    uintptr_t h = (uintptr_t)key >> 4;
    h *= (uintptr_t)0x9E3779B97F4A7C15ULL;
    return (size_t)(h >> 7) & (nbuckets - 1);
}

own_entry **own_slot(SEXP key) {
    if (!own_nbuckets) {
        return NULL;
    }
    own_entry **slot = &own_buckets[own_hash(key, own_nbuckets)];
    while (*slot && (*slot)->key != key) {
        slot = &(*slot)->next;
    }
    return slot;
}

// Doubles the table when it is full; false when memory runs out (the table is then unchanged).
bool own_grow(void) {
    if (own_count < own_nbuckets) {
        return true;
    }
    size_t n = own_nbuckets ? own_nbuckets * 2 : 64;
    own_entry **buckets = static_cast<own_entry **>(calloc(n, sizeof(own_entry *)));
    if (!buckets) {
        return false;
    }
    for (size_t i = 0; i < own_nbuckets; i++) {
        own_entry *e = own_buckets[i];
        while (e) {
            own_entry *next = e->next;
            size_t h = own_hash(e->key, n);
            e->next = buckets[h];
            buckets[h] = e;
            e = next;
        }
    }
    free(own_buckets);
    own_buckets = buckets;
    own_nbuckets = n;
    return true;
}

// The finalizer of pointers with a destructor: takes the entry out, runs the destructor on the
// address and clears the pointer. A pointer without an entry (or a null address) is left alone.
void own_run_destructor(SEXP ptr) {
    own_entry **slot = own_slot(ptr);
    if (!slot || !*slot) {
        return;
    }
    own_entry *e = *slot;
    *slot = e->next;
    own_count--;
    own_destroy_t destroy = e->destroy;
    free(e);
    void *address = R_ExternalPtrAddr(ptr);
    if (!address) {
        return;
    }
    destroy(address);
    R_ClearExternalPtr(ptr);
}

}  // namespace

extern "C" {

// Frees the block and clears the pointer, without a line; a null address does nothing.
QUORVEL_API void QuietAllocFinalizer(SEXP pointer) { frame_free_block(pointer, false); }

// Ties destroy to the pointer of object: it runs once, on the address, when R collects it.
QUORVEL_API void R_addNativeDestructor(SEXP object, void (*destroy)(void *)) {
    SEXP ptr = vals_extptr(object, "the object to destroy");
    if (!R_ExternalPtrAddr(ptr)) {
        frame_raise("attempting to add a destructor to a NULL pointer");
    }
    if (!destroy) {
        frame_raise("the native destructor is a null routine");
    }
    own_entry **slot = own_slot(ptr);
    if (slot && *slot) {
        frame_raise("the pointer has a native destructor already");
    }
    // The finalizer first (it allocates in R and may raise): until the entry exists it finds
    // nothing to run, so a failure below leaves a harmless finalizer and no destructor.
    R_RegisterCFinalizer(ptr, own_run_destructor);
    own_entry *e = static_cast<own_entry *>(malloc(sizeof(own_entry)));
    if (!e || !own_grow()) {
        free(e);
        frame_raise("cannot allocate the record of a native destructor");
    }
    size_t h = own_hash(ptr, own_nbuckets);
    e->key = ptr;
    e->destroy = destroy;
    e->next = own_buckets[h];
    own_buckets[h] = e;
    own_count++;
}

// .Call form: the destructor is the address of an external pointer (a native routine).
QUORVEL_API SEXP R_RCppReference_addDestructor(SEXP object, SEXP routine) {
    if (TYPEOF(routine) != EXTPTRSXP) {
        frame_raisef(
            "the native destructor must be an external pointer to a routine, not an "
            "object of type %s",
            frame_type_name(routine));
    }
    R_addNativeDestructor(object, reinterpret_cast<own_destroy_t>(R_ExternalPtrAddr(routine)));
    return object;
}

}  // extern "C"
