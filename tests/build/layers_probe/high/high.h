// The upper library of the order check's own test.
#pragma once

int High_Routine();
