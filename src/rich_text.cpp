#include "rich_text.hpp"
