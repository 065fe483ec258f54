#pragma once
#include <string>

#include "app/app.h"
#include "diagnostics/report.h"

namespace kc::app {

// Copies what the diagnostics report shows, one record and one lock at a time.
diagnostics::ReportFacts gatherReportFacts(App& app, std::string generatedAt, std::string webView);

}  // namespace kc::app
