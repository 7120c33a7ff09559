// An umbrella header: it only includes the library's own headers.
#include "extras.hpp"
