// A state header of the lower library, which declares a routine beside its
// record: the check must report it.
#pragma once

struct Low_State {
    int value = 0;
};

int Low_State_Routine();
