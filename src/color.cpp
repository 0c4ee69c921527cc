#include "color.hpp"
