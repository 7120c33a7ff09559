/*
 * Maps enumeration values to one another or to plain integers, keeping no state.
 */
#include "enums.h"

en_high en_high_next(en_high e) { return e == EN_LOW ? EN_HIGH : EN_TOP; }
long long en_wide_value(en_wide e) { return (long long)e; }
en_wide en_wide_pick(int which) { return which == 0 ? EN_NEGATIVE : which == 1 ? EN_FAR : EN_EXACT; }
int en_all_is_max(en_all e) { return e == EN_ALL; }
