#include "alarms/stationdb.h"
