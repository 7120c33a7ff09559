// Glue fixture for the conversions of sizes and unsigned 64-bit values: values travel as
// decimal text so that no double rounds them on the way.
#include <Quorvel.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>

namespace {

uint64_t sizes_parse(SEXP text) { return strtoull(R_CHAR(STRING_ELT(text, 0)), NULL, 10); }

}  // namespace

extern "C" {

SEXP fx_size_to_r(SEXP text) { return convertSizeToR(sizes_parse(text)); }

SEXP fx_signed_size_to_r(SEXP text) {
    return convertSignedSizeToR((int64_t)strtoll(R_CHAR(STRING_ELT(text, 0)), NULL, 10));
}

SEXP fx_u64_bits_to_r(SEXP text) { return convertUInt64BitsToR(sizes_parse(text)); }

// The value convertFromRToUInt64Bits gives, as decimal text.
SEXP fx_u64_bits_from_r(SEXP x) {
    char buf[32];
    snprintf(buf, sizeof buf, "%" PRIu64, convertFromRToUInt64Bits(x));
    return Rf_mkString(buf);
}

}  // extern "C"
