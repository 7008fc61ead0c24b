/*
 * Tests the export layer: output names derived beside a log, the fixed layouts of the TLM sheet,
 * CSV table and HEX dump, and how an output file is written. Every output is written to a
 * temporary file and then committed. A commit replaces the target and keeps an earlier file when
 * writing fails. It also follows links, keeps file modes and writes through descriptor names and
 * FIFOs in place. Each test first makes a fresh folder under the gtest temporary directory, so
 * earlier runs leave nothing behind. `WriteBeside` wraps the window's order of calls: name, open,
 * write, commit.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "csv_writer.h"
#include "file_replacement.h"
#include "hex_writer.h"
#include "output_path.h"
#include "output_set.h"
#include "temporary_file.h"
#include "text_output.h"
#include "tlm_writer.h"

namespace kw {
namespace {

namespace fs = std::filesystem;

// Deletes and recreates the folder, so each test starts from an empty directory whatever an
// earlier run left there.
fs::path FreshDir(const std::string& name) {
  fs::path dir = fs::path(::testing::TempDir()) / "exports" / name;
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

// Reads the whole file in binary mode, so CR LF line ends reach the comparisons unchanged.
std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// One output beside `log`, named, opened and put in place as the window
// makes its exports.
template <typename Write>
ExportResult WriteBeside(const std::string& log, OutputRole role, Write write) {
  // The set holds the single log input; the output path is derived from it before anything is
  // opened.
  OutputSet outputs({{log, InputKind::Log}});
  outputs.AddBeside(role, log, OutputSet::Clash::AnotherName);
  // `Open` returns a result only on failure; then nothing is written and that result is returned
  // instead of a commit.
  if (const auto failed = outputs.Open()) {
    return *failed;
  }
  // The callback writes into the uncommitted output; only `Commit` puts the file in place.
  write(outputs.Out(role));
  return outputs.Commit(role);
}

ExportResult CsvBeside(const std::string& log, std::span<const TelemetryRecord> records, char decimalSeparator) {
  return WriteBeside(log, OutputRole::Table, [&](TextOutput& out) {
    // Header first, then one line per record, in the order of `records`.
    CsvWriter writer(out, decimalSeparator);
    writer.WriteHeader(TableCaptions());
    for (const TelemetryRecord& record : records) {
      writer.WriteRecord(record.RxTime, record.Values);
    }
  });
}

ExportResult TlmBeside(const std::string& log, const TlmRows& rows) {
  return WriteBeside(log, OutputRole::Sheet, [&](TextOutput& out) { WriteTlmSheet(out, rows); });
}

ExportResult HexBeside(const std::string& log, const RawFrameStore& frames) {
  return WriteBeside(log, OutputRole::Dump, [&](TextOutput& out) { HexDumpWriter(out).WriteFrames(frames); });
}

TEST(OutputPath, ReplacesTheExtensionOfTheFileNameOnly) {
  struct Case {
    const char* Log;
    const char* Ext;
    const char* Expected;
  };
  // Only the last extension of the file name is replaced, whatever its case or text; dots in
  // folder names are ignored. A name without an extension gets one appended. If the result would
  // name the log itself, the extension is appended instead, as in "x.csv" giving "x.csv.csv".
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
    EXPECT_EQ(DeriveOutputPath(c.Log, c.Ext), c.Expected) << c.Log;
  }
}

TEST(TlmSheet, PadsFieldsAndNeverShortens) {
  // PadRight fills with blanks up to the width but never cuts: a longer text, or a negative width,
  // comes back unchanged.
  EXPECT_EQ(PadRight("Temp 0", 32), "Temp 0" + std::string(26, ' '));
  EXPECT_EQ(PadRight("", 8), std::string(8, ' '));
  EXPECT_EQ(PadRight("123456789012", 10), "123456789012");
  EXPECT_EQ(PadRight("abc", -4), "abc");

  // Each half of a pair line is a 32-wide name, a 10-wide value and a unit field. The unit field
  // is 10 wide on the left and 8 wide on the right, and " |  " sits between the halves:
  // 32+10+10+4+32+10+8 = 106.
  const std::string line = TlmPairLine({"Beacon Valid", "1", ""}, {"SW Vers ID", "7", ""});
  EXPECT_EQ(line, "Beacon Valid" + std::string(20, ' ') + "1" + std::string(9, ' ') + std::string(10, ' ') + " |  " +
                      "SW Vers ID" + std::string(22, ' ') + "7" + std::string(9, ' ') + std::string(8, ' '));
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
  EXPECT_EQ(ExportMessage(TlmBeside((dir / "pass.kss").string(), rows)),
            (dir / "pass.tlm").string() + " has been written");

  const std::string text = Slurp(dir / "pass.tlm");
  std::vector<std::string> lines;
  // Splits on CR LF only; text after the last CR LF would be dropped, so the count also checks
  // that every line is terminated.
  for (std::size_t start = 0, end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(text.substr(start, end - start));
  }
  // Title, rule and blank line, then 21 pair lines: 3 + 21 = 24.
  ASSERT_EQ(lines.size(), 24u);
  EXPECT_EQ(lines[0].size(), 54u);
  EXPECT_EQ(lines[0].rfind("KITTIWAKE Telemetry Decoder", 0), 0u);
  EXPECT_EQ(lines[1], std::string(54, '='));
  EXPECT_EQ(lines[2], "");
  EXPECT_EQ(lines[3], TlmPairLine(rows[0], rows[1]));
  EXPECT_EQ(lines[13], TlmPairLine({"Thres Batt Temp", "0.00", "C"}, {"Thres Batt Shut", "0.00", "V"}));
  EXPECT_EQ(lines[14], TlmPairLine({"Thres 1 Batt", "4.10", "V"}, {"Thres 2 Batt", "0.00", "V"}));
  // The right half starts at 106 - 8 - 10 - 32 = 56, after the left half's 52 characters and the
  // 4-character separator.
  EXPECT_EQ(lines[16].substr(106 - 8 - 10 - 32, 32 + 10), PadRight("Temp disabled", 32) + PadRight("True", 10));
  EXPECT_EQ(lines[23].substr(0, 16), "PL Beacon Temp 2");
  // Title and rule are 54 characters plus CR LF, 56 each; the blank line is 2; each pair line is
  // 106 + 2 = 108.
  EXPECT_EQ(text.size(), 56 + 56 + 2 + 21 * 108u);
}

TEST(CsvTable, HeaderAndOneLinePerRecordInTheFixedPattern) {
  const fs::path dir = FreshDir("csv");
  std::vector<TelemetryRecord> records(2);
  // The byte 0xE9 checks that the time text is copied byte for byte, not re-encoded.
  records[0].RxTime = "2018-02-21 12:00:0\xE9";  // bytes above 127 pass unchanged
  records[0].Values.fill(std::uint8_t{0});
  records[0].Values[0] = std::uint8_t{1};
  records[0].Values[3] = std::uint32_t{1234567};
  records[0].Values[11] = -0.5;
  records[0].Values[27] = std::uint8_t{1};
  // A record with no reception time starts its line with the separator.
  records[1].Values.fill(3.0);  // empty reception time

  EXPECT_EQ(ExportMessage(CsvBeside((dir / "pass.kss").string(), records, ',')),
            (dir / "pass.csv").string() + " has been written");
  const std::string text = Slurp(dir / "pass.csv");
  const std::size_t header_end = text.find("\r\n");
  const std::string header = text.substr(0, header_end);
  // The header is "time;" followed by each caption with its own ';', so it ends in ';' and holds
  // 43 separators, the same count as each record line.
  EXPECT_EQ(header.rfind("time;Beacon Valid;SW Vers ID;Boot Counts;", 0), 0u);
  // Each of the last two captions is 17 characters with its ';', 34 in all.
  EXPECT_EQ(header.substr(header.size() - 34), "PL Beacon Temp 2;PL Beacon Temp 3;");
  EXPECT_EQ(std::count(header.begin(), header.end(), ';'), 43);

  const std::string first = text.substr(header_end + 2, text.find("\r\n", header_end + 2) - header_end - 2);
  // Every value is written with two decimals and the given separator, even integers: 1 gives
  // "1,00" and 1234567 gives "1234567,00".
  EXPECT_EQ(first.rfind("2018-02-21 12:00:0\xE9;1,00;0,00;0,00;1234567,00;0,00;", 0), 0u);
  EXPECT_NE(first.find(";-0,50;"), std::string::npos);
  EXPECT_EQ(std::count(first.begin(), first.end(), ';'), 43);
  const std::string second = text.substr(text.find("\r\n", header_end + 2) + 2);
  EXPECT_EQ(second.rfind(";3,00;3,00;", 0), 0u);
  // Record lines also end in ';' before CR LF.
  EXPECT_EQ(second.substr(second.size() - 7), "3,00;\r\n");
}

TEST(HexDump, WritesEveryLineInOrder) {
  const fs::path dir = FreshDir("hex");
  RawFrameStore frames;
  // The bytes are dumped as stored, each frame between C0 bytes; 0xDB and 0xDC are not treated as
  // an escape.
  const std::uint8_t a[] = {0x00, 0xDB, 0xDC, 0x41};
  const std::uint8_t timestamp[] = {0x09, 0x32, 0x30};
  frames.AppendBytes(a);
  frames.EndFrame();
  // A frame whose first byte is 0x09 is a time stamp and is left out. The third, empty frame still
  // gives a line, "C0 C0".
  frames.AppendBytes(timestamp);  // kept, but time stamps have no line
  frames.EndFrame();
  frames.EndFrame();
  EXPECT_EQ(ExportMessage(HexBeside((dir / "pass.kss").string(), frames)),
            (dir / "pass.hex").string() + " has been written");
  EXPECT_EQ(Slurp(dir / "pass.hex"), "C0 00 DB DC 41 C0\r\nC0 C0\r\n");

  // An empty store still gives an output file, committed with no bytes.
  EXPECT_EQ(ExportMessage(HexBeside((dir / "empty.kss").string(), RawFrameStore{})),
            (dir / "empty.hex").string() + " has been written");
  EXPECT_EQ(Slurp(dir / "empty.hex"), "");
}

TEST(Exports, ReplaceEarlierFilesAndKeepThemWhenWritingFails) {
  const fs::path dir = FreshDir("replace");
  const std::string log = (dir / "pass.kss").string();
  // An earlier file of the derived name is replaced by the new table.
  std::ofstream(dir / "pass.csv") << "old";
  EXPECT_EQ(ExportMessage(CsvBeside(log, {}, '.')), (dir / "pass.csv").string() + " has been written");
  EXPECT_EQ(Slurp(dir / "pass.csv").rfind("time;", 0), 0u);

  // The folder does not exist, so the output cannot be opened and the error text comes from the
  // system error.
  const std::string missing = (dir / "nowhere" / "pass.kss").string();
  EXPECT_EQ(ExportMessage(HexBeside(missing, RawFrameStore{})),
            (dir / "nowhere" / "pass.hex").string() + " could not be written: No such file or directory");

  // A folder in the way of the output: the rename fails, nothing is left behind.
  fs::create_directories(dir / "pass.tlm" / "x");
  // With a folder named like the output, only the last step fails. The listing then shows that the
  // temporary file was removed and nothing else was created.
  const std::string status = ExportMessage(TlmBeside(log, TlmRowsFor(nullptr, {})));
  EXPECT_EQ(status.rfind((dir / "pass.tlm").string() + " could not be written: ", 0), 0u) << status;
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"pass.csv", "pass.tlm"}));
}

// Gives the permission bits as a decimal string, or "none" when stat fails. The tests compare it
// with `std::to_string` of an octal literal, so both sides are decimal.
std::string ModeOf(const fs::path& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 ? std::to_string(status.st_mode & 07777) : "none";
}

// Writes `text` to `path` through the export layer.
ExportResult Export(const fs::path& path, std::string_view text) {
  // The whole text goes through one uncommitted output; the returned result of `Commit` holds the
  // error, if any.
  TextOutput out = TextOutput::ToFile(path.string());
  out.Append(text);
  return out.Commit();
}

TEST(ExportResult, OneWordingForEveryOutcome) {
  // Every outcome has one message: a written file, a failed file or standard output, and no input
  // at all.
  EXPECT_EQ(ExportMessage({"/o/a.csv", OutputKind::File, {}}), "/o/a.csv has been written");
  EXPECT_EQ(ExportMessage({"-", OutputKind::StandardOutput, std::make_error_code(std::errc::broken_pipe)}),
            "standard output could not be written: Broken pipe");
  EXPECT_EQ(ExportMessage({"/dev/full", OutputKind::InPlace, std::make_error_code(std::errc::no_space_on_device)}),
            "/dev/full could not be written: No space left on device");
  EXPECT_EQ(ExportMessage(ExportResult::NoInput()), "no input file");
}

// Committing through a link writes the link's target and leaves the link itself a link.
TEST(Exports, WriteThroughLinksToTheirTargetsAndKeepTheLinks) {
  const fs::path dir = FreshDir("links");
  std::ofstream(dir / "real.csv") << "old";
  fs::create_symlink(dir / "real.csv", dir / "pass.csv");
  EXPECT_TRUE(CsvBeside((dir / "pass.kss").string(), {}, '.').Ok());
  EXPECT_TRUE(fs::is_symlink(dir / "pass.csv"));
  EXPECT_EQ(Slurp(dir / "real.csv").rfind("time;", 0), 0u);

  // A dangling link: its target is created, relative to the link's folder.
  fs::create_directories(dir / "sub");
  // The relative target "sub/new.hex" is resolved against the link's folder, not the working
  // directory.
  fs::create_symlink("sub/new.hex", dir / "pass.hex");
  EXPECT_TRUE(Export(dir / "pass.hex", "dump").Ok());
  EXPECT_TRUE(fs::is_symlink(dir / "pass.hex"));
  EXPECT_EQ(Slurp(dir / "sub" / "new.hex"), "dump");

  // A chain of links, the last one dangling.
  fs::create_symlink(dir / "pass.tlm.2", dir / "pass.tlm");
  fs::create_symlink(dir / "sub" / "sheet", dir / "pass.tlm.2");
  EXPECT_TRUE(Export(dir / "pass.tlm", "sheet").Ok());
  EXPECT_EQ(Slurp(dir / "sub" / "sheet"), "sheet");
  EXPECT_TRUE(fs::is_symlink(dir / "pass.tlm.2"));

  // A link to itself ends in the system's too-many-links error instead of looping.
  fs::create_symlink("loop", dir / "loop");
  EXPECT_EQ(Export(dir / "loop", "x").Error, std::make_error_code(std::errc::too_many_symbolic_link_levels));
}

TEST(Exports, ReplacingAFileKeepsItsModeAndANewFileGetsTheUsualOne) {
  const fs::path dir = FreshDir("mode");
  std::ofstream(dir / "private.csv") << "old";
  // One file is 0600 and one 0664; after replacement each keeps its own mode and does not get a
  // default.
  fs::permissions(dir / "private.csv", fs::perms::owner_read | fs::perms::owner_write);
  std::ofstream(dir / "shared.csv") << "old";
  fs::permissions(dir / "shared.csv", fs::perms(0664));
  EXPECT_TRUE(Export(dir / "private.csv", "new").Ok());
  EXPECT_TRUE(Export(dir / "shared.csv", "new").Ok());
  EXPECT_EQ(ModeOf(dir / "private.csv"), std::to_string(0600));
  EXPECT_EQ(ModeOf(dir / "shared.csv"), std::to_string(0664));
  EXPECT_EQ(Slurp(dir / "private.csv"), "new");

  // The umask is set to 022 so a new file's mode is predictable, 0666 & ~022 = 0644, and restored
  // right after.
  const mode_t mask = ::umask(022);
  EXPECT_TRUE(Export(dir / "fresh.csv", "new").Ok());
  ::umask(mask);
  EXPECT_EQ(ModeOf(dir / "fresh.csv"), std::to_string(0644));
}

TEST(Exports, DescriptorNamesAreWrittenThroughTheDescriptor) {
  // ">> all.csv" then "--csv /dev/fd/N": the text is appended to the file
  // the descriptor has open, which is never replaced.
  const fs::path dir = FreshDir("descriptors");
  const fs::path all = dir / "all.csv";
  std::ofstream(all) << "earlier\n";
  struct stat before {};
  ASSERT_EQ(::stat(all.c_str(), &before), 0);
  // O_APPEND makes every write through this descriptor go to the end of the file.
  const int fd = ::open(all.c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(fd, 0);
  const std::string n = std::to_string(fd);
  for (const std::string& path :
       std::vector<std::string>{"/dev/fd/" + n, "/proc/self/fd/" + n,
                                "/proc/" + std::to_string(::getpid()) + "/fd/" + n, "/dev/fd/../fd/" + n}) {
    const ExportResult result = Export(path, path + "\n");
    EXPECT_TRUE(result.Ok()) << path << ": " << result.Error.message();
    EXPECT_EQ(result.Kind, OutputKind::InPlace) << path;
  }
  ::close(fd);
  EXPECT_EQ(Slurp(all), "earlier\n/dev/fd/" + n + "\n/proc/self/fd/" + n + "\n/proc/" + std::to_string(::getpid()) +
                            "/fd/" + n + "\n/dev/fd/../fd/" + n + "\n");
  struct stat after {};
  ::stat(all.c_str(), &after);
  // An unchanged inode shows the file was written in place, not replaced by a renamed temporary.
  EXPECT_EQ(after.st_ino, before.st_ino);

  // A descriptor that is not open is an error, not a file of that name.
  EXPECT_EQ(Export("/dev/fd/999", "x").Error, std::make_error_code(std::errc::bad_file_descriptor));
}

// `OpenToAppend` returns a descriptor to write to and whether it is shared with a descriptor name
// given by the caller.
TEST(Exports, WrittenInPlaceADescriptorNameIsSharedAndAFileAppendedTo) {
  const fs::path dir = FreshDir("in-place");
  const fs::path all = dir / "all.csv";
  std::ofstream(all) << "earlier\n";
  const int appending = ::open(all.c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(appending, 0);
  // A descriptor name gives a shared descriptor. Its write lands after the earlier text even once
  // the original descriptor is closed.
  AppendTarget target = OpenToAppend("/dev/fd/" + std::to_string(appending));
  ASSERT_FALSE(target.Error) << target.Error.message();
  EXPECT_TRUE(target.SharedDescriptor);
  ASSERT_EQ(::write(target.Fd.Get(), "line\n", 5), 5);
  ::close(appending);
  EXPECT_EQ(Slurp(all), "earlier\nline\n");

  // A live table started again adds to what the last session wrote.
  target = OpenToAppend(all.string());
  ASSERT_FALSE(target.Error);
  EXPECT_FALSE(target.SharedDescriptor);
  ASSERT_EQ(::write(target.Fd.Get(), "again\n", 6), 6);
  EXPECT_EQ(Slurp(all), "earlier\nline\nagain\n");
  // A dangling link gets its target created, as with exports.
  fs::create_symlink("made.csv", dir / "link.csv");
  target = OpenToAppend((dir / "link.csv").string());
  EXPECT_FALSE(target.Error);
  EXPECT_TRUE(fs::is_regular_file(dir / "made.csv"));
  // A missing folder gives ENOENT and an invalid descriptor.
  target = OpenToAppend((dir / "no" / "x.csv").string());
  EXPECT_EQ(target.Error, std::make_error_code(std::errc::no_such_file_or_directory));
  EXPECT_FALSE(target.Fd.Valid());
}

TEST(Exports, AFifoIsWrittenAsItIsAndStaysAFifo) {
  const fs::path dir = FreshDir("fifo");
  const fs::path fifo = dir / "pipe.csv";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // The reader is opened first, without blocking, so the export's open for writing finds a reader
  // on the FIFO.
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  const ExportResult result = Export(fifo, "through the pipe");
  EXPECT_TRUE(result.Ok()) << result.Error.message();
  EXPECT_EQ(result.Kind, OutputKind::InPlace);
  char text[64] = {};
  // "through the pipe" is 16 bytes, read back in one piece.
  EXPECT_EQ(::read(reader, text, sizeof text), 16);
  EXPECT_STREQ(text, "through the pipe");
  ::close(reader);
  EXPECT_TRUE(fs::is_fifo(fifo));
  // A folder as the target gives EISDIR.
  EXPECT_EQ(Export(dir, "x").Error, std::make_error_code(std::errc::is_a_directory));
}

TEST(Exports, TemporaryNamesFitInOneFileNameAndNameTheirProcess) {
  // The temporary name is a dot, the target name, ".kw-tmp-" and the process id, kept to at most
  // 255 bytes.
  EXPECT_EQ(TemporaryNameFor("pass.csv", 4711, 255), ".pass.csv.kw-tmp-4711");
  EXPECT_EQ(TemporaryNameFor(std::string(300, 'a'), 1234567, 255).size(), 255u);
  // Shortened names of different targets never meet: the three outputs of
  // one long log name, and a name of three-byte characters cut mid-way.
  std::string cjk;
  // 82 three-byte characters make 246 bytes, long enough that adding the suffix forces a cut.
  for (int i = 0; i < 82; ++i) {
    cjk += "\xE5\x8C\x97";
  }
  for (const std::string& stem : {std::string(240, 'b'), cjk}) {
    const std::string csv = TemporaryNameFor(stem + ".csv", 4711, 255);
    EXPECT_NE(csv, TemporaryNameFor(stem + ".tlm", 4711, 255));
    EXPECT_LE(csv.size(), 255u);
  }
  const std::string cut = TemporaryNameFor(cjk + ".csv", 4711, 255);
  // The leading dot is one byte, so the part before '~' holding a multiple of 3 bytes means only
  // whole characters were kept.
  EXPECT_EQ((cut.find('~') - 1) % 3, 0u) << "no character is cut in two";

  // Names right at the limit are written like any other.
  const fs::path dir = FreshDir("long");
  // The three lengths fall on both sides of where the temporary name must be shortened; the count
  // of 3 shows no temporary file was left.
  for (const std::size_t length : {239u, 250u, 255u}) {
    const std::string name = std::string(length - 4, 'n') + ".csv";
    const ExportResult result = Export(dir / name, "x");
    EXPECT_TRUE(result.Ok()) << length << ": " << result.Error.message();
    EXPECT_EQ(Slurp(dir / name), "x") << length;
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 3);
}

TEST(Exports, StaleTemporaryFilesOfTheTargetAreRemovedOnceTheirProcessIsGone) {
  const fs::path dir = FreshDir("stale");
  // The forked child exits and is reaped at once, which leaves a process id that no running
  // process has.
  const pid_t child = ::fork();
  if (child == 0) {
    ::_exit(0);
  }
  ::waitpid(child, nullptr, 0);  // a process id that is now free
  const auto touch = [&](const std::string& name) { std::ofstream(dir / name) << "left over"; };
  touch(TemporaryNameFor("pass.csv", child, 255));
  touch(TemporaryNameFor("pass.csv", ::getppid(), 255));  // its writer still runs
  touch(TemporaryNameFor("other.csv", child, 255));       // another target's
  touch(TemporaryNameFor("pass.csv", ::getpid(), 255));   // ours, from nothing live
  // The export removes temporaries of "pass.csv" whose process is gone, and this process's own. It
  // keeps the live parent's file and files of other targets.
  EXPECT_TRUE(Export(dir / "pass.csv", "new").Ok());

  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  std::vector<std::string> expected = {TemporaryNameFor("pass.csv", ::getppid(), 255),
                                       TemporaryNameFor("other.csv", child, 255), "pass.csv"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names, expected);
}

TEST(Exports, AnUncommittedOrFailedOutputLeavesTheEarlierFileAndNoTemporary) {
  const fs::path dir = FreshDir("uncommitted");
  std::ofstream(dir / "pass.csv") << "old";
  {
    // The output is flushed, so its temporary file exists beside the earlier file: two entries.
    TextOutput out = TextOutput::ToFile((dir / "pass.csv").string());
    out.Append("half");
    out.Flush();
    // Moving hands the temporary file to `moved`. When both go out of scope, the temporary file is
    // removed exactly once and the earlier file is untouched.
    TextOutput moved = std::move(out);  // the temporary file goes with the move, and only once
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2);
  }
  EXPECT_EQ(Slurp(dir / "pass.csv"), "old");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace kw
