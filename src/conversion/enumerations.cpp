// conversion/enumerations: not built yet.
#include "../frame.h"
