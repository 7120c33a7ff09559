/* Enumerations whose values are no R integers: unsigned ones beyond INT_MAX and 64-bit ones. */
#ifndef ENUMS_H
#define ENUMS_H

typedef enum en_high { EN_LOW = 1, EN_HIGH = 0x80000000u, EN_TOP = 0xffffffffu } en_high;
typedef enum en_wide {
    EN_NEGATIVE = -5,
    EN_FAR = 0x100000000LL,
    EN_EXACT = 9007199254740993LL
} en_wide;
typedef enum en_all { EN_ALL = 0xffffffffffffffffULL } en_all;

en_high en_high_next(en_high e);
long long en_wide_value(en_wide e);
en_wide en_wide_pick(int which);
int en_all_is_max(en_all e);

#endif
