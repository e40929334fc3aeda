#include "mid/b.h"
#include "mid/inner/c.h"
