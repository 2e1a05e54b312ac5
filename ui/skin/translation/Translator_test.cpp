/*
 * Exercises CTranslator and its helper functions by writing small language files to a temporary
 * folder, loading them and comparing the pairs, header values and read problems that come out.
 * Table-driven tests hold the file format and placeholder rules, one row per rule, with
 * SCOPED_TRACE naming the row that failed. Saving is checked on the bytes written as well as by
 * loading them again. The engines are mostly locals, but CTranslator::Global() and the language
 * folders are shared by the whole process, so the tests that set them set them again to empty
 * before they end. The last test runs lookups in several threads against a changing language.
 */
#include "ui/skin/translation/Translator.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <thread>

#include "platform/File.h"
#include "platform/TestSupport.h"
#include "ui/skin/translation/LangFileText.h"

namespace Zorv::Ui {
namespace {

using TPairs = std::vector<std::pair<std::string, std::string>>;

// GoogleTest builds a new fixture object for each TEST_F, so folder_ is new each time too and file
// names such as "test.lang" can recur between tests.
class TranslatorTest : public ::testing::Test {
 protected:
  // Returns the full path, which contains a '/', so LoadFile uses it as it stands and does not
  // search the language folders. The check is EXPECT because GoogleTest's ASSERT macros return
  // without a value and cannot be used in a function that returns one.
  std::string Write(const std::string& name, const std::string& text) {
    const std::string path = folder_ / name;
    EXPECT_TRUE(Platform::WriteFileAtomically(path, text));
    return path;
  }
  // Uses a new engine per call, so no pair of an earlier case can show up in the result. LoadFile
  // has to answer true even where the expected list is empty: a readable file without usable texts
  // still counts as loaded.
  TPairs Load(const std::string& text) {
    CTranslator language;
    EXPECT_TRUE(language.LoadFile(Write("test.lang", text)));
    return language.GetPairs();
  }
  // Gives the file's text unparsed, so that a test can compare line ends and the order of entries,
  // which loading would hide.
  std::string ReadBack(const std::string& path) {
    std::string text;
    EXPECT_TRUE(Platform::ReadWholeFile(path, text));
    return text;
  }

