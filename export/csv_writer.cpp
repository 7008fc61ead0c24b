#include "csv_writer.h"

#include <cstring>

#include "export_status.h"
#include "output_path.h"
#include "value_format.h"

namespace kw {

ChannelTexts TableCaptions() {
  ChannelTexts captions;
  for (const ChannelInfo& channel : kChannelTable) {
    captions[static_cast<std::size_t>(channel.index)] = channel.caption;
  }
  return captions;
}

void CsvWriter::WriteHeader(const ChannelTexts& captions) {
  out_.Append("time;");
  for (const std::string& caption : captions) {
    out_.Append(caption);
    out_.Append(";");
  }
  out_.AppendLineEnd();
}

void CsvWriter::WriteRecord(std::string_view rxTime, const ChannelValues& values) {
  // One reservation for the whole line keeps the per-value cost to the
  // formatting itself.
  char* const begin = out_.Reserve(rxTime.size() + 3 + kChannelCount * (kMaxValueText + 1));
  char* p = begin;
  std::memcpy(p, rxTime.data(), rxTime.size());
  p += rxTime.size();
  *p++ = ';';
  for (const ChannelValue& value : values) {
    p = WriteFixed2(p, value, separator_);
    *p++ = ';';
  }
  *p++ = '\r';
  *p++ = '\n';
  out_.Advance(p);
}

std::string WriteCsvFile(std::string_view currentFile, const ChannelTexts& captions,
                         std::span<const TelemetryRecord> records, char decimalSeparator) {
  if (currentFile.empty()) {
    return std::string(kNoInputFile);
  }
  TextOutput out = TextOutput::ToFile(DeriveOutputPath(currentFile, ".csv"));
  CsvWriter writer(out, decimalSeparator);
  writer.WriteHeader(captions);
  for (const TelemetryRecord& record : records) {
    writer.WriteRecord(record.RxTime, record.Values);
  }
  return out.Commit() ? WrittenStatus(out.Path()) : NotWrittenStatus(out.Path(), out.ErrorText());
}

}  // namespace kw
