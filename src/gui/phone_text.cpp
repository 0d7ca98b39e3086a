#include "gui/phone_text.h"

#include "gui/basic_widgets.h"
#include "gui/common/shown_text.h"

namespace skribel {

QString shownPhoneText(std::string_view outside) { return qstring(shownPhoneUtf8(outside)); }

}  // namespace skribel
