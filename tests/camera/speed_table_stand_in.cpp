// Used only while the control module is not in the tree.
#include "app/control.h"

const SpeedRow speed_table[5] = {
    {1.0, "real time"}, {0.1, "1/10"}, {1.0 / 30.0, "1/30"}, {0.01, "1/100"}, {0.001, "1/1000"},
};
