#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace skribel::win32 {

// The system's texts are UTF-8; Win32's wide functions take UTF-16.
std::wstring wide(std::string_view utf8);
std::string utf8(std::wstring_view wide);

// A window's text, as UTF-8.
std::string windowText(HWND window);
void setWindowText(HWND window, std::string_view utf8);

}  // namespace skribel::win32
