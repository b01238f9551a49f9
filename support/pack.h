// The pack-file directory. (To be completed.)
#pragma once
