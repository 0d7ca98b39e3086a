#pragma once

#include <QString>
#include <string_view>

namespace skribel {

// shownPhoneUtf8 (shown_text.h) for a Qt widget.
QString shownPhoneText(std::string_view outside);

}  // namespace skribel
