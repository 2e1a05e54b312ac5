/*
 * Drives CTranslateModel through its public methods: filling and sorting, a round trip through a
 * language file, a round trip through CSV, and imports with odd or broken records. The tests share
 * a fixture that fills a model with a mixture of texts to keep and texts to drop, and write their
 * files to a temporary folder.
 */
#include "ui/skin/translation/TranslateModel.h"

#include <gtest/gtest.h>

#include "platform/File.h"
#include "platform/TestSupport.h"
#include "ui/skin/translation/Translator.h"

namespace Zorv::Ui {
namespace {

using TPairs = std::vector<std::pair<std::string, std::string>>;

// The English texts from top to bottom as displayed, so it shows the effect of a sort.
std::vector<std::string> Sources(const CTranslateModel& model) {
  std::vector<std::string> sources;
  for (size_t i = 0; i < model.GetRowCount(); ++i) sources.push_back(model.RowAt(i).source);
  return sources;
}

class TranslateModelTest : public ::testing::Test {
 protected:
  TranslateModelTest() {
    // Of these 16 texts 8 become rows: "cancel" folds into "Cancel" and seven are filtered out.
    // With the four extra texts that makes 12 rows.
    model_.Fill({"Cancel", "&Open...", "OK", "cancel", "%", "Hello %1", "----- cut -----", "", "   ",
                 "#Your account credit is: ...", "  # also hidden", "b", "A", "Line one\r\nline two", "Original text",
                 std::string(300, 'L')});
  }
  // Uses EXPECT because an ASSERT cannot stand in a function that returns a value.
  std::string Write(const std::string& name, const std::string& text) {
    EXPECT_TRUE(Platform::WriteFileAtomically(folder_ / name, text));
    return folder_ / name;
  }

