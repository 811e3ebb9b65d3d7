#include "stabilizer/Stabilize.h"

Stabilize::~Stabilize() = default;
