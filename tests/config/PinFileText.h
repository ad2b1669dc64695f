// Kept for the suites that include it here; the builder lives in tests/support.
#pragma once

#include "support/PinFileText.h"
