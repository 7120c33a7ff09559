// routines/derived-class: not built yet.
#include "../frame.h"
