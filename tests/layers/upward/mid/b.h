#pragma once
#include <vector>
#include "generated.h"
#include "low/a.h"
