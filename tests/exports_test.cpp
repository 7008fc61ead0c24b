#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "csv_writer.h"
#include "hex_writer.h"
#include "output_path.h"
#include "tlm_writer.h"

namespace kw {
namespace {

namespace fs = std::filesystem;

fs::path FreshDir(const std::string& name) {
  const fs::path dir = fs::path(::testing::TempDir()) / "exports" / name;
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(OutputPath, ReplacesTheExtensionOfTheFileNameOnly) {
  struct Case {
    const char* log;
    const char* ext;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {"/logs/pass.kss", ".csv", "/logs/pass.csv"},
      {"/logs/pass.kss", ".hex", "/logs/pass.hex"},
      {"/logs.2018/pass.kss", ".csv", "/logs.2018/pass.csv"},
      {"./pass.kss", ".tlm", "./pass.tlm"},
      {"/logs/a.kss.kss", ".hex", "/logs/a.kss.hex"},
      {"/logs.old/beacon", ".csv", "/logs.old/beacon.csv"},
      {"pass.txt", ".hex", "pass.hex"},
      {"pass.KSS", ".hex", "pass.hex"},
      {"x.csv", ".csv", "x.csv.csv"},  // never the log itself
      {"/logs/x.tlm", ".tlm", "/logs/x.tlm.tlm"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DeriveOutputPath(c.log, c.ext), c.expected) << c.log;
  }
}

TEST(TlmSheet, PadsFieldsAndNeverShortens) {
  EXPECT_EQ(PadRight("Temp 0", 32), "Temp 0" + std::string(26, ' '));
  EXPECT_EQ(PadRight("", 8), std::string(8, ' '));
  EXPECT_EQ(PadRight("123456789012", 10), "123456789012");
  EXPECT_EQ(PadRight("abc", -4), "abc");

  const std::string line = TlmPairLine({"Beacon Valid", "1", ""}, {"SW Vers ID", "7", ""});
  EXPECT_EQ(line, "Beacon Valid" + std::string(20, ' ') + "1" + std::string(9, ' ') + std::string(10, ' ') +
                      " |  " + "SW Vers ID" + std::string(22, ' ') + "7" + std::string(9, ' ') + std::string(8, ' '));
  EXPECT_EQ(line.size(), 106u);
  // A value text longer than its field moves the rest of the line right.
  EXPECT_EQ(TlmPairLine({"a", "12345678901", "u"}, {"b", "", ""}).size(), 107u);
}

TEST(TlmSheet, WritesTitleRuleBlankLineAndTwentyOnePairLines) {
  const fs::path dir = FreshDir("tlm");
  TelemetryRecord record;
  record.Values.fill(std::int32_t{0});
  record.Values[22] = 4.1;
  record.Values[27] = std::uint8_t{1};
  const TlmRows rows = TlmRowsFor(&record, {});
  EXPECT_EQ(WriteTlmFile((dir / "pass.kss").string(), rows), (dir / "pass.tlm").string() + " has been written");

  const std::string text = Slurp(dir / "pass.tlm");
  std::vector<std::string> lines;
  for (std::size_t start = 0, end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(text.substr(start, end - start));
  }
  ASSERT_EQ(lines.size(), 24u);
  EXPECT_EQ(lines[0].size(), 54u);
  EXPECT_EQ(lines[0].rfind("KITTIWAKE Telemetry Decoder", 0), 0u);
  EXPECT_EQ(lines[1], std::string(54, '='));
  EXPECT_EQ(lines[2], "");
  EXPECT_EQ(lines[3], TlmPairLine(rows[0], rows[1]));
  EXPECT_EQ(lines[13], TlmPairLine({"Thres Batt Temp", "0.00", "C"}, {"Thres Batt Shut", "0.00", "V"}));
  EXPECT_EQ(lines[14], TlmPairLine({"Thres 1 Batt", "4.10", "V"}, {"Thres 2 Batt", "0.00", "V"}));
  EXPECT_EQ(lines[16].substr(106 - 8 - 10 - 32, 32 + 10), PadRight("Temp disabled", 32) + PadRight("True", 10));
  EXPECT_EQ(lines[23].substr(0, 16), "PL Beacon Temp 2");
  EXPECT_EQ(text.size(), 56 + 56 + 2 + 21 * 108u);
}

TEST(CsvTable, HeaderAndOneLinePerRecordInTheFixedPattern) {
  const fs::path dir = FreshDir("csv");
  std::vector<TelemetryRecord> records(2);
  records[0].RxTime = "2018-02-21 12:00:0\xE9";  // bytes above 127 pass unchanged
  records[0].Values.fill(std::uint8_t{0});
  records[0].Values[0] = std::uint8_t{1};
  records[0].Values[3] = std::uint32_t{1234567};
  records[0].Values[11] = -0.5;
  records[0].Values[27] = std::uint8_t{1};
  records[1].Values.fill(3.0);  // empty reception time

  EXPECT_EQ(WriteCsvFile((dir / "pass.kss").string(), TableCaptions(), records, ','),
            (dir / "pass.csv").string() + " has been written");
  const std::string text = Slurp(dir / "pass.csv");
  const std::size_t header_end = text.find("\r\n");
  const std::string header = text.substr(0, header_end);
  EXPECT_EQ(header.rfind("time;Beacon Valid;SW Vers ID;Boot Counts;", 0), 0u);
  EXPECT_EQ(header.substr(header.size() - 34), "PL Beacon Temp 2;PL Beacon Temp 3;");
  EXPECT_EQ(std::count(header.begin(), header.end(), ';'), 43);

  const std::string first = text.substr(header_end + 2, text.find("\r\n", header_end + 2) - header_end - 2);
  EXPECT_EQ(first.rfind("2018-02-21 12:00:0\xE9;1,00;0,00;0,00;1234567,00;0,00;", 0), 0u);
  EXPECT_NE(first.find(";-0,50;"), std::string::npos);
  EXPECT_EQ(std::count(first.begin(), first.end(), ';'), 43);
  const std::string second = text.substr(text.find("\r\n", header_end + 2) + 2);
  EXPECT_EQ(second.rfind(";3,00;3,00;", 0), 0u);
  EXPECT_EQ(second.substr(second.size() - 7), "3,00;\r\n");
}

TEST(HexDump, WritesEveryLineInOrder) {
  const fs::path dir = FreshDir("hex");
  RawFrameStore frames;
  const std::uint8_t a[] = {0x00, 0xDB, 0xDC, 0x41};
  const std::uint8_t timestamp[] = {0x09, 0x32, 0x30};
  frames.AppendBytes(a);
  frames.EndFrame();
  frames.AppendBytes(timestamp);  // kept, but time stamps have no line
  frames.EndFrame();
  frames.EndFrame();
  EXPECT_EQ(WriteHexFile((dir / "pass.kss").string(), frames), (dir / "pass.hex").string() + " has been written");
  EXPECT_EQ(Slurp(dir / "pass.hex"), "C0 00 DB DC 41 C0\r\nC0 C0\r\n");

  EXPECT_EQ(WriteHexFile((dir / "empty.kss").string(), RawFrameStore{}), (dir / "empty.hex").string() + " has been written");
  EXPECT_EQ(Slurp(dir / "empty.hex"), "");
}

TEST(Exports, NoInputFileWritesNothing) {
  EXPECT_EQ(WriteCsvFile("", TableCaptions(), {}, '.'), "no input file");
  EXPECT_EQ(WriteTlmFile("", TlmRowsFor(nullptr, {})), "no input file");
  EXPECT_EQ(WriteHexFile("", RawFrameStore{}), "no input file");
}

TEST(Exports, ReplaceEarlierFilesAndKeepThemWhenWritingFails) {
  const fs::path dir = FreshDir("replace");
  const std::string log = (dir / "pass.kss").string();
  std::ofstream(dir / "pass.csv") << "old";
  EXPECT_EQ(WriteCsvFile(log, TableCaptions(), {}, '.'), (dir / "pass.csv").string() + " has been written");
  EXPECT_EQ(Slurp(dir / "pass.csv").rfind("time;", 0), 0u);

  const std::string missing = (dir / "nowhere" / "pass.kss").string();
  EXPECT_EQ(WriteHexFile(missing, RawFrameStore{}),
            (dir / "nowhere" / "pass.hex").string() + " could not be written: No such file or directory");

  // A folder in the way of the output: the rename fails, nothing is left behind.
  fs::create_directories(dir / "pass.tlm" / "x");
  const std::string status = WriteTlmFile(log, TlmRowsFor(nullptr, {}));
  EXPECT_EQ(status.rfind((dir / "pass.tlm").string() + " could not be written: ", 0), 0u) << status;
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"pass.csv", "pass.tlm"}));
}

}  // namespace
}  // namespace kw

namespace kw {
namespace {

TEST(Exports, WriteThroughLinksAndIntoDevicesWithoutReplacingThem) {
  const fs::path dir = FreshDir("links");
  std::ofstream(dir / "real.csv") << "old";
  fs::create_symlink(dir / "real.csv", dir / "pass.csv");
  EXPECT_EQ(WriteCsvFile((dir / "pass.kss").string(), TableCaptions(), {}, '.'),
            (dir / "pass.csv").string() + " has been written");
  EXPECT_TRUE(fs::is_symlink(dir / "pass.csv"));
  EXPECT_EQ(Slurp(dir / "real.csv").rfind("time;", 0), 0u);

  TextOutput out = TextOutput::ToFile("/dev/null");
  out.Append("discarded");
  EXPECT_TRUE(out.Commit());
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

}  // namespace
}  // namespace kw
