/*
 * Registers standard output and the rotating file as the log's sinks, opening the file first so
 * that a failure returns with neither added.
 */
#include "log/log_setup.h"

#include "log/log.h"
#include "log/queued_output.h"
#include "log/rotating_file_sink.h"

namespace kc::log {

Status start(const std::optional<std::filesystem::path>& folder) {
    if (!folder) return Error{"can't find the log folder: neither XDG_STATE_HOME nor HOME is set"};
    auto file = RotatingFileSink::open(*folder);
    if (!file) return file.error();
    addSink(QueuedOutput::standardOutput());
    addSink(*file);
    return success();
}

}  // namespace kc::log
