// zlib streams as "zStream" reference objects ended by a native destructor, byte buffers as
// Quorvel native buffers (whose length R code cannot change), zlib's return codes as
// enumeration values, and zlib's failures as "zlibError" conditions. Nothing here lets an R
// error unwind through zlib: every call of zlib returns before anything that can raise.
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "example.h"

namespace {

const char *const code_names[] = {"Z_OK",        "Z_STREAM_END",   "Z_NEED_DICT",
                                  "Z_ERRNO",     "Z_STREAM_ERROR", "Z_DATA_ERROR",
                                  "Z_MEM_ERROR", "Z_BUF_ERROR",    "Z_VERSION_ERROR"};
const int code_values[] = {Z_OK,         Z_STREAM_END, Z_NEED_DICT, Z_ERRNO,        Z_STREAM_ERROR,
                           Z_DATA_ERROR, Z_MEM_ERROR,  Z_BUF_ERROR, Z_VERSION_ERROR};
const int code_count = sizeof code_values / sizeof code_values[0];

// Runs once when R collects a stream's pointer: ends the stream (freeing zlib's state) and
// frees it. Quorvel clears the pointer afterwards.
void zq_stream_destroy(void *address) {
    zq_stream *s = static_cast<zq_stream *>(address);
    if (s->inflating) {
        inflateEnd(&s->strm);
    } else {
        deflateEnd(&s->strm);
    }
    free(s);
}

// A new "byteBuffer" of length zeroed bytes: a Quorvel native buffer, which keeps its length
// natively beside the block and frees the block when R collects it.
SEXP zq_buffer_of(R_xlen_t length) { return R_newNativeBuffer(length, 1, "byteBuffer", "bytePtr"); }

}  // namespace

SEXP zq_finalizer_pointer(R_CFinalizer_t finalizer) {
    return R_MakeExternalPtr(reinterpret_cast<void *>(finalizer), R_NilValue, R_NilValue);
}

// Lenient: a code that a newer zlib may return, unknown to this table, comes back named NA
// instead of replacing the error being reported.
SEXP zq_return_code(int code) {
    return createREnumerationValueLenient(code, code_names, code_values, code_count,
                                          "zlibReturnCode");
}

void zq_raise(int code, const char *what, const z_stream *strm, const char *detail) {
    const char *zmsg = strm && strm->msg ? strm->msg : zError(code);
    char message[4096];
    snprintf(message, sizeof message, "%s failed: %s", what, detail ? detail : zmsg);
    SEXP value = PROTECT(zq_return_code(code));
    SEXP text = PROTECT(Rf_mkString(zmsg));
    raiseErrorWithValues("zlibError", message, "code", value, "zlibMessage", text, nullptr);
    // A "stop" defined in the global environment may return; the error stands regardless.
    Rf_error("%s", message);
}

zq_stream *zq_resolve_stream(SEXP object) {
    return static_cast<zq_stream *>(R_getNativeReferenceFast(object, "stream", "z_stream"));
}

unsigned char *zq_buffer_address(SEXP buffer, int *length) {
    // The length comes from the buffer's own record, never from a slot that R code can set.
    R_xlen_t count;
    void *address = R_getNativeBuffer(buffer, "bytePtr", &count);
    if (count > INT_MAX) {
        Rf_error("%s", "a byte buffer of more than INT_MAX bytes is too long for zlib");
    }
    *length = (int)count;
    return static_cast<unsigned char *>(address);
}

SEXP zq_version(void) { return convertStringToR(zlibVersion()); }

SEXP zq_return_code_value(SEXP code) { return zq_return_code(convertFromRToInt(code)); }

SEXP zq_stream_new(SEXP inflating, SEXP level) {
    int inflate_mode = Rf_asLogical(inflating) == TRUE;
    int deflate_level = Rf_asInteger(level);
    SEXP object =
        PROTECT(R_createNativeReferenceFromPrepared(NULL, zq_class("zStream"), "z_stream"));
    zq_stream *s = static_cast<zq_stream *>(calloc(1, sizeof(zq_stream)));
    if (!s) {
        Rf_error("%s", "cannot allocate a zlib stream");
    }
    s->inflating = inflate_mode;
    int rc = inflate_mode ? inflateInit(&s->strm) : deflateInit(&s->strm, deflate_level);
    if (rc != Z_OK) {
        free(s);
        zq_raise(rc, "opening a zlib stream", NULL, NULL);
    }
    R_SetExternalPtrAddr(R_do_slot(object, Rf_install("ref")), s);
    R_addNativeDestructor(object, zq_stream_destroy);
    UNPROTECT(1); /* object */
    return object;
}

