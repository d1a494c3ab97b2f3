// Writing the commissioning record.
#include "tools/qxcheck/check_record_file.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/clock.h"
#include "platform/files.h"
#include "qx_version.h"
#include "standin/check/check_record.h"
#include "tools/qxlog/log_explain.h"

namespace qxcheck {

namespace {

std::string Join(const std::string& folder, const std::string& name) {
  if (folder.empty() || folder == ".") return name;
  char last = folder.back();
  return last == '/' || last == '\\' ? folder + name : folder + qx::kPathSeparator + name;
}

bool IsFile(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

// The plug-in file: --plugin where it names one, else the module beside the
// profile in the working directory.
void FindPlugin(const RecordRequest& request, const qxhost::InstallCheckOptions& options,
                qxhost::CheckRecordInputs* in) {
  if (IsFile(request.plugin)) {
    in->pluginFile = request.plugin;
    return;
  }
  std::string sought;
  for (const char* extension : {".DLL", ".so"}) {
    std::string path = Join(options.folder, options.moduleBase + extension);
    if (IsFile(path)) {
      in->pluginFile = path;
      return;
    }
    sought += (sought.empty() ? "" : ", ") + path;
  }
  in->pluginSought = "looked for " + request.plugin + ", " + sought;
}

// qxlog's summary of the log, decoded with the installation's profile.
std::string LogSummary(const std::string& log, const qxhost::ConfigReport& report) {
  std::ifstream in(log, std::ios::binary);
  if (!IsFile(log) || !in) return "cannot be read\n";
  std::ostringstream content;
  content << in.rdbuf();
  std::string notLog = qxlog::WhyNotATrafficLog(content.str());
  if (!notLog.empty()) return "no traffic log of the plug-in: " + notLog + "\n";
  std::string profile = report.profileExists && report.profileOpens ? report.profilePath : "";
  std::string error;
  if (!qxlog::LoadSettings(profile, &error)) return error + "\n";
  qxlog::LogExplainer explainer;
  for (const qxlog::LogEntry& entry : qxlog::ParseTrafficLog(content.str()))
    explainer.Explain(entry);
  return explainer.SummaryText();
}

}  // namespace

bool WriteCheckRecord(const RecordRequest& request, const qxhost::InstallCheckOptions& options,
                      const qxhost::ConfigReport& report, std::string* error) {
  qxhost::CheckRecordInputs in;
  in.folder = options.folder.empty() ? "." : options.folder;
  {
    std::error_code ec;
    std::filesystem::path absolute = std::filesystem::absolute(in.folder, ec);
    if (!ec) in.folder = absolute.lexically_normal().string();
    if (in.folder.size() > 1 && (in.folder.back() == '/' || in.folder.back() == '\\') &&
        in.folder[in.folder.size() - 2] != ':')
      in.folder.pop_back();
  }
  in.moduleBase = options.moduleBase;
  in.checkedWith = "qxcheck " QX_VERSION_TEXT;
  FindPlugin(request, options, &in);
  if (!request.log.empty()) {
    in.logFile = request.log;
    in.logSummary = LogSummary(request.log, report);
  }
  std::string record = qxhost::FormatCheckRecord(report, in, qx::EpochSeconds());
  std::FILE* out = std::fopen(request.file.c_str(), "wb");
  if (!out || std::fwrite(record.data(), 1, record.size(), out) != record.size()) {
    if (out) std::fclose(out);
    *error = "cannot write " + request.file;
    return false;
  }
  if (std::fclose(out) != 0) {
    *error = "cannot write " + request.file;
    return false;
  }
  return true;
}

}  // namespace qxcheck
