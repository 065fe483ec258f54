#pragma once
// Which addresses may leave the app for the desktop's handlers: the pages'
// open command and a link clicked in a page obey the same rule.
#include <string_view>

namespace kc {

// Only web, mail and telephone addresses leave the app through the opener.
bool openerAllows(std::string_view url);

}  // namespace kc
