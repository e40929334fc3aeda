#include "top/d.h"
#include "mid/inner/c.h"
#include "low/a.h"
