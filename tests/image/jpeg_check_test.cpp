// The JPEG loader's own check, as a pure function over bytes. No window:
// SDL_image is only asked to decode the same bytes from memory, to hold the
// check to what the decoder really reads.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "check_helpers.hpp"
#include "image/jpeg_check.hpp"
#include "support/image_attacks.hpp"

namespace {

namespace detail = sapling::image::detail;
using image_test::ExpectRefusal;
using image_test::kLimit;
using image_test::kOverBudget;
using image_test::SdlDecodes;
using testing_support::Bytes;
using testing_support::ConvertToJpeg;
using testing_support::JpegSkeleton;
using testing_support::SolidPng;

// CheckJpeg must accept the bytes and report the size, component count and Adobe flag, and
// SDL_image must then decode the same bytes to the same size. 37x21 is a multiple of neither 8 nor
// 16, so the blocks at the right and bottom edges are partly padding and the size can't be had by
// counting blocks.
TEST(NoWindowJpegCheckTest, RealFilesOfEveryKindPassWithTheirFactsAndDecode) {
  struct Case {
    const char* name;
    const char* options;
    int components;
    bool adobe;
  };
  const Case cases[] = {
      {"baseline", "", 3, false},
      {"progressive", "-interlace Plane", 3, false},
      {"gray", "-colorspace Gray", 1, false},
      {"CMYK", "-colorspace CMYK", 4, true},
      {"4:2:0 with restart markers", "-sampling-factor 2x2 -define jpeg:restart-interval=1", 3,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes file = ConvertToJpeg(SolidPng(37, 21, {200, 40, 10}), c.options);
    // An empty result counts as a failed conversion, and stopping here keeps that apart from a
    // file the check refuses.
    ASSERT_FALSE(file.empty()) << "convert failed";
    detail::JpegFacts facts;
    EXPECT_EQ(detail::CheckJpeg(file, "f.jpg", kLimit, facts).Message(), "");
    EXPECT_EQ(facts.width, 37u);
    EXPECT_EQ(facts.height, 21u);
    EXPECT_EQ(facts.components, c.components);
    EXPECT_EQ(facts.adobe, c.adobe);
    EXPECT_EQ(SdlDecodes(file, false), (std::pair<int, int>(37, 21)));
  }
}

TEST(NoWindowJpegCheckTest, EveryCutOfARealFileIsRefusedAsTruncated) {
  for (const char* options : {"", "-interlace Plane"}) {
    SCOPED_TRACE(options);
    const Bytes file = ConvertToJpeg(SolidPng(40, 24, {10, 200, 90}), options);
    ASSERT_FALSE(file.empty()) << "convert failed";
    detail::JpegFacts facts;
    // The whole file has to pass first, or the refusals below could come from something other than
    // the cut.
    ASSERT_EQ(detail::CheckJpeg(file, "f.jpg", kLimit, facts).Message(), "");
    // Cuts begin at 2 so that the start marker FF D8 is whole. The PNG loop starts at 0, because
    // there even an empty file has to be called truncated.
    for (std::size_t n = 2; n < file.size(); ++n) {
      SCOPED_TRACE("cut at " + std::to_string(n) + " of " + std::to_string(file.size()));
      const Bytes cut(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(n));
      const std::string why = detail::CheckJpeg(cut, "f.jpg", kLimit, facts).Message();
      // A result of 0 from rfind with start 0 means the text begins with this prefix. What follows
      // "it ends " may differ with the place of the cut.
      EXPECT_EQ(why.rfind("'f.jpg' is truncated: it ends ", 0), 0u) << why;
    }
  }
}

TEST(NoWindowJpegCheckTest, ScansAreCountedAndMoreThanTheBoundAreRefused) {
  const Bytes file = ConvertToJpeg(SolidPng(37, 21, {200, 40, 10}), "-interlace Plane");
  ASSERT_FALSE(file.empty()) << "convert failed";
  int scans = 0;
  for (const testing_support::JpegMarker& m : testing_support::JpegMarkers(file)) {
    // 0xDA is the start-of-scan marker, so this sum is the number of scans the file already has.
    scans += m.marker == 0xDA ? 1 : 0;
  }
  // More than one scan shows that the converter really wrote a progressive file.
  ASSERT_GT(scans, 1);
  detail::JpegFacts facts;
  // The empty scans come on top of the real ones: a file with 10 scans has room for 90 more under
  // the bound of 100. That file must still pass and decode, while room + 1 is the first count
  // refused.
  const int room = static_cast<int>(detail::kMaxJpegScans) - scans;
  const Bytes most = testing_support::WithEmptyScans(file, room);
  EXPECT_EQ(detail::CheckJpeg(most, "f.jpg", kLimit, facts).Message(), "");
  EXPECT_EQ(SdlDecodes(most, false), (std::pair<int, int>(37, 21)));
  // One scan past the bound tests the exact edge, and 5000 tests a count far beyond it.
  for (const int extra : {room + 1, 5000}) {
    SCOPED_TRACE(extra);
    const std::string why =
        detail::CheckJpeg(testing_support::WithEmptyScans(file, extra), "f.jpg", kLimit, facts)
            .Message();
    EXPECT_EQ(
        why.rfind("'f.jpg' is not a valid JPEG: it has more than 100 scans (the scan at byte ", 0),
        0u)
        << why;
  }
}

TEST(NoWindowJpegCheckTest, AProgressiveFileIsHeldToABitABlockInItsFirstDcScan) {
  // Solid color: the DC scan codes each block in little more than a bit.
  const Bytes file = ConvertToJpeg(SolidPng(256, 256, {10, 200, 90}), "-interlace Plane");
  ASSERT_FALSE(file.empty()) << "convert failed";
  detail::JpegFacts facts;
  ASSERT_EQ(detail::CheckJpeg(file, "f.jpg", kLimit, facts).Message(), "");
  const std::vector<testing_support::JpegMarker> markers = testing_support::JpegMarkers(file);
  std::size_t dcStart = 0;  // the first scan's marker
  std::size_t dcEnd = 0;    // where its data ends
  // The first scan of a progressive file carries DC coefficients. Its data runs up to the next
  // marker in the list, so the loop stops one entry early to keep markers[i + 1] in range.
  for (std::size_t i = 0; i + 1 < markers.size(); ++i) {
    if (markers[i].marker == 0xDA) {
      dcStart = markers[i].at;
      dcEnd = markers[i + 1].at;
      break;
    }
  }
  // dcEnd stays 0 when no scan was found, and the offsets below would then mean nothing.
  ASSERT_GT(dcEnd, 0u);
  // Keeps the first n bytes and closes them with an end-of-image marker, so that a refusal comes
  // from what the cut left out and not from a missing end.
  const auto cutWithEnd = [&](std::size_t n) {
    Bytes cut(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(n));
    cut.insert(cut.end(), {0xFF, 0xD9});
    return cut;
  };
  // 256x256 in three components at full resolution is 3072 blocks: any cut
  // that leaves the scan less than 384 bytes is refused, and so is any cut
  // before it (those that leave no frame header as invalid).
  const std::size_t dcData =
      dcStart + 2 + (std::size_t{file[dcStart + 2]} << 8 | file[dcStart + 3]);
  // The segment length is big-endian and counts its own two bytes but not the marker: a header for
  // three components has length 12, so its data starts 14 bytes after dcStart. The scan must be
  // longer than 384 bytes, or the longest cuts below would run past it.
  ASSERT_LT(dcData + 384, dcEnd);
  // The last cut leaves 383 bytes of scan data, one short of 3072 / 8 = 384.
  for (std::size_t n = 2; n < dcData + 384; ++n) {
    SCOPED_TRACE("cut at " + std::to_string(n) + ", the DC scan's data at " +
                 std::to_string(dcData));
    const std::string why = detail::CheckJpeg(cutWithEnd(n), "f.jpg", kLimit, facts).Message();
    EXPECT_NE(why, "");
    // From here on the cut falls inside the scan's marker, header or data. Cut right after FF, the
    // added FF D9 still reads as the end marker; cut after FF DA, it reads as a segment length of
    // 65497, far past the end.
    if (n > dcStart) {
      EXPECT_EQ(why.rfind("'f.jpg' is truncated: ", 0), 0u) << why;
    }
  }
  // With its whole DC scan it is a coarse picture of what it claims: it loads.
  const Bytes dcOnly = cutWithEnd(dcEnd);
  // The scans that refine the picture are gone, yet each block has its DC value, which is enough
  // for the check and for SDL_image to give the full size.
  EXPECT_EQ(detail::CheckJpeg(dcOnly, "f.jpg", kLimit, facts).Message(), "");
  EXPECT_EQ(SdlDecodes(dcOnly, false), (std::pair<int, int>(256, 256)));

  struct Case {
    const char* name;
    Bytes bytes;
    std::string refusal;
  };
  // These are real small files whose frame headers are then made to claim 4096x4096. In gray that
  // is 512 x 512 = 262144 blocks, and at a bit each 32768 bytes.
  const Bytes small = ConvertToJpeg(SolidPng(16, 16, {10, 200, 90}), "-interlace Plane");
  const Bytes gray =
      ConvertToJpeg(SolidPng(16, 16, {10, 200, 90}), "-interlace Plane -colorspace Gray");
  ASSERT_FALSE(small.empty() || gray.empty()) << "convert failed";
  const Case cases[] = {
      {"16x16 claiming 4096x4096", testing_support::ClaimingSize(small, 4096, 4096),
       "'f.jpg' is truncated: its 4096x4096 pixels need at least "},
      {"gray 16x16 claiming 4096x4096", testing_support::ClaimingSize(gray, 4096, 4096),
       "'f.jpg' is truncated: its 4096x4096 pixels need at least 32768 bytes in the DC scan at "
       "byte "},
      {"no scan at all", cutWithEnd(dcStart),
       "'f.jpg' is truncated: no scan holds the DC coefficients of 3072 of its blocks"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string why = detail::CheckJpeg(c.bytes, "f.jpg", kLimit, facts).Message();
    EXPECT_EQ(why.rfind(c.refusal, 0), 0u) << why;
  }
}

TEST(NoWindowJpegCheckTest, RefusesBrokenMarkersAndSizesBeforeAnythingIsDecoded) {
  // The frame header segment is 19 bytes: two of marker and a length of 17, which is 8 plus 3 for
  // each of three components. With it gone the scan header stands at byte 2, the offset the
  // refusal names.
  const Bytes sofFirst = [] {
    Bytes b = JpegSkeleton({});
    // SOS moved in front of SOF: drop the SOF segment (bytes 2..2+17).
    b.erase(b.begin() + 2, b.begin() + 2 + 19);
    return b;
  }();
  const Bytes twoFrames = [] {
    Bytes b = JpegSkeleton({});
    // The segment is copied out first because a vector can't insert a range of its own elements.
    // The copy goes in at byte 2 and pushes the original to 2 + 19 = 21, where the second header
    // is reported.
    const Bytes sof(b.begin() + 2, b.begin() + 2 + 19);
    b.insert(b.begin() + 2, sof.begin(), sof.end());
    return b;
  }();
  struct Case {
    const char* name;
    Bytes bytes;
    std::string refusal;
  };
  // The sizes are picked so that one rule decides each: 65535x65535 breaks both size limits and
  // gets the texture message, 16384x16384 just fits a texture but not the pixel budget, and
  // 4096x4096 is exactly the 16777216 pixels allowed, so it fails for lack of data: 512 x 512 x 3
  // = 786432 blocks, or 98304 bytes at a bit each. A segment length counts its own two bytes, so 1
  // is impossible.
  const Case cases[] = {
      {"100 bytes claiming 65535x65535", JpegSkeleton({65535, 65535, 3, 0xC0, 40}),
       "'f.jpg' is 65535x65535, larger than the renderer's largest texture (16384x16384)"},
      {"16384x16384", JpegSkeleton({16384, 16384}),
       "'f.jpg' is 16384x16384, more than the 16777216" + kOverBudget},
      {"4096x4096 baseline from 64 bytes", JpegSkeleton({4096, 4096}),
       "'f.jpg' is truncated: its 4096x4096 pixels need at least 98304 bytes of image data, it "
       "holds 64"},
      {"4096x4096 4:2:0 from 64 bytes", JpegSkeleton({4096, 4096, 3, 0xC0, 64, false, 0x22}),
       "...need at least 98304 bytes of image data, it holds 64"},
      {"zero width", JpegSkeleton({0, 8}), "'f.jpg' has a zero size (0x8)"},
      {"height left to DNL", JpegSkeleton({8, 0}),
       "'f.jpg' leaves its height to a later marker (DNL), which is not supported"},
      {"two components", JpegSkeleton({8, 8, 2}),
       "'f.jpg' has 2 color components; only 1 (gray), 3 (color) and 4 (CMYK) load"},
      {"image data before the frame header", sofFirst,
       "'f.jpg' is not a valid JPEG: its image data at byte 2 comes before its frame header"},
      {"two frame headers", twoFrames,
       "'f.jpg' is not a valid JPEG: it has a second frame header at byte 21"},
      {"no frame header", Bytes{0xFF, 0xD8, 0xFF, 0xFE, 0, 3, 'x', 0xFF, 0xD9},
       "'f.jpg' is not a valid JPEG: it has no frame header"},
      {"segment of length 1", Bytes{0xFF, 0xD8, 0xFF, 0xFE, 0, 1, 0xFF, 0xD9},
       "'f.jpg' is not a valid JPEG: its 0xFFFE segment at byte 2 has length 1"},
      {"no end-of-image marker", Bytes{0xFF, 0xD8, 0xFF, 0xFE, 0, 3, 'x'},
       "'f.jpg' is truncated: it ends before its end-of-image marker"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    detail::JpegFacts facts;
    ExpectRefusal(detail::CheckJpeg(c.bytes, "f.jpg", kLimit, facts).Message(), c.refusal);
  }
  // A bit a block, restart markers counted as image data: 64x64 in three
  // components is 192 blocks, 24 bytes.
  for (const std::uint8_t sampling : {std::uint8_t{0x11}}) {
    detail::JpegFacts f;
    EXPECT_EQ(
        detail::CheckJpeg(JpegSkeleton({64, 64, 3, 0xC0, 24, false, sampling}), "f.jpg", kLimit, f)
            .Message(),
        "");
    EXPECT_NE(
        detail::CheckJpeg(JpegSkeleton({64, 64, 3, 0xC0, 23, false, sampling}), "f.jpg", kLimit, f)
            .Message(),
        "");
    Bytes restarts = JpegSkeleton({64, 64, 3, 0xC0, 22, false, sampling});
    // Two back from the end passes the end-of-image marker, and eleven more reach the middle of
    // the 22 data bytes. The restart marker's two bytes bring them to 24, just enough.
    restarts.insert(restarts.end() - 2 - 11, {0xFF, 0xD3});
    EXPECT_EQ(detail::CheckJpeg(restarts, "f.jpg", kLimit, f).Message(), "");
  }
  // Progressive files can code a run of blocks in a few bits, but not in
  // their first DC scan, whose 64 bytes here are far too few.
  detail::JpegFacts facts;
  // 0xC2 marks a progressive frame, so the bound is applied to the DC scan and the message names
  // it. That scan follows the start marker and the 19-byte frame header, hence byte 21.
  EXPECT_EQ(
      detail::CheckJpeg(JpegSkeleton({4096, 4096, 3, 0xC2}), "f.jpg", kLimit, facts).Message(),
      "'f.jpg' is truncated: its 4096x4096 pixels need at least 98304 bytes in the DC scan "
      "at byte 21, it holds 64");
}

}  // namespace
