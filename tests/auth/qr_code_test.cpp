#define ZX_USE_UTF8
#include <ZXing/ReadBarcode.h>
#include <gtest/gtest.h>
#include <png.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "auth/auth_manager.h"
#include "auth/qr_image.h"
#include "harness/case_name.h"
#include "harness/test_store.h"

namespace skribel {
namespace {

using namespace std::chrono_literals;

struct GrayImage {
  int side = 0;
  std::vector<std::uint8_t> pixels;
  std::uint8_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * side + x]; }
};

GrayImage readSquarePng(const std::vector<std::uint8_t>& png) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) {
    ADD_FAILURE() << "not a PNG: " << image.message;
    return {};
  }
  EXPECT_EQ(image.width, image.height);
  image.format = PNG_FORMAT_GRAY;
  GrayImage gray{static_cast<int>(image.width), std::vector<std::uint8_t>(PNG_IMAGE_SIZE(image))};
  EXPECT_TRUE(png_image_finish_read(&image, nullptr, gray.pixels.data(), 0, nullptr))
      << image.message;
  return gray;
}

// The bytes a standard reader finds in the image, exactly as they were encoded.
std::optional<std::string> readQrBytes(const GrayImage& image) {
  const ZXing::Result result =
      ZXing::ReadBarcode({image.pixels.data(), image.side, image.side, ZXing::ImageFormat::Lum},
                         ZXing::DecodeHints().setFormats(ZXing::BarcodeFormat::QRCode));
  if (!result.isValid()) return std::nullopt;
  EXPECT_FALSE(result.hasECI());
  EXPECT_EQ(result.ecLevel(), "M");
  return std::string(result.bytes().begin(), result.bytes().end());
}

struct HostNameCase {
  const char* what;
  std::optional<std::string> hostName;
  std::string escapedName;
};

class GenerateQRCodeTest : public ::testing::TestWithParam<HostNameCase> {
 protected:
  testing::TestStore t;
};

TEST_P(GenerateQRCodeTest, imageDecodesToExactlyThePayload) {
  t.hostName = GetParam().hostName;
  t.clock.setWall(std::chrono::system_clock::time_point(1'741'944'413s + 999ms));
  const std::string token = t.random.dictateToken('e');

  Result<QRCode> code = t.store.GenerateQRCode("192.168.1.20", 8080);
  ASSERT_TRUE(code.ok()) << code.error().message();
  EXPECT_EQ(code->token, token);
  const std::string payload = R"({"version":"1.0","pairing_token":")" + token +
                              R"(","server_ip":"192.168.1.20","server_port":8080,)"
                              R"("expires_at":"2025-03-14T09:31:53Z","server_name":")" +
                              GetParam().escapedName + R"("})";
  EXPECT_EQ(readQrBytes(readSquarePng(code->png)), payload);
  // The text handed to the clipboard is the one the image holds.
  EXPECT_EQ(code->payload, payload);
  EXPECT_TRUE(t.store.ValidatePairingToken(token));
}

INSTANTIATE_TEST_SUITE_P(
    HostNames, GenerateQRCodeTest,
    ::testing::Values(HostNameCase{"plain", "studio", "studio"},
                      HostNameCase{"markup", "R&D <lab>", R"(R\u0026D \u003clab\u003e)"},
                      HostNameCase{"nonAscii", "B\u00fcro-Mac \u2615", "B\u00fcro-Mac \u2615"},
                      HostNameCase{"invalidUtf8", "bad\xff\xc3name", R"(bad\ufffd\ufffdname)"},
                      HostNameCase{"separators", "a\u2028b\u2029", R"(a\u2028b\u2029)"},
                      HostNameCase{"empty", "", ""},
                      HostNameCase{"unreadable", std::nullopt, "Desktop Computer"}),
    testing::ByWhat());

