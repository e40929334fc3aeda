#include "top/d.h"
#include "low/a.h"
#include "mid/inner/c.h"