  CTranslateModel model_;
  Platform::CTestTempFolder folder_;
};

TEST_F(TranslateModelTest, RowsAreTheProgramsTextsOnceEach) {
  // Case-insensitive order; "Cancel" and "cancel" are one row (the first
  // spelling); the filtered texts are absent; the four extra texts are there.
  EXPECT_EQ(Sources(model_), (std::vector<std::string>{"&Open...", "A", "Always", "b", "Cancel", "Line one\r\nline two",
                                                        std::string(300, 'L'), "Never", "OK", "Original text",
                                                        "When offline", "When offline, away or not available"}));
  // Before any sort the display position and the fill position are the same number.
  EXPECT_EQ(model_.FillPositionAt(4), 4u);
  EXPECT_EQ(model_.FindRow("Cancel"), 4);
  EXPECT_EQ(model_.FindRow("cancel"), -1);  // exact text only

  // Positions 1 and 3 are "A" and "b" at this point. With ten translations empty, the sort puts
  // "y" and then "z" at the end, so "A" comes last.
  model_.SetTranslationAt(1, "z");
  model_.SetTranslationAt(3, "y");
  model_.SortByColumn(1);  // by translation, bytes: the empty ones first, in their order
  EXPECT_EQ(model_.RowAt(model_.GetRowCount() - 1).source, "A");
  EXPECT_EQ(model_.RowAt(model_.GetRowCount() - 2).source, "b");
  model_.SortByColumn(0);  // by English text, bytes: upper case before lower
  EXPECT_EQ(Sources(model_).front(), "&Open...");
  EXPECT_EQ(Sources(model_)[1], "A");
  EXPECT_EQ(Sources(model_)[2], "Always");
  EXPECT_EQ(Sources(model_)[3], "Cancel");
  // Last of the 12 rows, at index 11: 'b' is the only first letter in lower case, and its byte
  // lies above those of 'A' to 'Z' and '&'.
  EXPECT_EQ(model_.FindRow("b"), 11);  // lower case after every upper-case letter
  model_.RestoreFillOrder();
  EXPECT_EQ(model_.FindRow("b"), 3);
}

TEST_F(TranslateModelTest, OpenEditSaveKeepsWhatTheFileAndTheTranslatorGave) {
  const std::string longText(300, 'L');
  const std::string path = Write("german.lang", "FILEVERSION=2\r\nLANGUAGE=Deutsch\r\nLANGVERSION=4\r\n"
                                                "ORIGINAL=Cancel\r\nTRANSLATION=Abbrechen\r\n"
                                                "ORIGINAL=ok\r\nTRANSLATION=in Ordnung\r\n"  // differs in case: not shown
                                                "ORIGINAL=Not in the program\r\nTRANSLATION=weg\r\n"
                                                "ORIGINAL=Line one<CR><LF>line two\r\nTRANSLATION=Zeile<CR><LF>zwei\r\n"
                                                "ORIGINAL=" + longText + "\r\nTRANSLATION=lang\r\n");
  // Set beforehand so that the check after the load proves the mark was cleared.
  model_.SetChanged(true);
  std::string problem;
  ASSERT_TRUE(model_.LoadFile(path, problem));
  EXPECT_EQ(problem, "");
  EXPECT_FALSE(model_.IsChanged());
  EXPECT_EQ(model_.GetLanguageName(), "Deutsch");
  EXPECT_EQ(model_.GetRevision(), 4);
  EXPECT_EQ(model_.RowAt(model_.FindRow("Cancel")).translation, "Abbrechen");
  // The file's "ok" must not reach the row "OK", as rows are found by their exact text.
  EXPECT_EQ(model_.RowAt(model_.FindRow("OK")).translation, "");
  EXPECT_EQ(model_.RowAt(model_.FindRow("Line one\r\nline two")).translation, "Zeile\r\nzwei");
  // A long text keeps its translation (it would be lost with the next save otherwise).
  EXPECT_EQ(model_.RowAt(model_.FindRow(longText)).translation, "lang");

  model_.SetTranslationAt(model_.FindRow("Never"), "Nie");
  EXPECT_TRUE(model_.IsChanged());
  model_.SetLanguageName("Deutsch (neu)");
  model_.SetFilePath(folder_ / CTranslateModel::WithLanguageExtension("saved"));
  ASSERT_TRUE(model_.Save());
  EXPECT_FALSE(model_.IsChanged());
  // Read back through a translator rather than the model, which would hide pairs that have no row.
  CTranslator saved;
  ASSERT_TRUE(saved.LoadFile(folder_ / "saved.lang"));
  EXPECT_EQ(saved.GetLanguageName(), "Deutsch (neu)");
  EXPECT_EQ(saved.GetLanguageVersion(), 4);
  // The pairs without a row are gone.
  EXPECT_EQ(saved.GetPairs(), (TPairs{{"Cancel", "Abbrechen"}, {"Line one\r\nline two", "Zeile\r\nzwei"}, {longText, "lang"},
                                      {"Never", "Nie"}}));

  // A failed save keeps the changed mark: closing still asks.
  model_.SetTranslationAt(0, "x");
  // The folder "missing" was never made, so the write has to fail.
  model_.SetFilePath(folder_ / "missing/x.lang");
  EXPECT_FALSE(model_.Save());
  EXPECT_TRUE(model_.IsChanged());

  EXPECT_FALSE(model_.LoadFile(folder_ / "nothing.lang", problem));
  EXPECT_EQ(CTranslateModel::WithLanguageExtension("German.LANG"), "German.LANG");
  EXPECT_EQ(CTranslateModel::WithLanguageExtension("german"), "german.lang");
  // Only the end of the name counts; a ".lang" in the middle does not.
  EXPECT_EQ(CTranslateModel::WithLanguageExtension("a.lang.txt"), "a.lang.txt.lang");
}

TEST_F(TranslateModelTest, ExportThenImportGivesTheSameFile) {
  model_.SetTranslationAt(model_.FindRow("Cancel"), "\"Abbrechen\", sagt er");
  model_.SetTranslationAt(model_.FindRow("Line one\r\nline two"), "Zeile eins\r\nZeile zwei");
  model_.SetTranslationAt(model_.FindRow("Original text"), "Originaltext; \"zitiert\"");
  // The ten-odd details of order matter here: the empty translations come first in fill order,
  // then the three filled ones by their first byte, '"', 'O' and 'Z'.
  model_.SortByColumn(1);  // exported in the list's current order
  const std::string csv = model_.ExportCsv(";");
  EXPECT_NE(csv.find("\"Cancel\";\"\"\"Abbrechen\"\", sagt er\"\r\n"), std::string::npos);
  EXPECT_NE(csv.find("\"Never\";\"\"\r\n"), std::string::npos);  // rows without translation too
  ASSERT_TRUE(model_.ExportCsv(folder_ / "out.csv", ";"));

  CTranslateModel other;
  // Without the texts that Fill drops anyway, this gives the same 12 rows, so the two exports can
  // be compared whole.
  other.Fill({"Cancel", "Line one\r\nline two", "Original text", "OK", "&Open...", "b", "A", std::string(300, 'L')});
  // The CSV holds an empty translation for "OK", which OnRecord ignores; only the clearing at the
  // start of the import can remove this text.
  other.SetTranslationAt(other.FindRow("OK"), "cleared by the import");
  other.SetChanged(false);
  std::string problem;
  ASSERT_TRUE(other.ImportCsv(folder_ / "out.csv", ';', problem)) << problem;
  EXPECT_TRUE(other.IsChanged());
  EXPECT_EQ(other.RowAt(other.FindRow("OK")).translation, "");
  // Both models start from the same fill order and the sort is stable, so the rows with empty
  // translations line up as well.
  other.SortByColumn(1);
  EXPECT_EQ(other.ExportCsv(";"), csv);

  EXPECT_FALSE(other.ImportCsv(folder_ / "missing.csv", ';', problem));
  EXPECT_EQ(problem, "No such file or directory");
}

TEST_F(TranslateModelTest, ImportTakesTheFirstRecordOfARowOnly) {
  std::string problem;
  EXPECT_TRUE(model_.ImportCsvBytes("Cancel,Abbrechen\r\n"
                                    "Cancel,second\r\n"         // the row has one already: dropped
                                    "cancel,case differs\r\n"   // no row: dropped
                                    "OK\r\n"                    // one field: ignored
                                    "b,\r\n"                    // empty translation: ignored
                                    "A,a,extra\r\n",
                                    ',', problem));
  EXPECT_EQ(model_.RowAt(model_.FindRow("Cancel")).translation, "Abbrechen");
  EXPECT_EQ(model_.RowAt(model_.FindRow("A")).translation, "a");
  EXPECT_EQ(model_.RowAt(model_.FindRow("OK")).translation, "");
  EXPECT_EQ(model_.RowAt(model_.FindRow("b")).translation, "");

  // A broken file: what came before the fault stays, and the fault is told.
  EXPECT_FALSE(model_.ImportCsvBytes("Cancel,Abbrechen\r\nOK,caf\xE9\r\nA,a\r\n", ',', problem));
  EXPECT_EQ(problem, "record 2 is not UTF-8 text; the rest is not read");
  EXPECT_EQ(model_.RowAt(model_.FindRow("Cancel")).translation, "Abbrechen");
  EXPECT_EQ(model_.RowAt(model_.FindRow("A")).translation, "");
}

}  // namespace
}  // namespace Zorv::Ui
