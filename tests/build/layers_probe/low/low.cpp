// The lower library of the order check's own test: it includes the upper
// library's header and calls its routine, both against the order, which the
// check must report.
#include "high/high.h"

int Low_Routine() { return High_Routine() + 1; }
