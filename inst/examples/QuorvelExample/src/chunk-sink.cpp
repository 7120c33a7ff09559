// Chunk sinks: a small C++ class, derived from RDerivedClass, whose virtual methods are
// implemented by R functions. zq_deflate_to() compresses a byte buffer and hands each chunk
// of output to a sink through its virtual write(), then calls close(). A sink's own method
// list must name "write"; "close" falls back to the class's default list.
#include <string.h>

#include <new>

#include "example.h"

namespace {

// The fallback method list of every sink, set once at load time; preserved until unload.
SEXP default_methods = NULL;

class ChunkSink final : public RDerivedClass {
  public:
    explicit ChunkSink(SEXP methods) : RDerivedClass(methods) {}

    SEXP R_getDefaultMethods() const override { return default_methods; }

    // Receives a chunk of output: calls the R method "write" with it as a raw vector, under
    // cb's guard. False when the call failed (or had failed before); cb keeps the failure.
    bool write(RCallback *cb, const unsigned char *bytes, int length) {
        SEXP fn = lookupFunction("write");
        if (!fn) {
            raiseRError(R_NilValue);
        }
        SEXP chunk = PROTECT(Rf_allocVector(RAWSXP, length));
        memcpy(RAW(chunk), bytes, (size_t)length);
        SEXP call = PROTECT(Rf_lang2(fn, chunk));
        bool ok = callMethodGuarded(call, cb) != NULL;
        UNPROTECT(2); /* call, chunk */
        return ok;
    }

    // Called once after the last chunk: calls the R method "close", under cb's guard.
    bool close(RCallback *cb) {
        SEXP fn = lookupFunction("close");
        if (!fn) {
            raiseRError(R_NilValue);
        }
        SEXP call = PROTECT(Rf_lang1(fn));
        bool ok = callMethodGuarded(call, cb) != NULL;
        UNPROTECT(1); /* call */
        return ok;
    }
};

// The address that a sink's reference object holds is the instance's RDerivedClass part.
ChunkSink *sink_from_address(void *address) {
    return static_cast<ChunkSink *>(static_cast<RDerivedClass *>(address));
}

// Runs when R collects a sink's pointer: gives back the method list, deletes the instance.
void sink_finalizer(SEXP ptr) {
    void *address = R_ExternalPtrAddr(ptr);
    if (!address) {
        return;
    }
    ChunkSink *sink = sink_from_address(address);
    sink->R_setMethods(R_NilValue);
    delete sink;
    R_ClearExternalPtr(ptr);
}

}  // namespace

SEXP zq_sink_new(SEXP methods) {
    SEXP object =
        PROTECT(R_createNativeReferenceFromPrepared(NULL, zq_class("chunkSink"), "ChunkSink"));
    SEXP fin = PROTECT(zq_finalizer_pointer(sink_finalizer));
    ChunkSink *sink = new (std::nothrow) ChunkSink(methods);
    if (!sink) {
        Rf_error("%s", "cannot allocate a chunk sink");
    }
    SEXP ptr = R_do_slot(object, Rf_install("ref"));
    R_SetExternalPtrAddr(ptr, static_cast<RDerivedClass *>(sink));
    R_RCppReference_addFinalizer(ptr, fin);
    UNPROTECT(2); /* fin, object */
    return object;
}

SEXP zq_sink_set_defaults(SEXP methods) {
    zq_sink_release_defaults();
    R_PreserveObject(methods); /* released by zq_sink_release_defaults */
    default_methods = methods;
    return R_NilValue;
}

void zq_sink_release_defaults(void) {
    if (default_methods) {
        R_ReleaseObject(default_methods);
        default_methods = NULL;
    }
}

// Compresses the whole input buffer with a deflate stream, handing each chunk of at most
// chunk_size bytes to the sink; returns zlib's last return code, Z_STREAM_END. The sink's
// methods run under a callback context: an error in one stops the loop, the stream lets go
// of the buffers (which R may collect), and only then is the error raised.
SEXP zq_deflate_to(SEXP stream, SEXP input, SEXP sink_object, SEXP chunk_size) {
    zq_stream *s = zq_resolve_stream(stream);
    if (s->inflating) {
        Rf_error("%s", "'stream' is an inflate stream; compressing needs a deflate stream");
    }
    int in_length;
    unsigned char *in = zq_buffer_address(input, &in_length);
    ChunkSink *sink = sink_from_address(R_getNativeReferenceFast(sink_object, "sink", "ChunkSink"));
    int size = Rf_asInteger(chunk_size);
    if (size == NA_INTEGER || size < 1) {
        Rf_error("%s", "'chunkSize' must be a positive number of bytes");
    }
    SEXP write_fn = sink->lookupFunction("write");
    if (!write_fn) {
        sink->raiseRError(R_NilValue);
    }
    // An R vector as the output buffer, so that an error leaks nothing; the context is owned
    // by an external pointer until the end, so that a raise on the way releases it too.
    SEXP out = PROTECT(Rf_allocVector(RAWSXP, size));
    RCallback *cb = R_newCallback(write_fn);
    SEXP owner = PROTECT(R_callbackPointer(cb));
    z_stream *strm = &s->strm;
    strm->next_in = in;
    strm->avail_in = (uInt)in_length;
    int rc;
    bool ok = true;
    do {
        strm->next_out = RAW(out);
        strm->avail_out = (uInt)size;
        rc = deflate(strm, Z_FINISH);
        if (rc == Z_STREAM_ERROR) {
            strm->next_in = NULL;
            strm->next_out = NULL;
            zq_raise(rc, "deflate", strm, NULL);
        }
        int produced = size - (int)strm->avail_out;
        if (produced > 0) {
            ok = sink->write(cb, RAW(out), produced);
        }
    } while (ok && rc != Z_STREAM_END);
    strm->next_in = NULL;
    strm->next_out = NULL;
    if (ok) {
        sink->close(cb);
    }
    R_finishCallback(cb);
    UNPROTECT(2); /* owner, out */
    return zq_return_code(rc);
}
