// routines/protected-mark: not built yet.
#include "../frame.h"
