/*
 * Returns a constant 2, which the lower library's Low_Routine raises to 3.
 */
#include "high/high.h"

int High_Routine() { return 2; }
