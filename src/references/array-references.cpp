// references/array-references: not built yet.
#include "../frame.h"
