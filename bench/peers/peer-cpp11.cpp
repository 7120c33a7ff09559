// Peer loops with cpp11: a cpp11::external_pointer made around an address, and one made
// from an external pointer and dereferenced; and a tiny C function with one handle argument
// bound as cpp11::cpp_register() binds it. Built only when cpp11 is installed.
#include <cpp11/declarations.hpp>
#include <cpp11/external_pointer.hpp>
#include <cpp11/function.hpp>
#include <cpp11/as.hpp>
#include <cstdint>
#include <cstring>
#include <ctime>

namespace {

int peer_cell;
volatile uintptr_t peer_sink;

double peer_now() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double)ts.tv_sec + (double)ts.tv_nsec * 1e-9;
}

double peer_make(long n) {
    uintptr_t acc = 0;
    double t0 = peer_now();
    for (long i = 0; i < n; i++) {
        cpp11::external_pointer<int> p(&peer_cell, false, false);
        acc += (uintptr_t)(SEXP)p;
    }
    double t = peer_now() - t0;
    peer_sink = acc;
    return t;
}

double peer_deref(SEXP ptr, long n) {
    uintptr_t acc = 0;
    double t0 = peer_now();
    for (long i = 0; i < n; i++) {
        cpp11::external_pointer<int> p(ptr);
        acc += (uintptr_t)p.get();
    }
    double t = peer_now() - t0;
    peer_sink = acc;
    return t;
}

// An R function called from C++ through a cpp11::function, n times, with i as its argument.
double peer_callback(SEXP fn, long n) {
    cpp11::function f(fn);
    long acc = 0;
    double t0 = peer_now();
    for (long i = 0; i < n; i++) {
        acc += cpp11::as_cpp<int>(f((int)i));
    }
    double t = peer_now() - t0;
    peer_sink = (uintptr_t)acc;
    return t;
}

// The native library being bound: a handle and a tiny function of it, as sqlite3_changes().
struct tiny_handle {
    int changes;
};
tiny_handle peer_tiny = {42};

__attribute__((noinline)) int tiny_changes(const tiny_handle *h) { return h->changes; }

// The binding as its author writes it: [[cpp11::register]]
int changes(cpp11::external_pointer<tiny_handle> h) { return tiny_changes(h.get()); }

}  // namespace

extern "C" {

// Runs the peer loop name ("make" or "deref", on ctx[0]) n times; returns the seconds.
SEXP bq_cpp11_time(SEXP name, SEXP ctx, SEXP n) {
    char msg[256] = "";
    double t = -1;
    try {
        const char *what = CHAR(STRING_ELT(name, 0));
        long count = (long)Rf_asReal(n);
        if (strcmp(what, "make") == 0) {
            t = peer_make(count);
        } else if (strcmp(what, "deref") == 0) {
            t = peer_deref(VECTOR_ELT(ctx, 0), count);
        } else if (strcmp(what, "callback") == 0) {
            t = peer_callback(VECTOR_ELT(ctx, 0), count);
        } else {
            snprintf(msg, sizeof msg, "no cpp11 peer loop named '%s'", what);
        }
    } catch (std::exception &e) {
        snprintf(msg, sizeof msg, "%s", e.what());
    }
    if (msg[0]) {
        Rf_error("%s", msg);
    }
    return Rf_ScalarReal(t);
}

SEXP bq_cpp11_make(void) {
    cpp11::external_pointer<int> p(&peer_cell, false, false);
    return p;
}
SEXP bq_cpp11_deref(SEXP ptr) {
    cpp11::external_pointer<int> p(ptr);
    return Rf_ScalarReal((double)(uintptr_t)p.get());
}

// The glue that cpp_register() writes for changes().
SEXP bq_cpp11_changes(SEXP h) {
    BEGIN_CPP11
    return cpp11::as_sexp(
        changes(cpp11::as_cpp<cpp11::decay_t<cpp11::external_pointer<tiny_handle> > >(h)));
    END_CPP11
}

// The handle as an external_pointer, without a finalizer.
SEXP bq_cpp11_handle(void) {
    cpp11::external_pointer<tiny_handle> p(&peer_tiny, false, false);
    return p;
}

}  // extern "C"
