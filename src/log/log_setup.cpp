#include "log/log_setup.h"

#include <spdlog/sinks/stdout_sinks.h>

#include "log/log.h"
#include "log/rotating_file_sink.h"

namespace kc::log {

Status start(const std::optional<std::filesystem::path>& folder) {
    if (!folder) return Error{"can't find the log folder: neither XDG_STATE_HOME nor HOME is set"};
    auto file = RotatingFileSink::open(*folder);
    if (!file) return file.error();
    addSink(std::make_shared<spdlog::sinks::stdout_sink_mt>());
    addSink(*file);
    return success();
}

}  // namespace kc::log
