/* An umbrella header: it declares nothing itself and includes its library's headers from the
 * folder of its own name beside it, and a header of another library from the same folder. */
#ifndef UMB_H
#define UMB_H

#include "other.h"
#include "umb/core.h"
#include "umb/extra.h"

#endif
