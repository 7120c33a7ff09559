// routines/routine-references: not built yet.
#include "../frame.h"