SEXP zq_stream_info(SEXP stream) {
    zq_stream *s = zq_resolve_stream(stream);
    double totals[3] = {(double)s->strm.total_in, (double)s->strm.total_out, (double)s->inflating};
    return convertDoubleArrayToR(NULL, totals, NULL, 0, 2);
}

// Runs the whole input buffer through the stream into a new byte buffer. With finish, a
// deflate stream is finished and an inflate stream must reach the end of its data. Returns
// list(output = byteBuffer, code = zlibReturnCode).
SEXP zq_process(SEXP stream, SEXP input, SEXP finish) {
    zq_stream *s = zq_resolve_stream(stream);
    int in_length;
    unsigned char *in = zq_buffer_address(input, &in_length);
    int finishing = Rf_asLogical(finish) == TRUE;

    // The output is a native buffer from the start: R owns it, so a failure anywhere below
    // leaks nothing, and its length is the buffer's own.
    size_t capacity = (size_t)in_length + 64;
    SEXP output = PROTECT(zq_buffer_of((R_xlen_t)capacity));
    unsigned char *out = static_cast<unsigned char *>(R_getNativeBuffer(output, "bytePtr", NULL));

    z_stream *strm = &s->strm;
    strm->next_in = in;
    strm->avail_in = (uInt)in_length;
    size_t used = 0;
    int rc;
    const char *failure = NULL, *detail = NULL;
    for (;;) {
        if (used == capacity) {
            if (capacity >= (size_t)INT_MAX) {
                rc = Z_MEM_ERROR;
                failure = "growing the output buffer";
                break;
            }
            // No zlib frame is on the stack here, so a failed resize may raise.
            capacity = capacity * 2 > (size_t)INT_MAX ? (size_t)INT_MAX : capacity * 2;
            out = static_cast<unsigned char *>(R_resizeNativeBuffer(output, (R_xlen_t)capacity));
        }
        strm->next_out = out + used;
        strm->avail_out = (uInt)(capacity - used);
        rc = s->inflating ? inflate(strm, Z_NO_FLUSH)
                          : deflate(strm, finishing ? Z_FINISH : Z_NO_FLUSH);
        used = capacity - strm->avail_out;
        if (rc == Z_STREAM_END) {
            break;
        }
        if (rc == Z_NEED_DICT || (rc < 0 && rc != Z_BUF_ERROR)) {
            failure = s->inflating ? "inflate" : "deflate";
            break;
        }
        // Room left in the output: zlib has taken all the input it could.
        if (strm->avail_out > 0) {
            break;
        }
    }
    if (!failure && finishing && rc != Z_STREAM_END) {
        rc = Z_BUF_ERROR;
        failure = s->inflating ? "inflate" : "deflate";
        detail = s->inflating ? "the input ends before the compressed data does"
                              : "the stream did not finish";
    }
    strm->next_in = NULL;
    strm->next_out = NULL;
    if (failure) {
        zq_raise(rc, failure, strm, detail);
    }
    if (rc == Z_BUF_ERROR) {
        rc = Z_OK;  // no progress was possible, which is no error here
    }
    R_resizeNativeBuffer(output, (R_xlen_t)used);
    SEXP result = PROTECT(Rf_allocVector(VECSXP, 2));
    SET_VECTOR_ELT(result, 0, output);
    SET_VECTOR_ELT(result, 1, zq_return_code(rc));
    const char *names[] = {"output", "code"};
    SEXP result_names = PROTECT(R_makeNames(names, 2));
    Rf_setAttrib(result, R_NamesSymbol, result_names);
    UNPROTECT(3); /* result_names, result, output */
    return result;
}

SEXP zq_buffer_new(SEXP bytes) {
    R_xlen_t length = XLENGTH(bytes);
    SEXP buffer = PROTECT(zq_buffer_of(length));
    if (length > 0) {
        memcpy(R_getNativeBuffer(buffer, "bytePtr", NULL), RAW(bytes), (size_t)length);
    }
    UNPROTECT(1); /* buffer */
    return buffer;
}

SEXP zq_buffer_bytes(SEXP buffer) {
    int length;
    unsigned char *address = zq_buffer_address(buffer, &length);
    SEXP bytes = PROTECT(Rf_allocVector(RAWSXP, length));
    if (length > 0) {
        memcpy(RAW(bytes), address, (size_t)length);
    }
    UNPROTECT(1); /* bytes */
    return bytes;
}

SEXP zq_crc32(SEXP buffer) {
    int length;
    unsigned char *address = zq_buffer_address(buffer, &length);
    uLong crc = crc32(0L, Z_NULL, 0);
    crc = crc32(crc, address, (uInt)length);
    return convertDoubleToR((double)crc);
}
