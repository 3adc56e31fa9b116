#pragma once
// Moved to the composition root at the top of the game; this name keeps working.
#include "composition/default_dependencies.hpp"
