#include "deliver/destination.h"