TEST(QrImage, SymbolWithItsQuietZoneFillsTheWholeTwoColourImage) {
  testing::TestStore t;
  Result<QRCode> code = t.store.GenerateQRCode("192.168.1.20", 8080);
  ASSERT_TRUE(code.ok());
  const GrayImage image = readSquarePng(code->png);
  ASSERT_EQ(image.side, 256);
  EXPECT_EQ(std::set<std::uint8_t>(image.pixels.begin(), image.pixels.end()),
            (std::set<std::uint8_t>{0x00, 0xFF}));

  const std::optional<std::string> payload = readQrBytes(image);
  ASSERT_TRUE(payload);
  Result<QrSymbol> symbol = encodeQrSymbol(*payload);
  ASSERT_TRUE(symbol.ok());
  const int n = symbol->width + 8;
  const auto edge = [n](int module) { return module * 256 / n; };  // first pixel of a module
  constexpr std::uint8_t kWhite = 0xFF, kBlack = 0x00;

  for (int y = 0; y < 256; ++y) {
    for (int x = 0; x < 256; ++x) {
      const bool quiet = x < edge(4) || x >= edge(n - 4) || y < edge(4) || y >= edge(n - 4);
      if (quiet) {
        ASSERT_EQ(image.at(x, y), kWhite) << x << "," << y;
      }
    }
  }
  // The outer corners of the three finder patterns touch the quiet zone.
  EXPECT_EQ(image.at(edge(4), edge(4)), kBlack);
  EXPECT_EQ(image.at(edge(n - 4) - 1, edge(4)), kBlack);
  EXPECT_EQ(image.at(edge(4), edge(n - 4) - 1), kBlack);

  // Along the timing pattern every module is its own run of pixels: 256/n rounded either way.
  std::vector<int> runs;
  const int row = edge(4 + 6);
  for (int x = edge(4 + 8); x < edge(n - 4 - 8); ++x) {
    if (x == edge(4 + 8) || image.at(x, row) != image.at(x - 1, row)) runs.push_back(0);
    ++runs.back();
  }
  EXPECT_EQ(runs.size(), static_cast<std::size_t>(symbol->width - 16));
  for (const int run : runs) {
    EXPECT_TRUE(run == 256 / n || run == 256 / n + 1) << run << " pixels for n = " << n;
  }
}

struct CapacityCase {
  const char* what;
  std::size_t bytes;
  int width;  // 0: does not fit
};

class QrCapacity : public ::testing::TestWithParam<CapacityCase> {};

TEST_P(QrCapacity, usesTheSmallestVersionThatHoldsTheBytes) {
  Result<QrSymbol> symbol = encodeQrSymbol(std::string(GetParam().bytes, 'a'));
  if (GetParam().width == 0) {
    ASSERT_FALSE(symbol.ok());
    EXPECT_EQ(symbol.error().message(), "content too long to encode");
  } else {
    ASSERT_TRUE(symbol.ok()) << symbol.error().message();
    EXPECT_EQ(symbol->width, GetParam().width);
  }
}

// Byte-mode capacities at level M: 14 bytes in version 1, 2331 in version 40.
INSTANTIATE_TEST_SUITE_P(LevelM, QrCapacity,
                         ::testing::Values(CapacityCase{"fullVersion1", 14, 21},
                                           CapacityCase{"justPastVersion1", 15, 25},
                                           CapacityCase{"fullVersion40", 2331, 177},
                                           CapacityCase{"beyondVersion40", 2332, 0}),
                         testing::ByWhat());

TEST(GenerateQRCode, OversizedPayload_failsButLeavesTheTokenOutstanding) {
  testing::TestStore t;
  const std::string token = t.random.dictateToken('c');
  Result<QRCode> code = t.store.GenerateQRCode(std::string(2400, '1'), 8080);
  ASSERT_FALSE(code.ok());
  EXPECT_EQ(code.error().message(), "failed to generate QR code: content too long to encode");
  ASSERT_NE(code.error().cause(), nullptr);
  EXPECT_EQ(code.error().cause()->message(), "content too long to encode");
  EXPECT_TRUE(t.store.ValidatePairingToken(token));
}

TEST(GenerateQRCode, NewAuthManager_namesTheComputerByItsKernelHostName) {
  const std::shared_ptr<AuthManager> store = NewAuthManager();
  Result<QRCode> code = store->GenerateQRCode("10.0.0.7", 8081);
  ASSERT_TRUE(code.ok()) << code.error().message();
  EXPECT_TRUE(store->ValidatePairingToken(code->token));
  const std::optional<std::string> payload = readQrBytes(readSquarePng(code->png));
  ASSERT_TRUE(payload);
  const std::optional<std::string> hostName = readKernelHostName();
  ASSERT_TRUE(hostName);
  EXPECT_NE(payload->find(R"("server_name":")" + *hostName + R"("})"), std::string::npos)
      << *payload;
}

}  // namespace
}  // namespace skribel
