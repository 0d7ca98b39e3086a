// The Windows program's resources, read back from the .exe as Explorer, the taskbar and the
// notification area read them: its icon at every size Windows asks for, drawn with
// transparency and readable on light and dark taskbars, and its version, which names the
// revision the program itself reports. The program's path comes in SKRIBEL_WINDOWS_BINARY.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "gui/windows/win32_text.h"

namespace skribel::testing {
namespace {

using win32::utf8;
using win32::wide;

// The program as Windows names it: a path of the building machine comes through Wine's Z:.
std::wstring programPath() {
  const char* path = std::getenv("SKRIBEL_WINDOWS_BINARY");
  std::string name = path ? path : "";
  if (name.starts_with("/")) name = "Z:" + name;
  return wide(name);
}

#pragma pack(push, 2)
struct GroupIconEntry {
  BYTE width;
  BYTE height;
  BYTE colours;
  BYTE reserved;
  WORD planes;
  WORD bitsPerPixel;
  DWORD bytes;
  WORD id;
};
struct GroupIcon {
  WORD reserved;
  WORD type;
  WORD count;
  GroupIconEntry entries[1];
};
#pragma pack(pop)

class ProgramResources : public ::testing::Test {
 protected:
  void SetUp() override {
    module_ = ::LoadLibraryExW(programPath().c_str(), nullptr,
                               LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(module_, nullptr) << utf8(programPath()) << ": error " << ::GetLastError();
  }
  void TearDown() override {
    if (module_) ::FreeLibrary(module_);
  }

  // A resource's bytes, or nothing.
  std::string resource(const wchar_t* name, const wchar_t* type) const {
    const HRSRC found = ::FindResourceW(module_, name, type);
    if (!found) return {};
    const void* data = ::LockResource(::LoadResource(module_, found));
    return {static_cast<const char*>(data), ::SizeofResource(module_, found)};
  }

  // The program's icon (its first) as Windows makes it for `size` pixels.
  HICON icon(int size) const {
    return static_cast<HICON>(
        ::LoadImageW(module_, MAKEINTRESOURCEW(1), IMAGE_ICON, size, size, LR_DEFAULTCOLOR));
  }

  HMODULE module_ = nullptr;
};

// The icon drawn on a background of one colour, as the taskbar draws it: 0xRRGGBB a pixel.
std::vector<std::uint32_t> drawn(HICON icon, int size, COLORREF background) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = size;
  info.bmiHeader.biHeight = -size;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  const HDC screen = ::GetDC(nullptr);
  const HDC canvas = ::CreateCompatibleDC(screen);
  ::ReleaseDC(nullptr, screen);
  const HBITMAP bitmap = ::CreateDIBSection(canvas, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  const HGDIOBJ old = ::SelectObject(canvas, bitmap);
  const HBRUSH brush = ::CreateSolidBrush(background);
  const RECT all{0, 0, size, size};
  ::FillRect(canvas, &all, brush);
  ::DrawIconEx(canvas, 0, 0, icon, size, size, 0, nullptr, DI_NORMAL);
  ::GdiFlush();
  std::vector<std::uint32_t> pixels(static_cast<const std::uint32_t*>(bits),
                                    static_cast<const std::uint32_t*>(bits) + size * size);
  for (auto& pixel : pixels) pixel &= 0xFFFFFF;
  ::SelectObject(canvas, old);
  ::DeleteObject(brush);
  ::DeleteObject(bitmap);
  ::DeleteDC(canvas);
  return pixels;
}

// Relative luminance and contrast ratio, as the web's accessibility guidelines define them.
double luminance(std::uint32_t rgb) {
  auto channel = [](std::uint32_t value) {
    const double c = value / 255.0;
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * channel((rgb >> 16) & 0xFF) + 0.7152 * channel((rgb >> 8) & 0xFF) +
         0.0722 * channel(rgb & 0xFF);
}
double contrast(std::uint32_t a, std::uint32_t b) {
  const double lighter = std::max(luminance(a), luminance(b));
  const double darker = std::min(luminance(a), luminance(b));
  return (lighter + 0.05) / (darker + 0.05);
}

TEST_F(ProgramResources, TheIconHoldsADrawingForEverySizeWindowsUses) {
  const std::string data = resource(MAKEINTRESOURCEW(1), RT_GROUP_ICON);
  ASSERT_FALSE(data.empty()) << "no icon";
  const auto* group = reinterpret_cast<const GroupIcon*>(data.data());
  std::vector<int> sizes;
  for (int i = 0; i < group->count; ++i) {
    const GroupIconEntry& entry = group->entries[i];
    sizes.push_back(entry.width == 0 ? 256 : entry.width);
    EXPECT_EQ(entry.bitsPerPixel, 32) << "the " << sizes.back() << " px image";
    EXPECT_FALSE(resource(MAKEINTRESOURCEW(entry.id), RT_ICON).empty());
  }
  std::sort(sizes.begin(), sizes.end());
  EXPECT_EQ(sizes, (std::vector<int>{16, 20, 24, 32, 40, 48, 64, 256}));
}

// At the sizes of the notification area and title bars, on white and on black: the corners let
// the taskbar through (within the smoothing of their curve), and the tile's edge stands out from either (a contrast of 3 to 1, what
// the accessibility guidelines ask of a picture that carries meaning).
TEST_F(ProgramResources, TheSmallIconsAreSeeThroughAtTheCornersAndStandOutOnLightAndDark) {
  for (const int size : {16, 20, 24, 32}) {
    const HICON small = icon(size);
    ASSERT_NE(small, nullptr) << size;
    for (const COLORREF background : {RGB(255, 255, 255), RGB(0, 0, 0)}) {
      const std::vector<std::uint32_t> pixels = drawn(small, size, background);
      const std::uint32_t backgroundRgb =
          GetRValue(background) << 16 | GetGValue(background) << 8 | GetBValue(background);
      // The rounded corner's outermost pixel, which its smoothing may tint a little.
      EXPECT_LT(contrast(pixels[0], backgroundRgb), 1.1)
          << size << " px: the corner is not see-through";
      // The tile's edge, halfway down its left side: the drawings for 16 and 20 px fill the
      // whole square, the larger ones leave a margin.
      const int edge = size <= 20 ? 0 : size / 12;
      const std::uint32_t tile = pixels[(size / 2) * size + edge];
      EXPECT_GE(contrast(tile, backgroundRgb), 3.0)
          << size << " px on " << std::hex << backgroundRgb << ": the edge is " << tile;
    }
    ::DestroyIcon(small);
  }
}

// What the program prints for -version, run as a console user runs it.
std::string versionOutput() {
  SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
  HANDLE read = nullptr;
  HANDLE write = nullptr;
  if (!::CreatePipe(&read, &write, &inherited, 0)) return {};
  ::SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = write;
  startup.hStdError = write;
  PROCESS_INFORMATION process{};
  std::wstring command = L"\"" + programPath() + L"\" -version";
  const bool started = ::CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                        nullptr, &startup, &process);
  ::CloseHandle(write);
  std::string output;
  if (started) {
    char buffer[256];
    DWORD got = 0;
    while (::ReadFile(read, buffer, sizeof buffer, &got, nullptr) && got > 0) {
      output.append(buffer, got);
    }
    ::WaitForSingleObject(process.hProcess, INFINITE);
    ::CloseHandle(process.hProcess);
    ::CloseHandle(process.hThread);
  }
  ::CloseHandle(read);
  return output;
}

// The version resource's string `name`, in the program's one language.
std::string versionString(const std::string& block, const wchar_t* name) {
  void* value = nullptr;
  UINT length = 0;
  const std::wstring path = std::wstring(L"\\StringFileInfo\\040904b0\\") + name;
  if (!::VerQueryValueW(block.data(), path.c_str(), &value, &length) || length == 0) return {};
  return utf8(static_cast<const wchar_t*>(value));
}

TEST_F(ProgramResources, TheVersionNamesTheRevisionTheProgramReports) {
  const DWORD size = ::GetFileVersionInfoSizeW(programPath().c_str(), nullptr);
  ASSERT_GT(size, 0u);
  std::string block(size, '\0');
  ASSERT_TRUE(::GetFileVersionInfoW(programPath().c_str(), 0, size, block.data()));

  const std::string reported = versionOutput();
  const std::string::size_type at = reported.find("Version:    ");
  ASSERT_NE(at, std::string::npos) << reported;
  const std::string revision = reported.substr(at + 12, reported.find('\n', at) - (at + 12));
  EXPECT_EQ(versionString(block, L"ProductVersion"), revision);
  EXPECT_EQ(versionString(block, L"ProductName"), "Skribel Companion");
  EXPECT_EQ(versionString(block, L"CompanyName"), "Skribel");
  EXPECT_EQ(versionString(block, L"OriginalFilename"), "skribel-companion.exe");
}

}  // namespace
}  // namespace skribel::testing
