#include "log/log_setup.h"

#include "log/log.h"
#include "log/queued_output.h"
#include "log/rotating_file_sink.h"

namespace kc::log {

Status start(const std::optional<std::filesystem::path>& folder, const LogOutputs& outputs) {
    if (!folder) return Error{"can't find the log folder: " + std::string(outputs.noFolder)};
    auto file = RotatingFileSink::open(*folder);
    if (!file) return file.error();
    if (outputs.standardOutput) addSink(QueuedOutput::standardOutput());
    addSink(*file);
    return success();
}

}  // namespace kc::log
