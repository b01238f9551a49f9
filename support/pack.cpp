// The pack-file directory. (To be completed.)
#include "support/pack.h"
