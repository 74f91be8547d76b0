// Property list (PiPL) and terminology (AETE) parsing: the fields a host
// reads from a real module, the tintbay-shaped terminology built byte by
// byte, and damaged resources (every truncation, hostile counts).
#include <gtest/gtest.h>

#include "host/host.h"

namespace {

// Little-endian writer in the layout the resource compiler produces.
struct Bytes {
  // Every writer returns *this so that calls chain.
  std::vector<uint8_t> b;
  Bytes& u8(unsigned v) { return b.push_back(uint8_t(v)), *this; }
  // Low byte first: u16(0x1234) emits 0x34 then 0x12, and u32 emits its low half first.
  Bytes& u16(unsigned v) { return u8(v & 0xFF).u8((v >> 8) & 0xFF); }
  Bytes& u32(uint32_t v) { return u16(v & 0xFFFF).u16(v >> 16); }
  Bytes& code(const char* c) { return u32(PI_FOURCC(c[0], c[1], c[2], c[3])); }
  // Writes a length byte and then the characters, with no terminator.
  Bytes& pstr(const std::string& s) {
    u8(unsigned(s.size()));
    b.insert(b.end(), s.begin(), s.end());
    return *this;
  }
  Bytes& cstr(const std::string& s) {
    b.insert(b.end(), s.begin(), s.end());
    return u8(0);
  }
  // Writes the signature "8BIM", the key, a zero word, the data length, the data, and zero padding
  // up to a multiple of 4. For example, 5 data bytes get 3 padding bytes, as n runs 5, 6, 7.
  Bytes& property(const char* key, const Bytes& data) {
    code("8BIM").code(key).u32(0).u32(uint32_t(data.b.size()));
    b.insert(b.end(), data.b.begin(), data.b.end());
    for (size_t n = data.b.size(); n % 4; ++n) u8(0);
    return *this;
  }
};

Bytes TintbayShapedPipl() {
  Bytes p;
  // The last field is the number of properties that follow: five.
  p.u16(1).u32(0).u32(5);
  p.property("kind", Bytes().code("8BFM"));
  p.property("name", Bytes().pstr("Kromiva Tintbay Pro 5.0..."));
  p.property("vers", Bytes().u32(0x00040000));
  p.property("wx86", Bytes().cstr("PluginMain"));
  p.property("enbl", Bytes().cstr("in (PSHOP_ImageMode, RGBMode, RGB48Mode)"));
  return p;
}

// The terminology as the filter module declares it: one suite, one event
// with one text parameter, no classes, comparisons or enumerations.
Bytes TintbayShapedTerminology() {
  Bytes t;
  // The u16 at bytes 8–9 is the suite count, 1. The hostile case below overwrites those two bytes.
  t.u16(1).u8(1).u8(0).u16(0).u16(0).u16(1);
  t.pstr("Vallohue").pstr("Vallohue plug-ins").code("sdk1").u16(1).u16(1).u16(1);
  t.pstr("Kromiva Tintbay Pro 5.0...").pstr("Kromiva Tintbay Pro filter plug-in").code("sdk1").code("sdk1");
  t.code("null").pstr("").u16(0);
  // The direct parameter's flags word is 0xB000, which the parse test reads back as directFlags.
  t.code("#ImR").pstr("").u16(0xB000);
  // One parameter follows: name "Data", key 'Dt  ', type 'TEXT', an empty description and zero
  // flags.
  t.u16(1).pstr("Data").code("Dt  ").code("TEXT").pstr("").u16(0);
  t.u16(0).u16(0).u16(0);
  return t;
}

TEST(Pipl, ReadsEveryFieldOfARealModule) {
  host::Module module;
  std::string error;
  ASSERT_EQ(host::LoadModule(HOST_TEST_FILTER, {}, module, error), 0) << error;
  const host::PiplInfo& p = module.pipl;
  EXPECT_TRUE(p.isFilter());
  EXPECT_EQ(p.name, "Host Test Invert...");
  EXPECT_EQ(p.category, "Host Tests");
  ASSERT_TRUE(p.version.has_value());
  EXPECT_EQ(*p.version, 0x00010002u);
  EXPECT_EQ(p.entryPoint, "TestFilterMain");
  // The real module declares six modes. The built list below yields only two.
  EXPECT_EQ(p.supportedModes(), (std::vector<int>{plugInModeGrayScale, plugInModeRGBColor, plugInModeCMYKColor,
                                                  plugInModeGray16, plugInModeRGB48, plugInModeCMYK64}));
  ASSERT_EQ(p.filterCases.size(), 7u);
  EXPECT_EQ(p.filterCases[0].flags1, 0x70);
  EXPECT_EQ(p.filterCases[1].flags1, 0xF0);
  EXPECT_EQ(p.filterCases[2].inputHandling, 0);
  EXPECT_TRUE(p.hasHstm);
  EXPECT_EQ(p.hstmClass, PI_FOURCC('h', 't', 's', 't'));
  EXPECT_EQ(p.terminologyId, 16000);
  EXPECT_EQ(p.hstmUnique, "Host Test Invert");

  ASSERT_TRUE(module.terminology.has_value());
  ASSERT_EQ(module.terminology->suites.size(), 1u);
  const host::TerminologySuite& s = module.terminology->suites[0];
  ASSERT_EQ(s.events.size(), 1u);
  // The real module's event has two parameters, while the built terminology has one.
  ASSERT_EQ(s.events[0].parameters.size(), 2u);
  EXPECT_EQ(s.events[0].parameters[0].name, "Data");
  EXPECT_EQ(s.events[0].parameters[1].key, PI_FOURCC('S', 't', 'r', 'p'));
  ASSERT_EQ(s.classes.size(), 1u);
  EXPECT_EQ(s.classes[0].properties[0].name, "Amount");
  ASSERT_EQ(s.enumerations.size(), 1u);
  EXPECT_EQ(s.enumerations[0].values[1].name, "Disc");

  // Lines are matched as substrings, so the aligning spaces after each label are part of what is
  // expected.
  const std::string text = host::DescribeModule(module);
  for (const char* expected :
       {"kind:         8BFM (filter)", "name:         Host Test Invert...", "category:     Host Tests",
        "version:      0x00010002", "entry point:  TestFilterMain",
        "modes:        Grayscale, RGB, CMYK, Gray16, RGB48, CMYK64", "floating selection",
        "parameter: \"Data\" key 'Dt  ' type 'TEXT'", "event:      \"Host Test Invert...\""})
    EXPECT_NE(text.find(expected), std::string::npos) << "missing: " << expected << "\n" << text;
}

// The built list's "enbl" expression names RGBMode and RGB48Mode, and these alone become the
// supported modes.
TEST(Pipl, EnableExpressionDecidesTheModes) {
  host::PiplInfo p;
  std::string error;
  const Bytes bytes = TintbayShapedPipl();
  ASSERT_EQ(host::ParsePipl(bytes.b.data(), bytes.b.size(), p, error), 0) << error;
  EXPECT_EQ(p.entryPoint, "PluginMain");
  EXPECT_EQ(p.supportedModes(), (std::vector<int>{plugInModeRGBColor, plugInModeRGB48}));
}

TEST(Pipl, DamagedListsAreRefused) {
  const Bytes good = TintbayShapedPipl();
  host::PiplInfo p;
  std::string error;
  // This tries every prefix from 0 up to the full size minus 2. The "enbl" data is 40 characters
  // plus a NUL, which makes 41 bytes and 3 padding bytes. Only cuts at size−3 or size−2 keep all
  // the data.
  for (size_t n = 0; n + 1 < good.b.size(); ++n) {
    // A cut fails, except inside the last property's padding, which may be missing.
    int rc = host::ParsePipl(good.b.data(), n, p, error);
    if (rc == 0) {
      EXPECT_GE(n + 3, good.b.size()) << "cut at " << n;
    }
  }
  Bytes hugeCount;
  // The count 0x7FFFFFFF is far more than the bytes hold, and only one property follows.
  hugeCount.u16(1).u32(0).u32(0x7FFFFFFF).property("kind", Bytes().code("8BFM"));
  EXPECT_EQ(host::ParsePipl(hugeCount.b.data(), hugeCount.b.size(), p, error), -1);
  Bytes longProperty;
  // The property claims 4000 bytes, but only 4 follow.
  longProperty.u16(1).u32(0).u32(1).code("8BIM").code("kind").u32(0).u32(4000).code("8BFM");
  EXPECT_EQ(host::ParsePipl(longProperty.b.data(), longProperty.b.size(), p, error), -1);
  Bytes noKind;
  // A list without "kind" is refused, and the error names the missing property.
  noKind.u16(1).u32(0).u32(1).property("name", Bytes().pstr("x"));
  EXPECT_EQ(host::ParsePipl(noKind.b.data(), noKind.b.size(), p, error), -1);
  EXPECT_NE(error.find("kind"), std::string::npos);
}

TEST(Terminology, ParsesTheFilterTerminology) {
  const Bytes t = TintbayShapedTerminology();
  host::Terminology term;
  std::string error;
  ASSERT_EQ(host::ParseTerminology(t.b.data(), t.b.size(), term, error), 0) << error;
  EXPECT_EQ(term.major, 1);
  ASSERT_EQ(term.suites.size(), 1u);
  const host::TerminologySuite& s = term.suites[0];
  EXPECT_EQ(s.name, "Vallohue");
  EXPECT_EQ(s.id, PI_FOURCC('s', 'd', 'k', '1'));
  ASSERT_EQ(s.events.size(), 1u);
  const host::TerminologyEvent& e = s.events[0];
  EXPECT_EQ(e.name, "Kromiva Tintbay Pro 5.0...");
  EXPECT_EQ(e.replyType, PI_FOURCC('n', 'u', 'l', 'l'));
  EXPECT_EQ(e.directType, PI_FOURCC('#', 'I', 'm', 'R'));
  EXPECT_EQ(e.directFlags, 0xB000);
  ASSERT_EQ(e.parameters.size(), 1u);
  EXPECT_EQ(e.parameters[0].name, "Data");
  EXPECT_EQ(e.parameters[0].key, PI_FOURCC('D', 't', ' ', ' '));
  EXPECT_EQ(e.parameters[0].type, PI_FOURCC('T', 'E', 'X', 'T'));
}

TEST(Terminology, EveryTruncationIsRefused) {
  const Bytes t = TintbayShapedTerminology();
  host::Terminology term;
  std::string error;
  // Unlike the property list, there is no padding slack here: every prefix shorter than the whole
  // must fail.
  for (size_t n = 0; n < t.b.size(); ++n)
    EXPECT_EQ(host::ParseTerminology(t.b.data(), n, term, error), -1) << "cut at " << n;
  Bytes hostile = t;
  // Stored low byte first, 0xFF then 0x7F reads as 0x7FFF. That claims 32767 suites when only one
  // is present.
  hostile.b[8] = 0xFF, hostile.b[9] = 0x7F;  // suite count 32767
  EXPECT_EQ(host::ParseTerminology(hostile.b.data(), hostile.b.size(), term, error), -1);
}

}  // namespace
