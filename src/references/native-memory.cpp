// references/native-memory: not built yet.
#include "../frame.h"
