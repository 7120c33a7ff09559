// conditions/conditions: not built yet.
#include "../frame.h"
