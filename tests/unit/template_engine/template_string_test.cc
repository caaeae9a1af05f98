#include "oryxlib/template/engine/template_string.h"

#include <gtest/gtest.h>

#include <string>
#include <unordered_map>

#include "oryxlib/template/engine/engine_mutex.h"

namespace oryx {
namespace tpl {
namespace {

TEST(TextHash64, CheckValues) {
  struct Case {
    std::string text;
    uint64_t id;
  } cases[] = {
      {"", 0x143bc63857993139ULL},
      {"abc", 0xbceecab07e2876bfULL},
      {"abcd", 0x84e34f5da8aab08bULL},       // the 4-byte step
      {"\xB0\xA1", 0x4e74d578e88263dbULL},   // sign-extended tail bytes
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TemplateIdOf(c.text.data(), c.text.size()), c.id) << c.text;
    EXPECT_EQ(TemplateString(c.text).GlobalId(), c.id) << c.text;
  }
  EXPECT_EQ(kEmptyTemplateString.id, TemplateIdOf("", 0));
}

TEST(TextHash64, EveryLengthPathIsStableAndDistinct) {
  // Lengths 0..24 cover the 8-byte loop, the 4-byte step and every tail.
  const std::string text = "abcdefghijklmnopqrstuvwxyz";
  std::unordered_map<uint64_t, size_t> seen;
  for (size_t n = 0; n <= 24; ++n) {
    const uint64_t id = TemplateIdOf(text.data(), n);
    EXPECT_TRUE(IsTemplateIdInitialized(id));
    EXPECT_TRUE(seen.emplace(id, n).second) << n;
    EXPECT_EQ(id, TemplateIdOf(std::string(text, 0, n).c_str(), n));
  }
  // A high tail byte differs from its unsigned reading.
  EXPECT_NE(TemplateIdOf("\x80", 1), TemplateIdOf("\x7f", 1));
}

TEST(TemplateString, ConstructorsAndIds) {
  const char* null_text = nullptr;
  TemplateString from_null(null_text);
  EXPECT_EQ(from_null.size(), 0u);
  EXPECT_STREQ(from_null.data(), "");
  EXPECT_EQ(from_null.GlobalId(), kEmptyTemplateId);
  EXPECT_FALSE(from_null.is_immutable());

  std::string owned = "name";
  TemplateString borrowed(owned);
  EXPECT_EQ(borrowed.data(), owned.data());
  EXPECT_FALSE(borrowed.is_immutable());
  EXPECT_FALSE(TemplateString("abc", 2).is_immutable());
  EXPECT_TRUE(TemplateString(kEmptyTemplateString).is_immutable());

  // An explicit id with bit 0 set is kept even when it does not match.
  TemplateString forced("abc", 3, false, 0x11);
  EXPECT_EQ(forced.GlobalId(), 0x11u);
  // With bit 0 clear it is ignored and the text is hashed.
  TemplateString ignored("abc", 3, false, 0x10);
  EXPECT_EQ(ignored.GlobalId(), 0xbceecab07e2876bfULL);
  EXPECT_EQ(ignored.stored_id(), 0x10u);
  ignored.StoreGlobalId();
  EXPECT_EQ(ignored.stored_id(), 0xbceecab07e2876bfULL);
  EXPECT_EQ(TemplateString("ab", 2), TemplateString(std::string("ab")));
}

TEST(TemplateString, RegistryMapsIdsBackToTexts) {
  // An unregistered id reads back as the empty text; so does an id with bit 0 clear.
  EXPECT_EQ(TemplateString::FromId(TemplateIdOf("never-registered", 16)).ToString(), "");
  EXPECT_EQ(TemplateString::FromId(0).ToString(), "");
  EXPECT_EQ(TemplateString::FromId(0).GlobalId(), kEmptyTemplateId);

  // A non-immutable text is copied into the registry without a terminator.
  char buffer[] = "registered-text-xyz";
  TemplateString name(buffer, 15, false, TemplateIdOf(buffer, 15));
  name.Register();
  buffer[0] = 'R';  // the registry holds its own copy
  TemplateString back = TemplateString::FromId(name.stored_id());
  EXPECT_EQ(back.ToString(), "registered-text");
  EXPECT_TRUE(back.is_immutable());
  EXPECT_NE(back.data(), buffer);

  // A second text under an id already present leaves the first in place.
  TemplateString other("something else", 14, false, name.stored_id());
  other.Register();
  EXPECT_EQ(TemplateString::FromId(name.stored_id()).ToString(), "registered-text");

  // An immutable static string is registered by reference.
  static StaticTemplateString sts = {"static-name", 11, 0};
  RegisterStaticTemplateString(&sts);
  EXPECT_EQ(sts.id, TemplateIdOf("static-name", 11));
  EXPECT_EQ(TemplateString::FromId(sts.id).data(), sts.ptr);

  // A stored non-zero id is used unchanged.
  static StaticTemplateString preset = {"preset", 6, 0x1235};
  RegisterStaticTemplateString(&preset);
  EXPECT_EQ(preset.id, 0x1235u);
  EXPECT_EQ(TemplateString::FromId(0x1235).ToString(), "preset");
}

TEST(TemplateString, TextHasherUsesLow32BitsOfTheHash) {
  TemplateTextHasher hasher;
  EXPECT_EQ(hasher(std::string("abc")), 0x7e2876beu);
  EXPECT_EQ(hasher("abc"), 0x7e2876beu);
  TemplateIdHasher id_hasher;
  const uint64_t id = 0xbceecab07e2876bfULL;
  EXPECT_EQ(id_hasher(id), static_cast<uint32_t>(id ^ (id >> 33)));
}

TEST(TemplateStringDeathTest, RegisterNeedsAnInitialisedId) {
  EXPECT_EXIT(TemplateString("x", 1, false, 0).Register(), ::testing::ExitedWithCode(1),
              "Check failed: IsTemplateIdInitialized\\(id_\\)");
}

TEST(EngineMutex, IsRecursiveAndGuardsScope) {
  EngineMutex mu;
  {
    EngineWriterMutexLock outer(&mu);
    EngineReaderMutexLock inner(&mu);  // the holder may take it again
    EngineMutexLock innermost(&mu);
  }
  EngineMutex lifetime(EngineMutex::kProcessLifetime);
  lifetime.Lock();
  lifetime.Lock();
  lifetime.Unlock();
  lifetime.Unlock();
}

}  // namespace
}  // namespace tpl
}  // namespace oryx