  // SavingWritesAWholeFileOrNone counts the entries of this folder, so the fixture must not put
  // files of its own into it.
  Platform::CTestTempFolder folder_;
};

// Takes one file through the whole round: load, look up, save, load again. The input mixes line
// ends, holds a comment line and lists "b" before "A", so the saved text shows what is normalised.
TEST_F(TranslatorTest, LoadsTranslatesAndSavesAFile) {
  const std::string path = Write("german.lang",
                                 "FILEVERSION=2\r\n"
                                 "LANGUAGE=German\r\n"
                                 "LANGVERSION=3\r\n"
                                 "; a comment, skipped\r\n"
                                 "ORIGINAL=&Cancel\r\n"
                                 "TRANSLATION=&Abbrechen\r\n"
                                 "ORIGINAL=b\n"  // LF alone ends a line too
                                 "TRANSLATION=B<CR><LF>zwei\r\n"
                                 "ORIGINAL=A\r\n"
                                 "TRANSLATION=Ah\r\n");
  CTranslator language;
  ASSERT_TRUE(language.LoadFile(path));
  EXPECT_TRUE(language.IsLoaded());
  EXPECT_EQ(language.GetLanguageName(), "German");
  EXPECT_EQ(language.GetLanguageVersion(), 3);
  // The code comes from the file name, german.lang, and not from the LANGUAGE= line. As a number
  // it is 'd' (0x64) in the high byte and 'e' (0x65) in the low one: 0x6465.
  EXPECT_EQ(language.GetLanguageCode(), "de");
  EXPECT_EQ(language.GetLanguageId(), 0x6465);
  EXPECT_EQ(language.GetReadProblem(), "");

  std::string text = "&CANCEL";  // A-Z folded
  EXPECT_TRUE(language.TranslateString(text));
  EXPECT_EQ(text, "&Abbrechen");
  text = "Cancel";  // without its '&' another text
  EXPECT_FALSE(language.TranslateString(text));
  EXPECT_EQ(text, "Cancel");

  // Written in the order of the English texts, A-Z folded, line breaks escaped.
  const std::string saved = folder_ / "saved.lang";
  ASSERT_TRUE(language.SaveFile(saved));
  // The comment line is gone, the entry that ended in LF alone now ends in CR LF, and "A" has
  // moved before "b". '&' (0x26) sorts before the letters, so "&Cancel" comes first.
  EXPECT_EQ(ReadBack(saved),
            "FILEVERSION=2\r\nLANGUAGE=German\r\nLANGVERSION=3\r\n"
            "ORIGINAL=&Cancel\r\nTRANSLATION=&Abbrechen\r\n"
            "ORIGINAL=A\r\nTRANSLATION=Ah\r\n"
            "ORIGINAL=b\r\nTRANSLATION=B<CR><LF>zwei\r\n");
  CTranslator again;
  ASSERT_TRUE(again.LoadFile(saved));
  EXPECT_EQ(again.GetPairs(), language.GetPairs());
  // Comparing the two engines alone would pass if both had lost the same pair; the written-out
  // list rules that out and shows "<CR><LF>" turned back into real line breaks.
  EXPECT_EQ((TPairs{{"&Cancel", "&Abbrechen"}, {"A", "Ah"}, {"b", "B\r\nzwei"}}), again.GetPairs());
}

// Each row is a whole file and the pairs it must give, in GetPairs order and not file order:
// "Cancel" comes before "Cancel " although the file lists it second. Where "OK" follows "ok", the
// translation is replaced but the first spelling stays as the key. In "a\rb\r\r\n" only the CR
// directly before the LF belongs to the line end, which leaves "a\rb\r". The byte-order mark is a
// separate literal because the F of FILEVERSION would otherwise be read as a further digit of
// "\xBF".
TEST_F(TranslatorTest, ReadsLinesAsTheFileFormatSays) {
  struct Case {
    const char* name;
    std::string file;
    TPairs pairs;
  } const cases[] = {
      {"keys in any case", "fileversion=2\nOriginal=Cancel\ntranslation=Abbrechen\n", {{"Cancel", "Abbrechen"}}},
      {"a blank before a key hides it", "FILEVERSION=2\n ORIGINAL=Cancel\nTRANSLATION=Abbrechen\n", {}},
      {"values are not trimmed: a trailing blank is part of the text",
       "FILEVERSION=2\nORIGINAL=Cancel \nTRANSLATION=Abbrechen \nORIGINAL=Cancel\nTRANSLATION=Nein\n",
       {{"Cancel", "Nein"}, {"Cancel ", "Abbrechen "}}},
      {"translation before its original", "FILEVERSION=2\nTRANSLATION=Abbrechen\nORIGINAL=Cancel\n",
       {{"Cancel", "Abbrechen"}}},
      {"the second of two originals pairs", "FILEVERSION=2\nORIGINAL=One\nORIGINAL=Two\nTRANSLATION=Zwei\n",
       {{"Two", "Zwei"}}},
      {"a pair with an empty side is dropped", "FILEVERSION=2\nORIGINAL=Cancel\nTRANSLATION=\nORIGINAL=OK\n",
       {}},
      {"a later pair replaces an earlier one", "FILEVERSION=2\nORIGINAL=ok\nTRANSLATION=a\nORIGINAL=OK\nTRANSLATION=b\n",
       {{"ok", "b"}}},
      {"FILEVERSION may come last", "ORIGINAL=Cancel\nTRANSLATION=Abbrechen\nFILEVERSION=2\n", {{"Cancel", "Abbrechen"}}},
      {"version 1: <BR> is CR LF", "FILEVERSION=1\nORIGINAL=one<BR>two\nTRANSLATION=eins<BR>zwei\n",
       {{"one\r\ntwo", "eins\r\nzwei"}}},
      {"version 2: <BR> stays", "FILEVERSION=2\nORIGINAL=one<BR>two\nTRANSLATION=eins<BR>zwei\n",
       {{"one<BR>two", "eins<BR>zwei"}}},
      {"escapes in order, case counts", "FILEVERSION=2\nORIGINAL=a<cr>b<LF>c<CR>\nTRANSLATION=x\n",
       {{"a<cr>b\nc\r", "x"}}},
      {"a lone CR stays in the text", "FILEVERSION=2\nORIGINAL=a\rb\r\r\nTRANSLATION=x\n", {{"a\rb\r", "x"}}},
      {"a byte-order mark hides the first line's key", "\xEF\xBB\xBF" "FILEVERSION=2\nORIGINAL=a\nTRANSLATION=b\n",
       {}},
      {"... unless another FILEVERSION line follows",
       "\xEF\xBB\xBF" "FILEVERSION=2\nFILEVERSION=2\nORIGINAL=a\nTRANSLATION=b\n", {{"a", "b"}}},
      {"no FILEVERSION: no texts", "ORIGINAL=a\nTRANSLATION=b\n", {}},
      {"FILEVERSION=0: no texts", "FILEVERSION=0\nORIGINAL=a\nTRANSLATION=b\n", {}},
      {"Ctrl+Z ends the file", "FILEVERSION=2\nORIGINAL=a\nTRANSLATION=b\x1A\nORIGINAL=c\nTRANSLATION=d\n",
       {{"a", "b"}}},
      {"a last line without its end", "FILEVERSION=2\nORIGINAL=a\nTRANSLATION=b", {{"a", "b"}}},
      {"UTF-8 texts", "FILEVERSION=2\nORIGINAL=Caf\xC3\xA9\nTRANSLATION=\xE2\x82\xAC\n", {{"Caf\xC3\xA9", "\xE2\x82\xAC"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Load(c.file), c.pairs);
  }
}

// Two kinds of trouble differ in their reach. A line that is not UTF-8, or holds a NUL, ends the
// reading, and only pairs completed before it remain. An overlong line costs just its own pair,
// and reading goes on.
TEST_F(TranslatorTest, BadFilesAreReadAsFarAsTheyAreSoundAndSaySo) {
  const std::string longText(1000000, 'x');
  // The limit covers the key as well: "TRANSLATION=" takes 12 bytes, so with a limit of 32 KiB the
  // value has 32768 - 12 = 32756 bytes and the line is exactly as long as allowed.
  const std::string longestText(kMaxLanguageLineBytes - std::string("TRANSLATION=").size(), 'x');
  struct Case {
    const char* name;
    // A std::string and not a char pointer, since the row with the NUL byte would end at that byte
    // if it were built from a plain literal.
    std::string file;
    // For the overlong English text the expected pair is c with d. As the lines of a pair may come
    // in either order, the orphaned "TRANSLATION=b" could otherwise join the following
    // "ORIGINAL=c"; this row makes sure it does not.
    TPairs pairs;
    const char* problem;
  } const cases[] = {
      {"cut inside a character", "FILEVERSION=2\nORIGINAL=a\nTRANSLATION=b\nORIGINAL=c\nTRANSLATION=\xE2\x82",
       {{"a", "b"}}, ": line 5 is not UTF-8 text; the rest is not read"},
      {"Windows-1252 in the middle",
       "FILEVERSION=2\nORIGINAL=a\nTRANSLATION=b\nORIGINAL=caf\xE9\nTRANSLATION=x\nORIGINAL=c\nTRANSLATION=d\n",
       {{"a", "b"}}, ": line 4 is not UTF-8 text; the rest is not read"},
      {"a NUL byte", std::string("FILEVERSION=2\nORIGINAL=a\nTRANSLATION=b") + '\0' + "c\n", {},
       ": line 3 is not UTF-8 text; the rest is not read"},
      {"a line of 32 KiB is read", "FILEVERSION=2\nORIGINAL=a\nTRANSLATION=" + longestText + "\n", {{"a", longestText}},
       ""},
      {"a longer translation leaves its pair out",
       "FILEVERSION=2\nORIGINAL=a\nTRANSLATION=" + longText + "\nORIGINAL=c\nTRANSLATION=d\n", {{"c", "d"}},
       ": line 3 is longer than 32 KiB; its text is left out"},
      {"so does a longer English text",
       "FILEVERSION=2\nORIGINAL=" + longText + "\nTRANSLATION=b\nORIGINAL=c\nTRANSLATION=d\n", {{"c", "d"}},
       ": line 2 is longer than 32 KiB; its text is left out"},
      {"no FILEVERSION", "LANGUAGE=x\n", {}, ": no positive FILEVERSION= line, so it holds no texts"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CTranslator language;
    // True for each row, even where no pair survives: a file read in part is still a loaded file,
    // and only GetReadProblem tells the difference.
    EXPECT_TRUE(language.LoadFile(Write("test.lang", c.file)));
    EXPECT_EQ(language.GetPairs(), c.pairs);
    // '/' binds tighter than '+', so the expected text is the full path followed by the problem.
    // An empty problem in the row means that GetReadProblem must be empty too.
    EXPECT_EQ(language.GetReadProblem(), *c.problem ? folder_ / "test.lang" + c.problem : "");
  }

  CTranslator language;
  EXPECT_FALSE(language.LoadFile(folder_ / "missing.lang"));
  EXPECT_FALSE(language.IsLoaded());
  EXPECT_FALSE(language.LoadFile(""));
  EXPECT_FALSE(language.LoadFile(folder_.Path()));  // a folder
}

TEST_F(TranslatorTest, SavingWritesAWholeFileOrNone) {
  CTranslator language;
  // CR and LF in the name each become a blank when saved, hence the two blanks after "Dutch" in
  // the expected text. Left as they are, they would make "ORIGINAL=injected" a line of its own,
  // which the next load would take for an English text.
  language.SetPairs("Dutch\r\nORIGINAL=injected", 7, {{"Cancel", "Annuleren"}});
  const std::string path = folder_ / "dutch.lang";
  ASSERT_TRUE(language.SaveFile(path));
  // A line break in the name cannot start an entry of its own.
  EXPECT_EQ(ReadBack(path),
            "FILEVERSION=2\r\nLANGUAGE=Dutch  ORIGINAL=injected\r\nLANGVERSION=7\r\n"
            "ORIGINAL=Cancel\r\nTRANSLATION=Annuleren\r\n");

  EXPECT_FALSE(language.SaveFile(folder_ / "no-such-folder/dutch.lang"));
  EXPECT_EQ(language.GetCount(), 1u);
  if (::geteuid() != 0) {  // root writes anywhere
    // Mode 0500 takes away the right to create or rename entries in the folder. Saving needs that
    // right even though dutch.lang already exists, because it writes a temporary file and renames
    // it over the old one.
    ASSERT_EQ(::chmod(folder_.Path().c_str(), 0500), 0);
    // EXPECT and not ASSERT, so that a failure here still reaches the next line, which makes the
    // folder writable again.
    EXPECT_FALSE(language.SaveFile(path));
    ASSERT_EQ(::chmod(folder_.Path().c_str(), 0700), 0);
  }
  // Only the finished file is left: no temporary beside it.
  size_t files = 0;
  // Subfolders count as entries too, so a total of 1 also shows that the failed save did not
  // create "no-such-folder".
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder_.Path())) ++files;
  EXPECT_EQ(files, 1u);
}

// Contrasts the two header readers. ReadHeader sets the engine's name and version and leaves its
// pairs alone; ReadLangVersion empties the engine and hands the version only to the caller.
TEST_F(TranslatorTest, HeadersAndVersions) {
  const std::string good = Write("good.lang", "FILEVERSION=2\nLANGUAGE=Dutch\nLANGVERSION=4\nORIGINAL=a\nTRANSLATION=b\n");
  const std::string noVersion = Write("noversion.lang", "FILEVERSION=2\nLANGUAGE=Dutch\nORIGINAL=a\nTRANSLATION=b\n");
  const std::string noFileVersion = Write("old.lang", "LANGUAGE=Old\nLANGVERSION=9\n");
  // The header is far into the file: the beginning read first does not settle it.
  const std::string late = Write("late.lang", std::string(100000, '\n') + "LANGVERSION=2\nFILEVERSION=2\nLANGUAGE=Late\n");

  CTranslator header;
  header.SetPairs("kept", 0, {{"x", "y"}});
  EXPECT_TRUE(header.ReadHeader(good));
  EXPECT_EQ(header.GetLanguageName(), "Dutch");
  EXPECT_EQ(header.GetLanguageVersion(), 4);
  EXPECT_EQ(header.GetCount(), 1u);  // the pairs stay
  EXPECT_FALSE(header.ReadHeader(noVersion));
  EXPECT_FALSE(header.ReadHeader(noFileVersion));
  EXPECT_TRUE(header.ReadHeader(late));
  EXPECT_EQ(header.GetLanguageName(), "Late");

  // A file without LANGVERSION still loads; its version is 0, and a file
  // without LANGUAGE keeps the name the engine had.
  CTranslator language;
  // Version 5 is there to be lost: loading a file without LANGVERSION= must set it back to 0,
  // while the name "Before" survives.
  language.SetPairs("Before", 5, {});
  ASSERT_TRUE(language.LoadFile(Write("plain.lang", "FILEVERSION=2\nORIGINAL=a\nTRANSLATION=b\n")));
  EXPECT_EQ(language.GetLanguageName(), "Before");
  EXPECT_EQ(language.GetLanguageVersion(), 0);

  // Starts at -1, a value no file here holds, so that the 4 below can only have come from the
  // call.
  int32_t version = -1;
  EXPECT_TRUE(language.ReadLangVersion(good, version));
  EXPECT_EQ(version, 4);
  EXPECT_EQ(language.GetLanguageVersion(), 0);
  EXPECT_EQ(language.GetCount(), 0u);
  EXPECT_FALSE(language.ReadLangVersion(noVersion, version));
  EXPECT_FALSE(language.ReadLangVersion(noFileVersion, version));
}

// The first argument is the English text, and the order matters: "%I64u" may be translated with
// "%I64d", but not the reverse. For "%5d" against "%d" the characters after '%' are '5' and 'd',
// so they disagree; for "%-5d" against "%-9d" both are '-' and both read an int, so they agree.
TEST_F(TranslatorTest, PlaceholdersMustAgree) {
  struct Case {
    const char* source;
    const char* translation;
    bool agree;
  } const cases[] = {
      {"%d of %s", "%s von %d", false},
      {"%d%% done", "%d%% fertig", true},
      {"50%", "50 Prozent", false},
      {"50%", "50%", false},  // a text ending in a single '%' agrees with nothing
      {"%I64d bytes", "%d Bytes", false},
      {"%I64u items", "%I64d Elemente", true},
      {"%I64d items", "%I64u Elemente", false},
      {"50%%", "50%%", true},
      {"Cancel", "Abbrechen", true},
      {"%5d", "%d", false},      // only the first character after '%' is compared
      {"%-5d", "%-9d", true},    // flags and widths may differ where it agrees
      {"%-5s", "%-9d", false},   // ... but never the kind of value read
      {"%ld calls", "%lx Anrufe", true},
      {"%ls", "%ld", false},
      {"%d %n", "%d %n", false},  // never a conversion that writes
      {"%s", "%s %s", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.source) + " / " + c.translation);
    EXPECT_EQ(CTranslator::PlaceholdersMatch(c.source, c.translation), c.agree);
  }

  // A pair whose placeholders disagree is kept, but never used.
  CTranslator language;
  language.SetPairs("", 0, {{"%d of %s", "%s von %d"}});
  // Lookup fills in the translation even though it answers false, so a caller must go by the
  // return value and not by whether the string was filled. TranslateString does so and leaves its
  // text alone.
  std::string translation;
  EXPECT_FALSE(language.Lookup("%d of %s", translation));
  EXPECT_EQ(translation, "%s von %d");
  std::string text = "%d of %s";
  EXPECT_FALSE(language.TranslateString(text));
  EXPECT_EQ(text, "%d of %s");
}

// Folder and extension are dropped and the rest is compared without regard to case, so
// "/x/Dutch.LANG" gives "nl". The names are English ones: "deutsch" is unknown and falls back to
// "en", while "italiano" is accepted as well.
TEST_F(TranslatorTest, LanguageCodesFromFileNames) {
  struct Case {
    const char* path;
    const char* code;
  } const cases[] = {
      {"/usr/share/plovik/german.lang", "de"},
      {"/x/Dutch.LANG", "nl"},
      {"/x/deutsch.lang", "en"},
      {"/x/italiano.lang", "it"},
      {"", "en"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    CTranslator language;
    language.LoadFile(c.path);  // the code comes from the name, loaded or not
    EXPECT_EQ(language.GetLanguageCode(), c.code);
  }
  // A recognisable start value shows whether a call wrote to it; a failed lookup must leave the
  // caller's string as it was.
  std::string code = "unchanged";
  EXPECT_TRUE(GetIso639Code("german", code));
  EXPECT_EQ(code, "de");
  EXPECT_TRUE(GetIso639Code("GERMAN", code));
  EXPECT_TRUE(GetIso639Code("Italiano", code));
  EXPECT_EQ(code, "it");
  EXPECT_TRUE(GetIso639Code("Latvian, Lettish", code));
  EXPECT_EQ(code, "lv");
  code = "unchanged";
  // The whole name has to match, so one trailing blank is enough to make it unknown.
  EXPECT_FALSE(GetIso639Code("German ", code));
  EXPECT_EQ(code, "unchanged");
  EXPECT_EQ(GetLanguageIdOfCode("en"), 0x656E);
  CTranslator::Global().SetPairs("", 0, {{"Today", "Heute"}});
  EXPECT_EQ(TranslateResourceText(7, "Today"), "Heute");
  EXPECT_EQ(TranslateResourceText(8, "Yesterday"), "Yesterday");
  // The global engine outlives this test, so its pair is removed again; otherwise "Today" would
  // stay translated for whatever runs later in the process.
  CTranslator::Global().SetPairs("", 0, {});
  // Only two-letter codes are packed into a number; "fil" has three letters and gives the number
  // of "en".
  EXPECT_EQ(GetLanguageIdOfCode("fil"), 0x656E);
}

// The target starts with its own name, version, pair and source record, so that each can be seen
// either to be replaced or to stay, first by assignment and then by Clear.
TEST_F(TranslatorTest, AssignmentAndClearKeepWhatTheyShould) {
  CTranslator loaded;
  ASSERT_TRUE(loaded.LoadFile(Write("dutch.lang", "FILEVERSION=2\nLANGUAGE=Dutch\nLANGVERSION=6\nORIGINAL=a\nTRANSLATION=b\n")));
  CTranslator global;
  global.SetPairs("Old", 2, {{"x", "y"}});
  global.RememberSourceText(7, 0, "Cancel", "Abbrechen");
  global = loaded;
  EXPECT_EQ(global.GetLanguageName(), "Dutch");
  EXPECT_EQ(global.GetPairs(), (TPairs{{"a", "b"}}));
  EXPECT_EQ(global.GetFilePath(), loaded.GetFilePath());
  EXPECT_TRUE(global.IsLoaded());
  EXPECT_EQ(global.GetLanguageVersion(), 2);  // the version stays
  EXPECT_EQ(global.GetSourceTextCount(), 1u);

  global.Clear();
  EXPECT_FALSE(global.IsLoaded());
  EXPECT_EQ(global.GetCount(), 0u);
  EXPECT_EQ(global.GetFilePath(), "");
  EXPECT_EQ(global.GetLanguageName(), "Dutch");
  EXPECT_EQ(global.GetLanguageVersion(), 2);
  std::string english;
  std::string shown;
  // The record outlasts both the assignment and Clear, so the English text of a place can still be
  // found once the language that replaced it is gone.
  EXPECT_TRUE(global.GetSourceText(7, 0, english, &shown));
  EXPECT_EQ(english, "Cancel");
  EXPECT_EQ(shown, "Abbrechen");
  global.ForgetSourceTexts([](uintptr_t handle) { return handle == 7; });
  EXPECT_FALSE(global.GetSourceText(7, 0, english));
}

TEST_F(TranslatorTest, BareNamesAreLookedForInTheLanguageFolders) {
  // A second folder stands for the user's, so that a file found there cannot have come from the
  // program's folder.
  Platform::CTestTempFolder user;
  SetLanguageFolders(folder_.Path(), user.Path());
  Write("german.lang", "FILEVERSION=2\nLANGUAGE=German\nLANGVERSION=1\n");
  ASSERT_TRUE(Platform::WriteFileAtomically(user / "mine.lang", "FILEVERSION=2\nLANGUAGE=Mine\nLANGVERSION=1\n"));
  EXPECT_EQ(ResolveLanguageFilePath("german.lang"), folder_ / "german.lang");
  EXPECT_EQ(ResolveLanguageFilePath("mine.lang"), user / "mine.lang");
  // A path with a '/' comes back unchanged, without a search in either folder.
  EXPECT_EQ(ResolveLanguageFilePath("/elsewhere/x.lang"), "/elsewhere/x.lang");
  CTranslator language;
  EXPECT_TRUE(language.LoadFile("mine.lang"));
  EXPECT_EQ(language.GetLanguageName(), "Mine");
  EXPECT_EQ(language.GetFilePath(), "mine.lang");  // as passed
  // The folders are process-wide settings; without this, later bare names would still be looked
  // for in this test's temporary folders.
  SetLanguageFolders("", "");
}

// Strings are loaded from any thread while the GUI thread changes language.
TEST_F(TranslatorTest, LookupsFromOtherThreadsWhileTheLanguageChanges) {
  const std::string a = Write("a.lang", "FILEVERSION=2\nORIGINAL=Cancel\nTRANSLATION=Abbrechen\n");
  const std::string b = Write("b.lang", "FILEVERSION=2\nORIGINAL=Cancel\nTRANSLATION=Annuleren\n");
  CTranslator language;
  std::atomic<bool> stop{false};
  // Counts texts that belong to neither language, such as a half-replaced string. It is atomic
  // because the three readers may add to it at the same time.
  std::atomic<int> odd{0};
  std::vector<std::thread> readers;
  for (int i = 0; i < 3; ++i) {
    readers.emplace_back([&] {
      while (!stop) {
        std::string text = "Cancel";
        language.TranslateString(text);
        // "Cancel" is a valid result too, since a reader may run just after Clear, when there is
        // no pair to find.
        if (text != "Cancel" && text != "Abbrechen" && text != "Annuleren") ++odd;
      }
    });
  }
  for (int round = 0; round < 50; ++round) {
    // Even rounds load b and odd rounds load a, so the translation differs from one load to the
    // next.
    ASSERT_TRUE(language.LoadFile(round % 2 ? a : b));
    language.Clear();
  }
  stop = true;
  // The threads use language, stop and odd by reference, so they must have ended before odd is
  // judged and the locals are destroyed.
  for (std::thread& reader : readers) reader.join();
  EXPECT_EQ(odd, 0);
}

}  // namespace
}  // namespace Zorv::Ui
