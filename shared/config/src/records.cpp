#include "orvo/config/records.h"
