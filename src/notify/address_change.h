#pragma once

// The change is made where it is found, by the acquisition.
#include "acquisition/address_change.h"
