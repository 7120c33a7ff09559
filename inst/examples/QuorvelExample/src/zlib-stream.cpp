// zlib streams as "zStream" reference objects, byte buffers as native memory freed by
// Quorvel's SimpleAllocFinalizer, zlib's return codes as enumeration values, and zlib's
// failures as "zlibError" conditions. Nothing here lets an R error unwind through zlib: every
// call of zlib returns before anything that can raise.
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

// Runs when R collects a stream's pointer: ends the stream (freeing zlib's state) and frees it.
void zq_stream_finalizer(SEXP ptr) {
    zq_stream *s = static_cast<zq_stream *>(R_ExternalPtrAddr(ptr));
    if (!s) {
        return;
    }
    if (s->inflating) {
        inflateEnd(&s->strm);
    } else {
        deflateEnd(&s->strm);
    }
    free(s);
    R_ClearExternalPtr(ptr);
}

// Hands block (malloc'd, now holding the data) to the reference object buffer, sets its
// length and ties the block to Quorvel's finalizer. fin is a protected finalizer pointer.
void zq_buffer_own(SEXP buffer, void *block, int length, SEXP fin) {
    SEXP ptr = R_do_slot(buffer, Rf_install("ref"));
    R_SetExternalPtrAddr(ptr, block);
    R_RCppReference_addFinalizer(ptr, fin);
    SEXP len = PROTECT(Rf_ScalarInteger(length));
    R_do_slot_assign(buffer, Rf_install("length"), len);
    UNPROTECT(1); /* len */
}

// A new "byteBuffer" with a null address and length 0, filled in by zq_buffer_own.
SEXP zq_buffer_empty(void) {
    int zero = 0;
    return R_createArrayReference(NULL, "byteBuffer", "bytePtr", &zero, 1, 1);
}

}  // namespace

SEXP zq_finalizer_pointer(R_CFinalizer_t finalizer) {
    return R_MakeExternalPtr(reinterpret_cast<void *>(finalizer), R_NilValue, R_NilValue);
}

SEXP zq_return_code(int code) {
    return createREnumerationValue(code, code_names, code_values, code_count, "zlibReturnCode");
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
    return static_cast<zq_stream *>(R_getNativeReference(object, "stream", "z_stream"));
}

unsigned char *zq_buffer_address(SEXP buffer, int *length) {
    void *address = R_getNativeReference(buffer, "buffer", "bytePtr");
    SEXP dims = R_do_slot(buffer, Rf_install("length"));
    if (TYPEOF(dims) != INTSXP || Rf_length(dims) != 1 || convertFromRToInt(dims) < 0) {
        Rf_error("%s", "a byte buffer's slot \"length\" must be one count of bytes");
    }
    *length = convertFromRToInt(dims);
    return static_cast<unsigned char *>(address);
}

SEXP zq_version(void) {
    const char *version = zlibVersion();
    return convertStringArrayToR(&version, 1);
}

SEXP zq_return_code_value(SEXP code) { return zq_return_code(convertFromRToInt(code)); }

SEXP zq_stream_new(SEXP inflating, SEXP level) {
    int inflate_mode = Rf_asLogical(inflating) == TRUE;
    SEXP object = PROTECT(R_createNativeReference(NULL, "zStream", "z_stream"));
    SEXP fin = PROTECT(zq_finalizer_pointer(zq_stream_finalizer));
    zq_stream *s = static_cast<zq_stream *>(calloc(1, sizeof(zq_stream)));
    if (!s) {
        Rf_error("%s", "cannot allocate a zlib stream");
    }
    s->inflating = inflate_mode;
    int rc = inflate_mode ? inflateInit(&s->strm) : deflateInit(&s->strm, Rf_asInteger(level));
    if (rc != Z_OK) {
        free(s);
        zq_raise(rc, "opening a zlib stream", NULL, NULL);
    }
    SEXP ptr = R_do_slot(object, Rf_install("ref"));
    R_SetExternalPtrAddr(ptr, s);
    R_RCppReference_addFinalizer(ptr, fin);
    UNPROTECT(2); /* fin, object */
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

    // The R objects first, so that from here to the end of the loop nothing can raise.
    SEXP fin = PROTECT(zq_finalizer_pointer(SimpleAllocFinalizer));
    SEXP output = PROTECT(zq_buffer_empty());
    size_t capacity = (size_t)in_length + 64;
    unsigned char *out = static_cast<unsigned char *>(malloc(capacity));
    if (!out) {
        Rf_error("%s", "cannot allocate the output buffer");
    }

    z_stream *strm = &s->strm;
    strm->next_in = in;
    strm->avail_in = (uInt)in_length;
    size_t used = 0;
    int rc;
    const char *failure = NULL, *detail = NULL;
    for (;;) {
        if (used == capacity) {
            size_t grown = capacity * 2 > (size_t)INT_MAX ? (size_t)INT_MAX : capacity * 2;
            unsigned char *bigger =
                grown > capacity ? static_cast<unsigned char *>(realloc(out, grown)) : NULL;
            if (!bigger) {
                rc = Z_MEM_ERROR;
                failure = "growing the output buffer";
                break;
            }
            out = bigger;
            capacity = grown;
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
        free(out);
        zq_raise(rc, failure, strm, detail);
    }
    if (rc == Z_BUF_ERROR) {
        rc = Z_OK;  // no progress was possible, which is no error here
    }
    zq_buffer_own(output, out, (int)used, fin);
    SEXP result = PROTECT(Rf_allocVector(VECSXP, 2));
    SET_VECTOR_ELT(result, 0, output);
    SET_VECTOR_ELT(result, 1, zq_return_code(rc));
    const char *names[] = {"output", "code"};
    SEXP result_names = PROTECT(R_makeNames(names, 2));
    Rf_setAttrib(result, R_NamesSymbol, result_names);
    UNPROTECT(4); /* result_names, result, output, fin */
    return result;
}

SEXP zq_buffer_new(SEXP bytes) {
    int length = Rf_length(bytes);
    SEXP fin = PROTECT(zq_finalizer_pointer(SimpleAllocFinalizer));
    SEXP buffer = PROTECT(zq_buffer_empty());
    void *block = malloc(length > 0 ? (size_t)length : 1);
    if (!block) {
        char message[128];
        snprintf(message, sizeof message, "cannot allocate %d bytes for a byte buffer", length);
        Rf_error("%s", message);
    }
    if (length > 0) {
        memcpy(block, RAW(bytes), (size_t)length);
    }
    zq_buffer_own(buffer, block, length, fin);
    UNPROTECT(2); /* buffer, fin */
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
