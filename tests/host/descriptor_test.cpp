// Scripting descriptors: what a module writes through the write procs reads
// back through the read procs with the same keys, types and values; action
// files keep descriptors across runs; damaged files are refused.
#include <fstream>

#include "host/host_context.h"
#include "tests/host/test_support.h"

namespace {

// The parameter is a reference to a 5-char array, so only a four-character literal plus its
// terminator fits. Padded keys such as "Dt  " keep their spaces.
constexpr OSType K(const char (&s)[5]) { return PI_FOURCC(s[0], s[1], s[2], s[3]); }

// Only key and type are set; every other field keeps its default.
host::DescriptorItem Item(OSType key, DescType type) {
  host::DescriptorItem item;
  item.key = key;
  item.type = type;
  return item;
}

class Descriptors : public hosttest::ScratchDir {};

TEST_F(Descriptors, WriteProcsThenReadProcsGiveBackEveryValue) {
  host::HostContext context;
  // The scope object lives for the whole test, so every call through the proc tables below runs
  // while it is in place.
  host::HostContext::Scope scope(&context);
  WriteDescriptorProcs& w = context.writeDescriptorProcs;
  ReadDescriptorProcs& r = context.readDescriptorProcs;

  PIWriteDescriptor writer = w.openWriteDescriptorProc();
  ASSERT_NE(writer, nullptr);
  // The explicit length keeps the control byte and the non-ASCII bytes exactly. The read-back
  // below compares against the same literal and length.
  Handle text = context.handleFromBytes(std::string("7-bit \x01 and UTF-8 \xE4\xB8\xAD", 20));
  // 3.25 is exact in binary floating point, so the plain equality check after reading back is
  // reliable.
  const double pi = 3.25;
  EXPECT_EQ(w.putIntegerProc(writer, K("Rt  "), -12), noErr);
  EXPECT_EQ(w.putFloatProc(writer, K("Flt "), &pi), noErr);
  EXPECT_EQ(w.putBooleanProc(writer, K("Bool"), 1), noErr);
  EXPECT_EQ(w.putTextProc(writer, K("Dt  "), text), noErr);
  EXPECT_EQ(w.putEnumeratedProc(writer, K("Encd"), K("oEL7"), K("oEL0")), noErr);
  // The replaced key keeps its first position in key order. The order check after the read loop
  // expects 'Rt  ' first, holding 10.
  EXPECT_EQ(w.putIntegerProc(writer, K("Rt  "), 10), noErr) << "a repeated key replaces the value";
  int notAHandle = 0;
  // The refused item is not stored: 'Bad ' never shows up among the keys read back.
  EXPECT_EQ(w.putTextProc(writer, K("Bad "), reinterpret_cast<Handle>(&notAHandle)), nilHandleErr)
      << "handles the host never made are refused";
  PIDescriptorHandle stored = nullptr;
  // Closing hands over the stored descriptor. After that, the writer pointer is no longer
  // accepted, as the 'Late' put shows.
  ASSERT_EQ(w.closeWriteDescriptorProc(writer, &stored), noErr);
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(w.putIntegerProc(writer, K("Late"), 1), paramErr) << "a closed writer is gone";

  // A zero-terminated list of keys the reader expects. 'Qlty' is never written, so closing the
  // reader reports it as missing.
  DescriptorKeyID keys[] = {K("Dt  "), K("Qlty"), 0};
  PIReadDescriptor reader = r.openReadDescriptorProc(stored, keys);
  ASSERT_NE(reader, nullptr);
  DescriptorKeyID key;
  DescType type;
  int32_t flags;
  std::vector<DescriptorKeyID> order;
  // getKeyProc gives the keys in write order and returns false after the last one.
  while (r.getKeyProc(reader, &key, &type, &flags)) {
    order.push_back(key);
    if (key == K("Rt  ")) {
      int32_t v = 0;
      EXPECT_EQ(type, typeInteger);
      EXPECT_EQ(r.getIntegerProc(reader, &v), noErr);
      EXPECT_EQ(v, 10);
      Boolean b;
      EXPECT_EQ(r.getBooleanProc(reader, &b), paramErr) << "wrong type";
      // The pinned read clamps the stored 10 into the range 1..5, giving 5, and still returns
      // noErr.
      EXPECT_EQ(r.getPinnedIntegerProc(reader, 1, 5, &v), noErr);
      EXPECT_EQ(v, 5);
    } else if (key == K("Flt ")) {
      double d = 0;
      EXPECT_EQ(r.getFloatProc(reader, &d), noErr);
      EXPECT_EQ(d, 3.25);
    } else if (key == K("Bool")) {
      Boolean b = 0;
      EXPECT_EQ(r.getBooleanProc(reader, &b), noErr);
      EXPECT_EQ(b, 1);
    } else if (key == K("Dt  ")) {
      Handle h = nullptr;
      ASSERT_EQ(r.getTextProc(reader, &h), noErr);
      // getTextProc creates a new host handle for each call. The caller owns it and must dispose
      // of it, or the live-handle count at the end would not be zero.
      const host::HandleRecord* rec = context.find(h);
      ASSERT_NE(rec, nullptr);
      EXPECT_EQ(std::string(rec->bytes.begin(), rec->bytes.end()), std::string("7-bit \x01 and UTF-8 \xE4\xB8\xAD", 20));
      context.dispose(h);
    } else if (key == K("Encd")) {
      DescriptorEnumID e = 0;
      EXPECT_EQ(r.getEnumeratedProc(reader, &e), noErr);
      EXPECT_EQ(e, K("oEL0"));
    }
  }
  EXPECT_EQ(order, (std::vector<DescriptorKeyID>{K("Rt  "), K("Flt "), K("Bool"), K("Dt  "), K("Encd")}));
  EXPECT_EQ(r.closeReadDescriptorProc(reader), errMissingParameter) << "'Qlty' was asked for but absent";
  // A pointer the host never made is refused as a stored descriptor.
  EXPECT_EQ(r.openReadDescriptorProc(reinterpret_cast<Handle>(&order), keys), nullptr);
  context.dispose(text);
  context.dispose(stored);
  // Zero live handles shows that the text handle, the stored descriptor and every handle handed
  // out by getTextProc were each disposed once.
  EXPECT_EQ(context.liveHandles(), 0);
}

// An empty TEXT item (an action file may hold one) reads as an empty handle
// and an empty string: no copy from or into storage that does not exist.
TEST_F(Descriptors, EmptyTextItemsReadAsEmpty) {
  host::HostContext context;
  host::HostContext::Scope scope(&context);
  ReadDescriptorProcs& r = context.readDescriptorProcs;
  // Even empty bytes produce a real, non-null handle with a zero-length record.
  Handle stored = context.handleFromBytes("");
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(context.find(stored)->bytes.size(), 0u);
  context.dispose(stored);

  host::Descriptor descriptor = {Item(K("Dt  "), typeText), Item(K("Nm  "), typeText)};
  // The JSON text of a descriptor, placed in a host handle, is what openReadDescriptorProc reads.
  // Both items are empty TEXT.
  stored = context.handleFromBytes(host::DescriptorToJsonText(descriptor));
  // A list holding only the terminator: no keys are required, so the close result below is not
  // checked.
  DescriptorKeyID keys[] = {0};
  PIReadDescriptor reader = r.openReadDescriptorProc(stored, keys);
  ASSERT_NE(reader, nullptr);
  DescriptorKeyID key;
  DescType type;
  int32_t flags;
  int seen = 0;
  while (r.getKeyProc(reader, &key, &type, &flags)) {
    ++seen;
    if (key == K("Dt  ")) {
      Handle h = nullptr;
      ASSERT_EQ(r.getTextProc(reader, &h), noErr);
      ASSERT_NE(context.find(h), nullptr);
      EXPECT_TRUE(context.find(h)->bytes.empty());
      context.dispose(h);
    } else {
      Str255 text;
      // The length byte is preset to 99, so reading 0 afterwards proves getStringProc actually
      // wrote an empty Pascal string.
      text[0] = 99;
      ASSERT_EQ(r.getStringProc(reader, &text), noErr);
      EXPECT_EQ(text[0], 0);
    }
  }
  EXPECT_EQ(seen, 2);
  r.closeReadDescriptorProc(reader);
  context.dispose(stored);
  EXPECT_EQ(context.liveHandles(), 0);
}

TEST_F(Descriptors, ActionFilesKeepDescriptors) {
  host::ActionFile action;
  action.moduleName = "Kromiva Tintbay Pro 5.0...";
  action.recordInfo = plugInDialogOptional;
  host::DescriptorItem text = Item(K("Dt  "), typeText);
  // The explicit length of 12 keeps the embedded NUL bytes and the final byte, which is not valid
  // UTF-8.
  text.bytes = std::string("\x3C\x29\0\0\0binary\xFF", 12);
  host::DescriptorItem number = Item(K("Qlty"), typeInteger);
  number.integer = 75;
  host::DescriptorItem enumerated = Item(K("Md  "), typeEnumerated);
  enumerated.enumType = K("oEL6");
  enumerated.enumValue = K("oEL8");
  // For an object item, enumType carries its class and `object` holds the nested items, here one
  // copy of the 75 integer.
  host::DescriptorItem object = Item(K("Objc"), typeObject);
  object.enumType = K("Invt");
  object.object = {number};
  action.descriptor = {text, number, enumerated, object};
  std::string error;
  ASSERT_EQ(host::SaveActionFile(path("run.json"), action, error), 0) << error;
  host::ActionFile back;
  ASSERT_EQ(host::LoadActionFile(path("run.json"), back, error), 0) << error;
  EXPECT_EQ(back.moduleName, action.moduleName);
  ASSERT_EQ(back.descriptor.size(), 4u);
  EXPECT_EQ(back.descriptor[0].bytes, text.bytes) << "bytes that are not UTF-8 survive";
  EXPECT_EQ(back.descriptor[1].integer, 75);
  EXPECT_EQ(back.descriptor[2].enumValue, K("oEL8"));
  ASSERT_EQ(back.descriptor[3].object.size(), 1u);
  EXPECT_EQ(back.descriptor[3].object[0].integer, 75);
  // Saving leaves exactly one file, run.json, in the scratch folder.
  EXPECT_EQ(fileCount(), 1);
}

TEST_F(Descriptors, DamagedActionFilesAreRefused) {
  const std::pair<const char*, const char*> cases[] = {
      {"{not json", "not a plughost action file"},
      {"{\"format\": \"something else\"}", "not a plughost action file"},
      {"{\"format\": \"plughost action\", \"descriptor\": [{\"key\": \"Qlty\", \"type\": \"long\", \"value\": \"x\"}]}",
       "integer value expected"},
      {"{\"format\": \"plughost action\", \"descriptor\": [{\"key\": \"toolong\", \"type\": \"long\", \"value\": 1}]}",
       "valid key"},
      {"{\"format\": \"plughost action\", \"descriptor\": {}}", "JSON list"},
  };
  for (const auto& [content, expected] : cases) {
    // std::ios::trunc replaces the previous case's content, so a shorter case leaves no trailing
    // bytes behind.
    std::ofstream(path("bad.json"), std::ios::trunc) << content;
    host::ActionFile action;
    std::string error;
    EXPECT_EQ(host::LoadActionFile(path("bad.json"), action, error), -1) << content;
    EXPECT_NE(error.find(expected), std::string::npos) << error;
  }
  host::ActionFile action;
  std::string error;
  // A file that does not exist is refused the same way, with -1.
  EXPECT_EQ(host::LoadActionFile(path("missing.json"), action, error), -1);
}

}  // namespace
