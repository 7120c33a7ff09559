// conversion/conversions: not built yet.
#include "../frame.h"
