// The INI settings store. (To be completed.)
#include "support/ini.h"
