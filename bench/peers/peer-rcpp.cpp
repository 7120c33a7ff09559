// Peer loops with Rcpp: an Rcpp::XPtr made around an address, and one made from an
// external pointer and dereferenced with its checks or without; and a tiny C function with
// one handle argument bound as Rcpp::compileAttributes() binds it with rng = false. Built
// only when Rcpp is installed; the runner loads Rcpp's namespace first, since XPtr reaches
// Rcpp's registered routines.
#include <Rcpp.h>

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
        Rcpp::XPtr<int> p(&peer_cell, false);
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
        Rcpp::XPtr<int> p(ptr);
        acc += (uintptr_t)p.checked_get();
    }
    double t = peer_now() - t0;
    peer_sink = acc;
    return t;
}

double peer_get(SEXP ptr, long n) {
    uintptr_t acc = 0;
    double t0 = peer_now();
    for (long i = 0; i < n; i++) {
        Rcpp::XPtr<int> p(ptr);
        acc += (uintptr_t)p.get();
    }
    double t = peer_now() - t0;
    peer_sink = acc;
    return t;
}

// The native library being bound: a handle and a tiny function of it, as sqlite3_changes().
struct tiny_handle {
    int changes;
};
tiny_handle peer_tiny = {42};

__attribute__((noinline)) int tiny_changes(const tiny_handle *h) { return h->changes; }

// The binding as its author writes it: // [[Rcpp::export(rng = false)]]
int changes(Rcpp::XPtr<tiny_handle> h) { return tiny_changes(h); }

// An R function called from C++ through an Rcpp::Function, n times, with i as its argument.
double peer_callback(SEXP fn, long n) {
    Rcpp::Function f(fn);
    long acc = 0;
    double t0 = peer_now();
    for (long i = 0; i < n; i++) {
        acc += Rcpp::as<int>(f((int)i));
    }
    double t = peer_now() - t0;
    peer_sink = (uintptr_t)acc;
    return t;
}

// A C++ virtual method implemented in R: a class that holds an Rcpp::Function, called
// through its base.
struct PeerVisitor {
    virtual ~PeerVisitor() {}
    virtual int visit(int i) = 0;
};
struct RcppVisitor final : PeerVisitor {
    explicit RcppVisitor(SEXP fn) : f(fn) {}
    int visit(int i) override { return Rcpp::as<int>(f(i)); }
    Rcpp::Function f;
};

__attribute__((noinline)) long peer_visit_all(PeerVisitor *v, long n) {
    long acc = 0;
    for (long i = 0; i < n; i++) {
        acc += v->visit((int)i);
    }
    return acc;
}

double peer_override(SEXP fn, long n) {
    RcppVisitor v(fn);
    double t0 = peer_now();
    long acc = peer_visit_all(&v, n);
    double t = peer_now() - t0;
    peer_sink = (uintptr_t)acc;
    return t;
}

}  // namespace

extern "C" {

// Runs the peer loop name ("make", or "deref" or "get" on ctx[0]) n times; returns the seconds.
SEXP bq_rcpp_time(SEXP name, SEXP ctx, SEXP n) {
    char msg[256] = "";
    double t = -1;
    try {
        const char *what = CHAR(STRING_ELT(name, 0));
        long count = (long)Rf_asReal(n);
        if (strcmp(what, "make") == 0) {
            t = peer_make(count);
        } else if (strcmp(what, "deref") == 0) {
            t = peer_deref(VECTOR_ELT(ctx, 0), count);
        } else if (strcmp(what, "get") == 0) {
            t = peer_get(VECTOR_ELT(ctx, 0), count);
        } else if (strcmp(what, "callback") == 0) {
            t = peer_callback(VECTOR_ELT(ctx, 0), count);
        } else if (strcmp(what, "override") == 0) {
            t = peer_override(VECTOR_ELT(ctx, 0), count);
        } else {
            snprintf(msg, sizeof msg, "no Rcpp peer loop named '%s'", what);
        }
    } catch (std::exception &e) {
        snprintf(msg, sizeof msg, "%s", e.what());
    }
    if (msg[0]) {
        Rf_error("%s", msg);
    }
    return Rf_ScalarReal(t);
}

// An XPtr made around the peer's cell, and the address it gives back, for the checks.
SEXP bq_rcpp_make(void) {
    Rcpp::XPtr<int> p(&peer_cell, false);
    return p;
}
SEXP bq_rcpp_deref(SEXP ptr) {
    Rcpp::XPtr<int> p(ptr);
    return Rf_ScalarReal((double)(uintptr_t)p.checked_get());
}

// The glue that compileAttributes() writes for changes() with rng = false.
SEXP bq_rcpp_changes(SEXP hSEXP) {
    BEGIN_RCPP
    Rcpp::RObject rcpp_result_gen;
    Rcpp::traits::input_parameter<Rcpp::XPtr<tiny_handle> >::type h(hSEXP);
    rcpp_result_gen = Rcpp::wrap(changes(h));
    return rcpp_result_gen;
    END_RCPP
}

// The handle as an XPtr, without a finalizer.
SEXP bq_rcpp_handle(void) {
    Rcpp::XPtr<tiny_handle> p(&peer_tiny, false);
    return p;
}

}  // extern "C"
