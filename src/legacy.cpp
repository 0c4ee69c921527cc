#include "legacy.hpp"
