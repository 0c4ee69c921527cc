#include "font_system.hpp"
