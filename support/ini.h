// The INI settings store. (To be completed.)
#pragma once
